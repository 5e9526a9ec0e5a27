// The video preferences window: the media theme's view of the video input node's parameter
// web. It rebuilds the view when the node publishes a new web, keeping the selected tab, and
// reports its position to the application as it closes.
#pragma once

#include "platform/interface/BWindow.h"
#include "platform/media/MediaDefs.h"

class BView;

class VideoControlWindow : public BWindow {
public:
    // Takes the view (null: the window starts empty) and adds it.
    VideoControlWindow(BRect frame, BView* parameterView, const media_node& node);
    ~VideoControlWindow() override;

    void MessageReceived(BMessage* message) override;
    // Posts msg_video_prefs_closed with the frame's top-left corner, truncated, and agrees.
    bool QuitRequested() override;

    // The view shown now, or null after a rebuild found no web. Window locked.
    BView* ParameterView() const { return parameterView; }

private:
    void RebuildView();

    BView* parameterView;  // a child, owned through the view tree
    media_node node;
};
