// Nodes for the capture node's tests: a capture node that lets a test run code on its control
// thread and notes its play-frame events, a consumer that keeps each frame it receives, and the
// options that make a TestProducer send stamped frames on request. Every wait has a watchdog,
// so a lost message fails the test instead of hanging it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "capture/CaptureFilter.h"
#include "capture/Hunk.h"
#include "capture/PostMediaEvent.h"
#include "display/MediaToolkit.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BBufferConsumer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BMediaEventLooper.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/support/TestProducer.h"
#include "tests/support/Watchdog.h"

namespace capture_test {

constexpr bigtime_t kWatchdog = Watchdog::kTimeout;

// Frames small enough that the disk is never behind, wide enough for a stamp.
constexpr int32 kWidth = 64;
constexpr int32 kHeight = 8;
constexpr int32 kBytesPerFrame = kWidth * kHeight * 4;

inline media_format RawFormat(float rate)
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    MediaToolkit::FixRawVideoFormat(rate, kWidth, kHeight, B_RGB32, &format);
    return format;
}

// The stamp of a frame's bits; -1 when the bits carry none.
inline int64 StampOf(const void* bits)
{
    uint32 stamp = 0;
    if (TestPatternStamp::Read(bits, B_RGB32, kWidth * 4, kWidth, &stamp) != B_OK)
        return -1;
    return stamp;
}

template <typename Predicate>
bool WaitOn(std::mutex& lock, std::condition_variable& changed, Predicate done)
{
    return Watchdog::WaitOn(lock, changed, done);
}

// The capture node with a door for tests: Call runs a function on its control thread, in
// order with the events before it, and Probe returns there once the writer has written every
// chunk given to it, with the little of the node's state that no notification tells.
class ProbedCaptureFilter : public CaptureFilter {
public:
    enum : uint32 {
        kCall = 0x4100,  // pointer = a PendingCall; ignored by the node itself
        kGate = 0x4101,  // holds the control thread until OpenGate
    };

    // What a test cannot learn from the notifications and the ring file.
    struct State {
        bool hasWriterPool = false;  // frames are recorded from here on
    };

    struct PlayEvent {
        int32 frame;
        bigtime_t time;
        int32 last;
    };

    ProbedCaptureFilter(media_type type, BitmapBufferList* bitmaps, Settings* settings)
        : BMediaNode("CaptureFilter"),
          CaptureFilter("CaptureFilter", nullptr, 0, type, bitmaps, settings)
    {
    }

    // Runs fn on the control thread; false when it did not run in time.
    bool Call(std::function<void(ProbedCaptureFilter*)> fn)
    {
        auto* call = new PendingCall;
        call->fn = std::move(fn);
        if (PostMediaEvent(ControlPort(), kCall, call, 0, 0, nullptr) != B_OK) {
            delete call;
            return false;
        }
        if (!WaitOn(call->lock, call->changed, [&] { return call->done; }))
            return false;  // the call may still run: it is left to leak, the test has failed
        delete call;
        return true;
    }

    State Probe()
    {
        State state;
        Call([&state](ProbedCaptureFilter* node) {
            node->SyncWriter();
            state = node->StateNow();
        });
        return state;
    }

    // On the control thread only.
    State StateNow() const
    {
        State state;
        state.hasWriterPool = HasWriterPool();
        return state;
    }

    // Holds the control thread inside an event until OpenGate; false when it did not get
    // there in time.
    bool CloseGate()
    {
        {
            std::lock_guard<std::mutex> guard(gateLock);
            gateEntered = false;
            gateOpen = false;
        }
        if (PostMediaEvent(ControlPort(), kGate, nullptr, 0, 0, nullptr) != B_OK)
            return false;
        return WaitOn(gateLock, gateChanged, [&] { return gateEntered; });
    }
    void OpenGate()
    {
        std::lock_guard<std::mutex> guard(gateLock);
        gateOpen = true;
        gateChanged.notify_all();
    }

    std::vector<PlayEvent> PlayEvents()
    {
        std::lock_guard<std::mutex> guard(playLock);
        return playEvents;
    }

    void HandleEvent(const media_timed_event* event, bigtime_t lateness,
                     bool realTimeEvent) override
    {
        if (static_cast<uint32>(event->type) == evt_play_frame) {
            std::lock_guard<std::mutex> guard(playLock);
            playEvents.push_back({static_cast<int32>(event->bigdata), event->event_time,
                                  event->data});
        }
        if (static_cast<uint32>(event->type) == kCall) {
            auto* call = static_cast<PendingCall*>(event->pointer);
            call->fn(this);
            std::lock_guard<std::mutex> guard(call->lock);
            call->done = true;
            call->changed.notify_all();
            return;
        }
        if (static_cast<uint32>(event->type) == kGate) {
            std::unique_lock<std::mutex> guard(gateLock);
            gateEntered = true;
            gateChanged.notify_all();
            gateChanged.wait_for(guard, std::chrono::microseconds(kWatchdog),
                                 [&] { return gateOpen; });
            return;
        }
        CaptureFilter::HandleEvent(event, lateness, realTimeEvent);
    }

private:
    struct PendingCall {
        std::function<void(ProbedCaptureFilter*)> fn;
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;  // protected by lock
    };

    std::mutex playLock;
    std::vector<PlayEvent> playEvents;  // protected by playLock

    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool gateEntered = false;  // protected by gateLock
    bool gateOpen = false;     // protected by gateLock
};

// A consumer with one raw video input that keeps the stamp and header of every buffer it
// receives and recycles the buffer at once. It may lend a group of its own to its producer.
class FrameSink : public BMediaEventLooper, public BBufferConsumer {
public:
    enum : int32 { kSync = 'SYNC' };

    struct Frame {
        int64 stamp;
        bigtime_t startTime;
        uint32 sizeUsed;
        int32 type;
        area_id area;
    };

    explicit FrameSink(bool lend = false)
        : BMediaNode("FrameSink"), BBufferConsumer(B_MEDIA_RAW_VIDEO), lendGroup(lend)
    {
        input.destination = media_destination(ControlPort(), 0);
        input.format.type = B_MEDIA_RAW_VIDEO;
        strcpy(input.name, "frame sink");
    }
    ~FrameSink() override
    {
        Quit();
        delete group;
    }

    std::atomic<bigtime_t> latency{30000};
    std::atomic<area_id> lentArea{-1};

    std::vector<Frame> Frames()
    {
        std::lock_guard<std::mutex> guard(lock);
        return frames;
    }
    bool WaitForFrames(size_t count)
    {
        return WaitOn(lock, changed, [&] { return frames.size() >= count; });
    }
    // Returns once every buffer sent before it has been received.
    bool Sync()
    {
        int32 target;
        {
            std::lock_guard<std::mutex> guard(lock);
            target = syncs + 1;
        }
        if (write_port(ControlPort(), kSync, nullptr, 0) != B_OK)
            return false;
        return WaitOn(lock, changed, [&] { return syncs >= target; });
    }

protected:
    void NodeRegistered() override
    {
        input.node = Node();
        Run();
    }
    void HandleEvent(const media_timed_event*, bigtime_t, bool) override {}
    status_t HandleMessage(int32 code, const void*, size_t) override
    {
        if (code != kSync)
            return B_ERROR;
        std::lock_guard<std::mutex> guard(lock);
        syncs++;
        changed.notify_all();
        return B_OK;
    }
    status_t AcceptFormat(const media_destination& destination, media_format* format) override
    {
        if (destination != input.destination)
            return B_MEDIA_BAD_DESTINATION;
        return format->type == B_MEDIA_RAW_VIDEO ? B_OK : B_MEDIA_BAD_FORMAT;
    }
    status_t GetNextInput(int32* cookie, media_input* out) override
    {
        if (*cookie != 0)
            return B_MEDIA_BAD_DESTINATION;
        *out = input;
        (*cookie)++;
        return B_OK;
    }
    void DisposeInputCookie(int32) override {}
    void BufferReceived(BBuffer* buffer) override
    {
        Frame frame{StampOf(buffer->Data()), buffer->Header()->start_time,
                    buffer->Header()->size_used, buffer->Header()->type, buffer->Area()};
        buffer->Recycle();
        std::lock_guard<std::mutex> guard(lock);
        frames.push_back(frame);
        changed.notify_all();
    }
    void ProducerDataStatus(const media_destination&, int32, bigtime_t) override {}
    status_t GetLatencyFor(const media_destination& destination, bigtime_t* outLatency,
                           media_node_id* timeSource) override
    {
        if (destination != input.destination)
            return B_MEDIA_BAD_DESTINATION;
        *outLatency = latency.load();
        *timeSource = TimeSource()->ID();
        return B_OK;
    }
    status_t Connected(const media_source& producer, const media_destination& where,
                       const media_format& format, media_input* out) override
    {
        input.source = producer;
        input.format = format;
        *out = input;
        if (lendGroup) {
            group = new BBufferGroup(MediaToolkit::MediaFormatBytesPerFrame(format), 4);
            BBuffer* first = nullptr;
            if (group->GetBufferList(1, &first) == B_OK && first != nullptr)
                lentArea.store(first->Area());
            SetOutputBuffersFor(producer, where, group, nullptr, nullptr, true);
        }
        return B_OK;
    }
    void Disconnected(const media_source& producer, const media_destination& where) override
    {
        if (producer != input.source || where != input.destination)
            return;
        input.source = media_source::null;
    }
    status_t FormatChanged(const media_source&, const media_destination&, int32,
                           const media_format&) override
    {
        return B_OK;
    }

private:
    const bool lendGroup;
    media_input input;       // control thread only
    BBufferGroup* group = nullptr;  // deleted with the node, after every producer let go

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Frame> frames;  // protected by lock
    int32 syncs = 0;            // protected by lock
};

// The capture tests' producer: stamped test-pattern frames, always from its own group so
// that a test can count its buffers coming back.
inline TestProducer::Options FeederOptions(float rate)
{
    TestProducer::Options options;
    options.format = RawFormat(rate);
    options.content = TestProducer::Content::kTestPattern;
    options.useLentGroup = false;
    options.name = "FrameFeeder";
    return options;
}

}  // namespace capture_test
