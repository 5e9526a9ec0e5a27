/*
 * Drives a BSlider with mouse and key events sent through its window, and checks both its value
 * and the messages it sends. The fixture gives the slider a range of 0 to 100 and two messages,
 * 'move' for changes during a drag and 'done' for a finished one, both sent to a recorder that
 * shows their order. The window's thread owns the slider, so tests lock the window around direct
 * calls and release it before waiting for events to be handled.
 */
#include "platform/interface/BSlider.h"

#include <gtest/gtest.h>

#include "tests/support/MessageRecorder.h"
#include "tests/support/WindowTestKit.h"

using testkit::HeadlessTest;
using testkit::Send;
using testkit::Settle;

namespace {

class BSliderTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        window = Open();
        // Bar from x 6 to x 206: 200 pixels for the values 0 to 100.
        slider = new BSlider(BRect(10, 10, 222, 29), "slider", "Level", new BMessage('done'), 0, 100);
        // A code of its own keeps changes during a drag apart from the final message.
        slider->SetModificationMessage(new BMessage('move'));
        slider->SetTarget(recorder);
        slider->SetLimitLabels("0", "100");
        window->AddChild(slider);
        window->Show();
    }

    void TearDown() override
    {
        // The window goes first, because the slider in it still targets the recorder.
        HeadlessTest::TearDown();
        recorder->Stop();
    }

    // Turns a value into a point on the bar, in the slider's coordinates: 35 gives 6 + 200 * 35 /
    // 100 = 76. Dividing by 100 is right only for the fixture's range. It takes the window's lock
    // itself.
    BPoint AtValue(int32 value)
    {
        window->Lock();
        BRect bar = slider->BarFrame();
        window->Unlock();
        return BPoint(bar.left + bar.Width() * value / 100, bar.top + 2);
    }

    BWindow* window = nullptr;
    BSlider* slider = nullptr;
    MessageRecorder* recorder = MessageRecorder::Start();
};

}  // namespace

TEST_F(BSliderTest, DragSendsTheModificationMessageOnEveryChangeAndTheMessageOnRelease)
{
    // The press alone moves the value from 0 to 10, which is the first 'move'.
    Send(window, slider, InputMessages::MouseDown(AtValue(10)));
    Send(window, slider, InputMessages::MouseMoved(AtValue(20)));
    Send(window, slider, InputMessages::MouseMoved(AtValue(20)));  // no change, no message
    Send(window, slider, InputMessages::MouseMoved(AtValue(35)));
    Send(window, slider, InputMessages::MouseUp(AtValue(35)));
    std::vector<BMessage> got = recorder->WaitForCount(4);
    ASSERT_EQ(got.size(), 4u);
    // The repeated move to 20 leaves no trace: three changes and one release make four messages,
    // and the release repeats the last value.
    uint32 codes[] = {'move', 'move', 'move', 'done'};
    int32 values[] = {10, 20, 35, 35};
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].what, codes[i]) << i;
        EXPECT_EQ(got[i].FindInt32("be:value"), values[i]) << i;
    }
    window->Lock();
    EXPECT_EQ(slider->Value(), 35);
    window->Unlock();
}

TEST_F(BSliderTest, MovesWithoutAPressDoNothing)
{
    Send(window, slider, InputMessages::MouseMoved(AtValue(50)));
    ASSERT_EQ(Settle(window), B_OK);
    window->Lock();
    // The slider starts at its minimum, so 0 means that the move to 50 had no effect.
    EXPECT_EQ(slider->Value(), 0);
    window->Unlock();
}

TEST_F(BSliderTest, ValueForPointRoundsAndClampsToTheRange)
{
    window->Lock();
    BRect bar = slider->BarFrame();
    // 200 pixels for 100 steps is two pixels a step: 4 pixels from the left give 2, and 100 give
    // 50. Points 50 pixels beyond either end stay at 0 or 100.
    struct Case {
        float x;
        int32 value;
    } cases[] = {{bar.left, 0}, {bar.right, 100}, {bar.left - 50, 0}, {bar.right + 50, 100},
                 {bar.left + 4, 2}, {bar.left + 100, 50}};
    for (const Case& c : cases)
        EXPECT_EQ(slider->ValueForPoint(BPoint(c.x, bar.top)), c.value) << c.x;
    // Setting a value directly is held to the range as well, not only a point under the mouse.
    slider->SetValue(500);
    EXPECT_EQ(slider->Value(), 100);
    slider->SetValue(-4);
    EXPECT_EQ(slider->Value(), 0);
    window->Unlock();
}

TEST_F(BSliderTest, ArrowKeysMoveByTheKeyIncrementAndInvoke)
{
    window->Lock();
    slider->SetKeyIncrementValue(7);
    slider->SetValue(50);
    // Key events are sent to the window without naming a view, so the slider needs the focus to
    // get them.
    slider->MakeFocus(true);
    window->Unlock();
    // One step up and two down: 50 becomes 57, then 50, then 43. Each press sends the final
    // message, not the one for a drag.
    Send(window, nullptr, InputMessages::KeyDown("\x1d"));
    Send(window, nullptr, InputMessages::KeyDown("\x1c"));
    Send(window, nullptr, InputMessages::KeyDown("\x1c"));
    std::vector<BMessage> got = recorder->WaitForCount(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].FindInt32("be:value"), 57);
    EXPECT_EQ(got[2].FindInt32("be:value"), 43);
    EXPECT_EQ(got[2].what, static_cast<uint32>('done'));
}

TEST_F(BSliderTest, DisabledSliderIgnoresMouseAndKeys)
{
    window->Lock();
    // Given the focus before it is disabled, so an ignored key is due to the disabled state and
    // not to a missing focus.
    slider->MakeFocus(true);
    slider->SetEnabled(false);
    window->Unlock();
    Send(window, slider, InputMessages::MouseDown(AtValue(40)));
    Send(window, slider, InputMessages::MouseUp(AtValue(40)));
    Send(window, nullptr, InputMessages::KeyDown("\x1d"));
    ASSERT_EQ(Settle(window), B_OK);
    window->Lock();
    EXPECT_EQ(slider->Value(), 0);
    window->Unlock();
    // Neither 'move' nor 'done' may have been sent, which the value alone would not show.
    EXPECT_TRUE(recorder->History().empty());
}

TEST_F(BSliderTest, SettingsAreKeptAndTheSnoozeAmountIsBounded)
{
    window->Lock();
    slider->SetHashMarks(B_HASH_MARKS_BOTTOM);
    slider->SetHashMarkCount(10);
    slider->SetStyle(B_TRIANGLE_THUMB);
    slider->SetBarColor(make_color(1, 2, 3));
    EXPECT_EQ(slider->HashMarks(), B_HASH_MARKS_BOTTOM);
    EXPECT_EQ(slider->HashMarkCount(), 10);
    EXPECT_EQ(slider->Style(), B_TRIANGLE_THUMB);
    EXPECT_EQ(slider->BarColor(), make_color(1, 2, 3));
    EXPECT_STREQ(slider->MinLimitLabel(), "0");
    EXPECT_STREQ(slider->MaxLimitLabel(), "100");
    slider->SetSnoozeAmount(10000);
    EXPECT_EQ(slider->SnoozeAmount(), 10000);
    // Below the lower bound, so 5000 is kept in its place; 10000 above was left as it was.
    slider->SetSnoozeAmount(1);
    EXPECT_EQ(slider->SnoozeAmount(), 5000);
    // Attached, it took the height its label, bar, thumb and limit labels need.
    EXPECT_GT(slider->Bounds().Height(), 19.0f);
    // Only the height adapts: left and right stay as constructed, while the 19 from top 10 to
    // bottom 29 has grown.
    EXPECT_EQ(slider->Frame().left, 10.0f);
    EXPECT_EQ(slider->Frame().right, 222.0f);
    window->Unlock();
}
