#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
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
#include "tests/support/Watchdog.h"

namespace {

constexpr int32 kBytesPerFrame = 64;
constexpr uint32 kChunkBytes = kBytesPerFrame * 15;

std::vector<uint8> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(in), {});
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

    // Fills the pool's next chunk with value and hands it to the writer; gives the reply.
    media_timed_event WriteChunk(Hunk* pool, uint8 value)
    {
        void* chunk = pool->ConsumeChunk();
        EXPECT_NE(chunk, nullptr);
        memset(chunk, value, pool->BytesPerChunk());
        BMessage write(msg_write_chunk);
        write.AddPointer(kChunkField, chunk);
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
    { std::ofstream create(path); }
    SetOptions(path);
    Hunk* pool = SetBuffers(kBytesPerFrame, 1);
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
