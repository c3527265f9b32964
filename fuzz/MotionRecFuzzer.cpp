// Feeds arbitrary bytes to the MotionRec import: a ".more" file may come from anywhere.

#include "engine/TarnwellAudioProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
TarnwellAudioProcessor* engine = nullptr;
juce::File* input = nullptr;
juce::File* folder = nullptr;

void removeFolder()
{
    if (folder != nullptr)
        folder->deleteRecursively();
}
} // namespace

// libFuzzer's entry points, declared as its driver declares them.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t*, std::size_t);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Kept for the whole run and never destroyed: the process ends inside libFuzzer.
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);
    engine = new TarnwellAudioProcessor();

    // One private folder for the input file, removed when the process exits.
    folder = new juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getNonexistentChildFile ("tarnwell-motionrec-fuzz-"
                                                               + juce::String::toHexString (juce::Random().nextInt64()),
                                                           {}, false));
    folder->createDirectory();
    input = new juce::File (folder->getChildFile ("input.more"));
    std::atexit (removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    {
        juce::FileOutputStream out (*input);
        if (! out.openedOk())
            return 0;
        out.setPosition (0);
        out.truncate();
        if (size > 0)
            out.write (data, size);
    }

    auto& lanes = engine->lanes;
    MotionRec::ImportReport report;
    const bool imported = engine->importMotionRec (*input, report);
    input->deleteFile();

    // Whatever was accepted must leave sound lanes: full tracks of finite values and a
    // length within its bounds.
    const int ticks = lanes.loopLengthTicks.load();
    const double beats = lanes.loopLengthBeats.load();
    if (ticks < 1 || ticks > laneTrackLength || ! (beats >= 1.0 && beats <= 1024.0))
        __builtin_trap();
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        const auto& values = lanes.valueTracks[(size_t) lane];
        const auto& switches = lanes.switchTracks[(size_t) lane];
        if (values.size() != (size_t) laneTrackLength || switches.size() != (size_t) laneTrackLength)
            __builtin_trap();
        if (imported)
            for (int tick = 0; tick < ticks; ++tick)
                if (! std::isfinite (values[(size_t) tick]) || ! std::isfinite (switches[(size_t) tick]))
                    __builtin_trap();
    }
    return 0;
}
