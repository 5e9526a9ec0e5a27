#include "platform/interface/qt/QtTopWidget.h"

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
    QPoint at = geometry().topLeft();
    BRect shown = owner->ShownFrame();
    if (at.x() != static_cast<int>(shown.left) || at.y() != static_cast<int>(shown.top))
        owner->PostToWindow(InputMessages::WindowMoved(BPoint(at.x(), at.y())));
}

void QtTopWidget::resizeEvent(QResizeEvent* event)
{
    QtViewWidget::resizeEvent(event);
    BRect shown = owner->ShownFrame();
    float width = static_cast<float>(event->size().width() - 1);
    float height = static_cast<float>(event->size().height() - 1);
    if (width != shown.Width() || height != shown.Height())
        owner->PostToWindow(InputMessages::WindowResized(width, height));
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
