// A window: a looper with a frame on screen and a tree of views. The display server shows it;
// the window's own thread runs its hooks. Input arrives as messages (see InputMessages.h):
// keys go to the focus view (the window's preferred handler, so its filters run), mouse
// messages to the view they name, menu choices to the chosen item's Invoke.
//
// Ownership: the window owns its views; Quit (with the window locked) ends and deletes it.
#pragma once

#include <string>

#include "platform/app/BLooper.h"
#include "platform/interface/BRect.h"

class BMenuBar;
class BMenuItem;
class BView;

enum window_type {
    B_UNTYPED_WINDOW = 0,
    B_TITLED_WINDOW = 1,
    B_MODAL_WINDOW = 3,
    B_DOCUMENT_WINDOW = 11,
    B_BORDERED_WINDOW = 20,
    B_FLOATING_WINDOW = 21,
};

enum : uint32 {
    B_NOT_MOVABLE = 0x00000001,
    B_NOT_CLOSABLE = 0x00000020,
    B_NOT_ZOOMABLE = 0x00000040,
    B_NOT_MINIMIZABLE = 0x00004000,
    B_NOT_RESIZABLE = 0x00000002,
    B_WILL_ACCEPT_FIRST_CLICK = 0x00000010,
    B_ASYNCHRONOUS_CONTROLS = 0x00080000,
    B_QUIT_ON_WINDOW_CLOSE = 0x00100000,
};

enum : uint32 { B_CURRENT_WORKSPACE = 0, B_ALL_WORKSPACES = 0xffffffff };

class BWindow : public BLooper {
public:
    BWindow(BRect frame, const char* title, window_type type, uint32 flags,
            uint32 workspace = B_CURRENT_WORKSPACE);
    ~BWindow() override;

    void Quit() override;
    bool QuitRequested() override;
    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* handler) override;
    virtual void FrameMoved(BPoint newPosition);
    virtual void FrameResized(float newWidth, float newHeight);
    virtual void WindowActivated(bool active);

    virtual void Show();
    virtual void Hide();
    bool IsHidden() const { return hideLevel > 0; }
    void Activate(bool active = true);
    bool IsActive() const { return active; }

    BRect Frame() const { return frame; }
    BRect Bounds() const { return BRect(0, 0, frame.Width(), frame.Height()); }
    void MoveTo(BPoint where);
    void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
    void MoveBy(float dx, float dy) { MoveTo(frame.left + dx, frame.top + dy); }
    // Kept within the size limits; the views follow by their resizing modes.
    void ResizeTo(float width, float height);
    void ResizeBy(float dw, float dh) { ResizeTo(frame.Width() + dw, frame.Height() + dh); }
    void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight,
                       float* maxHeight) const;
    void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);

    const char* Title() const { return title.c_str(); }
    void SetTitle(const char* newTitle);
    window_type Type() const { return type; }
    uint32 Flags() const { return flags; }
    uint32 Workspaces() const { return workspace; }

    // The views: children of an invisible top view that covers the bounds.
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* FindView(const char* name) const;
    BView* CurrentFocus() const { return focus; }
    // The menu bar whose shortcuts the window tries first; the first one added by default.
    BMenuBar* KeyMenuBar() const { return keyMenuBar; }
    void SetKeyMenuBar(BMenuBar* bar);

    // Draws every invalidated view now (the window also does this after each message).
    void UpdateIfNeeded();

    // For display servers, with the window locked: the top view, the number of Activate
    // calls so far, and whether the model changed since TakeSyncRequest last ran.
    BView* TopView() const { return topView; }
    uint32 ActivationCount() const { return activations; }
    bool TakeSyncRequest();
    // The view with this handler token in this window, or null.
    BView* ViewForToken(int32 token) const;
    // The menu item with this id in the key menu bar, or null.
    BMenuItem* MenuItemForId(int32 id) const;

private:
    friend class BView;

    void SetFocus(BView* view);
    void ViewChanged();
    void ViewInvalidated();
    void ViewDetached(BView* view);
    bool HandleShortcut(BMessage* message);
    void HandleInput(BMessage* message, BHandler* handler);

    BRect frame;
    std::string title;
    window_type type;
    uint32 flags;
    uint32 workspace;
    int32 hideLevel = 1;
    bool active = false;
    bool opened = false;       // the display server knows the window
    bool closed = false;       // the display server was told it is gone
    bool syncRequested = false;
    bool updatePosted = false;
    uint32 activations = 0;
    float minWidth = 0.0f;
    float maxWidth = 32768.0f;
    float minHeight = 0.0f;
    float maxHeight = 32768.0f;
    BView* topView;
    BView* focus = nullptr;
    BMenuBar* keyMenuBar = nullptr;
};
