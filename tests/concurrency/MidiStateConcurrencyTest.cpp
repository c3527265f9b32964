// A real audio thread applies controller messages and learns bindings while the message
// thread saves and restores the state, clears the bindings and arms learn targets.
// Built under ThreadSanitizer, any data race fails it; the map must stay consistent.

#include "../TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
constexpr int blockSize = 128;
} // namespace

TEST (Concurrency, MidiLearnAndStateWhileBlocksRun)
{
    testing_support::EngineFixture f (48000.0, blockSize);
    auto& engine = *f.engine;

    engine.midiLearnMap.assignMapping (0, 1, "filter");
    engine.midiLearnMap.assignMapping (0, 2, "killMid");
    engine.midiLearnMap.assignMapping (0, 3, "autoGainMode");

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };

    // The audio thread's MIDI is prepared up front; processBlock only reads it.
    std::vector<juce::MidiBuffer> buffers (64);
    for (size_t b = 0; b < buffers.size(); ++b)
        for (int i = 0; i < 16; ++i)
            buffers[b].addEvent (juce::MidiMessage::controllerEvent (1 + (int) (b + (size_t) i) % 3,
                                                                     1 + (i + (int) b) % 12, (int) (b * 5 + (size_t) i) % 128),
                                 i * 4);

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::Random random (3);
        size_t next = 0;
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);
            engine.processBlock (buffer, buffers[next]);
            next = (next + 1) % buffers.size();
            blocks.fetch_add (1);
        }
    });

    // At least 2.5 s and at least a few rounds on both threads, however busy the machine
    // (the second limit only against a hang).
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (2500);
    const auto hangLimit = end + std::chrono::seconds (60);
    juce::MemoryBlock saved;
    engine.getStateInformation (saved);
    int round = 0;
    for (auto now = std::chrono::steady_clock::now();
         now < end || ((blocks.load() <= 10 || round <= 10) && now < hangLimit); now = std::chrono::steady_clock::now())
    {
        switch (round % 8)
        {
            case 0: engine.setMidiLearnActive (true); break;
            case 1: engine.armMidiLearn (midiLearnableIdAt (round % 21)); break;
            case 2:
                saved.reset();
                engine.getStateInformation (saved);
                break;
            case 3: engine.setStateInformation (saved.getData(), (int) saved.getSize()); break;
            case 4: engine.armMidiLearn (midiLearnableIdAt ((round / 8) % 21)); break;
            case 5: if (round % 40 == 5) engine.clearMidiMappings(); break;
            case 6: engine.setMidiLearnActive (round % 16 != 6); break;
            case 7: engine.setLaneAutomation (round % 4, round % 3 == 0, round % 5 == 0, false); break;
            default: break;
        }
        EXPECT_TRUE (engine.midiLearnMap.checkInvariants());
        ++round;
        std::this_thread::yield();
    }

    stop.store (true);
    audio.join();
    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (round, 10);
    EXPECT_TRUE (engine.midiLearnMap.checkInvariants());
    EXPECT_LE (engine.midiLearnMap.getNumMappings(), MidiLearnMap::capacity);
}

// The editor may arm a new target just as the audio thread binds the previous one.
// The newer arming must survive: after arming A then B, B ends up bound or still armed.
TEST (Concurrency, ReArmingWhileTheAudioThreadBindsIsNeverLost)
{
    testing_support::EngineFixture f (48000.0, 32);
    auto& engine = *f.engine;
    engine.setMidiLearnActive (true);

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 32);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 64), 0);
        while (! stop.load())
            engine.processBlock (buffer, midi);
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (1000);
    const auto hangLimit = end + std::chrono::seconds (60);
    int rounds = 0, lost = 0;
    for (auto now = std::chrono::steady_clock::now(); now < end || (rounds <= 10 && now < hangLimit);
         now = std::chrono::steady_clock::now())
    {
        const auto a = midiLearnableIdAt (rounds % 21);
        const auto b = midiLearnableIdAt ((rounds + 1) % 21);
        engine.armMidiLearn (a);
        engine.armMidiLearn (b);

        // Wait until the audio thread has consumed the last arming: a generous limit, since on
        // a machine busy with other work the audio thread may wait a long while for a core.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (engine.midiLearnTarget.load() != -1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();

        ASSERT_EQ (engine.midiLearnTarget.load(), -1);
        // Controller 20 on channel 0 is always the one bound: the newest arming must hold it.
        if (engine.midiLearnMap.findMapping (0, 20) != b)
            ++lost;
        ++rounds;
    }

    stop.store (true);
    audio.join();
    EXPECT_GT (rounds, 10);
    EXPECT_EQ (lost, 0) << "of " << rounds << " rounds";
    EXPECT_TRUE (engine.midiLearnMap.checkInvariants());
}

// The editor may re-arm while the audio thread binds: the controller that binds must set
// the parameter it was bound to, never the one armed meanwhile.
TEST (Concurrency, ABindingControllerSetsTheParameterItBoundWhileTheEditorReArms)
{
    testing_support::EngineFixture f (48000.0, 32);
    auto& engine = *f.engine;
    const juce::String a ("filter"), b ("lowGain"); // both -1 .. 1
    auto* paramA = engine.parameterState.getParameter (a);
    auto* paramB = engine.parameterState.getParameter (b);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);

    std::atomic<bool> stop { false };
    std::thread editor ([&] {
        while (! stop.load())
        {
            engine.armMidiLearn (a);
            engine.armMidiLearn (b);
        }
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (1000);
    const auto hangLimit = end + std::chrono::seconds (60);
    int rounds = 0, wrong = 0;
    for (auto now = std::chrono::steady_clock::now(); now < end || (rounds <= 10 && now < hangLimit);
         now = std::chrono::steady_clock::now())
    {
        engine.midiLearnMap.clearAllMappings();
        paramA->setValueNotifyingHost (0.0f);
        paramB->setValueNotifyingHost (0.0f);
        engine.setMidiLearnActive (true);

        engine.handleMidiControllers (midi);

        const auto bound = engine.midiLearnMap.findMapping (0, 20);
        if (bound.isEmpty())
            continue;
        const auto* boundParam = bound == a ? paramA : paramB;
        const auto* otherParam = bound == a ? paramB : paramA;
        if (boundParam->getValue() != 1.0f || otherParam->getValue() != 0.0f)
            ++wrong;
        ++rounds;
    }

    stop.store (true);
    editor.join();
    EXPECT_GT (rounds, 10);
    EXPECT_EQ (wrong, 0) << "of " << rounds << " bindings";
}
