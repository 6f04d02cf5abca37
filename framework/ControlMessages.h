#pragma once

namespace vorlan
{

/** The action messages (juce::ActionBroadcaster) that the knob and the button send to the
    window that listens to them. The window compares the texts, so they never change. */
struct ControlMessages
{
    /** One control was locked or unlocked from its own menu. */
    static constexpr const char* lockUpdate = "LockParameterUpdate";
    static constexpr const char* lockAll = "LockParameterAll";
    static constexpr const char* unlockAll = "unLockParameterAll";

    /** The mouse entered a knob. */
    static constexpr const char* knobEntered = "VorlanKnobName";

    /** The knob's MIDI-learn items: learning started, learning stopped, controller removed. */
    static constexpr const char* midiLearning = "midiLearning";
    static constexpr const char* midiLearnCancel = "midiLearnCancel";
    static constexpr const char* midiLearnRemoved = "removeMidiLearned";
};

} // namespace vorlan
