/*
 * Turns calls from a test's thread into Qt events on the GUI thread. Most actions first call
 * Settle(), which lets the window's looper catch up and then syncs its mirror, and then hand a
 * task to RunOnGui(), which queues it on the display server and blocks until it has run or the
 * time is up. The tasks look up the window's mirror with MirrorFor() and report through captured
 * variables. The widget that took a press is remembered for the moves and the release after it, so
 * a drag is Press, MoveTo and Release in that order.
 */
#include "platform/interface/qt/QtDisplayRobot.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/interface/BView.h"
#include "platform/interface/BWindow.h"
#include "platform/interface/InputMessages.h"
#include "platform/interface/qt/QtDisplayServer.h"
#include "platform/interface/qt/QtKeys.h"
#include "platform/interface/qt/QtWindow.h"
#include "platform/kernel/OS.h"

struct QtDisplayRobot::GuiState {
    // Becomes null by itself when the widget is destroyed; Mouse() then looks for the widget under
    // the pointer instead.
    QPointer<QWidget> pressed;  // the widget that has the mouse while a button is held
};

namespace {

// Shared by the waiting thread and the queued task through a shared_ptr, because the waiter may
// return before the task gets its turn and the task still has to read abandoned.
struct Completion {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;   // protected by lock
    bool abandoned = false;  // protected by lock: the waiter gave up, the task must not run
};

// The modifier keys in the order a hand presses them; released the other way round. A
// modifier key's own event carries the modifiers held before it, as a keyboard's does
// (QKeyEvent::modifiers() then gives the state after it).
struct ModifierKey {
    Qt::Key key;
    Qt::KeyboardModifier modifier;
};
constexpr ModifierKey kModifierKeys[] = {{Qt::Key_Shift, Qt::ShiftModifier},
                                         {Qt::Key_Control, Qt::ControlModifier},
                                         {Qt::Key_Alt, Qt::AltModifier},
                                         {Qt::Key_Meta, Qt::MetaModifier}};

// The text a keyboard gives with the key: printable characters only, capitals with Shift.
QString TextFor(uint32 key, Qt::KeyboardModifiers held)
{
    // Codes such as B_ENTER (0x0a), the arrows and B_DELETE (0x7f) give no text. With Shift 'a'
    // becomes 'A', but digits and punctuation stay as passed, so a caller who wants '!' passes '!'
    // and not '1'.
    if (key < 0x20 || key > 0x7e)
        return QString();
    char c = static_cast<char>(key);
    if ((held & Qt::ShiftModifier) && c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    return QString(QChar::fromLatin1(c));
}

// Sent, not posted, and not spontaneous: QApplication then offers a press to the shortcuts
// first (the shortcut-override step) and only then to the widget, as for a real key.
// False when the widget went away under the event.
bool SendKey(const QPointer<QWidget>& target, QEvent::Type type, int key,
             Qt::KeyboardModifiers held, const QString& text = QString())
{
    if (target.isNull())
        return false;
    QKeyEvent event(type, key, held, text);
    QApplication::sendEvent(target.data(), &event);
    // Handling the event can destroy the widget, for instance when the key closes its window, so
    // the pointer is tested again after sending.
    return !target.isNull();
}

}  // namespace

QtDisplayRobot::QtDisplayRobot(QtDisplayServer* displayServer)
    : server(displayServer), gui(std::make_unique<GuiState>())
{
}

QtDisplayRobot::~QtDisplayRobot() = default;

status_t QtDisplayRobot::RunOnGui(const std::function<void()>& task, bigtime_t timeout)
{
    // Queueing and then waiting here would block the very thread that has to run the task.
    if (server->OnGuiThread()) {
        task();
        return B_OK;
    }
    auto state = std::make_shared<Completion>();
    server->Queue([state, task] {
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
    // The predicate is tested before the first wait too, so a task that finished before this
    // thread got here is not missed, and a spurious wake-up does not end the wait.
    if (!state->done.wait_for(guard, std::chrono::microseconds(timeout),
                              [&] { return state->finished; })) {
        state->abandoned = true;
        return B_TIMED_OUT;
    }
    return B_OK;
}

status_t QtDisplayRobot::Settle(BWindow* window)
{
    // Twice: widgets shown by the first sync ask their views to draw once more.
    for (int round = 0; round < 2; round++) {
        // The reply arrives when the looper has worked through the earlier messages, so the sync
        // below copies a model that already contains their effects. Sending and replying may each
        // take 10 seconds (10000000 microseconds).
        BMessage barrier(B_SYNC_BARRIER);
        BMessage reply;
        status_t status = BMessenger(window).SendMessage(&barrier, &reply, 10000000, 10000000);
        if (status != B_OK)
            return status;
        bigtime_t deadline = system_time() + 10000000;
        for (;;) {
            bool synced = false;
            status = RunOnGui([&] {
                // Posted events are delivered on both sides of the sync: first those already
                // waiting, then those that the sync itself posted.
                QCoreApplication::sendPostedEvents();
                synced = server->SyncWindow(window);
                QCoreApplication::sendPostedEvents();
            });
            if (status != B_OK)
                return status;
            // SyncWindow() gives false while another thread holds the window's lock; the loop then
            // pauses for 2 milliseconds and tries again. A closed window counts as synced, so
            // callers learn of it only when MirrorFor() gives null.
            if (synced)
                break;
            if (system_time() > deadline)
                return B_TIMED_OUT;
            snooze(2000);
        }
    }
    return B_OK;
}

status_t QtDisplayRobot::Mouse(BWindow* window, int type, BPoint where, uint32 held)
{
    status_t status = Settle(window);
    if (status != B_OK)
        return status;
    status_t result = B_OK;
    status = RunOnGui([&] {
        QtWindow* mirror = server->MirrorFor(window);
        if (mirror == nullptr) {
            result = B_BAD_VALUE;
            return;
        }
        QWidget* top = mirror->Widget();
        QPoint at(static_cast<int>(where.x), static_cast<int>(where.y));
        QWidget* target = nullptr;
        // After a press, the moves and the release go to the widget that took it, even when the
        // point lies outside its frame, as Qt does with a held button. A new press, or a widget in
        // another window, starts a fresh search.
        QWidget* pressed = gui->pressed.data();
        if (type != QEvent::MouseButtonPress && pressed != nullptr && pressed->window() == top)
            target = pressed;
        if (target == nullptr) {
            // childAt() gives null where no child covers the point; the top-level widget then gets
            // the event itself.
            target = top->childAt(at);
            if (target == nullptr)
                target = top;
        }
        // A widget expects positions in its own coordinates: the window point (50, 40) becomes
        // (20, 10) in a child placed at (30, 30).
        QPoint local = target->mapFrom(top, at);
        // Qt wants the button that caused the event and, apart from it, the buttons held
        // afterwards: left and left for a press, none and left for a move, left and none for a
        // release.
        Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(static_cast<QEvent::Type>(type), QPointF(local),
                          QPointF(target->mapToGlobal(local)), button, buttons,
                          QtKeys::QtModifiers(held));
        // Stored before the event is sent, because handling it may destroy the widget and target
        // is a plain pointer.
        gui->pressed = type == QEvent::MouseButtonRelease ? nullptr : target;
        QApplication::sendEvent(target, &event);
    });
    // What the task found counts only if the task ran, so a failure of RunOnGui() goes first.
    return status != B_OK ? status : result;
}

status_t QtDisplayRobot::Press(BWindow* window, BPoint where, uint32 held)
{
    return Mouse(window, QEvent::MouseButtonPress, where, held);
}

status_t QtDisplayRobot::MoveTo(BWindow* window, BPoint where, uint32 held)
{
    return Mouse(window, QEvent::MouseMove, where, held);
}

status_t QtDisplayRobot::Release(BWindow* window, BPoint where, uint32 held)
{
    return Mouse(window, QEvent::MouseButtonRelease, where, held);
}

status_t QtDisplayRobot::Click(BWindow* window, BPoint where, uint32 held)
{
    // Release() settles the window again, so the press has been handled before the button goes up.
    // A failed press sends no release.
    status_t status = Press(window, where, held);
    return status != B_OK ? status : Release(window, where, held);
}

status_t QtDisplayRobot::TypeKey(BWindow* window, uint32 key, uint32 held)
{
    status_t status = Settle(window);
    if (status != B_OK)
        return status;
    status_t result = B_OK;
    status = RunOnGui([&] {
        QtWindow* mirror = server->MirrorFor(window);
        if (mirror == nullptr) {
            result = B_BAD_VALUE;
            return;
        }
        QWidget* top = mirror->Widget();
        top->activateWindow();
        QApplication::setActiveWindow(top);  // window shortcuts need an active window
        // The focus may be nowhere or in another window; the top-level widget then takes the key.
        QPointer<QWidget> target = QApplication::focusWidget();
        if (target.isNull() || target->window() != top)
            target = top;

        Qt::KeyboardModifiers all = QtKeys::QtModifiers(held);
        // Holds the modifiers pressed so far. For Shift and Ctrl together, the Shift press carries
        // none, the Control press carries Shift, and the key itself carries both.
        Qt::KeyboardModifiers down;
        for (const ModifierKey& modifier : kModifierKeys) {
            if (!(all & modifier.modifier))
                continue;
            // Losing the target ends the sequence, but result stays B_OK: the key may have closed
            // the window it was sent to.
            if (!SendKey(target, QEvent::KeyPress, modifier.key, down))
                return;
            down |= modifier.modifier;
        }
        int code = QtKeys::QtKey(key);
        QString text = TextFor(key, all);
        if (!SendKey(target, QEvent::KeyPress, code, all, text)
            || !SendKey(target, QEvent::KeyRelease, code, all, text))
            return;
        for (auto it = std::rbegin(kModifierKeys); it != std::rend(kModifierKeys); ++it) {
            if (!(all & it->modifier))
                continue;
            // The bit is cleared only after the event, since a release carries the state before
            // it: with Shift and Ctrl held, Control is released with both set and Shift with Shift
            // alone.
            if (!SendKey(target, QEvent::KeyRelease, it->key, down))
                return;
            down &= ~it->modifier;
        }
    });
    return status != B_OK ? status : result;
}

status_t QtDisplayRobot::PressCloseBox(BWindow* window)
{
    status_t status = Settle(window);
    if (status != B_OK)
        return status;
    return RunOnGui([&] {
        // close() sends the widget a close event, as the title bar's button does, so the widget
        // can still refuse. A window without a mirror gives B_OK and nothing happens.
        if (QtWindow* mirror = server->MirrorFor(window))
            mirror->Widget()->close();
    });
}

status_t QtDisplayRobot::Render(BWindow* window, RenderedImage* image)
{
    status_t status = Settle(window);
    if (status != B_OK)
        return status;
    // Captured by value in a shared_ptr, so the task keeps no reference to this stack frame; the
    // caller's image is filled only after the task has ended.
    auto shot = std::make_shared<QImage>();
    QtDisplayServer* owner = server;
    status = RunOnGui([owner, window, shot] {
        // ARGB32 has 4 bytes per pixel, which the row copy below relies on.
        if (QtWindow* mirror = owner->MirrorFor(window))
            *shot = mirror->Widget()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    });
    if (status != B_OK)
        return status;
    // The image stays null when the window has no mirror.
    if (shot->isNull())
        return B_BAD_VALUE;
    image->width = shot->width();
    image->height = shot->height();
    image->pixels.resize(static_cast<size_t>(image->width) * image->height);
    // Rows are packed without gaps, whatever the line stride of the QImage: in an image 300 wide,
    // the pixel at x 10, y 2 is at index 610.
    for (int y = 0; y < image->height; y++) {
        memcpy(&image->pixels[static_cast<size_t>(y) * image->width], shot->constScanLine(y),
               static_cast<size_t>(image->width) * 4);
    }
    return B_OK;
}

status_t QtDisplayRobot::WithOpenAlert(const std::function<bool(QWidget*)>& act)
{
    // Polls about every 5 milliseconds for some 10 seconds, because the alert may be opened later
    // by another thread. Between rounds the GUI thread is free to open it.
    bigtime_t deadline = system_time() + 10000000;
    for (;;) {
        bool done = false;
        status_t status = RunOnGui([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                // When act gives false the search goes on with the next box, and then with the
                // next round.
                if (widget->objectName() == QtDisplayServer::kAlertName && widget->isVisible()
                    && act(widget)) {
                    done = true;
                    return;
                }
            }
        });
        if (status != B_OK)
            return status;
        if (done)
            return B_OK;
        if (system_time() > deadline)
            return B_TIMED_OUT;
        snooze(5000);
    }
}

status_t QtDisplayRobot::AnswerAlert(int32 button)
{
    return WithOpenAlert([button](QWidget* alert) {
        // Found by the object name that the server gives each button, its prefix and the index
        // from 0, so the label does not matter.
        auto* target = alert->findChild<QAbstractButton*>(QtDisplayServer::kAlertButtonPrefix
                                                          + QString::number(button));
        // An index that the alert does not have is no error at once: the polling goes on and ends
        // in B_TIMED_OUT.
        if (target == nullptr)
            return false;
        target->click();
        return true;
    });
}

status_t QtDisplayRobot::WaitForAlert()
{
    return WithOpenAlert([](QWidget*) { return true; });
}

status_t QtDisplayRobot::CountAlerts(int32* count)
{
    *count = 0;
    return RunOnGui([count] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QtDisplayServer::kAlertName && widget->isVisible())
                (*count)++;
        }
    });
}

status_t QtDisplayRobot::SaveScreen(const char* path)
{
    bool saved = false;
    // A std::string must not be made from null, so a null path becomes an empty name.
    std::string file = path != nullptr ? path : "";
    status_t status = RunOnGui([&] {
        QScreen* screen = QGuiApplication::primaryScreen();
        // Window 0 stands for the whole screen in grabWindow().
        if (screen != nullptr)
            saved = screen->grabWindow(0).save(QString::fromUtf8(file.c_str()), "PNG");
    });
    if (status != B_OK)
        return status;
    return saved ? B_OK : B_ERROR;
}

status_t QtDisplayRobot::CountObjects(BWindow* window, int32* count)
{
    status_t status = Settle(window);
    if (status != B_OK)
        return status;
    // Stays -1 without a mirror. A real count is at least 1, because findChildren() leaves out the
    // top-level widget and it is added separately.
    int32 found = -1;
    status = RunOnGui([&] {
        // Objects deleted later are gone for good; only the live ones count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (QtWindow* mirror = server->MirrorFor(window))
            found = static_cast<int32>(mirror->Widget()->findChildren<QObject*>().size()) + 1;
    });
    if (status != B_OK)
        return status;
    if (found < 0)
        return B_BAD_VALUE;
    *count = found;
    return B_OK;
}

status_t QtDisplayRobot::ShownText(BWindow* window, BView* view, std::string* text,
                                   std::string* toolTip)
{
    status_t status = Settle(window);
    if (status != B_OK)
        return status;
    // The lock covers only the reading of the token. It is given back before the task is queued,
    // since a sync on the GUI thread would find the window busy while this thread held it.
    window->Lock();
    int32 token = view->Token();
    window->Unlock();
    bool found = false;
    status = RunOnGui([&] {
        QtWindow* mirror = server->MirrorFor(window);
        // Only a QLineEdit can answer: qobject_cast gives null for a widget of another class, and
        // the call then ends in B_BAD_VALUE.
        auto* line = mirror != nullptr ? qobject_cast<QLineEdit*>(mirror->WidgetForView(token))
                                       : nullptr;
        if (line == nullptr)
            return;
        found = true;
        *text = line->text().toStdString();
        *toolTip = line->toolTip().toStdString();
    });
    if (status != B_OK)
        return status;
    return found ? B_OK : B_BAD_VALUE;
}

status_t QtDisplayRobot::RunOnDisplayThread(const std::function<void()>& task)
{
    // The one call here without a time limit: a long task is not cut off, but it returns only if
    // the server gets to run the task.
    return RunOnGui(task, B_INFINITE_TIMEOUT);
}
