// The engine's output for fixed scenarios, compared bit for bit with a recording.
//
// Every scenario plays a deterministic input through processBlock while its controls move
// on a fixed script, and reduces the output samples and the meter values of every block to
// one 64-bit hash (plus a few samples, to show where a difference starts). The recording in
// tests/golden/engine-output.txt was made with the engine's straightforward per-sample chain;
// faster implementations must reproduce it exactly.
//
// To record again after an intended change of the sound, run
//     TARNWELL_WRITE_GOLDEN=1 ./EngineTests --gtest_filter='GoldenOutput.*'
// and review the difference of the file.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

using testing_support::EngineFixture;

namespace
{
enum class Script
{
    defaults,
    eqMoving,
    filterMoving,
    everything
};

struct Scenario
{
    std::string name;
    Script script;
    double rate;
    int blockSize;
    int preparedBlockSize; // smaller than blockSize: blocks longer than prepareToPlay announced
    int channels;
    int blocks;
};

/** FNV-1a over 32-bit words. */
struct Hash
{
    std::uint64_t value = 1469598103934665603ull;

    void add (float x)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        for (int b = 0; b < 4; ++b)
        {
            value ^= (bits >> (8 * b)) & 0xffu;
            value *= 1099511628211ull;
        }
    }
};

std::string hex (std::uint64_t v, int digits)
{
    std::ostringstream s;
    s.width (digits);
    s.fill ('0');
    s << std::hex << v;
    return s.str();
}

std::string bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return hex (bits, 8);
}

void setParameter (EngineFixture& f, const char* id, float value) { f.setParameter (id, value); }

/** The controls of a script before block `b`. */
void moveControls (EngineFixture& f, Script script, int b)
{
    const float t = (float) b;
    const bool eq = script == Script::eqMoving || script == Script::everything;
    const bool filter = script == Script::filterMoving || script == Script::everything;

    if (script == Script::defaults)
        return;

    if (eq)
    {
        setParameter (f, "lowGain", 0.9f * std::sin (t * 0.37f));
        setParameter (f, "midGain", -0.8f * std::sin (t * 0.23f + 1.0f));
        setParameter (f, "highGain", 0.7f * std::cos (t * 0.29f));
        setParameter (f, "killLow", (b / 5) % 3 == 1 ? 1.0f : 0.0f);
        setParameter (f, "killMid", (b / 4) % 4 == 2 ? 1.0f : 0.0f);
        setParameter (f, "killHigh", (b / 7) % 2 == 1 ? 1.0f : 0.0f);
        setParameter (f, "eqPower", (b / 9) % 4 == 3 ? 0.0f : 1.0f);
        setParameter (f, "cutCurve", 1.0f + (float) ((b / 6) % 5));
        setParameter (f, "lowMidSplit", 300.0f + 250.0f * std::sin (t * 0.11f));
        setParameter (f, "midHighSplit", 3000.0f + 2500.0f * std::sin (t * 0.07f));
        f.engine->setOverlapSettings (35.0f + 30.0f * std::sin (t * 0.13f), 50.0f + 50.0f * std::sin (t * 0.05f),
                                      20.0f + 20.0f * std::cos (t * 0.09f), 6 + (b / 3) % 19);
        f.engine->setAttenuationFloors (60.0f - (float) ((b * 7) % 54), 12.0f + (float) ((b * 5) % 48),
                                        30.0f + 24.0f * std::sin (t * 0.2f));
        // A stretch with all knobs centred and no kill, so the flat crossfade engages.
        if (b % 23 >= 17)
            for (auto* id : { "lowGain", "midGain", "highGain", "killLow", "killMid", "killHigh" })
                setParameter (f, id, 0.0f);
    }

    if (filter)
    {
        setParameter (f, "filter", std::sin (t * 0.19f));
        setParameter (f, "resonance", 1.4f + 1.4f * std::sin (t * 0.17f));
        setParameter (f, "lowCurve", std::sin (t * 0.05f));
        setParameter (f, "highCurve", std::cos (t * 0.08f));
        setParameter (f, "filterOn", (b / 6) % 5 == 4 ? 0.0f : 1.0f);
        setParameter (f, "filterPower", (b / 8) % 4 == 3 ? 0.0f : 1.0f);
    }

    if (script == Script::everything)
    {
        setParameter (f, "outputGain", 0.9f * std::sin (t * 0.15f));
        setParameter (f, "autoGainMode", (float) ((b / 10) % 5));
        setParameter (f, "outputClipMode", (float) ((b / 4) % 3));
    }
}

/** Noise, a low tone and a high tone, different on each channel, with loud passages. */
void fillInput (juce::AudioBuffer<float>& buffer, int channels, long long start, double rate, juce::Random& random)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (ch >= channels)
            {
                buffer.setSample (ch, i, 0.0f);
                continue;
            }
            const double time = (double) (start + i) / rate;
            const double twoPi = 2.0 * juce::MathConstants<double>::pi;
            const float level = ((start + i) / (long long) (rate * 0.05)) % 3 == 2 ? 1.6f : 0.3f;
            const float tones = (float) (std::sin (twoPi * (70.0 + 40.0 * ch) * time)
                                         + 0.5 * std::sin (twoPi * (4100.0 - 900.0 * ch) * time));
            buffer.setSample (ch, i, level * (0.6f * tones + 0.4f * (2.0f * random.nextFloat() - 1.0f)));
        }
}

struct Recording
{
    std::string hash;
    std::vector<std::string> samples;
};

Recording run (const Scenario& s)
{
    EngineFixture f (s.rate, s.preparedBlockSize, s.channels);
    f.buffer.setSize (2, s.blockSize);
    juce::Random random (12345);
    Hash hash;
    Recording r;
    long long position = 0;
    for (int b = 0; b < s.blocks; ++b)
    {
        moveControls (f, s.script, b);
        fillInput (f.buffer, s.channels, position, s.rate, random);
        position += s.blockSize;
        f.process();

        auto& e = *f.engine;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < s.blockSize; ++i)
                hash.add (f.buffer.getSample (ch, i));
        for (float meter : { e.inputPeakLevel.load(), e.inputRmsLevel.load(), e.outputPeakLevel.load(),
                             e.outputRmsLevel.load(), e.outputBlockPeak.load() })
            hash.add (meter);
        hash.add (e.consumeClipFlag() ? 1.0f : 0.0f);

        // One sample from each quarter of the run, for a first look at a difference.
        if ((b + 1) % juce::jmax (1, s.blocks / 4) == 0 && r.samples.size() < 4)
            r.samples.push_back (bitsOf (f.buffer.getSample (0, s.blockSize / 2)));
    }
    r.hash = hex (hash.value, 16);
    return r;
}

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> list;
    const std::pair<Script, const char*> scripts[] { { Script::defaults, "defaults" },
                                                     { Script::eqMoving, "eq" },
                                                     { Script::filterMoving, "filter" },
                                                     { Script::everything, "everything" } };
    struct Layout
    {
        double rate;
        int blockSize, prepared, channels;
    };
    const Layout layouts[] { { 44100.0, 512, 512, 2 }, { 48000.0, 100, 100, 1 }, { 96000.0, 1024, 1024, 2 },
                             { 8000.0, 64, 64, 2 },    { 48000.0, 17, 17, 2 },    { 192000.0, 480, 480, 1 },
                             { 44100.0, 700, 256, 2 } };
    for (const auto& [script, scriptName] : scripts)
        for (const auto& l : layouts)
        {
            // About 1.5 seconds of audio, so that every step of the scripts comes round.
            const int blocks = juce::jlimit (40, 600, (int) (1.5 * l.rate / l.blockSize));
            list.push_back ({ std::string (scriptName) + "/" + std::to_string ((int) l.rate) + "/"
                                  + std::to_string (l.blockSize) + (l.prepared != l.blockSize ? "-long" : "") + "/"
                                  + (l.channels == 1 ? "mono" : "stereo"),
                              script, l.rate, l.blockSize, l.prepared, l.channels, blocks });
        }
    return list;
}

/** glibc picks its float maths routines by processor at run time (with or without fused
    multiply-add), and the two kinds can differ in the last bit. The recording names the
    kind it was made with. */
const char* mathKind()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports ("fma") ? "fma" : "no-fma";
#else
    return "generic";
#endif
}

juce::String recordedMathKind()
{
    juce::StringArray lines;
    juce::File (TARNWELL_GOLDEN_FILE).readLines (lines);
    for (const auto& line : lines)
        if (line.startsWith ("# math:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return {};
}

std::map<std::string, Recording> readRecordings()
{
    std::map<std::string, Recording> recordings;
    juce::StringArray lines;
    juce::File (TARNWELL_GOLDEN_FILE).readLines (lines);
    for (const auto& line : lines)
    {
        auto tokens = juce::StringArray::fromTokens (line, " ", "");
        tokens.removeEmptyStrings();
        if (tokens.size() < 2 || line.startsWith ("#"))
            continue;
        Recording r;
        r.hash = tokens[1].toStdString();
        for (int i = 2; i < tokens.size(); ++i)
            r.samples.push_back (tokens[i].toStdString());
        recordings[tokens[0].toStdString()] = r;
    }
    return recordings;
}
} // namespace

TEST (GoldenOutput, EveryScenarioMatchesTheRecordingBitForBit)
{
    const auto list = scenarios();

    if (std::getenv ("TARNWELL_WRITE_GOLDEN") != nullptr)
    {
        juce::String text ("# scenario  hash-of-output-and-meters  four-samples (float bits)\n");
        text << "# math: " << mathKind() << "\n";
        for (const auto& s : list)
        {
            const auto r = run (s);
            text << s.name << " " << r.hash;
            for (const auto& sample : r.samples)
                text << " " << sample;
            text << "\n";
        }
        ASSERT_TRUE (juce::File (TARNWELL_GOLDEN_FILE).replaceWithText (text, false, false, "\n"));
        GTEST_SKIP() << "recorded " << list.size() << " scenarios";
    }

    const auto recorded = recordedMathKind();
    if (recorded.isNotEmpty() && recorded != mathKind())
        GTEST_SKIP() << "recorded with the " << recorded << " maths routines; this processor uses " << mathKind()
                     << ", whose last bits may differ. Record a second file on such a machine to compare here.";

    const auto recordings = readRecordings();
    ASSERT_EQ (recordings.size(), list.size()) << "missing or extra recordings in " << TARNWELL_GOLDEN_FILE;
    for (const auto& s : list)
    {
        const auto it = recordings.find (s.name);
        ASSERT_NE (it, recordings.end()) << s.name;
        const auto r = run (s);
        EXPECT_EQ (r.hash, it->second.hash) << s.name;
        EXPECT_EQ (r.samples, it->second.samples) << s.name;
    }
}
