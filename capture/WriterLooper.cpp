#include "capture/WriterLooper.h"

#include <algorithm>
#include <chrono>

#include "capture/CaptureDefs.h"
#include "platform/app/BMessage.h"
#include "platform/media/BTimedEventQueue.h"

int32 WriterLooper::ReplyFirstSlot(const media_timed_event* reply)
{
    return static_cast<int32>(static_cast<uint32>(static_cast<uint64>(reply->bigdata)));
}

int32 WriterLooper::ReplyFrames(const media_timed_event* reply)
{
    return static_cast<int32>(static_cast<uint64>(reply->bigdata) >> 32);
}

WriterLooper::WriterLooper(const char* name, int32 priority, int32 portCapacity)
    : RingFileLooper(name, priority, portCapacity, msg_set_writer_options, B_WRITE_ONLY)
{
}

WriterLooper::~WriterLooper()
{
    delete writerPool;
}

void WriterLooper::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case msg_set_writer_options:
        writePosition = 0;  // a new file is written from its start
        ForgetEarlyFrames();
        RingFileLooper::MessageReceived(message);
        break;
    case msg_set_writer_buffers:
        ForgetEarlyFrames();
        SetWriterBuffers(message);
        break;
    case msg_write_frames:
        WriteFrames(message);
        WriteRequestHandled();
        break;
    case msg_write_chunk:
        WriteChunk(message);
        WriteRequestHandled();
        break;
    case msg_reset_writer:
        ResetWriter(message);
        break;
    case msg_set_frame_count:
        // The writer needs no frame count: the node rewinds it at every wrap.
        break;
    default:
        RingFileLooper::MessageReceived(message);
        break;
    }
}

int32 WriterLooper::WriteRequestsHandled() const
{
    std::lock_guard<std::mutex> guard(handledLock);
    return requestsHandled;
}

bool WriterLooper::WaitForWriteRequests(int32 count, bigtime_t timeout) const
{
    std::unique_lock<std::mutex> guard(handledLock);
    return handledChanged.wait_for(guard, std::chrono::microseconds(timeout),
                                   [&] { return requestsHandled - count >= 0; });
}

void WriterLooper::WriteRequestHandled()
{
    {
        std::lock_guard<std::mutex> guard(handledLock);
        requestsHandled++;
    }
    handledChanged.notify_all();
}

void WriterLooper::SetWriterBuffers(BMessage* message)
{
    // Every chunk posted before this request has been written and given back by now.
    delete writerPool;
    writerPool = nullptr;
    int32 bytesPerFrame;
    if (message->FindInt32(kBytesPerFrameField, &bytesPerFrame) != B_OK)
        return;
    if (bytesPerFrame > 0) {
        writerPool = new Hunk(static_cast<uint32>(bytesPerFrame), kWriterFramesPerChunk);
        if (writerPool->Preallocate(kWriterChunks) < kWriterChunks) {
            delete writerPool;  // out of memory: no pool, so the node records nothing
            writerPool = nullptr;
        }
    }
    // The node waits for the answer when it can; one that has stopped waiting learns of the
    // pool by an event, as before.
    if (message->IsSourceWaiting()) {
        BMessage answer(evt_writer_buffers_set);
        if (writerPool != nullptr)
            answer.AddPointer(kHunkField, writerPool);
        if (message->SendReply(&answer) == B_OK)
            return;
    }
    if (writerPool != nullptr)
        Reply(evt_writer_buffers_set, writerPool, message->FindInt32(kGenerationField), 0);
}

void WriterLooper::WriteFrames(BMessage* message)
{
    void* chunk;
    if (message->FindPointer(kChunkField, &chunk) != B_OK || chunk == nullptr)
        return;
    if (chunk != earlyChunk) {
        ForgetEarlyFrames();
        earlyChunk = chunk;
    }
    WriteFramesOf(chunk, FilledFrames(message));
}

void WriterLooper::WriteChunk(BMessage* message)
{
    void* chunk;
    if (message->FindPointer(kChunkField, &chunk) != B_OK || chunk == nullptr)
        return;
    if (chunk != earlyChunk)
        ForgetEarlyFrames();
    status_t status = B_OK;
    int32 frames = FilledFrames(message);
    int32 firstSlot = 0;
    if (writerPool != nullptr && writerPool->BytesPerFrame() > 0)
        firstSlot = static_cast<int32>(writePosition
                                       / static_cast<off_t>(writerPool->BytesPerFrame()));
    if (!WriteFramesOf(chunk, frames))
        status = B_FILE_ERROR;
    else
        status = earlyStatus;
    if (writerPool != nullptr) {
        // Where the next chunk goes: just after this one's frames, whatever became of their
        // writes, so that a failed or short write costs only its own frames their slots.
        writePosition += static_cast<off_t>(earlyFrames) * writerPool->BytesPerFrame();
    }
    ForgetEarlyFrames();
    if (writerPool != nullptr)
        writerPool->RecycleChunk(chunk);
    else
        Hunk::DeleteChunk(chunk);  // its pool is gone; nobody else would free it
    // The data word carries the write's status, so a failure does not pass as success.
    int64 where = static_cast<int64>((static_cast<uint64>(static_cast<uint32>(frames)) << 32)
                                     | static_cast<uint32>(firstSlot));
    Reply(evt_chunk_written, chunk, status, where);
}

bool WriterLooper::WriteFramesOf(void* chunk, int32 frames)
{
    BFile* file = RingFile();
    if (file->InitCheck() != B_OK)
        return false;
    if (writerPool == nullptr)
        return true;  // a chunk of a pool gone: nothing of it is written
    if (frames <= earlyFrames)
        return true;
    size_t bytesPerFrame = writerPool->BytesPerFrame();
    size_t from = static_cast<size_t>(earlyFrames) * bytesPerFrame;
    size_t bytes = static_cast<size_t>(frames - earlyFrames) * bytesPerFrame;
    writesBegun.fetch_add(1);
    ssize_t written = file->WriteAt(writePosition + static_cast<off_t>(from),
                                    static_cast<const uint8*>(chunk) + from, bytes);
    writesEnded.fetch_add(1);
    earlyFrames = frames;
    if (earlyStatus == B_OK) {
        if (written < 0)
            earlyStatus = static_cast<status_t>(written);
        else if (static_cast<size_t>(written) < bytes)
            earlyStatus = B_DEVICE_FULL;  // a short write: the disk filled up part way
    }
    return true;
}

void WriterLooper::ForgetEarlyFrames()
{
    earlyChunk = nullptr;
    earlyFrames = 0;
    earlyStatus = B_OK;
}

void WriterLooper::ResetWriter(BMessage*)
{
    writePosition = 0;
    ForgetEarlyFrames();
}

int32 WriterLooper::FilledFrames(const BMessage* message) const
{
    // Beyond the filled frames a chunk holds what it held in its last use: writing it would
    // put stale frames over the oldest ones of the ring.
    if (writerPool == nullptr)
        return 0;
    int32 frames = static_cast<int32>(writerPool->FramesPerChunk());
    int32 filled;
    if (message->FindInt32(kChunkFramesField, &filled) == B_OK)
        frames = std::clamp(filled, 0, frames);
    return frames;
}
