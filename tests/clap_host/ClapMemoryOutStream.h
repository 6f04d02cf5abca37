#pragma once

#include "clap/stream.h"

#include <cstdint>
#include <vector>

// A state target for clap_plugin_state.save that accepts at most chunkSize
// bytes per call (so the plug-in has to loop) or fails on demand.
class ClapMemoryOutStream
{
public:
    explicit ClapMemoryOutStream (std::uint64_t chunkSize = UINT64_MAX, bool failWrites = false);

    ClapMemoryOutStream (const ClapMemoryOutStream&) = delete;
    ClapMemoryOutStream& operator= (const ClapMemoryOutStream&) = delete;

    const clap_ostream_t* get() const { return &stream; }

    std::vector<std::uint8_t> data;
    int calls = 0;

private:
    static std::int64_t write (const clap_ostream_t* stream, const void* buffer, std::uint64_t size);

    std::uint64_t chunkSize;
    bool failWrites;
    clap_ostream_t stream {};
};
