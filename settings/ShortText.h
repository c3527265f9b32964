#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Long texts (a path, a preset name, a list of names) made short enough to read in a
    message: shortened in their middle with "…", so that a text keeps its start and its end
    (a path its start and its file name), and a list stops after a few items with "and N
    more". The width of a text is whatever the caller measures: characters here, pixels in
    a font where the text is drawn. */
namespace ShortText
{
/** The ellipsis put where a text was shortened. */
juce::String ellipsis();

/** A text's width in the caller's units. */
using WidthOf = std::function<float (const juce::String&)>;

/** `text` when it is at most `maxWidth` wide; otherwise its start, "…" and its end, as many
    characters of both as fit in `maxWidth` (the end gets `endShare` of them), and at
    least "…". */
juce::String shortenedInMiddle (const juce::String& text, const WidthOf& widthOf, float maxWidth,
                                float endShare = 0.5f);

/** A path shortened as above, keeping its file name whole (with the separator before it)
    where that takes at most two thirds of `maxWidth`, else the end of the file name.

    With `keepFrom` (an index into `path`, above 0), the end of the path from there on is
    the part a message is about (a folder that does not exist, say, and what lies in it):
    it stays whole where it takes at most two thirds of `maxWidth`, else its start and its
    end stay, and only the path before it gives way. */
juce::String shortenedPath (const juce::String& path, const WidthOf& widthOf, float maxWidth, int keepFrom = -1);

/** Widths in characters. */
float characterCount (const juce::String& text);

/** The items joined with ", "; more than `maxItems` items stop after `maxItems` with
    " and N more". */
juce::String listWithMore (const juce::StringArray& items, int maxItems);
} // namespace ShortText
