#include "tests/support/DrivenVelmora.h"

#include "platform/storage/BPath.h"
#include "platform/storage/FindDirectory.h"

void DrivenVelmora::ReadyToRun()
{
    if (startUp == kFullStartUp) {
        Velmora::ReadyToRun();
    } else {
        BPath directory;
        find_directory(B_USER_SETTINGS_DIRECTORY, &directory, false);
        SetUpSettings(kSettingsFileName, directory.Path() != nullptr ? directory.Path() : "");
    }
    if (onRunning)
        onRunning(*this);
}

bool DrivenVelmora::QuitRequested()
{
    quitRequests++;
    return Velmora::QuitRequested();
}
