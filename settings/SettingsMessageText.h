#pragma once

// Small pieces of the words the settings files' messages are made of, shared by the parts
// that write those messages, so that every message quotes and counts the same way.

#include <juce_core/juce_core.h>

namespace SettingsMessageText
{
inline juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

/** A file by its name, quoted. */
inline juce::String describe (const juce::File& file)
{
    return quoted (file.getFileName());
}

/** A duration in seconds with one decimal: "5.0 seconds". */
inline juce::String secondsText (int milliseconds)
{
    return juce::String ((double)milliseconds / 1000.0, 1) + " seconds";
}
} // namespace SettingsMessageText
