// A seekable byte stream in memory that grows as it is written.
#pragma once

#include <vector>

#include "platform/support/BDataIO.h"

class BMallocIO : public BPositionIO {
public:
    ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
    ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
    off_t Seek(off_t position, uint32 seekMode) override;
    off_t Position() const override { return position; }
    status_t SetSize(off_t size) override;

    const void* Buffer() const { return bytes.data(); }
    size_t BufferLength() const { return bytes.size(); }

private:
    std::vector<uint8> bytes;
    off_t position = 0;
};
