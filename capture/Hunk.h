// A pool of fixed-size chunks, each holding a fixed number of frames back to back, with the
// arithmetic that maps a frame number onto a chunk, a place in a chunk and a ring-file offset.
//
// Chunks circulate first in, first out: ConsumeChunk takes the front (the top chunk),
// RecycleChunk appends at the back. Exactly one thread removes chunks from a pool; others only
// give them back. Preallocate, Deallocate and the destructor run while no other thread uses it.
#pragma once

#include "platform/kernel/OS.h"
#include "platform/support/BList.h"
#include "platform/support/SupportDefs.h"

class Hunk {
public:
    Hunk(uint32 bytesPerFrame, uint32 framesPerChunk);
    // Frees only the chunks in the free list; a chunk taken out is its taker's to give back.
    virtual ~Hunk();

    Hunk(const Hunk&) = delete;
    Hunk& operator=(const Hunk&) = delete;

    // A new chunk, not put in the list; null when memory is short.
    void* CreateChunk();
    // Frees one chunk. Static because it needs nothing of the pool: a chunk whose pool is gone
    // can still be freed.
    static void DeleteChunk(void* chunk);

    // Both give the number of chunks in the list afterwards.
    uint32 Preallocate(uint32 count);
    uint32 Deallocate(uint32 count);

    void* TopChunk();
    // Copies one frame into the top chunk at index (the caller keeps it below FramesPerChunk):
    // -1 without a top chunk, 0 otherwise.
    status_t CopyFrameToTop(int32 index, const void* frame);
    void* ConsumeChunk();
    void RecycleChunk(void* chunk);
    int32 CountChunks();

    void* FrameAddress(const void* chunk, int32 frame) const;
    int64 ChunkByte(int32 frame) const;
    int32 FirstFrameInChunk(int32 frame) const;
    int32 LastFrameInChunk(int32 frame) const;

    uint32 BytesPerChunk() const { return bytesPerChunk; }
    uint32 FramesPerChunk() const { return framesPerChunk; }
    uint32 BytesPerFrame() const { return bytesPerFrame; }

private:
    const uint32 bytesPerFrame;
    const uint32 framesPerChunk;
    const uint32 bytesPerChunk;

    // protected by lock (a semaphore used as a mutex)
    BList freeList;
    sem_id lock;
};
