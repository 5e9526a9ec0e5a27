// The platform's timed-event record as the capture code sees it.
// TODO(media): a stand-in until the platform's media headers are in; then this header only
// includes them.
#pragma once

#if __has_include("platform/media/TimedEventQueue.h")
#include "platform/media/TimedEventQueue.h"
#else
#include "platform/support/SupportDefs.h"

struct media_timed_event {
    bigtime_t event_time;
    int32 type;
    void* pointer;
    uint32 cleanup;
    void* user_data;
    int32 data;
    int64 bigdata;
    char text[64];
    uint8 reserved[8];
};
static_assert(sizeof(media_timed_event) == 128, "a timed event is 128 bytes");
#endif
