// Long texts made short for messages: shortened in their middle, lists cut after a few items.

#include "settings/PresetLibrary.h"
#include "settings/SettingsPreset.h"
#include "settings/ShortText.h"

#include <gtest/gtest.h>

namespace
{
const juce::String dots = ShortText::ellipsis();
const ShortText::WidthOf characters = &ShortText::characterCount;
} // namespace

TEST (ShortText, ATextThatFitsStaysAsItIs)
{
    for (const juce::String text : {"", "Rain", "/home/user/state.quillet"})
    {
        EXPECT_EQ (ShortText::shortenedInMiddle (text, characters, 24.0f), text);
        EXPECT_EQ (ShortText::shortenedPath (text, characters, 24.0f), text);
    }
}

TEST (ShortText, ALongTextKeepsItsStartAndItsEnd)
{
    const auto name = juce::String::repeatedString ("a", 3000) + juce::String::repeatedString ("z", 3000);
    struct Case
    {
        float maxWidth, endShare;
        int start, end;
    };
    for (const auto& c : {Case {60.0f, 0.5f, 30, 29}, Case {61.0f, 0.5f, 30, 30}, Case {10.0f, 0.5f, 5, 4},
                          Case {60.0f, 2.0f / 3.0f, 20, 39}, Case {1.0f, 0.5f, 0, 0}})
    {
        SCOPED_TRACE (c.maxWidth);
        const auto shown = ShortText::shortenedInMiddle (name, characters, c.maxWidth, c.endShare);
        EXPECT_EQ (shown, juce::String::repeatedString ("a", c.start) + dots + juce::String::repeatedString ("z", c.end));
        EXPECT_LE ((float) shown.length(), c.maxWidth);
    }
    // Nothing fits: still the ellipsis, so that the reader sees that something was left out.
    EXPECT_EQ (ShortText::shortenedInMiddle (name, characters, 0.0f), dots);
}

TEST (ShortText, APathKeepsItsStartAndItsFileName)
{
    // A path of 4,035 characters that ends in a file name.
    juce::String path = "/home/user";
    while (path.length() < 4000)
        path << "/a folder with a long name";
    path << "/saved state.quillet";
    const auto shown = ShortText::shortenedPath (path, characters, 80.0f);
    EXPECT_TRUE (shown.startsWith ("/home/user/a folder")) << shown;
    EXPECT_TRUE (shown.endsWith (dots + "/saved state.quillet")) << shown;
    EXPECT_LE (shown.length(), 80);
    EXPECT_GE (shown.length(), 79) << "as much of the start as fits";

    // A file name too long to keep whole: the start of the path, and the end of the name
    // with its extension.
    const auto longName = "/home/user/" + juce::String::repeatedString ("n", 500) + ".quillet";
    const auto cut = ShortText::shortenedPath (longName, characters, 60.0f);
    EXPECT_TRUE (cut.startsWith ("/home/user/")) << cut;
    EXPECT_TRUE (cut.endsWith ("nnn.quillet")) << cut;
    EXPECT_TRUE (cut.contains (dots));
    EXPECT_LE (cut.length(), 60);

    // Any width measure: here every character but the ellipsis counts twice.
    const ShortText::WidthOf wide = [] (const juce::String& t)
    { return 2.0f * (float) t.length() - (t.contains (dots) ? 1.0f : 0.0f); };
    const auto narrow = ShortText::shortenedPath (path, wide, 80.0f);
    EXPECT_LE (wide (narrow), 80.0f);
    EXPECT_TRUE (narrow.endsWith (dots + "/saved state.quillet")) << narrow;
}

// A message about a folder that does not exist is about that folder: the path keeps it in
// view, with the file name, and gives way before it.
TEST (ShortText, APathKeepsThePartAMessageIsAbout)
{
    juce::String existing = "/home/user";
    while (existing.length() < 4000)
        existing << "/a folder with a long name";
    const auto keepFrom = existing.length();
    struct Case
    {
        const char* what;
        juce::String rest;      // from the folder the message is about
        const char* mustShow;   // what of it stays in view
        const char* endsWith;
    };
    const Case cases[] = {
        {"one missing folder", "/gone/saved state.quillet", "/gone/saved state.quillet", "/gone/saved state.quillet"},
        {"missing folders in missing folders", "/gone" + juce::String::repeatedString ("/deeper", 40) + "/saved.quillet",
         "/gone/deeper", "saved.quillet"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto path = existing + c.rest;
        const auto shown = ShortText::shortenedPath (path, characters, 120.0f, keepFrom);
        EXPECT_LE (shown.length(), 120);
        EXPECT_GE (shown.length(), 118) << "as much as fits: " << shown;
        EXPECT_TRUE (shown.startsWith ("/home/user/a folder")) << shown;
        EXPECT_TRUE (shown.contains (c.mustShow)) << shown;
        EXPECT_TRUE (shown.endsWith (c.endsWith)) << shown;
        EXPECT_TRUE (shown.contains (dots + "/gone")) << "only the existing folders give way: " << shown;
    }

    // A path that fits stays whole.
    EXPECT_EQ (ShortText::shortenedPath ("/home/gone/x.quillet", characters, 120.0f, 5), "/home/gone/x.quillet");
    // No part to keep, or an index outside the path: the file name is kept, as always.
    for (int keep : {-1, 0, existing.length() + 100})
        EXPECT_TRUE (ShortText::shortenedPath (existing + "/gone/x.quillet", characters, 120.0f, keep)
                         .endsWith (dots + "/x.quillet"));
}

TEST (ShortText, AListStopsAfterItsLimitWithTheNumberLeftOut)
{
    juce::StringArray names;
    for (int i = 1; i <= 25; ++i)
        names.add ("\"P" + juce::String (i) + "\"");

    EXPECT_EQ (ShortText::listWithMore ({}, 10), "");
    EXPECT_EQ (ShortText::listWithMore ({"\"A\""}, 10), "\"A\"");
    juce::StringArray ten;
    for (int i = 0; i < 10; ++i)
        ten.add (names[i]);
    EXPECT_EQ (ShortText::listWithMore (ten, 10), ten.joinIntoString (", "));

    const auto shown = ShortText::listWithMore (names, 10);
    EXPECT_TRUE (shown.startsWith ("\"P1\", \"P2\", ")) << shown;
    EXPECT_TRUE (shown.endsWith ("\"P10\" and 15 more")) << shown;
    EXPECT_FALSE (shown.contains ("P11"));
    EXPECT_EQ (ShortText::listWithMore (names, 0), "25 more");
}

//==============================================================================
// Library messages name presets through the same rules.

TEST (ShortText, ALibraryMessageListsAtMostTenNamesEachShortened)
{
    // A window saves 25 presets with long names while another program holds the library's
    // lock; it keeps them beside the library, and says which.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tarnwell-short-text-" + juce::Uuid().toString());
    ASSERT_TRUE (root.createDirectory());
    {
        SettingsFolderMigrator migrator;
        SettingsFiles files (root.getChildFile (".config"), migrator);
        PresetLibrary library (files);
        library.setLockTimeout (0);
        SettingsFileLock held (library.lockFile());
        files.prepareFolder();
        ASSERT_TRUE (held.acquire (0));

        auto window = SettingsPresets::makeFactorySettingsPresets();
        int counter = 1;
        for (int i = 1; i <= 25; ++i)
        {
            SettingsPreset preset;
            preset.name = "Preset " + juce::String (i) + " " + juce::String::repeatedString ("long name ", 30) + "end "
                          + juce::String (i);
            window.push_back (preset);
            library.saveEdit (SettingsPresets::PresetEdit::store (preset), window, counter);
        }
        ASSERT_EQ (library.unsavedEdits().size(), 25u);
        const auto kept = library.keepUnsavedEditsInJournal();
        const auto& m = kept.message;
        EXPECT_TRUE (m.contains ("and 15 more")) << m;
        EXPECT_TRUE (m.contains ("\"Preset 1 long name")) << m;
        EXPECT_TRUE (m.contains ("end 10\"")) << m;
        EXPECT_FALSE (m.contains ("end 11\"")) << m;
        juce::StringArray pieces;
        pieces.addTokens (m, "\"", "");
        for (int i = 1; i < pieces.size(); i += 2)
            if (pieces[i].startsWith ("Preset "))
            {
                EXPECT_LE (pieces[i].length(), 60) << pieces[i];
                EXPECT_TRUE (pieces[i].contains (ShortText::ellipsis())) << pieces[i];
            }
        EXPECT_LT (m.length(), 1200) << m;
        // What follows the list is whole.
        EXPECT_TRUE (m.endsWith ("the next time a window of the program or the plug-in opens.")) << m;
    }
    root.deleteRecursively();
}
