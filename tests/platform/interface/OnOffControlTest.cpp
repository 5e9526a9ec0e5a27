// Check boxes and radio buttons: the two on/off controls the media theme uses.
#include "platform/interface/BCheckBox.h"
#include "platform/interface/BRadioButton.h"

#include <gtest/gtest.h>

#include "tests/support/MessageRecorder.h"
#include "tests/support/WindowTestKit.h"

using testkit::HeadlessTest;
using testkit::Send;
using testkit::Settle;

namespace {

// One check box and two groups of three radio buttons share a single recorder, so the order of
// messages from different controls can be checked as well as their number.
class OnOffControlTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        window = Open();
        box = new BCheckBox(BRect(10, 10, 150, 28), "box", "Frame stamp", new BMessage('chek'));
        box->SetTarget(recorder);
        window->AddChild(box);
        // Two sets: the radio buttons of one parent are one set.
        for (int32 set = 0; set < 2; set++) {
            // The first parent spans 40 to 110 and the second 120 to 190, so the sets do not
            // overlap.
            BView* parent = new BView(BRect(10, 40 + set * 80, 200, 110 + set * 80), "set", 0, 0);
            for (int32 i = 0; i < 3; i++) {
                // All six buttons send the same code, so the set and item numbers are what tells
                // the sender apart.
                BMessage* message = new BMessage('pick');
                message->AddInt32("set", set);
                message->AddInt32("item", i);
                radios[set][i] = new BRadioButton(BRect(0, i * 20, 180, i * 20 + 18), "radio",
                                                  "Choice", message);
                radios[set][i]->SetTarget(recorder);
                parent->AddChild(radios[set][i]);
            }
            window->AddChild(parent);
        }
        window->Show();
    }

    void TearDown() override
    {
        HeadlessTest::TearDown();
        recorder->Stop();
    }

    void Click(BView* view, BPoint where = BPoint(4, 4))
    {
        // The point is in the view's own coordinates, and both messages are only queued here;
        // callers wait before they check the outcome.
        Send(window, view, InputMessages::MouseDown(where));
        Send(window, view, InputMessages::MouseUp(where));
    }

    // The values of both sets, as digits: "100010".
    std::string RadioValues()
    {
        // The first three digits are the first set. Nothing is waited for here, so clicks must
        // have been handled before the call.
        std::string values;
        window->Lock();
        for (auto& set : radios)
            for (BRadioButton* radio : set)
                values += radio->Value() != 0 ? '1' : '0';
        window->Unlock();
        return values;
    }

    BWindow* window = nullptr;
    BCheckBox* box = nullptr;
    BRadioButton* radios[2][3] = {};
    MessageRecorder* recorder = MessageRecorder::Start();
};

}  // namespace

TEST_F(OnOffControlTest, CheckBoxTurnsOverOnClickAndSpaceAndInvokesEachTime)
{
    Click(box);
    Click(box);
    window->Lock();
    box->MakeFocus(true);
    window->Unlock();
    Send(window, nullptr, InputMessages::KeyDown(" "));
    std::vector<BMessage> got = recorder->WaitForCount(3);
    ASSERT_EQ(got.size(), 3u);
    // The box starts off: the first click gives 1, the second 0 and the space key 1.
    int32 values[] = {1, 0, 1};
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].what, static_cast<uint32>('chek')) << i;
        EXPECT_EQ(got[i].FindInt32("be:value"), values[i]) << i;
    }
}

TEST_F(OnOffControlTest, ReleaseOutsideOrADisabledControlChangesNothing)
{
    Send(window, box, InputMessages::MouseDown(BPoint(4, 4)));
    // The box is 141 pixels wide, so x = 400 is well outside it and the press ends without a
    // change.
    Send(window, box, InputMessages::MouseUp(BPoint(400, 4)));
    window->Lock();
    box->SetEnabled(false);
    radios[0][1]->SetEnabled(false);
    window->Unlock();
    Click(box);
    Click(radios[0][1]);
    // That no message came can be told only once the window has handled everything sent to it.
    ASSERT_EQ(Settle(window), B_OK);
    window->Lock();
    EXPECT_EQ(box->Value(), 0);
    window->Unlock();
    EXPECT_EQ(RadioValues(), "000000");
    EXPECT_TRUE(recorder->History().empty());
}

TEST_F(OnOffControlTest, ARadioButtonTurnsOffTheOthersOfItsSetOnly)
{
    Click(radios[0][0]);
    Click(radios[1][2]);
    Click(radios[0][1]);
    Click(radios[0][1]);  // already on: not invoked again
    std::vector<BMessage> got = recorder->WaitForCount(3);
    // Three messages may be there before the fourth click is handled. Settling and then reading
    // the history again makes sure that click added none.
    ASSERT_EQ(Settle(window), B_OK);
    EXPECT_EQ(RadioValues(), "010001");
    got = recorder->History();
    ASSERT_EQ(got.size(), 3u);
    int32 items[] = {0, 2, 1};
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].FindInt32("item"), items[i]) << i;
        EXPECT_EQ(got[i].FindInt32("be:value"), 1) << i;
    }
    // Set from code, the set follows too, and nothing is sent.
    window->Lock();
    // The last set had its third button on, so "001" becomes "100" while the first set keeps
    // "010".
    radios[1][0]->SetValue(1);
    window->Unlock();
    EXPECT_EQ(RadioValues(), "010100");
    EXPECT_EQ(recorder->History().size(), 3u);
}
