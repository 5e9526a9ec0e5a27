// The ring file as a user meets its faults in the whole application: a ring that cannot be
// opened is said on the status line with its path and the capture head is marked as not
// recording, until a usable file is named in the ring-file prompt; a slot this recording has
// not reached shows no frame.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "capture/CaptureDefs.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/MediaToolkit.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BSlider.h"
#include "platform/interface/BTextControl.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/support/DrivenVelmora.h"
#include "tests/support/LivePreviewWindowKit.h"
#include "tests/support/Watchdog.h"
#include "window/LivePreviewDefs.h"
#include "window/LivePreviewWindow.h"
#include "window/ScrubView.h"

namespace {


// How the user mends a ring that cannot be opened.
enum Mend {
    kNameAUsableFile,     // in the ring-file prompt
    kCreateTheDirectory,  // the cause goes away; the node's retry finds it
};

std::string StatusOf(LivePreviewWindow* window)
{
    return window->StatusView()->Text();
}

std::string HeadLabelOf(LivePreviewWindow* window)
{
    const char* label = window->CaptureHeadView()->Label();
    return label != nullptr ? label : "";
}

class RingFileEndToEndTest : public EndToEndFixture {
protected:
    // Waits for the status line to say text, and the capture head's label to be head when
    // one is given; a failure says what the status line says instead.
    static testing::AssertionResult StatusBecomes(LivePreviewWindow* window,
                                                  const std::string& text,
                                                  const char* head = nullptr)
    {
        if (WindowHolds(window, [&] {
                return StatusOf(window) == text
                       && (head == nullptr || HeadLabelOf(window) == head);
            }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the status line says: " << StatusOf(window);
    }
};

class UnusableRingEndToEndTest : public RingFileEndToEndTest,
                                 public testing::WithParamInterface<Mend> {};

}  // namespace

TEST_P(UnusableRingEndToEndTest, IsShownUntilTheRingIsUsable)
{
    const std::string missing = work.File("missing") + "/velmora.ring";
    const std::string usable = GetParam() == kNameAUsableFile ? work.File("usable.ring") : missing;
    ASSERT_NO_FATAL_FAILURE(Seed(B_RGB32, 30.0f, [&](Settings& s) {
        s.SetString(SettingsKeys::kRingBufferFilename, missing.c_str());
    }));
    const std::string why = "couldn't create file: " + missing;
    RunDriven([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NO_FATAL_FAILURE(WaitForLive(window));
        // Told before the window subscribed, and still there.
        ASSERT_TRUE(StatusBecomes(window, why, "Capture Head: NOT RECORDING"));
        // The live picture goes on; the capture head does not move.
        window->Lock();
        int32 head = window->CaptureHeadView()->Value();
        window->Unlock();
        int64 last = -1;
        uint32 stamp = 0;
        ASSERT_TRUE(PictureStamp(window, &stamp));
        ASSERT_TRUE(WaitForPicture(
            window, [&](uint32 drawn) { return drawn > stamp + 20; }, &last));
        ASSERT_TRUE(WindowHolds(window, [&] {
            return window->CaptureHeadView()->Value() == head;
        }));
        // Asking for recording says why there is none.
        ASSERT_EQ(window->PostMessage(msg_stop_capture), B_OK);
        ASSERT_TRUE(StatusBecomes(window, "Capture off."));
        ASSERT_EQ(window->PostMessage(msg_start_capture), B_OK);
        ASSERT_TRUE(StatusBecomes(window, "Capture on, not recording: " + why));

        // The ring-file prompt names a usable file, or the directory comes: recording starts.
        if (GetParam() == kNameAUsableFile) {
            ASSERT_EQ(window->PostMessage(msg_ask_ring_filename), B_OK);
            testkit::SettleInput(window);
            testkit::ReplaceStatusLine(window, std::string(pmt_set_ring_buffer_filename) + ": "
                                                   + usable);
        } else {
            ASSERT_TRUE(std::filesystem::create_directory(work.File("missing")));
        }
        ASSERT_TRUE(StatusBecomes(window, "Ring Buffer: " + usable, "Capture Head"));
        int32 frameBytes = MediaToolkit::MediaFormatBytesPerFrame(inputFormat);
        ASSERT_TRUE(Watchdog::WaitUntil([&] {
            return std::filesystem::exists(usable)
                   && FileSize(usable) >= 30LL * frameBytes;
        }));
        ASSERT_TRUE(WindowHolds(window, [&] {
            return window->CaptureHeadView()->Value() > 15;
        }));
    });
    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;
    EXPECT_STREQ(Saved().FindString(SettingsKeys::kRingBufferFilename), usable.c_str());
}

INSTANTIATE_TEST_SUITE_P(Mends, UnusableRingEndToEndTest,
                         testing::Values(kNameAUsableFile, kCreateTheDirectory),
                         [](const testing::TestParamInfo<Mend>& info) {
                             return info.param == kNameAUsableFile ? "NameAUsableFile"
                                                                   : "CreateTheDirectory";
                         });

TEST_F(RingFileEndToEndTest, ASlotNotRecordedYetShowsNoFrameAndIsNotGrabbed)
{
    const std::string prefix = work.File("GRAB");
    ASSERT_NO_FATAL_FAILURE(Seed(B_RGB32, 30.0f, [&](Settings& s) {
        s.SetString(SettingsKeys::kGrabFilenamePrefix, prefix.c_str());
    }));
    RunDriven([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NO_FATAL_FAILURE(WaitForLive(window));
        ASSERT_EQ(window->PostMessage(msg_pause), B_OK);
        ASSERT_TRUE(WindowHolds(window, [&] {
            return std::string(window->PlayPauseButton()->Label()) == "Play";
        }));
        uint32 stamp = 0;
        ASSERT_TRUE(PictureStamp(window, &stamp));
        // The last frame of the ring: ten seconds of recording away.
        window->Lock();
        window->ScrubSlider()->SetValue(kRing);
        window->Unlock();
        ASSERT_EQ(window->PostMessage(msg_scrub), B_OK);
        const std::string notRecorded =
            "frame " + std::to_string(kRing) + " not recorded since the ring buffer file was opened";
        ASSERT_TRUE(StatusBecomes(window, notRecorded));
        EXPECT_FALSE(PictureStamp(window, &stamp)) << "the picture still shows frame " << stamp;

        ASSERT_EQ(window->PostMessage(msg_grab), B_OK);
        ASSERT_TRUE(StatusBecomes(window, notRecorded + ": not grabbed"));
    }, kOwnThread);  // the exporter answers on the application thread
    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;
    for (const auto& entry : std::filesystem::directory_iterator(work.Path()))
        EXPECT_NE(entry.path().filename().string().rfind("GRAB", 0), 0u) << entry.path();
}
