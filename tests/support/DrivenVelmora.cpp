/*
 * Runs the chosen start-up before the test's callback, and counts quit requests whether granted or
 * refused.
 */
#include "tests/support/DrivenVelmora.h"

void DrivenVelmora::ReadyToRun()
{
    if (startUp == kFullStartUp)
        Velmora::ReadyToRun();
    else
        LoadSettings();
    if (onRunning)
        onRunning(*this);
}

bool DrivenVelmora::QuitRequested()
{
    quitRequests++;
    return Velmora::QuitRequested();
}
