/*
 * Packs a command or reply into one fixed-size timed event on the stack and writes it whole to the
 * port; the receiver uses the two readers below to detect a cut text and to take out the frame
 * number.
 */
#include "capture/PostMediaEvent.h"

#include <cstring>

#include "capture/CaptureDefs.h"
#include "platform/media/BTimedEventQueue.h"

static_assert(static_cast<int32>(msg_timed_event) == static_cast<int32>(B_TIMED_EVENT_MESSAGE),
              "the platform's timed-event message code");

namespace {

// A cut text ends in this mark, and the byte after its terminator is set, which a text copied
// whole (the rest of the field zero) never has.
constexpr const char kCutMark[] = "...";
constexpr int32 kCutFlagIndex = sizeof(media_timed_event::user_data) - 1;

}  // namespace

status_t PostMediaEvent(port_id port, uint32 type, void* pointer, int32 data, int64 bigData,
                        const char* text)
{
    if (port == 0)
        return -1;
    media_timed_event event(0, static_cast<int32>(type), pointer, 0, data, bigData);
    if (text != nullptr) {
        size_t length = strlen(text);
        if (length <= static_cast<size_t>(kMaxEventText)) {
            memcpy(event.user_data, text, length + 1);
        } else {
            // Were the field 64 bytes long, 59 characters would stay, the mark would fill bytes 59
            // to 61, its terminator 62 and the flag 63.
            size_t kept = kCutFlagIndex - 1 - (sizeof(kCutMark) - 1);
            memcpy(event.user_data, text, kept);
            memcpy(event.user_data + kept, kCutMark, sizeof(kCutMark));
            event.user_data[kCutFlagIndex] = 1;
        }
    }
    return write_port(port, msg_timed_event, &event, sizeof(event));
}

bool MediaEventTextCut(const media_timed_event* event)
{
    return event != nullptr && event->user_data[kCutFlagIndex] != 0
        && event->user_data[kCutFlagIndex - 1] == '\0';
}

int32 MediaEventFrame(const media_timed_event* event)
{
    // Reader replies keep a result in the high half, so that is masked off; low bits 0xffffffff
    // give -1.
    return static_cast<int32>(static_cast<uint32>(event->bigdata & 0xffffffff));
}
