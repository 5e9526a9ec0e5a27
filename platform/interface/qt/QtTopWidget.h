// The top-level widget of a window: it paints the window's top view, turns the close box into
// a quit request and reports moves, resizes and activation to the window's looper.
#pragma once

#include "platform/interface/qt/QtViewWidget.h"

class QtTopWidget : public QtViewWidget {
public:
    QtTopWidget(QtWindow* owner, BMessenger topView);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
};
