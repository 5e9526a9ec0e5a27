/*
 * Passes what the user does to a top-level window on to the window's looper, and holds back moves
 * and resizes the program made itself. Those are compared with the owner's ShownFrame, which
 * QtWindow::Sync sets before it changes the geometry, so a frame applied by a sync is not reported
 * back as news.
 */
#include "platform/interface/qt/QtTopWidget.h"

#include <cmath>

#include <QCloseEvent>
#include <QMoveEvent>
#include <QResizeEvent>

#include "platform/interface/InputMessages.h"
#include "platform/interface/qt/QtWindow.h"

QtTopWidget::QtTopWidget(QtWindow* window, BMessenger topView)
    : QtViewWidget(window, topView, nullptr)
{
    setFocusPolicy(Qt::StrongFocus);
}

void QtTopWidget::closeEvent(QCloseEvent* event)
{
    // The window decides: its QuitRequested runs on its own thread.
    event->ignore();
    owner->PostToWindow(BMessage(B_QUIT_REQUESTED));
}

void QtTopWidget::moveEvent(QMoveEvent* event)
{
    QtViewWidget::moveEvent(event);
    // geometry() leaves out the window manager's border, as setGeometry in Sync does, so both
    // sides compare the same point.
    QPoint at = geometry().topLeft();
    BRect shown = owner->ShownFrame();
    // The frame was shown rounded to whole pixels; only a real move is news to the window.
    if (at.x() != static_cast<int>(std::floor(shown.left + 0.5f))
        || at.y() != static_cast<int>(std::floor(shown.top + 0.5f)))
        owner->PostToWindow(InputMessages::WindowMoved(BPoint(at.x(), at.y())));
}

void QtTopWidget::resizeEvent(QResizeEvent* event)
{
    QtViewWidget::resizeEvent(event);
    BRect shown = owner->ShownFrame();
    // Edges count as covered: 0 to 99 is 100 pixels, and a width of 100 goes back as 99.
    auto pixels = [](float from, float to) {
        return static_cast<int>(std::floor(to + 0.5f)) - static_cast<int>(std::floor(from + 0.5f)) + 1;
    };
    QSize size = event->size();
    if (size.width() != pixels(shown.left, shown.right)
        || size.height() != pixels(shown.top, shown.bottom)) {
        owner->PostToWindow(InputMessages::WindowResized(static_cast<float>(size.width() - 1),
                                                         static_cast<float>(size.height() - 1)));
    }
}

void QtTopWidget::changeEvent(QEvent* event)
{
    QtViewWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    BMessage activated(B_WINDOW_ACTIVATED);
    activated.AddBool("active", isActiveWindow());
    owner->PostToWindow(activated);
}
