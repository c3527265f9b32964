/*
 * Exercises the settings layer that keeps the per-user preset library as one-line JSON, the
 * program defaults as XML, and the editor state child that carries the same list in the engine's
 * parameter tree. Each test prepares files in the fixture's app-data folder with helpers such as
 * writeJson, writeXml and saveList. It then runs a load or save through SettingsFiles,
 * PresetLibrary, SettingsJson or EditorStateTree, and checks the status, the bytes left on disk
 * and what the engine received. Most tests loop over a table of cases under SCOPED_TRACE, so a
 * failure names its case.
 */
#include "SettingsFilesTestSupport.h"

#include "../FilePermissions.h"
#include "../FileSizeLimit.h"
#include "engine/Parameters.h"
#include "engine/PluginState.h"
#include "engine/TarnwellAudioProcessor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

//==============================================================================
TEST_F (SettingsFilesTest, TheFolderIsJucesPerUserFolderFromHome)
{
    // The default folder and the two file paths built from it must match the fixture's expected
    // locations exactly, so any change to where settings live shows up here before the tests that
    // read or write those files.
    EXPECT_EQ (SettingsFiles::defaultAppDataFolder(), appData);
    SettingsFiles files (SettingsFiles::defaultAppDataFolder(), migrator);
    EXPECT_EQ (files.settingsPresetsFile(), jsonFile());
    EXPECT_EQ (files.programUiDefaultsFile(), xmlFile());
    // The legacy folder is two fixed levels below appData; the migration tests build the same path
    // by hand, so both must change together.
    EXPECT_EQ (files.legacySettingsFolder(), appData.getChildFile ("VelmontSound").getChildFile ("Quillet"));
}

// A first start with no files on disk must write both files in a fixed byte layout, leave no
// temporary file behind, and read its own output back on the next start.
TEST_F (SettingsFilesTest, FreshStartWritesTheExactFiles)
{
    TarnwellAudioProcessor engine;
    SettingsFiles files (appData, migrator);
    // openAndCloseEditor runs a load followed by the closing save; the checks on disk below depend
    // on that save having written both files before it returns.
    const auto loaded = openAndCloseEditor (files, engine);

    // Eleven presets is the factory list on its own (JsonReaderEdgeCases counts user presets on
    // top of eleven); counter 1 and default preferences show nothing came from disk, matching the
    // two missing statuses.
    EXPECT_EQ (loaded.presets.size(), 11u);
    EXPECT_EQ (loaded.presetNameCounter, 1);
    EXPECT_EQ (loaded.preferences, EditorPreferences{});
    EXPECT_EQ (loaded.presetsFileStatus.code, SettingsFileStatus::Code::missing);
    EXPECT_EQ (loaded.defaultsFileStatus.code, SettingsFileStatus::Code::missing);

    const auto json = bytesOf (jsonFile());
    // Only a prefix is compared byte for byte: it fixes the key order and the single space after
    // each colon and comma, while float digits later in the line are compared after parsing.
    const juce::String prefix = "{\"presetNameCounter\": 1, \"presets\": [{\"name\": \"Default\", ";
    // Asserted before the prefix is read, so a file shorter than the prefix stops the test instead
    // of reading past the block's bytes.
    ASSERT_GT (json.getSize(), prefix.length());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*)json.getData(), (int)prefix.length()), prefix);
    EXPECT_NE ((uint8_t)json[0], 0xef); // no byte-order mark
    const auto jsonText = juce::String::fromUTF8 ((const char*)json.getData(), (int)json.getSize());
    // The whole library is one line with no line ends at all, and it closes the presets array and
    // the root object back to back.
    EXPECT_FALSE (jsonText.containsChar ('\n'));
    EXPECT_FALSE (jsonText.containsChar ('\r'));
    EXPECT_TRUE (jsonText.endsWith ("}]}"));

    // Numbers compare after parsing: JUCE 7 prints floats with more digits.
    const auto parsed = juce::JSON::parse (jsonText);
    // Element 0 is the factory "Default" preset named in the prefix; the assertion stops the test
    // if the first entry is not an object.
    auto* first = parsed["presets"][0].getDynamicObject();
    ASSERT_NE (first, nullptr);
    // The written decimal must parse to exactly the double value of the float 0.71f, so the writer
    // prints enough digits for an exact float round trip.
    EXPECT_EQ ((double)first->getProperty ("resonance"), (double)0.71f);
    // overlapSlope must appear as a JSON integer, not as a float such as 12.0, so it parses back
    // as an int var.
    EXPECT_EQ (first->getProperty ("overlapSlope").isInt(), true);
    // Each record holds these 21 keys in this order; the loop below collects the names in the
    // order the parsed object keeps them, so a reordered, missing or extra key in the writer fails
    // the comparison.
    const juce::StringArray keys{"name",        "lowCurve",     "highCurve",       "lowMidSplit",    "midHighSplit",
                                 "resonance",   "outputGain",   "highDisplayFreq", "lowOverlap",     "midOverlap",
                                 "highOverlap", "overlapSlope", "lowAttenuation",  "midAttenuation", "highAttenuation",
                                 "lowGain",     "midGain",      "highGain",        "filter",         "eqPower",
                                 "filterPower"};
    juce::StringArray written;
    for (const auto& property : first->getProperties())
        written.add (property.name.toString());
    EXPECT_EQ (written, keys);

    const auto xml = xmlFile().loadFileAsString();
    // The file opens with the XML declaration, then CRLF and a blank line, then the root element
    // whose first attribute is the UI scale.
    EXPECT_TRUE (xml.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ProgramUiDefaults "
                                 "editorUiScalePercent=\"100\""))
        << xml;
    EXPECT_FALSE (xml.replace ("\r\n", "").containsChar ('\n')); // every line end is "\r\n"
    // Attribute order and values are fixed too: booleans are written as 0 or 1 and the two choice
    // indices as plain integers.
    const auto element = juce::parseXML (xml);
    ASSERT_NE (element, nullptr);
    juce::StringArray attributes;
    for (int i = 0; i < element->getNumAttributes(); ++i)
        attributes.add (element->getAttributeName (i) + "=" + element->getAttributeValue (i));
    EXPECT_EQ (attributes,
               (juce::StringArray{"editorUiScalePercent=100", "showMainFilterGainUi=0", "showMainResonanceUi=0",
                                  "pluginGlobalTooltipsEnabled=0", "autoGainModeIndex=0", "outputClipModeIndex=0"}));

    // No temporary file is left beside the targets; the writers' lock file stays.
    juce::StringArray entries;
    // The folder is listed without recursion, files and folders alike, and sorted
    // case-sensitively, so exactly these three names must remain; any leftover temporary file or
    // folder adds an entry.
    for (const auto& entry : juce::RangedDirectoryIterator (settingsFolder(), false, "*",
                                                            juce::File::findFilesAndDirectories))
        entries.add (entry.getFile().getFileName());
    entries.sort (false);
    EXPECT_EQ (entries,
               (juce::StringArray{"program_ui_defaults.xml", "settings-presets.json", "settings-presets.lock"}));

    // A second start reads what the first wrote.
    const auto again = loadEditorSettings (files, juce::ValueTree ("Parameters"));
    EXPECT_EQ (again.presets, loaded.presets);
    EXPECT_EQ (again.presetsFileStatus.code, SettingsFileStatus::Code::ok);
}

TEST_F (SettingsFilesTest, JsonReaderEdgeCases)
{
    struct Case
    {
        const char* what;
        const char* json;
        // Presets expected beyond the eleven factory ones.
        size_t userPresets;
        int counter;
        // Expected pendingPresetIndex: the file's selectedPresetIndex, or -1 when the file has
        // none.
        int pending;
    };
    // Valid JSON with odd values must still load with status ok. For example a counter of 1e30
    // settles at 1000000, both -12 and null come back as 1, a presets array holding 5, "Club" and
    // one object yields one user preset, and unknown keys at either level are ignored.
    const Case cases[] = {
        {"counter 7 and no presets", R"({"presetNameCounter": 7, "presets": []})", 0, 7, -1},
        {"counter beyond the range", R"({"presetNameCounter": 1e30, "presets": []})", 0, 1000000, -1},
        {"negative counter", R"({"presetNameCounter": -12})", 0, 1, -1},
        {"null counter", R"({"presetNameCounter": null, "selectedPresetIndex": 4})", 0, 1, 4},
        {"presets holding a number, a string and one object", R"({"presets": [5, "Club", {"name": "Mine"}]})", 1, 1,
         -1},
        {"presets is a number", R"({"presets": 3})", 0, 1, -1},
        {"unknown keys", R"({"future": {"x": [1, 2]}, "presets": [{"name": "A", "colour": "red"}]})", 1, 1, -1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case overwrites the same file and builds a fresh SettingsFiles, so no case sees
        // state left by the one before.
        writeJson (c.json);
        SettingsFiles files (appData, migrator);
        const auto loaded = loadEditorSettings (files, juce::ValueTree ("Parameters"));
        EXPECT_EQ (loaded.presetsFileStatus.code, SettingsFileStatus::Code::ok);
        // Whatever the file holds, the factory presets stay in the loaded list and only object
        // records add to it.
        EXPECT_EQ (loaded.presets.size(), 11u + c.userPresets);
        EXPECT_EQ (loaded.presetNameCounter, c.counter);
        EXPECT_EQ (loaded.pendingPresetIndex, c.pending);

        // The file is rewritten with the factory presets and the counter.
        ASSERT_TRUE (saveList (files, loaded.presets, loaded.presetNameCounter).succeeded());
        PresetFileContents back;
        ASSERT_TRUE (files.loadSettingsPresets (back).succeeded());
        EXPECT_EQ (back.presets, loaded.presets);
        // The counter survives the round trip in its settled form: the 1e30 case writes 1000000
        // and reads 1000000 back.
        EXPECT_EQ (back.presetNameCounter, c.counter);
    }
}

// hasUnreadableNumber scans the raw text before JUCE's parser sees it and flags numbers that
// parser cannot take; the parse step must then refuse the same texts.
TEST_F (SettingsFilesTest, NumbersJucesParserCannotReadAreRefused)
{
    struct Case
    {
        const char* json;
        // True when the scan must refuse the text.
        bool refused;
    };
    // The cases set the scan's edges: 18 integer digits pass while 19 are refused, a long fraction
    // passes, eight exponent digits in 1e99999999 pass while 2E+123456789 is refused, and digits
    // inside a string of either quote style are not numbers.
    const Case cases[] = {
        {R"({"a": 123456789012345678})", false}, // 18 digits
        {R"({"a": 1234567890123456789})", true}, // 19 digits
        {R"({"a": -1234567890123456789.5})", true},
        {R"({"a": 0.00012345678901234567891})", false}, // long fractions are JUCE's own output
        {R"({"a": 1.5e1234567890123456789})", true},
        {R"({"a": "12345678901234567890"})", false}, // inside a string
        {R"({"a\"": "x\\", "b": 12345678901234567890})", true},
        {R"({"a": -)", true}, // a sign at the very end
        {R"({"a": -x})", true},
        {R"({"a": - 5, "b": "-"})", false},
        // The exponent's digits after its leading zeros fill an int: ten overflow it.
        {R"({"pe": -0E4704704004})", true},
        {R"({"a": 2E+123456789})", true},
        {R"({"a": 1e99999999})", false},
        {R"({"a": 1.5e-00000001})", false},
        {R"({"a": 1E5, "b": "e1234567890"})", false},
        // JUCE reads single-quoted strings too: a double quote inside one is text, and
        // what follows the string is read as values again.
        {R"({"a": ['x"', 12345678901234567890]})", true},
        {R"({"a": ['12345678901234567890', "'"]})", false},
        {R"({"a": 'it\'s', "b": 1234567890123456789})", true},
        // Right after a bracket or a comma, with a leading zero (found by fuzzing).
        {R"({"a": [[040737095510000000000000]]})", true},
        {R"({"a": [1,12345678901234567890]})", true},
        {R"({"a": [1,123456789012345678]})", false},
    };
    for (const auto& c : cases)
    {
        // The scan is checked on its own, then the same text goes through parse, which must fail
        // wherever the scan refuses, so parse relies on the scan.
        EXPECT_EQ (SettingsJson::hasUnreadableNumber (c.json), c.refused) << c.json;
        // What is not refused is safe to hand to JUCE (the sanitizer build checks this).
        PresetFileContents contents;
        const auto outcome = SettingsJson::parse (c.json, contents);
        // Accepted cases are only parsed, not judged: several of them, such as "- 5", are not
        // valid JSON for other reasons.
        if (c.refused)
        {
            EXPECT_FALSE (outcome.ok) << c.json;
        }
    }

    // Every number the writer prints passes.
    SettingsPreset tiny;
    // Values near the float limits and the largest counter make the writer print long exponents
    // and digit runs, and none may trip the scan, or a saved library could not be read back.
    tiny.lowCurve = 1.2345678e-5f;
    tiny.highCurve = 0.000123456789f;
    tiny.lowMidSplit = 3.4e38f;
    EXPECT_FALSE (SettingsJson::hasUnreadableNumber (SettingsJson::toJsonText ({tiny}, 1000000)));
}

// Raw file bytes must be well-formed text before any parser sees them: UTF-8 with overlong forms,
// surrogates, values past the last code point, truncated sequences, stray continuation bytes or
// zero bytes is refused, while UTF-16 with a byte-order mark is accepted unless it holds a lone
// surrogate.
TEST_F (SettingsFilesTest, OnlyWellFormedTextReachesTheParsers)
{
    // JUCE copies a string's raw bytes into room sized from its decoded characters: a
    // character in an overlong form overran that room when the defaults file was read.
    struct Case
    {
        const char* name;
        // The whole file content, not just the attribute text.
        std::vector<std::uint8_t> bytes;
        bool accepted;
    };
    // Wraps the bytes under test in the quoted value of an attribute on a minimal element, so only
    // those bytes vary between cases.
    auto text = [] (std::initializer_list<std::uint8_t> inner)
    {
        // Appended byte by byte: GCC 12 misreads vector::insert of a list as a read past it.
        std::vector<std::uint8_t> b { '<', 'a', ' ', 'x', '=', '"', ' ' };
        for (auto byte : inner)
            b.push_back (byte);
        for (auto byte : { '"', '/', '>' })
            b.push_back ((std::uint8_t)byte);
        return b;
    };
    const Case cases[] = {
        { "plain", text ({ 'o', 'k' }), true },
        { "three-byte character", text ({ 0xee, 0x92, 0x8d }), true },
        { "four-byte character", text ({ 0xf0, 0x9f, 0x8e, 0xa7 }), true },
        { "overlong four-byte form of U+E48D", text ({ 0xf0, 0x8e, 0x92, 0x8d }), false },
        { "overlong two-byte slash", text ({ 0xc0, 0xaf }), false },
        { "surrogate", text ({ 0xed, 0xa0, 0x80 }), false },
        { "above U+10FFFF", text ({ 0xf4, 0x90, 0x80, 0x80 }), false },
        { "truncated", text ({ 0xe2, 0x82 }), false },
        { "stray continuation byte", text ({ 0x80 }), false },
        { "zero byte", text ({ 'a', 0x00, 'b' }), false },
        { "UTF-16 with its byte-order mark", { 0xff, 0xfe, '<', 0, 'a', 0, '/', 0, '>', 0 }, true },
        { "UTF-16 with a lone surrogate", { 0xff, 0xfe, '<', 0, 0x00, 0xd8, '/', 0, '>', 0 }, false },
    };

    for (const auto& c : cases)
    {
        juce::String decoded;
        // decodeSettingsText fills decoded and reports whether the bytes were accepted; only the
        // verdict is compared here.
        EXPECT_EQ (decodeSettingsText (c.bytes.data(), c.bytes.size(), decoded).ok, c.accepted) << c.name;

        // Through the files too: a refused file is kept and reported, and nothing overruns.
        const auto file = settingsFolder().getChildFile ("program_ui_defaults.xml");
        file.getParentDirectory().createDirectory();
        file.replaceWithData (c.bytes.data(), c.bytes.size());
        // Built without the migrator, so no legacy move runs before this load.
        SettingsFiles files (appData);
        ProgramUiDefaults defaults;
        const auto status = files.loadProgramUiDefaults (defaults);
        // Only refused bytes have a fixed status: accepted ones still carry the root element "a",
        // which the XML reader refuses as a wrong root, so their status is not asserted.
        if (! c.accepted)
        {
            EXPECT_EQ (status.code, SettingsFileStatus::Code::unreadable) << c.name;
        }
    }
}

// presetFromVar fills a preset from one parsed record, converting each field on its own, so a bad
// value in one field never spoils the others.
TEST_F (SettingsFilesTest, RecordReaderDefaultsAndConversions)
{
    struct Case
    {
        const char* what;
        const char* record;
        juce::String name;
        float resonance;
        int slope;
        bool eqPower;
    };
    // Missing or null fields take their defaults (name "Preset", resonance 0.707, slope 12,
    // eqPower on); an empty name is kept, a number used as a name becomes its text, digit strings
    // read as numbers, a slope of 1e40 clamps to INT_MAX, and a float outside the float range
    // falls back to its default.
    const Case cases[] = {
        {"null name", R"({"name": null})", "Preset", 0.707f, 12, true},
        {"empty name", R"({"name": ""})", "", 0.707f, 12, true},
        {"no name", R"({"resonance": 1.5})", "Preset", 1.5f, 12, true},
        {"number as name", R"({"name": 42})", "42", 0.707f, 12, true},
        {"digits as numbers", R"({"name": "A", "resonance": "0.9", "overlapSlope": "18"})", "A", 0.9f, 18, true},
        {"null values", R"({"name": "A", "resonance": null, "overlapSlope": null, "eqPower": null})", "A", 0.707f, 12,
         true},
        {"huge slope saturates", R"({"name": "A", "overlapSlope": 1e40})", "A", 0.707f, INT_MAX, true},
        // Beyond the float range (here an infinity to JUCE's parser): the default, as for null.
        {"float beyond its range", R"({"name": "A", "resonance": -1.888e8804})", "A", 0.707f, 12, true},
        {"float just beyond its range", R"({"name": "A", "resonance": 3.5e38})", "A", 0.707f, 12, true},
        {"largest float", R"({"name": "A", "resonance": 3.4028234663852886e38})", "A", 3.4028234663852886e38f, 12, true},
        {"switch off", R"({"name": "A", "eqPower": false})", "A", 0.707f, 12, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto p = SettingsJson::presetFromVar (juce::JSON::parse (c.record));
        EXPECT_EQ (p.name, c.name);
        // EXPECT_FLOAT_EQ allows a few units in the last place, so "0.9" read from a string and
        // 0.9f need not be bit-identical.
        EXPECT_FLOAT_EQ (p.resonance, c.resonance);
        EXPECT_EQ (p.overlapSlope, c.slope);
        EXPECT_EQ (p.eqPower, c.eqPower);
    }
}

// Infinity and NaN have no JSON form, so the writer prints null and the reader puts each field's
// default back: resonance 0.707, lowOverlap 35 and midHighSplit 3000.
TEST_F (SettingsFilesTest, NonFiniteFloatsAreWrittenAsNullAndReadAsDefaults)
{
    // named's second value reappears as lowGain, as the last check here shows; it stays 0.5
    // because only the three non-finite fields are replaced.
    auto p = named ("Odd", 0.5f);
    p.resonance = std::numeric_limits<float>::infinity();
    p.lowOverlap = std::numeric_limits<float>::quiet_NaN();
    p.midHighSplit = -std::numeric_limits<float>::infinity();

    const auto text = SettingsJson::toJsonText ({p}, 3);
    EXPECT_TRUE (text.contains ("\"resonance\": null")) << text;
    EXPECT_TRUE (text.contains ("\"lowOverlap\": null"));
    EXPECT_TRUE (text.contains ("\"midHighSplit\": null"));

    PresetFileContents back;
    ASSERT_TRUE (SettingsJson::parse (text, back).ok);
    ASSERT_EQ (back.presets.size(), 1u);
    EXPECT_EQ (back.presets[0].resonance, 0.707f);
    EXPECT_EQ (back.presets[0].lowOverlap, 35.0f);
    EXPECT_EQ (back.presets[0].midHighSplit, 3000.0f);
    EXPECT_EQ (back.presets[0].lowGain, 0.5f);
}

// Twenty records with random values and awkward names (quote, backslash, newline, non-ASCII) must
// come back equal field by field after writing and parsing; seed 7 makes every run draw the same
// values.
TEST_F (SettingsFilesTest, RecordsSurviveAJsonRoundTripExactly)
{
    juce::Random random (7);
    SettingsPresetList list;
    for (int i = 0; i < 20; ++i)
    {
        SettingsPreset p;
        p.name = "Preset \"" + juce::String (i) + "\" \\ \n ü";
        p.lowCurve = random.nextFloat() * 2.0f - 1.0f;
        p.lowMidSplit = random.nextFloat() * 5000.0f;
        p.resonance = random.nextFloat() * 3.0f;
        p.highDisplayFreq = random.nextFloat() * 30000.0f;
        p.midOverlap = random.nextFloat() * 150.0f;
        // nextInt with a range draws from -100 up to 99, so negative slopes are covered.
        p.overlapSlope = random.nextInt ({-100, 100});
        p.highAttenuation = random.nextFloat() * 100.0f;
        p.filter = random.nextFloat() - 0.5f;
        p.filterPower = random.nextBool();
        list.push_back (p);
    }
    PresetFileContents back;
    ASSERT_TRUE (SettingsJson::parse (SettingsJson::toJsonText (list, 5), back).ok);
    EXPECT_EQ (back.presets, list);
    // The newline inside each name is written as an escape, so the text still has no raw line end.
    EXPECT_FALSE (SettingsJson::toJsonText (list, 5).containsChar ('\n'));
}

//==============================================================================
TEST_F (SettingsFilesTest, StateChildRoundTripOrderAndTolerances)
{
    // write puts the editor state into a "SettingsPresets" child of the parameter tree, with its
    // properties in a fixed order and one child per preset, and read must restore it exactly;
    // hand-made children then show what the reader tolerates.
    EditorStateChild state;
    state.presets = {named ("A", 0.1f), named ("", 0.2f)};
    state.presetNameCounter = 9;
    state.selectedPresetIndex = 1;
    state.preferences.globalTooltipsEnabled = true;
    state.preferences.editorUiScalePercent = 200;
    state.preferences.presetFilesFolder = "/tmp/x";
    state.midiLearnActive = true;

    juce::ValueTree parameters ("Parameters");
    // A PARAM sibling is present, so the state child has to be found by type among other children.
    parameters.appendChild (juce::ValueTree ("PARAM"), nullptr);
    EditorStateTree::write (parameters, state);

    const auto child = parameters.getChildWithName ("SettingsPresets");
    ASSERT_TRUE (child.isValid());
    juce::StringArray order;
    for (int i = 0; i < child.getNumProperties(); ++i)
        order.add (child.getPropertyName (i).toString());
    EXPECT_EQ (order, (juce::StringArray{"presetNameCounter", "globalTooltipsEnabled", "showMainFilterGainUi",
                                         "showMainResonanceUi", "editorUiScalePercent", "presetFilesFolder",
                                         "motionRecFilesFolder", "midiLearnActive", "selectedPresetIndex"}));
    // Each preset child carries the same 21 fields as a JSON record, with resonance stored as a
    // double and overlapSlope as an int.
    EXPECT_EQ (child.getChild (0).getNumProperties(), 21);
    EXPECT_TRUE (child.getChild (0).getProperty ("resonance").isDouble());
    EXPECT_TRUE (child.getChild (0).getProperty ("overlapSlope").isInt());

    EditorStateChild back;
    ASSERT_TRUE (EditorStateTree::read (parameters, back));
    EXPECT_EQ (back.presets, state.presets); // the empty name is kept
    EXPECT_EQ (back.presetNameCounter, 9);
    EXPECT_EQ (back.selectedPresetIndex, 1);
    EXPECT_EQ (back.preferences, state.preferences);
    EXPECT_TRUE (back.midiLearnActive);

    // Hand-made children: a missing name is "Preset", other types are skipped, scale 150 is 100.
    juce::ValueTree odd ("SettingsPresets");
    // 150 is not an accepted scale and reads as 100, as in XmlReaderTolerances; the counter stored
    // as the string "77" is read as 77.
    odd.setProperty ("editorUiScalePercent", 150, nullptr);
    odd.setProperty ("presetNameCounter", "77", nullptr);
    odd.appendChild (juce::ValueTree ("Preset"), nullptr);
    // The "Other" child is skipped, so two presets remain: the nameless one, which reads as
    // "Preset", and withValue, whose slope "9" reads as the int 9.
    odd.appendChild (juce::ValueTree ("Other"), nullptr);
    juce::ValueTree withValue ("Preset");
    withValue.setProperty ("name", "X", nullptr);
    withValue.setProperty ("overlapSlope", "9", nullptr);
    odd.appendChild (withValue, nullptr);
    const auto read = EditorStateTree::fromValueTree (odd);
    ASSERT_EQ (read.presets.size(), 2u);
    EXPECT_EQ (read.presets[0].name, "Preset");
    EXPECT_EQ (read.presets[1].overlapSlope, 9);
    EXPECT_EQ (read.preferences.editorUiScalePercent, 100);
    EXPECT_EQ (read.presetNameCounter, 77);
    // Fields absent from the child take their defaults: no selected preset is -1 and learn mode is
    // off.
    EXPECT_EQ (read.selectedPresetIndex, -1);
    EXPECT_FALSE (read.midiLearnActive);
}

// Without a state child, the defaults file decides the engine's auto-gain and clip choices; with
// one, the child decides the learn mode and the file's choices are not applied.
TEST_F (SettingsFilesTest, TheStartHandsTheEngineTheLearnModeOrTheStoredChoices)
{
    SettingsFiles files (appData, migrator);
    // Written before either engine starts, so both branches see the same defaults file.
    writeXml ("<ProgramUiDefaults autoGainModeIndex=\"2\" outputClipModeIndex=\"1\"/>");

    // Without a state child the defaults file sets the two choices.
    TarnwellAudioProcessor fresh;
    openAndCloseEditor (files, fresh);
    EXPECT_EQ (fresh.cachedAutoGainMode.load(), 2);
    EXPECT_EQ (fresh.cachedClipMode.load(), 1);

    // A state child carries the learn mode; off also disarms a pending target.
    for (const bool learn : {true, false})
    {
        TarnwellAudioProcessor engine;
        // The engine starts in the opposite learn mode so the change after loading is visible, and
        // armMidiLearn leaves a pending target for the off case to clear.
        engine.setMidiLearnActive (!learn);
        engine.armMidiLearn (ParamIds::filter);
        EditorStateChild state;
        state.midiLearnActive = learn;
        // This write overload stores the child in the engine's own parameter tree, where
        // openAndCloseEditor finds it.
        EditorStateTree::write (engine, state);

        const auto loaded = openAndCloseEditor (files, engine);
        EXPECT_TRUE (loaded.stateHadChild);
        EXPECT_EQ (engine.midiLearnActive.load(), learn);
        if (!learn)
        {
            EXPECT_EQ (engine.midiLearnTarget.load(), -1);
        }
        // Stays 0 although the file says 2: with a child present, the file's choices do not reach
        // the engine.
        EXPECT_EQ (engine.cachedAutoGainMode.load(), 0); // the file is not read with a child
    }
}

// With two state children under one tree, read takes the first, and write leaves exactly one,
// placed after the PARAM child.
TEST_F (SettingsFilesTest, DuplicateStateChildrenReadTheFirstAndLeaveOne)
{
    juce::ValueTree parameters ("Parameters");
    EditorStateChild first, second;
    first.presets = {named ("First", 0)};
    second.presets = {named ("Second", 0)};
    parameters.appendChild (EditorStateTree::toValueTree (first), nullptr);
    parameters.appendChild (juce::ValueTree ("PARAM"), nullptr);
    parameters.appendChild (EditorStateTree::toValueTree (second), nullptr);

    EditorStateChild read;
    ASSERT_TRUE (EditorStateTree::read (parameters, read));
    EXPECT_EQ (read.presets[0].name, "First");

    EditorStateTree::write (parameters, second);
    int count = 0;
    for (const auto& c : parameters)
        count += c.hasType ("SettingsPresets") ? 1 : 0;
    EXPECT_EQ (count, 1);
    EXPECT_EQ (parameters.getNumChildren(), 2);
    // Index 1 means the surviving child follows PARAM, so the child that stood ahead of PARAM is
    // gone.
    EXPECT_TRUE (parameters.getChild (1).hasType ("SettingsPresets"));
}

//==============================================================================
TEST_F (SettingsFilesTest, XmlReaderTolerances)
{
    // The defaults reader settles loose values rather than refusing the file, and each loaded
    // choice must land in the engine's choice parameter with the same index.
    struct Case
    {
        const char* what;
        const char* attributes;
        int scale;
        bool gainStrip, tooltips;
        int autoGainIndex, clipIndex;
    };
    // Scale text " 200%" reads as 200 while 150 falls back to 100; "yes" and " True" are true,
    // "no", "0" and "false" are false; auto-gain index 9 ends at 4 and clip index 99999999999999
    // at 2, while -3 ends at 0; character references resolve to the expected 200 and true.
    const Case cases[] = {
        {"all missing", "", 100, false, false, 0, 0},
        {"scale 150", R"(editorUiScalePercent="150")", 100, false, false, 0, 0},
        {"scale 200 with text", R"(editorUiScalePercent=" 200%")", 200, false, false, 0, 0},
        {"yes", R"(showMainFilterGainUi="yes" pluginGlobalTooltipsEnabled=" True")", 100, true, true, 0, 0},
        {"no", R"(showMainFilterGainUi="no" pluginGlobalTooltipsEnabled="0")", 100, false, false, 0, 0},
        {"false", R"(showMainFilterGainUi="false")", 100, false, false, 0, 0},
        {"index beyond", R"(autoGainModeIndex="9" outputClipModeIndex="2")", 100, false, false, 4, 2},
        {"negative index", R"(autoGainModeIndex="-3" outputClipModeIndex="99999999999999")", 100, false, false, 0, 2},
        {"character references", R"(editorUiScalePercent="&#50;&#x30;0" showMainFilterGainUi="&#X31;&amp;&LT;&gt;&quot;&apos;")",
         200, true, false, 0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case writes a full document with a declaration and an LF line end, so only the
        // root's attributes differ.
        writeXml (juce::String ("<?xml version=\"1.0\"?>\n<ProgramUiDefaults ") + c.attributes + "/>");
        SettingsFiles files (appData, migrator);
        TarnwellAudioProcessor engine;
        // The engine's tree holds no state child, so the defaults file is read, as
        // defaultsFileRead confirms.
        const auto loaded = loadEditorSettings (files, engine.parameterState.state);
        ASSERT_EQ (loaded.defaultsFileStatus.code, SettingsFileStatus::Code::ok);
        ASSERT_TRUE (loaded.defaultsFileRead);
        EXPECT_EQ (loaded.preferences.editorUiScalePercent, c.scale);
        EXPECT_EQ (loaded.preferences.showMainFilterGainUi, c.gainStrip);
        EXPECT_EQ (loaded.preferences.globalTooltipsEnabled, c.tooltips);

        // The loaded choices go to the engine's parameters, and fromEditor reads the index back
        // from the engine, so the expected index must hold both in the parameter and in what would
        // be written out.
        ProgramUiDefaultsXml::applyChoicesToEngine (engine, loaded.programUiDefaults);
        auto* autoGain =
            dynamic_cast<juce::AudioParameterChoice*> (engine.parameterState.getParameter (ParamIds::autoGainMode));
        auto* clip =
            dynamic_cast<juce::AudioParameterChoice*> (engine.parameterState.getParameter (ParamIds::outputClipMode));
        EXPECT_EQ (autoGain->getIndex(), c.autoGainIndex);
        EXPECT_EQ (clip->getIndex(), c.clipIndex);
        EXPECT_EQ (ProgramUiDefaultsXml::fromEditor (loaded.preferences, engine).autoGainModeIndex, c.autoGainIndex);
    }
}

// A document that is not a usable defaults file must change nothing: status unreadable with a
// message, preferences left at their defaults, and the file's bytes copied to an "(unreadable)"
// backup by the closing save.
TEST_F (SettingsFilesTest, XmlFilesThatAreRefusedChangeNothingAndAreKept)
{
    // The documents cover a wrong root name, the right name in the wrong case, a DOCTYPE declaring
    // nested entities, plain and blank text, processing instructions, cut-off or unterminated
    // character references, unknown entities and a bare ampersand.
    const char* documents[] = {
        "<?xml version=\"1.0\"?>\n<OtherRoot editorUiScalePercent=\"200\"/>",
        "<programuidefaults editorUiScalePercent=\"200\"/>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE ProgramUiDefaults [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
        "<ProgramUiDefaults editorUiScalePercent=\"200\" showMainFilterGainUi=\"&b;\"/>",
        "editorUiScalePercent=200",
        " ",
        // A processing instruction followed by text inside the element sends JUCE's
        // parser round in circles for ever.
        "<ProgramUiDefaults editorUiScalePercent=\"200\"><?x?>a</ProgramUiDefaults>",
        "<?xml version=\"1.0\"?>\n<ProgramUiDefaults editorUiScalePercent=\"200\"/>\n<?x?>",
        // A hexadecimal character reference cut off by the end of the text sends JUCE's
        // parser past the end of it; one not closed by ';' is not well-formed anywhere.
        "<ProgramUiDefaults editorUiScalePercent=\"200\">&#x4e",
        "<ProgramUiDefaults editorUiScalePercent=\"200\">&#X</ProgramUiDefaults>",
        "<ProgramUiDefaults editorUiScalePercent=\"2&#x30 0\"/>",
        "<ProgramUiDefaults editorUiScalePercent=\"2&#48 0\"/>",
        // An unknown entity comes back from JUCE's parser as its own name and, starting
        // with '<', is parsed as elements: here past the end of that name.
        "<ProgramUiDefaults editorUiScalePercent=\"200\">&<g>&#x4e;</ProgramUiDefaults>",
        "<ProgramUiDefaults editorUiScalePercent=\"200\" showMainFilterGainUi=\"&one;\"/>",
        "<ProgramUiDefaults editorUiScalePercent=\"200\">a & b</ProgramUiDefaults>",
    };
    for (auto* document : documents)
    {
        SCOPED_TRACE (document);
        writeXml (document);
        const auto before = bytesOf (xmlFile());
        SettingsFiles files (appData, migrator);
        TarnwellAudioProcessor engine;
        const auto loaded = openAndCloseEditor (files, engine);
        EXPECT_EQ (loaded.defaultsFileStatus.code, SettingsFileStatus::Code::unreadable);
        EXPECT_TRUE (loaded.defaultsFileStatus.message.isNotEmpty());
        EXPECT_FALSE (loaded.defaultsFileRead);
        EXPECT_EQ (loaded.preferences, EditorPreferences{});

        // The backup sits beside the file under a fixed name and holds the bytes exactly as they
        // were before the load.
        const auto backup = xmlFile().getSiblingFile ("program_ui_defaults (unreadable).xml");
        ASSERT_TRUE (backup.existsAsFile());
        EXPECT_EQ (bytesOf (backup), before);
        // Deleted so the next case gets the same backup name instead of a numbered one, which
        // ASecondUnreadableFileGetsItsOwnBackupName shows would follow otherwise.
        backup.deleteFile();
    }
}

//==============================================================================
TEST_F (SettingsFilesTest, LegacyFilesMoveOncePerProcess)
{
    // The first load moves the two known files out of the legacy folder into the new one and
    // leaves other files and the folder itself; the migrator remembers that it ran and moves
    // nothing later.
    const auto legacy = appData.getChildFile ("VelmontSound").getChildFile ("Quillet");
    ASSERT_TRUE (legacy.createDirectory());
    ASSERT_TRUE (legacy.getChildFile ("settings-presets.json").replaceWithText (R"({"presets": [{"name": "Old"}]})"));
    ASSERT_TRUE (legacy.getChildFile ("program_ui_defaults.xml")
                     .replaceWithText ("<ProgramUiDefaults editorUiScalePercent=\"200\"/>"));
    ASSERT_TRUE (legacy.getChildFile ("other.txt").replaceWithText ("stays"));

    SettingsFiles files (appData, migrator);
    const auto loaded = loadEditorSettings (files, juce::ValueTree ("Parameters"));
    // userNames lists the presets beyond the factory ones, so "Old" is the legacy file's preset,
    // and scale 200 came from the legacy XML.
    EXPECT_EQ (userNames (loaded.presets), (std::vector<juce::String>{"Old"}));
    EXPECT_EQ (loaded.preferences.editorUiScalePercent, 200);
    EXPECT_TRUE (jsonFile().existsAsFile());
    EXPECT_TRUE (xmlFile().existsAsFile());
    EXPECT_FALSE (legacy.getChildFile ("settings-presets.json").exists());
    EXPECT_TRUE (legacy.getChildFile ("other.txt").existsAsFile());
    EXPECT_TRUE (legacy.isDirectory());

    // A legacy file that appears later in the same process is not moved.
    jsonFile().deleteFile();
    // With the new file deleted, the next load depends on the migrator alone: a second move would
    // leave the file in place and read as ok instead of missing.
    ASSERT_TRUE (legacy.getChildFile ("settings-presets.json").replaceWithText (R"({"presets": []})"));
    SettingsFiles later (appData, migrator);
    PresetFileContents contents;
    EXPECT_EQ (later.loadSettingsPresets (contents).code, SettingsFileStatus::Code::missing);
    EXPECT_TRUE (legacy.getChildFile ("settings-presets.json").existsAsFile());
    // The migrator already ran, so another call reports false and moves nothing.
    EXPECT_FALSE (migrator.migrateOnce (appData));
}

// A move does not replace a file already in the new folder: that legacy JSON stays where it is,
// while the XML, which had no counterpart, is moved.
TEST_F (SettingsFilesTest, LegacyMoveKeepsAnExistingNewFile)
{
    const auto legacy = appData.getChildFile ("VelmontSound").getChildFile ("Quillet");
    ASSERT_TRUE (legacy.createDirectory());
    ASSERT_TRUE (legacy.getChildFile ("settings-presets.json").replaceWithText ("legacy json"));
    ASSERT_TRUE (legacy.getChildFile ("program_ui_defaults.xml").replaceWithText ("legacy xml"));
    writeJson ("new json");

    // The first call on this migrator returns true even though one of the two files was left in
    // place.
    EXPECT_TRUE (migrator.migrateOnce (appData));
    EXPECT_EQ (jsonFile().loadFileAsString(), "new json");
    EXPECT_EQ (legacy.getChildFile ("settings-presets.json").loadFileAsString(), "legacy json");
    EXPECT_EQ (xmlFile().loadFileAsString(), "legacy xml");
    EXPECT_FALSE (legacy.getChildFile ("program_ui_defaults.xml").exists());
}

//==============================================================================
// Each fault these guard against loses a preset or a file the user made.

TEST_F (SettingsFilesTest, APresetFromAnotherProjectSurvivesRestoringAnotherState)
{
    // Restoring a project's state must not lose presets held by the per-user file or by the state:
    // names from both are merged, the loaded list takes the state's values for a shared name, and
    // the file keeps its own record.
    SettingsFiles files (appData, migrator);

    // Project A saves "Club"; it reaches the per-user file and A's state.
    TarnwellAudioProcessor projectA;
    openAndCloseEditor (files, projectA);
    {
        auto loaded = loadEditorSettings (files, projectA.parameterState.state);
        loaded.presets.push_back (named ("Club", 0.4f));
        // Saved with counter 2, after A's closing save wrote the factory-only library.
        ASSERT_TRUE (saveList (files, loaded.presets, 2).succeeded());
    }

    // Project B's state was saved earlier with its own preset "Techno" and a stale "Club".
    TarnwellAudioProcessor projectB;
    EditorStateChild stateB;
    stateB.presets = SettingsPresets::makeFactorySettingsPresets();
    stateB.presets.push_back (named ("Techno", 0.1f));
    stateB.presets.push_back (named ("Club", 0.9f));
    auto treeB = projectB.parameterState.state;
    // treeB is a handle to B's parameter tree, so write puts the child into projectB itself.
    EditorStateTree::write (treeB, stateB);

    const auto loaded = openAndCloseEditor (files, projectB);
    EXPECT_EQ (userNames (loaded.presets), (std::vector<juce::String>{"Techno", "Club"}));
    // Club in the list is B's stale copy with 0.9, not the file's 0.4: the loaded state's values
    // win in memory.
    EXPECT_EQ (loaded.presets[(size_t)SettingsPresets::indexOfSettingsPreset (loaded.presets, "Club")].lowGain, 0.9f);

    // A state with an empty "SettingsPresets" child keeps the file's presets too. The
    // library took in B's own "Techno" behind its "Club", which kept its values.
    TarnwellAudioProcessor projectC;
    auto treeC = projectC.parameterState.state;
    // An empty child still counts as a state child but holds no presets, so the file's list must
    // come through rather than an empty one.
    treeC.appendChild (juce::ValueTree ("SettingsPresets"), nullptr);
    const auto loadedC = openAndCloseEditor (files, projectC);
    EXPECT_EQ (userNames (loadedC.presets), (std::vector<juce::String>{"Club", "Techno"}));

    PresetFileContents onDisk;
    ASSERT_TRUE (files.loadSettingsPresets (onDisk).succeeded());
    // On disk, Techno was added after Club and Club still holds A's 0.4: B's load and save took in
    // B's new name without overwriting the record the file already had.
    EXPECT_EQ (userNames (onDisk.presets), (std::vector<juce::String>{"Club", "Techno"}));
    EXPECT_EQ (onDisk.presets[(size_t)SettingsPresets::indexOfSettingsPreset (onDisk.presets, "Club")].lowGain, 0.4f);
}

// Each PresetLibrary saves an edit by merging it with what the shared file holds at that moment,
// so neither deck drops presets the other saved in between.
TEST_F (SettingsFilesTest, TwoInstancesSavingInTurnKeepEachOthersPresets)
{
    // Two decks, each with its own editor, share the per-user file.
    SettingsFiles deckA (appData, migrator), deckB (appData, migrator);
    PresetLibrary deckBLibrary (deckB);
    PresetLibrary deckALibrary (deckA);
    TarnwellAudioProcessor engineA, engineB;
    auto listA = openAndCloseEditor (deckA, engineA).presets;
    auto listB = loadEditorSettings (deckB, engineB).presets;
    // Each deck keeps its own counter, passed by reference into saveEdit.
    int counterA = 1, counterB = 1;

    using SettingsPresets::PresetEdit;
    listA.push_back (named ("Club", 0.1f));
    ASSERT_EQ (deckALibrary.saveEdit (PresetEdit::store (listA.back()), listA, counterA).code,
               SettingsFileStatus::Code::ok);

    listB.push_back (named ("House", 0.2f));
    // Deck B has not seen Club yet; its save merges A's record from the file, so listChanged is
    // true and B's list gains Club after House.
    const auto savedB = deckBLibrary.saveEdit (PresetEdit::store (listB.back()), listB, counterB);
    ASSERT_EQ (savedB.code, SettingsFileStatus::Code::ok);
    EXPECT_TRUE (savedB.listChanged);
    EXPECT_EQ (userNames (listB), (std::vector<juce::String>{"House", "Club"}));

    // Deck A overwrites "Club"; deck B, which left it alone, renames "House" and saves.
    auto& clubA = listA[(size_t)SettingsPresets::indexOfSettingsPreset (listA, "Club")];
    const auto clubBefore = clubA;
    clubA.lowGain = 0.7f;
    // The overwrite edit carries the record as it was before the change, which lets the library
    // compare it with what is on disk.
    ASSERT_TRUE (deckALibrary.saveEdit (PresetEdit::overwrite (clubA, clubBefore), listA, counterA).succeeded());
    auto& houseB = listB[(size_t)SettingsPresets::indexOfSettingsPreset (listB, "House")];
    houseB.name = "Home";
    // The rename edit carries the old name "House", so the record is found in the file and renamed
    // where it stands.
    ASSERT_TRUE (deckBLibrary.saveEdit (PresetEdit::rename ("House", houseB), listB, counterB).succeeded());

    PresetFileContents onDisk;
    SettingsFiles reader (appData, migrator);
    ASSERT_EQ (reader.loadSettingsPresets (onDisk).code, SettingsFileStatus::Code::ok);
    // The rename keeps the preset's place in the file.
    EXPECT_EQ (userNames (onDisk.presets), (std::vector<juce::String>{"Club", "Home"}));
    EXPECT_EQ (onDisk.presets[(size_t)SettingsPresets::indexOfSettingsPreset (onDisk.presets, "Club")].lowGain, 0.7f);

    // Deck B still shows the "Club" it read: its delete leaves deck A's newer record, says so
    // and shows it; deleted again, it goes.
    const auto kept = deckBLibrary.saveEdit (deleteFrom (listB, "Club"), listB, counterB);
    ASSERT_TRUE (kept.succeeded());
    EXPECT_TRUE (kept.message.contains ("was not deleted")) << kept.message;
    ASSERT_EQ (reader.loadSettingsPresets (onDisk).code, SettingsFileStatus::Code::ok);
    EXPECT_EQ (lowGainOf (onDisk.presets, "Club"), 0.7f);
    EXPECT_EQ (lowGainOf (listB, "Club"), 0.7f);
    // B's list now matches the file, so the second delete goes through.
    ASSERT_TRUE (deckBLibrary.saveEdit (deleteFrom (listB, "Club"), listB, counterB).succeeded());
    ASSERT_EQ (reader.loadSettingsPresets (onDisk).code, SettingsFileStatus::Code::ok);
    EXPECT_EQ (userNames (onDisk.presets), (std::vector<juce::String>{"Home"}));
}

// A JSON library that cannot be read must be left byte for byte: loading reports unreadable and
// falls back to the factory list, and the next save first copies the old bytes to
// "settings-presets (unreadable).json".
TEST_F (SettingsFilesTest, AnUnreadableJsonFileIsKeptByteForByte)
{
    struct Case
    {
        const char* what;
        juce::String text;
    };
    // The cases cover a cut-off document, a trailing comma, an array root, 300000 nested brackets,
    // the same after a single-quoted string holding a double quote, a 20-digit number and bytes
    // that are not UTF-8; the last case's empty text marks it for raw writing below.
    const Case cases[] = {
        {"half-written", R"({"presets": [)"},
        {"typo", R"({"presetNameCounter": 3, "presets": [{"name": "Mine",}])"},
        {"not an object", R"([{"name": "Mine"}])"},
        {"deeply nested", juce::String::repeatedString ("[", 300000)},
        // A double quote inside a single-quoted string does not hide the nesting after it.
        {"deeply nested after a quote", "['\"', " + juce::String::repeatedString ("[", 300000)},
        {"a number too long for the parser", R"({"presetNameCounter": 55555555555555555555, "presets": []})"},
        {"latin-1 bytes", juce::String()},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // An empty text selects the Latin-1 case, whose byte is written raw instead of through
        // writeJson's juce::String.
        if (c.text.isEmpty())
        {
            ASSERT_TRUE (settingsFolder().createDirectory());
            const char raw[] = "{\"presets\": [{\"name\": \"Caf\xe9\"}]}";
            // sizeof minus one leaves out the array's terminating zero, so the file holds only the
            // JSON bytes.
            ASSERT_TRUE (jsonFile().replaceWithData (raw, sizeof (raw) - 1));
        }
        else
        {
            writeJson (c.text);
        }
        const auto before = bytesOf (jsonFile());

        SettingsFiles files (appData, migrator);
        TarnwellAudioProcessor engine;
        auto loaded = loadEditorSettings (files, engine.parameterState.state);
        EXPECT_EQ (loaded.presetsFileStatus.code, SettingsFileStatus::Code::unreadable);
        // The message must name the file, so the user can find what was kept.
        EXPECT_TRUE (loaded.presetsFileStatus.message.contains ("settings-presets.json"));
        EXPECT_EQ (bytesOf (jsonFile()), before); // reading changed nothing
        EXPECT_EQ (loaded.presets.size(), 11u);

        const auto saved = saveList (files, loaded.presets, loaded.presetNameCounter);
        EXPECT_EQ (saved.code, SettingsFileStatus::Code::ok);
        EXPECT_TRUE (saved.message.contains ("could not be read")) << saved.message;
        ASSERT_TRUE (saved.backupFile.existsAsFile());
        EXPECT_EQ (saved.backupFile.getFileName(), "settings-presets (unreadable).json");
        EXPECT_EQ (bytesOf (saved.backupFile), before);

        // The new file reads; a later save writes over it without another backup.
        PresetFileContents fresh;
        // The file the save wrote reads as ok; the next save, with nothing unreadable to keep,
        // leaves backupFile as an empty juce::File.
        EXPECT_EQ (files.loadSettingsPresets (fresh).code, SettingsFileStatus::Code::ok);
        EXPECT_EQ (saveList (files, fresh.presets, 1).backupFile, juce::File());
        // Deleted so the next case's backup gets the unnumbered name again.
        saved.backupFile.deleteFile();
    }
}

// While a first backup exists, a second unreadable file is backed up under the same name with " 2"
// before the extension, and the first backup keeps its contents.
TEST_F (SettingsFilesTest, ASecondUnreadableFileGetsItsOwnBackupName)
{
    SettingsFiles files (appData, migrator);
    writeJson ("first broken");
    const auto one = saveList (files, {}, 1);
    writeJson ("second broken");
    const auto two = saveList (files, {}, 1);
    EXPECT_EQ (one.backupFile.loadFileAsString(), "first broken");
    EXPECT_EQ (two.backupFile.loadFileAsString(), "second broken");
    EXPECT_EQ (two.backupFile.getFileName(), "settings-presets (unreadable) 2.json");
}

TEST_F (SettingsFilesTest, AFileOverTheLimitIsRefusedUnread)
{
    // A valid document padded with white space beyond the cap.
    writeJson (R"({"presets": [{"name": "Big"}]})" + juce::String::repeatedString (" ", (int)maxSettingsFileBytes));
    const auto before = bytesOf (jsonFile());

    SettingsFiles files (appData, migrator);
    PresetFileContents contents;
    const auto status = files.loadSettingsPresets (contents);
    EXPECT_EQ (status.code, SettingsFileStatus::Code::unreadable);
    // The message states the cap as "16 MiB"; changing maxSettingsFileBytes means changing that
    // text as well.
    EXPECT_TRUE (status.message.contains ("16 MiB")) << status.message;
    // Refused before reading, so contents stays empty rather than holding "Big".
    EXPECT_TRUE (contents.presets.empty());

    const auto saved = saveList (files, SettingsPresets::makeFactorySettingsPresets(), 1);
    // The save keeps the oversized file as a backup, like any other unreadable file.
    EXPECT_EQ (bytesOf (saved.backupFile), before);
}

// A save that cannot finish must leave the previous file whole and report writeFailed; a process
// file size limit makes the writes fail partway.
TEST_F (SettingsFilesTest, AFailedWriteLeavesTheOldFileWholeAndIsReported)
{
    SettingsFiles files (appData, migrator);
    PresetLibrary library (files);
    // Known contents go on disk first: one preset with counter 4, plus a defaults file with
    // default values.
    ASSERT_TRUE (saveList (files, {named ("Keep", 0.25f)}, 4).succeeded());
    ASSERT_TRUE (files.saveProgramUiDefaults ({}).succeeded());
    const auto jsonBefore = bytesOf (jsonFile());
    const auto xmlBefore = bytesOf (xmlFile());

    // The write runs out of room: the process may not grow a file beyond 200 bytes.
    SettingsFileStatus json, xml;
    {
        // The limit holds only inside this block; isActive confirms it took effect, since
        // otherwise the JSON write would not fail.
        ScopedFileSizeLimit limit (200);
        ASSERT_TRUE (limit.isActive());
        // The eleven factory records are well over 200 bytes, so this write cannot fit.
        json = saveList (files, SettingsPresets::makeFactorySettingsPresets(), 5);
        ProgramUiDefaults wide;
        wide.editorUiScalePercent = 200;
        xml = files.saveProgramUiDefaults (wide); // about 200 bytes: may or may not fit
    }

    EXPECT_EQ (json.code, SettingsFileStatus::Code::writeFailed);
    EXPECT_TRUE (json.message.contains ("left as it was")) << json.message;
    EXPECT_EQ (bytesOf (jsonFile()), jsonBefore);
    // The XML may fit under the limit, so its bytes are compared only when its save failed.
    if (!xml.succeeded())
    {
        EXPECT_EQ (bytesOf (xmlFile()), xmlBefore);
    }

    // Nothing half-written is left beside the files.
    juce::Array<juce::File> leftovers;
    // Besides the lock file, only the two target files may remain; a temporary file left by the
    // failed write would raise the count above 2.
    for (const auto& entry : juce::RangedDirectoryIterator (settingsFolder(), false, "*", juce::File::findFiles))
        if (entry.getFile() != library.lockFile())
            leftovers.add (entry.getFile());
    EXPECT_EQ (leftovers.size(), 2);

    PresetFileContents back;
    ASSERT_EQ (files.loadSettingsPresets (back).code, SettingsFileStatus::Code::ok);
    // Counter 4 from the first save, not 5 from the failed one, shows the old library is what
    // reads back.
    EXPECT_EQ (back.presetNameCounter, 4);
}

// The library and the preferences, saved over, keep their permission bits: made readable to
// their owner alone, they stay so, also through a symbolic link. New files get what the
// umask leaves.
TEST_F (SettingsFilesTest, SavedOverFilesKeepTheirPermissions)
{
    using testing_support::permissionsOf;
    // Per case: whether the files exist before the save, whether the library is reached through a
    // symbolic link, their mode before, the umask during the save, and the mode expected after it.
    struct Case
    {
        const char* what;
        bool existing;
        bool throughLink;
        mode_t before;
        mode_t umask;
        mode_t after;
    };
    // Existing files keep their mode whatever the umask, as the 0666 case under umask 077 shows;
    // new files get 0666 less the umask, so 022 gives 0644 and 077 gives 0600.
    const Case cases[] = {
        {"private files", true, false, 0600, 022, 0600},
        {"files the group may read", true, false, 0640, 022, 0640},
        {"files open to all, umask 077", true, false, 0666, 077, 0666},
        {"a private library through a link", true, true, 0600, 022, 0600},
        {"new files, umask 022", false, false, 0, 022, 0644},
        {"new files, umask 077", false, false, 0, 077, 0600},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from an empty settings folder and no link target, so nothing carries
        // over between cases.
        settingsFolder().deleteRecursively();
        const auto linked = root.getChildFile ("linked-presets.json");
        linked.deleteFile();
        SettingsFiles files (appData, migrator);
        ProgramUiDefaults wide;
        wide.editorUiScalePercent = 200;
        if (c.existing)
        {
            ASSERT_TRUE (saveList (files, {named ("Keep", 0.25f)}, 4).succeeded());
            ASSERT_TRUE (files.saveProgramUiDefaults ({}).succeeded());
            if (c.throughLink)
            {
                // The library is moved out of the folder and a symbolic link to it takes its
                // place; the save must write through the link and leave the link itself in place.
                ASSERT_TRUE (jsonFile().moveFileTo (linked));
                ASSERT_TRUE (linked.createSymbolicLink (jsonFile(), false));
            }
            ASSERT_TRUE (testing_support::setPermissions (jsonFile(), c.before));
            ASSERT_TRUE (testing_support::setPermissions (xmlFile(), c.before));
        }
        {
            // The umask applies only around the saves, so the files created during setup are not
            // affected by it.
            testing_support::ScopedUmask mask (c.umask);
            ASSERT_TRUE (saveList (files, {named ("Keep", 0.25f), named ("Second", 0.5f)}, 5).succeeded());
            ASSERT_TRUE (files.saveProgramUiDefaults (wide).succeeded());
        }
        EXPECT_TRUE (jsonFile().loadFileAsString().contains ("Second"));
        EXPECT_TRUE (xmlFile().loadFileAsString().contains ("200"));
        // On failure the mode is printed in octal, the base the cases are written in.
        EXPECT_EQ (permissionsOf (jsonFile()), c.after) << std::oct << permissionsOf (jsonFile());
        EXPECT_EQ (permissionsOf (xmlFile()), c.after) << std::oct << permissionsOf (xmlFile());
        EXPECT_EQ (jsonFile().isSymbolicLink(), c.throughLink);
    }
}

// When the settings folder cannot be made because a plain file holds its path, the save reports
// writeFailed with a message and leaves that file's text unchanged.
TEST_F (SettingsFilesTest, AFolderThatCannotBeMadeIsReported)
{
    // A plain file where the settings folder should be.
    ASSERT_TRUE (appData.getChildFile ("Velmont Sound").createDirectory());
    // The parent folder is made first, so only the last step of the settings path is blocked.
    ASSERT_TRUE (settingsFolder().replaceWithText ("not a folder"));

    SettingsFiles files (appData, migrator);
    const auto status = saveList (files, SettingsPresets::makeFactorySettingsPresets(), 1);
    EXPECT_EQ (status.code, SettingsFileStatus::Code::writeFailed);
    EXPECT_TRUE (status.message.isNotEmpty());
    EXPECT_EQ (settingsFolder().loadFileAsString(), "not a folder");
}

// Without a usable application data folder nothing is written anywhere: statuses say noFolder, yet
// the editor still starts with the factory list and the state child keeps it in memory and in the
// project.
TEST_F (SettingsFilesTest, WithoutAnApplicationDataFolderNothingIsWritten)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto cwdEntriesBefore = cwd.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    // Recorded first, so the absence of that folder is asserted only when it did not exist before
    // the test.
    const bool rootFolderExisted = juce::File ("/.config/Velmont Sound").exists();

    // An empty HOME and a relative HOME must both leave no usable folder; setenv changes HOME for
    // the rest of the process.
    for (const char* home : {"", "relative/home"})
    {
        SCOPED_TRACE (home);
        setenv ("HOME", home, 1);
        EXPECT_EQ (SettingsFiles::defaultAppDataFolder(), juce::File());

        SettingsFiles files (SettingsFiles::defaultAppDataFolder(), migrator);
        EXPECT_FALSE (files.hasFolder());
        TarnwellAudioProcessor engine;
        const auto loaded = openAndCloseEditor (files, engine);
        EXPECT_EQ (loaded.presetsFileStatus.code, SettingsFileStatus::Code::noFolder);
        EXPECT_TRUE (loaded.presetsFileStatus.message.isNotEmpty());
        EXPECT_EQ (loaded.presets.size(), 11u);
        EXPECT_EQ (saveList (files, loaded.presets, 1).code, SettingsFileStatus::Code::noFolder);
        EXPECT_EQ (files.saveProgramUiDefaults ({}).code, SettingsFileStatus::Code::noFolder);

        // The state still carries the list: it is kept in memory and in the project.
        EditorStateChild child;
        EXPECT_TRUE (EditorStateTree::read (engine, child));
        EXPECT_EQ (child.presets.size(), 11u);
    }
    // The root, its .config folder and the working directory must each be refused as an
    // application data folder.
    EXPECT_FALSE (SettingsFiles::isUsableAppDataFolder (juce::File ("/")));
    EXPECT_FALSE (SettingsFiles::isUsableAppDataFolder (juce::File ("/.config")));
    EXPECT_FALSE (SettingsFiles::isUsableAppDataFolder (cwd));

    // The working directory must hold the same number of entries as before, so no file or folder
    // was made there.
    EXPECT_EQ (cwd.getNumberOfChildFiles (juce::File::findFilesAndDirectories), cwdEntriesBefore);
    if (!rootFolderExisted)
    {
        EXPECT_FALSE (juce::File ("/.config/Velmont Sound").exists());
    }
}

// refreshFromDisk rebuilds the editor's list from the file while keeping presets only the editor
// has: file values win for shared names, new names are added, and the counter takes the file's
// value; an unreadable file leaves the list as given.
TEST_F (SettingsFilesTest, RefreshFromDiskReadsTheFileAndKeepsTheEditorsPresets)
{
    SettingsFiles files (appData, migrator);
    PresetLibrary library (files);
    auto editorList = SettingsPresets::makeFactorySettingsPresets();
    editorList.push_back (named ("Club", 0.1f));
    editorList.push_back (named ("OnlyHere", 0.2f));

    // Edited by hand: new values for "Club", a new preset, and a factory preset changed.
    writeJson (R"({"presetNameCounter": 12, "presets": [{"name": "Club", "lowGain": 0.8},)"
               R"( {"name": "Rain", "lowGain": 0.5}, {"name": "Fresh"}]})");
    int counter = 3;
    SettingsFileStatus status;
    const auto refreshed = library.refreshFromDisk (editorList, counter, status);
    EXPECT_EQ (status.code, SettingsFileStatus::Code::ok);
    // Rain does not appear among the user names, and its lowGain reads 0 rather than the file's
    // 0.5.
    EXPECT_EQ (userNames (refreshed), (std::vector<juce::String>{"Club", "Fresh", "OnlyHere"}));
    EXPECT_EQ (refreshed[(size_t)SettingsPresets::indexOfSettingsPreset (refreshed, "Club")].lowGain, 0.8f);
    EXPECT_EQ (refreshed[(size_t)SettingsPresets::indexOfSettingsPreset (refreshed, "Rain")].lowGain, 0.0f);
    // Counter 3 in the editor becomes 12, the file's value.
    EXPECT_EQ (counter, 12);

    writeJson (R"({"presets": [)");
    const auto unchanged = library.refreshFromDisk (editorList, counter, status);
    EXPECT_EQ (status.code, SettingsFileStatus::Code::unreadable);
    // With a half-written file the returned list equals the one passed in.
    EXPECT_EQ (unchanged, editorList);
}

//==============================================================================
// Names with characters beyond U+FFFF and names that are not text.

TEST_F (SettingsFilesTest, SurrogateEscapesReadAsTheCharacterTheyEncode)
{
    // U+FFFD, the replacement character, stands in for every surrogate escape without a partner,
    // so each name is well-formed UTF-8 and survives writing and reading unchanged.
    const juce::String replacement = juce::String::charToString (0xfffd);
    struct Case
    {
        const char* what;
        const char* json; // the whole string literal, quotes included
        juce::String expected;
    };
    // An escaped backslash ends an escape: the text after it is literal, so a high surrogate right
    // before it has no partner and becomes U+FFFD.
    const Case cases[] = {
        {"an escaped pair", R"("\ud83c\udfa7 Set")", juce::String::fromUTF8 ("\xf0\x9f\x8e\xa7 Set")},
        {"upper-case hex digits", R"("\uD83C\uDFA7")", juce::String::fromUTF8 ("\xf0\x9f\x8e\xa7")},
        {"two pairs in a row", R"("\ud83c\udfa7\ud83c\udfa7")", juce::String::fromUTF8 ("\xf0\x9f\x8e\xa7\xf0\x9f\x8e\xa7")},
        {"in single quotes", R"('\ud83c\udfa7')", juce::String::fromUTF8 ("\xf0\x9f\x8e\xa7")},
        {"a lone high surrogate", R"("a\ud83cb")", "a" + replacement + "b"},
        {"a high surrogate at the end", R"("a\ud83c")", "a" + replacement},
        {"a lone low surrogate", R"("\udfa7x")", replacement + "x"},
        {"two high surrogates", R"("\ud83c\ud83c\udfa7")", replacement + juce::String::fromUTF8 ("\xf0\x9f\x8e\xa7")},
        {"reversed pair", R"("\udfa7\ud83c")", replacement + replacement},
        {"a high surrogate before an escaped backslash", R"("\ud83c\\udfa7")", replacement + "\\udfa7"},
        {"an escaped backslash before u", R"("\\ud83c\\udfa7")", "\\ud83c\\udfa7"},
        {"an escaped quote before", R"("\"\ud83c\udfa7")", "\"" + juce::String::fromUTF8 ("\xf0\x9f\x8e\xa7")},
        {"other escapes", R"("\u00e9\n\u4e2d")", juce::String::fromUTF8 ("\xc3\xa9\n\xe4\xb8\xad")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PresetFileContents contents;
        // Each literal becomes the name of the one record in an otherwise fixed document.
        const auto text = juce::String (R"({"presets": [{"name": )") + c.json + "}]}";
        ASSERT_TRUE (SettingsJson::parse (text, contents).ok) << text;
        ASSERT_EQ (contents.presets.size(), 1u);
        const auto& name = contents.presets[0].name;
        EXPECT_EQ (name, c.expected);
        // strlen measures the length, so the check also needs the name to hold no zero byte.
        EXPECT_TRUE (PluginStateBlob::isWellFormedUtf8 (name.toRawUTF8(), std::strlen (name.toRawUTF8())));

        // Written and read again, the name stays as it is.
        PresetFileContents again;
        ASSERT_TRUE (SettingsJson::parse (SettingsJson::toJsonText (contents.presets, 1), again).ok);
        EXPECT_EQ (again.presets, contents.presets);
    }

    // Outside strings nothing changes (an escape there is no JSON anyway).
    EXPECT_EQ (SettingsJson::joinSurrogateEscapes (R"({"a": 1} \ud83c)"), R"({"a": 1} \ud83c)");
}

// toWellFormedText repairs a juce::String whose bytes are not valid UTF-8: an encoded surrogate
// pair becomes the one character it encodes and each other bad sequence becomes U+FFFD; the engine
// must then save and restore state holding such text unchanged.
TEST_F (SettingsFilesTest, TextThatIsNotUtf8IsMadeWellFormedBeforeItIsStored)
{
    const juce::String replacement = juce::String::charToString (0xfffd);
    // Builds a juce::String straight from the bytes, with no validation, to reproduce text JUCE
    // holds but that is not well-formed.
    auto raw = [] (std::initializer_list<std::uint8_t> bytes)
    {
        // Bytes as JUCE keeps them in a string, unchecked.
        std::string s (bytes.begin(), bytes.end());
        return juce::String (juce::CharPointer_UTF8 (s.c_str()));
    };
    struct Case
    {
        const char* what;
        juce::String text, expected;
    };
    // An overlong two-byte slash yields two replacements, one per byte, while a Latin-1 byte at
    // the end yields one.
    const Case cases[] = {
        {"well-formed text", juce::String::fromUTF8 ("Caf\xc3\xa9 \xf0\x9f\x8e\xa7"),
         juce::String::fromUTF8 ("Caf\xc3\xa9 \xf0\x9f\x8e\xa7")},
        // What JUCE's JSON reader made of "\ud83c\udfa7": two encoded surrogates.
        {"an encoded surrogate pair", raw ({'a', 0xed, 0xa0, 0xbc, 0xed, 0xbe, 0xa7, 'b'}),
         juce::String::fromUTF8 ("a\xf0\x9f\x8e\xa7" "b")},
        {"a lone encoded high surrogate", raw ({0xed, 0xa0, 0xbc, 'x'}), replacement + "x"},
        {"a lone encoded low surrogate", raw ({'x', 0xed, 0xbe, 0xa7}), "x" + replacement},
        {"a stray continuation byte", raw ({'a', 0x80, 'b'}), "a" + replacement + "b"},
        {"a Latin-1 byte", raw ({'C', 'a', 'f', 0xe9}), "Caf" + replacement},
        {"an overlong slash", raw ({0xc0, 0xaf}), replacement + replacement},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto cleaned = PluginStateBlob::toWellFormedText (c.text);
        EXPECT_EQ (cleaned, c.expected);
        EXPECT_TRUE (PluginStateBlob::isWellFormedUtf8 (cleaned.toRawUTF8(), std::strlen (cleaned.toRawUTF8())));

        // Whatever the list or the folder settings hold, the engine saves a state it
        // restores, byte for byte, with the cleaned text in it.
        TarnwellAudioProcessor engine;
        EditorStateChild state;
        // The unclean text goes both into a preset name and into the folder setting, so both
        // fields the state child stores are tested.
        state.presets = {named (c.text, 0.5f)};
        state.preferences.presetFilesFolder = "/tmp/" + c.text;
        EditorStateTree::write (engine, state);
        juce::MemoryBlock blob;
        engine.getStateInformation (blob);
        // isReadableValueTree checks that the saved blob can be read back as a value tree, which
        // restoring needs.
        ASSERT_TRUE (PluginStateBlob::isReadableValueTree (blob.getData(), blob.getSize()));

        TarnwellAudioProcessor restored;
        restored.setStateInformation (blob.getData(), (int)blob.getSize());
        juce::MemoryBlock again;
        restored.getStateInformation (again);
        // Saving the restored engine gives the same bytes, so the cleaned text is what the first
        // save stored and a restore changes nothing further.
        EXPECT_EQ (again, blob);
        EditorStateChild back;
        ASSERT_TRUE (EditorStateTree::read (restored, back));
        ASSERT_EQ (back.presets.size(), 1u);
        EXPECT_EQ (back.presets[0].name, c.expected);
        EXPECT_EQ (back.presets[0].lowGain, 0.5f);
        EXPECT_EQ (back.preferences.presetFilesFolder, "/tmp/" + c.expected);
    }

    // Text put into the parameter tree by anything but the editor is cleaned on saving.
    TarnwellAudioProcessor engine;
    {
        // The child is appended straight into the tree while holding engine.stateTreeLock,
        // bypassing EditorStateTree::write, so only the save path can clean its text.
        const juce::ScopedLock lock (engine.stateTreeLock);
        juce::ValueTree odd ("SettingsPresets");
        odd.setProperty ("presetFilesFolder", raw ({'x', 0xed, 0xa0, 0xbc}), nullptr);
        engine.parameterState.state.appendChild (odd, nullptr);
    }
    juce::MemoryBlock blob;
    engine.getStateInformation (blob);
    EXPECT_TRUE (PluginStateBlob::isReadableValueTree (blob.getData(), blob.getSize()));
}

// The library text built by toJsonText must match JUCE's one-line JSON writer byte for byte for
// the same objects, at every counter and for an empty list too.
TEST_F (SettingsFilesTest, TheLibraryTextIsWhatJucesJsonWriterMakesOfTheRecords)
{
    // The library's text is written out directly, for speed; it must stay byte for byte
    // what JUCE's writer makes of the same objects, which older versions wrote.
    auto record = [] (const juce::String& name, float value)
    {
        SettingsPreset p;
        p.name = name;
        p.lowCurve = value;
        p.highCurve = -value;
        p.lowMidSplit = value * 1000.0f;
        p.resonance = value / 1000.0f;
        // Non-finite values get the fixed slope -1; finite ones are clamped to ±1000 first, so the
        // int conversion stays in range.
        p.overlapSlope = std::isfinite (value) ? (int)juce::jlimit (-1000.0f, 1000.0f, value) : -1;
        p.eqPower = value > 0.0f;
        p.filterPower = value < 1.0f;
        return p;
    };
    // Names with quotes, backslashes, control characters and non-ASCII text, and values from the
    // denormal range up to 1e7 plus -0.0, NaN and -infinity, test string escaping and number
    // printing at their extremes.
    const SettingsPresetList records{
        record ("Plain", 0.5f),
        record ("Quote \" and \\ backslash", 0.1f),
        record (juce::String::fromUTF8 ("Caf\xc3\xa9 \xf0\x9f\x8e\xa7 emoji"), 1.0e-7f),
        record (juce::String ("Tab\tnew\nline\rbell") + juce::String::charToString (7) + "end", 1.0e7f),
        record ("", -0.0f),
        record ("Small", 1.17549435e-38f),
        record ("Denormal", 1.0e-40f),
        record ("Not a number", std::numeric_limits<float>::quiet_NaN()),
        record ("Infinite", -std::numeric_limits<float>::infinity()),
        record ("Decimals", 123456.789f),
        record ("Negative", -2.5f),
    };
    // Both the full list and an empty one are checked at each counter, including the upper value
    // 1000000.
    for (const int counter : {1, 7, 1000000})
        for (const auto& list : {records, SettingsPresetList{}})
        {
            juce::Array<juce::var> array;
            for (const auto& p : list)
                array.add (SettingsJson::presetToVar (p));
            // The var takes shared ownership of the new object, so it is released together with
            // rootVar.
            auto* object = new juce::DynamicObject();
            juce::var rootVar (object);
            // presetNameCounter is set before presets, so JUCE's writer, which keeps the order
            // properties were set in, emits the same key order as toJsonText.
            object->setProperty ("presetNameCounter", counter);
            object->setProperty ("presets", array);
            // Passing true to JSON::toString writes everything on one line, the form the library
            // file uses.
            EXPECT_EQ (SettingsJson::toJsonText (list, counter), juce::JSON::toString (rootVar, true));
        }
}
