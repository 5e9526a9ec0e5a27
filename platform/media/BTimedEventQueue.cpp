/*
 * Keeps timed events in a vector sorted by time and lets callers add, find, remove and flush them.
 * Slots before first are spent, and the live events start at Begin(), so each search and count
 * leaves the spent ones out. One mutex guards the events and the clean-up hook. Removing an event
 * hands it over without clean-up, while flushing cleans up what it takes out, after the lock is
 * released.
 */
#include "platform/media/BTimedEventQueue.h"

#include <algorithm>
#include <cstring>

#include "platform/media/BBuffer.h"

media_timed_event::media_timed_event(bigtime_t time, int32 eventType)
    : event_time(time), type(eventType)
{
}

media_timed_event::media_timed_event(bigtime_t time, int32 eventType, void* eventPointer,
                                     uint32 cleanupFlag)
    : event_time(time), type(eventType), pointer(eventPointer), cleanup(cleanupFlag)
{
}

media_timed_event::media_timed_event(bigtime_t time, int32 eventType, void* eventPointer,
                                     uint32 cleanupFlag, int32 eventData, int64 eventBigData,
                                     const char* text)
    : event_time(time), type(eventType), pointer(eventPointer), cleanup(cleanupFlag),
      data(eventData), bigdata(eventBigData)
{
    // The last byte of user_data is never written here, so longer text is cut to leave room for
    // the terminator.
    if (text != nullptr)
        strncpy(user_data, text, sizeof(user_data) - 1);
}

BTimedEventQueue::~BTimedEventQueue()
{
    // With B_ALWAYS the time 0 is not compared with anything. Going through FlushEvents gives
    // queued events their clean-up, which the vector's own destructor would not do.
    FlushEvents(0, B_ALWAYS);
}

status_t BTimedEventQueue::AddEvent(const media_timed_event& event)
{
    // B_ANY_EVENT is the wildcard in Selected, so it cannot also be the type of a queued event.
    if (event.type == B_NO_EVENT || event.type == B_ANY_EVENT)
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> guard(lock);
    // Before the vector grows, reuse the spent slots if they are half of it: moving the
    // queued events costs no more than the removals that freed those slots.
    if (events.size() == events.capacity() && first > 0 && first * 2 >= events.size()) {
        // With 8 slots full and first at 4, the 4 live events move to the front and the vector
        // need not grow; with first at 3 it grows instead.
        events.erase(events.begin(), events.begin() + static_cast<ptrdiff_t>(first));
        // The live events now begin at slot 0; the old value would skip over events still waiting.
        first = 0;
    }
    // After every event of the same time, so equal times keep their arrival order.
    auto at = std::upper_bound(Begin(), events.end(), event.event_time,
                               [](bigtime_t t, const media_timed_event& e) {
                                   return t < e.event_time;
                               });
    // With queued times 10, 20, 20, 30, a new 20 goes just before the 30. This order is what lets
    // the First and Last methods simply read the two ends.
    events.insert(at, event);
    return B_OK;
}

status_t BTimedEventQueue::RemoveEvent(const media_timed_event* event)
{
    if (event == nullptr)
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> guard(lock);
    auto it = std::find_if(Begin(), events.end(), [event](const media_timed_event& e) {
        // All bytes are compared, so a matching time and type are not enough. Of several identical
        // events only the earliest is removed.
        return memcmp(&e, event, sizeof(e)) == 0;
    });
    if (it == events.end())
        return B_ERROR;
    Erase(it);
    return B_OK;
}

status_t BTimedEventQueue::RemoveFirstEvent(media_timed_event* outEvent)
{
    std::lock_guard<std::mutex> guard(lock);
    if (Empty())
        return B_ERROR;
    if (outEvent != nullptr)
        *outEvent = *Begin();
    // The event leaves without clean-up, so whatever its pointer refers to is now the caller's to
    // release.
    Erase(Begin());
    return B_OK;
}

bool BTimedEventQueue::HasEvents() const
{
    std::lock_guard<std::mutex> guard(lock);
    return !Empty();
}

int32 BTimedEventQueue::EventCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    // Spent slots are still part of the vector's size and have to be taken off.
    return static_cast<int32>(events.size() - first);
}

bool BTimedEventQueue::FirstEvent(media_timed_event* outEvent) const
{
    std::lock_guard<std::mutex> guard(lock);
    if (Empty())
        return false;
    if (outEvent != nullptr)
        *outEvent = *Begin();
    return true;
}

bool BTimedEventQueue::LastEvent(media_timed_event* outEvent) const
{
    std::lock_guard<std::mutex> guard(lock);
    if (Empty())
        return false;
    if (outEvent != nullptr)
        *outEvent = events.back();
    return true;
}

bigtime_t BTimedEventQueue::FirstEventTime() const
{
    std::lock_guard<std::mutex> guard(lock);
    // An empty queue answers B_INFINITE_TIMEOUT rather than an error.
    return Empty() ? B_INFINITE_TIMEOUT : Begin()->event_time;
}

bigtime_t BTimedEventQueue::LastEventTime() const
{
    std::lock_guard<std::mutex> guard(lock);
    return Empty() ? B_INFINITE_TIMEOUT : events.back().event_time;
}

// The type must match first, then the time. For time 100, B_BEFORE_TIME takes events up to 99, or
// up to 100 if inclusive; B_AT_TIME and B_ALWAYS ignore inclusive.
bool BTimedEventQueue::Selected(const media_timed_event& event, bigtime_t time,
                                time_direction direction, bool inclusive, int32 eventType)
{
    if (eventType != B_ANY_EVENT && event.type != eventType)
        return false;
    switch (direction) {
        case B_ALWAYS:
            return true;
        case B_BEFORE_TIME:
            return event.event_time < time || (inclusive && event.event_time == time);
        case B_AT_TIME:
            return event.event_time == time;
        case B_AFTER_TIME:
            return event.event_time > time || (inclusive && event.event_time == time);
    }
    return false;
}

bool BTimedEventQueue::FindFirstMatch(bigtime_t time, time_direction direction, bool inclusive,
                                      int32 eventType, media_timed_event* outEvent) const
{
    std::lock_guard<std::mutex> guard(lock);
    // The walk runs from the earliest event on, so the match returned is the earliest one, also
    // for B_AFTER_TIME.
    for (auto it = Begin(); it != events.end(); ++it) {
        const media_timed_event& event = *it;
        if (Selected(event, time, direction, inclusive, eventType)) {
            if (outEvent != nullptr)
                *outEvent = event;
            return true;
        }
    }
    return false;
}

status_t BTimedEventQueue::FlushEvents(bigtime_t time, time_direction direction, bool inclusive,
                                       int32 eventType)
{
    std::vector<media_timed_event> flushed;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Events to keep move to the front without changing their order, so the queue stays
        // sorted. The flushed ones also keep their order and are cleaned up from earliest to
        // latest.
        auto keep = std::stable_partition(Begin(), events.end(),
                                          [&](const media_timed_event& e) {
                                              return !Selected(e, time, direction, inclusive,
                                                               eventType);
                                          });
        // The events are copied out before they are erased, because clean-up needs them once the
        // lock is gone.
        flushed.assign(keep, events.end());
        events.erase(keep, events.end());
        // Only spent slots may be left now; dropping them puts first back to 0.
        if (Empty()) {
            events.clear();
            first = 0;
        }
    }
    // Clean-up may recycle buffers and so wake other threads: never under our lock.
    for (const media_timed_event& event : flushed)
        CleanUp(event);
    return B_OK;
}

void BTimedEventQueue::SetCleanupHook(cleanup_hook newHook, void* context)
{
    // Hook and context change under one lock, so CleanUp never pairs a new hook with an old
    // context.
    std::lock_guard<std::mutex> guard(lock);
    hook = newHook;
    hookContext = context;
}

void BTimedEventQueue::DoForEach(for_each_hook visit, void* context, bigtime_t time,
                                 time_direction direction, bool inclusive, int32 eventType)
{
    if (visit == nullptr)
        return;
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = Begin(); it != events.end(); ++it) {
        // The hook sees only selected events, and a false result ends the walk. It runs with the
        // lock held, so it must not call back into the queue's locking methods.
        if (Selected(*it, time, direction, inclusive, eventType) && !visit(&*it, context))
            break;
    }
}

// Callers must hold the lock. Removing from the middle shifts the later events down by one slot.
void BTimedEventQueue::Erase(std::vector<media_timed_event>::iterator at)
{
    if (at != Begin()) {
        events.erase(at);
        return;
    }
    // Taking the first event only marks its slot spent, so a long queue drains in linear time.
    if (++first == events.size()) {
        events.clear();
        first = 0;
    }
}

void BTimedEventQueue::CleanUp(const media_timed_event& event) const
{
    if (event.cleanup == B_RECYCLE_BUFFER) {
        if (event.pointer != nullptr)
            static_cast<BBuffer*>(event.pointer)->Recycle();
        return;
    }
    // Values from B_USER_CLEANUP upwards go to the hook, which can read the exact value from the
    // event. Other values, apart from B_RECYCLE_BUFFER, lead to no action.
    if (event.cleanup >= B_USER_CLEANUP) {
        cleanup_hook current;
        void* context;
        {
            // Only the copying of the hook is locked; the call comes after the release, so a hook
            // may use the queue itself.
            std::lock_guard<std::mutex> guard(lock);
            current = hook;
            context = hookContext;
        }
        if (current != nullptr)
            current(&event, context);
    }
}
