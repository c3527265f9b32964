// MotionRec (".more") files: the exact bytes written, reading every version, the
// header tests and clamps, refusal without change, and exports that never destroy
// an existing file.

#include "TestHelpers.h"

#include "engine/MotionRec.h"

#include "FilePermissions.h"
#include "FileSizeLimit.h"
#include "SpecialFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <limits>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
/** A directory of its own under the system's temporary folder, removed at the end. */
struct TemporaryDirectory
{
    // The process ID plus a random 64-bit hex suffix keeps folder names distinct across processes
    // that run at the same time.
    TemporaryDirectory()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("tarnwell-motionrec-" + juce::String (getpid()) + "-"
                                                 + juce::String::toHexString (juce::Random().nextInt64()),
                                             {}, false))
    {
        // Tests run as parallel processes: each needs a folder nobody else picked.
        EXPECT_TRUE (dir.createDirectory().wasOk());
    }
    ~TemporaryDirectory()
    {
        // Write permission is restored recursively first, so a test that made the folder read-only
        // does not stop its removal.
        dir.setReadOnly (false, true);
        dir.deleteRecursively();
    }
    // Only builds a path inside the folder; nothing is created.
    juce::File file (const char* name) const { return dir.getChildFile (name); }
    /** Counts hidden entries too: a temporary file left behind would be hidden. */
    int numEntries() const { return dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"); }

    juce::File dir;
};

/** Little-endian bytes built by hand, independently of the code under test. */
struct Bytes
{
    // Appends bytes as they are, with no conversion, e.g. the eight magic characters.
    void raw (const void* data, size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*> (data);
        bytes.insert (bytes.end(), p, p + size);
    }
    // Least significant byte first, whatever the host's byte order: 1 is written as 01 00 00 00.
    void u32 (std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back ((std::uint8_t) (v >> (8 * i)));
    }
    // Written through the unsigned form, so -1 becomes FF FF FF FF, two's complement in
    // little-endian order.
    void i32 (std::int32_t v) { u32 ((std::uint32_t) v); }
    void u64 (std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            bytes.push_back ((std::uint8_t) (v >> (8 * i)));
    }
    // memcpy copies the float's bit pattern exactly, so NaN and infinity reach the file unchanged.
    void f32 (float v)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &v, 4);
        u32 (bits);
    }
    void f64 (double v)
    {
        std::uint64_t bits;
        std::memcpy (&bits, &v, 8);
        u64 (bits);
    }
    // The header is 32 bytes: 8 magic bytes, then version, ticks per beat, lane count and length
    // as 4 bytes each, then beats as an 8-byte double. The length therefore sits at offset 20.
    void header (std::uint32_t version, std::int32_t ticksPerBeat, std::int32_t laneCount, std::int32_t length,
                 double beats, const char* magic = "VQNMORE1")
    {
        raw (magic, 8);
        u32 (version);
        i32 (ticksPerBeat);
        i32 (laneCount);
        i32 (length);
        f64 (beats);
    }
    void writeTo (const juce::File& file) const
    {
        // A JUCE FileOutputStream opened on an existing file writes after its end, so the file is
        // deleted first to make the bytes the whole file.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        // An empty Bytes skips the write but still leaves a zero-length file, which the empty-file
        // case relies on.
        ASSERT_TRUE (bytes.empty() || out.write (bytes.data(), bytes.size()));
    }

    std::vector<std::uint8_t> bytes;
};

/** Distinct recognisable values for every tick of every track. */
float valuePattern (int lane, int tick) { return (float) lane * 0.125f + (float) (tick % 97) * 0.01f - 0.5f; }
// Only 0 and 1 occur, shifted per lane, so switch tracks differ from lane to lane.
float switchPattern (int lane, int tick) { return (tick + lane) % 3 == 0 ? 1.0f : 0.0f; }

// Fills every tick of every track, not only the loop, so ticks beyond the length also have known
// values to compare against.
void fillPatterns (AutomationLanes& lanes, int lengthTicks, double lengthBeats)
{
    for (int lane = 0; lane < numAutomationLanes; ++lane)
        for (int tick = 0; tick < laneTrackLength; ++tick)
        {
            lanes.valueTracks[(size_t) lane][(size_t) tick] = valuePattern (lane, tick);
            lanes.switchTracks[(size_t) lane][(size_t) tick] = switchPattern (lane, tick);
        }
    // The length in ticks and in beats are stored separately and need not agree; tests choose
    // both.
    lanes.loopLengthTicks.store (lengthTicks);
    lanes.loopLengthBeats.store (lengthBeats);
}

/** Everything an import may change, to check that a refused file changed nothing. */
struct LaneSnapshot
{
    // Copies the tracks, so later changes to the lanes cannot alter the snapshot.
    explicit LaneSnapshot (const AutomationLanes& lanes)
        : values (lanes.valueTracks), switches (lanes.switchTracks), ticks (lanes.loopLengthTicks.load()),
          beats (lanes.loopLengthBeats.load())
    {
        // lastLaneValueValid is atomic, so each flag is loaded one by one into a plain bool array
        // that can be compared.
        for (size_t i = 0; i < valid.size(); ++i)
            valid[i] = lanes.lastLaneValueValid[i].load();
    }
    bool operator== (const LaneSnapshot& other) const
    {
        return values == other.values && switches == other.switches && ticks == other.ticks && beats == other.beats
               && valid == other.valid;
    }

    // One vector per lane for each of the value and switch tracks.
    std::array<std::vector<float>, numAutomationLanes> values, switches;
    int ticks;
    double beats;
    std::array<bool, numAutomationLanes> valid {};
};

// A failed load leaves the block empty, so a missing file compares as zero bytes.
juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** A complete version-4 file whose tracks hold the patterns, with one value replaced. */
Bytes version4File (int length, double beats, int poisonedIndex = -1, float poison = 0.0f)
{
    Bytes b;
    // Version 4 with 24 ticks per beat and 6 lanes; layout is lane by lane, each lane's value
    // track followed by its switch track.
    b.header (4, 24, 6, length, beats);
    // Counts values across the whole body, so poisonedIndex picks one float position. For example,
    // 96 * 11 + 3 with length 96 is the twelfth track, the sixth lane's switch track, at tick 3.
    int index = 0;
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        // Offset by 0.25 from valuePattern so that an import visibly changes lanes filled by
        // fillPatterns.
        for (int tick = 0; tick < length; ++tick, ++index)
            b.f32 (index == poisonedIndex ? poison : valuePattern (lane, tick) + 0.25f);
        // Switch values are shifted one tick against switchPattern, for the same reason.
        for (int tick = 0; tick < length; ++tick, ++index)
            b.f32 (index == poisonedIndex ? poison : switchPattern (lane, tick + 1));
    }
    return b;
}

/** Runs `work` in a child process with a mount namespace of its own, so that what it
    mounts only it sees, and puts the text `work` returns in `told`: "skip: …" where the child
    cannot have such a namespace, or where `work` says so. */
void runWithMountsOfItsOwn (const std::function<juce::String()>& work, juce::String& told)
{
    int channel[2];
    // channel[1] is the child's write end and channel[0] the parent's read end.
    ASSERT_EQ (::pipe (channel), 0);

    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    // In the child, the mount namespace is unshared and `work` runs. It leaves through _exit, so
    // copies of the caller's objects, such as a TemporaryDirectory, are never destroyed there and
    // cannot delete the folder the parent still uses.
    if (child == 0)
    {
        ::close (channel[0]);
        // Root is made recursively private after unshare, so mounts made in the child do not
        // propagate back to the parent's namespace.
        const juce::String text =
            (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                ? "skip: no mount namespace of its own (" + juce::String (std::strerror (errno)) + ")"
                : work();
        const auto* bytes = text.toRawUTF8();
        auto left = text.getNumBytesAsUTF8();
        // A pipe may take fewer bytes than asked, so the rest is written in further calls until
        // done or an error.
        while (left > 0)
        {
            const auto written = ::write (channel[1], bytes, left);
            if (written <= 0)
                break;
            bytes += written;
            left -= (size_t)written;
        }
        ::_exit (0);
    }

    ::close (channel[1]);
    juce::MemoryOutputStream text;
    char buffer[256];
    // Reads until end of file. A read interrupted by a signal is retried; any other error stops
    // reading with what arrived so far.
    for (ssize_t got; (got = ::read (channel[0], buffer, sizeof (buffer))) != 0;)
    {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.write (buffer, (size_t)got);
    }
    ::close (channel[0]);
    int status = 0;
    // Reaps the child; without a normal exit with status 0, the text read so far is not trusted.
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
    told = text.toString();
}
} // namespace

TEST (MotionRec, ExportOf384TicksIsExactlyTheFormat)
{
    TemporaryDirectory temp;
    AutomationLanes lanes;
    fillPatterns (lanes, 384, 16.0);

    const auto file = temp.file ("take.more");
    // The result converts to true on success; later tests read its error message.
    ASSERT_TRUE (MotionRec::exportToFile (lanes, file));
    // 32 header bytes plus 6 lanes * 2 tracks * 384 ticks * 4 bytes = 18432, which is 18464 in
    // total.
    EXPECT_EQ (file.getSize(), 18464);

    // Built independently with Bytes, so the file is checked byte for byte against the format
    // rather than against the exporter's own reader.
    Bytes expected;
    expected.header (4, 24, 6, 384, 16.0);
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        for (int tick = 0; tick < 384; ++tick)
            expected.f32 (valuePattern (lane, tick));
        for (int tick = 0; tick < 384; ++tick)
            expected.f32 (switchPattern (lane, tick));
    }
    const auto written = contentsOf (file);
    ASSERT_EQ (written.getSize(), expected.bytes.size());
    EXPECT_EQ (std::memcmp (written.getData(), expected.bytes.data(), expected.bytes.size()), 0);
    // The exporter writes through a temporary file beside the target, and that file must be gone
    // on success.
    EXPECT_EQ (temp.numEntries(), 1); // no temporary file left behind
}

TEST (MotionRec, ExportClampsTheLengthItWrites)
{
    // Pairs of stored length and written length: 0 and -5 are written as 1 tick, and values
    // already in range are written as they stand.
    const std::pair<int, int> cases[] { { 0, 1 }, { -5, 1 }, { 96, 96 }, { 24576, 24576 } };
    for (const auto& [held, written] : cases)
    {
        TemporaryDirectory temp;
        AutomationLanes lanes;
        lanes.loopLengthTicks.store (held);
        const auto file = temp.file ("take.more");
        ASSERT_TRUE (MotionRec::exportToFile (lanes, file));
        EXPECT_EQ (file.getSize(), MotionRec::fileSizeForTicks (written)) << held;
        const auto data = contentsOf (file);
        std::int32_t length;
        // Reads the 4-byte length at header offset 20. The file is little-endian, so it is swapped
        // only on a big-endian host.
        std::memcpy (&length, static_cast<const char*> (data.getData()) + 20, 4);
        EXPECT_EQ (juce::ByteOrder::swapIfBigEndian (length), written);
    }
}

TEST (MotionRec, RoundTripThroughTheEngine)
{
    TemporaryDirectory temp;
    testing_support::EngineFixture f;
    auto& e = *f.engine;
    // 500 ticks over 500 / 24 beats is a length that is not a whole number of beats.
    fillPatterns (e.lanes, 500, 500.0 / 24.0);
    const auto file = temp.file ("round.more");
    ASSERT_TRUE (e.exportMotionRec (file));

    // State that differs from the file, set before importing, so the import must overwrite it.
    e.clearAllAutomation();
    e.lanes.loopLengthTicks.store (96);
    e.lanes.loopLengthBeats.store (4.0);
    // Turns on automation flags for the mid lane; the import must leave these flags alone.
    e.setLaneAutomation (laneMid, true, true, true);
    e.lanes.lastLaneValueValid[laneMid].store (true);
    e.lanes.effectiveValues[laneMid].store (0.6f);

    MotionRec::ImportReport report;
    ASSERT_TRUE (e.importMotionRec (file, report));
    EXPECT_TRUE (report.tracksReplaced);
    EXPECT_EQ (e.lanes.loopLengthTicks.load(), 500);
    EXPECT_DOUBLE_EQ (e.lanes.loopLengthBeats.load(), 500.0 / 24.0);
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        const auto& values = e.lanes.valueTracks[(size_t) lane];
        const auto& switches = e.lanes.switchTracks[(size_t) lane];
        ASSERT_EQ (values.size(), (size_t) laneTrackLength);
        ASSERT_EQ (switches.size(), (size_t) laneTrackLength);
        for (int tick = 0; tick < laneTrackLength; ++tick)
        {
            // Ticks beyond the 500 read from the file are reset to the lane defaults, not left
            // with the patterns exported earlier.
            ASSERT_EQ (values[(size_t) tick], tick < 500 ? valuePattern (lane, tick) : defaultLaneValue (lane))
                << lane << " " << tick;
            ASSERT_EQ (switches[(size_t) tick], tick < 500 ? switchPattern (lane, tick) : defaultSwitchValue (lane))
                << lane << " " << tick;
        }
        // Every lane's last-value flag is cleared by an import, including the mid lane's set just
        // before it.
        EXPECT_FALSE (e.lanes.lastLaneValueValid[(size_t) lane].load());
    }
    // Flags and values in force are not the file's business.
    EXPECT_TRUE (e.lanes.laneWrite[laneMid].load());
    EXPECT_EQ (e.lanes.effectiveValues[laneMid].load(), 0.6f);
}

TEST (MotionRec, Version3WithTwoLanesFillsTheRestWithDefaults)
{
    TemporaryDirectory temp;
    Bytes b;
    // In version 3 the lane count shapes the body: here two lanes, each a value track followed by
    // a switch track.
    b.header (3, 24, 2, 96, 4.0);
    for (int lane = 0; lane < 2; ++lane)
    {
        for (int tick = 0; tick < 96; ++tick)
            b.f32 (valuePattern (lane, tick));
        for (int tick = 0; tick < 96; ++tick)
            b.f32 (switchPattern (lane, tick));
    }
    const auto file = temp.file ("v3.more");
    b.writeTo (file);

    AutomationLanes lanes;
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        // Fill values that neither the file nor the defaults use, so any tick the import skips
        // shows up.
        std::fill (lanes.valueTracks[(size_t) lane].begin(), lanes.valueTracks[(size_t) lane].end(), 0.33f);
        std::fill (lanes.switchTracks[(size_t) lane].begin(), lanes.switchTracks[(size_t) lane].end(), 0.66f);
    }
    MotionRec::ImportReport report;
    ASSERT_TRUE (MotionRec::importFromFile (lanes, file, report));
    EXPECT_EQ (lanes.loopLengthTicks.load(), 96);
    EXPECT_EQ (lanes.loopLengthBeats.load(), 4.0);
    for (int lane = 0; lane < numAutomationLanes; ++lane)
        for (int tick = 0; tick < laneTrackLength; ++tick)
        {
            const bool fromFile = lane < 2 && tick < 96;
            ASSERT_EQ (lanes.valueTracks[(size_t) lane][(size_t) tick],
                       fromFile ? valuePattern (lane, tick) : defaultLaneValue (lane))
                << lane << " " << tick;
            ASSERT_EQ (lanes.switchTracks[(size_t) lane][(size_t) tick],
                       fromFile ? switchPattern (lane, tick) : defaultSwitchValue (lane))
                << lane << " " << tick;
        }
    // These lanes lie beyond the two in the file, so they pin concrete defaults: resonance 0.707
    // and the filter switch 1.0.
    EXPECT_EQ (lanes.valueTracks[laneResonance][0], 0.707f);
    EXPECT_EQ (lanes.switchTracks[laneFilterOn][0], 1.0f);
}

TEST (MotionRec, Version2HoldsValueTracksThenSwitchTracks)
{
    TemporaryDirectory temp;
    Bytes b;
    // In version 2 all value tracks come first, then all switch tracks, each for every lane of the
    // engine.
    b.header (2, 24, 1, 100, 8.0); // the lane count does not shape a version-2 file
    for (int lane = 0; lane < numAutomationLanes; ++lane)
        for (int tick = 0; tick < 100; ++tick)
            b.f32 (valuePattern (lane, tick));
    for (int lane = 0; lane < numAutomationLanes; ++lane)
        for (int tick = 0; tick < 100; ++tick)
            b.f32 (switchPattern (lane, tick));
    const auto file = temp.file ("v2.more");
    b.writeTo (file);

    AutomationLanes lanes;
    MotionRec::ImportReport report;
    ASSERT_TRUE (MotionRec::importFromFile (lanes, file, report));
    EXPECT_EQ (lanes.loopLengthTicks.load(), 100);
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        EXPECT_EQ (lanes.valueTracks[(size_t) lane][99], valuePattern (lane, 99)) << lane;
        EXPECT_EQ (lanes.switchTracks[(size_t) lane][42], switchPattern (lane, 42)) << lane;
        // Tick 100 lies beyond the 100 ticks read, so it holds the default.
        EXPECT_EQ (lanes.valueTracks[(size_t) lane][100], defaultLaneValue (lane)) << lane;
    }
}

TEST (MotionRec, LengthAndBeatsAreClamped)
{
    struct Case
    {
        std::int32_t storedLength;
        int dataTicks;
        double storedBeats;
        int ticks;
        double beats;
    };
    // Each row gives stored length, ticks of data written, stored beats, then the expected ticks
    // and beats. Length clamps to 1 through 24576 and beats to 1 through 1024. A length of 0 or
    // less still has one tick of data to read.
    const Case cases[] {
        { 0, 1, 16.0, 1, 16.0 },           { -40, 1, 16.0, 1, 16.0 },    { 96, 96, 5000.0, 96, 1024.0 },
        { 96, 96, 0.25, 96, 1.0 },         { 96, 96, -3.0, 96, 1.0 },    { 30000, 30000, 1024.0, 24576, 1024.0 },
    };
    for (const auto& c : cases)
    {
        TemporaryDirectory temp;
        Bytes b;
        b.header (4, 24, 6, c.storedLength, c.storedBeats);
        // Two tracks per lane of dataTicks values each, so the body matches what a reader of
        // dataTicks ticks needs.
        for (int i = 0; i < 2 * numAutomationLanes * c.dataTicks; ++i)
            b.f32 (0.5f);
        const auto file = temp.file ("clamp.more");
        b.writeTo (file);

        AutomationLanes lanes;
        MotionRec::ImportReport report;
        ASSERT_TRUE (MotionRec::importFromFile (lanes, file, report)) << c.storedLength;
        EXPECT_EQ (lanes.loopLengthTicks.load(), c.ticks) << c.storedLength;
        EXPECT_EQ (lanes.loopLengthBeats.load(), c.beats) << c.storedBeats;
        // Checks the last tick kept, e.g. tick 24575 for the 30000 case, so clamping must not lose
        // the end of the loop.
        EXPECT_EQ (lanes.valueTracks[laneLow][(size_t) c.ticks - 1], 0.5f);
    }
}

TEST (MotionRec, LengthsAroundTheLongestLaneKeepEveryTrackWhereItWasWritten)
{
    // Every track of the file: the low lane's kill switch all on, the other tracks the
    // patterns. A track read from the wrong place shows at once.
    const auto fileValue = [] (int lane, int tick) { return valuePattern (lane, tick) + 0.25f; };
    // The low lane's switch track is read as a kill switch, set on at every tick, so killTicksOn
    // counts the ticks that came from the file.
    const auto fileSwitch = [] (int lane, int tick) { return lane == laneLow ? 1.0f : switchPattern (lane, tick + 1); };

    struct Case
    {
        std::int32_t storedLength;
        int valuesPerTrack;  // what the file holds per track
        int bytesCutFromEnd; // a truncated file
        int ticks;           // the lane length on success, 0 when refused
    };
    // The track stride is the stored length even when it is clamped to 24576, so a 30000-tick file
    // is read at its own offsets. A body shorter than the stored length demands is refused, as is
    // one cut by 4 bytes, i.e. one float.
    const Case cases[] {
        { 24575, 24575, 0, 24575 },
        { 24576, 24576, 0, 24576 },
        { 24577, 24577, 0, 24576 },
        { 30000, 30000, 0, 24576 },
        { 30000, 30000, 4, 0 },     // the last track ends one value early
        { 30000, 24576, 0, 0 },     // tracks written at the clamped length under a longer header
        { 24577, 24577, 4, 0 },
        { std::numeric_limits<std::int32_t>::max(), 24576, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.storedLength) + " stored, " + juce::String (c.valuesPerTrack) + " per track, "
                      + juce::String (c.bytesCutFromEnd) + " bytes cut");
        TemporaryDirectory temp;
        Bytes b;
        // Reserved up front because the largest cases need more than a megabyte of floats.
        b.bytes.reserve ((size_t) MotionRec::fileSizeForTicks (c.valuesPerTrack));
        b.header (4, 24, 6, c.storedLength, 1024.0);
        for (int lane = 0; lane < numAutomationLanes; ++lane)
        {
            for (int tick = 0; tick < c.valuesPerTrack; ++tick)
                b.f32 (fileValue (lane, tick));
            for (int tick = 0; tick < c.valuesPerTrack; ++tick)
                b.f32 (fileSwitch (lane, tick));
        }
        // Truncation happens after the whole body is built, so it removes the last value of the
        // last switch track.
        b.bytes.resize (b.bytes.size() - (size_t) c.bytesCutFromEnd);
        const auto file = temp.file ("long.more");
        b.writeTo (file);

        AutomationLanes lanes;
        fillPatterns (lanes, 500, 20.0);
        // Taken before importing, so a refused import can be shown to have changed nothing.
        const LaneSnapshot before (lanes);

        MotionRec::ImportReport report;
        // Preset to true so that the refused case shows the import clearing it.
        report.tracksReplaced = true;
        const bool ok = MotionRec::importFromFile (lanes, file, report);
        if (c.ticks == 0)
        {
            EXPECT_FALSE (ok);
            EXPECT_FALSE (report.tracksReplaced);
            EXPECT_TRUE (LaneSnapshot (lanes) == before);
            continue;
        }

        ASSERT_TRUE (ok);
        EXPECT_TRUE (report.tracksReplaced);
        EXPECT_EQ (lanes.loopLengthTicks.load(), c.ticks);
        int killTicksOn = 0, misplaced = 0;
        for (int lane = 0; lane < numAutomationLanes; ++lane)
        {
            const auto& values = lanes.valueTracks[(size_t) lane];
            const auto& switches = lanes.switchTracks[(size_t) lane];
            for (int tick = 0; tick < laneTrackLength; ++tick)
            {
                const bool inFile = tick < c.ticks;
                const float value = inFile ? fileValue (lane, tick) : defaultLaneValue (lane);
                const float sw = inFile ? fileSwitch (lane, tick) : defaultSwitchValue (lane);
                // Counts every tick whose value or switch differs from the expected source, so a
                // track read from a shifted offset fails across many ticks at once.
                misplaced += values[(size_t) tick] != value || switches[(size_t) tick] != sw ? 1 : 0;
            }
        }
        for (float v : lanes.switchTracks[laneLow])
            killTicksOn += v >= 0.5f ? 1 : 0;
        EXPECT_EQ (misplaced, 0);
        EXPECT_EQ (killTicksOn, c.ticks);
    }
}

TEST (MotionRec, MalformedFilesAreRefusedWithoutChange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // Writes a complete 96-tick body whatever the header says, so only the header field under test
    // can cause the refusal.
    const auto headerOnly = [] (std::uint32_t version, int ticksPerBeat, int lanes, const char* magic = "VQNMORE1") {
        Bytes b;
        b.header (version, ticksPerBeat, lanes, 96, 4.0, magic);
        for (int i = 0; i < 2 * numAutomationLanes * 96; ++i)
            b.f32 (0.5f);
        return b;
    };
    cases.push_back ({ "version 5", headerOnly (5, 24, 6) });
    cases.push_back ({ "version 0", headerOnly (0, 24, 6) });
    cases.push_back ({ "48 ticks per beat", headerOnly (4, 48, 6) });
    cases.push_back ({ "lane count 0", headerOnly (4, 24, 0) });
    cases.push_back ({ "lane count 7", headerOnly (4, 24, 7) });
    // In version 2 the lane count does not shape the body, yet 0 is still refused.
    cases.push_back ({ "lane count 0 in version 2", headerOnly (2, 24, 0) });
    cases.push_back ({ "wrong magic", headerOnly (4, 24, 6, "VQNMORE2") });
    {
        auto b = version4File (96, 4.0);
        // Removes the last float of the body.
        b.bytes.resize (b.bytes.size() - 4);
        cases.push_back ({ "truncated body", b });
    }
    {
        auto b = version4File (96, 4.0);
        // 28 bytes is short of the 32-byte header, cutting into the beats field.
        b.bytes.resize (28);
        cases.push_back ({ "truncated header", b });
    }
    cases.push_back ({ "empty file", Bytes {} });
    cases.push_back ({ "NaN in a value track", version4File (96, 4.0, 5, nan) });
    cases.push_back ({ "infinity in a switch track", version4File (96, 4.0, 96 * 11 + 3, inf) });
    // 96 * 12 - 1 is the final float of the body, the last switch value of the last lane.
    cases.push_back ({ "last value NaN", version4File (96, 4.0, 96 * 12 - 1, nan) });
    cases.push_back ({ "NaN loop length", version4File (96, std::numeric_limits<double>::quiet_NaN()) });
    cases.push_back ({ "infinite loop length", version4File (96, std::numeric_limits<double>::infinity()) });

    TemporaryDirectory temp;
    AutomationLanes lanes;
    fillPatterns (lanes, 500, 20.0);
    // A set flag that a wrongful import would clear, so the snapshot catches that change too.
    lanes.lastLaneValueValid[laneHigh].store (true);
    const LaneSnapshot before (lanes);

    // All refusals share one lanes object, so any partial change by one file would also break the
    // comparisons that follow.
    for (const auto& c : cases)
    {
        const auto file = temp.file ("bad.more");
        c.bytes.writeTo (file);
        MotionRec::ImportReport report;
        EXPECT_FALSE (MotionRec::importFromFile (lanes, file, report)) << c.what;
        EXPECT_TRUE (LaneSnapshot (lanes) == before) << c.what;
    }

    MotionRec::ImportReport report;
    EXPECT_FALSE (MotionRec::importFromFile (lanes, temp.file ("missing.more"), report));
    // A folder in place of a file is refused too.
    EXPECT_FALSE (MotionRec::importFromFile (lanes, temp.dir, report));
    EXPECT_TRUE (LaneSnapshot (lanes) == before);

    // The same good file body is accepted, so the refusals above are the damage's doing.
    const auto good = temp.file ("good.more");
    version4File (96, 4.0).writeTo (good);
    EXPECT_TRUE (MotionRec::importFromFile (lanes, good, report));
    // The good file's values are offset from the patterns, so success has to show up as a changed
    // snapshot.
    EXPECT_FALSE (LaneSnapshot (lanes) == before);
}

TEST (MotionRec, Version1SucceedsAndChangesNothing)
{
    TemporaryDirectory temp;
    AutomationLanes lanes;
    fillPatterns (lanes, 200, 9.0);
    lanes.lastLaneValueValid[laneLow].store (true);
    const LaneSnapshot before (lanes);

    Bytes shortFile;
    // Only the magic and a version of 1, with nothing after them.
    shortFile.raw ("VQNMORE1", 8);
    shortFile.u32 (1);
    Bytes full = version4File (96, 4.0);
    // Byte 8 is the low byte of the little-endian version, so this turns a full version-4 file
    // into version 1.
    full.bytes[8] = 1;

    for (const auto* b : { &shortFile, &full })
    {
        const auto file = temp.file ("v1.more");
        b->writeTo (file);
        MotionRec::ImportReport report;
        report.tracksReplaced = true;
        EXPECT_TRUE (MotionRec::importFromFile (lanes, file, report));
        // Version 1 is accepted with success but replaces no tracks and changes nothing.
        EXPECT_FALSE (report.tracksReplaced);
        EXPECT_TRUE (LaneSnapshot (lanes) == before);
    }
}

TEST (MotionRec, ExportReplacesALongerFileWhole)
{
    TemporaryDirectory temp;
    const auto file = temp.file ("take.more");
    // 100000 zero bytes, longer than any export written here.
    juce::MemoryBlock junk (100000, true);
    ASSERT_TRUE (file.replaceWithData (junk.getData(), junk.getSize()));

    AutomationLanes lanes;
    ASSERT_TRUE (MotionRec::exportToFile (lanes, file));
    // A fresh AutomationLanes exports the same 18464 bytes as a 384-tick take, and nothing of the
    // longer file remains.
    EXPECT_EQ (file.getSize(), 18464);
    EXPECT_EQ (temp.numEntries(), 1);
}

TEST (MotionRec, FailedExportLeavesTheExistingFileUntouched)
{
    TemporaryDirectory temp;
    AutomationLanes lanes;
    fillPatterns (lanes, 384, 16.0);
    const auto file = temp.file ("keep.more");
    ASSERT_TRUE (MotionRec::exportToFile (lanes, file));
    const auto original = contentsOf (file);

    // The next take is longer than the file system lets this process write.
    fillPatterns (lanes, 2000, 2000.0 / 24.0);
    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignoring it makes
    // the write fail with EFBIG instead.
    auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 8192;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
    const bool exported = MotionRec::exportToFile (lanes, file);
    // The limit and the signal handler are restored before any check, so a failing expectation
    // does not leave them in place for later tests.
    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (exported);
    EXPECT_TRUE (contentsOf (file) == original);
    EXPECT_EQ (temp.numEntries(), 1); // the partial temporary file is gone

    // Places that cannot be written at all.
    EXPECT_FALSE (MotionRec::exportToFile (lanes, temp.file ("no-such-folder").getChildFile ("take.more")));
    // The exporter must not create the missing folder.
    EXPECT_FALSE (temp.file ("no-such-folder").exists());
    EXPECT_FALSE (MotionRec::exportToFile (lanes, temp.dir));
    EXPECT_TRUE (contentsOf (file) == original);

    // A folder that cannot be written. It is mounted again read-only over itself in a mount
    // namespace of a child process: that stops the superuser as well as everyone else. Where
    // mounting is not allowed, the folder's permissions stop a user who is not the superuser;
    // for the superuser the case is then skipped.
    fillPatterns (lanes, 96, 4.0);
    juce::String text;
    ASSERT_NO_FATAL_FAILURE (runWithMountsOfItsOwn (
        [&]() -> juce::String
        {
            const auto folder = temp.dir.getFullPathName();
            // The folder is bind-mounted onto itself and then remounted read-only; the read-only
            // flag only takes on a bind mount.
            if (::mount (folder.toRawUTF8(), folder.toRawUTF8(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount (nullptr, folder.toRawUTF8(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return "skip: the folder cannot be mounted read-only here (" + juce::String (std::strerror (errno)) + ")";
            // A probe file shows whether the folder really refuses writes, so an export that fails
            // for some other reason is not taken as a pass.
            if (temp.file ("probe").create().wasOk())
                return "a file could be made in the read-only folder";
            return juce::String (MotionRec::exportToFile (lanes, file) ? "written" : "failed");
        },
        text));

    if (text.startsWith ("skip: "))
    {
        // The superuser bypasses permission bits, so without a read-only mount the case cannot
        // fail and is skipped.
        if (geteuid() == 0)
            GTEST_SKIP() << "No way to make a folder read-only for the superuser: " << text;
        ASSERT_TRUE (temp.dir.setReadOnly (true));
        text = MotionRec::exportToFile (lanes, file) ? "written" : "failed";
        // Write permission is restored straight away, so the checks below and TemporaryDirectory's
        // cleanup can still work.
        temp.dir.setReadOnly (false);
    }
    EXPECT_EQ (text, "failed");
    EXPECT_TRUE (contentsOf (file) == original);
    // This runs in the parent; a temporary file left by the child's export would also show up,
    // since the folder itself is shared.
    EXPECT_EQ (temp.numEntries(), 1) << "no temporary file left";
}

// A name the file system takes is a name a take can be exported under and imported from,
// however long: the temporary file written beside it must fit the name limit as well.
// And importing what is no file (a named pipe, a socket, a device) is refused at once; a
// pipe would otherwise wait for a writer with the interface frozen.
TEST (MotionRec, EveryNameTheFileSystemTakesAndNoFileThatIsNone)
{
    TemporaryDirectory temp;
    AutomationLanes written;
    fillPatterns (written, 384, 16.0);
    for (const int nameBytes : { 250, 255 })
    {
        SCOPED_TRACE (nameBytes);
        // The name is nameBytes long in total: nameBytes - 5 letters plus the five bytes of
        // ".more".
        const auto file = temp.dir.getChildFile (juce::String::repeatedString ("t", nameBytes - 5) + ".more");
        ASSERT_TRUE (MotionRec::exportToFile (written, file));
        EXPECT_EQ (temp.numEntries(), 1) << "only the file itself, no temporary file left";

        AutomationLanes read;
        MotionRec::ImportReport report;
        ASSERT_TRUE (MotionRec::importFromFile (read, file, report));
        EXPECT_EQ (read.loopLengthTicks.load(), 384);
        for (size_t lane = 0; lane < (size_t) numAutomationLanes; ++lane)
            for (size_t tick = 0; tick < 384; ++tick)
            {
                ASSERT_EQ (read.valueTracks[lane][tick], written.valueTracks[lane][tick]) << lane << " " << tick;
                ASSERT_EQ (read.switchTracks[lane][tick], written.switchTracks[lane][tick]) << lane << " " << tick;
            }
        // Deleted so the next name length starts from an empty folder and the entry count stays 1.
        ASSERT_TRUE (file.deleteFile());
    }

    constexpr double rescueSeconds = 5.0;
    testing_support::NamedPipe pipe (temp.file ("pipe.more"), rescueSeconds);
    testing_support::BoundSocket socket (temp.file ("socket.more"));
    ASSERT_TRUE (pipe.wasMade());
    ASSERT_TRUE (socket.wasBound());
    // /dev/zero never ends, so reading it as a file would go on without limit.
    for (const auto& notAFile : { pipe.file, socket.file, juce::File ("/dev/zero") })
    {
        SCOPED_TRACE (notAFile.getFullPathName());
        AutomationLanes lanes;
        fillPatterns (lanes, 96, 4.0);
        const auto before = lanes.valueTracks;
        const int rescuedBefore = pipe.readersRescued();
        const auto started = testing_support::threadCpuMs();
        MotionRec::ImportReport report;
        EXPECT_FALSE (MotionRec::importFromFile (lanes, notAFile, report));
        // Thread CPU time under a second shows the import refused without reading the device's
        // endless data.
        EXPECT_LT (testing_support::threadCpuMs() - started, 1000.0) << "it read on and on";
        // The pipe helper's rescue count rising would mean the import blocked opening the pipe for
        // reading until rescued.
        EXPECT_EQ (pipe.readersRescued(), rescuedBefore) << "it waited in the pipe's open for a writer";
        EXPECT_EQ (lanes.valueTracks, before);
    }
}

// A take exported over a file keeps that file's permission bits: one the user made readable
// to its owner alone stays so. A new file gets what the umask leaves.
TEST (MotionRec, AnExportKeepsThePermissionsOfTheFileItReplaces)
{
    auto cases = testing_support::keptPermissionCases();
    // The added case expects a file of mode 0444 to come back as 0444 after it is replaced, with
    // umask 022 in force.
    cases.push_back ({"read-only file", true, 0444, 022, 0444});
    TemporaryDirectory temp;
    AutomationLanes lanes;
    fillPatterns (lanes, 384, 16.0);
    testing_support::checkPermissionCases (
        cases,
        [&temp]
        {
            // Each case starts from a fresh path; the helper decides whether an older take is
            // written there first.
            temp.file ("take.more").deleteFile();
            return temp.file ("take.more");
        },
        [] (const juce::File& file) { return file.replaceWithText ("an older take"); },
        [&lanes] (const juce::File& file, const auto&) { return MotionRec::exportToFile (lanes, file).wasOk(); },
        [&temp] (const juce::File& file)
        {
            // Whatever the permission bits, the replacement is a full 384-tick take, and no
            // temporary file remains beside it.
            EXPECT_EQ (file.getSize(), 18464);
            EXPECT_EQ (temp.numEntries(), 1);
        });
}

// A failed export says why in the words a failed state save uses; an import of what cannot
// be read at all says what it is, apart from a file that is read but is no recording.
TEST (MotionRec, FailuresSayWhy)
{
    TemporaryDirectory temp;
    AutomationLanes lanes;
    fillPatterns (lanes, 2000, 2000.0 / 24.0);
    const auto file = temp.file ("take.more");

    juce::Result tooLarge = juce::Result::ok();
    {
        // The limit holds only within this block and is lifted when limit goes out of scope.
        ScopedFileSizeLimit limit (8192);
        ASSERT_TRUE (limit.isActive());
        tooLarge = MotionRec::exportToFile (lanes, file);
    }
    EXPECT_EQ (tooLarge.getErrorMessage(), "The file would be larger than the system allows.");
    EXPECT_EQ (MotionRec::exportToFile (lanes, temp.file ("missing").getChildFile ("take.more")).getErrorMessage(),
               "The folder does not exist.");
    EXPECT_EQ (MotionRec::exportToFile (lanes, temp.dir).getErrorMessage(), "It is a folder.");
    // None of the three failed exports left any file behind, temporary or final.
    EXPECT_EQ (temp.numEntries(), 0);

    using Outcome = FileAccess::ReadResult::Outcome;
    constexpr double rescueSeconds = 5.0;
    testing_support::NamedPipe pipe (temp.file ("pipe.more"), rescueSeconds);
    ASSERT_TRUE (pipe.wasMade());
    const auto damaged = temp.file ("damaged.more");
    ASSERT_TRUE (damaged.replaceWithText ("not a MotionRec file"));
    struct Case
    {
        juce::File file;
        Outcome outcome;
        const char* said;
    };
    // Files that cannot be read as data report notRegular or missing with their own wording. A
    // file that is read but is no recording reports ok with no description, because its refusal
    // comes from the format checks.
    const Case imports[] = {
        {pipe.file, Outcome::notRegular, "is a named pipe, not a MotionRec file."},
        {juce::File ("/dev/zero"), Outcome::notRegular, "is a device, not a MotionRec file."},
        {temp.dir, Outcome::notRegular, "is a folder, not a MotionRec file."},
        {temp.file ("gone.more"), Outcome::missing, "does not exist."},
        {damaged, Outcome::ok, ""},
    };
    for (const auto& c : imports)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        const LaneSnapshot before (lanes);
        MotionRec::ImportReport report;
        // Preset to true so that each refusal has to clear it.
        report.tracksReplaced = true;
        EXPECT_FALSE (MotionRec::importFromFile (lanes, c.file, report));
        EXPECT_FALSE (report.tracksReplaced);
        EXPECT_EQ (report.read.outcome, c.outcome);
        EXPECT_EQ (FileAccess::describeReadProblem (report.read, "a MotionRec file", {}), c.said);
        EXPECT_TRUE (LaneSnapshot (lanes) == before);
    }
}

// On a full disk an export says "The disk is full." and leaves the take that was there. The
// disk is a small file system mounted over the test's folder in a mount namespace of a child
// process, which only that child sees; where mounting is not allowed the test is skipped.
TEST (MotionRec, AnExportOntoAFullDiskSaysSo)
{
    TemporaryDirectory temp;
    juce::String text;
    ASSERT_NO_FATAL_FAILURE (runWithMountsOfItsOwn (
        [&temp]() -> juce::String
        {
            // 64 KiB: room for a short take (4640 bytes), none for a long one (96032 bytes).
            if (::mount ("tarnwell-full-disk", temp.dir.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
                return "skip: no small disk can be mounted here (" + juce::String (std::strerror (errno)) + ")";

            const auto file = temp.file ("take.more");
            AutomationLanes lanes;
            fillPatterns (lanes, 96, 4.0);
            if (!MotionRec::exportToFile (lanes, file))
                return "the short take was not written";
            const auto shortTake = contentsOf (file);

            fillPatterns (lanes, 2000, 2000.0 / 24.0);
            const auto result = MotionRec::exportToFile (lanes, file);
            // The outcome, error message, whether the file kept its old bytes, and the folder's
            // entry count are sent back as four lines, since EXPECTs in the child would not reach
            // the parent's results.
            return juce::String (result.wasOk() ? "written" : "failed") + "\n" + result.getErrorMessage() + "\n" +
                   (contentsOf (file) == shortTake ? "kept" : "changed") + "\n" + juce::String (temp.numEntries());
        },
        text));

    if (text.startsWith ("skip: "))
        GTEST_SKIP() << text;
    const auto lines = juce::StringArray::fromLines (text);
    ASSERT_EQ (lines.size(), 4) << text;
    EXPECT_EQ (lines[0], "failed");
    EXPECT_EQ (lines[1], "The disk is full.");
    EXPECT_EQ (lines[2], "kept");
    // One entry means the short take alone, with no partial temporary file left on the full disk.
    EXPECT_EQ (lines[3], "1") << "no temporary file left";
}
