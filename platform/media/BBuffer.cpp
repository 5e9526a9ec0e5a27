/*
 * Keeps a process-wide table of live buffers by id and returns buffers to their group. The
 * constructor enters a buffer in the table and the destructor takes it out, while Recycle, under
 * the group's lock, either puts it on the free list or destroys it if the group has gone.
 */
#include "platform/media/BBuffer.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/media/BufferGroupState.h"

namespace {

std::atomic<media_buffer_id> nextBufferId{1};

struct BufferTable {
    std::mutex lock;
    std::unordered_map<media_buffer_id, BBuffer*> buffers;  // protected by lock
};

BufferTable& Table()
{
    static BufferTable* table = new BufferTable();  // outlives every thread at exit
    return *table;
}

}  // namespace

BBuffer::BBuffer(std::shared_ptr<BufferGroupState> owner, void* bufferData, size_t bufferSize,
                 area_id bufferArea, size_t bufferOffset, uint32 bufferFlags)
    : group(std::move(owner)), data(bufferData), size(bufferSize), area(bufferArea),
      offset(bufferOffset), flags(bufferFlags), id(nextBufferId.fetch_add(1))
{
    ResetHeader(0);
    BufferTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    table.buffers.emplace(id, this);
}

BBuffer::~BBuffer()
{
    BufferTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    table.buffers.erase(id);
}

BBuffer* BBuffer::Find(media_buffer_id bufferId)
{
    BufferTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.buffers.find(bufferId);
    return it == table.buffers.end() ? nullptr : it->second;
}

void BBuffer::SetSizeUsed(size_t used)
{
    // With a size of 4096, a request for 5000 stores 4096.
    header.size_used = static_cast<uint32>(used < size ? used : size);
}

void BBuffer::ResetHeader(size_t requested)
{
    header = media_header();
    header.buffer = id;
    header.size_used = static_cast<uint32>(requested);
    header.owner = area;
    header.data_offset = static_cast<uint32>(offset);
}

void BBuffer::Recycle()
{
    std::shared_ptr<BufferGroupState> state = group;  // keeps the state while we use it
    std::unique_lock<std::mutex> guard(state->lock);
    // Also covers a buffer that was never requested, which is on the free list already; a second
    // entry there would give it two holders.
    if (!handedOut)
        return;
    handedOut = false;
    if (state->deleted) {
        // Unlocked first, so the destructor does not take the table's lock inside the group's.
        guard.unlock();
        delete this;
        return;
    }
    state->free.push_back(this);
    state->returned.notify_all();
}
