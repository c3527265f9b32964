#include "engine/MotionRec.h"

#include "engine/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

namespace MotionRec
{
namespace
{
constexpr int ticksPerBeatInFile = laneTicksPerBeat;
constexpr std::uint32_t headerOnlyVersion = 1;
constexpr std::uint32_t separateBlocksVersion = 2;
constexpr std::uint32_t lastReadableVersion = 4;
constexpr double minFileLoopBeats = 1.0;

using Tracks = std::array<std::vector<float>, numAutomationLanes>;

void writeFloats (juce::OutputStream& out, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        out.writeFloat (values[i]);
}

bool readExactly (juce::InputStream& in, void* destination, int numBytes)
{
    return in.read (destination, numBytes) == numBytes;
}

bool readInt32 (juce::InputStream& in, std::int32_t& value)
{
    char bytes[4];
    if (! readExactly (in, bytes, 4))
        return false;
    value = (std::int32_t) juce::ByteOrder::littleEndianInt (bytes);
    return true;
}

/** Reads count little-endian floats into track and steps over the `extra` values that the
    file stores beyond them; refuses values that are not finite, and a file that ends before
    the track does. */
bool readTrack (juce::InputStream& in, std::vector<float>& track, int count, std::int64_t extra,
                juce::HeapBlock<char>& scratch)
{
    const int numBytes = count * 4;
    if (! readExactly (in, scratch.get(), numBytes))
        return false;

    // Values past the longest lane are not kept, but the next track starts after them.
    if (extra > 0)
    {
        const auto next = in.getPosition() + extra * 4;
        if (next > in.getTotalLength() || ! in.setPosition (next))
            return false;
    }

    for (int i = 0; i < count; ++i)
    {
        const auto bits = juce::ByteOrder::littleEndianInt (scratch.get() + 4 * i);
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        if (! std::isfinite (value))
            return false;
        track[(std::size_t) i] = value;
    }
    return true;
}
} // namespace

juce::Result exportToFile (AutomationLanes& lanes, const juce::File& file)
{
    if (file == juce::File())
        return juce::Result::fail (TRANS ("No file was named."));
    if (file.isDirectory())
        return juce::Result::fail (FileAccess::describeError (EISDIR));

    // The copies are allocated before the lock is taken: the audio thread must never
    // wait for an allocation.
    Tracks values, switches;
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        values[(std::size_t) lane].resize ((std::size_t) laneTrackLength);
        switches[(std::size_t) lane].resize ((std::size_t) laneTrackLength);
    }

    int length = 0;
    double beats = 0.0;
    {
        const juce::SpinLock::ScopedLockType lock (lanes.laneLock);
        length = std::clamp (lanes.loopLengthTicks.load(), 1, laneTrackLength);
        beats = lanes.loopLengthBeats.load();

        for (int lane = 0; lane < numAutomationLanes; ++lane)
        {
            const auto& valueTrack = lanes.valueTracks[(std::size_t) lane];
            const auto& switchTrack = lanes.switchTracks[(std::size_t) lane];
            if (valueTrack.size() < (std::size_t) length || switchTrack.size() < (std::size_t) length)
                return juce::Result::fail (TRANS ("The automation lanes are shorter than their length."));
            std::copy_n (valueTrack.begin(), length, values[(std::size_t) lane].begin());
            std::copy_n (switchTrack.begin(), length, switches[(std::size_t) lane].begin());
        }
    }

    // The whole file is made in memory (about 1.2 MB at the longest lanes) and written
    // beside the target, which is replaced only by a complete, flushed file; the
    // temporary name fits wherever the target's does.
    juce::MemoryOutputStream out ((size_t)fileSizeForTicks (length));
    out.write (magic, sizeof (magic));
    out.writeInt ((int)writtenVersion);
    out.writeInt (ticksPerBeatInFile);
    out.writeInt (numAutomationLanes);
    out.writeInt (length);
    out.writeDouble (beats);
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        writeFloats (out, values[(std::size_t)lane].data(), length);
        writeFloats (out, switches[(std::size_t)lane].data(), length);
    }
    jassert ((std::int64_t)out.getDataSize() == fileSizeForTicks (length));

    return FileAccess::replaceWithData (file, out.getData(), out.getDataSize());
}

namespace
{
/** Reads a whole MotionRec file from `in` and, when it is sound, commits it to the lanes. */
bool readAndCommit (AutomationLanes& lanes, juce::InputStream& in, bool& tracksReplaced)
{
    char fileMagic[sizeof (magic)];
    if (! readExactly (in, fileMagic, (int) sizeof (fileMagic)) || std::memcmp (fileMagic, magic, sizeof (magic)) != 0)
        return false;

    std::int32_t version = 0;
    if (! readInt32 (in, version))
        return false;
    const auto fileVersion = (std::uint32_t) version;
    if (fileVersion == headerOnlyVersion)
        return true; // carries no tracks
    if (fileVersion < separateBlocksVersion || fileVersion > lastReadableVersion)
        return false;

    std::int32_t ticksPerBeat = 0, laneCount = 0, storedLength = 0;
    if (! readInt32 (in, ticksPerBeat) || ticksPerBeat != ticksPerBeatInFile)
        return false;
    if (! readInt32 (in, laneCount) || laneCount < 1 || laneCount > numAutomationLanes)
        return false;
    if (! readInt32 (in, storedLength))
        return false;

    char beatBytes[8];
    if (! readExactly (in, beatBytes, (int) sizeof (beatBytes)))
        return false;
    const auto beatBits = juce::ByteOrder::littleEndianInt64 (beatBytes);
    double storedBeats;
    std::memcpy (&storedBeats, &beatBits, sizeof (storedBeats));
    if (! std::isfinite (storedBeats))
        return false;

    const int length = std::clamp ((int) storedLength, 1, laneTrackLength);
    // A file longer than the lanes keeps its first 1024 beats; each track's remaining values
    // are stepped over so that every track is read from where it was written.
    const std::int64_t extra = std::max ((std::int64_t) storedLength - length, (std::int64_t) 0);

    // Full-length tracks, defaults beyond the file's length, so that committing is a swap.
    Tracks values, switches;
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        values[(std::size_t) lane].assign ((std::size_t) laneTrackLength, defaultLaneValue (lane));
        switches[(std::size_t) lane].assign ((std::size_t) laneTrackLength, defaultSwitchValue (lane));
    }

    juce::HeapBlock<char> scratch ((size_t) length * 4);
    if (fileVersion == separateBlocksVersion)
    {
        for (auto& track : values)
            if (! readTrack (in, track, length, extra, scratch))
                return false;
        for (auto& track : switches)
            if (! readTrack (in, track, length, extra, scratch))
                return false;
    }
    else
    {
        // Lanes beyond the file's lane count keep their defaults.
        for (int lane = 0; lane < laneCount; ++lane)
            if (! readTrack (in, values[(std::size_t) lane], length, extra, scratch)
                || ! readTrack (in, switches[(std::size_t) lane], length, extra, scratch))
                return false;
    }

    {
        const juce::SpinLock::ScopedLockType lock (lanes.laneLock);
        lanes.loopLengthTicks.store (length);
        lanes.loopLengthBeats.store (std::clamp (storedBeats, minFileLoopBeats, maxLaneLengthBeats));
        std::swap (lanes.valueTracks, values);
        std::swap (lanes.switchTracks, switches);
        // Imported tracks play as they are: no lane goes on recording a last value or a
        // held switch over them.
        lanes.forgetLastValues (0, numAutomationLanes - 1);
    }
    tracksReplaced = true;
    // The previous tracks are freed here, outside the lock.
    return true;
}
} // namespace

bool importFromFile (AutomationLanes& lanes, const juce::File& file, ImportReport& report)
{
    report = {};

    // A named pipe would keep the caller waiting for a writer; no device or socket holds
    // lanes: only a regular file is opened.
    auto in = FileAccess::RegularFileInput::open (file, report.read);
    if (in == nullptr)
        return false;

    if (readAndCommit (lanes, *in, report.tracksReplaced))
        return true;

    // A read the system failed (an input/output error) says nothing about the file's content.
    if (const auto why = in->failure(); why.isNotEmpty())
    {
        report.read.outcome = FileAccess::ReadResult::Outcome::incomplete;
        report.read.reason = why;
    }
    return false;
}
} // namespace MotionRec
