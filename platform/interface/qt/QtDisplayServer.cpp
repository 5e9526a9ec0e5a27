/*
 * Keeps a Qt mirror of each open window on the GUI thread, while other threads only leave
 * requests. Under the lock they fill the lists of changed windows, closed windows and tasks and
 * post one wake event, which Receiver turns into ProcessRequests(). That drops the mirrors of
 * closed windows, syncs the changed ones and then runs the tasks; a window that is busy is tried
 * again from a timer. Alerts take one of two ways: a nested loop when asked for on the GUI thread,
 * or a queued box whose caller waits for the answer.
 */
#include "platform/interface/qt/QtDisplayServer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/interface/BWindow.h"
#include "platform/interface/qt/QtDisplay.h"
#include "platform/interface/qt/QtWindow.h"

namespace {

// Registered with Qt, so the numbers do not collide with event types that others registered.
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kQuitEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Lives on the GUI thread; the only object other threads post to.
class Receiver : public QObject {
public:
    explicit Receiver(QtDisplayServer* owner) : server(owner) {}

    bool event(QEvent* event) override
    {
        // Our events are made and posted under the server's lock. Taking it before reading
        // one orders that for ThreadSanitizer, which cannot see Qt's own queue locks.
        server->Synchronize();
        if (event->type() == kWakeEvent) {
            server->ProcessRequests();
            return true;
        }
        if (event->type() == kQuitEvent) {
            // Makes exec() in RunEventLoop() return once control is back in the loop.
            QCoreApplication::exit(0);
            return true;
        }
        return QObject::event(event);
    }

private:
    QtDisplayServer* server;
};

QMessageBox::Icon IconFor(alert_type type)
{
    switch (type) {
        case B_EMPTY_ALERT: return QMessageBox::NoIcon;
        case B_WARNING_ALERT: return QMessageBox::Warning;
        case B_STOP_ALERT: return QMessageBox::Critical;
        default: return QMessageBox::Information;
    }
}

// A box with the request's buttons, left to right, the last one the default.
QMessageBox* MakeAlert(const AlertRequest& request)
{
    auto* box = new QMessageBox(IconFor(request.type), QString::fromUtf8(request.title.c_str()),
                                QString::fromUtf8(request.text.c_str()));
    box->setObjectName(QtDisplayServer::kAlertName);
    for (size_t i = 0; i < request.buttons.size(); i++) {
        QPushButton* button = box->addButton(QString::fromUtf8(request.buttons[i].c_str()),
                                             QMessageBox::AcceptRole);
        // All buttons share one role, so the role cannot tell them apart. The index goes into the
        // object name, and ButtonIndex() reads it back: the third button's name ends in 2 and
        // gives 2.
        button->setObjectName(QtDisplayServer::kAlertButtonPrefix + QString::number(i));
        if (i + 1 == request.buttons.size())
            box->setDefaultButton(button);
    }
    return box;
}

int32 ButtonIndex(QAbstractButton* button)
{
    const char* prefix = QtDisplayServer::kAlertButtonPrefix;
    // A null button means that the box was closed without one; the callers replace -1 with the
    // default answer.
    if (button == nullptr || !button->objectName().startsWith(prefix))
        return -1;
    return button->objectName().mid(static_cast<int>(strlen(prefix))).toInt();
}

int32 DefaultAnswer(const AlertRequest& request)
{
    // The index of the last button, which MakeAlert() made the default: three buttons give 2, one
    // gives 0. Without buttons it is 0 as well.
    return request.buttons.empty() ? 0 : static_cast<int32>(request.buttons.size()) - 1;
}

std::string Environment(const char* name)
{
    const char* value = getenv(name);
    return value != nullptr ? value : "";
}

// The names in a list of platforms ("wayland;xcb", "xcb:option"), without their options.
std::vector<std::string> PlatformNames(const std::string& list)
{
    std::vector<std::string> names;
    size_t start = 0;
    // For "wayland;xcb:option", 18 characters long, the first round takes 0 to 7 and gives
    // "wayland"; the second starts at 8, cuts "xcb:option" at the colon and gives "xcb". The start
    // then becomes 19 and the loop ends. Empty entries are dropped.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = list.substr(start, end - start);
        std::string name = entry.substr(0, entry.find(':'));
        if (!name.empty())
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

// Shared by the caller and the box's handler through a shared_ptr, because the caller may stop
// waiting while the box is still open.
struct Completion {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;  // protected by lock
    int32 answer = -1;      // protected by lock
};

}  // namespace

DisplayServer* CreateQtDisplayServer(std::string* problem)
{
    auto server = std::make_unique<QtDisplayServer>();
    std::string reason;
    if (server->Open(&reason) != B_OK) {
        if (problem != nullptr)
            *problem = reason;
        return nullptr;
    }
    // Only a server that opened is handed to the caller; on the failure path above, the unique_ptr
    // deletes it.
    return server.release();
}

QtDisplayServer::QtDisplayServer() = default;

QtDisplayServer::~QtDisplayServer()
{
    // The order matters: the mirrors own widgets, which must go while the QApplication still
    // exists. The receiver is deleted and set to null under the lock, so another thread in Wake()
    // finds it either alive or null.
    mirrors.clear();
    {
        std::lock_guard<std::mutex> guard(lock);
        delete receiver;
        receiver = nullptr;
    }
    application.reset();
}

bool QtDisplayServer::DisplayAvailable()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = getenv(name);
        if (value != nullptr && value[0] != '\0')
            return true;
    }
    return false;
}

status_t QtDisplayServer::Open(std::string* problem)
{
    std::string chosen = Environment("QT_QPA_PLATFORM");
    std::string wayland = Environment("WAYLAND_DISPLAY");
    std::string x11 = Environment("DISPLAY");
    if (chosen.empty()) {
        // As Qt would choose: the display servers the session names.
        if (!wayland.empty())
            chosen = "wayland";
        // With both variables set, the list is "wayland;xcb" and Qt tries them in that order; with
        // DISPLAY alone it is "xcb".
        if (!x11.empty())
            chosen += chosen.empty() ? "xcb" : ";xcb";
    }
    // What the user named, for the message.
    std::string named;
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        std::string value = Environment(name);
        if (!value.empty())
            named += (named.empty() ? "" : ", ") + std::string(name) + "=" + value;
    }
    if (chosen.empty()) {
        *problem = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set. Start Velmora in a "
                   "desktop session, or set DISPLAY to a running X server.";
        return B_ERROR;
    }
    // Qt aborts the process when no platform of the list can be made; the last resort never
    // fails, and landing on it means that none of the displays answered.
    MakeApplication(chosen + ";minimal");
    // Built from the list without the last resort. If "xcb" was wanted and Qt reports "minimal",
    // the name is not found and opening fails; a user who names minimal in QT_QPA_PLATFORM does
    // get it.
    std::vector<std::string> wanted = PlatformNames(chosen);
    std::string got = QGuiApplication::platformName().toStdString();
    if (std::find(wanted.begin(), wanted.end(), got) != wanted.end())
        return B_OK;
    {
        std::lock_guard<std::mutex> guard(lock);
        delete receiver;
        receiver = nullptr;
    }
    application.reset();
    *problem = "cannot connect to the display (" + named
               + "): is its server running, and may this user use it? Start Velmora in a "
                 "desktop session, or set DISPLAY to a running X server.";
    return B_ERROR;
}

void QtDisplayServer::MakeApplication(const std::string& platforms)
{
    // Qt keeps argc and argv for the application's whole life.
    static std::string platformList;
    static char name[] = "velmora";
    static char option[] = "-platform";
    static char* argv[4] = {};
    static int argc = 0;
    // Assigned before data() is taken below, since an assignment may move the string's buffer. The
    // array has room for the name, the option, its value and the closing null.
    platformList = platforms;
    argc = 0;
    argv[argc++] = name;
    if (!platformList.empty()) {
        argv[argc++] = option;
        argv[argc++] = platformList.data();
    }
    argv[argc] = nullptr;
    application = std::make_unique<QApplication>(argc, argv);
    // Otherwise Qt would end the loop when the last widget closes, though the program may open
    // another window later.
    application->setQuitOnLastWindowClosed(false);
    std::lock_guard<std::mutex> guard(lock);
    // A QObject belongs to the thread that creates it, so this function must run on the thread
    // that will run the loop.
    receiver = new Receiver(this);
}

void QtDisplayServer::RunEventLoop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stopRequested) {
            stopRequested = false;  // a stop asked for before the loop ends it at once
            return;
        }
    }
    guiThread.store(std::this_thread::get_id());
    if (application == nullptr)
        MakeApplication(std::string());
    {
        std::lock_guard<std::mutex> guard(lock);
        looping = true;
        loopEnded = false;
        // Requests may have come before the loop. Clearing the flag forces a fresh wake event, so
        // they are handled as the loop starts; a surplus event only finds empty lists.
        wakePosted = false;
        Wake();
    }
    application->exec();
    {
        std::lock_guard<std::mutex> guard(lock);
        looping = false;
        loopEnded = true;
        stopRequested = false;
    }
    changed.notify_all();
}

void QtDisplayServer::StopEventLoop()
{
    std::lock_guard<std::mutex> guard(lock);
    // Posted under the lock, so the receiver cannot be deleted between the test and the call.
    if (looping && receiver != nullptr)
        QCoreApplication::postEvent(receiver, new QEvent(kQuitEvent));
    else
        stopRequested = true;
}

void QtDisplayServer::Synchronize()
{
    std::lock_guard<std::mutex> guard(lock);
}

void QtDisplayServer::Wake()
{
    // Call it with the lock held. One event serves many requests: ten changes before the GUI
    // thread gets its turn post a single wake. Without a receiver the requests stay in their lists
    // until RunEventLoop() wakes it.
    if (receiver == nullptr || wakePosted)
        return;
    wakePosted = true;
    QCoreApplication::postEvent(receiver, new QEvent(kWakeEvent));
}

void QtDisplayServer::Queue(Task task)
{
    std::lock_guard<std::mutex> guard(lock);
    tasks.push_back(std::move(task));
    Wake();
}

void QtDisplayServer::WindowOpened(BWindow* window)
{
    std::lock_guard<std::mutex> guard(lock);
    windows.insert(window);
    // A window waits in the list once, however often it changes before the next sync.
    if (std::find(dirty.begin(), dirty.end(), window) == dirty.end())
        dirty.push_back(window);
    Wake();
}

void QtDisplayServer::WindowChanged(BWindow* window)
{
    std::lock_guard<std::mutex> guard(lock);
    // A change reported after WindowClosed() must not put the pointer back in the list, as the
    // window may be deleted by then.
    if (windows.count(window) == 0)
        return;
    if (std::find(dirty.begin(), dirty.end(), window) == dirty.end())
        dirty.push_back(window);
    Wake();
}

void QtDisplayServer::WindowClosed(BWindow* window)
{
    std::lock_guard<std::mutex> guard(lock);
    if (windows.erase(window) == 0)
        return;
    dirty.erase(std::remove(dirty.begin(), dirty.end(), window), dirty.end());
    // Kept only as the key of the mirror, which has to be destroyed on the GUI thread. The window
    // itself is not used through it.
    gone.push_back(window);
    Wake();
}

void QtDisplayServer::ProcessRequests()
{
    std::vector<BWindow*> toSync;
    std::vector<BWindow*> closed;
    std::deque<Task> toRun;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Cleared in the same locked step that takes the lists: an earlier request is in them, and
        // a later one posts a new wake. The work is done after the lock is released, because
        // SyncWindow() locks it again and a task may call Queue().
        wakePosted = false;
        toSync.swap(dirty);
        closed.swap(gone);
        toRun.swap(tasks);
    }
    // Closed windows first: a new window may have come at the same address.
    for (BWindow* window : closed) {
        retry.erase(window);
        mirrors.erase(window);
    }
    retry.insert(toSync.begin(), toSync.end());
    // A copy, because the loop erases from retry as it goes.
    std::vector<BWindow*> pending(retry.begin(), retry.end());
    for (BWindow* window : pending) {
        if (SyncWindow(window))
            retry.erase(window);
    }
    if (!retry.empty())
        ScheduleRetry();
    // Tasks run in the order they were queued, after the syncs, so they find the mirrors up to
    // date except for windows that were busy.
    for (Task& task : toRun)
        task();
}

bool QtDisplayServer::SyncWindow(BWindow* window)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (windows.count(window) == 0) {
            // True also for a closed window, so that the callers take it out of retry.
            mirrors.erase(window);
            return true;
        }
        // Never wait for a looper: a window that is busy now is synced a moment later.
        if (window->LockWithTimeout(0) != B_OK)
            return false;
    }
    // Only the window's lock is held from here on, so other threads can go on queueing requests
    // while the mirror is built and synced. The first sync of a window finds a null entry and
    // creates its mirror.
    std::unique_ptr<QtWindow>& mirror = mirrors[window];
    if (mirror == nullptr)
        mirror = std::make_unique<QtWindow>(this, window);
    window->TakeSyncRequest();
    mirror->Sync(window);
    window->Unlock();
    return true;
}

void QtDisplayServer::ScheduleRetry()
{
    // At most one timer is pending, however many windows are busy.
    if (retryScheduled || receiver == nullptr)
        return;
    retryScheduled = true;
    // With the receiver as its context, the timer is dropped if the receiver is deleted first. The
    // flag is cleared at the start of the callback so that it can schedule the next try, 5
    // milliseconds later.
    QTimer::singleShot(5, receiver, [this] {
        retryScheduled = false;
        std::vector<BWindow*> pending(retry.begin(), retry.end());
        for (BWindow* window : pending) {
            if (SyncWindow(window))
                retry.erase(window);
        }
        if (!retry.empty())
            ScheduleRetry();
    });
}

QtWindow* QtDisplayServer::MirrorFor(BWindow* window)
{
    auto it = mirrors.find(window);
    // Null until the first sync that got the window's lock. The map is read without a lock, so
    // this is for the GUI thread only.
    return it == mirrors.end() ? nullptr : it->second.get();
}

int32 QtDisplayServer::RunAlert(const AlertRequest& request)
{
    QMessageBox* box = MakeAlert(request);
    // Blocking here would stop the thread that has to draw the box. exec() runs a nested loop
    // instead, so wake events, and with them syncs and tasks, are still handled while the alert is
    // open.
    box->exec();
    int32 answer = ButtonIndex(box->clickedButton());
    delete box;
    // Tested after the box has closed, so a cancelled alert gives -1 and not the default button.
    if (AlertsCancelled())
        return -1;
    return answer < 0 ? DefaultAnswer(request) : answer;
}

void QtDisplayServer::CancelAlerts()
{
    DisplayServer::CancelAlerts();
    // The boxes go on the GUI thread; their callers stop waiting on their own.
    Queue([] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr && box->objectName() == kAlertName && box->isVisible())
                box->done(QDialog::Rejected);
        }
    });
}

int32 QtDisplayServer::ShowAlert(const AlertRequest& request)
{
    if (AlertsCancelled())
        return -1;
    if (OnGuiThread())
        return RunAlert(request);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (loopEnded) {
            // No loop will show it any more: answer as a screenless server would. (Before
            // the first loop it waits in the queue; the loop shows it when it starts.)
            fprintf(stderr, "%s%s%s\n", request.title.c_str(), request.title.empty() ? "" : ": ",
                    request.text.c_str());
            return DefaultAnswer(request);
        }
    }
    auto state = std::make_shared<Completion>();
    int32 fallback = DefaultAnswer(request);
    // Everything is captured by value, as the caller may have returned before the box is made or
    // closed.
    Queue([state, request, fallback] {
        QMessageBox* box = MakeAlert(request);
        // open() returns at once and nobody keeps the pointer, so the box deletes itself when it
        // closes.
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box, [state, box, fallback](int) {
            int32 answer = ButtonIndex(box->clickedButton());
            std::lock_guard<std::mutex> guard(state->lock);
            state->answer = answer < 0 ? fallback : answer;
            state->finished = true;
            state->done.notify_all();
        });
        box->open();
    });
    std::unique_lock<std::mutex> guard(state->lock);
    while (!state->finished) {
        // Looks around every 200 milliseconds, because the end of the loop does not signal this
        // condition, and a cancel does so only if its queued task gets to run.
        state->done.wait_for(guard, std::chrono::milliseconds(200));
        if (AlertsCancelled() && !state->finished)
            return -1;
        // Taken while the state's lock is held, so code that holds the server's lock must not wait
        // for a state's lock.
        std::lock_guard<std::mutex> serverGuard(lock);
        if (loopEnded && !state->finished)
            return fallback;  // the loop ended under the alert
    }
    // A cancel wins over an answer that arrived at the same time.
    return AlertsCancelled() ? -1 : state->answer;
}
