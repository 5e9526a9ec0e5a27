/*
 * Runs real windows on the Qt display and checks both directions: input made by a robot reaches
 * the window as messages on its own thread, and changes to the views show up in the rendered
 * image. A test usually builds a recording window inside Scenario, shows it, lets the robot act,
 * waits for a given number of messages, and closes the window. Robot positions are in window
 * coordinates. Three parties take part, the test's thread, the window's thread and the GUI thread,
 * so views of a shown window are read or changed under its lock. Alerts and the event loop are
 * tested through the server itself.
 */
#include "platform/interface/qt/QtDisplay.h"

#include <future>

#include <gtest/gtest.h>

#include "platform/interface/BAlert.h"
#include "platform/interface/BBitmap.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BMenu.h"
#include "platform/interface/BMenuBar.h"
#include "platform/interface/BMenuItem.h"
#include "platform/interface/BSlider.h"
#include "platform/interface/BTab.h"
#include "platform/interface/BTabView.h"
#include "platform/interface/BTextControl.h"
#include "platform/interface/BTextView.h"
#include "tests/support/QtTestKit.h"

using testkit::CentreOf;
using testkit::QtTest;
using testkit::RecordingWindow;

namespace {

class KeyView : public BView {
public:
    explicit KeyView(BRect frame) : BView(frame, "keys", B_FOLLOW_NONE, B_WILL_DRAW) {}
    void KeyDown(const char* bytes, int32 numBytes) override
    {
        BMessage seen('keyd');
        seen.AddString("bytes", std::string(bytes, numBytes).c_str());
        // KeyDown is not given the modifiers, so they are taken from the message being handled,
        // which is the key's own message only while this hook runs.
        seen.AddInt32("modifiers", Window()->CurrentMessage()->FindInt32("modifiers"));
        // Posting to the view's own window puts the report in that window's record, where WaitFor
        // finds it.
        Window()->PostMessage(&seen);
    }
};

// Every recorded message with this code was handled on the window's own thread.
void ExpectOnWindowThread(RecordingWindow* window, const std::vector<BMessage>& got)
{
    // Threads and messages are matched by position, so the messages passed in have to start with
    // the first one the window recorded.
    std::vector<thread_id> threads = window->Threads();
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_EQ(threads[i], window->Thread()) << i;
}

}  // namespace

TEST_F(QtTest, ClickOnAPushButtonInvokesItOnTheWindowsThread)
{
    Scenario([&] {
        auto* window = new RecordingWindow(BRect(50, 50, 349, 199));
        // No target is set on the button, so its message goes to the window it is in.
        auto* button = new BButton(BRect(20, 20, 99, 44), "ok", "OK", new BMessage('okay'));
        window->AddChild(button);
        window->Show();
        ASSERT_EQ(robot->Click(window, CentreOf(window, button)), B_OK);
        std::vector<BMessage> got = window->WaitFor(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].what, static_cast<uint32>('okay'));
        ExpectOnWindowThread(window, got);
        Close(window);
    });
}

TEST_F(QtTest, DragOfASliderSendsModificationsThenItsMessage)
{
    Scenario([&] {
        auto* window = new RecordingWindow(BRect(50, 50, 349, 199));
        auto* slider = new BSlider(BRect(10, 10, 222, 29), "s", "Level", new BMessage('done'), 0, 100);
        slider->SetModificationMessage(new BMessage('move'));
        window->AddChild(slider);
        window->Show();
        window->Lock();
        // BarFrame is in the slider's coordinates while the robot takes the window's, so the bar
        // is shifted by the slider's position.
        BRect bar = slider->BarFrame().OffsetByCopy(slider->Frame().left, slider->Frame().top);
        window->Unlock();
        float y = bar.top + 3;
        // Two pixels of the bar make one step of the value: 20 pixels from its left end give 10,
        // and 60 give 30. The press alone already sends a modification.
        ASSERT_EQ(robot->Press(window, BPoint(bar.left + 20, y)), B_OK);    // 10
        ASSERT_EQ(robot->MoveTo(window, BPoint(bar.left + 60, y)), B_OK);   // 30
        ASSERT_EQ(robot->MoveTo(window, BPoint(bar.left + 100, y)), B_OK);  // 50
        // The release is at the point of the last move, so the value stays 50 and only the final
        // message follows, not a fourth modification.
        ASSERT_EQ(robot->Release(window, BPoint(bar.left + 100, y)), B_OK);
        std::vector<BMessage> got = window->WaitFor(4);
        ASSERT_EQ(got.size(), 4u);
        uint32 codes[] = {'move', 'move', 'move', 'done'};
        int32 values[] = {10, 30, 50, 50};
        for (size_t i = 0; i < 4; i++) {
            EXPECT_EQ(got[i].what, codes[i]) << i;
            EXPECT_EQ(got[i].FindInt32("be:value"), values[i]) << i;
        }
        ExpectOnWindowThread(window, got);
        Close(window);
    });
}

TEST_F(QtTest, EnterInATextFieldSendsItsMessageWithTheTypedText)
{
    Scenario([&] {
        auto* window = new RecordingWindow(BRect(50, 50, 349, 199));
        auto* field = new BTextControl(BRect(10, 100, 289, 122), "status", nullptr, nullptr,
                                       new BMessage('ansr'));
        window->AddChild(field);
        window->Show();
        // The click gives the field the focus; without it the keys below would not reach the text.
        ASSERT_EQ(robot->Click(window, CentreOf(window, field)), B_OK);
        // The casts give the list a single element type, which the loop needs to deduce it. Enter
        // comes last, since it sends the message instead of adding to the text.
        for (uint32 key : {uint32('h'), uint32('i'), uint32(B_ENTER)})
            ASSERT_EQ(robot->TypeKey(window, key), B_OK);
        std::vector<BMessage> got = window->WaitFor(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].what, static_cast<uint32>('ansr'));
        ExpectOnWindowThread(window, got);
        window->Lock();
        EXPECT_STREQ(field->Text(), "hi");
        EXPECT_TRUE(field->TextView()->IsFocus());
        window->Unlock();
        Close(window);
    });
}

TEST_F(QtTest, MenuShortcutWithCtrlChoosesTheItem)
{
    Scenario([&] {
        auto* window = new RecordingWindow(BRect(50, 50, 349, 199));
        auto* bar = new BMenuBar(BRect(), "menu bar");
        auto* file = new BMenu("File");
        file->AddItem(new BMenuItem("Start Capture", new BMessage('capt'), 'R'));
        file->AddItem(new BMenuItem("Grab", new BMessage('grab'), ','));
        bar->AddItem(file);
        window->AddChild(bar);
        window->Show();
        // The robot types a lower-case r though the item's shortcut was given as 'R', and no menu
        // is opened first.
        ASSERT_EQ(robot->TypeKey(window, 'r', B_CONTROL_KEY), B_OK);
        ASSERT_EQ(robot->TypeKey(window, ',', B_CONTROL_KEY), B_OK);
        std::vector<BMessage> got = window->WaitFor(2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].what, static_cast<uint32>('capt'));
        EXPECT_EQ(got[1].what, static_cast<uint32>('grab'));
        ExpectOnWindowThread(window, got);
        Close(window);
    });
}

// The menus are built anew whenever an item changes, as the main window's Pause item does at
// every pause and resume: the screen keeps one set of menus however often that happens.
TEST_F(QtTest, MenusBuiltAnewForEveryItemChangeKeepOneSetOnScreen)
{
    // An even number: the last pass has i = 39 and sets "Pause" again, so both counts are taken
    // with the same label on screen.
    constexpr int32 kChanges = 40;
    Scenario([&] {
        auto* window = new RecordingWindow(BRect(50, 50, 349, 199));
        auto* bar = new BMenuBar(BRect(), "menu bar");
        auto* file = new BMenu("File");
        auto* pause = new BMenuItem("Pause", new BMessage('pauz'), '.');
        file->AddItem(pause);
        auto* still = new BMenu("Still");
        still->AddItem(new BMenuItem("PNG image", new BMessage('png ')));
        file->AddItem(still);
        bar->AddItem(file);
        bar->AddItem(new BMenuItem("About", new BMessage('abou')));
        window->AddChild(bar);
        window->Show();
        int32 before = 0;
        ASSERT_EQ(robot->CountObjects(window, &before), B_OK);

        for (int32 i = 0; i < kChanges; i++) {
            window->Lock();
            pause->SetLabel(i % 2 == 0 ? "Play" : "Pause");
            window->Unlock();
            // Lets the screen catch up after each change; otherwise one rebuild could stand for
            // several changes and the count would prove less.
            ASSERT_EQ(robot->Settle(window), B_OK);
        }
        int32 after = 0;
        ASSERT_EQ(robot->CountObjects(window, &after), B_OK);
        EXPECT_EQ(after, before) << "Qt objects left over from " << kChanges << " rebuilds";

        // The menus on screen are the rebuilt ones: their shortcut still chooses the item.
        ASSERT_EQ(robot->TypeKey(window, '.', B_CONTROL_KEY), B_OK);
        std::vector<BMessage> got = window->WaitFor(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].what, static_cast<uint32>('pauz'));
        Close(window);
    });
}

TEST_F(QtTest, KeyInTheFocusedViewReachesItsKeyDown)
{
    Scenario([&] {
        auto* window = new RecordingWindow(BRect(50, 50, 349, 199));
        auto* view = new KeyView(BRect(10, 10, 59, 59));
        window->AddChild(view);
        window->Show();
        window->Lock();
        view->MakeFocus(true);
        window->Unlock();
        ASSERT_EQ(robot->TypeKey(window, 'k'), B_OK);
        ASSERT_EQ(robot->TypeKey(window, B_LEFT_ARROW, B_SHIFT_KEY), B_OK);
        std::vector<BMessage> got = window->WaitFor(2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_STREQ(got[0].FindString("bytes"), "k");
        // The left arrow arrives as the single byte 0x1c, and Shift does not alter it.
        EXPECT_STREQ(got[1].FindString("bytes"), "\x1c");
        ExpectOnWindowThread(window, got);
        Close(window);
    });
}

// A key with modifiers comes as a keyboard gives it: the modifiers held with the key, a
// capital with Shift, and nothing held once the key is up.
TEST_F(QtTest, ModifiersAreHeldWithTheKeyAndReleasedAfterIt)
{
    Scenario([&] {
        auto* window = new RecordingWindow(BRect(50, 50, 349, 199));
        auto* view = new KeyView(BRect(10, 10, 59, 59));
        window->AddChild(view);
        window->Show();
        window->Lock();
        view->MakeFocus(true);
        window->Unlock();
        // Shift turns k into K, Option leaves the byte as it is, and the arrow keeps its byte 0x1d
        // with both held.
        struct Case {
            uint32 key, held;
            const char* bytes;
        } cases[] = {{'k', B_SHIFT_KEY, "K"}, {'k', B_OPTION_KEY, "k"},
                     {B_RIGHT_ARROW, B_SHIFT_KEY | B_OPTION_KEY, "\x1d"}};
        for (size_t i = 0; i < std::size(cases); i++) {
            const Case& c = cases[i];
            ASSERT_EQ(robot->TypeKey(window, c.key, c.held), B_OK);
            // The window keeps all its messages, so the number to wait for grows with each case
            // and the newest one is at index i.
            std::vector<BMessage> got = window->WaitFor(i + 1);
            ASSERT_EQ(got.size(), i + 1);
            EXPECT_STREQ(got[i].FindString("bytes"), c.bytes) << i;
            // Only the bits asked for are compared, so further modifier bits in the message do not
            // matter. With Shift and Option held, both have to be there.
            EXPECT_EQ(static_cast<uint32>(got[i].FindInt32("modifiers")) & c.held, c.held) << i;
            // After the key is up, the server must report nothing held, or the next case would
            // start with a modifier left over.
            EXPECT_EQ(server->Modifiers(), 0u) << i;
        }
        Close(window);
    });
}

TEST_F(QtTest, CloseBoxAsksTheWindowsQuitRequested)
{
    Scenario([&] {
        auto* window = new RecordingWindow(BRect(50, 50, 349, 199));
        window->Show();
        ASSERT_EQ(robot->PressCloseBox(window), B_OK);
        std::vector<BMessage> got = window->WaitFor(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].what, static_cast<uint32>('quit'));
        ExpectOnWindowThread(window, got);
        Close(window);
    });
}

TEST_F(QtTest, RenderedWindowShowsViewsAndBitmapsWhereTheirFramesSay)
{
    Scenario([&] {
        auto* window = new RecordingWindow(BRect(50, 50, 249, 149));  // 200 by 100
        // This view has no Draw of its own; its view colour alone fills it. It covers 40 to 59
        // across, so columns 39 and 60 must not be red.
        auto* red = new BView(BRect(40, 30, 59, 49), "red", B_FOLLOW_NONE, B_WILL_DRAW);
        red->SetViewColor(255, 0, 0);
        auto* picture = new BView(BRect(100, 10, 139, 39), "picture", B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, B_WILL_DRAW);
        window->AddChild(red);
        window->AddChild(picture);
        window->Show();

        // A bitmap drawn from another thread with the window locked, then reused at once.
        BBitmap bitmap(BRect(0, 0, 9, 9), B_RGB32);
        ASSERT_TRUE(bitmap.IsValid());
        auto* bits = static_cast<uint32*>(bitmap.Bits());
        // BitsLength counts bytes and a pixel takes four, hence the division.
        std::fill(bits, bits + bitmap.BitsLength() / 4, 0xff00ff00u);  // green
        window->Lock();
        picture->DrawBitmap(&bitmap, BPoint(5, 5));
        window->Unlock();
        std::fill(bits, bits + bitmap.BitsLength() / 4, 0xff0000ffu);  // the copy stays green

        RenderedImage image;
        ASSERT_EQ(robot->Render(window, &image), B_OK);
        ASSERT_EQ(image.width, 200);
        ASSERT_EQ(image.height, 100);
        EXPECT_EQ(image.PixelAt(40, 30), make_color(255, 0, 0));
        EXPECT_EQ(image.PixelAt(59, 49), make_color(255, 0, 0));
        EXPECT_NE(image.PixelAt(60, 49), make_color(255, 0, 0));
        EXPECT_NE(image.PixelAt(39, 30), make_color(255, 0, 0));
        // The picture starts at 100, 10 and the bitmap is drawn at 5, 5 in it, so its ten pixels
        // cover 105 to 114 across and 15 to 24 down.
        EXPECT_EQ(image.PixelAt(105, 15), make_color(0, 255, 0));
        EXPECT_EQ(image.PixelAt(114, 24), make_color(0, 255, 0));
        EXPECT_NE(image.PixelAt(115, 24), make_color(0, 255, 0));

        // Resizing follows the resizing modes on screen too.
        window->Lock();
        // Sizes are one less than the pixel count: 239 by 119 means 240 by 120 pixels. The window
        // grows by 40 and 20, so the picture moves to 140, 30 and the bitmap's first pixel from
        // 105, 15 to 145, 35. The red view does not follow and stays.
        window->ResizeTo(239, 119);
        window->Unlock();
        ASSERT_EQ(robot->Render(window, &image), B_OK);
        ASSERT_EQ(image.width, 240);
        EXPECT_EQ(image.PixelAt(145, 35), make_color(0, 255, 0));
        EXPECT_EQ(image.PixelAt(40, 30), make_color(255, 0, 0));
        Close(window);
    });
}

TEST_F(QtTest, AlertGoBlocksUntilAButtonIsPressed)
{
    Scenario([&] {
        // Go holds its caller until the alert is answered, so it runs on a thread of its own while
        // this one lets the robot press a button.
        auto answer = std::async(std::launch::async, [] {
            return (new BAlert("", "Can't find a video input!", "Retry", "Quit"))->Go();
        });
        ASSERT_EQ(robot->AnswerAlert(0), B_OK);
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // The result is the index of the pressed button, here 0 for "Retry".
        EXPECT_EQ(answer.get(), 0);
    });
}

TEST_F(QtTest, CancelledAlertsCloseAndLaterOnesAnswerAtOnce)
{
    Scenario([&] {
        auto answer = std::async(std::launch::async, [] {
            return (new BAlert("", "Can't find a video input!", "Quit"))->Go();
        });
        // The alert has to be on screen before it is cancelled; otherwise this would test the same
        // case as the later alert below.
        ASSERT_EQ(robot->WaitForAlert(), B_OK);
        // As a quit signal does while the alert waits for a user who is not there.
        server->CancelAlerts();
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the alert still holds its caller";
        // -1 is no button's index, so a caller can tell a cancelled alert from an answered one.
        EXPECT_EQ(answer.get(), -1);
        // The cancel lasts: nobody answers this alert, yet Go returns -1 by itself.
        auto later = std::async(std::launch::async, [] {
            return (new BAlert("", "About Velmora", "OK"))->Go();
        });
        ASSERT_EQ(later.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(later.get(), -1);
        // Starts at -1 so that a count which was never filled in does not pass for 0.
        int32 open = -1;
        ASSERT_EQ(robot->CountAlerts(&open), B_OK);
        EXPECT_EQ(open, 0) << "an alert is still on screen";
        // Ends the lasting cancel, so that alerts wait for an answer again.
        server->AllowAlerts();
    });
}

TEST_F(QtTest, ClickOnATabSelectsItInTheModelAndShowsItsView)
{
    Scenario([&] {
        auto* window = new RecordingWindow(BRect(50, 50, 349, 249));
        auto* tabs = new BTabView(BRect(0, 0, 299, 199), "tabs");
        auto* first = new BView(BRect(0, 0, 99, 99), "Video", B_FOLLOW_NONE, B_WILL_DRAW);
        auto* second = new BView(BRect(0, 0, 99, 99), "Device", B_FOLLOW_NONE, B_WILL_DRAW);
        first->SetViewColor(255, 0, 0);
        second->SetViewColor(0, 0, 255);
        tabs->AddTab(first);
        tabs->AddTab(second);
        window->AddChild(tabs);
        window->Show();
        RenderedImage image;
        ASSERT_EQ(robot->Render(window, &image), B_OK);
        // The point has to lie below the tab bar and inside the selected view, whose colour it
        // shows.
        EXPECT_EQ(image.PixelAt(50, 74), make_color(255, 0, 0));

        // The second tab sits to the right of the first one in the tab bar.
        bool selected = false;
        // The width of a tab depends on how Qt draws it, so the test clicks every 10 pixels from
        // the left until the model reports the second tab. Clicks that land on the first tab just
        // keep it selected.
        for (float x = 10; x < 290 && !selected; x += 10) {
            ASSERT_EQ(robot->Click(window, BPoint(x, 10)), B_OK);
            // The click changes the selection on the window's thread, so that thread must have
            // handled it before Selection is read.
            ASSERT_EQ(testkit::Settle(window), B_OK);
            window->Lock();
            selected = tabs->Selection() == 1;
            window->Unlock();
        }
        ASSERT_TRUE(selected);
        ASSERT_EQ(robot->Render(window, &image), B_OK);
        EXPECT_EQ(image.PixelAt(50, 74), make_color(0, 0, 255));
        Close(window);
    });
}

// While the GUI thread is stuck, a window's thread still handles changes to what it shows
// and another thread still draws into it: no looper waits for the GUI thread.
TEST_F(QtTest, LoopersNeverWaitForABusyGuiThread)
{
    class Window : public RecordingWindow {
    public:
        Window() : RecordingWindow(BRect(50, 50, 349, 199)) {}
        void MessageReceived(BMessage* message) override
        {
            // Other messages go on to the base class, so only the label changes are handled here,
            // on the window's thread.
            if (message->what != 'chng') {
                RecordingWindow::MessageReceived(message);
                return;
            }
            button->SetLabel(std::to_string(message->FindInt32("n")).c_str());
            button->Invalidate();
        }
        // Has to be set before the first 'chng' message arrives, because the handler uses it
        // directly.
        BButton* button = nullptr;
    };
    Scenario([&] {
        auto* window = new Window();
        window->button = new BButton(BRect(10, 10, 99, 34), "b", "0", new BMessage('okay'));
        auto* picture = new BView(BRect(120, 10, 139, 29), "picture", B_FOLLOW_NONE, B_WILL_DRAW);
        window->AddChild(window->button);
        window->AddChild(picture);
        window->Show();
        // The window must be fully on screen before the GUI thread is held up, so that only the
        // later changes are measured.
        ASSERT_EQ(robot->Settle(window), B_OK);

        // One promise tells the test that the GUI thread is inside the blocking call, the other
        // lets it go. Without the first, the loop below could run before the thread is stuck and
        // would prove nothing.
        std::promise<void> entered;
        std::promise<void> release;
        std::shared_future<void> released(release.get_future());
        auto stuck = std::async(std::launch::async, [&] {
            return robot->RunOnDisplayThread([&] {
                entered.set_value();
                released.wait_for(std::chrono::seconds(20));  // never for ever
            });
        });
        ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

        BBitmap bitmap(BRect(0, 0, 19, 19), B_RGB32);
        // Each round queues a label change for the window's thread and draws from this one under
        // the lock. If either waited for the GUI thread, the rounds would stall until it was let
        // go.
        for (int32 n = 1; n <= 300; n++) {
            BMessage change('chng');
            change.AddInt32("n", n);
            ASSERT_EQ(BMessenger(window).SendMessage(&change), B_OK);
            ASSERT_TRUE(window->Lock());
            picture->DrawBitmap(&bitmap, BPoint(0, 0));
            window->Unlock();
        }
        EXPECT_EQ(testkit::Settle(window), B_OK);  // handled while the GUI thread is stuck
        // Still not finished, so the GUI thread was held for the whole loop, and the success above
        // does not come from the 20-second limit having run out.
        EXPECT_EQ(stuck.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        release.set_value();
        EXPECT_EQ(stuck.get(), B_OK);
        EXPECT_EQ(robot->Settle(window), B_OK);
        window->Lock();
        // The label comes from the last change sent, so none after it was applied out of order.
        EXPECT_STREQ(window->button->Label(), "300");
        window->Unlock();
        Close(window);
    });
}

// A view that comes on screen is drawn on its window's thread, as a picture view relies on to
// ask for a frame.
TEST_F(QtTest, ExposedViewsAreDrawnOnTheWindowsThread)
{
    class Exposed : public BView {
    public:
        Exposed() : BView(BRect(10, 10, 49, 49), "Video View", B_FOLLOW_NONE, B_WILL_DRAW) {}
        void Draw(BRect) override { Window()->PostMessage('drwn'); }
    };
    Scenario([&] {
        auto* window = new RecordingWindow(BRect(50, 50, 349, 199));
        window->AddChild(new Exposed());
        window->Show();
        ASSERT_EQ(robot->Settle(window), B_OK);
        // The first showing may draw more than once, so the count is kept and the second showing
        // only has to add to it.
        size_t drawn = window->WaitFor(1).size();
        ASSERT_GE(drawn, 1u);
        window->Hide();
        ASSERT_EQ(robot->Settle(window), B_OK);
        window->Show();
        ASSERT_EQ(robot->Settle(window), B_OK);
        std::vector<BMessage> got = window->WaitFor(drawn + 1);
        ASSERT_GT(got.size(), drawn);  // shown again: drawn again
        for (const BMessage& message : got)
            EXPECT_EQ(message.what, static_cast<uint32>('drwn'));
        ExpectOnWindowThread(window, got);
        Close(window);
    });
}

TEST_F(QtTest, AStopBeforeTheLoopIsKept)
{
    // The stop request has to be remembered until the loop starts. If it were lost, RunEventLoop
    // would not return and the test would hang here. The loop runs on the test's own thread, so no
    // Scenario is used.
    server->StopEventLoop();
    server->RunEventLoop();  // returns at once
    SUCCEED();
}
