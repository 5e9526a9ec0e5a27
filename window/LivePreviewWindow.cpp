#include "window/LivePreviewWindow.h"

#include <cstdio>
#include <cstring>

#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "capture/CaptureDefs.h"
#include "common/VelmoraDefs.h"
#include "capture/PostMediaEvent.h"
#include "display/MediaToolkit.h"
#include "display/VideoConsumer.h"
#include "display/VideoView.h"
#include "platform/app/AppDefs.h"
#include "platform/app/BApplication.h"
#include "platform/app/BMessage.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BMenu.h"
#include "platform/interface/BMenuBar.h"
#include "platform/interface/BMenuItem.h"
#include "platform/interface/BSlider.h"
#include "platform/interface/BTextControl.h"
#include "platform/interface/BTextView.h"
#include "platform/interface/InterfaceDefs.h"
#include "window/ScrubView.h"

namespace {

// The display node's event and notifications that the window uses.
constexpr uint32 kSetVideoViewEvent = evt_set_video_view;
enum : uint32 {
    kViewDirty = msg_view_dirty,
    kDisplayGrabbed = msg_display_grabbed,
    kVideoResolutionSet = msg_video_resolution_set,
    kVideoFormatSet = msg_video_format_set,
    kVideoFramerateSet = msg_video_framerate_set,
};

// One captured-frame notification in ten moves the sliders. The skipper keeps the pointer.
constexpr char kDisplaySkipPattern[] = "---------*";

constexpr rgb_color kViewGray = {216, 216, 216, 255};  // theViewGray

// The picture description of either kind of video format; the encoded format's output
// record lies where the raw format lies.
const media_video_display_info& DisplayInfo(const media_format& format)
{
    if (format.type == B_MEDIA_ENCODED_VIDEO)
        return format.u.encoded_video.output.display;
    return format.u.raw_video.display;
}

int32 FrameField(const BMessage* message)
{
    int32 frame = 0;
    message->FindInt32("Frame", &frame);
    return frame;
}

}  // namespace

LivePreviewWindow::LivePreviewWindow(BRect frame, const char* title, window_type type,
                                     uint32 flags, port_id capturePort, port_id consumerPort,
                                     BHandler* exporterHandler, Settings* settings,
                                     const media_format* format, const Clock* clock)
    : BWindow(frame, title, type, flags, B_CURRENT_WORKSPACE),
      settings(settings),
      clock(clock),
      capturePort(capturePort),
      consumerPort(consumerPort),
      exporter(exporterHandler != nullptr ? BMessenger(exporterHandler) : BMessenger()),
      displaySkipper(kDisplaySkipPattern)
{
    if (format != nullptr)
        captureFormat = *format;
    BuildMenuAndMainView();
    BuildStatusView();
    BuildTimelineControls();
    BuildTransportControls();
}

LivePreviewWindow::~LivePreviewWindow() = default;

// Menus, main view and the window's size -----------------------------------------------------

void LivePreviewWindow::BuildMenuAndMainView()
{
    auto* menuBar = new BMenuBar(BRect(), "menu bar",
                                 B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_ITEMS_IN_ROW, true);

    auto* fileMenu = new BMenu("File");
    captureMenuItem = new BMenuItem("Start Capture", new BMessage(msg_start_capture), 'R');
    fileMenu->AddItem(captureMenuItem);
    InitCaptureOnOffMenuItem(settings != nullptr && settings->GetBool(SettingsKeys::kCaptureOn));
    fileMenu->AddSeparatorItem();
    auto* prefsItem = new BMenuItem("Video Preferences", new BMessage(msg_video_prefs), 'P');
    prefsItem->SetTarget(be_app_messenger);
    fileMenu->AddItem(prefsItem);
    fileMenu->AddSeparatorItem();
    auto* aboutItem = new BMenuItem("About Velmora", new BMessage(B_ABOUT_REQUESTED), 'B');
    aboutItem->SetTarget(be_app_messenger);
    fileMenu->AddItem(aboutItem);
    auto* quitItem = new BMenuItem("Quit", new BMessage(B_QUIT_REQUESTED), 'Q');
    quitItem->SetTarget(be_app_messenger);
    fileMenu->AddItem(quitItem);
    menuBar->AddItem(fileMenu);

    auto* transportMenu = new BMenu("Transport");
    onlineMenuItem = new BMenuItem("Live", new BMessage(msg_go_live), '/');
    transportMenu->AddItem(onlineMenuItem);
    pauseMenuItem = new BMenuItem("Pause", new BMessage(msg_pause), '.');
    transportMenu->AddItem(pauseMenuItem);
    grabMenuItem = new BMenuItem("Grab", new BMessage(msg_grab), ',');
    transportMenu->AddItem(grabMenuItem);
    menuBar->AddItem(transportMenu);

    // The "Still" and "Clip" submenus are filled by the exporter's toolkits; until those
    // exist they stay empty.
    auto* optionsMenu = new BMenu("Options");
    stillMenu = new BMenu("Still");
    optionsMenu->AddItem(stillMenu);
    clipMenu = new BMenu("Clip");
    optionsMenu->AddItem(clipMenu);
    optionsMenu->AddSeparatorItem();
    optionsMenu->AddItem(new BMenuItem("Ring Buffer Filename...",
                                       new BMessage(msg_ask_ring_filename), 'F'));
    optionsMenu->AddItem(new BMenuItem("Ring Buffer Size...", new BMessage(msg_ask_ring_size),
                                       'M'));
    killRingMenuItem = new BMenuItem("Delete Ring Buffer on Exit",
                                     new BMessage(msg_toggle_kill_ring), 'I');
    killRingMenuItem->SetMarked(settings != nullptr && settings->GetBool(SettingsKeys::kKillRingOnExit));
    optionsMenu->AddItem(killRingMenuItem);
    optionsMenu->AddSeparatorItem();
    optionsMenu->AddItem(new BMenuItem("Grab Filename Prefix...",
                                       new BMessage(msg_ask_grab_prefix), 'G'));
    optionsMenu->AddSeparatorItem();
    optionsMenu->AddItem(new BMenuItem("Default Resolution...",
                                       new BMessage(msg_ask_resolution), 'L'));
    optionsMenu->AddItem(new BMenuItem("Default Bit Depth...", new BMessage(msg_ask_bit_depth),
                                       'D'));
    optionsMenu->AddItem(new BMenuItem("DV Frame Drop Pattern...",
                                       new BMessage(msg_ask_drop_pattern)));
    menuBar->AddItem(optionsMenu);

    AddChild(menuBar);

    // Sizes in signed arithmetic: a zero format must give a small window, not a wrapped one.
    const media_video_display_info& display = DisplayInfo(captureFormat);
    float width = static_cast<float>(static_cast<int64>(display.line_width));
    float height = static_cast<float>(static_cast<int64>(display.line_count));
    float menuHeight = menuBar->Frame().bottom - menuBar->Frame().top;
    float windowWidth = width - 1 + 40;
    float windowHeight = height - 1 + menuHeight + 4 + 200;
    float minWidth, maxWidth, minHeight, maxHeight;
    GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight);
    ResizeTo(windowWidth, windowHeight);
    SetSizeLimits(windowWidth, maxWidth, windowHeight, maxHeight);

    mainView = new BView(BRect(0, menuHeight + 1, width + 39, height - 1 + menuHeight + 204),
                         "MainView", B_FOLLOW_ALL, B_WILL_DRAW);
    mainView->SetViewColor(kViewGray);
    AddChild(mainView);
}

// The status line --------------------------------------------------------------------------

void LivePreviewWindow::BuildStatusView()
{
    BRect bounds = mainView->Bounds();
    statusView = new BTextControl(
        BRect(bounds.left + 2, bounds.bottom - 24, bounds.right - 2, bounds.bottom - 2),
        "StatusView", nullptr, nullptr, new BMessage('null'),
        B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, B_WILL_DRAW);
    statusView->SetEnabled(false);
    statusView->TextView()->AddFilter(
        new BMessageFilter(B_ANY_DELIVERY, B_ANY_SOURCE, &LivePreviewWindow::FilterStatusView));
    mainView->AddChild(statusView);
}

filter_result LivePreviewWindow::FilterStatusView(BMessage* message, BHandler** target,
                                                  BMessageFilter* /*filter*/)
{
    if (message->what != B_KEY_DOWN || message->FindInt32("raw_char") != B_ESCAPE)
        return B_DISPATCH_MESSAGE;
    if (target == nullptr || *target == nullptr || (*target)->Looper() == nullptr)
        return B_DISPATCH_MESSAGE;
    (*target)->Looper()->PostMessage(msg_prompt_escape);
    return B_SKIP_MESSAGE;
}

// The timeline -----------------------------------------------------------------------------

void LivePreviewWindow::BuildTimelineControls()
{
    BRect bounds = mainView->Bounds();
    int32 right = static_cast<int32>(bounds.right);
    int32 bottom = static_cast<int32>(bounds.bottom);

    int32 minimum = frameCount > 0 ? 1 : 0;
    int32 maximum = frameCount > 0 ? frameCount : 0;
    char minLabel[16];
    char maxLabel[16];
    snprintf(minLabel, sizeof(minLabel), "%d", static_cast<int>(minimum));
    snprintf(maxLabel, sizeof(maxLabel), "%d", static_cast<int>(maximum));

    const uint32 resizing = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM;
    const uint32 flags = B_WILL_DRAW | B_NAVIGABLE | B_FRAME_EVENTS;

    if (captureHeadView != nullptr) {
        captureHeadView->RemoveSelf();
        delete captureHeadView;
    }
    BRect headFrame(0, 0, right - 12, 19);
    headFrame.OffsetBy(6, bottom - 166);
    captureHeadView = new BSlider(headFrame, "Capture Head View", "Capture Head", nullptr,
                                  minimum, maximum, B_TRIANGLE_THUMB, resizing, flags);
    captureHeadView->SetEnabled(false);
    captureHeadView->SetHashMarks(B_HASH_MARKS_TOP);
    captureHeadView->SetHashMarkCount(10);
    captureHeadView->SetLimitLabels(minLabel, maxLabel);
    mainView->AddChild(captureHeadView);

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
    scrubView->SetSelection(head, tail);
    UpdateScrubViewValue();
    mainView->AddChild(scrubView);
    SetScrubViewEnabled(transportMode == msg_pause);
}

// The transport buttons --------------------------------------------------------------------

void LivePreviewWindow::BuildTransportControls()
{
    BRect bounds = mainView->Bounds();
    int32 right = static_cast<int32>(bounds.right);
    int32 bottom = static_cast<int32>(bounds.bottom);
    int32 x0 = (right / 2) - 93;
    int32 y0 = bottom - 58;

    struct Button {
        int32 k;
        const char* name;
        const char* label;
        uint32 code;
        BButton** stored;
    } buttons[] = {
        {0, "Online Button", "Live", msg_go_live, &onlineButton},
        {62, "Play/Pause Button", "Pause", msg_pause, &playPauseButton},
        {124, "Grab/Cancel Button", "Grab", msg_grab, &grabCancelButton},
    };
    for (const Button& b : buttons) {
        BRect rect(6, 3, 55, 20);
        rect.OffsetBy(x0 + b.k, y0);
        *b.stored = new BButton(rect, b.name, b.label, new BMessage(b.code),
                                B_FOLLOW_H_CENTER | B_FOLLOW_BOTTOM, B_WILL_DRAW | B_NAVIGABLE);
    }
    onlineButton->SetEnabled(false);
    mainView->AddChild(onlineButton);
    mainView->AddChild(playPauseButton);
    mainView->AddChild(grabCancelButton);
    playPauseButton->MakeFocus(true);
}

// The picture view -------------------------------------------------------------------------

void LivePreviewWindow::BuildVideoView()
{
    if (videoView != nullptr) {
        videoView->RemoveSelf();
        delete videoView;
        videoView = nullptr;
    }
    const media_video_display_info& display = DisplayInfo(captureFormat);
    int32 width = static_cast<int32>(display.line_width);
    int32 height = static_cast<int32>(display.line_count);
    int32 right = static_cast<int32>(mainView->Bounds().right);
    BRect rect(0, 0, width - 1, height - 1);
    rect.OffsetBy((right / 2) - (width / 2), 4);
    videoView = new VideoView(rect, "Video View", B_FOLLOW_H_CENTER | B_FOLLOW_TOP, B_WILL_DRAW);
    mainView->AddChild(videoView);
}

// Showing, hiding, closing -----------------------------------------------------------------

void LivePreviewWindow::Show()
{
    BWindow::Show();
    BHandler* self = this;
    PostEvent(capturePort, evt_add_observer, self);
    PostEvent(consumerPort, evt_add_observer, self);
}

void LivePreviewWindow::Hide()
{
    BHandler* self = this;
    PostEvent(capturePort, evt_remove_observer, self);
    PostEvent(consumerPort, evt_remove_observer, self);
    BWindow::Hide();
}

bool LivePreviewWindow::QuitRequested()
{
    // The application decides when the window goes (its quit order takes it down).
    be_app_messenger.SendMessage(B_QUIT_REQUESTED);
    return false;
}

void LivePreviewWindow::PostEvent(port_id port, uint32 type, void* pointer, int32 data,
                                  int64 bigData)
{
    if (port == 0)
        return;
    PostMediaEvent(port, type, pointer, data, bigData, nullptr);
}

// The dispatcher ---------------------------------------------------------------------------

void LivePreviewWindow::MessageReceived(BMessage* message)
{
    switch (message->what) {
        // Commands of the window's own controls.
        case msg_go_live:
            OnlineReceived(message);
            break;
        case msg_pause:
            PauseReceived(message);
            break;
        case msg_play:
            PlayFromFrame(scrubView != nullptr ? scrubView->Value() : currentFrame);
            break;
        case msg_scrub:
            ScrubReceived(message);
            break;
        case msg_start_capture:
            PostEvent(capturePort, evt_capture_on);
            break;
        case msg_stop_capture:
            PostEvent(capturePort, evt_capture_off);
            break;
        case msg_grab:
            GrabReceived(message);
            break;
        case msg_cancel_grab:
            CancelReceived(message);
            break;
        case msg_toggle_kill_ring:
            ToggleKillRing(message);
            break;
        case msg_ask_ring_filename:
        case msg_ask_ring_size:
        case msg_ask_grab_prefix:
        case msg_ask_resolution:
        case msg_ask_bit_depth:
        case msg_ask_drop_pattern:
        case msg_ask_frame_rate:
            PromptReceived(message);
            break;
        case msg_enter_ring_filename:
        case msg_enter_ring_size:
        case msg_enter_grab_prefix:
        case msg_enter_resolution:
        case msg_enter_bit_depth:
        case msg_enter_drop_pattern:
        case msg_enter_frame_rate:
            PromptAnswered(message);
            break;
        case msg_prompt_escape:
            UpdateStatusView("cancel");
            break;
        case msg_show_status:
            UpdateStatusView(message);
            break;
        case msg_zoom_in:
            ZoomIn();
            break;
        case msg_zoom_out:
            ZoomOut();
            break;

        // Notifications of the capture node.
        case msg_frame_captured:
            FrameCaptured(FrameField(message));
            break;
        case msg_chunk_written:
            ChunkWritten();
            break;
        case msg_frame_played:
            FramePlayed(message);
            break;
        case msg_capture_offline:
        case msg_playback_stopped:
            PlaybackPaused(message);
            break;
        case msg_capture_online:
            // Reads posted before the node went online are dropped by it, never answered.
            scrubReady = true;
            break;
        case msg_scrub_complete:
            ScrubComplete(message);
            break;
        case msg_capture_on_off:
            CaptureOnOffSet(message);
            break;
        case msg_format_set:
            CaptureFormatSet(message);
            break;
        case msg_frame_count_set:
            RingBufferFrameCountSet(message);
            break;
        case msg_ring_file_set:
            RingBufferFilenameSet(message);
            break;
        case msg_frame_grabbed:
        case kDisplayGrabbed:
            FrameGrabbed(message);
            break;

        // Notifications of the display node and the picture view.
        case kVideoResolutionSet:
            VideoResolutionSet(message);
            break;
        case kVideoFormatSet:
            VideoFormatSet(message);
            break;
        case kVideoFramerateSet:
            VideoFramerateSet(message);
            break;
        case kViewDirty:
            if (transportMode == msg_pause && grabMode == grab_idle)
                ScrubToFrame(currentFrame);
            break;

        // Replies of the exporter.
        case msg_export_error:
            GrabCanceled(message);
            break;
        case msg_still_started:
        case msg_clip_started:
            GrabStarted(message);
            break;
        case msg_frame_exported:
            FrameExported(message);
            break;
        case msg_clip_finished:
            GrabFinished(message);
            break;
        case msg_translator_set:
            TranslatorSet(message);
            break;
        case msg_encoder_set:
            EncoderSet(message);
            break;

        default:
            BWindow::MessageReceived(message);
            break;
    }
}

// Transport --------------------------------------------------------------------------------

void LivePreviewWindow::OnlineReceived(BMessage* /*message*/)
{
    if (transportMode == msg_go_live || capturePort == 0)
        return;
    transportMode = msg_go_live;
    SetScrubViewEnabled(false);
    EnableOnlineControls(false);
    SetPlayPauseControlMode(msg_pause);
    PostEvent(capturePort, evt_go_online);
}

void LivePreviewWindow::PauseReceived(BMessage* /*message*/)
{
    if (transportMode == msg_pause || frameCount <= 0)
        return;
    PostEvent(capturePort, transportMode == msg_go_live ? evt_go_offline : evt_stop_playback);
    // The controls change when the node confirms ('cpfl' or 'cpsp').
    transportMode = msg_pause;
}

void LivePreviewWindow::PlaybackPaused(BMessage* message)
{
    // A confirmation that arrives after the user moved on (Live given before 'cpfl') must not
    // put the paused look on a live or playing window.
    if (transportMode != msg_pause)
        return;
    // Whatever read was pending when the node stopped is dropped by it, never answered.
    scrubReady = true;
    if (message->what == msg_capture_offline)
        UpdateScrubViewValue();
    SetPlayPauseControlMode(msg_play);
    EnableOnlineControls(true);
    SetScrubViewEnabled(true);
}

void LivePreviewWindow::PlayFromFrame(int32 frame)
{
    if (transportMode == msg_play || transportMode == msg_go_live || frameCount <= 0)
        return;
    transportMode = msg_play;
    SetScrubViewEnabled(false);
    SetPlayPauseControlMode(msg_pause);
    PostEvent(capturePort, evt_start_playback, nullptr, 0, SlotForFrame(frame));
}

void LivePreviewWindow::FramePlayed(BMessage* message)
{
    currentFrame = FrameForSlot(FrameField(message));
    UpdateScrubViewValue();
}

// Scrubbing and selection ------------------------------------------------------------------

bool LivePreviewWindow::ScrubReadAllowed() const
{
    if (frameCount <= 0 || transportMode != msg_pause)
        return false;
    return scrubReady || clock->Now() - scrubPostedAt >= kScrubReadTimeout;
}

void LivePreviewWindow::PostScrubRead(int32 frame)
{
    PostEvent(capturePort, evt_scrub_to_frame, nullptr, 0, SlotForFrame(frame));
    scrubReady = false;
    scrubPostedAt = clock->Now();
}

void LivePreviewWindow::ScrubReceived(BMessage* /*message*/)
{
    if (scrubView == nullptr)
        return;
    int32 value = scrubView->Value();
    if (value == currentFrame)
        return;
    if (ScrubReadAllowed())
        PostScrubRead(value);
    UpdateSelection(value);
}

void LivePreviewWindow::ScrubToFrame(int32 frame)
{
    // Frames start at 1; -1 (none shown yet) names no slot.
    if (frame < 1 || !ScrubReadAllowed())
        return;
    PostScrubRead(frame);
}

void LivePreviewWindow::ScrubComplete(BMessage* message)
{
    currentFrame = FrameForSlot(FrameField(message));
    scrubReady = true;
}

void LivePreviewWindow::UpdateSelection(int32 frame)
{
    if (scrubView == nullptr)
        return;
    int32 head = scrubView->SelectionHead();
    int32 tail = scrubView->SelectionTail();
    if (modifiers() & B_SHIFT_KEY) {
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
    if (tail > 0 || head > 0) {
        scrubView->SetSelection(-1, -1);
        scrubView->Invalidate();
    }
}

bool LivePreviewWindow::IsSingleFrameSelection() const
{
    return scrubView == nullptr
        || (scrubView->SelectionTail() < 0 && scrubView->SelectionHead() < 0);
}

// Sliders ----------------------------------------------------------------------------------

void LivePreviewWindow::FrameCaptured(int32 frame)
{
    if (transportMode == msg_pause && grabMode == grab_idle && frame == currentFrame) {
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
    if (transportMode == msg_go_live)
        currentFrame = frame;
    if (displaySkipper.Skip())
        return;
    if (captureHeadView != nullptr)
        captureHeadView->SetValue(frame);
    if (transportMode == msg_go_live && scrubView != nullptr)
        scrubView->SetValue(frame);
}

void LivePreviewWindow::ChunkWritten()
{
    if (!shownFrameOverwritten || !shownChunkPosted)
        return;
    ScrubToFrame(currentFrame);
    shownFrameOverwritten = false;
    shownChunkPosted = false;
}

void LivePreviewWindow::UpdateScrubViewValue()
{
    if (scrubView != nullptr && scrubView->Value() != currentFrame)
        scrubView->SetValue(currentFrame);
}

void LivePreviewWindow::UpdateScrubViewLimits()
{
    if (scrubView == nullptr || frameCount <= 0)
        return;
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

void LivePreviewWindow::ZoomIn()
{
    // Without a ring there is nothing to zoom into (and no lower bound for the zoom).
    if (frameCount <= 0)
        return;
    zoom /= 2;
    double least = 2.0 / frameCount;
    if (zoom < least)
        zoom = least;
    UpdateScrubViewLimits();
}

void LivePreviewWindow::ZoomOut()
{
    if (frameCount <= 0)
        return;
    zoom *= 2;
    if (zoom > 1.0)
        zoom = 1.0;
    UpdateScrubViewLimits();
}

// Recording and format ---------------------------------------------------------------------

void LivePreviewWindow::CaptureOnOffSet(BMessage* message)
{
    bool on = false;
    message->FindBool("CaptureOn", &on);
    if (settings != nullptr)
        settings->SetBool(SettingsKeys::kCaptureOn, on);
    InitCaptureOnOffMenuItem(on);
    UpdateCaptureStatus(on);
}

void LivePreviewWindow::InitCaptureOnOffMenuItem(bool on)
{
    if (captureMenuItem == nullptr)
        return;
    captureMenuItem->SetLabel(on ? "Stop Capture" : "Start Capture");
    captureMenuItem->SetMessage(new BMessage(on ? msg_stop_capture : msg_start_capture));
}

void LivePreviewWindow::UpdateCaptureStatus(bool on)
{
    if (!on) {
        UpdateStatusView("Capture off.");
        return;
    }
    float rate = static_cast<float>(
        static_cast<double>(MediaToolkit::MediaFormatBytesPerSecond(captureFormat)) / 1000000.0);
    char text[96];
    snprintf(text, sizeof(text), "Capture on. Data rate: %.2f megabytes/sec.", rate);
    UpdateStatusView(text);
}

void LivePreviewWindow::CaptureFormatSet(BMessage* message)
{
    if (find_media_format(message, "Format", &captureFormat) != B_OK)
        memset(static_cast<void*>(&captureFormat), 0, sizeof(captureFormat));
    BuildVideoView();
    PostEvent(consumerPort, kSetVideoViewEvent, videoView);
}

void LivePreviewWindow::RingBufferFrameCountSet(BMessage* message)
{
    int32 count = 0;
    if (message->FindInt32("FrameCount", &count) == B_OK)
        frameCount = count;
    if (settings != nullptr)
        settings->SetInt32(SettingsKeys::kRingBufferFrameCount, frameCount);
    BuildTimelineControls();
    UpdateStatusView(message);
}

bool LivePreviewWindow::IsSourceDV() const
{
    return captureFormat.type == B_MEDIA_ENCODED_VIDEO;
}

// Control looks ----------------------------------------------------------------------------

void LivePreviewWindow::SetScrubViewEnabled(bool enable)
{
    if (scrubView == nullptr)
        return;
    if (enable) {
        scrubView->SetEnabled(true);
        scrubView->SetModificationMessage(new BMessage(msg_scrub));
        scrubView->SetMessage(new BMessage(msg_scrub));
        scrubView->MakeFocus(true);
        return;
    }
    scrubView->SetEnabled(false);
    scrubView->SetModificationMessage(nullptr);
    scrubView->SetMessage(nullptr);
}

void LivePreviewWindow::SetPlayPauseControlMode(uint32 code)
{
    const char* label = code == msg_play ? "Play" : "Pause";
    if (pauseMenuItem != nullptr) {
        pauseMenuItem->SetMessage(new BMessage(code));
        pauseMenuItem->SetLabel(label);
    }
    if (playPauseButton != nullptr) {
        playPauseButton->SetMessage(new BMessage(code));
        playPauseButton->SetLabel(label);
        if (code == msg_pause)
            playPauseButton->MakeFocus(true);
    }
}

void LivePreviewWindow::SetGrabCancelControlMode(uint32 code)
{
    const char* label = code == msg_cancel_grab ? "Cancel" : "Grab";
    if (grabCancelButton != nullptr) {
        grabCancelButton->SetMessage(new BMessage(code));
        grabCancelButton->SetLabel(label);
    }
    if (grabMenuItem != nullptr) {
        grabMenuItem->SetMessage(new BMessage(code));
        grabMenuItem->SetLabel(label);
    }
}

void LivePreviewWindow::EnableOnlineControls(bool enable)
{
    if (onlineButton != nullptr)
        onlineButton->SetEnabled(enable);
    if (onlineMenuItem != nullptr)
        onlineMenuItem->SetEnabled(enable);
    if (enable && playPauseButton != nullptr)
        playPauseButton->MakeFocus(true);
}

// The status line --------------------------------------------------------------------------

void LivePreviewWindow::DisableStatusView()
{
    if (statusView == nullptr || !statusView->IsEnabled())
        return;
    statusView->SetEnabled(false);
    statusView->SetMessage(nullptr);
    statusView->MakeFocus(false);
}

void LivePreviewWindow::UpdateStatusView(const char* text)
{
    DisableStatusView();
    if (statusView != nullptr)
        statusView->SetText(text != nullptr ? text : "");
}

void LivePreviewWindow::UpdateStatusView(BMessage* message)
{
    const char* text = nullptr;
    if (message != nullptr)
        message->FindString("msg", &text);
    UpdateStatusView(text);
}

// Filled with the grab workflow and the option prompts ---------------------------------------

void LivePreviewWindow::GrabReceived(BMessage* /*message*/) {}
void LivePreviewWindow::CancelReceived(BMessage* /*message*/) {}
void LivePreviewWindow::FrameGrabbed(BMessage* /*message*/) {}
void LivePreviewWindow::GrabCanceled(BMessage* /*message*/) {}
void LivePreviewWindow::GrabStarted(BMessage* /*message*/) {}
void LivePreviewWindow::FrameExported(BMessage* /*message*/) {}
void LivePreviewWindow::GrabFinished(BMessage* /*message*/) {}
void LivePreviewWindow::TranslatorSet(BMessage* /*message*/) {}
void LivePreviewWindow::EncoderSet(BMessage* /*message*/) {}
void LivePreviewWindow::PromptReceived(BMessage* /*message*/) {}
void LivePreviewWindow::PromptAnswered(BMessage* /*message*/) {}
void LivePreviewWindow::ToggleKillRing(BMessage* /*message*/) {}
void LivePreviewWindow::RingBufferFilenameSet(BMessage* /*message*/) {}
void LivePreviewWindow::VideoResolutionSet(BMessage* /*message*/) {}
void LivePreviewWindow::VideoFormatSet(BMessage* /*message*/) {}
void LivePreviewWindow::VideoFramerateSet(BMessage* /*message*/) {}
