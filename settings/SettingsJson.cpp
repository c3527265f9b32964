#include "settings/SettingsJson.h"
#include "settings/PresetRecordFields.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

using namespace PresetRecordFields;

namespace SettingsJson
{
// Both go through identifierFor: a library holds tens of thousands of records, and an
// identifier made from text for each key of each would look it up in JUCE's string pool.
juce::var presetToVar (const SettingsPreset& p)
{
    auto* object = new juce::DynamicObject();
    juce::var result (object);
    object->setProperty (identifierFor (nameKey), p.name);
    forEachValueField (
        [&] (const FloatField& f) { object->setProperty (identifierFor (f.key), floatToVar (p.*f.member)); },
        [&] { object->setProperty (identifierFor (overlapSlopeKey), p.overlapSlope); },
        [&] (const char* key, bool SettingsPreset::*member) { object->setProperty (identifierFor (key), p.*member); });
    return result;
}

SettingsPreset presetFromVar (const juce::var& v)
{
    auto* object = v.getDynamicObject();
    return presetFromLookup ([object] (const char* key)
                             { return object != nullptr ? object->getProperty (identifierFor (key)) : juce::var(); });
}

juce::String toJsonText (const SettingsPresetList& presets, int presetNameCounter)
{
    // Written out directly, byte for byte what JUCE's JSON writer makes of the objects
    // presetToVar builds (numbers as a var prints them, strings as the writer escapes
    // them): building and dropping an object per record took a large part of a save near
    // the size limit, under the lock.
    constexpr size_t bytesPerRecord = 480;
    juce::MemoryOutputStream out (presets.size() * bytesPerRecord + 64);
    // Printing a number is most of the work, and most values recur from record to record
    // (defaults, common settings): each distinct value is printed once.
    std::unordered_map<std::uint32_t, juce::String> printed;
    out << "{\"" << presetNameCounterKey << "\": " << SettingsPresets::clampPresetNameCounter (presetNameCounter)
        << ", \"" << presetsKey << "\": [";
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& p = presets[i];
        out << (i > 0 ? ", {\"" : "{\"") << nameKey << "\": \"" << juce::JSON::escapeString (p.name) << '"';
        forEachValueField (
            [&] (const FloatField& f)
            {
                const auto value = p.*f.member;
                out << ", \"" << f.key << "\": ";
                if (!std::isfinite (value))
                {
                    out << "null";
                    return;
                }
                std::uint32_t bits;
                std::memcpy (&bits, &value, sizeof (bits));
                auto [at, isNew] = printed.try_emplace (bits);
                if (isNew)
                    at->second = juce::var ((double)value).toString();
                out << at->second;
            },
            [&] { out << ", \"" << overlapSlopeKey << "\": " << p.overlapSlope; },
            [&] (const char* key, bool SettingsPreset::*member)
            { out << ", \"" << key << "\": " << (p.*member ? "true" : "false"); });
        out << '}';
    }
    out << "]}";
    return out.toUTF8();
}

namespace
{
/** What JUCE's parser takes for a digit: only the ten ASCII digits. */
constexpr bool isAsciiDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

/** Whether a "\u" escape of a surrogate ("\ud800" .. "\udfff", either case) may be in
    the text: a scan of its bytes, quick on a large file. */
bool mayHoldSurrogateEscape (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    for (const auto* p = static_cast<const char*> (std::memchr (bytes, '\\', size)); p != nullptr;
         p = static_cast<const char*> (std::memchr (p + 1, '\\', size - (size_t)(p + 1 - bytes))))
    {
        if ((size_t)(p + 2 - bytes) < size && (p[1] == 'u' || p[1] == 'U') && (p[2] == 'd' || p[2] == 'D'))
            return true;
    }
    return false;
}
} // namespace

/** Follows the strings of a JSON text as JUCE's parser reads them: a string runs from a
    double or a single quote to the next unescaped one of the same kind. */
struct JsonStringTracker
{
    /** True when `c` belongs to a string (its quotes included). */
    bool inString (juce::juce_wchar c) noexcept
    {
        if (quote == 0)
        {
            if (c != '"' && c != '\'')
                return false;
            quote = c;
            return true;
        }
        if (escaped)
            escaped = false;
        else if (c == '\\')
            escaped = true;
        else if (c == quote)
            quote = 0;
        return true;
    }

    juce::juce_wchar quote = 0;
    bool escaped = false;
};

juce::String joinSurrogateEscapes (const juce::String& text)
{
    if (!mayHoldSurrogateEscape (text))
        return text; // no escape of a surrogate anywhere: nothing to do

    // The four hex digits of a "\u" escape at p (p on the backslash), or -1.
    auto escapeAt = [] (juce::String::CharPointerType p) -> int
    {
        if (*p != '\\' || *(p + 1) != 'u')
            return -1;
        int value = 0;
        p += 2;
        for (int i = 0; i < 4; ++i, ++p)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue (*p);
            if (digit < 0)
                return -1;
            value = (value << 4) | digit;
        }
        return value;
    };
    auto isHigh = [] (int v) { return v >= 0xd800 && v <= 0xdbff; };
    auto isLow = [] (int v) { return v >= 0xdc00 && v <= 0xdfff; };
    constexpr int escapeLength = 6; // backslash, 'u', four hex digits
    constexpr juce::juce_wchar replacementCharacter = 0xfffd;

    juce::MemoryOutputStream out ((size_t)text.getNumBytesAsUTF8() + 1);
    juce::juce_wchar quote = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = *p;
        if (quote == 0)
        {
            if (c == '"' || c == '\'')
                quote = c;
        }
        else if (c == quote)
        {
            quote = 0;
        }
        else if (c == '\\')
        {
            const auto first = escapeAt (p);
            if (first < 0 || !(isHigh (first) || isLow (first)))
            {
                // Any other escape, "\\" and "\\u" included, stays as it is, whole.
                out.appendUTF8Char (c);
                ++p;
                if (!p.isEmpty())
                    out.appendUTF8Char (p.getAndAdvance());
                continue;
            }
            const auto second = isHigh (first) ? escapeAt (p + escapeLength) : -1;
            if (isLow (second))
            {
                out.appendUTF8Char ((juce::juce_wchar)(0x10000 + ((first - 0xd800) << 10) + (second - 0xdc00)));
                p += 2 * escapeLength;
            }
            else
            {
                out.appendUTF8Char (replacementCharacter);
                p += escapeLength;
            }
            continue;
        }
        out.appendUTF8Char (c);
        ++p;
    }
    return out.toUTF8();
}

int nestingDepth (const juce::String& text)
{
    int depth = 0, deepest = 0;
    JsonStringTracker strings;
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (juce::juce_wchar) (unsigned char)*p;
        if (strings.inString (c))
            continue;
        if (c == '[' || c == '{')
            deepest = juce::jmax (deepest, ++depth);
        else if (c == ']' || c == '}')
            depth = juce::jmax (0, depth - 1);
    }
    return deepest;
}

bool hasUnreadableNumber (const juce::String& text)
{
    // JUCE's parser gathers the digits before a number's point or exponent in a 64-bit
    // integer without a limit, so 19 digits can overflow it. Digits after a point may be
    // many (the writer prints up to 20 decimals), so only the leading run counts. And
    // after a minus sign it reads one character as a digit whatever it is, running past
    // the end of the text when the sign is the last character.
    constexpr int maxLeadingDigits = 18;
    constexpr int maxExponentDigits = 8;
    JsonStringTracker strings;
    bool counting = false, previousIsDigit = false;
    juce::juce_wchar previous = 0;
    int run = 0;
    // Byte by byte: every character this looks for is ASCII, and no byte of a longer UTF-8
    // sequence is. (A character beyond ASCII after a minus sign counts as no digit.)
    const auto* bytes = text.toRawUTF8();
    const auto numBytes = text.getNumBytesAsUTF8();
    for (size_t i = 0; i < numBytes; ++i)
    {
        const auto* p = bytes + i;
        const juce::juce_wchar c = static_cast<unsigned char> (*p);
        if (strings.inString (c))
        {
            // Text, not a number.
        }
        else if (c == '-')
        {
            auto* next = p + 1;
            while (*next != 0 && juce::CharacterFunctions::isWhitespace (*next))
                ++next;
            if (!isAsciiDigit ((unsigned char)*next))
                return true;
        }
        else if ((c == 'e' || c == 'E') && (previousIsDigit || previous == '.'))
        {
            // The exponent's digits (after its leading zeros) are gathered in an int without
            // a limit: ten of them overflow it. No stored value needs more than a few.
            auto* next = p + 1;
            if (*next == '+' || *next == '-')
                ++next;
            while (*next == '0')
                ++next;
            int exponentDigits = 0;
            while (isAsciiDigit ((unsigned char)*next))
            {
                if (++exponentDigits > maxExponentDigits)
                    return true;
                ++next;
            }
        }
        else if (isAsciiDigit (c))
        {
            // A run that follows a point is a fraction, which is not counted.
            if (!previousIsDigit)
                counting = previous != '.';
            if (counting && ++run > maxLeadingDigits)
                return true;
        }
        previousIsDigit = isAsciiDigit (c);
        if (!previousIsDigit)
            run = 0;
        previous = c;
    }
    return false;
}

ParseOutcome parseObject (const juce::String& text, juce::var& root)
{
    // JUCE's parser recurses once per level: deep nesting would exhaust the stack.
    if (nestingDepth (text) > maxSettingsNestingDepth)
        return {false, "nested too deeply"};
    if (hasUnreadableNumber (text))
        return {false, "holds a number that cannot be read"};

    juce::var parsed;
    const auto result = juce::JSON::parse (joinSurrogateEscapes (text), parsed);
    if (result.failed())
        return {false, "not valid JSON: " + result.getErrorMessage()};
    if (parsed.getDynamicObject() == nullptr)
        return {false, "not a JSON object"};

    root = std::move (parsed);
    return {true, {}};
}

ParseOutcome parse (const juce::String& text, PresetFileContents& out)
{
    juce::var root;
    if (const auto outcome = parseObject (text, root); !outcome.ok)
        return outcome;
    auto* object = root.getDynamicObject();

    PresetFileContents contents;
    const auto counter = object->getProperty (presetNameCounterKey);
    contents.presetNameCounter = isMissing (counter) ? 1 : SettingsPresets::clampPresetNameCounter ((double)counter);
    contents.pendingPresetIndex = toInt (object->getProperty (selectedPresetIndexKey), -1);

    if (const auto* array = object->getProperty (presetsKey).getArray())
    {
        contents.presets.reserve ((size_t)array->size());
        for (const auto& element : *array)
            if (element.getDynamicObject() != nullptr)
                contents.presets.push_back (presetFromVar (element));
    }

    out = std::move (contents);
    return {true, {}};
}
} // namespace SettingsJson
