// The whole graph in real time, as the program runs it: the Velmora application object starts
// up from a settings file seeded for 1920 x 1080 B_RGB32 at 59.94 frames a second with a ring
// of 900 frames, and builds the test pattern input -> capture node -> display node -> main
// window under a headless display server. After --seconds (default 30) of running it prints
// how many frames the input produced, the capture node recorded (its 'crcp' notifications),
// the writer wrote to the ring file (its 'cpbf' notifications), and the display node drew
// into the window's video view, the frames lost between them, the stamps the ring file holds
// at the end, the resident memory, and the CPU time of the busiest threads.
//
// The display server here syncs each change of the main window at once, as the Qt one does
// later on its own thread, so every picture the display node draws is seen and its stamp read.
// At the end the input is stopped first, so that every frame it made has had its chance to
// be recorded before the counts are taken.
//
// The ring file lives in a scratch directory made in the working directory (on its disk, not
// on a tmpfs /tmp), removed at the end; the ring takes about 7.5 GB there.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Velmora.h"
#include "bench/BenchMachine.h"
#include "capture/CaptureDefs.h"
#include "capture/CaptureFilter.h"
#include "capture/PostMediaEvent.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/MediaToolkit.h"
#include "display/VideoView.h"
#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"
#include "platform/interface/DrawOp.h"
#include "platform/interface/HeadlessDisplayServer.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "window/LivePreviewWindow.h"

namespace {

constexpr int32 kWidth = 1920;
constexpr int32 kHeight = 1080;
constexpr color_space kSpace = B_RGB32;
constexpr float kRate = 59.94f;
constexpr int32 kRingFrames = 900;
constexpr bigtime_t kWatchdog = 10000000;  // start-up and the end of a run
constexpr int32 kTimelineStep = 5;         // seconds between timeline rows

void Fail(const char* what)
{
    fprintf(stderr, "graph_bench: %s\n", what);
    exit(1);
}

void Check(bool ok, const char* what)
{
    if (!ok)
        Fail(what);
}

double Seconds(bigtime_t time)
{
    return static_cast<double>(time) / 1e6;
}

// Consecutive stamps: how many frames are missing between them, and how often the order broke.
struct StampRun {
    int64 count = 0;
    int64 first = -1;
    int64 last = -1;
    int64 missing = 0;  // frames skipped between consecutive stamps
    int64 gaps = 0;     // places where frames were skipped
    int64 largestGap = 0;
    int64 backwards = 0;  // a stamp not after the one before

    void Add(uint32 stamp)
    {
        int64 value = stamp;
        if (count++ == 0) {
            first = last = value;
            return;
        }
        if (value <= last) {
            backwards++;
        } else if (value > last + 1) {
            missing += value - last - 1;
            gaps++;
            largestGap = std::max(largestGap, value - last - 1);
        }
        last = value;
    }
};

// The headless server, syncing the main window at every change: each picture the display node
// draws into the video view is seen here, with the window locked, and its stamp read.
class CountingDisplay : public HeadlessDisplayServer {
public:
    void WindowOpened(BWindow* window) override
    {
        if (auto* main = dynamic_cast<LivePreviewWindow*>(window))
            mainWindow.store(main);
    }

    void WindowChanged(BWindow* window) override
    {
        window->TakeSyncRequest();
        if (window != static_cast<BWindow*>(mainWindow.load()))
            return;
        VideoView* view = mainWindow.load()->PictureView();
        const DrawOp* picture = view != nullptr ? view->Picture() : nullptr;
        if (picture == nullptr || picture->image.get() == lastImage)
            return;
        lastImage = picture->image.get();
        const ViewImage& image = *picture->image;
        uint32 stamp = 0;
        bool read = TestPatternStamp::Read(image.bits.data(),
                                           image.format == ViewImage::kRGB16 ? B_RGB16 : B_RGB32,
                                           image.bytesPerRow, image.width, &stamp)
                    == B_OK;
        std::lock_guard<std::mutex> guard(lock);
        if (!read) {
            unstamped++;
            return;
        }
        shown.Add(stamp);
    }

    void WindowClosed(BWindow* window) override
    {
        if (window == static_cast<BWindow*>(mainWindow.load()))
            mainWindow.store(nullptr);
    }

    LivePreviewWindow* MainWindow() const { return mainWindow.load(); }

    StampRun Shown()
    {
        std::lock_guard<std::mutex> guard(lock);
        return shown;
    }
    int64 Unstamped()
    {
        std::lock_guard<std::mutex> guard(lock);
        return unstamped;
    }

private:
    std::atomic<LivePreviewWindow*> mainWindow{nullptr};
    // Called with the main window locked, so by one thread at a time for it.
    const ViewImage* lastImage = nullptr;
    std::mutex lock;
    StampRun shown;      // protected by lock
    int64 unstamped = 0;  // protected by lock
};

// An observer of the capture node: counts the frames it recorded and the chunks written.
class CaptureObserver : public BLooper {
public:
    CaptureObserver() : BLooper("GraphObserver") {}

    void Stop()
    {
        Lock();
        Quit();
    }

    void MessageReceived(BMessage* message) override
    {
        switch (message->what) {
            case msg_frame_captured: {
                int32 head = message->FindInt32(kCaptureHeadField);
                // Frames recorded before the observer was added: in the ring's first lap the
                // capture head counts every frame recorded so far, this one included.
                if (recorded.load() == 0)
                    recorded.store(head - 1);
                recorded.fetch_add(1);
                captureHead.store(head);
                break;
            }
            case msg_chunk_written: {
                bigtime_t now = system_time();
                if (chunks.fetch_add(1) > 0) {
                    bigtime_t gap = now - lastChunk;
                    if (gap > longestChunkGap.load()) {
                        longestChunkGap.store(gap);
                        longestChunkGapEnd.store(now);
                    }
                    if (gap > kLongChunkGap) {
                        std::lock_guard<std::mutex> guard(lock);
                        longGaps.push_back({now, gap});
                    }
                }
                lastChunk = now;
                break;
            }
            case msg_frame_count_set:
                frameCount.store(message->FindInt32(kFrameCountField));
                break;
            case msg_format_set:
                subscribed.store(true);
                break;
            case msg_show_status:
                if (const char* text = message->FindString(kStatusTextField))
                    fprintf(stderr, "capture node: %s\n", text);
                break;
            default:
                break;
        }
    }

    std::atomic<int64> recorded{0};
    std::atomic<int64> chunks{0};
    std::atomic<int32> frameCount{0};  // the ring's, as the node answers a new observer
    // The longest time between two 'cpbf' and when it ended: a chunk of 15 frames comes every
    // quarter second at 59.94 frames a second.
    std::atomic<bigtime_t> longestChunkGap{0};
    std::atomic<bigtime_t> longestChunkGapEnd{0};
    std::atomic<int32> captureHead{0};
    std::atomic<bool> subscribed{false};

    // Waits between two chunks written longer than this: with three chunks in the writer's
    // pool, about where the node finds none free for the next frame.
    static constexpr bigtime_t kLongChunkGap = 400000;
    struct Gap {
        bigtime_t end, length;
    };
    std::vector<Gap> LongGaps()
    {
        std::lock_guard<std::mutex> guard(lock);
        return longGaps;
    }

private:
    std::mutex lock;
    std::vector<Gap> longGaps;  // protected by lock
    bigtime_t lastChunk = 0;  // the looper's thread only
};

// The video input's output as connected by the program.
media_output InputOutput()
{
    BMediaRoster* roster = BMediaRoster::Roster();
    media_output output;
    media_node input;
    if (roster->GetVideoInput(&input) != B_OK)
        return output;
    int32 count = 0;
    if (roster->GetAllOutputsFor(input, &output, 1, &count) != B_OK || count < 1)
        output = media_output();
    roster->ReleaseNode(input);  // the reference GetVideoInput gave
    return output;
}

// The program, telling the benchmark when its start-up is done.
class BenchVelmora : public Velmora {
public:
    std::function<void(BenchVelmora&)> onReady;

    void ReadyToRun() override
    {
        Velmora::ReadyToRun();
        if (onReady)
            onReady(*this);
    }
};

bool WaitUntil(const std::function<bool()>& done, bigtime_t timeout = kWatchdog)
{
    for (bigtime_t start = system_time(); !done(); snooze(1000)) {
        if (system_time() - start > timeout)
            return false;
    }
    return true;
}

// CPU time (user + system, in clock ticks) of every thread of the process, by thread id,
// with its name.
struct ThreadTime {
    std::string name;
    long long ticks = 0;
};

std::map<int, ThreadTime> ThreadTimes()
{
    std::map<int, ThreadTime> times;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return times;
    while (dirent* entry = readdir(tasks)) {
        int tid = atoi(entry->d_name);
        if (tid <= 0)
            continue;
        std::ifstream file("/proc/self/task/" + std::string(entry->d_name) + "/stat");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        size_t open = text.find('(');
        size_t close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        long long utime = 0, stime = 0;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        for (int index = 3; index <= 15 && rest >> field; index++) {
            if (index == 14)
                utime = atoll(field.c_str());
            if (index == 15)
                stime = atoll(field.c_str());
        }
        times[tid] = {text.substr(open + 1, close - open - 1), utime + stime};
    }
    closedir(tasks);
    return times;
}

// A field of /proc/meminfo in kB (Dirty, Writeback, ...).
long MeminfoKilobytes(const char* field)
{
    std::ifstream info("/proc/meminfo");
    std::string name;
    long value = 0;
    std::string wanted = std::string(field) + ":";
    while (info >> name >> value) {
        if (name == wanted)
            return value;
        info.ignore(256, '\n');
    }
    return -1;
}

// The stamp of the frame in ring slot slot; -1 when it holds none.
int64 SlotStamp(int fd, const media_format& format, int32 slot)
{
    const media_video_display_info& display = format.u.raw_video.display;
    const int32 frameBytes = MediaToolkit::MediaFormatBytesPerFrame(format);
    std::vector<uint8> row(display.bytes_per_row);
    uint32 stamp = 0;
    ssize_t got = pread(fd, row.data(), row.size(), static_cast<off_t>(slot) * frameBytes);
    if (got != static_cast<ssize_t>(row.size())
        || TestPatternStamp::Read(row.data(), display.format,
                                  static_cast<int32>(display.bytes_per_row),
                                  static_cast<int32>(display.line_width), &stamp)
               != B_OK)
        return -1;
    return stamp;
}

// The stamps of the ring file in recording order: the oldest slot is the capture head's.
struct RingFigures {
    int32 stamped = 0;
    int32 unstamped = 0;
    int32 copies = 0;  // slots holding a frame that an earlier slot holds too
    StampRun run;
};

RingFigures ReadRing(const std::string& path, const media_format& format, int32 frameCount,
                     int32 head)
{
    RingFigures figures;
    std::set<int64> seen;
    int fd = open(path.c_str(), O_RDONLY);
    Check(fd >= 0, "the ring file is not there");
    for (int32 i = 0; i < frameCount; i++) {
        int64 stamp = SlotStamp(fd, format, (head + i) % frameCount);
        if (stamp >= 0) {
            figures.stamped++;
            if (!seen.insert(stamp).second)
                figures.copies++;
            figures.run.Add(static_cast<uint32>(stamp));
        } else {
            figures.unstamped++;
        }
    }
    close(fd);
    return figures;
}

// What one run measured; written by the measuring thread, read once it has ended.
struct Measurement {
    struct Sample {
        bigtime_t time;  // since the start of the measurement
        int64 produced, recorded, shown;
        long dirty, writeback;  // the machine's page cache, kB
    };

    std::string failure;  // empty when the run went through
    media_format format;
    media_node input;  // the video input, set before the measuring starts
    bigtime_t startup = 0;  // from Run to the end of ReadyToRun
    int32 ringFrames = 0;   // as the capture node answered the observer
    std::vector<Sample> timeline;
    bigtime_t from = 0, to = 0;
    int64 producedAtStart = 0, recordedAtStart = 0, producedAtEnd = 0;
    int64 firstRecorded = -1;  // the stamp of the first frame recorded
    int64 produced = 0, recorded = 0, chunks = 0;
    int32 captureHead = 0;
    bigtime_t longestChunkGap = 0, longestChunkGapEnd = 0;
    std::vector<CaptureObserver::Gap> longGaps;
    StampRun shown;
    int64 unstampedShown = 0;
    long rssBefore = -1, rssStarted = -1, rssEnd = -1, hwmEnd = -1;
    std::map<int, ThreadTime> cpuStart, cpuEnd;
};

// Everything a run looks at, all owned by main.
struct Graph {
    CountingDisplay& display;
    CaptureObserver* observer;
    std::string ring;
    int seconds;
};

// The input numbers its frames from 0 and shows every one it sends, so the frames produced up to
// the picture shown last are that picture's stamp and one.
int64 Produced(const Graph& graph)
{
    return graph.display.Shown().last + 1;
}

Measurement::Sample Take(const Graph& graph, bigtime_t time)
{
    return {time,
            Produced(graph),
            graph.observer->recorded.load(),
            graph.display.Shown().count,
            MeminfoKilobytes("Dirty"),
            MeminfoKilobytes("Writeback")};
}

// The measuring thread: adds the observer, waits for the first picture, samples every second,
// then stops the input and takes the final counts. Gives back a failure text, or null.
const char* Measure(const Graph& graph, port_id capturePort, Measurement* m)
{
    CaptureObserver* observer = graph.observer;
    if (PostMediaEvent(capturePort, evt_add_observer, static_cast<BHandler*>(observer), 0, 0,
                       nullptr)
            != B_OK
        || !WaitUntil([&] { return observer->subscribed.load(); }))
        return "the observer was not added to the capture node";
    m->ringFrames = observer->frameCount.load();
    if (m->ringFrames != kRingFrames)
        return "the capture node does not hold the ring size the settings ask for";
    if (!WaitUntil([&] { return graph.display.Shown().count > 0; }))
        return "the window never showed a picture";

    m->rssStarted = bench::StatusKilobytes("VmRSS");
    m->cpuStart = ThreadTimes();
    m->from = system_time();
    m->timeline.push_back(Take(graph, 0));
    m->producedAtStart = m->timeline.back().produced;
    m->recordedAtStart = m->timeline.back().recorded;
    int ringFile = open(graph.ring.c_str(), O_RDONLY);
    for (int second = 1; second <= graph.seconds; second++) {
        snooze(m->from + second * 1000000LL - system_time());
        // Slot 0 holds the first frame recorded until the ring wraps.
        if (m->firstRecorded < 0 && observer->chunks.load() > 0
            && observer->recorded.load() < kRingFrames)
            m->firstRecorded = SlotStamp(ringFile, m->format, 0);
        m->timeline.push_back(Take(graph, system_time() - m->from));
    }
    close(ringFile);
    m->to = system_time();
    m->producedAtEnd = Produced(graph);
    m->cpuEnd = ThreadTimes();
    m->rssEnd = bench::StatusKilobytes("VmRSS");

    // The input first: once the counts stop moving, every frame it made has been recorded
    // or lost.
    BMediaRoster::Roster()->StopNode(m->input, 0, true);
    int64 seen = -1;
    WaitUntil([&] {
        int64 now = observer->recorded.load();
        if (now == seen)
            return true;
        seen = now;
        snooze(200000);
        return false;
    });
    snooze(200000);  // the display node's last pictures
    m->recorded = observer->recorded.load();
    m->produced = std::max(Produced(graph), m->recorded);
    m->chunks = observer->chunks.load();
    m->captureHead = observer->captureHead.load();
    m->longestChunkGap = observer->longestChunkGap.load();
    m->longestChunkGapEnd = observer->longestChunkGapEnd.load();
    m->longGaps = observer->LongGaps();
    m->shown = graph.display.Shown();
    m->unstampedShown = graph.display.Unstamped();
    m->hwmEnd = bench::StatusKilobytes("VmHWM");
    return nullptr;
}

void PrintTimeline(const Measurement& m)
{
    printf("Timeline from the first picture shown (counts since the start of the graph), every "
           "%d s and every second in which a difference grew; the machine's dirty and writeback "
           "page cache\n",
           kTimelineStep);
    printf("%8s | %9s %9s %9s | %9s %10s | %9s %9s\n", "time s", "produced", "recorded", "shown",
           "prod-rec", "prod-shown", "dirty MB", "wback MB");
    for (size_t i = 0; i < m.timeline.size(); i++) {
        const Measurement::Sample& sample = m.timeline[i];
        const Measurement::Sample& before = m.timeline[i > 0 ? i - 1 : 0];
        // One frame on its way is no loss.
        bool grew = sample.produced - sample.recorded > before.produced - before.recorded + 1
                    || sample.produced - sample.shown > before.produced - before.shown + 1;
        if (i % kTimelineStep != 0 && i + 1 != m.timeline.size() && !grew)
            continue;
        printf("%8.1f | %9lld %9lld %9lld | %9lld %10lld | %9.0f %9.0f\n", Seconds(sample.time),
               static_cast<long long>(sample.produced), static_cast<long long>(sample.recorded),
               static_cast<long long>(sample.shown),
               static_cast<long long>(sample.produced - sample.recorded),
               static_cast<long long>(sample.produced - sample.shown), sample.dirty / 1024.0,
               sample.writeback / 1024.0);
    }
    printf("\n");
}

void PrintFrames(const Measurement& m, const RingFigures& ring)
{
    const media_raw_video_format& video = m.format.u.raw_video;
    const double elapsed = Seconds(m.to - m.from);
    const int64 producedInRun = m.producedAtEnd - m.producedAtStart;
    printf("Frames, %.1f s measured (counts from the start of the graph; the input stopped at "
           "the end)\n",
           elapsed);
    printf("  input produced            %7lld   (%lld in the measured %.1f s: %.2f frames/s, "
           "%.0f due at %.2f)\n",
           static_cast<long long>(m.produced), static_cast<long long>(producedInRun), elapsed,
           producedInRun / elapsed, elapsed * video.field_rate, video.field_rate);
    printf("  capture node recorded     %7lld   ('crcp')\n", static_cast<long long>(m.recorded));
    printf("  writer wrote to the ring  %7lld   ('cpbf' x %d: whole chunks",
           static_cast<long long>(m.chunks * kWriterFramesPerChunk), kWriterFramesPerChunk);
    if (m.chunks > 1) {
        printf("; at most %.0f ms between two, at %.1f s", m.longestChunkGap / 1e3,
               Seconds(m.longestChunkGapEnd - m.from));
    }
    printf(")\n");
    if (!m.longGaps.empty()) {
        printf("%28s waits over %.0f ms between two (ms@s):", "",
               CaptureObserver::kLongChunkGap / 1e3);
        for (const CaptureObserver::Gap& gap : m.longGaps)
            printf(" %.0f@%.1f", gap.length / 1e3, Seconds(gap.end - m.from));
        printf("\n");
    }
    printf("  display node showed       %7lld   (stamps %lld..%lld, %lld unstamped)\n",
           static_cast<long long>(m.shown.count), static_cast<long long>(m.shown.first),
           static_cast<long long>(m.shown.last), static_cast<long long>(m.unstampedShown));
    printf("  lost: produced - recorded %7lld   (%lld by the first picture shown; the first "
           "frame recorded is stamp %lld)\n",
           static_cast<long long>(m.produced - m.recorded),
           static_cast<long long>(m.producedAtStart - m.recordedAtStart),
           static_cast<long long>(m.firstRecorded));
    printf("  not shown: produced - shown %5lld   (%lld gaps in the shown stamps, largest %lld, "
           "%lld out of order)\n",
           static_cast<long long>(m.produced - m.shown.count),
           static_cast<long long>(m.shown.gaps), static_cast<long long>(m.shown.largestGap),
           static_cast<long long>(m.shown.backwards));
    printf("  ring file read back       %7d slots stamped of %d, in order from the capture "
           "head (slot %d): stamps %lld..%lld, %lld frames missing in %lld gaps (largest %lld), "
           "%lld times out of order, %d slots holding a copy of another slot's frame\n\n",
           ring.stamped, m.ringFrames, m.captureHead, static_cast<long long>(ring.run.first),
           static_cast<long long>(ring.run.last), static_cast<long long>(ring.run.missing),
           static_cast<long long>(ring.run.gaps), static_cast<long long>(ring.run.largestGap),
           static_cast<long long>(ring.run.backwards), ring.copies);
}

void PrintThreads(const Measurement& m)
{
    const double elapsed = Seconds(m.to - m.from);
    printf("Busiest threads over the measured %.1f s (CPU time / wall time)\n", elapsed);
    std::vector<std::pair<double, std::string>> busy;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& [tid, end] : m.cpuEnd) {
        auto start = m.cpuStart.find(tid);
        long long used = end.ticks - (start != m.cpuStart.end() ? start->second.ticks : 0);
        busy.push_back({used / ticks / elapsed * 100.0, end.name});
    }
    std::sort(busy.rbegin(), busy.rend());
    for (size_t i = 0; i < busy.size() && i < 8; i++)
        printf("  %-16s %5.1f %%\n", busy[i].second.c_str(), busy[i].first);
}

void Usage()
{
    fprintf(stderr, "usage: graph_bench [--seconds N] [--keep]\n"
                    "  --seconds N  how long the graph runs after start-up (default 30)\n"
                    "  --keep       leaves the scratch directory with the ring file in place\n");
    exit(2);
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 30;
    bool keep = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = atoi(argv[++i]);
        else if (strcmp(argv[i], "--keep") == 0)
            keep = true;
        else
            Usage();
    }
    if (seconds < 1)
        Usage();

    bench::ScratchDirectory scratch("cbench-graph");
    if (scratch.Problem() != nullptr)
        Fail(scratch.Problem());
    if (keep)
        scratch.Keep();
    const std::string config = scratch.Path() + "/config";
    const std::string ring = scratch.Path() + "/ring";
    Check(mkdir(config.c_str(), 0700) == 0, "no settings directory");
    Check(ring.size() <= static_cast<size_t>(kMaxEventText),
          "ring file path too long for an event: run from a shorter working directory");

    // The settings the program reads at start-up, in a settings directory of its own.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    {
        Settings seed;
        seed.SetInt32(SettingsKeys::kRawVideoWidth, kWidth);
        seed.SetInt32(SettingsKeys::kRawVideoHeight, kHeight);
        seed.SetInt32(SettingsKeys::kRawVideoFormat, kSpace);
        seed.SetFloat(SettingsKeys::kRawVideoFPS, kRate);
        seed.SetInt32(SettingsKeys::kRingBufferFrameCount, kRingFrames);
        seed.SetString(SettingsKeys::kRingBufferFilename, ring.c_str());
        seed.SetBool(SettingsKeys::kKillRingOnExit, false);  // read back at the end
        Check(seed.SaveToFile(config.c_str(), kSettingsFileName) == B_OK, "settings not saved");
    }

    bench::PrintMachine();
    printf("ring file: %s (%s)\n", ring.c_str(), scratch.FileSystem().c_str());
    printf("graph: test pattern -> capture node -> display node -> main window, started by the "
           "Velmora application object on the headless display server\n");
    fflush(stdout);

    CountingDisplay display;
    std::atomic<int32> alerts{0};
    display.SetAlertResponder([&alerts](const AlertRequest& request) {
        fprintf(stderr, "graph_bench: alert: %s\n", request.text.c_str());
        alerts.fetch_add(1);
        return static_cast<int32>(request.buttons.size()) - 1;
    });
    DisplayServer::Install(&display);

    // The built-in test pattern, which the program picks without a camera: named, so that a
    // camera on the machine does not take its place.
    setenv("MEDIA_VIDEO_INPUT", "test-pattern", 1);

    Measurement m;
    m.rssBefore = bench::StatusKilobytes("VmRSS");
    CaptureObserver* observer = new CaptureObserver();
    observer->Run();
    const Graph graph{display, observer, ring, seconds};

    BenchVelmora app;
    const bigtime_t launched = system_time();
    std::thread measurer;
    app.onReady = [&](BenchVelmora& self) {
        m.startup = system_time() - launched;
        // The input's connection names the capture node's port at its other end.
        media_output output = InputOutput();
        m.format = output.format;
        port_id capturePort = output.destination.port;
        m.input = output.node;
        if (capturePort <= 0 || display.MainWindow() == nullptr) {
            m.failure = "start-up did not build the graph";
            self.PostMessage(B_QUIT_REQUESTED);
            return;
        }
        // On a thread of its own: the application thread goes on with its messages.
        measurer = std::thread([&graph, &m, &self, port = capturePort] {
            if (const char* failure = Measure(graph, port, &m))
                m.failure = failure;
            self.PostMessage(B_QUIT_REQUESTED);
        });
    };
    app.Run();
    if (measurer.joinable())
        measurer.join();
    observer->Stop();
    DisplayServer::Install(nullptr);

    if (!m.failure.empty())
        Fail(m.failure.c_str());
    Check(alerts.load() == 0, "the program showed an alert");

    const media_raw_video_format& video = m.format.u.raw_video;
    const int32 frameBytes = MediaToolkit::MediaFormatBytesPerFrame(m.format);
    printf("input format: %ux%u %s at %.2f frames/s, %d bytes a frame; ring of %d frames "
           "(%.1f MB); start-up took %.0f ms\n\n",
           video.display.line_width, video.display.line_count,
           video.display.format == B_RGB32 ? "B_RGB32" : "B_RGB16", video.field_rate, frameBytes,
           m.ringFrames, static_cast<double>(frameBytes) * m.ringFrames / 1e6, m.startup / 1e3);
    PrintTimeline(m);
    // After the quit: the capture node has written what it still held.
    PrintFrames(m, ReadRing(ring, m.format, m.ringFrames, m.captureHead));
    printf("Resident memory (VmRSS): %.1f MiB before start-up, %.1f MiB at the first picture, "
           "%.1f MiB at the end; peak (VmHWM) %.1f MiB\n\n",
           m.rssBefore / 1024.0, m.rssStarted / 1024.0, m.rssEnd / 1024.0, m.hwmEnd / 1024.0);
    PrintThreads(m);
    return 0;
}
