// What a plug-in scanner or a quick headless render does: load the plug-in, restore a state,
// save, destroy it, and end the process at once, while the instance's news download has just
// started. ctest also runs this with tests/common/network_faults_preload.c slowing the name
// lookup or the TLS libraries' set-up on a helper thread (see CMakeLists.txt); the process
// has to end normally.
#include "HostTestEnvironment.h"
#include "LoadedVst2Plugin.h"
#include "NetworkFaultsProbe.h"

#include <gtest/gtest.h>

TEST (Vst2QuickExit, AfterRestoreAndSave)
{
    juce::String error;
    auto plugin = LoadedVst2Plugin::load (HostTestEnvironment::pluginFile(), 44100.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    auto& instance = plugin->getInstance();
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    instance.setStateInformation (state.getData(), (int) state.getSize());
    juce::MemoryBlock again;
    instance.getStateInformation (again);
    EXPECT_GT (again.getSize(), 0u);

    ASSERT_TRUE (waitForSlowedNetworkCallIfPreloaded()) << "the news check began no " << slowedNetworkCallName();
    plugin.reset();
}
