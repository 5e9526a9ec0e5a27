// The ring file between processes: the ring child (tests/capture/child) records the test
// pattern into the ring its settings name, as a process of its own, started with posix_spawn
// (the test program has threads, so it never forks). Its notifications come back as lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/Settings.h"
#include "platform/kernel/OS.h"
#include "tests/support/CaptureTestNodes.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/Watchdog.h"

using namespace capture_test;

namespace {

constexpr const char kSettingsName[] = "Velmora.settings";

// One ring child: its standard input (closing it ends the child) and its lines.
class RingChild {
public:
    ~RingChild()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (input >= 0)
            close(input);
        if (output >= 0)
            close(output);
    }

    // Starts the child on the settings in directory, run through prefix (another program that
    // then runs it, as setpriv does) when there is one.
    bool Start(const std::string& directory, const std::vector<std::string>& prefix = {})
    {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> words = prefix;
        words.insert(words.end(), {VELMORA_RING_CHILD, directory, kSettingsName});
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input = in[1];
        output = out[0];
        if (started != 0)
            pid = -1;
        return started == 0 && WaitForLine([](const std::string& line) {
            return line == "started";
        });
    }

    // Waits until a line for which match holds has come (also one that came before).
    bool WaitForLine(const std::function<bool(const std::string&)>& match)
    {
        bigtime_t deadline = system_time() + Watchdog::kTimeout;
        while (true) {
            for (const std::string& line : lines) {
                if (match(line))
                    return true;
            }
            bigtime_t left = deadline - system_time();
            if (left <= 0 || !ReadMore(static_cast<int>(left / 1000)))
                return false;
        }
    }

    // How many lines of that code have come so far, reading what is there.
    int32 Count(const std::string& code)
    {
        while (ReadMore(0)) {
        }
        int32 count = 0;
        for (const std::string& line : lines)
            count += line.rfind(code + " ", 0) == 0 ? 1 : 0;
        return count;
    }

    bool WaitForCount(const std::string& code, int32 count)
    {
        return Watchdog::WaitUntil([&] { return Count(code) >= count; });
    }

    const std::vector<std::string>& Lines() const { return lines; }

    // Ends the child as a quit would; gives its exit status.
    int Quit()
    {
        close(input);
        input = -1;
        return Reap();
    }

    void Kill()
    {
        kill(pid, SIGKILL);
        Reap();
    }

private:
    bool ReadMore(int timeoutMs)
    {
        struct pollfd ready = {output, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0)
            return false;
        char bytes[4096];
        ssize_t got = read(output, bytes, sizeof(bytes));
        if (got <= 0)
            return false;
        partial.append(bytes, static_cast<size_t>(got));
        size_t end;
        while ((end = partial.find('\n')) != std::string::npos) {
            lines.push_back(partial.substr(0, end));
            partial.erase(0, end + 1);
        }
        return true;
    }

    int Reap()
    {
        int status = -1;
        if (pid > 0 && waitpid(pid, &status, 0) == pid)
            pid = -1;
        return status;
    }

    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string partial;
    std::vector<std::string> lines;
};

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

// Whether some process holds the file's lock.
bool LockHeld(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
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
    RingChild child;
    ASSERT_TRUE(child.Start(dir.Path(), Unprivileged()));
    ASSERT_TRUE(child.WaitForLine([&](const std::string& line) {
        return line == "rsfn rec=0 frame=-1 msg=not permitted to create file: " + forbidden;
    }));
    // Frames come all the while; none may be recorded.
    snooze(300000);
    ASSERT_EQ(child.Count("crcp"), 0);

    ASSERT_EQ(chmod(GetParam().readOnlyFile ? forbidden.c_str() : place.c_str(), 0777), 0);
    ASSERT_TRUE(child.WaitForLine([&](const std::string& line) {
        return line == "rsfn rec=1 frame=-1 msg=Ring Buffer: " + forbidden;
    }));
    ASSERT_TRUE(child.WaitForCount("cpbf", 2));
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
    RingChild child;
    ASSERT_TRUE(child.Start(dir.Path()));
    ASSERT_TRUE(child.WaitForCount("cpbf", 6));
    child.Kill();
    EXPECT_FALSE(LockHeld(ring)) << "the lock went with the process";

    off_t size = static_cast<off_t>(std::filesystem::file_size(ring));
    int32 written = static_cast<int32>(size / kBytesPerFrame);
    ASSERT_GE(written, 90);
    std::vector<int64> stamps;
    for (int32 k = 0; k < written; k++)
        stamps.push_back(SlotStamp(ring, k));
    for (int32 k = 1; k < written; k++)
        ASSERT_EQ(stamps[k], stamps[0] + k) << "slot " << k;

    Seed(ring, false);
    RingChild restart;
    ASSERT_TRUE(restart.Start(dir.Path()));
    ASSERT_TRUE(Watchdog::WaitUntil([&] { return LockHeld(ring); }));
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
    RingChild first;
    ASSERT_TRUE(first.Start(dir.Path()));
    ASSERT_TRUE(first.WaitForCount("cpbf", 2));
    RingChild second;
    ASSERT_TRUE(second.Start(dir.Path()));
    std::string own = dir.File("velmora-2.ring");
    ASSERT_TRUE(second.WaitForLine([&](const std::string& line) {
        return line == "rsfn rec=1 frame=-1 msg=ring buffer file in use by another Velmora: "
                           + ring + "; recording into " + own;
    }));
    ASSERT_TRUE(second.WaitForCount("cpbf", 2));
    EXPECT_EQ(first.Quit(), 0);

    off_t size = static_cast<off_t>(std::filesystem::file_size(ring));
    std::vector<int64> stamps;
    for (int32 k = 0; k < size / kBytesPerFrame; k++)
        stamps.push_back(SlotStamp(ring, k));
    int32 chunks = second.Count("cpbf");
    ASSERT_TRUE(second.WaitForCount("cpbf", chunks + 2));
    EXPECT_EQ(second.Quit(), 0);
    EXPECT_EQ(static_cast<off_t>(std::filesystem::file_size(ring)), size);
    for (size_t k = 0; k < stamps.size(); k++)
        ASSERT_EQ(SlotStamp(ring, static_cast<int32>(k)), stamps[k]) << "slot " << k;
    for (size_t k = 1; k < stamps.size(); k++)
        ASSERT_EQ(stamps[k], stamps[0] + static_cast<int64>(k)) << "slot " << k;
    EXPECT_GE(SlotStamp(own, 29), 0);
}
