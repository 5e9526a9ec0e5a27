// The display server over Qt 6 Widgets. QApplication lives on the main thread: Open makes it
// (RunEventLoop does for a server never opened). Other threads only queue requests under the
// server's lock and wake the GUI thread with a posted event; none of them ever waits for it,
// except ShowAlert (the caller waits for the user) and the test kit's QtDisplayRobot (a test
// waits for the screen), which is this server's friend and uses nothing but the members marked
// for it. The GUI thread reads a window only after try-locking it while the window is still
// known, so it never waits for a looper either: a window that is busy is synced a moment later.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/interface/DisplayServer.h"

class QApplication;
class QObject;
class QtDisplayRobot;
class QtWindow;

class QtDisplayServer : public DisplayServer {
public:
    QtDisplayServer();
    ~QtDisplayServer() override;

    // Whether the environment names a display or a Qt platform at all.
    static bool DisplayAvailable();
    // Main thread, before the loop: makes Qt's application on the first of the platforms the
    // environment names that can be reached. B_ERROR with the reason in *problem when none
    // can; the server is then of no use.
    status_t Open(std::string* problem);

    void RunEventLoop() override;
    void StopEventLoop() override;
    int32 ShowAlert(const AlertRequest& request) override;
    void CancelAlerts() override;
    void WindowOpened(BWindow* window) override;
    void WindowChanged(BWindow* window) override;
    void WindowClosed(BWindow* window) override;
    uint32 Modifiers() const override { return heldModifiers.load(); }

    // The object names of an alert box and of its buttons (the prefix, then the index).
    static constexpr const char* kAlertName = "velmora-alert";
    static constexpr const char* kAlertButtonPrefix = "alert-button-";

    // GUI thread.
    void ProcessRequests();
    void NoteModifiers(uint32 held) { heldModifiers.store(held); }
    // Takes and drops the server's lock: whatever was done under it before is seen now.
    void Synchronize();

private:
    friend class QtDisplayRobot;
    typedef std::function<void()> Task;

    // For the robot too: the thread check, the task queue, a sync on demand and a window's
    // widgets.
    bool OnGuiThread() const { return guiThread.load() == std::this_thread::get_id(); }
    void Queue(Task task);
    // GUI thread: syncs if the window is known and free now; false when it must wait.
    bool SyncWindow(BWindow* window);
    // GUI thread: the widgets of a window, or null.
    QtWindow* MirrorFor(BWindow* window);

    void Wake();  // with lock held
    void ScheduleRetry();
    int32 RunAlert(const AlertRequest& request);
    void MakeApplication(const std::string& platforms);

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
};
