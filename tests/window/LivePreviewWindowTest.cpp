// The main window on the headless display server, against control ports that stand in for
// the capture node and the display node: what the window writes to them, and how it answers
// the notifications a node sends.
#include "window/LivePreviewWindow.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/VideoConsumer.h"
#include "display/VideoView.h"
#include "platform/app/BApplication.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BMenu.h"
#include "platform/interface/BMenuBar.h"
#include "platform/interface/BTextControl.h"
#include "platform/interface/BTextView.h"
#include "tests/support/LivePreviewWindowKit.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MessageRecorder.h"
#include "window/ScrubView.h"

using namespace testkit;

namespace {

// The fixture behind the tests in this part. What the window writes lands in the two fake ports
// and stays there until Take or TakeOne removes it. Notify plays the node's side. Tests take the
// events they expect one by one, so a closing check for an empty Take proves that nothing further
// was posted. The helpers that use window need it set first, by SetUpWindow or by assigning the
// result of OpenWindow.
class LivePreviewWindowTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // Must be set before a window is built: the File menu's capture item then starts as "Stop
        // Capture", which the menu test expects.
        settings.SetBool(SettingsKeys::kCaptureOn, true);
        format = RawFormat(320, 240, B_RGB16, 29.97f);
    }

    void TearDown() override
    {
        // Releases Shift even when a test that pressed it ended before its own reset.
        display.SetModifiers(0);
        HeadlessTest::TearDown();
    }

    // Runs f under the window's lock and hands back its result by value. f has to return
    // something, since the result is stored before the unlock; for several checks in a row the
    // tests lock the window themselves.
    template <typename F>
    auto Locked(F f)
    {
        window->Lock();
        auto result = f();
        window->Unlock();
        return result;
    }

    // The window as the application makes it, shown.
    LivePreviewWindow* OpenWindow(port_id capture, port_id consumer)
    {
        // Gives (28, 28, 128, 128). Only the corner lasts: once a ring and a 320 by 240 format are
        // reported, the layout test finds the frame at (28, 28) but 359 by 462 in size.
        BRect frame(0, 0, 100, 100);
        frame.OffsetBy(28, 28);
        // exporter is null unless a derived fixture has set it by now, because the window gets it
        // here, in its constructor. The manual clock lets tests step over the time-outs without
        // waiting.
        auto* made = new LivePreviewWindow(frame, "Velmora", B_TITLED_WINDOW, 0x80010, capture,
                                           consumer, exporter, &settings, &format, &clock);
        // TearDown closes the windows in this list. A test that quits its window itself must clear
        // the list as well, or the window would be closed twice.
        windows.push_back(made);
        made->Show();
        EXPECT_EQ(Settle(made), B_OK);
        return made;
    }

    // Throws away the evt_add_observer that Show writes to each port, so the first event a test
    // takes is the result of its own action. A test of the subscription itself calls OpenWindow
    // instead.
    void SetUpWindow()
    {
        window = OpenWindow(capture.Port(), consumer.Port());
        capture.Take();
        consumer.Take();
    }

    // The answers of a capture node to the window's subscription: a ring of count frames and
    // the capture format.
    void Subscribe(int32 count = 900)
    {
        // Until a frame count arrives the window has no ring, and Pause, Play, scrub and zoom do
        // nothing; see WithoutARingTransportAndScrubDoNothing.
        BMessage frames(msg_frame_count_set);
        frames.AddInt32(kFrameCountField, count);
        Notify(window, frames);
        BMessage formatSet(msg_format_set);
        add_media_format(&formatSet, kFormatField, format);
        Notify(window, formatSet);
        // The format report makes the window build a picture view and send it to the display node.
        // That event is dropped here so that it doesn't turn up in a later check of the consumer
        // port.
        consumer.Take();
    }

    // Live with frames 1 to last captured, then paused and confirmed.
    void PauseAfter(int32 last)
    {
        // With last at 0 the loop sends no frame and the call only pauses, which suits a test that
        // has already sent its own frames.
        for (int32 frame = 1; frame <= last; frame++)
            Notify(window, CapturedMessage(frame));
        // The click changes the state and posts evt_go_offline, but the scrub view is enabled only
        // by the confirmation sent below. Without it a following ScrubTo would meet a disabled
        // view.
        Click(window, window->PlayPauseButton());
        EXPECT_EQ(capture.TakeOne().type, static_cast<int32>(evt_go_offline));
        Notify(window, BMessage(msg_capture_offline));
    }

    // Scrubs to frame, with the keys held, and lets the node answer with its slot.
    void ScrubTo(int32 frame, uint32 held = 0)
    {
        // Precondition: paused, with no read outstanding and frame not already on display.
        // Otherwise the window posts nothing and there is no read to take. The answer repeats the
        // slot from the request, which makes frame the one on display and clears the way for the
        // next read.
        SetScrubValue(frame, held);
        media_timed_event read = capture.TakeOne();
        EXPECT_EQ(read.type, static_cast<int32>(evt_scrub_to_frame));
        Notify(window, SlotMessage(msg_scrub_complete, static_cast<int32>(read.bigdata)));
    }

    // The scrub view moved to value by the keyboard-free path a drag takes.
    void SetScrubValue(int32 value, uint32 held = 0)
    {
        // The lock covers only the fetch of the pointer. The window's own thread needs that lock
        // to handle the mouse messages sent below, so it must be free again by then.
        ScrubView* scrub = Locked([&] { return window->ScrubSlider(); });
        BPoint point = PointForValue(window, scrub, value);
        // Press and release fall on the same point. The press posts the read and the release adds
        // none, so one call yields at most one evt_scrub_to_frame.
        Input(scrub, InputMessages::MouseDown(point, held));
        Input(scrub, InputMessages::MouseUp(point, held));
    }

    // One input message, handled with whatever it posted to the window in turn.
    void Input(BView* view, const BMessage& message)
    {
        Send(window, view, message);
        SettleInput(window);
    }

    // The window writes here as well as reading: tests look up the frame count and the capture
    // flag in it after the node's reports.
    Settings settings;
    // Serves twice: as the format the window is built with and as the one Subscribe reports.
    media_format format;
    ManualClock clock;  // outlives the windows, which TearDown closes
    FakeNodePort capture{"fake capture node"};
    FakeNodePort consumer{"fake display node"};
    // Null until a test makes a window, so Locked and the helpers built on it can't be used before
    // that.
    LivePreviewWindow* window = nullptr;
    BHandler* exporter = nullptr;  // what the window takes for the exporter, when a test sets it
};

// Records a quit request instead of quitting, as the application decides for itself.
class ApplicationStandIn : public MessageRecorder {
public:
    // A looper passes B_QUIT_REQUESTED to this hook and not to MessageReceived, so the request is
    // handed on by hand to be recorded. Returning false keeps the looper running, which the test
    // needs because it waits for a second request.
    bool QuitRequested() override
    {
        BMessage request(B_QUIT_REQUESTED);
        MessageReceived(&request);
        return false;
    }
};

}  // namespace

TEST_F(LivePreviewWindowTest, ShowSubscribesAtBothNodesAndHideUnsubscribesFirst)
{
    // OpenWindow and not SetUpWindow, which would discard the very events checked here.
    window = OpenWindow(capture.Port(), consumer.Port());
    for (FakeNodePort* node : {&capture, &consumer}) {
        media_timed_event event = node->TakeOne();
        EXPECT_EQ(event.type, static_cast<int32>(evt_add_observer));
        // The observer travels as a void pointer. Such pointers compare equal only if taken from
        // the same base, hence the cast to BHandler before the one to void.
        EXPECT_EQ(event.pointer, static_cast<void*>(static_cast<BHandler*>(window)));
        EXPECT_EQ(event.event_time, 0);
    }
    window->Hide();
    for (FakeNodePort* node : {&capture, &consumer}) {
        media_timed_event event = node->TakeOne();
        EXPECT_EQ(event.type, static_cast<int32>(evt_remove_observer));
        EXPECT_EQ(event.pointer, static_cast<void*>(static_cast<BHandler*>(window)));
    }
    EXPECT_TRUE(Locked([&] { return window->IsHidden(); }));
}

TEST_F(LivePreviewWindowTest, NodesWithoutPortsAreNotAddressed)
{
    // A port of 0 stands for a node that isn't there. The display node keeps its port, so the test
    // also shows that its subscription doesn't depend on the capture node.
    window = OpenWindow(0, consumer.Port());
    EXPECT_EQ(consumer.TakeOne().type, static_cast<int32>(evt_add_observer));
    Subscribe();
    for (int32 frame = 1; frame <= 3; frame++)
        Notify(window, CapturedMessage(frame));
    // Pause with no capture node: the state moves (the confirmation gives the paused look),
    // nothing is written anywhere, and Live, which needs the node, leaves the window paused.
    Click(window, window->PlayPauseButton());
    // No node would send this here; the test supplies it because the paused look comes only with
    // the confirmation.
    Notify(window, BMessage(msg_capture_offline));
    Click(window, window->OnlineButton());
    window->Lock();
    // "Play" and an enabled scrub view show that the window is still paused after the click on
    // Live.
    EXPECT_STREQ(window->PlayPauseButton()->Label(), "Play");
    EXPECT_TRUE(window->OnlineButton()->IsEnabled());
    EXPECT_TRUE(window->ScrubSlider()->IsEnabled());
    window->Unlock();
    // Subscribe emptied this port, so anything the pause or the Live click had written to the
    // display node would show up here.
    EXPECT_TRUE(consumer.Take().empty());
}

TEST_F(LivePreviewWindowTest, BuiltWindowHasTheMenusOfTheTable)
{
    SetUpWindow();
    // One row per command item; a shortcut of 0 means the item has none. Separators and the two
    // submenus of Options are checked by position further down.
    struct Item {
        const char* menu;
        const char* label;
        uint32 code;
        char shortcut;
    } items[] = {
        {"File", "Stop Capture", msg_stop_capture, 'R'},  // "CaptureOn" is set
        {"File", "Video Preferences", 'vdeo', 'P'},
        {"File", "About Velmora", B_ABOUT_REQUESTED, 'B'},
        {"File", "Quit", B_QUIT_REQUESTED, 'Q'},
        {"Transport", "Live", msg_go_live, '/'},
        {"Transport", "Pause", msg_pause, '.'},
        {"Transport", "Grab", msg_grab, ','},
        {"Options", "Ring Buffer Filename...", msg_ask_ring_filename, 'F'},
        {"Options", "Ring Buffer Size...", msg_ask_ring_size, 'M'},
        {"Options", "Delete Ring Buffer on Exit", msg_toggle_kill_ring, 'I'},
        {"Options", "Grab Filename Prefix...", msg_ask_grab_prefix, 'G'},
        {"Options", "Default Resolution...", msg_ask_resolution, 'L'},
        {"Options", "Default Bit Depth...", msg_ask_bit_depth, 'D'},
        {"Options", "DV Frame Drop Pattern...", msg_ask_drop_pattern, 0},
    };
    window->Lock();
    auto* bar = dynamic_cast<BMenuBar*>(window->FindView("menu bar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->CountItems(), 3);
    for (const Item& item : items) {
        SCOPED_TRACE(item.label);
        BMenu* menu = bar->FindItem(item.menu)->Submenu();
        ASSERT_NE(menu, nullptr);
        BMenuItem* found = menu->FindItem(item.label);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->Command(), item.code);
        EXPECT_EQ(found->Shortcut(), item.shortcut);
    }
    // Separators where the table has them, none between About and Quit.
    BMenu* file = bar->FindItem("File")->Submenu();
    // Six are the capture item, a separator, Video Preferences, a separator, About and Quit, at
    // indices 0 to 5.
    ASSERT_EQ(file->CountItems(), 6);
    EXPECT_TRUE(file->ItemAt(1)->IsSeparator());
    EXPECT_TRUE(file->ItemAt(3)->IsSeparator());
    BMenu* options = bar->FindItem("Options")->Submenu();
    // Twelve are the two submenus, the seven Options rows of the table and three separators.
    // Adding an item shifts the separator indices 2, 6 and 8 checked below.
    ASSERT_EQ(options->CountItems(), 12);
    EXPECT_EQ(options->ItemAt(0)->Submenu(), window->StillMenu());
    EXPECT_EQ(options->ItemAt(1)->Submenu(), window->ClipMenu());
    for (int32 separator : {2, 6, 8})
        EXPECT_TRUE(options->ItemAt(separator)->IsSeparator()) << separator;
    // The fixture stores no choice for this option, so the item starts without a mark.
    EXPECT_FALSE(window->KillRingMenuItem()->IsMarked());
    window->Unlock();
}

TEST_F(LivePreviewWindowTest, BuiltWindowLooksLiveWithEmptySlidersAndNoPicture)
{
    SetUpWindow();
    window->Lock();
    // The picture view is made by a format report, and SetUpWindow sends none.
    EXPECT_EQ(window->PictureView(), nullptr);
    EXPECT_FALSE(window->OnlineButton()->IsEnabled());
    EXPECT_TRUE(window->OnlineMenuItem()->IsEnabled());  // at start-up only the button
    EXPECT_TRUE(window->PlayPauseButton()->IsFocus());
    EXPECT_STREQ(window->PlayPauseButton()->Label(), "Pause");
    EXPECT_FALSE(window->StatusView()->IsEnabled());
    // The cast gives both list elements the same type, without which the braced list doesn't
    // compile.
    for (BSlider* slider : {window->CaptureHeadView(), static_cast<BSlider*>(window->ScrubSlider())}) {
        int32 minimum, maximum;
        slider->GetLimits(&minimum, &maximum);
        // Both limits are 0 without a ring. With one they run from 1 to the frame count.
        EXPECT_EQ(minimum, 0);
        EXPECT_EQ(maximum, 0);
        EXPECT_STREQ(slider->MinLimitLabel(), "0");
        EXPECT_STREQ(slider->MaxLimitLabel(), "0");
        EXPECT_FALSE(slider->IsEnabled());
    }
    window->Unlock();

    // Live (Pause goes offline), no frame on display (a repaint reads nothing) and no scrub
    // read outstanding (the first scrub is posted at once).
    Subscribe();
    // PauseAfter isn't used because the point is to pause before any frame was captured, with
    // nothing on display for a repaint to read.
    Click(window, window->PlayPauseButton());
    EXPECT_EQ(capture.TakeOne().type, static_cast<int32>(evt_go_offline));
    Notify(window, BMessage(msg_capture_offline));
    Notify(window, BMessage(msg_view_dirty));
    EXPECT_TRUE(capture.Take().empty());
    SetScrubValue(5);
    // Frames count from 1 and slots from 0, so frame 5 is asked for as slot 4.
    EXPECT_EQ(capture.TakeOne().bigdata, TransportTimeline::SlotForFrame(5));
}

TEST_F(LivePreviewWindowTest, ViewsLieWhereTheLayoutPutsThemFor320By240)
{
    SetUpWindow();
    Subscribe();
    window->Lock();
    // The edges of a BRect are inclusive: a width of 359 covers 360 pixel columns, and a height of
    // 462 covers 463 rows.
    EXPECT_EQ(window->Frame(), BRect(28, 28, 28 + 359, 28 + 462));
    float minWidth, maxWidth, minHeight, maxHeight;
    window->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight);
    // The minimum size equals the size just laid out, so the window can't be made smaller than its
    // contents.
    EXPECT_EQ(minWidth, 359);
    EXPECT_EQ(minHeight, 462);
    // The main view begins under the menu bar at 20 and keeps 462 - 20 = 442 of the height. The
    // frames checked below are in its coordinates, not the window's.
    EXPECT_EQ(window->MainView()->Frame(), BRect(0, 20, 359, 462));
    EXPECT_EQ(window->MainView()->Bounds(), BRect(0, 0, 359, 442));
    EXPECT_EQ(window->MainView()->ViewColor(), make_color(216, 216, 216));
    // The picture is centred in the width: (359 - 320) / 2 = 19.5, cut to 19, and 19 + 319 = 338
    // on the right. The buttons are 50 pixels wide and start 62 apart, at 92, 154 and 216.
    struct Placed {
        BView* view;
        BRect frame;
    } placed[] = {
        {window->PictureView(), BRect(19, 4, 338, 243)},
        {window->OnlineButton(), BRect(92, 387, 141, 404)},
        {window->PlayPauseButton(), BRect(154, 387, 203, 404)},
        {window->GrabCancelButton(), BRect(216, 387, 265, 404)},
        {window->StatusView(), BRect(2, 418, 357, 440)},
    };
    for (const Placed& p : placed) {
        SCOPED_TRACE(p.view->Name());
        EXPECT_EQ(p.view->Parent(), window->MainView());
        EXPECT_EQ(p.view->Frame(), p.frame);
    }
    // The sliders take the height their parts need; where they start and how wide they are
    // is the layout's.
    struct Slider {
        BView* view;
        BRect frame;
    } sliders[] = {{window->CaptureHeadView(), BRect(6, 276, 353, 295)},
                   {window->ScrubSlider(), BRect(6, 330, 353, 349)}};
    for (const Slider& s : sliders) {
        SCOPED_TRACE(s.view->Name());
        // Left, top and right are compared. The bottom edges given in the table aren't, for the
        // reason stated above it.
        EXPECT_EQ(s.view->Frame().LeftTop(), s.frame.LeftTop());
        EXPECT_EQ(s.view->Frame().right, s.frame.right);
    }
    window->Unlock();
}

TEST_F(LivePreviewWindowTest, FrameCountReportRebuildsTheTimelineKeepingSelectionAndValue)
{
    SetUpWindow();
    Subscribe(900);
    PauseAfter(5);
    // Only five frames were captured, yet frame 100 can be scrubbed to: the scrub range is the
    // whole ring, not just what was recorded since the window opened.
    ScrubTo(100);
    window->Lock();
    // The head comes first, then the tail. The pair has to come through the rebuild in this order.
    window->ScrubSlider()->SetSelection(120, 100);
    window->Unlock();

    BMessage frames(msg_frame_count_set);
    frames.AddInt32(kFrameCountField, 1800);
    frames.AddString(kStatusTextField, "Frame Count: 1800");
    Notify(window, frames);
    window->Lock();
    // A reported count is stored in the settings too, so they hold the size the node really uses.
    EXPECT_EQ(settings.GetInt32(SettingsKeys::kRingBufferFrameCount), 1800);
    for (BSlider* slider : {window->CaptureHeadView(), static_cast<BSlider*>(window->ScrubSlider())}) {
        int32 minimum, maximum;
        slider->GetLimits(&minimum, &maximum);
        EXPECT_EQ(minimum, 1);
        EXPECT_EQ(maximum, 1800);
        EXPECT_STREQ(slider->MinLimitLabel(), "1");
        EXPECT_STREQ(slider->MaxLimitLabel(), "1800");
    }
    ScrubView* scrub = window->ScrubSlider();
    EXPECT_EQ(scrub->SelectionHead(), 120);
    EXPECT_EQ(scrub->SelectionTail(), 100);
    // 100 fits into the larger ring and stays. The next test shows what happens to a value beyond
    // the new end.
    EXPECT_EQ(scrub->Value(), 100);
    EXPECT_TRUE(scrub->IsEnabled());  // still paused
    EXPECT_STREQ(window->StatusView()->Text(), "Frame Count: 1800");
    window->Unlock();
}

// Frame 800 of a ring made 300 frames long lies past the ring's end in the file: a repaint
// does not read it; frames of the new ring are read as ever.
TEST_F(LivePreviewWindowTest, RingMadeSmallerThanTheFrameOnDisplayIsNotReadPastItsEnd)
{
    SetUpWindow();
    Subscribe(900);
    PauseAfter(5);
    ScrubTo(800);
    BMessage frames(msg_frame_count_set);
    frames.AddInt32(kFrameCountField, 300);
    Notify(window, frames);
    // A repaint normally reads the frame on display again. Here that would be slot 799 in a ring
    // whose last slot is 299.
    Notify(window, BMessage(msg_view_dirty));
    EXPECT_TRUE(capture.Take().empty());
    // The slider's value of 800 is brought down to the new maximum.
    EXPECT_EQ(Locked([&] { return window->ScrubSlider()->Value(); }), 300);

    ScrubTo(200);
    Notify(window, BMessage(msg_view_dirty));
    // Exactly one read, for slot 199: the earlier repaint that was passed over left no request
    // waiting behind it.
    EXPECT_EQ(capture.TakeOne().bigdata, TransportTimeline::SlotForFrame(200));
}

TEST_F(LivePreviewWindowTest, FormatReportBuildsACentredPictureAndHandsItToTheDisplayNode)
{
    SetUpWindow();
    Subscribe();
    // Half the width and height of the format Subscribe reported, so a picture view kept from
    // before would show by its frame.
    media_format bigger = RawFormat(160, 120, B_RGB32, 25.0f);
    BMessage formatSet(msg_format_set);
    add_media_format(&formatSet, kFormatField, bigger);
    Notify(window, formatSet);
    media_timed_event event = consumer.TakeOne();
    EXPECT_EQ(event.type, 0x400d);
    window->Lock();
    BView* picture = window->PictureView();
    // The event carries the address of the new view, which the display node needs because the old
    // view is gone.
    EXPECT_EQ(event.pointer, static_cast<void*>(picture));
    EXPECT_STREQ(picture->Name(), "Video View");
    // (359 - 160) / 2 = 99.5 is cut to 99. The inclusive right edge is 99 + 159 = 258 and the
    // bottom 4 + 119 = 123.
    EXPECT_EQ(picture->Frame(), BRect(99, 4, 258, 123));
    // Seven are the picture, three buttons, the status line and two sliders. A picture left behind
    // by the first report would make it eight.
    EXPECT_EQ(window->MainView()->CountChildren(), 7);  // the old picture is gone
    EXPECT_EQ(window->Frame().Width(), 359);  // the window keeps its size
    window->Unlock();

    // Without "Format" the format is cleared and the picture has no size.
    Notify(window, BMessage(msg_format_set));
    // The display node is sent a view even for a cleared format, so it isn't left with the address
    // of the one just replaced.
    EXPECT_EQ(consumer.TakeOne().type, 0x400d);
    window->Lock();
    EXPECT_EQ(window->CaptureFormat().type, 0);
    // The same centring with a width of 0: 359 / 2 = 179.5, cut to 179.
    EXPECT_EQ(window->PictureView()->Frame().LeftTop(), BPoint(179, 4));
    window->Unlock();
}

TEST_F(LivePreviewWindowTest, WithoutARingTransportAndScrubDoNothing)
{
    // Subscribe is left out on purpose, so the frame count is still missing.
    SetUpWindow();
    // This click must not move the state to paused, or the confirmation sent further down would
    // switch the buttons to their paused look.
    Click(window, window->PlayPauseButton());
    Notify(window, BMessage(msg_play));
    Notify(window, BMessage(msg_scrub));
    Notify(window, BMessage(msg_zoom_in));
    Notify(window, BMessage(msg_zoom_out));
    EXPECT_TRUE(capture.Take().empty());
    // Still live: a pause confirmation does not give the paused look.
    Notify(window, BMessage(msg_capture_offline));
    window->Lock();
    EXPECT_STREQ(window->PlayPauseButton()->Label(), "Pause");
    EXPECT_FALSE(window->OnlineButton()->IsEnabled());
    EXPECT_FALSE(window->ScrubSlider()->IsEnabled());
    // Zooming in was ignored like the rest; otherwise this would be below 1.0 or the later zoom
    // out would have hidden it.
    EXPECT_EQ(window->Zoom(), 1.0);
    window->Unlock();
}

TEST_F(LivePreviewWindowTest, PauseWhileLivePostsGoOfflineAndLooksPausedOnlyOnConfirmation)
{
    SetUpWindow();
    Subscribe();
    for (int32 frame = 1; frame <= 42; frame++)
        Notify(window, CapturedMessage(frame));
    Click(window, window->PlayPauseButton());
    media_timed_event offline = capture.TakeOne();
    EXPECT_EQ(offline.type, static_cast<int32>(evt_go_offline));
    EXPECT_EQ(offline.event_time, 0);
    window->Lock();
    // The state is already paused here, but label, Live button and scrub view wait for the node's
    // confirmation.
    EXPECT_STREQ(window->PlayPauseButton()->Label(), "Pause");
    EXPECT_FALSE(window->OnlineButton()->IsEnabled());
    EXPECT_FALSE(window->ScrubSlider()->IsEnabled());
    window->Unlock();

    // Paused at once: a second Pause, by its shortcut, posts nothing.
    Send(window, nullptr, InputMessages::KeyDown(".", B_COMMAND_KEY | B_CONTROL_KEY));
    SettleInput(window);
    EXPECT_TRUE(capture.Take().empty());

    Notify(window, BMessage(msg_capture_offline));
    window->Lock();
    EXPECT_STREQ(window->PlayPauseButton()->Label(), "Play");
    // Button and menu item change label and command together. If only the label changed, "Play"
    // would still send msg_pause.
    EXPECT_EQ(window->PlayPauseButton()->Command(), static_cast<uint32>(msg_play));
    EXPECT_STREQ(window->PauseMenuItem()->Label(), "Play");
    EXPECT_EQ(window->PauseMenuItem()->Command(), static_cast<uint32>(msg_play));
    EXPECT_TRUE(window->OnlineButton()->IsEnabled());
    EXPECT_TRUE(window->OnlineMenuItem()->IsEnabled());
    ScrubView* scrub = window->ScrubSlider();
    EXPECT_TRUE(scrub->IsEnabled());
    EXPECT_TRUE(scrub->IsFocus());
    // The sliders move on every tenth frame while live, so this view stood at 40. Pausing sets it
    // to the exact frame on display.
    EXPECT_EQ(scrub->Value(), 42);  // the last live frame
    // A slider sends its modification message during a drag and its message on release. Both carry
    // msg_scrub, so the picture follows the drag as well as its end.
    ASSERT_NE(scrub->Message(), nullptr);
    EXPECT_EQ(scrub->Message()->what, static_cast<uint32>(msg_scrub));
    ASSERT_NE(scrub->ModificationMessage(), nullptr);
    EXPECT_EQ(scrub->ModificationMessage()->what, static_cast<uint32>(msg_scrub));
    window->Unlock();
}

TEST_F(LivePreviewWindowTest, PlayPostsTheSlotOfTheScrubPositionAndPausePostsStop)
{
    SetUpWindow();
    Subscribe();
    PauseAfter(300);
    ScrubTo(100);
    Click(window, window->PlayPauseButton());
    media_timed_event play = capture.TakeOne();
    EXPECT_EQ(play.type, static_cast<int32>(evt_start_playback));
    // Playback starts at the scrub position, slot 99 for frame 100, and not at frame 300, where
    // the pause took place.
    EXPECT_EQ(play.bigdata, TransportTimeline::SlotForFrame(100));
    window->Lock();
    EXPECT_FALSE(window->ScrubSlider()->IsEnabled());
    // Playing takes away the message that the paused look gave the scrub view, besides disabling
    // it.
    EXPECT_EQ(window->ScrubSlider()->Message(), nullptr);
    EXPECT_STREQ(window->PlayPauseButton()->Label(), "Pause");
    EXPECT_TRUE(window->PlayPauseButton()->IsFocus());
    EXPECT_TRUE(window->OnlineButton()->IsEnabled());
    window->Unlock();

    // Played slots move the scrub view to their frame numbers.
    Notify(window, SlotMessage(msg_frame_played, 104));
    // Slot 104 holds frame 105.
    EXPECT_EQ(Locked([&] { return window->ScrubSlider()->Value(); }), 105);
    Notify(window, BMessage(msg_play));  // Play while playing
    EXPECT_TRUE(capture.Take().empty());

    Choose(window, Locked([&] { return window->PauseMenuItem(); }));
    EXPECT_EQ(capture.TakeOne().type, static_cast<int32>(evt_stop_playback));
    // As with going offline, the look changes only when the node reports msg_playback_stopped.
    EXPECT_STREQ(Locked([&] { return window->PlayPauseButton()->Label(); }), "Pause");
    Notify(window, BMessage(msg_playback_stopped));
    window->Lock();
    EXPECT_STREQ(window->PlayPauseButton()->Label(), "Play");
    EXPECT_TRUE(window->ScrubSlider()->IsEnabled());
    // Stopping leaves the scrub view at the last frame played, not at 100, where playback began.
    EXPECT_EQ(window->ScrubSlider()->Value(), 105);
    window->Unlock();
}

TEST_F(LivePreviewWindowTest, LiveFromPausedOrPlayingPostsGoOnline)
{
    // Each round builds a window of its own, so the playing case doesn't inherit state from the
    // paused one.
    for (bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        SetUpWindow();
        Subscribe();
        PauseAfter(30);
        if (playing) {
            Notify(window, BMessage(msg_play));
            EXPECT_EQ(capture.TakeOne().type, static_cast<int32>(evt_start_playback));
        }
        Click(window, window->OnlineButton());
        EXPECT_EQ(capture.TakeOne().type, static_cast<int32>(evt_go_online));
        Notify(window, BMessage(msg_capture_online));
        window->Lock();
        EXPECT_FALSE(window->ScrubSlider()->IsEnabled());
        EXPECT_FALSE(window->OnlineButton()->IsEnabled());
        EXPECT_FALSE(window->OnlineMenuItem()->IsEnabled());
        EXPECT_STREQ(window->PlayPauseButton()->Label(), "Pause");
        EXPECT_TRUE(window->PlayPauseButton()->IsFocus());
        window->Unlock();
        Notify(window, BMessage(msg_go_live));  // Live while live
        EXPECT_TRUE(capture.Take().empty());
        // Quit has to be called with the window locked and destroys it, lock included, so there is
        // no Unlock. Clearing the list keeps TearDown from closing the destroyed window again.
        window->Lock();
        window->Quit();
        windows.clear();
    }
}

TEST_F(LivePreviewWindowTest, ConfirmationArrivingAfterGoingLiveKeepsTheLiveLook)
{
    SetUpWindow();
    Subscribe();
    for (int32 frame = 1; frame <= 12; frame++)
        Notify(window, CapturedMessage(frame));
    Click(window, window->PlayPauseButton());
    // The menu item and not the button: the button stays disabled until the pause is confirmed,
    // while the item is enabled from the start.
    Choose(window, Locked([&] { return window->OnlineMenuItem(); }));
    std::vector<media_timed_event> events = capture.Take();
    // The go-offline and the go-online, in the order they were asked for.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].type, static_cast<int32>(evt_go_online));
    // This answers the pause, but the window has gone live since. Taking the paused look now would
    // enable the scrub view and label the button "Play" during live capture.
    Notify(window, BMessage(msg_capture_offline));
    Notify(window, BMessage(msg_capture_online));
    window->Lock();
    EXPECT_STREQ(window->PlayPauseButton()->Label(), "Pause");
    EXPECT_FALSE(window->ScrubSlider()->IsEnabled());
    EXPECT_FALSE(window->OnlineButton()->IsEnabled());
    window->Unlock();
    Notify(window, BMessage(msg_go_live));  // live indeed: Live posts nothing
    EXPECT_TRUE(capture.Take().empty());
}

TEST_F(LivePreviewWindowTest, DragPostsOneReadPerAnsweredScrubWithTheSlotOfTheValue)
{
    SetUpWindow();
    Subscribe();
    PauseAfter(400);
    ScrubView* scrub = Locked([&] { return window->ScrubSlider(); });
    // The press posts the read for frame 200. It isn't answered yet, so the three moves after it
    // post nothing.
    Input(scrub, InputMessages::MouseDown(PointForValue(window, scrub, 200)));
    for (int32 value : {210, 220, 230})
        Input(scrub, InputMessages::MouseMoved(PointForValue(window, scrub, value)));
    media_timed_event first = capture.TakeOne();
    EXPECT_EQ(first.type, static_cast<int32>(evt_scrub_to_frame));
    EXPECT_EQ(first.bigdata, 199);  // frame 200 lies in slot 199

    // Frame 200 is on display now: moving back onto it asks for nothing.
    Notify(window, SlotMessage(msg_scrub_complete, 199));
    Input(scrub, InputMessages::MouseMoved(PointForValue(window, scrub, 200)));
    EXPECT_TRUE(capture.Take().empty());
    Input(scrub, InputMessages::MouseMoved(PointForValue(window, scrub, 240)));
    Input(scrub, InputMessages::MouseUp(PointForValue(window, scrub, 240)));
    media_timed_event second = capture.TakeOne();  // the release posts nothing more
    // Frame 240 in slot 239. Move and release both stand on 240, and the release finds that frame
    // already asked for.
    EXPECT_EQ(second.bigdata, 239);
    Notify(window, SlotMessage(msg_scrub_complete, 239));

    // A 'scrb' for the frame on display changes nothing.
    window->Lock();
    // Put in as a marker: a scrub without Shift that moves to another frame clears the selection,
    // so its survival shows that the message was dropped early.
    scrub->SetSelection(250, 260);
    window->Unlock();
    Notify(window, BMessage(msg_scrub));
    EXPECT_TRUE(capture.Take().empty());
    EXPECT_EQ(Locked([&] { return scrub->SelectionHead(); }), 250);
}

TEST_F(LivePreviewWindowTest, ShiftDragSelectsFromTheFrameOnDisplay)
{
    SetUpWindow();
    Subscribe();
    PauseAfter(400);
    ScrubTo(100);
    ScrubView* scrub = Locked([&] { return window->ScrubSlider(); });

    // Shift is given twice, here for the display server's view of the keyboard and in each mouse
    // message. Both have to agree for the drag to count as a selection.
    display.SetModifiers(B_SHIFT_KEY);
    // The press at 110 posts a read, which stays unanswered until after the release. The selection
    // follows the drag to 120 all the same: it doesn't wait for reads.
    Input(scrub, InputMessages::MouseDown(PointForValue(window, scrub, 110), B_SHIFT_KEY));
    Input(scrub, InputMessages::MouseMoved(PointForValue(window, scrub, 120), B_SHIFT_KEY));
    Input(scrub, InputMessages::MouseUp(PointForValue(window, scrub, 120), B_SHIFT_KEY));
    Notify(window, SlotMessage(msg_scrub_complete,
                                static_cast<int32>(capture.TakeOne().bigdata)));
    window->Lock();
    EXPECT_EQ(scrub->SelectionHead(), 120);
    // The tail is the frame that was on display when the Shift drag began, not the 110 where the
    // mouse went down.
    EXPECT_EQ(scrub->SelectionTail(), 100);
    // InFrame and OutFrame give the ends in rising order, while head and tail keep the direction
    // of the drag. Here the head, 120, is the later one.
    EXPECT_EQ(scrub->InFrame(), 100);
    EXPECT_EQ(scrub->OutFrame(), 120);
    window->Unlock();
    // The one read that was posted was for 110, now on display: a repaint reads it again.
    Notify(window, BMessage(msg_view_dirty));
    media_timed_event repaint = capture.TakeOne();
    EXPECT_EQ(repaint.bigdata, TransportTimeline::SlotForFrame(110));
    Notify(window, SlotMessage(msg_scrub_complete, static_cast<int32>(repaint.bigdata)));

    ScrubTo(120, B_SHIFT_KEY);
    SetScrubValue(121, B_SHIFT_KEY);
    // A further Shift scrub moves the head alone; the tail stays at 100, so a selection can be
    // extended in several goes.
    EXPECT_EQ(Locked([&] { return scrub->SelectionHead(); }), 121);
    EXPECT_EQ(Locked([&] { return scrub->SelectionTail(); }), 100);

    display.SetModifiers(0);
    // Drops the read posted for 121. It stays unanswered, so the move to 130 posts none, yet it
    // still ends the selection.
    capture.Take();
    SetScrubValue(130);
    window->Lock();
    // -1 at both ends means that nothing is selected.
    EXPECT_EQ(scrub->SelectionHead(), -1);
    EXPECT_EQ(scrub->SelectionTail(), -1);
    window->Unlock();
}

TEST_F(LivePreviewWindowTest, FrameOverwrittenWhilePausedIsReadAgainAfterTheNextChunk)
{
    SetUpWindow();
    Subscribe();
    PauseAfter(50);
    ScrubTo(60);
    // Frame 59 is not the one on display: even once the next chunk has begun, the chunk
    // written reads nothing.
    Notify(window, CapturedMessage(59));
    // Frame 61 lies in slot 60, the first of the next chunk, so the chunk holding slot 59 counts
    // as handed to the writer from here on.
    Notify(window, CapturedMessage(61));
    Notify(window, BMessage(msg_chunk_written));
    EXPECT_TRUE(capture.Take().empty());
    // Slot 59 ends the chunk of slots 45 to 59, which goes to the writer with the next
    // frame: a 'cpbf' before that is an older chunk's and reads nothing.
    Notify(window, CapturedMessage(60));
    Notify(window, BMessage(msg_chunk_written));
    EXPECT_TRUE(capture.Take().empty());
    // The order matters: frame 60 overwrites slot 59, frame 61 begins the next chunk, and only
    // then does a written chunk mean that slot 59 in the file is new. Reading earlier would fetch
    // the old picture.
    Notify(window, CapturedMessage(61));
    Notify(window, BMessage(msg_chunk_written));
    media_timed_event reread = capture.TakeOne();
    EXPECT_EQ(reread.type, static_cast<int32>(evt_scrub_to_frame));
    EXPECT_EQ(reread.bigdata, 59);
    // Read once: later chunks read nothing more.
    Notify(window, SlotMessage(msg_scrub_complete, 59));
    Notify(window, CapturedMessage(62));
    Notify(window, BMessage(msg_chunk_written));
    EXPECT_TRUE(capture.Take().empty());

    // With a read outstanding (a repaint's), a further overwrite is only forgotten, not
    // posted, not even after that read has been answered.
    Notify(window, BMessage(msg_view_dirty));
    EXPECT_EQ(capture.TakeOne().bigdata, 59);
    // Frames 60 and 61 come again with the repaint's read still open. The written chunk uses up
    // the pending reread without posting it, so the answer and the chunk that follow find nothing
    // left to do.
    Notify(window, CapturedMessage(60));
    Notify(window, CapturedMessage(61));
    Notify(window, BMessage(msg_chunk_written));
    EXPECT_TRUE(capture.Take().empty());
    Notify(window, SlotMessage(msg_scrub_complete, 59));
    Notify(window, CapturedMessage(62));
    Notify(window, BMessage(msg_chunk_written));
    EXPECT_TRUE(capture.Take().empty());

    // A repaint request of the picture reads the shown frame again.
    Notify(window, BMessage(msg_view_dirty));
    EXPECT_EQ(capture.TakeOne().bigdata, 59);
}

// The frame on display follows every captured frame while live, though the sliders show
// only one in ten: pausing puts the scrub view on the last one.
TEST_F(LivePreviewWindowTest, OnlyOneCapturedFrameInTenMovesTheSliders)
{
    // 3 lies before the first step, 10 on a step and 25 between two steps.
    for (int32 last : {3, 10, 25}) {
        SCOPED_TRACE(last);
        SetUpWindow();
        Subscribe();
        for (int32 frame = 1; frame <= last; frame++) {
            Notify(window, CapturedMessage(frame));
            window->Lock();
            // Whole-number division gives the last multiple of ten: frame 25 gives 20. For frames
            // 1 to 9 it gives 0, and the sliders stay at their minimum of 1.
            int32 shown = frame / 10 * 10;
            EXPECT_EQ(window->CaptureHeadView()->Value(), shown == 0 ? 1 : shown) << frame;
            EXPECT_EQ(window->ScrubSlider()->Value(), shown == 0 ? 1 : shown) << frame;
            window->Unlock();
        }
        // Adds no frames, since they were sent above; it only pauses and confirms.
        PauseAfter(0);
        window->Lock();
        EXPECT_EQ(window->ScrubSlider()->Value(), last);
        // Only the scrub view jumps to the exact frame. After 25 frames the capture head still
        // shows 20.
        EXPECT_EQ(window->CaptureHeadView()->Value(), last < 10 ? 1 : last / 10 * 10);
        // Quit takes the locked window with it, so no Unlock follows, and the list is cleared for
        // the next round and for TearDown.
        window->Quit();
        windows.clear();
    }
}

TEST_F(LivePreviewWindowTest, CaptureOnOffFollowsTheNodesAnswerWithTheDataRate)
{
    // No ring is reported: switching capture on and off works without one, unlike pause and scrub.
    SetUpWindow();
    Notify(window, BMessage(msg_stop_capture));
    EXPECT_EQ(capture.TakeOne().type, static_cast<int32>(evt_capture_off));
    Notify(window, BMessage(msg_start_capture));
    EXPECT_EQ(capture.TakeOne().type, static_cast<int32>(evt_capture_on));
    // Both commands went out, but the label waits for the node's msg_capture_on_off and so hasn't
    // moved.
    EXPECT_STREQ(Locked([&] { return window->CaptureMenuItem()->Label(); }), "Stop Capture");

    // An encoded format has no rows to multiply, so its rate is frame size times field rate:
    // 120000 * 29.97 = 3596400 bytes, shown as 3.60.
    media_format dv;
    dv.type = B_MEDIA_ENCODED_VIDEO;
    dv.u.encoded_video.output.field_rate = 29.97f;
    dv.u.encoded_video.frame_size = 120000;
    // For raw video the rate is bytes per row * lines * frames per second. 1280 * 240 * 29.97 =
    // 9206784 gives 9.21, and with 640 bytes per row the result is 4.60. An empty format gives
    // 0.00 rather than an error.
    struct Case {
        media_format format;
        const char* on;  // a missing "CaptureOn" counts as off
        const char* text;
        const char* label;
        uint32 code;
    } cases[] = {
        {RawFormat(320, 240, B_RGB16, 29.97f, 1280), "true",
         "Capture on. Data rate: 9.21 megabytes/sec.", "Stop Capture", msg_stop_capture},
        {RawFormat(320, 240, B_RGB16, 29.97f), "true",
         "Capture on. Data rate: 4.60 megabytes/sec.", "Stop Capture", msg_stop_capture},
        {dv, "true", "Capture on. Data rate: 3.60 megabytes/sec.", "Stop Capture",
         msg_stop_capture},
        {media_format(), "true", "Capture on. Data rate: 0.00 megabytes/sec.", "Stop Capture",
         msg_stop_capture},
        {format, "false", "Capture off.", "Start Capture", msg_start_capture},
        {format, nullptr, "Capture off.", "Start Capture", msg_start_capture},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The format goes first because the rate in the status text is worked out from the last
        // format reported.
        BMessage formatSet(msg_format_set);
        add_media_format(&formatSet, kFormatField, c.format);
        Notify(window, formatSet);
        BMessage onOff(msg_capture_on_off);
        if (c.on != nullptr)
            onOff.AddBool(kCaptureOnField, strcmp(c.on, "true") == 0);
        Notify(window, onOff);
        window->Lock();
        EXPECT_STREQ(window->StatusView()->Text(), c.text);
        EXPECT_STREQ(window->CaptureMenuItem()->Label(), c.label);
        EXPECT_EQ(window->CaptureMenuItem()->Command(), c.code);
        window->Unlock();
        // The setting follows the node's answer as well, so a missing "CaptureOn" field stores
        // false.
        EXPECT_EQ(settings.GetBool(SettingsKeys::kCaptureOn), c.code == msg_stop_capture);
    }
}

TEST_F(LivePreviewWindowTest, UnansweredScrubReadStopsBlockingAfterItsTimeOutOrGoingLive)
{
    SetUpWindow();
    Subscribe();
    PauseAfter(300);
    SetScrubValue(100);
    EXPECT_EQ(capture.TakeOne().bigdata, 99);
    // The node was busy (a grab read) and dropped it: no 'skbd' ever comes. The read holds
    // back the next one until the whole time-out has passed.
    SetScrubValue(150);
    EXPECT_TRUE(capture.Take().empty());
    clock.Advance(TransportTimeline::kScrubReadTimeout - 1);
    // One unit short of the limit. The time runs from the read of frame 100; the attempts at 150
    // and 155 that were held back don't start it anew.
    SetScrubValue(155);
    EXPECT_TRUE(capture.Take().empty());
    // Exactly at the time-out the old read stops counting, so the limit itself is already late
    // enough.
    clock.Advance(1);
    SetScrubValue(160);
    EXPECT_EQ(capture.TakeOne().bigdata, 159);

    // Going live answers for every read the node dropped: paused again, a scrub request
    // that comes before the node's confirmation is posted at once.
    Click(window, window->OnlineButton());
    EXPECT_EQ(capture.TakeOne().type, static_cast<int32>(evt_go_online));
    Notify(window, BMessage(msg_capture_online));
    Click(window, window->PlayPauseButton());
    EXPECT_EQ(capture.TakeOne().type, static_cast<int32>(evt_go_offline));
    window->Lock();
    // The scrub view is still disabled because the pause isn't confirmed, so a click wouldn't move
    // it. The value is set directly and msg_scrub is sent by hand.
    window->ScrubSlider()->SetValue(170);
    window->Unlock();
    Notify(window, BMessage(msg_scrub));
    EXPECT_EQ(capture.TakeOne().bigdata, 169);
    // So does the confirmation itself.
    Notify(window, BMessage(msg_capture_offline));
    // The read of slot 169 was never answered, and no time has passed since. Only the confirmation
    // can have cleared it.
    SetScrubValue(180);
    EXPECT_EQ(capture.TakeOne().bigdata, 179);
}

TEST_F(LivePreviewWindowTest, ZoomNarrowsTheLimitLabelsAroundTheFrameOnDisplay)
{
    SetUpWindow();
    Subscribe(900);
    PauseAfter(5);
    // The zoomed range is centred on this frame.
    ScrubTo(450);
    // The range is the ring's length times the zoom, half of it on each side. At 0.5 that is 450 -
    // 225 = 225 to 675; at 0.25 it is 337.5 to 562.5, rounded to 338 and 563. The last row shows
    // that zooming out stops at 1.0.
    struct Step {
        uint32 code;
        double zoom;
        const char* lo;
        const char* hi;
    } steps[] = {
        {msg_zoom_in, 0.5, "225", "675"},
        {msg_zoom_in, 0.25, "338", "563"},
        {msg_zoom_out, 0.5, "225", "675"},
        {msg_zoom_out, 1.0, "0", "900"},
        {msg_zoom_out, 1.0, "0", "900"},
    };
    for (const Step& s : steps) {
        Notify(window, BMessage(s.code));
        window->Lock();
        EXPECT_EQ(window->Zoom(), s.zoom);
        EXPECT_STREQ(window->ScrubSlider()->MinLimitLabel(), s.lo);
        EXPECT_STREQ(window->ScrubSlider()->MaxLimitLabel(), s.hi);
        window->Unlock();
    }
    for (int32 i = 0; i < 20; i++)
        Notify(window, BMessage(msg_zoom_in));
    // Zooming in stops at a range of two frames. Eight halvings give 1/256, still above 2/900; the
    // ninth would give 1/512, which is below it, so the limit is used.
    EXPECT_DOUBLE_EQ(Locked([&] { return window->Zoom(); }), 2.0 / 900);
}

TEST_F(LivePreviewWindowTest, EscapeInTheStatusLineBecomesCancelAndOtherKeysPass)
{
    SetUpWindow();
    window->Lock();
    BTextControl* status = window->StatusView();
    status->SetEnabled(true);
    status->SetText("Ring Buffer Frame Count: 900");
    status->MakeFocus(true);
    // The prompt up to and including the space is 25 characters long, so 25 to 28 covers "900" and
    // the typed 7 replaces just the value.
    status->TextView()->Select(25, 28);
    window->Unlock();
    Send(window, nullptr, InputMessages::KeyDown("7"));
    ASSERT_EQ(Settle(window), B_OK);
    EXPECT_STREQ(Locked([&] { return status->Text(); }), "Ring Buffer Frame Count: 7");
    Send(window, nullptr, InputMessages::KeyDown("\x1b"));
    // Two rounds are needed: the first handles the key, which posts a message to the window, and
    // the second handles that message.
    ASSERT_EQ(Settle(window), B_OK);
    ASSERT_EQ(Settle(window), B_OK);  // the posted '{xx}'
    window->Lock();
    EXPECT_STREQ(status->Text(), "cancel");
    EXPECT_FALSE(status->IsEnabled());
    // Focus has to leave the text view as well, or later keys would go on into a line that no
    // longer asks for anything.
    EXPECT_FALSE(status->TextView()->IsFocus());
    window->Unlock();

    BMessage show(msg_show_status);
    show.AddString(kStatusTextField, "hello");
    Notify(window, show);
    EXPECT_STREQ(Locked([&] { return status->Text(); }), "hello");
    // A message without the text field empties the line; it doesn't leave "hello" standing.
    Notify(window, BMessage(msg_show_status));
    EXPECT_STREQ(Locked([&] { return status->Text(); }), "");
}

TEST_F(LivePreviewWindowTest, QuitRequestedAsksTheApplicationAndKeepsTheWindow)
{
    MessageRecorder* application = new ApplicationStandIn();
    application->Run();
    BMessenger saved = be_app_messenger;
    be_app_messenger = BMessenger(application);
    SetUpWindow();
    window->Lock();
    // False keeps the window open: it only passes the request on, and the application decides.
    EXPECT_FALSE(window->QuitRequested());
    window->Unlock();
    std::vector<BMessage> got = application->WaitForCount(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, static_cast<uint32>(B_QUIT_REQUESTED));
    // The menu's Quit goes to the application too.
    BMenuItem* quit = Locked([&] {
        // The item is looked up by its command, so this doesn't depend on the label.
        return dynamic_cast<BMenuBar*>(window->FindView("menu bar"))->FindItem("File")
            ->Submenu()->FindItem(B_QUIT_REQUESTED);
    });
    Choose(window, quit);
    // The count is a running total, the window's own request and the menu's.
    EXPECT_EQ(application->WaitForCount(2).size(), 2u);
    be_app_messenger = saved;
    application->Stop();
}

// Grabbing ---------------------------------------------------------------------------------

namespace {

// The window with a recorder in the exporter's place: the test reads the requests the window
// sends and answers them as the exporter and the nodes would.
class LivePreviewWindowGrabTest : public LivePreviewWindowTest {
protected:
    void SetUp() override
    {
        LivePreviewWindowTest::SetUp();
        standIn = MessageRecorder::Start("exporter stand-in");
        // Set before any window is made, because OpenWindow hands exporter to the constructor.
        exporter = standIn;
    }

    void TearDown() override
    {
        LivePreviewWindowTest::TearDown();  // the window goes first: it holds a messenger
        standIn->Stop();
    }

    // Paused after frames 1 to last, with the frames in to out selected.
    void PauseWithSelection(int32 last, int32 in, int32 out)
    {
        // The choice of last decides the case. With 400 frames captured the selection 100 to 120
        // lies wholly behind the capture head; with 110 the head stands inside it.
        SetUpWindow();
        Subscribe();
        PauseAfter(last);
        window->Lock();
        // Set on the view directly and not by scrubbing, so no read is posted and the frame on
        // display stays the last one captured.
        window->ScrubSlider()->SetSelectionHead(out);
        window->ScrubSlider()->SetSelectionTail(in);
        window->Unlock();
    }

    // The next request the window sent the exporter; it must have that code.
    BMessage Request(uint32 what)
    {
        // Takes requests in the order they were sent. If none comes, the message stays empty and
        // the code check fails too.
        BMessage request;
        EXPECT_TRUE(standIn->Next(&request)) << "no request";
        EXPECT_EQ(request.what, what);
        return request;
    }

    void ExpectNoRequest()
    {
        // The window must first finish what it has in hand; otherwise a request still on its way
        // would be missed.
        ASSERT_EQ(Settle(window), B_OK);
        EXPECT_TRUE(standIn->Pending().empty());
    }

    std::string Status()
    {
        // The text is copied into a string while the lock is held, so the result stays valid when
        // the line changes.
        return Locked([&] { return std::string(window->StatusView()->Text()); });
    }
    std::string GrabLabel()
    {
        return Locked([&] { return std::string(window->GrabCancelButton()->Label()); });
    }

    static BMessage WithText(uint32 what, const char* text)
    {
        BMessage message(what);
        // A null text leaves the field out altogether, which isn't the same as sending an empty
        // one.
        if (text != nullptr)
            message.AddString(kExportTextField, text);
        return message;
    }

    // The slot the window asked for in a 'grbf'.
    static int64 GrabbedSlot(const BMessage& request)
    {
        return request.FindInt64(kGrabFrameField);
    }

    // Begins a clip grab of the selection and answers until the grab frame is frame.
    void StartClip(int32 in)
    {
        // Needs a selection, since without one the window asks for a still. On return the window
        // has requested the first frame and is waiting for its msg_frame_grabbed.
        Notify(window, BMessage(msg_grab));
        EXPECT_EQ(Request(msg_begin_export).FindInt32(kExportModeField), grab_clip);
        Notify(window, WithText(msg_clip_started, "clip export started"));
        EXPECT_EQ(GrabbedSlot(Request(msg_grab_frame)), TransportTimeline::SlotForFrame(in));
    }

    MessageRecorder* standIn = nullptr;
};

}  // namespace

TEST_F(LivePreviewWindowGrabTest, GrabOnlyWhilePausedWithFrames)
{
    SetUpWindow();
    Notify(window, BMessage(msg_grab));  // no ring yet
    Subscribe();
    for (int32 frame = 1; frame <= 10; frame++)
        Notify(window, CapturedMessage(frame));
    Notify(window, BMessage(msg_grab));  // live
    ExpectNoRequest();
}

TEST_F(LivePreviewWindowGrabTest, StillOfTheFrameOnDisplayThroughTheDisplayNode)
{
    SetUpWindow();
    Subscribe();
    // No selection is made, and that is what turns the grab into a still of the frame on display,
    // 42.
    PauseAfter(42);
    Notify(window, BMessage(msg_grab));
    BMessage begin = Request(msg_begin_export);
    EXPECT_EQ(begin.FindInt32(kExportModeField), grab_still);
    EXPECT_EQ(Status(), "Exporting still frame... ");
    EXPECT_EQ(GrabLabel(), "Grab");  // no Cancel for a still
    // Ignored because the first grab is still running. The steps are begin, started, frame
    // request, display's answer, still request, exported; each request below is sent only after
    // the answer before it.
    Notify(window, BMessage(msg_grab));  // one grab at a time
    ExpectNoRequest();

    Notify(window, WithText(msg_still_started, "still grab started"));
    EXPECT_EQ(Status(), "still grab started");
    BMessage grab = Request(msg_grab_frame);
    EXPECT_EQ(GrabbedSlot(grab), TransportTimeline::SlotForFrame(42));
    EXPECT_EQ(grab.FindInt32(kCapturePortField), capture.Port());
    EXPECT_EQ(grab.FindInt32(kConsumerPortField), consumer.Port());
    Notify(window, BMessage(msg_display_grabbed));
    Request(msg_grab_still);
    Notify(window, WithText(msg_frame_exported, "image saved in file: GRAB0001.jpg"));
    EXPECT_EQ(Status(), "image saved in file: GRAB0001.jpg");

    // That a new export begins is the proof that the finished one left the window idle.
    Notify(window, BMessage(msg_grab));  // idle again
    Request(msg_begin_export);
}

TEST_F(LivePreviewWindowGrabTest, ClipOfFrames100To120IsTwentyOneFramesThenEnd)
{
    PauseWithSelection(400, 100, 120);
    Notify(window, BMessage(msg_grab));
    EXPECT_EQ(Request(msg_begin_export).FindInt32(kExportModeField), grab_clip);
    EXPECT_EQ(Status(), "Exporting movie clip... ");
    EXPECT_EQ(GrabLabel(), "Cancel");
    Notify(window, WithText(msg_clip_started, "clip export started"));
    // Both ends belong to the clip, so 100 to 120 makes 21 frames. Each is asked for only after
    // the one before has been exported.
    for (int32 frame = 100; frame <= 120; frame++) {
        EXPECT_EQ(GrabbedSlot(Request(msg_grab_frame)), TransportTimeline::SlotForFrame(frame));
        Notify(window, SlotMessage(msg_frame_grabbed, TransportTimeline::SlotForFrame(frame)));
        Request(msg_add_clip_frame);
        BMessage exported(msg_frame_exported);
        exported.AddInt32(kClipCountField, frame - 99);
        Notify(window, exported);
        // The text counts from 0 while the exporter's count starts at 1: frame 100 comes with a
        // count of 1 and reads "0 of 20", and frame 120 with 21 reads "20 of 20".
        EXPECT_EQ(Status(), "grabbed frame " + std::to_string(frame - 100) + " of 20");
        EXPECT_EQ(Locked([&] { return window->ScrubSlider()->Value(); }), frame);
    }
    // Sent once frame 120 is exported, with no request for a frame 121 in between.
    Request(msg_end_export);
    ExpectNoRequest();
    Notify(window, WithText(msg_clip_finished, "grabbed clip: GRAB0002.mov"));
    EXPECT_EQ(Status(), "grabbed clip: GRAB0002.mov");
    EXPECT_EQ(GrabLabel(), "Grab");
}

TEST_F(LivePreviewWindowGrabTest, CancelIsSentOnceAndLateAnswersAreIgnored)
{
    PauseWithSelection(400, 100, 120);
    StartClip(100);
    Notify(window, BMessage(msg_cancel_grab));
    Request(msg_cancel_export);
    Notify(window, BMessage(msg_cancel_grab));
    // The answer to the frame requested before the cancel. Taking it up would add a frame to a
    // clip that is being abandoned.
    Notify(window, SlotMessage(msg_frame_grabbed, 99));
    Notify(window, BMessage(msg_frame_exported));
    ExpectNoRequest();
    // The button keeps "Cancel" until the exporter has answered, because the grab isn't over
    // before that.
    EXPECT_EQ(GrabLabel(), "Cancel");
    Notify(window, WithText(msg_export_error, "grab canceled"));
    EXPECT_EQ(Status(), "grab canceled");
    EXPECT_EQ(GrabLabel(), "Grab");

    // An error without a text leaves an empty line.
    StartClip(100);
    Notify(window, WithText(msg_export_error, nullptr));
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(GrabLabel(), "Grab");
}

TEST_F(LivePreviewWindowGrabTest, RecordingReachingTheFramesStillToExportStopsTheClip)
{
    PauseWithSelection(400, 100, 120);
    // Frames recorded while the exporter opens the clip, short of the selection, stop nothing.
    Notify(window, BMessage(msg_grab));
    Request(msg_begin_export);
    // The selection starts at 100, so a frame recorded at 50 has overwritten nothing that is
    // needed.
    Notify(window, CapturedMessage(50));
    ExpectNoRequest();
    Notify(window, WithText(msg_clip_started, "clip export started"));
    EXPECT_EQ(GrabbedSlot(Request(msg_grab_frame)), TransportTimeline::SlotForFrame(100));
    Notify(window, SlotMessage(msg_frame_grabbed, 99));
    Request(msg_add_clip_frame);
    Notify(window, BMessage(msg_frame_exported));
    // Frame 100 is saved and 101 has been asked for, so 101 to 120 are still to be exported.
    Request(msg_grab_frame);
    // Recording goes on while paused; frames past the selection's end do not matter.
    Notify(window, CapturedMessage(401));
    ExpectNoRequest();
    // The ring came round to frame 101, still to be exported.
    Notify(window, CapturedMessage(101));
    Request(msg_cancel_export);
    EXPECT_EQ(Status(), "selection overwritten by recording: 1 frames saved");
    // Unlike a cancel by the user, this one ends the grab at once without waiting for the
    // exporter, whose late answer below must then leave the line alone.
    EXPECT_EQ(GrabLabel(), "Grab");
    // The exporter's answer to that cancel does not cover the reason.
    Notify(window, WithText(msg_export_error, "grab canceled"));
    EXPECT_EQ(Status(), "selection overwritten by recording: 1 frames saved");
}

TEST_F(LivePreviewWindowGrabTest, SelectionAcrossTheCaptureHeadIsRefused)
{
    // The head at 110 splits the selection: 100 to 110 were just recorded, while 111 to 120 still
    // hold older pictures, so the clip wouldn't be continuous. It is refused before the exporter
    // hears of it.
    PauseWithSelection(110, 100, 120);
    Notify(window, BMessage(msg_grab));
    ExpectNoRequest();
    EXPECT_EQ(Status(), "selection spans the capture head");
    EXPECT_EQ(GrabLabel(), "Grab");
}

TEST_F(LivePreviewWindowGrabTest, GrabWithoutAnswerTimesOut)
{
    PauseWithSelection(400, 100, 120);
    StartClip(100);
    // Ticks before the time-out change nothing.
    clock.Advance(GrabAndPrompts::kGrabTimeout - 1);
    // The time-out is checked on a tick, so advancing the clock does nothing by itself.
    Notify(window, BMessage(msg_grab_tick));
    ExpectNoRequest();
    clock.Advance(1);
    Notify(window, BMessage(msg_grab_tick));
    Request(msg_cancel_export);
    EXPECT_EQ(Status(), "grab timed out");
    EXPECT_EQ(GrabLabel(), "Grab");
    Notify(window, WithText(msg_export_error, "grab canceled"));
    EXPECT_EQ(Status(), "grab timed out");
    // The timed-out grab is over for the window, so a new one begins straight away.
    Notify(window, BMessage(msg_grab));
    Request(msg_begin_export);
}

TEST_F(LivePreviewWindowGrabTest, OptionsOfferTheTranslatorsAndEncodersWithTheStoredChoicesMarked)
{
    // The choices are stored before the window is built, since its menus are marked as they are
    // filled.
    settings.SetString(SettingsKeys::kTranslatorMIME, "image/jpeg");
    settings.SetString(SettingsKeys::kEncoderFamily, "quicktime");
    settings.SetString(SettingsKeys::kEncoderCodec, "pjpeg");
    SetUpWindow();
    window->Lock();
    BMenu* still = window->StillMenu();
    ASSERT_NE(still->FindMarked(), nullptr);
    EXPECT_STREQ(still->FindMarked()->Message()->FindString(translator_mime_name), "image/jpeg");
    BMenuItem* png = nullptr;
    for (int32 i = 0; i < still->CountItems(); i++) {
        // An item without a MIME type gives null here and is passed over.
        const char* mime = still->ItemAt(i)->Message()->FindString(translator_mime_name);
        if (mime != nullptr && strcmp(mime, "image/png") == 0)
            png = still->ItemAt(i);
    }
    ASSERT_NE(png, nullptr);
    // The stored default is the first family's Motion-JPEG item.
    BMenu* clip = window->ClipMenu();
    ASSERT_GT(clip->CountItems(), 0);
    BMenuItem* family = clip->ItemAt(0);
    // The mark is set on two levels, on the family and on the codec in its submenu.
    EXPECT_TRUE(family->IsMarked());
    ASSERT_NE(family->Submenu(), nullptr);
    BMenuItem* codec = family->Submenu()->FindMarked();
    ASSERT_NE(codec, nullptr);
    EXPECT_STREQ(codec->Message()->FindString(kFamilyField), "quicktime");
    EXPECT_STREQ(codec->Message()->FindString(kCodecField), "pjpeg");
    window->Unlock();

    // The exporter's confirmations move the marks.
    BMessage translator(msg_translator_set);
    // Written in capitals on purpose: MIME types are matched without regard to case.
    translator.AddString(kTranslatorMIMEField, "IMAGE/PNG");
    Notify(window, translator);
    EXPECT_TRUE(Locked([&] { return png->IsMarked() && still->FindMarked() == png; }));
    BMessage encoder(msg_encoder_set);
    // The codec is a known one but the family isn't. Both marks go, so a codec name alone doesn't
    // match, and the earlier choice isn't left standing.
    encoder.AddString(kFamilyField, "nonesuch");
    encoder.AddString(kCodecField, "pjpeg");
    Notify(window, encoder);
    EXPECT_TRUE(Locked([&] { return clip->FindMarked() == nullptr && !codec->IsMarked(); }));
}
