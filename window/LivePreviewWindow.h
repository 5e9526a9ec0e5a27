// The main window: the picture, the timeline (capture head and scrub sliders), the transport
// buttons, the status line and the menus. It drives the capture node and the display node by
// timed events written to their control ports and follows their notifications; everything
// but the constructor runs on the window's own thread.
//
// Frame numbers: the window numbers frames 1 to N, as the capture node reports its capture
// head in 'crcp'; the node's ring slots are 0 to N - 1. Window frame f is ring slot f - 1, so
// every request to the node carries SlotForFrame(f) and every slot the node reports back is
// turned into FrameForSlot(s).
//
// Ownership: the views and menus belong to the window; the settings store, the exporter and
// the clock are not owned.
#pragma once

#include "capture/Skipper.h"
#include "platform/app/BMessageFilter.h"
#include "platform/app/BMessenger.h"
#include "platform/interface/BWindow.h"
#include "platform/kernel/Clock.h"
#include "platform/media/MediaDefs.h"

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

// Commands the window issues to itself from its menus, buttons, sliders and status line.
enum : uint32 {
    msg_go_live = 'onln',
    msg_pause = 'pauz',
    msg_play = 'play',
    msg_scrub = 'scrb',
    msg_start_capture = 'capt',
    msg_stop_capture = 'tpac',
    msg_grab = 'grab',
    msg_cancel_grab = 'gcut',
    msg_toggle_kill_ring = 'kroe',
    msg_ask_ring_filename = '{fn}',
    msg_ask_ring_size = '{fc}',
    msg_ask_grab_prefix = '{gf}',
    msg_ask_resolution = '{rr}',
    msg_ask_bit_depth = '{vf}',
    msg_ask_drop_pattern = '{dd}',
    msg_ask_frame_rate = '{fr}',
    msg_enter_ring_filename = 'rbnm',
    msg_enter_ring_size = 'rbfc',
    msg_enter_grab_prefix = 'gpfx',
    msg_enter_resolution = 'rvzr',
    msg_enter_bit_depth = 'rvfr',
    msg_enter_drop_pattern = 'dvfd',
    msg_enter_frame_rate = 'rfrr',
    msg_prompt_escape = '{xx}',
    msg_zoom_in = 'zmin',
    msg_zoom_out = 'zmot',
};

// Replies of the exporter to the window.
enum : uint32 {
    msg_export_error = ':gx:',
    msg_still_started = 'imst',
    msg_clip_started = 'cpst',
    msg_frame_exported = 'mgtc',
    msg_clip_finished = 'cpfi',
    msg_translator_set = 'exft',
    msg_encoder_set = 'exdc',
};

class LivePreviewWindow : public BWindow {
public:
    // A scrub read unanswered for this long no longer holds back the next one: the capture
    // node drops reads it gets while busy, and nothing else would ever answer them.
    static constexpr bigtime_t kScrubReadTimeout = 500000;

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

    // Window frame numbers (1 to N) and the capture node's ring slots (0 to N - 1).
    static int32 SlotForFrame(int32 frame) { return frame - 1; }
    static int32 FrameForSlot(int32 slot) { return slot + 1; }

    // The views and menus, for tests and the code that shows the window, with the window
    // locked.
    double Zoom() const { return zoom; }
    const media_format& CaptureFormat() const { return captureFormat; }
    BView* MainView() const { return mainView; }
    VideoView* PictureView() const { return videoView; }
    BSlider* CaptureHeadView() const { return captureHeadView; }
    ScrubView* ScrubSlider() const { return scrubView; }
    BTextControl* StatusView() const { return statusView; }
    BButton* OnlineButton() const { return onlineButton; }
    BButton* PlayPauseButton() const { return playPauseButton; }
    BButton* GrabCancelButton() const { return grabCancelButton; }
    BMenuItem* CaptureMenuItem() const { return captureMenuItem; }
    BMenuItem* KillRingMenuItem() const { return killRingMenuItem; }
    BMenuItem* OnlineMenuItem() const { return onlineMenuItem; }
    BMenuItem* PauseMenuItem() const { return pauseMenuItem; }
    BMenuItem* GrabMenuItem() const { return grabMenuItem; }
    BMenu* StillMenu() const { return stillMenu; }
    BMenu* ClipMenu() const { return clipMenu; }

private:
    void BuildMenuAndMainView();
    void BuildStatusView();
    void BuildTimelineControls();
    void BuildTransportControls();
    void BuildVideoView();

    // Transport.
    void OnlineReceived(BMessage* message);
    void PauseReceived(BMessage* message);
    void PlayFromFrame(int32 frame);
    void PlaybackPaused(BMessage* message);

    // Scrubbing and selection.
    void ScrubReceived(BMessage* message);
    void ScrubToFrame(int32 frame);
    void ScrubComplete(BMessage* message);
    bool ScrubReadAllowed() const;
    void PostScrubRead(int32 frame);
    void UpdateSelection(int32 frame);
    bool IsSingleFrameSelection() const;

    // Sliders.
    void FrameCaptured(int32 frame);
    void ChunkWritten();
    void FramePlayed(BMessage* message);
    void UpdateScrubViewValue();
    void UpdateScrubViewLimits();
    void ZoomIn();
    void ZoomOut();

    // Recording and format.
    void CaptureOnOffSet(BMessage* message);
    void InitCaptureOnOffMenuItem(bool on);
    void UpdateCaptureStatus(bool on);
    void CaptureFormatSet(BMessage* message);
    void RingBufferFrameCountSet(BMessage* message);

    // Control looks.
    void SetScrubViewEnabled(bool enable);
    void SetPlayPauseControlMode(uint32 code);
    void SetGrabCancelControlMode(uint32 code);
    void EnableOnlineControls(bool enable);

    // The status line.
    void DisableStatusView();
    void UpdateStatusView(const char* text);
    void UpdateStatusView(BMessage* message);

    // Grabbing, prompts and exporter replies: filled with the grab workflow and the option
    // prompts; until then the codes are taken and dropped, as commands that do not apply.
    void GrabReceived(BMessage* message);
    void CancelReceived(BMessage* message);
    void FrameGrabbed(BMessage* message);
    void GrabCanceled(BMessage* message);
    void GrabStarted(BMessage* message);
    void FrameExported(BMessage* message);
    void GrabFinished(BMessage* message);
    void TranslatorSet(BMessage* message);
    void EncoderSet(BMessage* message);
    void PromptReceived(BMessage* message);
    void PromptAnswered(BMessage* message);
    void ToggleKillRing(BMessage* message);
    void RingBufferFilenameSet(BMessage* message);
    void VideoResolutionSet(BMessage* message);
    void VideoFormatSet(BMessage* message);
    void VideoFramerateSet(BMessage* message);

    bool IsSourceDV() const;
    // An event with time 0 and no text to a node's control port; nothing to port 0.
    static void PostEvent(port_id port, uint32 type, void* pointer = nullptr, int32 data = 0,
                          int64 bigData = 0);

    Settings* settings;
    const Clock* clock;
    port_id capturePort;
    port_id consumerPort;
    BMenuItem* captureMenuItem = nullptr;
    BMenuItem* killRingMenuItem = nullptr;
    BMenu* stillMenu = nullptr;
    BMenu* clipMenu = nullptr;
    BView* mainView = nullptr;
    VideoView* videoView = nullptr;
    BSlider* captureHeadView = nullptr;
    ScrubView* scrubView = nullptr;
    BTextControl* statusView = nullptr;
    BButton* onlineButton = nullptr;
    BButton* playPauseButton = nullptr;
    BButton* grabCancelButton = nullptr;
    BMenuItem* onlineMenuItem = nullptr;
    BMenuItem* pauseMenuItem = nullptr;
    BMenuItem* grabMenuItem = nullptr;
    BMessenger exporter;
    Skipper displaySkipper;
    int32 frameCount = 0;
    int32 currentFrame = -1;
    double zoom = 1.0;
    uint32 transportMode = msg_go_live;
    bool scrubReady = true;
    bool shownFrameOverwritten = false;
    int32 grabMode = 0;
    media_format captureFormat;
    // The chunk holding the overwritten shown frame has gone to the writer, so the next
    // 'cpbf' is the one that puts it on disk.
    bool shownChunkPosted = false;
    // When the outstanding scrub read was posted (see kScrubReadTimeout).
    bigtime_t scrubPostedAt = 0;
};
