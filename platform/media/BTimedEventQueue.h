// Timed events and the time-ordered queue a node keeps them in. An event is a plain 128-byte
// record, so it travels through a control port as bytes (code msg_timed_event, 0x60000002).
#pragma once

#include <mutex>
#include <vector>

#include "platform/support/SupportDefs.h"

struct media_timed_event {
    bigtime_t event_time = 0;  // performance time the event falls due
    int32 type = 0;            // BTimedEventQueue::event_type or B_USER_EVENT + n
    void* pointer = nullptr;
    uint32 cleanup = 0;        // BTimedEventQueue::cleanup_flag
    int32 data = 0;
    int64 bigdata = 0;
    char user_data[64] = {};
    uint8 _reserved_[24] = {};

    media_timed_event() = default;
    media_timed_event(bigtime_t time, int32 eventType);
    media_timed_event(bigtime_t time, int32 eventType, void* eventPointer, uint32 cleanupFlag);
    media_timed_event(bigtime_t time, int32 eventType, void* eventPointer, uint32 cleanupFlag,
                      int32 eventData, int64 eventBigData, const char* text = nullptr);
};

static_assert(sizeof(media_timed_event) == 128, "a timed event is 128 bytes on the wire");

// The port message code that carries one timed event as its whole body.
enum : int32 { B_TIMED_EVENT_MESSAGE = 0x60000002 };

// Events in time order; events of equal time stay in the order they were added. Flushing an
// event runs its clean-up (a buffer goes back to its group); removing one does not.
// The queue locks itself, but it is meant for its node's control thread: an event added from
// another thread is not noticed by the control loop until its next wake-up.
class BTimedEventQueue {
public:
    enum event_type : int32 {
        B_NO_EVENT = -1,
        B_ANY_EVENT = 0,
        B_START = 1,
        B_STOP = 2,
        B_SEEK = 3,
        B_WARP = 4,
        B_TIMER = 5,
        B_HANDLE_BUFFER = 6,
        B_DATA_STATUS = 7,
        B_HARDWARE = 8,
        B_PARAMETER = 9,
        B_USER_EVENT = 0x4000,
    };

    enum cleanup_flag : uint32 {
        B_NO_CLEANUP = 0,
        B_RECYCLE_BUFFER = 1,  // pointer is a BBuffer*; Recycle it
        B_EXPIRE_TIMER = 2,
        B_USER_CLEANUP = 0x4000,  // the clean-up hook decides
    };

    enum time_direction : int32 {
        B_ALWAYS = -1,
        B_BEFORE_TIME = 0,
        B_AT_TIME = 1,
        B_AFTER_TIME = 2,
    };

    typedef void (*cleanup_hook)(const media_timed_event* event, void* context);
    typedef bool (*for_each_hook)(media_timed_event* event, void* context);  // true: go on

    BTimedEventQueue() = default;
    ~BTimedEventQueue();  // flushes what is left, with clean-up

    BTimedEventQueue(const BTimedEventQueue&) = delete;
    BTimedEventQueue& operator=(const BTimedEventQueue&) = delete;

    // B_BAD_VALUE for an event of type B_NO_EVENT or B_ANY_EVENT.
    status_t AddEvent(const media_timed_event& event);
    // Removes the first event equal to *event, without clean-up; B_ERROR when none is.
    status_t RemoveEvent(const media_timed_event* event);
    // Takes the first event out, without clean-up; B_ERROR when the queue is empty.
    status_t RemoveFirstEvent(media_timed_event* outEvent = nullptr);

    bool HasEvents() const;
    int32 EventCount() const;
    // Copies of the first and last events; false when the queue is empty.
    bool FirstEvent(media_timed_event* outEvent) const;
    bool LastEvent(media_timed_event* outEvent) const;
    bigtime_t FirstEventTime() const;  // B_INFINITE_TIMEOUT when empty
    bigtime_t LastEventTime() const;

    // The first event of the type (B_ANY_EVENT for all) on the given side of time.
    bool FindFirstMatch(bigtime_t time, time_direction direction, bool inclusive,
                        int32 eventType, media_timed_event* outEvent) const;

    // Removes every event of the type (B_ANY_EVENT for all) on the given side of time and
    // runs each one's clean-up, in time order, after the queue has let go of its lock.
    status_t FlushEvents(bigtime_t time, time_direction direction, bool inclusive = true,
                         int32 eventType = B_ANY_EVENT);

    void SetCleanupHook(cleanup_hook hook, void* context);

    // Calls hook on each matching event, in order, under the queue's lock: the hook must not
    // use the queue.
    void DoForEach(for_each_hook hook, void* context, bigtime_t time = 0,
                   time_direction direction = B_ALWAYS, bool inclusive = true,
                   int32 eventType = B_ANY_EVENT);

private:
    static bool Selected(const media_timed_event& event, bigtime_t time,
                         time_direction direction, bool inclusive, int32 eventType);
    void CleanUp(const media_timed_event& event) const;
    // The queued events are events[first...]; these three are called under the lock.
    std::vector<media_timed_event>::iterator Begin()
    {
        return events.begin() + static_cast<ptrdiff_t>(first);
    }
    std::vector<media_timed_event>::const_iterator Begin() const
    {
        return events.begin() + static_cast<ptrdiff_t>(first);
    }
    bool Empty() const { return first == events.size(); }
    void Erase(std::vector<media_timed_event>::iterator at);

    mutable std::mutex lock;
    std::vector<media_timed_event> events;  // protected by lock; sorted by event_time from first
    size_t first = 0;                       // protected by lock; slots before it are spent
    cleanup_hook hook = nullptr;            // protected by lock
    void* hookContext = nullptr;            // protected by lock
};
