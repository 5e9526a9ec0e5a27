// Drives a display server as a user would: clicks, drags, keys, the close box, alert buttons,
// and renders a window to pixels. For tests and the documentation screenshot.
//
// Every call blocks the calling thread until the server has done it, so never call one from
// the event loop's thread or from a looper thread; each gives B_TIMED_OUT instead of waiting
// for ever. Points are in window coordinates.
#pragma once

#include <functional>
#include <vector>

#include "platform/interface/BPoint.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/support/SupportDefs.h"

class BWindow;

// A window's pixels, row after row, each 0xAARRGGBB.
struct RenderedImage {
    int32 width = 0;
    int32 height = 0;
    std::vector<uint32> pixels;

    rgb_color PixelAt(int32 x, int32 y) const
    {
        uint32 p = pixels[static_cast<size_t>(y) * width + x];
        return make_color((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff, p >> 24);
    }
};

class DisplayRobot {
public:
    virtual ~DisplayRobot() = default;

    // Waits until the window has handled every message sent before and the screen shows
    // its current state.
    virtual status_t Settle(BWindow* window) = 0;
    virtual status_t Press(BWindow* window, BPoint where, uint32 modifiers = 0) = 0;
    virtual status_t MoveTo(BWindow* window, BPoint where, uint32 modifiers = 0) = 0;
    virtual status_t Release(BWindow* window, BPoint where, uint32 modifiers = 0) = 0;
    virtual status_t Click(BWindow* window, BPoint where, uint32 modifiers = 0) = 0;
    // key: a printable character or a key code of InterfaceDefs.h (B_ENTER, B_LEFT_ARROW...).
    virtual status_t TypeKey(BWindow* window, uint32 key, uint32 modifiers = 0) = 0;
    virtual status_t PressCloseBox(BWindow* window) = 0;
    virtual status_t Render(BWindow* window, RenderedImage* image) = 0;
    // Presses a button of the alert that is open now, waiting for one to open.
    virtual status_t AnswerAlert(int32 button) = 0;
    // Saves the whole screen as a PNG file.
    virtual status_t SaveScreen(const char* path) = 0;
    // Runs task on the server's own thread and waits for it to end.
    virtual status_t RunOnDisplayThread(const std::function<void()>& task) = 0;
};
