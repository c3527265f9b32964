#include "settings/FolderSettings.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace FolderSettings
{
namespace
{
bool isUsableUserFolder (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || folder.isRoot() || folder.getParentDirectory().isRoot())
        return false;
    return folder != juce::File::getCurrentWorkingDirectory();
}
} // namespace

juce::File documentsFolder()
{
    // JUCE builds the folder from HOME; an empty or relative HOME would put it at the
    // root or inside the working folder.
    if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] != '/')
        return {};
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return isUsableUserFolder (documents) ? documents : juce::File();
}

juce::File folderForSetting (const juce::String& setting)
{
    // A relative path would be resolved against the working folder.
    if (setting.isNotEmpty() && juce::File::isAbsolutePath (setting))
    {
        const juce::File folder (setting);
        if (folder.isDirectory())
            return folder;
    }
    return documentsFolder();
}

bool launchWithoutShell (const juce::StringArray& arguments)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return false;

    // The processes are kept until they have finished, so that they can be reaped.
    static std::vector<std::unique_ptr<juce::ChildProcess>> running;
    running.erase (std::remove_if (running.begin(), running.end(), [] (const auto& p) { return !p->isRunning(); }),
                   running.end());

    auto process = std::make_unique<juce::ChildProcess>();
    if (!process->start (arguments, 0))
        return false;
    running.push_back (std::move (process));
    return true;
}

bool revealFolder (const juce::File& folder, const Launcher& launch)
{
    if (folder.getFullPathName().isEmpty())
        return false;
    if (!folder.isDirectory())
        folder.createDirectory(); // with its missing parents
    if (!folder.isDirectory())
        return false;
    return launch (juce::StringArray{"xdg-open", folder.getFullPathName()});
}
} // namespace FolderSettings
