#include "ClapHostTest.h"
#include "NetworkFaultsProbe.h"

#include <gtest/gtest.h>

// What a plug-in scanner or a quick headless render does: make an instance, restore a
// state, save, destroy it, and end the process at once. The plug-in's news check has just
// started its download then; whatever stage that is at, the process has to end normally.
// ctest also runs these cases with tests/common/network_faults_preload.c slowing the name
// lookup or the TLS libraries' set-up on a helper thread, and checks the end (see
// CMakeLists.txt).

TEST_F (ClapHostTest, QuickExitAfterRestoreAndSave)
{
    ClapTestHost host;
    auto instance = createInstance (host);
    ASSERT_TRUE (instance->isValid());

    const auto state = instance->saveState();
    ASSERT_FALSE (state.empty());
    ASSERT_TRUE (instance->loadState (state));
    EXPECT_FALSE (instance->saveState().empty());

    ASSERT_TRUE (waitForSlowedNetworkCallIfPreloaded()) << "the news check began no " << slowedNetworkCallName();
    instance.reset();
    // The process ends right after this; the fixture unloads the library first, which
    // stays mapped (the deliverable is linked not to be unloaded).
}

// The same from a host that ends without destroying the instance: its news check is still
// running when the process exits.
TEST_F (ClapHostTest, QuickExitWithTheInstanceLeftAlive)
{
    // Never destroyed, and still reachable from here (so the leak check does not count them).
    static ClapTestHost* const volatile host = new ClapTestHost();
    [[maybe_unused]] static ClapPluginInstance* volatile leftAlive = nullptr;

    auto instance = createInstance (*host);
    ASSERT_TRUE (instance->isValid());
    EXPECT_FALSE (instance->saveState().empty());

    ASSERT_TRUE (waitForSlowedNetworkCallIfPreloaded()) << "the news check began no " << slowedNetworkCallName();
    leftAlive = instance.release();
}
