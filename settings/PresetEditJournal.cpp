#include "settings/PresetEditJournal.h"

#include <climits>
#include <cmath>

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

/** What the writer puts under a key of a record. */
enum class ValueKind
{
    text,
    flag,
    whole,
    number // a finite number, or null for a value that was not finite
};

juce::String describe (ValueKind kind)
{
    switch (kind)
    {
        case ValueKind::text:
            return "text";
        case ValueKind::flag:
            return "true or false";
        case ValueKind::whole:
            return "a whole number";
        case ValueKind::number:
            break;
    }
    return "a number";
}

/** The keys of a record as the writer writes them, each with the kind of its value: taken
    from what the writer makes of a record, so that the two cannot differ. */
const std::vector<std::pair<juce::Identifier, ValueKind>>& recordKeys()
{
    static const auto keys = []
    {
        std::vector<std::pair<juce::Identifier, ValueKind>> found;
        const auto written = SettingsJson::presetToVar ({});
        for (const auto& property : written.getDynamicObject()->getProperties())
        {
            const auto& v = property.value;
            found.emplace_back (property.name, v.isString() ? ValueKind::text
                                               : v.isBool() ? ValueKind::flag
                                               : v.isInt()  ? ValueKind::whole
                                                            : ValueKind::number);
        }
        return found;
    }();
    return keys;
}

bool isOfKind (const juce::var& v, ValueKind kind)
{
    switch (kind)
    {
        case ValueKind::text:
            return v.isString();
        case ValueKind::flag:
            return v.isBool();
        case ValueKind::whole:
            // JUCE's parser reads INT_MIN, which the writer writes too, as a 64-bit number.
            return v.isInt() || (v.isInt64() && (juce::int64)v >= INT_MIN && (juce::int64)v <= INT_MAX);
        case ValueKind::number:
            return v.isVoid() || v.isInt() || v.isInt64() || (v.isDouble() && std::isfinite ((double)v));
    }
    return false;
}

/** What keeps `v` from being a record as the writer writes it: every key of a record, each
    with a value of its kind, and no other key. Empty when it is one. */
juce::String recordProblem (const juce::var& v)
{
    auto* object = v.getDynamicObject();
    if (object == nullptr)
        return "that is not an object";
    const auto& properties = object->getProperties();
    for (const auto& [key, kind] : recordKeys())
    {
        const auto* value = properties.getVarPointer (key);
        if (value == nullptr)
            return "without \"" + key.toString() + "\"";
        if (!isOfKind (*value, kind))
            return "whose \"" + key.toString() + "\" is not " + describe (kind);
    }
    if (properties.size() != (int)recordKeys().size())
        return "that holds a key no record holds";
    return {};
}

/** The edit an entry of the journal holds, or what keeps the entry from being one as the
    writer writes it (then `edit` is left as it is). */
juce::String readEntry (const juce::var& entry, SettingsPresets::PresetEdit& edit)
{
    using SettingsPresets::PresetEdit;
    auto* object = entry.getDynamicObject();
    if (object == nullptr)
        return "is not an object";
    const auto& properties = object->getProperties();

    const auto& kind = properties[kindKey];
    const auto kindName = kind.isString() ? kind.toString() : juce::String();
    const bool isStore = kindName == "store", isOverwrite = kindName == "overwrite", isRename = kindName == "rename",
               isRemove = kindName == "remove";
    if (!(isStore || isOverwrite || isRename || isRemove))
        return "is of no known kind";
    const juce::String article = isOverwrite ? "an " : "a ";

    const auto& name = properties[nameKey];
    const auto& newName = properties[newNameKey];
    if (!name.isString())
        return "has no name that is text";
    if (!newName.isString())
        return "has no new name that is text";
    if (!isRename && newName.toString().isNotEmpty())
        return "is " + article + kindName + " with a new name";

    // Every edit holds the window's record, but a delete of an earlier version, which did not
    // note it; an overwrite holds the record it replaces too.
    const auto* record = properties.getVarPointer (recordKey);
    if (record == nullptr && !isRemove)
        return "is " + article + kindName + " without its record";
    if (record != nullptr)
        if (const auto problem = recordProblem (*record); problem.isNotEmpty())
            return "has a record " + problem;
    const auto* previous = properties.getVarPointer (previousKey);
    if (isOverwrite && previous == nullptr)
        return "is an overwrite without the record it replaces";
    if (previous != nullptr && !isOverwrite)
        return "is " + article + kindName + " that holds a record it replaces";
    if (previous != nullptr)
        if (const auto problem = recordProblem (*previous); problem.isNotEmpty())
            return "replaces a record " + problem;
    if (properties.size() != 3 + (record != nullptr ? 1 : 0) + (previous != nullptr ? 1 : 0))
        return "holds a key no edit holds";

    const auto held = record != nullptr ? SettingsJson::presetFromVar (*record) : SettingsPreset{};
    const auto replaced = previous != nullptr ? SettingsJson::presetFromVar (*previous) : SettingsPreset{};
    // A rename's record carries the new name; every other record, the edit's name.
    if (record != nullptr && held.name != (isRename ? newName : name).toString())
        return "names another preset than its record";
    if (isOverwrite && replaced.name != name.toString())
        return "names another preset than the record it replaces";

    if (isStore)
        edit = PresetEdit::store (held);
    else if (isOverwrite)
        edit = PresetEdit::overwrite (held, replaced);
    else if (isRename)
        edit = PresetEdit::rename (name.toString(), held);
    else if (record != nullptr)
        edit = PresetEdit::remove (held);
    else
    {
        // Nothing in the library matches an unknown record, so nothing is deleted.
        SettingsPreset removed;
        removed.name = name.toString();
        edit = PresetEdit::remove (removed);
        edit.recordUnknown = true;
    }
    return {};
}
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
    juce::var root;
    if (const auto outcome = SettingsJson::parseObject (text, root); !outcome.ok)
        return outcome;

    const auto& properties = root.getDynamicObject()->getProperties();
    const auto* array = properties[editsKey].getArray();
    if (array == nullptr)
        return {false, "its edits are not a list"};
    if (properties.size() != 1)
        return {false, "it holds a key other than its edits"};

    std::vector<SettingsPresets::PresetEdit> edits ((size_t)array->size());
    for (int i = 0; i < array->size(); ++i)
        if (const auto problem = readEntry (array->getReference (i), edits[(size_t)i]); problem.isNotEmpty())
            return {false, "edit " + juce::String (i + 1) + " " + problem};
    out = std::move (edits);
    return {true, {}};
}
} // namespace PresetEditJournal
