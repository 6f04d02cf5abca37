/*
 * Serves bytes to a plug-in through clap_istream_t. Each read copies from data at position, capped
 * by the caller's size and chunkSize, and depending on mode either fails after the first read or
 * hands out filler bytes without end.
 */
#include "ClapMemoryInStream.h"

#include <algorithm>
#include <cstring>

ClapMemoryInStream::ClapMemoryInStream (std::vector<std::uint8_t> bytes, std::uint64_t chunk, Mode m)
    : data (std::move (bytes)), chunkSize (chunk), mode (m)
{
    stream.ctx = this;
    stream.read = read;
}

std::int64_t ClapMemoryInStream::read (const clap_istream_t* stream, void* buffer, std::uint64_t size)
{
    auto& self = *static_cast<ClapMemoryInStream*> (stream->ctx);
    ++self.reads;

    // reads is already incremented, so the second and every later call returns -1.
    if (self.mode == Mode::errorAfterFirstChunk && self.reads > 1)
        return -1;

    if (self.mode == Mode::endless)
    {
        const auto count = std::min (size, self.chunkSize);
        std::memset (buffer, 0x5a, (size_t) count);
        self.bytesHandedOut += count;
        return (std::int64_t) count;
    }

    // With 10 bytes, chunkSize 4 and position 8, count is 2; once position reaches the end, count
    // is 0, meaning end of stream.
    const auto count = std::min ({ size, self.chunkSize, (std::uint64_t) self.data.size() - self.position });

    if (count > 0)
        std::memcpy (buffer, self.data.data() + self.position, (size_t) count);

    self.position += count;
    self.bytesHandedOut += count;
    return (std::int64_t) count;
}
