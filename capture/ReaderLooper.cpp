#include "capture/ReaderLooper.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>

#include "capture/CaptureDefs.h"
#include "capture/PostMediaEvent.h"
#include "capture/WriterLooper.h"
#include "platform/app/BMessage.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BTimedEventQueue.h"

namespace {

// A read waits for a free buffer in steps of this length, so that it can give up when the
// node takes its buffers back.
constexpr bigtime_t kBufferWaitStep = 50000;

// Two requests at most this many slots apart show a scrub's direction; farther ones are
// jumps, after which nothing is read ahead.
constexpr int32 kReadAheadMaxStep = 16;
// A read ahead goes in pieces of this size, so that a request arriving meanwhile waits for
// one piece at most.
constexpr size_t kReadAheadPiece = 1 << 20;
// How long a read waits for the writer to put the newest frames of its slots in the file.
constexpr bigtime_t kWriteWait = 1000000;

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
    case msg_set_reader_options:
        // Another file: what was read ahead is not of it.
        DropReadAhead();
        lastRequestSlot = -1;
        RingFileLooper::MessageReceived(message);
        break;
    case msg_set_reader_buffers:
        SetReaderBuffers(message);
        break;
    case msg_read_chunk:
        // Playback: its frames need the group's buffers.
        DropReadAhead();
        lastRequestSlot = -1;
        WaitForWrites(message);
        ReadChunk(message);
        break;
    case msg_read_frame:
        WaitForWrites(message);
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
    DropReadAhead();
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
    DropReadAhead();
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
    DropReadAhead();
    lastRequestSlot = -1;
    frameCount = count;
}

void ReaderLooper::WaitForWrites(const BMessage* message)
{
    int32 writes;
    // Bounded: a writer stuck on the disk must not hold the reader for good.
    if (writer != nullptr && message->FindInt32(kWritesField, &writes) == B_OK)
        writer->WaitForWriteRequests(writes, kWriteWait);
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
    int32 step = ScrubStep(slot);
    lastRequestSlot = slot;
    int32 serial = message->FindInt32(kSerialField);
    uint32 bytesPerFrame = capturePool->BytesPerFrame();
    BBuffer* buffer = TakeReadAhead(slot);
    if (buffer != nullptr) {
        if (Reply(evt_frame_read, buffer, slot, BigData(serial, 1)) != B_OK)
            buffer->Recycle();
        ReadAhead(slot, step);
        return;
    }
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
    if (Reply(evt_frame_read, buffer, slot, BigData(serial, result)) != B_OK && buffer != nullptr)
        buffer->Recycle();
    if (result == 1)
        ReadAhead(slot, step);
}

int32 ReaderLooper::ScrubStep(int32 slot) const
{
    if (lastRequestSlot < 0 || frameCount <= 0 || slot < 0 || slot >= frameCount
        || lastRequestSlot >= frameCount)
        return 0;
    int32 step = slot - lastRequestSlot;
    if (step > frameCount / 2)
        step -= frameCount;
    else if (step < -(frameCount / 2))
        step += frameCount;
    return std::abs(step) <= kReadAheadMaxStep ? step : 0;
}

BBuffer* ReaderLooper::TakeReadAhead(int32 slot)
{
    BBuffer* buffer = aheadBuffer;
    aheadBuffer = nullptr;
    if (buffer == nullptr)
        return nullptr;
    if (aheadSlot == slot && writer != nullptr && writer->WritesBegun() == aheadWrites) {
        // A read ahead stopped by this very request goes on where it stopped.
        size_t bytesPerFrame = capturePool->BytesPerFrame();
        off_t position = static_cast<off_t>(slot) * static_cast<off_t>(bytesPerFrame);
        size_t rest = bytesPerFrame - aheadBytes;
        if (rest == 0
            || (RingFile()->ReadAt(position + static_cast<off_t>(aheadBytes),
                                   static_cast<uint8*>(buffer->Data()) + aheadBytes, rest)
                    == static_cast<ssize_t>(rest)
                && writer->WritesBegun() == aheadWrites))
            return buffer;
    }
    buffer->Recycle();
    return nullptr;
}

void ReaderLooper::ReadAhead(int32 slot, int32 step)
{
    BFile* file = RingFile();
    if (step == 0 || writer == nullptr || frameCount <= 0 || bufferGroup == nullptr
        || capturePool == nullptr || file->InitCheck() != B_OK || ReadAheadInterrupted())
        return;
    int32 next = ((slot + step) % frameCount + frameCount) % frameCount;
    size_t bytesPerFrame = capturePool->BytesPerFrame();
    // A spare buffer only: a request must never wait for one that reading ahead holds.
    BBuffer* buffer = bufferGroup->RequestBuffer(bytesPerFrame, 0);
    if (buffer == nullptr)
        return;
    // Ended read before begun: a write that began in between shows as one not ended. While
    // one is under way, what the file holds is not settled.
    int32 ended = writer->WritesEnded();
    int32 begun = writer->WritesBegun();
    if (begun != ended) {
        buffer->Recycle();
        return;
    }
    off_t position = static_cast<off_t>(next) * static_cast<off_t>(bytesPerFrame);
    posix_fadvise(file->FileDescriptor(), position, static_cast<off_t>(bytesPerFrame),
                  POSIX_FADV_WILLNEED);
    // Stopped by a message, it keeps what it has read: should the message ask for this slot,
    // the rest is read then.
    auto* data = static_cast<uint8*>(buffer->Data());
    size_t done = 0;
    bool read = true;
    do {
        size_t piece = std::min(kReadAheadPiece, bytesPerFrame - done);
        read = file->ReadAt(position + static_cast<off_t>(done), data + done, piece)
            == static_cast<ssize_t>(piece);
        done += piece;
    } while (read && done < bytesPerFrame && !ReadAheadInterrupted());
    if (!read || writer->WritesBegun() != begun) {
        buffer->Recycle();
        return;
    }
    aheadBuffer = buffer;
    aheadSlot = next;
    aheadWrites = begun;
    aheadBytes = done;
}

void ReaderLooper::DropReadAhead()
{
    if (aheadBuffer != nullptr)
        aheadBuffer->Recycle();
    aheadBuffer = nullptr;
}

bool ReaderLooper::ReadAheadInterrupted() const
{
    return port_count(Port()) > 0 || releasesAsked.load() != releasesHandled;
}
