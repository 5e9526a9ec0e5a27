// The headless display server for tests of the whole application: it answers every alert with
// its last button and records it, and remembers the main window while it is shown, since the
// application keeps that window to itself. Called from any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/interface/HeadlessDisplayServer.h"

class LivePreviewWindow;

class ApplicationDisplay : public HeadlessDisplayServer {
public:
    ApplicationDisplay();

    void WindowOpened(BWindow* window) override;
    void WindowClosed(BWindow* window) override;

    // Every alert shown so far, in order.
    std::vector<AlertRequest> Alerts();
    // The main window from its Show until it closes; null otherwise.
    LivePreviewWindow* MainWindow() const { return mainWindow.load(); }

private:
    std::mutex lock;
    std::vector<AlertRequest> alerts;  // protected by lock
    std::atomic<LivePreviewWindow*> mainWindow{nullptr};
};
