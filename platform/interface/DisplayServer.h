// What the platform's windows and alerts need from the screen. Qt is one implementation; the
// headless one serves tests and machines without a display. The event loop runs on the main
// thread; every other call may come from any thread and never waits for the event loop,
// except ShowAlert, which blocks its caller until the alert is answered.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

class BWindow;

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

    // Runs the event loop on the calling (main) thread until StopEventLoop. A stop asked for
    // before the loop runs makes the next RunEventLoop return at once.
    virtual void RunEventLoop() = 0;
    virtual void StopEventLoop() = 0;
    // Shows a modal alert and blocks the caller until it is answered; gives the button index,
    // or -1 for an alert cancelled by CancelAlerts.
    virtual int32 ShowAlert(const AlertRequest& request) = 0;
    // The program is going away (a quit signal came) and no one may be left waiting for a
    // user: the alerts open now close and answer -1, and every later one answers -1 at once.
    // Any thread; never waits.
    virtual void CancelAlerts() { alertsCancelled.store(true); }
    bool AlertsCancelled() const { return alertsCancelled.load(); }
    // Alerts are shown again: an application's Run starts so, whatever an earlier run's
    // signal cancelled.
    void AllowAlerts() { alertsCancelled.store(false); }

    // The window calls these with itself locked. Opened: first shown, the server may now
    // read it (locked) whenever it likes. Changed: something it shows changed; the server
    // syncs later on its own thread. Closed: it is going away; the server must forget it
    // before the call returns.
    virtual void WindowOpened(BWindow* /*window*/) {}
    virtual void WindowChanged(BWindow* /*window*/) {}
    virtual void WindowClosed(BWindow* /*window*/) {}

    // The modifier keys held now (B_SHIFT_KEY, ...), as the server last saw them.
    virtual uint32 Modifiers() const { return 0; }

    // The installed server, or a process-wide headless one when none was installed.
    static DisplayServer* Current();
    // The caller keeps ownership; pass null to go back to the headless default.
    static void Install(DisplayServer* server);

private:
    std::atomic<bool> alertsCancelled{false};
};
