/*
 * Drives a text control inside a headless window and checks its text, its message and its focus.
 * The fixture builds one focused field whose message goes to a recorder. Keys are sent to the
 * window with no view named, so they reach the field only through the focus. The window handles
 * them on its own thread, so the text is read after the window has settled and with the window
 * locked.
 */
#include "platform/interface/BTextControl.h"

#include <gtest/gtest.h>

#include "platform/app/BMessageFilter.h"
#include "platform/interface/BTextView.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/WindowTestKit.h"

using testkit::HeadlessTest;
using testkit::Send;
using testkit::Settle;

namespace {

class BTextControlTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        window = Open();
        field = new BTextControl(BRect(2, 2, 300, 24), "StatusView", nullptr, nullptr,
                                 new BMessage('ansr'));
        field->SetTarget(recorder);
        window->AddChild(field);
        window->Show();
        window->Lock();
        field->MakeFocus(true);
        window->Unlock();
    }

    void TearDown() override
    {
        HeadlessTest::TearDown();
        recorder->Stop();
    }

    void Type(const char* text)
    {
        // Sends one key-down for each byte, so a multi-byte character cannot be typed whole this
        // way; the case that needs one puts it in with SetText.
        for (const char* p = text; *p != '\0'; p++) {
            char key[2] = {*p, '\0'};
            Send(window, nullptr, InputMessages::KeyDown(key));
        }
    }

    std::string Text()
    {
        // The typed keys may still be queued, so wait for them before taking the lock; the
        // window's thread needs that lock to handle them.
        EXPECT_EQ(Settle(window), B_OK);
        window->Lock();
        std::string text = field->Text();
        window->Unlock();
        return text;
    }

    BWindow* window = nullptr;
    BTextControl* field = nullptr;
    MessageRecorder* recorder = MessageRecorder::Start();
};

filter_result SkipX(BMessage* message, BHandler** /*target*/, BMessageFilter* /*filter*/)
{
    return message->FindInt32("raw_char") == 'x' ? B_SKIP_MESSAGE : B_DISPATCH_MESSAGE;
}

}  // namespace

TEST_F(BTextControlTest, EnterSendsTheControlsMessageWithTheTextTyped)
{
    Type("ab");
    Send(window, nullptr, InputMessages::KeyDown("\n"));
    std::vector<BMessage> got = recorder->WaitForCount(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, static_cast<uint32>('ansr'));
    EXPECT_EQ(Text(), "ab");  // Enter does not enter the text
}

TEST_F(BTextControlTest, AFilterOnTheTextViewCanSkipAKey)
{
    window->Lock();
    field->TextView()->AddFilter(new BMessageFilter(B_ANY_DELIVERY, B_ANY_SOURCE, B_KEY_DOWN, SkipX));
    window->Unlock();
    Type("axb");
    EXPECT_EQ(Text(), "ab");
}

TEST_F(BTextControlTest, KeysEditAroundTheSelection)
{
    // Offsets count bytes. In the first case 25 to 28 covers "900", which the first typed key
    // replaces. In the fourth, \x1c is the left arrow: the caret goes from 1 to 0, so X lands
    // before "abc".
    struct Case {
        const char* start;
        int32 from, to;
        const char* keys;
        const char* result;
    } cases[] = {
        {"Ring Buffer Frame Count: 900", 25, 28, "1800", "Ring Buffer Frame Count: 1800"},
        {"abc", 3, 3, "\x08", "ab"},
        {"abc", 0, 0, "\x7f", "bc"},
        {"abc", 1, 1, "\x1cX", "Xabc"},
        {"abc", 0, 3, "\x08", ""},
        {"h\xc3\xa9", 3, 3, "\x08", "h"},  // a two-byte character goes whole
    };
    for (const Case& c : cases) {
        window->Lock();
        field->SetText(c.start);
        field->TextView()->Select(c.from, c.to);
        window->Unlock();
        Type(c.keys);
        EXPECT_EQ(Text(), c.result) << c.start << " / " << c.keys;
    }
}

TEST_F(BTextControlTest, DisabledFieldTakesNoKeysAndLosesTheFocus)
{
    window->Lock();
    field->SetText("cancel");
    field->SetEnabled(false);
    EXPECT_FALSE(field->TextView()->IsFocus());
    field->MakeFocus(true);
    EXPECT_FALSE(field->TextView()->IsFocus());
    window->Unlock();
    // No view has the focus now, so these keys have nowhere to go.
    Type("zz");
    EXPECT_EQ(Text(), "cancel");
}
