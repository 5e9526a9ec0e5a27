/*
 * Renders a scrub view in an on-screen window and compares the resulting pixels and values with
 * fixed expectations. The first test sets a selection, redraws and reads one row of the image for
 * each case. The second sends key presses through the robot and waits for the window to settle
 * before it reads the value. Both hold the window's lock while they touch the view and release it
 * before rendering or typing.
 */
#include "window/ScrubView.h"

#include <gtest/gtest.h>

#include "tests/support/QtTestKit.h"

using testkit::RecordingWindow;

namespace {

using ScrubViewOnScreen = testkit::QtTest;

constexpr rgb_color kBar = {130, 150, 180, 255};
constexpr rgb_color kLight = {155, 175, 205, 255};

}  // namespace

// The band on the pixels Qt shows: with a 300-pixel bar and 900 at its right end, frames 10
// and 11 both start at L + 3.
TEST_F(ScrubViewOnScreen, BandLiesOnTheTruncatedPixels)
{
    Scenario([&] {
        auto* window = new RecordingWindow(BRect(40, 40, 359, 139));
        auto* scrub = new ScrubView(BRect(0, 0, 312, 19), 1, 900, B_FOLLOW_LEFT | B_FOLLOW_TOP,
                                    B_WILL_DRAW | B_NAVIGABLE);
        scrub->MoveTo(4, 10);
        scrub->SetHashMarks(B_HASH_MARKS_BOTTOM);
        scrub->SetHashMarkCount(10);
        scrub->SetLimitLabels("1", "900");
        window->AddChild(scrub);
        window->Show();
        window->Lock();
        scrub->SetValue(900);  // the thumb out of the way, at the right end
        BRect bar = scrub->BarFrame();
        // BarFrame is in the view's own coordinates, so the view's origin is added to get a pixel
        // of the window image.
        int32 left = static_cast<int32>(scrub->Frame().left + bar.left);
        int32 row = static_cast<int32>(scrub->Frame().top + bar.top + 3);
        window->Unlock();

        // A frame sits at frame * 300 / 900 from L, cut to a whole pixel: 13 gives 4.33, hence 4,
        // and 30 gives 10. An end below frame 1 means no band.
        struct Case {
            int32 head, tail;
            int32 firstLight, lastLight;  // -1: no band
        } cases[] = {{10, 11, 3, 3}, {11, 10, 3, 3}, {10, 13, 3, 4}, {30, 30, 10, 10},
                     {0, 11, -1, -1}, {-1, -1, -1, -1}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.head << ", " << c.tail);
            window->Lock();
            scrub->SetSelection(c.head, c.tail);
            scrub->Invalidate();
            window->Unlock();
            RenderedImage image;
            ASSERT_EQ(robot->Render(window, &image), B_OK);
            // The bevel: grey then black along the top-left, as drawn.
            EXPECT_EQ(image.PixelAt(left, row), make_color(148, 146, 148));
            EXPECT_EQ(image.PixelAt(left + 1, row), make_color(0, 0, 0));
            // L and L + 1 belong to the bevel, so the scan starts at 2. Going on to 20 also shows
            // that no light pixel lies beyond the band.
            for (int32 dx = 2; dx <= 20; dx++) {
                bool light = c.firstLight >= 0 && dx >= c.firstLight && dx <= c.lastLight;
                EXPECT_EQ(image.PixelAt(left + dx, row), light ? kLight : kBar) << "L + " << dx;
            }
        }
        Close(window);
    });
}

TEST_F(ScrubViewOnScreen, CtrlAndAltArrowsFromTheKeyboardStepSixAndThirty)
{
    Scenario([&] {
        auto* window = new RecordingWindow(BRect(40, 40, 359, 139));
        auto* scrub = new ScrubView(BRect(4, 10, 316, 29), 1, 900, B_FOLLOW_LEFT | B_FOLLOW_TOP,
                                    B_WILL_DRAW | B_NAVIGABLE);
        scrub->SetMessage(new BMessage('scrb'));
        window->AddChild(scrub);
        window->Show();
        window->Lock();
        scrub->SetValue(100);
        scrub->MakeFocus(true);
        window->Unlock();
        // The value carries over from case to case: 100 - 6 = 94, 94 + 30 = 124, 124 - 6 = 118.
        // With both modifiers held the Control step applies, and plus leaves 118 as it is.
        struct Case {
            uint32 key, held;
            int32 value;
        } cases[] = {{B_LEFT_ARROW, B_CONTROL_KEY, 94}, {B_RIGHT_ARROW, B_OPTION_KEY, 124},
                     {B_LEFT_ARROW, B_CONTROL_KEY | B_OPTION_KEY, 118}, {'+', 0, 118}};
        for (const Case& c : cases) {
            ASSERT_EQ(robot->TypeKey(window, c.key, c.held), B_OK);
            ASSERT_EQ(testkit::Settle(window), B_OK);
            window->Lock();
            EXPECT_EQ(scrub->Value(), c.value) << c.key << " " << c.held;
            window->Unlock();
        }
        // One message for each of the three arrow presses.
        EXPECT_EQ(window->WaitFor(3).size(), 3u);
        Close(window);
    });
}
