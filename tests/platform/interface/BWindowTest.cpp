/*
 * Checks how a window lays out its children, limits its size, routes input, answers a close
 * request and draws, all without a real screen. Tests build a view tree, show the window, then
 * either call it directly under its lock or send it the messages a screen would send. Sent
 * messages are handled later on the window's thread, so a test waits with Settle or for a recorder
 * count before it checks. Views and windows that override hooks report what they saw, in places
 * with the thread id, so the test can compare it with the window's thread.
 */
#include "platform/interface/BWindow.h"

#include <gtest/gtest.h>

#include "platform/interface/BTab.h"
#include "platform/interface/BTabView.h"
#include "platform/interface/BView.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/WindowTestKit.h"

using testkit::HeadlessTest;
using testkit::Send;
using testkit::Settle;

namespace {

// A view that reports its hooks, with the thread they ran on.
class KeyView : public BView {
public:
    KeyView(BRect frame, MessageRecorder* log) : BView(frame, "keys", B_FOLLOW_NONE, B_WILL_DRAW), log(log) {}
    void KeyDown(const char* bytes, int32 numBytes) override
    {
        BMessage seen('keyd');
        // The bytes come with a length, so they are copied by that length first; the copy gives
        // AddString a terminated string.
        seen.AddString("bytes", std::string(bytes, numBytes).c_str());
        seen.AddInt32("thread", find_thread(nullptr));
        BMessenger(log).SendMessage(&seen);
    }
    void MouseDown(BPoint where) override
    {
        BMessage seen('mdwn');
        seen.AddFloat("x", where.x);
        seen.AddFloat("y", where.y);
        BMessenger(log).SendMessage(&seen);
    }
    MessageRecorder* log;
};

class BWindowTest : public HeadlessTest {
protected:
    void TearDown() override
    {
        HeadlessTest::TearDown();
        recorder->Stop();
    }

    MessageRecorder* recorder = MessageRecorder::Start();
};

}  // namespace

TEST_F(BWindowTest, ResizingMovesAndStretchesChildrenByTheirResizingModes)
{
    BWindow* window = Open(BRect(0, 0, 399, 299));
    // Each child starts at the same frame, 50 by 20 pixels since the edges are inclusive. A
    // centred mode moves by half the growth: 100 becomes 150 across, or 130 down. Following both
    // sides keeps the near edge and moves the far one, so 149 becomes 249.
    struct Case {
        uint32 mode;
        BRect after;  // the window grows by 100 by 60
    } cases[] = {
        {B_FOLLOW_NONE, BRect(100, 100, 149, 119)},
        {B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(100, 100, 149, 119)},
        {B_FOLLOW_RIGHT | B_FOLLOW_TOP, BRect(200, 100, 249, 119)},
        {B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, BRect(100, 100, 249, 119)},
        {B_FOLLOW_H_CENTER | B_FOLLOW_BOTTOM, BRect(150, 160, 199, 179)},
        {B_FOLLOW_LEFT | B_FOLLOW_TOP_BOTTOM, BRect(100, 100, 149, 179)},
        {B_FOLLOW_ALL, BRect(100, 100, 249, 179)},
        {B_FOLLOW_LEFT | B_FOLLOW_V_CENTER, BRect(100, 130, 149, 149)},
    };
    std::vector<BView*> views;
    for (const Case& c : cases) {
        views.push_back(new BView(BRect(100, 100, 149, 119), "v", c.mode, 0));
        window->AddChild(views.back());
    }
    // A grandchild follows its own parent.
    auto* inner = new BView(BRect(0, 0, 9, 9), "inner", B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, 0);
    views[6]->AddChild(inner);  // the one that follows all sides
    window->Show();
    window->Lock();
    // The frames are read under the same lock, so the new layout has to be in place when ResizeBy
    // returns.
    window->ResizeBy(100, 60);
    for (size_t i = 0; i < views.size(); i++)
        EXPECT_EQ(views[i]->Frame(), cases[i].after) << "case " << i;
    // Its parent grew by 100 and 60, so a child that follows right and bottom moves from 0, 0 to
    // 100, 60 in the parent's coordinates and keeps its size.
    EXPECT_EQ(inner->Frame(), BRect(100, 60, 109, 69));
    window->Unlock();
}

TEST_F(BWindowTest, SizeLimitsBoundResizingFromTheModelAndTheScreen)
{
    BWindow* window = Open(BRect(0, 0, 399, 299));
    window->Show();
    window->Lock();
    // The order is minimum width, maximum width, minimum height, maximum height. The width of 399
    // already lies between 359 and 1000 and stays; the height of 299 is below 462 and is raised at
    // once.
    window->SetSizeLimits(359, 1000, 462, 2000);
    float minW, maxW, minH, maxH;
    window->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ(minW, 359);
    EXPECT_EQ(maxH, 2000);
    EXPECT_EQ(window->Bounds(), BRect(0, 0, 399, 462));  // grown to the minimum height
    window->Unlock();
    // A size reported by the screen is held to the same limits: 100 by 100 ends as 359 by 462.
    Send(window, window, InputMessages::WindowResized(100, 100));
    ASSERT_EQ(Settle(window), B_OK);
    window->Lock();
    EXPECT_EQ(window->Bounds(), BRect(0, 0, 359, 462));
    window->Unlock();
}

TEST_F(BWindowTest, KeysGoToTheFocusViewOnTheWindowsThreadAndMouseToTheViewNamed)
{
    BWindow* window = Open();
    auto* view = new KeyView(BRect(10, 10, 59, 59), recorder);
    window->AddChild(view);
    window->Show();
    Send(window, nullptr, InputMessages::KeyDown("a"));  // no focus: dropped
    // The first key must be handled while nothing has the focus. Without this wait it could still
    // be queued when the view takes the focus, and would then be recorded ahead of "k".
    ASSERT_EQ(Settle(window), B_OK);
    window->Lock();
    view->MakeFocus(true);
    EXPECT_EQ(window->CurrentFocus(), view);
    window->Unlock();
    Send(window, nullptr, InputMessages::KeyDown("k"));
    Send(window, view, InputMessages::MouseDown(BPoint(3, 4)));
    std::vector<BMessage> got = recorder->WaitForCount(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_STREQ(got[0].FindString("bytes"), "k");
    EXPECT_EQ(got[0].FindInt32("thread"), window->Thread());
    EXPECT_EQ(got[1].FindFloat("x"), 3.0f);
    EXPECT_EQ(got[1].FindFloat("y"), 4.0f);

    // Removing the focus view takes the focus away with it.
    window->Lock();
    window->RemoveChild(view);
    EXPECT_EQ(window->CurrentFocus(), nullptr);
    window->Unlock();
    // A removed view no longer belongs to the window, so the test deletes it.
    delete view;
}

TEST_F(BWindowTest, CloseBoxAsksQuitRequestedOnTheWindowsThread)
{
    class Window : public BWindow {
    public:
        explicit Window(MessageRecorder* log) : BWindow(BRect(0, 0, 99, 99), "w", B_TITLED_WINDOW, 0), log(log) {}
        bool QuitRequested() override
        {
            BMessage asked('askd');
            asked.AddInt32("thread", find_thread(nullptr));
            // Both ids travel in one message, so the test can compare the thread that ran the hook
            // with the window's own without keeping state in the window.
            asked.AddInt32("window", Thread());
            BMessenger(log).SendMessage(&asked);
            return false;  // stays open
        }
        MessageRecorder* log;
    };
    auto* window = new Window(recorder);
    // This window is not made by Open, so the test adds it to the fixture's list itself.
    windows.push_back(window);
    window->Show();
    Send(window, window, BMessage(B_QUIT_REQUESTED));
    std::vector<BMessage> got = recorder->WaitForCount(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].FindInt32("thread"), got[0].FindInt32("window"));
    EXPECT_EQ(Settle(window), B_OK);  // still running
}

TEST_F(BWindowTest, DrawRunsOnTheWindowsThreadAndRecordsWhatItDrew)
{
    class Painted : public BView {
    public:
        Painted() : BView(BRect(0, 0, 19, 19), "p", B_FOLLOW_NONE, B_WILL_DRAW) {}
        void Draw(BRect) override
        {
            draws++;
            SetHighColor(255, 0, 0);
            FillRect(BRect(1, 1, 5, 5));
        }
        // Written by Draw on the window's thread and read by the test with the window locked.
        int draws = 0;
    };
    BWindow* window = Open();
    auto* view = new Painted();
    window->AddChild(view);
    window->Show();
    ASSERT_EQ(Settle(window), B_OK);
    window->Lock();
    // The number of draws on first showing is not fixed here, so the later check is relative to
    // this count.
    int first = view->draws;
    // One op for the two calls in Draw: the colour is stored with the filled rectangle and is not
    // an entry of its own.
    ASSERT_EQ(view->DrawnOps().size(), 1u);
    EXPECT_EQ(view->DrawnOps()[0].rect, BRect(1, 1, 5, 5));
    EXPECT_EQ(view->DrawnOps()[0].color, make_color(255, 0, 0));
    view->Invalidate();
    window->Unlock();
    ASSERT_EQ(Settle(window), B_OK);  // drawn from another thread's Invalidate too
    window->Lock();
    EXPECT_EQ(view->draws, first + 1);
    EXPECT_EQ(view->DrawnOps().size(), 1u);  // Draw replaces the record
    window->Unlock();
}

TEST_F(BWindowTest, TabViewSelectsByIndexAndShowsOnlyTheSelectedView)
{
    BWindow* window = Open();
    auto* tabs = new BTabView(BRect(0, 0, 299, 199), "tabs");
    auto* a = new BView(BRect(0, 0, 99, 99), "Video", B_FOLLOW_NONE, 0);
    auto* b = new BView(BRect(0, 0, 99, 99), "Audio", B_FOLLOW_NONE, 0);
    auto* c = new BView(BRect(0, 0, 99, 99), "Other", B_FOLLOW_NONE, 0);
    tabs->AddTab(a);
    tabs->AddTab(b);
    // The first two tabs are added without a BTab and take their label from the view's name, as
    // the check for "Audio" shows. This one is given its tab by the caller.
    tabs->AddTab(c, new BTab());
    window->AddChild(tabs);
    window->Show();
    window->Lock();
    EXPECT_EQ(tabs->CountTabs(), 3);
    EXPECT_EQ(tabs->Selection(), 0);
    EXPECT_STREQ(tabs->TabAt(1)->Label(), "Audio");
    window->Unlock();
    Send(window, tabs, InputMessages::TabChosen(2));
    Send(window, tabs, InputMessages::TabChosen(7));  // out of range: nothing
    ASSERT_EQ(Settle(window), B_OK);
    window->Lock();
    EXPECT_EQ(tabs->Selection(), 2);
    EXPECT_TRUE(a->IsHidden());
    EXPECT_FALSE(c->IsHidden());
    EXPECT_TRUE(tabs->TabAt(2)->IsSelected());
    window->Unlock();
}
