// A stand-in for a node's control port in tests: disk threads and posters write timed events
// to it, and the test reads them back with a watchdog.
#pragma once

#include <cstring>

#include "capture/CaptureDefs.h"
#include "platform/kernel/OS.h"
#include "platform/media/BTimedEventQueue.h"

class EventPort {
public:
    static constexpr bigtime_t kWatchdog = 10000000;

    EventPort() : port(create_port(100, "EventPort")) {}
    ~EventPort() { delete_port(port); }
    EventPort(const EventPort&) = delete;
    EventPort& operator=(const EventPort&) = delete;

    port_id Port() const { return port; }

    // The next timed event, or false when none came in time or a message was not one.
    bool Next(media_timed_event* event, bigtime_t timeout = kWatchdog)
    {
        int32 code = 0;
        media_timed_event received;
        ssize_t size = read_port_etc(port, &code, &received, sizeof(received),
                                     B_RELATIVE_TIMEOUT, timeout);
        if (size != static_cast<ssize_t>(sizeof(received)) || code != msg_timed_event)
            return false;
        memcpy(event, &received, sizeof(received));
        return true;
    }

    ssize_t Count() const { return port_count(port); }

private:
    port_id port;
};
