// Helpers for tests of the main window: control ports that stand in for the two nodes and
// record the timed events the window writes, a recorder that watches a real node beside the
// window, raw video formats, and input to the window's controls.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/CaptureDefs.h"
#include "capture/PostMediaEvent.h"
#include "display/MediaToolkit.h"
#include "platform/interface/BMenuItem.h"
#include "platform/interface/BSlider.h"
#include "platform/interface/BTextControl.h"
#include "platform/interface/BTextView.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/kernel/OS.h"
#include "platform/media/BTimedEventQueue.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/WindowTestKit.h"
#include "window/LivePreviewWindow.h"

namespace testkit {

// A node's control port that nobody reads but the test.
class FakeNodePort {
public:
    explicit FakeNodePort(const char* name) : port(create_port(100, name)) {}
    ~FakeNodePort() { delete_port(port); }

    port_id Port() const { return port; }

    // Every event written so far (the window writes before it answers a barrier).
    std::vector<media_timed_event> Take()
    {
        std::vector<media_timed_event> events;
        while (port_count(port) > 0) {
            media_timed_event event;
            int32 code = 0;
            ssize_t size = read_port_etc(port, &code, &event, sizeof(event), B_RELATIVE_TIMEOUT,
                                         kTimeout);
            EXPECT_EQ(code, msg_timed_event);
            EXPECT_EQ(size, static_cast<ssize_t>(sizeof(event)));
            if (size != static_cast<ssize_t>(sizeof(event)))
                break;
            events.push_back(event);
        }
        return events;
    }

    // The one event expected now.
    media_timed_event TakeOne()
    {
        std::vector<media_timed_event> events = Take();
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? media_timed_event() : events.front();
    }

private:
    port_id port;
};

inline media_format RawFormat(int32 width, int32 height, color_space space, float rate,
                              uint32 bytesPerRow = 0)
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    MediaToolkit::FixRawVideoFormat(rate, width, height, space, &format);
    if (bytesPerRow != 0)
        format.u.raw_video.display.bytes_per_row = bytesPerRow;
    return format;
}

// A real node tells its observers in the order they subscribed. A recorder subscribed after
// the window therefore holds a notification only once the window has it queued, and a
// Settle afterwards makes sure the window has handled it. Subscribe it only once the window's
// own subscription has been answered: of two subscriptions pending at once the capture node
// keeps the newer.
inline status_t WatchNode(port_id nodePort, MessageRecorder* watcher)
{
    BHandler* handler = watcher;
    return PostMediaEvent(nodePort, evt_add_observer, handler, 0, 0, nullptr);
}

inline size_t CountOf(const std::vector<BMessage>& messages, uint32 what)
{
    size_t count = 0;
    for (const BMessage& message : messages)
        count += message.what == what ? 1 : 0;
    return count;
}

// Waits until the watcher has received count messages with that code in all, and gives the
// count-th of them.
inline bool WaitForCount(MessageRecorder* watcher, uint32 what, size_t count,
                         BMessage* nth = nullptr)
{
    if (!watcher->WaitUntil([&](const std::vector<BMessage>& seen) {
            return CountOf(seen, what) >= count;
        }))
        return false;
    if (nth != nullptr) {
        size_t found = 0;
        for (const BMessage& message : watcher->History()) {
            if (message.what == what && ++found == count)
                *nth = message;
        }
    }
    return true;
}

// Sends a notification to the window and waits until it has been handled.
inline void Notify(BWindow* window, BMessage message)
{
    ASSERT_EQ(BMessenger(window).SendMessage(&message), B_OK);
    ASSERT_EQ(Settle(window), B_OK);
}

// 'crcp' with the capture head after the frame was stored: the window's frame number.
inline BMessage CapturedMessage(int32 head)
{
    BMessage message(msg_frame_captured);
    message.AddInt32(kCaptureHeadField, head);
    return message;
}

// 'skbd', 'crgd' or 'cpfp' with a ring slot.
inline BMessage SlotMessage(uint32 what, int32 slot)
{
    BMessage message(what);
    message.AddInt32(kSlotField, slot);
    return message;
}

// Waits until the window has handled the input sent before and the messages that the input
// made its controls post to the window.
inline void SettleInput(BWindow* window)
{
    ASSERT_EQ(Settle(window), B_OK);
    ASSERT_EQ(Settle(window), B_OK);
}

// A click on a view: press and release at its centre (view coordinates).
inline void Click(BWindow* window, BView* view)
{
    window->Lock();
    BRect bounds = view->Bounds();
    window->Unlock();
    BPoint centre((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
    Send(window, view, InputMessages::MouseDown(centre));
    Send(window, view, InputMessages::MouseUp(centre));
    SettleInput(window);
}

// A key pressed where the focus is.
inline void Key(BWindow* window, char key)
{
    char bytes[2] = {key, '\0'};
    Send(window, nullptr, InputMessages::KeyDown(bytes));
}

// Types text where the focus is, then Enter.
inline void TypeAndEnter(BWindow* window, const std::string& text)
{
    for (char c : text)
        Key(window, c);
    Key(window, B_ENTER);
    SettleInput(window);
}

// Clears the prompt open on the status line from its end and types line in its place, then
// Enter.
inline void ReplaceStatusLine(LivePreviewWindow* window, const std::string& line)
{
    window->Lock();
    int32 length = window->StatusView()->TextView()->TextLength();
    window->Unlock();
    Key(window, B_END);
    for (int32 i = 0; i < length; i++)
        Key(window, B_BACKSPACE);
    TypeAndEnter(window, line);
}

inline void Choose(BWindow* window, BMenuItem* item)
{
    window->Lock();
    int32 id = item->Id();
    window->Unlock();
    Send(window, nullptr, InputMessages::MenuItemChosen(id));
    SettleInput(window);
}

// The point on a slider's bar (slider coordinates) whose value is value.
inline BPoint PointForValue(BWindow* window, BSlider* slider, int32 value)
{
    window->Lock();
    BRect bar = slider->BarFrame();
    int32 minimum, maximum;
    slider->GetLimits(&minimum, &maximum);
    float x = bar.left + bar.Width() * static_cast<float>(value - minimum)
                             / static_cast<float>(maximum - minimum);
    BPoint point(x, (bar.top + bar.bottom) / 2);
    EXPECT_EQ(slider->ValueForPoint(point), value);
    window->Unlock();
    return point;
}

}  // namespace testkit
