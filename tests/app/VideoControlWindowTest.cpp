// The video preferences window over a node whose parameter web the test changes: the view is
// rebuilt on every notice, keeps the selected tab, and empties when the node has no web.
#include "app/VideoControlWindow.h"

#include <gtest/gtest.h>

#include "platform/interface/BTabView.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/BMediaTheme.h"
#include "platform/media/BParameterWeb.h"
#include "tests/app/GroupsNode.h"
#include "tests/support/WindowTestKit.h"

using testkit::Settle;

namespace {

class VideoControlWindowTest : public testkit::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        node = new GroupsNode();
        ASSERT_EQ(roster->RegisterNode(node), B_OK);
        node->Publish(3);
        BParameterWeb* web = nullptr;
        ASSERT_EQ(roster->GetParameterWebFor(node->Node(), &web), B_OK);
        BView* view = BMediaTheme::ViewFor(web);
        window = new VideoControlWindow(view->Bounds().OffsetByCopy(40, 40), view, node->Node());
        roster->StartWatching(BMessenger(window), node->Node(), B_MEDIA_WEB_CHANGED);
        window->Show();
    }

    void TearDown() override
    {
        roster->StopWatching(BMessenger(window));
        window->Lock();
        window->Quit();
        roster->ReleaseNode(node->Node());
        HeadlessTest::TearDown();
    }

    // The tab view shown now, window locked; null when the window has no tab view.
    BTabView* Tabs() const { return dynamic_cast<BTabView*>(window->ParameterView()); }

    BMediaRoster* roster = BMediaRoster::Roster();
    GroupsNode* node = nullptr;
    VideoControlWindow* window = nullptr;
};

}  // namespace

TEST_F(VideoControlWindowTest, ARebuildKeepsTheSelectedTabWhileTheNewWebHasIt)
{
    struct Case {
        int32 selected;
        int32 groupsAfter;
        int32 selectedAfter;
    } cases[] = {{2, 3, 2}, {0, 3, 0}, {1, 2, 1}, {2, 1, 0}, {0, 4, 0}};
    for (const Case& c : cases) {
        node->Publish(3);
        ASSERT_EQ(Settle(window), B_OK);
        window->Lock();
        ASSERT_NE(Tabs(), nullptr);
        Tabs()->Select(c.selected);
        window->Unlock();
        node->Publish(c.groupsAfter);
        ASSERT_EQ(Settle(window), B_OK);
        window->Lock();
        ASSERT_NE(Tabs(), nullptr);
        EXPECT_EQ(Tabs()->CountTabs(), c.groupsAfter) << c.selected;
        EXPECT_EQ(Tabs()->Selection(), c.selectedAfter) << c.selected << " " << c.groupsAfter;
        // The one view the window holds is the new one.
        EXPECT_EQ(window->CountChildren(), 1);
        EXPECT_EQ(window->ChildAt(0), window->ParameterView());
        window->Unlock();
    }
}

TEST_F(VideoControlWindowTest, NoWebEmptiesTheWindowAndTheNextNoticeFillsItAgain)
{
    window->Lock();
    BRect frame = window->Frame();
    window->Unlock();
    node->Publish(0);
    ASSERT_EQ(Settle(window), B_OK);
    window->Lock();
    EXPECT_EQ(window->ParameterView(), nullptr);
    EXPECT_EQ(window->CountChildren(), 0);
    window->Unlock();
    // A second notice with still no web changes nothing.
    node->Publish(0);
    ASSERT_EQ(Settle(window), B_OK);
    node->Publish(2);
    ASSERT_EQ(Settle(window), B_OK);
    window->Lock();
    ASSERT_NE(Tabs(), nullptr);
    EXPECT_EQ(Tabs()->CountTabs(), 2);
    EXPECT_EQ(window->CountChildren(), 1);
    // The window keeps its size; it is not fitted to the new view.
    EXPECT_EQ(window->Frame(), frame);
    EXPECT_STREQ(window->Title(), "Video Preferences");
    window->Unlock();
}
