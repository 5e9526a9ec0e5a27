#include "capture/PostMediaEvent.h"

#include <cstring>

#include "capture/CaptureDefs.h"
#include "capture/MediaEvent.h"

namespace {

// A cut text ends in this mark, and the byte after its terminator is set, which a text copied
// whole (the rest of the field zero) never has.
constexpr const char kCutMark[] = "...";
constexpr int32 kCutFlagIndex = sizeof(media_timed_event::text) - 1;

}  // namespace

status_t PostMediaEvent(port_id port, uint32 type, void* pointer, int32 data, int64 bigData,
                        const char* text)
{
    if (port == 0)
        return -1;
    media_timed_event event;
    memset(&event, 0, sizeof(event));
    event.event_time = 0;
    event.type = static_cast<int32>(type);
    event.pointer = pointer;
    event.cleanup = 0;
    event.data = data;
    event.bigdata = bigData;
    if (text != nullptr) {
        size_t length = strlen(text);
        if (length <= static_cast<size_t>(kMaxEventText)) {
            memcpy(event.text, text, length + 1);
        } else {
            size_t kept = kCutFlagIndex - 1 - (sizeof(kCutMark) - 1);
            memcpy(event.text, text, kept);
            memcpy(event.text + kept, kCutMark, sizeof(kCutMark));
            event.text[kCutFlagIndex] = 1;
        }
    }
    return write_port(port, msg_timed_event, &event, sizeof(event));
}

bool MediaEventTextCut(const media_timed_event* event)
{
    return event != nullptr && event->text[kCutFlagIndex] != 0
        && event->text[kCutFlagIndex - 1] == '\0';
}
