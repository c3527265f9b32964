#include "settings/ProgramUiDefaultsXml.h"

#include "engine/Parameters.h"
#include "engine/TarnwellAudioProcessor.h"

#include <climits>
#include <cstring>

namespace ProgramUiDefaultsXml
{
namespace
{
/** The leading integer of an attribute ("150px" is 150), saturating instead of overflowing. */
int leadingInteger (const juce::String& text, int fallback)
{
    auto t = text.trimStart();
    if (t.isEmpty())
        return fallback;

    auto p = t.getCharPointer();
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }
    juce::int64 value = 0;
    while (juce::CharacterFunctions::isDigit (*p))
    {
        value = juce::jmin ((juce::int64)INT_MAX + 1, value * 10 + (*p - '0'));
        ++p;
    }
    if (negative)
        value = -value;
    return (int)juce::jlimit ((juce::int64)INT_MIN, (juce::int64)INT_MAX, value);
}

constexpr const char* scaleAttribute = "editorUiScalePercent";
constexpr const char* gainStripAttribute = "showMainFilterGainUi";
constexpr const char* resonanceAttribute = "showMainResonanceUi";
constexpr const char* tooltipsAttribute = "pluginGlobalTooltipsEnabled";
constexpr const char* autoGainAttribute = "autoGainModeIndex";
constexpr const char* clipModeAttribute = "outputClipModeIndex";

// An upper bound of the element nesting: every start tag opens a level, every end tag
// and every "/>" closes one.
int xmlNestingDepth (const juce::String& text)
{
    int depth = 0, deepest = 0;
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (previous == '<')
        {
            if (c == '/')
                depth = juce::jmax (0, depth - 1);
            else if (c != '?' && c != '!')
                deepest = juce::jmax (deepest, ++depth);
        }
        else if (previous == '/' && c == '>')
        {
            depth = juce::jmax (0, depth - 1);
        }
        previous = c;
    }
    return deepest;
}

bool referencesAreWellFormed (const juce::String& text)
{
    // JUCE's XmlDocument mishandles references it does not expect: an unknown entity name
    // comes back as text and, when it starts with '<', is parsed again as elements (and read
    // past its end when it ends in an unfinished reference); a hexadecimal reference cut off
    // by the end of the text makes it step past that end. Without a document type, a
    // well-formed file holds only the five predefined entities and character references,
    // each closed by ';' (JUCE reads the predefined names in any case).
    static constexpr const char* predefined[] = { "amp;", "quot;", "apos;", "lt;", "gt;" };
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p != '&')
            continue;
        ++p;
        if (*p == '#')
        {
            ++p;
            const bool hex = *p == 'x' || *p == 'X';
            if (hex)
                ++p;
            int digits = 0;
            for (; hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : (*p >= '0' && *p <= '9'); ++p)
                ++digits;
            if (digits == 0 || *p != ';')
                return false;
            continue; // p is on the ';'
        }
        bool known = false;
        for (const auto* name : predefined)
        {
            const auto length = (int) std::strlen (name);
            if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
            {
                p += length - 1; // on the ';'
                known = true;
                break;
            }
        }
        if (! known)
            return false;
    }
    return true;
}

int choiceIndexOf (const TarnwellAudioProcessor& processor, const char* parameterId)
{
    if (auto* parameter = processor.parameterState.getParameter (parameterId))
        return juce::roundToInt (parameter->convertFrom0to1 (parameter->getValue()));
    return 0;
}
} // namespace

juce::String toXmlText (const ProgramUiDefaults& d)
{
    juce::XmlElement root (rootTag);
    root.setAttribute (scaleAttribute, d.editorUiScalePercent);
    root.setAttribute (gainStripAttribute, d.showMainFilterGainUi ? "1" : "0");
    root.setAttribute (resonanceAttribute, d.showMainResonanceUi ? "1" : "0");
    root.setAttribute (tooltipsAttribute, d.globalTooltipsEnabled ? "1" : "0");
    root.setAttribute (autoGainAttribute, d.autoGainModeIndex);
    root.setAttribute (clipModeAttribute, d.outputClipModeIndex);
    return root.toString(); // JUCE's default format: declaration, "\r\n", lines wrapped at 60
}

bool attributeIsTrue (const juce::String& value)
{
    const auto first = value.trimStart()[0];
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}

ParseOutcome parse (const juce::String& text, ProgramUiDefaults& out)
{
    // JUCE's XmlDocument expands the entities a document type declares.
    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return {false, "declares a document type"};
    if (xmlNestingDepth (text) > maxSettingsNestingDepth)
        return {false, "nested too deeply"};
    // JUCE's XmlDocument loops for ever on a processing instruction followed by text
    // inside an element; the file holds none but its leading declaration.
    if (const auto firstInstruction = text.indexOf ("<?");
        text.indexOf (firstInstruction + 2, "<?") >= 0 ||
        (firstInstruction >= 0 && text.substring (0, firstInstruction).trim().isNotEmpty()))
        return {false, "holds a processing instruction"};

    if (! referencesAreWellFormed (text))
        return {false, "holds a reference that is not a character"};

    juce::XmlDocument document (text);
    const auto root = document.getDocumentElement();
    if (root == nullptr)
    {
        const auto error = document.getLastParseError();
        return {false, error.isNotEmpty() ? "not valid XML: " + error : juce::String ("not valid XML")};
    }
    if (root->getTagName() != rootTag) // exact: XmlElement::hasTagName ignores case
        return {false, "its root element is not " + juce::String (rootTag)};

    ProgramUiDefaults d;
    d.editorUiScalePercent = sanitiseUiScalePercent (leadingInteger (root->getStringAttribute (scaleAttribute), 100));
    d.showMainFilterGainUi = attributeIsTrue (root->getStringAttribute (gainStripAttribute));
    d.showMainResonanceUi = attributeIsTrue (root->getStringAttribute (resonanceAttribute));
    d.globalTooltipsEnabled = attributeIsTrue (root->getStringAttribute (tooltipsAttribute));
    d.autoGainModeIndex = leadingInteger (root->getStringAttribute (autoGainAttribute), 0);
    d.outputClipModeIndex = leadingInteger (root->getStringAttribute (clipModeAttribute), 0);
    out = d;
    return {true, {}};
}

ProgramUiDefaults fromEditor (const EditorPreferences& preferences, const TarnwellAudioProcessor& processor)
{
    ProgramUiDefaults d;
    d.editorUiScalePercent = preferences.editorUiScalePercent;
    d.showMainFilterGainUi = preferences.showMainFilterGainUi;
    d.showMainResonanceUi = preferences.showMainResonanceUi;
    d.globalTooltipsEnabled = preferences.globalTooltipsEnabled;
    d.autoGainModeIndex = choiceIndexOf (processor, ParamIds::autoGainMode);
    d.outputClipModeIndex = choiceIndexOf (processor, ParamIds::outputClipMode);
    return d;
}

void applyChoicesToEngine (TarnwellAudioProcessor& processor, const ProgramUiDefaults& d)
{
    auto setChoice = [&processor] (const char* id, int index)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameterState.getParameter (id));
        if (choice == nullptr || choice->choices.isEmpty())
            return;
        const auto clamped = juce::jlimit (0, choice->choices.size() - 1, index);
        choice->setValueNotifyingHost (choice->convertTo0to1 ((float)clamped));
    };
    setChoice (ParamIds::autoGainMode, d.autoGainModeIndex);
    setChoice (ParamIds::outputClipMode, d.outputClipModeIndex);
}

void applyToPreferences (const ProgramUiDefaults& d, EditorPreferences& preferences)
{
    preferences.editorUiScalePercent = sanitiseUiScalePercent (d.editorUiScalePercent);
    preferences.showMainFilterGainUi = d.showMainFilterGainUi;
    preferences.showMainResonanceUi = d.showMainResonanceUi;
    preferences.globalTooltipsEnabled = d.globalTooltipsEnabled;
}
} // namespace ProgramUiDefaultsXml
