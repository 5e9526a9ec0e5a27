// A node with a control thread and a time-ordered event queue. The control thread reads the
// control port, hands framework requests to the framework and other messages to
// HandleMessage, and calls HandleEvent for each queued event when it falls due: at the real
// time of its performance time, less the event latency and the scheduling latency. Events
// are handled one at a time; messages already waiting in the port are read before the next
// due event is handled, so a newer command can still replace a pending one.
//
// The looper sets the run state when it dispatches a start or stop event, before HandleEvent.
#pragma once

#include <atomic>
#include <vector>

#include "platform/media/BMediaNode.h"
#include "platform/media/BTimedEventQueue.h"
#include "platform/media/MediaRequests.h"

class BMediaEventLooper : public virtual BMediaNode {
public:
    thread_id ControlThread() const { return controlThread.load(); }
    BTimedEventQueue* EventQueue() { return &eventQueue; }
    // Events whose times are real times, not performance times.
    BTimedEventQueue* RealTimeQueue() { return &realTimeQueue; }

    int32 Priority() const { return priority.load(); }
    int32 RunState() const { return runState.load(); }
    bigtime_t EventLatency() const { return eventLatency.load(); }
    bigtime_t BufferDuration() const { return bufferDuration.load(); }
    bigtime_t SchedulingLatency() const { return schedulingLatency.load(); }

    status_t SetPriority(int32 newPriority);
    void SetEventLatency(bigtime_t latency);
    void SetBufferDuration(bigtime_t duration);
    void SetOfflineTime(bigtime_t offlineTime);

    // Starts the control thread; again does nothing.
    void Run();
    // Stops the control thread and waits for it (unless called on it). Pending events are
    // flushed with their clean-up; later messages to the port fail.
    void Quit();

protected:
    explicit BMediaEventLooper(uint32 apiVersion = 0);
    ~BMediaEventLooper() override;

    void NodeRegistered() override;
    void Start(bigtime_t performanceTime) override;
    void Stop(bigtime_t performanceTime, bool immediate) override;
    void Seek(bigtime_t mediaTime, bigtime_t performanceTime) override;
    void TimeWarp(bigtime_t atRealTime, bigtime_t toPerformanceTime) override;
    status_t AddTimer(bigtime_t atPerformanceTime, int32 cookie) override;
    void SetRunMode(run_mode mode) override;
    status_t DeleteHook(BMediaNode* node) override;
    void DeferStopReply(const void* requestHeader) override;

    virtual void HandleEvent(const media_timed_event* event, bigtime_t lateness,
                             bool realTimeEvent = false) = 0;
    // Clean-up of flushed events whose flag is B_USER_CLEANUP or above.
    virtual void CleanUpEvent(const media_timed_event* event);
    virtual bigtime_t OfflineTime();
    virtual void ControlLoop();

    void SetRunState(run_state state);
    // Sets the run state for start and stop events, calls HandleEvent, then answers the
    // synchronous stops waiting for a stop event.
    void DispatchEvent(const media_timed_event* event, bigtime_t lateness,
                       bool realTimeEvent = false);

private:
    static status_t ControlThreadEntry(void* data);
    static void CleanUpHook(const media_timed_event* event, void* context);
    // Reads one message (waiting up to the absolute real time until) and dispatches it.
    // B_BAD_PORT_ID once the port is closed and empty.
    status_t ReadMessage(bigtime_t until);
    void AnswerStopWaiters(status_t status);

    BTimedEventQueue eventQueue;
    BTimedEventQueue realTimeQueue;
    std::atomic<thread_id> controlThread{-1};
    std::atomic<int32> priority{B_NORMAL_PRIORITY};
    std::atomic<int32> runState{B_UNREGISTERED};
    std::atomic<bigtime_t> eventLatency{0};
    std::atomic<bigtime_t> bufferDuration{0};
    std::atomic<bigtime_t> schedulingLatency{0};
    std::atomic<bigtime_t> offlineTime{0};
    std::atomic<bool> running{false};
    std::atomic<bool> deleteWhenDone{false};  // the last reference went on the control thread

    // Used by the control thread alone.
    std::vector<uint8> messageBuffer;
    std::vector<media_request::request_header> stopWaiters;
};
