/*
 * Runs still and clip grabs, the one-line prompts and the status line for a window that hands its
 * messages to MessageReceived. A grab is a chain of messages: the exporter is told to begin, a
 * frame is requested, its arrival is passed on to the exporter, and the export reply asks for the
 * next frame or ends the clip. grabMode decides which replies still count, and a ticker gives up
 * on a chain that stalls. Prompts share the status text control: asking opens it with a message,
 * and an answer counts only while that same message is set. Accepted answers go to a node's port
 * or straight into the settings, and the nodes' replies update settings and status.
 */
#include "window/GrabAndPrompts.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/RawVideoSettings.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "capture/PostMediaEvent.h"
#include "display/MediaToolkit.h"
#include "display/VideoConsumer.h"
#include "export/ClipExporter.h"
#include "export/TranslationToolkit.h"
#include "platform/app/BInvoker.h"
#include "platform/app/BMessage.h"
#include "platform/app/BMessageRunner.h"
#include "platform/interface/BMenu.h"
#include "platform/kernel/Clock.h"
#include "platform/storage/BEntry.h"
#include "platform/storage/BPath.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BMenuItem.h"
#include "platform/interface/BTextControl.h"
#include "platform/interface/BTextView.h"
#include "platform/interface/GraphicsDefs.h"
#include "window/LivePreviewDefs.h"
#include "window/ScrubView.h"
#include "window/TransportTimeline.h"

// A null exporter leaves an invalid messenger, on which BuildGrabMenus adds no items and
// GrabReceived starts nothing.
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
    // Set before the exporter is checked, so the source kind is noted even when there are no menus
    // to fill.
    SetSourceDV(familiesOnly);
    if (!exporter.IsValid())
        return;
    // The items go to the exporter, its answers come back here.
    BInvoker target(nullptr, exporter);
    target.SetHandlerForReply(window);
    // Without settings there is no stored choice, and the MIME type stays null.
    const char* mime = settings != nullptr ? settings->GetString(SettingsKeys::kTranslatorMIME)
                                           : nullptr;
    if (controls.stillMenu != nullptr) {
        TranslationToolkit::AddTranslationItems(controls.stillMenu, 'bits', msg_set_translator,
                                                &target);
        TranslationToolkit::MarkTranslationItem(controls.stillMenu, mime);
    }
    // Either menu may be absent. The encoder items are added even without settings; only the
    // marking needs the stored family and codec.
    if (controls.clipMenu != nullptr) {
        ClipExporter::AddEncoderItems(controls.clipMenu, &target, familiesOnly);
        if (settings != nullptr)
            ClipExporter::MarkEncoderItem(controls.clipMenu,
                                          settings->GetString(SettingsKeys::kEncoderFamily),
                                          settings->GetString(SettingsKeys::kEncoderCodec));
    }
}

// Returns true for a message that belongs here, even if its handler then ignores it because of the
// current state. False tells the caller that the message is still to be dealt with.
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
            // Replacing the text also closes the open prompt, so a later Enter finds no message to
            // answer.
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
    // Closes a prompt but leaves its text. The message is removed as well as the control disabled,
    // since PromptAnswered checks both. A control that is already disabled is left alone, which
    // keeps repeated status updates from touching the focus.
    BTextControl* statusView = controls.statusView;
    if (statusView == nullptr || !statusView->IsEnabled())
        return;
    statusView->SetEnabled(false);
    statusView->SetMessage(nullptr);
    statusView->MakeFocus(false);
}

// Any status text ends an open prompt first, so a typed but unsent answer is lost. Null empties
// the line.
void GrabAndPrompts::UpdateStatusView(const char* text)
{
    DisableStatusView();
    if (controls.statusView != nullptr)
        controls.statusView->SetText(text != nullptr ? text : "");
}

void GrabAndPrompts::UpdateStatusView(BMessage* message)
{
    // Stays null when there is no message or no text field in it, which empties the line.
    // GrabFinished(nullptr) relies on this.
    const char* text = nullptr;
    if (message != nullptr)
        message->FindString(kStatusTextField, &text);
    UpdateStatusView(text);
}

// Grabbing ---------------------------------------------------------------------------------

void GrabAndPrompts::SetGrabCancelControlMode(uint32 code)
{
    // The button and the menu item change together, each with a message object of its own because
    // a control owns the one it is given. Any code other than msg_cancel_grab is labelled as a
    // grab.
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

// Mode changes go through here so that the transport hears of them. Canceling still counts as
// running, because only grab_idle is reported as not running.
void GrabAndPrompts::SetGrabMode(int32 mode)
{
    grabMode = mode;
    transport.SetGrabRunning(mode != grab_idle);
}

// With a reply wanted, the exporter's answer comes to the window and from there into
// MessageReceived. Frame requests ask for none, as their result arrives as a separate frame
// message.
void GrabAndPrompts::SendToExporter(BMessage* message, bool withReply)
{
    exporter.SendMessage(message, withReply ? window : nullptr);
}

// Asks for one frame by its window number, naming both ports so that the exporter can pass the
// request on to the nodes.
void GrabAndPrompts::SendGrabFrame(int32 frame)
{
    BMessage request(msg_grab_frame);
    request.AddInt32(kCapturePortField, capturePort);
    request.AddInt32(kConsumerPortField, consumerPort);
    // The nodes take ring slots.
    request.AddInt64(kGrabFrameField, TransportTimeline::SlotForFrame(frame));
    SendToExporter(&request, false);
}

// Restarts the timeout that GrabTick measures. It is called when a grab begins and on each answer
// that moves it forward.
void GrabAndPrompts::GrabProgressed()
{
    lastGrabAnswer = clock->Now();
}

// Starts a grab only from idle, with frames present, the transport paused and an exporter to talk
// to; otherwise the command has no effect. The rest of the work happens in the replies, beginning
// with GrabStarted.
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
        grabFrame = inFrame;  // what recording must not reach, from the start on
        // Slots after the capture head hold the oldest frames, those before it the newest: a
        // selection across it is no stretch of time.
        if (newestFrame >= 0 && inFrame <= newestFrame && newestFrame < outFrame) {
            // With the newest frame at 50, a selection of 40 to 60 is refused, while 40 to 50 and
            // 51 to 60 pass. Nothing has been started yet, so the mode stays idle and there is
            // nothing to undo.
            UpdateStatusView("selection spans the capture head");
            return;
        }
        // The source kind picks the clip mode. Only clips turn the controls to Cancel; a still
        // leaves them on Grab.
        mode = captureSourceDV ? grab_dv_clip : grab_clip;
        SetGrabCancelControlMode(msg_cancel_grab);
        UpdateStatusView("Exporting movie clip... ");
    }
    SetGrabMode(mode);
    framesExported = 0;
    ignoreCancelAnswer = false;
    // Called before the ticker starts, so the first tick measures from this grab and not from the
    // last answer of an earlier one.
    GrabProgressed();
    BMessage tick(msg_grab_tick);
    // The runner belongs to this object and ticks until it is reset, which happens at the end of a
    // grab or at the first tick that finds the mode idle.
    grabTicker = std::make_unique<BMessageRunner>(BMessenger(window), &tick, kGrabTickInterval);
    BMessage request(msg_begin_export);
    // The mode goes along so that the exporter knows what kind of export to begin. Its started
    // message leads to GrabStarted.
    request.AddInt32(kExportModeField, mode);
    SendToExporter(&request);
}

// Asks the exporter to stop and waits for its answer in grab_canceling. In that mode late started,
// grabbed and exported messages no longer advance the grab, and a second cancel is ignored. The
// ticker keeps running, so a missing answer still ends in a timeout.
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
    // Shown in any mode, even if the grab was canceled before this answer came; only the request
    // for a frame depends on the mode.
    UpdateStatusView(message);
    if (grabMode == grab_clip || grabMode == grab_dv_clip) {
        grabFrame = inFrame;
    } else if (grabMode == grab_still) {
        // A still takes the frame the transport shows now, when the exporter is ready, not one
        // noted when the command arrived.
        grabFrame = transport.CurrentFrame();
    } else {
        return;
    }
    GrabProgressed();
    SendGrabFrame(grabFrame);
}

// Ends a running grab on a frame that was not recorded. The slot is turned back into a window
// frame number for the text, the reverse of what SendGrabFrame does.
void GrabAndPrompts::FrameNotRecorded(int32 slot)
{
    if (grabMode != grab_still && grabMode != grab_clip && grabMode != grab_dv_clip)
        return;
    // A frame the ring does not hold is not saved as one.
    std::string text = "frame " + std::to_string(TransportTimeline::FrameForSlot(slot))
                       + " not recorded since the ring buffer file was opened: ";
    if (grabMode == grab_still)
        text += "not grabbed";
    else
        text += "grab stopped, " + std::to_string(framesExported) + " frames saved";
    // AbandonGrab is used because the exporter has already begun and must be told to drop the
    // export.
    AbandonGrab(text.c_str());
}

// Hands the arrived frame on to the exporter: a still is saved at once, a clip frame is added to
// the open clip. In idle or canceling mode the frame is dropped.
void GrabAndPrompts::FrameGrabbed(BMessage* message)
{
    if (message->FindBool(kNotRecordedField))
        return;  // the grab ended with FrameNotRecorded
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
    // A still is complete after one frame, so no end request follows. Its controls were not
    // switched to Cancel and need no resetting.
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
    // Counts from zero: for a selection of 100 to 120 the first text is 0 of 20 and the last 20 of
    // 20, after 21 exported frames.
    std::string progress = "grabbed frame " + std::to_string(grabFrame - inFrame) + " of "
                           + std::to_string(outFrame - inFrame);
    UpdateStatusView(progress.c_str());
    // The next frame is requested only after the previous one is exported, so one request is under
    // way at a time. outFrame is included in the clip.
    if (grabFrame < outFrame) {
        grabFrame++;
        SendGrabFrame(grabFrame);
    } else {
        // The mode stays a clip mode until msg_clip_finished arrives, so the grab can still be
        // canceled or time out while the file is being completed.
        BMessage request(msg_end_export);
        SendToExporter(&request);
    }
}

// Returns everything to idle for a finished, failed or abandoned grab. The message may be null,
// which empties the status line for the caller to fill.
void GrabAndPrompts::GrabFinished(BMessage* message)
{
    SetGrabMode(grab_idle);
    grabTicker.reset();
    SetGrabCancelControlMode(msg_grab);
    UpdateStatusView(message);
}

void GrabAndPrompts::GrabCanceled(BMessage* message)
{
    // After AbandonGrab the exporter still answers the cancel request. That one answer is
    // swallowed here, or it would replace the text saying why the grab stopped. In a running grab
    // the message ends it as usual.
    if (ignoreCancelAnswer && grabMode == grab_idle) {
        ignoreCancelAnswer = false;
        return;
    }
    GrabFinished(message);
}

// Ends a grab at once without waiting for the exporter. The order matters: GrabFinished clears the
// status line, so the reason is written after it, and the flag makes GrabCanceled skip the answer
// to this cancel request.
void GrabAndPrompts::AbandonGrab(const char* text)
{
    BMessage request(msg_cancel_export);
    SendToExporter(&request);
    GrabFinished(nullptr);
    ignoreCancelAnswer = true;
    UpdateStatusView(text);
}

// Follows the capture head and stops a clip whose remaining frames are being recorded over. A
// message without the head field leaves the last known position in place.
void GrabAndPrompts::FrameCaptured(BMessage* message)
{
    int32 head;
    if (message->FindInt32(kCaptureHeadField, &head) != B_OK)
        return;
    // The head is the slot of the next frame, which as a window frame is the newest one;
    // slot 0 next means frame N was the last.
    newestFrame = head == 0 ? transport.FrameCount() : head;
    // Only frames still to be read matter: with a selection up to 120 and grabFrame at 105, a
    // newest frame of 104 is harmless and 105 stops the grab. With 900 frames, head 0 counts as
    // frame 900.
    if ((grabMode == grab_clip || grabMode == grab_dv_clip) && grabFrame <= newestFrame
        && newestFrame <= outFrame) {
        std::string text = "selection overwritten by recording: "
                           + std::to_string(framesExported) + " frames saved";
        AbandonGrab(text.c_str());
    }
}

void GrabAndPrompts::GrabTick()
{
    // A tick can still arrive after a grab has ended; it then drops any runner that is left.
    if (grabMode == grab_idle) {
        grabTicker.reset();
        return;
    }
    // Reaching the limit exactly already counts as a timeout. The check also covers canceling, so
    // an exporter that does not answer cannot keep the mode from returning to idle.
    if (clock->Now() - lastGrabAnswer >= kGrabTimeout)
        AbandonGrab("grab timed out");
}

// The mark follows what the exporter reports as set, so the menu shows the translator in use.
void GrabAndPrompts::TranslatorSet(BMessage* message)
{
    TranslationToolkit::MarkTranslationItem(controls.stillMenu,
                                            message->FindString(kTranslatorMIMEField));
}

// As with the translator, the exporter's answer decides the mark; an encoder is named by its
// family and codec together.
void GrabAndPrompts::EncoderSet(BMessage* message)
{
    ClipExporter::MarkEncoderItem(controls.clipMenu, message->FindString(kFamilyField),
                                  message->FindString(kCodecField));
}

// Prompts and settings commands ------------------------------------------------------------

void GrabAndPrompts::RingBufferFrameCountSet(BMessage* message)
{
    // Starts from the present count, so a message without the field writes the same number back to
    // both the settings and the transport.
    int32 count = transport.FrameCount();
    message->FindInt32(kFrameCountField, &count);  // unchanged when missing
    if (settings != nullptr)
        settings->SetInt32(SettingsKeys::kRingBufferFrameCount, count);
    transport.SetFrameCount(count);
    // The node's welcome to a new observer says no text: the line keeps what it shows, such
    // as the input the application started with.
    if (message->HasString(kStatusTextField))
        UpdateStatusView(message);
}

namespace {

// The bounds an answer must lie in for its setting: a frame count the capture node's int32
// holds, a picture size the display and encoders can make, a rate above none.
constexpr int64 kMinFrameCount = 1;
constexpr int64 kMaxFrameCount = INT32_MAX;
constexpr int64 kMaxPictureSide = RawVideoSettings::kMaxSide;
constexpr double kMaxFrameRate = RawVideoSettings::kMaxFieldRate;

// Only spaces and tabs count; a line break is an ordinary character to the parsers below.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Stops at the end of the string by itself, because the terminating zero is not a blank.
const char* SkipBlanks(const char* text)
{
    while (IsBlank(*text))
        text++;
    return text;
}

// The text after the key (label and colon), the label's blanks matching any run of blanks;
// null when the text does not begin with it.
const char* AfterKey(const char* text, const char* label)
{
    if (text == nullptr)
        return nullptr;
    for (const char* l = label; *l != '\0'; l++) {
        if (IsBlank(*l)) {
            // A blank in the label also matches no blank at all, so a label of two words is found
            // even if the user joined them. A blank where the label has none is a mismatch.
            text = SkipBlanks(text);
            continue;
        }
        if (*text != *l)
            return nullptr;
        text++;
    }
    // The colon must come straight after the label, and the result points behind it, with blanks
    // before the value still in place.
    return *text == ':' ? text + 1 : nullptr;
}

// A number ends the text or is followed by a blank.
bool EndsNumber(const char* end)
{
    return *end == '\0' || IsBlank(*end);
}

// A decimal integer at text after blanks; *end after it. False without digits or beyond 64
// bits.
bool ReadInteger(const char* text, int64* value, const char** end)
{
    text = SkipBlanks(text);
    // One sign is allowed and a digit must follow directly, so "-5" is read and "- 5" is not. The
    // check is needed because strtoll returns 0 for text without digits, which would look like a
    // real zero.
    const char* digits = text + (*text == '+' || *text == '-' ? 1 : 0);
    if (*digits < '0' || *digits > '9')
        return false;
    char* stop = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE would
    // reject a good number.
    errno = 0;
    long long number = strtoll(text, &stop, 10);
    if (errno == ERANGE)
        return false;
    *value = number;
    *end = stop;
    // The outputs are written only on this path; after a false return they hold what they held
    // before.
    return true;
}

}  // namespace

// Opens the status line as a prompt. The message stored in the control both carries the answer on
// Enter and lets PromptAnswered recognise which prompt is open. A null label or value is left out.
void GrabAndPrompts::Prompt(uint32 what, const char* label, const char* value)
{
    BTextControl* statusView = controls.statusView;
    if (statusView == nullptr)
        return;
    std::string text;
    int32 start = 0;
    if (label != nullptr) {
        text = std::string(label) + ": ";
        // The value begins after the label, the colon and one space: a label of 10 characters
        // gives 12.
        start = static_cast<int32>(text.size());
    }
    if (value != nullptr)
        text += value;
    statusView->SetText(text.c_str());
    statusView->SetMessage(new BMessage(what));
    statusView->SetEnabled(true);
    statusView->MakeFocus(true);
    // Only the value is selected, so typing replaces it and keeps the label, which the parsers
    // need to find.
    statusView->TextView()->Select(start, statusView->TextView()->TextLength());
}

void GrabAndPrompts::PromptInt32(uint32 what, const char* label, int32 value)
{
    Prompt(what, label, std::to_string(value).c_str());
}

// Offers the number with two decimals, so 25 appears as 25.00.
void GrabAndPrompts::PromptFloat(uint32 what, const char* label, float value)
{
    char text[64];
    snprintf(text, sizeof(text), "%.2f", value);
    Prompt(what, label, text);
}

// Returns the text after the label without blanks at either end, keeping those inside: "  my clip
// " gives "my clip". Returns -1 and leaves out untouched if the label was altered or only blanks
// follow it.
status_t GrabAndPrompts::ParseString(const char* label, std::string* out) const
{
    const char* text = controls.statusView != nullptr ? controls.statusView->Text() : nullptr;
    // Unlike AfterKey, this compares the key character by character, including the single space
    // after the colon.
    std::string key = std::string(label) + ": ";
    if (text == nullptr || strncmp(text, key.c_str(), key.size()) != 0)
        return -1;
    const char* start = SkipBlanks(text + key.size());
    const char* end = start + strlen(start);
    while (end > start && IsBlank(end[-1]))
        end--;
    if (end == start)
        return -1;
    out->assign(start, end);
    return 0;
}

// The status line must exist, which PromptAnswered makes sure of. The number may already be stored
// when the ending is refused, so callers look at value only after a 0. "16 bits" passes as 16,
// "16bits" does not.
status_t GrabAndPrompts::ParseInteger(const char* label, int64* value) const
{
    const char* rest = AfterKey(controls.statusView->Text(), label);
    const char* end = nullptr;
    if (rest == nullptr || !ReadInteger(rest, value, &end) || !EndsNumber(end))
        return -1;
    return 0;
}

status_t GrabAndPrompts::ParseFloat(const char* label, double* value) const
{
    const char* rest = AfterKey(controls.statusView->Text(), label);
    if (rest == nullptr)
        return -1;
    rest = SkipBlanks(rest);
    // An emptied value is refused here before strtod is asked.
    if (*rest == '\0')
        return -1;
    char* end = nullptr;
    double number = strtod(rest, &end);
    // strtod also accepts words such as inf and nan, so a 0 from this method does not promise a
    // finite number; the caller checks that.
    if (end == rest || !EndsNumber(end))
        return -1;
    *value = number;
    return 0;
}

// Reads two integers around a small x, with or without blanks, so "640x480" and "640 x 480" give
// the same size. Range checks are left to the caller, and width may be written even when the
// height fails.
status_t GrabAndPrompts::ParseResolution(const char* label, int64* width, int64* height) const
{
    const char* rest = AfterKey(controls.statusView->Text(), label);
    const char* end = nullptr;
    if (rest == nullptr || !ReadInteger(rest, width, &end))
        return -1;
    end = SkipBlanks(end);
    if (*end != 'x')
        return -1;
    if (!ReadInteger(end + 1, height, &end) || !EndsNumber(end))
        return -1;
    return 0;
}

// Sends an accepted answer to a node and closes the prompt. The typed text stays in the line until
// the node's answer replaces it.
void GrabAndPrompts::PostAnswer(port_id port, uint32 type, int32 data, int64 bigData,
                                const char* text)
{
    PostMediaEvent(port, type, nullptr, data, bigData, text);
    DisableStatusView();
}

// Tells whether a name leads to the ring file in use. Settings must not be null, as they are read
// when no path is known yet.
bool GrabAndPrompts::IsRingFile(const char* name) const
{
    // The file the node said it records into; the settings' name until it has said.
    const char* ring = !ringPath.empty() ? ringPath.c_str()
                                         : settings->GetString(SettingsKeys::kRingBufferFilename);
    if (ring == nullptr || ring[0] == '\0')
        return false;
    // Both entries are resolved through links, so another name for the same file matches. A ring
    // file that does not exist matches nothing.
    BEntry current(ring, true);
    return current.InitCheck() == B_OK && current.Exists() && current == BEntry(name, true);
}

// Opens the prompt for a setting with its present value filled in and the matching enter message
// attached. Without settings there is no value to offer and nothing opens.
void GrabAndPrompts::PromptReceived(BMessage* message)
{
    if (settings == nullptr)
        return;
    switch (message->what) {
        case msg_ask_ring_filename:
            Prompt(msg_enter_ring_filename, pmt_set_ring_buffer_filename,
                   settings->GetString(SettingsKeys::kRingBufferFilename));
            break;
        case msg_ask_ring_size:
            // The count comes from the transport, which holds the number in use, not from the
            // settings.
            PromptInt32(msg_enter_ring_size, pmt_set_ring_buffer_frame_count,
                        transport.FrameCount());
            break;
        case msg_ask_grab_prefix:
            Prompt(msg_enter_grab_prefix, pmt_set_grab_filename_prefix,
                   settings->GetString(SettingsKeys::kGrabFilenamePrefix));
            break;
        case msg_ask_resolution: {
            // Built in the form ParseResolution reads, so pressing Enter without a change is a
            // valid answer.
            std::string value = std::to_string(settings->GetInt32(SettingsKeys::kRawVideoWidth))
                                + " x "
                                + std::to_string(settings->GetInt32(SettingsKeys::kRawVideoHeight));
            Prompt(msg_enter_resolution, pmt_video_resolution, value.c_str());
            break;
        }
        case msg_ask_bit_depth: {
            // Only the two formats the answer can choose are offered as 16 or 32; any other stored
            // value shows a text and opens no prompt.
            int32 space = settings->GetInt32(SettingsKeys::kRawVideoFormat);
            if (space != B_RGB16 && space != B_RGB32) {
                UpdateStatusView("Bad setting... bit-depth not set.");
                break;
            }
            PromptInt32(msg_enter_bit_depth, pmt_video_format, space == B_RGB16 ? 16 : 32);
            break;
        }
        case msg_ask_drop_pattern:
            Prompt(msg_enter_drop_pattern, pmt_dv_frame_drop_pattern,
                   settings->GetString(SettingsKeys::kDVFrameDropPattern));
            break;
        case msg_ask_frame_rate:
            PromptFloat(msg_enter_frame_rate, pmt_video_framerate,
                        settings->GetFloat(SettingsKeys::kRawVideoFPS));
            break;
        default:
            break;
    }
}

void GrabAndPrompts::PromptAnswered(BMessage* message)
{
    // Only the answer the open prompt expects: a late Enter or a stale copy does nothing.
    BTextControl* statusView = controls.statusView;
    if (settings == nullptr || statusView == nullptr || !statusView->IsEnabled()
        || statusView->Message() == nullptr || statusView->Message()->what != message->what)
        return;
    // Shared by the cases below, which parse first and check ranges next. A refused value is
    // reported through UpdateStatusView, which also closes the prompt, so it has to be opened
    // again for another try.
    std::string text;
    int64 number = 0;
    int64 height = 0;
    double rate = 0;
    switch (message->what) {
        case msg_enter_ring_filename:
            // A grab reads its frames from the ring: a new file would give it another's.
            if (grabMode != grab_idle) {
                UpdateStatusView("grab running... ring buffer file name not set.");
                break;
            }
            if (ParseString(pmt_set_ring_buffer_filename, &text) != 0) {
                UpdateStatusView("Bad value... ring buffer file name not set.");
                break;
            }
            if (IsRingFile(text.c_str())) {
                // The node would start the ring over in its own file, dropping the frames not
                // yet written and the order of those that are: there is nothing to change.
                BPath path;
                path.SetTo(text.c_str(), nullptr, true);
                UpdateStatusView((std::string("Ring Buffer: ") + path.Path()).c_str());
                break;
            }
            PostAnswer(capturePort, evt_set_ring_file, 0, 0, text.c_str());
            break;
        case msg_enter_ring_size:
            // The node starts a smaller ring over, overwriting the frames a grab still reads.
            if (grabMode != grab_idle) {
                UpdateStatusView("grab running... frame count not set.");
                break;
            }
            if (ParseInteger(pmt_set_ring_buffer_frame_count, &number) != 0
                || number < kMinFrameCount || number > kMaxFrameCount) {
                UpdateStatusView("Bad value... frame count not set.");
                break;
            }
            // The count travels in the 64-bit argument. The settings and the transport change only
            // when the node answers, in RingBufferFrameCountSet.
            PostAnswer(capturePort, evt_set_frame_count, 0, number, nullptr);
            break;
        case msg_enter_grab_prefix:
            if (ParseString(pmt_set_grab_filename_prefix, &text) != 0) {
                UpdateStatusView("Bad value... grab file name prefix not set.");
                break;
            }
            // No node is involved in the prefix, so it is stored and confirmed right here.
            settings->SetString(SettingsKeys::kGrabFilenamePrefix, text.c_str());
            UpdateStatusView(("grab file name prefix set: " + text).c_str());
            break;
        case msg_enter_resolution:
            // The range tests come after the parse in the same condition, so they see the numbers
            // only when both were read.
            if (ParseResolution(pmt_video_resolution, &number, &height) != 0 || number < 1
                || number > kMaxPictureSide || height < 1 || height > kMaxPictureSide) {
                UpdateStatusView("Bad value... resolution not set.");
                break;
            }
            // Width goes in the 32-bit argument and height in the 64-bit one. The narrowing loses
            // nothing, as the width has been held to kMaxPictureSide.
            PostAnswer(consumerPort, evt_set_video_resolution, static_cast<int32>(number), height,
                       nullptr);
            break;
        case msg_enter_bit_depth:
            // The user types bits per pixel and the node gets a colour space: 16 becomes B_RGB16
            // and 32 becomes B_RGB32.
            if (ParseInteger(pmt_video_format, &number) != 0 || (number != 16 && number != 32)) {
                UpdateStatusView("Bad value... bit-depth not set (choose 16 or 32).");
                break;
            }
            PostAnswer(consumerPort, evt_set_video_format, number == 16 ? B_RGB16 : B_RGB32, 0,
                       nullptr);
            break;
        case msg_enter_drop_pattern:
            if (ParseString(pmt_dv_frame_drop_pattern, &text) != 0) {
                UpdateStatusView("Bad value... DV frame drop pattern not set.");
                break;
            }
            PostAnswer(capturePort, evt_set_drop_pattern, 0, 0, text.c_str());
            break;
        case msg_enter_frame_rate:
        {
            // Held to the bounds as the setting's float holds it: a rate just above 0 or
            // just below 1000 rounds onto them.
            float stored = 0;
            // When parsing fails or the number is not finite, stored stays 0 and the range check
            // below refuses it too.
            if (ParseFloat(pmt_video_framerate, &rate) == 0 && std::isfinite(rate))
                stored = static_cast<float>(rate);
            // Both ends are excluded. With a limit of 1000, 999.99999 becomes 1000 as a float and
            // is refused.
            if (!(stored > 0) || stored >= static_cast<float>(kMaxFrameRate)) {
                UpdateStatusView("Bad value... frame rate not set.");
                break;
            }
            // Stored before the event is posted, because the event carries no rate and
            // VideoFramerateSet reads it from the settings.
            settings->SetFloat(SettingsKeys::kRawVideoFPS, stored);
            PostAnswer(consumerPort, evt_set_video_framerate, 0, 0, nullptr);
            break;
        }
        default:
            break;
    }
}

void GrabAndPrompts::ToggleKillRing(BMessage* /*message*/)
{
    if (settings == nullptr)
        return;
    // The stored setting is what gets flipped; the menu mark is then made to follow it, so the two
    // agree even if the mark was off before.
    bool kill = !settings->GetBool(SettingsKeys::kKillRingOnExit);
    settings->SetBool(SettingsKeys::kKillRingOnExit, kill);
    if (controls.killRingMenuItem != nullptr)
        controls.killRingMenuItem->SetMarked(kill);
    UpdateStatusView(kill ? "Delete Ring Buffer On Exit: on" : "Delete Ring Buffer On Exit: off");
}

// Takes in the node's report about its ring file. The path is kept for IsRingFile and the name
// goes to the settings, each only if the message has it.
void GrabAndPrompts::RingBufferFilenameSet(BMessage* message)
{
    const char* path = nullptr;
    if (message->FindString(kRingPathField, &path) == B_OK && path != nullptr)
        ringPath = path;
    const char* name = nullptr;
    // An empty name is not stored, so the last usable name stays in the settings.
    if (settings != nullptr && message->FindString(kFilenameField, &name) == B_OK
        && name != nullptr && name[0] != '\0')
        settings->SetString(SettingsKeys::kRingBufferFilename, name);
    // Runs whether or not a name was stored, so a report that brings only a text is still shown.
    UpdateStatusView(message);
}

void GrabAndPrompts::VideoResolutionSet(BMessage* message)
{
    // A missing field leaves 0, which the range check below refuses, so half a size is not stored.
    int32 width = 0;
    int32 height = 0;
    message->FindInt32("width", &width);
    message->FindInt32("height", &height);
    // Only a size the prompt could have sent is stored.
    if (settings == nullptr || width < 1 || width > kMaxPictureSide || height < 1
        || height > kMaxPictureSide)
        return;
    settings->SetInt32(SettingsKeys::kRawVideoWidth, width);
    settings->SetInt32(SettingsKeys::kRawVideoHeight, height);
    std::string text = "Default resolution set: " + std::to_string(width) + " x "
                       + std::to_string(height) + ". (requires restart)";
    UpdateStatusView(text.c_str());
}

void GrabAndPrompts::VideoFormatSet(BMessage* message)
{
    // A message without the field keeps this value, which is neither of the two accepted formats.
    int32 space = B_NO_COLOR_SPACE;
    message->FindInt32("space", &space);
    if (settings == nullptr || (space != B_RGB16 && space != B_RGB32))
        return;
    settings->SetInt32(SettingsKeys::kRawVideoFormat, space);
    // The text gives bits per pixel: B_RGB16 has 2 bytes, so 8 * 2 = 16, and B_RGB32 has 4, so 32.
    std::string text = "Default format set: "
                       + std::to_string(8 * MediaToolkit::BytesPerPixel(
                                                static_cast<color_space>(space)))
                       + ". (requires restart)";
    UpdateStatusView(text.c_str());
}

// Only confirms the change. The rate was stored by PromptAnswered before the event went out, so it
// is read back from the settings and not from the message.
void GrabAndPrompts::VideoFramerateSet(BMessage* /*message*/)
{
    if (settings == nullptr)
        return;
    char text[96];
    snprintf(text, sizeof(text), "Default frame rate set: %.2f. (requires restart)",
             settings->GetFloat(SettingsKeys::kRawVideoFPS));
    UpdateStatusView(text);
}
