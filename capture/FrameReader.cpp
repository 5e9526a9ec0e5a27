#include "capture/FrameReader.h"

#include <cstring>

#include "capture/CaptureDefs.h"
#include "capture/CaptureNodeServices.h"
#include "capture/Hunk.h"
#include "capture/PostMediaEvent.h"
#include "capture/ReaderLooper.h"
#include "capture/RingRecorder.h"
#include "capture/StreamShore.h"
#include "display/MediaToolkit.h"
#include "platform/app/BMessage.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BTimedEventQueue.h"
#include "platform/support/BString.h"

namespace {

// A read-back frame is due this long after it is sent, so the display chain shows it at once.
constexpr bigtime_t kScrubLead = 10000;

}  // namespace

FrameReader::FrameReader(ReaderLooper* readerLooper, StreamShore* observerList,
                         CaptureNodeServices* services, media_type type,
                         RingRecorder* ringRecorder)
    : reader(readerLooper), recorder(ringRecorder), observers(observerList), node(services),
      nodeType(type)
{
}

FrameReader::~FrameReader() = default;

// #pragma mark - Reader buffers

status_t FrameReader::SetReaderBuffers(std::unique_ptr<ReadBackBuffers> newBuffers,
                                       const media_format& format)
{
    buffers = std::move(newBuffers);
    inputFormat = format;
    bufferSerial = NewSerial();
    if (reader == nullptr)
        return -1;
    BMessage message(msg_set_reader_buffers);
    message.AddPointer(kHunkField, CapturePool());
    message.AddPointer(kBufferGroupField, OutputGroup());
    return reader->PostMessage(&message);
}

void FrameReader::ReleaseReaderBuffers()
{
    if (buffers == nullptr)
        return;
    // Any reply still on its way refers to the old pool and group.
    bufferSerial = NewSerial();
    released.push_back({bufferSerial, std::move(buffers)});
    if (reader == nullptr)
        return;
    // A read waiting for one of the group's buffers gives up, so the reader gets to the
    // release even while every buffer is downstream.
    reader->AbandonBufferWait();
    BMessage release(msg_release_reader_buffers);
    release.AddInt32(kPortField, node->NodeControlPort());
    release.AddInt32(kSerialField, bufferSerial);
    reader->PostMessage(&release);
}

void FrameReader::ReaderBuffersReleased(const media_timed_event* event)
{
    // The reader handles its messages in order: letting go of one release's buffers, it has
    // let go of every older one's.
    int32 serial = event->data;
    while (!released.empty() && released.front().serial <= serial)
        released.erase(released.begin());
}

// #pragma mark - Requests

status_t FrameReader::ReadFrame(int32 slot)
{
    frameReadSerial = NewSerial();
    BMessage read(msg_read_frame);
    read.AddInt32(kRequestFrameField, slot);
    read.AddInt32(kSerialField, frameReadSerial);
    AddWritesToWaitFor(&read, slot, 1);
    return reader->PostMessage(&read);
}

status_t FrameReader::BufferFrame(int32 frame, int32 readSerial)
{
    BMessage read(msg_read_chunk);
    read.AddInt32(kRequestFrameField, frame);
    read.AddInt32(kSerialField, readSerial);
    AddWritesToWaitFor(&read, frame, kCaptureFramesPerChunk);
    return reader->PostMessage(&read);
}

void FrameReader::AddWritesToWaitFor(BMessage* read, int32 first, int32 count)
{
    // A slot recorded a moment ago may still be on its way to the file, which holds the
    // previous lap's frame there until then.
    int32 writes = recorder != nullptr ? recorder->WritesBeforeReading(first, count) : 0;
    if (writes != 0)
        read->AddInt32(kWritesField, writes);
}

// #pragma mark - Scrubbing and grabbing

bool FrameReader::FrameRead(const media_timed_event* event, int32 mode)
{
    auto* buffer = static_cast<BBuffer*>(event->pointer);
    int32 slot = ReaderLooper::ReplyFrame(event);
    int32 readSerial = ReaderLooper::ReplySerial(event);
    int32 result = ReaderLooper::ReplyResult(event);
    bool read = result == 1 && buffer != nullptr;
    if (result == 1 && buffer == nullptr)
        return false;  // a frame read without its frame: no reply of our reader
    // A reply read into a group deleted since goes back at once (recycling such a buffer
    // destroys it, and nothing else of the old group is touched), as does one nobody waits
    // for any more.
    bool awaited = !IsStale(readSerial) && OutputGroup() != nullptr
        && readSerial == frameReadSerial && (mode == mode_grab || mode == mode_scrub);
    if (!awaited) {
        if (buffer != nullptr)
            buffer->Recycle();
        return false;
    }
    if (!read) {
        // Neither shown nor grabbed: what the buffer would hold is not the slot. A scrub is
        // over all the same, and says so: the window sends its next one only after 'skbd'.
        if (buffer != nullptr)
            buffer->Recycle();
        grabDestination = nullptr;
        ReportReadFailure(slot, result);
        if (mode == mode_scrub)
            Notify(msg_scrub_complete, slot);
        return true;
    }
    if (recorder != nullptr && !recorder->IsSlotRecorded(slot)) {
        // Its write failed after the read was asked for: the file holds an older frame.
        buffer->Recycle();
        grabDestination = nullptr;
        SlotNotRecorded(mode == mode_grab ? msg_frame_grabbed : msg_scrub_complete, slot);
        return true;
    }
    if (mode == mode_grab) {
        GrabBuffer(buffer);
        SendScrubBufferDownstream(buffer, msg_frame_grabbed, slot);
    } else {
        SendScrubBufferDownstream(buffer, msg_scrub_complete, slot);
    }
    return true;
}

void FrameReader::ReportReadFailure(int32 slot, int32 result)
{
    BString text("can't read the ring buffer file: ");
    if (result < 0)
        text << strerror_status(result);
    else
        text << "it ends before slot " << slot;
    observers->UpdateObservers(msg_show_status, text.String());
}

void FrameReader::DiscardFrameRead(const media_timed_event* event)
{
    if (event->pointer != nullptr)
        static_cast<BBuffer*>(event->pointer)->Recycle();
}

int32 FrameReader::GrabFrame(const media_timed_event* event)
{
    grabDestination = event->pointer;
    ReadFrame(MediaEventFrame(event));
    return grabDestination != nullptr ? mode_grab : mode_scrub;
}

void FrameReader::CancelRead()
{
    grabDestination = nullptr;
}

status_t FrameReader::GrabBuffer(BBuffer* buffer)
{
    if (grabDestination == nullptr)
        return -1;
    memcpy(grabDestination, buffer->Data(),
           static_cast<size_t>(MediaToolkit::MediaFormatBytesPerFrame(inputFormat)));
    grabDestination = nullptr;
    return B_OK;
}

status_t FrameReader::SendScrubBufferDownstream(BBuffer* buffer, uint32 what, int32 slot)
{
    FixScrubBufferHeader(buffer->Header());
    if (node->SendDownstream(buffer) != B_OK) {
        buffer->Recycle();
        return -1;
    }
    Notify(what, slot);
    return B_OK;
}

void FrameReader::SlotNotRecorded(uint32 what, int32 slot)
{
    BMessage message(what);
    message.AddInt32(kSlotField, slot);
    message.AddBool(kNotRecordedField, true);
    observers->UpdateObservers(&message);
}

void FrameReader::Notify(uint32 what, int32 slot)
{
    BMessage message(what);
    message.AddInt32(kSlotField, slot);
    observers->UpdateObservers(&message);
}

status_t FrameReader::FixScrubBufferHeader(media_header* header)
{
    header->type = nodeType;
    header->start_time = node->PerformanceNow() + kScrubLead;
    if (nodeType == B_MEDIA_ENCODED_VIDEO) {
        header->size_used = static_cast<uint32>(inputFormat.u.encoded_video.frame_size);
        header->u.encoded_video.field_flags = B_MEDIA_KEY_FRAME;
        header->u.encoded_video.line_count =
            static_cast<uint16>(inputFormat.u.encoded_video.output.display.line_count);
    }
    return B_OK;
}
