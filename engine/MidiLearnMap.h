#pragma once

#include "engine/Parameters.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>

/** The MIDI-learn bindings: (channel, controller) keys, ordered by channel then
    controller, each bound to one learnable parameter.

    The audio thread looks keys up and binds them while learning, so the storage is
    a fixed array sorted by key, never allocated: an ID is stored under at most one
    key, so there can never be more entries than learnable IDs. Every operation holds
    the spin lock for its whole (short, allocation-free) duration. */
class MidiLearnMap
{
public:
    static constexpr int numChannels = 16;
    static constexpr int numControllers = 128;
    static constexpr int capacity = numParameters;

    struct Entry
    {
        std::uint8_t channel = 0;
        std::uint8_t controller = 0;
        std::int8_t idIndex = -1; // index in midiLearnableIds
    };

    /** The ID bound to a key, or an empty string. Channel and controller are clamped first. */
    juce::String findMapping (int channel, int controller) const;
    /** The same as an index in midiLearnableIds, or -1. Real-time safe. */
    int findMappingIndex (int channel, int controller) const noexcept;

    /** Binds a key to a learnable ID: the ID leaves any key it had, and a key bound to
        another ID is taken over. Does nothing for an ID that is not learnable. */
    void assignMapping (int channel, int controller, const juce::String& id);
    /** The same by index in midiLearnableIds; indices outside it do nothing. Real-time safe. */
    void assignMappingIndex (int channel, int controller, int idIndex) noexcept;

    void clearAllMappings() noexcept;

    /** A "MidiLearn" tree with one "Map" child ("ch", "cc", "id") per entry, in key order. */
    juce::ValueTree mappingsToValueTree() const;
    /** Replaces the bindings with those of a "MidiLearn" tree; any other tree leaves none. */
    void mappingsFromValueTree (const juce::ValueTree& tree);

    int getNumMappings() const noexcept;
    /** A consistent copy of the entries, in key order. */
    std::array<Entry, capacity> getEntries (int& numEntries) const noexcept;
    /** Keys strictly ordered, every ID learnable and stored at most once. */
    bool checkInvariants() const noexcept;

private:
    struct Storage
    {
        std::array<Entry, capacity> entries {};
        int size = 0;

        int find (std::uint8_t channel, std::uint8_t controller) const noexcept;
        void assign (std::uint8_t channel, std::uint8_t controller, std::int8_t idIndex) noexcept;
        bool isConsistent() const noexcept;
    };

    mutable juce::SpinLock lock;
    Storage storage;
};
