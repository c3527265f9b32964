// The plug-in state blob: a "QuilletRoot" value tree holding the parameter tree, the
// MIDI-learn bindings and the lane flags; or, from older versions, the parameter tree alone.

#include "engine/PluginState.h"
#include "engine/TarnwellAudioProcessor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace
{
const juce::Identifier rootType ("QuilletRoot");
const juce::Identifier midiLearnType ("MidiLearn");
const juce::Identifier automationUiType ("AutomationUi");
const juce::Identifier panelOpenProperty ("panelOpen");
const juce::Identifier globalPowerProperty ("globalPower");
const juce::Identifier globalReadProperty ("globalRead");
const juce::Identifier globalWriteProperty ("globalWrite");

struct LaneGroup
{
    const char* word;
    int group;
};

constexpr std::array<LaneGroup, numLaneGroups> laneGroups { {
    { "low", laneLow }, { "mid", laneMid }, { "high", laneHigh }, { "filter", filterLaneGroup } } };

struct LaneFlagNames
{
    juce::Identifier power, read, write;
};

/** A group's three flag names. Every save and restore uses all twelve, so the four groups'
    names are made once rather than joined and looked up in the string pool each time. */
LaneFlagNames laneFlagNames (const juce::String& groupWord)
{
    static const auto known = []
    {
        std::array<LaneFlagNames, numLaneGroups> names;
        for (size_t g = 0; g < laneGroups.size(); ++g)
        {
            const juce::String word (laneGroups[g].word);
            names[g] = { word + "Power", word + "Read", word + "Write" };
        }
        return names;
    }();

    for (size_t g = 0; g < laneGroups.size(); ++g)
        if (groupWord == laneGroups[g].word)
            return known[g];
    return { groupWord + "Power", groupWord + "Read", groupWord + "Write" };
}

/** A value with every text in it made well-formed; other values come back as they are. */
juce::var withWellFormedText (const juce::var& value)
{
    if (value.isString())
        return PluginStateBlob::toWellFormedText (value.toString());
    if (const auto* array = value.getArray())
    {
        juce::Array<juce::var> cleaned;
        for (const auto& element : *array)
            cleaned.add (withWellFormedText (element));
        return cleaned;
    }
    return value;
}

/** Replaces every text property that is not well-formed UTF-8, anywhere in the tree. The
    restore refuses such text, so a save that kept it could never be loaded again. */
void makeTextWellFormed (juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);
        if (value.isString() || value.isArray())
        {
            const auto cleaned = withWellFormedText (value);
            if (! cleaned.equalsWithSameType (value))
                tree.setProperty (name, cleaned, nullptr);
        }
    }
    for (auto child : tree)
        makeTextWellFormed (child);
}

/** The parameter tree as JUCE's parameter state may take it. That state looks each child up
    by the text of its "id", and JUCE's text of a NaN double is undefined: such an id is
    given as the text it is looked up by. */
juce::ValueTree parameterTreeToRestore (const juce::ValueTree& parameters)
{
    static const juce::Identifier idProperty ("id");
    auto copy = parameters.createCopy();
    for (auto child : copy)
        if (const auto& id = child.getProperty (idProperty); id.isDouble() && std::isnan ((double) id))
            child.setProperty (idProperty, PluginStateBlob::textOf (id), nullptr);
    return copy;
}

juce::ValueTree childAfterFirst (const juce::ValueTree& root, const juce::Identifier& type)
{
    for (int i = 1; i < root.getNumChildren(); ++i)
        if (root.getChild (i).hasType (type))
            return root.getChild (i);
    return {};
}

//==============================================================================
/** The names getStateInformation writes besides those of the restored parameter tree:
    the root's, the bindings', the lane flags' and those the parameter state writes into
    its tree ("PARAM" children with "id" and "value"). */
constexpr std::string_view namesTheEngineWrites[] {
    "QuilletRoot", "MidiLearn",  "Map",       "ch",       "cc",          "id",         "AutomationUi",
    "panelOpen",   "globalPower", "globalRead", "globalWrite", "lowPower", "lowRead",   "lowWrite",
    "midPower",    "midRead",    "midWrite",  "highPower", "highRead",    "highWrite",  "filterPower",
    "filterRead",  "filterWrite", "PARAM",    "value"
};

/** The engine's own names, which the blob check counts as present in every blob. */
const std::unordered_set<std::string_view>& engineNames()
{
    static const std::unordered_set<std::string_view> names (std::begin (namesTheEngineWrites),
                                                             std::end (namesTheEngineWrites));
    return names;
}

/** The parameter state writes each parameter's value into this property of its tree. */
constexpr std::string_view parameterValueName = "value";

/** The editor keeps its presets and preferences in this child of the parameter tree. */
const juce::Identifier editorPartType ("SettingsPresets");

/** Keeps a tree about to be saved within the blob check's limit of distinct names, so that
    the save always restores.

    A restore accepts a tree with as many names as the limit allows, and an editor then adds
    its own (about thirty) when it writes its part into the parameter tree. Those could be
    counted as present from the start on restoring instead, but then a state near the
    limit would be refused whole on its next load: every parameter, binding and preset
    gone. Leaving out, on saving, only the names past the limit loses the least: the
    engine's names and what the parameters, bindings and flags are stored under always
    stay, the editor's part comes first after them, and only properties and child trees
    under names the engine and the editor never use, found last in the tree, are left
    out, and only as many as the limit requires. */
class NameLimit
{
public:
    /** Leaves the tree as it is when its names fit; otherwise removes what passes the limit. */
    static void apply (juce::ValueTree& root)
    {
        NameLimit counter;
        counter.count (root);
        if (counter.otherNames.size() <= budget())
            return;

        NameLimit keeper;
        auto parameters = root.getChild (0);
        keeper.admit (parameters.getType()); // the first name: there is always room for it
        if (auto editorPart = parameters.getChildWithName (editorPartType);
            editorPart.isValid() && keeper.admit (editorPart.getType()))
            keeper.prune (editorPart);
        keeper.prune (root);
    }

private:
    static std::size_t budget() noexcept
    {
        return (std::size_t) PluginStateBlob::maxDistinctNames - engineNames().size();
    }

    static bool isEngineName (const juce::Identifier& name)
    {
        return engineNames().count (std::string_view (name.getCharPointer().getAddress())) != 0;
    }

    void count (const juce::ValueTree& tree)
    {
        add (tree.getType());
        for (int i = 0; i < tree.getNumProperties(); ++i)
            add (tree.getPropertyName (i));
        for (const auto& child : tree)
            count (child);
    }

    void add (const juce::Identifier& name)
    {
        if (! isEngineName (name))
            otherNames.insert (name.getCharPointer().getAddress()); // pooled: one name, one address
    }

    /** True when the name may stay: the engine's own, kept already, or room left for it. */
    bool admit (const juce::Identifier& name)
    {
        if (isEngineName (name))
            return true;
        const auto* address = name.getCharPointer().getAddress();
        if (otherNames.count (address) != 0)
            return true;
        if (otherNames.size() >= budget())
            return false;
        otherNames.insert (address);
        return true;
    }

    /** In the order the tree is written: a property whose name has no room is removed, and
        so is a child whose type has none, with all it holds. */
    void prune (juce::ValueTree& tree)
    {
        juce::Array<juce::Identifier> leftOut;
        for (int i = 0; i < tree.getNumProperties(); ++i)
            if (const auto name = tree.getPropertyName (i); ! admit (name))
                leftOut.add (name);
        for (const auto& name : leftOut)
            tree.removeProperty (name, nullptr);

        for (int i = 0; i < tree.getNumChildren();)
        {
            auto child = tree.getChild (i);
            if (admit (child.getType()))
            {
                prune (child);
                ++i;
            }
            else
                tree.removeChild (i, nullptr);
        }
    }

    std::unordered_set<const char*> otherNames;
};

/** The byte before each value in JUCE's binary layout, telling its kind (var::writeToStream). */
enum ValueMarker
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8
};

/** Walks JUCE's binary value-tree layout (the one ValueTree::writeToStream and
    var::writeToStream produce) and checks that it is complete and within limits.

    Whatever passes must still pass once the engine has saved it, or the next restore of
    that save would be refused: the limits leave room for what a save adds. Depths count
    from the parameter tree (an older blob's tree is saved one level down, inside the
    root), the engine's own names count as present from the start, and every tree keeps
    room for the "value" property the parameter state may add to it. */
class BlobScanner
{
public:
    /** With a list for them, string values may hold UTF-16 surrogates encoded one by one
        (three bytes each); their offsets in the data are collected instead of refused. */
    BlobScanner (const std::uint8_t* bytes, std::size_t size, std::vector<std::size_t>* surrogatesFound = nullptr)
        : data (bytes), numBytes (size), surrogates (surrogatesFound)
    {
        propertyNames.reserve (32);
    }

    /** The whole blob: a root of type "QuilletRoot" holds the parameter tree one level down. */
    bool scanRoot()
    {
        constexpr std::string_view rootName ("QuilletRoot", sizeof ("QuilletRoot")); // with its terminator
        const bool isRoot = numBytes >= rootName.size() && std::memcmp (data, rootName.data(), rootName.size()) == 0;
        return scanTree (isRoot ? -1 : 0);
    }

    bool scanTree (int depth)
    {
        if (depth > PluginStateBlob::maxNestingDepth || ! scanName())
            return false;

        int numProperties = 0;
        if (! readCount (numProperties) || numProperties > PluginStateBlob::maxPropertiesPerTree)
            return false;

        // A name given twice never comes from writeToStream. JUCE would keep the last value,
        // comparing it with the first (two empty binary values pass null pointers to memcmp).
        // One list serves every tree: a tree's names are dropped before its children's.
        const auto firstOfThisTree = propertyNames.size();
        bool hasValue = false;
        for (int i = 0; i < numProperties; ++i)
        {
            std::string_view name;
            if (! scanName (&name)
                || std::find (propertyNames.begin() + (std::ptrdiff_t) firstOfThisTree, propertyNames.end(), name)
                       != propertyNames.end()
                || ! scanVar (depth))
                return false;
            propertyNames.push_back (name);
            hasValue = hasValue || name == parameterValueName;
        }
        propertyNames.resize (firstOfThisTree);
        if (! hasValue && numProperties == PluginStateBlob::maxPropertiesPerTree)
            return false; // no room for the value a save may add

        int numChildren = 0;
        if (! readCount (numChildren) || (std::size_t) numChildren > remaining() / minTreeBytes)
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! scanTree (depth + 1))
                return false;

        return true;
    }

private:
    // The smallest tree: a one-letter type with its terminator, and two zero counts.
    static constexpr std::size_t minTreeBytes = 4;
    static constexpr int maxCompressedIntBytes = 4;
    static constexpr std::uint8_t negativeFlag = 0x80;

    std::size_t remaining() const noexcept { return numBytes - position; }

    bool readByte (std::uint8_t& byte) noexcept
    {
        if (position >= numBytes)
            return false;
        byte = data[position++];
        return true;
    }

    bool skip (std::size_t count) noexcept
    {
        if (count > remaining())
            return false;
        position += count;
        return true;
    }

    /** A count or size as writeCompressedInt writes it: never negative. */
    bool readCount (int& value) noexcept
    {
        std::uint8_t sizeByte = 0;
        if (! readByte (sizeByte))
            return false;

        const int length = sizeByte & 0x7f;
        if ((sizeByte & negativeFlag) != 0 || length > maxCompressedIntBytes || (std::size_t) length > remaining())
            return false;

        std::uint32_t magnitude = 0;
        for (int i = 0; i < length; ++i)
            magnitude |= (std::uint32_t) data[position++] << (8 * i);

        if (magnitude > (std::uint32_t) INT_MAX)
            return false;
        value = (int) magnitude;
        return true;
    }

    /** A type or property name: non-empty, terminated inside the data, well-formed UTF-8. */
    bool scanName (std::string_view* nameRead = nullptr)
    {
        const auto* start = data + position;
        const auto* end = static_cast<const std::uint8_t*> (std::memchr (start, 0, remaining()));
        if (end == nullptr || end == start)
            return false;

        const auto length = (std::size_t) (end - start);
        if (! PluginStateBlob::isWellFormedUtf8 (start, length))
            return false;

        position += length + 1;

        const std::string_view name (reinterpret_cast<const char*> (start), length);
        if (nameRead != nullptr)
            *nameRead = name;
        // The engine's own names count from the start without being stored for each blob:
        // checking a blob the engine wrote then allocates nothing here.
        const auto& ownNames = engineNames();
        if (ownNames.count (name) == 0)
            otherNames.insert (name);
        return (int) (ownNames.size() + otherNames.size()) <= PluginStateBlob::maxDistinctNames;
    }

    /** A string value's bytes as var::writeToStream writes them: well-formed UTF-8 text
        and its one terminating zero, which ends the value. JUCE would cut a text at an
        earlier zero and re-encode anything malformed, so neither would save as read. */
    bool scanStringValue (std::size_t numTextBytes)
    {
        if (numTextBytes == 0 || numTextBytes > remaining())
            return false;

        const auto* text = data + position;
        const auto length = numTextBytes - 1;
        if (text[length] != 0 || std::memchr (text, 0, length) != nullptr
            || ! (PluginStateBlob::isWellFormedUtf8 (text, length) || collectSurrogates (text, length)))
            return false;

        position += numTextBytes;
        return true;
    }

    /** True when the text is well-formed but for surrogates encoded one by one, whose
        offsets are then collected; nothing is collected for any other text. */
    bool collectSurrogates (const std::uint8_t* text, std::size_t length)
    {
        if (surrogates == nullptr)
            return false;

        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < length;)
        {
            if (const auto n = PluginStateBlob::wellFormedUtf8CharLength (text + i, length - i); n > 0)
                i += n;
            else if (length - i >= 3 && text[i] == 0xed && text[i + 1] >= 0xa0 && text[i + 1] <= 0xbf
                     && (text[i + 2] & 0xc0) == 0x80)
            {
                found.push_back ((std::size_t) (text - data) + i);
                i += 3;
            }
            else
                return false;
        }
        surrogates->insert (surrogates->end(), found.begin(), found.end());
        return true;
    }

    bool scanVar (int depth)
    {
        if (depth > PluginStateBlob::maxNestingDepth)
            return false;

        int size = 0;
        if (! readCount (size))
            return false;
        if (size == 0)
            return true; // void

        if ((std::size_t) size > remaining())
            return false;
        const std::size_t end = position + (std::size_t) size;

        std::uint8_t marker = 0;
        readByte (marker);

        bool ok = true;
        switch (marker)
        {
            case markerInt: ok = skip (sizeof (std::int32_t)); break;
            case markerInt64:
            case markerDouble: ok = skip (sizeof (std::int64_t)); break;
            case markerBoolTrue:
            case markerBoolFalse: break;
            case markerArray:
            {
                int numElements = 0;
                ok = readCount (numElements);
                // Every element takes at least one byte, so the loop ends with the data.
                for (int i = 0; ok && i < numElements; ++i)
                    ok = scanVar (depth + 1);
                break;
            }
            case markerString: ok = scanStringValue ((std::size_t) size - 1); break;
            case markerBinary:
            default: ok = skip ((std::size_t) size - 1); break; // unknown markers are skipped, as JUCE does
        }

        // A value fills exactly the size written before it.
        return ok && position == end;
    }

    const std::uint8_t* data;
    std::size_t numBytes;
    std::size_t position = 0;
    std::unordered_set<std::string_view> otherNames; // distinct names besides the engine's own
    std::vector<std::string_view> propertyNames;      // of the tree being scanned
    std::vector<std::size_t>* surrogates = nullptr;
};

//==============================================================================
/** Builds the tree of a blob that passed BlobScanner, the tree juce::ValueTree::readFromData
    gives for it. JUCE's reader copies every name into a 256-byte stream of its own, makes a
    text of it and looks that up in the string pool, and does the same for every text value;
    a state holds a hundred names and texts, and a restore spent most of its time there.
    This reads names and texts from the blob in place, and looks up each name the blob
    repeats ("PARAM", "id", "value") once. */
class StateTreeReader
{
public:
    StateTreeReader (const std::uint8_t* bytes, std::size_t size) : data (bytes), numBytes (size)
    {
        names.reserve (maxRememberedNames);
    }

    juce::ValueTree readTree()
    {
        const auto type = readName();
        if (! type.isValid())
            return {};

        juce::ValueTree tree (type);
        const int numProperties = readCompressedInt();
        for (int i = 0; i < numProperties; ++i)
        {
            // A property without a name has no value after it (JUCE reads on with the next name).
            const auto name = readName();
            if (name.isValid())
                tree.setProperty (name, readVar(), nullptr);
        }

        const int numChildren = readCompressedInt();
        for (int i = 0; i < numChildren; ++i)
        {
            auto child = readTree();
            if (! child.isValid())
                break;
            tree.appendChild (child, nullptr);
        }
        return tree;
    }

private:
    static constexpr std::size_t maxRememberedNames = 32;

    std::size_t remaining() const noexcept { return numBytes - position; }

    std::uint8_t readByte() noexcept { return position < numBytes ? data[position++] : 0; }

    /** As InputStream::readCompressedInt: 0 for anything it cannot read. */
    int readCompressedInt() noexcept
    {
        const auto sizeByte = readByte();
        const std::size_t length = sizeByte & 0x7f;
        if (length == 0 || length > 4 || length > remaining())
            return 0;

        std::uint32_t magnitude = 0;
        for (std::size_t i = 0; i < length; ++i)
            magnitude |= (std::uint32_t) data[position++] << (8 * i);
        // Negated as unsigned: no magnitude overflows (the check passes none above INT_MAX).
        return (int) ((sizeByte & 0x80) != 0 ? 0u - magnitude : magnitude);
    }

    template <typename Integer>
    Integer readLittleEndian() noexcept
    {
        std::uint64_t value = 0;
        if (remaining() >= sizeof (Integer))
            for (std::size_t i = 0; i < sizeof (Integer); ++i)
                value |= (std::uint64_t) data[position++] << (8 * i);
        return (Integer) value;
    }

    /** The bytes up to the terminator (or the end), the terminator skipped; a null
        identifier for none. */
    juce::Identifier readName()
    {
        const auto* start = reinterpret_cast<const char*> (data + position);
        const auto* terminator = static_cast<const char*> (std::memchr (start, 0, remaining()));
        const auto length = terminator != nullptr ? (std::size_t) (terminator - start) : remaining();
        position += length + (terminator != nullptr ? 1 : 0);
        if (length == 0)
            return {};

        const std::string_view text (start, length);
        for (const auto& [remembered, identifier] : names)
            if (remembered == text)
                return identifier;

        const juce::Identifier identifier (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + length));
        if (names.size() < maxRememberedNames)
            names.emplace_back (text, identifier);
        return identifier;
    }

    /** As juce::var::readFromStream. */
    juce::var readVar()
    {
        const int size = readCompressedInt();
        if (size <= 0)
            return {};

        switch (readByte())
        {
            case markerInt: return readLittleEndian<std::int32_t>();
            case markerInt64: return (juce::int64) readLittleEndian<std::int64_t>();
            case markerBoolTrue: return true;
            case markerBoolFalse: return false;
            case markerDouble:
            {
                const auto bits = readLittleEndian<std::uint64_t>();
                double value = 0.0;
                std::memcpy (&value, &bits, sizeof (value));
                return value;
            }
            case markerString:
            {
                // The text ends at its first zero, which the check puts at the value's end.
                const auto available = std::min ((std::size_t) size - 1, remaining());
                const auto* start = reinterpret_cast<const char*> (data + position);
                const auto* zero = static_cast<const char*> (std::memchr (start, 0, available));
                position += available;
                return juce::String (juce::CharPointer_UTF8 (start),
                                     juce::CharPointer_UTF8 (zero != nullptr ? zero : start + available));
            }
            case markerBinary:
            {
                const auto available = std::min ((std::size_t) size - 1, remaining());
                juce::MemoryBlock block (data + position, available);
                position += available;
                return block;
            }
            case markerArray:
            {
                juce::Array<juce::var> elements;
                for (int i = readCompressedInt(); --i >= 0;)
                    elements.add (readVar());
                return elements;
            }
            default:
                position += std::min ((std::size_t) size - 1, remaining());
                return {};
        }
    }

    const std::uint8_t* data;
    std::size_t numBytes;
    std::size_t position = 0;
    std::vector<std::pair<std::string_view, juce::Identifier>> names;
};

//==============================================================================
/** Writes into the parameter tree the value each parameter holds, wherever the tree holds
    anything else after a restore: a value the parameter could not take (out of range,
    between steps, not a number, not a number at all) or none. JUCE's adapter rewrites
    such a value at the next save only if it noticed a change, and it notices a change that
    left the value as it was only until its first notification: the same blob would then
    save differently in a new engine and in one that restored other states before. Only
    the last child with an ID is the one JUCE follows; earlier ones stay as they came. */
void writeValuesInForce (juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier idProperty ("id");
    static const juce::Identifier valueProperty ("value");

    // Each parameter's value has one address: comparing those finds a later child of the
    // same parameter without comparing texts.
    std::vector<const std::atomic<float>*> done;
    done.reserve ((size_t) parameters.state.getNumChildren());
    for (int i = parameters.state.getNumChildren(); --i >= 0;)
    {
        auto child = parameters.state.getChild (i);
        const auto id = PluginStateBlob::textOf (child.getProperty (idProperty));
        auto* inForce = parameters.getRawParameterValue (id);
        if (inForce == nullptr || std::find (done.begin(), done.end(), inForce) != done.end())
            continue;
        done.push_back (inForce);

        // As a double, the way JUCE's adapter writes it; compared bit for bit, so that a
        // NaN in force is not written again and again.
        const double value = inForce->load();
        const auto& stored = child.getProperty (valueProperty);
        const double storedValue = stored.isDouble() ? (double) stored : 0.0;
        if (! stored.isDouble() || std::memcmp (&storedValue, &value, sizeof (value)) != 0)
            child.setProperty (valueProperty, value, nullptr);
    }
}
} // namespace

std::size_t PluginStateBlob::wellFormedUtf8CharLength (const void* text, std::size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*> (text);
    if (numBytes == 0)
        return 0;

    const auto lead = bytes[0];
    if (lead < 0x80)
        return 1;

    // The range of the first continuation byte rules out overlong forms (after E0 and F0),
    // surrogates (after ED) and code points above U+10FFFF (after F4).
    std::size_t numContinuation = 0;
    std::uint8_t low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
        numContinuation = 1;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        numContinuation = 2;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        numContinuation = 3;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    }
    else
        return 0; // a continuation byte, C0 or C1 (always overlong), or F5..FF

    if (numContinuation > numBytes - 1)
        return 0;
    if (bytes[1] < low || bytes[1] > high)
        return 0;
    for (std::size_t k = 2; k <= numContinuation; ++k)
        if ((bytes[k] & 0xc0) != 0x80)
            return 0;

    return numContinuation + 1;
}

bool PluginStateBlob::isWellFormedUtf8 (const void* text, std::size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*> (text);
    for (std::size_t i = 0; i < numBytes;)
    {
        const auto length = wellFormedUtf8CharLength (bytes + i, numBytes - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

juce::String PluginStateBlob::toWellFormedText (const juce::String& text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*> (text.toRawUTF8());
    // The raw bytes: JUCE's own byte count decodes first and counts again.
    const auto numBytes = std::strlen (text.toRawUTF8());
    if (isWellFormedUtf8 (bytes, numBytes))
        return text;

    // A UTF-16 surrogate encoded on its own as three bytes (ED A0..BF 80..BF): what JUCE's
    // string classes make of a surrogate code point, for example one read from a "\u"
    // escape. A high one followed by a low one is the character the pair stands for.
    auto surrogateAt = [&] (std::size_t i) -> std::uint32_t
    {
        if (numBytes - i < 3 || bytes[i] != 0xed || bytes[i + 1] < 0xa0 || bytes[i + 1] > 0xbf
            || (bytes[i + 2] & 0xc0) != 0x80)
            return 0;
        return 0xd000u | ((std::uint32_t) (bytes[i + 1] & 0x3f) << 6) | (std::uint32_t) (bytes[i + 2] & 0x3f);
    };

    static constexpr juce::juce_wchar replacementCharacter = 0xfffd;
    juce::MemoryOutputStream out (numBytes + 8);
    for (std::size_t i = 0; i < numBytes;)
    {
        if (const auto length = wellFormedUtf8CharLength (bytes + i, numBytes - i); length > 0)
        {
            out.write (bytes + i, length);
            i += length;
        }
        else if (const auto high = surrogateAt (i); high >= 0xd800 && high <= 0xdbff)
        {
            const auto low = surrogateAt (i + 3);
            if (low >= 0xdc00 && low <= 0xdfff)
            {
                out.appendUTF8Char ((juce::juce_wchar) (0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00)));
                i += 6;
            }
            else
            {
                out.appendUTF8Char (replacementCharacter);
                i += 3;
            }
        }
        else
        {
            // A lone low surrogate is one character's worth of bytes; anything else that is
            // not a character is replaced byte by byte.
            out.appendUTF8Char (replacementCharacter);
            i += high != 0 ? 3 : 1;
        }
    }
    return out.toUTF8();
}

bool PluginStateBlob::isReadableValueTree (const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return false;

    BlobScanner scanner (static_cast<const std::uint8_t*> (data), numBytes);
    return scanner.scanRoot();
}

juce::String PluginStateBlob::textOf (const juce::var& value)
{
    if (value.isDouble() && std::isnan ((double) value))
        return "nan";
    return value.toString();
}

void PluginStateBlob::writeValueTree (const juce::ValueTree& tree, juce::OutputStream& out)
{
    out.writeString (tree.getType().toString());
    out.writeCompressedInt (tree.getNumProperties());
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        out.writeString (name.toString());

        // JUCE copies every text into a buffer of its own before writing it. A text written
        // here is well-formed UTF-8, which that copy leaves byte for byte as it is.
        const auto& value = tree.getProperty (name);
        if (value.isString())
        {
            const auto textValue = value.toString();
            const auto* text = textValue.toRawUTF8();
            const auto numTextBytes = std::strlen (text) + 1;
            out.writeCompressedInt ((int) numTextBytes + 1);
            out.writeByte (markerString);
            out.write (text, numTextBytes);
        }
        else
            value.writeToStream (out);
    }
    out.writeCompressedInt (tree.getNumChildren());
    for (const auto& child : tree)
        writeValueTree (child, out);
}

juce::ValueTree PluginStateBlob::readValueTree (const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};
    return StateTreeReader (static_cast<const std::uint8_t*> (data), numBytes).readTree();
}

bool PluginStateBlob::repairSurrogateText (juce::MemoryBlock& blob)
{
    if (blob.isEmpty())
        return false;

    std::vector<std::size_t> surrogates;
    BlobScanner scanner (static_cast<const std::uint8_t*> (blob.getData()), blob.getSize(), &surrogates);
    if (! scanner.scanRoot() || surrogates.empty())
        return false;

    // U+FFFD takes three bytes too, so no size or count in the stream changes.
    auto* bytes = static_cast<std::uint8_t*> (blob.getData());
    for (const auto offset : surrogates)
    {
        bytes[offset] = 0xef;
        bytes[offset + 1] = 0xbf;
        bytes[offset + 2] = 0xbd;
    }
    return isReadableValueTree (blob.getData(), blob.getSize());
}

const void* PluginStateBlob::bytesToRestore (const void* data, std::size_t numBytes, juce::MemoryBlock& mended)
{
    if (data == nullptr || numBytes == 0)
        return nullptr;
    if (isReadableValueTree (data, numBytes))
        return data;

    // Earlier saves could carry a preset name with a character beyond U+FFFF as two
    // separately encoded surrogates. Such a project still loads, the name with U+FFFD
    // in their place, rather than being lost whole.
    mended.replaceAll (data, numBytes);
    if (! repairSurrogateText (mended))
        return nullptr;
    return mended.getData();
}

bool PluginStateBlob::engineAcceptsBlob (const void* data, std::size_t numBytes)
{
    juce::MemoryBlock mended;
    return bytesToRestore (data, numBytes, mended) != nullptr;
}

//==============================================================================
void TarnwellAudioProcessor::laneFlagsToValueTree (juce::ValueTree& automationUi, const juce::String& groupWord,
                                                   int group) const
{
    if (group < 0 || group >= numLaneGroups)
        return;

    // The filter group's read flag is the OR of its three lanes' read flags.
    const bool read = group == filterLaneGroup
                          ? (lanes.filterLaneRead[0].load() || lanes.filterLaneRead[1].load()
                             || lanes.filterLaneRead[2].load())
                          : lanes.laneRead[(size_t) group].load();

    const auto names = laneFlagNames (groupWord);
    automationUi.setProperty (names.power, lanes.lanePower[(size_t) group].load(), nullptr);
    automationUi.setProperty (names.read, read, nullptr);
    automationUi.setProperty (names.write, lanes.laneWrite[(size_t) group].load(), nullptr);
}

void TarnwellAudioProcessor::laneFlagsFromValueTree (const juce::ValueTree& automationUi,
                                                     const juce::String& groupWord, int group)
{
    const auto names = laneFlagNames (groupWord);
    const bool write = automationUi.getProperty (names.write, false);
    const bool read = automationUi.getProperty (names.read, false);
    const bool power = automationUi.getProperty (names.power, false);
    setLaneAutomation (group, power, read, write);
}

void TarnwellAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock treeLock (stateTreeLock);
    juce::ValueTree root (rootType);
    root.appendChild (parameterState.copyState(), nullptr);
    root.appendChild (midiLearnMap.mappingsToValueTree(), nullptr);

    juce::ValueTree automationUi (automationUiType);
    automationUi.setProperty (panelOpenProperty, automationPanelOpen.load(), nullptr);
    automationUi.setProperty (globalPowerProperty, lanes.globalPower.load(), nullptr);
    automationUi.setProperty (globalReadProperty, lanes.globalRead.load(), nullptr);
    automationUi.setProperty (globalWriteProperty, lanes.globalWrite.load(), nullptr);
    for (const auto& g : laneGroups)
        laneFlagsToValueTree (automationUi, g.word, g.group);
    root.appendChild (automationUi, nullptr);

    // The editor cleans what it stores; this keeps the promise whatever reached the tree.
    makeTextWellFormed (root);
    // Whatever the restored tree held and whatever an open editor added to it.
    NameLimit::apply (root);

    juce::MemoryOutputStream stream (destData, true);
    PluginStateBlob::writeValueTree (root, stream);
}

void TarnwellAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Bytes that are not one complete, sane value tree change nothing.
    if (sizeInBytes <= 0)
        return;

    juce::MemoryBlock mended;
    const auto* bytes = PluginStateBlob::bytesToRestore (data, (size_t) sizeInBytes, mended);
    if (bytes == nullptr)
        return;

    const auto tree = PluginStateBlob::readValueTree (bytes, (size_t) sizeInBytes);
    if (! tree.isValid())
        return;

    restoreState (tree);
}

void TarnwellAudioProcessor::restoreState (const juce::ValueTree& tree)
{
    const juce::ScopedLock treeLock (stateTreeLock);

    if (tree.hasType (rootType))
    {
        // A detached copy, so the parameter state does not hold a child of this root.
        if (tree.getNumChildren() > 0)
            parameterState.replaceState (parameterTreeToRestore (tree.getChild (0)));

        // The first child is the parameter tree whatever its type, so the bindings and
        // flags are looked for after it: a parameter tree that happens to be typed
        // "MidiLearn" (taken whole from an older blob) must not pose as the bindings.
        // Without a "MidiLearn" child this is an invalid tree, which leaves no bindings.
        midiLearnMap.mappingsFromValueTree (childAfterFirst (tree, midiLearnType));

        const auto automationUi = childAfterFirst (tree, automationUiType);
        if (automationUi.isValid())
        {
            automationPanelOpen.store ((bool) automationUi.getProperty (panelOpenProperty, false));
            setGlobalAutomation (automationUi.getProperty (globalPowerProperty, false),
                                 automationUi.getProperty (globalReadProperty, false),
                                 automationUi.getProperty (globalWriteProperty, false));
            for (const auto& g : laneGroups)
                laneFlagsFromValueTree (automationUi, g.word, g.group);
        }
    }
    else
    {
        // An older blob: the whole tree is the parameter tree; bindings and flags stay.
        parameterState.replaceState (parameterTreeToRestore (tree));
    }

    writeValuesInForce (parameterState);

    // The caches follow the restored parameters, whatever the lane-sync guard held back.
    previousFilterPower.store (raw.filterPower->load());
    cachedClipMode.store (choiceIndex (ParamIds::outputClipMode));
    cachedAutoGainMode.store (choiceIndex (ParamIds::autoGainMode));

    // Last, still under the lock: an open editor reads its presets, preferences and learn
    // mode again from the restored tree instead of writing its own copies over it.
    stateRestoreGeneration.fetch_add (1);
}
