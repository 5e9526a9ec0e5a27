/*
 * Drives a BButton through its window with made-up mouse and key events and checks which message
 * comes out and where it arrives. Events go to the window, the button decides whether to invoke,
 * and its message travels to a MessageRecorder, which the tests wait on. Since the window runs on
 * its own thread, state is changed under its lock and a missing message is proved by what arrives
 * instead.
 */
#include "platform/interface/BButton.h"

#include <gtest/gtest.h>

#include "tests/support/MessageRecorder.h"
#include "tests/support/WindowTestKit.h"

using testkit::HeadlessTest;
using testkit::Send;
using testkit::Settle;

namespace {

class BControlTest : public HeadlessTest {
protected:
    void TearDown() override
    {
        // The window goes first: its buttons target the recorder, which therefore has to outlast
        // them.
        HeadlessTest::TearDown();
        recorder->Stop();
    }

    // Set up with the fixture, and gtest builds a fresh fixture for each test, so no messages
    // carry over.
    MessageRecorder* recorder = MessageRecorder::Start();
};

}  // namespace

TEST_F(BControlTest, ClickOnAButtonReachesItsTargetLooperWithItsMessage)
{
    BWindow* window = Open();
    auto* button = new BButton(BRect(10, 10, 79, 29), "ok", "OK", new BMessage('okay'));
    button->SetTarget(recorder);
    window->AddChild(button);
    window->Show();

    // The points are in the button's own coordinates, so (5, 5) is inside although the button
    // starts at (10, 10) in the window.
    Send(window, button, InputMessages::MouseDown(BPoint(5, 5)));
    Send(window, button, InputMessages::MouseUp(BPoint(5, 5)));
    std::vector<BMessage> got = recorder->WaitForCount(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, static_cast<uint32>('okay'));
    void* source = nullptr;
    EXPECT_EQ(got[0].FindPointer("source", &source), B_OK);
    // Compared as the BControl part: a void pointer keeps no type, and the address of a base can
    // differ from that of the whole object.
    EXPECT_EQ(source, static_cast<BControl*>(button));
    EXPECT_TRUE(got[0].HasInt64("when"));
    // The message was handled on the recorder's thread, not on the window's.
    EXPECT_EQ(recorder->Threads()[0], recorder->Thread());
}

TEST_F(BControlTest, ButtonInvokesOnlyForAReleaseInsideWhileEnabled)
{
    BWindow* window = Open();
    auto* button = new BButton(BRect(10, 10, 79, 29), "ok", "OK", new BMessage('okay'));
    button->SetTarget(recorder);
    window->AddChild(button);
    window->Show();

    // The button spans 10 to 79 and 10 to 29, which makes (69, 19) its last point and x = 70 the
    // first outside.
    struct Case {
        bool enabled;
        BPoint release;
        bool invokes;
    } cases[] = {
        {true, BPoint(69, 19), true},    // the far corner is inside
        {true, BPoint(70, 5), false},    // dragged off before release
        {false, BPoint(5, 5), false},
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        window->Lock();
        button->SetEnabled(c.enabled);
        window->Unlock();
        Send(window, button, InputMessages::MouseDown(BPoint(5, 5)));
        Send(window, button, InputMessages::MouseUp(c.release));
        // Both events must be dealt with before the next round changes the enabled state, or this
        // case would run under the wrong one.
        ASSERT_EQ(Settle(window), B_OK);
        expected += c.invokes ? 1 : 0;
        // Where nothing should be sent, expected stays at 1 and this check is met by the earlier
        // message; a late extra one is caught by the marker.
        EXPECT_EQ(recorder->WaitForCount(expected).size(), expected);
    }
    // A marker after the cases shows nothing more was sent.
    BMessenger(recorder).SendMessage('mark');
    std::vector<BMessage> got = recorder->WaitForCount(expected + 1);
    ASSERT_EQ(got.size(), expected + 1);
    // The marker is queued behind whatever the button sent. One message too many would take its
    // place at this position.
    EXPECT_EQ(got.back().what, static_cast<uint32>('mark'));
}

TEST_F(BControlTest, WithoutATargetAControlSendsToItsWindow)
{
    // Passes 'okay' on to the recorder, so its arrival there shows that the window received it;
    // other messages keep their normal handling.
    class Window : public BWindow {
    public:
        explicit Window(MessageRecorder* log) : BWindow(BRect(0, 0, 99, 99), "w", B_TITLED_WINDOW, 0), log(log) {}
        void MessageReceived(BMessage* message) override
        {
            if (message->what == 'okay')
                BMessenger(log).SendMessage('okay');
            else
                BWindow::MessageReceived(message);
        }
        MessageRecorder* log;
    };
    auto* window = new Window(recorder);
    // Made without Open(), so it is added by hand to the fixture's list of windows.
    windows.push_back(window);
    auto* button = new BButton(BRect(0, 0, 49, 19), "ok", "OK", new BMessage('okay'));
    window->AddChild(button);
    window->Show();
    Send(window, nullptr, InputMessages::KeyDown(" "));  // no focus yet: nothing
    ASSERT_EQ(Settle(window), B_OK);
    window->Lock();
    button->MakeFocus(true);
    window->Unlock();
    // Now that the button has the focus, Enter invokes it. The message takes two steps: button to
    // window, window to recorder.
    Send(window, nullptr, InputMessages::KeyDown("\n"));
    ASSERT_EQ(Settle(window), B_OK);
    EXPECT_EQ(recorder->WaitForCount(1).size(), 1u);
}

TEST_F(BControlTest, LabelValueAndEnabledChangesAreKept)
{
    BButton button(BRect(0, 0, 49, 19), "b", "Pause", new BMessage('pauz'));
    button.SetLabel("Play");
    button.SetMessage(new BMessage('play'));
    button.SetEnabled(false);
    EXPECT_STREQ(button.Label(), "Play");
    EXPECT_EQ(button.Command(), static_cast<uint32>('play'));
    EXPECT_FALSE(button.IsEnabled());
    EXPECT_NE(button.Invoke(), B_OK);  // no target and no window: nowhere to send
    // Without a message there is nothing to send, which is a different error from having nowhere
    // to send it.
    button.SetMessage(nullptr);
    EXPECT_EQ(button.Invoke(), B_BAD_VALUE);
}
