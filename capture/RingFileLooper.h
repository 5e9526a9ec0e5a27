// What the capture node's two disk threads share: the ring buffer file, opened from the node's
// options message ("Port" and "Ref"), the node's control port that their replies go to as
// timed events, and the sync request (msg_sync_disk_thread), answered once every message sent
// before it has been handled.
//
// Threads: a subclass's handlers and everything here run on the looper's own thread; the file
// and the reply port are used by that thread alone.
#pragma once

#include "platform/app/BLooper.h"
#include "platform/storage/BFile.h"

class RingFileLooper : public BLooper {
public:
    ~RingFileLooper() override;

    // The options message, the sync request, and anything else to BLooper. A subclass hands
    // every code it does not know on to here.
    void MessageReceived(BMessage* message) override;

protected:
    // optionsCode names the options message this thread takes; openMode is how it opens the
    // file (never creating nor truncating it: the node checked the name, and what the file
    // holds beyond the ring stays).
    RingFileLooper(const char* name, int32 priority, int32 portCapacity, uint32 optionsCode,
                   uint32 openMode);

    BFile* RingFile() { return &file; }

    // Writes one timed event to the node's control port; B_BAD_PORT_ID until the options
    // have named one. Whatever the event carries stays the sender's when this fails.
    status_t Reply(uint32 type, void* pointer, int32 data, int64 bigData);

private:
    // Closes the file held so far (flushed first when written), then takes the port and opens
    // the new file. A message without a port leaves the port as it was and the file closed.
    void SetOptions(const BMessage* message);

    const uint32 optionsCode;
    const uint32 openMode;
    BFile file;
    port_id replyPort = -1;
};
