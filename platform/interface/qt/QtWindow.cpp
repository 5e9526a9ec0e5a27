/*
 * Keeps one window's widgets in step with its model and sends input the other way. Sync walks the
 * view tree through SyncView, reuses the widget filed under each view's token, makes what is new
 * with Create and deletes what it did not meet. Input from the event filter, the tab bar and menu
 * actions goes through the outbox, which Flush empties in order without blocking. The model acts
 * on those messages, and a later sync shows the result. Sync needs the GUI thread and a locked
 * window, since it reads the model directly.
 */
#include "platform/interface/qt/QtWindow.h"

#include <cmath>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTimer>

#include "platform/interface/BButton.h"
#include "platform/interface/BMenuBar.h"
#include "platform/interface/BMenuItem.h"
#include "platform/interface/BTab.h"
#include "platform/interface/BTabView.h"
#include "platform/interface/BTextControl.h"
#include "platform/interface/BTextView.h"
#include "platform/interface/BWindow.h"
#include "platform/interface/InputMessages.h"
#include "platform/interface/qt/QtDisplayServer.h"
#include "platform/interface/qt/QtKeys.h"
#include "platform/interface/qt/QtTopWidget.h"

namespace {

int Pixel(float value)
{
    return static_cast<int>(std::floor(value + 0.5f));
}

QRect Rect(const BRect& rect)
{
    int left = Pixel(rect.left);
    int top = Pixel(rect.top);
    return QRect(left, top, Pixel(rect.right) - left + 1, Pixel(rect.bottom) - top + 1);
}

// Qt reads '&' as a mnemonic mark; the platform's labels mean the character.
QString Label(const char* label)
{
    return QString::fromUtf8(label).replace("&", "&&");
}

// Byte offsets of the model to character positions of Qt.
int Position(const std::string& text, int32 offset)
{
    // Model offsets count UTF-8 bytes, Qt's positions count UTF-16 units: in "éa" offset 2 gives 1
    // and offset 3 gives 2. An offset past the end is cut to the length, so no byte beyond the
    // text is read.
    return QString::fromUtf8(text.data(), std::min<int32>(offset, static_cast<int32>(text.size()))).size();
}

// The text as far as it fits the line: a long one loses its middle, so that both its start (what
// it is about) and its end (a path, a size) stay readable.
QString FittingText(QLineEdit* line, const QString& text)
{
    QStyleOptionFrame option;
    option.initFrom(line);
    option.rect = line->rect();
    QStyle* style = line->style();
    option.lineWidth =
        line->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, line) : 0;
    QRect contents = style->subElementRect(QStyle::SE_LineEditContents, &option, line);
    QMargins margins = line->textMargins();
    // QLineEdit keeps two pixels clear on either side of its text, and one for the cursor.
    int width = contents.width() - margins.left() - margins.right() - 2 * 2 - 1;
    return line->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(width, 0));
}

}  // namespace

QtWindow::QtWindow(QtDisplayServer* displayServer, BWindow* window)
    : server(displayServer), toWindow(window, window), toFocus(nullptr, window)
{
    top = std::make_unique<QtTopWidget>(this, BMessenger(window->TopView(), window));
    top->installEventFilter(this);
    // The unique_ptr alone deletes the widget; if Qt did so on close, there would be a second
    // delete.
    top->setAttribute(Qt::WA_DeleteOnClose, false);
}

// The widgets go while the members still exist: the destroyed signal of a view's widget runs the
// handler that erases from targets, which must not have been destructed yet.
QtWindow::~QtWindow()
{
    mirrors.clear();
    targets.clear();
    top.reset();  // deletes every child widget with it
}

QWidget* QtWindow::Widget() const
{
    return top.get();
}

QWidget* QtWindow::WidgetForView(int32 token) const
{
    auto it = mirrors.find(token);
    return it == mirrors.end() ? nullptr : it->second.widget.data();
}

void QtWindow::NoteModifiers(uint32 held)
{
    server->NoteModifiers(held);
}

void QtWindow::Post(const BMessenger& target, const BMessage& message)
{
    // Even with room in the looper's queue the message goes through the outbox, so it cannot
    // overtake one still waiting there.
    outbox.emplace_back(target, message);
    Flush();
}

void QtWindow::Flush()
{
    // Never waits: a window whose queue is full gets the rest a moment later, in order.
    while (!outbox.empty()) {
        // The entry is removed only after the send, so one that finds the queue full stays at the
        // front for the next try.
        auto& [target, message] = outbox.front();
        status_t status = target.SendMessage(&message, static_cast<BHandler*>(nullptr), 0);
        if (status == B_WOULD_BLOCK || status == B_TIMED_OUT) {
            // With this as context, Qt drops the timer when the window object dies. Posts in the
            // meantime may start more timers; each sends from the front, so the order holds.
            QTimer::singleShot(5, this, [this] { Flush(); });
            return;
        }
        outbox.pop_front();  // sent, or the window is gone
    }
}

// The first match wins, and subclasses count as their base. Everything else is kPlain and shows
// what the view drew itself.
QtWindow::Kind QtWindow::KindOf(BView* view)
{
    if (dynamic_cast<BMenuBar*>(view) != nullptr)
        return kMenuBar;
    if (dynamic_cast<BButton*>(view) != nullptr)
        return kButton;
    if (dynamic_cast<BTextView*>(view) != nullptr)
        return kTextView;
    if (dynamic_cast<BTabView*>(view) != nullptr)
        return kTabView;
    return kPlain;
}

QWidget* QtWindow::Create(Kind kind, BView* view, QWidget* parent)
{
    BMessenger target(view, view->Window());
    QWidget* widget = nullptr;
    switch (kind) {
        case kButton: {
            auto* button = new QPushButton(parent);
            button->setFocusPolicy(Qt::ClickFocus);
            widget = button;
            break;
        }
        case kTextView: {
            auto* line = new QLineEdit(parent);
            line->setFrame(true);
            // Text that cannot be edited is a message to read, not a field switched off: it
            // keeps the colour of text instead of greying out.
            QPalette palette = line->palette();
            palette.setColor(QPalette::Disabled, QPalette::Text,
                             palette.color(QPalette::Active, QPalette::Text));
            line->setPalette(palette);
            widget = line;
            break;
        }
        case kMenuBar: {
            auto* bar = new QMenuBar(parent);
            bar->setNativeMenuBar(false);  // it stays in the window, where its frame says
            widget = bar;
            break;
        }
        case kTabView: {
            auto* tabs = new QtViewWidget(this, target, parent);
            auto* bar = new QTabBar(tabs);
            bar->setObjectName("tabs");
            bar->setFocusPolicy(Qt::NoFocus);
            // Adding, removing or selecting tabs in SyncView can emit this signal too; without the
            // check a sync would report its own change as the user's choice.
            connect(bar, &QTabBar::currentChanged, this, [this, target](int index) {
                if (!syncing)
                    Post(target, InputMessages::TabChosen(index));
            });
            widget = tabs;
            break;
        }
        case kPlain:
            widget = new QtViewWidget(this, target, parent);
            break;
    }
    widget->installEventFilter(this);
    targets[widget] = target;
    // Qt deletes children along with their parent, so the entry is dropped on the signal and not
    // where SyncView deletes; a stale address could match a later object.
    connect(widget, &QObject::destroyed, this, [this](QObject* gone) { targets.erase(gone); });
    return widget;
}

void QtWindow::Sync(BWindow* window)
{
    syncing = true;
    if (title != window->Title()) {
        title = window->Title();
        top->setWindowTitle(QString::fromUtf8(title.c_str()));
    }
    float minW, maxW, minH, maxH;
    window->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    // Limits and frames count from edge to edge, so a width of 99 is 100 pixels. The limits come
    // before the geometry because Qt fits a new size into them.
    top->setMinimumSize(Pixel(minW) + 1, Pixel(minH) + 1);
    top->setMaximumSize(std::min(Pixel(maxW) + 1, QWIDGETSIZE_MAX),
                        std::min(Pixel(maxH) + 1, QWIDGETSIZE_MAX));
    BRect frame = window->Frame();
    // Once shown, the widget is moved only by a changed model frame. While the user drags, the
    // model lags behind, and setting its unchanged frame again would pull the window back.
    if (frame != shownFrame || !shownOnce) {
        shownFrame = frame;
        top->setGeometry(Rect(frame));
    }

    BView* topView = window->TopView();
    top->SetContent(topView->ViewColor(), topView->Picture(), topView->DrawnOps());
    std::unordered_set<int32> seen;
    for (int32 i = 0; i < topView->CountChildren(); i++)
        SyncView(topView->ChildAt(i), top.get(), seen);
    for (auto it = mirrors.begin(); it != mirrors.end();) {
        if (seen.count(it->first) == 0) {
            // Deleting a widget takes its children along; their guarded pointers then read null,
            // so the delete does nothing when their own entries come up.
            delete it->second.widget.data();
            it = mirrors.erase(it);
        } else {
            ++it;
        }
    }

    if (window->IsHidden()) {
        top->hide();
    } else if (!top->isVisible()) {
        top->show();
        shownOnce = true;
    }
    // A count rather than a flag: a new activation raises the window once, and later syncs do not
    // bring it to the front again.
    if (window->ActivationCount() != activations) {
        activations = window->ActivationCount();
        top->raise();
        top->activateWindow();
    }
    BView* focus = window->CurrentFocus();
    QWidget* focusWidget = focus != nullptr ? WidgetForView(focus->Token()) : nullptr;
    // A focused view without a widget, or no focus at all, leaves the keys to the top widget,
    // whose filter still passes them on.
    if (focusWidget == nullptr)
        focusWidget = top.get();
    if (top->isVisible() && QApplication::focusWidget() != focusWidget)
        focusWidget->setFocus(Qt::OtherFocusReason);
    syncing = false;
}

void QtWindow::SyncView(BView* view, QWidget* parent, std::unordered_set<int32>& seen)
{
    Kind kind = KindOf(view);
    int32 token = view->Token();
    seen.insert(token);
    Mirror& mirror = mirrors[token];
    // The widget is null when the view is new or when Qt deleted it along with a rebuilt parent. A
    // changed kind or parent also needs a new one; the views below it then find their own widgets
    // null in the recursion and are rebuilt too.
    if (mirror.widget == nullptr || mirror.kind != kind || mirror.widget->parentWidget() != parent) {
        delete mirror.widget.data();
        mirror = Mirror();
        mirror.kind = kind;
        mirror.widget = Create(kind, view, parent);
    }
    QWidget* widget = mirror.widget;
    widget->setGeometry(Rect(view->Frame()));
    // Raising each in turn leaves the last child on top, in the model's order, even when widgets
    // were reused.
    widget->raise();

    switch (kind) {
        case kButton: {
            auto* model = static_cast<BButton*>(view);
            auto* button = static_cast<QPushButton*>(widget);
            button->setText(Label(model->Label()));
            button->setEnabled(model->IsEnabled());
            button->setDefault(model->IsDefault());
            button->setDown(model->Value() != 0);
            break;
        }
        case kTextView: {
            auto* model = static_cast<BTextView*>(view);
            auto* line = static_cast<QLineEdit*>(widget);
            std::string text = model->Text();
            QString whole = QString::fromUtf8(text.c_str());
            // Text being edited is shown whole; a message that is too long shows whole in
            // the tool tip.
            QString shown = model->IsEditable() ? whole : FittingText(line, whole);
            if (line->text() != shown)
                line->setText(shown);
            line->setToolTip(shown != whole ? whole : QString());
            int32 start, end;
            model->GetSelection(&start, &end);
            int from = Position(text, start), to = Position(text, end);
            // Offsets into the whole text mean nothing in the shortened one, so the cursor just
            // goes to the start.
            if (shown != whole)
                line->setCursorPosition(0);
            else if (from == to)
                line->setCursorPosition(from);
            else
                line->setSelection(from, to - from);
            line->setReadOnly(!model->IsEditable());
            line->setEnabled(model->IsEditable() || model->IsSelectable());
            break;
        }
        case kMenuBar: {
            auto* model = static_cast<BMenuBar*>(view);
            // A rebuild deletes the menus, even one that is open, so it is done only on a new
            // revision. menuBuilt covers the first time, when the model's revision may equal the
            // initial value.
            if (!mirror.menuBuilt || mirror.menuRevision != model->Revision()) {
                mirror.menuBuilt = true;
                mirror.menuRevision = model->Revision();
                FillMenuBar(static_cast<QMenuBar*>(widget), model);
            }
            break;
        }
        case kTabView: {
            auto* model = static_cast<BTabView*>(view);
            auto* tabs = static_cast<QtViewWidget*>(widget);
            tabs->SetContent(view->ViewColor(), view->Picture(), view->DrawnOps());
            auto* bar = widget->findChild<QTabBar*>("tabs", Qt::FindDirectChildrenOnly);
            // Surplus tabs go first, from the end; then the loop relabels those that remain and
            // appends the rest. With 3 tabs in the bar and 2 in the model, index 2 is removed.
            while (bar->count() > model->CountTabs())
                bar->removeTab(bar->count() - 1);
            for (int32 i = 0; i < model->CountTabs(); i++) {
                QString label = Label(model->TabAt(i)->Label());
                if (i >= bar->count())
                    bar->addTab(label);
                else if (bar->tabText(i) != label)
                    bar->setTabText(i, label);
                bar->setTabEnabled(i, model->TabAt(i)->IsEnabled());
            }
            if (model->Selection() >= 0)
                bar->setCurrentIndex(model->Selection());
            bar->setGeometry(0, 0, widget->width(), Pixel(model->TabHeight()));
            break;
        }
        case kPlain:
            static_cast<QtViewWidget*>(widget)->SetContent(view->ViewColor(), view->Picture(),
                                                          view->DrawnOps());
            break;
    }
    widget->setVisible(!view->IsHidden());

    // Children of the other kinds get no widget: they are not entered in seen, and a focus on one
    // of them falls back to the top widget.
    if (kind == kPlain || kind == kTabView) {
        for (int32 i = 0; i < view->CountChildren(); i++)
            SyncView(view->ChildAt(i), widget, seen);
    }
}

void QtWindow::FillMenuBar(QMenuBar* bar, BMenu* model)
{
    // clear() only takes the menus and actions off the bar; they stay its children, so a
    // rebuild on every item change would keep every menu ever shown. A menu takes its own
    // actions and submenus with it.
    for (QAction* action : bar->actions()) {
        // actions() returns a copy of the list, so deleting during the loop does not disturb it.
        // Deleting a menu also takes its entry off the bar.
        if (QMenu* menu = QMenu::menuInAction(action))
            delete menu;
        else if (action->parent() == bar)
            delete action;
    }
    bar->clear();
    for (int32 i = 0; i < model->CountItems(); i++) {
        BMenuItem* item = model->ItemAt(i);
        if (item->Submenu() != nullptr) {
            QMenu* menu = bar->addMenu(Label(item->Label()));
            menu->setEnabled(item->IsEnabled() || item->Submenu()->IsEnabled());
            FillMenu(menu, item->Submenu());
        } else if (!item->IsSeparator()) {
            // The id is captured, not the item: by the time the action fires the model may have
            // changed its items, and the handler runs outside the sync that had the window locked.
            int32 id = item->Id();
            QAction* action = bar->addAction(Label(item->Label()));
            action->setEnabled(item->IsEnabled());
            connect(action, &QAction::triggered, this,
                    [this, id] { PostToWindow(InputMessages::MenuItemChosen(id)); });
        }
    }
}

void QtWindow::FillMenu(QMenu* menu, BMenu* model)
{
    for (int32 i = 0; i < model->CountItems(); i++) {
        BMenuItem* item = model->ItemAt(i);
        if (item->IsSeparator()) {
            menu->addSeparator();
            continue;
        }
        if (item->Submenu() != nullptr) {
            QMenu* sub = menu->addMenu(Label(item->Label()));
            sub->setEnabled(item->IsEnabled());
            FillMenu(sub, item->Submenu());
            continue;
        }
        int32 id = item->Id();
        QAction* action = menu->addAction(Label(item->Label()));
        action->setEnabled(item->IsEnabled());
        // Only a marked item is checkable, so the others show no empty check box.
        action->setCheckable(item->IsMarked());
        action->setChecked(item->IsMarked());
        uint32 extra = 0;
        if (char key = item->Shortcut(&extra)) {
            int code = QtKeys::QtKey(static_cast<uint8>(key));
            // Ctrl is always added: 's' gives Ctrl+S, and with B_SHIFT_KEY in extra Ctrl+Shift+S.
            // Qt tries shortcuts before it delivers the key press, so a matched one triggers the
            // action and does not reach the filter as a key.
            action->setShortcut(QKeySequence(static_cast<int>(QtKeys::QtModifiers(extra | B_COMMAND_KEY)) | code));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        connect(action, &QAction::triggered, this,
                [this, id] { PostToWindow(InputMessages::MenuItemChosen(id)); });
    }
}

bool QtWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            uint32 held = QtKeys::Modifiers(key->modifiers());
            NoteModifiers(held);
            std::string bytes = QtKeys::Bytes(key);
            if (!bytes.empty())
                PostToFocus(InputMessages::KeyDown(bytes.c_str(), held, key->nativeScanCode()));
            return true;  // the model edits and moves; Qt only shows
        }
        case QEvent::KeyRelease:
            NoteModifiers(QtKeys::Modifiers(static_cast<QKeyEvent*>(event)->modifiers()));
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: {
            auto it = targets.find(watched);
            // Plain views report their own mouse; buttons, text fields and the like report
            // here. Buttons still see the press, so they look pressed.
            if (it == targets.end() || dynamic_cast<QtViewWidget*>(watched) != nullptr
                || dynamic_cast<QMenuBar*>(watched) != nullptr)
                return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            uint32 held = QtKeys::Modifiers(mouse->modifiers());
            NoteModifiers(held);
            BPoint where(static_cast<float>(mouse->position().x()),
                         static_cast<float>(mouse->position().y()));
            if (event->type() == QEvent::MouseButtonRelease)
                Post(it->second, InputMessages::MouseUp(where, held));
            else
                Post(it->second, InputMessages::MouseDown(where, held));
            // A text line must not act on the press itself, or Qt would move its cursor and
            // selection apart from the model's; the other widgets still get the event.
            return dynamic_cast<QLineEdit*>(watched) != nullptr;
        }
        default:
            return false;
    }
}
