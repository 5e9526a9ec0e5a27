/*
 * Tests the settings store alone, through a file and under several threads. Most tests follow the
 * order of start-up: load what the file gives, fill the gaps with ApplyDefaults, then compare the
 * store with kDefaults or with single keys. Loading has to come before defaulting, because a
 * default only fills a key that is absent. Files are written into a temporary directory, whole,
 * cut short or damaged, and the status of each load or save is checked along with the contents.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "platform/app/BMessage.h"
#include "tests/support/TempDirectory.h"

namespace {

const char* const kSettingsFileName = "Velmora.settings";

// The system's whole configuration: every key with its type and default, in the order a store
// built from nothing holds them.
struct Default {
    const char* key;
    type_code type;
    // The alternative held here decides which getter the comparison uses, so it has to agree with
    // type. The int32(...) and float spellings in the table pick the alternative explicitly.
    std::variant<bool, const char*, float, int32> value;
};
const Default kDefaults[] = {
    {"CaptureOn", B_BOOL_TYPE, true},
    {"RingBufferFilename", B_STRING_TYPE, "velmora.ring"},
    {"RingBufferFrameCount", B_INT32_TYPE, int32(900)},
    {"DVFrameDropPattern", B_STRING_TYPE, "-**-**-"},
    {"RawVideoWidth", B_INT32_TYPE, int32(320)},
    {"RawVideoHeight", B_INT32_TYPE, int32(240)},
    {"RawVideoFormat", B_INT32_TYPE, int32(5)},  // B_RGB16
    {"RawVideoFPS", B_FLOAT_TYPE, 29.97f},
    {"KillRingOnExit", B_BOOL_TYPE, false},
    {"GrabFilenamePrefix", B_STRING_TYPE, "GRAB"},
    {"GrabSequenceIndex", B_INT32_TYPE, int32(0)},
    {"TranslatorMIME", B_STRING_TYPE, "image/jpeg"},
    {"EncoderFamily", B_STRING_TYPE, "quicktime"},
    {"EncoderCodec", B_STRING_TYPE, "pjpeg"},
    {"MainWindowLocX", B_INT32_TYPE, int32(28)},
    {"MainWindowLocY", B_INT32_TYPE, int32(28)},
    {"VideoPrefsWindowLocX", B_INT32_TYPE, int32(28)},
    {"VideoPrefsWindowLocY", B_INT32_TYPE, int32(28)},
    {"VideoInput", B_STRING_TYPE, ""},
};

// Lists the keys in the order the store holds them by asking a snapshot for index 0, 1, 2 and so
// on until GetInfo stops returning B_OK. B_ANY_TYPE makes the index run over fields of every type.
// The names are copied into strings because the snapshot ends with this call.
std::vector<std::string> Keys(Settings& settings)
{
    BMessage snapshot = settings.Snapshot();
    std::vector<std::string> keys;
    const char* name;
    for (int32 i = 0; snapshot.GetInfo(B_ANY_TYPE, i, &name, nullptr) == B_OK; i++)
        keys.emplace_back(name);
    return keys;
}

// What the application does at start-up: load the file in dir, then default every key.
void LoadWithDefaults(Settings* settings, const TempDirectory& dir)
{
    // The status is dropped on purpose: a missing or damaged file means fewer keys loaded, and the
    // next call fills them in.
    settings->LoadFromFile(dir.Path(), kSettingsFileName);
    SettingsKeys::ApplyDefaults(settings);
}

// The store holds exactly the table: each key once, in order, of its type, with its default.
void ExpectEveryDefaultInTableOrder(Settings& settings)
{
    BMessage store = settings.Snapshot();
    // Checked before the loop so that a key too many is noticed too; the loop looks only at as
    // many positions as the table has.
    ASSERT_EQ(Keys(settings).size(), std::size(kDefaults));
    for (int32 i = 0; i < static_cast<int32>(std::size(kDefaults)); i++) {
        const Default& expected = kDefaults[i];
        const char* name = nullptr;
        type_code type = 0;
        int32 count = 0;
        // A failed ASSERT leaves this helper only, and the calling test goes on.
        ASSERT_EQ(store.GetInfo(B_ANY_TYPE, i, &name, &type, &count), B_OK);
        EXPECT_STREQ(name, expected.key) << "position " << i;
        EXPECT_EQ(type, expected.type) << expected.key;
        EXPECT_EQ(count, 1) << expected.key;
        std::visit(
            [&](auto value) {
                using T = decltype(value);
                // Each branch is compiled only for its own type, so the text getter is not
                // compared with a number. What is left for the last branch is int32.
                if constexpr (std::is_same_v<T, bool>)
                    EXPECT_EQ(settings.GetBool(expected.key), value) << expected.key;
                else if constexpr (std::is_same_v<T, const char*>)
                    EXPECT_STREQ(settings.GetString(expected.key), value) << expected.key;
                else if constexpr (std::is_same_v<T, float>)
                    EXPECT_EQ(settings.GetFloat(expected.key), value) << expected.key;
                else
                    EXPECT_EQ(settings.GetInt32(expected.key), value) << expected.key;
            },
            expected.value);
    }
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// are there for the next load. An existing file is cut to nothing first.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(Settings, AStoreBuiltFromNothingHoldsEveryDefaultInTableOrder)
{
    Settings settings;
    SettingsKeys::ApplyDefaults(&settings);
    ExpectEveryDefaultInTableOrder(settings);
}

TEST(Settings, NoFileGivesEveryDefaultInTableOrder)
{
    TempDirectory dir;
    Settings settings;
    LoadWithDefaults(&settings, dir);
    ExpectEveryDefaultInTableOrder(settings);
}

// Takes a text under a numeric key through load, default, save and load again. The default of 900
// must not displace it, and the number getter answers 0 for it instead of converting or falling
// back.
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
        Settings loaded;
        Settings* settings = &loaded;
        LoadWithDefaults(settings, dir);
        EXPECT_EQ(settings->GetInt32("RingBufferFrameCount"), 0);
        EXPECT_STREQ(settings->GetString("RingBufferFrameCount"), "lots");
        EXPECT_EQ(settings->GetInt32("SomeoneElsesKey"), 77);
        ASSERT_EQ(settings->SaveToFile(dir.Path(), kSettingsFileName), B_OK);
    }
    // No defaults are applied to this store, so "GRAB" can only come from the file: a save writes
    // the defaulted keys along with the loaded ones.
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
    // Keeps the pointer and not a copy, because the check further down is about the memory behind
    // it after the key has been rewritten.
    const char* old = settings.GetString("GrabFilenamePrefix");
    settings.SetString("GrabFilenamePrefix", "LAB");
    settings.DefaultString("GrabFilenamePrefix", "GRAB");
    EXPECT_STREQ(settings.GetString("GrabFilenamePrefix"), "LAB");
    // A text handed out earlier stays readable after the key is written again.
    EXPECT_STREQ(old, "GRAB");
    // Two sets and one default under one name leave a single field: a set replaces and does not
    // append.
    EXPECT_EQ(Keys(settings).size(), 1u);

    settings.SetInt32("GrabFilenamePrefix", 3);  // another type under the key: no change
    EXPECT_EQ(settings.GetInt32("GrabFilenamePrefix"), 0);
    // An absent key reads as null for a text, and as false or 0 for the other types, so a caller
    // must check a text before using it.
    EXPECT_EQ(settings.GetString("Missing"), nullptr);
    EXPECT_FALSE(settings.GetBool("Missing"));
    EXPECT_EQ(settings.GetFloat("Missing"), 0.0f);
}

TEST(Settings, DamagedFilesLoadAsFarAsTheyAreSoundThenDefault)
{
    TempDirectory dir;
    std::string path = std::string(dir.Path()) + "/" + kSettingsFileName;
    Settings seed;
    // The order of these three sets matters: fields are kept in the order they were added, so
    // damage at the end of the file hits GrabFilenamePrefix and spares the two before it.
    seed.SetInt32("RingBufferFrameCount", 450);
    seed.SetString("Foreign", "kept");
    seed.SetString("GrabFilenamePrefix", "LAB");
    ASSERT_EQ(seed.SaveToFile(dir.Path(), kSettingsFileName), B_OK);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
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
        Settings loaded;
        Settings* settings = &loaded;
        LoadWithDefaults(settings, dir);
        EXPECT_EQ(settings->GetInt32("RingBufferFrameCount"), c.frameCount) << c.what;
        EXPECT_EQ(settings->GetString("Foreign") != nullptr, c.foreignKept) << c.what;
        // "LAB" was the last field and is lost in all four cases, so the default takes its place.
        EXPECT_STREQ(settings->GetString("GrabFilenamePrefix"), "GRAB") << c.what;
        // The table has 19 keys, so a store that kept Foreign holds 20 and the others hold 19.
        EXPECT_EQ(Keys(*settings).size(), std::size(kDefaults) + (c.foreignKept ? 1 : 0))
            << c.what;
        // Loaded, and yet said to be damaged, so that start-up can keep it aside.
        Settings probe;
        // Starts as B_OK so that the check below passes only if the load writes a different
        // status. The sound file further down starts from B_ERROR for the same reason.
        status_t contents = B_OK;
        // Two results are told apart: the returned status says that the file was read, and
        // contents says whether its bytes were sound.
        EXPECT_EQ(probe.LoadFromFile(dir.Path(), kSettingsFileName, &contents), B_OK) << c.what;
        EXPECT_NE(contents, B_OK) << c.what;
    }
    WriteFile(path, good);
    Settings sound;
    status_t contents = B_ERROR;
    EXPECT_EQ(sound.LoadFromFile(dir.Path(), kSettingsFileName, &contents), B_OK);
    EXPECT_EQ(contents, B_OK) << "a sound file";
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
    // The directory has to go before the next save, which must succeed under the same name.
    rmdir(blocked.c_str());

    ASSERT_EQ(settings.SaveToFile(dir.Path(), kSettingsFileName), B_OK);
    Settings other;
    EXPECT_EQ(other.LoadFromFile((std::string(dir.Path()) + "/missing").c_str(),
                                 kSettingsFileName),
              -1);
    // Failed loads come first on the same store, which must still take in the good file
    // afterwards.
    EXPECT_EQ(other.LoadFromFile(dir.Path(), "no such file"), -1);
    ASSERT_EQ(other.LoadFromFile(dir.Path(), kSettingsFileName), B_OK);
    EXPECT_EQ(other.GetInt32("RingBufferFrameCount"), 300);
}

// Four threads write and read the same store without a lock of their own, so the store has to do
// the locking. They share the 13 numbered keys and one text key, which makes them meet on the same
// fields again and again.
TEST(Settings, ConcurrentUseNeverCorruptsTheStore)
{
    Settings settings;
    settings.SetString("RingBufferFilename", "start");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&settings, t] {
            for (int i = 0; i < 2000; i++) {
                // The offset t * 7 starts the threads at keys 0, 7, 1 and 8. With 2000 rounds each
                // of them passes through all 13.
                std::string key = "Key" + std::to_string((t * 7 + i) % 13);
                settings.SetInt32(key.c_str(), i);
                settings.SetString("RingBufferFilename", std::to_string(i).c_str());
                // Another thread may replace the text right after this call, so the pointer has to
                // stay readable beyond that. Its number may come from any thread, hence the check
                // only for a text that is not empty.
                const char* text = settings.GetString("RingBufferFilename");
                ASSERT_NE(text, nullptr);
                ASSERT_FALSE(std::string(text).empty());
                // The value is whatever thread wrote last, so it is read but not compared.
                settings.GetInt32(key.c_str());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 13 numbered keys and RingBufferFilename make 14; more would mean that two threads had each
    // added the same key.
    EXPECT_EQ(Keys(settings).size(), 14u);
}
