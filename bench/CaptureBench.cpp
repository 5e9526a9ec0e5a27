// Costs of the capture node, in one run (a plain main printing tables):
// - recording: a CaptureFilter registered with the roster, run offline and fed as fast as it
//   takes frames, beside a plain sequential write(2) of the same bytes in the writer's chunk
//   size and beside the node's data path without the framework (copy + write), each to a file
//   of the same size in the same directory; once to the page cache (until the last write
//   returns) and once to the disk (through an fsync), at 640 x 480 B_RGB16 and 1920 x 1080
//   B_RGB32. The three run in turn, and every figure is a ratio within one turn (its median
//   and range over the turns): the speed of the node to that of the plain write, and the CPU
//   time of the whole process per byte recorded to that of the plain write;
// - scrub latency at 1920 x 1080 RGB32: from posting a scrub to the node's 'skbd' and to the
//   frame drawn by the display node into a window's video view, with the ring file in the page
//   cache and with the frame's pages dropped from there before each request, beside a pread(2)
//   of the same bytes after the same drop;
// - peak memory (VmHWM) of a node set up and recording, each in a child process of its own so
//   that the peaks do not mix: small and largest ring sizes, and (a mode of its own, minutes
//   long) a full lap of a ring at least 1.2 x the machine's memory where the disk has room. The
//   feeder's own buffers are taken off.
// Last, a table of the aims, each beside its baseline. --help lists the modes.
//
// Files live in a scratch directory made in the working directory (so on its disk, not on a
// tmpfs /tmp), removed at the end.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchGraph.h"
#include "bench/BenchMachine.h"
#include "bench/PictureWatch.h"
#include "capture/CaptureDefs.h"
#include "capture/Hunk.h"
#include "capture/PostMediaEvent.h"
#include "common/Settings.h"
#include "display/BitmapBufferList.h"
#include "display/MediaToolkit.h"
#include "display/VideoConsumer.h"
#include "display/VideoView.h"
#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"
#include "platform/interface/BWindow.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/support/CaptureTestNodes.h"
#include "tests/support/TestProducer.h"
#include "tests/support/Watchdog.h"

namespace {

using capture_test::FrameSink;
using capture_test::kWatchdog;
using capture_test::ProbedCaptureFilter;
using capture_test::WaitOn;

constexpr float kRate = 30.0f;
// Recording turns after one warm-up; a multiple of 3, so that each of the three orders of the
// runs comes as often.
constexpr int32 kTurns = 9;
constexpr int32 kScrubRounds = 5;
constexpr int32 kScrubsPerRound = 200;
constexpr int32 kMemoryFrames = 180;  // more than a ring of 150: the small ring wraps
constexpr int32 kSmallRing = 150;
constexpr int32 kLargeRing = kMaxRingFrames;
constexpr double kLapOfMemory = 1.2;      // the large lap's ring, in the machine's memory
constexpr double kDiskLeftFree = 10e9;    // what the large lap leaves free on the disk
constexpr double kAimCacheSpeed = 0.95;   // node / plain write, to the page cache
constexpr double kAimCpuPerByte = 1.2;    // node / plain write
constexpr bigtime_t kAimScrubMedian = 1000;
constexpr bigtime_t kAimScrubP99 = 5000;
constexpr double kAimColdScrub = 1.5;     // p99 to the frame drawn / p99 of a plain pread

struct Geometry {
    const char* name;
    int32 width;
    int32 height;
    color_space space;
    // Recorded per run, a whole number of writer chunks: long enough for a ratio per turn,
    // short of where the kernel starts writing back in the background (10 % of the available
    // memory by default, 2.5 GB on a machine of 24 GB), which would make the page cache figures
    // a race with the flusher; the run prints where that lies on its machine.
    int32 frames;
};

const Geometry kGeometries[] = {
    {"640x480 RGB16", 640, 480, B_RGB16, 2400},    // 1.47 GB, 160 chunks
    {"1920x1080 RGB32", 1920, 1080, B_RGB32, 300},  // 2.49 GB, 20 chunks
};
const Geometry& kScrubGeometry = kGeometries[1];

using bench::Check;
using bench::Fail;

double Seconds(bigtime_t microseconds)
{
    return static_cast<double>(microseconds) / 1e6;
}

// Page-aligned memory, touched before use, as the node's buffers and chunks are (areas): a
// copy into or out of a buffer off the page boundary is much slower on some machines, which
// would make a baseline slower than the node for a reason of its own.
class PageBuffer {
public:
    PageBuffer(size_t size, uint8 fill) : size(size)
    {
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                            -1, 0);
        Check(memory != MAP_FAILED, "no memory for a buffer");
        bytes = static_cast<uint8*>(memory);
        memset(bytes, fill, size);
    }
    ~PageBuffer() { munmap(bytes, size); }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    uint8* Data() const { return bytes; }
    size_t Size() const { return size; }

private:
    const size_t size;
    uint8* bytes = nullptr;
};

// User and system time of every thread of the process so far.
bigtime_t ProcessCpu()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    auto micro = [](const timeval& t) {
        return static_cast<bigtime_t>(t.tv_sec) * 1000000 + t.tv_usec;
    };
    return micro(usage.ru_utime) + micro(usage.ru_stime);
}

// User and system time of each thread of the process so far, by thread name (threads of one
// name added up), from /proc in clock ticks: to see where the node's CPU goes.
std::map<std::string, bigtime_t> ThreadCpu()
{
    std::map<std::string, bigtime_t> byName;
    const long ticks = sysconf(_SC_CLK_TCK);
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (name) state ... : the name may hold spaces, the fields after it never do.
        size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        long long user = 0, system = 0;
        for (int i = 3; i <= 15 && fields >> field; i++) {
            if (i == 14)
                user = atoll(field.c_str());
            else if (i == 15)
                system = atoll(field.c_str());
        }
        byName[line.substr(open + 1, close - open - 1)] += (user + system) * 1000000 / ticks;
    }
    return byName;
}

media_format FormatOf(const Geometry& geometry)
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    MediaToolkit::FixRawVideoFormat(kRate, geometry.width, geometry.height, geometry.space,
                                    &format);
    return format;
}

int32 FrameBytesOf(const Geometry& geometry)
{
    return MediaToolkit::MediaFormatBytesPerFrame(FormatOf(geometry));
}

// The capture node, with the writer's chunk size readable from outside.
class BenchCaptureFilter : public ProbedCaptureFilter {
public:
    BenchCaptureFilter(media_type type, BitmapBufferList* bitmaps, Settings* settings)
        : BMediaNode("CaptureFilter"), ProbedCaptureFilter(type, bitmaps, settings)
    {
    }

    // 0 until the writer has announced its pool.
    int32 WriterFramesPerChunk() { return Probe().hasWriterPool ? kWriterFramesPerChunk : 0; }
};

// A producer of raw video frames of any size on request. Its buffers are filled once when it
// connects; each frame then only gets its stamp, so feeding costs next to nothing beside the
// node's own copy, as with a capture card that fills the buffers itself. Each frame is stamped
// with the time it goes out, as a live source would: the node queues its buffers by start time
// among its other events, and a time long past would hold the writer's replies (and so the
// pacing) back behind every buffer waiting. Offline, none is late.
TestProducer::Options BenchFeederOptions(const media_format& format)
{
    TestProducer::Options options;
    options.format = format;
    options.content = TestProducer::Content::kStamp;
    options.useLentGroup = false;
    options.name = "BenchFeeder";
    return options;
}

// An observer that counts the node's notifications and notes when the last of each came.
class CountingObserver : public BLooper {
public:
    struct Seen {
        int32 count = 0;
        bigtime_t firstTime = 0;
        bigtime_t lastTime = 0;
        BMessage last;
    };

    CountingObserver() : BLooper("BenchObserver") {}

    void Stop()
    {
        Lock();
        Quit();
    }

    void MessageReceived(BMessage* message) override
    {
        bigtime_t now = system_time();
        std::lock_guard<std::mutex> guard(lock);
        Seen& entry = seen[message->what];
        if (entry.count++ == 0)
            entry.firstTime = now;
        entry.lastTime = now;
        entry.last = *message;
        if (message->what == msg_show_status)
            fprintf(stderr, "capture node: %s\n", message->FindString(kStatusTextField));
        changed.notify_all();
    }

    Seen Get(uint32 what)
    {
        std::lock_guard<std::mutex> guard(lock);
        return seen[what];
    }

    // Waits until at least count notifications of that code have come.
    bool WaitFor(uint32 what, int32 count, Seen* out = nullptr)
    {
        std::unique_lock<std::mutex> guard(lock);
        bool done = changed.wait_for(guard, std::chrono::microseconds(kWatchdog),
                                     [&] { return seen[what].count >= count; });
        if (done && out != nullptr)
            *out = seen[what];
        return done;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::map<uint32, Seen> seen;  // protected by lock
};

// The display node's view for the scrub figures: a window of the frame's size holding a video
// view, on the picture watch.
VideoView* ScrubViewOf(BWindow* window)
{
    return dynamic_cast<VideoView*>(window->FindView("Video View"));
}

// One capture node fed by a feeder on a ring file of its own, its output to a sink that keeps
// stamps only or, given a picture watch, to a display node drawing into a window's video view
// as the program's is.
class CaptureRig {
public:
    CaptureRig(const Geometry& geometry, const std::string& ringPath, int32 frameCount,
               bench::PictureWatch* watch = nullptr)
        : geometry(geometry), format(FormatOf(geometry)), ringPath(ringPath),
          frameCount(frameCount), roster(BMediaRoster::Roster()), watch(watch)
    {
        settings.SetFloat("RawVideoFPS", kRate);
        settings.SetInt32("RawVideoWidth", geometry.width);
        settings.SetInt32("RawVideoHeight", geometry.height);
        settings.SetInt32("RawVideoFormat", geometry.space);
        observer = new CountingObserver();
        observer->Run();

        capture = new BenchCaptureFilter(B_MEDIA_RAW_VIDEO, &bitmaps, &settings);
        Check(roster->RegisterNode(capture) == B_OK, "capture node not registered");
        Check(Post(evt_add_observer, static_cast<BHandler*>(observer)) == B_OK, "no observer");
        Check(observer->WaitFor(msg_format_set, 1), "observer not added");

        // The ring file and size through the node's events, as the application sets them.
        Check(ringPath.size() <= static_cast<size_t>(kMaxEventText),
              "ring file path too long for an event: run from a shorter working directory");
        int32 sets = observer->Get(msg_ring_file_set).count;
        Check(Post(evt_set_ring_file, nullptr, 0, ringPath.c_str()) == B_OK, "ring file");
        CountingObserver::Seen set;
        Check(observer->WaitFor(msg_ring_file_set, sets + 1, &set)
                  && set.last.FindString(kFilenameField) != nullptr,
              "ring file not set");
        int32 counts = observer->Get(msg_frame_count_set).count;
        Check(Post(evt_set_frame_count, nullptr, frameCount) == B_OK, "frame count");
        CountingObserver::Seen count;
        Check(observer->WaitFor(msg_frame_count_set, counts + 1, &count)
                  && count.last.FindInt32(kFrameCountField) == frameCount,
              "frame count not set");
        Check(Post(evt_capture_on) == B_OK && observer->WaitFor(msg_capture_on_off, 1),
              "capture not on");

        feeder = new TestProducer(BenchFeederOptions(format));
        Check(roster->RegisterNode(feeder) == B_OK, "feeder not registered");
        links.Connect(roster, feeder->Node(), capture->Node(), format);
        media_format any;
        any.type = B_MEDIA_RAW_VIDEO;
        if (watch != nullptr) {
            ShowDisplay();
            links.Connect(roster, capture->Node(), display->Node(), any);
            bigtime_t now = display->TimeSource()->Now();
            Check(roster->StartNode(display->Node(), now) == B_OK, "display node not started");
        } else {
            sink = new FrameSink();
            Check(roster->RegisterNode(sink) == B_OK, "sink not registered");
            links.Connect(roster, capture->Node(), sink->Node(), any);
        }

        Check(roster->SetRunModeNode(capture->Node(), B_OFFLINE) == B_OK, "run mode");
        BTimeSource* source = roster->MakeTimeSourceFor(capture->Node());
        bigtime_t now = source->Now();
        source->Release();
        Check(roster->StartNode(capture->Node(), now) == B_OK, "capture node not started");
        Watchdog::WaitUntil([&] { return (chunkFrames = capture->WriterFramesPerChunk()) != 0; });
        Check(chunkFrames > 0, "the writer announced no pool");
    }

    ~CaptureRig()
    {
        roster->StopNode(capture->Node(), 0, true);
        if (display != nullptr)
            roster->StopNode(display->Node(), 0, true);
        links.DisconnectAll(roster);
        roster->ReleaseNode(feeder->Node());
        roster->ReleaseNode(capture->Node());
        if (sink != nullptr)
            roster->ReleaseNode(sink->Node());
        if (display != nullptr)
            roster->ReleaseNode(display->Node());
        if (window != nullptr) {
            window->Lock();
            window->Quit();
        }
        observer->Stop();
    }

    int32 FrameBytes() const { return MediaToolkit::MediaFormatBytesPerFrame(format); }
    int32 ChunkFrames() const { return chunkFrames; }
    // The feeder's own buffers, every one filled once and so resident.
    int64 FeederBytes() const
    {
        return static_cast<int64>(TestProducer::kOwnBuffers) * FrameBytes();
    }

    // Records frames (a whole number of writer chunks) on a fresh node, feeding each frame as
    // soon as the writer pool has room for it, so that none is lost; times from the first frame
    // fed.
    struct Recorded {
        bigtime_t total;       // to the last chunk's notification
        bigtime_t firstChunk;  // to the first chunk's
    };
    Recorded Record(int32 frames)
    {
        Check(frames % chunkFrames == 0, "not a whole number of chunks");
        const int32 chunks = frames / chunkFrames;
        // The node sends a full chunk to the writer when the next frame comes: one frame more.
        const int32 fed = frames + 1;
        // Of the writer's chunks, one fills at the node while the others are written; a frame
        // for which none is free would be dropped. The count of 'cpbf' seen lags the chunks
        // given back, so the pacing errs on the safe side.
        const int32 writerChunks = kWriterChunks;
        const int32 capturedBefore = observer->Get(msg_frame_captured).count;
        const int32 writtenBefore = observer->Get(msg_chunk_written).count;
        int32 sent = 0;
        bigtime_t start = system_time();
        while (sent < fed) {
            int32 written = observer->Get(msg_chunk_written).count - writtenBefore;
            int32 allowed = std::min(fed, (written + writerChunks) * chunkFrames);
            if (allowed > sent) {
                Check(feeder->SendFrames(allowed - sent) == B_OK, "feed");
                sent = allowed;
            } else {
                Check(observer->WaitFor(msg_chunk_written, writtenBefore + written + 1),
                      "a chunk not written");
            }
        }
        CountingObserver::Seen last;
        Check(observer->WaitFor(msg_chunk_written, writtenBefore + chunks, &last),
              "last chunk not written");
        Check(observer->WaitFor(msg_frame_captured, capturedBefore + fed), "frames dropped");
        Check(observer->Get(msg_frame_captured).count == capturedBefore + fed, "frames dropped");
        CountingObserver::Seen first = observer->Get(msg_chunk_written);
        return {last.lastTime - start, writtenBefore == 0 ? first.firstTime - start : 0};
    }

    void GoOffline()
    {
        int32 before = observer->Get(msg_capture_offline).count;
        Check(Post(evt_go_offline) == B_OK, "go offline");
        Check(observer->WaitFor(msg_capture_offline, before + 1), "not offline");
    }

    // A scrub from the moment it is posted: to the node's notification at the observer and,
    // with a display node, to the first picture it draws after the request.
    struct Scrubbed {
        bigtime_t notice = 0;
        bigtime_t drawn = 0;
        int64 stamp = -1;  // of the picture drawn; -1 for none or an unstamped one
    };
    Scrubbed Scrub(int32 slot)
    {
        int32 before = observer->Get(msg_scrub_complete).count;
        int64 lastPicture = watch != nullptr ? watch->LastSerial() : 0;
        bigtime_t start = system_time();
        Check(Post(evt_scrub_to_frame, nullptr, slot) == B_OK, "scrub");
        CountingObserver::Seen done;
        Check(observer->WaitFor(msg_scrub_complete, before + 1, &done), "scrub not answered");
        Check(done.last.FindInt32(kSlotField) == slot, "scrub answered with another slot");
        Scrubbed scrubbed;
        scrubbed.notice = done.lastTime - start;
        if (watch != nullptr) {
            bench::PictureWatch::Picture picture;
            Check(watch->WaitFor(lastPicture, [](const bench::PictureWatch::Picture&) { return true; },
                                 kWatchdog, &picture),
                  "the scrubbed frame was never drawn");
            scrubbed.drawn = picture.time - start;
            scrubbed.stamp = picture.stamped ? picture.stamp : -1;
        }
        return scrubbed;
    }

    // The stamp of the frame in ring slot `slot`, read from the file; -1 for none.
    int64 SlotStamp(int32 slot) const
    {
        const media_raw_video_format& video = format.u.raw_video;
        std::vector<uint8> row(video.display.bytes_per_row);
        int fd = open(ringPath.c_str(), O_RDONLY);
        if (fd < 0)
            return -1;
        ssize_t got = pread(fd, row.data(), row.size(),
                            static_cast<off_t>(slot) * FrameBytes());
        close(fd);
        uint32 read = 0;
        if (got != static_cast<ssize_t>(row.size())
            || TestPatternStamp::Read(row.data(), video.display.format,
                                      static_cast<int32>(video.display.bytes_per_row),
                                      static_cast<int32>(video.display.line_width), &read)
                   != B_OK)
            return -1;
        return read;
    }

private:
    status_t Post(uint32 type, void* pointer = nullptr, int64 bigData = 0,
                  const char* text = nullptr)
    {
        return PostMediaEvent(capture->ControlPort(), type, pointer, 0, bigData, text);
    }

    // A display node drawing into a window's video view of the frame's size, as the program's
    // draws into the main window's.
    void ShowDisplay()
    {
        BRect frame(0, 0, geometry.width - 1, geometry.height - 1);
        window = new BWindow(frame.OffsetByCopy(10, 10), "scrub", B_TITLED_WINDOW, 0);
        auto* view = new VideoView(frame, "Video View", B_FOLLOW_ALL, B_WILL_DRAW);
        window->AddChild(view);
        window->Show();
        display = new VideoConsumer("BenchDisplay", nullptr, 0, &bitmaps);
        Check(roster->RegisterNode(display) == B_OK, "display node not registered");
        Check(PostMediaEvent(display->ControlPort(), evt_set_video_view, view, 0, 0, nullptr)
                  == B_OK,
              "no view for the display node");
    }

    const Geometry& geometry;
    const media_format format;
    const std::string ringPath;
    const int32 frameCount;
    BMediaRoster* roster;
    bench::PictureWatch* const watch;
    Settings settings;
    BitmapBufferList bitmaps;
    CountingObserver* observer = nullptr;
    BenchCaptureFilter* capture = nullptr;
    TestProducer* feeder = nullptr;
    FrameSink* sink = nullptr;
    VideoConsumer* display = nullptr;
    BWindow* window = nullptr;
    bench::NodeLinks links;
    int32 chunkFrames = 0;
};

// Flushes a file to the disk through a descriptor of our own.
void SyncFile(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY);
    Check(fd >= 0, "ring file not opened for fsync");
    Check(fsync(fd) == 0, "fsync failed");
    close(fd);
}

struct Times {
    bigtime_t toCache = 0;  // until the last byte was handed to the kernel
    bigtime_t toDisk = 0;   // until the fsync after it returned
    bigtime_t cpu = 0;      // of the whole process, until the last byte was handed over
    std::map<std::string, bigtime_t> threads;  // the same by thread name, for the node
};

void WriteWhole(int fd, const uint8* data, size_t bytes, const char* what)
{
    size_t done = 0;
    while (done < bytes) {
        ssize_t wrote = write(fd, data + done, bytes - done);
        Check(wrote > 0, what);
        done += static_cast<size_t>(wrote);
    }
}

// Writes bytes to a file beside path and deletes it, right before a timed run of as many
// bytes: the run then takes page cache pages the kernel has just freed. Without it, a run after
// a pause gets pages a virtual machine's host has taken back (free page reporting), faults each
// one in on the host and takes several times longer, for that reason alone and by chance.
void PrimeFreeMemory(const std::string& path, size_t bytes)
{
    static PageBuffer block(16 << 20, 0x5a);
    const std::string primePath = path + ".prime";
    int fd = open(primePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Check(fd >= 0, "priming file not created");
    for (size_t done = 0; done < bytes; done += block.Size())
        WriteWhole(fd, block.Data(), std::min(block.Size(), bytes - done), "priming write failed");
    close(fd);
    unlink(primePath.c_str());
}

// The baseline: chunks bytes written one chunk per write(2), from buffers used in turn as the
// writer uses its pool.
Times PlainWrite(const std::string& path, size_t chunkBytes, int32 chunks)
{
    std::vector<std::unique_ptr<PageBuffer>> buffers;
    for (int32 i = 0; i < kWriterChunks; i++)
        buffers.emplace_back(new PageBuffer(chunkBytes, static_cast<uint8>(0x40 + i)));
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Check(fd >= 0, "plain file not created");
    PrimeFreeMemory(path, chunkBytes * static_cast<size_t>(chunks));
    Times times;
    bigtime_t cpu = ProcessCpu();
    bigtime_t start = system_time();
    for (int32 i = 0; i < chunks; i++) {
        WriteWhole(fd, buffers[static_cast<size_t>(i) % buffers.size()]->Data(), chunkBytes,
                   "plain write failed");
    }
    times.toCache = system_time() - start;
    times.cpu = ProcessCpu() - cpu;
    Check(fsync(fd) == 0, "fsync failed");
    times.toDisk = system_time() - start;
    close(fd);
    return times;
}

// The node's data path without the framework: a thread copies each frame into a chunk of a
// pool of three, made and touched before the timing as the writer's pool is made and faulted
// in when the node connects, while this one writes the full chunks in order.
Times CopyAndWrite(const std::string& path, size_t frameBytes, int32 framesPerChunk,
                   int32 chunks)
{
    std::vector<std::unique_ptr<PageBuffer>> frames;
    for (int32 i = 0; i < TestProducer::kOwnBuffers; i++)
        frames.emplace_back(new PageBuffer(frameBytes, static_cast<uint8>(0x40 + i)));
    const size_t chunkBytes = frameBytes * static_cast<size_t>(framesPerChunk);
    std::vector<std::unique_ptr<PageBuffer>> pool;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<uint8*> free;  // protected by lock
    std::deque<uint8*> full;  // protected by lock
    for (int32 i = 0; i < kWriterChunks; i++) {
        pool.emplace_back(new PageBuffer(chunkBytes, 0));
        free.push_back(pool.back()->Data());
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Check(fd >= 0, "copy+write file not created");
    PrimeFreeMemory(path, chunkBytes * static_cast<size_t>(chunks));
    Times times;
    bigtime_t cpu = ProcessCpu();
    bigtime_t start = system_time();
    std::thread copier([&] {
        size_t frame = 0;
        for (int32 c = 0; c < chunks; c++) {
            uint8* chunk;
            {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return !free.empty(); });
                chunk = free.front();
                free.pop_front();
            }
            for (int32 f = 0; f < framesPerChunk; f++, frame++)
                memcpy(chunk + static_cast<size_t>(f) * frameBytes,
                       frames[frame % frames.size()]->Data(), frameBytes);
            std::lock_guard<std::mutex> guard(lock);
            full.push_back(chunk);
            changed.notify_all();
        }
    });
    for (int32 c = 0; c < chunks; c++) {
        uint8* chunk;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return !full.empty(); });
            chunk = full.front();
            full.pop_front();
        }
        WriteWhole(fd, chunk, chunkBytes, "copy+write write failed");
        std::lock_guard<std::mutex> guard(lock);
        free.push_back(chunk);
        changed.notify_all();
    }
    times.toCache = system_time() - start;
    copier.join();  // it has copied its last chunk already
    times.cpu = ProcessCpu() - cpu;
    Check(fsync(fd) == 0, "fsync failed");
    times.toDisk = system_time() - start;
    close(fd);
    return times;
}

// The node on a fresh rig: times to the page cache and to the disk, CPU, and whether the ring
// file holds the stamps it should.
Times CaptureRun(const Geometry& geometry, const std::string& ringPath, int32* chunkFrames,
                 bool* verified, bigtime_t* firstChunk)
{
    unlink(ringPath.c_str());
    auto* rig = new CaptureRig(geometry, ringPath, geometry.frames);
    *chunkFrames = rig->ChunkFrames();
    PrimeFreeMemory(ringPath, static_cast<size_t>(geometry.frames) * rig->FrameBytes());
    Times times;
    std::map<std::string, bigtime_t> threads = ThreadCpu();
    bigtime_t cpu = ProcessCpu();
    bigtime_t start = system_time();
    CaptureRig::Recorded recorded = rig->Record(geometry.frames);
    times.cpu = ProcessCpu() - cpu;
    times.threads = ThreadCpu();
    for (auto& [name, used] : times.threads)
        used -= threads[name];
    times.toCache = recorded.total;
    SyncFile(ringPath);
    times.toDisk = system_time() - start;
    *firstChunk = recorded.firstChunk;
    // The frame fed past the ring's end goes to slot 0, and reaches the file there when the
    // writer was handed it early.
    int64 first = rig->SlotStamp(0);
    *verified = (first == 0 || first == geometry.frames)
                && rig->SlotStamp(geometry.frames / 2) == geometry.frames / 2
                && rig->SlotStamp(geometry.frames - 1) == geometry.frames - 1;
    delete rig;
    unlink(ringPath.c_str());
    return times;
}

template <typename T>
T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bigtime_t Percentile(std::vector<bigtime_t> values, double fraction)
{
    std::sort(values.begin(), values.end());
    size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// The median and range of a set of ratios.
struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread SpreadOf(const std::vector<double>& values)
{
    Spread spread;
    spread.median = Median(values);
    spread.low = *std::min_element(values.begin(), values.end());
    spread.high = *std::max_element(values.begin(), values.end());
    return spread;
}

std::string Text(const Spread& spread)
{
    char text[64];
    snprintf(text, sizeof(text), "%.3f [%.3f..%.3f]", spread.median, spread.low, spread.high);
    return text;
}

const char* Met(bool met)
{
    return met ? "met" : "NOT met";
}

// One aim as the final table shows it: the node's figure beside its baseline's, the ratio of
// the two per turn or round, and whether the aim holds.
struct Aim {
    std::string name;
    std::string figure;    // the node's, over all turns or requests
    std::string baseline;  // the baseline's, the same way
    Spread ratio;          // node / baseline, per turn or round
    std::string wanted;    // the aim, with which way of it is better
    bool met = false;
};

std::string Format(const char* format, double value)
{
    char text[64];
    snprintf(text, sizeof(text), format, value);
    return text;
}

// #pragma mark - Recording

void RecordingSection(const std::string& ringPath, const std::string& plainPath, int32 turns,
                      std::vector<Aim>* aims)
{
    std::ifstream ratioFile("/proc/sys/vm/dirty_background_ratio");
    long backgroundRatio = -1;
    ratioFile >> backgroundRatio;
    const double backgroundBytes = static_cast<double>(bench::MemInfoKilobytes("MemAvailable"))
                                   * 1024.0 * static_cast<double>(backgroundRatio) / 100.0;
    for (const Geometry& geometry : kGeometries) {
        const double bytes = static_cast<double>(geometry.frames) * FrameBytesOf(geometry);
        if (backgroundRatio > 0 && bytes > backgroundBytes) {
            printf("note: a run at %s writes %.2f GB, past the %.2f GB where this machine starts "
                   "writing back (dirty_background_ratio %ld %% of the available memory): its "
                   "page cache figures race the flusher\n",
                   geometry.name, bytes / 1e9, backgroundBytes / 1e9, backgroundRatio);
        }
    }
    printf("Recording, offline run mode: one warm-up turn, then %d turns of node, copy+write "
           "and plain write, the order rotating each turn (MB = 10^6 bytes)\n",
           turns);
    printf("speed ratio = that one's MB/s / the plain write's MB/s in the same turn (above 1: "
           "faster than the plain write, better);\nCPU ratio = that one's process CPU time per "
           "byte / the plain write's in the same turn (below 1: less CPU, better);\n"
           "each as median [lowest..highest] of the per-turn ratios\n");
    printf("%-16s %6s %5s %-5s | %7s %7s %7s | %-25s %-25s | %-25s %-25s\n", "format", "frames",
           "chunk", "until", "node", "c+w", "plain", "speed node/plain", "speed c+w/plain",
           "CPU/byte node/plain", "CPU/byte c+w/plain");
    printf("%-16s %6s %5s %-5s | %7s %7s %7s |\n", "", "", "MB", "", "MB/s", "MB/s", "MB/s");
    for (const Geometry& geometry : kGeometries) {
        std::vector<Times> captureTimes, pipeTimes, plainTimes;
        std::vector<bigtime_t> firstChunks;
        const int32 frameBytes = FrameBytesOf(geometry);
        int32 chunkFrames = 0;
        bool verified = true;
        for (int32 turn = 0; turn <= turns; turn++) {
            const bool counted = turn > 0;  // turn 0 warms up
            // The order turns each time, so that none always follows another's writeback.
            for (int32 step = 0; step < 3; step++) {
                int32 which = (step + turn) % 3;
                // The warm-up records first: the writer's chunk size is known after it.
                Check(which == 0 || chunkFrames > 0, "no chunk size");
                Times times;
                if (which == 0) {
                    bool holds = false;
                    bigtime_t firstChunk = 0;
                    times = CaptureRun(geometry, ringPath, &chunkFrames, &holds, &firstChunk);
                    verified = verified && holds;
                    if (counted)
                        firstChunks.push_back(firstChunk);
                } else if (which == 1) {
                    times = CopyAndWrite(plainPath, static_cast<size_t>(frameBytes), chunkFrames,
                                         geometry.frames / chunkFrames);
                } else {
                    times = PlainWrite(plainPath, static_cast<size_t>(chunkFrames) * frameBytes,
                                       geometry.frames / chunkFrames);
                }
                unlink(plainPath.c_str());
                if (counted)
                    (which == 0 ? captureTimes : which == 1 ? pipeTimes : plainTimes).push_back(times);
            }
        }
        const double megabytes = static_cast<double>(geometry.frames) * frameBytes / 1e6;
        auto rates = [&](const std::vector<Times>& runs, bool toDisk) {
            std::vector<double> values;
            for (const Times& t : runs)
                values.push_back(megabytes / Seconds(toDisk ? t.toDisk : t.toCache));
            return Median(values);
        };
        // Per turn: speed is the inverse of the time, for the same bytes.
        auto speedRatios = [&](const std::vector<Times>& runs, bool toDisk) {
            std::vector<double> values;
            for (size_t i = 0; i < runs.size(); i++) {
                double plain = toDisk ? plainTimes[i].toDisk : plainTimes[i].toCache;
                values.push_back(plain / static_cast<double>(toDisk ? runs[i].toDisk
                                                                    : runs[i].toCache));
            }
            return SpreadOf(values);
        };
        auto cpuRatios = [&](const std::vector<Times>& runs) {
            std::vector<double> values;
            for (size_t i = 0; i < runs.size(); i++)
                values.push_back(static_cast<double>(runs[i].cpu)
                                 / static_cast<double>(std::max<bigtime_t>(plainTimes[i].cpu, 1)));
            return SpreadOf(values);
        };
        char chunkText[16];
        snprintf(chunkText, sizeof(chunkText), "%.1f", chunkFrames * frameBytes / 1e6);
        for (bool toDisk : {false, true}) {
            Spread nodeSpeed = speedRatios(captureTimes, toDisk);
            Spread pipeSpeed = speedRatios(pipeTimes, toDisk);
            printf("%-16s %6s %5s %-5s | %7.0f %7.0f %7.0f | %-25s %-25s | %-25s %-25s\n",
                   toDisk ? "" : geometry.name,
                   toDisk ? "" : std::to_string(geometry.frames).c_str(), toDisk ? "" : chunkText,
                   toDisk ? "disk" : "cache", rates(captureTimes, toDisk),
                   rates(pipeTimes, toDisk), rates(plainTimes, toDisk), Text(nodeSpeed).c_str(),
                   Text(pipeSpeed).c_str(), toDisk ? "" : Text(cpuRatios(captureTimes)).c_str(),
                   toDisk ? "" : Text(cpuRatios(pipeTimes)).c_str());
            if (!toDisk && &geometry == &kScrubGeometry) {
                auto perByte = [&](const std::vector<Times>& runs) {
                    std::vector<double> values;
                    for (const Times& t : runs)
                        values.push_back(static_cast<double>(t.cpu) * 1e3 / megabytes / 1e6);
                    return Median(values);
                };
                Aim speed;
                speed.name = "recording 1080p to the page cache: speed";
                speed.figure = Format("%.0f MB/s", rates(captureTimes, false));
                speed.baseline = Format("plain write %.0f MB/s", rates(plainTimes, false));
                speed.ratio = nodeSpeed;
                speed.wanted = Format("node/plain >= %.2f", kAimCacheSpeed);
                speed.met = nodeSpeed.median >= kAimCacheSpeed;
                aims->push_back(speed);
                Aim cpu;
                cpu.name = "recording 1080p: CPU per recorded byte";
                cpu.figure = Format("%.3f ns/byte", perByte(captureTimes));
                cpu.baseline = Format("plain write %.3f ns/byte", perByte(plainTimes));
                cpu.ratio = cpuRatios(captureTimes);
                cpu.wanted = Format("node/plain <= %.2f", kAimCpuPerByte);
                cpu.met = cpu.ratio.median <= kAimCpuPerByte;
                aims->push_back(cpu);
            }
        }
        printf("%-16s first chunk written after %.1f ms (median)%s; each turn, ms to the cache / "
               "to the disk, CPU ms:\n",
               "", Median(firstChunks) / 1e3,
               verified ? "" : "; STAMPS IN THE RING FILE DID NOT MATCH");
        for (size_t i = 0; i < captureTimes.size(); i++) {
            printf("%-16s   node %5.0f/%5.0f cpu %5.0f  copy+write %5.0f/%5.0f cpu %5.0f  plain "
                   "%5.0f/%5.0f cpu %5.0f\n",
                   "", captureTimes[i].toCache / 1e3, captureTimes[i].toDisk / 1e3,
                   captureTimes[i].cpu / 1e3, pipeTimes[i].toCache / 1e3,
                   pipeTimes[i].toDisk / 1e3, pipeTimes[i].cpu / 1e3, plainTimes[i].toCache / 1e3,
                   plainTimes[i].toDisk / 1e3, plainTimes[i].cpu / 1e3);
        }
        std::map<std::string, std::vector<double>> byThread;
        for (const Times& t : captureTimes) {
            for (const auto& [name, used] : t.threads)
                byThread[name].push_back(static_cast<double>(used) / 1e3);
        }
        printf("%-16s   node's CPU by thread, median ms over the turns:", "");
        for (auto& [name, used] : byThread) {
            used.resize(captureTimes.size(), 0.0);  // a thread absent from a turn used none
            if (Median(used) > 0)
                printf(" %s %.0f", name.c_str(), Median(used));
        }
        printf("\n");
        fflush(stdout);
    }
    printf("node: from the first frame fed to the last chunk's 'cpbf', every frame recorded, its "
           "output to a sink that keeps stamps;\ncopy+write: the node's data path without the "
           "framework (a thread copies each frame into a chunk of a pool of three, this one\n"
           "writes the full chunks); plain write: write(2) of whole chunks from three buffers; "
           "the baselines' buffers page-aligned and touched before the timing, as the node's;\n"
           "before each run, as many bytes written to another file and deleted, so that each "
           "takes freshly freed pages into the page cache;\n"
           "cache: until the last write returned; disk: until an fsync of the file after it "
           "returned; CPU: getrusage(RUSAGE_SELF), every thread of the process\n\n");
    fflush(stdout);
}

// #pragma mark - Scrubbing

struct ScrubCase {
    const char* name;
    bool cold;
    bool steps;  // one slot back each request, else random slots
};

const ScrubCase kScrubCases[] = {
    {"warm, random slots", false, false},
    {"warm, steps back", false, true},
    {"cold, random slots", true, false},
    {"cold, steps back", true, true},
};

struct ScrubFigures {
    std::vector<bigtime_t> notice, drawn, pread;  // every request, in order
    std::vector<std::pair<int32, int64>> shown;   // each request's slot and the stamp drawn
};

// Drops the pages of one frame from the page cache (the file was synced: they are clean).
void DropFrame(int fd, int32 slot, int32 frameBytes)
{
    posix_fadvise(fd, static_cast<off_t>(slot) * frameBytes, frameBytes, POSIX_FADV_DONTNEED);
}

bigtime_t TimedPread(int fd, int32 slot, const PageBuffer& into)
{
    bigtime_t start = system_time();
    size_t done = 0;
    const off_t offset = static_cast<off_t>(slot) * static_cast<off_t>(into.Size());
    while (done < into.Size()) {
        ssize_t got = pread(fd, into.Data() + done, into.Size() - done,
                            offset + static_cast<off_t>(done));
        Check(got > 0, "pread of the ring file failed");
        done += static_cast<size_t>(got);
    }
    return system_time() - start;
}

void ScrubSection(const std::string& ringPath, bench::PictureWatch* watch, std::vector<Aim>* aims)
{
    const Geometry& geometry = kScrubGeometry;
    const int32 frames = geometry.frames;
    const int32 frameBytes = FrameBytesOf(geometry);
    unlink(ringPath.c_str());
    auto* rig = new CaptureRig(geometry, ringPath, frames, watch);
    rig->Record(frames);
    rig->GoOffline();
    SyncFile(ringPath);
    int fd = open(ringPath.c_str(), O_RDONLY);
    Check(fd >= 0, "ring file not opened");
    PageBuffer into(static_cast<size_t>(frameBytes), 1);
    std::mt19937 random(1);
    std::uniform_int_distribution<int32> slots(0, frames - 1);
    std::vector<ScrubFigures> figures(std::size(kScrubCases));
    for (size_t c = 0; c < std::size(kScrubCases); c++) {
        const ScrubCase& scrubCase = kScrubCases[c];
        ScrubFigures& f = figures[c];
        int32 slot = frames - 1;
        for (int32 i = 0; i < kScrubRounds * kScrubsPerRound; i++) {
            slot = scrubCase.steps ? (slot + frames - 1) % frames : slots(random);
            if (scrubCase.cold)
                DropFrame(fd, slot, frameBytes);
            CaptureRig::Scrubbed scrubbed = rig->Scrub(slot);
            f.notice.push_back(scrubbed.notice);
            f.drawn.push_back(scrubbed.drawn);
            f.shown.push_back({slot, scrubbed.stamp});
            if (scrubCase.cold)
                DropFrame(fd, slot, frameBytes);
            f.pread.push_back(TimedPread(fd, slot, into));
        }
    }
    // Each picture drawn must be the slot's frame as the file holds it, read once all
    // requests are done (and the writer surely is).
    std::vector<int64> slotStamps(static_cast<size_t>(frames));
    for (int32 s = 0; s < frames; s++)
        slotStamps[static_cast<size_t>(s)] = rig->SlotStamp(s);
    close(fd);
    delete rig;
    unlink(ringPath.c_str());

    printf("Scrub latency at %s, ring of %d frames, offline: %d rounds of %d requests for each "
           "case (times in us)\n",
           geometry.name, frames, kScrubRounds, kScrubsPerRound);
    printf("request: evt_scrub_to_frame posted to the node; notice: its 'skbd' at an observer; "
           "drawn: the first picture drawn by the display node into the window's video view "
           "after the request;\nbaseline: pread(2) of the same %d bytes into a touched, page-aligned "
           "buffer right after, the frame's pages dropped first (POSIX_FADV_DONTNEED) in the cold "
           "cases as before each request\n",
           frameBytes);
    printf("%-20s | %7s %7s | %7s %7s %7s | %7s %7s | %-25s %-25s\n", "case", "notice", "notice",
           "drawn", "drawn", "drawn", "pread", "pread", "drawn/pread median", "drawn/pread p99");
    printf("%-20s | %7s %7s | %7s %7s %7s | %7s %7s | %-25s %-25s\n", "", "median", "p99",
           "median", "p99", "max", "median", "p99", "rounds: median [range]",
           "rounds: median [range]");
    for (size_t c = 0; c < std::size(kScrubCases); c++) {
        const ScrubFigures& f = figures[c];
        std::vector<double> medianRatios, p99Ratios;
        for (int32 r = 0; r < kScrubRounds; r++) {
            auto from = [&](const std::vector<bigtime_t>& all) {
                return std::vector<bigtime_t>(all.begin() + r * kScrubsPerRound,
                                              all.begin() + (r + 1) * kScrubsPerRound);
            };
            std::vector<bigtime_t> drawn = from(f.drawn), pread = from(f.pread);
            medianRatios.push_back(static_cast<double>(Median(drawn)) / Median(pread));
            p99Ratios.push_back(static_cast<double>(Percentile(drawn, 0.99))
                                / Percentile(pread, 0.99));
        }
        printf("%-20s | %7lld %7lld | %7lld %7lld %7lld | %7lld %7lld | %-25s %-25s\n",
               kScrubCases[c].name, static_cast<long long>(Median(f.notice)),
               static_cast<long long>(Percentile(f.notice, 0.99)),
               static_cast<long long>(Median(f.drawn)),
               static_cast<long long>(Percentile(f.drawn, 0.99)),
               static_cast<long long>(*std::max_element(f.drawn.begin(), f.drawn.end())),
               static_cast<long long>(Median(f.pread)),
               static_cast<long long>(Percentile(f.pread, 0.99)),
               Text(SpreadOf(medianRatios)).c_str(), Text(SpreadOf(p99Ratios)).c_str());
        int32 wrong = 0;
        for (const auto& [slot, stamp] : f.shown)
            wrong += stamp < 0 || stamp != slotStamps[static_cast<size_t>(slot)] ? 1 : 0;
        if (wrong > 0)
            printf("%-20s   %d pictures drawn were not the frame of the slot asked for\n", "",
                   wrong);
        // The aims take the random slots, over all requests of the case; the ratio's range is
        // that of its rounds.
        const bigtime_t drawnMedian = Median(f.drawn), drawnP99 = Percentile(f.drawn, 0.99);
        const bigtime_t preadMedian = Median(f.pread), preadP99 = Percentile(f.pread, 0.99);
        auto us = [](bigtime_t value) { return Format("%.0f us", static_cast<double>(value)); };
        if (c == 0) {
            Aim median;
            median.name = "scrub 1080p warm, to the frame drawn: median";
            median.figure = us(drawnMedian);
            median.baseline = "warm pread " + us(preadMedian);
            median.ratio = SpreadOf(medianRatios);
            median.wanted = Format("<= %.0f us (lower is better)", static_cast<double>(kAimScrubMedian));
            median.met = drawnMedian <= kAimScrubMedian;
            aims->push_back(median);
            Aim p99;
            p99.name = "scrub 1080p warm, to the frame drawn: p99";
            p99.figure = us(drawnP99);
            p99.baseline = "warm pread " + us(preadP99);
            p99.ratio = SpreadOf(p99Ratios);
            p99.wanted = Format("<= %.0f us (lower is better)", static_cast<double>(kAimScrubP99));
            p99.met = drawnP99 <= kAimScrubP99;
            aims->push_back(p99);
        } else if (c == 2) {
            const double ratio = static_cast<double>(drawnP99) / static_cast<double>(preadP99);
            Aim p99;
            p99.name = "scrub 1080p cold, to the frame drawn: p99";
            p99.figure = us(drawnP99);
            p99.baseline = "cold pread " + us(preadP99);
            p99.ratio = SpreadOf(p99Ratios);
            p99.wanted = Format("drawn/pread <= %.1f (all requests: ", kAimColdScrub)
                         + Format("%.3f)", ratio);
            p99.met = ratio <= kAimColdScrub;
            aims->push_back(p99);
        }
    }
    int32 unstampedSlots = 0;
    for (int64 stamp : slotStamps)
        unstampedSlots += stamp < 0 ? 1 : 0;
    if (unstampedSlots > 0)
        printf("%d slots of the ring file hold no stamped frame\n", unstampedSlots);
    printf("\n");
    fflush(stdout);
}

// #pragma mark - Child process for the memory figures

struct MemoryFigures {
    long peak = -1;  // kB
    long rss = -1;   // kB
    long long size = 0;
    long long allocated = 0;
    long long feeder = 0;  // bytes of the feeder's own buffers
    long long micros = 0;  // recording, to the last chunk written
    int checked = 0;       // slots read back
    int wrong = 0;         // of those, the ones not holding the frame they should
};

// The frame slot `slot` holds after `recorded` frames into a ring of `ring`: the last one sent
// there; -1 for none.
int64 ExpectedStamp(int32 slot, int32 ring, int32 recorded)
{
    if (slot >= recorded)
        return -1;
    return slot + static_cast<int64>(ring) * ((recorded - 1 - slot) / ring);
}

// Sets up a node with the ring size, records `record` frames, scrubs, and prints the figures
// of a MemoryFigures in its order. Ring size 0: the roster alone.
int MemoryChild(int32 frameCount, int32 geometryIndex, int32 record, const std::string& ringPath)
{
    BMediaRoster::Roster();
    MemoryFigures figures;
    if (frameCount > 0) {
        unlink(ringPath.c_str());
        auto* rig = new CaptureRig(kGeometries[geometryIndex], ringPath, frameCount);
        figures.micros = rig->Record(record).total;
        rig->GoOffline();
        for (int32 slot = 0; slot < 3; slot++)
            rig->Scrub(slot);
        struct stat info;
        Check(stat(ringPath.c_str(), &info) == 0, "no ring file");
        figures.size = info.st_size;
        figures.allocated = static_cast<long long>(info.st_blocks) * 512;
        figures.feeder = rig->FeederBytes();
        figures.peak = bench::StatusKilobytes("VmHWM");
        figures.rss = bench::StatusKilobytes("VmRSS");
        // The oldest, a middle and the newest slots, and the two sides of where the last lap
        // stopped.
        const int32 ring = frameCount, last = (record - 1) % frameCount;
        const int32 recorded = std::min(record, frameCount);
        for (int32 slot : {0, recorded / 2, recorded - 1, last, (last + 1) % ring}) {
            if (slot >= recorded)
                continue;
            figures.checked++;
            // Record feeds one frame more, to push the last chunk out; it lands in the slot
            // after the last lap's end and reaches the file when the writer got it early.
            int64 stamp = rig->SlotStamp(slot);
            bool extra = slot == record % ring && stamp == record;
            if (stamp != ExpectedStamp(slot, ring, record) && !extra)
                figures.wrong++;
        }
        delete rig;
        unlink(ringPath.c_str());
    } else {
        figures.peak = bench::StatusKilobytes("VmHWM");
        figures.rss = bench::StatusKilobytes("VmRSS");
    }
    printf("%ld %ld %lld %lld %lld %lld %d %d\n", figures.peak, figures.rss, figures.size,
           figures.allocated, figures.feeder, figures.micros, figures.checked, figures.wrong);
    return 0;
}

MemoryFigures RunMemoryChild(const std::string& self, int32 frameCount, int32 geometryIndex,
                             int32 record, const std::string& ringPath)
{
    std::string command = "'" + self + "' --memory-child " + std::to_string(frameCount) + " "
                          + std::to_string(geometryIndex) + " " + std::to_string(record) + " '"
                          + ringPath + "'";
    FILE* child = popen(command.c_str(), "r");
    Check(child != nullptr, "child not started");
    MemoryFigures figures;
    int fields = fscanf(child, "%ld %ld %lld %lld %lld %lld %d %d", &figures.peak, &figures.rss,
                        &figures.size, &figures.allocated, &figures.feeder, &figures.micros,
                        &figures.checked, &figures.wrong);
    Check(pclose(child) == 0 && fields == 8, "memory child failed");
    return figures;
}

// #pragma mark - Memory

// The most frames of frameBytes that fit on the scratch directory's disk leaving
// kDiskLeftFree, a whole number of chunks (the node reserves the whole ring's blocks); the
// disk's free bytes in *free.
int32 FramesThatFit(const std::string& dir, int32 frameBytes, double* free)
{
    struct statvfs disk;
    Check(statvfs(dir.c_str(), &disk) == 0, "statvfs of the scratch directory failed");
    *free = static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize);
    double frames = std::max(0.0, (*free - kDiskLeftFree) / frameBytes / kWriterFramesPerChunk);
    frames = std::min(frames, static_cast<double>(kMaxRingFrames / kWriterFramesPerChunk));
    return static_cast<int32>(frames) * kWriterFramesPerChunk;
}

// The large lap's ring: at least kLapOfMemory x the machine's memory, a whole number of chunks,
// or the largest that leaves kDiskLeftFree on the disk; why, in reason.
int32 LargeLapFrames(const std::string& dir, int32 frameBytes, std::string* reason)
{
    const double memory = static_cast<double>(bench::MemTotalKilobytes()) * 1024.0;
    const double wanted = kLapOfMemory * memory;
    int32 frames = static_cast<int32>(std::ceil(wanted / frameBytes / kWriterFramesPerChunk))
                   * kWriterFramesPerChunk;
    double free = 0;
    const int32 fits = FramesThatFit(dir, frameBytes, &free);
    char text[256];
    if (frames <= fits) {
        snprintf(text, sizeof(text),
                 "%.1f x the machine's %.1f GB of memory; %.1f GB free on the disk before",
                 static_cast<double>(frames) * frameBytes / memory, memory / 1e9, free / 1e9);
    } else {
        snprintf(text, sizeof(text),
                 "only %.1f x the machine's %.1f GB of memory: %.1f GB free on the disk, of "
                 "which %.0f GB are left free",
                 static_cast<double>(fits) * frameBytes / memory, memory / 1e9, free / 1e9,
                 kDiskLeftFree / 1e9);
        frames = std::max(fits, kMinRingFrames);
    }
    *reason = text;
    return frames;
}

// The largest ring of a geometry: the node's own limit, or what the disk has room for.
int32 LargestRingFrames(const std::string& dir, const Geometry& geometry)
{
    double free = 0;
    return std::max(std::min(kLargeRing, FramesThatFit(dir, FrameBytesOf(geometry), &free)),
                    kMinRingFrames);
}

// Small and largest ring sizes with a few chunks recorded (rows), and a full lap and a chunk of
// a ring beyond the machine's memory (lap), which takes minutes.
void MemorySection(const std::string& self, const std::string& dir, const std::string& ringPath,
                   bool rows, bool lap)
{
    printf("Peak memory of a node set up, recording and scrubbing 3 times; one child process "
           "each (MiB = 2^20 bytes, MB = 10^6)\n");
    printf("node peak = VmHWM - the feeder's own buffers (%d frames it fills once) - the "
           "roster-only process's VmHWM; ring: of the slots read back (the first, middle and "
           "last, and both sides of the newest frame), those holding the frame they should\n",
           TestProducer::kOwnBuffers);
    printf("%-16s %8s %8s | %9s %9s %9s %9s | %10s %10s | %8s %8s | %5s\n", "format", "ring N",
           "recorded", "VmHWM", "feeder", "node peak", "VmRSS", "file MB", "alloc MB", "seconds",
           "MB/s", "ring");
    MemoryFigures base = RunMemoryChild(self, 0, 0, 0, ringPath);
    printf("%-16s %8s %8s | %9.1f %9s %9s %9.1f | %10s %10s | %8s %8s | %5s\n", "(roster only)",
           "-", "-", base.peak / 1024.0, "-", "-", base.rss / 1024.0, "-", "-", "-", "-", "-");
    struct Row {
        int32 geometry, ring, record;
    };
    std::vector<Row> wanted;
    if (rows) {
        wanted.push_back({0, kSmallRing, kMemoryFrames});
        wanted.push_back({0, LargestRingFrames(dir, kGeometries[0]), kMemoryFrames});
        wanted.push_back({1, kSmallRing, kMemoryFrames});
        wanted.push_back({1, LargestRingFrames(dir, kGeometries[1]), kMemoryFrames});
    }
    std::string lapReason;
    if (lap) {
        const int32 lapFrames = LargeLapFrames(dir, FrameBytesOf(kScrubGeometry), &lapReason);
        // A full lap and one chunk more, so that the ring wraps.
        wanted.push_back({1, lapFrames, lapFrames + kWriterFramesPerChunk});
    }
    for (const Row& row : wanted) {
        fflush(stdout);
        MemoryFigures f = RunMemoryChild(self, row.ring, row.geometry, row.record, ringPath);
        double node = (f.peak * 1024.0 - f.feeder) / 1048576.0 - base.peak / 1024.0;
        double written = static_cast<double>(row.record) * FrameBytesOf(kGeometries[row.geometry]);
        printf("%-16s %8d %8d | %9.1f %9.1f %9.1f %9.1f | %10.1f %10.1f | %8.2f %8.0f | %d/%d\n",
               kGeometries[row.geometry].name, row.ring, row.record, f.peak / 1024.0,
               f.feeder / 1048576.0, node, f.rss / 1024.0, f.size / 1e6, f.allocated / 1e6,
               Seconds(f.micros), written / 1e6 / Seconds(f.micros), f.checked - f.wrong, f.checked);
    }
    printf("seconds and MB/s: the recording, from the first frame fed to the last 'cpbf', page "
           "cache and disk as they come; the ring file is deleted after each row\n");
    if (rows) {
        printf("the larger ring of each format: the node's limit of %d frames, or the most the "
               "disk has room for leaving %.0f GB free (the node reserves the whole ring)\n",
               kLargeRing, kDiskLeftFree / 1e9);
    }
    if (lap)
        printf("the last row: a full lap and a chunk of a ring of %s\n", lapReason.c_str());
    printf("\n");
    fflush(stdout);
}

void PrintAims(const std::vector<Aim>& aims)
{
    printf("Aims, each as a ratio node / baseline: median [lowest..highest] of the per-turn or "
           "per-round ratios\n");
    printf("%-45s | %-14s | %-26s | %-25s | %-42s | %s\n", "aim", "node", "baseline",
           "ratio node/baseline", "wanted", "");
    for (const Aim& aim : aims) {
        printf("%-45s | %-14s | %-26s | %-25s | %-42s | %s\n", aim.name.c_str(),
               aim.figure.c_str(), aim.baseline.c_str(), Text(aim.ratio).c_str(),
               aim.wanted.c_str(), Met(aim.met));
    }
    int32 met = 0;
    for (const Aim& aim : aims)
        met += aim.met ? 1 : 0;
    printf("%d of %zu aims met (the speed and CPU aims on the median ratio, the scrub aims on all "
           "requests of the case)\n",
           met, aims.size());
}

void PrintUsage(FILE* to)
{
    fprintf(to,
            "usage: capture_bench [mode...] [--turns N]\n"
            "Costs of the capture node beside plain baselines, each as a ratio to its baseline.\n"
            "Run it from a directory on the disk to be measured (not a tmpfs): its files go to a\n"
            "scratch directory made there and removed at the end.\n"
            "modes, run in this order; none: --recording --scrub --memory\n"
            "  --recording  recording to the page cache and to the disk, 640x480 and 1080p, beside\n"
            "               a plain write(2) and a copy-and-write of the same bytes (about 3 min)\n"
            "  --scrub      scrub latency at 1080p to the node's notice and to the frame drawn,\n"
            "               warm and cold, beside a pread(2) of the same bytes (about 30 s)\n"
            "  --memory     peak memory of a node on small and largest rings (about 10 s)\n"
            "  --large-lap  peak memory over a full lap of a ring of %.1f x the machine's memory,\n"
            "               or the largest the disk has room for (minutes; needs that much disk)\n"
            "  --all        all of the above\n"
            "  --turns N    recording turns after the warm-up (%d; a multiple of 3 keeps the\n"
            "               orders of the runs even): more for a steadier median on a busy machine\n"
            "  --help       this text\n"
            "The aims are printed last, in a table, for the modes run.\n",
            kLapOfMemory, kTurns);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && strcmp(argv[1], "--memory-child") == 0)
        return MemoryChild(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), argv[5]);
    bool recordingWanted = false, scrubWanted = false, memoryWanted = false, lapWanted = false;
    int32 turns = kTurns;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--turns") == 0 && i + 1 < argc && atoi(argv[i + 1]) > 0) {
            turns = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--recording") == 0) {
            recordingWanted = true;
        } else if (strcmp(argv[i], "--scrub") == 0) {
            scrubWanted = true;
        } else if (strcmp(argv[i], "--memory") == 0) {
            memoryWanted = true;
        } else if (strcmp(argv[i], "--large-lap") == 0) {
            lapWanted = true;
        } else if (strcmp(argv[i], "--all") == 0) {
            recordingWanted = scrubWanted = memoryWanted = lapWanted = true;
        } else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            PrintUsage(stdout);
            return 0;
        } else {
            fprintf(stderr, "capture_bench: unknown mode %s\n", argv[i]);
            PrintUsage(stderr);
            return 2;
        }
    }
    if (!recordingWanted && !scrubWanted && !memoryWanted && !lapWanted)
        recordingWanted = scrubWanted = memoryWanted = true;

    char selfPath[4096] = {};
    ssize_t selfLength = readlink("/proc/self/exe", selfPath, sizeof(selfPath) - 1);
    Check(selfLength > 0, "own path unknown");
    const std::string self(selfPath, static_cast<size_t>(selfLength));

    // On the working directory's disk; a short path, for the ring file event's 63 characters.
    bench::ScratchDirectory scratch("cbench");
    Check(scratch.Problem() == nullptr, scratch.Problem());
    const std::string dir = scratch.Path();
    const std::string ringPath = dir + "/ring";
    const std::string plainPath = dir + "/plain";

    bench::PrintMachine();
    printf("scratch directory: %s (%s); figures as measured on this machine, shared or not\n\n",
           dir.c_str(), scratch.FileSystem().c_str());
    fflush(stdout);

    bench::PictureWatch watch(ScrubViewOf);
    DisplayServer::Install(&watch);

    std::vector<Aim> aims;
    if (recordingWanted)
        RecordingSection(ringPath, plainPath, turns, &aims);
    if (scrubWanted)
        ScrubSection(ringPath, &watch, &aims);
    if (memoryWanted || lapWanted)
        MemorySection(self, dir, ringPath, memoryWanted, lapWanted);
    DisplayServer::Install(nullptr);

    if (!aims.empty())
        PrintAims(aims);
    return 0;
}
