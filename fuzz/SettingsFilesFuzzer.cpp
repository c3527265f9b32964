// Feeds arbitrary bytes to the readers of the editor's settings: the presets file, the
// journal of unwritten preset edits, the interface defaults file and the state child.
// Anyone can edit or hand over these.
// Whatever is read must write again, and what was written must read back the same, and
// the records read make a state that the engine saves, accepts and restores byte for byte.
// The edits of a journal that is read make no preset under a name the journal does not hold.

#include "settings/PresetLibrary.h"
#include "settings/SettingsFiles.h"
#include "engine/PluginState.h"
#include "engine/TarnwellAudioProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>

namespace
{
TarnwellAudioProcessor* engine = nullptr;

/** The records as the editor stores them in the engine's state: the saved blob must be
    one the engine restores (it refuses text that is not UTF-8, among other things), and
    restoring it must give back the same bytes. */
void checkStateOfRecords (const SettingsPresetList& presets, int presetNameCounter)
{
    EditorStateChild state;
    state.presets = presets;
    state.presetNameCounter = presetNameCounter;
    EditorStateTree::write (*engine, state);

    juce::MemoryBlock saved;
    engine->getStateInformation (saved);
    if (!PluginStateBlob::isReadableValueTree (saved.getData(), saved.getSize()))
        std::abort();

    engine->setStateInformation (saved.getData(), (int)saved.getSize());
    juce::MemoryBlock again;
    engine->getStateInformation (again);
    if (again != saved)
        std::abort();

    EditorStateChild back;
    if (!EditorStateTree::read (*engine, back) || back.presets.size() != presets.size())
        std::abort();
    for (size_t i = 0; i < presets.size(); ++i)
        if (back.presets[i].name != presets[i].name)
            std::abort();
}

/** Every text the JSON of `text` holds at any depth, as the readers make it well-formed. */
std::set<juce::String> textsIn (const juce::String& text)
{
    std::set<juce::String> texts;
    juce::var root;
    if (!SettingsJson::parseObject (text, root).ok)
        return texts;
    std::function<void (const juce::var&)> collect = [&] (const juce::var& v)
    {
        if (v.isString())
            texts.insert (PluginStateBlob::toWellFormedText (v.toString()));
        else if (const auto* array = v.getArray())
            for (const auto& element : *array)
                collect (element);
        else if (auto* object = v.getDynamicObject())
            for (const auto& property : object->getProperties())
                collect (property.value);
    };
    collect (root);
    return texts;
}

/** Aborts unless every preset of `presets` has a name of `held`, or one beside such a name
    ("Warm (2)", "Warm (2) (3)"), as an edit goes in when its own name is taken. */
void checkNamesHeld (const SettingsPresetList& presets, const std::set<juce::String>& held)
{
    for (const auto& preset : presets)
    {
        auto name = preset.name;
        while (held.count (name) == 0)
        {
            const auto open = name.lastIndexOf (" (");
            const auto number = name.substring (open + 2, name.length() - 1);
            if (open < 0 || !name.endsWithChar (')') || number.isEmpty() || !number.containsOnly ("0123456789"))
                std::abort();
            name = name.substring (0, open);
        }
    }
}
} // namespace

// libFuzzer's entry points, declared as its driver declares them.
extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t*, std::size_t);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);
    engine = new TarnwellAudioProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t)maxSettingsFileBytes)
        return 0;

    // The files, as text the way the settings folder reads them.
    juce::String text;
    if (decodeSettingsText (data, size, text).ok)
    {
        PresetFileContents contents;
        if (SettingsJson::parse (text, contents).ok)
        {
            const auto written = SettingsJson::toJsonText (contents.presets, contents.presetNameCounter);
            PresetFileContents again;
            if (!SettingsJson::parse (written, again).ok)
                std::abort();
            if (SettingsJson::toJsonText (again.presets, again.presetNameCounter) != written)
                std::abort();
            // The reader reads every file the writer writes: one limit serves both.
            juce::String reread;
            if ((juce::int64)written.getNumBytesAsUTF8() <= maxSettingsFileBytes &&
                !decodeSettingsText (written.toRawUTF8(), written.getNumBytesAsUTF8(), reread).ok)
                std::abort();
            checkStateOfRecords (contents.presets, contents.presetNameCounter);
        }

        std::vector<SettingsPresets::PresetEdit> edits;
        if (PresetEditJournal::parse (text, edits).ok)
        {
            const auto written = PresetEditJournal::toJsonText (edits);
            std::vector<SettingsPresets::PresetEdit> again;
            if (!PresetEditJournal::parse (written, again).ok || PresetEditJournal::toJsonText (again) != written)
                std::abort();
            // Made in a library, each edit a second time changes nothing more.
            SettingsPresetList library;
            for (const auto& edit : edits)
            {
                SettingsPresets::applyPresetEdit (library, edit);
                const auto once = library;
                SettingsPresets::applyPresetEdit (library, edit);
                if (library.size() != once.size())
                    std::abort();
            }
            // Nothing is made of what the journal lacks: made in an empty library, or in one
            // holding the records the edits expect, every preset is named by the journal.
            const auto held = textsIn (text);
            checkNamesHeld (library, held);
            SettingsPresetList expecting;
            for (const auto& edit : edits)
                if (edit.expectsRecord() && SettingsPresets::indexOfSettingsPreset (expecting, edit.name) < 0)
                    expecting.push_back (edit.expectedRecord());
            checkNamesHeld (expecting, held);
            for (const auto& edit : edits)
                SettingsPresets::applyPresetEdit (expecting, edit);
            checkNamesHeld (expecting, held);
        }

        ProgramUiDefaults defaults;
        if (ProgramUiDefaultsXml::parse (text, defaults).ok)
        {
            ProgramUiDefaults again;
            if (!ProgramUiDefaultsXml::parse (ProgramUiDefaultsXml::toXmlText (defaults), again).ok)
                std::abort();
            if (again.editorUiScalePercent != defaults.editorUiScalePercent ||
                again.autoGainModeIndex != defaults.autoGainModeIndex ||
                again.outputClipModeIndex != defaults.outputClipModeIndex ||
                again.showMainFilterGainUi != defaults.showMainFilterGainUi)
                std::abort();
        }
    }

    // The state child, inside whatever value tree the bytes hold. The engine lets only
    // sane trees through to its parameter tree; the same check stands in for it here.
    const auto tree = PluginStateBlob::isReadableValueTree (data, size) ? juce::ValueTree::readFromData (data, size)
                                                                        : juce::ValueTree();
    if (tree.isValid())
    {
        auto parameters = tree.createCopy();
        EditorStateChild state;
        const bool found = EditorStateTree::read (parameters, state);
        EditorStateTree::write (parameters, state);
        EditorStateChild once, twice;
        if (!EditorStateTree::read (parameters, once))
            std::abort();
        EditorStateTree::write (parameters, once);
        EditorStateTree::read (parameters, twice);
        if (!EditorStateTree::toValueTree (once).isEquivalentTo (EditorStateTree::toValueTree (twice)))
            std::abort();
        if (found)
            checkStateOfRecords (state.presets, state.presetNameCounter);
    }
    return 0;
}
