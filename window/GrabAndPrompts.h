// Grabbing and the option prompts of the main window, and the status line they share. A grab
// saves the paused frame as a still or the selection as a clip through the exporter; the
// Options menu's commands turn the status line into a one-line prompt whose answer goes to
// the settings or to the node that owns the value, and the nodes' answers come back here.
// Every text shown on the status line ends a prompt that was open.
//
// The grab workflow and the prompts are still to come: until then their codes are taken and
// dropped, as commands that do not apply.
//
// Threads: everything runs on the window's thread.
//
// Ownership: the controls it is given are the window's; the settings store and the exporter
// are not owned.
#pragma once

#include "capture/CaptureDefs.h"
#include "platform/app/BMessenger.h"
#include "platform/kernel/OS.h"
#include "platform/support/SupportDefs.h"

class BButton;
class BHandler;
class BMenu;
class BMenuItem;
class BMessage;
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

    // settings and exporter may be null.
    GrabAndPrompts(Settings* settings, port_id capturePort, port_id consumerPort,
                   BHandler* exporter, const Controls& controls, TransportTimeline& transport);

    GrabAndPrompts(const GrabAndPrompts&) = delete;
    GrabAndPrompts& operator=(const GrabAndPrompts&) = delete;

    // Handles the grab and prompt commands, the exporter's replies, the nodes' answers to
    // settings commands and the status line's own codes; false for every other code.
    bool MessageReceived(BMessage* message);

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
    void SetGrabCancelControlMode(uint32 code);
    // The one writer of grabMode, so the transport knows when a grab runs.
    void SetGrabMode(int32 mode);

    // Prompts and settings commands.
    void PromptReceived(BMessage* message);
    void PromptAnswered(BMessage* message);
    void ToggleKillRing(BMessage* message);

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
    int32 grabMode = grab_idle;
};
