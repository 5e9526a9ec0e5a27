/*
 * Switches a caller's file and reply port to those named in a message, keeping no state itself.
 */
#include "capture/RingFileOptions.h"

#include <unistd.h>

#include "platform/app/BMessage.h"
#include "platform/storage/BFile.h"

void RingFileOptions::Apply(const BMessage* message, uint32 openMode, BFile* file,
                            port_id* replyPort)
{
    if (file->InitCheck() == B_OK) {
        if (file->IsWritable())
            fsync(file->FileDescriptor());
        file->Unset();
    }
    int32 port;
    if (message->FindInt32("Port", &port) != B_OK)
        return;
    *replyPort = port;
    entry_ref ref;
    // Without a ref, *replyPort has already changed while the file stays closed.
    if (message->FindRef("Ref", &ref) != B_OK)
        return;
    file->SetTo(&ref, openMode);
}
