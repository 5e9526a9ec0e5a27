// The Options prompts in the whole application: a user chooses an Options item, types the
// answer into the status line and presses Enter, and the real capture node and display node
// take it or the settings store keeps it. Refused answers must show their text and reach
// neither a node nor the settings file.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/CaptureDefs.h"
#include "capture/PostMediaEvent.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/VideoConsumer.h"
#include "platform/interface/BMenu.h"
#include "platform/interface/BMenuBar.h"
#include "platform/interface/BMenuItem.h"
#include "platform/interface/BSlider.h"
#include "platform/interface/BTextControl.h"
#include "platform/interface/BTextView.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/media/BMediaRoster.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/support/DrivenVelmora.h"
#include "tests/support/LivePreviewWindowKit.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Watchdog.h"
#include "window/LivePreviewDefs.h"
#include "window/LivePreviewWindow.h"
#include "window/ScrubView.h"

namespace {

// Seeded into the settings before each run. The refusal test expects this prefix and pattern back
// unchanged at the end, and the option test expects them as the current values shown in the
// prompts.
constexpr const char kPrefix[] = "snap";
constexpr const char kPattern[] = "+-";
// Shown as "30.00" in the frame rate prompt, and read back from the settings file with a float
// comparison.
constexpr float kRate = 30.0f;

// The control port of the consumer a producer's first output is connected to.
port_id DownstreamPort(const media_node& producer)
{
    // Asks for a single output, so a producer with several is judged by its first. A failed lookup
    // and a producer with no output both give -1, which StartWatching rejects because it asserts
    // that the ports are above zero.
    media_output output;
    int32 count = 0;
    if (BMediaRoster::Roster()->GetAllOutputsFor(producer, &output, 1, &count) != B_OK
        || count < 1)
        return -1;
    return output.destination.port;
}

// One line typed over the whole prompt, the label too, and what the status line then shows.
struct Answer {
    // The code of the Options item, or of the bare message if the menu has none; Ask takes either.
    uint32 ask;
    std::string line;
    std::string shown;
    bool shownIsStart = false;  // the text shown only begins with shown
};

// SCOPED_TRACE streams the row, so a failure inside a table loop names the line that was typed.
// The quotes make leading and trailing blanks visible. It has to stay in the namespace of Answer,
// where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const Answer& answer)
{
    return out << "\"" << answer.line << "\"";
}

}  // namespace

// Helpers for driving one prompt and observing its effects from outside. A test seeds the
// settings, starts the program with RunDriven, and inside that callback opens a prompt with Ask,
// answers it with TypeAndEnter or ReplaceLine, and reads the result from the status line or from
// the recorders set up by StartWatching. Helpers with ASSERT checks only leave themselves on
// failure, so callers wrap them in ASSERT_NO_FATAL_FAILURE to stop as well.
class OptionPromptEndToEndTest : public EndToEndFixture {
protected:
    // Called before RunDriven, so the program starts from these values. A test passes its own ring
    // size when it needs to see the count change.
    void SeedPrompts(int32 ring = kRing)
    {
        ASSERT_NO_FATAL_FAILURE(Seed(B_RGB32, kRate, [&](Settings& seed) {
            seed.SetInt32(SettingsKeys::kRingBufferFrameCount, ring);
            seed.SetString(SettingsKeys::kGrabFilenamePrefix, kPrefix);
            seed.SetString(SettingsKeys::kDVFrameDropPattern, kPattern);
        }));
    }

    // Live, with a recorder on each node beside the window.
    void StartWatching(LivePreviewWindow* window)
    {
        // The connections between the nodes are followed below, so the preview has to be running
        // before they are looked up.
        ASSERT_NO_FATAL_FAILURE(WaitForLive(window));
        media_node input;
        ASSERT_EQ(BMediaRoster::Roster()->GetVideoInput(&input), B_OK);
        // Walks the chain one link at a time: the video input's output leads to the capture node,
        // and the capture node's output leads to the display node.
        capturePort = DownstreamPort(input);
        // Gives back the reference taken by GetVideoInput. The port number was copied out before,
        // so it can still be used.
        BMediaRoster::Roster()->ReleaseNode(input);
        media_node capture;
        // Only the port is filled in, so the second lookup has to find the node by its port alone.
        capture.port = capturePort;
        consumerPort = DownstreamPort(capture);
        ASSERT_GT(capturePort, 0);
        ASSERT_GT(consumerPort, 0);
        captureWatcher = MessageRecorder::Start("capture node watcher");
        consumerWatcher = MessageRecorder::Start("display node watcher");
        ASSERT_EQ(testkit::WatchNode(capturePort, captureWatcher), B_OK);
        ASSERT_EQ(testkit::WatchNode(consumerPort, consumerWatcher), B_OK);
        // The capture node tells a new observer its ring size unasked.
        ASSERT_TRUE(captureWatcher->WaitFor(msg_frame_count_set));
        // Counted only after the unasked ring size has arrived. Taken earlier, that notification
        // would fall behind the mark and NodeAnswers would report it as the answer to a prompt.
        watchedBefore = captureWatcher->History().size();
    }

    // Called at the end of the driven callback, while the nodes are still running, so that each is
    // asked to drop its observer before the program quits.
    void StopWatching()
    {
        for (auto [port, watcher] : {std::pair(capturePort, captureWatcher),
                                     std::pair(consumerPort, consumerWatcher)}) {
            // Null if StartWatching gave up before it created the recorder.
            if (watcher == nullptr)
                continue;
            BHandler* handler = watcher;
            PostMediaEvent(port, evt_remove_observer, handler, 0, 0, nullptr);
        }
    }

    void TearDown() override
    {
        // Also covers a test that left its callback through a failed ASSERT and so never reached
        // StopWatching. The pointers are null in a test that does not watch the nodes. The
        // recorders are stopped before the base fixture takes down what it set up.
        for (MessageRecorder* watcher : {captureWatcher, consumerWatcher})
            if (watcher != nullptr)
                watcher->Stop();
        EndToEndFixture::TearDown();
    }

    // The user asks for the prompt: by its Options item, or as the code comes when there is
    // none.
    static void Ask(LivePreviewWindow* window, uint32 code)
    {
        // The lock covers only the menu lookup. It must be released before the item is chosen,
        // because the window cannot handle messages while another thread holds its lock.
        window->Lock();
        BMenuItem* item = window->KeyMenuBar()->FindItem(code);
        window->Unlock();
        if (item != nullptr) {
            testkit::Choose(window, item);
        } else {
            // PostMessage returns before the window has handled the code, so the input is left to
            // settle before the caller reads the status line.
            ASSERT_EQ(window->PostMessage(code), B_OK);
            testkit::SettleInput(window);
        }
    }

    static void Key(LivePreviewWindow* window, char key) { testkit::Key(window, key); }

    // Types at the current selection. A freshly opened prompt has only its value selected, so the
    // label stays: "1800" typed over 900 leaves "Ring Buffer Frame Count: 1800" to be read.
    static void TypeAndEnter(LivePreviewWindow* window, const std::string& text)
    {
        testkit::TypeAndEnter(window, text);
    }

    // Unlike TypeAndEnter, this overwrites the label too, which lets a test send a misspelt label
    // or one with odd blanks.
    static void ReplaceLine(LivePreviewWindow* window, const std::string& line)
    {
        testkit::ReplaceStatusLine(window, line);
    }

    // Copies the text while the window is locked, so the result stays valid after the window
    // changes its status line. It reads once without waiting, which suits answers the window gives
    // by itself; use WaitForStatus for those that come back from a node.
    static std::string Status(LivePreviewWindow* window)
    {
        window->Lock();
        std::string text = window->StatusView()->Text();
        window->Unlock();
        return text;
    }

    // The tests take an enabled status line as an open prompt and a disabled one as a prompt that
    // has been answered or cancelled.
    static bool StatusEnabled(LivePreviewWindow* window)
    {
        window->Lock();
        bool enabled = window->StatusView()->IsEnabled();
        window->Unlock();
        return enabled;
    }

    // For texts that appear only after a node has answered. With start set, rfind at position 0
    // matches only at the beginning, so a message that ends in a varying figure can be checked by
    // its fixed part.
    static bool WaitForStatus(LivePreviewWindow* window, const std::string& text,
                              bool start = false)
    {
        return WindowHolds(window, [&] {
            std::string shown = window->StatusView()->Text();
            return start ? shown.rfind(text, 0) == 0 : shown == text;
        });
    }

    static void Limits(LivePreviewWindow* window, BSlider* slider, int32* low, int32* high)
    {
        window->Lock();
        slider->GetLimits(low, high);
        window->Unlock();
    }

    // What either node told its observers since the watching began, of the codes the
    // prompts' answers make it send.
    std::vector<uint32> NodeAnswers()
    {
        // The result is grouped by node and not by time: the capture node's codes come first, then
        // the display node's, each group in order of arrival. Expected lists must be written the
        // same way.
        std::vector<uint32> codes;
        std::vector<BMessage> seen = captureWatcher->History();
        // Drops what the capture node sent before the answers began. The display node's history is
        // used whole, so a matching code it sent unasked would also be counted.
        seen.erase(seen.begin(), seen.begin() + static_cast<ptrdiff_t>(watchedBefore));
        for (const BMessage& message : consumerWatcher->History())
            seen.push_back(message);
        // Frame notifications arrive all the time while recording and would make the list
        // unpredictable, so only the codes that answer a prompt are kept.
        for (const BMessage& message : seen)
            if (message.what == msg_frame_count_set || message.what == msg_ring_file_set
                || message.what == msg_video_resolution_set || message.what == msg_video_format_set
                || message.what == msg_video_framerate_set)
                codes.push_back(message.what);
        return codes;
    }

    // Both ports stay -1 until StartWatching has found them.
    port_id capturePort = -1;
    port_id consumerPort = -1;
    MessageRecorder* captureWatcher = nullptr;
    MessageRecorder* consumerWatcher = nullptr;
    size_t watchedBefore = 0;  // the capture node's notifications before the answers
};

// Every refusal of the window, then the ring file names the capture node refuses, then the
// ring's own file: each shows its text, closes the prompt and leaves the nodes and the
// settings file as they were.
TEST_F(OptionPromptEndToEndTest, RefusedAnswersShowTheirTextAndChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(SeedPrompts());
    // The name alone has 64 characters and the folder comes on top, so the path is over the 63 the
    // capture node accepts. It lies in the work folder so that the end of the test can check that
    // no such file was made.
    const std::string longName = work.File(std::string(64, 'r'));
    const std::string badName = "Bad value... ring buffer file name not set.";
    const std::string badCount = "Bad value... frame count not set.";
    const std::string badPrefix = "Bad value... grab file name prefix not set.";
    const std::string badSize = "Bad value... resolution not set.";
    const std::string badDepth = "Bad value... bit-depth not set (choose 16 or 32).";
    const std::string badPattern = "Bad value... DV frame drop pattern not set.";
    const std::string badRate = "Bad value... frame rate not set.";
    // Answers the window refuses by itself. The rows cover blank values, wrong labels, text in
    // place of numbers, zero and negative values, and numbers just past a bound. Some catch a
    // value being narrowed before it is checked: 4294968196 is 2^32 + 900, so cut to 32 bits it
    // would pass as 900. Likewise 999.99999999 is below 1000 as a double but rounds to 1000 as a
    // float, and 1e-50 rounds to 0.
    const std::vector<Answer> refused = {
        {msg_ask_ring_filename, "Ring Buffer File Name:  \t ", badName},
        {msg_ask_ring_filename, "Ring Buffer Filename: x.ring", badName},
        {msg_ask_ring_size, "Ring Buffer Frame Count: ", badCount},
        {msg_ask_ring_size, "Ring Bufer Frame Count: 1800", badCount},
        {msg_ask_ring_size, "Ring Buffer Frame Count: many", badCount},
        {msg_ask_ring_size, "Ring Buffer Frame Count: 0", badCount},
        {msg_ask_ring_size, "Ring Buffer Frame Count: -5", badCount},
        {msg_ask_ring_size, "Ring Buffer Frame Count: 2147483648", badCount},
        {msg_ask_ring_size, "Ring Buffer Frame Count: 99999999999", badCount},
        {msg_ask_ring_size, "Ring Buffer Frame Count: 99999999999999999999", badCount},
        {msg_ask_ring_size, "Ring Buffer Frame Count: 4294968196", badCount},  // 900 in 32 bits
        {msg_ask_ring_size, "Ring Buffer Frame Count: 18.5", badCount},
        {msg_ask_grab_prefix, "Grab File Name Prefix:   ", badPrefix},
        {msg_ask_grab_prefix, "Grab Prefix: x", badPrefix},
        {msg_ask_resolution, "Default Resolution: 640", badSize},
        {msg_ask_resolution, "Default Resolution: 640 by 480", badSize},
        {msg_ask_resolution, "Resolution: 640 x 480", badSize},
        {msg_ask_resolution, "Default Resolution: 0 x 480", badSize},
        {msg_ask_resolution, "Default Resolution: 640 x 0", badSize},
        {msg_ask_resolution, "Default Resolution: -640 x 480", badSize},
        {msg_ask_resolution, "Default Resolution: 16385 x 480", badSize},
        {msg_ask_resolution, "Default Resolution: 640 x 16385", badSize},
        {msg_ask_resolution, "Default Resolution: 4294967936 x 480", badSize},  // 640 in 32 bits
        {msg_ask_bit_depth, "Default Bit-Depth (bpp): 24", badDepth},
        {msg_ask_bit_depth, "Default Bit-Depth (bpp): ", badDepth},
        {msg_ask_bit_depth, "Default Bit-Depth (bpp): 4294967312", badDepth},  // 16 in 32 bits
        {msg_ask_bit_depth, "Bit-Depth: 16", badDepth},
        {msg_ask_drop_pattern, "DV Frame Drop Pattern: \t", badPattern},
        {msg_ask_drop_pattern, "Drop Pattern: -", badPattern},
        {msg_ask_frame_rate, "Default Frame Rate (fps): ", badRate},
        {msg_ask_frame_rate, "Default Frame Rate: 25", badRate},
        {msg_ask_frame_rate, "Default Frame Rate (fps): fast", badRate},
        {msg_ask_frame_rate, "Default Frame Rate (fps): 0", badRate},
        {msg_ask_frame_rate, "Default Frame Rate (fps): -25", badRate},
        {msg_ask_frame_rate, "Default Frame Rate (fps): 1000", badRate},
        {msg_ask_frame_rate, "Default Frame Rate (fps): nan", badRate},
        {msg_ask_frame_rate, "Default Frame Rate (fps): inf", badRate},
        {msg_ask_frame_rate, "Default Frame Rate (fps): 1e400", badRate},
        {msg_ask_frame_rate, "Default Frame Rate (fps): 1e-50", badRate},  // 0 as a float
        {msg_ask_frame_rate, "Default Frame Rate (fps): 999.99999999", badRate},  // 1000 as a float
    };
    // Names the window sends and the capture node refuses with its own text, which begins so.
    const std::vector<Answer> nodeRefused = {
        {msg_ask_ring_filename, "Ring Buffer File Name: " + std::string(work.Path()),
         "problem creating file: " + std::string(work.Path())},
        {msg_ask_ring_filename, "Ring Buffer File Name: " + longName,
         "ring buffer file name too long (at most 63 characters): "},
    };

    // The callback runs against the live program. The settings and files are checked only after
    // RunDriven returns, when the program has finished.
    RunDriven([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NO_FATAL_FAILURE(StartWatching(window));
        for (const Answer& answer : refused) {
            SCOPED_TRACE(answer);
            ASSERT_NO_FATAL_FAILURE(Ask(window, answer.ask));
            // Many neighbouring rows expect the same text. Without this check, a prompt that
            // failed to open would leave the previous refusal in view and the row would pass on
            // it.
            ASSERT_TRUE(StatusEnabled(window));
            ASSERT_NO_FATAL_FAILURE(ReplaceLine(window, answer.line));
            // Read once without waiting: the window refuses these answers itself, with no trip to
            // a node.
            EXPECT_EQ(Status(window), answer.shown);
            EXPECT_FALSE(StatusEnabled(window));
        }
        // These names get past the window and are refused by the capture node, so the text arrives
        // later and has to be waited for. The first is an existing folder, which cannot be created
        // as a file; the second is too long.
        for (const Answer& answer : nodeRefused) {
            SCOPED_TRACE(answer);
            ASSERT_NO_FATAL_FAILURE(Ask(window, answer.ask));
            ASSERT_NO_FATAL_FAILURE(ReplaceLine(window, answer.line));
            // The text begins with the node's reason.
            EXPECT_TRUE(WindowHolds(window, [&] {
                return std::string(window->StatusView()->Text()).rfind(answer.shown, 0) == 0;
            })) << Status(window);
        }
        // The ring's own file, spelt another way: the node would start it over.
        std::string sameRing = std::string(work.Path()) + "/./" + ring.substr(ring.rfind('/') + 1);
        // With a work folder /w and a ring /w/a.ring, the name typed is /w/./a.ring. A plain
        // string comparison would take it for a different file. The status line must show the ring
        // under its original name, and NodeAnswers below must hold no third ring file answer.
        ASSERT_NO_FATAL_FAILURE(Ask(window, msg_ask_ring_filename));
        ASSERT_NO_FATAL_FAILURE(ReplaceLine(window, "Ring Buffer File Name: " + sameRing));
        EXPECT_EQ(Status(window), "Ring Buffer: " + ring);
        // Values each node takes, last: had a refused answer reached a node, the node's
        // answer to it would have come first.
        ASSERT_NO_FATAL_FAILURE(Ask(window, msg_ask_ring_size));
        // The size already in use, and below it the seeded resolution, so both nodes have
        // something to answer while the saved settings still match the seed.
        ASSERT_NO_FATAL_FAILURE(TypeAndEnter(window, std::to_string(kRing)));
        EXPECT_TRUE(WaitForStatus(window, "Frame Count: " + std::to_string(kRing)));
        ASSERT_NO_FATAL_FAILURE(Ask(window, msg_ask_resolution));
        ASSERT_NO_FATAL_FAILURE(TypeAndEnter(window, "160 x 120"));
        EXPECT_TRUE(WaitForStatus(window, "Default resolution set: 160 x 120. (requires restart)"));
        // The watchers subscribed after the window: their copies may still be on the way.
        ASSERT_TRUE(captureWatcher->WaitFor(msg_frame_count_set));
        ASSERT_TRUE(consumerWatcher->WaitFor(msg_video_resolution_set));
        // The two ring file answers are the refusals from nodeRefused. The count and the
        // resolution come from the two accepted values just above. A refused row that leaked
        // through to a node would add an entry or change the order.
        EXPECT_EQ(NodeAnswers(), (std::vector<uint32>{msg_ring_file_set, msg_ring_file_set,
                                                       msg_frame_count_set,
                                                       msg_video_resolution_set}));
        // A ring file answer that carries a file name would mean the ring had moved, so the two
        // refusals must arrive without one.
        for (const BMessage& message : captureWatcher->History())
            EXPECT_FALSE(message.what == msg_ring_file_set && message.HasString(kFilenameField));
        EXPECT_EQ(window->CaptureHeadView()->MaxLimitLabel(), std::to_string(kRing));
        StopWatching();
    });

    // The message after the check is evaluated only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;
    BMessage saved = Saved();
    ASSERT_FALSE(saved.IsEmpty());
    EXPECT_STREQ(saved.FindString(SettingsKeys::kRingBufferFilename), ring.c_str());
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kRingBufferFrameCount), kRing);
    EXPECT_STREQ(saved.FindString(SettingsKeys::kGrabFilenamePrefix), kPrefix);
    EXPECT_STREQ(saved.FindString(SettingsKeys::kDVFrameDropPattern), kPattern);
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kRawVideoWidth), kWidth);
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kRawVideoHeight), kHeight);
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kRawVideoFormat), B_RGB32);
    EXPECT_FLOAT_EQ(saved.FindFloat(SettingsKeys::kRawVideoFPS), kRate);
    struct stat info;
    // stat fails when the file does not exist, which is the wanted outcome here.
    EXPECT_NE(stat(longName.c_str(), &info), 0) << "a refused name made a file";
}

// Each option from its Options item to its node and its setting, on the running program:
// the ring grows from 900 to 1800 frames and moves to another file while it records.
TEST_F(OptionPromptEndToEndTest, EachOptionReachesItsNodeAndItsSettingWhileRecording)
{
    // Differs from the 1800 typed later, so the prompt, the node's answer and the sliders can all
    // be seen to change.
    ASSERT_NO_FATAL_FAILURE(SeedPrompts(900));
    // The blank inside the name must survive, while the blanks typed around it are dropped.
    const std::string otherRing = work.File("other ring.ring");
    RunDriven([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NO_FATAL_FAILURE(StartWatching(window));

        // The prompt shows the label and the current value, the value selected.
        ASSERT_NO_FATAL_FAILURE(Ask(window, msg_ask_ring_size));
        EXPECT_EQ(Status(window), "Ring Buffer Frame Count: 900");
        window->Lock();
        int32 start = 0, end = 0;
        window->StatusView()->TextView()->GetSelection(&start, &end);
        EXPECT_TRUE(window->StatusView()->TextView()->IsFocus());
        window->Unlock();
        // "Ring Buffer Frame Count: " is 25 characters long, so the three digits of 900 lie from
        // 25 to 28 and typing replaces just the value.
        EXPECT_EQ(start, 25);
        EXPECT_EQ(end, 28);
        ASSERT_NO_FATAL_FAILURE(TypeAndEnter(window, "1800"));
        BMessage counted;
        // StartWatching has already waited for the notification of the seeded 900, so this wait
        // must yield the one sent for the new size.
        ASSERT_TRUE(captureWatcher->WaitFor(msg_frame_count_set, &counted));
        EXPECT_EQ(counted.FindInt32(kFrameCountField), 1800);
        EXPECT_TRUE(WaitForStatus(window, "Frame Count: 1800"));
        // The cast gives both entries the same pointer type, which the braced list needs. Frames
        // are numbered from 1, so the lower limit is 1 and the upper one equals the ring size.
        for (BSlider* slider : {window->CaptureHeadView(),
                                static_cast<BSlider*>(window->ScrubSlider())}) {
            int32 low = 0, high = 0;
            Limits(window, slider, &low, &high);
            EXPECT_EQ(low, 1);
            EXPECT_EQ(high, 1800);
        }
        // Recording goes on into the larger ring.
        BMessage captured;
        ASSERT_TRUE(captureWatcher->WaitFor(msg_frame_captured, &captured));
        int32 head = captured.FindInt32(kCaptureHeadField);
        // Looks only at the newest notification, which has to be a captured frame more than 15
        // past the first one seen: from head 40, a frame at 56 or later. If some other
        // notification is newest at that moment, the wait simply goes on.
        ASSERT_TRUE(captureWatcher->WaitUntil([&](const std::vector<BMessage>& seen) {
            return !seen.empty() && seen.back().what == msg_frame_captured
                   && seen.back().FindInt32(kCaptureHeadField) > head + 15;
        }));

        // The ring moves to another file, blanks around the name dropped, and frames reach it.
        ASSERT_NO_FATAL_FAILURE(Ask(window, msg_ask_ring_filename));
        EXPECT_EQ(Status(window), "Ring Buffer File Name: " + ring);
        // Typed with blanks before and after; the status line, the file on disk and the saved
        // setting must all use the bare name.
        ASSERT_NO_FATAL_FAILURE(TypeAndEnter(window, "  " + otherRing + " \t"));
        EXPECT_TRUE(WaitForStatus(window, "Ring Buffer: " + otherRing)) << Status(window);
        // The status line shows only that the name was accepted. A growing file shows that the
        // capture node writes there.
        EXPECT_TRUE(Watchdog::WaitUntil([&] { return FileSize(otherRing) > 0; }))
            << "no frames reached the new ring file";

        ASSERT_NO_FATAL_FAILURE(Ask(window, msg_ask_grab_prefix));
        EXPECT_EQ(Status(window), std::string("Grab File Name Prefix: ") + kPrefix);
        ASSERT_NO_FATAL_FAILURE(TypeAndEnter(window, " my grabs "));
        // The window handles the prefix without a node, so its answer can be read at once.
        EXPECT_EQ(Status(window), "grab file name prefix set: my grabs");

        ASSERT_NO_FATAL_FAILURE(Ask(window, msg_ask_resolution));
        EXPECT_EQ(Status(window), "Default Resolution: 160 x 120");
        // Typed without blanks around the "x"; the confirmation shows the size in its regular
        // form, 640 x 480.
        ASSERT_NO_FATAL_FAILURE(TypeAndEnter(window, "640x480"));
        BMessage sized;
        ASSERT_TRUE(consumerWatcher->WaitFor(msg_video_resolution_set, &sized));
        EXPECT_EQ(sized.FindInt32("width"), 640);
        EXPECT_EQ(sized.FindInt32("height"), 480);
        EXPECT_TRUE(WaitForStatus(window, "Default resolution set: 640 x 480. (requires restart)"));

        ASSERT_NO_FATAL_FAILURE(Ask(window, msg_ask_bit_depth));
        EXPECT_EQ(Status(window), "Default Bit-Depth (bpp): 32");
        ASSERT_NO_FATAL_FAILURE(TypeAndEnter(window, "16"));
        BMessage spaced;
        ASSERT_TRUE(consumerWatcher->WaitFor(msg_video_format_set, &spaced));
        // The prompt speaks of bits per pixel, but the node and the settings hold a colour space,
        // so 16 becomes B_RGB16.
        EXPECT_EQ(spaced.FindInt32("space"), B_RGB16);
        EXPECT_TRUE(WaitForStatus(window, "Default format set: 16. (requires restart)"));

        ASSERT_NO_FATAL_FAILURE(Ask(window, msg_ask_frame_rate));
        EXPECT_EQ(Status(window), "Default Frame Rate (fps): 30.00");
        // A fraction that a float holds exactly, so the saved value can be compared with 12.5f
        // without rounding getting in the way.
        ASSERT_NO_FATAL_FAILURE(TypeAndEnter(window, "12.5"));
        ASSERT_TRUE(consumerWatcher->WaitFor(msg_video_framerate_set));
        EXPECT_TRUE(WaitForStatus(window, "Default frame rate set: 12.50. (requires restart)"));

        // The pattern reaches the capture node, which answers only a pattern it refuses;
        // the answered prompt stays in view.
        ASSERT_NO_FATAL_FAILURE(Ask(window, msg_ask_drop_pattern));
        EXPECT_EQ(Status(window), std::string("DV Frame Drop Pattern: ") + kPattern);
        // One character over the limit of 63, to draw the refusal from the node.
        ASSERT_NO_FATAL_FAILURE(TypeAndEnter(window, std::string(64, '-')));
        EXPECT_TRUE(WaitForStatus(window,
                                  "drop pattern too long (at most 63 characters), not changed"));
        ASSERT_NO_FATAL_FAILURE(Ask(window, msg_ask_drop_pattern));
        ASSERT_NO_FATAL_FAILURE(TypeAndEnter(window, "+--"));
        // An accepted pattern brings no notification to wait for, so the test checks that the
        // typed text is still shown and that the prompt has closed.
        EXPECT_EQ(Status(window), "DV Frame Drop Pattern: +--");
        EXPECT_FALSE(StatusEnabled(window));

        // Escape cancels, and a later Enter sends nothing.
        ASSERT_NO_FATAL_FAILURE(Ask(window, msg_ask_grab_prefix));
        // Puts a changed value in the prompt first, so that Escape has something to discard.
        Key(window, 'x');
        Key(window, B_ESCAPE);
        testkit::SettleInput(window);
        EXPECT_EQ(Status(window), "cancel");
        EXPECT_FALSE(StatusEnabled(window));
        // The prompt is closed, so Enter must leave "cancel" in view. The prefix saved at the end
        // must still be "my grabs" and not "x".
        ASSERT_NO_FATAL_FAILURE(TypeAndEnter(window, ""));
        EXPECT_EQ(Status(window), "cancel");

        // Delete on exit alternates, the mark with it; left on.
        for (const char* text : {"Delete Ring Buffer On Exit: on",
                                 "Delete Ring Buffer On Exit: off",
                                 "Delete Ring Buffer On Exit: on"}) {
            ASSERT_NO_FATAL_FAILURE(Ask(window, msg_toggle_kill_ring));
            EXPECT_EQ(Status(window), text);
            window->Lock();
            // The text ends in 'n' for "on" and in 'f' for "off", so its last letter tells whether
            // the menu item should be marked.
            EXPECT_EQ(window->KillRingMenuItem()->IsMarked(), std::string(text).back() == 'n');
            window->Unlock();
        }
        StopWatching();
    });

    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;
    BMessage saved = Saved();
    ASSERT_FALSE(saved.IsEmpty());
    // Each setting must hold the last answer accepted for it during the run, although the new
    // resolution, format and rate take effect only after a restart.
    EXPECT_STREQ(saved.FindString(SettingsKeys::kRingBufferFilename), otherRing.c_str());
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kRingBufferFrameCount), 1800);
    EXPECT_STREQ(saved.FindString(SettingsKeys::kGrabFilenamePrefix), "my grabs");
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kRawVideoWidth), 640);
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kRawVideoHeight), 480);
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kRawVideoFormat), B_RGB16);
    EXPECT_FLOAT_EQ(saved.FindFloat(SettingsKeys::kRawVideoFPS), 12.5f);
    EXPECT_STREQ(saved.FindString(SettingsKeys::kDVFrameDropPattern), kPattern)
        << "the window does not write the drop pattern";
    EXPECT_TRUE(saved.FindBool(SettingsKeys::kKillRingOnExit));
    struct stat info;
    // The toggle was left on, so the program must have removed the ring file when it quit.
    EXPECT_NE(stat(otherRing.c_str(), &info), 0) << "the ring file was kept on exit";
}

// How answers are read: the label's blanks match any run of blanks or none, blanks around
// numbers and the "x" are free, a blank and words after the last number are ignored, and
// the bounds of each number are taken; the capture node clamps a count as it must.
TEST_F(OptionPromptEndToEndTest, AnswersAreReadByTheirLabelUpToTheirBounds)
{
    ASSERT_NO_FATAL_FAILURE(SeedPrompts());
    // The two blanks inside the name must be kept as they are; only those around the name may be
    // dropped.
    const std::string spaced = work.File("inner  blank.ring");
    struct statvfs disk;
    ASSERT_EQ(statvfs(work.Path(), &disk), 0);
    // Whether the disk could hold the largest ring, with a tenth on top. At 160 x 120 with 4 bytes
    // per pixel, 2592000 frames take about 199 GB, so the limit is about 219 GB. Working in
    // doubles keeps the product from overflowing an integer.
    const bool ringFits = static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize)
                          > 2592000.0 * kWidth * kHeight * 4 * 1.1;
    // The order matters, because the last row of each prompt decides what the settings hold at the
    // end. The count of 1 is raised to 150 and 2147483647 is lowered to 2592000. The row with 300
    // follows them so that the final ring size does not depend on the room on the disk.
    const std::vector<Answer> accepted = {
        {msg_ask_ring_size, "Ring Buffer Frame Count: 1800 frames", "Frame Count: 1800"},
        {msg_ask_ring_size, "Ring Buffer Frame Count:600", "Frame Count: 600"},
        {msg_ask_ring_size, "Ring  Buffer Frame\tCount: 450", "Frame Count: 450"},
        {msg_ask_ring_size, "RingBufferFrameCount: \t+480", "Frame Count: 480"},
        {msg_ask_ring_size, "Ring Buffer Frame Count: 1", "Frame Count: 150"},
        // Clamped, then refused unless the disk has room for a ring that large.
        ringFits ? Answer{msg_ask_ring_size, "Ring Buffer Frame Count: 2147483647",
                          "Frame Count: 2592000"}
                 : Answer{msg_ask_ring_size, "Ring Buffer Frame Count: 2147483647",
                          "not enough disk space for a ring buffer of 2592000 frames: it needs ",
                          true},
        {msg_ask_ring_size, "Ring Buffer Frame Count: 300", "Frame Count: 300"},
        {msg_ask_resolution, "Default Resolution: 640x480",
         "Default resolution set: 640 x 480. (requires restart)"},
        {msg_ask_resolution, "Default Resolution:640 x 480",
         "Default resolution set: 640 x 480. (requires restart)"},
        {msg_ask_resolution, "Default Resolution:  320 x240 pixels",
         "Default resolution set: 320 x 240. (requires restart)"},
        {msg_ask_resolution, "Default Resolution: 1 x 1",
         "Default resolution set: 1 x 1. (requires restart)"},
        {msg_ask_resolution, "Default Resolution: 16384x16384",
         "Default resolution set: 16384 x 16384. (requires restart)"},
        {msg_ask_bit_depth, "Default Bit-Depth (bpp):16",
         "Default format set: 16. (requires restart)"},
        {msg_ask_bit_depth, "Default Bit-Depth (bpp): +32 bits",
         "Default format set: 32. (requires restart)"},
        {msg_ask_frame_rate, "Default Frame Rate (fps): 29.97",
         "Default frame rate set: 29.97. (requires restart)"},
        {msg_ask_frame_rate, "Default Frame Rate (fps):0.01",
         "Default frame rate set: 0.01. (requires restart)"},
        {msg_ask_frame_rate, "Default Frame Rate (fps): 999.99",
         "Default frame rate set: 999.99. (requires restart)"},
        {msg_ask_frame_rate, "Default Frame Rate (fps): 25 fps",
         "Default frame rate set: 25.00. (requires restart)"},
        {msg_ask_frame_rate, "Default Frame Rate (fps): 1e2",
         "Default frame rate set: 100.00. (requires restart)"},
        {msg_ask_grab_prefix, "Grab File Name Prefix: \tpre  fix\t ",
         "grab file name prefix set: pre  fix"},
        {msg_ask_ring_filename, "Ring Buffer File Name:  " + spaced + "  ",
         "Ring Buffer: " + spaced},
    };
    RunDriven([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NO_FATAL_FAILURE(WaitForLive(window));
        for (const Answer& answer : accepted) {
            SCOPED_TRACE(answer);
            ASSERT_NO_FATAL_FAILURE(Ask(window, answer.ask));
            ASSERT_NO_FATAL_FAILURE(ReplaceLine(window, answer.line));
            // Waits on every row, since some texts come from the window and others only after a
            // node has answered.
            EXPECT_TRUE(WaitForStatus(window, answer.shown, answer.shownIsStart))
                << Status(window);
        }
        int32 low = 0, high = 0;
        Limits(window, window->ScrubSlider(), &low, &high);
        // The scrub slider must follow the last accepted count, not the very large one before it.
        EXPECT_EQ(high, 300);
    });

    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;
    BMessage saved = Saved();
    // These are the values of the last row for each prompt, such as 16384 x 16384 after several
    // smaller sizes, and a rate of 100 read from "1e2".
    EXPECT_STREQ(saved.FindString(SettingsKeys::kRingBufferFilename), spaced.c_str());
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kRingBufferFrameCount), 300);
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kRawVideoWidth), 16384);
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kRawVideoHeight), 16384);
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kRawVideoFormat), B_RGB32);
    EXPECT_FLOAT_EQ(saved.FindFloat(SettingsKeys::kRawVideoFPS), 100.0f);
    EXPECT_STREQ(saved.FindString(SettingsKeys::kGrabFilenamePrefix), "pre  fix");
}

