// Costs of the media framework's two hot paths, in one run:
// - one timed event written to a node's control port and handled on its control thread
//   (a round trip per event, and a stream of events beside a bare mutex-and-condition-variable
//   queue);
// - one buffer round trip at 1920 x 1080 RGB32 (request, send to the consumer's control
//   thread, receive, recycle), beside a bare hand-off of a frame's pointer to another thread
//   and back.
// Each comparison runs its two sides in alternated pairs and gives the median and range of the
// per-pair ratios as counters and in its label, so every output format (console, json, csv,
// --benchmark_out) carries them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/media/BBuffer.h"
#include "platform/media/BBufferConsumer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BBufferProducer.h"
#include "platform/media/BMediaEventLooper.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/BTimeSource.h"
#include "bench/PairedTiming.h"

namespace {

using bench::RunPairs;

constexpr size_t kFrameBytes = 1920 * 1080 * 4;

// Queues every timed event it is sent and counts those it handles.
class CountingNode : public BMediaEventLooper {
public:
    CountingNode() : BMediaNode("CountingNode"), done(create_sem(0, "handled")) {}
    ~CountingNode() override
    {
        Quit();
        delete_sem(done);
    }
    sem_id done;
    std::atomic<int64> wantedEvery{1};  // release done after every this many events

protected:
    status_t HandleMessage(int32 code, const void* data, size_t size) override
    {
        if (code != B_TIMED_EVENT_MESSAGE || size != sizeof(media_timed_event))
            return B_ERROR;
        media_timed_event event;
        memcpy(&event, data, sizeof(event));
        event.event_time = TimeSource()->Now();
        EventQueue()->AddEvent(event);
        return B_OK;
    }
    void HandleEvent(const media_timed_event*, bigtime_t, bool) override
    {
        if (++handled % wantedEvery.load() == 0)
            release_sem(done);
    }

private:
    int64 handled = 0;
};

void PostEvent(port_id port)
{
    media_timed_event event(0, BTimedEventQueue::B_USER_EVENT + 1);
    write_port(port, B_TIMED_EVENT_MESSAGE, &event, sizeof(event));
}

void BM_TimedEventRoundTrip(benchmark::State& state)
{
    BMediaRoster* roster = BMediaRoster::Roster();
    auto* node = new CountingNode();
    roster->RegisterNode(node);
    for (auto _ : state) {
        PostEvent(node->ControlPort());
        acquire_sem(node->done);
    }
    state.SetItemsProcessed(state.iterations());
    roster->ReleaseNode(node->Node());
}

void BM_TimedEventStream(benchmark::State& state)
{
    constexpr int64 kBatch = 1000;
    BMediaRoster* roster = BMediaRoster::Roster();
    auto* node = new CountingNode();
    node->wantedEvery.store(kBatch);
    roster->RegisterNode(node);
    for (auto _ : state) {
        for (int64 i = 0; i < kBatch; i++)
            PostEvent(node->ControlPort());
        acquire_sem(node->done);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    roster->ReleaseNode(node->Node());
}

// ---- The timed-event stream beside a bare mutex-and-condition-variable queue ----
// The same writer (the benchmark's thread) hands the same number of 128-byte records to one
// other thread, once through a node's control port (read, queued and dispatched by the
// node's control thread) and once through a textbook queue. The queue has no bound, so its
// writer never waits: the port's bound and blocking count against the port. The two runs of
// a pair follow each other, in turn first, and the label gives the median and range of the
// per-pair ratios.

// Lock, push, unlock, signal; lock, wait, pop, unlock: nothing more.
class BareRecordQueue {
public:
    void Push(const media_timed_event& record)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            records.push_back(record);
        }
        notEmpty.notify_one();
    }

    media_timed_event Pop()
    {
        media_timed_event record;
        {
            std::unique_lock<std::mutex> guard(lock);
            notEmpty.wait(guard, [&] { return !records.empty(); });
            record = records.front();
            records.pop_front();
        }
        return record;
    }

private:
    std::mutex lock;
    std::condition_variable notEmpty;
    std::deque<media_timed_event> records;  // protected by lock
};

// Takes records off a bare queue on its own thread, counting them like CountingNode.
class BareRecordReader {
public:
    BareRecordReader() : thread([this] { Loop(); }) {}
    ~BareRecordReader()
    {
        queue.Push(media_timed_event(0, BTimedEventQueue::B_NO_EVENT));
        thread.join();
    }

    void Post() { queue.Push(media_timed_event(0, BTimedEventQueue::B_USER_EVENT + 1)); }

    // Before posting count more records; Wait returns once they have been taken.
    void Expect(int64 count) { target.fetch_add(count); }
    void Wait()
    {
        std::unique_lock<std::mutex> guard(doneLock);
        doneChanged.wait(guard, [&] { return reached == target.load(); });
    }

private:
    void Loop()
    {
        int64 handled = 0;
        for (;;) {
            media_timed_event record = queue.Pop();
            if (record.type == BTimedEventQueue::B_NO_EVENT)
                return;
            benchmark::DoNotOptimize(record);
            // Like the node, it signals once per run, not per record.
            if (++handled == target.load()) {
                std::lock_guard<std::mutex> guard(doneLock);
                reached = handled;
                doneChanged.notify_one();
            }
        }
    }

    BareRecordQueue queue;
    std::atomic<int64> target{0};  // written by the posting thread before it posts
    std::mutex doneLock;
    std::condition_variable doneChanged;
    int64 reached = 0;  // protected by doneLock
    std::thread thread;
};

void BM_TimedEventStreamVsBareQueue(benchmark::State& state)
{
    constexpr int64 kEvents = 20000;
    constexpr int kPairs = 15;
    BMediaRoster* roster = BMediaRoster::Roster();
    auto* node = new CountingNode();
    node->wantedEvery.store(kEvents);
    roster->RegisterNode(node);
    BareRecordReader reader;

    auto timePort = [&] {
        auto start = std::chrono::steady_clock::now();
        for (int64 i = 0; i < kEvents; i++)
            PostEvent(node->ControlPort());
        acquire_sem(node->done);
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                   .count() / kEvents;
    };
    auto timeQueue = [&] {
        reader.Expect(kEvents);
        auto start = std::chrono::steady_clock::now();
        for (int64 i = 0; i < kEvents; i++)
            reader.Post();
        reader.Wait();
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                   .count() / kEvents;
    };

    RunPairs(state, kPairs, kEvents, "timed-event stream / bare mutex+condvar queue (events)", timePort, timeQueue);
    roster->ReleaseNode(node->Node());
}
// ---- end of the timed-event stream beside a bare queue ----

// Recycles every buffer the moment it arrives.
class RecyclingConsumer : public BMediaEventLooper, public BBufferConsumer {
public:
    RecyclingConsumer() : BMediaNode("RecyclingConsumer"), BBufferConsumer(B_MEDIA_RAW_VIDEO) {}
    ~RecyclingConsumer() override { Quit(); }

protected:
    void HandleEvent(const media_timed_event*, bigtime_t, bool) override {}
    status_t AcceptFormat(const media_destination&, media_format*) override { return B_OK; }
    status_t GetNextInput(int32*, media_input*) override { return B_BAD_INDEX; }
    void DisposeInputCookie(int32) override {}
    void BufferReceived(BBuffer* buffer) override { buffer->Recycle(); }
    void ProducerDataStatus(const media_destination&, int32, bigtime_t) override {}
    status_t GetLatencyFor(const media_destination&, bigtime_t*, media_node_id*) override
    {
        return B_ERROR;
    }
    status_t Connected(const media_source&, const media_destination&, const media_format&,
                       media_input*) override
    {
        return B_ERROR;
    }
    void Disconnected(const media_source&, const media_destination&) override {}
    status_t FormatChanged(const media_source&, const media_destination&, int32,
                           const media_format&) override
    {
        return B_ERROR;
    }
};

// Only its SendBuffer is used, from the benchmark's thread.
class SendingProducer : public BMediaEventLooper, public BBufferProducer {
public:
    SendingProducer() : BMediaNode("SendingProducer"), BBufferProducer(B_MEDIA_RAW_VIDEO) {}
    ~SendingProducer() override { Quit(); }

protected:
    void HandleEvent(const media_timed_event*, bigtime_t, bool) override {}
    status_t FormatSuggestionRequested(media_type, int32, media_format*) override
    {
        return B_ERROR;
    }
    status_t FormatProposal(const media_source&, media_format*) override { return B_ERROR; }
    status_t FormatChangeRequested(const media_source&, const media_destination&, media_format*,
                                   int32*) override
    {
        return B_ERROR;
    }
    status_t GetNextOutput(int32*, media_output*) override { return B_BAD_INDEX; }
    status_t DisposeOutputCookie(int32) override { return B_OK; }
    status_t SetBufferGroup(const media_source&, BBufferGroup*) override { return B_ERROR; }
    status_t PrepareToConnect(const media_source&, const media_destination&, media_format*,
                              media_source*, char*) override
    {
        return B_ERROR;
    }
    void Connect(status_t, const media_source&, const media_destination&, const media_format&,
                 char*) override
    {
    }
    void Disconnect(const media_source&, const media_destination&) override {}
    void LateNoticeReceived(const media_source&, bigtime_t, bigtime_t) override {}
    void EnableOutput(const media_source&, bool, int32*) override {}
};

void BM_BufferRoundTrip1080p(benchmark::State& state)
{
    BMediaRoster* roster = BMediaRoster::Roster();
    auto* consumer = new RecyclingConsumer();
    auto* producer = new SendingProducer();
    roster->RegisterNode(consumer);
    roster->RegisterNode(producer);
    media_destination destination(consumer->ControlPort(), 0);
    media_source source(producer->ControlPort(), 0);
    {
        // One buffer: each request waits for the previous round trip to end.
        BBufferGroup group(kFrameBytes, 1);
        for (auto _ : state) {
            BBuffer* buffer = group.RequestBuffer(kFrameBytes);
            buffer->Header()->start_time = system_time();
            if (producer->SendBuffer(buffer, source, destination) != B_OK)
                buffer->Recycle();
        }
        group.ReclaimAllBuffers(B_INFINITE_TIMEOUT);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64>(kFrameBytes));
    roster->ReleaseNode(producer->Node());
    roster->ReleaseNode(consumer->Node());
}

// ---- The buffer round trip beside a bare cross-thread hand-off ----
// The benchmark's thread hands one 1080p frame to another thread and gets it back, as a
// buffer goes to the consumer's control thread and returns to its group: once through the
// framework (request, send, receive, recycle) and once as a bare pointer through two
// textbook mailboxes, one each way.

// One pointer's mailbox: lock, put, unlock, signal; lock, wait, take, unlock.
class BareMailbox {
public:
    void Put(uint8* pointer)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            held = pointer;
        }
        filled.notify_one();
    }

    uint8* Take()
    {
        std::unique_lock<std::mutex> guard(lock);
        filled.wait(guard, [&] { return held != nullptr; });
        return std::exchange(held, nullptr);
    }

private:
    std::mutex lock;
    std::condition_variable filled;
    uint8* held = nullptr;  // protected by lock
};

// Gives every frame it is handed straight back, on its own thread.
class BareFrameReturner {
public:
    explicit BareFrameReturner(uint8* frame) : thread([this] { Loop(); }) { back.Put(frame); }
    ~BareFrameReturner()
    {
        there.Put(&stop);
        thread.join();
    }

    uint8* Request() { return back.Take(); }
    void Send(uint8* frame) { there.Put(frame); }
    // Puts a frame back without a trip, as a sender recycles a buffer it did not send.
    void Recycle(uint8* frame) { back.Put(frame); }

private:
    void Loop()
    {
        for (;;) {
            uint8* frame = there.Take();
            if (frame == &stop)
                return;
            benchmark::DoNotOptimize(frame);
            back.Put(frame);
        }
    }

    BareMailbox there;  // to this thread, as the consumer's control port
    BareMailbox back;   // to the sender, as the buffer group
    uint8 stop = 0;
    std::thread thread;
};

void BM_BufferRoundTripVsBareHandOff1080p(benchmark::State& state)
{
    constexpr int64 kTrips = 2000;
    constexpr int kPairs = 15;
    BMediaRoster* roster = BMediaRoster::Roster();
    auto* consumer = new RecyclingConsumer();
    auto* producer = new SendingProducer();
    roster->RegisterNode(consumer);
    roster->RegisterNode(producer);
    media_destination destination(consumer->ControlPort(), 0);
    media_source source(producer->ControlPort(), 0);
    std::vector<uint8> frame(kFrameBytes, 0x5a);
    {
        BBufferGroup group(kFrameBytes, 1);
        BareFrameReturner returner(frame.data());
        auto timeFramework = [&] {
            auto start = std::chrono::steady_clock::now();
            for (int64 i = 0; i < kTrips; i++) {
                BBuffer* buffer = group.RequestBuffer(kFrameBytes);
                buffer->Header()->start_time = system_time();
                if (producer->SendBuffer(buffer, source, destination) != B_OK)
                    buffer->Recycle();
            }
            // The last trip ends when its buffer is back.
            BBuffer* buffer = group.RequestBuffer(kFrameBytes);
            buffer->Recycle();
            return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() -
                                                            start)
                       .count() / kTrips;
        };
        auto timeBare = [&] {
            auto start = std::chrono::steady_clock::now();
            for (int64 i = 0; i < kTrips; i++) {
                uint8* sent = returner.Request();
                // Like the header's start time: the sender writes to what it sends.
                sent[0] = static_cast<uint8>(i);
                returner.Send(sent);
            }
            returner.Recycle(returner.Request());
            return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() -
                                                            start)
                       .count() / kTrips;
        };
        RunPairs(state, kPairs, kTrips, "buffer round trip / bare cross-thread hand-off at 1920x1080 RGB32 (trips)",
                 timeFramework, timeBare);
        group.ReclaimAllBuffers(B_INFINITE_TIMEOUT);
    }
    roster->ReleaseNode(producer->Node());
    roster->ReleaseNode(consumer->Node());
}
// ---- end of the buffer round trip beside a bare hand-off ----

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The comparisons run first: their counters then head the csv format's columns (a
    // benchmark reporting counters after one without them would be refused).
    benchmark::RegisterBenchmark("BM_TimedEventStreamVsBareQueue", BM_TimedEventStreamVsBareQueue)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BufferRoundTripVsBareHandOff1080p",
                                 BM_BufferRoundTripVsBareHandOff1080p)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_TimedEventRoundTrip", BM_TimedEventRoundTrip)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_TimedEventStream", BM_TimedEventStream)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_BufferRoundTrip1080p", BM_BufferRoundTrip1080p)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
