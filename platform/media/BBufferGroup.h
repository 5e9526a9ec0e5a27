// A set of buffers that circulate between a producer and a consumer: RequestBuffer hands one
// out, BBuffer::Recycle brings it back. Any thread may request and recycle.
// The group's owner deletes it; the destructor first waits a bounded time for buffers that are
// still out (reclaiming them), so memory behind the buffers can be freed after the group.
#pragma once

#include <memory>

#include "platform/media/MediaDefs.h"

class BBuffer;
struct BufferGroupState;

class BBufferGroup {
public:
    // An empty group; buffers come from AddBuffer.
    BBufferGroup();
    // count buffers of size bytes each in one area the group makes (and frees) itself.
    BBufferGroup(size_t size, int32 count = 3, uint32 placement = B_ANY_ADDRESS,
                 uint32 lock = B_FULL_LOCK);
    ~BBufferGroup();

    BBufferGroup(const BBufferGroup&) = delete;
    BBufferGroup& operator=(const BBufferGroup&) = delete;

    status_t InitCheck() const { return initStatus; }

    // A new buffer over the memory the description names (buffer 0, an area, an offset and a
    // size inside it). B_BAD_VALUE when the area does not hold that memory.
    status_t AddBuffer(const buffer_clone_info& info, BBuffer** outBuffer = nullptr);

    // A free buffer of at least size bytes, waiting up to timeout microseconds (0: do not
    // wait; B_INFINITE_TIMEOUT: wait for one). Null when none came; RequestError says why
    // (B_TIMED_OUT, B_WOULD_BLOCK, or B_MEDIA_BAD_BUFFER when no buffer is that large).
    // The header comes reset: its size used is the size asked for, its start time 0.
    BBuffer* RequestBuffer(size_t size, bigtime_t timeout = B_INFINITE_TIMEOUT);
    status_t RequestError() const;

    status_t CountBuffers(int32* outCount) const;
    // The first bufferCount buffers, in the order they were added.
    status_t GetBufferList(int32 bufferCount, BBuffer** outBuffers) const;
    int32 CountFreeBuffers() const;

    // Waits until every buffer is back; B_TIMED_OUT when some are still out then.
    status_t ReclaimAllBuffers(bigtime_t timeout);

    // How long the destructor waits for buffers still out.
    static constexpr bigtime_t kReclaimTimeout = 1000000;

private:
    std::shared_ptr<BufferGroupState> state;
    status_t initStatus = B_OK;
    status_t lastRequestError = B_OK;  // protected by state->lock
};
