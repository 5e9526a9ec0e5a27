/*
 * Runs the whole application on a headless display and checks the media nodes it builds, the
 * frames it records and what is left after it quits. Each test seeds settings, sets onRunning to
 * look at the live graph, and calls Run, which returns when the application has ended. Values that
 * exist only while it runs are therefore copied into locals and checked afterwards. Node counts
 * are compared with baselineNodes, so nodes that were there before do not matter. Two failing test
 * patterns replace the video input to cover start-up errors.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/MediaToolkit.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/nodes/TestPatternNode.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/support/ApplicationFixture.h"
#include "tests/support/DrivenVelmora.h"
#include "tests/support/ScopedVideoInput.h"

namespace {

// In microseconds: ten seconds.
constexpr bigtime_t kWatchdog = 10000000;

// The whole application on the headless display server, with settings and the ring file in
// directories of the test's own.
class NodeGraphTest : public ApplicationFixture {};

// A file that does not exist yet counts as empty, so a caller can poll before the application has
// made it.
off_t FileSize(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

// Looks every 10 milliseconds and gives up after kWatchdog, so a graph that delivers nothing fails
// the test instead of hanging it.
bool WaitForFileSize(const std::string& path, off_t size)
{
    for (bigtime_t start = system_time(); system_time() - start < kWatchdog; snooze(10000)) {
        if (FileSize(path) >= size)
            return true;
    }
    return false;
}

}  // namespace

TEST_F(NodeGraphTest, RawInputRecordsWhatTheSettingsAskAndTearsDownEveryNode)
{
    Seed([](Settings& s) {
        s.SetInt32(SettingsKeys::kRawVideoWidth, 640);
        s.SetInt32(SettingsKeys::kRawVideoHeight, 480);
        s.SetInt32(SettingsKeys::kRawVideoFormat, B_RGB32);
        s.SetFloat(SettingsKeys::kRawVideoFPS, 25.0f);
    });
    media_format format;
    int32 runningNodes = 0;
    bool windowShown = false;
    // Stays -1 if there is no input or no clock, which the check for at least 0 then catches.
    bigtime_t clockOffset = -1;
    DrivenVelmora app;
    app.onRunning = [&](DrivenVelmora& self) {
        format = VideoInputFormat();
        // Start-up reached its last step: the capture and display nodes were made and joined.
        windowShown = MainWindow() != nullptr;
        runningNodes = BMediaRoster::Roster()->CountNodes();
        // A running time source is neither started nor seeked: its time still follows real
        // time. Every node of the graph is slaved to it.
        BMediaRoster* roster = BMediaRoster::Roster();
        media_node input;
        if (roster->GetVideoInput(&input) == B_OK) {
            BTimeSource* clock = roster->MakeTimeSourceFor(input);
            if (clock != nullptr) {
                bigtime_t real = BTimeSource::RealTime();
                clockOffset = std::abs(clock->PerformanceTimeFor(real) - real);
                // Both the clock and the input node were acquired here and must be given back, or
                // the node count after the run would not return to the baseline.
                clock->Release();
            }
            roster->ReleaseNode(input);
        }
        // Two written chunks of 15 frames, then quit as a user would.
        int32 frameBytes = MediaToolkit::MediaFormatBytesPerFrame(format);
        // EXPECT rather than ASSERT, so that the quit request below is still sent after a timeout.
        // At 640 by 480 with 4 bytes a pixel and no padding a frame is 1,228,800 bytes, so this
        // waits for 36,864,000.
        EXPECT_TRUE(WaitForFileSize(ring, 30LL * frameBytes)) << "no frames reached the ring file";
        self.PostMessage(B_QUIT_REQUESTED);
    };
    Run(app);

    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;
    ASSERT_EQ(format.type, B_MEDIA_RAW_VIDEO);
    EXPECT_EQ(format.u.raw_video.display.line_width, 640u);
    EXPECT_EQ(format.u.raw_video.display.line_count, 480u);
    EXPECT_EQ(format.u.raw_video.display.format, B_RGB32);
    EXPECT_EQ(format.u.raw_video.field_rate, 25.0f);
    EXPECT_TRUE(windowShown);
    // Video input, capture node, display node: no decoder for a raw input.
    EXPECT_EQ(runningNodes, baselineNodes + 3);
    EXPECT_GE(clockOffset, 0);
    EXPECT_LT(clockOffset, 1000000);
    // Run has returned, so any node above the baseline is one that the application did not
    // release.
    EXPECT_EQ(BMediaRoster::Roster()->CountNodes(), baselineNodes);

    // The ring holds the frames in the order they were captured.
    int32 frameBytes = MediaToolkit::MediaFormatBytesPerFrame(format);
    int32 bytesPerRow = static_cast<int32>(format.u.raw_video.display.bytes_per_row);
    FILE* file = fopen(ring.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<uint8> frame(static_cast<size_t>(frameBytes));
    std::vector<uint32> stamps;
    // Reads whole frames only; a partial one at the end of the file stops the loop.
    while (fread(frame.data(), 1, frame.size(), file) == frame.size()) {
        uint32 stamp;
        // Slots without a readable stamp are skipped, and the count below makes sure that enough
        // frames remain.
        if (TestPatternStamp::Read(frame.data(), B_RGB32, bytesPerRow, 640, &stamp) == B_OK)
            stamps.push_back(stamp);
    }
    fclose(file);
    ASSERT_GE(stamps.size(), 30u);
    // Strictly rising stamps allow dropped frames but not repeated or reordered ones: 4, 5, 7
    // passes and 4, 4, 5 does not.
    for (size_t i = 1; i < stamps.size(); i++)
        EXPECT_GT(stamps[i], stamps[i - 1]) << "slot " << i;

    EXPECT_EQ(Saved().FindInt32(SettingsKeys::kRawVideoWidth), 640);
}

namespace {

// A test pattern whose initial-latency query fails.
class NoInitialLatencyPattern : public TestPatternNode {
public:
    // BMediaNode is a virtual base, so the most derived class has to construct it and give the
    // name.
    NoInitialLatencyPattern() : BMediaNode("Test pattern") {}

protected:
    status_t GetInitialLatency(bigtime_t* /*latency*/, uint32* /*flags*/) override
    {
        return B_ERROR;
    }
};

// A test pattern that refuses every connection.
class UnconnectablePattern : public TestPatternNode {
public:
    UnconnectablePattern() : BMediaNode("Test pattern") {}

protected:
    // Refuses while the connection is being prepared, so the status returned here is the one the
    // alert must show.
    status_t PrepareToConnect(const media_source&, const media_destination&, media_format*,
                              media_source*, char*) override
    {
        return B_MEDIA_NOT_CONNECTED;
    }
};

}  // namespace

TEST_F(NodeGraphTest, FailedInitialLatencyIsReportedAndStartUpGoesOn)
{
    Seed([](Settings&) {});
    ScopedVideoInput input([](status_t* error) -> BMediaNode* {
        *error = B_OK;
        return new NoInitialLatencyPattern();
    });
    bool windowOpened = false;
    int32 runningNodes = 0;
    DrivenVelmora app;
    app.onRunning = [&](DrivenVelmora&) {
        windowOpened = MainWindow() != nullptr;
        runningNodes = BMediaRoster::Roster()->CountNodes();
        // The report's own quit request ends the run.
    };
    Run(app);
    std::vector<AlertRequest> shown = Alerts();
    ASSERT_EQ(shown.size(), 1u);
    // B_ERROR is -1, which reads as ffffffff in the 32-bit hexadecimal form of the alert.
    EXPECT_EQ(shown[0].text,
              "error getting initial latency for myVideoProducerNode\nGeneral system error [ffffffff]");
    EXPECT_TRUE(windowOpened);
    // The failed query does not cut the graph short: as many nodes run as with a working raw
    // input.
    EXPECT_EQ(runningNodes, baselineNodes + 3);
    EXPECT_EQ(BMediaRoster::Roster()->CountNodes(), baselineNodes);
}

TEST_F(NodeGraphTest, QuitAfterAFailedConnectionReleasesEveryNodeThatExists)
{
    Seed([](Settings&) {});
    ScopedVideoInput input([](status_t* error) -> BMediaNode* {
        *error = B_OK;
        return new UnconnectablePattern();
    });
    int32 nodesAtFailure = 0;
    DrivenVelmora app;
    // Only counts the nodes and posts no quit request; the run has to end through the failure
    // itself.
    app.onRunning = [&](DrivenVelmora&) { nodesAtFailure = BMediaRoster::Roster()->CountNodes(); };
    Run(app);
    std::vector<AlertRequest> shown = Alerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, std::string("Can't connect the video source to the capture filter\n")
                            + strerror_status(B_MEDIA_NOT_CONNECTED) + " [80004114]");
    // The refused connection leaves nodes that were made but never joined, and the teardown must
    // release those too.
    EXPECT_EQ(nodesAtFailure, baselineNodes + 3);
    EXPECT_EQ(BMediaRoster::Roster()->CountNodes(), baselineNodes);
    // The settings are written even when start-up failed.
    EXPECT_FALSE(Saved().IsEmpty());
}
