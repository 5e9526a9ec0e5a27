/*
 * Turns a window's messages into calls on its views and menu items, and reports changes to the
 * display server. DispatchMessage sends input to HandleInput, which chooses the target, and
 * afterwards draws whatever was invalidated. Changes leave by two paths: ViewChanged asks the
 * server to sync, and ViewInvalidated wakes the window's thread to draw. Each path has a flag that
 * merges repeated requests until the receiver clears it. These flags, the frame and the view tree
 * are shared between threads, so methods that take no lock themselves rely on the caller holding
 * the window's lock.
 */
#include "platform/interface/BWindow.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/interface/BMenuBar.h"
#include "platform/interface/BMenuItem.h"
#include "platform/interface/BTabView.h"
#include "platform/interface/BView.h"
#include "platform/interface/DisplayServer.h"
#include "platform/interface/InputMessages.h"
#include "platform/interface/InterfaceDefs.h"

namespace {

// Searches depth first, so the first match in menu order wins. An item with a submenu is only
// descended into; its own shortcut is not compared.
BMenuItem* FindShortcut(BMenu* menu, char key)
{
    for (int32 i = 0; i < menu->CountItems(); i++) {
        BMenuItem* item = menu->ItemAt(i);
        if (item->Submenu() != nullptr) {
            if (BMenuItem* found = FindShortcut(item->Submenu(), key))
                return found;
            continue;
        }
        char shortcut = item->Shortcut();
        // Case is ignored: 'S' matches 's'. The casts matter because tolower is undefined for
        // negative values other than EOF, which a signed char above 127 would give.
        if (shortcut != 0 && tolower(static_cast<uint8>(shortcut)) == tolower(static_cast<uint8>(key)))
            return item;
    }
    return nullptr;
}

// Menus are views too, so this walks the whole tree and asks each menu for the id before searching
// its child views.
BMenuItem* FindItemInViews(BView* view, int32 id)
{
    if (auto* menu = dynamic_cast<BMenu*>(view)) {
        if (BMenuItem* item = menu->FindItemById(id))
            return item;
    }
    for (int32 i = 0; i < view->CountChildren(); i++) {
        if (BMenuItem* item = FindItemInViews(view->ChildAt(i), id))
            return item;
    }
    return nullptr;
}

BView* FindToken(BView* view, int32 token)
{
    if (view->Token() == token)
        return view;
    for (int32 i = 0; i < view->CountChildren(); i++) {
        if (BView* found = FindToken(view->ChildAt(i), token))
            return found;
    }
    return nullptr;
}

// Climbs the parent chain from view. A view counts as its own ancestor, and a null view gives
// false, so callers may pass an unset focus or menu bar.
bool Contains(const BView* ancestor, const BView* view)
{
    for (; view != nullptr; view = view->Parent()) {
        if (view == ancestor)
            return true;
    }
    return false;
}

}  // namespace

BWindow::BWindow(BRect windowFrame, const char* windowTitle, window_type windowType,
                 uint32 windowFlags, uint32 windowWorkspace)
    : BLooper(windowTitle, B_DISPLAY_PRIORITY), frame(windowFrame),
      title(windowTitle != nullptr ? windowTitle : ""), type(windowType), flags(windowFlags),
      workspace(windowWorkspace)
{
    topView = new BView(Bounds(), "top view", B_FOLLOW_ALL, 0);
    topView->SetViewColor(kPanelBackground);
    // The top view has no parent through which it could learn its window, so it is told directly.
    topView->SetWindow(this);
}

BWindow::~BWindow()
{
    // The display server reads the window only while it holds the lock and the window is
    // known to it, so forgetting it under the lock ends every read before the views go.
    Lock();
    if (opened && !closed) {
        closed = true;
        DisplayServer::Current()->WindowClosed(this);
    }
    // Cleared before the views go, so a ViewDetached call during the deletion would match nothing
    // and never reach SetFocus.
    focus = nullptr;
    keyMenuBar = nullptr;
    delete topView;
    topView = nullptr;
    Unlock();
}

// Setting closed here keeps the destructor from telling the server a second time. BLooper::Quit
// deletes the window, so no member may be touched after it.
void BWindow::Quit()
{
    if (opened && !closed) {
        closed = true;
        DisplayServer::Current()->WindowClosed(this);
    }
    BLooper::Quit();
}

bool BWindow::QuitRequested()
{
    return true;
}

void BWindow::MessageReceived(BMessage* message)
{
    BLooper::MessageReceived(message);
}

void BWindow::FrameMoved(BPoint /*newPosition*/) {}

void BWindow::FrameResized(float /*newWidth*/, float /*newHeight*/) {}

void BWindow::WindowActivated(bool /*active*/) {}

void BWindow::Show()
{
    // The first Show starts the window's thread, as a window is shown once it is built.
    bool start = Thread() < 0;
    Lock();
    // hideLevel starts at 1, so the first Show makes the window visible. It stops at 0, so extra
    // Shows don't cancel a later Hide.
    if (hideLevel > 0)
        hideLevel--;
    if (!opened && !closed) {
        opened = true;
        // Changes made before opening set this flag without telling the server. Left set, it would
        // make the ViewChanged below return early and the first sync would never be requested.
        syncRequested = false;
        DisplayServer::Current()->WindowOpened(this);
    }
    ViewChanged();
    Unlock();
    if (start)
        Run();
    // This has to follow Run, because ViewInvalidated does nothing while the window has no thread.
    Lock();
    ViewInvalidated();  // the views are drawn on the window's thread
    Unlock();
}

// Hides are counted: after two Hides of a visible window, one Show leaves the level at 1 and the
// window still hidden.
void BWindow::Hide()
{
    Lock();
    hideLevel++;
    ViewChanged();
    Unlock();
}

// Only sets the state the server reads; the WindowActivated hook runs when B_WINDOW_ACTIVATED is
// handled. Show locks again inside this lock, so the lock must nest.
void BWindow::Activate(bool isActive)
{
    Lock();
    active = isActive;
    if (isActive) {
        // Counted even if the window is already active, so the server can notice a repeated
        // request that the active flag alone would not show.
        activations++;
        if (IsHidden())
            Show();
    }
    ViewChanged();
    Unlock();
}

void BWindow::MoveTo(BPoint where)
{
    // A B_WINDOW_MOVED message naming the current position ends here, with no hook call and no new
    // sync.
    if (where == frame.LeftTop())
        return;
    frame.OffsetTo(where);
    FrameMoved(where);
    ViewChanged();
}

void BWindow::ResizeTo(float width, float height)
{
    // Clamping comes before the comparison: with a maximum of 400 and a current width of 400,
    // asking for 500 changes nothing.
    width = std::clamp(width, minWidth, maxWidth);
    height = std::clamp(height, minHeight, maxHeight);
    if (width == frame.Width() && height == frame.Height())
        return;
    frame.right = frame.left + width;
    frame.bottom = frame.top + height;
    // The views are resized before the hook, so FrameResized sees the new layout.
    topView->ResizeTo(width, height);
    FrameResized(width, height);
    ViewChanged();
}

void BWindow::GetSizeLimits(float* minW, float* maxW, float* minH, float* maxH) const
{
    if (minW != nullptr)
        *minW = minWidth;
    if (maxW != nullptr)
        *maxW = maxWidth;
    if (minH != nullptr)
        *minH = minHeight;
    if (maxH != nullptr)
        *maxH = maxHeight;
}

// Raises each maximum to at least its minimum, since std::clamp in ResizeTo is undefined
// otherwise: a minimum of 200 with a maximum of 100 becomes 200 and 200.
void BWindow::SetSizeLimits(float minW, float maxW, float minH, float maxH)
{
    minWidth = std::max(minW, 0.0f);
    maxWidth = std::max(maxW, minWidth);
    minHeight = std::max(minH, 0.0f);
    maxHeight = std::max(maxH, minHeight);
    ResizeTo(frame.Width(), frame.Height());
    // ResizeTo reports nothing if the current size already fits, so the new limits are announced
    // here.
    ViewChanged();
}

void BWindow::SetTitle(const char* newTitle)
{
    // A pointer obtained earlier from Title() may be invalid after this assignment.
    title = newTitle != nullptr ? newTitle : "";
    ViewChanged();
}

void BWindow::AddChild(BView* child, BView* before)
{
    topView->AddChild(child, before);
    // Only a menu bar added directly and really attached to this window is adopted; for other
    // views the cast leaves the pointer null.
    if (keyMenuBar == nullptr && child != nullptr && child->Window() == this)
        keyMenuBar = dynamic_cast<BMenuBar*>(child);
}

bool BWindow::RemoveChild(BView* child)
{
    return topView->RemoveChild(child);
}

int32 BWindow::CountChildren() const
{
    return topView->CountChildren();
}

BView* BWindow::ChildAt(int32 index) const
{
    return topView->ChildAt(index);
}

BView* BWindow::FindView(const char* name) const
{
    return topView->FindView(name);
}

void BWindow::SetKeyMenuBar(BMenuBar* bar)
{
    keyMenuBar = bar;
}

void BWindow::UpdateIfNeeded()
{
    if (topView != nullptr)
        topView->DrawIfNeeded();
}

// Until this clears the flag, ViewChanged sends no further notice, so a server that skips it would
// hear of no later change.
bool BWindow::TakeSyncRequest()
{
    bool requested = syncRequested;
    syncRequested = false;
    return requested;
}

BView* BWindow::ViewForToken(int32 token) const
{
    return topView != nullptr ? FindToken(topView, token) : nullptr;
}

BMenuItem* BWindow::MenuItemForId(int32 id) const
{
    return topView != nullptr ? FindItemInViews(topView, id) : nullptr;
}

void BWindow::SetFocus(BView* view)
{
    if (view == focus)
        return;
    BView* old = focus;
    focus = view;
    // Key messages go to the preferred handler, so it must change together with focus.
    SetPreferredHandler(view);
    if (old != nullptr)
        old->Invalidate();
    if (view != nullptr)
        view->Invalidate();
    ViewChanged();
}

void BWindow::ViewChanged()
{
    // Ten changes before the server takes the request cause one WindowChanged call.
    if (syncRequested)
        return;
    syncRequested = true;
    if (opened && !closed)
        DisplayServer::Current()->WindowChanged(this);
}

void BWindow::ViewInvalidated()
{
    // On the window's thread the views are drawn after the current message anyway. From
    // elsewhere (with the window locked) a message wakes the window; it is posted without
    // waiting, since the caller holds the lock: a full queue means a message is coming.
    if (Thread() < 0 || find_thread(nullptr) == Thread() || updatePosted)
        return;
    BMessage update(B_UPDATE_VIEWS);
    // The flag is set only if the message was queued, so after a failure the next invalidation
    // tries again.
    if (BMessenger(this).SendMessage(&update, static_cast<BHandler*>(nullptr), 0) == B_OK)
        updatePosted = true;
}

// Tests the whole detached subtree, so a focus view nested several levels down is dropped too and
// no pointer to it stays behind.
void BWindow::ViewDetached(BView* view)
{
    if (Contains(view, focus))
        SetFocus(nullptr);
    if (Contains(view, keyMenuBar))
        keyMenuBar = nullptr;
}

// Returns true if the key was consumed, which keeps it from the focus view. Only the first byte is
// compared.
bool BWindow::HandleShortcut(BMessage* message)
{
    uint32 held = static_cast<uint32>(message->FindInt32("modifiers"));
    const char* bytes = message->FindString("bytes");
    if (!(held & B_COMMAND_KEY) || bytes == nullptr || bytes[0] == '\0' || keyMenuBar == nullptr)
        return false;
    BMenuItem* item = FindShortcut(keyMenuBar, bytes[0]);
    if (item == nullptr)
        return false;
    // A disabled item's shortcut is consumed without effect, as choosing it would be.
    if (item->IsEnabled())
        item->Invoke();
    return true;
}

void BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
    switch (message->what) {
        case B_KEY_DOWN:
        case B_KEY_UP:
        case B_MOUSE_DOWN:
        case B_MOUSE_UP:
        case B_MOUSE_MOVED:
        case B_MENU_ITEM_CHOSEN:
        case B_TAB_CHOSEN:
        case B_VIEW_EXPOSED:
        case B_WINDOW_RESIZED:
        case B_WINDOW_MOVED:
        case B_WINDOW_ACTIVATED:
        case B_UPDATE_VIEWS:
            HandleInput(message, handler);
            break;
        case B_SYNC_BARRIER:
            // Drawing comes before the reply, so the waiting sender knows the views are up to
            // date.
            UpdateIfNeeded();
            message->SendReply(B_REPLY);
            break;
        default:
            BLooper::DispatchMessage(message, handler);
            break;
    }
    UpdateIfNeeded();
}

void BWindow::HandleInput(BMessage* message, BHandler* handler)
{
    // While this lives, modifiers() answers from the message being handled.
    InputScope scope(message);
    auto* view = dynamic_cast<BView*>(handler);
    // The handler may be the window itself or belong elsewhere. The top view is only a container,
    // so it gets no input either.
    if (view != nullptr && (view->Window() != this || view == topView))
        view = nullptr;
    BPoint where;
    InputMessages::FindPoint(message, "where", &where);
    switch (message->what) {
        case B_KEY_DOWN: {
            if (HandleShortcut(message))
                break;
            const char* bytes = message->FindString("bytes");
            if (view != nullptr && bytes != nullptr)
                view->KeyDown(bytes, static_cast<int32>(strlen(bytes)));
            break;
        }
        case B_KEY_UP: {
            const char* bytes = message->FindString("bytes");
            if (view != nullptr && bytes != nullptr)
                view->KeyUp(bytes, static_cast<int32>(strlen(bytes)));
            break;
        }
        case B_MOUSE_DOWN:
            // The view may have been hidden after the press was queued. Moves and releases still
            // arrive, so a press already begun can end.
            if (view != nullptr && !view->IsHidden())
                view->MouseDown(where);
            break;
        case B_MOUSE_MOVED:
            if (view != nullptr)
                view->MouseMoved(where, B_INSIDE_VIEW, nullptr);
            break;
        case B_MOUSE_UP:
            if (view != nullptr)
                view->MouseUp(where);
            break;
        case B_MENU_ITEM_CHOSEN: {
            BMenuItem* item = MenuItemForId(message->FindInt32("be:item"));
            // The choice was queued earlier, so the item is looked up and checked again now.
            if (item != nullptr && item->IsEnabled() && item->Submenu() == nullptr)
                item->Invoke();
            break;
        }
        case B_TAB_CHOSEN:
            if (auto* tabs = dynamic_cast<BTabView*>(view))
                tabs->Select(message->FindInt32("index"));
            break;
        case B_VIEW_EXPOSED:
            if (view != nullptr)
                view->Invalidate();
            break;
        case B_WINDOW_RESIZED:
            ResizeTo(message->FindFloat("width"), message->FindFloat("height"));
            break;
        case B_WINDOW_MOVED:
            MoveTo(where);
            break;
        case B_WINDOW_ACTIVATED:
            active = message->FindBool("active");
            WindowActivated(active);
            ViewChanged();
            break;
        case B_UPDATE_VIEWS:
            // Cleared before DispatchMessage draws, so a later invalidation from another thread
            // can post again.
            updatePosted = false;
            break;
    }
}
