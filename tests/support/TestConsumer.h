// A consumer with one raw-video input for the framework's tests. It lends its own group of 3
// buffers to the producer when it connects, queues every buffer at its start time plus
// queueDelay (recycled when flushed), notes which index (the first four bytes) it handled, and
// notes the thread of every hook.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/media/BBuffer.h"
#include "platform/media/BBufferConsumer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BMediaEventLooper.h"
#include "tests/support/HookLog.h"

class TestConsumer : public BMediaEventLooper, public BBufferConsumer {
public:
    explicit TestConsumer(std::atomic<bool>* destroyed = nullptr);
    ~TestConsumer() override;

    HookLog log;
    std::atomic<bool> refuseFormat{false};
    std::atomic<bool> failConnected{false};
    std::atomic<bigtime_t> queueDelay{0};
    std::atomic<BBufferGroup*> lentGroup{nullptr};

    // Waits until count buffers were handled; false on time-out.
    bool WaitForHandled(int32 count);
    std::vector<int32> Handled();
    int32 Received() const { return received.load(); }

protected:
    void NodeRegistered() override;
    void HandleEvent(const media_timed_event* event, bigtime_t lateness,
                     bool realTimeEvent) override;
    status_t AcceptFormat(const media_destination& destination, media_format* format) override;
    status_t GetNextInput(int32* cookie, media_input* out) override;
    void DisposeInputCookie(int32 cookie) override;
    void BufferReceived(BBuffer* buffer) override;
    void ProducerDataStatus(const media_destination& forWhom, int32 status,
                            bigtime_t atPerformanceTime) override;
    status_t GetLatencyFor(const media_destination& destination, bigtime_t* latency,
                           media_node_id* timeSource) override;
    status_t Connected(const media_source& producer, const media_destination& where,
                       const media_format& format, media_input* out) override;
    void Disconnected(const media_source& producer, const media_destination& where) override;
    status_t FormatChanged(const media_source& producer, const media_destination& consumer,
                           int32 changeTag, const media_format& format) override;

private:
    std::atomic<bool>* destroyedFlag;
    media_input input;
    BBufferGroup* group = nullptr;
    std::atomic<int32> received{0};
    std::mutex lock;
    std::condition_variable handledChanged;
    std::vector<int32> handled;  // protected by lock
};
