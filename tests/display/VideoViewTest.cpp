/*
 * Checks when a view asks its window for a picture: the first exposure asks, later ones add
 * nothing until the dirty flag is cleared, and a view without a window neither asks nor becomes
 * dirty. The test window counts the requests, and the fixture lets it handle its messages before
 * the count is read.
 */
#include "display/VideoView.h"

#include <gtest/gtest.h>

#include "tests/support/PictureWindow.h"
#include "tests/support/WindowTestKit.h"

using testkit::Settle;

namespace {

class VideoViewTest : public testkit::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        window = new PictureWindow(BRect(10, 10, 329, 249));
        windows.push_back(window);
        view = new VideoView(window->Bounds(), "Video View", B_FOLLOW_ALL, B_WILL_DRAW);
        window->AddChild(view);
    }

    // Every message sent before, and what handling them posted, has been handled.
    void SettleTwice()
    {
        ASSERT_EQ(Settle(window), B_OK);
        ASSERT_EQ(Settle(window), B_OK);
    }

    void Expose()
    {
        window->Lock();
        view->Invalidate();
        // The lock has to be given up before settling, or the window's thread could not handle the
        // update.
        window->Unlock();
        SettleTwice();
    }

    PictureWindow* window = nullptr;
    VideoView* view = nullptr;
};

}  // namespace

TEST_F(VideoViewTest, AnExposedViewAsksOnceUntilAFrameIsDrawn)
{
    window->Show();
    SettleTwice();
    EXPECT_EQ(window->requests.load(), 1) << "the first exposure asks for a picture";
    for (int i = 0; i < 3; i++)
        Expose();
    EXPECT_EQ(window->requests.load(), 1) << "exposures before a frame is drawn ask nothing more";

    window->Lock();
    EXPECT_TRUE(view->IsDirty());
    EXPECT_EQ(view->Picture(), nullptr) << "the view never draws by itself";
    EXPECT_TRUE(view->DrawnOps().empty());
    view->SetDirty(false);  // what drawing a frame does
    window->Unlock();
    Expose();
    EXPECT_EQ(window->requests.load(), 2) << "after a frame, an exposure asks again";
}

TEST_F(VideoViewTest, AViewOutsideAWindowAsksNothing)
{
    VideoView loose(BRect(0, 0, 9, 9), "Video View", B_FOLLOW_NONE, B_WILL_DRAW);
    // Called directly, since there is no window whose update would do it.
    loose.Draw(loose.Bounds());
    EXPECT_FALSE(loose.IsDirty()) << "nobody was asked, so nothing is awaited";
}
