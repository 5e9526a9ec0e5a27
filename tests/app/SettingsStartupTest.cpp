// What start-up makes of settings it cannot use: a value out of range, a damaged file, a
// missing directory. The whole application, through the real settings file.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Velmora.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "platform/app/BMessage.h"
#include "tests/support/ApplicationFixture.h"
#include "tests/support/DrivenVelmora.h"

namespace {

class SettingsStartupTest : public ApplicationFixture {
protected:
    std::string SettingsFile() const { return config.File(kSettingsFileName); }
};

// Gives an empty string for a file that cannot be opened as well as for an empty one, so a
// comparison proves something only when the expected bytes are not empty.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content. The stream closes on return, so the file is complete before an
// application is started on it.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool IsDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

TEST_F(SettingsStartupTest, ABadPictureSettingFallsBackStartsUpAndIsNotSavedBack)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Numbers are held as floats for both kinds of setting, and isFloat picks the setter and
    // getter. The whole numbers used here are small enough for a float to hold exactly. The text
    // in named must follow the key in the alert, and fallback is what must be saved in place of
    // the bad value.
    struct Case {
        const char* key;
        bool isFloat;
        float value;
        const char* named;
        float fallback;
    } cases[] = {
        {"RawVideoWidth", false, -320, "-320", 320},
        {"RawVideoWidth", false, 100000, "100000", 320},
        {"RawVideoHeight", false, 0, "0", 240},
        {"RawVideoFormat", false, 999, "999", B_RGB16},
        {"RawVideoFPS", true, -1, "-1", 29.97f},
        {"RawVideoFPS", true, nan, "nan", 29.97f},
        {"RawVideoFPS", true, inf, "inf", 29.97f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.named);
        ApplicationDisplay fresh;  // alerts of this case only
        // The alerts of each case go to a display of its own, so the count of one below is not
        // raised by earlier cases.
        DisplayServer::Install(&fresh);
        Seed([&](Settings& s) {
            // Asks for a shorter ring than the 900 frames that a new account gets.
            s.SetInt32(SettingsKeys::kRingBufferFrameCount, 150);
            if (c.isFloat)
                s.SetFloat(c.key, c.value);
            else
                s.SetInt32(c.key, static_cast<int32>(c.value));
        });
        bool windowShown = false;
        DrivenVelmora app;
        app.onRunning = [&](DrivenVelmora& self) {
            windowShown = fresh.MainWindow() != nullptr;
            self.PostMessage(B_QUIT_REQUESTED);
        };
        Run(app);
        // Puts the fixture's display back before the first ASSERT. A failing ASSERT leaves the
        // function and destroys fresh, which must not still be installed then.
        DisplayServer::Install(&display);
        EXPECT_TRUE(windowShown) << "start-up did not get through";
        EXPECT_EQ(app.ExitCode(), 0);
        std::vector<AlertRequest> alerts = fresh.Alerts();
        ASSERT_EQ(alerts.size(), 1u) << "one notice, and no start-up failure";
        EXPECT_EQ(alerts[0].type, B_WARNING_ALERT);
        // Looks for part of the text, so "is -1" is also found when the alert prints decimals
        // after it.
        EXPECT_NE(alerts[0].text.find(std::string("Setting ") + c.key + " is " + c.named),
                  std::string::npos)
            << alerts[0].text;
        BMessage saved = Saved();
        // Compares with the fallback, never with the bad value; this matters for NaN, which is
        // unequal even to itself.
        if (c.isFloat)
            EXPECT_EQ(saved.FindFloat(c.key), c.fallback);
        else
            EXPECT_EQ(saved.FindInt32(c.key), static_cast<int32>(c.fallback));
    }
}

TEST_F(SettingsStartupTest, AnUnreadableSettingsFileIsKeptAsBadAndTheUserIsTold)
{
    // Two fields are stored so that the cut file can lose the end of the second and still keep the
    // first. "LAB" differs from the default "GRAB", which tells a value that was read from one
    // that was filled in.
    Settings sound;
    sound.SetString(SettingsKeys::kGrabFilenamePrefix, "LAB");
    sound.SetInt32(SettingsKeys::kGrabSequenceIndex, 41);
    ASSERT_EQ(sound.SaveToFile(config.Path(), kSettingsFileName), B_OK);
    const std::string good = ReadBytes(SettingsFile());
    struct Case {
        const char* what;
        std::string bytes;  // empty: a directory stands in the file's place
        const char* prefix;  // what the first key reads at the next start
    } cases[] = {
        {"garbage", "this is no settings file", "GRAB"},
        // Cut inside the last field: the first one still counts.
        {"truncated", good.substr(0, good.size() - 3), "LAB"},
        {"a directory", "", "GRAB"},
    };
    const std::string bad = SettingsFile() + ".bad";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApplicationDisplay fresh;
        DisplayServer::Install(&fresh);
        unlink(SettingsFile().c_str());  // the file the case before saved
        // Clears the copy left by the case before, so a .bad file found after the run was made by
        // this case.
        unlink(bad.c_str());
        if (c.bytes.empty())
            ASSERT_EQ(mkdir(SettingsFile().c_str(), 0755), 0);
        else
            WriteBytes(SettingsFile(), c.bytes);
        {
            // The inner block destroys the application while fresh is still the installed display,
            // and before the files are examined.
            DrivenVelmora app(DrivenVelmora::kSettingsOnly);
            app.onRunning = [](DrivenVelmora& self) { self.PostMessage(B_QUIT_REQUESTED); };
            Run(app);
        }
        DisplayServer::Install(&display);
        // An empty bytes field marks the directory case here as well, since a directory has no
        // content to compare.
        if (c.bytes.empty())
            EXPECT_TRUE(IsDirectory(bad)) << "the directory is kept aside";
        else
            EXPECT_EQ(ReadBytes(bad), c.bytes) << "the file is kept as it was";
        std::vector<AlertRequest> alerts = fresh.Alerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0].text.find(SettingsFile()), std::string::npos) << alerts[0].text;
        EXPECT_NE(alerts[0].text.find("kept as Velmora.settings.bad"), std::string::npos)
            << alerts[0].text;

        // The new file is sound and holds every key, and the next start says nothing.
        Settings next;
        // Starts as an error, so B_OK below can only have been set by the load.
        status_t contents = B_ERROR;
        ASSERT_EQ(next.LoadFromFile(config.Path(), kSettingsFileName, &contents), B_OK);
        EXPECT_EQ(contents, B_OK);
        EXPECT_STREQ(next.GetString(SettingsKeys::kGrabFilenamePrefix), c.prefix);
        // None of the damaged files was given this key, so finding 28 shows that defaults were
        // written for keys that were not read.
        EXPECT_EQ(next.Snapshot().FindInt32(SettingsKeys::kVideoPrefsWindowLocY), 28);
        // The directory case cleans up after itself because unlink cannot remove a directory on
        // Linux.
        if (c.bytes.empty())
            rmdir(bad.c_str());
    }
}

TEST_F(SettingsStartupTest, AMissingSettingsDirectoryIsMadeAndOneThatCannotBeIsSaid)
{
    // A new account: not even the parent of the settings directory exists.
    std::string fresh = config.File("home/.config");
    // Points the application at a path of two missing levels, home and .config, both of which it
    // has to make.
    setenv("XDG_CONFIG_HOME", fresh.c_str(), 1);
    {
        DrivenVelmora app(DrivenVelmora::kSettingsOnly);
        app.onRunning = [](DrivenVelmora& self) { self.PostMessage(B_QUIT_REQUESTED); };
        Run(app);
    }
    Settings saved;
    // Loading from the new path proves both that the directory was made and that the file was
    // written into it.
    EXPECT_EQ(saved.LoadFromFile(fresh.c_str(), kSettingsFileName), B_OK)
        << "the settings were not saved";
    // Nothing was seeded, so this is the default ring length.
    EXPECT_EQ(saved.GetInt32(SettingsKeys::kRingBufferFrameCount), 900);
    EXPECT_TRUE(Alerts().empty()) << "a directory made is nothing to tell";

    // A file where a directory of the path must go.
    WriteBytes(config.File("plain"), "a file");
    std::string impossible = config.File("plain/.config");
    // The path runs through a plain file, so making the directory fails for root too; no
    // permission is involved.
    setenv("XDG_CONFIG_HOME", impossible.c_str(), 1);
    {
        DrivenVelmora app(DrivenVelmora::kSettingsOnly);
        app.onRunning = [](DrivenVelmora& self) { self.PostMessage(B_QUIT_REQUESTED); };
        Run(app);
    }
    std::vector<AlertRequest> alerts = Alerts();
    // Both runs share the fixture's display. The list was empty after the first, so this one alert
    // belongs to the second.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].text.find("The settings directory " + impossible + " cannot be made"),
              std::string::npos)
        << alerts[0].text;
    // The notice must also tell the user what follows from it, not only name the directory.
    EXPECT_NE(alerts[0].text.find("will not be saved"), std::string::npos) << alerts[0].text;
}
