/*
 * Turns button, menu and slider messages into timed events for the capture node, and turns the
 * node's notifications back into slider positions and control looks. Both kinds of message come in
 * through MessageReceived, and transportMode (live, paused or playing) decides which commands are
 * accepted. A command changes the mode at once, but the paused look waits for the node's
 * confirmation. currentFrame ties the parts together: captured, played, scrubbed and grabbed
 * frames set it, and the scrub view, the selection and the re-read of an overwritten frame work
 * from it. The sliders do not exist until BuildTimelineControls has run, so their pointers are
 * tested before use.
 */
#include "window/TransportTimeline.h"

#include <cstdio>

#include "capture/CaptureDefs.h"
#include "capture/PostMediaEvent.h"
#include "display/VideoView.h"
#include "platform/app/BMessage.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BMenuItem.h"
#include "platform/interface/BSlider.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/kernel/Clock.h"
#include "window/ScrubView.h"

namespace {

// One captured-frame notification in ten moves the sliders. The skipper keeps the pointer.
constexpr char kDisplaySkipPattern[] = "---------*";

// A missing field counts as 0, as the node never leaves it out.
int32 Int32Field(const BMessage* message, const char* name)
{
    int32 value = 0;
    message->FindInt32(name, &value);
    return value;
}

}  // namespace

// The controls are held by reference, not copied, so views that the window fills in after this
// constructor are seen by later calls. The struct must therefore outlive this object.
TransportTimeline::TransportTimeline(port_id capturePort, const Controls& controls,
                                     const Clock* clock)
    : capturePort(capturePort),
      controls(controls),
      clock(clock),
      displaySkipper(kDisplaySkipPattern)
{
}

bool TransportTimeline::MessageReceived(BMessage* message)
{
    switch (message->what) {
        case msg_go_live:
            OnlineReceived();
            return true;
        case msg_pause:
            PauseReceived();
            return true;
        case msg_play:
            // Play starts where the slider stands, not at currentFrame: the two differ when the
            // user has moved the slider and the read for that position was held back or is still
            // unanswered.
            PlayFromFrame(scrubView != nullptr ? scrubView->Value() : currentFrame);
            return true;
        case msg_scrub:
            ScrubReceived(message);
            return true;
        case msg_zoom_in:
            ZoomIn();
            return true;
        case msg_zoom_out:
            ZoomOut();
            return true;
        case msg_frame_captured:
            FrameCaptured(Int32Field(message, kCaptureHeadField));
            return true;
        case msg_chunk_written:
            ChunkWritten();
            return true;
        case msg_frame_played:
            FramePlayed(message);
            return true;
        case msg_capture_offline:
        case msg_playback_stopped:
            PlaybackPaused(message);
            return true;
        case msg_capture_online:
            // Reads posted before the node went online are dropped by it, never answered.
            scrubReady = true;
            return true;
        case msg_scrub_complete:
            ScrubComplete(message);
            return true;
        case msg_view_dirty:
            // A grab's own reads refresh the picture, so a read posted here would compete with
            // them.
            if (transportMode == msg_pause && !grabRunning)
                ScrubToFrame(currentFrame);
            return true;
        default:
            return false;
    }
}

void TransportTimeline::PostToCaptureNode(uint32 type, int64 bigData) const
{
    PostMediaEvent(capturePort, type, nullptr, 0, bigData, nullptr);
}

// The timeline -----------------------------------------------------------------------------

const char* TransportTimeline::CaptureHeadLabel() const
{
    return recording ? "Capture Head" : "Capture Head: NOT RECORDING";
}

void TransportTimeline::SetRecording(bool isRecording)
{
    if (recording == isRecording)
        return;
    recording = isRecording;
    // Before the slider is built only the flag changes; BuildTimelineControls then picks the label
    // up through CaptureHeadLabel.
    if (captureHeadView != nullptr)
        captureHeadView->SetLabel(CaptureHeadLabel());
}

void TransportTimeline::BuildTimelineControls()
{
    BView* mainView = controls.mainView;
    BRect bounds = mainView->Bounds();
    int32 right = static_cast<int32>(bounds.right);
    int32 bottom = static_cast<int32>(bounds.bottom);

    // Without a ring both sliders get the empty range 0 to 0; with one they run from 1 to N, the
    // window's frame numbers and not the node's slots.
    int32 minimum = frameCount > 0 ? 1 : 0;
    int32 maximum = frameCount > 0 ? frameCount : 0;
    char minLabel[16];
    char maxLabel[16];
    snprintf(minLabel, sizeof(minLabel), "%d", static_cast<int>(minimum));
    snprintf(maxLabel, sizeof(maxLabel), "%d", static_cast<int>(maximum));

    const uint32 resizing = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM;
    const uint32 flags = B_WILL_DRAW | B_NAVIGABLE | B_FRAME_EVENTS;

    if (captureHeadView != nullptr) {
        // A view has to be detached from its parent before it is deleted. The pointer is replaced
        // a few lines below, so nothing sees the stale one.
        captureHeadView->RemoveSelf();
        delete captureHeadView;
    }
    BRect headFrame(0, 0, right - 12, 19);
    // The slider is placed from the bottom edge with a margin of 6 on both sides: with
    // bounds.right at 652 it runs from 6 to 646.
    headFrame.OffsetBy(6, bottom - 166);
    captureHeadView = new BSlider(headFrame, "Capture Head View", CaptureHeadLabel(), nullptr,
                                  minimum, maximum, B_TRIANGLE_THUMB, resizing, flags);
    captureHeadView->SetEnabled(false);
    captureHeadView->SetHashMarks(B_HASH_MARKS_TOP);
    captureHeadView->SetHashMarkCount(10);
    captureHeadView->SetLimitLabels(minLabel, maxLabel);
    mainView->AddChild(captureHeadView);

    // The selection lives only in the old scrub view, so it is read out before that view is
    // deleted. On the first build it stays at -1, which means unset.
    int32 head = -1;
    int32 tail = -1;
    if (scrubView != nullptr) {
        head = scrubView->SelectionHead();
        tail = scrubView->SelectionTail();
        scrubView->RemoveSelf();
        delete scrubView;
    }
    BRect scrubFrame(0, 0, right - 12, 19);
    scrubFrame.OffsetBy(6, bottom - 112);
    scrubView = new ScrubView(scrubFrame, minimum, maximum, resizing, flags);
    scrubView->SetHashMarks(B_HASH_MARKS_BOTTOM);
    scrubView->SetHashMarkCount(10);
    scrubView->SetLimitLabels(minLabel, maxLabel);
    scrubView->SetSnoozeAmount(10000);
    scrubView->SetKeyIncrementValue(1);
    // The ends are restored as they were, even if the new ring is smaller; ScrubView::DrawBar
    // keeps the band on the bar in that case.
    scrubView->SetSelection(head, tail);
    UpdateScrubViewValue();
    mainView->AddChild(scrubView);
    // This comes after AddChild because in paused mode it asks for the keyboard focus, which a
    // view can take only as part of a window. It also gives the new slider its messages.
    SetScrubViewEnabled(transportMode == msg_pause);
}

void TransportTimeline::SetFrameCount(int32 count)
{
    // currentFrame is left alone even when it lies beyond the new count; ScrubToFrame refuses such
    // a frame.
    frameCount = count;
    BuildTimelineControls();
}

// Transport --------------------------------------------------------------------------------

void TransportTimeline::OnlineReceived()
{
    // Live may be chosen from paused or from playing, since PlayFromFrame leaves the online
    // controls as they are. Nothing is confirmed first: the controls change here, before the event
    // is posted.
    if (transportMode == msg_go_live || capturePort == 0)
        return;
    transportMode = msg_go_live;
    SetScrubViewEnabled(false);
    EnableOnlineControls(false);
    SetPlayPauseControlMode(msg_pause);
    PostToCaptureNode(evt_go_online);
}

void TransportTimeline::PauseReceived()
{
    if (transportMode == msg_pause || frameCount <= 0)
        return;
    // The event depends on the mode being left, so it has to be posted before transportMode is
    // overwritten.
    PostToCaptureNode(transportMode == msg_go_live ? evt_go_offline : evt_stop_playback);
    // The controls change when the node confirms ('cpfl' or 'cpsp').
    transportMode = msg_pause;
}

void TransportTimeline::PlaybackPaused(BMessage* message)
{
    // A confirmation that arrives after the user moved on (Live given before 'cpfl') must not
    // put the paused look on a live or playing window.
    if (transportMode != msg_pause)
        return;
    // Whatever read was pending when the node stopped is dropped by it, never answered.
    scrubReady = true;
    // While live the slider moves for only one captured frame in ten, but currentFrame follows
    // each of them. This brings the slider up to the exact frame, for example from 40 to 47.
    // Playback needs no such step, as FramePlayed moves the slider every time.
    if (message->what == msg_capture_offline)
        UpdateScrubViewValue();
    // The order settles the focus: EnableOnlineControls gives it to the play button, then
    // SetScrubViewEnabled takes it for the scrub view, so the arrow keys work as soon as the
    // window is paused.
    SetPlayPauseControlMode(msg_play);
    EnableOnlineControls(true);
    SetScrubViewEnabled(true);
}

void TransportTimeline::PlayFromFrame(int32 frame)
{
    // Play is accepted only from the paused mode; a live window has to be paused first.
    if (transportMode == msg_play || transportMode == msg_go_live || frameCount <= 0)
        return;
    transportMode = msg_play;
    SetScrubViewEnabled(false);
    SetPlayPauseControlMode(msg_pause);
    PostToCaptureNode(evt_start_playback, SlotForFrame(frame));
}

void TransportTimeline::FramePlayed(BMessage* message)
{
    currentFrame = FrameForSlot(Int32Field(message, kSlotField));
    UpdateScrubViewValue();
}

// Scrubbing and selection ------------------------------------------------------------------

bool TransportTimeline::ScrubReadAllowed() const
{
    if (frameCount <= 0 || transportMode != msg_pause)
        return false;
    // Times are in microseconds, so a read posted at 1000000 holds back others until it is
    // answered or the clock reaches 1500000.
    return scrubReady || clock->Now() - scrubPostedAt >= kScrubReadTimeout;
}

void TransportTimeline::PostScrubRead(int32 frame)
{
    // Callers test ScrubReadAllowed first; this only posts and starts the wait.
    PostToCaptureNode(evt_scrub_to_frame, SlotForFrame(frame));
    scrubReady = false;
    scrubPostedAt = clock->Now();
}

void TransportTimeline::ScrubReceived(BMessage* message)
{
    if (scrubView == nullptr)
        return;
    int32 value = scrubView->Value();
    if (value == currentFrame)
        return;
    // A read that is held back is not queued. currentFrame keeps its old value, so a later message
    // for the same slider position gets past the test above and tries again.
    if (ScrubReadAllowed())
        PostScrubRead(value);
    // The keys held when the scrub view moved, which its message carries; the keys held now
    // for a message that does not say.
    int32 held;
    if (message->FindInt32("modifiers", &held) != B_OK)
        held = static_cast<int32>(modifiers());
    // The selection follows the slider even when no read was posted. currentFrame still names the
    // frame shown before the move, because only ScrubComplete changes it, and UpdateSelection
    // needs that old frame as the anchor.
    UpdateSelection(value, static_cast<uint32>(held));
}

void TransportTimeline::ScrubToFrame(int32 frame)
{
    // Frames run from 1 to N. Any other names no slot of the ring: -1 is none shown yet, and
    // a frame past N was shown before the ring was made smaller (the file still holds bytes
    // there, but not a frame of this ring).
    if (frame < 1 || frame > frameCount || !ScrubReadAllowed())
        return;
    PostScrubRead(frame);
}

void TransportTimeline::ScrubComplete(BMessage* message)
{
    // The frame comes from the slot the node reports, not from the slider, which the user may have
    // moved on since the request. The slider is not pulled back to it.
    currentFrame = FrameForSlot(Int32Field(message, kSlotField));
    scrubReady = true;
}

void TransportTimeline::UpdateSelection(int32 frame, uint32 held)
{
    if (scrubView == nullptr)
        return;
    int32 head = scrubView->SelectionHead();
    int32 tail = scrubView->SelectionTail();
    // With Shift held, the frame being left becomes the fixed tail and the new one the head. Going
    // from 20 to 30 selects head 30, tail 20; going on to 40 moves only the head. The head may lie
    // before the tail, and InFrame and OutFrame sort them.
    if (held & B_SHIFT_KEY) {
        if (tail < 0) {
            scrubView->SetSelection(frame, currentFrame);
            scrubView->Invalidate();
            return;
        }
        scrubView->SetSelectionHead(frame);
        // A one-frame step moves the band by less than it is worth redrawing for.
        if (frame != currentFrame + 1 && frame != currentFrame - 1)
            scrubView->Invalidate();
        return;
    }
    // A move without Shift drops the selection, and the redraw is spared when there was none.
    if (tail > 0 || head > 0) {
        scrubView->SetSelection(-1, -1);
        scrubView->Invalidate();
    }
}

bool TransportTimeline::IsSingleFrameSelection() const
{
    return scrubView == nullptr
        || (scrubView->SelectionTail() < 0 && scrubView->SelectionHead() < 0);
}

// Sliders ----------------------------------------------------------------------------------

void TransportTimeline::FrameCaptured(int32 frame)
{
    // Recording has come round the ring to the paused frame. The re-read has to wait until the new
    // bytes are on disk, which takes two steps: shownChunkPosted is set here later, then
    // ChunkWritten reads. Supposing 8 frames per chunk, shown frame 10 is slot 9 in chunk 1;
    // capturing frame 17, slot 16 in chunk 2, marks chunk 1 as posted.
    if (transportMode == msg_pause && !grabRunning && frame == currentFrame) {
        shownFrameOverwritten = true;
        shownChunkPosted = false;
    } else if (shownFrameOverwritten && !shownChunkPosted) {
        // The shown slot's chunk goes to the writer as the first frame after it (in the next
        // chunk, or at slot 0 again) is captured; until then a 'cpbf' is for older chunks.
        int32 shownChunk = SlotForFrame(currentFrame) / kWriterFramesPerChunk;
        int32 chunk = SlotForFrame(frame) / kWriterFramesPerChunk;
        if (chunk != shownChunk)
            shownChunkPosted = true;
    }
    // This stands before the skipper so that pausing finds the exact last frame, not the last one
    // the sliders showed.
    if (transportMode == msg_go_live)
        currentFrame = frame;
    if (displaySkipper.Skip())
        return;
    if (captureHeadView != nullptr)
        captureHeadView->SetValue(frame);
    // The capture head moves in every mode, but the scrub view follows it only while live;
    // otherwise it marks the paused or played frame.
    if (transportMode == msg_go_live && scrubView != nullptr)
        scrubView->SetValue(frame);
}

void TransportTimeline::ChunkWritten()
{
    if (!shownFrameOverwritten || !shownChunkPosted)
        return;
    // ScrubToFrame posts nothing if the window is no longer paused; the flags are cleared either
    // way, which ends the wait.
    ScrubToFrame(currentFrame);
    shownFrameOverwritten = false;
    shownChunkPosted = false;
}

void TransportTimeline::ShowGrabbedFrame(int32 frame)
{
    currentFrame = frame;
    UpdateScrubViewValue();
}

void TransportTimeline::UpdateScrubViewValue()
{
    if (scrubView != nullptr && scrubView->Value() != currentFrame)
        scrubView->SetValue(currentFrame);
}

void TransportTimeline::UpdateScrubViewLimits()
{
    if (scrubView == nullptr || frameCount <= 0)
        return;
    // Only the limit labels change, to a span centred on the current frame and shifted to stay
    // within the ring. With 100 frames and zoom 0.5 the span is 50: frame 10 gives 0 to 50, and
    // frame 90 gives 65 to 115, moved back to 50 to 100.
    int32 span = static_cast<int32>(zoom * frameCount);
    int32 lo = currentFrame - span / 2;
    if (lo < 0)
        lo = 0;
    int32 hi = lo + span;
    if (hi > frameCount) {
        hi = frameCount;
        lo = frameCount - span;
    }
    char loLabel[16];
    char hiLabel[16];
    snprintf(loLabel, sizeof(loLabel), "%d", static_cast<int>(lo));
    snprintf(hiLabel, sizeof(hiLabel), "%d", static_cast<int>(hi));
    scrubView->SetLimitLabels(loLabel, hiLabel);
}

void TransportTimeline::ZoomIn()
{
    // Without a ring there is nothing to zoom into (and no lower bound for the zoom).
    if (frameCount <= 0)
        return;
    zoom /= 2;
    // The zoom stops where two frames remain: for 100 frames the least is 0.02, reached from
    // 0.03125 in place of 0.015625.
    double least = 2.0 / frameCount;
    if (zoom < least)
        zoom = least;
    UpdateScrubViewLimits();
}

void TransportTimeline::ZoomOut()
{
    if (frameCount <= 0)
        return;
    zoom *= 2;
    if (zoom > 1.0)
        zoom = 1.0;
    UpdateScrubViewLimits();
}

// Control looks ----------------------------------------------------------------------------

void TransportTimeline::SetScrubViewEnabled(bool enable)
{
    if (scrubView == nullptr)
        return;
    if (enable) {
        scrubView->SetEnabled(true);
        // Each setter takes ownership of its message, so the two need separate objects. The
        // modification message is sent while the thumb is dragged, the other when it is released.
        scrubView->SetModificationMessage(new BMessage(msg_scrub));
        scrubView->SetMessage(new BMessage(msg_scrub));
        scrubView->MakeFocus(true);
        return;
    }
    scrubView->SetEnabled(false);
    // Without messages the slider has nothing to send while capture or playback moves it.
    scrubView->SetModificationMessage(nullptr);
    scrubView->SetMessage(nullptr);
}

void TransportTimeline::SetPlayPauseControlMode(uint32 code)
{
    // The code is what the next click will send, so a live or playing window gets msg_pause and
    // the label Pause. The button and the menu item each own their message.
    const char* label = code == msg_play ? "Play" : "Pause";
    if (controls.pauseMenuItem != nullptr) {
        controls.pauseMenuItem->SetMessage(new BMessage(code));
        controls.pauseMenuItem->SetLabel(label);
    }
    if (controls.playPauseButton != nullptr) {
        controls.playPauseButton->SetMessage(new BMessage(code));
        controls.playPauseButton->SetLabel(label);
        // In the Play look the focus is left to the caller, as PlaybackPaused hands it to the
        // scrub view.
        if (code == msg_pause)
            controls.playPauseButton->MakeFocus(true);
    }
}

void TransportTimeline::EnableOnlineControls(bool enable)
{
    if (controls.onlineButton != nullptr)
        controls.onlineButton->SetEnabled(enable);
    if (controls.onlineMenuItem != nullptr)
        controls.onlineMenuItem->SetEnabled(enable);
    if (enable && controls.playPauseButton != nullptr)
        controls.playPauseButton->MakeFocus(true);
}
