#include "platform/interface/qt/QtDisplayServer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/interface/BWindow.h"
#include "platform/interface/InputMessages.h"
#include "platform/interface/qt/QtDisplay.h"
#include "platform/interface/qt/QtKeys.h"
#include "platform/interface/qt/QtWindow.h"
#include "platform/kernel/OS.h"

namespace {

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
    box->setObjectName("velmora-alert");
    for (size_t i = 0; i < request.buttons.size(); i++) {
        QPushButton* button = box->addButton(QString::fromUtf8(request.buttons[i].c_str()),
                                             QMessageBox::AcceptRole);
        button->setObjectName(QString("alert-button-%1").arg(i));
        if (i + 1 == request.buttons.size())
            box->setDefaultButton(button);
    }
    return box;
}

int32 ButtonIndex(QAbstractButton* button)
{
    if (button == nullptr || !button->objectName().startsWith("alert-button-"))
        return -1;
    return button->objectName().mid(static_cast<int>(strlen("alert-button-"))).toInt();
}

int32 DefaultAnswer(const AlertRequest& request)
{
    return request.buttons.empty() ? 0 : static_cast<int32>(request.buttons.size()) - 1;
}

struct Completion {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;   // protected by lock
    bool abandoned = false;  // protected by lock: the waiter gave up, the task must not run
    int32 answer = -1;       // protected by lock
};

}  // namespace

DisplayServer* CreateQtDisplayServer()
{
    if (!QtDisplayServer::DisplayAvailable())
        return nullptr;
    return new QtDisplayServer();
}

QtDisplayServer::QtDisplayServer() = default;

QtDisplayServer::~QtDisplayServer()
{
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
    if (application == nullptr) {
        static int argc = 1;
        static char name[] = "velmora";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
        application->setQuitOnLastWindowClosed(false);
        std::lock_guard<std::mutex> guard(lock);
        receiver = new Receiver(this);
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        looping = true;
        loopEnded = false;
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
    if (std::find(dirty.begin(), dirty.end(), window) == dirty.end())
        dirty.push_back(window);
    Wake();
}

void QtDisplayServer::WindowChanged(BWindow* window)
{
    std::lock_guard<std::mutex> guard(lock);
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
    std::vector<BWindow*> pending(retry.begin(), retry.end());
    for (BWindow* window : pending) {
        if (SyncWindow(window))
            retry.erase(window);
    }
    if (!retry.empty())
        ScheduleRetry();
    for (Task& task : toRun)
        task();
}

bool QtDisplayServer::SyncWindow(BWindow* window)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (windows.count(window) == 0) {
            mirrors.erase(window);
            return true;
        }
        // Never wait for a looper: a window that is busy now is synced a moment later.
        if (window->LockWithTimeout(0) != B_OK)
            return false;
    }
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
    if (retryScheduled || receiver == nullptr)
        return;
    retryScheduled = true;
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
    return it == mirrors.end() ? nullptr : it->second.get();
}

int32 QtDisplayServer::RunAlert(const AlertRequest& request)
{
    QMessageBox* box = MakeAlert(request);
    box->exec();
    int32 answer = ButtonIndex(box->clickedButton());
    delete box;
    return answer < 0 ? DefaultAnswer(request) : answer;
}

int32 QtDisplayServer::ShowAlert(const AlertRequest& request)
{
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
    Queue([state, request, fallback] {
        QMessageBox* box = MakeAlert(request);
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
        state->done.wait_for(guard, std::chrono::milliseconds(200));
        std::lock_guard<std::mutex> serverGuard(lock);
        if (loopEnded && !state->finished)
            return fallback;  // the loop ended under the alert
    }
    return state->answer;
}

status_t QtDisplayServer::RunOnGui(const std::function<void()>& task, bigtime_t timeout)
{
    if (OnGuiThread()) {
        task();
        return B_OK;
    }
    auto state = std::make_shared<Completion>();
    Queue([state, task] {
        {
            std::lock_guard<std::mutex> guard(state->lock);
            if (state->abandoned)
                return;
        }
        task();
        std::lock_guard<std::mutex> guard(state->lock);
        state->finished = true;
        state->done.notify_all();
    });
    std::unique_lock<std::mutex> guard(state->lock);
    if (timeout == B_INFINITE_TIMEOUT) {
        state->done.wait(guard, [&] { return state->finished; });
        return B_OK;
    }
    if (!state->done.wait_for(guard, std::chrono::microseconds(timeout),
                              [&] { return state->finished; })) {
        state->abandoned = true;
        return B_TIMED_OUT;
    }
    return B_OK;
}

status_t QtDisplayServer::Settle(BWindow* window)
{
    // Twice: widgets shown by the first sync ask their views to draw once more.
    for (int round = 0; round < 2; round++) {
        BMessage barrier(B_SYNC_BARRIER);
        BMessage reply;
        status_t status = BMessenger(window).SendMessage(&barrier, &reply, 10000000, 10000000);
        if (status != B_OK)
            return status;
        bigtime_t deadline = system_time() + 10000000;
        for (;;) {
            bool synced = false;
            status = RunOnGui([&] {
                QCoreApplication::sendPostedEvents();
                synced = SyncWindow(window);
                QCoreApplication::sendPostedEvents();
            });
            if (status != B_OK)
                return status;
            if (synced)
                break;
            if (system_time() > deadline)
                return B_TIMED_OUT;
            snooze(2000);
        }
    }
    return B_OK;
}

status_t QtDisplayServer::Mouse(BWindow* window, int type, BPoint where, uint32 held)
{
    status_t status = Settle(window);
    if (status != B_OK)
        return status;
    status_t result = B_OK;
    status = RunOnGui([&] {
        QtWindow* mirror = MirrorFor(window);
        if (mirror == nullptr) {
            result = B_BAD_VALUE;
            return;
        }
        QWidget* top = mirror->Widget();
        QPoint at(static_cast<int>(where.x), static_cast<int>(where.y));
        QWidget* target = nullptr;
        if (type != QEvent::MouseButtonPress && pressed != nullptr && pressed->window() == top)
            target = pressed;
        if (target == nullptr) {
            target = top->childAt(at);
            if (target == nullptr)
                target = top;
        }
        QPoint local = target->mapFrom(top, at);
        Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(static_cast<QEvent::Type>(type), QPointF(local),
                          QPointF(target->mapToGlobal(local)), button, buttons,
                          QtKeys::QtModifiers(held));
        pressed = type == QEvent::MouseButtonRelease ? nullptr : target;
        QApplication::sendEvent(target, &event);
    });
    return status != B_OK ? status : result;
}

status_t QtDisplayServer::Press(BWindow* window, BPoint where, uint32 held)
{
    return Mouse(window, QEvent::MouseButtonPress, where, held);
}

status_t QtDisplayServer::MoveTo(BWindow* window, BPoint where, uint32 held)
{
    return Mouse(window, QEvent::MouseMove, where, held);
}

status_t QtDisplayServer::Release(BWindow* window, BPoint where, uint32 held)
{
    return Mouse(window, QEvent::MouseButtonRelease, where, held);
}

status_t QtDisplayServer::Click(BWindow* window, BPoint where, uint32 held)
{
    status_t status = Press(window, where, held);
    return status != B_OK ? status : Release(window, where, held);
}

status_t QtDisplayServer::TypeKey(BWindow* window, uint32 key, uint32 held)
{
    status_t status = Settle(window);
    if (status != B_OK)
        return status;
    status_t result = B_OK;
    status = RunOnGui([&] {
        QtWindow* mirror = MirrorFor(window);
        if (mirror == nullptr) {
            result = B_BAD_VALUE;
            return;
        }
        QWidget* top = mirror->Widget();
        top->activateWindow();
        QApplication::setActiveWindow(top);
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr || target->window() != top)
            target = top;
        QTest::keyClick(target, QtKeys::QtKey(key), QtKeys::QtModifiers(held));
    });
    return status != B_OK ? status : result;
}

status_t QtDisplayServer::PressCloseBox(BWindow* window)
{
    status_t status = Settle(window);
    if (status != B_OK)
        return status;
    return RunOnGui([&] {
        if (QtWindow* mirror = MirrorFor(window))
            mirror->Widget()->close();
    });
}

status_t QtDisplayServer::Render(BWindow* window, RenderedImage* image)
{
    status_t status = Settle(window);
    if (status != B_OK)
        return status;
    auto shot = std::make_shared<QImage>();
    status = RunOnGui([this, window, shot] {
        if (QtWindow* mirror = MirrorFor(window))
            *shot = mirror->Widget()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    });
    if (status != B_OK)
        return status;
    if (shot->isNull())
        return B_BAD_VALUE;
    image->width = shot->width();
    image->height = shot->height();
    image->pixels.resize(static_cast<size_t>(image->width) * image->height);
    for (int y = 0; y < image->height; y++) {
        memcpy(&image->pixels[static_cast<size_t>(y) * image->width], shot->constScanLine(y),
               static_cast<size_t>(image->width) * 4);
    }
    return B_OK;
}

status_t QtDisplayServer::AnswerAlert(int32 button)
{
    bigtime_t deadline = system_time() + 10000000;
    for (;;) {
        bool pressedOne = false;
        status_t status = RunOnGui([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() != "velmora-alert" || !widget->isVisible())
                    continue;
                auto* target = widget->findChild<QAbstractButton*>(QString("alert-button-%1").arg(button));
                if (target != nullptr) {
                    target->click();
                    pressedOne = true;
                    return;
                }
            }
        });
        if (status != B_OK)
            return status;
        if (pressedOne)
            return B_OK;
        if (system_time() > deadline)
            return B_TIMED_OUT;
        snooze(5000);
    }
}

status_t QtDisplayServer::SaveScreen(const char* path)
{
    bool saved = false;
    std::string file = path != nullptr ? path : "";
    status_t status = RunOnGui([&] {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen != nullptr)
            saved = screen->grabWindow(0).save(QString::fromUtf8(file.c_str()), "PNG");
    });
    if (status != B_OK)
        return status;
    return saved ? B_OK : B_ERROR;
}

status_t QtDisplayServer::RunOnDisplayThread(const std::function<void()>& task)
{
    return RunOnGui(task, B_INFINITE_TIMEOUT);
}
