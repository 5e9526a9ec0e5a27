// A window: a looper with a frame on screen. The display server shows it; the window's own
// thread runs its hooks.
#pragma once

#include <string>

#include "platform/app/BLooper.h"
#include "platform/interface/BRect.h"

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

    virtual void Show();
    virtual void Hide();
    bool IsHidden() const { return hideLevel > 0; }
    void Activate(bool active = true);
    bool IsActive() const { return active; }

    BRect Frame() const { return frame; }
    BRect Bounds() const { return BRect(0, 0, frame.Width(), frame.Height()); }
    void MoveTo(BPoint where);
    void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
    void ResizeTo(float width, float height);

    const char* Title() const { return title.c_str(); }
    void SetTitle(const char* newTitle);
    window_type Type() const { return type; }
    uint32 Flags() const { return flags; }
    uint32 Workspaces() const { return workspace; }

private:
    BRect frame;
    std::string title;
    window_type type;
    uint32 flags;
    uint32 workspace;
    int32 hideLevel = 1;
    bool active = false;
};
