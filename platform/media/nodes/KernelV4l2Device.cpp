/*
 * Passes each call to the kernel and returns failures as negative errno values, so callers need
 * not read errno themselves. Map returns a pointer instead and hands out a positive errno through
 * its error argument.
 */
#include "platform/media/nodes/KernelV4l2Device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

int KernelV4l2Device::Open(const char* path, int flags)
{
    int fd = open(path, flags | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
}

int KernelV4l2Device::Close(int fd)
{
    // Not repeated after a signal: Linux has released the descriptor by then, and another thread
    // may already have its number.
    return close(fd) == 0 ? 0 : -errno;
}

int KernelV4l2Device::Ioctl(int fd, unsigned long request, void* argument)
{
    // A signal may interrupt a driver's wait; the call is simply made again.
    int result;
    do {
        result = ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result == 0 ? 0 : -errno;
}

void* KernelV4l2Device::Map(int fd, size_t length, off_t offset, int* error)
{
    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated for the caller.
    if (address == MAP_FAILED) {
        if (error != nullptr)
            *error = errno;
        return nullptr;
    }
    return address;
}

int KernelV4l2Device::Unmap(void* address, size_t length)
{
    return munmap(address, length) == 0 ? 0 : -errno;
}

int KernelV4l2Device::Poll(int fd, short events, int timeoutMs, short* revents)
{
    pollfd entry = {fd, events, 0};
    int result;
    // Each repeat waits the full timeoutMs again.
    do {
        result = poll(&entry, 1, timeoutMs);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return -errno;
    if (revents != nullptr)
        *revents = entry.revents;
    return result > 0 ? 1 : 0;
}
