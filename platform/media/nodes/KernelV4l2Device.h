// The V4L2 device calls as the kernel answers them.
#pragma once

#include "platform/media/nodes/V4l2Device.h"

// Holds no state: descriptors and mappings belong to the caller, who hands them back to Close and
// Unmap. Map alone reports failure as null.
class KernelV4l2Device : public V4l2Device {
public:
    int Open(const char* path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    void* Map(int fd, size_t length, off_t offset, int* error) override;
    int Unmap(void* address, size_t length) override;
    int Poll(int fd, short events, int timeoutMs, short* revents) override;
};
