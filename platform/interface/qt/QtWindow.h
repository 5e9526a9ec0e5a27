// The Qt side of one BWindow, on the GUI thread only: a top-level widget and one widget per
// view, kept in step with the model by Sync (called with the window locked). Input is posted
// to the window's looper as messages and never waits: what a full queue cannot take now waits
// in an outbox and is sent, in order, a moment later.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <QObject>
#include <QPointer>

#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/interface/BRect.h"

class BMenu;
class BView;
class BWindow;
class QMenu;
class QMenuBar;
class QWidget;
class QtDisplayServer;
class QtTopWidget;

class QtWindow : public QObject {
public:
    QtWindow(QtDisplayServer* server, BWindow* window);
    ~QtWindow() override;

    // With the window locked.
    void Sync(BWindow* window);

    QWidget* Widget() const;
    // The widget of the view with this token, or null.
    QWidget* WidgetForView(int32 token) const;

    void Post(const BMessenger& target, const BMessage& message);
    void PostToWindow(const BMessage& message) { Post(toWindow, message); }
    void PostToFocus(const BMessage& message) { Post(toFocus, message); }
    void NoteModifiers(uint32 held);
    // The model's frame as last shown, so Qt's own move and resize events can tell an echo of
    // a sync from the user's doing.
    BRect ShownFrame() const { return shownFrame; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum Kind { kPlain, kButton, kTextView, kTabView, kMenuBar };
    struct Mirror {
        QPointer<QWidget> widget;
        Kind kind = kPlain;
        uint32 menuRevision = 0;
        bool menuBuilt = false;
    };

    static Kind KindOf(BView* view);
    void SyncView(BView* view, QWidget* parent, std::unordered_set<int32>& seen);
    QWidget* Create(Kind kind, BView* view, QWidget* parent);
    void FillMenu(QMenu* menu, BMenu* model);
    void FillMenuBar(QMenuBar* bar, BMenu* model);
    void Flush();

    QtDisplayServer* server;
    std::unique_ptr<QtTopWidget> top;
    BMessenger toWindow;
    BMessenger toFocus;  // the preferred handler: the focus view
    std::unordered_map<int32, Mirror> mirrors;
    std::unordered_map<QObject*, BMessenger> targets;  // widget to its view
    std::deque<std::pair<BMessenger, BMessage>> outbox;
    BRect shownFrame;
    bool shownOnce = false;
    uint32 activations = 0;
    std::string title;
    bool syncing = false;
};
