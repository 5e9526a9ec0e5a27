// Costs of the media framework's two hot paths, in one run:
// - one timed event written to a node's control port and handled on its control thread
//   (a round trip per event, and a stream of events);
// - one buffer round trip at 1920 x 1080 RGB32 (request, send to the consumer's control
//   thread, receive, recycle), beside a plain memcpy of one such frame, with their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/BBuffer.h"
#include "platform/media/BBufferConsumer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BBufferProducer.h"
#include "platform/media/BMediaEventLooper.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/BTimeSource.h"

namespace {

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
BENCHMARK(BM_TimedEventRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
BENCHMARK(BM_TimedEventStream)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- The timed-event stream beside a bare mutex-and-condition-variable queue ----
// The same writer (the benchmark's thread) hands the same number of 128-byte records to one
// other thread, once through a node's control port (read, queued and dispatched by the
// node's control thread) and once through a textbook bounded queue of the port's capacity.
// The two runs of a pair follow each other, in turn first, and the label gives the median
// and range of the per-pair ratios.

// Lock, wait for room, push, unlock, signal: nothing more.
class BareRecordQueue {
public:
    explicit BareRecordQueue(size_t capacity) : capacity(capacity) {}

    void Push(const media_timed_event& record)
    {
        {
            std::unique_lock<std::mutex> guard(lock);
            notFull.wait(guard, [&] { return records.size() < capacity; });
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
        notFull.notify_one();
        return record;
    }

private:
    const size_t capacity;
    std::mutex lock;
    std::condition_variable notEmpty;
    std::condition_variable notFull;
    std::deque<media_timed_event> records;  // protected by lock
};

// Takes records off a bare queue on its own thread, counting them like CountingNode.
class BareRecordReader {
public:
    explicit BareRecordReader(size_t capacity) : queue(capacity), thread([this] { Loop(); }) {}
    ~BareRecordReader()
    {
        queue.Push(media_timed_event(0, BTimedEventQueue::B_NO_EVENT));
        thread.join();
    }

    void Post() { queue.Push(media_timed_event(0, BTimedEventQueue::B_USER_EVENT + 1)); }

    // Waits until count more records have been taken.
    void WaitFor(int64 count)
    {
        std::unique_lock<std::mutex> guard(doneLock);
        int64 until = waitedFor += count;
        doneChanged.wait(guard, [&] { return handled >= until; });
    }

private:
    void Loop()
    {
        for (;;) {
            media_timed_event record = queue.Pop();
            if (record.type == BTimedEventQueue::B_NO_EVENT)
                return;
            benchmark::DoNotOptimize(record);
            std::lock_guard<std::mutex> guard(doneLock);
            if (++handled == waitedFor)
                doneChanged.notify_one();
        }
    }

    BareRecordQueue queue;
    std::mutex doneLock;
    std::condition_variable doneChanged;
    int64 handled = 0;    // protected by doneLock
    int64 waitedFor = 0;  // protected by doneLock
    std::thread thread;
};

double MedianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_TimedEventStreamVsBareQueue(benchmark::State& state)
{
    constexpr int64 kEvents = 20000;
    constexpr int kPairs = 15;
    BMediaRoster* roster = BMediaRoster::Roster();
    auto* node = new CountingNode();
    node->wantedEvery.store(kEvents);
    roster->RegisterNode(node);
    int32 capacity = port_capacity(node->ControlPort());
    BareRecordReader reader(static_cast<size_t>(capacity));

    auto timePort = [&] {
        auto start = std::chrono::steady_clock::now();
        for (int64 i = 0; i < kEvents; i++)
            PostEvent(node->ControlPort());
        acquire_sem(node->done);
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                   .count() / kEvents;
    };
    auto timeQueue = [&] {
        auto start = std::chrono::steady_clock::now();
        for (int64 i = 0; i < kEvents; i++)
            reader.Post();
        reader.WaitFor(kEvents);
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                   .count() / kEvents;
    };

    std::vector<double> portNs, queueNs, ratios;
    for (auto _ : state) {
        timePort();  // warm both paths up
        timeQueue();
        double total = 0;
        for (int pair = 0; pair < kPairs; pair++) {
            double port, queue;
            if (pair % 2 == 0) {
                port = timePort();
                queue = timeQueue();
            } else {
                queue = timeQueue();
                port = timePort();
            }
            portNs.push_back(port);
            queueNs.push_back(queue);
            ratios.push_back(port / queue);
            total += port * kEvents * 1e-9;
        }
        state.SetIterationTime(total);
    }
    roster->ReleaseNode(node->Node());

    double ratio = MedianOf(ratios);
    state.counters["port_ns"] = MedianOf(portNs);
    state.counters["queue_ns"] = MedianOf(queueNs);
    state.counters["port/queue"] = ratio;
    char label[160];
    snprintf(label, sizeof(label),
             "timed-event stream / bare mutex+condvar queue: median %.2f (range %.2f-%.2f) "
             "over %d pairs of %lld events",
             ratio, *std::min_element(ratios.begin(), ratios.end()),
             *std::max_element(ratios.begin(), ratios.end()), kPairs,
             static_cast<long long>(kEvents));
    state.SetLabel(label);
}
BENCHMARK(BM_TimedEventStreamVsBareQueue)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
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
BENCHMARK(BM_BufferRoundTrip1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FrameMemcpy1080p(benchmark::State& state)
{
    std::vector<uint8> from(kFrameBytes, 0x5a);
    std::vector<uint8> to(kFrameBytes);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), kFrameBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64>(kFrameBytes));
}
BENCHMARK(BM_FrameMemcpy1080p)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The console report, plus the ratio of a buffer round trip to a frame copy at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto trip = times.find("BM_BufferRoundTrip1080p");
        auto copy = times.find("BM_FrameMemcpy1080p");
        if (trip == times.end() || copy == times.end() || copy->second <= 0.0)
            return;
        printf("buffer round trip / frame memcpy at 1920x1080 RGB32: %.1f us / %.1f us = %.3f\n",
               trip->second, copy->second, trip->second / copy->second);
    }

private:
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
