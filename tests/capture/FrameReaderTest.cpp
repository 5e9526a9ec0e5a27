#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "capture/CaptureDefs.h"
#include "capture/CaptureNodeServices.h"
#include "capture/FrameReader.h"
#include "capture/Hunk.h"
#include "capture/ReadBackBuffers.h"
#include "capture/ReaderLooper.h"
#include "capture/StreamShore.h"
#include "display/BitmapBufferList.h"
#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BTimedEventQueue.h"
#include "platform/storage/entry_ref.h"
#include "tests/support/CaptureTestNodes.h"
#include "tests/support/EventPort.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/Watchdog.h"

namespace {

using capture_test::kBytesPerFrame;

constexpr int32 kOutputBuffers = 5;

// The node as its frame reader sees it: replies come to an event port, nothing goes
// downstream.
class StandInNode : public CaptureNodeServices {
public:
    explicit StandInNode(port_id controlPort) : port(controlPort) {}

    bigtime_t PerformanceNow() override { return system_time(); }
    status_t SendDownstream(BBuffer*) override { return B_ERROR; }
    BTimedEventQueue* NodeEventQueue() override { return &queue; }
    BTimedEventQueue* NodeRealTimeQueue() override { return &queue; }
    port_id NodeControlPort() override { return port; }

private:
    port_id port;
    BTimedEventQueue queue;
};

class FrameReaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        path = dir.File("ring");
        std::ofstream(path, std::ios::binary) << std::string(10 * kBytesPerFrame, 'r');
        reader = new ReaderLooper();
        reader->Run();
        entry_ref ref;
        ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
        BMessage options(msg_set_reader_options);
        options.AddInt32(kPortField, events.Port());
        options.AddRef(kRefField, &ref);
        ASSERT_EQ(reader->PostMessage(&options), B_OK);
        BMessage count(msg_set_frame_count);
        count.AddInt32(kFrameCountField, 900);
        ASSERT_EQ(reader->PostMessage(&count), B_OK);
        frames = std::make_unique<FrameReader>(reader, &observers, &node, B_MEDIA_RAW_VIDEO,
                                               nullptr);
    }

    void TearDown() override
    {
        // As the node does: the reader thread ends before the frame reader goes.
        if (reader->Lock())
            reader->Quit();
        frames.reset();
    }

    void NewBuffers()
    {
        frames->SetReaderBuffers(std::make_unique<ReadBackBuffers>(format, true, &bitmaps),
                                 format);
    }

    // Returns once the reader has handled every message sent before.
    void SyncReader()
    {
        BMessage sync(msg_sync_disk_thread);
        BMessage reply;
        ASSERT_EQ(BMessenger(reader).SendMessage(&sync, &reply, Watchdog::kTimeout,
                                                 Watchdog::kTimeout),
                  B_OK);
    }

    TempDirectory dir;
    std::string path;
    EventPort events;
    StandInNode node{events.Port()};
    StreamShore observers;
    BitmapBufferList bitmaps;  // one record per bitmap buffer of a living group
    media_format format = capture_test::RawFormat(30.0f);
    ReaderLooper* reader = nullptr;
    std::unique_ptr<FrameReader> frames;
};

// Taking the buffers back must not wait for a reader that is busy, nor free what it may still
// read into: the buffers live until the reader says it has let go of them, and that word
// frees no buffers handed to it later.
TEST_F(FrameReaderTest, BuffersTakenBackFromABusyReaderLiveUntilItLetsGo)
{
    NewBuffers();
    SyncReader();
    ASSERT_EQ(bitmaps.CountItems(), kOutputBuffers);

    ASSERT_TRUE(reader->Lock());  // the reader is busy: it handles nothing until unlocked
    ASSERT_EQ(frames->BufferFrame(0, frames->NewSerial()), B_OK);
    frames->ReleaseReaderBuffers();
    EXPECT_FALSE(frames->HasBuffers());
    EXPECT_EQ(bitmaps.CountItems(), kOutputBuffers) << "kept while the reader may use them";
    NewBuffers();  // a new connection's, as after a format change
    ASSERT_EQ(bitmaps.CountItems(), 2 * kOutputBuffers);
    reader->Unlock();

    // The reader reads the chunk asked before the release into a chunk of the old pool,
    // which still lives; the answer is stale, and the chunk is freed as playback frees one.
    media_timed_event reply;
    ASSERT_TRUE(events.Next(&reply));
    ASSERT_EQ(reply.type, static_cast<int32>(evt_chunk_buffered));
    ASSERT_NE(reply.pointer, nullptr);
    EXPECT_EQ(ReaderLooper::ReplyResult(&reply), kCaptureFramesPerChunk);
    EXPECT_TRUE(frames->IsStale(ReaderLooper::ReplySerial(&reply)));
    Hunk::DeleteChunk(reply.pointer);

    media_timed_event letGo;
    ASSERT_TRUE(events.Next(&letGo));
    ASSERT_EQ(letGo.type, static_cast<int32>(evt_reader_buffers_released));
    EXPECT_EQ(bitmaps.CountItems(), 2 * kOutputBuffers) << "nothing freed before the word";
    frames->ReaderBuffersReleased(&letGo);
    EXPECT_EQ(bitmaps.CountItems(), kOutputBuffers) << "the old group is freed, the new one not";

    // The new buffers serve the next read.
    ASSERT_EQ(frames->ReadFrame(4), B_OK);
    ASSERT_TRUE(events.Next(&reply));
    ASSERT_EQ(reply.type, static_cast<int32>(evt_frame_read));
    EXPECT_EQ(reply.data, 4);
    EXPECT_TRUE(frames->FrameRead(&reply, mode_scrub)) << "the read waited for";
}

}  // namespace
