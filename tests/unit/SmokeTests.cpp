/*
 * Creates the plug-in processor through its factory and checks its reported name.
 */
#include <gtest/gtest.h>
#include "MurmelProcessor.h"
TEST (Smoke, Creates) { std::unique_ptr<juce::AudioProcessor> p (createPluginProcessor()); EXPECT_EQ (p->getName(), "Murmel"); }
