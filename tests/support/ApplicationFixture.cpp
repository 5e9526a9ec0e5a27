/*
 * Gives each test its own settings, video input and display, and runs the application under a time
 * limit. SetUp must come before the application is made, since it sets the environment and
 * installs the display. A test then seeds the settings, calls Run, which blocks on the calling
 * thread while a second thread keeps time, and reads back what was saved.
 */
#include "tests/support/ApplicationFixture.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/Velmora.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "platform/media/BMediaRoster.h"

void ApplicationFixture::SetUp()
{
    setenv("XDG_CONFIG_HOME", config.Path(), 1);
    // Never a camera that happens to be plugged in.
    setenv("MEDIA_VIDEO_INPUT", "test-pattern", 1);
    DisplayServer::Install(&display);
    baselineNodes = BMediaRoster::Roster()->CountNodes();
    ring = work.File("velmora.ring");
}

void ApplicationFixture::TearDown()
{
    DisplayServer::Install(nullptr);
}

void ApplicationFixture::Seed(const std::function<void(Settings&)>& fill)
{
    Settings seed;
    seed.SetString(SettingsKeys::kRingBufferFilename, ring.c_str());
    // Runs after the ring file is named, so fill can replace that name too.
    fill(seed);
    // A failure here returns from Seed alone; the calling test goes on.
    ASSERT_EQ(seed.SaveToFile(config.Path(), kSettingsFileName), B_OK);
}

BMessage ApplicationFixture::Saved()
{
    Settings saved;
    EXPECT_EQ(saved.LoadFromFile(config.Path(), kSettingsFileName), B_OK)
        << "no settings file was saved";
    return saved.Snapshot();
}

media_format ApplicationFixture::VideoInputFormat()
{
    BMediaRoster* roster = BMediaRoster::Roster();
    media_node input;
    if (roster->GetVideoInput(&input) != B_OK)
        return media_format();
    media_output output;
    int32 count = 0;
    status_t status = roster->GetAllOutputsFor(input, &output, 1, &count);
    roster->ReleaseNode(input);  // the reference GetVideoInput gave
    if (status != B_OK || count < 1 || output.destination == media_destination::null)
        return media_format();
    return output.format;
}

bool ApplicationFixture::Run(Velmora& app)
{
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;     // protected by lock
    bool timedOut = false;  // protected by lock
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate also catches a run that ended before this wait began, whose notification
        // nobody heard.
        if (changed.wait_for(guard, std::chrono::microseconds(kRunWatchdog), [&] { return ended; }))
            return;
        timedOut = true;
        guard.unlock();
        app.PostMessage(B_QUIT_REQUESTED);
        guard.lock();
        if (!changed.wait_for(guard, std::chrono::seconds(10), [&] { return ended; })) {
            fprintf(stderr, "the application did not quit even when asked to\n");
            std::abort();
        }
    });
    app.Run();
    bool inTime;
    {
        std::lock_guard<std::mutex> guard(lock);
        ended = true;
        // Once ended is set, timedOut can no longer change, because the first wait returns the
        // predicate's value even at its deadline.
        inTime = !timedOut;
    }
    changed.notify_all();
    // The thread holds references to these locals and to app, so it must finish before Run
    // returns.
    watchdog.join();
    EXPECT_TRUE(inTime) << "the application was still running when the watchdog ran out";
    return inTime;
}
