// Loads the built Tarnwell.vst3 the way a host does and checks what it publishes,
// that it processes audio and that its state survives a round trip.

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

#include "../TestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <utility>
#include <vector>

namespace
{
// Path given after --plugin on the command line; main sets it before any test runs, and every test
// reaches the plug-in through it.
juce::String pluginPath;

// Climbs from the given path to the nearest ancestor whose name ends in .vst3, so either the
// bundle or the library inside it can be passed; a path that does not exist is returned unchanged.
juce::File bundleFile()
{
    // The artefact may be given as the bundle or as the shared object inside it.
    juce::File f (pluginPath);
    while (f.exists() && ! f.getFileName().endsWithIgnoreCase (".vst3"))
        f = f.getParentDirectory();
    return f;
}

juce::File sharedObject()
{
    // Follows the Linux x86_64 bundle layout, Contents/x86_64-linux/<name>.so, so it only finds
    // the library of that platform's build.
    return bundleFile().getChildFile ("Contents").getChildFile ("x86_64-linux").getChildFile ("Tarnwell.so");
}

// Opens the plug-in library directly, without JUCE, and holds it open for one test so the raw
// factory can be queried as a host sees it.
struct Module
{
    Module()
    {
        // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here instead
        // of mid-test; RTLD_LOCAL keeps the library's symbols out of the global namespace.
        handle = dlopen (sharedObject().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        using EntryFn = bool (*) (void*);
        // The entry function receives the library handle; its result is remembered so the
        // destructor calls ModuleExit only when ModuleEntry ran and returned true.
        if (auto entry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry")))
            entered = entry (handle);
        using FactoryFn = Steinberg::IPluginFactory* (*) ();
        // The factory is fetched after ModuleEntry, so it is created in an initialised module; it
        // stays null if the export is missing.
        if (auto get = reinterpret_cast<FactoryFn> (dlsym (handle, "GetPluginFactory")))
            factory = get();
    }

    // The factory is released before ModuleExit and dlclose because its code lives in the library;
    // unloading first would leave release() pointing into unmapped memory.
    ~Module()
    {
        if (factory != nullptr)
            factory->release();
        if (handle != nullptr)
        {
            using ExitFn = bool (*) ();
            if (auto exitFn = reinterpret_cast<ExitFn> (dlsym (handle, "ModuleExit")); exitFn != nullptr && entered)
                exitFn();
            dlclose (handle);
        }
    }

    // Null when dlopen failed; then entered and factory keep their defaults and the destructor
    // does nothing.
    void* handle = nullptr;
    // True only if ModuleEntry was found and returned true.
    bool entered = false;
    // Owned reference from GetPluginFactory, released once in the destructor.
    Steinberg::IPluginFactory* factory = nullptr;
};

// Formats the 16 bytes of an identifier as 32 upper-case hex digits so that failed comparisons
// print readably; for example a byte 0x0A becomes "0A".
std::string uidToString (const Steinberg::TUID uid)
{
    // 33 bytes: two digits for each of the 16 bytes plus the terminating NUL.
    char text[33] = {};
    // Each snprintf writes two digits and a NUL into a 3-byte window; the next iteration
    // overwrites that NUL, and the last one ends the string.
    for (int i = 0; i < 16; ++i)
        std::snprintf (text + 2 * i, 3, "%02X", (unsigned) (unsigned char) uid[i]);
    return text;
}

// Creates an instance through JUCE's VST3 hosting, as a host does. The rate and block size go to
// instance creation only; tests that process still call prepareToPlay themselves.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate = 48000.0, int block = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundleFile().getFullPathName());
    // Returns null unless the bundle describes exactly one plug-in, so every test's ASSERT_NE on
    // the result also covers that count.
    if (types.size() != 1)
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, block, error);
    return instance;
}

// Collects the parameters a host would show, in the plug-in's order. The index-based tests (0 =
// Low Gain, 4 = Kill Mid, 12, 20) depend on this order, and leaving out the non-automatable
// parameters keeps the hidden controller parameters out.
std::vector<juce::AudioProcessorParameter*> visibleParameters (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> visible;
    for (auto* p : plugin.getParameters())
        if (p->isAutomatable())
            visible.push_back (p);
    return visible;
}
/** The component state of a hosted VST3 as the plug-in wrote it (the bytes a project keeps):
    the engine's blob, then JUCE's private-data trailer. */
juce::MemoryBlock componentStateOf (juce::AudioPluginInstance& plugin)
{
    // The host-side state is JUCE's XML in binary form; the component's own bytes sit
    // base64-encoded in its IComponent child.
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    // Missing XML, a missing IComponent element or bad base64 all yield an empty block rather than
    // a failure, so callers see an invalid tree further on.
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr
        || ! component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
        return {};
    return component;
}

/** The engine's own state blob inside the host-side state of a hosted VST3. */
juce::ValueTree engineStateOf (juce::AudioPluginInstance& plugin)
{
    // readFromData reads a single tree from the start of the block, so the JUCE trailer after the
    // engine blob is ignored; an empty block gives an invalid tree.
    const auto component = componentStateOf (plugin);
    return juce::ValueTree::readFromData (component.getData(), component.getSize());
}

/** Replaces the component state inside the host-side state and restores it, as a host
    opening a project does. */
void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& componentState)
{
    // Starts from the instance's current host-side state, so every other part, the controller's
    // state included, is written back unchanged and only the component bytes differ.
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    // ASSERT_ in a void helper only returns from this function; the calling test goes on, but the
    // failure is already recorded.
    ASSERT_NE (xml, nullptr);
    auto* component = xml->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);

    // The old base64 text is removed before the new text is added; otherwise getAllSubText would
    // join both into one invalid string.
    component->deleteAllTextElements();
    component->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock newState;
    juce::AudioProcessor::copyXmlToBinary (*xml, newState);
    // Goes through setStateInformation, the path a host takes when it opens a project, so the
    // wrapper parses the trailer exactly as it would for a saved project.
    plugin.setStateInformation (newState.getData(), (int) newState.getSize());
}

/** Replaces the engine's state blob inside the host-side state and restores it. */
void setEngineState (juce::AudioPluginInstance& plugin, const juce::ValueTree& engineState)
{
    // Serialises the tree in the binary form that engineStateOf reads back with readFromData.
    juce::MemoryOutputStream blob;
    engineState.writeToStream (blob);
    setComponentState (plugin, blob.getMemoryBlock());
}

// Looks up a parameter's stored value among the children of the Parameters node by their id
// property.
float engineParameterValue (const juce::ValueTree& engineState, const juce::String& id)
{
    const auto parameters = engineState.getChildWithName ("Parameters");
    for (const auto& child : parameters)
        if (child.getProperty ("id").toString() == id)
            return (float) child.getProperty ("value");
    // NaN when the id is absent; NaN never compares equal, so an expectation built on a missing
    // parameter fails instead of passing by chance.
    return std::numeric_limits<float>::quiet_NaN();
}
} // namespace

TEST (VstHost, ModuleExportsAndFactoryIdentity)
{
    // The module stays loaded for the whole test, and its destructor runs the exit sequence at the
    // end.
    Module module;
    ASSERT_NE (module.handle, nullptr) << dlerror();
    EXPECT_NE (dlsym (module.handle, "GetPluginFactory"), nullptr);
    ASSERT_NE (module.factory, nullptr);

    Steinberg::PFactoryInfo info {};
    ASSERT_EQ (module.factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Velmont Sound");
    EXPECT_STREQ (info.email, "");
    EXPECT_GT (std::strlen (info.url), 0u);
    // Exactly kUnicode: no other factory flags may be set.
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);

    // Two classes, the audio processor and its edit controller, published in that order; the loop
    // below checks them by index.
    ASSERT_EQ (module.factory->countClasses(), 2);

    // The interface id is passed to queryInterface to request the IPluginFactory2 interface; on
    // success it hands back a counted reference, released at the end of the test.
    const Steinberg::TUID factory2Iid = INLINE_UID (0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (module.factory->queryInterface (factory2Iid, reinterpret_cast<void**> (&factory2)),
               Steinberg::kResultOk);
    ASSERT_NE (factory2, nullptr);

    // Class identifiers follow JUCE's scheme from the codes 'Manu' and 'Trnw'.
    const Steinberg::TUID componentId = INLINE_UID (0xABCDEF01, 0x9182FAEB, 0x4D616E75, 0x54726E77);
    const Steinberg::TUID controllerId = INLINE_UID (0xABCDEF01, 0x1234ABCD, 0x4D616E75, 0x54726E77);
    struct Expected
    {
        const char* category;
        const Steinberg::int8* cid;
    };
    // The order matches countClasses' indices: index 0 is the processor, index 1 the controller.
    const Expected expected[] { { "Audio Module Class", componentId }, { "Component Controller Class", controllerId } };

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        Steinberg::PClassInfo basic {};
        ASSERT_EQ (module.factory->getClassInfo (i, &basic), Steinberg::kResultOk);
        EXPECT_STREQ (basic.category, expected[i].category);
        EXPECT_STREQ (basic.name, "Quillet");
        EXPECT_EQ (basic.cardinality, Steinberg::PClassInfo::kManyInstances);
        // Comparing the hex strings instead of raw bytes makes a mismatch print both identifiers.
        EXPECT_EQ (uidToString (basic.cid), uidToString (expected[i].cid));

        Steinberg::PClassInfo2 info2 {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info2), Steinberg::kResultOk);
        EXPECT_STREQ (info2.category, expected[i].category);
        EXPECT_STREQ (info2.name, "Quillet");
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.subCategories, "Fx");
        EXPECT_STREQ (info2.vendor, "Velmont Sound");
        EXPECT_STREQ (info2.version, "1.1.3");
        // The SDK version string is the one of the VST3 SDK this JUCE carries.
        EXPECT_TRUE (juce::String (info2.sdkVersion).startsWith ("VST 3.")) << info2.sdkVersion;
        EXPECT_EQ (uidToString (info2.cid), uidToString (expected[i].cid));
    }
    // Releases the reference taken by queryInterface; the Module still holds its own and releases
    // it separately.
    factory2->release();
}

TEST (VstHost, DescriptionAndParameters)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // Scans the bundle through JUCE, the same path loadPlugin uses, so the description here is
    // what a JUCE host would list.
    format.findAllTypesForFile (types, bundleFile().getFullPathName());
    ASSERT_EQ (types.size(), 1);
    const auto& d = *types[0];
    EXPECT_EQ (d.name, juce::String ("Quillet"));
    EXPECT_EQ (d.manufacturerName, juce::String ("Velmont Sound"));
    EXPECT_EQ (d.version, juce::String ("1.1.3"));
    EXPECT_EQ (d.category, juce::String ("Fx"));
    EXPECT_FALSE (d.isInstrument);

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), juce::String ("Quillet"));
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getLatencySamples(), 0);

    // The order is significant: each visible parameter is compared with the name at the same
    // index, and the numeric indices in StateRoundTrip refer to this list.
    const std::vector<const char*> expectedNames { "Low Gain",     "Mid Gain",       "High Gain",   "Kill Low",
                                                   "Kill Mid",     "Kill High",      "Filter On",   "EQ Power",
                                                   "Filter Power", "Curve Link",     "Low Curve",   "High Curve",
                                                   "Low-Mid Split", "Mid-High Split", "Filter",     "Cut Curve",
                                                   "Cutoff",       "Resonance",      "Output gain", "Output limiting",
                                                   "Auto gain",    "Bypass" };
    const auto visible = visibleParameters (*plugin);
    ASSERT_EQ (visible.size(), expectedNames.size());
    for (size_t i = 0; i < visible.size(); ++i)
        EXPECT_EQ (visible[i]->getName (100), juce::String (expectedNames[i])) << i;

    // Checks every parameter, hidden ones included, so no program-change parameter is published at
    // all.
    for (auto* p : plugin->getParameters())
        EXPECT_FALSE (p->getName (100).containsIgnoreCase ("Program")) << p->getName (100);

    // The hidden controller parameters carry MIDI CCs to the engine's MIDI learn.
    int controllerParameters = 0;
    for (auto* p : plugin->getParameters())
        if (p->getName (100).startsWith ("MIDI CC"))
            ++controllerParameters;
    EXPECT_GT (controllerParameters, 0);
}

TEST (VstHost, ProcessesAudio)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    auto plugin = loadPlugin (rate, block);
    ASSERT_NE (plugin, nullptr);
    // Fixes a two-in, two-out layout before preparing, so the 2-channel buffer matches the buses.
    plugin->setPlayConfigDetails (2, 2, rate, block);
    plugin->prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    double energyIn = 0.0, energyOut = 0.0;
    // 40 blocks of 512 samples; only blocks 20 to 39 are measured, so start-up smoothing in the
    // first 20 blocks does not skew the ratio.
    for (int b = 0; b < 40; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0
                                                                  * (b * block + i) / rate));
        // Input energy is summed before processBlock because processing happens in place and
        // overwrites the buffer.
        if (b >= 20)
            for (int i = 0; i < block; ++i)
                energyIn += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        if (b >= 20)
            for (int i = 0; i < block; ++i)
                energyOut += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
    }
    // Default settings are transparent for a mid-level sine.
    EXPECT_NEAR (energyOut / energyIn, 1.0, 0.01);
    plugin->releaseResources();
}

// The host's Bypass through the real wrapper: the input comes out as the active plug-in
// lays it out, a mono input on both sides (the wrapper's default bypass silenced the right).
TEST (VstHost, BypassKeepsTheInputOnBothSidesAsTheActivePluginDoes)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512, blocks = 20;
    // The RMS of a 0.25-amplitude sine, 0.25 / sqrt 2, about 0.177; both input sines have this
    // amplitude, so both output sides should show it.
    const float sineRms = 0.25f / std::sqrt (2.0f);

    // Each of the four cases (mono or stereo input, active or bypassed) gets a fresh instance, so
    // no bypass state carries over.
    for (const int inputs : { 1, 2 })
    {
        for (const bool bypassed : { false, true })
        {
            SCOPED_TRACE (juce::String (inputs == 1 ? "mono" : "stereo") + (bypassed ? ", bypassed" : ", active"));
            auto plugin = loadPlugin (rate, block);
            ASSERT_NE (plugin, nullptr);
            auto layout = plugin->getBusesLayout();
            // Only the input bus changes; the output stays stereo, so a mono input has to be
            // spread to two outputs.
            layout.inputBuses.getReference (0) = inputs == 1 ? juce::AudioChannelSet::mono()
                                                             : juce::AudioChannelSet::stereo();
            ASSERT_TRUE (plugin->setBusesLayout (layout));
            plugin->prepareToPlay (rate, block);

            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            double left = 0.0, right = 0.0, mismatch = 0.0;
            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < block; ++i)
                {
                    const double t = (double) (b * block + i) / rate;
                    buffer.setSample (0, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * t));
                    // With a mono input the right channel is zeroed, so any right-side output must
                    // come from the left input, which the mismatch check below requires.
                    buffer.setSample (1, i, inputs == 2 ? 0.25f
                                                              * (float) std::sin (juce::MathConstants<double>::twoPi
                                                                                  * 660.0 * t)
                                                        : 0.0f);
                }
                // Copy of the input taken before the in-place call, for comparing each output
                // sample with its input.
                const juce::AudioBuffer<float> input (buffer);
                if (bypassed)
                    plugin->processBlockBypassed (buffer, midi);
                else
                    plugin->processBlock (buffer, midi);

                // Only the last 10 of 20 blocks are measured, giving measured = 10 * 512 = 5120
                // samples.
                if (b < blocks / 2)
                    continue; // the host's bypass may take a block to arrive
                for (int i = 0; i < block; ++i)
                {
                    left += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
                    right += (double) buffer.getSample (1, i) * buffer.getSample (1, i);
                    // The right output is compared with input channel 0 for mono and channel 1 for
                    // stereo, so the layout of the active plug-in is checked sample by sample.
                    mismatch = std::max (mismatch, (double) std::abs (buffer.getSample (1, i)
                                                                       - input.getSample (inputs == 1 ? 0 : 1, i)));
                }
            }
            const double measured = (double) (blocks / 2) * block;
            // RMS over the measured samples, which must be within 0.01 of the sine's RMS on both
            // sides.
            EXPECT_NEAR (std::sqrt (left / measured), sineRms, 0.01);
            EXPECT_NEAR (std::sqrt (right / measured), sineRms, 0.01);
            EXPECT_LT (mismatch, 1e-6) << "the right side is not the input laid out as the active plug-in lays it out";
            plugin->releaseResources();
        }
    }
}

namespace
{
/** The visible parameter of that name, or none. */
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : visibleParameters (plugin))
        if (p->getName (100) == name)
            return p;
    return nullptr;
}
} // namespace

// The host's Bypass parameter through the real wrapper, after the plug-in heard a tone with
// its filter or a band kill set: when Bypass goes off again with silence in, silence comes
// out (filters that kept their state over the bypass would ring the tone out, near
// -11.5 dBFS). With music going on, what comes back is what a second instance gives that
// processed the music all along: the switch from the dry input is the only step.
TEST (VstHost, AfterTheHostsBypassNothingOfTheSoundFromBeforeIt)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    // At 48 kHz and 512 samples: 38 tone blocks (0.4 s), 94 bypassed blocks (1 s) and 10 resumed
    // blocks (0.1 s); resumeBlock is 132 and the loop runs 142 blocks.
    const int beforeBlocks = (int)std::ceil (0.4 * rate / block);
    const int bypassBlocks = (int)std::ceil (1.0 * rate / block);
    const int resumedBlocks = (int)std::ceil (0.1 * rate / block);
    const int resumeBlock = beforeBlocks + bypassBlocks;

    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings; // parameter name, normalised value
    };
    // The normalised values go through setValueNotifyingHost, as a host's automation would set
    // them.
    const Case cases[]{{"filter low-pass", {{"Filter", 0.25f}}}, // knob -0.5
                       {"low kill", {{"Kill Low", 1.0f}}}};
    for (const auto& c : cases)
    {
        for (const bool musicGoesOn : {false, true})
        {
            SCOPED_TRACE (juce::String (c.name) + (musicGoesOn ? ", music going on" : ", silence after the tone"));
            // Two instances get identical settings and input; reference is never bypassed, so
            // after the bypass it shows what the resumed instance should output.
            auto resumed = loadPlugin (rate, block);
            auto reference = loadPlugin (rate, block);
            ASSERT_NE (resumed, nullptr);
            ASSERT_NE (reference, nullptr);
            for (auto* plugin : {resumed.get(), reference.get()})
            {
                for (const auto& [name, value] : c.settings)
                {
                    auto* parameter = parameterNamed (*plugin, name);
                    ASSERT_NE (parameter, nullptr) << name;
                    parameter->setValueNotifyingHost (value);
                }
                // Settings are applied before prepareToPlay so both instances start processing in
                // the same configured state.
                plugin->prepareToPlay (rate, block);
            }
            auto* bypass = parameterNamed (*resumed, "Bypass");
            ASSERT_NE (bypass, nullptr);

            // Silence case: a 150 Hz, 0.5-amplitude tone during the first 38 * 512 = 19456
            // samples, then zeros through the bypass and after it; music case: the shared test
            // signal for every sample.
            const auto input = [&] (long long n)
            {
                if (musicGoesOn)
                    return testing_support::music (n, rate);
                return n < (long long)beforeBlocks * block
                           ? 0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * 150.0 * (double)n / rate)
                           : 0.0f;
            };

            juce::AudioBuffer<float> buffer (2, block), referenceBuffer (2, block);
            juce::MidiBuffer midi;
            float peakBefore = 0.0f, resumedPeak = 0.0f, largestDifference = 0.0f;
            for (int b = 0; b < resumeBlock + resumedBlocks; ++b)
            {
                // Both channels and both instances get the same samples, so any later difference
                // comes from the plug-ins alone.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                    {
                        const long long n = (long long)b * block + i;
                        buffer.setSample (ch, i, input (n));
                        referenceBuffer.setSample (ch, i, input (n));
                    }
                // The hosted instance's bypassed call sets the wrapper's Bypass parameter, and
                // its next ordinary call sets it off again.
                const bool bypassed = b >= beforeBlocks && b < resumeBlock;
                if (bypassed)
                    resumed->processBlockBypassed (buffer, midi);
                else
                    resumed->processBlock (buffer, midi);
                // The reference is processed on every block, bypassed span included, so its
                // filters hold the music's history up to the point of comparison.
                reference->processBlock (referenceBuffer, midi);

                // Checked after block 38, the first bypassed call, since that call is what turns
                // the host's Bypass on.
                if (b == beforeBlocks)
                    EXPECT_GE (bypass->getValue(), 0.5f) << "the host's Bypass is on";
                // Peak of the processed tone before the bypass, used only to show that the setting
                // lets sound through.
                if (b < beforeBlocks)
                    for (int ch = 0; ch < 2; ++ch)
                        peakBefore = std::max (peakBefore, buffer.getMagnitude (ch, 0, block));
                // Blocks before resumeBlock are left out of the comparison; only the 10 resumed
                // blocks count.
                if (b < resumeBlock)
                    continue;
                EXPECT_LT (bypass->getValue(), 0.5f) << "the host's Bypass is off";
                for (int ch = 0; ch < 2; ++ch)
                {
                    resumedPeak = std::max (resumedPeak, buffer.getMagnitude (ch, 0, block));
                    for (int i = 0; i < block; ++i)
                        largestDifference = std::max (
                            largestDifference, std::abs (buffer.getSample (ch, i) - referenceBuffer.getSample (ch, i)));
                }
            }
            // Without this, a setting that silenced everything would make the silence check below
            // pass trivially.
            ASSERT_GT (peakBefore, 0.01f) << "the setting lets some of the sound through";
            if (musicGoesOn)
            {
                EXPECT_GT (resumedPeak, 0.05f);
                // 1e-4 is -80 dBFS; the message prints the actual difference in decibels.
                EXPECT_LT (largestDifference, 1e-4f) << "the resumed plug-in differs by "
                                                     << juce::Decibels::gainToDecibels (largestDifference) << " dBFS";
            }
            else
            {
                // Exact zero: any leftover filter state would give a non-zero sample. The -300 dB
                // floor keeps the message finite when the peak is zero.
                EXPECT_EQ (resumedPeak, 0.0f) << "the tone from before the bypass rings out at "
                                              << juce::Decibels::gainToDecibels (resumedPeak, -300.0f) << " dBFS";
            }
            resumed->releaseResources();
            reference->releaseResources();
        }
    }
}

TEST (VstHost, StateRoundTrip)
{
    auto first = loadPlugin();
    ASSERT_NE (first, nullptr);
    auto params = visibleParameters (*first);
    // At least 21 visible parameters are needed because index 20 is changed below.
    ASSERT_GE (params.size(), 21u);

    // Low Gain, Kill Mid, Low-Mid Split, Auto gain.
    const std::pair<size_t, float> changes[] { { 0, 0.8f }, { 4, 1.0f }, { 12, 0.25f }, { 20, 0.5f } };
    for (const auto& [index, value] : changes)
        params[index]->setValueNotifyingHost (value);

    juce::MemoryBlock state;
    // The full host-side state, in the form a host stores in a project.
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = loadPlugin();
    ASSERT_NE (second, nullptr);
    auto params2 = visibleParameters (*second);
    // The new instance still has the default 0.5 before the restore, so reading 0.8 afterwards
    // shows the state was applied.
    EXPECT_NEAR (params2[0]->getValue(), 0.5f, 1e-6f);
    second->setStateInformation (state.getData(), (int) state.getSize());
    for (const auto& [index, value] : changes)
        EXPECT_NEAR (params2[index]->getValue(), params[index]->getValue(), 1e-5f) << index;
    // A looser check against the requested 0.8 as well.
    EXPECT_NEAR (params2[0]->getValue(), 0.8f, 1e-2f);
}

TEST (VstHost, ControllerParametersReachMidiLearnBindings)
{
    // A VST3 host delivers MIDI controllers only through the hidden "MIDI CC" parameters;
    // a binding restored with the project must receive them.
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto plugin = loadPlugin (rate, block);
    ASSERT_NE (plugin, nullptr);

    // Works on the engine's blob inside the component state, as it would be stored in a project,
    // instead of going through the plug-in's interface.
    auto state = engineStateOf (*plugin);
    ASSERT_TRUE (state.hasType ("QuilletRoot"));
    auto midiLearn = state.getChildWithName ("MidiLearn");
    ASSERT_TRUE (midiLearn.isValid());
    // A binding from controller 7 on channel 3 to the lowGain parameter.
    juce::ValueTree binding ("Map");
    binding.setProperty ("ch", 3, nullptr);
    binding.setProperty ("cc", 7, nullptr);
    binding.setProperty ("id", "lowGain", nullptr);
    midiLearn.appendChild (binding, nullptr);
    // Restores the edited tree as a project load would; the next line reads it back to confirm the
    // binding was kept.
    setEngineState (*plugin, state);
    ASSERT_EQ (engineStateOf (*plugin).getChildWithName ("MidiLearn").getNumChildren(), 1);
    // The bound parameter starts at 0, so a later reading of 1 can only come from the controller.
    EXPECT_FLOAT_EQ (engineParameterValue (engineStateOf (*plugin), "lowGain"), 0.0f);

    juce::AudioProcessorParameter* controller = nullptr;
    // Looks for the hidden parameter named after channel 3 and controller 7; the name format "MIDI
    // CC ch|cc" is what the test expects.
    for (auto* p : plugin->getParameters())
        if (p->getName (100) == "MIDI CC 3|7")
            controller = p;
    ASSERT_NE (controller, nullptr);

    // The controller value is set before processing, and four blocks are run so it reaches the
    // engine during processBlock.
    plugin->setPlayConfigDetails (2, 2, rate, block);
    plugin->prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    // Controller value 127 (the top of the range) sets the bound knob fully clockwise.
    controller->setValue (1.0f);
    for (int b = 0; b < 4; ++b)
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);
    }
    plugin->releaseResources();

    // Read after releaseResources from the saved engine state, so the check covers what a project
    // would store.
    EXPECT_NEAR (engineParameterValue (engineStateOf (*plugin), "lowGain"), 1.0f, 1e-6f);
    // An unbound controller changes nothing else.
    EXPECT_NEAR (engineParameterValue (engineStateOf (*plugin), "midGain"), 0.0f, 1e-6f);
}

TEST (VstHost, DamagedPrivateDataTrailerNeitherCrashesNorLosesTheEngineState)
{
    // JUCE's wrapper ends the component state with a trailer: a zero 64-bit word, its
    // private data (the bypass value), the private data's size as a 64-bit little-endian
    // word, then "JUCEPrivateData". A project damaged in that size must not take the host
    // down, and the engine's blob at the start of the stream is still restored.
    static constexpr char magic[] = "JUCEPrivateData";
    // sizeof counts the terminating NUL, so this gives the 15 visible characters.
    constexpr size_t magicSize = sizeof (magic) - 1;
    constexpr size_t sizeWordBytes = sizeof (std::uint64_t);
    // 15 + 2 * 8 = 31 bytes: the leading zero word, the size word and the magic, with no private
    // data.
    constexpr size_t trailerFrame = magicSize + 2 * sizeWordBytes; // the two words and the magic
    constexpr std::uint64_t topBit = std::uint64_t { 1 } << 63;

    auto saver = loadPlugin();
    ASSERT_NE (saver, nullptr);
    visibleParameters (*saver)[0]->setValueNotifyingHost (0.8f); // Low Gain
    const auto saved = componentStateOf (*saver);
    const auto total = saved.getSize();
    // The stream must be longer than the frame, so there is room for private data and the reads
    // below stay inside the block.
    ASSERT_GT (total, trailerFrame);
    const auto* savedBytes = static_cast<const char*> (saved.getData());
    // Checks that the saved stream ends with the magic, so the size word really sits 23 bytes
    // before the end.
    ASSERT_EQ (std::memcmp (savedBytes + total - magicSize, magic, magicSize), 0);
    std::uint64_t storedSize = 0;
    // The size word occupies the 8 bytes just before the magic, at total - 23.
    std::memcpy (&storedSize, savedBytes + total - magicSize - sizeWordBytes, sizeWordBytes);
    ASSERT_GT (storedSize, 0u) << "the trailer holds the bypass value";
    // The saved size leaves room for the zero word and frame; with total = 500, for example, at
    // most 469.
    ASSERT_LE (storedSize, total - trailerFrame);

    // The engine's blob starts at offset 0, so readFromData recovers it from the saved component
    // bytes.
    const auto savedEngine = juce::ValueTree::readFromData (saved.getData(), total);
    const float savedLowGain = engineParameterValue (savedEngine, "lowGain");

    struct Case
    {
        const char* what;
        std::uint64_t size;
        bool restores; // otherwise the engine's state is left as it was
    };
    const Case cases[] {
        { "the size it was saved with", storedSize, true },
        { "one more than the whole stream", total + 1, true },
        { "equal to the whole stream", total, true },
        { "all the bytes before its size word, leaving none for the leading zero word", total - magicSize - sizeWordBytes, true },
        { "far beyond the stream", std::uint64_t { 1 } << 40, true },
        { "the saved size with the top bit set", topBit | storedSize, true },
        { "the top bit alone", topBit, true },
        { "every bit set", ~std::uint64_t { 0 }, true },
        // Fits exactly: the trailer claims everything before it, so no engine blob is left.
        { "all the bytes before the trailer's frame", total - trailerFrame, false },
    };

    // A single instance is used for every case, so each case begins from the state the previous
    // one left.
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Sets Low Gain away from the saved 0.8 before each restore, so a restore that took effect
        // is visible in the result.
        visibleParameters (*plugin)[0]->setValueNotifyingHost (0.2f);
        const float lowGainBefore = engineParameterValue (engineStateOf (*plugin), "lowGain");
        // If the values were already equal, the restores / no-restore distinction could not be
        // seen.
        ASSERT_NE (lowGainBefore, savedLowGain);

        juce::MemoryBlock damaged (saved);
        // On a little-endian machine this is a no-op; elsewhere it byte-swaps, so the word is
        // always written little-endian.
        std::uint64_t littleEndianSize = juce::ByteOrder::swapIfBigEndian (c.size);
        // Overwrites only the 8-byte size word at total - 23; the engine blob, private data and
        // magic stay as they were saved.
        damaged.copyFrom (&littleEndianSize, (int) (total - magicSize - sizeWordBytes), sizeWordBytes);
        setComponentState (*plugin, damaged);

        const auto engine = engineStateOf (*plugin);
        ASSERT_TRUE (engine.hasType ("QuilletRoot"));
        // Restoring cases must bring back the saved engine value; the one non-restoring case must
        // leave the value set just before.
        EXPECT_FLOAT_EQ (engineParameterValue (engine, "lowGain"), c.restores ? savedLowGain : lowGainBefore);
        // The visible parameter must follow the engine: 0.8 after a restore, 0.2 otherwise.
        EXPECT_NEAR (visibleParameters (*plugin)[0]->getValue(), c.restores ? 0.8f : 0.2f, 1e-2f);
    }

    // The plug-in still runs after every damaged restore.
    plugin->setPlayConfigDetails (2, 2, 48000.0, 256);
    // Prepared only after all the restores, so processing runs on whatever state the last damaged
    // case left.
    plugin->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    plugin->releaseResources();
    // A finite magnitude on both channels means no NaN or infinity came out of the processed
    // block.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (std::isfinite (buffer.getMagnitude (ch, 0, 256)));
}

int main (int argc, char** argv)
{
    // Runs first so Google Test removes its own flags from argv; the scan below then sees only the
    // remaining arguments.
    testing::InitGoogleTest (&argc, argv);
    // i + 1 < argc guarantees a value follows --plugin; if the flag is given more than once, the
    // last value wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], "--plugin") == 0)
            pluginPath = argv[i + 1];
    if (pluginPath.isEmpty())
    {
        std::fprintf (stderr, "usage: VstHostTest --plugin <path to Tarnwell.vst3>\n");
        // Exits with 2 and runs no tests when no plug-in path is given.
        return 2;
    }
    // Initialises JUCE's GUI and message-thread support for as long as the tests run, since the
    // hosting classes need it.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
