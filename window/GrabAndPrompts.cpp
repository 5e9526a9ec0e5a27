#include "window/GrabAndPrompts.h"

#include <string>

#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/VideoConsumer.h"
#include "export/ClipExporter.h"
#include "export/TranslationToolkit.h"
#include "platform/app/BInvoker.h"
#include "platform/app/BMessage.h"
#include "platform/app/BMessageRunner.h"
#include "platform/interface/BMenu.h"
#include "platform/kernel/Clock.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BMenuItem.h"
#include "platform/interface/BTextControl.h"
#include "window/LivePreviewDefs.h"
#include "window/ScrubView.h"
#include "window/TransportTimeline.h"

GrabAndPrompts::GrabAndPrompts(Settings* settings, port_id capturePort, port_id consumerPort,
                               BHandler* exporter, const Controls& controls,
                               TransportTimeline& transport, BHandler* window,
                               const Clock* clock)
    : settings(settings),
      capturePort(capturePort),
      consumerPort(consumerPort),
      exporter(exporter != nullptr ? BMessenger(exporter) : BMessenger()),
      controls(controls),
      transport(transport),
      window(window),
      clock(clock)
{
}

GrabAndPrompts::~GrabAndPrompts() = default;

void GrabAndPrompts::BuildGrabMenus(bool familiesOnly)
{
    SetSourceDV(familiesOnly);
    if (!exporter.IsValid())
        return;
    // The items go to the exporter, its answers come back here.
    BInvoker target(nullptr, exporter);
    target.SetHandlerForReply(window);
    const char* mime = settings != nullptr ? settings->GetString(SettingsKeys::kTranslatorMIME)
                                           : nullptr;
    if (controls.stillMenu != nullptr) {
        TranslationToolkit::AddTranslationItems(controls.stillMenu, 'bits', msg_set_translator,
                                                &target);
        TranslationToolkit::MarkTranslationItem(controls.stillMenu, mime);
    }
    if (controls.clipMenu != nullptr) {
        ClipExporter::AddEncoderItems(controls.clipMenu, &target, familiesOnly);
        if (settings != nullptr)
            ClipExporter::MarkEncoderItem(controls.clipMenu,
                                          settings->GetString(SettingsKeys::kEncoderFamily),
                                          settings->GetString(SettingsKeys::kEncoderCodec));
    }
}

bool GrabAndPrompts::MessageReceived(BMessage* message)
{
    switch (message->what) {
        // Grabbing: the commands, the nodes' frame copies and the exporter's replies.
        case msg_grab:
            GrabReceived(message);
            return true;
        case msg_cancel_grab:
            CancelReceived(message);
            return true;
        case msg_still_started:
        case msg_clip_started:
            GrabStarted(message);
            return true;
        case msg_frame_grabbed:
        case msg_display_grabbed:
            FrameGrabbed(message);
            return true;
        case msg_frame_exported:
            FrameExported(message);
            return true;
        case msg_clip_finished:
            GrabFinished(message);
            return true;
        case msg_export_error:
            GrabCanceled(message);
            return true;
        case msg_translator_set:
            TranslatorSet(message);
            return true;
        case msg_grab_tick:
            GrabTick();
            return true;
        case msg_encoder_set:
            EncoderSet(message);
            return true;

        // Prompts and settings commands, and the nodes' answers.
        case msg_toggle_kill_ring:
            ToggleKillRing(message);
            return true;
        case msg_ask_ring_filename:
        case msg_ask_ring_size:
        case msg_ask_grab_prefix:
        case msg_ask_resolution:
        case msg_ask_bit_depth:
        case msg_ask_drop_pattern:
        case msg_ask_frame_rate:
            PromptReceived(message);
            return true;
        case msg_enter_ring_filename:
        case msg_enter_ring_size:
        case msg_enter_grab_prefix:
        case msg_enter_resolution:
        case msg_enter_bit_depth:
        case msg_enter_drop_pattern:
        case msg_enter_frame_rate:
            PromptAnswered(message);
            return true;
        case msg_frame_count_set:
            RingBufferFrameCountSet(message);
            return true;
        case msg_ring_file_set:
            RingBufferFilenameSet(message);
            return true;
        case msg_video_resolution_set:
            VideoResolutionSet(message);
            return true;
        case msg_video_format_set:
            VideoFormatSet(message);
            return true;
        case msg_video_framerate_set:
            VideoFramerateSet(message);
            return true;

        // The status line.
        case msg_prompt_escape:
            UpdateStatusView("cancel");
            return true;
        case msg_show_status:
            UpdateStatusView(message);
            return true;
        default:
            return false;
    }
}

// The status line --------------------------------------------------------------------------

void GrabAndPrompts::DisableStatusView()
{
    BTextControl* statusView = controls.statusView;
    if (statusView == nullptr || !statusView->IsEnabled())
        return;
    statusView->SetEnabled(false);
    statusView->SetMessage(nullptr);
    statusView->MakeFocus(false);
}

void GrabAndPrompts::UpdateStatusView(const char* text)
{
    DisableStatusView();
    if (controls.statusView != nullptr)
        controls.statusView->SetText(text != nullptr ? text : "");
}

void GrabAndPrompts::UpdateStatusView(BMessage* message)
{
    const char* text = nullptr;
    if (message != nullptr)
        message->FindString(kStatusTextField, &text);
    UpdateStatusView(text);
}

// Grabbing ---------------------------------------------------------------------------------

void GrabAndPrompts::SetGrabCancelControlMode(uint32 code)
{
    const char* label = code == msg_cancel_grab ? "Cancel" : "Grab";
    if (controls.grabCancelButton != nullptr) {
        controls.grabCancelButton->SetMessage(new BMessage(code));
        controls.grabCancelButton->SetLabel(label);
    }
    if (controls.grabMenuItem != nullptr) {
        controls.grabMenuItem->SetMessage(new BMessage(code));
        controls.grabMenuItem->SetLabel(label);
    }
}

void GrabAndPrompts::SetGrabMode(int32 mode)
{
    grabMode = mode;
    transport.SetGrabRunning(mode != grab_idle);
}

void GrabAndPrompts::SendToExporter(BMessage* message, bool withReply)
{
    exporter.SendMessage(message, withReply ? window : nullptr);
}

void GrabAndPrompts::SendGrabFrame(int32 frame)
{
    BMessage request(msg_grab_frame);
    request.AddInt32(kCapturePortField, capturePort);
    request.AddInt32(kConsumerPortField, consumerPort);
    // The nodes take ring slots.
    request.AddInt64(kGrabFrameField, TransportTimeline::SlotForFrame(frame));
    SendToExporter(&request, false);
}

void GrabAndPrompts::GrabProgressed()
{
    lastGrabAnswer = clock->Now();
}

void GrabAndPrompts::GrabReceived(BMessage* /*message*/)
{
    if (grabMode != grab_idle || transport.FrameCount() <= 0 || !transport.IsPaused()
        || !exporter.IsValid())
        return;
    int32 mode;
    if (transport.IsSingleFrameSelection()) {
        mode = grab_still;
        UpdateStatusView("Exporting still frame... ");
    } else {
        ScrubView* scrubView = transport.ScrubSlider();
        inFrame = scrubView->InFrame();
        outFrame = scrubView->OutFrame();
        // Slots after the capture head hold the oldest frames, those before it the newest: a
        // selection across it is no stretch of time.
        if (newestFrame >= 0 && inFrame <= newestFrame && newestFrame < outFrame) {
            UpdateStatusView("selection spans the capture head");
            return;
        }
        mode = captureSourceDV ? grab_dv_clip : grab_clip;
        SetGrabCancelControlMode(msg_cancel_grab);
        UpdateStatusView("Exporting movie clip... ");
    }
    SetGrabMode(mode);
    framesExported = 0;
    ignoreCancelAnswer = false;
    GrabProgressed();
    BMessage tick(msg_grab_tick);
    grabTicker = std::make_unique<BMessageRunner>(BMessenger(window), &tick, kGrabTickInterval);
    BMessage request(msg_begin_export);
    request.AddInt32(kExportModeField, mode);
    SendToExporter(&request);
}

void GrabAndPrompts::CancelReceived(BMessage* /*message*/)
{
    if (grabMode != grab_still && grabMode != grab_clip && grabMode != grab_dv_clip)
        return;
    BMessage request(msg_cancel_export);
    SendToExporter(&request);
    SetGrabMode(grab_canceling);
}

void GrabAndPrompts::GrabStarted(BMessage* message)
{
    UpdateStatusView(message);
    if (grabMode == grab_clip || grabMode == grab_dv_clip) {
        grabFrame = inFrame;
    } else if (grabMode == grab_still) {
        grabFrame = transport.CurrentFrame();
    } else {
        return;
    }
    GrabProgressed();
    SendGrabFrame(grabFrame);
}

void GrabAndPrompts::FrameGrabbed(BMessage* /*message*/)
{
    uint32 next;
    if (grabMode == grab_still)
        next = msg_grab_still;
    else if (grabMode == grab_clip || grabMode == grab_dv_clip)
        next = msg_add_clip_frame;
    else
        return;
    GrabProgressed();
    BMessage request(next);
    SendToExporter(&request);
}

void GrabAndPrompts::FrameExported(BMessage* message)
{
    if (grabMode == grab_still) {
        SetGrabMode(grab_idle);
        grabTicker.reset();
        UpdateStatusView(message);
        return;
    }
    if (grabMode != grab_clip && grabMode != grab_dv_clip)
        return;
    GrabProgressed();
    framesExported++;
    transport.ShowGrabbedFrame(grabFrame);
    std::string progress = "grabbed frame " + std::to_string(grabFrame - inFrame) + " of "
                           + std::to_string(outFrame - inFrame);
    UpdateStatusView(progress.c_str());
    if (grabFrame < outFrame) {
        grabFrame++;
        SendGrabFrame(grabFrame);
    } else {
        BMessage request(msg_end_export);
        SendToExporter(&request);
    }
}

void GrabAndPrompts::GrabFinished(BMessage* message)
{
    SetGrabMode(grab_idle);
    grabTicker.reset();
    SetGrabCancelControlMode(msg_grab);
    UpdateStatusView(message);
}

void GrabAndPrompts::GrabCanceled(BMessage* message)
{
    if (ignoreCancelAnswer && grabMode == grab_idle) {
        ignoreCancelAnswer = false;
        return;
    }
    GrabFinished(message);
}

void GrabAndPrompts::AbandonGrab(const char* text)
{
    BMessage request(msg_cancel_export);
    SendToExporter(&request);
    GrabFinished(nullptr);
    ignoreCancelAnswer = true;
    UpdateStatusView(text);
}

void GrabAndPrompts::FrameCaptured(BMessage* message)
{
    int32 head;
    if (message->FindInt32(kCaptureHeadField, &head) != B_OK)
        return;
    // The head is the slot of the next frame, which as a window frame is the newest one;
    // slot 0 next means frame N was the last.
    newestFrame = head == 0 ? transport.FrameCount() : head;
    if ((grabMode == grab_clip || grabMode == grab_dv_clip) && grabFrame <= newestFrame
        && newestFrame <= outFrame) {
        std::string text = "selection overwritten by recording: "
                           + std::to_string(framesExported) + " frames saved";
        AbandonGrab(text.c_str());
    }
}

void GrabAndPrompts::GrabTick()
{
    if (grabMode == grab_idle) {
        grabTicker.reset();
        return;
    }
    if (clock->Now() - lastGrabAnswer >= kGrabTimeout)
        AbandonGrab("grab timed out");
}

void GrabAndPrompts::TranslatorSet(BMessage* message)
{
    TranslationToolkit::MarkTranslationItem(controls.stillMenu,
                                            message->FindString(kTranslatorMIMEField));
}

void GrabAndPrompts::EncoderSet(BMessage* message)
{
    ClipExporter::MarkEncoderItem(controls.clipMenu, message->FindString(kFamilyField),
                                  message->FindString(kCodecField));
}

// Prompts and settings commands ------------------------------------------------------------

void GrabAndPrompts::RingBufferFrameCountSet(BMessage* message)
{
    int32 count = transport.FrameCount();
    message->FindInt32(kFrameCountField, &count);  // unchanged when missing
    if (settings != nullptr)
        settings->SetInt32(SettingsKeys::kRingBufferFrameCount, count);
    transport.SetFrameCount(count);
    UpdateStatusView(message);
}

// Filled with the option prompts.
void GrabAndPrompts::PromptReceived(BMessage* /*message*/) {}
void GrabAndPrompts::PromptAnswered(BMessage* /*message*/) {}
void GrabAndPrompts::ToggleKillRing(BMessage* /*message*/) {}
void GrabAndPrompts::RingBufferFilenameSet(BMessage* /*message*/) {}
void GrabAndPrompts::VideoResolutionSet(BMessage* /*message*/) {}
void GrabAndPrompts::VideoFormatSet(BMessage* /*message*/) {}
void GrabAndPrompts::VideoFramerateSet(BMessage* /*message*/) {}
