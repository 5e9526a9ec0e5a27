/*
 * Owns a port for its whole lifetime and reads timed events from it one at a time.
 */
#include "tests/support/EventPort.h"

#include <cstring>

EventPort::EventPort() : port(create_port(100, "EventPort")) {}

EventPort::~EventPort()
{
    delete_port(port);
}

bool EventPort::Next(media_timed_event* event, bigtime_t timeout)
{
    int32 code = 0;
    media_timed_event received;
    ssize_t size = read_port_etc(port, &code, &received, sizeof(received), B_RELATIVE_TIMEOUT,
                                 timeout);
    // event is written only after both checks, so a failed call leaves it untouched.
    if (size != static_cast<ssize_t>(sizeof(received)) || code != B_TIMED_EVENT_MESSAGE)
        return false;
    memcpy(static_cast<void*>(event), &received, sizeof(received));
    return true;
}
