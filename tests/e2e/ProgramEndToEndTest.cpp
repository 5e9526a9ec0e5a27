// The velmora program itself, as a user starts it from a terminal: its exit code, what it
// says on standard error, and what it leaves in its settings, for the display it finds and
// the signals it gets.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Velmora.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "platform/app/BMessage.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/Watchdog.h"

namespace {

constexpr int32 kWidth = 160;
constexpr int32 kHeight = 120;
constexpr int32 kFrameBytes = kWidth * kHeight * 2;  // B_RGB16

class ProgramTest : public testing::Test {
protected:
    void SetUp() override { Seed(); }

    // A small picture and ring, the ring in the test's own directory; no other key, so a
    // file that holds one was saved by the program.
    void Seed()
    {
        ring = work.File("velmora.ring");
        unlink(ring.c_str());
        Settings seed;
        seed.SetString(SettingsKeys::kRingBufferFilename, ring.c_str());
        seed.SetInt32(SettingsKeys::kRingBufferFrameCount, 150);
        seed.SetInt32(SettingsKeys::kRawVideoWidth, kWidth);
        seed.SetInt32(SettingsKeys::kRawVideoHeight, kHeight);
        seed.SetFloat(SettingsKeys::kRawVideoFPS, 30.0f);
        ASSERT_EQ(seed.SaveToFile(config.Path(), kSettingsFileName), B_OK);
    }

    // The program with the settings above, offscreen unless more says otherwise, its
    // standard error kept.
    ChildProcess Program(const char* input, const std::vector<std::string>& more = {}) const
    {
        ChildProcess::Options options;
        options.environment = {
            std::string("XDG_CONFIG_HOME=") + config.Path(),
            std::string("MEDIA_VIDEO_INPUT=") + input,
            "QT_QPA_PLATFORM=offscreen",
        };
        options.environment.insert(options.environment.end(), more.begin(), more.end());
        options.read = ChildProcess::Stream::kError;
        return ChildProcess({VELMORA_PROGRAM}, options);
    }

    // The settings file as the program left it.
    BMessage Saved() const
    {
        Settings saved;
        EXPECT_EQ(saved.LoadFromFile(config.Path(), kSettingsFileName), B_OK);
        return saved.Snapshot();
    }

    // The first frame of the ring holds a picture: the program records.
    bool Recording() const
    {
        std::ifstream in(ring, std::ios::binary);
        std::string frame(kFrameBytes, '\0');
        if (!in.read(frame.data(), kFrameBytes))
            return false;
        return frame.find_first_not_of('\0') != std::string::npos;
    }

    TempDirectory config;
    TempDirectory work;
    std::string ring;
};

// An X display number no server here answers on: neither its socket nor its lock exists.
std::string UnusedDisplay()
{
    for (int number = 7300; number < 7400; number++) {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (access(socket.c_str(), F_OK) != 0 && access(lock.c_str(), F_OK) != 0)
            return ":" + std::to_string(number);
    }
    return ":7399";
}

const char* SignalName(int signal)
{
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "another signal";
    }
}

}  // namespace

TEST_F(ProgramTest, WithoutADisplayItEndsWithExitCode2AndSaysWhy)
{
    const std::string display = UnusedDisplay();
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        std::string said;
    } cases[] = {
        {"no display named", {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
         "velmora: no display: neither DISPLAY nor WAYLAND_DISPLAY is set."},
        {"no server on the display named",
         {"DISPLAY=" + display, "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
         "velmora: cannot connect to the display (DISPLAY=" + display + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildProcess program = Program("test-pattern", c.environment);
        ASSERT_EQ(program.Start(), B_OK);
        EXPECT_EQ(program.Wait(), Velmora::kExitNoDisplay);
        EXPECT_NE(program.Text().find(c.said), std::string::npos) << program.Text();
        struct stat info;
        EXPECT_NE(stat(ring.c_str(), &info), 0) << "it recorded without a window";
    }
}

TEST_F(ProgramTest, AQuitSignalEndsAStartUpAlertWithExitCode1AndSavesTheSettings)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(SignalName(signal));
        ASSERT_NO_FATAL_FAILURE(Seed());
        ChildProcess program = Program("none");
        ASSERT_EQ(program.Start(), B_OK);
        ASSERT_TRUE(program.WaitForText("velmora: Can't open the video input none"))
            << program.Text();
        ASSERT_EQ(program.Signal(signal), B_OK);
        EXPECT_EQ(program.Wait(), Velmora::kExitStartupFailed) << program.Text();
        EXPECT_EQ(Saved().FindInt32(SettingsKeys::kVideoPrefsWindowLocX), 28)
            << "the settings were not saved";
    }
}

TEST_F(ProgramTest, AQuitSignalWhileRecordingEndsWithExitCode0AndSavesTheSettings)
{
    for (int signal : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(SignalName(signal));
        ASSERT_NO_FATAL_FAILURE(Seed());
        ChildProcess program = Program("test-pattern");
        ASSERT_EQ(program.Start(), B_OK);
        ASSERT_TRUE(Watchdog::WaitUntil([&] { return Recording(); }, 60000000))
            << program.Text();
        ASSERT_EQ(program.Signal(signal), B_OK);
        EXPECT_EQ(program.Wait(), 0) << program.Text();
        // The defaults the seed lacked are in the file: it was saved at the quit.
        BMessage saved = Saved();
        EXPECT_EQ(saved.FindInt32(SettingsKeys::kVideoPrefsWindowLocX), 28)
            << "the settings were not saved";
        EXPECT_EQ(saved.FindInt32(SettingsKeys::kRingBufferFrameCount), 150);
    }
}

TEST_F(ProgramTest, ABadSettingIsNamedOnceAndTheNextStartIsClean)
{
    Settings seed;
    ASSERT_EQ(seed.LoadFromFile(config.Path(), kSettingsFileName), B_OK);
    seed.SetInt32(SettingsKeys::kRawVideoWidth, -320);
    ASSERT_EQ(seed.SaveToFile(config.Path(), kSettingsFileName), B_OK);
    {
        ChildProcess program = Program("test-pattern");
        ASSERT_EQ(program.Start(), B_OK);
        // The notice waits for an answer; a quit signal takes it down, and start-up goes on
        // to the quit.
        ASSERT_TRUE(program.WaitForText("velmora: Setting RawVideoWidth is -320, not 1 to 16384"))
            << program.Text();
        ASSERT_EQ(program.Signal(SIGTERM), B_OK);
        EXPECT_EQ(program.Wait(), 0) << program.Text();
    }
    EXPECT_EQ(Saved().FindInt32(SettingsKeys::kRawVideoWidth), 320) << "the bad value was saved";

    unlink(ring.c_str());  // only frames of the next run say that it runs
    ChildProcess next = Program("test-pattern");
    ASSERT_EQ(next.Start(), B_OK);
    ASSERT_TRUE(Watchdog::WaitUntil([&] { return Recording(); }, 60000000)) << next.Text();
    ASSERT_EQ(next.Signal(SIGTERM), B_OK);
    EXPECT_EQ(next.Wait(), 0) << next.Text();
    EXPECT_EQ(next.Text().find("Setting"), std::string::npos) << next.Text();
}
