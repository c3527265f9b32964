// The application object: fixed answers, start-up and shut-down, and the one-time move
// of an older settings file.

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

using gui_testing::ApplicationFixture;

namespace
{
// Takes a unique temporary path from createTempFile and creates a directory there; each caller
// deletes it recursively when it is done.
juce::File makeFreshFolder()
{
    auto folder = juce::File::createTempFile ("appdata");
    folder.createDirectory();
    return folder;
}

} // namespace

// Checks the answers the application gives before initialise runs; until then there is no main
// window.
TEST (TarnwellApplication, FixedAnswers)
{
    ApplicationFixture f;
    EXPECT_EQ (f.app->getApplicationName(), "Quillet");
    EXPECT_EQ (f.app->getApplicationVersion(), "1.1.3");
    EXPECT_TRUE (f.app->moreThanOneInstanceAllowed());
    EXPECT_EQ (f.app->getMainWindow(), nullptr);

    // Another copy being started changes nothing in this one.
    f.app->anotherInstanceStarted ("--anything");
    EXPECT_EQ (f.app->getMainWindow(), nullptr);
    // The message manager's stop flag stays unset, so a second instance starting never asks this
    // one to quit.
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST (TarnwellApplication, InitialiseOpensTheWindowWithAStandaloneEngineAndShutdownClosesIt)
{
    ApplicationFixture f;
    // The command line is empty. Desktop index 0 holds the new window only if no other component
    // was already on the desktop.
    f.app->initialise ({});

    auto* window = f.app->getMainWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Quillet");
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getProcessor().wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    // Standalone mode can be seen in three places: the atomic flag, isStandaloneRun and
    // isPluginMode. All three must agree.
    EXPECT_TRUE (window->getProcessor().runningStandalone.load());
    EXPECT_TRUE (window->getProcessor().isStandaloneRun());
    EXPECT_FALSE (window->getProcessor().isPluginMode());
    EXPECT_EQ (juce::Desktop::getInstance().getComponent (0), window);

    // After shutdown the app's pointer is cleared and no desktop window with the name is left.
    f.app->shutdown();
    EXPECT_EQ (f.app->getMainWindow(), nullptr);
    EXPECT_EQ (gui_testing::countDesktopWindowsNamed ("Quillet"), 0);

    // A window opened later in the same process (another test's) opens as the first did.
    const auto later = gui_testing::makeStandaloneWindow();
    EXPECT_NE (later->getEditor(), nullptr);
}

// Runs moveLegacySettingsFile against a table of which older files and which target already exist.
TEST (LegacySettingsMove, Cases)
{
    struct Case
    {
        const char* what;
        bool subfolderSource, topSource, targetPresent;
        // Expected afterwards.
        const char* targetText; // nullptr: no target file
        bool subfolderSourceLeft, topSourceLeft, targetFolderExists;
    };

    // The rows define the rules. An existing target blocks any move. The subfolder file wins over
    // the top-level one, and the top-level file stays when the subfolder file moved. Without any
    // source, only the target's folder is created. For example, row four starts with both sources
    // and ends with the target reading "subfolder", the subfolder source gone and the top source
    // kept.
    const Case cases[] = {
        { "nothing anywhere: only the folder is made", false, false, false, nullptr, false, false, true },
        { "only the subfolder file", true, false, false, "subfolder", false, false, true },
        { "only the top-level file", false, true, false, "top", false, false, true },
        { "both: the subfolder one moves, the top one stays", true, true, false, "subfolder", false, true, true },
        { "target present: nothing is touched", true, true, true, "current", true, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own folder, so files left by an earlier case cannot change the
        // result.
        const auto appData = makeFreshFolder();
        if (c.subfolderSource)
            gui_testing::writeTextFile (gui_testing::legacySubfolderSourceIn (appData), "subfolder");
        if (c.topSource)
            gui_testing::writeTextFile (gui_testing::legacyTopSourceIn (appData), "top");
        if (c.targetPresent)
            gui_testing::writeTextFile (gui_testing::legacyMoveTargetIn (appData), "current");

        TarnwellApplication::moveLegacySettingsFile (appData);

        const auto target = gui_testing::legacyMoveTargetIn (appData);
        // A null targetText means the target must not exist. Otherwise the target's text shows
        // which source was moved.
        if (c.targetText == nullptr)
        {
            EXPECT_FALSE (target.exists());
        }
        else
        {
            EXPECT_EQ (target.loadFileAsString(), c.targetText);
        }
        EXPECT_EQ (gui_testing::legacySubfolderSourceIn (appData).existsAsFile(), c.subfolderSourceLeft);
        EXPECT_EQ (gui_testing::legacyTopSourceIn (appData).existsAsFile(), c.topSourceLeft);
        EXPECT_EQ (target.getParentDirectory().isDirectory(), c.targetFolderExists);
        // A file expected to remain must still hold its own text, not merely exist.
        if (c.subfolderSourceLeft)
        {
            EXPECT_EQ (gui_testing::legacySubfolderSourceIn (appData).loadFileAsString(), "subfolder");
        }
        if (c.topSourceLeft)
        {
            EXPECT_EQ (gui_testing::legacyTopSourceIn (appData).loadFileAsString(), "top");
        }

        // EXPECT failures do not leave the loop, so this cleanup runs for every case.
        appData.deleteRecursively();
    }
}

// Tightens the target-present row by comparing a full recursive listing of the folder before and
// after the call.
TEST (LegacySettingsMove, TargetPresentCreatesNoFolderAndTouchesNothing)
{
    // The target's folder exists (it holds the target); no other folder appears and
    // neither older file changes, not even its modification time.
    const auto appData = makeFreshFolder();
    gui_testing::writeTextFile (gui_testing::legacyMoveTargetIn (appData), "current");
    gui_testing::writeTextFile (gui_testing::legacySubfolderSourceIn (appData), "subfolder");
    gui_testing::writeTextFile (gui_testing::legacyTopSourceIn (appData), "top");
    // Both older files get a fixed past time, so any rewrite or touch during the call would show
    // up as a changed modification time.
    const auto oldTime = juce::Time (2020, 1, 1, 12, 0);
    gui_testing::legacySubfolderSourceIn (appData).setLastModificationTime (oldTime);
    gui_testing::legacyTopSourceIn (appData).setLastModificationTime (oldTime);

    juce::StringArray before;
    for (const auto& entry : juce::RangedDirectoryIterator (appData, true, "*", juce::File::findFilesAndDirectories))
        before.add (entry.getFile().getRelativePathFrom (appData));

    TarnwellApplication::moveLegacySettingsFile (appData);

    juce::StringArray after;
    for (const auto& entry : juce::RangedDirectoryIterator (appData, true, "*", juce::File::findFilesAndDirectories))
        after.add (entry.getFile().getRelativePathFrom (appData));
    // Both listings are sorted the same way, so the comparison does not depend on the order the
    // directory iterator returns entries.
    before.sort (false);
    after.sort (false);
    EXPECT_EQ (before, after);
    EXPECT_EQ (gui_testing::legacySubfolderSourceIn (appData).getLastModificationTime(), oldTime);
    EXPECT_EQ (gui_testing::legacyTopSourceIn (appData).getLastModificationTime(), oldTime);
    EXPECT_EQ (gui_testing::legacyMoveTargetIn (appData).loadFileAsString(), "current");
    appData.deleteRecursively();
}
