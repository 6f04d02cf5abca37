#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>

// Every test process gets its own data folder: XDG_DATA_HOME and HOME point into
// a fresh temporary folder, so no test touches the user's real files and tests
// can run in parallel.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    char pattern[] = "/tmp/murmel-test-XXXXXX";
    const char* root = mkdtemp (pattern);

    if (root == nullptr)
        return 2;

    const juce::File rootDir (root);
    rootDir.getChildFile ("home").createDirectory();
    rootDir.getChildFile ("data").createDirectory();
    setenv ("HOME", rootDir.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", rootDir.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        result = RUN_ALL_TESTS();
    }

    rootDir.deleteRecursively();
    return result;
}
