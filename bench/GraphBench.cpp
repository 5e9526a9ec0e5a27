// The whole graph in real time, as the program runs it: the Velmora application object starts
// up from a settings file seeded for 1920 x 1080 B_RGB32 at 59.94 frames a second with a ring
// of 900 frames, and builds the test pattern input -> capture node -> display node -> main
// window under a headless display server. For --seconds (default 30) after the first picture
// it records while a driver works the main window's transport as a user does (pause, scrub
// steps back, selection steps, Home, play, Live), unless --record-only. It prints the start-up
// time to ReadyToRun and to the first picture drawn, the frames lost at the producer, at the
// capture node, in the ring file and at the screen, all counted by the frames' stamps, the
// resident memory at the start, after each transport cycle and at the end, and the CPU time
// of the busiest threads.
//
// The display server here syncs each change of the main window at once, as the Qt one does
// later on its own thread, so every picture the display node draws is seen and its stamp read.
// At the end the input is stopped first, so that every frame it made has had its chance to
// be recorded before the counts are taken; the ring file is read back after the quit.
//
// With --file-input the input is a video file instead (file:PATH): a 1920 x 1080 H.264 clip
// (MPEG-4 Visual where this ffmpeg has no libx264) of stamped test-pattern frames at 29.97
// frames a second, made by the ffmpeg tool before the run and long enough not to start over
// during it, decoded and converted by the file input as a user's recorded footage would be.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Velmora.h"
#include "bench/BenchGraph.h"
#include "bench/BenchMachine.h"
#include "bench/PictureWatch.h"
#include "capture/CaptureDefs.h"
#include "capture/CaptureFilter.h"
#include "capture/PostMediaEvent.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/MediaToolkit.h"
#include "display/VideoView.h"
#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/interface/BButton.h"
#include "platform/interface/InputMessages.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/nodes/TestPatternNode.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/support/MediaFileProbe.h"
#include "window/LivePreviewWindow.h"
#include "window/ScrubView.h"

namespace {

constexpr int32 kWidth = 1920;
constexpr int32 kHeight = 1080;
constexpr color_space kSpace = B_RGB32;
constexpr float kRate = 59.94f;
constexpr int32 kRingFrames = 900;
constexpr bigtime_t kWatchdog = 10000000;  // start-up and the end of a run
constexpr int32 kTimelineStep = 5;         // seconds between timeline rows

using bench::Check;
using bench::Fail;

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

// The pictures the display node drew, by their stamps. While the window is live it should
// draw every frame the input makes, so a live stretch runs from the first picture newer than
// any before it (the first live one after Live) to the next pause, and a stamp skipped inside
// it is a frame lost at the screen. The live pictures also time the input: between two of
// them it should have made as many frames as fell due.
class ScreenTally {
public:
    struct Seen {
        bigtime_t time = 0;
        int64 stamp = -1;
    };
    struct Figures {
        int64 pictures = 0;  // every picture drawn, live or not
        int64 unstamped = 0;
        bigtime_t firstPicture = 0;  // when the first one was drawn
        int64 newest = -1;           // the newest stamp drawn
        int64 stretches = 0;
        StampRun live;  // all stretches together; the gaps between them are not counted
        Seen anchor, lastLive;
    };

    // With the main window locked, for each new picture in order.
    void Add(const bench::PictureWatch::Picture& picture)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (figures.pictures++ == 0)
            figures.firstPicture = picture.time;
        if (!picture.stamped) {
            figures.unstamped++;
            return;
        }
        const int64 stamp = picture.stamp;
        const bool newest = stamp > figures.newest;
        figures.newest = std::max(figures.newest, stamp);
        if (!liveWanted)
            return;
        if (!inStretch) {
            // Until the node is live again the pictures are played or scrubbed frames.
            if (!newest)
                return;
            inStretch = true;
            figures.stretches++;
            stretch = StampRun();
        }
        stretch.Add(picture.stamp);
        figures.lastLive = {picture.time, stamp};
        if (anchorWanted) {
            figures.anchor = figures.lastLive;
            anchorWanted = false;
        }
    }

    // The driver: Live was given (true), or the pause is about to be (false).
    void SetLive(bool live)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!live && inStretch)
            Fold();
        liveWanted = live;
    }

    // The next live picture starts the input's count of frames due.
    void MarkAnchor()
    {
        std::lock_guard<std::mutex> guard(lock);
        anchorWanted = true;
    }

    Figures Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        Figures now = figures;
        if (inStretch)
            Merge(&now.live, stretch);
        return now;
    }

private:
    static void Merge(StampRun* into, const StampRun& run)
    {
        if (run.count == 0)
            return;
        if (into->count == 0)
            into->first = run.first;
        into->count += run.count;
        into->last = run.last;
        into->missing += run.missing;
        into->gaps += run.gaps;
        into->largestGap = std::max(into->largestGap, run.largestGap);
        into->backwards += run.backwards;
    }

    void Fold()
    {
        Merge(&figures.live, stretch);
        stretch = StampRun();
        inStretch = false;
    }

    std::mutex lock;
    Figures figures;          // protected by lock; the open stretch is not in figures.live
    StampRun stretch;         // protected by lock
    bool liveWanted = true;   // protected by lock: the program starts live
    bool inStretch = false;   // protected by lock
    bool anchorWanted = false;  // protected by lock
};

// The headless server, watching the main window's video view: every picture the display node
// draws is seen with the window locked and goes to the tally.
class GraphDisplay : public bench::PictureWatch {
public:
    GraphDisplay()
        : bench::PictureWatch(
              [](BWindow* window) -> VideoView* {
                  auto* main = dynamic_cast<LivePreviewWindow*>(window);
                  return main != nullptr ? main->PictureView() : nullptr;
              },
              [this](const Picture& picture) { tally.Add(picture); })
    {
    }

    void WindowOpened(BWindow* window) override
    {
        if (auto* main = dynamic_cast<LivePreviewWindow*>(window))
            mainWindow.store(main);
    }

    void WindowClosed(BWindow* window) override
    {
        if (window == static_cast<BWindow*>(mainWindow.load()))
            mainWindow.store(nullptr);
    }

    LivePreviewWindow* MainWindow() const { return mainWindow.load(); }
    ScreenTally& Tally() { return tally; }

private:
    std::atomic<LivePreviewWindow*> mainWindow{nullptr};
    ScreenTally tally;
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

// The stamps of the ring file in recording order, the oldest slot (the capture head's) first,
// against the frames it should hold: the last frameCount of those recorded, from the first
// to the newest, each once and in order.
struct RingFigures {
    int32 stamped = 0;
    int32 unstamped = 0;
    int32 copies = 0;  // slots holding a frame that an earlier slot holds too
    StampRun run;
    int64 expectedFirst = 0, expectedLast = -1;
    int64 absent = 0;  // frames of that range that no slot holds
    int64 strays = 0;  // slots holding a frame outside it
};

RingFigures ReadRing(const std::string& path, const media_format& format, int32 frameCount,
                     int32 head, int64 newest)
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
    figures.expectedLast = newest;
    figures.expectedFirst = std::max<int64>(0, newest - frameCount + 1);
    for (int64 stamp = figures.expectedFirst; stamp <= figures.expectedLast; stamp++)
        figures.absent += seen.count(stamp) == 0 ? 1 : 0;
    for (int64 stamp : seen)
        figures.strays += stamp < figures.expectedFirst || stamp > figures.expectedLast ? 1 : 0;
    return figures;
}

// Works the main window's transport as a user does, by the messages its buttons send and the
// keys its scrub slider takes, while the graph records: in each cycle pause, scrub steps back,
// Shift steps that stretch a selection, Home, play for a while, Live and stay live for a
// while. Each step waits for its picture; the cycle's figures and the resident memory at its
// end are kept. Runs on a thread of its own; the window is locked only to look at it.
class TransportDriver {
public:
    static constexpr int kScrubSteps = 20;
    static constexpr int kSelectionSteps = 10;
    static constexpr bigtime_t kPlayTime = 2000000;
    static constexpr bigtime_t kLiveTime = 3000000;
    static constexpr bigtime_t kStepTimeout = 1000000;       // a step's picture
    static constexpr bigtime_t kTransportTimeout = 2000000;  // the node's answer to a mode
    static constexpr size_t kWarmUpCycles = 2;

    struct Cycle {
        bigtime_t end = 0;
        long rss = -1;  // kB, at the end of the cycle
        int32 asked = 0;  // steps that moved the slider, so asked the node for a frame
        int32 answered = 0;
        // Steps that drew another frame than the one recorded at their slider value: from
        // below the capture head down to slot 0 the ring holds frames of one lap, so stamp
        // minus value should be the same for every step of a cycle; the steps off the value
        // most of them share are counted.
        int32 wrong = 0;
        bigtime_t slowest = 0;  // the slowest step, key to picture drawn
        int64 played = 0;       // pictures drawn while playing
        int64 liveShown = 0, liveLost = 0;
    };

    TransportDriver(GraphDisplay& display, LivePreviewWindow* window)
        : display(display), window(window)
    {
    }

    // Cycles while a whole one still fits before deadline, then stays live until it. Gives
    // back a failure text, or null.
    const char* Run(bigtime_t deadline)
    {
        // The program starts live; the first pause comes once it has been live a while.
        snooze(kLiveTime);
        bigtime_t length = kPlayTime + kLiveTime + 1000000;  // a guess until one has run
        for (;;) {
            bigtime_t start = system_time();
            if (start + length > deadline)
                break;
            if (const char* failure = OneCycle())
                return failure;
            length = system_time() - start;
        }
        bigtime_t left = deadline - system_time();
        if (left > 0)
            snooze(left);
        return nullptr;
    }

    std::vector<Cycle> cycles;
    std::vector<bigtime_t> stepTimes;  // every answered step, key to picture drawn

private:
    const char* OneCycle()
    {
        ScreenTally& tally = display.Tally();
        const ScreenTally::Figures before = tally.Take();
        Cycle cycle;
        offsets.clear();
        tally.SetLive(false);
        window->PostMessage(msg_pause);
        if (!WindowHolds([&] { return strcmp(window->PlayPauseButton()->Label(), "Play") == 0; }))
            return "the capture node never confirmed the pause";
        const char left[] = {static_cast<char>(B_LEFT_ARROW), 0};
        const char home[] = {static_cast<char>(B_HOME), 0};
        for (int i = 0; i < kScrubSteps; i++)
            Step(left, 0, &cycle);
        // The slider's selection follows the keys held when its message is handled.
        display.SetModifiers(B_SHIFT_KEY);
        for (int i = 0; i < kSelectionSteps; i++)
            Step(left, B_SHIFT_KEY, &cycle);
        display.SetModifiers(0);
        Step(home, 0, &cycle);
        cycle.wrong = cycle.answered - MostShared(offsets);

        const int64 beforePlay = display.LastSerial();
        window->PostMessage(msg_play);
        snooze(kPlayTime);
        cycle.played = display.LastSerial() - beforePlay;

        tally.SetLive(true);
        window->PostMessage(msg_go_live);
        if (!WindowHolds([&] {
                return strcmp(window->PlayPauseButton()->Label(), "Pause") == 0
                       && !window->OnlineButton()->IsEnabled();
            }))
            return "the window did not go live again";
        snooze(kLiveTime);

        const ScreenTally::Figures after = tally.Take();
        cycle.liveShown = after.live.count - before.live.count;
        cycle.liveLost = after.live.missing - before.live.missing;
        cycle.rss = bench::StatusKilobytes("VmRSS");
        cycle.end = system_time();
        cycles.push_back(cycle);
        return nullptr;
    }

    // One key to the window's focus, the scrub slider; when it moved the slider, waits for
    // the frame it asked for to be drawn.
    void Step(const char* key, uint32 held, Cycle* cycle)
    {
        const int32 before = SliderValue();
        const int64 serial = display.LastSerial();
        const bigtime_t sent = system_time();
        BMessage input = InputMessages::KeyDown(key, held);
        BMessenger(nullptr, window).SendMessage(&input);
        // The key, then the slider's message that the key made it post.
        Settle();
        Settle();
        const int32 value = SliderValue();
        if (value == before)
            return;  // at the end of the bar: nothing asked
        cycle->asked++;
        bench::PictureWatch::Picture picture;
        if (!display.WaitFor(
                serial, [](const bench::PictureWatch::Picture& seen) { return seen.stamped; },
                kStepTimeout, &picture))
            return;
        cycle->answered++;
        offsets.push_back(static_cast<int64>(picture.stamp) - value);
        cycle->slowest = std::max(cycle->slowest, picture.time - sent);
        stepTimes.push_back(picture.time - sent);
    }

    static int32 MostShared(std::vector<int64> values)
    {
        std::sort(values.begin(), values.end());
        int32 most = 0;
        for (size_t i = 0, j = 0; i < values.size(); i = j) {
            while (j < values.size() && values[j] == values[i])
                j++;
            most = std::max(most, static_cast<int32>(j - i));
        }
        return most;
    }

    int32 SliderValue()
    {
        window->Lock();
        int32 value = window->ScrubSlider()->Value();
        window->Unlock();
        return value;
    }

    void Settle()
    {
        BMessage barrier(B_SYNC_BARRIER);
        BMessage reply;
        BMessenger(window).SendMessage(&barrier, &reply, kWatchdog, kWatchdog);
    }

    bool WindowHolds(const std::function<bool()>& done)
    {
        return WaitUntil(
            [&] {
                window->Lock();
                bool result = done();
                window->Unlock();
                return result;
            },
            kTransportTimeout);
    }

    GraphDisplay& display;
    LivePreviewWindow* const window;
    std::vector<int64> offsets;  // stamp minus slider value of each step drawn this cycle
};

// What one run measured; written by the measuring thread, read once it has ended.
struct Measurement {
    struct Sample {
        bigtime_t time;  // since the start of the measurement
        int64 recorded, newest;  // frames recorded; the newest stamp drawn
        int64 liveLost;          // frames lost at the screen so far
        long rss;                // kB
        long dirty, writeback;   // the machine's page cache, kB
    };

    std::string failure;  // empty when the run went through
    media_format format;
    media_node input;        // the video input, set before the measuring starts
    bigtime_t startup = 0;   // from the application object's making to the end of ReadyToRun
    bigtime_t launched = 0;  // when the application object was about to be made
    int32 ringFrames = 0;    // as the capture node answered the observer
    std::vector<Sample> timeline;
    bigtime_t from = 0, to = 0;
    int64 firstRecorded = -1;  // the stamp of the first frame recorded
    int64 recorded = 0, chunks = 0;
    int32 captureHead = 0;
    bigtime_t longestChunkGap = 0, longestChunkGapEnd = 0;
    std::vector<CaptureObserver::Gap> longGaps;
    ScreenTally::Figures screen;
    std::vector<TransportDriver::Cycle> cycles;
    std::vector<bigtime_t> stepTimes;
    long rssBefore = -1, rssStarted = -1, rssEnd = -1, hwmEnd = -1;
    std::map<int, ThreadTime> cpuStart, cpuEnd;

    // The frames the input made: it numbers them from 0 and the newest is drawn at once.
    int64 Produced() const { return std::max(screen.newest + 1, recorded); }
};

// Everything a run looks at, all owned by main.
struct Graph {
    GraphDisplay& display;
    CaptureObserver* observer;
    std::string ring;
    int seconds;
    bool drive;
};

Measurement::Sample Take(const Graph& graph, bigtime_t time)
{
    ScreenTally::Figures screen = graph.display.Tally().Take();
    return {time,
            graph.observer->recorded.load(),
            screen.newest,
            screen.live.missing,
            bench::StatusKilobytes("VmRSS"),
            MeminfoKilobytes("Dirty"),
            MeminfoKilobytes("Writeback")};
}

// The measuring thread: adds the observer, waits for the first picture, lets the driver work
// the transport while it samples every second, then stops the input and takes the final
// counts. Gives back a failure text, or null.
const char* Measure(const Graph& graph, port_id capturePort, Measurement* m)
{
    CaptureObserver* observer = graph.observer;
    ScreenTally& tally = graph.display.Tally();
    if (PostMediaEvent(capturePort, evt_add_observer, static_cast<BHandler*>(observer), 0, 0,
                       nullptr)
            != B_OK
        || !WaitUntil([&] { return observer->subscribed.load(); }))
        return "the observer was not added to the capture node";
    m->ringFrames = observer->frameCount.load();
    if (m->ringFrames != kRingFrames)
        return "the capture node does not hold the ring size the settings ask for";
    if (!WaitUntil([&] { return tally.Take().live.count > 0; }))
        return "the window never showed a picture";
    LivePreviewWindow* window = graph.display.MainWindow();
    if (window == nullptr)
        return "the main window is gone";

    m->rssStarted = bench::StatusKilobytes("VmRSS");
    m->cpuStart = ThreadTimes();
    m->from = system_time();
    tally.MarkAnchor();
    m->timeline.push_back(Take(graph, 0));
    const bigtime_t deadline = m->from + graph.seconds * 1000000LL;
    TransportDriver driver(graph.display, window);
    const char* driverFailure = nullptr;
    std::thread driving;
    if (graph.drive)
        driving = std::thread([&] { driverFailure = driver.Run(deadline); });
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
    if (driving.joinable())
        driving.join();
    m->cycles = driver.cycles;
    m->stepTimes = driver.stepTimes;
    m->to = system_time();
    m->cpuEnd = ThreadTimes();
    m->rssEnd = bench::StatusKilobytes("VmRSS");
    if (driverFailure != nullptr)
        return driverFailure;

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
    m->chunks = observer->chunks.load();
    m->captureHead = observer->captureHead.load();
    m->longestChunkGap = observer->longestChunkGap.load();
    m->longestChunkGapEnd = observer->longestChunkGapEnd.load();
    m->longGaps = observer->LongGaps();
    m->screen = tally.Take();
    m->hwmEnd = bench::StatusKilobytes("VmHWM");
    return nullptr;
}

void PrintTimeline(const Measurement& m)
{
    const size_t step = m.timeline.size() > 121 ? 30 : kTimelineStep;
    printf("Timeline from the first picture shown (counts since the start of the graph), every "
           "%zu s; the newest stamp drawn stands still while the window is paused or playing; "
           "the machine's dirty and writeback page cache\n",
           step);
    printf("%8s | %9s %9s %10s | %8s | %9s %9s\n", "time s", "recorded", "newest", "live lost",
           "RSS MiB", "dirty MB", "wback MB");
    for (size_t i = 0; i < m.timeline.size(); i++) {
        if (i % step != 0 && i + 1 != m.timeline.size())
            continue;
        const Measurement::Sample& sample = m.timeline[i];
        printf("%8.1f | %9lld %9lld %10lld | %8.1f | %9.0f %9.0f\n", Seconds(sample.time),
               static_cast<long long>(sample.recorded), static_cast<long long>(sample.newest),
               static_cast<long long>(sample.liveLost), sample.rss / 1024.0,
               sample.dirty / 1024.0, sample.writeback / 1024.0);
    }
    printf("\n");
}

bigtime_t Percentile(std::vector<bigtime_t> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

void PrintTransport(const Measurement& m)
{
    if (m.cycles.empty())
        return;
    int64 asked = 0, answered = 0, wrong = 0, played = 0;
    for (const TransportDriver::Cycle& cycle : m.cycles) {
        asked += cycle.asked;
        answered += cycle.answered;
        wrong += cycle.wrong;
        played += cycle.played;
    }
    printf("Transport, worked while recording: %zu cycles of pause, %d scrub steps back (Left), "
           "%d selection steps (Shift+Left), Home, play %.0f s, Live for %.0f s\n",
           m.cycles.size(), TransportDriver::kScrubSteps, TransportDriver::kSelectionSteps,
           Seconds(TransportDriver::kPlayTime), Seconds(TransportDriver::kLiveTime));
    printf("  steps that asked for a frame %lld, drawn %lld (%lld not within %.0f ms, %lld of "
           "another frame than the one recorded at the slider's value); key to picture drawn: median %.2f ms, 99th "
           "percentile %.2f ms, slowest %.2f ms\n",
           static_cast<long long>(asked), static_cast<long long>(answered),
           static_cast<long long>(asked - answered), TransportDriver::kStepTimeout / 1e3,
           static_cast<long long>(wrong),
           Percentile(m.stepTimes, 0.5) / 1e3, Percentile(m.stepTimes, 0.99) / 1e3,
           Percentile(m.stepTimes, 1.0) / 1e3);
    printf("  pictures drawn while playing: %lld (%.1f a cycle)\n\n",
           static_cast<long long>(played), static_cast<double>(played) / m.cycles.size());
    printf("%6s | %8s | %9s %9s | %6s %6s %6s %8s | %7s | %10s %9s\n", "cycle", "end s",
           "RSS MiB", "grew kB", "asked", "drawn", "wrong", "slow ms", "played", "live shown",
           "live lost");
    long rss = m.rssStarted;
    for (size_t i = 0; i < m.cycles.size(); i++) {
        const TransportDriver::Cycle& cycle = m.cycles[i];
        printf("%6zu | %8.1f | %9.1f %9ld | %6d %6d %6d %8.2f | %7lld | %10lld %9lld\n", i + 1,
               Seconds(cycle.end - m.from), cycle.rss / 1024.0, cycle.rss - rss, cycle.asked,
               cycle.answered, cycle.wrong, cycle.slowest / 1e3, static_cast<long long>(cycle.played),
               static_cast<long long>(cycle.liveShown), static_cast<long long>(cycle.liveLost));
        rss = cycle.rss;
    }
    printf("\n");
}

void PrintMemory(const Measurement& m)
{
    printf("Resident memory (VmRSS): %.1f MiB before start-up, %.1f MiB at the first picture",
           m.rssBefore / 1024.0, m.rssStarted / 1024.0);
    const size_t warm = TransportDriver::kWarmUpCycles;
    if (m.cycles.size() > warm) {
        const std::vector<TransportDriver::Cycle>& cycles = m.cycles;
        const long start = cycles[warm - 1].rss;
        const long end = cycles.back().rss;
        const size_t counted = cycles.size() - warm;
        // Least squares over the cycles after the warm-up: the growth a cycle.
        double meanX = 0, meanY = 0;
        for (size_t i = warm - 1; i < cycles.size(); i++) {
            meanX += static_cast<double>(i);
            meanY += static_cast<double>(cycles[i].rss);
        }
        meanX /= static_cast<double>(counted + 1);
        meanY /= static_cast<double>(counted + 1);
        double sxy = 0, sxx = 0;
        for (size_t i = warm - 1; i < cycles.size(); i++) {
            double dx = static_cast<double>(i) - meanX;
            sxy += dx * (static_cast<double>(cycles[i].rss) - meanY);
            sxx += dx * dx;
        }
        printf(", %.1f MiB after %zu cycles of warm-up (at %.1f s), %.1f MiB after the last "
               "cycle (at %.1f s): %+ld kB in %zu cycles, %+.1f kB a cycle (%+.1f fitted)",
               start / 1024.0, warm, Seconds(cycles[warm - 1].end - m.from), end / 1024.0,
               Seconds(cycles.back().end - m.from), end - start, counted,
               static_cast<double>(end - start) / static_cast<double>(counted),
               sxx > 0 ? sxy / sxx : 0.0);
    }
    printf(", %.1f MiB at the end; peak (VmHWM) %.1f MiB\n\n", m.rssEnd / 1024.0,
           m.hwmEnd / 1024.0);
}

void PrintFrames(const Measurement& m, const RingFigures& ring)
{
    const media_raw_video_format& video = m.format.u.raw_video;
    const double elapsed = Seconds(m.to - m.from);
    const ScreenTally::Figures& screen = m.screen;
    const int64 produced = m.Produced();
    // Between the first live picture of the measurement and the last one: the frames made
    // against those due by then. The display's delay can move either end by a frame.
    const double span = Seconds(screen.lastLive.time - screen.anchor.time);
    const int64 made = screen.lastLive.stamp - screen.anchor.stamp;
    const int64 due = static_cast<int64>(span * video.field_rate + 0.5);
    const int64 producerLost = due - made;
    const int64 ringLost = ring.absent;
    printf("Frames, %.1f s measured (counts from the start of the graph; the input stopped at "
           "the end)\n",
           elapsed);
    printf("  input produced            %7lld   (stamps 0..%lld; from the live picture of "
           "stamp %lld to that of %lld, %.1f s apart, %lld made of %lld due at %.2f)\n",
           static_cast<long long>(produced), static_cast<long long>(produced - 1),
           static_cast<long long>(screen.anchor.stamp),
           static_cast<long long>(screen.lastLive.stamp), span, static_cast<long long>(made),
           static_cast<long long>(due), video.field_rate);
    printf("  capture node recorded     %7lld   ('crcp'; the first frame recorded is stamp "
           "%lld)\n",
           static_cast<long long>(m.recorded), static_cast<long long>(m.firstRecorded));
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
    printf("  ring file read back       %7d slots stamped of %d, in order from the capture "
           "head (slot %d): stamps %lld..%lld, %lld frames missing in %lld gaps (largest %lld), "
           "%lld times out of order, %d slots holding a copy of another slot's frame\n",
           ring.stamped, m.ringFrames, m.captureHead, static_cast<long long>(ring.run.first),
           static_cast<long long>(ring.run.last), static_cast<long long>(ring.run.missing),
           static_cast<long long>(ring.run.gaps), static_cast<long long>(ring.run.largestGap),
           static_cast<long long>(ring.run.backwards), ring.copies);
    printf("%28s of the last %lld made (stamps %lld..%lld): %lld in no slot, %lld slots "
           "holding another frame\n",
           "", static_cast<long long>(ring.expectedLast - ring.expectedFirst + 1),
           static_cast<long long>(ring.expectedFirst), static_cast<long long>(ring.expectedLast),
           static_cast<long long>(ring.absent), static_cast<long long>(ring.strays));
    printf("  display node drew         %7lld   pictures (%lld unstamped); while live %lld in %lld "
           "stretches: %lld frames skipped in %lld gaps (largest %lld), %lld out of order\n\n",
           static_cast<long long>(screen.pictures), static_cast<long long>(screen.unstamped),
           static_cast<long long>(screen.live.count), static_cast<long long>(screen.stretches),
           static_cast<long long>(screen.live.missing), static_cast<long long>(screen.live.gaps),
           static_cast<long long>(screen.live.largestGap),
           static_cast<long long>(screen.live.backwards));
    printf("Frames lost (aim 0): at the producer %lld, at the capture node %lld (made - "
           "recorded), in the ring %lld (+%lld out of order), at the screen %lld (+%lld out of "
           "order)\n\n",
           static_cast<long long>(producerLost), static_cast<long long>(produced - m.recorded),
           static_cast<long long>(ringLost), static_cast<long long>(ring.run.backwards),
           static_cast<long long>(screen.live.missing),
           static_cast<long long>(screen.live.backwards));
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
    fprintf(stderr, "usage: graph_bench [--seconds N] [--record-only] [--file-input] [--keep]\n"
                    "  --seconds N    how long the graph runs after start-up (default 30)\n"
                    "  --record-only  records and stays live, without working the transport\n"
                    "  --file-input   a 1080p H.264 file as the input instead of the test pattern\n"
                    "  --keep         leaves the scratch directory with the ring file in place\n");
    exit(2);
}

// Writes frames stamped test-pattern frames of kWidth x kHeight at 29.97 frames a second
// into path through the ffmpeg tool, fed on its standard input. False when ffmpeg failed.
bool MakeStampedClip(const std::string& path, int32 frames)
{
    const bool h264 = MediaFileProbe::HasEncoder("libx264");
    std::string command =
        "ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s " + std::to_string(kWidth) + "x"
        + std::to_string(kHeight) + " -r 30000/1001 -i - "
        + (h264 ? "-c:v libx264 -preset veryfast -crf 14 -g 30" : "-c:v mpeg4 -q:v 2 -g 30")
        + " -pix_fmt yuv420p '" + path + "'";
    FILE* ffmpeg = popen(command.c_str(), "w");
    if (ffmpeg == nullptr)
        return false;
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    format.u.raw_video.display.format = B_RGB32;
    format.u.raw_video.display.line_width = kWidth;
    format.u.raw_video.display.line_count = kHeight;
    TestPatternNode::ResolveFormat(&format);
    std::vector<uint8> bits(static_cast<size_t>(kWidth) * kHeight * 4);
    bool written = true;
    for (int32 frame = 0; frame < frames && written; frame++) {
        TestPatternNode::DrawFrame(bits.data(), format, static_cast<uint32>(frame), frame * 4,
                                   TestPatternNode::kColourBars, true);
        written = fwrite(bits.data(), 1, bits.size(), ffmpeg) == bits.size();
    }
    return pclose(ffmpeg) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 30;
    bool keep = false;
    bool drive = true;
    bool fileInput = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = atoi(argv[++i]);
        else if (strcmp(argv[i], "--record-only") == 0)
            drive = false;
        else if (strcmp(argv[i], "--file-input") == 0)
            fileInput = true;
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
    // The built-in test pattern, which the program picks without a camera: named, so that a
    // camera on the machine does not take its place. Or the file.
    std::string input = "test-pattern";
    if (fileInput) {
        const std::string clip = scratch.Path() + "/clip.mp4";
        // Start-up and the run with room to spare: the clip must not start over.
        const int32 frames = static_cast<int32>((seconds + 20) * 30000.0 / 1001.0);
        bigtime_t made = system_time();
        Check(MakeStampedClip(clip, frames), "the ffmpeg tool did not make the clip");
        printf("clip: %s, %d frames made by ffmpeg in %.1f s\n", clip.c_str(), frames,
               Seconds(system_time() - made));
        input = "file:" + clip;
    }
    printf("graph: %s -> capture node -> display node -> main window, started by the Velmora "
           "application object on the headless display server\n",
           fileInput ? "file input (1080p clip)" : "test pattern");
    fflush(stdout);

    GraphDisplay display;
    std::atomic<int32> alerts{0};
    display.SetAlertResponder([&alerts](const AlertRequest& request) {
        fprintf(stderr, "graph_bench: alert: %s\n", request.text.c_str());
        alerts.fetch_add(1);
        return static_cast<int32>(request.buttons.size()) - 1;
    });
    DisplayServer::Install(&display);

    setenv("MEDIA_VIDEO_INPUT", input.c_str(), 1);

    Measurement m;
    m.rssBefore = bench::StatusKilobytes("VmRSS");
    CaptureObserver* observer = new CaptureObserver();
    observer->Run();
    const Graph graph{display, observer, ring, seconds, drive};

    // The launch as main makes it: the application object, then Run.
    m.launched = system_time();
    BenchVelmora app;
    std::thread measurer;
    app.onReady = [&](BenchVelmora& self) {
        m.startup = system_time() - m.launched;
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
           "(%.1f MB)\n",
           video.display.line_width, video.display.line_count,
           video.display.format == B_RGB32 ? "B_RGB32" : "B_RGB16", video.field_rate, frameBytes,
           m.ringFrames, static_cast<double>(frameBytes) * m.ringFrames / 1e6);
    printf("start-up, from making the application object: %.0f ms to the end of ReadyToRun, "
           "%.0f ms to the first picture drawn in the main window\n\n",
           m.startup / 1e3, (m.screen.firstPicture - m.launched) / 1e3);
    PrintTimeline(m);
    PrintTransport(m);
    // After the quit: the capture node has written what it still held.
    PrintFrames(m, ReadRing(ring, m.format, m.ringFrames, m.captureHead, m.Produced() - 1));
    PrintMemory(m);
    PrintThreads(m);
    return 0;
}
