// One media buffer: a stretch of memory inside an area, with its header. Buffers belong to
// their group (BBufferGroup); whoever holds one gives it back with Recycle. Buffer ids are
// unique in the process and never reused.
#pragma once

#include <memory>

#include "platform/media/MediaDefs.h"

struct BufferGroupState;

class BBuffer {
public:
    void* Data() const { return data; }
    size_t Size() const { return size; }
    size_t SizeAvailable() const { return size; }
    size_t SizeUsed() const { return header.size_used; }
    void SetSizeUsed(size_t used);  // clamped to Size()
    uint32 Flags() const { return flags; }
    media_header* Header() { return &header; }
    const media_header* Header() const { return &header; }
    media_buffer_id ID() const { return id; }
    area_id Area() const { return area; }
    size_t Offset() const { return offset; }

    // Gives the buffer back to its group, which may hand it out again at once. Recycling a
    // buffer twice is ignored. A buffer whose group is already deleted is destroyed.
    void Recycle();

    // The live buffer with this id, or null. For checking that an id received from another
    // thread still names the buffer it is said to be.
    static BBuffer* Find(media_buffer_id id);

private:
    friend class BBufferGroup;

    BBuffer(std::shared_ptr<BufferGroupState> group, void* data, size_t size, area_id area,
            size_t offset, uint32 flags);
    ~BBuffer();
    BBuffer(const BBuffer&) = delete;
    BBuffer& operator=(const BBuffer&) = delete;

    void ResetHeader(size_t requested);

    std::shared_ptr<BufferGroupState> group;
    void* data;
    size_t size;
    area_id area;
    size_t offset;
    uint32 flags;
    media_buffer_id id;
    bool handedOut = false;  // protected by the group's lock
    media_header header;     // the holder's
};
