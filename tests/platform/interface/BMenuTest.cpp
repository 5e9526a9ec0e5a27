/*
 * Checks menus from the choice of an item to the arrival of its message. The fixture builds a
 * window with a bar, a File menu and two items; a test then sends the window a menu choice or a
 * key press and waits at a recorder for the result. An item's message goes to its target or,
 * without one, to the window of its menu bar. Tests that touch the attached menu tree lock the
 * window, because its thread uses the same objects.
 */
#include "platform/interface/BMenu.h"

#include <gtest/gtest.h>

#include "platform/interface/BMenuBar.h"
#include "platform/interface/BMenuItem.h"
#include "platform/interface/BSeparatorItem.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/WindowTestKit.h"

using testkit::HeadlessTest;
using testkit::Send;
using testkit::Settle;

namespace {

// Answers every message it gets, so a reply handler has something to receive.
class Answerer : public BLooper {
public:
    // Starts its own thread, so it can be a target as soon as it exists.
    Answerer() : BLooper("answerer") { Run(); }
    void MessageReceived(BMessage* message) override
    {
        BMessage reply('rply');
        // Hands the code of the question back, which lets the receiver of the reply tell which
        // message was answered.
        reply.AddInt32("asked", static_cast<int32>(message->what));
        message->SendReply(&reply);
    }
};

class BMenuTest : public HeadlessTest {
protected:
    // The tree is complete before the bar joins the window and the window is shown, so this needs
    // no lock; later changes do.
    void SetUp() override
    {
        HeadlessTest::SetUp();
        window = Open();
        // The empty frame is enough, as the bar gets its place and size from the window it is
        // added to.
        bar = new BMenuBar(BRect(), "menu bar");
        file = new BMenu("File");
        capture = new BMenuItem("Start Capture", new BMessage('capt'), 'R');
        file->AddItem(capture);
        file->AddSeparatorItem();
        quit = new BMenuItem("Quit", new BMessage(B_QUIT_REQUESTED), 'Q');
        file->AddItem(quit);
        bar->AddItem(file);
        window->AddChild(bar);
        window->Show();
    }

    void TearDown() override
    {
        // The window goes before the two loopers, since its items may still have them as targets.
        HeadlessTest::TearDown();
        recorder->Stop();
        answerer->Lock();
        // Quit() needs the lock just taken and deletes the looper, so nothing may use answerer
        // after this.
        answerer->Quit();
    }

    BWindow* window = nullptr;
    BMenuBar* bar = nullptr;
    BMenu* file = nullptr;
    BMenuItem* capture = nullptr;
    BMenuItem* quit = nullptr;
    MessageRecorder* recorder = MessageRecorder::Start();
    Answerer* answerer = new Answerer();
};

}  // namespace

TEST_F(BMenuTest, AChosenItemCarriesItsMessageToItsTargetAndTheReplyToItsHandler)
{
    auto* still = new BMenu("Still");
    auto* png = new BMenuItem("PNG image", new BMessage('extr'));
    png->SetTarget(answerer);
    // The answer goes here and not to the window that sent the message; the recorder only ever
    // sees the reply, not 'extr' itself.
    png->SetHandlerForReply(recorder);
    still->AddItem(png);
    window->Lock();
    file->AddItem(still);
    window->Unlock();

    // The window is told just an id and has to find the item two menus down, in Still inside File.
    Send(window, window, InputMessages::MenuItemChosen(png->Id()));
    std::vector<BMessage> got = recorder->WaitForCount(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, static_cast<uint32>('rply'));
    EXPECT_EQ(got[0].FindInt32("asked"), static_cast<int32>('extr'));
}

TEST_F(BMenuTest, ShortcutsWithTheCommandKeyInvokeEnabledItemsOnly)
{
    capture->SetTarget(recorder);
    // The key arrives as a lower-case "r" and still matches the item's 'R'.
    Send(window, nullptr, InputMessages::KeyDown("r", B_COMMAND_KEY | B_CONTROL_KEY));
    ASSERT_EQ(recorder->WaitForCount(1).size(), 1u);

    window->Lock();
    capture->SetEnabled(false);
    window->Unlock();
    // From here on three attempts must send nothing: the shortcut of a disabled item, the bare
    // key, and a direct choice of the disabled item.
    Send(window, nullptr, InputMessages::KeyDown("r", B_COMMAND_KEY | B_CONTROL_KEY));
    Send(window, nullptr, InputMessages::KeyDown("r"));  // without the command key: no shortcut
    Send(window, window, InputMessages::MenuItemChosen(capture->Id()));
    ASSERT_EQ(Settle(window), B_OK);
    BMessenger(recorder).SendMessage('mark');
    std::vector<BMessage> got = recorder->WaitForCount(2);
    // Exactly 'capt' and then the marker: a message from one of the three attempts would have been
    // queued ahead of 'mark'.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].what, static_cast<uint32>('capt'));
    EXPECT_EQ(got[1].what, static_cast<uint32>('mark'));
}

// The item's message reaches the window after whatever was queued with the choice, so the
// test waits for the window to say so, through a looper that outlives it.
TEST_F(BMenuTest, WithoutATargetAnItemSendsToTheWindowOfItsMenuBar)
{
    // Reports the quit request instead of acting on it.
    class Window : public BWindow {
    public:
        explicit Window(BMessenger observer)
            : BWindow(BRect(0, 0, 99, 99), "w", B_TITLED_WINDOW, 0), observer(observer)
        {
        }
        bool QuitRequested() override
        {
            observer.SendMessage('qreq');
            // Refuses to quit, so the window is still there for the fixture to close.
            return false;
        }
        BMessenger observer;
    };
    auto* other = new Window(BMessenger(recorder));
    windows.push_back(other);
    auto* menuBar = new BMenuBar(BRect(), "bar");
    auto* menu = new BMenu("File");
    auto* item = new BMenuItem("Quit", new BMessage(B_QUIT_REQUESTED), 'Q');
    menu->AddItem(item);
    menuBar->AddItem(menu);
    other->AddChild(menuBar);
    other->Show();
    // The item has no target, so B_QUIT_REQUESTED goes to the window, whose handling of it calls
    // QuitRequested and so sends 'qreq'.
    Send(other, other, InputMessages::MenuItemChosen(item->Id()));
    std::vector<BMessage> got = recorder->WaitForCount(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, static_cast<uint32>('qreq'));
}

TEST_F(BMenuTest, MarkingEnablingAndRelabellingAreKeptAndReachTheWindow)
{
    window->Lock();
    uint32 before = bar->Revision();
    // Takes away a request left over from the setup; otherwise the check below could pass without
    // any of these changes.
    window->TakeSyncRequest();
    capture->SetLabel("Stop Capture");
    capture->SetMessage(new BMessage('tpac'));
    capture->SetMarked(true);
    quit->SetEnabled(false);
    EXPECT_STREQ(capture->Label(), "Stop Capture");
    EXPECT_EQ(capture->Command(), static_cast<uint32>('tpac'));
    EXPECT_TRUE(capture->IsMarked());
    EXPECT_FALSE(quit->IsEnabled());
    // The menu is searched by mark, then the bar by command and by label, which must look into the
    // File menu for both.
    EXPECT_EQ(file->FindMarked(), capture);
    EXPECT_EQ(bar->FindItem('tpac'), capture);
    EXPECT_EQ(bar->FindItem("Quit"), quit);
    EXPECT_GT(bar->Revision(), before);
    EXPECT_TRUE(window->TakeSyncRequest());  // the display server is told

    file->SetEnabled(false);
    EXPECT_FALSE(capture->IsEnabled());  // a disabled menu disables its items
    // The item's own flag was not touched: enabling the menu alone is enough to bring capture
    // back.
    file->SetEnabled(true);
    EXPECT_TRUE(capture->IsEnabled());
    window->Unlock();
}

// Works on a menu that is in no window, so no lock is needed.
TEST_F(BMenuTest, RadioMenusKeepOneMark)
{
    BMenu menu("Clip");
    menu.SetRadioMode(true);
    auto* a = new BMenuItem("a", new BMessage('a'));
    auto* b = new BMenuItem("b", new BMessage('b'));
    menu.AddItem(a);
    menu.AddItem(b);
    a->SetMarked(true);
    // Marking b has to clear a, with no call made on a.
    b->SetMarked(true);
    EXPECT_FALSE(a->IsMarked());
    EXPECT_EQ(menu.FindMarked(), b);
    EXPECT_EQ(menu.IndexOf(b), 1);
    // The cast picks the overload taking an index, as a bare 0 could also be a null pointer.
    // Removing hands the item back to the caller, hence the delete; b stays with the menu.
    EXPECT_EQ(menu.RemoveItem(int32(0)), a);
    delete a;
    EXPECT_EQ(menu.CountItems(), 1);
}

TEST_F(BMenuTest, MenuBarFitsTheWindowWidthAndOneLine)
{
    window->Lock();
    // The setup gave the bar an empty BRect, so this frame comes entirely from attaching it.
    EXPECT_EQ(bar->Frame(), BRect(0, 0, window->Bounds().right, BMenuBar::kFittingHeight));
    EXPECT_EQ(window->KeyMenuBar(), bar);
    window->Unlock();
}
