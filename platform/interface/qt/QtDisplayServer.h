// The display server over Qt 6 Widgets. QApplication lives on the main thread inside
// RunEventLoop. Other threads only queue requests under the server's lock and wake the GUI
// thread with a posted event; none of them ever waits for it, except ShowAlert (the caller
// waits for the user) and the robot (a test waits for the screen). The GUI thread reads a
// window only after try-locking it while the window is still known, so it never waits for a
// looper either: a window that is busy is synced a moment later.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/interface/DisplayRobot.h"
#include "platform/interface/DisplayServer.h"

class QApplication;
class QObject;
class QWidget;
class QtWindow;

class QtDisplayServer : public DisplayServer, public DisplayRobot {
public:
    QtDisplayServer();
    ~QtDisplayServer() override;

    static bool DisplayAvailable();

    void RunEventLoop() override;
    void StopEventLoop() override;
    int32 ShowAlert(const AlertRequest& request) override;
    void WindowOpened(BWindow* window) override;
    void WindowChanged(BWindow* window) override;
    void WindowClosed(BWindow* window) override;
    uint32 Modifiers() const override { return heldModifiers.load(); }
    DisplayRobot* Robot() override { return this; }

    status_t Settle(BWindow* window) override;
    status_t Press(BWindow* window, BPoint where, uint32 modifiers = 0) override;
    status_t MoveTo(BWindow* window, BPoint where, uint32 modifiers = 0) override;
    status_t Release(BWindow* window, BPoint where, uint32 modifiers = 0) override;
    status_t Click(BWindow* window, BPoint where, uint32 modifiers = 0) override;
    status_t TypeKey(BWindow* window, uint32 key, uint32 modifiers = 0) override;
    status_t PressCloseBox(BWindow* window) override;
    status_t Render(BWindow* window, RenderedImage* image) override;
    status_t AnswerAlert(int32 button) override;
    status_t SaveScreen(const char* path) override;
    status_t RunOnDisplayThread(const std::function<void()>& task) override;

    // GUI thread.
    void ProcessRequests();
    void NoteModifiers(uint32 held) { heldModifiers.store(held); }
    // Takes and drops the server's lock: whatever was done under it before is seen now.
    void Synchronize();

private:
    typedef std::function<void()> Task;

    bool OnGuiThread() const { return guiThread.load() == std::this_thread::get_id(); }
    void Wake();  // with lock held
    void Queue(Task task);
    // Runs the task on the GUI thread and waits for it, at most timeout.
    status_t RunOnGui(const std::function<void()>& task, bigtime_t timeout = 10000000);
    // GUI thread: syncs if the window is known and free now; false when it must wait.
    bool SyncWindow(BWindow* window);
    void ScheduleRetry();
    QtWindow* MirrorFor(BWindow* window);
    int32 RunAlert(const AlertRequest& request);
    status_t Mouse(BWindow* window, int type, BPoint where, uint32 modifiers);

    std::mutex lock;
    std::condition_variable changed;
    // protected by lock:
    bool stopRequested = false;
    bool looping = false;
    bool loopEnded = false;
    bool wakePosted = false;
    QObject* receiver = nullptr;
    std::set<BWindow*> windows;
    std::vector<BWindow*> dirty;
    std::vector<BWindow*> gone;
    std::deque<Task> tasks;

    std::atomic<uint32> heldModifiers{0};
    std::atomic<std::thread::id> guiThread{};  // the thread that runs the loop

    // GUI thread only:
    std::unique_ptr<QApplication> application;
    std::map<BWindow*, std::unique_ptr<QtWindow>> mirrors;
    std::set<BWindow*> retry;
    bool retryScheduled = false;
    QWidget* pressed = nullptr;  // the widget that has the mouse while a button is held
};
