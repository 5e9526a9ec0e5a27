#include "capture/Hunk.h"

#include <cstring>
#include <new>

Hunk::Hunk(uint32 frameBytes, uint32 chunkFrames)
    : bytesPerFrame(frameBytes), framesPerChunk(chunkFrames),
      bytesPerChunk(frameBytes * chunkFrames), freeList(20), lock(create_sem(1, "Hunk.Lock"))
{
}

Hunk::~Hunk()
{
    Deallocate(0);
    delete_sem(lock);
}

void* Hunk::CreateChunk()
{
    size_t size = bytesPerChunk > 0 ? bytesPerChunk : 1;
    auto* chunk = new (std::nothrow) uint8[size];
    // Touch every page now, while the pool is made, so the first frames recorded do not pay
    // for the page faults of a fresh allocation.
    if (chunk != nullptr)
        memset(chunk, 0, size);
    return chunk;
}

void Hunk::DeleteChunk(void* chunk)
{
    delete[] static_cast<uint8*>(chunk);
}

uint32 Hunk::Preallocate(uint32 count)
{
    while (static_cast<uint32>(freeList.CountItems()) < count) {
        void* chunk = CreateChunk();
        if (chunk == nullptr)
            break;  // out of memory: the pool keeps what it could make
        freeList.AddItem(chunk);
    }
    return freeList.CountItems();
}

uint32 Hunk::Deallocate(uint32 count)
{
    while (static_cast<uint32>(freeList.CountItems()) > count)
        DeleteChunk(freeList.RemoveItem(freeList.CountItems() - 1));
    return freeList.CountItems();
}

void* Hunk::TopChunk()
{
    acquire_sem(lock);
    void* top = freeList.FirstItem();
    release_sem(lock);
    return top;
}

status_t Hunk::CopyFrameToTop(int32 index, const void* frame)
{
    // Only the removing thread (our caller) can take the top away, so copying outside the
    // lock is safe.
    void* top = TopChunk();
    if (top == nullptr)
        return -1;
    memcpy(static_cast<uint8*>(top) + static_cast<size_t>(index) * bytesPerFrame, frame,
           bytesPerFrame);
    return 0;
}

void* Hunk::ConsumeChunk()
{
    acquire_sem(lock);
    void* chunk = freeList.IsEmpty() ? nullptr : freeList.RemoveItem(static_cast<int32>(0));
    release_sem(lock);
    return chunk;
}

void Hunk::RecycleChunk(void* chunk)
{
    if (chunk == nullptr)
        return;
    acquire_sem(lock);
    freeList.AddItem(chunk);
    release_sem(lock);
}

int32 Hunk::CountChunks()
{
    acquire_sem(lock);
    int32 count = freeList.CountItems();
    release_sem(lock);
    return count;
}

void* Hunk::FrameAddress(const void* chunk, int32 frame) const
{
    size_t offset = static_cast<size_t>(static_cast<uint32>(frame) % framesPerChunk) * bytesPerFrame;
    return const_cast<uint8*>(static_cast<const uint8*>(chunk)) + offset;
}

int64 Hunk::ChunkByte(int32 frame) const
{
    return static_cast<int64>(static_cast<uint32>(frame) / framesPerChunk) * bytesPerChunk;
}

int32 Hunk::FirstFrameInChunk(int32 frame) const
{
    return static_cast<int32>(framesPerChunk * (static_cast<uint32>(frame) / framesPerChunk));
}

int32 Hunk::LastFrameInChunk(int32 frame) const
{
    return FirstFrameInChunk(frame) + static_cast<int32>(framesPerChunk) - 1;
}
