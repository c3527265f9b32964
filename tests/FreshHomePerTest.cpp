#include "FreshHomePerTest.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
class FreshHomeListener : public testing::EmptyTestEventListener
{
public:
    FreshHomeListener()
    {
        if (const char* startHome = std::getenv ("HOME"))
            originalHome = startHome;
    }

private:
    void OnTestStart (const testing::TestInfo&) override
    {
        // Never below the HOME the program was started with: only the temporary folder.
        // The homes share one folder of this run, so that whatever writes into a home
        // after its test ended (a helper process, a late callback) is still removed.
        if (homes == juce::File())
        {
            homes = juce::File::createTempFile ("tarnwell-test-homes");
            homes.deleteRecursively();
        }

        home = homes.getChildFile ("home-" + juce::String (++count));
        home.deleteRecursively();
        if (! home.createDirectory())
        {
            ADD_FAILURE() << "cannot create a fresh HOME at " << home.getFullPathName();
            return;
        }
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void OnTestEnd (const testing::TestInfo&) override
    {
        if (originalHome)
            setenv ("HOME", originalHome->c_str(), 1);
        else
            unsetenv ("HOME");

        if (home != juce::File())
            home.deleteRecursively();
        home = juce::File();
    }

    void OnTestProgramEnd (const testing::UnitTest&) override
    {
        if (homes != juce::File())
            homes.deleteRecursively();
    }

    std::optional<std::string> originalHome;
    juce::File homes, home;
    int count = 0;
};
} // namespace

void fresh_home::installForEveryTest()
{
    testing::UnitTest::GetInstance()->listeners().Append (new FreshHomeListener);
}
