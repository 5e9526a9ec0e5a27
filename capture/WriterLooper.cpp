#include "capture/WriterLooper.h"

#include <algorithm>

#include "capture/CaptureDefs.h"
#include "platform/app/BMessage.h"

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
        RingFileLooper::MessageReceived(message);
        break;
    case msg_set_writer_buffers:
        SetWriterBuffers(message);
        break;
    case msg_write_chunk:
        WriteChunk(message);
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

void WriterLooper::WriteChunk(BMessage* message)
{
    void* chunk;
    if (message->FindPointer(kChunkField, &chunk) != B_OK || chunk == nullptr)
        return;
    BFile* file = RingFile();
    status_t status = B_OK;
    if (file->InitCheck() != B_OK) {
        status = B_FILE_ERROR;
    } else if (writerPool != nullptr) {
        size_t bytes = FilledBytes(message);
        writesBegun.fetch_add(1);
        ssize_t written = file->WriteAt(writePosition, chunk, bytes);
        writesEnded.fetch_add(1);
        writePosition += static_cast<off_t>(bytes);
        if (written < 0)
            status = static_cast<status_t>(written);
        else if (static_cast<size_t>(written) < bytes)
            status = B_DEVICE_FULL;  // a short write: the disk filled up part way
    }
    if (writerPool != nullptr)
        writerPool->RecycleChunk(chunk);
    else
        Hunk::DeleteChunk(chunk);  // its pool is gone; nobody else would free it
    // The data word carries the write's status, so a failure does not pass as success.
    Reply(evt_chunk_written, chunk, status, 0);
}

void WriterLooper::ResetWriter(BMessage*)
{
    writePosition = 0;
}

size_t WriterLooper::FilledBytes(const BMessage* message) const
{
    // Beyond the filled frames a chunk holds what it held in its last use: writing it would
    // put stale frames over the oldest ones of the ring.
    int32 frames = static_cast<int32>(writerPool->FramesPerChunk());
    int32 filled;
    if (message->FindInt32(kChunkFramesField, &filled) == B_OK)
        frames = std::clamp(filled, 0, frames);
    return static_cast<size_t>(frames) * writerPool->BytesPerFrame();
}
