// The widget of a plain view (and of the views the platform draws itself, such as sliders):
// it paints the view colour, the view's last drawn bitmap and its recorded drawing calls, all
// copied from the model during a sync, so painting never touches the model. Mouse input goes
// to the view as messages.
#pragma once

#include <QWidget>

#include "platform/app/BMessenger.h"
#include "platform/interface/DrawOp.h"

class QtWindow;

class QtViewWidget : public QWidget {
public:
    QtViewWidget(QtWindow* owner, BMessenger view, QWidget* parent);

    // On the GUI thread during a sync, with the window locked.
    void SetContent(rgb_color viewColor, const DrawOp* picture, const DrawOpList& ops);

    static void Paint(QPainter& painter, const DrawOp& op);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    QtWindow* owner;
    BMessenger view;

private:
    rgb_color viewColor;
    DrawOp picture;
    DrawOpList ops;
};
