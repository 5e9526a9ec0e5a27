#include <cstdio>
#include <memory>

#include "app/CommandLine.h"
#include "app/Velmora.h"
#include "platform/interface/DisplayServer.h"
#include "platform/interface/qt/QtDisplay.h"

int main(int argc, char** argv)
{
    CommandLine commandLine(argc, argv);
    if (commandLine.Answer(stdout))
        return 0;
    commandLine.EnterWorkFolder(stderr);

    // The Qt screen when there is a display; without one the headless server stands in.
    std::unique_ptr<DisplayServer> display(CreateQtDisplayServer());
    if (display != nullptr)
        DisplayServer::Install(display.get());
    {
        Velmora app;
        app.Run();
    }
    DisplayServer::Install(nullptr);
    return 0;
}
