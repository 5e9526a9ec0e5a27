#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/CaptureDefs.h"
#include "capture/Hunk.h"
#include "capture/ReaderLooper.h"
#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/storage/entry_ref.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/EventPort.h"
#include "tests/support/Watchdog.h"

namespace {

constexpr int32 kBytesPerFrame = 32;

// A ring file whose slot k holds the byte k % 251 throughout.
void WriteRing(const std::string& path, int32 slots)
{
    std::ofstream out(path, std::ios::binary);
    for (int32 k = 0; k < slots; k++) {
        std::string frame(kBytesPerFrame, static_cast<char>(k % 251));
        out << frame;
    }
}

class ReaderLooperTest : public testing::Test {
protected:
    void SetUp() override
    {
        reader = new ReaderLooper();
        reader->Run();
        pool.Preallocate(3);
        path = dir.File("ring");
    }
    void TearDown() override
    {
        // The reader lets go of pool and group before they are destroyed with the fixture.
        Release();
        reader->Lock();
        reader->Quit();
    }

    void Send(BMessage* message) { ASSERT_EQ(reader->PostMessage(message), B_OK); }

    void Sync()
    {
        BMessage sync(msg_sync_disk_thread);
        BMessage reply;
        ASSERT_EQ(BMessenger(reader).SendMessage(&sync, &reply, Watchdog::kTimeout,
                                                 Watchdog::kTimeout), B_OK);
    }

    void Release()
    {
        reader->AbandonBufferWait();
        BMessage release(msg_release_reader_buffers);
        BMessage reply;
        ASSERT_EQ(BMessenger(reader).SendMessage(&release, &reply, Watchdog::kTimeout,
                                                 Watchdog::kTimeout), B_OK);
        EXPECT_EQ(reply.what, msg_release_reader_buffers);
    }

    void SetUpReader(int32 slots, int32 frameCount)
    {
        WriteRing(path, slots);
        entry_ref ref;
        ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
        BMessage options(msg_set_reader_options);
        options.AddInt32("Port", events.Port());
        options.AddRef("Ref", &ref);
        Send(&options);
        BMessage count(msg_set_frame_count);
        count.AddInt32("FrameCount", frameCount);
        Send(&count);
        BMessage buffers(msg_set_reader_buffers);
        buffers.AddPointer("Hunk", &pool);
        buffers.AddPointer("BufferGroup", &group);
        Send(&buffers);
    }

    void Request(uint32 what, int32 frame, int32 serial)
    {
        BMessage request(what);
        request.AddInt32("Frame", frame);
        request.AddInt32("Serial", serial);
        Send(&request);
    }

    TempDirectory dir;
    std::string path;
    EventPort events;
    Hunk pool{kBytesPerFrame, 5};
    BBufferGroup group{kBytesPerFrame, 2};
    ReaderLooper* reader = nullptr;
};

TEST_F(ReaderLooperTest, ChunkRequestReadsTheChunkOfTheSlotAndKeepsTheFrameNumber)
{
    SetUpReader(900, 900);
    Request(msg_read_chunk, 1803, 4);  // slot 3, in the chunk of slots 0 to 4
    media_timed_event event;
    ASSERT_TRUE(events.Next(&event));
    EXPECT_EQ(event.type, static_cast<int32>(evt_chunk_buffered));
    EXPECT_EQ(event.bigdata, 1803);
    EXPECT_EQ(event.data, 4);
    auto* chunk = static_cast<uint8*>(event.pointer);
    ASSERT_NE(chunk, nullptr);
    for (int32 i = 0; i < 5; i++)
        EXPECT_EQ(chunk[i * kBytesPerFrame], i) << "frame " << i;
    EXPECT_EQ(pool.CountChunks(), 2);
    pool.RecycleChunk(chunk);
}

TEST_F(ReaderLooperTest, FrameRequestReadsTheSlotIntoABuffer)
{
    SetUpReader(20, 900);
    for (int32 slot : {0, 13}) {
        Request(msg_read_frame, slot, 9);
        media_timed_event event;
        ASSERT_TRUE(events.Next(&event));
        EXPECT_EQ(event.type, static_cast<int32>(evt_frame_read));
        EXPECT_EQ(event.data, slot);
        EXPECT_EQ(event.bigdata, 9);
        auto* buffer = static_cast<BBuffer*>(event.pointer);
        ASSERT_NE(buffer, nullptr);
        const uint8* data = static_cast<const uint8*>(buffer->Data());
        EXPECT_EQ(data[0], slot);
        EXPECT_EQ(data[kBytesPerFrame - 1], slot);
        buffer->Recycle();
    }
}

TEST_F(ReaderLooperTest, ReadPastTheEndStillReplies)
{
    SetUpReader(10, 900);
    Request(msg_read_frame, 500, 1);
    media_timed_event event;
    ASSERT_TRUE(events.Next(&event));
    EXPECT_EQ(event.type, static_cast<int32>(evt_frame_read));
    static_cast<BBuffer*>(event.pointer)->Recycle();
    Request(msg_read_chunk, 500, 1);
    ASSERT_TRUE(events.Next(&event));
    EXPECT_EQ(event.type, static_cast<int32>(evt_chunk_buffered));
    pool.RecycleChunk(event.pointer);
}

TEST_F(ReaderLooperTest, UnanswerableRequestsEndSilently)
{
    SetUpReader(20, 900);
    Request(msg_read_chunk, -1, 1);      // negative frame
    reader->PostMessage(msg_read_chunk);  // no frame
    reader->PostMessage(msg_read_frame);  // no slot
    BMessage zero(msg_set_frame_count);
    zero.AddInt32("FrameCount", -4);      // taken as 0
    Send(&zero);
    Request(msg_read_chunk, 3, 1);
    Sync();
    EXPECT_EQ(events.Count(), 0);
    EXPECT_EQ(pool.CountChunks(), 3);
}

TEST_F(ReaderLooperTest, NoFreeChunkMeansNoReadAndNoReply)
{
    SetUpReader(20, 900);
    void* taken[3];
    for (void*& chunk : taken)
        chunk = pool.ConsumeChunk();
    Request(msg_read_chunk, 3, 1);
    Sync();
    EXPECT_EQ(events.Count(), 0);
    for (void* chunk : taken)
        pool.RecycleChunk(chunk);
}

// The node takes its buffers back while a read waits for a buffer that only the node would
// give back: the release must not wait for that buffer, and the read is dropped.
TEST_F(ReaderLooperTest, ReleaseEndsAReadWaitingForABuffer)
{
    SetUpReader(20, 900);
    BBuffer* held[2] = {group.RequestBuffer(kBytesPerFrame, 0),
                        group.RequestBuffer(kBytesPerFrame, 0)};
    ASSERT_NE(held[0], nullptr);
    ASSERT_NE(held[1], nullptr);
    Request(msg_read_frame, 1, 1);
    Release();
    Request(msg_read_frame, 2, 1);  // no buffers any more: dropped
    Sync();
    EXPECT_EQ(events.Count(), 0);
    held[0]->Recycle();
    held[1]->Recycle();
}

}  // namespace
