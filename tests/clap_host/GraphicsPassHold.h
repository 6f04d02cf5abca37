#pragma once

// Holds the editor's graphics pass (the brightness/contrast re-decode on the plug-in's
// "MurmelGraphicUpdate" worker) in its middle, so a test can close the host while it runs
// instead of hoping to land in that moment. The test host defines pthread_setname_np,
// pthread_create and nanosleep itself and exports them, so the plug-in's calls come here
// first and go on to the real ones: the thread that names itself "MurmelGraphicUpdate" is the
// worker, and where it starts its decoding helpers it waits while a hold is armed. One hold at
// a time; it is armed from construction until it has held one pass.
class GraphicsPassHold
{
public:
    enum class Release
    {
        notYet,
        byTest,       // release()
        hostWaited,   // the thread named in releaseWhenThisThreadWaits slept
        ceiling       // nobody let it go within the ceiling
    };

    explicit GraphicsPassHold (int ceilingMs);
    ~GraphicsPassHold(); // lets a held pass go on

    GraphicsPassHold (const GraphicsPassHold&) = delete;
    GraphicsPassHold& operator= (const GraphicsPassHold&) = delete;

    // A pass waits in the hold now.
    bool isHeld() const;

    // The held pass has gone on past the hold.
    bool passedThrough() const;

    Release howReleased() const;

    void release();

    // Lets the held pass go on as soon as the calling thread sleeps (JUCE waits for a thread
    // to end with short sleeps): proof that the caller is waiting for the pass.
    void releaseWhenThisThreadWaits();
};
