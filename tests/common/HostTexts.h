#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// Texts a host hands over (a typed parameter value, a program name, a can-do word), shared by
// the entry layers' tests (plain C++: the CLAP test host links no JUCE).

/** The longest host text the plug-ins take, in bytes without the terminating zero; a longer
    one is refused (README, "What it does not do"). */
constexpr size_t maxHostTextBytes = 1024;

struct HostText
{
    std::string what;
    std::string bytes;         // handed over followed by a zero, unless unterminated
    bool unterminated = false; // no zero at all: the text ends at an unreadable page
};

/** Texts that are refused: not UTF-8, or longer than the limit. Each starts like a value the
    parameters would take (a number or a word), so one that got through would change it. */
inline std::vector<HostText> refusedHostTexts()
{
    const std::string digits200 (200, '7');

    return {
        { "a lone continuation byte, then 200 digits", "0.5\x80" + digits200 },
        { "a stray continuation byte first", "\x80" "0.5" },
        { "the overlong pair C0 80", "\xc0\x80" },
        { "a number, then the overlong pair C0 80", "0.5\xc0\x80" },
        { "an overlong three-byte slash", "0.5\xe0\x80\xaf" },
        { "a lead byte at the end", "0.25\xc3" },
        { "a three-byte sequence cut off", "0.5\xe2\x82" },
        { "a four-byte sequence cut off, then more digits", "0.5\xf0\x9f\x98" "123" },
        { "a surrogate", "0.5\xed\xa0\x80" },
        { "beyond U+10FFFF", "0.5\xf4\x90\x80\x80" },
        { "Latin-1 text", "0,5 gro\xdf" },
        { "bytes FE and FF", "on\xfe\xff" },
        { "one byte longer than the limit", "0.5" + std::string (maxHostTextBytes - 2, '0') },
        { "a megabyte of digits", "0.5" + std::string ((size_t) 1 << 20, '0') },
        { "no terminating zero within the limit", "0.5" + std::string (maxHostTextBytes + 1 - 3, '0'), true },
    };
}

/** A valid text and the normalised value it gives a parameter. */
struct AcceptedHostText
{
    const char* what;
    const char* parameter;
    std::string bytes;
    double normalised;
};

inline std::vector<AcceptedHostText> acceptedHostTexts()
{
    return {
        { "a percentage", "Mix", "25", 0.25 },
        { "a percentage with its sign", "Mix", "40%", 0.4 },
        { "a number, then two-byte UTF-8", "Balance", "75 \xc2\xb5s", 0.75 },
        { "a number, then a three-byte euro sign", "Mix", "50\xe2\x82\xac", 0.5 },
        { "a number, then a four-byte character", "Balance", "12.5\xf0\x9f\x98\x80", 0.125 },
        { "a word", "Diffusion", "BIG", 1.0 },
        { "a word", "MidSide", "on", 1.0 },
        { "a word", "Bypass", "off", 0.0 },
        { "exactly as long as the limit", "Mix", "37.5" + std::string (maxHostTextBytes - 4, '0'), 0.375 },
    };
}

/** Bytes placed so that they end where an unreadable page begins: a reader that goes on past
    the end of the text (past its zero, or past the limit when it has none) faults at once,
    in any build. */
class GuardedText
{
public:
    explicit GuardedText (const std::string& bytes, bool terminated = true)
    {
        const auto page = (size_t) sysconf (_SC_PAGESIZE);
        const auto used = bytes.size() + (terminated ? 1 : 0);
        const auto readable = (used + page - 1) / page * page;
        size = readable + page;
        auto* mapped = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

        if (mapped == MAP_FAILED)
            return;

        base = static_cast<char*> (mapped);
        mprotect (base + readable, page, PROT_NONE);
        text = base + readable - used;
        std::memcpy (text, bytes.data(), bytes.size());

        if (terminated)
            text[bytes.size()] = 0;
    }

    ~GuardedText()
    {
        if (base != nullptr)
            munmap (base, size);
    }

    GuardedText (const GuardedText&) = delete;
    GuardedText& operator= (const GuardedText&) = delete;

    /** Null when the pages could not be mapped. */
    char* get() const noexcept { return text; }

private:
    char* base = nullptr;
    char* text = nullptr;
    size_t size = 0;
};
