/*
 * Collects state from a plug-in through clap_ostream_t, appending at most chunkSize bytes per
 * write to data; calls counts every write, failed ones included.
 */
#include "ClapMemoryOutStream.h"

#include <algorithm>

ClapMemoryOutStream::ClapMemoryOutStream (std::uint64_t chunk, bool fail)
    : chunkSize (chunk), failWrites (fail)
{
    stream.ctx = this;
    stream.write = write;
}

std::int64_t ClapMemoryOutStream::write (const clap_ostream_t* stream, const void* buffer, std::uint64_t size)
{
    auto& self = *static_cast<ClapMemoryOutStream*> (stream->ctx);
    ++self.calls;

    if (self.failWrites)
        return -1;

    // Offered 10 bytes with chunkSize 4, it takes 4 and leaves 6 for later calls.
    const auto count = std::min (size, self.chunkSize);
    auto* bytes = static_cast<const std::uint8_t*> (buffer);
    self.data.insert (self.data.end(), bytes, bytes + count);
    return (std::int64_t) count;
}
