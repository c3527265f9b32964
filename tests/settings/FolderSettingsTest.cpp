/*
 * Checks that folder settings resolve to a usable folder and are opened without running any shell.
 * Each test gets a fresh temporary root with its own HOME, which TearDown removes again, and
 * restores HOME and PATH. A setting full of shell syntax must never create a file named "pwned"
 * anywhere the test can see. Opening is checked two ways: through an injected launcher that only
 * records its arguments, and through a fake "xdg-open" placed first on PATH.
 */
#include "settings/FolderSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
class FolderSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // saveEnv copies a variable only when it is set, so an unset variable leaves the saved
        // string empty.
        saveEnv ("HOME", oldHome);
        saveEnv ("PATH", oldPath);
        // A fresh Uuid gives each run its own root, so a root left over from an earlier run is
        // never reused.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("tarnwell-folder-test-" + juce::Uuid().toString());
        ASSERT_TRUE (root.createDirectory());
        home = root.getChildFile ("home");
        ASSERT_TRUE (home.createDirectory());
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        cwd = juce::File::getCurrentWorkingDirectory();
        // Precondition: a "pwned" file already present would make expectNothingRan fail for a
        // reason that has nothing to do with this test.
        ASSERT_FALSE (cwd.getChildFile ("pwned").exists());
    }

    void TearDown() override
    {
        restoreEnv ("HOME", oldHome);
        restoreEnv ("PATH", oldPath);
        root.deleteRecursively();
    }

    static void saveEnv (const char* name, juce::String& into)
    {
        if (const char* value = std::getenv (name))
            into = value;
    }
    static void restoreEnv (const char* name, const juce::String& value)
    {
        // An empty saved value is taken as unset, so a variable that was set but empty comes back
        // unset.
        if (value.isNotEmpty())
            setenv (name, value.toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    /** Nothing that a shell would have run exists anywhere the test can see. */
    void expectNothingRan()
    {
        EXPECT_FALSE (cwd.getChildFile ("pwned").exists());
        EXPECT_FALSE (home.getChildFile ("pwned").exists());
        juce::Array<juce::File> found;
        // The search is recursive with a wildcard, so it also finds a "pwned" created deep inside
        // root, such as inside the folder whose name holds shell syntax.
        for (const auto& entry :
             juce::RangedDirectoryIterator (root, true, "pwned*", juce::File::findFilesAndDirectories))
            found.add (entry.getFile());
        EXPECT_TRUE (found.isEmpty());
    }

    juce::String oldHome, oldPath;
    juce::File root, home, cwd;
};

// The quotes and command separators only do harm if the text is spliced into a shell command line.
// As a folder setting it names no existing absolute folder, so it must fall back to Documents.
const juce::String hostileSetting = "\"; touch pwned; \"";
} // namespace

TEST_F (FolderSettingsTest, AHostileSettingOpensOnlyDocumentsAndCreatesNothingElse)
{
    const auto folder = FolderSettings::folderForSetting (hostileSetting);
    EXPECT_EQ (folder, home.getChildFile ("Documents"));

    juce::StringArray launched;
    // The injected launcher replaces the real launch: it records the argument list and reports
    // success, so nothing runs.
    const bool shown = FolderSettings::revealFolder (folder,
                                                     [&] (const juce::StringArray& args)
                                                     {
                                                         launched = args;
                                                         return true;
                                                     });
    EXPECT_TRUE (shown);
    EXPECT_EQ (launched, (juce::StringArray{"xdg-open", home.getChildFile ("Documents").getFullPathName()}));
    EXPECT_FALSE (cwd.getChildFile (hostileSetting).exists());
    expectNothingRan();
}

TEST_F (FolderSettingsTest, SettingsThatNameNoFolderFallBackToDocuments)
{
    const auto existing = root.getChildFile ("presets");
    ASSERT_TRUE (existing.createDirectory());
    const auto deleted = root.getChildFile ("gone");

    struct Case
    {
        juce::String setting;
        juce::File expected;
    };
    // Only an existing absolute folder is used as given; an empty, deleted, relative or hostile
    // setting falls back to HOME's Documents.
    const Case cases[] = {
        {existing.getFullPathName(), existing},
        {"", home.getChildFile ("Documents")},
        {deleted.getFullPathName(), home.getChildFile ("Documents")},
        {"presets", home.getChildFile ("Documents")}, // relative: never the working folder's
        {hostileSetting, home.getChildFile ("Documents")},
    };
    for (const auto& c : cases)
        EXPECT_EQ (FolderSettings::folderForSetting (c.setting), c.expected) << c.setting;
    // Resolving a setting must not create the folder it names.
    EXPECT_FALSE (deleted.exists());
}

TEST_F (FolderSettingsTest, WithoutAHomeNothingIsShownOrCreated)
{
    // Neither an empty HOME nor a relative one names an absolute home, so no Documents folder can
    // be derived.
    for (const char* badHome : {"", "relative"})
    {
        setenv ("HOME", badHome, 1);
        EXPECT_EQ (FolderSettings::folderForSetting (""), juce::File());
        int launches = 0;
        EXPECT_FALSE (FolderSettings::revealFolder (FolderSettings::folderForSetting (""),
                                                    [&] (const juce::StringArray&) { return ++launches > 0; }));
        EXPECT_EQ (launches, 0);
    }
    EXPECT_FALSE (cwd.getChildFile ("relative").exists());
}

TEST_F (FolderSettingsTest, ThePathReachesTheOpenerAsOneArgumentWithoutAShell)
{
    // A folder whose name holds shell syntax, and an "xdg-open" on PATH that records
    // the arguments it was given.
    const auto folder = root.getChildFile ("sets").getChildFile (hostileSetting);
    ASSERT_TRUE (folder.createDirectory());
    const auto bin = root.getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto record = root.getChildFile ("opened.txt");
    const auto opener = bin.getChildFile ("xdg-open");
    // The script writes the argument count and the first argument to a ".tmp" file, then renames
    // it, so the polling loop never reads a half-written record.
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record.getFullPathName() +
                                             ".tmp' && mv '" + record.getFullPathName() + ".tmp' '" +
                                             record.getFullPathName() + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    // The fake opener's folder comes first on PATH, so it is found before any real "xdg-open".
    setenv ("PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toRawUTF8(), 1);

    ASSERT_EQ (FolderSettings::folderForSetting (folder.getFullPathName()), folder);
    ASSERT_TRUE (FolderSettings::revealFolder (folder));

    // A limit against a hang only: starting a shell may take long on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    // revealFolder may return before the opener runs, so the test polls for the record.
    while (!record.existsAsFile() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_TRUE (record.existsAsFile());

    juce::StringArray lines;
    lines.addLines (record.loadFileAsString());
    ASSERT_GE (lines.size(), 2);
    // A count of "1" shows that the path, spaces and quotes included, arrived as one argument.
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], folder.getFullPathName());
    expectNothingRan();
}
