#include "settings/PresetEditJournal.h"

namespace PresetEditJournal
{
namespace
{
constexpr const char* editsKey = "edits";
constexpr const char* kindKey = "kind";
constexpr const char* nameKey = "name";
constexpr const char* newNameKey = "newName";
constexpr const char* recordKey = "record";
constexpr const char* previousKey = "previous";
} // namespace

juce::String toJsonText (const std::vector<SettingsPresets::PresetEdit>& edits)
{
    using Kind = SettingsPresets::PresetEdit::Kind;
    juce::Array<juce::var> array;
    for (const auto& edit : edits)
    {
        auto* object = new juce::DynamicObject();
        juce::var entry (object);
        const char* kind = edit.kind == Kind::rename   ? "rename"
                           : edit.kind == Kind::remove ? "remove"
                           : edit.overwrites           ? "overwrite"
                                                       : "store";
        object->setProperty (kindKey, kind);
        object->setProperty (nameKey, edit.name);
        object->setProperty (newNameKey, edit.newName);
        if (!edit.recordUnknown)
            object->setProperty (recordKey, SettingsJson::presetToVar (edit.record));
        if (edit.overwrites)
            object->setProperty (previousKey, SettingsJson::presetToVar (edit.previous));
        array.add (entry);
    }
    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    root->setProperty (editsKey, array);
    return juce::JSON::toString (rootVar, true);
}

ParseOutcome parse (const juce::String& text, std::vector<SettingsPresets::PresetEdit>& out)
{
    using SettingsPresets::PresetEdit;
    juce::var root;
    if (const auto outcome = SettingsJson::parseObject (text, root); !outcome.ok)
        return outcome;

    std::vector<PresetEdit> edits;
    if (const auto* array = root.getProperty (editsKey, {}).getArray())
        for (const auto& entry : *array)
        {
            if (entry.getDynamicObject() == nullptr)
                continue;
            const auto kind = entry.getProperty (kindKey, {}).toString();
            const auto record = SettingsJson::presetFromVar (entry.getProperty (recordKey, {}));
            const auto name = entry.getProperty (nameKey, {}).toString();
            if (kind == "store")
                edits.push_back (PresetEdit::store (record));
            else if (kind == "overwrite")
                edits.push_back (
                    PresetEdit::overwrite (record, SettingsJson::presetFromVar (entry.getProperty (previousKey, {}))));
            else if (kind == "rename")
                edits.push_back (PresetEdit::rename (name, record));
            else if (kind == "remove")
            {
                // The record the window deleted (a journal of an older version holds none:
                // then nothing in the library matches it, and nothing is deleted).
                auto removed = record;
                removed.name = name;
                edits.push_back (PresetEdit::remove (removed));
                edits.back().recordUnknown = !entry.getProperty (recordKey, {}).isObject();
            }
        }
    out = std::move (edits);
    return {true, {}};
}
} // namespace PresetEditJournal
