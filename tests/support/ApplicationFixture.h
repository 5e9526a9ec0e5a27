// A fixture for tests of the whole application: the settings in a directory of the test's own
// (the user settings directory, through XDG_CONFIG_HOME), the ring file in another, the
// headless display answering and recording alerts, the built-in test pattern as the video
// input unless the test brings its own, and a watchdog on every run, so an application that
// never quits fails the test instead of hanging it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/app/BMessage.h"
#include "platform/media/MediaDefs.h"
#include "tests/support/ApplicationDisplay.h"
#include "tests/support/TempDirectory.h"

class LivePreviewWindow;
class Settings;
class Velmora;

class ApplicationFixture : public testing::Test {
protected:
    // How long one run of the application may take, all its waits included.
    static constexpr bigtime_t kRunWatchdog = 60000000;

    void SetUp() override;
    void TearDown() override;

    // Writes the settings file the application loads: the ring file in the test's own
    // directory, then whatever fill sets.
    void Seed(const std::function<void(Settings&)>& fill);
    // The settings file as the application left it.
    BMessage Saved();

    // Runs app until it has quit. A run still going when the watchdog runs out fails the test
    // and is asked to quit; if even that is lost, the test program aborts rather than hangs.
    // False when the watchdog ran out.
    bool Run(Velmora& app);

    // The format the video input's output is connected with: the capture format the
    // application negotiated. Asked through the roster while the application runs (a roster
    // without a video input would make one); empty when the input has no connected output.
    media_format VideoInputFormat();

    std::vector<AlertRequest> Alerts() { return display.Alerts(); }
    LivePreviewWindow* MainWindow() const { return display.MainWindow(); }

    TempDirectory config;
    TempDirectory work;
    std::string ring;  // the ring file Seed names
    ApplicationDisplay display;
    int32 baselineNodes = 0;  // the roster's nodes before the application made any
};
