/*
 * Runs a node's control thread, which alternates between reading the control port and dispatching
 * timed events. Start, Stop, Seek and AddTimer queue events in performance time, TimeWarp in real
 * time; ControlLoop turns the earlier of the two queue heads into a wake-up time and waits in the
 * port read until then. Registration starts the thread through Run. Quit closes the port to end
 * it, after which the thread answers waiting stops and flushes both queues.
 */
#include "platform/media/BMediaEventLooper.h"

#include "platform/kernel/ReadPortMessage.h"
#include "platform/media/BTimeSource.h"

BMediaEventLooper::BMediaEventLooper(uint32) : BMediaNode("BMediaEventLooper")
{
    eventQueue.SetCleanupHook(CleanUpHook, this);
    realTimeQueue.SetCleanupHook(CleanUpHook, this);
}

BMediaEventLooper::~BMediaEventLooper()
{
    Quit();
}

status_t BMediaEventLooper::SetPriority(int32 newPriority)
{
    if (newPriority < B_IDLE_PRIORITY || newPriority > B_REAL_TIME_PRIORITY)
        return B_BAD_VALUE;
    priority.store(newPriority);
    thread_id thread = controlThread.load();
    // Before Run there is no thread to change; the stored value is then used when it is spawned.
    if (thread >= 0)
        set_thread_priority(thread, newPriority);
    return B_OK;
}

void BMediaEventLooper::SetEventLatency(bigtime_t latency)
{
    // Negative latencies count as 0, so an event cannot be scheduled later than its own time.
    eventLatency.store(latency > 0 ? latency : 0);
}

void BMediaEventLooper::SetBufferDuration(bigtime_t duration)
{
    bufferDuration.store(duration > 0 ? duration : 0);
}

void BMediaEventLooper::SetOfflineTime(bigtime_t time)
{
    offlineTime.store(time);
}

bigtime_t BMediaEventLooper::OfflineTime()
{
    return offlineTime.load();
}

void BMediaEventLooper::SetRunState(run_state state)
{
    runState.store(state);
}

void BMediaEventLooper::Run()
{
    // The exchange lets one caller through, so repeated calls do not start a second thread.
    if (running.exchange(true))
        return;
    if (runState.load() < B_STOPPED)
        runState.store(B_STOPPED);
    thread_id thread = spawn_thread(ControlThreadEntry, Name(), priority.load(), this);
    if (thread < 0) {
        runState.store(B_IN_DISTRESS);
        return;
    }
    // A spawned thread stays suspended until resumed, so its id and scheduling latency are in
    // place before the loop first reads them.
    controlThread.store(thread);
    schedulingLatency.store(estimate_max_scheduling_latency(thread));
    resume_thread(thread);
}

void BMediaEventLooper::Quit()
{
    if (runState.load() < B_QUITTING)
        runState.store(B_QUITTING);
    // Closing the port ends the loop once the messages already in it are handled.
    close_port(ControlPort());
    thread_id thread = controlThread.load();
    // The control thread cannot wait for itself; it returns from here and leaves the loop at its
    // next read of the closed port.
    if (thread < 0 || thread == find_thread(nullptr))
        return;
    // Of several callers, the one that swaps the id for -1 does the waiting, so the thread is
    // joined once.
    if (controlThread.compare_exchange_strong(thread, -1)) {
        status_t exitValue;
        wait_for_thread(thread, &exitValue);
    }
}

status_t BMediaEventLooper::ControlThreadEntry(void* data)
{
    auto* looper = static_cast<BMediaEventLooper*>(data);
    SetCurrentControlNode(looper);
    looper->ControlLoop();
    // Callers still waiting for a stop would otherwise stay blocked, as no stop event will be
    // dispatched any more.
    looper->AnswerStopWaiters(B_OK);
    looper->eventQueue.FlushEvents(0, BTimedEventQueue::B_ALWAYS);
    looper->realTimeQueue.FlushEvents(0, BTimedEventQueue::B_ALWAYS);
    looper->runState.store(B_TERMINATED);
    SetCurrentControlNode(nullptr);
    if (looper->deleteWhenDone.load()) {
        // Nobody waits for this thread: the node was released from its own control thread.
        looper->controlThread.store(-1);
        detach_thread(find_thread(nullptr));
        delete looper;
    }
    return B_OK;
}

// Reads and dispatches one message, waiting until the given system time. An until of 0 lies in the
// past and so only polls. Timeouts and other errors are returned for the loop to judge.
status_t BMediaEventLooper::ReadMessage(bigtime_t until)
{
    int32 code = 0;
    ssize_t read = until == B_INFINITE_TIMEOUT
                       ? ReadPortMessage(ControlPort(), &code, messageBuffer, 0, 0)
                       : ReadPortMessage(ControlPort(), &code, messageBuffer, B_ABSOLUTE_TIMEOUT,
                                         until);
    if (read < 0)
        return static_cast<status_t>(read);
    DispatchPortMessage(code, read > 0 ? messageBuffer.data() : nullptr,
                        static_cast<size_t>(read));
    return B_OK;
}

void BMediaEventLooper::ControlLoop()
{
    for (;;) {
        // Whatever waits in the port now is read first (but only that much, so a flood of
        // messages cannot hold back due events for ever).
        ssize_t waiting = port_count(ControlPort());
        for (ssize_t i = 0; i < waiting; i++) {
            if (ReadMessage(0) == B_BAD_PORT_ID)
                return;
        }

        // Both queues are advanced by this sum, so that handling starts early enough to finish on
        // time.
        bigtime_t latency = EventLatency() + SchedulingLatency();
        bigtime_t now = system_time();
        bigtime_t wakeUp = B_INFINITE_TIMEOUT;
        media_timed_event event;
        bool fromRealTime = false;
        if (eventQueue.FirstEvent(&event)) {
            // Offline, no clock is followed: the first event is due at once.
            wakeUp = RunMode() == B_OFFLINE
                         ? now
                         : TimeSource()->RealTimeFor(event.event_time, latency);
        }
        media_timed_event realEvent;
        // For example, a real-time event at 10000 with a latency of 3000 wakes the loop at 7000.
        // On a tie the event from eventQueue goes first.
        if (realTimeQueue.FirstEvent(&realEvent) && realEvent.event_time - latency < wakeUp) {
            wakeUp = realEvent.event_time - latency;
            event = realEvent;
            fromRealTime = true;
        }

        if (wakeUp <= now) {
            BTimedEventQueue& queue = fromRealTime ? realTimeQueue : eventQueue;
            // An "at once" event lies at the start of time: it is not late.
            bigtime_t lateness = 0;
            // Lateness counts from the wake-up time, not the event time: now 5000 and wake-up 4200
            // give 800.
            if (__builtin_sub_overflow(now, wakeUp, &lateness) || event.event_time == INT64_MIN)
                lateness = 0;
            // FirstEvent left the event in the queue. If it was flushed in the meantime, the
            // removal fails and nothing is dispatched.
            if (queue.RemoveEvent(&event) == B_OK)
                DispatchEvent(&event, lateness, fromRealTime);
            continue;
        }
        // A message may arrive before wakeUp and queue an earlier event, so the wake-up time is
        // worked out anew after each read. A timeout simply means an event is due.
        status_t status = ReadMessage(wakeUp);
        if (status == B_BAD_PORT_ID)
            return;
    }
}

// The run state changes before HandleEvent, so the hook sees the new one. Stop callers are
// answered after it, when the node has done its stopping work.
void BMediaEventLooper::DispatchEvent(const media_timed_event* event, bigtime_t lateness,
                                      bool realTimeEvent)
{
    if (event == nullptr)
        return;
    if (event->type == BTimedEventQueue::B_START)
        SetRunState(B_STARTED);
    else if (event->type == BTimedEventQueue::B_STOP)
        SetRunState(B_STOPPED);
    HandleEvent(event, lateness, realTimeEvent);
    if (event->type == BTimedEventQueue::B_STOP)
        AnswerStopWaiters(B_OK);
}

// Holds back the answer to a stop request until a stop event has been handled. The header is
// copied, so the answer does not depend on the caller's memory.
void BMediaEventLooper::DeferStopReply(const void* requestHeader)
{
    const auto* header = static_cast<const media_request::request_header*>(requestHeader);
    // Stop may have been overridden not to queue a stop; then nothing would ever answer.
    if (!eventQueue.FindFirstMatch(0, BTimedEventQueue::B_ALWAYS, true,
                                   BTimedEventQueue::B_STOP, nullptr)) {
        media_request::Reply(*header, B_OK);
        return;
    }
    stopWaiters.push_back(*header);
}

void BMediaEventLooper::AnswerStopWaiters(status_t status)
{
    std::vector<media_request::request_header> waiters;
    // Taking the whole list first means each header is answered once. One handled stop answers
    // every waiter, including those whose own stop is still queued.
    waiters.swap(stopWaiters);
    for (const media_request::request_header& header : waiters)
        media_request::Reply(header, status);
}

void BMediaEventLooper::NodeRegistered()
{
    Run();
}

void BMediaEventLooper::Start(bigtime_t performanceTime)
{
    eventQueue.AddEvent(media_timed_event(performanceTime, BTimedEventQueue::B_START));
}

void BMediaEventLooper::Stop(bigtime_t performanceTime, bool immediate)
{
    // An immediate stop goes before everything queued.
    bigtime_t at = immediate ? INT64_MIN : performanceTime;
    eventQueue.AddEvent(media_timed_event(at, BTimedEventQueue::B_STOP));
}

void BMediaEventLooper::Seek(bigtime_t mediaTime, bigtime_t performanceTime)
{
    media_timed_event event(performanceTime, BTimedEventQueue::B_SEEK);
    // The event's time slot says when to seek; the target media time travels in bigdata.
    event.bigdata = mediaTime;
    eventQueue.AddEvent(event);
}

void BMediaEventLooper::TimeWarp(bigtime_t atRealTime, bigtime_t toPerformanceTime)
{
    // Goes to the real-time queue because its due time is a real time; the new performance time is
    // carried in bigdata.
    media_timed_event event(atRealTime, BTimedEventQueue::B_WARP);
    event.bigdata = toPerformanceTime;
    realTimeQueue.AddEvent(event);
}

status_t BMediaEventLooper::AddTimer(bigtime_t atPerformanceTime, int32 cookie)
{
    media_timed_event event(atPerformanceTime, BTimedEventQueue::B_TIMER);
    // The cookie comes back in the event's data field, which is how HandleEvent tells timers
    // apart.
    event.data = cookie;
    return eventQueue.AddEvent(event);
}

void BMediaEventLooper::SetRunMode(run_mode mode)
{
    BMediaNode::SetRunMode(mode);
}

status_t BMediaEventLooper::DeleteHook(BMediaNode* node)
{
    // The loop is ended while the object is still whole, so its last events reach the derived
    // class's overrides.
    Quit();
    thread_id thread = controlThread.load();
    if (thread >= 0 && thread == find_thread(nullptr)) {
        // We are the control thread: the node goes once the loop has ended.
        deleteWhenDone.store(true);
        return B_OK;
    }
    return BMediaNode::DeleteHook(node);
}

void BMediaEventLooper::CleanUpEvent(const media_timed_event*) {}

void BMediaEventLooper::CleanUpHook(const media_timed_event* event, void* context)
{
    // The queues take a plain function and a context, so this static hook leads back to the
    // virtual CleanUpEvent, where a derived class releases what an undelivered event holds.
    static_cast<BMediaEventLooper*>(context)->CleanUpEvent(event);
}
