#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/CaptureDefs.h"
#include "capture/Hunk.h"
#include "capture/WriterLooper.h"
#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/storage/entry_ref.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/EventPort.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Watchdog.h"

namespace {

constexpr int32 kBytesPerFrame = 64;
constexpr uint32 kChunkBytes = kBytesPerFrame * 15;

std::vector<uint8> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(in), {});
}

// A file of chunks chunks filled with 'x', standing for the frames of an earlier pass.
void MakeOldRing(const std::string& path, int32 chunks)
{
    std::ofstream create(path, std::ios::binary);
    create << std::string(static_cast<size_t>(chunks) * kChunkBytes, 'x');
}

// The value of every byte of each frame of the file: one entry per frame, -1 for a frame
// whose bytes differ.
std::vector<int32> FrameValues(const std::vector<uint8>& bytes)
{
    std::vector<int32> values;
    for (size_t at = 0; at + kBytesPerFrame <= bytes.size(); at += kBytesPerFrame) {
        int32 value = bytes[at];
        for (size_t i = at; i < at + kBytesPerFrame; i++)
            value = bytes[i] == bytes[at] ? value : -1;
        values.push_back(value);
    }
    return values;
}

class WriterLooperTest : public testing::Test {
protected:
    void SetUp() override
    {
        writer = new WriterLooper();
        writer->Run();
    }
    void TearDown() override
    {
        writer->Lock();
        writer->Quit();
    }

    // Returns once the writer has handled every message sent before.
    void Sync()
    {
        BMessage sync(msg_sync_disk_thread);
        BMessage reply;
        ASSERT_EQ(BMessenger(writer).SendMessage(&sync, &reply, Watchdog::kTimeout,
                                                 Watchdog::kTimeout), B_OK);
        ASSERT_EQ(reply.what, msg_sync_disk_thread);
    }

    void SetOptions(const std::string& path)
    {
        entry_ref ref;
        ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
        BMessage options(msg_set_writer_options);
        options.AddInt32(kPortField, events.Port());
        options.AddRef(kRefField, &ref);
        writer->PostMessage(&options);
    }

    // The reply port alone: the writer has no file.
    void SetPortOnly()
    {
        BMessage options(msg_set_writer_options);
        options.AddInt32(kPortField, events.Port());
        writer->PostMessage(&options);
    }

    // An empty ring file at path, the writer on it, and its pool of one chunk's frames.
    Hunk* NewRing(const std::string& path)
    {
        { std::ofstream create(path); }
        SetOptions(path);
        return SetBuffers(kBytesPerFrame, 1);
    }

    Hunk* SetBuffers(int32 bytesPerFrame, int32 generation)
    {
        BMessage buffers(msg_set_writer_buffers);
        buffers.AddInt32(kBytesPerFrameField, bytesPerFrame);
        buffers.AddInt32(kGenerationField, generation);
        writer->PostMessage(&buffers);
        media_timed_event event;
        if (!events.Next(&event) || event.type != static_cast<int32>(evt_writer_buffers_set))
            return nullptr;
        EXPECT_EQ(event.data, generation);
        return static_cast<Hunk*>(event.pointer);
    }

    // Fills the pool's next chunk with value and hands it to the writer, saying how many of
    // its frames are filled when filled is given; gives the reply.
    media_timed_event WriteChunk(Hunk* pool, uint8 value, std::optional<int32> filled = {})
    {
        void* chunk = pool->ConsumeChunk();
        EXPECT_NE(chunk, nullptr);
        memset(chunk, value, pool->BytesPerChunk());
        BMessage write(msg_write_chunk);
        write.AddPointer(kChunkField, chunk);
        if (filled.has_value())
            write.AddInt32(kChunkFramesField, *filled);
        writer->PostMessage(&write);
        media_timed_event event = {};
        EXPECT_TRUE(events.Next(&event));
        EXPECT_EQ(event.type, static_cast<int32>(evt_chunk_written));
        EXPECT_EQ(event.pointer, chunk);
        return event;
    }

    TempDirectory dir;
    EventPort events;
    WriterLooper* writer = nullptr;
};

TEST_F(WriterLooperTest, NewBuffersAreAnnouncedWithThreeChunksOfFifteenFrames)
{
    SetPortOnly();
    Hunk* pool = SetBuffers(kBytesPerFrame, 7);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->FramesPerChunk(), 15u);
    EXPECT_EQ(pool->BytesPerFrame(), static_cast<uint32>(kBytesPerFrame));
    EXPECT_EQ(pool->CountChunks(), 3);
}

TEST_F(WriterLooperTest, MissingOrNonPositiveFrameSizeLeavesNoPoolAndNoReply)
{
    SetPortOnly();
    for (int32 bytes : {0, -5}) {
        BMessage buffers(msg_set_writer_buffers);
        buffers.AddInt32(kBytesPerFrameField, bytes);
        writer->PostMessage(&buffers);
    }
    writer->PostMessage(msg_set_writer_buffers);
    Sync();
    EXPECT_EQ(events.Count(), 0);
}

TEST_F(WriterLooperTest, ChunksAreWrittenInOrderAndTheRewindGoesBackToTheStart)
{
    std::string path = dir.File("ring");
    Hunk* pool = NewRing(path);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(WriteChunk(pool, 1).data, B_OK);
    EXPECT_EQ(WriteChunk(pool, 2).data, B_OK);
    writer->PostMessage(msg_reset_writer);
    EXPECT_EQ(WriteChunk(pool, 3).data, B_OK);
    Sync();
    EXPECT_EQ(pool->CountChunks(), 3);  // every chunk came back

    std::vector<uint8> bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 2 * kChunkBytes);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[kChunkBytes - 1], 3);
    EXPECT_EQ(bytes[kChunkBytes], 2);
}

TEST_F(WriterLooperTest, LongerFileKeepsItsSizeAndTail)
{
    std::string path = dir.File("ring");
    {
        std::ofstream create(path, std::ios::binary);
        std::string old(3 * kChunkBytes, 'x');
        create << old;
    }
    SetOptions(path);
    Hunk* pool = SetBuffers(kBytesPerFrame, 1);
    ASSERT_NE(pool, nullptr);
    WriteChunk(pool, 9);
    Sync();
    std::vector<uint8> bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 3 * kChunkBytes);
    EXPECT_EQ(bytes[0], 9);
    EXPECT_EQ(bytes[kChunkBytes], 'x');
    EXPECT_EQ(bytes.back(), 'x');
}

struct FillCase {
    int32 filled;   // as the message says
    int32 written;  // frames that reach the file
};

class PartFilledChunkTest : public WriterLooperTest,
                            public testing::WithParamInterface<FillCase> {};

// Beyond its filled frames a chunk holds stale frames of its last use: they must not cover
// the older frames of the ring, and the next chunk follows right after the filled ones.
TEST_P(PartFilledChunkTest, WritesOnlyTheFilledFramesAndTheNextChunkFollowsThem)
{
    const FillCase c = GetParam();
    std::string path = dir.File("ring");
    MakeOldRing(path, 3);
    SetOptions(path);
    Hunk* pool = SetBuffers(kBytesPerFrame, 1);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(WriteChunk(pool, 1).data, B_OK);
    EXPECT_EQ(WriteChunk(pool, 2, c.filled).data, B_OK);
    Sync();
    std::vector<int32> expected(45, 'x');
    std::fill_n(expected.begin(), 15, 1);
    std::fill_n(expected.begin() + 15, c.written, 2);
    EXPECT_EQ(FrameValues(ReadFile(path)), expected);

    EXPECT_EQ(WriteChunk(pool, 3, 15).data, B_OK);
    Sync();
    std::fill_n(expected.begin() + 15 + c.written, 15, 3);
    EXPECT_EQ(FrameValues(ReadFile(path)), expected);
}

INSTANTIATE_TEST_SUITE_P(Fills, PartFilledChunkTest,
                         testing::Values(FillCase{5, 5}, FillCase{1, 1}, FillCase{14, 14},
                                         FillCase{15, 15}, FillCase{0, 0}, FillCase{-2, 0},
                                         FillCase{40, 15}));

TEST_F(WriterLooperTest, PartFilledChunkAtTheRingsEndAndTheRewindAfterIt)
{
    std::string path = dir.File("ring");
    Hunk* pool = NewRing(path);
    ASSERT_NE(pool, nullptr);
    // A ring of 20: a chunk of 15, then the last 5 slots, then slot 0 again.
    WriteChunk(pool, 1, 15);
    WriteChunk(pool, 2, 5);
    writer->PostMessage(msg_reset_writer);
    WriteChunk(pool, 3, 15);
    Sync();
    std::vector<int32> expected(20, 3);
    std::fill_n(expected.begin() + 15, 5, 2);
    EXPECT_EQ(FrameValues(ReadFile(path)), expected);
}

// The node hands the top chunk's frames over early, in batches, and then the chunk: every
// frame lands in its slot once, the next chunk follows the handed-over frames, and a rewind or
// new options in between forget the early ones (the chunk is filled again from its start).
struct EarlyCase {
    const char* name;
    std::vector<int32> early;  // the frames filled so far, at each early hand-over
    uint32 forget;             // 0, msg_reset_writer or msg_set_writer_options, after them
    int32 handed;              // the frames filled when the chunk is handed over
};

class EarlyFramesTest : public WriterLooperTest,
                        public testing::WithParamInterface<EarlyCase> {
protected:
    void PostFrames(uint32 what, void* chunk, int32 frames)
    {
        BMessage write(what);
        write.AddPointer(kChunkField, chunk);
        write.AddInt32(kChunkFramesField, frames);
        writer->PostMessage(&write);
    }
};

TEST_P(EarlyFramesTest, EveryFrameLandsInItsSlotAndTheNextChunkFollows)
{
    const EarlyCase& c = GetParam();
    std::string path = dir.File("ring");
    MakeOldRing(path, 3);
    SetOptions(path);
    Hunk* pool = SetBuffers(kBytesPerFrame, 1);
    ASSERT_NE(pool, nullptr);
    void* chunk = pool->ConsumeChunk();
    ASSERT_NE(chunk, nullptr);
    for (int32 i = 0; i < 15; i++)
        memset(pool->FrameAddress(chunk, i), 10 + i, kBytesPerFrame);
    for (int32 frames : c.early)
        PostFrames(msg_write_frames, chunk, frames);
    if (c.forget == msg_set_writer_options)
        SetOptions(path);
    else if (c.forget != 0)
        writer->PostMessage(c.forget);
    PostFrames(msg_write_chunk, chunk, c.handed);
    media_timed_event event;
    ASSERT_TRUE(events.Next(&event));
    EXPECT_EQ(event.type, static_cast<int32>(evt_chunk_written));
    EXPECT_EQ(event.pointer, chunk);
    EXPECT_EQ(event.data, B_OK);
    EXPECT_EQ(WriteChunk(pool, 3, 15).data, B_OK);
    Sync();
    EXPECT_EQ(pool->CountChunks(), 3);

    std::vector<int32> expected(45, 'x');
    for (int32 i = 0; i < c.handed; i++)
        expected[static_cast<size_t>(i)] = 10 + i;
    std::fill_n(expected.begin() + c.handed, 15, 3);
    EXPECT_EQ(FrameValues(ReadFile(path)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, EarlyFramesTest,
    testing::Values(EarlyCase{"SomeEarlyThenTheRest", {1, 3}, 0, 5},
                    EarlyCase{"AllEarly", {7, 15}, 0, 15},
                    EarlyCase{"EarlyBatchRepeated", {4, 4}, 0, 6},
                    EarlyCase{"RewindForgetsThem", {3}, msg_reset_writer, 2},
                    EarlyCase{"NewOptionsForgetThem", {9}, msg_set_writer_options, 4}),
    [](const testing::TestParamInfo<EarlyCase>& info) { return std::string(info.param.name); });

// An early write that fails is not lost: the chunk's reply carries its error.
TEST_F(EarlyFramesTest, FailedEarlyWriteIsReportedWithItsChunk)
{
    std::string path = dir.File("ring");
    Hunk* pool = NewRing(path);
    ASSERT_NE(pool, nullptr);
    void* chunk = pool->ConsumeChunk();
    ASSERT_NE(chunk, nullptr);
    memset(chunk, 1, pool->BytesPerChunk());
    {
        FileSizeLimit limit(2 * kBytesPerFrame);  // room for 2 of the 4 early frames
        ASSERT_TRUE(limit.Set());
        PostFrames(msg_write_frames, chunk, 4);
        Sync();
    }
    PostFrames(msg_write_chunk, chunk, 6);
    media_timed_event event;
    ASSERT_TRUE(events.Next(&event));
    EXPECT_EQ(event.pointer, chunk);
    EXPECT_NE(event.data, B_OK);
    EXPECT_EQ(WriteChunk(pool, 2, 15).data, B_OK);
    Sync();
    std::vector<int32> frames = FrameValues(ReadFile(path));
    ASSERT_EQ(frames.size(), 21u);
    EXPECT_EQ(frames[5], 1);
    EXPECT_EQ(frames[6], 2) << "the next chunk follows the six frames handed over";
}

// A write that fails part way must not move the chunks after it off their slots: each goes
// where the frames before it end, whatever became of them.
TEST_F(WriterLooperTest, ChunkAfterAFailedWriteStillLandsInItsSlots)
{
    std::string path = dir.File("ring");
    Hunk* pool = NewRing(path);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(WriteChunk(pool, 1).data, B_OK);
    {
        // Room for 5 frames of the second chunk only.
        FileSizeLimit limit(20 * kBytesPerFrame);
        ASSERT_TRUE(limit.Set());
        EXPECT_NE(WriteChunk(pool, 2).data, B_OK);
        EXPECT_NE(WriteChunk(pool, 3).data, B_OK);
        Sync();
    }
    EXPECT_EQ(WriteChunk(pool, 4).data, B_OK);
    Sync();
    std::vector<uint8> bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 60 * static_cast<size_t>(kBytesPerFrame));
    std::vector<int32> frames = FrameValues(bytes);
    EXPECT_EQ(frames[0], 1);
    EXPECT_EQ(frames[15], 2);
    EXPECT_EQ(frames[45], 4);
    EXPECT_EQ(frames[59], 4);
}

// A write that does not reach the disk must not pass as success: the reply carries the error,
// and the chunk still goes back to the pool.
TEST_F(WriterLooperTest, WriteErrorIsReportedAndTheChunkStillComesBack)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full to fill";
    SetOptions("/dev/full");
    Hunk* pool = SetBuffers(kBytesPerFrame, 1);
    ASSERT_NE(pool, nullptr);
    EXPECT_NE(WriteChunk(pool, 1).data, B_OK);
    Sync();
    EXPECT_EQ(pool->CountChunks(), 3);
}

TEST_F(WriterLooperTest, WithoutAFileTheChunkComesBackAndTheReplySaysSo)
{
    SetPortOnly();
    Hunk* pool = SetBuffers(kBytesPerFrame, 1);
    ASSERT_NE(pool, nullptr);
    EXPECT_NE(WriteChunk(pool, 1).data, B_OK);
    Sync();
    EXPECT_EQ(pool->CountChunks(), 3);
}

TEST_F(WriterLooperTest, OptionsNeverCreateNorTruncateTheFile)
{
    std::string missing = dir.File("missing");
    SetOptions(missing);
    Hunk* pool = SetBuffers(kBytesPerFrame, 1);
    ASSERT_NE(pool, nullptr);
    EXPECT_NE(WriteChunk(pool, 1).data, B_OK);
    EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

}  // namespace
