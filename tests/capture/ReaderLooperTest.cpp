#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/CaptureDefs.h"
#include "capture/Hunk.h"
#include "capture/ReaderLooper.h"
#include "capture/WriterLooper.h"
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
        if (followed != nullptr)
            reader->FollowWriter(followed);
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
        SetUpReaderOn(path, frameCount);
    }

    void SetUpReaderOn(const std::string& file, int32 frameCount)
    {
        entry_ref ref;
        ASSERT_EQ(get_ref_for_path(file.c_str(), &ref), B_OK);
        BMessage options(msg_set_reader_options);
        options.AddInt32(kPortField, events.Port());
        options.AddRef(kRefField, &ref);
        Send(&options);
        BMessage count(msg_set_frame_count);
        count.AddInt32(kFrameCountField, frameCount);
        Send(&count);
        BMessage buffers(msg_set_reader_buffers);
        buffers.AddPointer(kHunkField, &pool);
        buffers.AddPointer(kBufferGroupField, &group);
        Send(&buffers);
    }

    void Request(uint32 what, int32 frame, int32 serial)
    {
        BMessage request(what);
        request.AddInt32(kRequestFrameField, frame);
        request.AddInt32(kSerialField, serial);
        Send(&request);
    }

    TempDirectory dir;
    std::string path;
    EventPort events;
    Hunk pool{kBytesPerFrame, 5};
    BBufferGroup group{kBytesPerFrame, 2};
    ReaderLooper* reader = nullptr;
    WriterLooper* followed = nullptr;  // the writer the reader follows, if any
};

TEST_F(ReaderLooperTest, ChunkRequestReadsTheChunkOfTheSlotAndKeepsTheFrameNumber)
{
    SetUpReader(900, 900);
    Request(msg_read_chunk, 1803, 4);  // slot 3, in the chunk of slots 0 to 4
    media_timed_event event;
    ASSERT_TRUE(events.Next(&event));
    EXPECT_EQ(event.type, static_cast<int32>(evt_chunk_buffered));
    EXPECT_EQ(ReaderLooper::ReplyFrame(&event), 1803);
    EXPECT_EQ(event.data, 4);
    EXPECT_EQ(ReaderLooper::ReplySerial(&event), 4);
    EXPECT_EQ(ReaderLooper::ReplyResult(&event), 5) << "five whole frames";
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
        EXPECT_EQ(ReaderLooper::ReplyFrame(&event), slot);
        EXPECT_EQ(ReaderLooper::ReplySerial(&event), 9);
        EXPECT_EQ(ReaderLooper::ReplyResult(&event), 1);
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
    EXPECT_EQ(event.pointer, nullptr) << "no buffer passes for the slot";
    EXPECT_EQ(ReaderLooper::ReplyResult(&event), 0);
    Request(msg_read_chunk, 500, 1);
    ASSERT_TRUE(events.Next(&event));
    EXPECT_EQ(event.type, static_cast<int32>(evt_chunk_buffered));
    EXPECT_EQ(ReaderLooper::ReplyResult(&event), 0);
    pool.RecycleChunk(event.pointer);
}

// A read that gives less than it was asked for, or fails, says so in its reply: a frame
// read gives no buffer back (its buffer returns to the group), a chunk read the count of
// whole frames at its start.
struct ShortReadCase {
    const char* name;
    const char* file;      // null: a ring of `slots` slots and `extraBytes` more
    int32 slots;
    int32 extraBytes;
    int32 truncateTo;      // slots left once the reader has opened the file; -1 to keep it
    uint32 what;
    int32 frame;
    int32 result;
};

class ReaderShortReadTest : public ReaderLooperTest,
                            public testing::WithParamInterface<ShortReadCase> {};

TEST_P(ReaderShortReadTest, ReplyCarriesWhatTheReadGave)
{
    const ShortReadCase& c = GetParam();
    if (c.file != nullptr) {
        SetUpReaderOn(c.file, 900);
    } else {
        WriteRing(path, c.slots);
        if (c.extraBytes > 0) {
            std::ofstream out(path, std::ios::binary | std::ios::app);
            out << std::string(c.extraBytes, 'x');
        }
        SetUpReaderOn(path, 900);
    }
    if (c.truncateTo >= 0) {
        Sync();  // the reader has the file open
        std::filesystem::resize_file(path, static_cast<uintmax_t>(c.truncateTo) * kBytesPerFrame);
    }
    Request(c.what, c.frame, 6);
    media_timed_event event;
    ASSERT_TRUE(events.Next(&event));
    EXPECT_EQ(event.type, static_cast<int32>(c.what == msg_read_frame ? evt_frame_read
                                                                       : evt_chunk_buffered));
    EXPECT_EQ(ReaderLooper::ReplyFrame(&event), c.frame);
    EXPECT_EQ(ReaderLooper::ReplySerial(&event), 6);
    EXPECT_EQ(ReaderLooper::ReplyResult(&event), c.result);
    if (c.what == msg_read_frame && c.result == 1) {
        auto* buffer = static_cast<BBuffer*>(event.pointer);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(static_cast<const uint8*>(buffer->Data())[0], c.frame);
        buffer->Recycle();
        return;
    }
    if (c.what == msg_read_frame) {
        EXPECT_EQ(event.pointer, nullptr);
        EXPECT_EQ(group.CountFreeBuffers(), 2) << "the buffer went back to the group";
        return;
    }
    auto* chunk = static_cast<uint8*>(event.pointer);
    ASSERT_NE(chunk, nullptr);
    int32 first = (c.frame / 5) * 5;
    for (int32 i = 0; i < c.result; i++)
        EXPECT_EQ(chunk[i * kBytesPerFrame], first + i) << "frame " << i;
    pool.RecycleChunk(chunk);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ReaderShortReadTest,
    testing::Values(
        ShortReadCase{"FramePastTheEnd", nullptr, 10, 0, -1, msg_read_frame, 500, 0},
        ShortReadCase{"FrameAcrossTheEnd", nullptr, 10, kBytesPerFrame / 2, -1, msg_read_frame,
                      10, 0},
        ShortReadCase{"FrameTruncatedAway", nullptr, 20, 0, 3, msg_read_frame, 5, 0},
        ShortReadCase{"FrameLeftByTheTruncation", nullptr, 20, 0, 3, msg_read_frame, 2, 1},
        // Our own memory as a file: a read this far below the lowest mapping fails (EIO).
        ShortReadCase{"FrameUnreadable", "/proc/self/mem", 0, 0, -1, msg_read_frame, 7,
                      B_IO_ERROR},
        ShortReadCase{"ChunkAcrossTheEnd", nullptr, 7, 0, -1, msg_read_chunk, 5, 2},
        ShortReadCase{"ChunkTruncatedAway", nullptr, 20, 0, 3, msg_read_chunk, 5, 0},
        ShortReadCase{"ChunkUnreadable", "/proc/self/mem", 0, 0, -1, msg_read_chunk, 7,
                      B_IO_ERROR}),
    [](const testing::TestParamInfo<ShortReadCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(ReaderLooperTest, UnanswerableRequestsEndSilently)
{
    SetUpReader(20, 900);
    Request(msg_read_chunk, -1, 1);      // negative frame
    reader->PostMessage(msg_read_chunk);  // no frame
    reader->PostMessage(msg_read_frame);  // no slot
    BMessage zero(msg_set_frame_count);
    zero.AddInt32(kFrameCountField, -4);      // taken as 0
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

// Scrubbing steps through the ring while the writer may rewrite it: whatever the reader read
// ahead, every reply holds what the file holds for its slot when it is asked for, and the
// buffers go back to the group whenever the reader gives up what it read ahead.
class ReadAheadTest : public ReaderLooperTest {
protected:
    static constexpr uint8 kRewritten = 200;

    void SetUp() override
    {
        followed = new WriterLooper();
        followed->Run();
        ReaderLooperTest::SetUp();
        SetUpReader(20, 20);
        entry_ref ref;
        ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
        BMessage options(msg_set_writer_options);
        options.AddInt32(kPortField, events.Port());
        options.AddRef(kRefField, &ref);
        ASSERT_EQ(followed->PostMessage(&options), B_OK);
        BMessage buffers(msg_set_writer_buffers);
        buffers.AddInt32(kBytesPerFrameField, kBytesPerFrame);
        BMessage answer;
        ASSERT_EQ(BMessenger(followed).SendMessage(&buffers, &answer, Watchdog::kTimeout,
                                                   Watchdog::kTimeout), B_OK);
        void* hunk = nullptr;
        ASSERT_EQ(answer.FindPointer(kHunkField, &hunk), B_OK);
        writerPool = static_cast<Hunk*>(hunk);
    }
    void TearDown() override
    {
        ReaderLooperTest::TearDown();  // the reader goes before the writer it follows
        followed->Lock();
        followed->Quit();
    }

    // The stamp of the frame the reply to a request for slot carries; -1 without a frame.
    int32 ScrubTo(int32 slot)
    {
        Request(msg_read_frame, slot, 1);
        media_timed_event event;
        if (!events.Next(&event) || event.type != static_cast<int32>(evt_frame_read)
            || event.data != slot || event.pointer == nullptr)
            return -1;
        auto* buffer = static_cast<BBuffer*>(event.pointer);
        const auto* data = static_cast<const uint8*>(buffer->Data());
        int32 stamp = data[0];
        for (int32 i = 1; i < kBytesPerFrame; i++)
            stamp = data[i] == data[0] ? stamp : -1;
        buffer->Recycle();
        return stamp;
    }

    // Rewrites slots 0 to frames - 1 through the writer, as the node hands over a chunk.
    void Rewrite(int32 frames)
    {
        void* chunk = writerPool->ConsumeChunk();
        ASSERT_NE(chunk, nullptr);
        memset(chunk, kRewritten, static_cast<size_t>(frames) * kBytesPerFrame);
        followed->PostMessage(msg_reset_writer);
        BMessage write(msg_write_chunk);
        write.AddPointer(kChunkField, chunk);
        write.AddInt32(kChunkFramesField, frames);
        ASSERT_EQ(followed->PostMessage(&write), B_OK);
        media_timed_event event;
        ASSERT_TRUE(events.Next(&event));
        ASSERT_EQ(event.type, static_cast<int32>(evt_chunk_written));
        ASSERT_EQ(event.data, B_OK);
    }

    int32 FreeBuffersAfterSync()
    {
        Sync();
        return group.CountFreeBuffers();
    }

    Hunk* writerPool = nullptr;  // the writer's
};

TEST_F(ReadAheadTest, EveryStepHoldsItsSlotAcrossTheEndOfTheRing)
{
    // Down from slot 3 past slot 0 to 18, then up again past the end, in steps of one and two.
    const int32 steps[] = {3, 2, 1, 0, 19, 18, 17, 19, 1, 3, 5};
    for (int32 slot : steps)
        EXPECT_EQ(ScrubTo(slot), slot) << "slot " << slot;
}

TEST_F(ReadAheadTest, SlotRewrittenAfterItWasReadAheadIsReadAgain)
{
    ASSERT_EQ(ScrubTo(6), 6);
    ASSERT_EQ(ScrubTo(5), 5);  // shows the direction: slot 4 is read ahead
    // Its buffer taken, the frame (one piece) is read whole before the next message.
    ASSERT_TRUE(Watchdog::WaitUntil([&] { return group.CountFreeBuffers() == 1; }));
    Sync();
    Rewrite(5);  // slots 0 to 4
    EXPECT_EQ(ScrubTo(4), kRewritten);
    EXPECT_EQ(ScrubTo(3), kRewritten);
    EXPECT_EQ(ScrubTo(2), kRewritten);
}

// Whatever ends a scrub gives the buffer read ahead back: playback needs the group's buffers,
// and the node frees the group only once the reader has let go of it.
TEST_F(ReadAheadTest, FrameReadAheadGoesBackWhenTheScrubEnds)
{
    struct Ending {
        const char* name;
        std::function<void()> end;
    };
    const Ending endings[] = {
        {"a chunk read",
         [&] {
             Request(msg_read_chunk, 0, 1);
             media_timed_event event;
             ASSERT_TRUE(events.Next(&event));
             pool.RecycleChunk(event.pointer);
         }},
        {"a new frame count",
         [&] {
             BMessage count(msg_set_frame_count);
             count.AddInt32(kFrameCountField, 19);
             Send(&count);
         }},
        {"a release", [&] { Release(); }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        BMessage buffers(msg_set_reader_buffers);
        buffers.AddPointer(kHunkField, &pool);
        buffers.AddPointer(kBufferGroupField, &group);
        Send(&buffers);
        ASSERT_EQ(ScrubTo(10), 10);
        ASSERT_EQ(ScrubTo(11), 11);
        ending.end();
        EXPECT_EQ(FreeBuffersAfterSync(), 2);
    }
}

}  // namespace
