/*
 * Handles two message codes itself, the options code given at construction and the sync request;
 * the options message sets both the file held and the port Reply posts to.
 */
#include "capture/RingFileLooper.h"

#include <unistd.h>

#include "capture/CaptureDefs.h"
#include "capture/PostMediaEvent.h"
#include "platform/app/BMessage.h"

RingFileLooper::RingFileLooper(const char* name, int32 priority, int32 portCapacity,
                               uint32 options, uint32 mode)
    : BLooper(name, priority, portCapacity), optionsCode(options), openMode(mode)
{
}

RingFileLooper::~RingFileLooper()
{
    file.Unset();
}

void RingFileLooper::MessageReceived(BMessage* message)
{
    if (message->what == optionsCode) {
        SetOptions(message);
        return;
    }
    if (message->what == msg_sync_disk_thread) {
        message->SendReply(msg_sync_disk_thread);
        return;
    }
    BLooper::MessageReceived(message);
}

void RingFileLooper::SetOptions(const BMessage* message)
{
    if (file.InitCheck() == B_OK) {
        // The flush needs the descriptor, so it has to come before Unset closes the file.
        if (file.IsWritable())
            fsync(file.FileDescriptor());
        file.Unset();
    }
    int32 port;
    if (message->FindInt32(kPortField, &port) != B_OK)
        return;
    // Stored before the ref is looked up: a message with a port but no ref still redirects
    // replies.
    replyPort = port;
    entry_ref ref;
    if (message->FindRef(kRefField, &ref) != B_OK)
        return;
    file.SetTo(&ref, openMode);
}

status_t RingFileLooper::Reply(uint32 type, void* pointer, int32 data, int64 bigData)
{
    // Catches the initial -1 and equally a negative port taken from a message.
    if (replyPort < 0)
        return B_BAD_PORT_ID;
    return PostMediaEvent(replyPort, type, pointer, data, bigData, nullptr);
}
