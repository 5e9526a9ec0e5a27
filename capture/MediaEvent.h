// The platform's timed-event record, for the capture code.
// TODO(media): the stand-in below only serves until the platform's media headers are
// committed; then this header goes and its users include platform/media/BTimedEventQueue.h.
#pragma once

#if __has_include("platform/media/BTimedEventQueue.h")
#include "platform/media/BTimedEventQueue.h"
#else
#include "platform/support/SupportDefs.h"

struct media_timed_event {
    bigtime_t event_time = 0;
    int32 type = 0;
    void* pointer = nullptr;
    uint32 cleanup = 0;
    int32 data = 0;
    int64 bigdata = 0;
    char user_data[64] = {};
    uint8 _reserved_[24] = {};

    media_timed_event() = default;
    media_timed_event(bigtime_t time, int32 eventType, void* eventPointer, uint32 cleanupFlag,
                      int32 eventData, int64 eventBigData)
        : event_time(time), type(eventType), pointer(eventPointer), cleanup(cleanupFlag),
          data(eventData), bigdata(eventBigData)
    {
    }
};
static_assert(sizeof(media_timed_event) == 128, "a timed event is 128 bytes");
#endif
