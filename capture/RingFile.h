// The ring buffer file as the capture node holds it while it records into it: open (created
// when missing, never truncated) and locked (flock) against every other process for as long
// as it is in use, so that a second Velmora never writes into this one's ring; and the blocks
// of the whole ring reserved (fallocate, keeping the file's size), so that a full disk shows
// when the ring is set up or grown rather than as a failed write minutes later. The disk
// threads open the file on their own; the lock is advisory and binds only other holders.
//
// Threads: the node's control thread alone.
#pragma once

#include <sys/types.h>

#include "platform/support/BString.h"

class RingFile {
public:
    RingFile() = default;
    ~RingFile();

    RingFile(const RingFile&) = delete;
    RingFile& operator=(const RingFile&) = delete;

    // B_OK with the file open and locked (or open, on a file system without locks); B_BUSY
    // when another process holds its lock (the file stays closed); else the open's status,
    // as BFile gives it. A file held before is closed first in every case.
    status_t Open(const char* name);
    // Lets go of the file and its lock.
    void Close();
    bool IsOpen() const { return fd >= 0; }
    // Trades files (and locks) with other.
    void Swap(RingFile* other);
    // The normalised absolute path of the name opened (also after a failed Open).
    const char* Path() const { return path.String(); }
    // Whether name is this very file, however it is spelt.
    bool IsSameFile(const char* name) const;

    // The bytes the first bytes of the ring can have: the blocks the file holds already and
    // the free space of its file system; -1 when the file system cannot tell.
    off_t Room() const;
    // Reserves the blocks of the first bytes bytes, keeping the file's size: B_DEVICE_FULL
    // when they do not fit (*room then gives what there is). A file system that cannot
    // reserve is taken at its free space.
    status_t Reserve(off_t bytes, off_t* room);

    // The bytes in megabytes with one decimal, for the texts that give sizes.
    static BString SizeText(off_t bytes);

private:
    int fd = -1;
    BString path;
};
