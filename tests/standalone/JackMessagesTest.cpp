// libjack's own messages: the window looks for a JACK server (there is none on the test
// display: run-with-display.sh names one that does not exist) without a line on the
// terminal.

#include "GuiTestSupport.h"

#include "standalone/JackMessages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace
{
/** Everything the process writes to its standard output and error while `action` runs. */
std::string captureTerminalOutput (const std::function<void()>& action)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush (nullptr);

    auto* capture = std::tmpfile();
    const int savedOut = dup (STDOUT_FILENO), savedError = dup (STDERR_FILENO);
    dup2 (fileno (capture), STDOUT_FILENO);
    dup2 (fileno (capture), STDERR_FILENO);

    action();

    std::cout.flush();
    std::cerr.flush();
    std::fflush (nullptr);
    dup2 (savedOut, STDOUT_FILENO);
    dup2 (savedError, STDERR_FILENO);
    close (savedOut);
    close (savedError);

    std::string text;
    std::rewind (capture);
    char buffer[512];
    for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), capture)) > 0;)
        text.append (buffer, n);
    std::fclose (capture);
    return text;
}

bool mentionsJack (const std::string& text)
{
    return juce::String (text).containsIgnoreCase ("jack") || juce::String (text).contains ("Cannot connect");
}

/** libjack, when this machine has it (the program loads it at run time). */
void* jackLibrary()
{
    static void* const library = dlopen ("libjack.so.0", RTLD_LAZY);
    return library;
}

using MessageHandler = void (*) (const char*);

/** libjack's current error or info handler. */
MessageHandler currentHandler (const char* variableName)
{
    auto* variable = reinterpret_cast<MessageHandler*> (dlsym (jackLibrary(), variableName));
    return variable != nullptr ? *variable : nullptr;
}
} // namespace

TEST (JackMessages, TheWindowLooksForAServerWithoutAWordOnTheTerminal)
{
    if (jackLibrary() == nullptr)
        GTEST_SKIP() << "libjack is not installed: there is nothing to look for a server with";

    bool jackWasSearched = false;
    const auto output = captureTerminalOutput ([&]
    {
        auto window = gui_testing::makeStandaloneWindow();
        for (auto* type : window->getDeviceManager().getAvailableDeviceTypes())
            jackWasSearched = jackWasSearched || type->getTypeName() == "JACK";
        gui_testing::pumpPending();
        window.reset();
    });

    EXPECT_TRUE (jackWasSearched);
    EXPECT_FALSE (mentionsJack (output)) << output;
}

TEST (JackMessages, LibjackReportsGoNowhere)
{
    if (jackLibrary() == nullptr)
    {
        EXPECT_FALSE (JackMessages::quietenLibraryMessages());
        GTEST_SKIP() << "libjack is not installed";
    }

    ASSERT_TRUE (JackMessages::quietenLibraryMessages());
    // Both are variables of libjack that hold its handlers; none of them may print.
    for (auto* name : { "jack_error_callback", "jack_info_callback" })
    {
        auto handler = currentHandler (name);
        ASSERT_NE (handler, nullptr) << name;
        const auto output = captureTerminalOutput ([&] { handler ("jack server is not running or cannot be started"); });
        EXPECT_EQ (output, "") << name;
    }

    // Asking twice changes nothing.
    const auto errorHandler = currentHandler ("jack_error_callback");
    EXPECT_TRUE (JackMessages::quietenLibraryMessages());
    EXPECT_EQ (currentHandler ("jack_error_callback"), errorHandler);
}
