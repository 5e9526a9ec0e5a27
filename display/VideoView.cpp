#include "display/VideoView.h"

#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/interface/BWindow.h"

VideoView::VideoView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags)
{
}

VideoView::~VideoView() = default;

void VideoView::Draw(BRect)
{
    if (dirty)
        return;
    BWindow* window = Window();
    if (window == nullptr)
        return;
    // Posted without waiting: the window's own thread must never block on its full queue.
    // When the post fails the view stays clean, so the next exposure asks again.
    BMessage request(msg_view_dirty);
    if (BMessenger(window).SendMessage(&request, static_cast<BHandler*>(nullptr), 0) == B_OK)
        dirty = true;
}
