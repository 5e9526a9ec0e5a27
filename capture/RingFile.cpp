#include "capture/RingFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/storage/BFile.h"
#include "platform/storage/BPath.h"

RingFile::~RingFile()
{
    Close();
}

status_t RingFile::Open(const char* name)
{
    Close();
    BPath normalised;
    normalised.SetTo(name, nullptr, true);
    path = normalised.Path() != nullptr ? normalised.Path() : (name != nullptr ? name : "");
    // BFile says why a name cannot be opened in the platform's terms; the descriptor is
    // kept (a duplicate of the same open file) for the lock and the reservation.
    BFile file(name, B_READ_WRITE | B_CREATE_FILE);
    status_t status = file.InitCheck();
    if (status != B_OK)
        return status;
    fd = fcntl(file.FileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return status_for_errno(errno);
    // Never waited for: the holder is another recording that may run for days. A file
    // system without locks (some network ones) is used unlocked rather than not at all.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EOPNOTSUPP) {
        status = errno == EWOULDBLOCK ? B_BUSY : status_for_errno(errno);
        Close();
        return status;
    }
    return B_OK;
}

void RingFile::Close()
{
    // Closing the last descriptor of the open file lets go of the lock.
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void RingFile::Swap(RingFile* other)
{
    std::swap(fd, other->fd);
    BString mine(path);
    path = other->path;
    other->path = mine;
}

bool RingFile::IsSameFile(const char* name) const
{
    struct stat mine;
    struct stat other;
    if (!IsOpen() || name == nullptr || fstat(fd, &mine) != 0
        || stat(name, &other) != 0)
        return false;
    return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

off_t RingFile::Room() const
{
    struct stat held;
    struct statvfs disk;
    // A file system without blocks (proc, sys) cannot tell.
    if (!IsOpen() || fstat(fd, &held) != 0 || fstatvfs(fd, &disk) != 0 || disk.f_blocks == 0)
        return -1;
    return static_cast<off_t>(held.st_blocks) * 512
        + static_cast<off_t>(disk.f_bavail) * static_cast<off_t>(disk.f_frsize);
}

status_t RingFile::Reserve(off_t bytes, off_t* room)
{
    if (!IsOpen())
        return B_FILE_ERROR;
    struct stat held;
    if (fstat(fd, &held) == 0 && !S_ISREG(held.st_mode))
        return B_OK;  // a device has no blocks to reserve
    off_t there = Room();
    if (room != nullptr)
        *room = there;
    if (there >= 0 && bytes > there)
        return B_DEVICE_FULL;
    if (bytes <= 0)
        return B_OK;
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes) == 0)
        return B_OK;
    int error = errno;
    // A file system that cannot reserve, or no plain file (a device): the free-space check
    // above is all there is.
    if (error == EOPNOTSUPP || error == ENOSYS || error == ENODEV || error == ESPIPE)
        return B_OK;
    if (room != nullptr)
        *room = Room();
    return error == ENOSPC || error == EDQUOT ? B_DEVICE_FULL : status_for_errno(error);
}

BString RingFile::SizeText(off_t bytes)
{
    char text[48];
    snprintf(text, sizeof(text), "%.1f MB", static_cast<double>(bytes) / 1000000.0);
    return BString(text);
}
