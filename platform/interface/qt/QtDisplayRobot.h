// Drives the Qt display server as a user would: clicks, drags, keys, the close box, alert
// buttons, and renders a window to pixels. For tests and the documentation screenshot only:
// nothing in the program refers to it, so the linker leaves it out of the program.
//
// Every call blocks the calling thread until the server has done it, so never call one from
// the event loop's thread or from a looper thread; each gives B_TIMED_OUT instead of waiting
// for ever. Points are in window coordinates.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/interface/BPoint.h"
#include "platform/interface/qt/RenderedImage.h"
#include "platform/support/SupportDefs.h"

class BView;
class BWindow;
class QWidget;
class QtDisplayServer;

class QtDisplayRobot {
public:
    // The server must outlive the robot.
    explicit QtDisplayRobot(QtDisplayServer* server);
    ~QtDisplayRobot();

    QtDisplayRobot(const QtDisplayRobot&) = delete;
    QtDisplayRobot& operator=(const QtDisplayRobot&) = delete;

    // Waits until the window has handled every message sent before and the screen shows
    // its current state.
    status_t Settle(BWindow* window);
    status_t Press(BWindow* window, BPoint where, uint32 modifiers = 0);
    status_t MoveTo(BWindow* window, BPoint where, uint32 modifiers = 0);
    status_t Release(BWindow* window, BPoint where, uint32 modifiers = 0);
    status_t Click(BWindow* window, BPoint where, uint32 modifiers = 0);
    // key: a printable character or a key code of InterfaceDefs.h (B_ENTER, B_LEFT_ARROW...).
    // Goes the way of a real key: window shortcuts first, then the focused widget.
    status_t TypeKey(BWindow* window, uint32 key, uint32 modifiers = 0);
    status_t PressCloseBox(BWindow* window);
    status_t Render(BWindow* window, RenderedImage* image);
    // Presses a button of the alert that is open now, waiting for one to open.
    status_t AnswerAlert(int32 button);
    // Waits until an alert is open.
    status_t WaitForAlert();
    // How many alerts are open now, once the server has done what it was asked before.
    status_t CountAlerts(int32* count);
    // Saves the whole screen as a PNG file.
    status_t SaveScreen(const char* path);
    // How many Qt objects (widgets, menus, actions...) stand for the window on screen now, its
    // top-level widget included: while the model keeps its shape this must not grow, however
    // often the window changes.
    status_t CountObjects(BWindow* window, int32* count);
    // What the widget of a text view shows now, and its tool tip (empty when it has none).
    status_t ShownText(BWindow* window, BView* view, std::string* text, std::string* toolTip);
    // Runs task on the server's own thread and waits for it to end.
    status_t RunOnDisplayThread(const std::function<void()>& task);

private:
    struct GuiState;

    // Runs the task on the GUI thread and waits for it, at most timeout.
    status_t RunOnGui(const std::function<void()>& task, bigtime_t timeout = 10000000);
    status_t Mouse(BWindow* window, int type, BPoint where, uint32 modifiers);
    // Runs act on the GUI thread with each open alert box until it gives true, waiting for
    // one to open.
    status_t WithOpenAlert(const std::function<bool(QWidget*)>& act);

    QtDisplayServer* server;
    std::unique_ptr<GuiState> gui;  // GUI thread only
};
