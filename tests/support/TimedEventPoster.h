// Writes timed events to a node's control port from a test, the way the main window, the
// exporter and the disk threads reach a node: one 128-byte event, due at once.
#pragma once

#include "platform/kernel/OS.h"

struct media_timed_event;

class TimedEventPoster {
public:
    explicit TimedEventPoster(port_id port) : port(port) {}

    status_t Post(int32 type, void* pointer = nullptr, int32 data = 0, int64 bigData = 0) const;
    // An event as the test made it, its time and text included.
    status_t Post(const media_timed_event& event) const;

    // The same for a port at hand.
    static status_t Post(port_id port, int32 type, void* pointer = nullptr, int32 data = 0,
                         int64 bigData = 0);

private:
    port_id port;
};
