#include "FreshImageMemory.h"

#include <cstdint>

#if JUCE_LINUX
 #include <sys/mman.h>
 #include <unistd.h>
#endif

void FreshImageMemory::prepareForWriting (const juce::Image::BitmapData& pixels)
{
   #if JUCE_LINUX && defined (MADV_HUGEPAGE)
    constexpr std::uintptr_t hugePage = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t> (pixels.data);
    const auto end = start + (std::uintptr_t) pixels.size;

    // Only whole huge pages inside the image's own block: the advice never reaches memory
    // that something else owns.
    const auto first = (start + hugePage - 1) & ~(hugePage - 1);
    const auto last = end & ~(hugePage - 1);

    if (last > first)
        madvise (reinterpret_cast<void*> (first), (size_t) (last - first), MADV_HUGEPAGE);
   #else
    juce::ignoreUnused (pixels);
   #endif
}
