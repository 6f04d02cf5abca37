#include <gtest/gtest.h>

#include "PrivateDataFolder.h"

// Processors read and write their per-user data folder when constructed: each test
// process gets its own.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    PrivateDataFolder dataFolder ("murmel-realtime");

    if (! dataFolder.isReady())
        return 2;

    return RUN_ALL_TESTS();
}
