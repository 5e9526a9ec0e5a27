#include "window/GrabAndPrompts.h"

#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/VideoConsumer.h"
#include "platform/app/BMessage.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BMenuItem.h"
#include "platform/interface/BTextControl.h"
#include "window/LivePreviewDefs.h"
#include "window/TransportTimeline.h"

GrabAndPrompts::GrabAndPrompts(Settings* settings, port_id capturePort, port_id consumerPort,
                               BHandler* exporter, const Controls& controls,
                               TransportTimeline& transport)
    : settings(settings),
      capturePort(capturePort),
      consumerPort(consumerPort),
      exporter(exporter != nullptr ? BMessenger(exporter) : BMessenger()),
      controls(controls),
      transport(transport)
{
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

// Filled with the grab workflow.
void GrabAndPrompts::GrabReceived(BMessage* /*message*/) {}
void GrabAndPrompts::CancelReceived(BMessage* /*message*/) {}
void GrabAndPrompts::GrabStarted(BMessage* /*message*/) {}
void GrabAndPrompts::FrameGrabbed(BMessage* /*message*/) {}
void GrabAndPrompts::FrameExported(BMessage* /*message*/) {}
void GrabAndPrompts::GrabFinished(BMessage* /*message*/) {}
void GrabAndPrompts::GrabCanceled(BMessage* /*message*/) {}
void GrabAndPrompts::TranslatorSet(BMessage* /*message*/) {}
void GrabAndPrompts::EncoderSet(BMessage* /*message*/) {}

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
