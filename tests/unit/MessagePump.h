#pragma once

// The waits on the message loop live with the helpers every test binary shares.
#include "MessageLoopWaits.h"

/** Runs the message loop for the given time. */
inline void pumpMessagesFor (int milliseconds)
{
    pumpMessagesUntil ([] { return false; }, milliseconds);
}
