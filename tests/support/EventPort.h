// A stand-in for a node's control port in tests: disk threads and posters write timed events
// to it, and the test reads them back with a watchdog.
#pragma once

#include "platform/kernel/OS.h"
#include "platform/media/BTimedEventQueue.h"
#include "tests/support/Watchdog.h"

class EventPort {
public:
    EventPort();
    ~EventPort();
    EventPort(const EventPort&) = delete;
    EventPort& operator=(const EventPort&) = delete;

    port_id Port() const { return port; }

    // The next timed event, or false when none came in time or a message was not one.
    bool Next(media_timed_event* event, bigtime_t timeout = Watchdog::kTimeout);

    ssize_t Count() const { return port_count(port); }

private:
    port_id port;
};
