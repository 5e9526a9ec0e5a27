#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "app/Velmora.h"
#include "platform/app/BMessage.h"
#include "tests/support/TempDirectory.h"

namespace {

const char* const kKeyOrder[] = {
    "CaptureOn", "RingBufferFilename", "RingBufferFrameCount", "DVFrameDropPattern",
    "RawVideoWidth", "RawVideoHeight", "RawVideoFormat", "RawVideoFPS", "KillRingOnExit",
    "GrabFilenamePrefix", "GrabSequenceIndex", "TranslatorMIME", "EncoderFamily", "EncoderCodec",
    "MainWindowLocX", "MainWindowLocY", "VideoPrefsWindowLocX", "VideoPrefsWindowLocY",
};

std::vector<std::string> Keys(Settings& settings)
{
    BMessage snapshot = settings.Snapshot();
    std::vector<std::string> keys;
    const char* name;
    for (int32 i = 0; snapshot.GetInfo(B_ANY_TYPE, i, &name, nullptr) == B_OK; i++)
        keys.emplace_back(name);
    return keys;
}

// The application's defaults, applied to a store loaded from dir.
Settings* LoadWithDefaults(Velmora& app, const TempDirectory& dir)
{
    app.SetUpSettings(kSettingsFileName, dir.Path());
    return app.SettingsStore();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(Settings, NoFileGivesEveryDefaultInTableOrder)
{
    TempDirectory dir;
    Velmora app;
    Settings* settings = LoadWithDefaults(app, dir);
    std::vector<std::string> keys = Keys(*settings);
    ASSERT_EQ(keys.size(), std::size(kKeyOrder));
    for (size_t i = 0; i < keys.size(); i++)
        EXPECT_EQ(keys[i], kKeyOrder[i]);
    EXPECT_TRUE(settings->GetBool("CaptureOn"));
    EXPECT_STREQ(settings->GetString("RingBufferFilename"), "velmora.ring");
    EXPECT_EQ(settings->GetInt32("RingBufferFrameCount"), 900);
    EXPECT_EQ(settings->GetInt32("RawVideoFormat"), 5);
    EXPECT_EQ(settings->GetFloat("RawVideoFPS"), 29.97f);
    EXPECT_STREQ(settings->GetString("EncoderCodec"), "pjpeg");
    EXPECT_EQ(settings->GetInt32("VideoPrefsWindowLocY"), 28);
}

TEST(Settings, SaveAndLoadKeepForeignKeysAndMistypedOnes)
{
    TempDirectory dir;
    {
        Settings seed;
        seed.SetString("RingBufferFrameCount", "lots");  // the wrong type for a known key
        seed.SetInt32("SomeoneElsesKey", 77);
        ASSERT_EQ(seed.SaveToFile(dir.Path(), kSettingsFileName), B_OK);
    }
    {
        Velmora app;
        Settings* settings = LoadWithDefaults(app, dir);
        EXPECT_EQ(settings->GetInt32("RingBufferFrameCount"), 0);
        EXPECT_STREQ(settings->GetString("RingBufferFrameCount"), "lots");
        EXPECT_EQ(settings->GetInt32("SomeoneElsesKey"), 77);
        ASSERT_EQ(settings->SaveToFile(dir.Path(), kSettingsFileName), B_OK);
    }
    Settings reloaded;
    ASSERT_EQ(reloaded.LoadFromFile(dir.Path(), kSettingsFileName), B_OK);
    EXPECT_STREQ(reloaded.GetString("RingBufferFrameCount"), "lots");
    EXPECT_EQ(reloaded.GetInt32("RingBufferFrameCount"), 0);
    EXPECT_EQ(reloaded.GetInt32("SomeoneElsesKey"), 77);
    EXPECT_STREQ(reloaded.GetString("GrabFilenamePrefix"), "GRAB");
}

TEST(Settings, SetReplacesDefaultKeeps)
{
    Settings settings;
    settings.SetString("GrabFilenamePrefix", "GRAB");
    const char* old = settings.GetString("GrabFilenamePrefix");
    settings.SetString("GrabFilenamePrefix", "LAB");
    settings.DefaultString("GrabFilenamePrefix", "GRAB");
    EXPECT_STREQ(settings.GetString("GrabFilenamePrefix"), "LAB");
    // A text handed out earlier stays readable after the key is written again.
    EXPECT_STREQ(old, "GRAB");
    EXPECT_EQ(Keys(settings).size(), 1u);

    settings.SetInt32("GrabFilenamePrefix", 3);  // another type under the key: no change
    EXPECT_EQ(settings.GetInt32("GrabFilenamePrefix"), 0);
    EXPECT_EQ(settings.GetString("Missing"), nullptr);
    EXPECT_FALSE(settings.GetBool("Missing"));
    EXPECT_EQ(settings.GetFloat("Missing"), 0.0f);
}

TEST(Settings, DamagedFilesLoadAsFarAsTheyAreSoundThenDefault)
{
    TempDirectory dir;
    std::string path = std::string(dir.Path()) + "/" + kSettingsFileName;
    Settings seed;
    seed.SetInt32("RingBufferFrameCount", 450);
    seed.SetString("Foreign", "kept");
    seed.SetString("GrabFilenamePrefix", "LAB");
    ASSERT_EQ(seed.SaveToFile(dir.Path(), kSettingsFileName), B_OK);
    std::ifstream in(path, std::ios::binary);
    std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    struct Case {
        const char* what;
        std::string bytes;
        int32 frameCount;  // what the first key reads after defaults
        bool foreignKept;
    } cases[] = {
        {"empty", "", 900, false},
        {"garbage", "this is not a settings file at all", 900, false},
        // Cut inside the last field: the first two fields are sound and survive.
        {"truncated", good.substr(0, good.size() - 3), 450, true},
        {"damaged last field", good.substr(0, good.size() - 6) + "XXXXXX", 450, true},
    };
    for (const Case& c : cases) {
        WriteFile(path, c.bytes);
        Velmora app;
        Settings* settings = LoadWithDefaults(app, dir);
        EXPECT_EQ(settings->GetInt32("RingBufferFrameCount"), c.frameCount) << c.what;
        EXPECT_EQ(settings->GetString("Foreign") != nullptr, c.foreignKept) << c.what;
        EXPECT_STREQ(settings->GetString("GrabFilenamePrefix"), "GRAB") << c.what;
        EXPECT_EQ(Keys(*settings).size(), std::size(kKeyOrder) + (c.foreignKept ? 1 : 0))
            << c.what;
    }
}

TEST(Settings, SaveFailuresGiveMinusOneAndKeepTheOldFile)
{
    TempDirectory dir;
    Settings settings;
    settings.SetInt32("RingBufferFrameCount", 300);
    EXPECT_EQ(settings.SaveToFile((std::string(dir.Path()) + "/missing").c_str(),
                                  kSettingsFileName),
              -1);
    // A directory in the file's place cannot be opened as the file.
    std::string blocked = std::string(dir.Path()) + "/" + kSettingsFileName;
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    EXPECT_EQ(settings.SaveToFile(dir.Path(), kSettingsFileName), -1);
    rmdir(blocked.c_str());

    ASSERT_EQ(settings.SaveToFile(dir.Path(), kSettingsFileName), B_OK);
    Settings other;
    EXPECT_EQ(other.LoadFromFile((std::string(dir.Path()) + "/missing").c_str(),
                                 kSettingsFileName),
              -1);
    EXPECT_EQ(other.LoadFromFile(dir.Path(), "no such file"), -1);
    ASSERT_EQ(other.LoadFromFile(dir.Path(), kSettingsFileName), B_OK);
    EXPECT_EQ(other.GetInt32("RingBufferFrameCount"), 300);
}

TEST(Settings, ConcurrentUseNeverCorruptsTheStore)
{
    Settings settings;
    settings.SetString("RingBufferFilename", "start");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&settings, t] {
            for (int i = 0; i < 2000; i++) {
                std::string key = "Key" + std::to_string((t * 7 + i) % 13);
                settings.SetInt32(key.c_str(), i);
                settings.SetString("RingBufferFilename", std::to_string(i).c_str());
                const char* text = settings.GetString("RingBufferFilename");
                ASSERT_NE(text, nullptr);
                ASSERT_FALSE(std::string(text).empty());
                settings.GetInt32(key.c_str());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(Keys(settings).size(), 14u);
}
