/*
 * Checks the scrub view without a screen: its construction, the selection and its band, key steps
 * and mouse clicks. Each test changes the view or sends it input under the fixture's window, lets
 * the window settle, and then reads the view's state, its recorded drawing operations or the
 * messages caught by the recorder. The window has its own thread, so the view is touched under the
 * window's lock, and the lock is given up before settling so that the thread can do its work.
 */
#include "window/ScrubView.h"

#include <optional>

#include <gtest/gtest.h>

#include "platform/interface/BButton.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/WindowTestKit.h"

using testkit::HeadlessTest;
using testkit::Send;
using testkit::Settle;

namespace {

constexpr rgb_color kBar = {130, 150, 180, 255};
constexpr rgb_color kLight = {155, 175, 205, 255};

// A window holding a scrub view whose bar is 300 pixels long (R - L = 300), range 1 to 900.
class ScrubViewTest : public HeadlessTest {
protected:
    // The base class is set up first because Open needs its surroundings. Both views are added
    // before Show, and the button exists to hold the focus in the click test.
    void SetUp() override
    {
        HeadlessTest::SetUp();
        window = Open();
        scrub = new ScrubView(BRect(0, 0, 312, 19), 1, 900, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM,
                              B_WILL_DRAW | B_NAVIGABLE | B_FRAME_EVENTS);
        scrub->SetHashMarks(B_HASH_MARKS_BOTTOM);
        scrub->SetHashMarkCount(10);
        scrub->SetLimitLabels("1", "900");
        scrub->SetKeyIncrementValue(1);
        scrub->SetSnoozeAmount(10000);
        other = new BButton(BRect(0, 100, 60, 120), "other", "Other", new BMessage('othr'));
        window->AddChild(scrub);
        window->AddChild(other);
        window->Show();
    }

    // The recorder stops before the base class takes down what it was started on top of.
    void TearDown() override
    {
        recorder->Stop();
        HeadlessTest::TearDown();
    }

    // The light fills of the last drawing: the selection band, if any.
    std::vector<BRect> Bands()
    {
        // Bands are told from other fills by colour alone, so kLight has to differ from the bar's
        // colour kBar.
        std::vector<BRect> bands;
        for (const DrawOp& op : scrub->DrawnOps()) {
            if (op.kind == DrawOp::kFillRect && op.color == kLight)
                bands.push_back(op.rect);
        }
        return bands;
    }

    // Sets a selection and waits until it is drawn. Invalidate is needed because a selection
    // change alone draws nothing, and Settle comes after Unlock since the window's thread needs
    // the lock to draw.
    void Redraw(int32 head, int32 tail)
    {
        window->Lock();
        scrub->SetSelection(head, tail);
        scrub->Invalidate();
        window->Unlock();
        ASSERT_EQ(Settle(window), B_OK);
    }

    BWindow* window = nullptr;
    ScrubView* scrub = nullptr;
    BButton* other = nullptr;
    // Started as the fixture is constructed, so it exists before SetUp opens the window.
    MessageRecorder* recorder = MessageRecorder::Start();
};

}  // namespace

TEST_F(ScrubViewTest, ConstructsAsTheTimelineSliderWithNoSelection)
{
    window->Lock();
    EXPECT_STREQ(scrub->Name(), "Scrub View");
    EXPECT_STREQ(scrub->Label(), "Playback Head");
    EXPECT_EQ(scrub->Message(), nullptr);
    EXPECT_EQ(scrub->Style(), B_BLOCK_THUMB);
    EXPECT_EQ(scrub->ResizingMode(), static_cast<uint32>(B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM));
    EXPECT_EQ(scrub->SelectionHead(), -1);
    EXPECT_EQ(scrub->SelectionTail(), -1);
    BRect bar = scrub->BarFrame();
    // The pixel positions in the other tests rest on this length: a 312 wide frame leaves 300 for
    // the bar.
    EXPECT_EQ(bar.right - bar.left, 300.0f);
    EXPECT_EQ(scrub->ValueForPoint(BPoint(bar.right, bar.top)), 900);
    window->Unlock();
}

// In and out are derived from head and tail by order, while head and tail keep what they were
// given. A -1 takes part as a plain number, so -1 and 5 give in -1 and out 5.
TEST_F(ScrubViewTest, InAndOutAreTheSmallerAndLargerEndInEitherOrder)
{
    struct Case {
        int32 head, tail, in, out;
    } cases[] = {{120, 100, 100, 120}, {100, 120, 100, 120}, {7, 7, 7, 7}, {-1, 5, -1, 5}};
    window->Lock();  // the window's thread draws it
    for (const Case& c : cases) {
        scrub->SetSelection(c.head, c.tail);
        EXPECT_EQ(scrub->InFrame(), c.in);
        EXPECT_EQ(scrub->OutFrame(), c.out);
        EXPECT_LE(scrub->InFrame(), scrub->OutFrame());
    }
    // Set one at a time, the ends are not swapped even when the head lies after the tail.
    scrub->SetSelectionHead(3);
    scrub->SetSelectionTail(2);
    EXPECT_EQ(scrub->SelectionHead(), 3);
    EXPECT_EQ(scrub->SelectionTail(), 2);
    window->Unlock();
}

TEST_F(ScrubViewTest, BandUsesTruncatedPositionsAndOnlyAppearsForFramesFromOne)
{
    // Expected offsets are frame * 300 / 900 with the fraction dropped: 13 gives 4.33 and so 4,
    // 450 gives 150 and 900 the full 300. Equal offsets still make a band, as a BRect includes
    // both of its edges.
    struct Case {
        int32 head, tail;
        std::optional<std::pair<float, float>> band;  // S - L and E - L
    } cases[] = {
        {10, 11, std::make_pair(3.0f, 3.0f)},   // 3.33 and 3.67 both truncate to 3
        {11, 10, std::make_pair(3.0f, 3.0f)},   // either order
        {10, 10, std::make_pair(3.0f, 3.0f)},   // one pixel wide
        {10, 13, std::make_pair(3.0f, 4.0f)},
        {450, 900, std::make_pair(150.0f, 300.0f)},
        {0, 5, std::nullopt},
        {5, 0, std::nullopt},
        {-1, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.head << ", " << c.tail);
        Redraw(c.head, c.tail);
        window->Lock();
        BRect bar = scrub->BarFrame();
        std::vector<BRect> bands = Bands();
        window->Unlock();
        if (!c.band) {
            EXPECT_TRUE(bands.empty());
            continue;
        }
        ASSERT_EQ(bands.size(), 1u);
        // The band leaves out two rows at the top of the bar frame and one at the bottom.
        EXPECT_EQ(bands[0], BRect(bar.left + c.band->first, bar.top + 2, bar.left + c.band->second,
                                  bar.bottom - 1));
    }
}

// With limits of -10 to 0 the right end is 0, which gives no scale to place a frame on. The
// selection 1 to 2 would otherwise qualify for a band.
TEST_F(ScrubViewTest, BarWithoutPositiveRightEndDrawsNoBand)
{
    window->Lock();
    scrub->SetLimits(-10, 0);
    scrub->SetSelection(1, 2);
    scrub->Invalidate();
    window->Unlock();
    ASSERT_EQ(Settle(window), B_OK);
    window->Lock();
    EXPECT_TRUE(Bands().empty());
    // Finding the bar's own fill proves that a drawing took place, so the empty band list is not
    // just the lack of one.
    bool barDrawn = false;
    for (const DrawOp& op : scrub->DrawnOps())
        barDrawn = barDrawn || (op.kind == DrawOp::kFillRect && op.color == kBar);
    EXPECT_TRUE(barDrawn);
    window->Unlock();
}

TEST_F(ScrubViewTest, SelectionChangesDoNotRedrawByThemselves)
{
    // Starts from a finished drawing without a band, so a band found later could come only from
    // the SetSelection below.
    Redraw(-1, -1);
    window->Lock();
    scrub->SetSelection(100, 200);
    window->Unlock();
    ASSERT_EQ(Settle(window), B_OK);
    window->Lock();
    EXPECT_TRUE(Bands().empty());
    window->Unlock();
}

TEST_F(ScrubViewTest, ArrowKeysStepByModifiersAndPlusAndUnderscoreGoNowhere)
{
    // Each case starts again from 100, so the expected values are one step away: 1 plain, 6 with
    // Control, 30 with Option. Keys that do not move the value must send no message either.
    struct Case {
        const char* key;
        uint32 held;
        int32 expected;
        bool notifies;
    } cases[] = {
        {"\x1c", 0, 99, true},
        {"\x1d", 0, 101, true},
        {"\x1c", B_CONTROL_KEY, 94, true},
        {"\x1d", B_CONTROL_KEY, 106, true},
        {"\x1c", B_OPTION_KEY, 70, true},
        {"\x1d", B_OPTION_KEY, 130, true},
        {"\x1c", B_CONTROL_KEY | B_OPTION_KEY, 94, true},  // Control wins
        {"+", 0, 100, false},
        {"_", B_CONTROL_KEY, 100, false},
        {"a", 0, 100, false},
    };
    window->Lock();
    scrub->SetMessage(new BMessage('scrb'));
    scrub->SetTarget(recorder);
    scrub->MakeFocus(true);
    window->Unlock();
    // The recorder's messages add up over the cases, so this is the running total expected so far.
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << static_cast<int>(c.key[0]) << " held " << c.held);
        window->Lock();
        scrub->SetValue(100);
        window->Unlock();
        // The held keys are given both to the display and in the key message, so the two agree
        // whichever one is asked.
        display.SetModifiers(c.held);
        Send(window, nullptr, InputMessages::KeyDown(c.key, c.held));
        ASSERT_EQ(Settle(window), B_OK);
        window->Lock();
        EXPECT_EQ(scrub->Value(), c.expected);
        window->Unlock();
        if (c.notifies)
            sent++;
        // For a case that sends nothing the total is unchanged, and the size check below then
        // catches an unwanted extra message.
        std::vector<BMessage> got = recorder->WaitForCount(sent);
        ASSERT_EQ(got.size(), sent);
        if (c.notifies) {
            EXPECT_EQ(got.back().what, static_cast<uint32>('scrb'));
            EXPECT_EQ(got.back().FindInt32("be:value"), c.expected);
        }
    }
    display.SetModifiers(0);
}

// The button takes the focus first, so that a disabled scrub view leaving it alone can be told
// from one that takes it.
TEST_F(ScrubViewTest, ClickTakesTheFocusWhenEnabledOnly)
{
    window->Lock();
    other->MakeFocus(true);
    scrub->SetEnabled(false);
    // Half way along the 300 pixel bar: 1 + 0.5 * 899 = 450.5, which is expected as 451 once the
    // view is enabled.
    BPoint onBar(scrub->BarFrame().left + 150, scrub->BarFrame().top + 3);
    window->Unlock();
    Send(window, scrub, InputMessages::MouseDown(onBar));
    Send(window, scrub, InputMessages::MouseUp(onBar));
    ASSERT_EQ(Settle(window), B_OK);
    window->Lock();
    EXPECT_TRUE(other->IsFocus());
    EXPECT_EQ(scrub->Value(), 1);  // a disabled slider does not move
    scrub->SetEnabled(true);
    window->Unlock();

    Send(window, scrub, InputMessages::MouseDown(onBar));
    Send(window, scrub, InputMessages::MouseUp(onBar));
    ASSERT_EQ(Settle(window), B_OK);
    window->Lock();
    EXPECT_TRUE(scrub->IsFocus());
    EXPECT_EQ(scrub->Value(), 451);  // the middle of 1 to 900
    EXPECT_EQ(scrub->SelectionHead(), -1);  // clicks never touch the selection
    window->Unlock();
}
