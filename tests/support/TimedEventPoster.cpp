/*
 * The overloads meet in one write_port call that passes a whole media_timed_event by address and
 * size; the forms taking loose fields first build that event, with time 0 and B_NO_CLEANUP.
 */
#include "tests/support/TimedEventPoster.h"

#include "platform/media/BTimedEventQueue.h"

status_t TimedEventPoster::Post(int32 type, void* pointer, int32 data, int64 bigData) const
{
    media_timed_event event(0, type, pointer, BTimedEventQueue::B_NO_CLEANUP, data, bigData);
    return Post(event);
}

status_t TimedEventPoster::Post(const media_timed_event& event) const
{
    return write_port(port, B_TIMED_EVENT_MESSAGE, &event, sizeof(event));
}

status_t TimedEventPoster::Post(port_id port, int32 type, void* pointer, int32 data,
                                int64 bigData)
{
    return TimedEventPoster(port).Post(type, pointer, data, bigData);
}
