#include "capture/RingRecorder.h"

#include "capture/CaptureDefs.h"
#include "capture/CaptureNodeServices.h"
#include "capture/Hunk.h"
#include "capture/PostMediaEvent.h"
#include "capture/ReaderLooper.h"
#include "capture/StreamShore.h"
#include "capture/WriterLooper.h"
#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BTimedEventQueue.h"
#include "platform/storage/BEntry.h"
#include "platform/storage/BFile.h"
#include "platform/storage/BPath.h"

namespace {

// The control thread must not block for long on the writer; this bounds the wait for it.
constexpr bigtime_t kDiskThreadWait = 10000000;
// The top chunk's frames go to the writer in batches of at least this size before the chunk
// is full, so that it writes them while they are still in the caches and the last chunk's
// write is done soon after its last frame.
constexpr size_t kEarlyWriteBytes = 4 << 20;

}  // namespace

RingRecorder::RingRecorder(WriterLooper* writerLooper, ReaderLooper* readerLooper,
                           StreamShore* observerList, CaptureNodeServices* services)
    : writer(writerLooper), reader(readerLooper), observers(observerList), node(services)
{
}

// #pragma mark - Live frames

void RingRecorder::Record(BBuffer* buffer)
{
    if (!recording || CaptureFrame(buffer) != B_OK)
        return;
    BMessage captured(msg_frame_captured);
    captured.AddInt32(kCaptureHeadField, captureHead);
    observers->UpdateObservers(&captured);
}

status_t RingRecorder::CaptureFrame(BBuffer* buffer)
{
    if (writerPool == nullptr)
        return -1;
    // A buffer smaller than a frame of the format would be read past its end.
    if (buffer->SizeAvailable() < writerPool->BytesPerFrame())
        return -1;
    if (captureHead >= frameCount) {
        if (WriteTopChunk() != B_OK)
            return -1;
        writer->PostMessage(msg_reset_writer);
        captureHead = 0;
    }
    if (topFill == static_cast<int32>(writerPool->FramesPerChunk()) && WriteTopChunk() != B_OK)
        return -1;
    if (writerPool->CopyFrameToTop(topFill, buffer->Data()) != B_OK)
        return -1;
    topFill++;
    captureHead++;
    if (static_cast<size_t>(topFill - topPosted) * writerPool->BytesPerFrame()
        >= kEarlyWriteBytes)
        PostWrite(msg_write_frames, writerPool->TopChunk());
    return B_OK;
}

void RingRecorder::SetCaptureOn(bool on)
{
    recording = on;
    BMessage message(msg_capture_on_off);
    message.AddBool(kCaptureOnField, on);
    observers->UpdateObservers(&message);
}

// #pragma mark - Geometry

void RingRecorder::SetFrameCount(int32 count)
{
    if (count < kMinRingFrames)
        count = kMinRingFrames;
    if (count > kMaxRingFrames)
        count = kMaxRingFrames;
    if (writerPool != nullptr && count < frameCount) {
        // The frames waiting in the top chunk go to their place before the ring starts over.
        WriteTopChunk();
        writer->PostMessage(msg_reset_writer);
        captureHead = 0;
    }
    frameCount = count;
    BMessage set(msg_set_frame_count);
    set.AddInt32(kFrameCountField, frameCount);
    writer->PostMessage(&set);
    reader->PostMessage(&set);

    BMessage message(msg_frame_count_set);
    message.AddInt32(kFrameCountField, frameCount);
    BString text("Frame Count: ");
    text << frameCount;
    message.AddString(kStatusTextField, text);
    observers->UpdateObservers(&message);
}

// #pragma mark - Ring file and writer

void RingRecorder::SetDiskFile(const media_timed_event* event)
{
    if (MediaEventTextCut(event)) {
        BString text("ring buffer file name too long (at most 63 characters): ");
        text << event->user_data;
        observers->UpdateObservers(msg_ring_file_set, text.String());
        return;
    }
    SetDiskFile(event->user_data);
}

void RingRecorder::SetDiskFile(const char* name)
{
    if (name == nullptr)
        name = "";
    status_t status;
    {
        BFile check(name, B_READ_WRITE | B_CREATE_FILE);
        status = check.InitCheck();
    }
    if (status != B_OK) {
        const char* reason;
        switch (status) {
        case B_BAD_VALUE:
            reason = "bad file name: ";
            break;
        case B_ENTRY_NOT_FOUND:
            reason = "couldn't create file: ";
            break;
        case B_PERMISSION_DENIED:
            reason = "not permitted to create file: ";
            break;
        default:
            reason = "problem creating file: ";
            break;
        }
        BString text(reason);
        text << name;
        observers->UpdateObservers(msg_ring_file_set, text.String());
        return;
    }
    // The frames of the top chunk belong in the old file; the writer takes its messages in
    // order, so they go there before it opens the new one.
    if (writerPool != nullptr)
        WriteTopChunk();
    ringFileName = name;
    BPath path;
    path.SetTo(name, nullptr, true);
    entry_ref ref;
    BEntry(path.Path()).GetRef(&ref);

    BMessage writerOptions(msg_set_writer_options);
    writerOptions.AddInt32(kPortField, node->NodeControlPort());
    writerOptions.AddRef(kRefField, &ref);
    writer->PostMessage(&writerOptions);
    BMessage readerOptions(writerOptions);
    readerOptions.what = msg_set_reader_options;
    reader->PostMessage(&readerOptions);

    topFill = 0;
    topPosted = 0;
    captureHead = 0;

    BMessage message(msg_ring_file_set);
    message.AddString(kFilenameField, name);
    BString text("Ring Buffer: ");
    text << path.Path();
    message.AddString(kStatusTextField, text);
    observers->UpdateObservers(&message);
}

status_t RingRecorder::SetDiskBuffers(int32 bytesPerFrame)
{
    if (writer == nullptr)
        return -1;
    // The writer is about to replace its pool; until it announces the new one nothing is
    // recorded, and an announcement of an older pool is ignored.
    writerPool = nullptr;
    writerGeneration++;
    BMessage buffers(msg_set_writer_buffers);
    buffers.AddInt32(kBytesPerFrameField, bytesPerFrame);
    buffers.AddInt32(kGenerationField, writerGeneration);
    // Waited for, so that the first frames after a connection find the pool made: the nodes
    // start right after connecting, sooner than a large pool is made. Should the writer not
    // answer in time, it announces the pool by an event instead.
    BMessage reply;
    status_t status = BMessenger(writer).SendMessage(&buffers, &reply, kDiskThreadWait,
                                                     kDiskThreadWait);
    void* pool = nullptr;
    if (status == B_OK && reply.what == evt_writer_buffers_set
        && reply.FindPointer(kHunkField, &pool) == B_OK && pool != nullptr)
        TakeWriterPool(static_cast<Hunk*>(pool));
    return status == B_TIMED_OUT ? B_OK : status;
}

status_t RingRecorder::WriteTopChunk()
{
    if (topFill == 0)
        return B_OK;
    void* chunk = writerPool != nullptr ? writerPool->ConsumeChunk() : nullptr;
    if (chunk == nullptr)
        return -1;
    PostWrite(msg_write_chunk, chunk);
    topFill = 0;
    topPosted = 0;
    return B_OK;
}

status_t RingRecorder::PostWrite(uint32 what, void* chunk)
{
    BMessage write(what);
    write.AddPointer(kChunkField, chunk);
    write.AddInt32(kChunkFramesField, topFill);
    status_t status = writer->PostMessage(&write);
    if (status != B_OK)
        return status;
    ForgetHandledWrites();
    // The top chunk ends at the capture head (at N when it is full at the ring's end).
    int32 chunkStart = captureHead - topFill;
    if (topFill > topPosted)
        pendingWrites.push_back({++writeRequests, chunkStart + topPosted, captureHead});
    else
        ++writeRequests;
    topPosted = topFill;
    return B_OK;
}

void RingRecorder::ForgetHandledWrites()
{
    if (pendingWrites.empty())
        return;
    int32 handled = writer->WriteRequestsHandled();
    while (!pendingWrites.empty() && handled - pendingWrites.front().request >= 0)
        pendingWrites.pop_front();
}

int32 RingRecorder::WritesBeforeReading(int32 first, int32 count)
{
    if (writer == nullptr)
        return 0;
    ForgetHandledWrites();
    int32 end = first + count;
    if (writerPool != nullptr && topFill > topPosted && first < captureHead
        && end > captureHead - topFill + topPosted)
        PostWrite(msg_write_frames, writerPool->TopChunk());
    int32 wanted = 0;
    for (const PendingWrite& pending : pendingWrites) {
        if (pending.first < end && first < pending.end)
            wanted = pending.request;
    }
    return wanted;
}

void RingRecorder::ChunkWrote(const media_timed_event* event)
{
    status_t status = event->data;
    if (status == B_OK) {
        diskWriteFailing = false;
        observers->UpdateObservers(msg_chunk_written);
        return;
    }
    // Recording goes on, but the user learns once per run of failures that frames are not
    // reaching the disk.
    if (diskWriteFailing)
        return;
    diskWriteFailing = true;
    BString text("frames not saved, can't write the ring buffer file: ");
    text << strerror_status(status);
    observers->UpdateObservers(msg_show_status, text.String());
}

void RingRecorder::WriterBuffersSet(const media_timed_event* event)
{
    if (event->data != writerGeneration || writerPool != nullptr)
        return;  // an older pool, which the writer has deleted since, or one taken already
    TakeWriterPool(static_cast<Hunk*>(event->pointer));
}

void RingRecorder::TakeWriterPool(Hunk* pool)
{
    writerPool = pool;
    topFill = 0;
    topPosted = 0;
    captureHead = 0;
    writer->PostMessage(msg_reset_writer);
}

void RingRecorder::SyncWriter()
{
    if (writer == nullptr)
        return;
    BMessage sync(msg_sync_disk_thread);
    BMessage reply;
    BMessenger(writer).SendMessage(&sync, &reply, kDiskThreadWait, kDiskThreadWait);
}
