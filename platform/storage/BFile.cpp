/*
 * Opens a file through one routine, OpenAt, and then reads, writes, seeks and resizes it by
 * descriptor. Each SetTo overload turns its arguments into a directory descriptor and a path, or
 * records an error. BNode owns the descriptor and the status, while fOpenMode remembers the access
 * asked for, so that transfers can be refused before any system call. ReadAt and WriteAt carry
 * their own offset and leave the stream position alone; Seek moves it and Position reports it.
 */
#include "platform/storage/BFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/storage/BDirectory.h"
#include "platform/storage/BEntry.h"
#include "platform/storage/BPath.h"
#include "platform/storage/entry_ref.h"

// A constructor cannot return the status, so callers learn of a failed open from InitCheck.
BFile::BFile(const char* path, uint32 openMode)
{
    SetTo(path, openMode);
}

BFile::BFile(const entry_ref* ref, uint32 openMode)
{
    SetTo(ref, openMode);
}

BFile::BFile(const BEntry* entry, uint32 openMode)
{
    SetTo(entry, openMode);
}

BFile::BFile(const BDirectory* dir, const char* path, uint32 openMode)
{
    SetTo(dir, path, openMode);
}

status_t BFile::SetTo(const char* path, uint32 openMode)
{
    return OpenAt(AT_FDCWD, path, openMode);
}

status_t BFile::SetTo(const entry_ref* ref, uint32 openMode)
{
    BPath path(ref);
    if (path.InitCheck() != B_OK) {
        // SetError closes the descriptor but does not know about fOpenMode; Unset clears the mode
        // as well.
        Unset();
        return SetError(path.InitCheck());
    }
    return SetTo(path.Path(), openMode);
}

status_t BFile::SetTo(const BEntry* entry, uint32 openMode)
{
    BPath path;
    status_t status = entry != nullptr ? entry->GetPath(&path) : B_BAD_VALUE;
    if (status != B_OK) {
        Unset();
        return SetError(status);
    }
    return SetTo(path.Path(), openMode);
}

status_t BFile::SetTo(const BDirectory* dir, const char* path, uint32 openMode)
{
    status_t status = dir != nullptr ? dir->InitCheck() : B_BAD_VALUE;
    if (status != B_OK) {
        Unset();
        return SetError(status);
    }
    // Lookup starts from the open directory, so it still works after that directory has been
    // moved. openat ignores the descriptor for an absolute path, yet dir must be initialised even
    // then.
    return OpenAt(dir->FileDescriptor(), path, openMode);
}

status_t BFile::OpenAt(int dirFd, const char* path, uint32 openMode)
{
    Unset();
    // An empty name is a bad argument rather than a missing entry: no name was given at all.
    if (path == nullptr || path[0] == '\0')
        return SetError(B_BAD_VALUE);

    uint32 access = openMode & B_ACCESS_MODE_MASK;
    if (access != B_READ_ONLY && access != B_WRITE_ONLY && access != B_READ_WRITE)
        return SetError(B_BAD_VALUE);

    // The access value goes to openat unchanged, which relies on the B_ access modes having the
    // same values as the O_ ones. O_CLOEXEC keeps the descriptor from leaking into programs
    // started with exec.
    int flags = static_cast<int>(access) | O_CLOEXEC;
    // O_EXCL has a defined meaning only together with O_CREAT, so either flag turns creation on.
    if ((openMode & (B_CREATE_FILE | B_FAIL_IF_EXISTS)) != 0)
        flags |= O_CREAT;
    if ((openMode & B_FAIL_IF_EXISTS) != 0)
        flags |= O_EXCL;
    if ((openMode & B_ERASE_FILE) != 0)
        flags |= O_TRUNC;

    int fd;
    do {
        fd = openat(dirFd, path, flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return SetError(status_for_errno(errno));
    // Adopted before the checks below: GetStat needs an initialised node, and SetError can then
    // close the descriptor if a check fails.
    AdoptDescriptor(fd);

    // Linux opens a directory read-only without complaint; a BFile is for file contents.
    struct stat st;
    status_t status = GetStat(&st);
    if (status == B_OK && S_ISDIR(st.st_mode))
        status = B_IS_A_DIRECTORY;
    if (status == B_OK && (openMode & B_OPEN_AT_END) != 0 && lseek(fd, 0, SEEK_END) < 0)
        status = status_for_errno(errno);
    if (status != B_OK)
        return SetError(status);

    // Stored last, so after a failed open the mode is still the zero that Unset left.
    fOpenMode = openMode;
    return B_OK;
}

void BFile::Unset()
{
    // The qualified call is needed: a plain Unset() here would call this override again without
    // end.
    BNode::Unset();
    fOpenMode = 0;
}

bool BFile::IsReadable() const
{
    // A cleared fOpenMode looks the same as read-only access, whose value is zero on Linux, so the
    // mode means nothing without the InitCheck test.
    uint32 access = fOpenMode & B_ACCESS_MODE_MASK;
    return InitCheck() == B_OK && (access == B_READ_ONLY || access == B_READ_WRITE);
}

bool BFile::IsWritable() const
{
    uint32 access = fOpenMode & B_ACCESS_MODE_MASK;
    return InitCheck() == B_OK && (access == B_WRITE_ONLY || access == B_READ_WRITE);
}

ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size)
{
    if (InitCheck() != B_OK)
        return InitCheck();
    if (buffer == nullptr || position < 0)
        return B_BAD_VALUE;
    if (!IsReadable())
        return B_PERMISSION_DENIED;

    uint8* at = static_cast<uint8*>(buffer);
    size_t done = 0;
    while (done < size) {
        // pread may return less than asked, so buffer and file offset advance together. Asking for
        // 100 bytes at 50 in a 120-byte file gives 70, then 0 at offset 120, and the loop ends
        // with 70. An error after some bytes gives the count so far.
        ssize_t read = pread(FileDescriptor(), at + done, size - done,
            position + static_cast<off_t>(done));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return done > 0 ? static_cast<ssize_t>(done) : status_for_errno(errno);
        if (read == 0)
            break;
        done += static_cast<size_t>(read);
    }
    return static_cast<ssize_t>(done);
}

ssize_t BFile::WriteAt(off_t position, const void* buffer, size_t size)
{
    if (InitCheck() != B_OK)
        return InitCheck();
    if (buffer == nullptr || position < 0)
        return B_BAD_VALUE;
    if (!IsWritable())
        return B_PERMISSION_DENIED;

    const uint8* at = static_cast<const uint8*>(buffer);
    size_t done = 0;
    while (done < size) {
        // Starting past the end is allowed; the gap then reads as zeros. A short write continues
        // from where it stopped: after 30 of 100 bytes at position 10, the next call writes 70
        // bytes at 40.
        ssize_t written = pwrite(FileDescriptor(), at + done, size - done,
            position + static_cast<off_t>(done));
        if (written < 0 && errno == EINTR)
            continue;
        // Bytes already written are reported; the error shows again on the next call.
        if (written < 0)
            return done > 0 ? static_cast<ssize_t>(done) : status_for_errno(errno);
        // A zero result makes no progress and sets no error, so going round again could loop
        // forever.
        if (written == 0)
            return done > 0 ? static_cast<ssize_t>(done) : static_cast<ssize_t>(B_IO_ERROR);
        done += static_cast<size_t>(written);
    }
    return static_cast<ssize_t>(done);
}

off_t BFile::Seek(off_t position, uint32 seekMode)
{
    if (InitCheck() != B_OK)
        return InitCheck();
    // Linux lseek knows further modes, such as SEEK_DATA, which are refused here. Seeking past the
    // end succeeds and does not change the file's size.
    if (seekMode != SEEK_SET && seekMode != SEEK_CUR && seekMode != SEEK_END)
        return B_BAD_VALUE;
    off_t at = lseek(FileDescriptor(), position, static_cast<int>(seekMode));
    if (at < 0)
        return status_for_errno(errno);
    return at;
}

off_t BFile::Position() const
{
    if (InitCheck() != B_OK)
        return InitCheck();
    // Moving by zero from the current place reports the position without changing it.
    off_t at = lseek(FileDescriptor(), 0, SEEK_CUR);
    if (at < 0)
        return status_for_errno(errno);
    return at;
}

status_t BFile::SetSize(off_t size)
{
    if (InitCheck() != B_OK)
        return InitCheck();
    if (size < 0)
        return B_BAD_VALUE;
    // ftruncate on a read-only descriptor says EINVAL, which would blame the size.
    if (!IsWritable())
        return B_PERMISSION_DENIED;
    // Growing the file fills the new part with zeros. The stream position stays put, so after
    // shrinking it may lie past the end.
    int result;
    do {
        result = ftruncate(FileDescriptor(), size);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? B_OK : status_for_errno(errno);
}

status_t BFile::GetSize(off_t* size) const
{
    if (size == nullptr)
        return B_BAD_VALUE;
    // GetStat also makes the initialisation check. The size comes from fstat, so the stream
    // position is not disturbed.
    struct stat st;
    status_t status = GetStat(&st);
    if (status != B_OK)
        return status;
    *size = st.st_size;
    return B_OK;
}
