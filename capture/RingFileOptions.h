// The options message both disk threads take: the port their replies go to ("Port") and the
// ring buffer file ("Ref"). Applying it closes the file held so far and opens the new one.
#pragma once

#include "platform/kernel/OS.h"
#include "platform/support/SupportDefs.h"

class BFile;
class BMessage;

class RingFileOptions {
public:
    // The file is opened with openMode and never created nor truncated here: the node checked
    // the name, and what the file holds beyond the ring stays. A message without a port
    // leaves the reply port as it was and the file closed.
    static void Apply(const BMessage* message, uint32 openMode, BFile* file, port_id* replyPort);

    RingFileOptions() = delete;
};
