// File operations for messages and file types. Static operations only, no state.
#pragma once

#include "platform/support/SupportDefs.h"

class BFile;
class BMessage;

class StorageToolkit {
public:
    // Writes message into directory/name through a temporary file beside it, flushed to disk
    // and then renamed over the old one; type, when given, becomes the file's MIME type and
    // its status is the result. -1 when the directory cannot be opened or the file cannot be
    // written there; the error of a failed write, flush or rename otherwise. On any failure
    // the old file is left as it was and no temporary file remains.
    static status_t SaveMessage(const char* directory, const char* name, BMessage* message,
                                const char* type);
    // Reads directory/name into message; -1, message untouched, when either cannot be opened.
    // A file that is not a sound message leaves message with what could be read, and gives 0;
    // *contents, when asked for, then tells why (B_OK for a sound one).
    static status_t LoadMessage(const char* directory, const char* name, BMessage* message,
                                status_t* contents = nullptr);
    // Makes sure a file exists at path, creating missing directories above it: 0 or -1.
    static status_t CreatePath(const char* path);
    static status_t SetFileType(BFile* file, const char* type);

    StorageToolkit() = delete;
};
