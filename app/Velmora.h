// The application object: owns the settings store, the node graph, the exporter and the main
// window; runs start-up in a fixed order when ready to run and shut-down when asked to quit.
#pragma once

#include <string>
#include <vector>

#include "common/VelmoraDefs.h"
#include "display/BitmapBufferList.h"
#include "platform/app/BApplication.h"
#include "platform/media/MediaDefs.h"

class BMediaRoster;
class BWindow;
class CaptureFilter;
class ClipExporter;
class LivePreviewWindow;
class Settings;
class VideoConsumer;

extern const char* const kVelmoraSignature;
extern const char* const kSettingsFileName;

class Velmora : public BApplication {
public:
    // What the program's process ends with besides 0, a normal quit.
    static constexpr int kExitStartupFailed = 1;  // a start-up failure alert was shown
    static constexpr int kExitNoDisplay = 2;      // no display to show the windows on

    Velmora();
    ~Velmora() override;

    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;
    void ReadyToRun() override;

    // The settings step of start-up: finds and makes the settings directory, then
    // SetUpSettings there, then tells the user what of the settings could not be used.
    void LoadSettings();
    // Loads, defaults and checks the settings; a file that cannot be read is moved aside as
    // name.bad. What went wrong is kept for ReportSettingsNotices.
    void SetUpSettings(const char* name, const char* directory);
    // One alert and standard error for every notice SetUpSettings kept; nothing without one.
    void ReportSettingsNotices();
    status_t SetUpVideoInputNodes();
    status_t CheckVideoInputDataRate();
    status_t SetUpCaptureNode();
    status_t SetUpVideoDecoderNode();
    status_t SetUpVideoConsumerNode();
    status_t ConnectNodes();
    void SetUpExporter();
    void BuildMainWindow();
    void TearDownNodes();
    void StopNodes();
    void DisconnectNodes();
    void ReleaseNodes();
    void KillRingBuffer();
    void QuitSettings();

    // Shows the start-up failure alert, posts a quit request and gives back status.
    status_t ReportStartupFailure(const char* message, status_t status);
    // "%s\n%s [%08lx]": the message, the platform's error text, the status in hexadecimal.
    static std::string StartupFailureText(const char* message, status_t status);
    // The process's exit code once Run has returned.
    int ExitCode() const { return startupFailed ? kExitStartupFailed : 0; }
    // The status line's first text: which input the frames come from and their format.
    std::string InputStatusText() const;

    // Puts a window in the place of the open video preferences window, which sends
    // msg_video_prefs_closed as it closes: how a test without a video input node reaches a quit
    // with the preferences open.
    void SetVideoPrefsWindow(BWindow* window) { videoPrefsWindow = window; }

private:
    void OpenVideoPrefs();
    void VideoPrefsClosed(BMessage* message);

    // Shared by the capture node and the display node; destroyed last.
    BitmapBufferList bitmapBufferList;
    BMediaRoster* roster = nullptr;
    // Both nodes end when the roster releases them.
    CaptureFilter* captureNode = nullptr;
    VideoConsumer* consumerNode = nullptr;
    port_id consumerPort = 0;
    port_id capturePort = 0;
    // Owned. QuitSettings saves it; it is deleted only in the destructor, once the main window
    // and the exporter, which hold it too, are gone.
    Settings* settings;
    LivePreviewWindow* mainWindow = nullptr;
    // Owned; a handler of the application's looper, deleted after the main window is told to
    // quit.
    ClipExporter* exporter = nullptr;
    BWindow* videoPrefsWindow = nullptr;
    bool quitting = false;
    bool startupFailed = false;                // application thread; read once Run returned
    std::vector<std::string> settingsNotices;  // application thread
    std::string ringFileInUse;                 // from the capture node, as it is released
    media_node timeSourceNode;
    media_node videoInputNode;
    media_node decoderNode;
    media_output videoInputOutput;
    media_input captureInput;
    media_output captureOutput;
    media_input decoderInput;
    media_output decoderOutput;
    media_input consumerInput;
    media_format inputFormat;
};
