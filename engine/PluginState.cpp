// The plug-in state blob: a "QuilletRoot" value tree holding the parameter tree, the
// MIDI-learn bindings and the lane flags; or, from older versions, the parameter tree alone.

#include "engine/PluginState.h"
#include "engine/TarnwellAudioProcessor.h"

#include <climits>
#include <cstring>
#include <cstdint>
#include <string_view>
#include <unordered_set>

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

juce::ValueTree childAfterFirst (const juce::ValueTree& root, const juce::Identifier& type)
{
    for (int i = 1; i < root.getNumChildren(); ++i)
        if (root.getChild (i).hasType (type))
            return root.getChild (i);
    return {};
}

//==============================================================================
/** Walks JUCE's binary value-tree layout (the one ValueTree::writeToStream and
    var::writeToStream produce) and checks that it is complete and within limits. */
class BlobScanner
{
public:
    BlobScanner (const std::uint8_t* bytes, std::size_t size) : data (bytes), numBytes (size) {}

    bool scanTree (int depth)
    {
        if (depth > PluginStateBlob::maxNestingDepth || ! scanName())
            return false;

        int numProperties = 0;
        if (! readCount (numProperties) || numProperties > PluginStateBlob::maxPropertiesPerTree)
            return false;

        for (int i = 0; i < numProperties; ++i)
            if (! scanName() || ! scanVar (depth))
                return false;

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

    enum Marker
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

    /** A type or property name: non-empty, terminated inside the data, valid UTF-8. */
    bool scanName()
    {
        const auto* start = data + position;
        const auto* end = static_cast<const std::uint8_t*> (std::memchr (start, 0, remaining()));
        if (end == nullptr || end == start)
            return false;

        const auto length = (std::size_t) (end - start);
        if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (start), (int) length))
            return false;

        position += length + 1;

        names.emplace (reinterpret_cast<const char*> (start), length);
        return (int) names.size() <= PluginStateBlob::maxDistinctNames;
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
            case markerString:
            case markerBinary:
            default: ok = skip ((std::size_t) size - 1); break; // unknown markers are skipped, as JUCE does
        }

        // A value fills exactly the size written before it.
        return ok && position == end;
    }

    const std::uint8_t* data;
    std::size_t numBytes;
    std::size_t position = 0;
    std::unordered_set<std::string_view> names;
};
} // namespace

bool PluginStateBlob::isReadableValueTree (const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return false;

    BlobScanner scanner (static_cast<const std::uint8_t*> (data), numBytes);
    return scanner.scanTree (0);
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

    automationUi.setProperty (groupWord + "Power", lanes.lanePower[(size_t) group].load(), nullptr);
    automationUi.setProperty (groupWord + "Read", read, nullptr);
    automationUi.setProperty (groupWord + "Write", lanes.laneWrite[(size_t) group].load(), nullptr);
}

void TarnwellAudioProcessor::laneFlagsFromValueTree (const juce::ValueTree& automationUi,
                                                     const juce::String& groupWord, int group)
{
    const bool write = automationUi.getProperty (groupWord + "Write", false);
    const bool read = automationUi.getProperty (groupWord + "Read", false);
    const bool power = automationUi.getProperty (groupWord + "Power", false);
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

    juce::MemoryOutputStream stream (destData, true);
    root.writeToStream (stream);
}

void TarnwellAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Bytes that are not one complete, sane value tree change nothing.
    if (sizeInBytes <= 0 || ! PluginStateBlob::isReadableValueTree (data, (size_t) sizeInBytes))
        return;

    const auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);
    if (! tree.isValid())
        return;

    const juce::ScopedLock treeLock (stateTreeLock);

    if (tree.hasType (rootType))
    {
        // A detached copy, so the parameter state does not hold a child of this root.
        if (tree.getNumChildren() > 0)
            parameterState.replaceState (tree.getChild (0).createCopy());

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
        parameterState.replaceState (tree);
    }

    // The caches follow the restored parameters, whatever the lane-sync guard held back.
    previousFilterPower.store (raw.filterPower->load());
    cachedClipMode.store (choiceIndex (ParamIds::outputClipMode));
    cachedAutoGainMode.store (choiceIndex (ParamIds::autoGainMode));
}
