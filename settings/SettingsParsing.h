#pragma once

// What reading every settings format shares: the outcome of parsing outside text and
// the nesting its parsers accept.

#include <juce_core/juce_core.h>

/** Why reading outside text failed; the reason is a short phrase for messages. */
struct ParseOutcome
{
    bool ok = false;
    juce::String reason;
    /** The file could not be opened or read at this moment (no file handle left, no
        permission, an I/O error): nothing is known of its content, which must not be taken
        for damaged. Otherwise a failure means the content itself was refused. */
    bool cannotReadNow = false;
};

/** Deepest JSON or XML nesting accepted: the files need three levels, JUCE's parsers
    recurse once per level. */
inline constexpr int maxSettingsNestingDepth = 64;
