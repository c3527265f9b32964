#pragma once

/** libjack reports on standard error, by default, every step of a failed attempt to
    reach a JACK server: on a desktop without JACK each start of the program would print
    lines such as "jack server is not running or cannot be started", which read as the
    program failing. Finding no server is normal; the audio/MIDI settings dialog shows
    which devices there are. */
namespace JackMessages
{
/** Gives libjack error and info handlers that print nothing. Call it before any device
    type is scanned. libjack is loaded at run time the way JUCE's JACK device type loads
    it (the same library, so the handlers are the ones JUCE's clients use), and a machine
    without libjack simply has nothing to quieten: returns false there.

    Once a JACK device is opened, JUCE installs its own error handler for that device's
    client; what goes wrong with a chosen device reaches the user through the device
    manager's error text, which the settings dialog shows. */
bool quietenLibraryMessages();
} // namespace JackMessages
