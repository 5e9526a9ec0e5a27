#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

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
    // A file-size limit reached by a ring write must fail that write (EFBIG, reported on the
    // status line) rather than kill the program with what it has not written yet.
    signal(SIGXFSZ, SIG_IGN);

    // Without a screen the user would never see that it records, nor be able to stop it.
    std::string problem;
    std::unique_ptr<DisplayServer> display(CreateQtDisplayServer(&problem));
    if (display == nullptr) {
        fprintf(stderr, "velmora: %s\n", problem.c_str());
        return Velmora::kExitNoDisplay;
    }
    DisplayServer::Install(display.get());
    int exitCode;
    {
        Velmora app;
        app.Run();
        exitCode = app.ExitCode();
    }
    DisplayServer::Install(nullptr);
    return exitCode;
}
