/*
 * Keeps the MIDI-learn bindings in a fixed, key-sorted array behind a spin lock, and saves them to
 * and restores them from a ValueTree. The public methods clamp channel and controller into range,
 * take the lock and call the Storage helpers, which search, insert and check without allocating.
 * mappingsToValueTree copies the entries out under the lock before it builds a tree.
 * mappingsFromValueTree builds a fresh Storage without the lock and assigns it whole under the
 * lock.
 */
#include "engine/MidiLearnMap.h"

#include "engine/PluginState.h"

#include <cmath>
#include <limits>

namespace
{
// These names are what saved trees are written and read with; renaming one makes earlier trees
// unreadable here.
const juce::Identifier midiLearnType ("MidiLearn");
const juce::Identifier mapType ("Map");
const juce::Identifier channelProperty ("ch");
const juce::Identifier controllerProperty ("cc");
const juce::Identifier idProperty ("id");

std::uint8_t clampChannel (int channel) noexcept
{
    // Out-of-range input is pinned, not rejected. Channel 20 becomes 15 and -1 becomes 0, so
    // distinct raw keys can land on the same entry.
    return (std::uint8_t) juce::jlimit (0, MidiLearnMap::numChannels - 1, channel);
}

std::uint8_t clampController (int controller) noexcept
{
    return (std::uint8_t) juce::jlimit (0, MidiLearnMap::numControllers - 1, controller);
}

/** A property as an integer, 0 when missing. A double is converted here rather than by
    var, whose cast is undefined for NaN and for values beyond int's range: those clamp
    to the range's ends (NaN counts as missing). */
int integerProperty (const juce::ValueTree& tree, const juce::Identifier& name)
{
    const auto& value = tree.getProperty (name);
    if (! value.isDouble())
        return value;

    const double d = value;
    if (std::isnan (d))
        return 0;
    // A stored 1e12 becomes INT_MAX here, and clampChannel later turns that into 15.
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
}

bool keyLess (const MidiLearnMap::Entry& e, std::uint8_t channel, std::uint8_t controller) noexcept
{
    // Keys compare by channel first, so (0, 127) sorts before (1, 0).
    return e.channel < channel || (e.channel == channel && e.controller < controller);
}
} // namespace

//==============================================================================
int MidiLearnMap::Storage::find (std::uint8_t channel, std::uint8_t controller) const noexcept
{
    // The search is linear and does not use the sort order.
    for (int i = 0; i < size; ++i)
        if (entries[(size_t) i].channel == channel && entries[(size_t) i].controller == controller)
            return i;
    return -1;
}

void MidiLearnMap::Storage::assign (std::uint8_t channel, std::uint8_t controller, std::int8_t idIndex) noexcept
{
    // The ID leaves whatever key it had: a parameter keeps only its newest controller.
    int kept = 0;
    // The compaction keeps the surviving entries in their order, so the array stays sorted.
    for (int i = 0; i < size; ++i)
        if (entries[(size_t) i].idIndex != idIndex)
            entries[(size_t) kept++] = entries[(size_t) i];
    size = kept;

    // A key already bound to another parameter is taken over.
    if (const int existing = find (channel, controller); existing >= 0)
    {
        // The key keeps its place and only its parameter changes. The parameter it had loses its
        // binding.
        entries[(size_t) existing].idIndex = idIndex;
        return;
    }

    // With every ID stored at most once, one slot is always free here.
    jassert (size < capacity);
    if (size >= capacity)
        return;

    int position = size;
    // This is one insertion-sort step. Inserting (0,3) into (0,1),(0,5) moves (0,5) to slot 2 and
    // puts (0,3) in slot 1.
    while (position > 0 && ! keyLess (entries[(size_t) position - 1], channel, controller))
    {
        entries[(size_t) position] = entries[(size_t) position - 1];
        --position;
    }
    entries[(size_t) position] = Entry { channel, controller, idIndex };
    ++size;
}

bool MidiLearnMap::Storage::isConsistent() const noexcept
{
    if (size < 0 || size > capacity)
        return false;

    std::array<bool, capacity> seen {};
    for (int i = 0; i < size; ++i)
    {
        const auto& e = entries[(size_t) i];
        if (e.idIndex < 0 || e.idIndex >= capacity || seen[(size_t) e.idIndex])
            return false;
        seen[(size_t) e.idIndex] = true;
        if (e.channel >= numChannels || e.controller >= numControllers)
            return false;
        // Strict ordering also rejects two entries with the same key.
        if (i > 0 && ! keyLess (entries[(size_t) i - 1], e.channel, e.controller))
            return false;
    }
    return true;
}

//==============================================================================
juce::String MidiLearnMap::findMapping (int channel, int controller) const
{
    return midiLearnableIdAt (findMappingIndex (channel, controller));
}

int MidiLearnMap::findMappingIndex (int channel, int controller) const noexcept
{
    const auto ch = clampChannel (channel);
    const auto cc = clampController (controller);
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    const int position = storage.find (ch, cc);
    // Returns -1 when the key is unbound.
    return position >= 0 ? storage.entries[(size_t) position].idIndex : -1;
}

void MidiLearnMap::assignMapping (int channel, int controller, const juce::String& id)
{
    assignMappingIndex (channel, controller, midiLearnableIndexOf (id));
}

void MidiLearnMap::assignMappingIndex (int channel, int controller, int idIndex) noexcept
{
    // Invalid indices are dropped before the lock is taken.
    if (idIndex < 0 || idIndex >= capacity)
        return;

    const auto ch = clampChannel (channel);
    const auto cc = clampController (controller);
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    storage.assign (ch, cc, (std::int8_t) idIndex);
}

void MidiLearnMap::clearAllMappings() noexcept
{
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    // Old entries stay in the array, but nothing reads past size.
    storage.size = 0;
}

int MidiLearnMap::getNumMappings() const noexcept
{
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    return storage.size;
}

std::array<MidiLearnMap::Entry, MidiLearnMap::capacity> MidiLearnMap::getEntries (int& numEntries) const noexcept
{
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    numEntries = storage.size;
    // The whole array is returned by value; slots from numEntries on hold stale data.
    return storage.entries;
}

bool MidiLearnMap::checkInvariants() const noexcept
{
    const juce::SpinLock::ScopedLockType scopedLock (lock);
    return storage.isConsistent();
}

juce::ValueTree MidiLearnMap::mappingsToValueTree() const
{
    // Copy under the lock, build the tree outside it: the audio thread may be waiting.
    int numEntries = 0;
    const auto entries = getEntries (numEntries);

    juce::ValueTree tree (midiLearnType);
    for (int i = 0; i < numEntries; ++i)
    {
        const auto& e = entries[(size_t) i];
        juce::ValueTree map (mapType);
        map.setProperty (channelProperty, (int) e.channel, nullptr);
        map.setProperty (controllerProperty, (int) e.controller, nullptr);
        // The ID is saved as text through midiLearnableIdAt, and reading it back goes through
        // midiLearnableIndexOf.
        map.setProperty (idProperty, midiLearnableIdAt (e.idIndex), nullptr);
        tree.appendChild (map, nullptr);
    }
    return tree;
}

void MidiLearnMap::mappingsFromValueTree (const juce::ValueTree& tree)
{
    // The new bindings are built aside and swapped in whole, so a block running
    // meanwhile sees either the old map or the new one, never a partial one.
    Storage restored;
    // An invalid tree, or one of another type, leaves restored empty, so every binding is cleared.
    if (tree.isValid() && tree.hasType (midiLearnType))
    {
        for (const auto& child : tree)
        {
            if (! child.hasType (mapType))
                continue;

            // Children naming an ID that is not learnable are skipped.
            const int idIndex = midiLearnableIndexOf (PluginStateBlob::textOf (child.getProperty (idProperty)));
            if (idIndex < 0)
                continue;

            const int ch = integerProperty (child, channelProperty);
            const int cc = integerProperty (child, controllerProperty);
            // The live assign rules apply here too. If the tree holds an ID twice, its last key
            // wins. If it holds a key twice, the later ID takes it.
            restored.assign (clampChannel (ch), clampController (cc), (std::int8_t) idIndex);
        }
    }

    const juce::SpinLock::ScopedLockType scopedLock (lock);
    // The whole Storage is copied under the lock, so readers never see a mix of old and new
    // entries.
    storage = restored;
}
