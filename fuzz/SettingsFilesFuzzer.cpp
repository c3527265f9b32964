// Feeds arbitrary bytes to the readers of the editor's settings: the presets file, the
// interface defaults file and the state child. Anyone can edit or hand over these.
// Whatever is read must write again, and what was written must read back the same.

#include "settings/SettingsFiles.h"
#include "engine/PluginState.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);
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
        juce::ignoreUnused (found);
    }
    return 0;
}
