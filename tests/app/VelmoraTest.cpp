/*
 * Runs the application object in-process with seeded settings and checks its exit code, its alerts
 * and what it leaves on disk. Some tests let start-up fail on an input that does not exist; those
 * that need a live message loop build a DrivenVelmora with kSettingsOnly and act from its
 * onRunning hook. Saved settings are read after Run has returned, because the run itself writes
 * them. One test needs no application at all and checks the start-up failure text directly.
 */
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/Velmora.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/interface/BWindow.h"
#include "platform/storage/BEntry.h"
#include "tests/support/ApplicationFixture.h"
#include "tests/support/DrivenVelmora.h"

namespace {

// Settings in a directory of the test's own; alerts answered and recorded. A video input that
// does not exist: start-up ends at that step and quits.
class VelmoraTest : public ApplicationFixture {
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        // Set after the base class has run, so this value is the one in force when a test starts
        // the application.
        setenv("MEDIA_VIDEO_INPUT", "none", 1);
    }
};

// A stand-in for the video preferences window: it reports its position as it closes.
class PrefsWindow : public BWindow {
public:
    // The fractions are there to show how the position is stored: 100.7 must come back as 100,
    // where rounding would give 101.
    PrefsWindow() : BWindow(BRect(100.7f, 250.2f, 300, 400), "Video Preferences", B_TITLED_WINDOW, 0) {}

    bool QuitRequested() override
    {
        BMessage closed(msg_video_prefs_closed);
        closed.AddInt32(SettingsKeys::kVideoPrefsWindowLocX, static_cast<int32>(Frame().left));
        closed.AddInt32(SettingsKeys::kVideoPrefsWindowLocY, static_cast<int32>(Frame().top));
        // Posted before true is returned, so the position is already in the application's queue
        // when the window goes away.
        be_app->PostMessage(&closed);
        return true;
    }
};

}  // namespace

// The expected form is the message, a newline, the error's text and the status as eight hex
// digits: -1 gives ffffffff and 0x1f is padded to 0000001f. A newline already ending the message
// is kept, which leaves a blank line.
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
    // A negative position also shows that the sign survives loading and saving.
    Seed([](Settings& s) { s.SetInt32(SettingsKeys::kMainWindowLocX, -40); });
    {
        // The inner scope destroys the application before the alerts and the saved settings are
        // examined.
        Velmora app;
        Run(app);
        EXPECT_EQ(app.ExitCode(), Velmora::kExitStartupFailed);
    }
    std::vector<AlertRequest> alerts = Alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "");
    EXPECT_EQ(alerts[0].text,
              "Can't open the video input none: not an input this program knows (test-pattern, "
              "v4l2:DEVICE, file:PATH or dv:PATH)\nBad argument passed to function [80000005]");
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{"Quit"});
    EXPECT_EQ(alerts[0].type, B_INFO_ALERT);

    BMessage saved = Saved();
    // No window: the loaded position stays.
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kMainWindowLocX), -40);
    // This test never sets the frame count, so the saved settings hold more than the one key it
    // changed.
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kRingBufferFrameCount), 900);
}

TEST_F(VelmoraTest, QuitWithPreferencesOpenTakesTwoRequestsAndStoresItsPosition)
{
    DrivenVelmora app(DrivenVelmora::kSettingsOnly);
    app.onRunning = [](DrivenVelmora& self) {
        // Not deleted here: a BWindow destroys itself when it quits.
        auto* window = new PrefsWindow();
        window->Show();
        self.SetVideoPrefsWindow(window);
        self.PostMessage(B_QUIT_REQUESTED);
    };
    // Had the window been kept after it closed, the second request would wait for it again
    // and the run would never end.
    EXPECT_TRUE(Run(app));
    // One request is posted above while the window is open; the other has to follow once the
    // window has closed, and that one ends the run.
    EXPECT_EQ(app.QuitRequests(), 2);
    BMessage saved = Saved();
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kVideoPrefsWindowLocX), 100);
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kVideoPrefsWindowLocY), 250);
}

TEST_F(VelmoraTest, KillRingOnExitRemovesTheRingFileAndAMissingOneIsFine)
{
    // Seed names the ring file in the test's own directory.
    for (bool present : {true, false}) {
        // Only the first round creates the file. The second starts without it because the first
        // run removed it, and must get through all the same.
        if (present)
            fclose(fopen(ring.c_str(), "w"));
        Seed([&](Settings& s) { s.SetBool(SettingsKeys::kKillRingOnExit, true); });
        {
            Velmora app;
            Run(app);
        }
        EXPECT_FALSE(BEntry(ring.c_str()).Exists());
    }
    // Without the setting the file stays.
    std::string kept = work.File("kept.ring");
    fclose(fopen(kept.c_str(), "w"));
    Seed([&](Settings& s) { s.SetString(SettingsKeys::kRingBufferFilename, kept.c_str()); });
    {
        Velmora app;
        Run(app);
    }
    EXPECT_TRUE(BEntry(kept.c_str()).Exists());
}

TEST_F(VelmoraTest, NiamIsConsumedAndUnknownCodesReachTheBase)
{
    DrivenVelmora app(DrivenVelmora::kSettingsOnly);
    uint32 niamReply = 0;
    uint32 unknownReply = 0;
    std::thread asker;
    app.onRunning = [&](DrivenVelmora& self) {
        // Asked from another thread, since the application thread answers.
        asker = std::thread([&] {
            BMessenger messenger(&self);
            BMessage reply;
            messenger.SendMessage(msg_niam, &reply);
            // A message that is dropped without an answer gives its sender B_NO_REPLY, which tells
            // it apart from one passed on to the base class.
            niamReply = reply.what;
            messenger.SendMessage('what', &reply);
            unknownReply = reply.what;
            // Sent last and from the same thread, so the application can't quit before both
            // questions have been answered.
            messenger.SendMessage(B_QUIT_REQUESTED);
        });
    };
    Run(app);
    // The join has to come before the checks: the replies are written by the other thread.
    asker.join();
    EXPECT_EQ(niamReply, static_cast<uint32>(B_NO_REPLY));
    EXPECT_EQ(unknownReply, static_cast<uint32>(B_MESSAGE_NOT_UNDERSTOOD));
}

TEST_F(VelmoraTest, InterruptFromTheTerminalQuitsTheOrdinaryWay)
{
    // SIGHUP: the terminal closed.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        DrivenVelmora app(DrivenVelmora::kSettingsOnly);
        app.onRunning = [signal](DrivenVelmora& self) {
            // A setting changed while running, as a closing preferences window changes it.
            BMessage closed(msg_video_prefs_closed);
            // The signal's own number serves as the stored value. It differs in each round, so a
            // value left from the round before can't satisfy the check.
            closed.AddInt32(SettingsKeys::kVideoPrefsWindowLocX, signal);
            self.PostMessage(&closed);
            // The message is posted first, so it is queued ahead of the quit that the signal
            // brings about and its value is in the settings when they are saved.
            kill(getpid(), signal);
        };
        Run(app);
        EXPECT_EQ(app.QuitRequests(), 1);
        EXPECT_EQ(Saved().FindInt32(SettingsKeys::kVideoPrefsWindowLocX), signal);
    }
}
