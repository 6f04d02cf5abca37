#pragma once

#include "clap/stream.h"

#include <cstdint>
#include <vector>

// A state source for clap_plugin_state.load: hands out its bytes at most
// chunkSize per call, or misbehaves in one of the ways a host stream can.
class ClapMemoryInStream
{
public:
    enum class Mode
    {
        normal,
        errorAfterFirstChunk, // first read succeeds, the next one reports -1
        endless               // never reaches the end: an over-large stream
    };

    explicit ClapMemoryInStream (std::vector<std::uint8_t> bytes,
                                 std::uint64_t chunkSize = UINT64_MAX,
                                 Mode mode = Mode::normal);

    ClapMemoryInStream (const ClapMemoryInStream&) = delete;
    ClapMemoryInStream& operator= (const ClapMemoryInStream&) = delete;

    const clap_istream_t* get() const { return &stream; }

    std::uint64_t bytesHandedOut = 0;

private:
    static std::int64_t read (const clap_istream_t* stream, void* buffer, std::uint64_t size);

    std::vector<std::uint8_t> data;
    std::uint64_t position = 0;
    std::uint64_t chunkSize;
    Mode mode;
    int reads = 0;
    clap_istream_t stream {};
};
