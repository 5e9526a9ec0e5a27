// The view the live picture is drawn into. It draws nothing itself: the display node draws
// each frame into it with the window locked (VideoConsumer). When it is exposed it asks its
// window once for a new picture, and asks again only after a frame has been drawn.
//
// Threads: Draw runs on the window's thread; IsDirty and SetDirty are called by the window's
// thread or by a thread that holds the window's lock (the display node's).
#pragma once

#include "platform/interface/BView.h"

// Posted to the view's window: the view was exposed and wants a picture.
enum : uint32 { msg_view_dirty = 'drty' };

class VideoView : public BView {
public:
    VideoView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    ~VideoView() override;

    void Draw(BRect updateRect) override;

    bool IsDirty() const { return dirty; }
    void SetDirty(bool isDirty) { dirty = isDirty; }

private:
    // protected by the window's lock
    bool dirty = false;  // a picture was asked for and none has been drawn since
};
