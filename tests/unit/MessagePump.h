#pragma once

// The waits on the message loop live with the helpers every test binary shares.
#include "MessageLoopWaits.h"
