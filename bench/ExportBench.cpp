// Export speed, in one run (a plain main printing tables), beside the ffmpeg command line doing
// the same encoding:
// - a 300-frame 1920 x 1080 B_RGB32 clip through the whole protocol as the main window drives
//   it: ring file -> capture node -> exporter -> file. The exporter is a handler on a looper
//   of its own, a stand-in window (a looper) observes the capture node and answers the
//   exporter's replies: ':go:' (clip), then for each slot 'grbf' -> the node's 'crgd' ->
//   ':ad:' -> 'mgtc', then ':op:'; timed from ':go:' to 'cpfi'. In "quicktime"/"pjpeg"
//   (Motion JPEG, yuvj422p, -q:v 2) and in "matroska"/"ffv1" (FFV1 from bgr0);
// - one 1080p still as JPEG (yuvj444p, -q:v 2) and as PNG (rgb24), ':go:' (still) to the
//   still's 'mgtc'. The capture node stands in for the display node as the one that copies
//   the frame into the grab memory (both copy one frame); the time of ':st:' alone (translate
//   and write) is shown beside it.
// ffmpeg reads the same frames from a raw file (its time includes reading it and starting the
// process); ours include reading the ring file. Both files are in the page cache (synced, then
// read once), both sides write into the same directory, both run with default threading.
// Pairs alternate which side goes first; each side runs once unmeasured before the pairs.
// Beside the figures: where a clip frame's time goes on our side ('grbf' to 'crgd', ':ad:' to
// 'mgtc'), and ffmpeg's time without encoding (-f null: start-up and reading the raw file).
//
// The ring was recorded from the test pattern by a capture node fed offline by the test kit's
// producer. Files live in a scratch directory made in the working directory (on its disk, not
// on a tmpfs /tmp), removed at the end; about 5.2 GB.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench/BenchGraph.h"
#include "bench/BenchMachine.h"
#include "capture/CaptureDefs.h"
#include "capture/PostMediaEvent.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/BitmapBufferList.h"
#include "display/MediaToolkit.h"
#include "export/ClipExporter.h"
#include "export/ExportDefs.h"
#include "export/TranslationToolkit.h"
#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/support/CaptureTestNodes.h"
#include "tests/support/TestProducer.h"
#include "tests/support/Watchdog.h"

extern char** environ;

namespace {

using capture_test::FrameSink;
using capture_test::ProbedCaptureFilter;

constexpr float kRate = 29.97f;
constexpr int32 kWidth = 1920;
constexpr int32 kHeight = 1080;
constexpr int32 kClipFrames = 300;  // a whole number of writer chunks
// The frame that pushes the last chunk to the writer lands past the clip.
constexpr int32 kRingFrames = kClipFrames + kWriterFramesPerChunk;
constexpr bigtime_t kExportTimeout = 300000000;
const char kRawArguments[] = "-f rawvideo -pix_fmt bgr0 -s 1920x1080 -r 29.97 -i frames.raw";

struct Case {
    const char* name;
    bool still;
    const char* family;     // clips: the encoder choice
    const char* codec;
    const char* mime;       // stills: the translator
    const char* outputs;    // ffmpeg's output options
    const char* extension;  // ffmpeg's file
};

const Case kCases[] = {
    {"pjpeg", false, "quicktime", "pjpeg", nullptr, "-c:v mjpeg -pix_fmt yuvj422p -q:v 2",
     "mov"},
    {"ffv1", false, "matroska", "ffv1", nullptr, "-c:v ffv1 -pix_fmt bgr0", "mkv"},
    {"jpeg", true, nullptr, nullptr, "image/jpeg",
     "-frames:v 1 -c:v mjpeg -pix_fmt yuvj444p -q:v 2", "jpg"},
    {"png", true, nullptr, nullptr, "image/png", "-frames:v 1 -c:v png -pix_fmt rgb24", "png"},
};

using bench::Check;
using bench::Fail;

media_format CaptureFormat()
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    MediaToolkit::FixRawVideoFormat(kRate, kWidth, kHeight, B_RGB32, &format);
    return format;
}

double CpuSeconds(const struct rusage& usage)
{
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double SelfCpuSeconds()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return CpuSeconds(usage);
}

// The main window's side of the protocol: the capture node's observer and the exporter's
// requester, stepping through an export on its own thread as the window does. The main thread
// only starts an export and waits for its end.
class BenchWindow : public BLooper {
public:
    struct Outcome {
        bool ok = false;
        std::string text;
        bigtime_t total = 0;      // ':go:' to 'cpfi' (clip) or the still's 'mgtc'
        bigtime_t stillPart = 0;  // ':st:' to 'mgtc'
        double cpu = 0;           // of the whole process over the export
        int32 frames = 0;
        // Clips, summed over the frames: 'grbf' to 'crgd' (the node reads the slot and copies
        // it into the grab memory), ':ad:' to 'mgtc' (the exporter encodes and writes it).
        bigtime_t grabbing = 0;
        bigtime_t adding = 0;
    };

    BenchWindow() : BLooper("BenchWindow") {}

    void Stop()
    {
        Lock();
        Quit();
    }

    void Aim(BHandler* exporterHandler, port_id capture)
    {
        std::lock_guard<std::mutex> guard(lock);
        exporter = BMessenger(exporterHandler);
        capturePort = capture;
    }

    int32 Count(uint32 what)
    {
        std::lock_guard<std::mutex> guard(lock);
        return counts[what];
    }

    bool WaitFor(uint32 what, int32 count)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::microseconds(Watchdog::kTimeout),
                                [&] { return counts[what] >= count; });
    }

    // A request answered by one reply (an encoder or translator choice); the reply's code.
    uint32 Ask(BMessage request)
    {
        int32 before = Count(kAnyReply);
        {
            std::lock_guard<std::mutex> guard(lock);
            lastReply = 0;
        }
        Check(exporter.SendMessage(&request, this) == B_OK, "request not sent");
        Check(WaitFor(kAnyReply, before + 1), "no reply from the exporter");
        std::lock_guard<std::mutex> guard(lock);
        return lastReply;
    }

    // A clip of slots first..last, or a still of slot first. grabOnly: a clip's frames are
    // grabbed and never added, and the export is cancelled after the last (no file stays).
    Outcome Export(bool still, int32 first, int32 last, bool grabOnly = false)
    {
        BMessage begin(msg_begin_export);
        begin.AddInt32(kExportModeField, still ? grab_still : grab_clip);
        double cpuBefore = SelfCpuSeconds();
        {
            std::lock_guard<std::mutex> guard(lock);
            job = Job();
            job.active = true;
            job.still = still;
            job.grabOnly = grabOnly;
            job.slot = first;
            job.last = last;
            job.start = system_time();
        }
        Check(exporter.SendMessage(&begin, this) == B_OK, "':go:' not sent");
        std::unique_lock<std::mutex> guard(lock);
        bool ended = changed.wait_for(guard, std::chrono::microseconds(kExportTimeout),
                                      [&] { return !job.active; });
        Outcome outcome;
        outcome.ok = ended && job.ok;
        outcome.text = ended ? job.text : "export timed out";
        outcome.total = job.end - job.start;
        outcome.stillPart = still ? job.end - job.stillAsked : 0;
        outcome.frames = job.exported;
        outcome.grabbing = job.grabbing;
        outcome.adding = job.adding;
        outcome.cpu = SelfCpuSeconds() - cpuBefore;
        job.active = false;
        return outcome;
    }

    void MessageReceived(BMessage* message) override
    {
        const bigtime_t now = system_time();
        std::lock_guard<std::mutex> guard(lock);
        counts[message->what]++;
        if (message->IsReply()) {
            counts[kAnyReply]++;
            lastReply = message->what;
        }
        if (message->what == msg_show_status)
            fprintf(stderr, "capture node: %s\n", message->FindString("msg"));
        if (job.active)
            Step(message, now);
        changed.notify_all();
    }

private:
    static constexpr uint32 kAnyReply = 0xffffffff;

    struct Job {
        bool active = false;
        bool still = false;
        bool grabOnly = false;
        int32 slot = 0;
        int32 last = 0;
        int32 exported = 0;
        bigtime_t start = 0;
        bigtime_t stillAsked = 0;
        bigtime_t end = 0;
        bigtime_t asked = 0;  // the last request sent
        bigtime_t grabbing = 0;
        bigtime_t adding = 0;
        bool ok = false;
        std::string text;
    };

    // As the window: each answer brings the next request. Under lock.
    void Step(BMessage* message, bigtime_t now)
    {
        switch (message->what) {
            case msg_still_started:
            case msg_clip_started:
                SendGrabFrame();
                break;
            case msg_frame_grabbed: {
                job.grabbing += now - job.asked;
                if (job.grabOnly) {
                    job.exported++;
                    if (job.slot < job.last) {
                        job.slot++;
                        SendGrabFrame();
                    } else {
                        job.end = now;
                        BMessage cancel(msg_cancel_export);
                        exporter.SendMessage(&cancel, this);
                    }
                    break;
                }
                BMessage next(job.still ? msg_grab_still : msg_add_clip_frame);
                job.asked = system_time();
                if (job.still)
                    job.stillAsked = job.asked;
                exporter.SendMessage(&next, this);
                break;
            }
            case msg_frame_exported:
                if (job.still) {
                    End(true, message, now);
                } else {
                    job.exported++;
                    job.adding += now - job.asked;
                    if (job.slot < job.last) {
                        job.slot++;
                        SendGrabFrame();
                    } else {
                        BMessage end(msg_end_export);
                        exporter.SendMessage(&end, this);
                    }
                }
                break;
            case msg_clip_finished:
                End(true, message, now);
                break;
            case msg_export_error:
                // A grab-only run ends with the answer to its cancel.
                End(job.grabOnly && job.end != 0, message, job.end != 0 ? job.end : now);
                break;
            default:
                break;
        }
    }

    void SendGrabFrame()
    {
        BMessage request(msg_grab_frame);
        // A still's frame comes from the display node in the program; here the capture node
        // copies it, and the exporter's second event (to the capture port) goes nowhere.
        request.AddInt32(kCapturePortField, job.still ? -1 : capturePort);
        request.AddInt32(kConsumerPortField, job.still ? capturePort : -1);
        request.AddInt64(kGrabFrameField, job.slot);
        job.asked = system_time();
        exporter.SendMessage(&request, static_cast<BHandler*>(nullptr));
    }

    void End(bool ok, BMessage* message, bigtime_t now)
    {
        job.end = now;
        job.ok = ok;
        const char* text = message->FindString(kExportTextField);
        job.text = text != nullptr ? text : "";
        job.active = false;
    }

    std::mutex lock;
    std::condition_variable changed;
    // protected by lock
    std::map<uint32, int32> counts;
    uint32 lastReply = 0;
    Job job;
    BMessenger exporter;
    port_id capturePort = -1;
};

// A capture node on its own ring file, fed test-pattern frames by the test kit's producer
// offline, its output to a sink; then offline, to be read back.
class CaptureRig {
public:
    CaptureRig(const std::string& ringPath, BenchWindow* window)
        : format(CaptureFormat()), window(window), roster(BMediaRoster::Roster())
    {
        settings.SetFloat(SettingsKeys::kRawVideoFPS, kRate);
        settings.SetInt32(SettingsKeys::kRawVideoWidth, kWidth);
        settings.SetInt32(SettingsKeys::kRawVideoHeight, kHeight);
        settings.SetInt32(SettingsKeys::kRawVideoFormat, B_RGB32);
        capture = new ProbedCaptureFilter(B_MEDIA_RAW_VIDEO, &bitmaps, &settings);
        Check(roster->RegisterNode(capture) == B_OK, "capture node not registered");
        Check(Post(evt_add_observer, static_cast<BHandler*>(window)) == B_OK, "no observer");
        Check(window->WaitFor(msg_format_set, 1), "observer not added");
        Check(ringPath.size() <= static_cast<size_t>(kMaxEventText),
              "ring file path too long for an event: run from a shorter working directory");
        Check(Post(evt_set_ring_file, nullptr, 0, ringPath.c_str()) == B_OK
                  && window->WaitFor(msg_ring_file_set, 1),
              "ring file not set");
        int32 counts = window->Count(msg_frame_count_set);
        Check(Post(evt_set_frame_count, nullptr, kRingFrames) == B_OK
                  && window->WaitFor(msg_frame_count_set, counts + 1),
              "frame count not set");
        Check(Post(evt_capture_on) == B_OK && window->WaitFor(msg_capture_on_off, 1),
              "capture not on");

        TestProducer::Options options;
        options.format = format;
        options.content = TestProducer::Content::kTestPattern;
        options.useLentGroup = false;
        options.name = "BenchFeeder";
        feeder = new TestProducer(options);
        Check(roster->RegisterNode(feeder) == B_OK, "feeder not registered");
        links.Connect(roster, feeder->Node(), capture->Node(), format);
        sink = new FrameSink();
        Check(roster->RegisterNode(sink) == B_OK, "sink not registered");
        media_format any;
        any.type = B_MEDIA_RAW_VIDEO;
        links.Connect(roster, capture->Node(), sink->Node(), any);

        Check(roster->SetRunModeNode(capture->Node(), B_OFFLINE) == B_OK, "run mode");
        BTimeSource* source = roster->MakeTimeSourceFor(capture->Node());
        bigtime_t now = source->Now();
        source->Release();
        Check(roster->StartNode(capture->Node(), now) == B_OK, "capture node not started");
        Check(Watchdog::WaitUntil([&] { return capture->Probe().hasWriterPool; }),
              "the writer announced no pool");
    }

    ~CaptureRig()
    {
        roster->StopNode(capture->Node(), 0, true);
        links.DisconnectAll(roster);
        roster->ReleaseNode(feeder->Node());
        roster->ReleaseNode(capture->Node());
        roster->ReleaseNode(sink->Node());
    }

    port_id CapturePort() const { return capture->ControlPort(); }
    const media_format& Format() const { return format; }

    // Records kClipFrames into slots 0.. with none lost: a frame goes in only when the
    // writer's pool has room for it (three chunks, one filling at the node).
    void Record()
    {
        const int32 chunks = kClipFrames / kWriterFramesPerChunk;
        const int32 fed = kClipFrames + 1;  // a full chunk leaves when the next frame comes
        int32 sent = 0;
        while (sent < fed) {
            int32 written = window->Count(msg_chunk_written);
            int32 allowed = std::min(fed, (written + 3) * kWriterFramesPerChunk);
            if (allowed > sent) {
                Check(feeder->SendFrames(allowed - sent) == B_OK, "feed");
                sent = allowed;
            } else {
                Check(window->WaitFor(msg_chunk_written, written + 1), "a chunk not written");
            }
        }
        Check(window->WaitFor(msg_chunk_written, chunks), "last chunk not written");
        Check(window->WaitFor(msg_frame_captured, fed)
                  && window->Count(msg_frame_captured) == fed,
              "frames dropped");
        int32 before = window->Count(msg_capture_offline);
        Check(Post(evt_go_offline) == B_OK && window->WaitFor(msg_capture_offline, before + 1),
              "not offline");
    }

private:
    status_t Post(uint32 type, void* pointer = nullptr, int64 bigData = 0,
                  const char* text = nullptr)
    {
        return PostMediaEvent(capture->ControlPort(), type, pointer, 0, bigData, text);
    }

    const media_format format;
    BenchWindow* const window;
    BMediaRoster* roster;
    Settings settings;
    BitmapBufferList bitmaps;
    ProbedCaptureFilter* capture = nullptr;
    TestProducer* feeder = nullptr;
    FrameSink* sink = nullptr;
    bench::NodeLinks links;
};

// The exporter on a looper of its own, as on the application's in the program.
class ExporterHost {
public:
    ExporterHost(const media_format& format, const std::string& directory)
    {
        SettingsKeys::ApplyDefaults(&settings);
        settings.SetString(SettingsKeys::kGrabFilenamePrefix, (directory + "/GRAB").c_str());
        looper = new BLooper("exporter's looper");
        looper->Run();
        exporter = new ClipExporter(format, &settings);
        looper->Lock();
        looper->AddHandler(exporter);
        looper->Unlock();
    }
    ~ExporterHost()
    {
        looper->Lock();
        looper->RemoveHandler(exporter);
        delete exporter;
        looper->Quit();
    }
    ClipExporter* Exporter() const { return exporter; }

private:
    Settings settings;
    BLooper* looper = nullptr;
    ClipExporter* exporter = nullptr;
};

// The exporter's choice for a case, through the messages of the Still and Clip menus.
void Choose(BenchWindow* window, const Case& c)
{
    if (c.still) {
        translator_id id = 0;
        uint32 type = 0;
        Check(TranslationToolkit::TranslatorForMIME(c.mime, &id, &type) == 0,
              "no translator for the still");
        BMessage request(msg_set_translator);
        request.AddInt32(translator_id_name, static_cast<int32>(id));
        request.AddInt32(translator_type_name, static_cast<int32>(type));
        request.AddString(translator_mime_name, c.mime);
        Check(window->Ask(request) == msg_translator_set, "translator not set");
    } else {
        BMessage request(msg_set_encoder);
        request.AddString(kFamilyField, c.family);
        request.AddString(kCodecField, c.codec);
        Check(window->Ask(request) == msg_encoder_set, "encoder not set");
    }
}

// The file named at the end of an exporter's reply text ("...: path").
std::string PathInReply(const std::string& text)
{
    size_t colon = text.rfind(": ");
    return colon == std::string::npos ? "" : text.substr(colon + 2);
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t space = text.find(' ', at);
        if (space == std::string::npos)
            space = text.size();
        if (space > at)
            words.push_back(text.substr(at, space - at));
        at = space + 1;
    }
    return words;
}

struct Process {
    bool ok = false;
    bigtime_t wall = 0;
    double cpu = 0;
};

// Runs a command (no shell) in directory, timing it from spawn to exit.
Process Run(const std::vector<std::string>& words, const std::string& directory)
{
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // In the child only: our own threads keep the working directory.
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    Process result;
    pid_t pid;
    bigtime_t start = system_time();
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return result;
    int status = 0;
    struct rusage usage;
    Check(wait4(pid, &status, 0, &usage) == pid, "child lost");
    result.wall = system_time() - start;
    result.cpu = CpuSeconds(usage);
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

std::string FfmpegCommand(const Case& c)
{
    return std::string("ffmpeg -nostdin -hide_banner -loglevel error ") + kRawArguments + " "
           + c.outputs + " -y ffmpeg." + c.extension;
}

// "codec packets" of the first video stream, by ffprobe.
std::string Probe(const std::string& path)
{
    std::string command = "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                          "stream=codec_name,pix_fmt,nb_read_packets -of csv=p=0 '"
                          + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "ffprobe failed";
    char line[256] = {};
    std::string text = fgets(line, sizeof(line), pipe) != nullptr ? line : "";
    pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

long long FileSize(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Reads a file through once, so that it is in the page cache; after an fsync, so that no
// writeback of it runs during a measurement.
void Warm(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    Check(fd >= 0, "file not opened");
    Check(fsync(fd) == 0, "fsync failed");
    std::vector<char> buffer(8 << 20);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
}

// The first kClipFrames slots of the ring, as one raw file.
void CopyFrames(const std::string& ringPath, const std::string& rawPath, size_t frameBytes)
{
    int in = open(ringPath.c_str(), O_RDONLY);
    int out = open(rawPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Check(in >= 0 && out >= 0, "raw frames file not made");
    std::vector<uint8> frame(frameBytes);
    for (int32 i = 0; i < kClipFrames; i++) {
        Check(pread(in, frame.data(), frameBytes, static_cast<off_t>(i * frameBytes))
                  == static_cast<ssize_t>(frameBytes),
              "ring file short");
        uint32 stamp = 0;
        Check(TestPatternStamp::Read(frame.data(), B_RGB32, kWidth * 4, kWidth, &stamp) == B_OK
                  && stamp == static_cast<uint32>(i),
              "a ring slot does not hold its frame");
        Check(write(out, frame.data(), frameBytes) == static_cast<ssize_t>(frameBytes),
              "raw frames not written");
    }
    close(in);
    close(out);
}

// The node's grab without the framework: each slot read from the ring file into one of five
// buffers in turn (the node's read-back buffers), then copied into one more (the grab memory),
// in this thread; ms per frame for each step.
void PlainGrab(const std::string& ringPath, size_t frameBytes, double* readMs, double* copyMs)
{
    int fd = open(ringPath.c_str(), O_RDONLY);
    Check(fd >= 0, "ring file not opened");
    std::vector<std::vector<uint8>> buffers(5, std::vector<uint8>(frameBytes, 1));
    std::vector<uint8> grab(frameBytes, 1);
    bigtime_t reading = 0, copying = 0;
    for (int32 i = 0; i < kClipFrames; i++) {
        bigtime_t start = system_time();
        std::vector<uint8>& buffer = buffers[static_cast<size_t>(i) % buffers.size()];
        Check(pread(fd, buffer.data(), frameBytes, static_cast<off_t>(i * frameBytes))
                  == static_cast<ssize_t>(frameBytes),
              "ring file short");
        bigtime_t read = system_time();
        memcpy(grab.data(), buffer.data(), frameBytes);
        copying += system_time() - read;
        reading += read - start;
    }
    close(fd);
    *readMs = reading / 1e3 / kClipFrames;
    *copyMs = copying / 1e3 / kClipFrames;
}

struct Summary {
    double median;
    double low;
    double high;
};

Summary Summarize(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

struct Options {
    bool clips = true;
    bool stills = true;
    int pairs = 5;
    const char* oursOnly = nullptr;  // a case name
    bool keep = false;
};

void PrintHelp()
{
    printf("usage: export_bench [mode] [--pairs N] [--keep]\n"
           "Export speed of a 300-frame 1920x1080 B_RGB32 clip (ring file -> capture node ->\n"
           "exporter -> file) and of one 1080p still, beside the ffmpeg command line encoding the\n"
           "same raw frames with the same encoder, quality and pixel format.\n"
           "Run it from a directory on a disk (not tmpfs) with about 5.2 GB free, and with a\n"
           "short path (the ring file's path must fit 63 characters).\n"
           "modes:\n"
           "  --all             clips and stills (the default)\n"
           "  --clips           the clips only: quicktime/pjpeg and matroska/ffv1\n"
           "  --stills          the stills only: JPEG and PNG\n"
           "  --ours-only CASE  ours alone, N times after the recording, no ffmpeg (for a\n"
           "                    profiler: perf record -g -- export_bench --ours-only pjpeg);\n"
           "                    CASE is pjpeg, ffv1, jpeg or png\n"
           "options:\n"
           "  --pairs N         alternated ours/ffmpeg pairs per case (default 5)\n"
           "  --keep            leave the scratch directory and its files in place\n"
           "  --help            this text\n");
}

Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            exit(0);
        } else if (arg == "--all") {
            options.clips = options.stills = true;
        } else if (arg == "--clips") {
            options.clips = true;
            options.stills = false;
        } else if (arg == "--stills") {
            options.clips = false;
            options.stills = true;
        } else if (arg == "--ours-only" && i + 1 < argc) {
            options.oursOnly = argv[++i];
        } else if (arg == "--pairs" && i + 1 < argc) {
            options.pairs = atoi(argv[++i]);
            Check(options.pairs > 0, "--pairs takes a positive number");
        } else if (arg == "--keep") {
            options.keep = true;
        } else {
            PrintHelp();
            exit(2);
        }
    }
    return options;
}

struct Figures {
    std::vector<double> ours, theirs, ratios, stillParts, ourCpu, theirCpu, grabbing, adding;
    std::string ourFile, theirFile;
};

// One export of ours; the file it wrote is removed unless keepPath takes it.
BenchWindow::Outcome ExportOnce(BenchWindow* window, const Case& c, std::string* keepPath)
{
    BenchWindow::Outcome outcome = c.still ? window->Export(true, 0, 0)
                                           : window->Export(false, 0, kClipFrames - 1);
    if (!outcome.ok) {
        fprintf(stderr, "export_bench: %s: %s\n", c.name, outcome.text.c_str());
        exit(1);
    }
    Check(c.still || outcome.frames == kClipFrames, "the clip lost frames");
    std::string path = PathInReply(outcome.text);
    if (keepPath != nullptr)
        *keepPath = path;
    else
        unlink(path.c_str());
    return outcome;
}

Figures Measure(BenchWindow* window, const Case& c, const std::string& dir, int pairs)
{
    Choose(window, c);
    Figures figures;
    const std::vector<std::string> command = Words(FfmpegCommand(c));
    const std::string theirPath = dir + "/ffmpeg." + c.extension;
    // Unmeasured: each side once.
    ExportOnce(window, c, nullptr);
    unlink(theirPath.c_str());
    Check(Run(command, dir).ok, "ffmpeg failed");
    for (int pair = 0; pair < pairs; pair++) {
        const bool last = pair == pairs - 1;
        BenchWindow::Outcome ours;
        Process theirs;
        for (int side = 0; side < 2; side++) {
            if ((side == 0) == (pair % 2 == 0)) {
                ours = ExportOnce(window, c, last ? &figures.ourFile : nullptr);
            } else {
                unlink(theirPath.c_str());
                theirs = Run(command, dir);
                Check(theirs.ok, "ffmpeg failed");
            }
        }
        figures.ours.push_back(ours.total / 1e6);
        figures.stillParts.push_back(ours.stillPart / 1e6);
        figures.grabbing.push_back(ours.grabbing / 1e6);
        figures.adding.push_back(ours.adding / 1e6);
        figures.ourCpu.push_back(ours.cpu);
        figures.theirs.push_back(theirs.wall / 1e6);
        figures.theirCpu.push_back(theirs.cpu);
        figures.ratios.push_back(static_cast<double>(theirs.wall)
                                 / static_cast<double>(ours.total));
    }
    figures.theirFile = theirPath;
    return figures;
}

void Report(const Case& c, const Figures& f)
{
    Summary ours = Summarize(f.ours), theirs = Summarize(f.theirs), ratio = Summarize(f.ratios);
    Summary ourCpu = Summarize(f.ourCpu), theirCpu = Summarize(f.theirCpu);
    if (c.still) {
        Summary part = Summarize(f.stillParts);
        printf("%-6s | %8.1f %8.1f | %8.1f | %8.1f %8.1f | %6.3f [%5.3f, %5.3f]\n", c.name,
               ours.median * 1e3, ourCpu.median * 1e3, part.median * 1e3, theirs.median * 1e3,
               theirCpu.median * 1e3, ratio.median, ratio.low, ratio.high);
    } else {
        printf("%-6s | %7.2f %6.1f %6.2f | %7.2f %6.1f %6.2f | %6.3f [%5.3f, %5.3f]\n", c.name,
               ours.median, kClipFrames / ours.median, ourCpu.median, theirs.median,
               kClipFrames / theirs.median, theirCpu.median, ratio.median, ratio.low,
               ratio.high);
    }
    printf("         ffmpeg: %s\n", FfmpegCommand(c).c_str());
    printf("         pairs (ours / ffmpeg, %s):", c.still ? "ms" : "s");
    for (size_t i = 0; i < f.ours.size(); i++) {
        if (c.still)
            printf(" %.1f/%.1f", f.ours[i] * 1e3, f.theirs[i] * 1e3);
        else
            printf(" %.2f/%.2f", f.ours[i], f.theirs[i]);
    }
    if (!c.still) {
        Summary grabbing = Summarize(f.grabbing), adding = Summarize(f.adding);
        printf("\n         ours per frame (medians): 'grbf'->'crgd' %.2f ms (node reads and "
               "copies), ':ad:'->'mgtc' %.2f ms (encode and write), the rest %.2f ms",
               grabbing.median * 1e3 / kClipFrames, adding.median * 1e3 / kClipFrames,
               (ours.median - grabbing.median - adding.median) * 1e3 / kClipFrames);
    }
    printf("\n         written: ours %s (%s, %.2f MB), ffmpeg's (%s, %.2f MB)\n",
           f.ourFile.substr(f.ourFile.rfind('/') + 1).c_str(), Probe(f.ourFile).c_str(),
           FileSize(f.ourFile) / 1e6, Probe(f.theirFile).c_str(), FileSize(f.theirFile) / 1e6);
    unlink(f.ourFile.c_str());
    unlink(f.theirFile.c_str());
    fflush(stdout);
}

std::string FfmpegVersion()
{
    FILE* pipe = popen("ffmpeg -hide_banner -version 2>&1", "r");
    if (pipe == nullptr)
        return "";
    char line[256] = {};
    std::string text = fgets(line, sizeof(line), pipe) != nullptr ? line : "";
    pclose(pipe);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options = Parse(argc, argv);
    const Case* only = nullptr;
    if (options.oursOnly != nullptr) {
        for (const Case& c : kCases) {
            if (strcmp(c.name, options.oursOnly) == 0)
                only = &c;
        }
        Check(only != nullptr, "--ours-only takes pjpeg, ffv1, jpeg or png");
    }
    const std::string version = FfmpegVersion();
    Check(only != nullptr || version.rfind("ffmpeg", 0) == 0, "no ffmpeg on the PATH");

    bench::ScratchDirectory scratch("ebench");
    Check(scratch.Problem() == nullptr, scratch.Problem());
    if (options.keep)
        scratch.Keep();
    const std::string dir = scratch.Path();
    const std::string ringPath = dir + "/ring";
    const std::string rawPath = dir + "/frames.raw";

    bench::PrintMachine();
    printf("scratch directory: %s (%s)\n", dir.c_str(), scratch.FileSystem().c_str());
    if (only == nullptr)
        printf("%s\n", version.c_str());
    fflush(stdout);

    auto* window = new BenchWindow();
    window->Run();
    {
        CaptureRig rig(ringPath, window);
        bigtime_t start = system_time();
        rig.Record();
        const size_t frameBytes =
            static_cast<size_t>(MediaToolkit::MediaFormatBytesPerFrame(rig.Format()));
        printf("ring: %d frames of 1920x1080 B_RGB32 at 29.97 from the test pattern, recorded "
               "in %.1f s; %zu bytes a frame\n",
               kClipFrames, (system_time() - start) / 1e6, frameBytes);
        if (only == nullptr) {
            CopyFrames(ringPath, rawPath, frameBytes);
            Warm(rawPath);
        }
        Warm(ringPath);
        printf("ring file and frames.raw synced and read once: both in the page cache\n\n");
        fflush(stdout);

        ExporterHost host(rig.Format(), dir);
        Check(host.Exporter()->InitCheck() == B_OK, "exporter not initialized");
        window->Aim(host.Exporter(), rig.CapturePort());

        if (only != nullptr) {
            Choose(window, *only);
            for (int i = 0; i < options.pairs; i++) {
                BenchWindow::Outcome outcome = ExportOnce(window, *only, nullptr);
                if (only->still)
                    printf("%s: %.1f ms, %.1f CPU ms; ':st:'->'mgtc' %.1f ms\n", only->name,
                           outcome.total / 1e3, outcome.cpu * 1e3, outcome.stillPart / 1e3);
                else
                    printf("%s: %.3f s, %.2f CPU s; per frame 'grbf'->'crgd' %.2f ms, "
                           "':ad:'->'mgtc' %.2f ms\n",
                           only->name, outcome.total / 1e6, outcome.cpu,
                           outcome.grabbing / 1e3 / kClipFrames,
                           outcome.adding / 1e3 / kClipFrames);
                fflush(stdout);
            }
            window->Stop();
            return 0;
        }

        printf("ratio = ffmpeg's time / ours: above 1 ours is faster; median [min, max] of the "
               "%d alternated pairs (ours first in the 1st, 3rd, ...), after one unmeasured run "
               "of each\n\n",
               options.pairs);
        if (options.clips) {
            printf("Clips of 300 frames: ours ':go:' to 'cpfi'; ffmpeg's from spawn to exit "
                   "(start-up and reading frames.raw included)\n");
            printf("%-6s | %22s | %22s | %s\n", "codec", "ours", "ffmpeg", "ratio");
            printf("%-6s | %7s %6s %6s | %7s %6s %6s |\n", "", "s", "fps", "cpu s", "s", "fps",
                   "cpu s");
            for (const Case& c : kCases) {
                if (!c.still)
                    Report(c, Measure(window, c, dir, options.pairs));
            }
            printf("\n");
        }
        if (options.stills) {
            printf("Stills of slot 0: ours ':go:' to the still's 'mgtc' (':st:' alone: translate "
                   "and write); ffmpeg's from spawn to exit\n");
            printf("%-6s | %17s | %8s | %17s | %s\n", "format", "ours", "':st:'", "ffmpeg",
                   "ratio");
            printf("%-6s | %8s %8s | %8s | %8s %8s |\n", "", "ms", "cpu ms", "ms", "ms",
                   "cpu ms");
            for (const Case& c : kCases) {
                if (c.still)
                    Report(c, Measure(window, c, dir, options.pairs));
            }
            printf("\n");
        }
        // What of our time is not encoding: the grab round trip with no encoder beside it.
        printf("Grab round trip alone (clip mode, 'grbf'->'crgd' for each of the 300 slots, no "
               "':ad:'), ms per frame, medians of %d runs\n",
               options.pairs);
        {
            std::vector<double> alone, reads, copies;
            window->Export(false, 0, kClipFrames - 1, true);
            for (int i = 0; i < options.pairs; i++) {
                BenchWindow::Outcome outcome = window->Export(false, 0, kClipFrames - 1, true);
                Check(outcome.ok && outcome.frames == kClipFrames, "grab-only run failed");
                alone.push_back(outcome.grabbing / 1e3 / kClipFrames);
                double read = 0, copy = 0;
                PlainGrab(ringPath, frameBytes, &read, &copy);
                reads.push_back(read);
                copies.push_back(copy);
            }
            printf("  through the node %.2f ms; plain pread of the slot %.2f ms + memcpy into the "
                   "grab buffer %.2f ms (this thread, five read buffers in turn)\n\n",
                   Summarize(alone).median, Summarize(reads).median, Summarize(copies).median);
        }
        // What of ffmpeg's time is not encoding: start-up and reading the raw frames.
        printf("ffmpeg without encoding (-f null -, medians of %d runs after one): start-up and "
               "reading frames.raw\n",
               options.pairs);
        for (const char* frames : {"", "-frames:v 1 "}) {
            std::string command = std::string("ffmpeg -nostdin -hide_banner -loglevel error ")
                                  + kRawArguments + " " + frames + "-f null -";
            Check(Run(Words(command), dir).ok, "ffmpeg failed");
            std::vector<double> walls;
            for (int i = 0; i < options.pairs; i++)
                walls.push_back(Run(Words(command), dir).wall / 1e3);
            printf("  %8.1f ms  %s\n", Summarize(walls).median, command.c_str());
        }
    }
    printf("\nshared machine: other jobs ran beside this one.\n");
    window->Stop();
    return 0;
}
