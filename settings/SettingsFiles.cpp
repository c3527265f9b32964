#include "settings/SettingsFiles.h"
#include "settings/SettingsMessageText.h"

#include "engine/FileAccess.h"
#include "engine/Parameters.h"
#include "engine/PluginState.h"
#include "engine/TarnwellAudioProcessor.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

int sanitiseUiScalePercent (int percent) noexcept
{
    return percent == 200 ? 200 : 100;
}

juce::String describeSettingsFileLimit()
{
    return juce::String (maxSettingsFileBytes >> 20) + " MiB";
}

juce::String describeLibraryLimit()
{
    return juce::String (maxLibraryBytes >> 20) + " MiB";
}

//==============================================================================
namespace
{
// The record's keys in the order the files and the state write them, with the members
// they hold. Seventeen floats, the slope and the two switches.
struct FloatField
{
    const char* key;
    float SettingsPreset::*member;
};

constexpr std::array<FloatField, 7> floatFieldsBeforeSlope{{
    {"lowCurve", &SettingsPreset::lowCurve},
    {"highCurve", &SettingsPreset::highCurve},
    {"lowMidSplit", &SettingsPreset::lowMidSplit},
    {"midHighSplit", &SettingsPreset::midHighSplit},
    {"resonance", &SettingsPreset::resonance},
    {"outputGain", &SettingsPreset::outputGain},
    {"highDisplayFreq", &SettingsPreset::highDisplayFreq},
}};

constexpr std::array<FloatField, 3> overlapFields{{
    {"lowOverlap", &SettingsPreset::lowOverlap},
    {"midOverlap", &SettingsPreset::midOverlap},
    {"highOverlap", &SettingsPreset::highOverlap},
}};

constexpr std::array<FloatField, 7> floatFieldsAfterSlope{{
    {"lowAttenuation", &SettingsPreset::lowAttenuation},
    {"midAttenuation", &SettingsPreset::midAttenuation},
    {"highAttenuation", &SettingsPreset::highAttenuation},
    {"lowGain", &SettingsPreset::lowGain},
    {"midGain", &SettingsPreset::midGain},
    {"highGain", &SettingsPreset::highGain},
    {"filter", &SettingsPreset::filter},
}};

constexpr const char* nameKey = "name";
constexpr const char* overlapSlopeKey = "overlapSlope";
constexpr const char* eqPowerKey = "eqPower";
constexpr const char* filterPowerKey = "filterPower";
constexpr const char* missingNameDefault = "Preset";

constexpr const char* presetNameCounterKey = "presetNameCounter";
constexpr const char* presetsKey = "presets";
constexpr const char* selectedPresetIndexKey = "selectedPresetIndex";

/** Visits every key of a record in file order with a callback per kind. */
template <typename FloatFn, typename IntFn, typename BoolFn>
void forEachValueField (FloatFn&& onFloat, IntFn&& onSlope, BoolFn&& onBool)
{
    for (const auto& f : floatFieldsBeforeSlope)
        onFloat (f);
    for (const auto& f : overlapFields)
        onFloat (f);
    onSlope();
    for (const auto& f : floatFieldsAfterSlope)
        onFloat (f);
    onBool (eqPowerKey, &SettingsPreset::eqPower);
    onBool (filterPowerKey, &SettingsPreset::filterPower);
}

bool isMissing (const juce::var& v) noexcept
{
    return v.isVoid() || v.isUndefined();
}

// A stored number as a float. Missing, null, NaN and a number beyond the float range
// (narrowing it would be undefined) take the default: a record read from a file holds
// finite values only, as one written and read back does (a non-finite float is written
// as null).
float toFloat (const juce::var& v, float fallback)
{
    if (isMissing (v))
        return fallback;
    const auto d = (double)v;
    if (! (std::abs (d) <= (double)FLT_MAX))
        return fallback;
    return (float)d;
}

// A stored integer; a number beyond the int range saturates instead of overflowing.
int toInt (const juce::var& v, int fallback)
{
    if (isMissing (v))
        return fallback;
    if (v.isInt())
        return (int)v;
    const auto d = (double)v;
    if (std::isnan (d))
        return fallback;
    return (int)juce::jlimit ((double)INT_MIN, (double)INT_MAX, d);
}

bool toBool (const juce::var& v, bool fallback)
{
    return isMissing (v) ? fallback : (bool)v;
}

// Text stored in the state must be well-formed UTF-8 (the engine refuses a state holding
// anything else), so every text is made so where a record or the child is built.
juce::String toText (const juce::var& v)
{
    return PluginStateBlob::toWellFormedText (PluginStateBlob::textOf (v));
}

juce::String toName (const juce::var& v)
{
    return isMissing (v) ? juce::String (missingNameDefault) : toText (v);
}

juce::var floatToVar (float value)
{
    // The JSON writer prints null for a non-finite double; the state writes the same.
    return std::isfinite (value) ? juce::var ((double)value) : juce::var();
}

/** The value-tree name of a record key. Identifiers are made once: building one looks
    the text up in JUCE's global string pool under its lock. */
const juce::Identifier& identifierFor (const char* key)
{
    static const auto table = []
    {
        std::vector<std::pair<const char*, juce::Identifier>> t;
        t.emplace_back (nameKey, nameKey);
        forEachValueField ([&] (const FloatField& f) { t.emplace_back (f.key, f.key); },
                           [&] { t.emplace_back (overlapSlopeKey, overlapSlopeKey); },
                           [&] (const char* k, bool SettingsPreset::*) { t.emplace_back (k, k); });
        return t;
    }();
    for (const auto& [text, identifier] : table)
        if (text == key)
            return identifier;
    jassertfalse; // every key of a record is in the table
    static const juce::Identifier unknown ("unknown");
    return unknown;
}

/** Reads one record through any key lookup (JSON object or value-tree properties). */
template <typename Lookup> SettingsPreset presetFromLookup (Lookup&& lookup)
{
    SettingsPreset p;
    p.name = toName (lookup (nameKey));
    forEachValueField ([&] (const FloatField& f) { p.*f.member = toFloat (lookup (f.key), p.*f.member); },
                       [&] { p.overlapSlope = toInt (lookup (overlapSlopeKey), p.overlapSlope); },
                       [&] (const char* key, bool SettingsPreset::*member)
                       { p.*member = toBool (lookup (key), p.*member); });
    return p;
}

/** The leading integer of an attribute ("150px" is 150), saturating instead of overflowing. */
int leadingInteger (const juce::String& text, int fallback)
{
    auto t = text.trimStart();
    if (t.isEmpty())
        return fallback;

    auto p = t.getCharPointer();
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }
    juce::int64 value = 0;
    while (juce::CharacterFunctions::isDigit (*p))
    {
        value = juce::jmin ((juce::int64)INT_MAX + 1, value * 10 + (*p - '0'));
        ++p;
    }
    if (negative)
        value = -value;
    return (int)juce::jlimit ((juce::int64)INT_MIN, (juce::int64)INT_MAX, value);
}

using SettingsMessageText::describe;
} // namespace

//==============================================================================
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

//==============================================================================
namespace EditorStateTree
{
namespace
{
const juce::Identifier globalTooltipsEnabledKey{"globalTooltipsEnabled"};
const juce::Identifier showMainFilterGainUiKey{"showMainFilterGainUi"};
const juce::Identifier showMainResonanceUiKey{"showMainResonanceUi"};
const juce::Identifier editorUiScalePercentKey{"editorUiScalePercent"};
const juce::Identifier presetFilesFolderKey{"presetFilesFolder"};
const juce::Identifier motionRecFilesFolderKey{"motionRecFilesFolder"};
const juce::Identifier midiLearnActiveKey{"midiLearnActive"};
const juce::Identifier presetNameCounterId{presetNameCounterKey};
const juce::Identifier selectedPresetIndexId{selectedPresetIndexKey};
} // namespace

juce::ValueTree toValueTree (const EditorStateChild& s)
{
    juce::ValueTree child (settingsPresetsType);
    child.setProperty (presetNameCounterId, SettingsPresets::clampPresetNameCounter (s.presetNameCounter), nullptr);
    child.setProperty (globalTooltipsEnabledKey, s.preferences.globalTooltipsEnabled, nullptr);
    child.setProperty (showMainFilterGainUiKey, s.preferences.showMainFilterGainUi, nullptr);
    child.setProperty (showMainResonanceUiKey, s.preferences.showMainResonanceUi, nullptr);
    child.setProperty (editorUiScalePercentKey, s.preferences.editorUiScalePercent, nullptr);
    child.setProperty (presetFilesFolderKey, toText (s.preferences.presetFilesFolder), nullptr);
    child.setProperty (motionRecFilesFolderKey, toText (s.preferences.motionRecFilesFolder), nullptr);
    child.setProperty (midiLearnActiveKey, s.midiLearnActive, nullptr);
    child.setProperty (selectedPresetIndexId, s.selectedPresetIndex, nullptr);

    for (const auto& p : s.presets)
    {
        juce::ValueTree preset (presetType);
        preset.setProperty (identifierFor (nameKey), toText (p.name), nullptr);
        forEachValueField ([&] (const FloatField& f)
                           { preset.setProperty (identifierFor (f.key), floatToVar (p.*f.member), nullptr); },
                           [&] { preset.setProperty (identifierFor (overlapSlopeKey), p.overlapSlope, nullptr); },
                           [&] (const char* key, bool SettingsPreset::*member)
                           { preset.setProperty (identifierFor (key), p.*member, nullptr); });
        child.appendChild (preset, nullptr);
    }
    return child;
}

EditorStateChild fromValueTree (const juce::ValueTree& child)
{
    EditorStateChild s;
    const auto counter = child.getProperty (presetNameCounterId);
    s.presetNameCounter = isMissing (counter) ? 1 : SettingsPresets::clampPresetNameCounter ((double)counter);
    s.selectedPresetIndex = toInt (child.getProperty (selectedPresetIndexId), -1);
    s.preferences.globalTooltipsEnabled = toBool (child.getProperty (globalTooltipsEnabledKey), false);
    s.preferences.showMainFilterGainUi = toBool (child.getProperty (showMainFilterGainUiKey), false);
    s.preferences.showMainResonanceUi = toBool (child.getProperty (showMainResonanceUiKey), false);
    s.preferences.editorUiScalePercent =
        sanitiseUiScalePercent (toInt (child.getProperty (editorUiScalePercentKey), 100));
    s.preferences.presetFilesFolder = toText (child.getProperty (presetFilesFolderKey));
    s.preferences.motionRecFilesFolder = toText (child.getProperty (motionRecFilesFolderKey));
    s.midiLearnActive = toBool (child.getProperty (midiLearnActiveKey), false);

    for (const auto& preset : child)
        if (preset.hasType (presetType))
            s.presets.push_back (
                presetFromLookup ([&preset] (const char* key) { return preset.getProperty (identifierFor (key)); }));
    return s;
}

bool read (const juce::ValueTree& parameterTree, EditorStateChild& out)
{
    const auto child = parameterTree.getChildWithName (settingsPresetsType);
    if (!child.isValid())
        return false;
    out = fromValueTree (child);
    return true;
}

static void replaceChildren (juce::ValueTree& parameterTree, const juce::ValueTree& child)
{
    // A restored state may carry several children of this type; one is kept.
    for (int i = parameterTree.getNumChildren(); --i >= 0;)
        if (parameterTree.getChild (i).hasType (settingsPresetsType))
            parameterTree.removeChild (i, nullptr);
    parameterTree.appendChild (child, nullptr);
}

void write (juce::ValueTree& parameterTree, const EditorStateChild& state)
{
    replaceChildren (parameterTree, toValueTree (state));
}

bool read (TarnwellAudioProcessor& processor, EditorStateChild& out)
{
    juce::ValueTree copy;
    {
        const juce::ScopedLock treeLock (processor.stateTreeLock);
        copy = processor.parameterState.state.getChildWithName (settingsPresetsType).createCopy();
    }
    if (!copy.isValid())
        return false;
    out = fromValueTree (copy);
    return true;
}

void write (TarnwellAudioProcessor& processor, const EditorStateChild& state)
{
    const auto child = toValueTree (state);
    const juce::ScopedLock treeLock (processor.stateTreeLock);
    auto tree = processor.parameterState.state;
    replaceChildren (tree, child);
}
} // namespace EditorStateTree

//==============================================================================
namespace ProgramUiDefaultsXml
{
namespace
{
constexpr const char* scaleAttribute = "editorUiScalePercent";
constexpr const char* gainStripAttribute = "showMainFilterGainUi";
constexpr const char* resonanceAttribute = "showMainResonanceUi";
constexpr const char* tooltipsAttribute = "pluginGlobalTooltipsEnabled";
constexpr const char* autoGainAttribute = "autoGainModeIndex";
constexpr const char* clipModeAttribute = "outputClipModeIndex";

// An upper bound of the element nesting: every start tag opens a level, every end tag
// and every "/>" closes one.
int xmlNestingDepth (const juce::String& text)
{
    int depth = 0, deepest = 0;
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (previous == '<')
        {
            if (c == '/')
                depth = juce::jmax (0, depth - 1);
            else if (c != '?' && c != '!')
                deepest = juce::jmax (deepest, ++depth);
        }
        else if (previous == '/' && c == '>')
        {
            depth = juce::jmax (0, depth - 1);
        }
        previous = c;
    }
    return deepest;
}

bool referencesAreWellFormed (const juce::String& text)
{
    // JUCE's XmlDocument mishandles references it does not expect: an unknown entity name
    // comes back as text and, when it starts with '<', is parsed again as elements (and read
    // past its end when it ends in an unfinished reference); a hexadecimal reference cut off
    // by the end of the text makes it step past that end. Without a document type, a
    // well-formed file holds only the five predefined entities and character references,
    // each closed by ';' (JUCE reads the predefined names in any case).
    static constexpr const char* predefined[] = { "amp;", "quot;", "apos;", "lt;", "gt;" };
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p != '&')
            continue;
        ++p;
        if (*p == '#')
        {
            ++p;
            const bool hex = *p == 'x' || *p == 'X';
            if (hex)
                ++p;
            int digits = 0;
            for (; hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : (*p >= '0' && *p <= '9'); ++p)
                ++digits;
            if (digits == 0 || *p != ';')
                return false;
            continue; // p is on the ';'
        }
        bool known = false;
        for (const auto* name : predefined)
        {
            const auto length = (int) std::strlen (name);
            if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
            {
                p += length - 1; // on the ';'
                known = true;
                break;
            }
        }
        if (! known)
            return false;
    }
    return true;
}

int choiceIndexOf (const TarnwellAudioProcessor& processor, const char* parameterId)
{
    if (auto* parameter = processor.parameterState.getParameter (parameterId))
        return juce::roundToInt (parameter->convertFrom0to1 (parameter->getValue()));
    return 0;
}
} // namespace

juce::String toXmlText (const ProgramUiDefaults& d)
{
    juce::XmlElement root (rootTag);
    root.setAttribute (scaleAttribute, d.editorUiScalePercent);
    root.setAttribute (gainStripAttribute, d.showMainFilterGainUi ? "1" : "0");
    root.setAttribute (resonanceAttribute, d.showMainResonanceUi ? "1" : "0");
    root.setAttribute (tooltipsAttribute, d.globalTooltipsEnabled ? "1" : "0");
    root.setAttribute (autoGainAttribute, d.autoGainModeIndex);
    root.setAttribute (clipModeAttribute, d.outputClipModeIndex);
    return root.toString(); // JUCE's default format: declaration, "\r\n", lines wrapped at 60
}

bool attributeIsTrue (const juce::String& value)
{
    const auto first = value.trimStart()[0];
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}

ParseOutcome parse (const juce::String& text, ProgramUiDefaults& out)
{
    // JUCE's XmlDocument expands the entities a document type declares.
    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return {false, "declares a document type"};
    if (xmlNestingDepth (text) > maxSettingsNestingDepth)
        return {false, "nested too deeply"};
    // JUCE's XmlDocument loops for ever on a processing instruction followed by text
    // inside an element; the file holds none but its leading declaration.
    if (const auto firstInstruction = text.indexOf ("<?");
        text.indexOf (firstInstruction + 2, "<?") >= 0 ||
        (firstInstruction >= 0 && text.substring (0, firstInstruction).trim().isNotEmpty()))
        return {false, "holds a processing instruction"};

    if (! referencesAreWellFormed (text))
        return {false, "holds a reference that is not a character"};

    juce::XmlDocument document (text);
    const auto root = document.getDocumentElement();
    if (root == nullptr)
    {
        const auto error = document.getLastParseError();
        return {false, error.isNotEmpty() ? "not valid XML: " + error : juce::String ("not valid XML")};
    }
    if (root->getTagName() != rootTag) // exact: XmlElement::hasTagName ignores case
        return {false, "its root element is not " + juce::String (rootTag)};

    ProgramUiDefaults d;
    d.editorUiScalePercent = sanitiseUiScalePercent (leadingInteger (root->getStringAttribute (scaleAttribute), 100));
    d.showMainFilterGainUi = attributeIsTrue (root->getStringAttribute (gainStripAttribute));
    d.showMainResonanceUi = attributeIsTrue (root->getStringAttribute (resonanceAttribute));
    d.globalTooltipsEnabled = attributeIsTrue (root->getStringAttribute (tooltipsAttribute));
    d.autoGainModeIndex = leadingInteger (root->getStringAttribute (autoGainAttribute), 0);
    d.outputClipModeIndex = leadingInteger (root->getStringAttribute (clipModeAttribute), 0);
    out = d;
    return {true, {}};
}

ProgramUiDefaults fromEditor (const EditorPreferences& preferences, const TarnwellAudioProcessor& processor)
{
    ProgramUiDefaults d;
    d.editorUiScalePercent = preferences.editorUiScalePercent;
    d.showMainFilterGainUi = preferences.showMainFilterGainUi;
    d.showMainResonanceUi = preferences.showMainResonanceUi;
    d.globalTooltipsEnabled = preferences.globalTooltipsEnabled;
    d.autoGainModeIndex = choiceIndexOf (processor, ParamIds::autoGainMode);
    d.outputClipModeIndex = choiceIndexOf (processor, ParamIds::outputClipMode);
    return d;
}

void applyChoicesToEngine (TarnwellAudioProcessor& processor, const ProgramUiDefaults& d)
{
    auto setChoice = [&processor] (const char* id, int index)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameterState.getParameter (id));
        if (choice == nullptr || choice->choices.isEmpty())
            return;
        const auto clamped = juce::jlimit (0, choice->choices.size() - 1, index);
        choice->setValueNotifyingHost (choice->convertTo0to1 ((float)clamped));
    };
    setChoice (ParamIds::autoGainMode, d.autoGainModeIndex);
    setChoice (ParamIds::outputClipMode, d.outputClipModeIndex);
}

void applyToPreferences (const ProgramUiDefaults& d, EditorPreferences& preferences)
{
    preferences.editorUiScalePercent = sanitiseUiScalePercent (d.editorUiScalePercent);
    preferences.showMainFilterGainUi = d.showMainFilterGainUi;
    preferences.showMainResonanceUi = d.showMainResonanceUi;
    preferences.globalTooltipsEnabled = d.globalTooltipsEnabled;
}
} // namespace ProgramUiDefaultsXml

//==============================================================================
void moveFileIfTargetMissing (const juce::File& source, const juce::File& target)
{
    if (source.getFullPathName().isEmpty() || !source.existsAsFile())
        return;
    // Anything at the target, a folder included, stays untouched.
    if (target.getFullPathName().isEmpty() || target.exists())
        return;
    if (!target.getParentDirectory().isDirectory())
        target.getParentDirectory().createDirectory();
    if (!source.moveFileTo (target) && source.copyFileTo (target))
        source.deleteFile();
}

void SettingsFolderMigrator::migrate (const juce::File& appDataFolder)
{
    if (appDataFolder.getFullPathName().isEmpty())
        return;
    const auto legacy = appDataFolder.getChildFile ("VelmontSound").getChildFile ("Quillet");
    const auto current = appDataFolder.getChildFile ("Velmont Sound").getChildFile ("Quillet");
    if (!legacy.isDirectory())
        return;
    if (!current.isDirectory())
        current.createDirectory();
    for (auto* name : {"settings-presets.json", "program_ui_defaults.xml"})
        moveFileIfTargetMissing (legacy.getChildFile (name), current.getChildFile (name));
}

bool SettingsFolderMigrator::migrateOnce (const juce::File& appDataFolder)
{
    if (done.exchange (true))
        return false;
    migrate (appDataFolder);
    return true;
}

SettingsFolderMigrator& SettingsFolderMigrator::processWide()
{
    static SettingsFolderMigrator migrator;
    return migrator;
}

//==============================================================================
ParseOutcome readSettingsText (const juce::File& file, juce::String& text)
{
    // The system's sentence as a clause of ours.
    const auto clause = [] (const juce::String& sentence) { return sentence.trimCharactersAtEnd ("."); };

    juce::MemoryBlock bytes;
    const auto read = FileAccess::readRegularFile (file, maxSettingsFileBytes, bytes);
    using Outcome = FileAccess::ReadResult::Outcome;
    switch (read.outcome)
    {
    case Outcome::ok:
        return decodeSettingsText (bytes.getData(), bytes.getSize(), text);
    case Outcome::tooLarge:
        return {false, "larger than " + describeSettingsFileLimit()};
    case Outcome::notRegular:
        // A pipe, a device or a socket in the file's place: nothing to read, ever.
        return {false, read.kind == FileAccess::Kind::folder ? "is a folder" : "not a regular file"};
    // A file that cannot be opened or read now (every file handle in use, no permission,
    // an I/O error, gone a moment ago) says nothing of its content.
    case Outcome::missing:
        return {false, "it was removed while it was read", true};
    case Outcome::cannotOpen:
        return {false, "it cannot be opened: " + clause (read.reason), true};
    case Outcome::incomplete:
        return {false, "it cannot be read: " + clause (read.reason), true};
    }
    return {false, "it cannot be read", true};
}

ParseOutcome decodeSettingsText (const void* bytes, size_t numBytes, juce::String& text)
{
    if ((juce::int64)numBytes > maxSettingsFileBytes)
        return {false, "larger than " + describeSettingsFileLimit()};

    auto* data = static_cast<const char*> (bytes);
    auto size = numBytes;
    const auto b0 = size >= 2 ? (uint8_t)data[0] : 0, b1 = size >= 2 ? (uint8_t)data[1] : 0;
    // JUCE sizes a copy of a string from its decoded characters but copies the raw bytes,
    // so a character in a longer form than the shortest (an "overlong" one) overruns the
    // copy. Only well-formed UTF-8 reaches JUCE's strings and parsers.
    auto wellFormed = [] (const juce::String& decoded)
    {
        return PluginStateBlob::isWellFormedUtf8 (decoded.toRawUTF8(), decoded.getNumBytesAsUTF8())
               && !decoded.containsChar (0);
    };

    if ((b0 == 0xff && b1 == 0xfe) || (b0 == 0xfe && b1 == 0xff))
    {
        // A byte-order mark of UTF-16 (a file saved by another editor).
        const auto decoded = juce::String::createStringFromData (data, (int)size);
        if (!wellFormed (decoded))
            return {false, "not valid UTF-16 text"};
        text = decoded;
        return {true, {}};
    }
    if (size >= 3 && (uint8_t)data[0] == 0xef && (uint8_t)data[1] == 0xbb && (uint8_t)data[2] == 0xbf)
    {
        data += 3;
        size -= 3;
    }
    if (std::memchr (data, 0, size) != nullptr || !PluginStateBlob::isWellFormedUtf8 (data, size))
        return {false, "not UTF-8 text"};

    text = juce::String::fromUTF8 (data, (int)size);
    return {true, {}};
}

namespace
{
/** The file a path finally names: a symbolic link is followed (a few levels at most), so
    that replacing the file keeps the link. */
juce::File followLinks (juce::File file)
{
    constexpr int maxLinkLevels = 16;
    for (int i = 0; i < maxLinkLevels && file.isSymbolicLink(); ++i)
        file = file.getLinkedTarget();
    return file;
}
} // namespace

juce::Result writeFileThroughTemporary (const juce::File& target, const void* data, size_t size,
                                       const juce::File& permissionsFrom)
{
    const auto result = FileAccess::replaceWithData (followLinks (target), data, size, permissionsFrom);
    return result.wasOk() ? result : juce::Result::fail (result.getErrorMessage().trimCharactersAtEnd ("."));
}

//==============================================================================
namespace
{
ParseOutcome checkJson (const juce::String& text)
{
    PresetFileContents ignored;
    return SettingsJson::parse (text, ignored);
}

ParseOutcome checkXml (const juce::String& text)
{
    ProgramUiDefaults ignored;
    return ProgramUiDefaultsXml::parse (text, ignored);
}

SettingsFileStatus noFolderStatus()
{
    SettingsFileStatus s;
    s.code = SettingsFileStatus::Code::noFolder;
    s.message = "The system names no folder for settings, so presets and preferences are kept "
                "only in this session and the saved project.";
    return s;
}
} // namespace

SettingsFiles::SettingsFiles (juce::File appDataFolder, SettingsFolderMigrator& m)
    : appData (std::move (appDataFolder)), usable (isUsableAppDataFolder (appData)), migrator (m)
{
}

juce::File SettingsFiles::defaultAppDataFolder()
{
    // JUCE builds the folder from HOME; an empty or relative HOME would put it at the
    // root or inside the working folder.
    if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] != '/')
        return {};
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return isUsableAppDataFolder (folder) ? folder : juce::File();
}

bool SettingsFiles::isUsableAppDataFolder (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || folder.isRoot() || folder.getParentDirectory().isRoot())
        return false;
    return folder != juce::File::getCurrentWorkingDirectory();
}

juce::File SettingsFiles::settingsFolder() const
{
    return usable ? appData.getChildFile ("Velmont Sound").getChildFile ("Quillet") : juce::File();
}

juce::File SettingsFiles::legacySettingsFolder() const
{
    return usable ? appData.getChildFile ("VelmontSound").getChildFile ("Quillet") : juce::File();
}

juce::File SettingsFiles::settingsPresetsFile() const
{
    return usable ? settingsFolder().getChildFile ("settings-presets.json") : juce::File();
}

juce::File SettingsFiles::programUiDefaultsFile() const
{
    return usable ? settingsFolder().getChildFile ("program_ui_defaults.xml") : juce::File();
}

juce::File SettingsFiles::backupNameFor (const juce::File& file)
{
    const auto base = file.getFileNameWithoutExtension() + " (unreadable)";
    const auto extension = file.getFileExtension();
    auto candidate = file.getSiblingFile (base + extension);
    for (int n = 2; candidate.exists(); ++n)
        candidate = file.getSiblingFile (base + " " + juce::String (n) + extension);
    return candidate;
}

void SettingsFiles::prepareFolder()
{
    migrator.migrateOnce (appData);
    if (!settingsFolder().isDirectory())
        settingsFolder().createDirectory();
}

SettingsFileStatus SettingsFiles::readText (const juce::File& file, juce::String& text,
                                            ParseOutcome (*check) (const juce::String&))
{
    SettingsFileStatus status;
    status.file = file;
    if (!file.exists())
    {
        status.code = SettingsFileStatus::Code::missing;
        return status;
    }

    auto outcome = readSettingsText (file, text); // a folder there is refused as damaged
    if (outcome.ok)
        outcome = check (text);
    if (outcome.cannotReadNow)
    {
        status.code = SettingsFileStatus::Code::cannotReadNow;
        status.message = describe (file) + " could not be read just now (" + outcome.reason +
                         "). It is left as it is, and read again the next time it is needed.";
    }
    else if (!outcome.ok)
    {
        status.code = SettingsFileStatus::Code::unreadable;
        status.message = describe (file) + " could not be read (" + outcome.reason +
                         "). It is kept: before a new file is written there, it is moved aside.";
    }
    return status;
}

SettingsFileStatus SettingsFiles::write (const juce::File& target, const juce::String& text, bool setAsideDamaged)
{
    if (!usable)
        return noFolderStatus();

    prepareFolder();
    SettingsFileStatus status;
    status.file = target;
    auto fail = [&status, &target] (const juce::String& why)
    {
        status.code = SettingsFileStatus::Code::writeFailed;
        status.message = "Could not save " + describe (target) + " (" + why + "). The file on disk was left as it was.";
        return status;
    };

    if (!settingsFolder().isDirectory())
        return fail ("its folder cannot be created");
    if (target.isDirectory())
        return fail ("a folder has its name");

    // A symbolic link stays one: the file it names is set aside and written anew.
    const auto damaged = followLinks (target);
    const bool linked = damaged != target;
    if (setAsideDamaged && damaged.existsAsFile())
    {
        // A file whose content was refused may hold presets typed by hand: keep its bytes.
        const auto backup = backupNameFor (damaged);
        if (!damaged.moveFileTo (backup))
            return fail ("the unreadable file could not be moved aside");
        status.backupFile = backup;
    }
    // Beside a linked file, the full path says where.
    const auto where = [linked] (const juce::File& f)
    { return linked ? "\"" + f.getFullPathName() + "\"" : describe (f); };

    // The new library is as private as the damaged one was.
    const auto result =
        writeFileThroughTemporary (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), status.backupFile);
    if (result.failed())
    {
        fail (result.getErrorMessage());
        if (status.backupFile != juce::File())
            status.message << " The unreadable file was kept as " << where (status.backupFile) << ".";
        return status;
    }

    if (status.backupFile != juce::File())
        status.message = linked ? describe (target) + " could not be read; the file it links to, " + where (damaged) +
                                      ", was kept as " + where (status.backupFile) + " and a new one was written there."
                                : describe (target) + " could not be read; it was kept as " +
                                      describe (status.backupFile) + " and a new file was written.";
    return status;
}

SettingsFileStatus SettingsFiles::loadSettingsPresets (PresetFileContents& out)
{
    if (!usable)
        return noFolderStatus();
    prepareFolder();

    juce::String text;
    auto status = readText (settingsPresetsFile(), text, checkJson);
    if (status.code == SettingsFileStatus::Code::ok)
    {
        SettingsJson::parse (text, out);
        lastRead = out.presets;
    }
    return status;
}

SettingsFileStatus SettingsFiles::noFolder()
{
    return noFolderStatus();
}

SettingsFileStatus SettingsFiles::writeSettingsPresets (const juce::String& text, bool setAsideDamaged)
{
    return write (settingsPresetsFile(), text, setAsideDamaged);
}

SettingsFileStatus SettingsFiles::loadProgramUiDefaults (ProgramUiDefaults& out)
{
    if (!usable)
        return noFolderStatus();
    prepareFolder();

    juce::String text;
    auto status = readText (programUiDefaultsFile(), text, checkXml);
    if (status.code == SettingsFileStatus::Code::ok)
        ProgramUiDefaultsXml::parse (text, out);
    return status;
}

SettingsFileStatus SettingsFiles::saveProgramUiDefaults (const ProgramUiDefaults& defaults)
{
    if (!usable)
        return noFolderStatus();
    prepareFolder();

    // Only a file whose content was refused is set aside; one that cannot be read now
    // (its bytes unknown) is not replaced.
    juce::String existing;
    const auto target = programUiDefaultsFile();
    const auto found = readText (target, existing, checkXml);
    if (found.code == SettingsFileStatus::Code::cannotReadNow)
    {
        auto status = found;
        status.code = SettingsFileStatus::Code::writeFailed;
        status.message = "Could not save " + describe (target) +
                         " (it could not be read just now, so it was not replaced). The file on disk was left as "
                         "it was; the preferences are written with their next change.";
        return status;
    }
    return write (target, ProgramUiDefaultsXml::toXmlText (defaults),
                  found.code == SettingsFileStatus::Code::unreadable);
}

//==============================================================================
LoadedEditorSettings loadEditorSettings (SettingsFiles& files, const juce::ValueTree& parameterTree)
{
    LoadedEditorSettings loaded;

    PresetFileContents file;
    loaded.presetsFileStatus = files.loadSettingsPresets (file);
    const bool fileRead = loaded.presetsFileStatus.code == SettingsFileStatus::Code::ok;
    if (fileRead)
    {
        loaded.presets = file.presets;
        loaded.presetNameCounter = file.presetNameCounter;
        loaded.pendingPresetIndex = file.pendingPresetIndex;
    }

    EditorStateChild state;
    if (EditorStateTree::read (parameterTree, state))
    {
        // The state's list wins on the same name; presets saved in other projects, which
        // only the file holds, stay.
        loaded.stateHadChild = true;
        loaded.projectPresets = state.presets;
        loaded.presets =
            SettingsPresets::mergeSettingsPresetLists (state.presets, fileRead ? file.presets : SettingsPresetList{});
        loaded.presetNameCounter =
            fileRead ? juce::jmax (state.presetNameCounter, file.presetNameCounter) : state.presetNameCounter;
        loaded.pendingPresetIndex = state.selectedPresetIndex;
        loaded.preferences = state.preferences;
        loaded.midiLearnActive = state.midiLearnActive;
    }
    else
    {
        ProgramUiDefaults defaults;
        loaded.defaultsFileStatus = files.loadProgramUiDefaults (defaults);
        if (loaded.defaultsFileStatus.code == SettingsFileStatus::Code::ok)
        {
            loaded.defaultsFileRead = true;
            loaded.programUiDefaults = defaults;
            ProgramUiDefaultsXml::applyToPreferences (defaults, loaded.preferences);
        }
    }

    SettingsPresets::mergeFactorySettingsPresets (loaded.presets);
    return loaded;
}

LoadedEditorSettings loadEditorSettings (SettingsFiles& files, TarnwellAudioProcessor& processor)
{
    juce::ValueTree parameterTreeCopy ("Parameters");
    {
        const juce::ScopedLock treeLock (processor.stateTreeLock);
        const auto child = processor.parameterState.state.getChildWithName (EditorStateTree::settingsPresetsType);
        if (child.isValid())
            parameterTreeCopy.appendChild (child.createCopy(), nullptr);
    }
    return loadEditorSettings (files, parameterTreeCopy);
}

void applyLoadedSettingsToEngine (TarnwellAudioProcessor& processor, const LoadedEditorSettings& loaded)
{
    if (loaded.stateHadChild)
        processor.setMidiLearnActive (loaded.midiLearnActive);
    else if (loaded.defaultsFileRead)
        ProgramUiDefaultsXml::applyChoicesToEngine (processor, loaded.programUiDefaults);
}

SettingsFileStatus saveEditorState (SettingsFiles& files, TarnwellAudioProcessor& processor,
                                    const EditorStateChild& state)
{
    EditorStateTree::write (processor, state);
    return files.saveProgramUiDefaults (ProgramUiDefaultsXml::fromEditor (state.preferences, processor));
}
