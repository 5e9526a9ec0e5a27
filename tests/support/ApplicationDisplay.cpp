/*
 * Answers each alert through a responder set at construction, and follows one window through the
 * opened and closed hooks.
 */
#include "tests/support/ApplicationDisplay.h"

#include "window/LivePreviewWindow.h"

ApplicationDisplay::ApplicationDisplay()
{
    SetAlertResponder([this](const AlertRequest& request) {
        std::lock_guard<std::mutex> guard(lock);
        alerts.push_back(request);
        // Three buttons give index 2; a request with no buttons gives -1.
        return static_cast<int32>(request.buttons.size()) - 1;
    });
}

void ApplicationDisplay::WindowOpened(BWindow* window)
{
    if (auto* main = dynamic_cast<LivePreviewWindow*>(window))
        mainWindow.store(main);
}

void ApplicationDisplay::WindowClosed(BWindow* window)
{
    LivePreviewWindow* main = mainWindow.load();
    // Other windows close too, and must not clear the pointer.
    if (main != nullptr && static_cast<BWindow*>(main) == window)
        mainWindow.store(nullptr);
}

std::vector<AlertRequest> ApplicationDisplay::Alerts()
{
    std::lock_guard<std::mutex> guard(lock);
    return alerts;
}
