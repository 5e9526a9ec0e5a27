// The transport and the timeline of the main window: live, paused and playing; the capture
// head and scrub sliders; scrub reads of the ring, one outstanding at a time; the in/out
// selection; the re-read of a paused frame that recording has written over. It asks the
// capture node by timed events on its control port and follows the node's notifications.
//
// Frame numbers: the window numbers frames 1 to N, as the capture node reports its capture
// head in 'crcp'; the node's ring slots are 0 to N - 1. Window frame f is ring slot f - 1, so
// every request to the node carries SlotForFrame(f) and every slot the node reports back is
// turned into FrameForSlot(s).
//
// Threads: everything runs on the window's thread, the first BuildTimelineControls inside the
// window's constructor.
//
// Ownership: the sliders it builds belong to the main view once added; the controls it is
// given are the window's; the clock is not owned and must outlive the window.
#pragma once

#include "capture/Skipper.h"
#include "platform/kernel/OS.h"
#include "platform/support/SupportDefs.h"
#include "window/LivePreviewDefs.h"

class BButton;
class BMenuItem;
class BMessage;
class BSlider;
class BView;
class Clock;
class ScrubView;

class TransportTimeline {
public:
    // A scrub read unanswered for this long no longer holds back the next one: the capture
    // node drops reads it gets while busy, and nothing else would ever answer them.
    static constexpr bigtime_t kScrubReadTimeout = 500000;

    // The window's views that the transport drives; the window fills them as it builds
    // itself, before its loop starts.
    struct Controls {
        BView* mainView = nullptr;  // the parent of the sliders
        BButton* onlineButton = nullptr;
        BButton* playPauseButton = nullptr;
        BMenuItem* onlineMenuItem = nullptr;
        BMenuItem* pauseMenuItem = nullptr;
    };

    TransportTimeline(port_id capturePort, const Controls& controls, const Clock* clock);

    TransportTimeline(const TransportTimeline&) = delete;
    TransportTimeline& operator=(const TransportTimeline&) = delete;

    // Window frame numbers (1 to N) and the capture node's ring slots (0 to N - 1).
    static int32 SlotForFrame(int32 frame) { return frame - 1; }
    static int32 FrameForSlot(int32 slot) { return slot + 1; }

    // Handles the codes of the transport controls, the scrub view and the capture node's
    // transport notifications; false for every other code.
    bool MessageReceived(BMessage* message);

    // Builds both sliders anew for the ring's range, keeping the scrub view's selection.
    void BuildTimelineControls();
    // The ring size the capture node reported; the timeline is rebuilt for it.
    void SetFrameCount(int32 count);
    int32 FrameCount() const { return frameCount; }
    // Whether frames reach the ring file: the capture head's label says when they do not.
    void SetRecording(bool recording);
    // While a grab runs the paused picture is not read again (on 'drty' or after an
    // overwrite): the grab's own reads show the frames.
    void SetGrabRunning(bool running) { grabRunning = running; }

    // No in/out selection: a grab is of the frame on display, not a clip.
    bool IsSingleFrameSelection() const;
    bool IsPaused() const { return transportMode == msg_pause; }
    // The frame on display (1 to N); -1 for none.
    int32 CurrentFrame() const { return currentFrame; }
    // A grab's progress: frame becomes the frame on display and the scrub view follows it.
    void ShowGrabbedFrame(int32 frame);

    BSlider* CaptureHeadView() const { return captureHeadView; }
    ScrubView* ScrubSlider() const { return scrubView; }
    double Zoom() const { return zoom; }

private:
    // Transport.
    void OnlineReceived();
    void PauseReceived();
    void PlayFromFrame(int32 frame);
    void PlaybackPaused(BMessage* message);
    void FramePlayed(BMessage* message);

    // Scrubbing and selection.
    void ScrubReceived(BMessage* message);
    void ScrubToFrame(int32 frame);
    void ScrubComplete(BMessage* message);
    bool ScrubReadAllowed() const;
    void PostScrubRead(int32 frame);
    // held: the modifier keys held as the scrub view moved.
    void UpdateSelection(int32 frame, uint32 held);

    // Sliders.
    const char* CaptureHeadLabel() const;
    void FrameCaptured(int32 frame);
    void ChunkWritten();
    void UpdateScrubViewValue();
    void UpdateScrubViewLimits();
    void ZoomIn();
    void ZoomOut();

    // Control looks.
    void SetScrubViewEnabled(bool enable);
    void SetPlayPauseControlMode(uint32 code);
    void EnableOnlineControls(bool enable);

    // An event with time 0 and no text to the capture node; nothing without one.
    void PostToCaptureNode(uint32 type, int64 bigData = 0) const;

    const port_id capturePort;
    const Controls& controls;
    const Clock* const clock;
    BSlider* captureHeadView = nullptr;
    ScrubView* scrubView = nullptr;
    Skipper displaySkipper;
    int32 frameCount = 0;
    int32 currentFrame = -1;  // the frame on display; -1 for none
    double zoom = 1.0;
    uint32 transportMode = msg_go_live;  // or msg_pause, msg_play
    bool scrubReady = true;
    bool shownFrameOverwritten = false;
    // The chunk holding the overwritten shown frame has gone to the writer, so the next
    // 'cpbf' is the one that puts it on disk.
    bool shownChunkPosted = false;
    // When the outstanding scrub read was posted (see kScrubReadTimeout).
    bigtime_t scrubPostedAt = 0;
    bool grabRunning = false;
    bool recording = true;
};
