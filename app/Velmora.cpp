#include "app/Velmora.h"

#include <cstdio>

#include "app/Settings.h"
#include "platform/app/BMessage.h"
#include "platform/interface/BAlert.h"
#include "platform/interface/BWindow.h"
#include "platform/storage/BEntry.h"
#include "platform/storage/BPath.h"
#include "platform/storage/FindDirectory.h"

const char* const kVelmoraSignature = "application/x-vnd.tenmok.velmora";
const char* const kSettingsFileName = "Velmora.settings";

Velmora::Velmora() : BApplication(kVelmoraSignature), settings(new Settings()) {}

Velmora::~Velmora()
{
    if (mainWindow != nullptr && mainWindow->Lock()) {
        mainWindow->Quit();
        mainWindow = nullptr;
    }
    delete settings;
}

void Velmora::ReadyToRun()
{
    BPath directory;
    find_directory(B_USER_SETTINGS_DIRECTORY, &directory, false);
    SetUpSettings(kSettingsFileName, directory.Path() != nullptr ? directory.Path() : "");

    if (SetUpVideoInputNodes() != B_OK)
        return;
    SetUpExporter();
    BuildMainWindow();
}

void Velmora::SetUpSettings(const char* name, const char* directory)
{
    settings->LoadFromFile(directory, name);
    settings->DefaultBool("CaptureOn", true);
    settings->DefaultString("RingBufferFilename", "velmora.ring");
    settings->DefaultInt32("RingBufferFrameCount", 900);
    settings->DefaultString("DVFrameDropPattern", "-**-**-");
    settings->DefaultInt32("RawVideoWidth", 320);
    settings->DefaultInt32("RawVideoHeight", 240);
    settings->DefaultInt32("RawVideoFormat", 5);  // B_RGB16
    settings->DefaultFloat("RawVideoFPS", 29.97f);
    settings->DefaultBool("KillRingOnExit", false);
    settings->DefaultString("GrabFilenamePrefix", "GRAB");
    settings->DefaultInt32("GrabSequenceIndex", 0);
    settings->DefaultString("TranslatorMIME", "image/jpeg");
    settings->DefaultString("EncoderFamily", "quicktime");
    settings->DefaultString("EncoderCodec", "pjpeg");
    settings->DefaultInt32("MainWindowLocX", 28);
    settings->DefaultInt32("MainWindowLocY", 28);
    settings->DefaultInt32("VideoPrefsWindowLocX", 28);
    settings->DefaultInt32("VideoPrefsWindowLocY", 28);
}

status_t Velmora::SetUpVideoInputNodes()
{
    // No media framework is present in this build, so there is no roster to find.
    return ReportStartupFailure("Can't find the media roster", B_SERVER_NOT_FOUND);
}

void Velmora::SetUpExporter() {}

void Velmora::BuildMainWindow() {}

void Velmora::TearDownNodes() {}

std::string Velmora::StartupFailureText(const char* message, status_t status)
{
    char text[1024];
    snprintf(text, sizeof(text), "%s\n%s [%08lx]", message, strerror_status(status),
             static_cast<unsigned long>(static_cast<uint32>(status)));
    return text;
}

status_t Velmora::ReportStartupFailure(const char* message, status_t status)
{
    std::string text = StartupFailureText(message, status);
    (new BAlert("", text.c_str(), "Quit", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT))->Go();
    PostMessage(B_QUIT_REQUESTED);
    return status;
}

void Velmora::MessageReceived(BMessage* message)
{
    switch (message->what) {
        case B_ABOUT_REQUESTED:
            (new BAlert("About Velmora",
                        "Velmora\n\nLive video with the last frames always on disk: pause, scrub "
                        "back, play, and grab a still or a clip of the moment that just happened.",
                        "OK"))
                ->Go();
            break;
        case msg_video_prefs:
            OpenVideoPrefs();
            break;
        case msg_video_prefs_closed:
            VideoPrefsClosed(message);
            break;
        case msg_start_video_input:
        case msg_stop_video_input:
            // Without a video input node there is nothing to start or stop.
            break;
        case msg_niam:
            break;
        default:
            BApplication::MessageReceived(message);
            break;
    }
}

void Velmora::OpenVideoPrefs()
{
    if (videoPrefsWindow != nullptr) {
        if (videoPrefsWindow->Lock()) {
            videoPrefsWindow->Activate(true);
            videoPrefsWindow->Unlock();
        }
        return;
    }
    // Without a video input node there is no parameter web to show.
}

void Velmora::VideoPrefsClosed(BMessage* message)
{
    int32 value;
    if (message->FindInt32("VideoPrefsWindowLocX", &value) == B_OK)
        settings->SetInt32("VideoPrefsWindowLocX", value);
    if (message->FindInt32("VideoPrefsWindowLocY", &value) == B_OK)
        settings->SetInt32("VideoPrefsWindowLocY", value);
    videoPrefsWindow = nullptr;
    if (quitting)
        PostMessage(B_QUIT_REQUESTED);
}

bool Velmora::QuitRequested()
{
    quitting = true;
    if (videoPrefsWindow != nullptr) {
        videoPrefsWindow->PostMessage(B_QUIT_REQUESTED);
        return false;
    }
    TearDownNodes();
    KillRingBuffer();
    QuitSettings();
    snooze(100000);
    return true;
}

void Velmora::KillRingBuffer()
{
    if (!settings->GetBool("KillRingOnExit"))
        return;
    const char* name = settings->GetString("RingBufferFilename");
    if (name == nullptr)
        return;
    BEntry entry(name, false);
    if (entry.InitCheck() == B_OK)
        entry.Remove();
}

void Velmora::QuitSettings()
{
    if (mainWindow != nullptr && mainWindow->Lock()) {
        BRect frame = mainWindow->Frame();
        settings->SetInt32("MainWindowLocX", static_cast<int32>(frame.left));
        settings->SetInt32("MainWindowLocY", static_cast<int32>(frame.top));
        mainWindow->Unlock();
    }
    BPath directory;
    if (find_directory(B_USER_SETTINGS_DIRECTORY, &directory, false) == B_OK)
        settings->SaveToFile(directory.Path(), kSettingsFileName);
}
