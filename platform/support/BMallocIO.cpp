/*
 * Keeps the stream as a byte vector and a position. The inherited Read and Write reach the bytes
 * through ReadAt and WriteAt, which do not move the position themselves.
 */
#include "platform/support/BMallocIO.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

ssize_t BMallocIO::ReadAt(off_t at, void* buffer, size_t size)
{
    if (at < 0 || buffer == nullptr)
        return B_BAD_VALUE;
    if (static_cast<size_t>(at) >= bytes.size())
        return 0;
    size_t count = std::min(size, bytes.size() - static_cast<size_t>(at));
    memcpy(buffer, bytes.data() + at, count);
    return static_cast<ssize_t>(count);
}

ssize_t BMallocIO::WriteAt(off_t at, const void* buffer, size_t size)
{
    if (at < 0 || (buffer == nullptr && size > 0))
        return B_BAD_VALUE;
    // Writing past the end fills the gap with zeros: 2 bytes written at 10 into a 4-byte stream
    // make it 12 long, with bytes 4 to 9 zero.
    size_t end = static_cast<size_t>(at) + size;
    if (end > bytes.size())
        bytes.resize(end);
    if (size > 0)
        memcpy(bytes.data() + at, buffer, size);
    return static_cast<ssize_t>(size);
}

off_t BMallocIO::Seek(off_t offset, uint32 seekMode)
{
    off_t base = seekMode == SEEK_CUR ? position
                 : seekMode == SEEK_END ? static_cast<off_t>(bytes.size())
                                        : 0;
    if (base + offset < 0)
        return B_BAD_VALUE;
    // May lie beyond the end; only a later write grows the data.
    position = base + offset;
    return position;
}

status_t BMallocIO::SetSize(off_t size)
{
    if (size < 0)
        return B_BAD_VALUE;
    bytes.resize(static_cast<size_t>(size));
    return B_OK;
}
