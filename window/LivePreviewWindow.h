// The main window: the picture, the timeline (capture head and scrub sliders), the transport
// buttons, the status line and the menus. It builds the views and the menus, subscribes to
// the capture node and the display node when shown, and follows recording on and off and the
// capture format; the transport and the timeline are TransportTimeline's, grabbing, the
// option prompts and the status line GrabAndPrompts'. It drives the nodes by timed events
// written to their control ports and follows their notifications; everything but the
// constructor runs on the window's own thread.
//
// Ownership: the views and menus belong to the window; the settings store, the exporter and
// the clock are not owned.
#pragma once

#include <string>

#include "platform/app/BMessageFilter.h"
#include "platform/interface/BWindow.h"
#include "platform/kernel/Clock.h"
#include "platform/media/MediaDefs.h"
#include "window/GrabAndPrompts.h"
#include "window/LivePreviewDefs.h"
#include "window/TransportTimeline.h"

class BButton;
class BHandler;
class BMenu;
class BMenuItem;
class BSlider;
class BTextControl;
class BView;
class VideoView;
class ScrubView;
class Settings;

class LivePreviewWindow : public BWindow {
public:
    // exporter may be null (no exporter); format may be null (a zero format). The clock
    // times out unanswered scrub reads.
    LivePreviewWindow(BRect frame, const char* title, window_type type, uint32 flags,
                      port_id capturePort, port_id consumerPort, BHandler* exporter,
                      Settings* settings, const media_format* format,
                      const Clock* clock = Clock::System());
    ~LivePreviewWindow() override;

    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;
    void Show() override;
    void Hide() override;

    static filter_result FilterStatusView(BMessage* message, BHandler** target,
                                          BMessageFilter* filter);

    // The views and menus by their part in the window, as FindView gives them by name; with
    // the window locked.
    double Zoom() const { return transport.Zoom(); }
    const media_format& CaptureFormat() const { return captureFormat; }
    BView* MainView() const { return transportControls.mainView; }
    VideoView* PictureView() const { return videoView; }
    BSlider* CaptureHeadView() const { return transport.CaptureHeadView(); }
    ScrubView* ScrubSlider() const { return transport.ScrubSlider(); }
    BTextControl* StatusView() const { return grabControls.statusView; }
    BButton* OnlineButton() const { return transportControls.onlineButton; }
    BButton* PlayPauseButton() const { return transportControls.playPauseButton; }
    BButton* GrabCancelButton() const { return grabControls.grabCancelButton; }
    BMenuItem* CaptureMenuItem() const { return captureMenuItem; }
    BMenuItem* KillRingMenuItem() const { return grabControls.killRingMenuItem; }
    BMenuItem* OnlineMenuItem() const { return transportControls.onlineMenuItem; }
    BMenuItem* PauseMenuItem() const { return transportControls.pauseMenuItem; }
    BMenuItem* GrabMenuItem() const { return grabControls.grabMenuItem; }
    BMenu* StillMenu() const { return grabControls.stillMenu; }
    BMenu* ClipMenu() const { return grabControls.clipMenu; }

private:
    void BuildMenuAndMainView();
    void BuildStatusView();
    void BuildTransportControls();
    void BuildVideoView();

    // Recording and format.
    void CaptureOnOffSet(BMessage* message);
    void InitCaptureOnOffMenuItem(bool on);
    void UpdateCaptureStatus(bool on);
    void CaptureFormatSet(BMessage* message);
    bool IsSourceDV() const;
    // Whether frames reach the ring file, as the capture node last said (kRecordingField);
    // the reason while they do not.
    void RingRecordingSet(BMessage* message);
    // A slot without a frame of this recording was asked for: the picture shows none and
    // the status line says so.
    void ShowNotRecorded(BMessage* message);

    Settings* settings;
    port_id capturePort;
    port_id consumerPort;
    BMenuItem* captureMenuItem = nullptr;
    VideoView* videoView = nullptr;
    media_format captureFormat;
    bool ringRecording = true;
    std::string ringProblem;
    // Filled by the build operations; the parts below drive them.
    TransportTimeline::Controls transportControls;
    GrabAndPrompts::Controls grabControls;
    TransportTimeline transport;
    GrabAndPrompts grabAndPrompts;
};
