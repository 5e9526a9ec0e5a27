// The program itself, started as `MEDIA_VIDEO_INPUT=dv:clip.dv make run` starts it: in the
// directory that holds the clip, on the X screen ctest gives it (xvfb-run), with settings of
// its own. It records the DV stream's frames into its ring file unchanged, and SIGTERM ends it
// cleanly, remembering the input for the next start.
#include <signal.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DvClip.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/Watchdog.h"

namespace {

constexpr size_t kFrameBytes = DvClip::kNtsc.frameBytes;
constexpr size_t kRecorded = 45;  // three of the writer's chunks

// Whether the ring's slot holds anything yet: a ring file may be made at its full size.
bool SlotWritten(const std::string& ring, size_t slot)
{
    std::ifstream in(ring, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(slot * kFrameBytes));
    std::string frame(kFrameBytes, '\0');
    in.read(frame.data(), static_cast<std::streamsize>(frame.size()));
    return in.gcount() == static_cast<std::streamsize>(frame.size())
           && frame.find_first_not_of('\0') != std::string::npos;
}

TEST(DvProgramTest, RecordsTheDvFramesUnchangedAndEndsOnSigterm)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "ctest runs this test under xvfb-run";
    TempDirectory directory;
    std::string clip = directory.File("clip.dv");
    ASSERT_TRUE(DvClip::Make(clip, DvClip::kNtsc, "testsrc2", 30));
    std::string config = directory.File("config");
    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);

    ChildProcess::Options options;
    options.environment = {std::string("HOME=") + directory.Path(), "XDG_CONFIG_HOME=" + config,
                           "MEDIA_VIDEO_INPUT=dv:clip.dv"};
    options.directory = directory.Path();
    ChildProcess program({VELMORA_PROGRAM}, options);
    ASSERT_EQ(program.Start(), B_OK);
    std::string ring = directory.File("velmora.ring");
    bool recorded = Watchdog::WaitUntil([&] { return SlotWritten(ring, kRecorded - 1); });
    // When it already ended, there is nothing to signal.
    program.Signal(SIGTERM);
    int status = program.Wait();
    ASSERT_NE(status, -1) << "it did not end";
    ASSERT_TRUE(recorded) << "the ring file did not fill";
    ASSERT_LT(status, 128) << "ended by signal " << status - 128;
    EXPECT_EQ(status, 0);

    // Each slot is one of the clip's frames, the next one after the slot before.
    std::vector<size_t> held = DvClip::FramesRecorded(clip, ring, kFrameBytes, kRecorded);
    ASSERT_EQ(held.size(), kRecorded) << "the ring holds fewer whole slots";
    for (size_t slot = 0; slot < kRecorded; slot++) {
        ASSERT_NE(held[slot], DvClip::kNoFrame) << "slot " << slot << " holds no frame of the clip";
        if (slot > 0) {
            EXPECT_NE(held[slot], held[slot - 1]) << "slot " << slot;
        }
    }

    Settings saved;
    ASSERT_EQ(saved.LoadFromFile(config.c_str(), "Velmora.settings"), B_OK);
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(clip.c_str(), resolved), nullptr);
    EXPECT_STREQ(saved.GetString(SettingsKeys::kVideoInput),
                 (std::string("dv:") + resolved).c_str());
}

}  // namespace
