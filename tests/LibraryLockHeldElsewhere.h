#pragma once

// The preset library's lock held by another program (the settings writer program's
// "hold-lock"), for tests of what a window does while it cannot write the library. The
// including test program defines TARNWELL_SETTINGS_WRITER, the writer program's path.

#include <juce_core/juce_core.h>

class LibraryLockHeldElsewhere
{
public:
    /** Starts the other program and waits until it holds the lock on `lockFile`. */
    explicit LibraryLockHeldElsewhere (const juce::File& lockFile)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("tarnwell-lock-holder-" + juce::Uuid().toString())),
          heldMark (folder.getChildFile ("held")), releaseMark (folder.getChildFile ("release"))
    {
        folder.createDirectory();
        started = process.start (juce::StringArray{juce::String (TARNWELL_SETTINGS_WRITER), "hold-lock",
                                                   lockFile.getFullPathName(), heldMark.getFullPathName(),
                                                   releaseMark.getFullPathName()},
                                 juce::ChildProcess::wantStdErr);
        // A limit against a hang only: the holder takes a free lock at once.
        for (const auto start = juce::Time::getMillisecondCounter();
             started && !heldMark.exists() && process.isRunning() && juce::Time::getMillisecondCounter() - start < 30000;)
            juce::Thread::sleep (2);
    }

    ~LibraryLockHeldElsewhere()
    {
        release();
        folder.deleteRecursively();
    }

    /** The other program holds the lock now. */
    bool isHeld() const { return heldMark.exists() && process.isRunning(); }

    /** The other program lets go and ends; returns once it has ended. */
    bool release()
    {
        if (!started)
            return false;
        releaseMark.create();
        started = false;
        return process.waitForProcessToFinish (30000) && process.getExitCode() == 0;
    }

private:
    juce::File folder, heldMark, releaseMark;
    juce::ChildProcess process;
    bool started = false;
};
