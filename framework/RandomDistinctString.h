#pragma once

#include "RotCipher.h"

namespace vorlan
{

/** count distinct characters of source's plain alphabet in random order (drawn with source's
    random). A count above the alphabet's length yields the whole alphabet, shuffled. */
juce::String randomDistinctString (RotCipher& source, int count);

} // namespace vorlan
