#include "standalone/JackMessages.h"

#include <juce_core/juce_core.h>

#include <dlfcn.h>

namespace
{
using MessageHandler = void (*) (const char*);
using SetMessageHandler = void (*) (MessageHandler);

void dropJackMessage ([[maybe_unused]] const char* message)
{
    // A developer's debug build still sees them.
    DBG ("libjack: " << message);
}

/** libjack as JUCE's JACK device type opens it. The handle stays open for the whole
    run: closing it could unload the library and with it the handlers set here. */
void* openJackLibrary()
{
    if (auto* handle = dlopen ("libjack.so.0", RTLD_LAZY))
        return handle;
    return dlopen ("libjack.so", RTLD_LAZY);
}
} // namespace

bool JackMessages::quietenLibraryMessages()
{
    static void* const library = openJackLibrary();
    if (library == nullptr)
        return false;

    auto setError = reinterpret_cast<SetMessageHandler> (dlsym (library, "jack_set_error_function"));
    auto setInfo = reinterpret_cast<SetMessageHandler> (dlsym (library, "jack_set_info_function"));

    if (setError != nullptr)
        setError (dropJackMessage);
    if (setInfo != nullptr)
        setInfo (dropJackMessage);

    return setError != nullptr;
}
