// The option prompts of the main window against stand-in node ports and its own settings
// store: settings the running program cannot be given from outside, and node answers that
// must not reach the settings.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/VideoConsumer.h"
#include "platform/interface/BMenuBar.h"
#include "platform/interface/BTextControl.h"
#include "tests/support/LivePreviewWindowKit.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MessageRecorder.h"
#include "window/LivePreviewDefs.h"
#include "window/LivePreviewWindow.h"

using namespace testkit;

namespace {

// Fixture that opens a real LivePreviewWindow on fake capture and display ports, so a test can act
// as the user and as the nodes and read back what the window sent, showed or stored. A test calls
// Open first, then drives prompts with Answer or posts node answers with Notify, and checks
// Status, the ports and the settings. The window is given pointers to the settings, format and
// clock members, so these have to outlive it.
class OptionPromptWindowTest : public HeadlessTest {
protected:
    void TearDown() override
    {
        HeadlessTest::TearDown();  // the window goes first: it holds a messenger
        // Stays null unless a test starts a recorder before Open, hence the check.
        if (exporter != nullptr)
            exporter->Stop();
    }

    // Returns void because a fatal ASSERT needs that. The argument goes only into the stored
    // format setting; the media format below stays B_RGB32, so a test can make the two disagree.
    void Open(color_space space)
    {
        // The settings are filled before the window is constructed, so it never sees an empty
        // store.
        settings.SetInt32(SettingsKeys::kRawVideoWidth, 320);
        settings.SetInt32(SettingsKeys::kRawVideoHeight, 240);
        settings.SetInt32(SettingsKeys::kRawVideoFormat, space);
        settings.SetString(SettingsKeys::kRingBufferFilename, "velmora.ring");
        format = RawFormat(320, 240, B_RGB32, 29.97f);
        window = new LivePreviewWindow(BRect(28, 28, 128, 128), "Velmora", B_TITLED_WINDOW,
                                       0x80010, capture.Port(), consumer.Port(), exporter,
                                       &settings, &format, &clock);
        windows.push_back(window);
        window->Show();
        ASSERT_EQ(Settle(window), B_OK);
        // Drops whatever the window sent while opening, so that later checks on the ports see only
        // what the test caused.
        capture.Take();
        consumer.Take();
    }

    // Opens the prompt, types value over the one selected and presses Enter.
    void Answer(uint32 ask, const std::string& value)
    {
        // The prompt has to be open before the first key arrives. Each character is then its own
        // key press: "600" becomes three, followed by Enter.
        Notify(window, BMessage(ask));
        for (char key : value)
            Send(window, nullptr, InputMessages::KeyDown(std::string(1, key).c_str()));
        Send(window, nullptr, InputMessages::KeyDown("\n"));
        SettleInput(window);
    }

    std::string Status()
    {
        window->Lock();
        // The text is copied while the window is locked, so the caller's string does not depend on
        // the view after the unlock.
        std::string text = window->StatusView()->Text();
        window->Unlock();
        return text;
    }

    Settings settings;
    media_format format;
    ManualClock clock;
    FakeNodePort capture{"capture stand-in"};
    FakeNodePort consumer{"display stand-in"};
    LivePreviewWindow* window = nullptr;
    MessageRecorder* exporter = nullptr;  // a stand-in, when a test sets one
};

TEST_F(OptionPromptWindowTest, ABitDepthSettingOfAnotherSpaceOpensNoPrompt)
{
    // A failed ASSERT inside Open only leaves Open; this wrapper ends the test too, before it uses
    // a window that did not settle.
    ASSERT_NO_FATAL_FAILURE(Open(B_RGB15));
    window->Lock();
    BMenuItem* item = window->KeyMenuBar()->FindItem(static_cast<uint32>(msg_ask_bit_depth));
    window->Unlock();
    ASSERT_NE(item, nullptr);
    Choose(window, item);
    EXPECT_EQ(Status(), "Bad setting... bit-depth not set.");
    // A disabled status view shows that the text is a plain message and not a prompt waiting for
    // input. The Enter that follows would commit an open prompt, so the silent display port and
    // the unchanged setting confirm that none was there.
    EXPECT_FALSE(window->StatusView()->IsEnabled());
    Send(window, nullptr, InputMessages::KeyDown("\n"));
    SettleInput(window);
    EXPECT_TRUE(consumer.Take().empty());
    EXPECT_EQ(settings.GetInt32(SettingsKeys::kRawVideoFormat), B_RGB15);
}

// A node's answer that names no value, or one no prompt could have sent, changes no setting.
TEST_F(OptionPromptWindowTest, AnswersWithoutAUsableValueLeaveTheSettings)
{
    ASSERT_NO_FATAL_FAILURE(Open(B_RGB32));
    // Carries a status text but no file name, so the stored "velmora.ring" has to survive.
    BMessage refusedFile(msg_ring_file_set);
    refusedFile.AddString(kStatusTextField, "bad file name: ");
    BMessage noSize(msg_video_resolution_set);
    // Only the width is unusable here, and only the height in the next answer. Storing the good
    // half alone, 480 or 640, would fail the checks against 320 and 240.
    noSize.AddInt32("width", 0);
    noSize.AddInt32("height", 480);
    BMessage hugeSize(msg_video_resolution_set);
    hugeSize.AddInt32("width", 640);
    hugeSize.AddInt32("height", 16385);
    BMessage otherSpace(msg_video_format_set);
    otherSpace.AddInt32("space", B_RGB24);
    // The settings are not reset between answers, so all four values are compared after each one;
    // the trace names the message code of the answer that failed.
    for (const BMessage& answer : {refusedFile, noSize, hugeSize, otherSpace}) {
        SCOPED_TRACE(answer.what);
        Notify(window, answer);
        EXPECT_STREQ(settings.GetString(SettingsKeys::kRingBufferFilename), "velmora.ring");
        EXPECT_EQ(settings.GetInt32(SettingsKeys::kRawVideoWidth), 320);
        EXPECT_EQ(settings.GetInt32(SettingsKeys::kRawVideoHeight), 240);
        EXPECT_EQ(settings.GetInt32(SettingsKeys::kRawVideoFormat), B_RGB32);
    }
}

// While a grab reads frames from the ring, its file and size stay; afterwards they change.
TEST_F(OptionPromptWindowTest, TheRingStaysWhileAGrabReadsIt)
{
    // Has to come before Open, which hands this pointer to the window's constructor.
    exporter = MessageRecorder::Start("exporter stand-in");
    ASSERT_NO_FATAL_FAILURE(Open(B_RGB32));
    // The window is led to a running grab as the nodes and user would do it: ring size, format,
    // twenty captured frames, then pause, offline and grab.
    BMessage frames(msg_frame_count_set);
    frames.AddInt32(kFrameCountField, 900);
    Notify(window, frames);
    BMessage formatSet(msg_format_set);
    add_media_format(&formatSet, kFormatField, format);
    Notify(window, formatSet);
    for (int32 frame = 1; frame <= 20; frame++)
        Notify(window, CapturedMessage(frame));
    Notify(window, BMessage(msg_pause));
    Notify(window, BMessage(msg_capture_offline));
    Notify(window, BMessage(msg_grab));
    BMessage request;
    // Waiting for the export request proves that the grab has begun. It stays unfinished until the
    // test itself posts msg_frame_exported, which keeps the refusals below free of timing.
    ASSERT_TRUE(exporter->WaitFor(msg_begin_export, &request));
    ASSERT_EQ(request.FindInt32(kExportModeField), grab_still);
    // Clears the messages of the setup, without which the empty checks in the first loop would
    // fail on old traffic.
    capture.Take();

    struct Case {
        uint32 ask;
        const char* value;
        const char* refused;
        uint32 event;
    };
    // Both loops use the same rows: during the grab a row must give its refused text and send
    // nothing, afterwards the same input must send its event. The size 600 differs from the 900
    // set above, so it asks for a real change.
    const Case cases[] = {
        {msg_ask_ring_size, "600", "grab running... frame count not set.", evt_set_frame_count},
        {msg_ask_ring_filename, "/tmp/other.ring", "grab running... ring buffer file name not set.",
         evt_set_ring_file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        ASSERT_NO_FATAL_FAILURE(Answer(c.ask, c.value));
        EXPECT_EQ(Status(), c.refused);
        EXPECT_TRUE(capture.Take().empty());
    }

    Notify(window, BMessage(msg_frame_exported));  // the still is written
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        ASSERT_NO_FATAL_FAILURE(Answer(c.ask, c.value));
        // The cast matches the signed type of the recorded message to the unsigned event code.
        EXPECT_EQ(capture.TakeOne().type, static_cast<int32>(c.event));
    }
}

}  // namespace
