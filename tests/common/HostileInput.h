#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Hostile documents and files, shared by every entry point's test (plain C++: the CLAP
// test host links no JUCE). Each document is otherwise a valid element named `tag` with
// `attributes`, so that a reader which took it would change what the test watches.

struct HostileDocument
{
    std::string what;
    std::string text;
};

inline std::string repeated (const std::string& piece, int times)
{
    std::string s;
    s.reserve (piece.size() * (size_t) times);

    for (int i = 0; i < times; ++i)
        s += piece;

    return s;
}

/** Shapes of text whose cost grew with the square of their size in JUCE's parser, each
    about `bytes` long around an element named `tag` with `attributes`. Every one is
    refused: it is not well-formed, or never ends (so that a reader walks all of it
    before it can refuse), or goes beyond the reader's limits once it is a few tens of
    kilobytes long. */
inline std::vector<HostileDocument> costlyDocuments (const std::string& tag, const std::string& attributes, size_t bytes)
{
    const auto open = "<" + tag + " " + attributes + ">";
    const auto close = "</" + tag + ">";
    const auto fill = [&bytes] (const std::string& piece) { return repeated (piece, (int) (bytes / piece.size()) + 1); };

    // Unique names that come in descending order: each one sorts before all before it.
    const auto descending = [&bytes] (const std::function<std::string (const std::string&)>& make)
    {
        std::string s;
        for (int i = 9999999; s.size() < bytes; --i)
            s += make ("n" + std::to_string (i));
        return s;
    };

    int attributeCount = 0;

    return {
        { "a run of bare '&'", open + fill ("&") + close },
        { "'&amp;' repeated in a value that never ends", "<" + tag + " " + attributes + " Padding=\"" + fill ("&amp;") },
        { "attributes without end on one element", "<" + tag + " " + attributes + descending ([] (const std::string& n) { return " " + n + "=\"1\""; }) + "/>" },
        { "unique attribute names in descending order", open
              + descending ([&attributeCount] (const std::string& n)
                            {
                                // 200 to an element, under the limit for one element.
                                const auto first = attributeCount % 200 == 0;
                                const auto last = ++attributeCount % 200 == 0;
                                return (first ? "<e " : "") + n + "=\"1\"" + (last ? "/>" : " ");
                            })
              + "/>" + close },
        { "unique tag names in descending order", open + descending ([] (const std::string& n) { return "<" + n + "/>"; }) + close },
        { "a deep tree", open + fill ("<a>") + close },
        { "a wide tree", open + fill ("<a x=\"1\"/>") + close },
        { "a document type with an internal entity", "<!DOCTYPE " + tag + " [<!ENTITY e \"" + fill ("x").substr (0, 1000) + "\">]>" + open + "&e;" + close },
        { "a document type with an outside entity", "<!DOCTYPE " + tag + " [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + open + "&e;" + close },
        { "a document type naming an outside file", "<!DOCTYPE " + tag + " SYSTEM \"http://127.0.0.1:9/murmel.dtd\">" + open + close },
    };
}

/** The documents that hurt JUCE's parser or go beyond what the reader allows; those longer
    than maxBytes are left out (the news reply is cut at 64 KiB), and the costly shapes are
    made to fit it (at most about 1 MB, what a preset or settings file may be). */
inline std::vector<HostileDocument> hostileDocuments (const std::string& tag, const std::string& attributes,
                                                      size_t maxBytes = 16u << 20)
{
    const auto open = "<" + tag + " " + attributes + ">";
    const auto close = "</" + tag + ">";

    std::vector<HostileDocument> all {
        // Ends a host on its 8 MiB main-thread stack (sooner on a smaller one).
        { "30,000 nested elements", open + repeated ("<a>", 30000) + repeated ("</a>", 30000) + close },
        // Fits a news reply; JUCE reads it whole, and sanitizer builds die on it.
        { "9,000 nested elements", open + repeated ("<a>", 9000) + repeated ("</a>", 9000) + close },
        { "40 levels given as an entity's text", open + "&" + repeated ("<b>", 40) + repeated ("</b>", 40) + ";" + close },
        { "40 levels behind closing tags in attribute values", open + repeated ("<a x=\"</a>\">", 40) + repeated ("</a>", 40) + close },
        // JUCE's entity expansion recurses without end.
        { "a self-referencing entity", "<!DOCTYPE " + tag + " [<!ENTITY e \"&&e;\">]>" + open + "&e;" + close },
        // JUCE's parser reads past the entity's text.
        { "an entity's text ending in a hex reference", open + "&<a>&#x;" + close },
        // JUCE's parser took these as whole elements.
        { "mismatched tags", open + "<a><b></a></b>" + close },
        { "text after the root", open + close + "x" },
        { "the same attribute twice", "<" + tag + " " + attributes + " " + attributes + "/>" },
    };

    const auto costlyBytes = std::min<size_t> (1000000, maxBytes - 2 * (tag.size() + attributes.size()) - 200);

    for (auto& d : costlyDocuments (tag, attributes, costlyBytes))
        all.push_back (std::move (d));

    std::vector<HostileDocument> fitting;

    for (const auto& d : all)
        if (d.text.size() <= maxBytes)
            fitting.push_back (d);

    return fitting;
}

/** What stands at a path, to show that reading it changed nothing there. */
struct PathSnapshot
{
    bool exists = false;
    mode_t type = 0;
    std::string linkTarget;
    off_t size = 0;
    std::string start; // the first 64 KiB of a regular file

    bool operator== (const PathSnapshot& o) const
    {
        return exists == o.exists && type == o.type && linkTarget == o.linkTarget && size == o.size && start == o.start;
    }

    bool operator!= (const PathSnapshot& o) const { return ! operator== (o); }

    static PathSnapshot of (const std::string& path)
    {
        PathSnapshot s;
        struct stat info {};

        if (::lstat (path.c_str(), &info) != 0)
            return s;

        s.exists = true;
        s.type = info.st_mode & S_IFMT;
        s.size = info.st_size;

        if (S_ISLNK (info.st_mode))
        {
            char target[4096];
            const auto n = ::readlink (path.c_str(), target, sizeof (target));
            s.linkTarget.assign (target, n > 0 ? (size_t) n : 0);
        }
        else if (S_ISREG (info.st_mode))
        {
            if (auto* f = std::fopen (path.c_str(), "rb"))
            {
                std::vector<char> buffer (65536);
                s.start.assign (buffer.data(), std::fread (buffer.data(), 1, buffer.size(), f));
                std::fclose (f);
            }
        }

        return s;
    }
};

/** Kinds of thing a careless or hostile user may leave where a file is read. Each maker
    replaces whatever is at the path; `document` is a valid document the reader would
    take if it read the thing whole. */
struct HostileFile
{
    std::string what;
    bool (*make) (const std::string& path, const std::string& document);
};

inline bool removePath (const std::string& path)
{
    struct stat info {};

    if (::lstat (path.c_str(), &info) != 0)
        return true;

    return S_ISDIR (info.st_mode) ? ::rmdir (path.c_str()) == 0 : ::unlink (path.c_str()) == 0;
}

inline bool writeWhole (const std::string& path, const std::string& bytes)
{
    auto* f = std::fopen (path.c_str(), "wb");

    if (f == nullptr)
        return false;

    const auto ok = std::fwrite (bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose (f) == 0 && ok;
}

inline std::vector<HostileFile> hostileFiles()
{
    return {
        // open() for reading blocks until a writer comes: for ever, inside the host's call.
        { "a FIFO", [] (const std::string& p, const std::string&) { return removePath (p) && ::mkfifo (p.c_str(), 0600) == 0; } },
        // Reads without end.
        { "a link to /dev/zero", [] (const std::string& p, const std::string&) { return removePath (p) && ::symlink ("/dev/zero", p.c_str()) == 0; } },
        { "a link to /dev/urandom", [] (const std::string& p, const std::string&) { return removePath (p) && ::symlink ("/dev/urandom", p.c_str()) == 0; } },
        // 1 GiB on paper, a few kilobytes on disk: the document, then zeros.
        { "a 1 GiB sparse file", [] (const std::string& p, const std::string& doc)
          {
              return removePath (p) && writeWhole (p, doc) && ::truncate (p.c_str(), (off_t) 1 << 30) == 0;
          } },
        // A valid document with a 2 MiB attribute.
        { "a 2 MiB document", [] (const std::string& p, const std::string& doc)
          {
              const auto at = doc.find (' ');
              auto big = doc;
              big.insert (at == std::string::npos ? 0 : at, " Padding=\"" + std::string (2u << 20, 'x') + "\"");
              return removePath (p) && writeWhole (p, big);
          } },
        { "a folder", [] (const std::string& p, const std::string&) { return removePath (p) && ::mkdir (p.c_str(), 0700) == 0; } },
        { "a dangling link", [] (const std::string& p, const std::string&)
          {
              return removePath (p) && ::symlink ((p + ".missing-target").c_str(), p.c_str()) == 0;
          } },
    };
}
