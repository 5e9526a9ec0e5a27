// Costs of the capture node, in one run (a plain main printing tables):
// - recording: frames and megabytes per second of a CaptureFilter registered with the roster,
//   run offline and fed as fast as it takes frames, beside a plain sequential write(2) of the
//   same bytes in the writer's chunk size to a file of the same size in the same directory;
//   both once to the page cache (until the last write returns) and once to the disk (through
//   an fsync), at 640 x 480 B_RGB16 and 1920 x 1080 B_RGB32;
// - peak memory (VmHWM) of a node set up with ring sizes 150 and 2,592,000, each in a child
//   process of its own so that the peaks do not mix;
// - the time from posting a scrub to receiving its 'skbd' notification at 1920 x 1080 RGB32,
//   with the ring file in the page cache and with it dropped from there before every scrub.
//
// The ring file lives in a temporary directory made in the working directory (so on its
// disk, not on a tmpfs /tmp), removed at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/Settings.h"
#include "capture/CaptureDefs.h"
#include "capture/Hunk.h"
#include "capture/PostMediaEvent.h"
#include "display/BitmapBufferList.h"
#include "display/MediaToolkit.h"
#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "bench/BenchMachine.h"
#include "tests/support/CaptureTestNodes.h"
#include "tests/support/TestProducer.h"
#include "tests/support/Watchdog.h"

namespace {

using capture_test::FrameSink;
using capture_test::kWatchdog;
using capture_test::ProbedCaptureFilter;
using capture_test::WaitOn;

constexpr float kRate = 30.0f;
constexpr int32 kRepeats = 5;
constexpr int32 kScrubs = 300;
constexpr int32 kMemoryFrames = 180;  // more than a ring of 150: the small ring wraps
constexpr int32 kSmallRing = 150;
constexpr int32 kLargeRing = 2592000;

struct Geometry {
    const char* name;
    int32 width;
    int32 height;
    color_space space;
    int32 frames;  // recorded per run: about 1.5 GB, a whole number of writer chunks
};

const Geometry kGeometries[] = {
    {"640x480 RGB16", 640, 480, B_RGB16, 2400},
    {"1920x1080 RGB32", 1920, 1080, B_RGB32, 180},
};

void Fail(const char* what)
{
    fprintf(stderr, "capture_bench: %s\n", what);
    exit(1);
}

void Check(bool ok, const char* what)
{
    if (!ok)
        Fail(what);
}

media_format FormatOf(const Geometry& geometry)
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    MediaToolkit::FixRawVideoFormat(kRate, geometry.width, geometry.height, geometry.space,
                                    &format);
    return format;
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
            fprintf(stderr, "capture node: %s\n", message->FindString("msg"));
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

// One capture node fed by a feeder, its output to a sink, on a ring file of its own.
class CaptureRig {
public:
    CaptureRig(const Geometry& geometry, const std::string& ringPath, int32 frameCount)
        : geometry(geometry), format(FormatOf(geometry)), ringPath(ringPath),
          frameCount(frameCount), roster(BMediaRoster::Roster())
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
                  && set.last.FindString("Filename") != nullptr,
              "ring file not set");
        int32 counts = observer->Get(msg_frame_count_set).count;
        Check(Post(evt_set_frame_count, nullptr, frameCount) == B_OK, "frame count");
        CountingObserver::Seen count;
        Check(observer->WaitFor(msg_frame_count_set, counts + 1, &count)
                  && count.last.FindInt32("FrameCount") == frameCount,
              "frame count not set");
        Check(Post(evt_capture_on) == B_OK && observer->WaitFor(msg_capture_on_off, 1),
              "capture not on");

        feeder = new TestProducer(BenchFeederOptions(format));
        Check(roster->RegisterNode(feeder) == B_OK, "feeder not registered");
        Connect(feeder->Node(), capture->Node(), format);
        sink = new FrameSink();
        Check(roster->RegisterNode(sink) == B_OK, "sink not registered");
        media_format any;
        any.type = B_MEDIA_RAW_VIDEO;
        Connect(capture->Node(), sink->Node(), any);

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
        for (const Link& link : links) {
            roster->Disconnect(link.output.node.node, link.output.source, link.input.node.node,
                               link.input.destination);
        }
        roster->ReleaseNode(feeder->Node());
        roster->ReleaseNode(capture->Node());
        roster->ReleaseNode(sink->Node());
        observer->Stop();
    }

    int32 FrameBytes() const { return MediaToolkit::MediaFormatBytesPerFrame(format); }
    int32 ChunkFrames() const { return chunkFrames; }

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
        const int32 writerChunks = 3;
        int32 sent = 0;
        bigtime_t start = system_time();
        while (sent < fed) {
            int32 written = observer->Get(msg_chunk_written).count;
            int32 allowed = std::min(fed, (written + writerChunks) * chunkFrames);
            if (allowed > sent) {
                Check(feeder->SendFrames(allowed - sent) == B_OK, "feed");
                sent = allowed;
            } else {
                Check(observer->WaitFor(msg_chunk_written, written + 1), "a chunk not written");
            }
        }
        CountingObserver::Seen last;
        Check(observer->WaitFor(msg_chunk_written, chunks, &last), "last chunk not written");
        Check(observer->WaitFor(msg_frame_captured, fed), "frames dropped");
        Check(observer->Get(msg_frame_captured).count == fed, "frames dropped");
        return {last.lastTime - start, last.firstTime - start};
    }

    void GoOffline()
    {
        int32 before = observer->Get(msg_capture_offline).count;
        Check(Post(evt_go_offline) == B_OK, "go offline");
        Check(observer->WaitFor(msg_capture_offline, before + 1), "not offline");
    }

    // The time from posting a scrub to its notification reaching the observer.
    bigtime_t Scrub(int32 slot)
    {
        int32 before = observer->Get(msg_scrub_complete).count;
        bigtime_t start = system_time();
        Check(Post(evt_scrub_to_frame, nullptr, slot) == B_OK, "scrub");
        CountingObserver::Seen done;
        Check(observer->WaitFor(msg_scrub_complete, before + 1, &done), "scrub not answered");
        Check(done.last.FindInt32("Frame") == slot, "scrub answered with another slot");
        return done.lastTime - start;
    }

    // Whether ring slot `slot` holds the frame stamped `stamp`.
    bool SlotHolds(int32 slot, uint32 stamp) const
    {
        const media_raw_video_format& video = format.u.raw_video;
        std::vector<uint8> row(video.display.bytes_per_row);
        int fd = open(ringPath.c_str(), O_RDONLY);
        if (fd < 0)
            return false;
        ssize_t got = pread(fd, row.data(), row.size(),
                            static_cast<off_t>(slot) * FrameBytes());
        close(fd);
        uint32 read = 0;
        return got == static_cast<ssize_t>(row.size())
               && TestPatternStamp::Read(row.data(), video.display.format,
                                         static_cast<int32>(video.display.bytes_per_row),
                                         static_cast<int32>(video.display.line_width),
                                         &read) == B_OK
               && read == stamp;
    }

private:
    struct Link {
        media_output output;
        media_input input;
    };

    status_t Post(uint32 type, void* pointer = nullptr, int64 bigData = 0,
                  const char* text = nullptr)
    {
        return PostMediaEvent(capture->ControlPort(), type, pointer, 0, bigData, text);
    }

    void Connect(const media_node& from, const media_node& to, media_format wanted)
    {
        Link link;
        int32 count = 0;
        Check(roster->GetFreeOutputsFor(from, &link.output, 1, &count) == B_OK && count == 1,
              "no free output");
        Check(roster->GetFreeInputsFor(to, &link.input, 1, &count) == B_OK && count == 1,
              "no free input");
        Check(roster->Connect(link.output.source, link.input.destination, &wanted, &link.output,
                              &link.input) == B_OK,
              "not connected");
        links.push_back(link);
    }

    const Geometry& geometry;
    const media_format format;
    const std::string ringPath;
    const int32 frameCount;
    BMediaRoster* roster;
    Settings settings;
    BitmapBufferList bitmaps;
    CountingObserver* observer = nullptr;
    BenchCaptureFilter* capture = nullptr;
    TestProducer* feeder = nullptr;
    FrameSink* sink = nullptr;
    std::vector<Link> links;
    int32 chunkFrames = 0;
};

double Seconds(bigtime_t microseconds)
{
    return static_cast<double>(microseconds) / 1e6;
}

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
};

// The baseline: chunks bytes written one chunk per write(2), from buffers used in turn as the
// writer uses its pool.
Times PlainWrite(const std::string& path, size_t chunkBytes, int32 chunks)
{
    std::vector<std::vector<uint8>> buffers(3);
    for (size_t i = 0; i < buffers.size(); i++)
        buffers[i].assign(chunkBytes, static_cast<uint8>(0x40 + i));
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Check(fd >= 0, "plain file not created");
    Times times;
    bigtime_t start = system_time();
    for (int32 i = 0; i < chunks; i++) {
        const uint8* data = buffers[static_cast<size_t>(i) % buffers.size()].data();
        size_t done = 0;
        while (done < chunkBytes) {
            ssize_t wrote = write(fd, data + done, chunkBytes - done);
            Check(wrote > 0, "plain write failed");
            done += static_cast<size_t>(wrote);
        }
    }
    times.toCache = system_time() - start;
    Check(fsync(fd) == 0, "fsync failed");
    times.toDisk = system_time() - start;
    close(fd);
    return times;
}

// The node's data path without the framework: a thread copies each frame into a chunk of a
// pool of three, made fresh as the writer's pool is per connection, while this one writes the
// full chunks in order.
Times CopyAndWrite(const std::string& path, size_t frameBytes, int32 framesPerChunk,
                   int32 chunks)
{
    std::vector<std::vector<uint8>> frames(TestProducer::kOwnBuffers);
    for (size_t i = 0; i < frames.size(); i++)
        frames[i].assign(frameBytes, static_cast<uint8>(0x40 + i));
    const size_t chunkBytes = frameBytes * static_cast<size_t>(framesPerChunk);
    std::vector<std::unique_ptr<uint8[]>> pool;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<uint8*> free;  // protected by lock
    std::deque<uint8*> full;  // protected by lock
    for (int32 i = 0; i < 3; i++) {
        pool.emplace_back(new uint8[chunkBytes]);
        free.push_back(pool.back().get());
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Check(fd >= 0, "copy+write file not created");
    Times times;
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
                       frames[frame % frames.size()].data(), frameBytes);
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
        size_t done = 0;
        while (done < chunkBytes) {
            ssize_t wrote = write(fd, chunk + done, chunkBytes - done);
            Check(wrote > 0, "copy+write write failed");
            done += static_cast<size_t>(wrote);
        }
        std::lock_guard<std::mutex> guard(lock);
        free.push_back(chunk);
        changed.notify_all();
    }
    times.toCache = system_time() - start;
    Check(fsync(fd) == 0, "fsync failed");
    times.toDisk = system_time() - start;
    copier.join();
    close(fd);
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
    size_t rank = static_cast<size_t>(fraction * static_cast<double>(values.size()) + 0.999999);
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// #pragma mark - Child process for the memory figures

// Sets up a node with the ring size, records kMemoryFrames frames, scrubs, and prints
// "VmHWM VmRSS fileSize fileAllocated" (kB, kB, bytes, bytes). Ring size 0: the roster alone.
int MemoryChild(int32 frameCount, int32 geometryIndex, const std::string& ringPath)
{
    BMediaRoster::Roster();
    long long size = 0;
    long long allocated = 0;
    if (frameCount > 0) {
        auto* rig = new CaptureRig(kGeometries[geometryIndex], ringPath, frameCount);
        rig->Record(kMemoryFrames);
        rig->GoOffline();
        for (int32 slot = 0; slot < 3; slot++)
            rig->Scrub(slot);
        struct stat info;
        Check(stat(ringPath.c_str(), &info) == 0, "no ring file");
        size = info.st_size;
        allocated = static_cast<long long>(info.st_blocks) * 512;
        long peak = bench::StatusKilobytes("VmHWM");
        long now = bench::StatusKilobytes("VmRSS");
        delete rig;
        unlink(ringPath.c_str());
        printf("%ld %ld %lld %lld\n", peak, now, size, allocated);
        return 0;
    }
    printf("%ld %ld 0 0\n", bench::StatusKilobytes("VmHWM"), bench::StatusKilobytes("VmRSS"));
    return 0;
}

struct MemoryFigures {
    long peak = -1;
    long rss = -1;
    long long size = 0;
    long long allocated = 0;
};

MemoryFigures RunMemoryChild(const std::string& self, int32 frameCount, int32 geometryIndex,
                             const std::string& ringPath)
{
    std::string command = "'" + self + "' --memory-child " + std::to_string(frameCount) + " "
                          + std::to_string(geometryIndex) + " '" + ringPath + "'";
    FILE* child = popen(command.c_str(), "r");
    Check(child != nullptr, "child not started");
    MemoryFigures figures;
    int fields = fscanf(child, "%ld %ld %lld %lld", &figures.peak, &figures.rss, &figures.size,
                        &figures.allocated);
    Check(pclose(child) == 0 && fields == 4, "memory child failed");
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && strcmp(argv[1], "--memory-child") == 0)
        return MemoryChild(atoi(argv[2]), atoi(argv[3]), argv[4]);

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
    const std::string& fileSystem = scratch.FileSystem();

    bench::PrintMachine();
    printf("ring directory: %s (%s)\n\n", dir.c_str(), fileSystem.c_str());
    fflush(stdout);

    // #pragma mark Recording
    printf("Recording, offline run mode: medians of %d runs after one warm-up (MB = 10^6 "
           "bytes)\n",
           kRepeats);
    printf("%-16s %6s %6s %-6s | %15s | %15s | %15s | %6s %6s\n", "format", "frames", "chunk",
           "", "capture node", "copy+write", "plain write", "ratio", "ratio");
    printf("%-16s %6s %6s %-6s | %7s %7s | %7s %7s | %7s %7s | %6s %6s\n", "", "", "MB", "until",
           "fps", "MB/s", "fps", "MB/s", "fps", "MB/s", "cap/pl", "c+w/pl");
    std::vector<bigtime_t> warmScrubs;
    std::vector<bigtime_t> coldScrubs;
    int32 scrubFrames = 0;
    for (const Geometry& geometry : kGeometries) {
        const bool scrubHere = &geometry == &kGeometries[1];
        std::vector<Times> captureTimes, pipeTimes, plainTimes;
        std::vector<bigtime_t> firstChunks;
        int32 chunkFrames = 0;
        int32 frameBytes = 0;
        bool verified = true;
        for (int32 run = 0; run <= kRepeats; run++) {
            const bool counted = run > 0;  // run 0 warms up
            // The order turns each run, so that none always follows another's writeback.
            for (int32 step = 0; step < 3; step++) {
                int32 which = (step + run) % 3;
                // The warm-up records first: the writer's chunk size is known after it.
                Check(which == 0 || chunkFrames > 0, "no chunk size");
                if (which == 0) {
                    unlink(ringPath.c_str());
                    auto* rig = new CaptureRig(geometry, ringPath, geometry.frames);
                    chunkFrames = rig->ChunkFrames();
                    frameBytes = rig->FrameBytes();
                    Times times;
                    bigtime_t start = system_time();
                    CaptureRig::Recorded recorded = rig->Record(geometry.frames);
                    times.toCache = recorded.total;
                    SyncFile(ringPath);
                    times.toDisk = system_time() - start;
                    if (counted) {
                        captureTimes.push_back(times);
                        firstChunks.push_back(recorded.firstChunk);
                    }
                    verified = verified && rig->SlotHolds(0, 0)
                               && rig->SlotHolds(geometry.frames / 2, geometry.frames / 2)
                               && rig->SlotHolds(geometry.frames - 1, geometry.frames - 1);
                    if (scrubHere && run == kRepeats && warmScrubs.empty()) {
                        rig->GoOffline();
                        std::mt19937 random(1);
                        std::uniform_int_distribution<int32> slots(0, geometry.frames - 1);
                        for (int32 i = 0; i < kScrubs; i++)
                            warmScrubs.push_back(rig->Scrub(slots(random)));
                        int fd = open(ringPath.c_str(), O_RDONLY);
                        Check(fd >= 0, "ring file not opened");
                        for (int32 i = 0; i < kScrubs; i++) {
                            // Clean pages (the file was synced) leave the page cache here.
                            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                            coldScrubs.push_back(rig->Scrub(slots(random)));
                        }
                        close(fd);
                        scrubFrames = geometry.frames;
                    }
                    delete rig;
                    unlink(ringPath.c_str());
                } else if (which == 1) {
                    Times times = CopyAndWrite(plainPath, static_cast<size_t>(frameBytes),
                                               chunkFrames, geometry.frames / chunkFrames);
                    if (counted)
                        pipeTimes.push_back(times);
                    unlink(plainPath.c_str());
                } else {
                    Times times = PlainWrite(plainPath,
                                             static_cast<size_t>(chunkFrames) * frameBytes,
                                             geometry.frames / chunkFrames);
                    if (counted)
                        plainTimes.push_back(times);
                    unlink(plainPath.c_str());
                }
            }
        }
        auto median = [](const std::vector<Times>& runs, bool toDisk) {
            std::vector<bigtime_t> values;
            for (const Times& t : runs)
                values.push_back(toDisk ? t.toDisk : t.toCache);
            return Median(values);
        };
        const double frames = geometry.frames;
        const double megabytes = frames * frameBytes / 1e6;
        char chunkText[16];
        snprintf(chunkText, sizeof(chunkText), "%.1f", chunkFrames * frameBytes / 1e6);
        for (bool toDisk : {false, true}) {
            bigtime_t capture = median(captureTimes, toDisk);
            bigtime_t pipe = median(pipeTimes, toDisk);
            bigtime_t plain = median(plainTimes, toDisk);
            printf("%-16s %6s %6s %-6s | %7.1f %7.1f | %7.1f %7.1f | %7.1f %7.1f | %6.3f %6.3f\n",
                   toDisk ? "" : geometry.name,
                   toDisk ? "" : std::to_string(geometry.frames).c_str(), toDisk ? "" : chunkText,
                   toDisk ? "disk" : "cache", frames / Seconds(capture),
                   megabytes / Seconds(capture), frames / Seconds(pipe), megabytes / Seconds(pipe),
                   frames / Seconds(plain), megabytes / Seconds(plain),
                   static_cast<double>(plain) / static_cast<double>(capture),
                   static_cast<double>(plain) / static_cast<double>(pipe));
        }
        printf("%-16s first chunk written after %.1f ms (median); runs in ms, cache/disk:%s\n",
               "", Median(firstChunks) / 1e3,
               verified ? "" : "  STAMPS IN THE RING FILE DID NOT MATCH");
        for (size_t i = 0; i < captureTimes.size(); i++) {
            printf("%-16s   capture %5.0f/%5.0f  copy+write %5.0f/%5.0f  plain %5.0f/%5.0f\n", "",
                   captureTimes[i].toCache / 1e3, captureTimes[i].toDisk / 1e3,
                   pipeTimes[i].toCache / 1e3, pipeTimes[i].toDisk / 1e3,
                   plainTimes[i].toCache / 1e3, plainTimes[i].toDisk / 1e3);
        }
        fflush(stdout);
    }
    printf("capture node: from the first frame fed to the last chunk's 'cpbf', every frame "
           "recorded;\ncopy+write: the node's data path without the framework (a thread copies "
           "each frame into a\nchunk of a fresh pool of three, this one writes the full chunks);"
           "\nplain write: write(2) of whole chunks from three touched buffers;\n"
           "cache: until the last write returned; disk: until an fsync of the file after it "
           "returned\n\n");

    // #pragma mark Memory
    printf("Peak memory of a node set up, %d frames recorded (the small ring wraps), 3 scrubs; "
           "one child process each\n",
           kMemoryFrames);
    printf("%-16s %10s | %11s %11s | %14s %14s\n", "format", "ring N", "VmHWM MiB",
           "VmRSS MiB", "file size MB", "allocated MB");
    MemoryFigures base = RunMemoryChild(self, 0, 0, ringPath);
    printf("%-16s %10s | %11.1f %11.1f | %14s %14s\n", "(roster only)", "-", base.peak / 1024.0,
           base.rss / 1024.0, "-", "-");
    for (int32 g = 0; g < 2; g++) {
        for (int32 n : {kSmallRing, kLargeRing}) {
            MemoryFigures figures = RunMemoryChild(self, n, g, ringPath);
            printf("%-16s %10d | %11.1f %11.1f | %14.1f %14.1f\n", kGeometries[g].name, n,
                   figures.peak / 1024.0, figures.rss / 1024.0, figures.size / 1e6,
                   figures.allocated / 1e6);
            fflush(stdout);
        }
    }
    printf("\n");

    // #pragma mark Scrubbing
    printf("Scrub latency at 1920x1080 RGB32 (post 0x%x to 'skbd' at the observer), %d scrubs "
           "each, random slots of %d\n",
           evt_scrub_to_frame, kScrubs, scrubFrames);
    printf("%-34s %10s %10s %10s %10s\n", "ring file", "min us", "median us", "p99 us",
           "max us");
    auto scrubRow = [](const char* what, const std::vector<bigtime_t>& values) {
        printf("%-34s %10lld %10lld %10lld %10lld\n", what,
               static_cast<long long>(*std::min_element(values.begin(), values.end())),
               static_cast<long long>(Median(values)),
               static_cast<long long>(Percentile(values, 0.99)),
               static_cast<long long>(*std::max_element(values.begin(), values.end())));
    };
    scrubRow("in the page cache", warmScrubs);
    scrubRow("dropped from it before each scrub", coldScrubs);
    return 0;
}
