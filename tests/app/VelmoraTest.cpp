#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "app/Velmora.h"
#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/interface/BWindow.h"
#include "platform/interface/HeadlessDisplayServer.h"
#include "platform/storage/BEntry.h"
#include "tests/support/TempDirectory.h"

namespace {

// Settings in a directory of the test's own; alerts answered and recorded.
class VelmoraTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", config.Path(), 1);
        // A video input that does not exist: start-up ends at that step and quits.
        setenv("MEDIA_VIDEO_INPUT", "none", 1);
        display.SetAlertResponder([this](const AlertRequest& request) {
            std::lock_guard<std::mutex> guard(lock);
            alerts.push_back(request);
            return static_cast<int32>(request.buttons.size()) - 1;
        });
        DisplayServer::Install(&display);
    }

    void TearDown() override { DisplayServer::Install(nullptr); }

    BMessage Saved()
    {
        Settings saved;
        EXPECT_EQ(saved.LoadFromFile(config.Path(), kSettingsFileName), B_OK);
        return saved.Snapshot();
    }

    void Seed(const std::function<void(Settings&)>& fill)
    {
        Settings seed;
        fill(seed);
        ASSERT_EQ(seed.SaveToFile(config.Path(), kSettingsFileName), B_OK);
    }

    TempDirectory config;
    HeadlessDisplayServer display;
    std::mutex lock;
    std::vector<AlertRequest> alerts;  // protected by lock
};

// A stand-in for the video preferences window: it reports its position as it closes.
class PrefsWindow : public BWindow {
public:
    PrefsWindow() : BWindow(BRect(100.7f, 250.2f, 300, 400), "Video Preferences", B_TITLED_WINDOW, 0) {}

    bool QuitRequested() override
    {
        BMessage closed(msg_video_prefs_closed);
        closed.AddInt32("VideoPrefsWindowLocX", static_cast<int32>(Frame().left));
        closed.AddInt32("VideoPrefsWindowLocY", static_cast<int32>(Frame().top));
        be_app->PostMessage(&closed);
        return true;
    }
};

// Start-up that stops after the settings, so the running application can be driven.
class RunningVelmora : public Velmora {
public:
    std::function<void(RunningVelmora&)> onReady;

    void ReadyToRun() override
    {
        SetUpSettings(kSettingsFileName, getenv("XDG_CONFIG_HOME"));
        if (onReady)
            onReady(*this);
    }
    int quitRequests = 0;
    bool QuitRequested() override
    {
        quitRequests++;
        return Velmora::QuitRequested();
    }
};

}  // namespace

TEST(StartupFailure, TextShowsMessageErrorTextAndStatusInHex)
{
    struct Case {
        const char* message;
        status_t status;
        const char* text;
    } cases[] = {
        {"Can't create a capture filter!", -1,
         "Can't create a capture filter!\nGeneral system error [ffffffff]"},
        {"Can't find available video stream.", B_RESOURCE_UNAVAILABLE,
         "Can't find available video stream.\nResource unavailable [80004003]"},
        {"Can't find an available output connection to the video decoder", 0,
         "Can't find an available output connection to the video decoder\nNo error [00000000]"},
        {"Odd", 0x1f, "Odd\nUnknown error [0000001f]"},
        {"Could not create main window.\n", -1,
         "Could not create main window.\n\nGeneral system error [ffffffff]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Velmora::StartupFailureText(c.message, c.status), c.text);
}

TEST_F(VelmoraTest, FailedStartupAlertsQuitsAndStillSavesTheSettings)
{
    Seed([](Settings& s) { s.SetInt32("MainWindowLocX", -40); });
    {
        Velmora app;
        app.Run();
    }
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "");
    EXPECT_EQ(alerts[0].text, "Can't find a video input!\nBad argument passed to function [80000005]");
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"Quit"});
    EXPECT_EQ(alerts[0].type, B_INFO_ALERT);

    BMessage saved = Saved();
    EXPECT_EQ(saved.FindInt32("MainWindowLocX"), -40);  // no window: the loaded position stays
    EXPECT_EQ(saved.FindInt32("RingBufferFrameCount"), 900);
}

TEST_F(VelmoraTest, QuitWithPreferencesOpenTakesTwoRequestsAndStoresItsPosition)
{
    RunningVelmora app;
    app.onReady = [](RunningVelmora& self) {
        auto* window = new PrefsWindow();
        window->Show();
        self.SetVideoPrefsWindow(window);
        self.PostMessage(B_QUIT_REQUESTED);
    };
    app.Run();
    EXPECT_EQ(app.quitRequests, 2);
    EXPECT_EQ(app.VideoPrefsWindow(), nullptr);
    BMessage saved = Saved();
    EXPECT_EQ(saved.FindInt32("VideoPrefsWindowLocX"), 100);
    EXPECT_EQ(saved.FindInt32("VideoPrefsWindowLocY"), 250);
}

TEST_F(VelmoraTest, KillRingOnExitRemovesTheRingFileAndAMissingOneIsFine)
{
    TempDirectory work;
    for (bool present : {true, false}) {
        std::string ring = work.File("velmora.ring");
        if (present)
            fclose(fopen(ring.c_str(), "w"));
        Seed([&](Settings& s) {
            s.SetBool("KillRingOnExit", true);
            s.SetString("RingBufferFilename", ring.c_str());
        });
        {
            Velmora app;
            app.Run();
        }
        EXPECT_FALSE(BEntry(ring.c_str()).Exists());
    }
    // Without the setting the file stays.
    std::string kept = work.File("kept.ring");
    fclose(fopen(kept.c_str(), "w"));
    Seed([&](Settings& s) { s.SetString("RingBufferFilename", kept.c_str()); });
    {
        Velmora app;
        app.Run();
    }
    EXPECT_TRUE(BEntry(kept.c_str()).Exists());
}

TEST_F(VelmoraTest, NiamIsConsumedAndUnknownCodesReachTheBase)
{
    RunningVelmora app;
    uint32 niamReply = 0;
    uint32 unknownReply = 0;
    std::thread asker;
    app.onReady = [&](RunningVelmora& self) {
        // Asked from another thread, since the application thread answers.
        asker = std::thread([&] {
            BMessenger messenger(&self);
            BMessage reply;
            messenger.SendMessage(msg_niam, &reply);
            niamReply = reply.what;
            messenger.SendMessage('what', &reply);
            unknownReply = reply.what;
            messenger.SendMessage(B_QUIT_REQUESTED);
        });
    };
    app.Run();
    asker.join();
    EXPECT_EQ(niamReply, static_cast<uint32>(B_NO_REPLY));
    EXPECT_EQ(unknownReply, static_cast<uint32>(B_MESSAGE_NOT_UNDERSTOOD));
}

TEST_F(VelmoraTest, InterruptFromTheTerminalQuitsTheOrdinaryWay)
{
    for (int signal : {SIGINT, SIGTERM}) {
        RunningVelmora app;
        app.onReady = [signal](RunningVelmora& self) {
            self.SettingsStore()->SetInt32("GrabSequenceIndex", signal);
            kill(getpid(), signal);
        };
        app.Run();
        EXPECT_EQ(app.quitRequests, 1);
        EXPECT_EQ(Saved().FindInt32("GrabSequenceIndex"), signal);
    }
}
