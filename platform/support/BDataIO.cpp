/*
 * Builds whole-buffer transfers and sequential access on the few calls a stream class supplies.
 * ReadExactly and WriteExactly loop over the virtual Read and Write, and BPositionIO makes those
 * two out of Position, ReadAt or WriteAt, and Seek.
 */
#include "platform/support/BDataIO.h"

#include <cstdio>

status_t BDataIO::ReadExactly(void* buffer, size_t size)
{
    uint8* at = static_cast<uint8*>(buffer);
    while (size > 0) {
        ssize_t read = Read(at, size);
        if (read < 0)
            return static_cast<status_t>(read);
        // Zero bytes while some are still wanted means the end; going on would loop forever. What
        // was read before stays in buffer, but its length is not reported.
        if (read == 0)
            return B_IO_ERROR;
        at += read;
        size -= static_cast<size_t>(read);
    }
    return B_OK;
}

status_t BDataIO::WriteExactly(const void* buffer, size_t size)
{
    const uint8* at = static_cast<const uint8*>(buffer);
    while (size > 0) {
        ssize_t written = Write(at, size);
        if (written < 0)
            return static_cast<status_t>(written);
        if (written == 0)
            return B_IO_ERROR;
        at += written;
        size -= static_cast<size_t>(written);
    }
    return B_OK;
}

ssize_t BPositionIO::Read(void* buffer, size_t size)
{
    off_t at = Position();
    if (at < 0)
        return static_cast<ssize_t>(at);
    ssize_t read = ReadAt(at, buffer, size);
    // Moves on by the bytes really read, so after a short read the next call continues right
    // behind them.
    if (read > 0)
        Seek(at + read, SEEK_SET);
    return read;
}

ssize_t BPositionIO::Write(const void* buffer, size_t size)
{
    off_t at = Position();
    if (at < 0)
        return static_cast<ssize_t>(at);
    ssize_t written = WriteAt(at, buffer, size);
    if (written > 0)
        Seek(at + written, SEEK_SET);
    return written;
}

// The default for streams whose size cannot be set; resizable ones override it.
status_t BPositionIO::SetSize(off_t /*size*/)
{
    return B_ERROR;
}

status_t BPositionIO::GetSize(off_t* size) const
{
    if (size == nullptr)
        return B_BAD_VALUE;
    // The end is found by seeking there and back; Seek is not const, the position is restored.
    auto* self = const_cast<BPositionIO*>(this);
    off_t at = Position();
    off_t end = self->Seek(0, SEEK_END);
    self->Seek(at, SEEK_SET);
    if (end < 0)
        return static_cast<status_t>(end);
    *size = end;
    return B_OK;
}
