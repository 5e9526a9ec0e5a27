#include <csignal>
#include <memory>

#include "app/Velmora.h"
#include "platform/interface/DisplayServer.h"
#include "platform/interface/qt/QtDisplay.h"

int main(int /*argc*/, char** /*argv*/)
{
    // A file-size limit reached by a ring write must fail that write (EFBIG, reported on the
    // status line) rather than kill the program with what it has not written yet.
    signal(SIGXFSZ, SIG_IGN);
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
