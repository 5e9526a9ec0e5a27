// The program itself, killed with SIGKILL while it records (ctest runs it on an X screen of its
// own under xvfb-run): every frame it had written is still in the ring file, read from the file
// directly, and a restart on the same ring and settings opens and locks the ring without
// touching one of them.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileLock.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/Watchdog.h"

namespace {

constexpr int32 kWidth = 160;
constexpr int32 kHeight = 120;
constexpr int32 kBytesPerFrame = kWidth * kHeight * 4;
constexpr int32 kRing = 300;

class KilledProgramTest : public testing::Test {
protected:
    void Seed(bool captureOn)
    {
        Settings settings;
        settings.SetString(SettingsKeys::kRingBufferFilename, ring.c_str());
        settings.SetInt32(SettingsKeys::kRingBufferFrameCount, kRing);
        settings.SetInt32(SettingsKeys::kRawVideoWidth, kWidth);
        settings.SetInt32(SettingsKeys::kRawVideoHeight, kHeight);
        settings.SetInt32(SettingsKeys::kRawVideoFormat, B_RGB32);
        settings.SetFloat(SettingsKeys::kRawVideoFPS, 30.0f);
        settings.SetBool(SettingsKeys::kCaptureOn, captureOn);
        ASSERT_EQ(settings.SaveToFile(config.Path(), "Velmora.settings"), B_OK);
    }

    ChildProcess Program() const
    {
        ChildProcess::Options options;
        options.environment = {"XDG_CONFIG_HOME=" + std::string(config.Path()),
                               "MEDIA_VIDEO_INPUT=test-pattern"};
        return ChildProcess({VELMORA_PROGRAM}, options);
    }

    // The stamps of the slots the ring file holds whole; -1 for a slot without one.
    std::vector<int64> Stamps()
    {
        std::vector<int64> stamps;
        std::ifstream in(ring, std::ios::binary);
        std::vector<uint8> frame(kBytesPerFrame);
        while (in.read(reinterpret_cast<char*>(frame.data()), kBytesPerFrame)) {
            uint32 stamp = 0;
            stamps.push_back(TestPatternStamp::Read(frame.data(), B_RGB32, kWidth * 4, kWidth,
                                                    &stamp)
                                     == B_OK
                                 ? stamp
                                 : -1);
        }
        return stamps;
    }

    TempDirectory config;
    TempDirectory work;
    std::string ring = work.File("velmora.ring");
};

}  // namespace

TEST_F(KilledProgramTest, EveryFrameWrittenBeforeTheKillIsThereForTheRestart)
{
    ASSERT_NO_FATAL_FAILURE(Seed(true));
    ChildProcess program = Program();
    ASSERT_EQ(program.Start(), B_OK);
    // Six chunks of 15 frames in the file, in order.
    ASSERT_TRUE(Watchdog::WaitUntil(
        [&] {
            return std::filesystem::exists(ring)
                   && std::filesystem::file_size(ring) >= 90u * kBytesPerFrame;
        },
        60000000))
        << "the program recorded nothing";
    ASSERT_TRUE(FileLock::Held(ring)) << "the recording holds its ring";
    program.Signal(SIGKILL);
    program.Wait();
    EXPECT_FALSE(FileLock::Held(ring)) << "the lock went with the process";

    std::vector<int64> written = Stamps();
    ASSERT_GE(written.size(), 90u);
    ASSERT_GE(written[0], 0);
    for (size_t k = 1; k < written.size(); k++)
        ASSERT_EQ(written[k], written[0] + static_cast<int64>(k)) << "slot " << k;

    // The same ring and settings, recording off: a recording would start the ring over.
    ASSERT_NO_FATAL_FAILURE(Seed(false));
    ChildProcess restart = Program();
    ASSERT_EQ(restart.Start(), B_OK);
    ASSERT_TRUE(Watchdog::WaitUntil([&] { return FileLock::Held(ring); }, 60000000))
        << "the restart never opened the ring";
    EXPECT_EQ(Stamps(), written);
    restart.Signal(SIGTERM);
    restart.Wait();
    EXPECT_EQ(Stamps(), written);
}
