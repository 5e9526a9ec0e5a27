// Grabbing and the option prompts of the main window, and the status line they share. A grab
// saves the paused frame as a still or the selection as a clip through the exporter; the
// Options menu's commands turn the status line into a one-line prompt whose answer goes to
// the settings or to the node that owns the value, and the nodes' answers come back here.
// Every text shown on the status line ends a prompt that was open.
//
// A grab that gets no answer from the exporter or a node for kGrabTimeout ends with a text,
// and a clip whose remaining frames recording reaches stops with the frames saved so far.
// Numbers are read wide and refused outside what their setting can hold, so that no answer
// reaches a node or the settings as a number wrapped into 32 bits. The ring's file and size
// are not changed while a grab reads frames from the ring.
//
// Threads: everything runs on the window's thread.
//
// Ownership: the controls it is given are the window's; the settings store and the exporter
// are not owned.
#pragma once

#include <memory>
#include <string>

#include "capture/CaptureDefs.h"
#include "platform/app/BMessenger.h"
#include "platform/kernel/OS.h"
#include "platform/support/SupportDefs.h"

class BButton;
class BHandler;
class BMenu;
class BMenuItem;
class BMessage;
class BMessageRunner;
class Clock;
class BTextControl;
class Settings;
class TransportTimeline;

class GrabAndPrompts {
public:
    // The window's views that grabbing and the prompts drive; the window fills them as it
    // builds itself, before its loop starts.
    struct Controls {
        BTextControl* statusView = nullptr;
        BButton* grabCancelButton = nullptr;
        BMenuItem* grabMenuItem = nullptr;
        BMenuItem* killRingMenuItem = nullptr;
        BMenu* stillMenu = nullptr;
        BMenu* clipMenu = nullptr;
    };

    // How long a grab waits for the exporter's or a node's next answer.
    static constexpr bigtime_t kGrabTimeout = 10000000;
    static constexpr bigtime_t kGrabTickInterval = 1000000;

    // settings and exporter may be null; window is the handler the grab's ticks go to, the
    // clock (not owned) times the grab out.
    GrabAndPrompts(Settings* settings, port_id capturePort, port_id consumerPort,
                   BHandler* exporter, const Controls& controls, TransportTimeline& transport,
                   BHandler* window, const Clock* clock);
    ~GrabAndPrompts();

    GrabAndPrompts(const GrabAndPrompts&) = delete;
    GrabAndPrompts& operator=(const GrabAndPrompts&) = delete;

    // Handles the grab and prompt commands, the exporter's replies, the nodes' answers to
    // settings commands and the status line's own codes; false for every other code.
    bool MessageReceived(BMessage* message);

    // Fills the Still and Clip menus from the exporter's translators and encoders and marks
    // the stored choices; with familiesOnly (encoded capture) the Clip menu offers families.
    void BuildGrabMenus(bool familiesOnly);
    // Whether the capture delivers encoded (DV) frames, so a clip is written as they come.
    void SetSourceDV(bool dv) { captureSourceDV = dv; }
    // Sees each 'crcp' before the transport does: a clip stops when recording reaches the
    // frames it has still to export.
    void FrameCaptured(BMessage* message);

    // The capture node answered a grab's read (or the still's scrub read) of slot: it holds no
    // frame of this recording. A running grab ends with a text that says so.
    void FrameNotRecorded(int32 slot);

    // Shows text (an empty line for none), closing any open prompt.
    void UpdateStatusView(const char* text);
    // Shows the message's "msg", or an empty line without it.
    void UpdateStatusView(BMessage* message);

private:
    void DisableStatusView();

    // Grabbing.
    void GrabReceived(BMessage* message);
    void CancelReceived(BMessage* message);
    void GrabStarted(BMessage* message);
    void FrameGrabbed(BMessage* message);
    void FrameExported(BMessage* message);
    void GrabFinished(BMessage* message);
    void GrabCanceled(BMessage* message);
    void TranslatorSet(BMessage* message);
    void EncoderSet(BMessage* message);
    void GrabTick();
    void SetGrabCancelControlMode(uint32 code);
    // The one writer of grabMode, so the transport knows when a grab runs.
    void SetGrabMode(int32 mode);
    // Ends the grab at once with text, and has the exporter close what it holds; its
    // "grab canceled" answer then changes nothing.
    void AbandonGrab(const char* text);
    // To the exporter; the window gets the reply when withReply.
    void SendToExporter(BMessage* message, bool withReply = true);
    void SendGrabFrame(int32 frame);
    // Notes an answer of the exporter or a node, so the grab is not timed out.
    void GrabProgressed();

    // Prompts and settings commands.
    void PromptReceived(BMessage* message);
    void PromptAnswered(BMessage* message);
    void ToggleKillRing(BMessage* message);
    void Prompt(uint32 what, const char* label, const char* value);
    void PromptInt32(uint32 what, const char* label, int32 value);
    void PromptFloat(uint32 what, const char* label, float value);
    // The answer after "label: " without blanks at its ends; -1 when the key is missing or
    // nothing is left.
    status_t ParseString(const char* label, std::string* out) const;
    // A decimal number after the key: the label (a blank in it matching any run of blanks)
    // and a colon, blanks before the number. The number ends the text or a blank follows it;
    // what comes after that blank is ignored. -1 without one, or when it overflows 64 bits.
    status_t ParseInteger(const char* label, int64* value) const;
    // The same with a number that may have a fraction; -1 for none.
    status_t ParseFloat(const char* label, double* value) const;
    // Two numbers, "x" between them with blanks around it or none.
    status_t ParseResolution(const char* label, int64* width, int64* height) const;
    // Whether name is the file the ring is recorded in now.
    bool IsRingFile(const char* name) const;
    // Posts an event to a node, ending the answered prompt that stays visible.
    void PostAnswer(port_id port, uint32 type, int32 data, int64 bigData, const char* text);

    // The nodes' answers to settings commands.
    void RingBufferFrameCountSet(BMessage* message);
    void RingBufferFilenameSet(BMessage* message);
    void VideoResolutionSet(BMessage* message);
    void VideoFormatSet(BMessage* message);
    void VideoFramerateSet(BMessage* message);

    Settings* const settings;
    const port_id capturePort;
    const port_id consumerPort;
    const BMessenger exporter;
    const Controls& controls;
    TransportTimeline& transport;
    BHandler* const window;
    const Clock* const clock;
    int32 grabMode = grab_idle;
    bool captureSourceDV = false;
    // A clip's frames (1 to N) and the one being exported.
    int32 inFrame = -1;
    int32 outFrame = -1;
    int32 grabFrame = -1;
    int32 framesExported = 0;
    // The newest frame recorded, from 'crcp'; -1 before the first.
    int32 newestFrame = -1;
    bigtime_t lastGrabAnswer = 0;
    // The exporter's answer to a cancel the window sent itself, which must not show.
    bool ignoreCancelAnswer = false;
    std::unique_ptr<BMessageRunner> grabTicker;
    // The file the capture node records into, as it last said; empty before.
    std::string ringPath;
};
