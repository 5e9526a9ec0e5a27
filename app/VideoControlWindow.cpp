/*
 * Keeps one replaceable child view in step with a media node's parameter web. A
 * B_MEDIA_WEB_CHANGED message drives each rebuild in the window's own thread, and parameterView
 * stays null whenever there is nothing to show.
 */
#include "app/VideoControlWindow.h"

#include "common/SettingsKeys.h"
#include "common/VelmoraDefs.h"
#include "platform/app/BApplication.h"
#include "platform/app/BMessage.h"
#include "platform/interface/BTabView.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/BMediaTheme.h"
#include "platform/media/BParameterWeb.h"

VideoControlWindow::VideoControlWindow(BRect frame, BView* view, const media_node& videoNode)
    : BWindow(frame, "Video Preferences", B_TITLED_WINDOW, B_ASYNCHRONOUS_CONTROLS,
              B_CURRENT_WORKSPACE),
      parameterView(view), node(videoNode)
{
    if (parameterView != nullptr)
        AddChild(parameterView);
}

VideoControlWindow::~VideoControlWindow() = default;

void VideoControlWindow::MessageReceived(BMessage* message)
{
    if (message->what == B_MEDIA_WEB_CHANGED) {
        RebuildView();
        return;
    }
    BWindow::MessageReceived(message);
}

void VideoControlWindow::RebuildView()
{
    // Read before the old view is deleted; -1 means there was no tab view to remember.
    int32 tab = -1;
    if (auto* tabs = dynamic_cast<BTabView*>(parameterView))
        tab = tabs->Selection();
    if (parameterView != nullptr) {
        // RemoveChild only detaches, so the view is deleted here; the null keeps ParameterView()
        // from returning a dangling pointer if a return below is taken.
        RemoveChild(parameterView);
        delete parameterView;
        parameterView = nullptr;
    }
    BParameterWeb* web = nullptr;
    BMediaRoster* roster = BMediaRoster::Roster();
    // On failure the window stays empty until the next B_MEDIA_WEB_CHANGED, whose rebuild starts
    // with tab at -1, so the earlier selection is lost.
    if (roster == nullptr || roster->GetParameterWebFor(node, &web) < B_OK || web == nullptr)
        return;
    parameterView = BMediaTheme::ViewFor(web);
    if (parameterView == nullptr)
        return;
    AddChild(parameterView);
    // With tab 2 selected before, 2 is selected again; -1 and 0 leave the new view's initial tab.
    if (auto* tabs = dynamic_cast<BTabView*>(parameterView); tabs != nullptr && tab >= 1)
        tabs->Select(tab);
}

bool VideoControlWindow::QuitRequested()
{
    BRect frame = Frame();
    BMessage closed(msg_video_prefs_closed);
    closed.AddInt32(SettingsKeys::kVideoPrefsWindowLocX, static_cast<int32>(frame.left));
    closed.AddInt32(SettingsKeys::kVideoPrefsWindowLocY, static_cast<int32>(frame.top));
    be_app->PostMessage(&closed);
    return true;
}
