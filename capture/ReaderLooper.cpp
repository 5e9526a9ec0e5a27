#include "capture/ReaderLooper.h"

#include "capture/CaptureDefs.h"
#include "capture/PostMediaEvent.h"
#include "platform/app/BMessage.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BTimedEventQueue.h"

namespace {

// A read waits for a free buffer in steps of this length, so that it can give up when the
// node takes its buffers back.
constexpr bigtime_t kBufferWaitStep = 50000;

// A reply's big data word: its low 32 bits as the message layout has them (the frame of a
// chunk reply, the serial of a frame reply), the read's result in the high 32.
int64 BigData(int32 low, int32 result)
{
    return static_cast<int64>((static_cast<uint64>(static_cast<uint32>(result)) << 32)
                              | static_cast<uint32>(low));
}

}  // namespace

int32 ReaderLooper::ReplySerial(const media_timed_event* reply)
{
    if (static_cast<uint32>(reply->type) == evt_chunk_buffered)
        return reply->data;
    return MediaEventFrame(reply);
}

int32 ReaderLooper::ReplyFrame(const media_timed_event* reply)
{
    if (static_cast<uint32>(reply->type) == evt_chunk_buffered)
        return MediaEventFrame(reply);
    return reply->data;
}

int32 ReaderLooper::ReplyResult(const media_timed_event* reply)
{
    return static_cast<int32>(static_cast<uint64>(reply->bigdata) >> 32);
}

int32 ReaderLooper::FramesRead(ssize_t bytes, uint32 frameBytes)
{
    if (bytes < 0)
        return static_cast<int32>(bytes);
    return frameBytes > 0 ? static_cast<int32>(static_cast<size_t>(bytes) / frameBytes) : 0;
}

ReaderLooper::ReaderLooper(const char* name, int32 priority, int32 portCapacity)
    : RingFileLooper(name, priority, portCapacity, msg_set_reader_options, B_READ_ONLY)
{
}

ReaderLooper::~ReaderLooper() = default;

void ReaderLooper::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case msg_set_reader_buffers:
        SetReaderBuffers(message);
        break;
    case msg_read_chunk:
        ReadChunk(message);
        break;
    case msg_read_frame:
        ReadFrame(message);
        break;
    case msg_set_frame_count:
        SetFrameCount(message);
        break;
    case msg_release_reader_buffers:
        ReleaseReaderBuffers(message);
        break;
    default:
        RingFileLooper::MessageReceived(message);
        break;
    }
}

void ReaderLooper::SetReaderBuffers(BMessage* message)
{
    void* pointer = nullptr;
    capturePool = message->FindPointer(kHunkField, &pointer) == B_OK
        ? static_cast<Hunk*>(pointer) : nullptr;
    if (capturePool == nullptr)
        return;
    pointer = nullptr;
    bufferGroup = message->FindPointer(kBufferGroupField, &pointer) == B_OK
        ? static_cast<BBufferGroup*>(pointer) : nullptr;
}

void ReaderLooper::ReleaseReaderBuffers(BMessage* message)
{
    // Every request sent before this one has been answered or dropped; from here on the old
    // pool and group are not used by this thread, so their owner may free them.
    capturePool = nullptr;
    bufferGroup = nullptr;
    releasesHandled++;
    int32 port;
    if (message->FindInt32(kPortField, &port) == B_OK) {
        PostMediaEvent(port, evt_reader_buffers_released, nullptr,
                       message->FindInt32(kSerialField), 0, nullptr);
    }
    message->SendReply(msg_release_reader_buffers);
}

void ReaderLooper::SetFrameCount(BMessage* message)
{
    int32 count = 0;
    if (message->FindInt32(kFrameCountField, &count) != B_OK || count < 0)
        count = 0;
    frameCount = count;
}

void ReaderLooper::ReadChunk(BMessage* message)
{
    BFile* file = RingFile();
    if (file->InitCheck() != B_OK || frameCount == 0 || capturePool == nullptr)
        return;
    int32 frame;
    if (message->FindInt32(kRequestFrameField, &frame) != B_OK || frame < 0)
        return;
    void* chunk = capturePool->ConsumeChunk();
    if (chunk == nullptr)
        return;
    // Playback paces itself by the chunks, so even a chunk read short goes back to the node,
    // which shows only the frames the result counts.
    ssize_t bytes = file->ReadAt(capturePool->ChunkByte(frame % frameCount), chunk,
                                 capturePool->BytesPerChunk());
    int32 result = FramesRead(bytes, capturePool->BytesPerFrame());
    int32 serial = message->FindInt32(kSerialField);
    if (Reply(evt_chunk_buffered, chunk, serial, BigData(frame, result)) != B_OK)
        capturePool->RecycleChunk(chunk);  // nobody will hear of it: give it back at once
}

void ReaderLooper::ReadFrame(BMessage* message)
{
    BFile* file = RingFile();
    if (file->InitCheck() != B_OK || capturePool == nullptr || bufferGroup == nullptr)
        return;
    int32 slot;
    if (message->FindInt32(kRequestFrameField, &slot) != B_OK)
        return;
    uint32 bytesPerFrame = capturePool->BytesPerFrame();
    BBuffer* buffer = nullptr;
    while (buffer == nullptr && releasesAsked.load() == releasesHandled) {
        buffer = bufferGroup->RequestBuffer(bytesPerFrame, kBufferWaitStep);
        status_t why = bufferGroup->RequestError();
        if (buffer == nullptr && why != B_TIMED_OUT && why != B_WOULD_BLOCK)
            return;  // no buffer of the group is large enough: waiting would not help
    }
    if (buffer == nullptr)
        return;
    ssize_t bytes = file->ReadAt(static_cast<off_t>(slot) * bytesPerFrame, buffer->Data(),
                                 bytesPerFrame);
    int32 result = FramesRead(bytes, bytesPerFrame);
    if (result != 1) {
        // Whatever the buffer holds is not the slot: it never leaves the reader.
        buffer->Recycle();
        buffer = nullptr;
    }
    int32 serial = message->FindInt32(kSerialField);
    if (Reply(evt_frame_read, buffer, slot, BigData(serial, result)) != B_OK && buffer != nullptr)
        buffer->Recycle();
}
