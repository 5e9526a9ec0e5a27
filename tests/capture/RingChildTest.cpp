// The ring file between processes: the ring child (tests/capture/child) records the test
// pattern into the ring its settings name, as a process of its own. Its notifications come
// back as lines.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/Settings.h"
#include "platform/kernel/OS.h"
#include "tests/support/CaptureTestNodes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileLock.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/Watchdog.h"

using namespace capture_test;

namespace {

constexpr const char kSettingsName[] = "Velmora.settings";

// The ring child on the settings in directory, run through prefix (a program that then runs
// it, as setpriv does) when there is one; its standard input ends it.
ChildProcess RingChild(const std::string& directory, const std::vector<std::string>& prefix = {})
{
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {VELMORA_RING_CHILD, directory, kSettingsName});
    ChildProcess::Options options;
    options.inputPipe = true;
    return ChildProcess(argv, options);
}

// True once its nodes run.
bool StartRingChild(ChildProcess* child)
{
    return child->Start() == B_OK
        && child->WaitForLine([](const std::string& line) { return line == "started"; });
}

bool StartsWith(const std::string& line, const std::string& start)
{
    return line.rfind(start, 0) == 0;
}

// The stamp of the frame in slot; -1 when there is none.
int64 SlotStamp(const std::string& ring, int32 slot)
{
    std::vector<uint8> bytes(kBytesPerFrame);
    std::ifstream in(ring, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(slot) * kBytesPerFrame);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), kBytesPerFrame))
        return -1;
    return StampOf(bytes.data());
}

class RingChildTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The child may run as another user, who must reach the settings and the ring.
        ASSERT_EQ(chmod(dir.Path(), 0755), 0);
        ring = dir.File("velmora.ring");
    }

    void Seed(const std::string& ringName, bool captureOn = true)
    {
        Settings settings;
        settings.SetString("RingBufferFilename", ringName.c_str());
        settings.SetInt32("RingBufferFrameCount", 300);
        settings.SetBool("CaptureOn", captureOn);
        ASSERT_EQ(settings.SaveToFile(dir.Path(), kSettingsName), B_OK);
        ASSERT_EQ(chmod(dir.File(kSettingsName).c_str(), 0644), 0);
    }

    TempDirectory dir;
    std::string ring;
};

// Root may write anywhere: the child then runs as nobody, so that permissions hold for it.
std::vector<std::string> Unprivileged()
{
    if (geteuid() != 0)
        return {};
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

}  // namespace

// A ring the user may not write (a directory without write permission, a read-only file) is
// told at once with its path and nothing is recorded; when the permission comes, the child's
// retry finds it and recording starts at slot 0 with the frames that come from then on.
struct ForbiddenRingCase {
    const char* name;
    bool readOnlyFile;  // else a directory without write permission
};

class ForbiddenRingTest : public RingChildTest,
                          public testing::WithParamInterface<ForbiddenRingCase> {};

TEST_P(ForbiddenRingTest, IsToldAndRecordingStartsWhenItIsAllowed)
{
    std::string place = dir.File("place");
    ASSERT_EQ(mkdir(place.c_str(), 0755), 0);
    std::string forbidden = place + "/velmora.ring";
    if (GetParam().readOnlyFile) {
        ASSERT_EQ(chmod(place.c_str(), 0777), 0);
        std::ofstream(forbidden).put('x');
        ASSERT_EQ(chmod(forbidden.c_str(), 0444), 0);
    } else {
        ASSERT_EQ(chmod(place.c_str(), 0555), 0);
    }
    Seed(forbidden);
    ChildProcess child = RingChild(dir.Path(), Unprivileged());
    ASSERT_TRUE(StartRingChild(&child));
    ASSERT_TRUE(child.WaitForLine([&](const std::string& line) {
        return line == "rsfn rec=0 frame=-1 msg=not permitted to create file: " + forbidden;
    }));
    // Frames come all the while; none may be recorded.
    snooze(300000);
    ASSERT_EQ(child.Count("crcp "), 0);

    ASSERT_EQ(chmod(GetParam().readOnlyFile ? forbidden.c_str() : place.c_str(), 0777), 0);
    ASSERT_TRUE(child.WaitForLine([&](const std::string& line) {
        return line == "rsfn rec=1 frame=-1 msg=Ring Buffer: " + forbidden;
    }));
    ASSERT_TRUE(child.WaitForCount("cpbf ", 2));
    EXPECT_EQ(child.Quit(), 0);
    // Nothing was recorded before the file could be written: the first head after it is 1.
    const std::vector<std::string>& lines = child.Lines();
    auto allowed = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return StartsWith(line, "rsfn rec=1");
    });
    ASSERT_NE(allowed, lines.end());
    EXPECT_EQ(std::count_if(lines.begin(), allowed,
                            [](const std::string& line) { return StartsWith(line, "crcp"); }),
              0);
    auto head = std::find_if(allowed, lines.end(),
                             [](const std::string& line) { return StartsWith(line, "crcp"); });
    ASSERT_NE(head, lines.end());
    EXPECT_EQ(*head, "crcp rec=- frame=1 msg=");
    int64 first = SlotStamp(forbidden, 0);
    ASSERT_GE(first, 0);
    for (int32 k = 1; k < 30; k++)
        EXPECT_EQ(SlotStamp(forbidden, k), first + k) << "slot " << k;
}

INSTANTIATE_TEST_SUITE_P(AsAnOrdinaryUser, ForbiddenRingTest,
                         testing::Values(ForbiddenRingCase{"UnwritableDirectory", false},
                                         ForbiddenRingCase{"ReadOnlyFile", true}),
                         [](const testing::TestParamInfo<ForbiddenRingCase>& info) {
                             return std::string(info.param.name);
                         });

// kill -9 in the middle of recording: every frame written before is still in the file, and a
// restart on the same ring and settings (recording off, so that it does not start the ring
// over at slot 0 as a new recording does) opens and locks it without touching a frame.
TEST_F(RingChildTest, AKilledRecordingLeavesEveryWrittenFrameForTheRestart)
{
    Seed(ring);
    ChildProcess child = RingChild(dir.Path());
    ASSERT_TRUE(StartRingChild(&child));
    ASSERT_TRUE(child.WaitForCount("cpbf ", 6));
    child.Signal(SIGKILL);
    child.Wait();
    EXPECT_FALSE(FileLock::Held(ring)) << "the lock went with the process";

    off_t size = static_cast<off_t>(std::filesystem::file_size(ring));
    int32 written = static_cast<int32>(size / kBytesPerFrame);
    ASSERT_GE(written, 90);
    std::vector<int64> stamps;
    for (int32 k = 0; k < written; k++)
        stamps.push_back(SlotStamp(ring, k));
    for (int32 k = 1; k < written; k++)
        ASSERT_EQ(stamps[k], stamps[0] + k) << "slot " << k;

    Seed(ring, false);
    ChildProcess restart = RingChild(dir.Path());
    ASSERT_TRUE(StartRingChild(&restart));
    ASSERT_TRUE(Watchdog::WaitUntil([&] { return FileLock::Held(ring); }));
    for (int32 k = 0; k < written; k++)
        ASSERT_EQ(SlotStamp(ring, k), stamps[k]) << "slot " << k;
    EXPECT_EQ(restart.Quit(), 0);
    for (int32 k = 0; k < written; k++)
        ASSERT_EQ(SlotStamp(ring, k), stamps[k]) << "slot " << k;
}

// A second recording named to the same ring records into a file of its own and says so; the
// first one's ring is never written by it.
TEST_F(RingChildTest, ASecondRecordingOfTheSameRingUsesAFileOfItsOwn)
{
    Seed(ring);
    ChildProcess first = RingChild(dir.Path());
    ASSERT_TRUE(StartRingChild(&first));
    ASSERT_TRUE(first.WaitForCount("cpbf ", 2));
    ChildProcess second = RingChild(dir.Path());
    ASSERT_TRUE(StartRingChild(&second));
    std::string own = dir.File("velmora-2.ring");
    ASSERT_TRUE(second.WaitForLine([&](const std::string& line) {
        return line == "rsfn rec=1 frame=-1 msg=ring buffer file in use by another Velmora: "
                           + ring + "; recording into " + own;
    }));
    ASSERT_TRUE(second.WaitForCount("cpbf ", 2));
    EXPECT_EQ(first.Quit(), 0);

    off_t size = static_cast<off_t>(std::filesystem::file_size(ring));
    std::vector<int64> stamps;
    for (int32 k = 0; k < size / kBytesPerFrame; k++)
        stamps.push_back(SlotStamp(ring, k));
    int32 chunks = second.Count("cpbf ");
    ASSERT_TRUE(second.WaitForCount("cpbf ", chunks + 2));
    EXPECT_EQ(second.Quit(), 0);
    EXPECT_EQ(static_cast<off_t>(std::filesystem::file_size(ring)), size);
    for (size_t k = 0; k < stamps.size(); k++)
        ASSERT_EQ(SlotStamp(ring, static_cast<int32>(k)), stamps[k]) << "slot " << k;
    for (size_t k = 1; k < stamps.size(); k++)
        ASSERT_EQ(stamps[k], stamps[0] + static_cast<int64>(k)) << "slot " << k;
    EXPECT_GE(SlotStamp(own, 29), 0);
}
