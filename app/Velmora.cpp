/*
 * Takes the application from start to quit around one chain of media nodes: video input, capture
 * filter, a decoder when the input is encoded, and the display consumer. ReadyToRun builds it step
 * by step, each step leaving its nodes, ports and connection ends in members for the next, and the
 * first step to return an error ends the start-up. inputFormat is the thread through it all: it
 * decides whether there is a decoder and later describes the picture to the exporter and the
 * window. Quitting closes the preferences window first, then stops, disconnects and releases the
 * nodes, deals with the ring file and saves the settings. Both the window and the exporter outlive
 * the nodes and go in the destructor.
 */
#include "app/Velmora.h"

#include <cstdio>
#include <new>
#include <vector>

#include "app/VideoControlWindow.h"
#include "common/RawVideoSettings.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "capture/CaptureDefs.h"
#include "capture/CaptureFilter.h"
#include "capture/RingFile.h"
#include "display/MediaToolkit.h"
#include "display/VideoConsumer.h"
#include "platform/app/BMessage.h"
#include "platform/interface/BAlert.h"
#include "platform/interface/BView.h"
#include "window/LivePreviewWindow.h"
#include "platform/interface/BWindow.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/BMediaTheme.h"
#include "platform/media/BParameterWeb.h"
#include "platform/media/BTimeSource.h"
#include "platform/storage/BEntry.h"
#include "export/ClipExporter.h"
#include "platform/storage/BPath.h"
#include "platform/storage/FindDirectory.h"

const char* const kVelmoraSignature = "application/x-vnd.tenmok.velmora";
const char* const kSettingsFileName = "Velmora.settings";

// Only the settings store is made here. Nodes, exporter and windows wait for ReadyToRun, so until
// then the destructor has nothing else to free.
Velmora::Velmora() : BApplication(kVelmoraSignature), settings(new Settings()) {}

// The window goes first because it was given both the exporter and the settings. After a failed
// start-up the window and the exporter may be null, which the test and delete both allow.
Velmora::~Velmora()
{
    if (mainWindow != nullptr && mainWindow->Lock()) {
        // Quit is called with the window locked, as the Be API asks. No Unlock follows, since the
        // window is gone after it.
        mainWindow->Quit();
        mainWindow = nullptr;
    }
    delete exporter;
    delete settings;
}

// The settings come first because they name the video input, and the input's format has to be
// known before the capture node is made. A step that fails has already shown its alert and posted
// a quit, so returning is enough; the exporter and the main window are then not made.
void Velmora::ReadyToRun()
{
    LoadSettings();
    if (SetUpVideoInputNodes() != B_OK || CheckVideoInputDataRate() != B_OK
        || SetUpCaptureNode() != B_OK)
        return;
    if (inputFormat.type == B_MEDIA_ENCODED_VIDEO && SetUpVideoDecoderNode() != B_OK)
        return;
    if (SetUpVideoConsumerNode() != B_OK || ConnectNodes() != B_OK)
        return;
    SetUpExporter();
    BuildMainWindow();
}

// Nothing here stops the start-up. Each problem becomes a notice, and the program goes on with
// what could be loaded and the defaults.
void Velmora::LoadSettings()
{
    // A new account has no settings directory yet; without one nothing is ever saved.
    BPath directory;
    // Only looked up here; the next step makes it, so that a failure to make it gets its own text
    // with the reason. Mode 0700 keeps the directory to the user.
    status_t status = find_directory(B_USER_SETTINGS_DIRECTORY, &directory, false);
    if (status != B_OK) {
        settingsNotices.push_back("No settings directory: neither XDG_CONFIG_HOME nor HOME names "
                                  "one, so the settings will not be saved.");
    } else if ((status = create_directory(directory.Path(), 0700)) != B_OK) {
        settingsNotices.push_back(std::string("The settings directory ") + directory.Path()
                                  + " cannot be made (" + strerror_status(status)
                                  + "), so the settings will not be saved.");
    }
    // Without a directory the path is null and an empty string is passed instead. SetUpSettings
    // then keeps no file aside but still applies the defaults.
    SetUpSettings(kSettingsFileName, directory.Path() != nullptr ? directory.Path() : "");
    ReportSettingsNotices();
}

// The order matters: the file is loaded, a bad one is moved aside, gaps are filled with defaults,
// and the values are checked last, so that the check sees the complete set.
void Velmora::SetUpSettings(const char* name, const char* directory)
{
    status_t contents = B_OK;
    // Two results come back: status tells whether the file could be read, contents whether what
    // was in it was sound. Either one being bad gets the file kept aside.
    status_t status = settings->LoadFromFile(directory, name, &contents);
    BPath path(directory, name);
    BEntry file(path.Path());
    // A file that does not exist is no problem to report: on a first start the load may fail, but
    // there is nothing to keep.
    if (directory[0] != '\0' && file.Exists() && (status != B_OK || contents != B_OK)) {
        // Saved over at quit it would be lost; kept aside, the user can still look at it.
        std::string kept = std::string(name) + ".bad";
        std::string why = status != B_OK
                              ? std::string("cannot be read")
                              : std::string("is damaged (") + strerror_status(contents) + ")";
        // The true lets the rename replace an earlier file of that name, so at most one is kept,
        // the latest. "Velmora.settings" becomes "Velmora.settings.bad" in the same directory.
        status_t moved = file.Rename(kept.c_str(), true);
        if (moved == B_OK) {
            settingsNotices.push_back(std::string("The settings file ") + path.Path() + " " + why
                                      + ": it was kept as " + kept
                                      + " and the settings it did not give are at their defaults.");
        } else {
            settingsNotices.push_back(std::string("The settings file ") + path.Path() + " " + why
                                      + " and cannot be kept aside (" + strerror_status(moved)
                                      + "): the settings it did not give are at their defaults.");
        }
    }
    SettingsKeys::ApplyDefaults(settings);
    for (std::string& text : SettingsKeys::RepairValues(settings))
        settingsNotices.push_back(std::move(text));
}

void Velmora::ReportSettingsNotices()
{
    if (settingsNotices.empty())
        return;
    // All notices share one alert, each set off by an empty line, while standard error gets a line
    // for each.
    std::string text = "Velmora could not use all of its settings:";
    for (const std::string& notice : settingsNotices) {
        fprintf(stderr, "velmora: %s\n", notice.c_str());
        text += "\n\n" + notice;
    }
    // Emptied once the texts are copied, so a later call shows only what was added since.
    settingsNotices.clear();
    (new BAlert("", text.c_str(), "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT))
        ->Go();
}

// Finds the roster, the clock and the input, and leaves the input's first free output in
// videoInputOutput. The later set-up steps use roster without testing it, so this one has to
// succeed before them.
status_t Velmora::SetUpVideoInputNodes()
{
    status_t status;
    roster = BMediaRoster::Roster(&status);
    // A null roster that comes with B_OK is reported as B_ERROR; handing back B_OK would let
    // ReadyToRun carry on without a roster.
    if (roster == nullptr || status != B_OK)
        return ReportStartupFailure("Can't find the media roster", status != B_OK ? status : B_ERROR);
    status = roster->GetTimeSource(&timeSourceNode);
    if (status != B_OK)
        return ReportStartupFailure("Can't get a time source", status);
    // Has to come before GetVideoInput, which is where the roster settles on an input.
    roster->SetRememberedVideoInput(settings->GetString(SettingsKeys::kVideoInput));
    status = roster->GetVideoInput(&videoInputNode);
    if (status != B_OK) {
        // The roster's own account of what went wrong is preferred, as it can say more than the
        // general text.
        std::string problem = roster->VideoInputProblem();
        return ReportStartupFailure(problem.empty() ? "Can't find a video input!" : problem.c_str(),
                                    status);
    }
    // The input asked for is the one the next start asks for when nothing else is named.
    std::string form = roster->VideoInputForm();
    // Reached only when an input was found, so a failed start leaves the remembered one alone. The
    // change stays in memory until QuitSettings saves it.
    if (!form.empty())
        settings->SetString(SettingsKeys::kVideoInput, form.c_str());
    int32 count = 0;
    // One output is enough, and B_MEDIA_UNKNOWN_TYPE accepts raw and encoded ones alike. A call
    // that succeeds but finds none leaves count at 0, so both are tested.
    status = roster->GetFreeOutputsFor(videoInputNode, &videoInputOutput, 1, &count,
                                       B_MEDIA_UNKNOWN_TYPE);
    if (status != B_OK || count < 1)
        return ReportStartupFailure("Can't find available video stream.", B_RESOURCE_UNAVAILABLE);
    inputFormat = videoInputOutput.format;
    return B_OK;
}

// Completes a raw format from the user's settings before ConnectNodes offers it. An encoded format
// is left as the input gave it; its raw counterpart comes from DecodedFormat.
status_t Velmora::CheckVideoInputDataRate()
{
    if (inputFormat.type == B_MEDIA_RAW_VIDEO)
        MediaToolkit::FixRawVideoFormat(RawVideoSettings::Read(settings), &inputFormat);
    return B_OK;
}

status_t Velmora::SetUpCaptureNode()
{
    // The input's media type is passed on because the filter takes and gives the same kind of
    // data: encoded video leaves it still encoded. The bitmap list is the one the display consumer
    // gets too.
    captureNode = new (std::nothrow) CaptureFilter("CaptureFilter", nullptr, 0, inputFormat.type,
                                    &bitmapBufferList, settings);
    if (captureNode == nullptr)
        return ReportStartupFailure("Can't create a capture filter!", -1);
    // Registered before its inputs and outputs are asked for, because the roster finds them
    // through the registered node.
    status_t status = roster->RegisterNode(captureNode);
    if (status != B_OK)
        return ReportStartupFailure("Can't register the capture filter", status);
    // Kept for BuildMainWindow, which hands the port to the window, not the node itself.
    capturePort = captureNode->ControlPort();
    int32 count = 0;
    status = roster->GetFreeInputsFor(captureNode->Node(), &captureInput, 1, &count,
                                      inputFormat.type);
    if (status != B_OK || count < 1) {
        return ReportStartupFailure("Can't find an available connection to the capture filter",
                                    B_RESOURCE_UNAVAILABLE);
    }
    status = roster->GetFreeOutputsFor(captureNode->Node(), &captureOutput, 1, &count,
                                       inputFormat.type);
    if (status != B_OK || count < 1) {
        return ReportStartupFailure(
            "Can't find an available output connection to the capture filter",
            B_RESOURCE_UNAVAILABLE);
    }
    return B_OK;
}

// The display format for encoded input: 16-bit RGB at the input's size and field rate.
static media_format DecodedFormat(const media_format& encoded)
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    // This member of the format's union is meaningful only for B_MEDIA_ENCODED_VIDEO, so callers
    // test the type first. Encoded 720 x 576 at a rate of 25 gives raw B_RGB16 with those same
    // three numbers.
    const media_raw_video_format& picture = encoded.u.encoded_video.output;
    MediaToolkit::FixRawVideoFormat(picture.field_rate,
                                    static_cast<int32>(picture.display.line_width),
                                    static_cast<int32>(picture.display.line_count), B_RGB16,
                                    &format);
    return format;
}

// Looks for an installed node that turns inputFormat into the raw display format, and starts it.
// ConnectNodes calls DecodedFormat again, so the connection asks for the format the decoder was
// chosen by.
status_t Velmora::SetUpVideoDecoderNode()
{
    if (inputFormat.type != B_MEDIA_ENCODED_VIDEO)
        return ReportStartupFailure("Bad decoder input format", -1);
    media_format wanted = DecodedFormat(inputFormat);
    dormant_node_info info;
    // Goes in as the room in info, one entry, and comes back as the number found; the first match
    // is used.
    int32 count = 1;
    status_t status = roster->GetDormantNodes(&info, &count, &inputFormat, &wanted, nullptr, 0, 0);
    if (status != B_OK || count < 1)
        return ReportStartupFailure("Can't find a video decoder", -1);
    status = roster->InstantiateDormantNode(info, &decoderNode);
    if (status != B_OK)
        return ReportStartupFailure("Can't intantiate a video decoder", -1);
    status = roster->GetFreeInputsFor(decoderNode, &decoderInput, 1, &count, inputFormat.type);
    if (status != B_OK || count < 1) {
        return ReportStartupFailure(
            "Can't find an available input connection to the video decoder",
            B_RESOURCE_UNAVAILABLE);
    }
    // Only raw outputs are asked for, since the display consumer's input is raw video.
    status = roster->GetFreeOutputsFor(decoderNode, &decoderOutput, 1, &count, B_MEDIA_RAW_VIDEO);
    if (status != B_OK || count < 1) {
        ReportStartupFailure("Can't find an available output connection to the video decoder",
                             status);
        return B_RESOURCE_UNAVAILABLE;
    }
    return B_OK;
}

status_t Velmora::SetUpVideoConsumerNode()
{
    // Shares bitmapBufferList with the capture node. The list is a member of this object, so it is
    // still there when the roster releases both nodes.
    consumerNode = new (std::nothrow) VideoConsumer("Velmora", nullptr, 0, &bitmapBufferList);
    if (consumerNode == nullptr)
        return ReportStartupFailure("Can't create a video window", -1);
    status_t status = roster->RegisterNode(consumerNode);
    if (status != B_OK)
        return ReportStartupFailure("Can't register the video window", status);
    // The window gets this port as well, next to the capture node's.
    consumerPort = consumerNode->ControlPort();
    int32 count = 0;
    status = roster->GetFreeInputsFor(consumerNode->Node(), &consumerInput, 1, &count,
                                      B_MEDIA_RAW_VIDEO);
    if (status != B_OK || count < 1) {
        return ReportStartupFailure("Can't find an available connection to the video window",
                                    B_RESOURCE_UNAVAILABLE);
    }
    return B_OK;
}

// Works in four stages that cannot change places: connect the chain, give every node the same
// clock, work out a start time that allows for the latencies, and start all nodes at that time. An
// error is returned at once without undoing earlier stages; TearDownNodes does that at quit.
status_t Velmora::ConnectNodes()
{
    // Read once up front, as Connect takes inputFormat by pointer and can write the agreed format
    // into it.
    bool encoded = inputFormat.type == B_MEDIA_ENCODED_VIDEO;
    // The output and input structures are passed back in to be filled with the connection's final
    // ends, which DisconnectNodes needs later.
    status_t status = roster->Connect(videoInputOutput.source, captureInput.destination,
                                      &inputFormat, &videoInputOutput, &captureInput);
    if (status != B_OK)
        return ReportStartupFailure("Can't connect the video source to the capture filter", status);
    if (encoded) {
        status = roster->Connect(captureOutput.source, decoderInput.destination, &inputFormat,
                                 &captureOutput, &decoderInput);
        if (status != B_OK) {
            return ReportStartupFailure("Can't connect the capture filter to the video decoder",
                                        status);
        }
        // A separate format for the decoder's output, so that inputFormat keeps describing the
        // encoded data for the exporter and the status text.
        media_format decoded = DecodedFormat(inputFormat);
        status = roster->Connect(decoderOutput.source, consumerInput.destination, &decoded,
                                 &decoderOutput, &consumerInput);
        if (status != B_OK) {
            return ReportStartupFailure("Can't connect the video decoder to the video window",
                                        status);
        }
    } else {
        status = roster->Connect(captureOutput.source, consumerInput.destination, &inputFormat,
                                 &captureOutput, &consumerInput);
        if (status != B_OK) {
            return ReportStartupFailure("Can't connect the capture filter to the video window",
                                        status);
        }
    }

    struct Slave {
        media_node_id node;
        const char* message;
    };
    // Each node is paired with its own message, so that one loop serves both chains and a failure
    // still names the node.
    std::vector<Slave> slaves = {
        {videoInputNode.node, "Can't set the timesource for the video source"},
        {captureNode->ID(), "Can't set the timesource for the capture filter"},
    };
    if (encoded)
        slaves.push_back({decoderNode.node, "Can't set the timesource for the video decoder"});
    slaves.push_back({consumerNode->ID(), "Can't set the timesource for the video window"});
    for (const Slave& slave : slaves) {
        // A start time is a performance time and means the same moment to all nodes only when they
        // follow one time source.
        status = roster->SetTimeSourceFor(slave.node, timeSourceNode.node);
        if (status != B_OK)
            return ReportStartupFailure(slave.message, status);
    }

    bigtime_t latency = 0;
    roster->GetLatencyFor(videoInputNode, &latency);
    // Buffers from a live source carry the time they were captured and would already be late on
    // arrival. In recording mode this delay makes up for the latency on the way.
    roster->SetProducerRunModeDelay(videoInputNode, latency, B_RECORDING);
    bigtime_t initialLatency = 0;
    status = roster->GetInitialLatencyFor(videoInputNode, &initialLatency);
    if (status < B_OK)
        ReportStartupFailure("error getting initial latency for myVideoProducerNode", status);
    initialLatency += estimate_max_scheduling_latency();

    // The object comes with a reference that has to be given back, hence a Release on each way out
    // from here on.
    BTimeSource* timeSource = roster->MakeTimeSourceFor(videoInputNode);
    if (timeSource == nullptr)
        return ReportStartupFailure("cannot start time source!", B_MEDIA_BAD_NODE);
    bool running = timeSource->IsRunning();
    bigtime_t realTime = BTimeSource::RealTime();
    // A clock that already runs may be in use elsewhere, so it is neither started nor moved.
    if (!running) {
        status = roster->StartTimeSource(timeSourceNode, realTime);
        if (status != B_OK) {
            timeSource->Release();
            return ReportStartupFailure("cannot start time source!", status);
        }
        // Ties performance time 0 to realTime for a clock that was just started.
        status = roster->SeekTimeSource(timeSourceNode, 0, realTime);
        if (status != B_OK) {
            timeSource->Release();
            return ReportStartupFailure("cannot seek time source!", status);
        }
    }
    // Times are in microseconds. With a latency of 40000 and an initial latency of 10000,
    // scheduling included, the nodes start at the performance time of 50 ms after realTime, which
    // leaves the first buffer time to get through.
    bigtime_t startTime = timeSource->PerformanceTimeFor(realTime + latency + initialLatency);
    timeSource->Release();

    struct Start {
        media_node node;
        const char* message;
    };
    std::vector<Start> starts = {
        {videoInputNode, "Can't start the video source"},
        {captureNode->Node(), "Can't start the capture filter"},
    };
    if (encoded)
        starts.push_back({decoderNode, "Can't start the video decoder"});
    starts.push_back({consumerNode->Node(), "Can't start the video window"});
    for (const Start& start : starts) {
        // All get the same startTime, so the order of the loop does not decide when they begin.
        status = roster->StartNode(start.node, startTime);
        if (status != B_OK)
            return ReportStartupFailure(start.message, status);
    }
    return B_OK;
}


// Runs after ConnectNodes, so it gets the format the connection settled on. Lack of memory is not
// treated as a start-up failure: the window is then given a null exporter.
void Velmora::SetUpExporter()
{
    exporter = new (std::nothrow) ClipExporter(inputFormat, settings);
    // As a handler of the application it gets its messages on the application's thread.
    if (exporter != nullptr)
        AddHandler(exporter);
}

void Velmora::BuildMainWindow()
{
    // Only the position comes from the settings; QuitSettings saves no size, and the 100 by 100
    // here is just a starting frame.
    BRect frame(0, 0, 100, 100);
    frame.OffsetBy(static_cast<float>(settings->GetInt32(SettingsKeys::kMainWindowLocX)),
                   static_cast<float>(settings->GetInt32(SettingsKeys::kMainWindowLocY)));
    mainWindow = new (std::nothrow)
        LivePreviewWindow(frame, "Velmora", B_TITLED_WINDOW,
                          B_ASYNCHRONOUS_CONTROLS | B_WILL_ACCEPT_FIRST_CLICK, capturePort,
                          consumerPort, exporter, settings, &inputFormat);
    if (mainWindow == nullptr) {
        ReportStartupFailure("Could not create main window.\n", -1);
        return;
    }
    // Queued before the window subscribes to the capture node, so that whatever the node
    // says (a ring file it cannot use) comes after the input's name and stays on show.
    BMessage status(msg_show_status);
    status.AddString(kStatusTextField, InputStatusText().c_str());
    mainWindow->PostMessage(&status);
    mainWindow->Show();
}

// Can be called before a roster exists: the problem and the description are then empty.
std::string Velmora::InputStatusText() const
{
    // e.g. "Video input: DV tape.dv (PAL), DV 720 x 576 at 25 frames/s"
    const bool encoded = inputFormat.type == B_MEDIA_ENCODED_VIDEO;
    // Both kinds hold the picture in a media_raw_video_format, but in different members of the
    // union, so the type has to pick the right one.
    const media_raw_video_format& picture =
        encoded ? inputFormat.u.encoded_video.output : inputFormat.u.raw_video;
    const char* kind = encoded ? "DV"
                       : picture.display.format == B_RGB32 ? "32-bit RGB"
                                                           : "16-bit RGB";
    char text[512];
    std::string problem = roster != nullptr ? roster->VideoInputProblem() : "";
    // A problem is put in front and closed with ". ". %.5g drops needless zeros: 25 prints as "25"
    // and 30000/1001 as "29.97". Text beyond 511 characters is cut off.
    snprintf(text, sizeof(text), "%s%sVideo input: %s, %s %u x %u at %.5g frames/s",
             problem.c_str(), problem.empty() ? "" : ". ",
             roster != nullptr ? roster->VideoInputDescription().c_str() : "",
             kind, picture.display.line_width, picture.display.line_count,
             static_cast<double>(picture.field_rate));
    return text;
}

// Runs at quit, also after a start-up that failed halfway, so each node is tested before it is
// used. A null roster means that no node was ever made.
void Velmora::TearDownNodes()
{
    if (roster == nullptr)
        return;
    // Nodes are stopped before their connections are cut, so none is still sending into a
    // connection being taken down. The ring file's name has to be read before ReleaseNodes, which
    // clears captureNode.
    StopNodes();
    DisconnectNodes();
    // The file the capture node recorded into, which at set-up may be one of its own.
    if (captureNode != nullptr)
        ringFileInUse = captureNode->RingFilePath();
    ReleaseNodes();
}

void Velmora::StopNodes()
{
    // Goes down the chain from the source, so the supply of new frames ends first. The true asks
    // for an immediate stop, which makes the time of 0 irrelevant.
    if (videoInputNode != media_node::null)
        roster->StopNode(videoInputNode, 0, true);
    if (captureNode != nullptr)
        roster->StopNode(captureNode->Node(), 0, true);
    if (decoderNode != media_node::null)
        roster->StopNode(decoderNode, 0, true);
    if (consumerNode != nullptr)
        roster->StopNode(consumerNode->Node(), 0, true);
}

void Velmora::DisconnectNodes()
{
    // The node pointers may be null after a failed start-up; -1 then stands in for the missing id.
    // No result is checked, as some of these connections may never have been made.
    media_node_id captureId = captureNode != nullptr ? captureNode->ID() : -1;
    media_node_id consumerId = consumerNode != nullptr ? consumerNode->ID() : -1;
    roster->Disconnect(videoInputNode.node, videoInputOutput.source, captureId,
                       captureInput.destination);
    // Mirrors ConnectNodes: two connections when there is a decoder, one straight from the capture
    // node to the display when there is none.
    if (decoderNode != media_node::null) {
        roster->Disconnect(captureId, captureOutput.source, decoderNode.node,
                           decoderInput.destination);
        roster->Disconnect(decoderNode.node, decoderOutput.source, consumerId,
                           consumerInput.destination);
    } else {
        roster->Disconnect(captureId, captureOutput.source, consumerId, consumerInput.destination);
    }
}

// Each member is cleared right after its release, because the node may end with it; a second call
// then skips it.
void Velmora::ReleaseNodes()
{
    if (videoInputNode != media_node::null) {
        roster->ReleaseNode(videoInputNode);
        videoInputNode = media_node::null;
    }
    if (captureNode != nullptr) {
        roster->ReleaseNode(captureNode->Node());
        captureNode = nullptr;
    }
    if (decoderNode != media_node::null) {
        roster->ReleaseNode(decoderNode);
        decoderNode = media_node::null;
    }
    if (consumerNode != nullptr) {
        roster->ReleaseNode(consumerNode->Node());
        consumerNode = nullptr;
    }
}

std::string Velmora::StartupFailureText(const char* message, status_t status)
{
    char text[1024];
    // The cast to uint32 comes first, so that a negative status is not widened with its sign: -1
    // prints as [ffffffff] also where long has 64 bits.
    snprintf(text, sizeof(text), "%s\n%s [%08lx]", message, strerror_status(status),
             static_cast<unsigned long>(static_cast<uint32>(status)));
    return text;
}

// Returns the status it was given, so that a set-up step can report and fail in one statement.
// Callers therefore must not pass B_OK where the start-up has to end.
status_t Velmora::ReportStartupFailure(const char* message, status_t status)
{
    // Read by ExitCode once Run has returned, which is how the process ends with
    // kExitStartupFailed.
    startupFailed = true;
    std::string text = StartupFailureText(message, status);
    // Also for a terminal: the alert goes away with the program.
    fprintf(stderr, "velmora: %s\n", text.c_str());
    (new BAlert("", text.c_str(), "Quit", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT))->Go();
    // Posted, not called: the quit is handled after the running set-up step has returned to the
    // message loop, so nodes are not torn down underneath it.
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
        // Taken here without effect, so it does not go on to BApplication.
        case msg_niam:
            break;
        default:
            BApplication::MessageReceived(message);
            break;
    }
}

void Velmora::OpenVideoPrefs()
{
    // One preferences window at a time: while one is open it is brought to the front instead. The
    // pointer stays set until msg_video_prefs_closed arrives.
    if (videoPrefsWindow != nullptr) {
        if (videoPrefsWindow->Lock()) {
            videoPrefsWindow->Activate(true);
            videoPrefsWindow->Unlock();
        }
        return;
    }
    BParameterWeb* web = nullptr;
    if (roster == nullptr || roster->GetParameterWebFor(videoInputNode, &web) < B_OK
        || web == nullptr)
        return;
    BView* view = BMediaTheme::ViewFor(web);
    if (view == nullptr)
        return;  // a theme that makes nothing leaves nothing to host
    BRect bounds = view->Bounds();
    BRect frame(0, 0, bounds.right, bounds.bottom);
    // The frame takes the view's size and the saved position: bounds reaching to 320, 200 and a
    // position of 50, 60 give a frame from 50, 60 to 370, 260.
    frame.OffsetBy(settings->GetInt32(SettingsKeys::kVideoPrefsWindowLocX),
                   settings->GetInt32(SettingsKeys::kVideoPrefsWindowLocY));
    auto* window = new VideoControlWindow(frame, view, videoInputNode);
    videoPrefsWindow = window;
    // Lets the window hear when the node's controls change, so that it can follow them; set up
    // before the window is shown.
    roster->StartWatching(BMessenger(window), videoInputNode, B_MEDIA_WEB_CHANGED);
    window->Show();
}

void Velmora::VideoPrefsClosed(BMessage* message)
{
    // The window names its position's fields after the keys that keep them.
    int32 value;
    // A field the message lacks leaves the saved coordinate as it was.
    if (message->FindInt32(SettingsKeys::kVideoPrefsWindowLocX, &value) == B_OK)
        settings->SetInt32(SettingsKeys::kVideoPrefsWindowLocX, value);
    if (message->FindInt32(SettingsKeys::kVideoPrefsWindowLocY, &value) == B_OK)
        settings->SetInt32(SettingsKeys::kVideoPrefsWindowLocY, value);
    // Cleared before the quit is posted again, since QuitRequested refuses for as long as this
    // pointer is set.
    videoPrefsWindow = nullptr;
    if (quitting)
        PostMessage(B_QUIT_REQUESTED);
}

// May take two passes. With the preferences open, the first asks that window to close and answers
// false; VideoPrefsClosed sees quitting and posts the request again, and the second pass does the
// work. Waiting also gets the window's last position into the settings before they are saved.
bool Velmora::QuitRequested()
{
    quitting = true;
    if (videoPrefsWindow != nullptr) {
        videoPrefsWindow->PostMessage(B_QUIT_REQUESTED);
        return false;
    }
    // The nodes go first because this fills ringFileInUse and ends the capture node's use of the
    // file, which KillRingBuffer then tries to open itself. The settings are saved last, as the
    // steps before still read them.
    TearDownNodes();
    KillRingBuffer();
    QuitSettings();
    snooze(100000);
    return true;
}

void Velmora::KillRingBuffer()
{
    if (!settings->GetBool(SettingsKeys::kKillRingOnExit))
        return;
    // The file this run recorded into, else the one the settings name; either only while no
    // other Velmora holds it, as it would still be recording into it.
    std::string name = ringFileInUse;
    // Empty when no capture node was there to ask, as after an early start-up failure.
    if (name.empty()) {
        const char* named = settings->GetString(SettingsKeys::kRingBufferFilename);
        if (named == nullptr || named[0] == '\0')
            return;
        name = named;
    }
    RingFile held;
    // Failing to open the file is taken as a sign to leave it alone. held lives until the function
    // returns, so the file is still open while its entry is removed.
    if (held.Open(name.c_str()) != B_OK)
        return;
    // The false keeps a symbolic link from being followed: the link itself is removed, not the
    // file it points to.
    BEntry entry(name.c_str(), false);
    if (entry.InitCheck() == B_OK)
        entry.Remove();
}

void Velmora::QuitSettings()
{
    // The window still exists here, as only the destructor ends it. It runs its own thread, so it
    // is locked while its frame is read. If start-up failed before there was a window, the saved
    // position stays as it was.
    if (mainWindow != nullptr && mainWindow->Lock()) {
        BRect frame = mainWindow->Frame();
        // The settings hold whole numbers, so a fraction is dropped: 120.7 is saved as 120.
        settings->SetInt32(SettingsKeys::kMainWindowLocX, static_cast<int32>(frame.left));
        settings->SetInt32(SettingsKeys::kMainWindowLocY, static_cast<int32>(frame.top));
        mainWindow->Unlock();
    }
    // Made again if it went away while running; a save that fails is said on standard error,
    // as no window is left to say it.
    BPath directory;
    if (find_directory(B_USER_SETTINGS_DIRECTORY, &directory, true) != B_OK)
        return;
    status_t status = settings->SaveToFile(directory.Path(), kSettingsFileName);
    if (status != B_OK) {
        fprintf(stderr, "velmora: the settings could not be saved in %s/%s (%s)\n",
                directory.Path(), kSettingsFileName, strerror_status(status));
    }
}
