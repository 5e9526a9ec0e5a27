// A Velmora that a test drives: once start-up is done, onRunning runs on the application
// thread, as a user's input would come while the application runs. It counts the quit
// requests it answers.
#pragma once

#include <functional>

#include "app/Velmora.h"

class DrivenVelmora : public Velmora {
public:
    enum StartUp {
        kFullStartUp,   // the real start-up: settings, node graph, main window
        kSettingsOnly,  // only the settings, so the application runs without nodes or windows
    };

    explicit DrivenVelmora(StartUp startUp = kFullStartUp) : startUp(startUp) {}

    void ReadyToRun() override;
    bool QuitRequested() override;

    // Read once Run has returned.
    int QuitRequests() const { return quitRequests; }

    // Set before Run.
    std::function<void(DrivenVelmora&)> onRunning;

private:
    StartUp startUp;
    int quitRequests = 0;  // application thread
};
