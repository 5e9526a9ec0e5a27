// The calls a V4L2 capture session makes to its device, and nothing else: open, close, the
// ioctls, mmap, munmap and poll. The kernel answers them in the program (KernelV4l2Device);
// tests answer them from a script, so the session and its node are tried without a camera.
// Every call reports failure as a negative errno value instead of through errno.
//
// Thread use: one session calls Open, Close, Ioctl, Map and Unmap from one thread at a time;
// Poll may run on another thread at the same time (and Ioctl may run while it waits).
#pragma once

#include <sys/types.h>

#include <cstddef>

class V4l2Device {
public:
    V4l2Device() = default;
    virtual ~V4l2Device();
    V4l2Device(const V4l2Device&) = delete;
    V4l2Device& operator=(const V4l2Device&) = delete;

    // A descriptor, or -errno.
    virtual int Open(const char* path, int flags) = 0;
    virtual int Close(int fd) = 0;
    // 0, or -errno.
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    // The mapped address, or null with *error set to errno.
    virtual void* Map(int fd, size_t length, off_t offset, int* error) = 0;
    virtual int Unmap(void* address, size_t length) = 0;
    // The ready events (POLLIN, POLLPRI, POLLERR) in *revents: 1 when any, 0 after timeoutMs
    // without any, or -errno.
    virtual int Poll(int fd, short events, int timeoutMs, short* revents) = 0;
};
