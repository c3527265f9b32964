#include "settings/ShortText.h"

#include <cmath>

namespace ShortText
{
juce::String ellipsis()
{
    return juce::String::charToString ((juce::juce_wchar) 0x2026);
}

float characterCount (const juce::String& text)
{
    return (float) text.length();
}

namespace
{
/** The start of `text` and its last `endLength` characters kept whole, with as many
    characters of the start before "…" as fit. */
juce::String keepingEnd (const juce::String& text, int endLength, const WidthOf& widthOf, float maxWidth)
{
    const auto end = text.getLastCharacters (endLength);
    int lo = 0, hi = text.length() - endLength - 1; // at least one character goes
    while (lo < hi)
    {
        const int mid = (lo + hi + 1) / 2;
        if (widthOf (text.substring (0, mid) + ellipsis() + end) <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    return text.substring (0, juce::jmax (0, lo)) + ellipsis() + end;
}
} // namespace

juce::String shortenedInMiddle (const juce::String& text, const WidthOf& widthOf, float maxWidth, float endShare)
{
    if (widthOf (text) <= maxWidth)
        return text;

    const auto share = juce::jlimit (0.0f, 1.0f, std::isfinite (endShare) ? endShare : 0.5f);
    const int length = text.length();
    const auto withKept = [&] (int kept)
    {
        const int endLength = (int) ((float) kept * share);
        return text.substring (0, kept - endLength) + ellipsis() + text.getLastCharacters (endLength);
    };

    // The most characters kept whose text fits: the width grows with every character kept.
    int lo = 0, hi = length - 1;
    while (lo < hi)
    {
        const int mid = (lo + hi + 1) / 2;
        if (widthOf (withKept (mid)) <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    return withKept (lo);
}

juce::String shortenedPath (const juce::String& path, const WidthOf& widthOf, float maxWidth, int keepFrom)
{
    if (widthOf (path) <= maxWidth)
        return path;

    if (keepFrom > 0 && keepFrom < path.length())
    {
        // The kept end gets at most two thirds of the room (shortened in its own middle
        // beyond that, so that the folder it starts with and the file name stay), the start
        // of the path what is left.
        const auto endRoom = maxWidth * 2.0f / 3.0f - widthOf (ellipsis());
        const auto end = shortenedInMiddle (path.substring (keepFrom), widthOf, juce::jmax (0.0f, endRoom));
        const auto start = path.substring (0, keepFrom);
        if (widthOf (start + end) <= maxWidth)
            return start + end;
        return keepingEnd (start + end, end.length(), widthOf, maxWidth);
    }

    const int lastSeparator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    if (lastSeparator > 0)
    {
        const int nameLength = path.length() - lastSeparator;
        if (widthOf (ellipsis() + path.getLastCharacters (nameLength)) <= maxWidth * 2.0f / 3.0f)
            return keepingEnd (path, nameLength, widthOf, maxWidth);
    }
    return shortenedInMiddle (path, widthOf, maxWidth, 2.0f / 3.0f);
}

juce::String listWithMore (const juce::StringArray& items, int maxItems)
{
    const int shown = juce::jmax (0, maxItems);
    if (items.size() <= shown)
        return items.joinIntoString (", ");

    juce::StringArray first;
    for (int i = 0; i < shown; ++i)
        first.add (items[i]);
    return first.joinIntoString (", ") + (shown > 0 ? " and " : "") + juce::String (items.size() - shown) + " more";
}
} // namespace ShortText
