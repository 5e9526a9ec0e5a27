/*
 * Manages a pool of media buffers, cut from one area the group creates or added singly from
 * existing areas. The shared state lists all buffers and the free ones under one lock:
 * RequestBuffer takes a buffer off the free list, and BBuffer::Recycle puts it back and wakes
 * those waiting here. Each buffer also holds that state, so it outlives the group while buffers
 * are still out.
 */
#include "platform/media/BBufferGroup.h"

#include <chrono>

#include "platform/media/BBuffer.h"
#include "platform/media/BufferGroupState.h"

namespace {

// Buffers of a group's own area start on cache-line boundaries.
constexpr size_t kBufferAlignment = 64;

}  // namespace

BBufferGroup::BBufferGroup() : state(std::make_shared<BufferGroupState>()) {}

BBufferGroup::BBufferGroup(size_t size, int32 count, uint32 /*placement*/, uint32 lock)
    : state(std::make_shared<BufferGroupState>())
{
    if (size == 0 || count <= 0) {
        initStatus = B_BAD_VALUE;
        return;
    }
    // Rounds each buffer up to a multiple of 64 and the total up to whole pages: three buffers of
    // 100 bytes lie 128 apart, need 384 and get 4096 where a page is 4096 bytes.
    size_t stride = (size + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
    size_t total = stride * static_cast<size_t>(count);
    total = (total + B_PAGE_SIZE - 1) / B_PAGE_SIZE * B_PAGE_SIZE;
    void* address = nullptr;
    area_id area = create_area("buffer group", &address, B_ANY_ADDRESS, total, lock,
                               B_READ_AREA | B_WRITE_AREA);
    if (area < 0) {
        initStatus = area;
        return;
    }
    state->ownArea = area;
    for (int32 i = 0; i < count; i++) {
        buffer_clone_info info;
        info.area = area;
        info.offset = stride * static_cast<size_t>(i);
        info.size = size;
        status_t status = AddBuffer(info);
        if (status != B_OK) {
            // Buffers added before the failure stay in the group, and the destructor deals with
            // them.
            initStatus = status;
            return;
        }
    }
}

BBufferGroup::~BBufferGroup()
{
    // The result is not needed, since buffers that miss the time-out are provided for below.
    ReclaimAllBuffers(kReclaimTimeout);
    std::vector<BBuffer*> freeBuffers;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        // Setting the flag and emptying the free list under one lock settles who destroys each
        // buffer: this destructor those that were free, Recycle those that come back later.
        state->deleted = true;
        freeBuffers.swap(state->free);
        state->buffers.clear();
    }
    // Buffers still out are destroyed when their holder recycles them.
    for (BBuffer* buffer : freeBuffers)
        delete buffer;
}

status_t BBufferGroup::AddBuffer(const buffer_clone_info& info, BBuffer** outBuffer)
{
    if (outBuffer != nullptr)
        *outBuffer = nullptr;
    if (info.buffer != 0 || info.size == 0)
        return B_BAD_VALUE;
    area_info areaInfo;
    if (get_area_info(info.area, &areaInfo) != B_OK)
        return B_BAD_VALUE;
    // Subtracting avoids the overflow that offset plus size could cause, and the first test keeps
    // the subtraction from wrapping. In an area of 4096, offset 4000 leaves 96, so a size of 100
    // is refused.
    if (info.offset > areaInfo.size || info.size > areaInfo.size - info.offset)
        return B_BAD_VALUE;
    void* data = static_cast<uint8*>(areaInfo.address) + info.offset;
    BBuffer* buffer = new BBuffer(state, data, info.size, info.area, info.offset,
                                  static_cast<uint32>(info.flags));
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->buffers.push_back(buffer);
        state->free.push_back(buffer);
        // A new buffer can satisfy a waiting RequestBuffer just as a recycled one can.
        state->returned.notify_all();
    }
    if (outBuffer != nullptr)
        *outBuffer = buffer;
    return B_OK;
}

BBuffer* BBufferGroup::RequestBuffer(size_t size, bigtime_t timeout)
{
    std::unique_lock<std::mutex> guard(state->lock);
    bool anyLargeEnough = false;
    // Counts buffers that are out as well as free ones. If none is large enough, no recycling
    // could help, so the call fails at once even with an infinite time-out; an empty group ends
    // here too.
    for (BBuffer* buffer : state->buffers)
        anyLargeEnough = anyLargeEnough || buffer->Size() >= size;
    if (!anyLargeEnough) {
        lastRequestError = B_MEDIA_BAD_BUFFER;
        return nullptr;
    }
    // Takes the first free buffer that fits, not the closest in size. It must run with the lock
    // held.
    auto take = [&]() -> BBuffer* {
        for (auto it = state->free.begin(); it != state->free.end(); ++it) {
            if ((*it)->Size() >= size) {
                BBuffer* buffer = *it;
                state->free.erase(it);
                return buffer;
            }
        }
        return nullptr;
    };
    BBuffer* buffer = take();
    if (buffer == nullptr && timeout > 0) {
        if (timeout == B_INFINITE_TIMEOUT) {
            // The predicate itself takes the buffer, so no other thread can get it between the
            // wake-up and the removal.
            state->returned.wait(guard, [&] { return (buffer = take()) != nullptr; });
        } else {
            state->returned.wait_for(guard, std::chrono::microseconds(timeout),
                                     [&] { return (buffer = take()) != nullptr; });
        }
    }
    if (buffer == nullptr) {
        lastRequestError = timeout > 0 ? B_TIMED_OUT : B_WOULD_BLOCK;
        return nullptr;
    }
    // Without this mark Recycle would ignore the buffer and it would never return to the free
    // list.
    buffer->handedOut = true;
    buffer->ResetHeader(size);
    lastRequestError = B_OK;
    return buffer;
}

status_t BBufferGroup::RequestError() const
{
    std::lock_guard<std::mutex> guard(state->lock);
    return lastRequestError;
}

status_t BBufferGroup::CountBuffers(int32* outCount) const
{
    if (outCount == nullptr)
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> guard(state->lock);
    *outCount = static_cast<int32>(state->buffers.size());
    return B_OK;
}

status_t BBufferGroup::GetBufferList(int32 bufferCount, BBuffer** outBuffers) const
{
    if (outBuffers == nullptr || bufferCount < 0)
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> guard(state->lock);
    // Asking for too many fails before anything is written; asking for fewer gives the first ones
    // added, whether free or handed out.
    if (static_cast<size_t>(bufferCount) > state->buffers.size())
        return B_BAD_VALUE;
    for (int32 i = 0; i < bufferCount; i++)
        outBuffers[i] = state->buffers[static_cast<size_t>(i)];
    return B_OK;
}

int32 BBufferGroup::CountFreeBuffers() const
{
    std::lock_guard<std::mutex> guard(state->lock);
    return static_cast<int32>(state->free.size());
}

status_t BBufferGroup::ReclaimAllBuffers(bigtime_t timeout)
{
    std::unique_lock<std::mutex> guard(state->lock);
    // Comparing sizes is enough because a buffer is on the free list at most once. An empty group
    // counts as all back.
    auto allBack = [&] { return state->free.size() == state->buffers.size(); };
    if (timeout == B_INFINITE_TIMEOUT) {
        state->returned.wait(guard, allBack);
        return B_OK;
    }
    if (timeout <= 0)
        return allBack() ? B_OK : B_WOULD_BLOCK;
    return state->returned.wait_for(guard, std::chrono::microseconds(timeout), allBack)
               ? B_OK
               : B_TIMED_OUT;
}
