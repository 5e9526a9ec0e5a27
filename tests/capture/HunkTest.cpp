/*
 * Exercises a pool of equally sized chunks, each holding a fixed number of frames. The tests
 * follow a chunk from preallocation through being taken, recycled and taken again, and check what
 * an empty pool answers. A table covers the arithmetic that maps a frame number to its chunk and
 * byte offsets. A taken chunk belongs to its taker, who recycles it or frees it with DeleteChunk.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "capture/Hunk.h"

namespace {

TEST(HunkTest, EmptyPoolGivesNothing)
{
    Hunk pool(16, 5);
    uint8 frame[16] = {};
    EXPECT_EQ(pool.TopChunk(), nullptr);
    EXPECT_EQ(pool.ConsumeChunk(), nullptr);
    EXPECT_EQ(pool.CopyFrameToTop(0, frame), -1);
    EXPECT_EQ(pool.CountChunks(), 0);
}

TEST(HunkTest, PreallocateAndDeallocateCount)
{
    Hunk pool(16, 5);
    EXPECT_EQ(pool.Preallocate(3), 3u);
    void* top = pool.TopChunk();
    EXPECT_EQ(pool.Preallocate(3), 3u);
    // The argument is the total to reach, not a number to add: asking for 3 again, or for 2,
    // leaves three chunks.
    EXPECT_EQ(pool.Preallocate(2), 3u);
    EXPECT_EQ(pool.TopChunk(), top);
    EXPECT_EQ(pool.Deallocate(1), 1u);
    EXPECT_EQ(pool.TopChunk(), top);  // removed from the end
    EXPECT_EQ(pool.Deallocate(0), 0u);
    EXPECT_EQ(pool.TopChunk(), nullptr);
}

TEST(HunkTest, ChunksCirculateFirstInFirstOut)
{
    Hunk pool(8, 5);
    pool.Preallocate(3);
    void* one = pool.ConsumeChunk();
    void* two = pool.ConsumeChunk();
    void* three = pool.ConsumeChunk();
    pool.RecycleChunk(one);
    pool.RecycleChunk(two);
    pool.RecycleChunk(three);

    void* first = pool.ConsumeChunk();
    ASSERT_EQ(first, one);
    // A recycled chunk goes behind those still waiting, so the order is now two, three, one.
    pool.RecycleChunk(first);
    EXPECT_EQ(pool.ConsumeChunk(), two);
    EXPECT_EQ(pool.ConsumeChunk(), three);
    EXPECT_EQ(pool.ConsumeChunk(), one);
    // All three are out at this point, and the pool does not free chunks that are out.
    pool.RecycleChunk(one);
    pool.RecycleChunk(two);
    pool.RecycleChunk(three);
}

TEST(HunkTest, CopyFrameToTopFillsThePlaceOfTheIndex)
{
    Hunk pool(4, 3);
    pool.Preallocate(2);
    uint8* top = static_cast<uint8*>(pool.TopChunk());
    memset(top, 0, pool.BytesPerChunk());
    const uint8 frame[4] = {1, 2, 3, 4};
    // Frame 2 at 4 bytes per frame starts at byte 8; the zeroed bytes before it must stay
    // untouched.
    ASSERT_EQ(pool.CopyFrameToTop(2, frame), 0);
    EXPECT_EQ(memcmp(top + 8, frame, 4), 0);
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(top[7], 0);
    EXPECT_EQ(pool.FrameAddress(top, 2), top + 8);
}

struct ArithmeticCase {
    uint32 bytesPerFrame;
    uint32 framesPerChunk;
    int32 frame;
    uint32 frameOffset;  // FrameAddress minus the chunk
    // Offset of the chunk holding the frame, not of the frame itself.
    int64 chunkByte;
    int32 first;
    int32 last;
};

class HunkArithmeticTest : public testing::TestWithParam<ArithmeticCase> {};

TEST_P(HunkArithmeticTest, MapsFramesOntoChunksAndFileOffsets)
{
    const ArithmeticCase& c = GetParam();
    Hunk pool(c.bytesPerFrame, c.framesPerChunk);
    EXPECT_EQ(pool.BytesPerChunk(), c.bytesPerFrame * c.framesPerChunk);
    static uint8 chunk[1];
    EXPECT_EQ(static_cast<uint8*>(pool.FrameAddress(chunk, c.frame)) - chunk, c.frameOffset);
    EXPECT_EQ(pool.ChunkByte(c.frame), c.chunkByte);
    EXPECT_EQ(pool.FirstFrameInChunk(c.frame), c.first);
    EXPECT_EQ(pool.LastFrameInChunk(c.frame), c.last);
}

// Frame 7 with 5 frames per chunk is the third frame of chunk 1: 2 * 100 gives 200, and the chunk
// starts at 500. Frames 4 and 15 sit on either side of a chunk border.
INSTANTIATE_TEST_SUITE_P(
    Cases, HunkArithmeticTest,
    testing::Values(ArithmeticCase{100, 5, 7, 200, 500, 5, 9},
                    ArithmeticCase{100, 5, 0, 0, 0, 0, 4},
                    ArithmeticCase{100, 5, 4, 400, 0, 0, 4},
                    ArithmeticCase{100, 15, 15, 0, 1500, 15, 29},
                    // Past 32 bits: 999 chunks of 15 frames of 600 000 bytes.
                    ArithmeticCase{600000, 15, 14999, 14 * 600000, 8991000000LL, 14985, 14999}));

TEST(HunkTest, DestroyingThePoolLeavesTakenChunksToTheirTaker)
{
    auto* pool = new Hunk(32, 5);
    pool->Preallocate(3);
    void* taken = pool->ConsumeChunk();
    delete pool;
    // The taken chunk is still ours and can be freed without its pool.
    memset(taken, 0xab, 32 * 5);
    Hunk::DeleteChunk(taken);
}

}  // namespace
