// What the platform's windows and alerts need from the screen. Qt is one implementation; the
// headless one serves tests and machines without a display. The event loop runs on the main
// thread; every other call may come from any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

enum alert_type { B_EMPTY_ALERT = 0, B_INFO_ALERT, B_IDEA_ALERT, B_WARNING_ALERT, B_STOP_ALERT };
enum button_width { B_WIDTH_AS_USUAL, B_WIDTH_FROM_WIDEST, B_WIDTH_FROM_LABEL };

struct AlertRequest {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    alert_type type = B_INFO_ALERT;
};

class DisplayServer {
public:
    virtual ~DisplayServer() = default;

    // Runs the event loop on the calling (main) thread until StopEventLoop.
    virtual void RunEventLoop() = 0;
    virtual void StopEventLoop() = 0;
    // Shows a modal alert and blocks the caller until it is answered; gives the button index.
    virtual int32 ShowAlert(const AlertRequest& request) = 0;

    // The installed server, or a process-wide headless one when none was installed.
    static DisplayServer* Current();
    // The caller keeps ownership; pass null to go back to the headless default.
    static void Install(DisplayServer* server);
};
