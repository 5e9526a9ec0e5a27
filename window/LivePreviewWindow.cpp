/*
 * Builds the main window of a live video capture program and routes every message that reaches it.
 * The constructor lays out menus, status line, timeline and buttons, and leaves the control
 * pointers in two structures through which the transport and the grab and prompt helper drive
 * them. Messages go first to those helpers; what both refuse is handled here, chiefly switching
 * capture on or off and format changes. The capture format is shared state: it sizes the window
 * and the picture view, and decides whether the source counts as DV. Showing the window registers
 * it as observer with both nodes, hiding it deregisters it.
 */
#include "window/LivePreviewWindow.h"

#include <cstdio>
#include <cstring>

#include "capture/CaptureDefs.h"
#include "capture/PostMediaEvent.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "common/VelmoraDefs.h"
#include "display/MediaToolkit.h"
#include "display/VideoConsumer.h"
#include "display/VideoView.h"
#include "platform/app/AppDefs.h"
#include "platform/app/BApplication.h"
#include "platform/app/BMessage.h"
#include "platform/interface/BBitmap.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BMenu.h"
#include "platform/interface/BMenuBar.h"
#include "platform/interface/BMenuItem.h"
#include "platform/interface/BTextControl.h"
#include "platform/interface/BTextView.h"
#include "platform/interface/InterfaceDefs.h"

namespace {

constexpr rgb_color kViewGray = {216, 216, 216, 255};  // theViewGray

// The picture description of either kind of video format; the encoded format's output
// record lies where the raw format lies.
const media_video_display_info& DisplayInfo(const media_format& format)
{
    // Every type except encoded video is read through the raw member, so a format zeroed after a
    // failed lookup yields a width and height of 0.
    if (format.type == B_MEDIA_ENCODED_VIDEO)
        return format.u.encoded_video.output.display;
    return format.u.raw_video.display;
}

// An event with time 0 and no text; nothing to port 0, a node that does not exist.
void PostEvent(port_id port, uint32 type, void* pointer = nullptr)
{
    PostMediaEvent(port, type, pointer, 0, 0, nullptr);
}

}  // namespace

// The helpers receive references to the two control structures while these are still unfilled; the
// build calls in the body fill them. The format has to be copied before those calls, since the
// menu and the window size are derived from it.
LivePreviewWindow::LivePreviewWindow(BRect frame, const char* title, window_type type,
                                     uint32 flags, port_id capturePort, port_id consumerPort,
                                     BHandler* exporter, Settings* settings,
                                     const media_format* format, const Clock* clock)
    : BWindow(frame, title, type, flags, B_CURRENT_WORKSPACE),
      settings(settings),
      capturePort(capturePort),
      consumerPort(consumerPort),
      transport(capturePort, transportControls, clock),
      grabAndPrompts(settings, capturePort, consumerPort, exporter, grabControls, transport, this,
                     clock)
{
    if (format != nullptr)
        captureFormat = *format;
    // Has to run first: it creates the main view, in which the status line and the buttons are
    // placed by its bounds.
    BuildMenuAndMainView();
    BuildStatusView();
    transport.BuildTimelineControls();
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
    // Sets label and command from the stored switch, as no node has reported yet; a later
    // msg_capture_on_off sets them again. The item must already exist, because the call does
    // nothing on a null item.
    InitCaptureOnOffMenuItem(settings != nullptr && settings->GetBool(SettingsKeys::kCaptureOn));
    fileMenu->AddSeparatorItem();
    auto* prefsItem = new BMenuItem("Video Preferences", new BMessage(msg_video_prefs), 'P');
    // The application, not this window, carries out Video Preferences, About and Quit, so these
    // three items get an explicit target.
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
    transportControls.onlineMenuItem = new BMenuItem("Live", new BMessage(msg_go_live), '/');
    transportMenu->AddItem(transportControls.onlineMenuItem);
    transportControls.pauseMenuItem = new BMenuItem("Pause", new BMessage(msg_pause), '.');
    transportMenu->AddItem(transportControls.pauseMenuItem);
    grabControls.grabMenuItem = new BMenuItem("Grab", new BMessage(msg_grab), ',');
    transportMenu->AddItem(grabControls.grabMenuItem);
    menuBar->AddItem(transportMenu);

    // The "Still" and "Clip" submenus offer the exporter's translators and encoders.
    auto* optionsMenu = new BMenu("Options");
    grabControls.stillMenu = new BMenu("Still");
    optionsMenu->AddItem(grabControls.stillMenu);
    grabControls.clipMenu = new BMenu("Clip");
    optionsMenu->AddItem(grabControls.clipMenu);
    // Needs both submenus in place and the format already copied, since an encoded source makes
    // the Clip menu offer families instead.
    grabAndPrompts.BuildGrabMenus(IsSourceDV());
    optionsMenu->AddSeparatorItem();
    optionsMenu->AddItem(new BMenuItem("Ring Buffer Filename...",
                                       new BMessage(msg_ask_ring_filename), 'F'));
    optionsMenu->AddItem(new BMenuItem("Ring Buffer Size...", new BMessage(msg_ask_ring_size),
                                       'M'));
    grabControls.killRingMenuItem = new BMenuItem("Delete Ring Buffer on Exit",
                                                  new BMessage(msg_toggle_kill_ring), 'I');
    grabControls.killRingMenuItem->SetMarked(settings != nullptr
                                             && settings->GetBool(SettingsKeys::kKillRingOnExit));
    optionsMenu->AddItem(grabControls.killRingMenuItem);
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
    // Be rectangles include both edges, hence the minus 1. For a 720 by 480 picture and a menu
    // height of 19, the window becomes 719 + 40 = 759 wide and 479 + 19 + 4 + 200 = 702 high. The
    // extra 40 is side margin, the 4 a gap above the picture and the 200 room for the controls
    // below.
    float windowWidth = width - 1 + 40;
    float windowHeight = height - 1 + menuHeight + 4 + 200;
    float minWidth, maxWidth, minHeight, maxHeight;
    // The present limits are read so that the maxima can be passed back unchanged; only the minima
    // are raised, to the size that just holds the picture and the controls.
    GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight);
    ResizeTo(windowWidth, windowHeight);
    SetSizeLimits(windowWidth, maxWidth, windowHeight, maxHeight);

    // Created after the resize and already at its final size: with B_FOLLOW_ALL, a view attached
    // earlier would have been stretched by the resize as well. In the 720 by 480 example it spans
    // 0 to 759 across and 20 to 702 down, ending exactly at the window's edges.
    BView* mainView = new BView(
        BRect(0, menuHeight + 1, width + 39, height - 1 + menuHeight + 204), "MainView",
        B_FOLLOW_ALL, B_WILL_DRAW);
    mainView->SetViewColor(kViewGray);
    AddChild(mainView);
    transportControls.mainView = mainView;
}

// The status line --------------------------------------------------------------------------

void LivePreviewWindow::BuildStatusView()
{
    BView* mainView = MainView();
    BRect bounds = mainView->Bounds();
    auto* statusView = new BTextControl(
        BRect(bounds.left + 2, bounds.bottom - 24, bounds.right - 2, bounds.bottom - 2),
        "StatusView", nullptr, nullptr, new BMessage('null'),
        B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, B_WILL_DRAW);
    // Disabled at the start, so the line shows text but takes no typing.
    statusView->SetEnabled(false);
    // The filter sits on the inner text view because that view, not the control around it,
    // receives the key presses.
    statusView->TextView()->AddFilter(
        new BMessageFilter(B_ANY_DELIVERY, B_ANY_SOURCE, &LivePreviewWindow::FilterStatusView));
    mainView->AddChild(statusView);
    grabControls.statusView = statusView;
}

// Turns Escape in the status line into msg_prompt_escape. Being static, it has no window at hand,
// so it posts the code to the target's looper, and the window then handles it like any other
// command. The key itself is swallowed; other keys, and an Escape whose target has no looper, pass
// through unchanged.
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

// The transport buttons --------------------------------------------------------------------

void LivePreviewWindow::BuildTransportControls()
{
    BView* mainView = MainView();
    BRect bounds = mainView->Bounds();
    int32 right = static_cast<int32>(bounds.right);
    int32 bottom = static_cast<int32>(bounds.bottom);
    // Centres the row: the three buttons reach from 6 to 124 + 55 = 179, so their middle lies near
    // 93. With a right edge of 759, x0 is 379 - 93 = 286, and the buttons cover 292 to 465.
    int32 x0 = (right / 2) - 93;
    int32 y0 = bottom - 58;

    // Each entry pairs a button's offset, texts and command with the address of the pointer that
    // will hold it, so one loop both creates the buttons and hands them to the helper that drives
    // them.
    struct Button {
        int32 k;
        const char* name;
        const char* label;
        uint32 code;
        BButton** stored;
    } buttons[] = {
        {0, "Online Button", "Live", msg_go_live, &transportControls.onlineButton},
        {62, "Play/Pause Button", "Pause", msg_pause, &transportControls.playPauseButton},
        {124, "Grab/Cancel Button", "Grab", msg_grab, &grabControls.grabCancelButton},
    };
    for (const Button& b : buttons) {
        BRect rect(6, 3, 55, 20);
        rect.OffsetBy(x0 + b.k, y0);
        *b.stored = new BButton(rect, b.name, b.label, new BMessage(b.code),
                                B_FOLLOW_H_CENTER | B_FOLLOW_BOTTOM, B_WILL_DRAW | B_NAVIGABLE);
    }
    OnlineButton()->SetEnabled(false);
    for (const Button& b : buttons)
        mainView->AddChild(*b.stored);
    // Comes after the buttons are attached, since a view can take the focus only inside a window.
    PlayPauseButton()->MakeFocus(true);
}

// The picture view -------------------------------------------------------------------------

void LivePreviewWindow::BuildVideoView()
{
    BView* mainView = MainView();
    // Runs again on each format message. The old view has to leave its parent before it is
    // deleted, or the parent would keep a pointer to it.
    if (videoView != nullptr) {
        videoView->RemoveSelf();
        delete videoView;
        videoView = nullptr;
    }
    const media_video_display_info& display = DisplayInfo(captureFormat);
    // Signed, so that a size of 0 gives a right and bottom edge of -1 rather than a huge wrapped
    // number.
    int32 width = static_cast<int32>(display.line_width);
    int32 height = static_cast<int32>(display.line_count);
    int32 right = static_cast<int32>(mainView->Bounds().right);
    BRect rect(0, 0, width - 1, height - 1);
    // For a right edge of 759 and a width of 720, the offset is 379 - 360 = 19, leaving about 20
    // on either side. Top and centre following keeps the picture there when the window grows.
    rect.OffsetBy((right / 2) - (width / 2), 4);
    videoView = new VideoView(rect, "Video View", B_FOLLOW_H_CENTER | B_FOLLOW_TOP, B_WILL_DRAW);
    mainView->AddChild(videoView);
}

// Showing, hiding, closing -----------------------------------------------------------------

void LivePreviewWindow::Show()
{
    BWindow::Show();
    // The event carries an untyped pointer, so the conversion to BHandler comes first: the
    // window's own address need not equal that of its BHandler part. Hide must convert the same
    // way for the pointers to match.
    BHandler* self = this;
    PostEvent(capturePort, evt_add_observer, self);
    PostEvent(consumerPort, evt_add_observer, self);
}

void LivePreviewWindow::Hide()
{
    // Mirrors Show in reverse order: the requests to stop observing are posted before the window
    // is hidden.
    BHandler* self = this;
    PostEvent(capturePort, evt_remove_observer, self);
    PostEvent(consumerPort, evt_remove_observer, self);
    BWindow::Hide();
}

bool LivePreviewWindow::QuitRequested()
{
    // The application decides when the window goes (its quit order takes it down).
    be_app_messenger.SendMessage(B_QUIT_REQUESTED);
    // Refusing keeps the window open for now; returning true would let the looper quit on its own.
    return false;
}

// The dispatcher ---------------------------------------------------------------------------

void LivePreviewWindow::MessageReceived(BMessage* message)
{
    // These first three checks only look at the message and let it travel on. They precede the
    // helpers because a helper that accepts the message ends the dispatch, and the clip logic has
    // to see a captured frame before the transport does.
    if (message->what == msg_frame_captured)
        grabAndPrompts.FrameCaptured(message);
    // Chosen by field rather than by code, so the ring's state is picked up from whichever message
    // carries it. Doing it early also means that a msg_capture_on_off with this field reports its
    // status from the new state.
    if (message->HasBool(kRecordingField))
        RingRecordingSet(message);
    if (message->HasBool(kNotRecordedField))
        ShowNotRecorded(message);
    // The transport is asked first; the grab and prompt helper sees only what it refuses.
    if (transport.MessageReceived(message) || grabAndPrompts.MessageReceived(message))
        return;
    switch (message->what) {
        case msg_start_capture:
            // Only asks the node. The setting, the menu item and the status text change when
            // msg_capture_on_off arrives, so they follow the node's answer and not the click.
            PostEvent(capturePort, evt_capture_on);
            break;
        case msg_stop_capture:
            PostEvent(capturePort, evt_capture_off);
            break;
        case msg_capture_on_off:
            CaptureOnOffSet(message);
            break;
        case msg_format_set:
            CaptureFormatSet(message);
            break;
        default:
            BWindow::MessageReceived(message);
            break;
    }
}

// Recording and format ---------------------------------------------------------------------

void LivePreviewWindow::CaptureOnOffSet(BMessage* message)
{
    // A message without the field counts as capture off.
    bool on = false;
    message->FindBool(kCaptureOnField, &on);
    if (settings != nullptr)
        settings->SetBool(SettingsKeys::kCaptureOn, on);
    InitCaptureOnOffMenuItem(on);
    UpdateCaptureStatus(on);
}

void LivePreviewWindow::InitCaptureOnOffMenuItem(bool on)
{
    if (captureMenuItem == nullptr)
        return;
    // Label and command change together, so the item offers the opposite of the present state.
    captureMenuItem->SetLabel(on ? "Stop Capture" : "Start Capture");
    captureMenuItem->SetMessage(new BMessage(on ? msg_stop_capture : msg_start_capture));
}

void LivePreviewWindow::UpdateCaptureStatus(bool on)
{
    if (on && !ringRecording) {
        // Recording is asked for but cannot happen: the reason is the news.
        grabAndPrompts.UpdateStatusView(("Capture on, not recording: " + ringProblem).c_str());
        return;
    }
    if (!on) {
        grabAndPrompts.UpdateStatusView("Capture off.");
        return;
    }
    // Megabytes are millions of bytes here: a rate of 20736000 shows as 20.74.
    float rate = static_cast<float>(
        static_cast<double>(MediaToolkit::MediaFormatBytesPerSecond(captureFormat)) / 1000000.0);
    char text[96];
    snprintf(text, sizeof(text), "Capture on. Data rate: %.2f megabytes/sec.", rate);
    grabAndPrompts.UpdateStatusView(text);
}

void LivePreviewWindow::CaptureFormatSet(BMessage* message)
{
    // A message without a usable format clears the old one, so that no stale size or type
    // survives. This has to come first, because the DV flag and the new picture view are both
    // derived from captureFormat; the consumer is told last, as it is given the new view's
    // pointer.
    if (find_media_format(message, kFormatField, &captureFormat) != B_OK)
        memset(static_cast<void*>(&captureFormat), 0, sizeof(captureFormat));
    grabAndPrompts.SetSourceDV(IsSourceDV());
    BuildVideoView();
    PostEvent(consumerPort, evt_set_video_view, videoView);
}

void LivePreviewWindow::RingRecordingSet(BMessage* message)
{
    // Recording is assumed unless the field can be read and says otherwise.
    bool recording = true;
    message->FindBool(kRecordingField, &recording);
    ringRecording = recording;
    const char* text = nullptr;
    // The reason is kept only together with a report of not recording; a report that recording
    // works, or one without text, clears it. UpdateCaptureStatus appends it to its message.
    ringProblem = !recording && message->FindString(kStatusTextField, &text) == B_OK
                          && text != nullptr
                      ? text
                      : "";
    transport.SetRecording(recording);
}

void LivePreviewWindow::ShowNotRecorded(BMessage* message)
{
    bool notRecorded = false;
    message->FindBool(kNotRecordedField, &notRecorded);
    // The field may be present and false, which means the frame was recorded and nothing is to be
    // replaced.
    if (!notRecorded || videoView == nullptr)
        return;
    // A plain grey picture: whatever the view showed before is not this frame.
    BRect bounds = videoView->Bounds();
    BBitmap blank(bounds, B_RGB32);
    // Filling every byte with the same value makes red, green and blue equal, hence grey. If the
    // bitmap cannot be created, only the drawing is left out and the text still appears.
    if (blank.InitCheck() == B_OK) {
        memset(blank.Bits(), 0x50, static_cast<size_t>(blank.BitsLength()));
        videoView->DrawBitmap(&blank, bounds);
    }
    // The message names a slot of the ring, while the user counts frames, so the transport's
    // mapping supplies the number for the text.
    int32 slot = 0;
    message->FindInt32(kSlotField, &slot);
    std::string text = "frame " + std::to_string(TransportTimeline::FrameForSlot(slot))
                       + " not recorded since the ring buffer file was opened";
    // Shown before the grab is told, so that a running grab's own closing text replaces this one.
    grabAndPrompts.UpdateStatusView(text.c_str());
    // Playback goes over such frames; a grab cannot.
    if (message->what != msg_frame_played)
        grabAndPrompts.FrameNotRecorded(slot);
}

bool LivePreviewWindow::IsSourceDV() const
{
    // Any encoded video counts as DV here; the exact encoding is not examined.
    return captureFormat.type == B_MEDIA_ENCODED_VIDEO;
}
