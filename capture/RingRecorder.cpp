#include "capture/RingRecorder.h"

#include <cstring>
#include <string>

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
    // Without a usable file the frame would be lost while the head moved on as if it were
    // recorded.
    if (writerPool == nullptr || !ringReady)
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
    MarkSlots(captureHead, 1, true);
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
    BString refusal;
    if (count > frameCount && frameCount > 0 && ringReady
        && !ReserveRing(&ringFile, count, &refusal)) {
        // A ring that cannot fit is refused: the ring recorded so far stays as it is.
        refusal << ": frame count not changed";
        BMessage message(msg_frame_count_set);
        message.AddInt32(kFrameCountField, frameCount);
        message.AddString(kStatusTextField, refusal);
        observers->UpdateObservers(&message);
        return;
    }
    if (writerPool != nullptr && count < frameCount) {
        // The frames waiting in the top chunk go to their place before the ring starts over.
        WriteTopChunk();
        writer->PostMessage(msg_reset_writer);
        captureHead = 0;
    }
    frameCount = count;
    recordedSlots.resize(static_cast<size_t>(frameCount), false);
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
    // A smaller ring may fit where the larger one did not.
    if (!ringReady && ringFile.IsOpen())
        RetryRingFile();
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

namespace {

// The text for a name that cannot be opened, with the path it stands for.
BString OpenFailureText(status_t status, const char* name, const char* path)
{
    BString text;
    switch (status) {
    case B_BAD_VALUE:
        text = "bad file name: ";
        break;
    case B_ENTRY_NOT_FOUND:
        text = "couldn't create file: ";
        break;
    case B_PERMISSION_DENIED:
        text = "not permitted to create file: ";
        break;
    case B_BUSY:
        text = "ring buffer file in use by another Velmora: ";
        break;
    default:
        text = "problem creating file: ";
        break;
    }
    if (name[0] == '\0') {
        text << "(no name given)";
        return text;
    }
    text << name;
    if (path[0] != '\0' && strcmp(path, name) != 0)
        text << " (" << path << ")";
    if (status != B_BAD_VALUE && status != B_ENTRY_NOT_FOUND && status != B_PERMISSION_DENIED
        && status != B_BUSY)
        text << ": " << strerror_status(status);
    return text;
}

// name with "-k" before its extension: velmora.ring gives velmora-2.ring.
std::string SiblingName(const char* name, int32 k)
{
    std::string base(name);
    size_t slash = base.rfind('/');
    size_t dot = base.rfind('.');
    std::string suffix = "-" + std::to_string(k);
    if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash + 2))
        return base + suffix;
    return base.substr(0, dot) + suffix + base.substr(dot);
}

// How many files beside a busy one are tried before giving up.
constexpr int32 kOwnFileTries = 9;

}  // namespace

status_t RingRecorder::OpenRingFile(RingFile* into, const char* name, bool ownFileWhenBusy,
                                    BString* text)
{
    status_t status = into->Open(name);
    if (status == B_OK)
        return B_OK;
    *text = OpenFailureText(status, name, into->Path());
    if (status != B_BUSY || !ownFileWhenBusy)
        return status;
    BString busyPath(into->Path());
    for (int32 k = 2; k <= kOwnFileTries; k++) {
        std::string sibling = SiblingName(name, k);
        if (into->Open(sibling.c_str()) == B_OK) {
            *text = "ring buffer file in use by another Velmora: ";
            *text << busyPath << "; recording into " << into->Path();
            return B_OK;
        }
    }
    return B_BUSY;
}

void RingRecorder::SetDiskFile(const char* name, bool ownFileWhenBusy)
{
    if (name == nullptr)
        name = "";
    // The ring's own file again, however spelt: it is not opened twice (its lock would
    // refuse us), only started over.
    bool same = ringFile.IsOpen() && ringFile.IsSameFile(name);
    RingFile opened;
    BString note;
    if (!same) {
        status_t status = OpenRingFile(&opened, name, ownFileWhenBusy, &note);
        if (status != B_OK) {
            if (ringReady) {
                // The file in use stays in use.
                TellRingFile(note, true);
                return;
            }
            // The latest name is the one tried again; a file held but unusable goes.
            ringFile.Close();
            ownFileNote = "";
            NoteHeldPath();
            wantedName = name;
            wantedOwnFile = ownFileWhenBusy;
            ringProblem = note;
            TellRingFile(note, false);
            PlanRetry();
            return;
        }
    }
    bool ownFile = !same && note.Length() > 0;
    BString problem;
    bool fits = frameBytes <= 0
        || ReserveRing(same ? &ringFile : &opened, frameCount, &problem);
    if (!fits && ringReady && !same) {
        // A file too small for the ring is refused while the one in use stays.
        TellRingFile(problem, true);
        return;
    }
    // The frames of the top chunk belong in the old file; the writer takes its messages in
    // order, so they go there before it opens the new one.
    if (writerPool != nullptr)
        WriteTopChunk();
    if (!same) {
        ringFile.Swap(&opened);
        ownFileNote = ownFile ? note : BString();
        NoteHeldPath();
    }
    ringFileName = name;
    wantedName = name;
    wantedOwnFile = ownFileWhenBusy;
    entry_ref ref;
    BEntry(ringFile.Path()).GetRef(&ref);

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
    // What the file holds from before is not of this recording.
    recordedSlots.assign(static_cast<size_t>(frameCount), false);

    BString text;
    if (ownFile) {
        text = note;
    } else {
        text = "Ring Buffer: ";
        text << ringFile.Path();
    }
    ringReady = fits;
    ringProblem = ringReady ? BString() : problem;
    BMessage message(msg_ring_file_set);
    // A file of our own is not the one the settings name.
    if (!ownFile)
        message.AddString(kFilenameField, name);
    message.AddString(kRingPathField, ringFile.Path());
    message.AddString(kStatusTextField, ringReady ? text : problem);
    message.AddBool(kRecordingField, ringReady);
    observers->UpdateObservers(&message);
    if (!ringReady)
        PlanRetry();
}

bool RingRecorder::ReserveRing(RingFile* file, int32 count, BString* text)
{
    if (frameBytes <= 0 || count <= 0)
        return true;
    off_t bytes = static_cast<off_t>(count) * frameBytes;
    off_t room = 0;
    status_t status = file->Reserve(bytes, &room);
    if (status == B_OK)
        return true;
    if (status == B_DEVICE_FULL) {
        *text = "not enough disk space for a ring buffer of ";
        *text << count << " frames: it needs " << RingFile::SizeText(bytes) << ", "
              << RingFile::SizeText(room < 0 ? 0 : room) << " free for " << file->Path();
    } else {
        *text = "can't reserve the ring buffer file: ";
        *text << file->Path() << ": " << strerror_status(status);
    }
    return false;
}

void RingRecorder::RetryRingFile()
{
    retryPlanned = false;
    if (ringReady)
        return;
    BString text;
    if (!ringFile.IsOpen()) {
        RingFile opened;
        if (OpenRingFile(&opened, wantedName.String(), wantedOwnFile, &text) != B_OK) {
            StillNotRecording(text);
            return;
        }
        opened.Close();  // SetDiskFile opens it again and tells the observers
        BString name(wantedName);
        SetDiskFile(name.String(), wantedOwnFile);
        return;
    }
    if (!ReserveRing(&ringFile, frameCount, &text)) {
        StillNotRecording(text);
        return;
    }
    SetRingReady(true, nullptr);
}

void RingRecorder::TellRingFile(const BString& text, bool recording)
{
    BMessage message(msg_ring_file_set);
    message.AddString(kStatusTextField, text);
    message.AddBool(kRecordingField, recording);
    observers->UpdateObservers(&message);
}

void RingRecorder::StillNotRecording(const BString& text)
{
    // The same reason again is not news: a prompt open on the status line stays.
    if (text != ringProblem) {
        ringProblem = text;
        TellRingFile(text, false);
    }
    PlanRetry();
}

void RingRecorder::SetRingReady(bool ready, const char* text)
{
    ringReady = ready;
    ringProblem = ready ? "" : (text != nullptr ? text : "");
    BMessage message(msg_ring_file_set);
    message.AddString(kRingPathField, ringFile.Path());
    BString shown;
    if (ready) {
        shown = "Ring Buffer: ";
        shown << ringFile.Path();
    } else {
        shown = ringProblem;
    }
    message.AddString(kStatusTextField, shown);
    message.AddBool(kRecordingField, ready);
    observers->UpdateObservers(&message);
    if (!ready)
        PlanRetry();
}

void RingRecorder::PlanRetry()
{
    if (retryPlanned || node == nullptr || node->NodeRealTimeQueue() == nullptr)
        return;
    retryPlanned = true;
    // In real time: the node's time source may not run yet at set-up, or start from 0 later.
    media_timed_event retry(system_time() + kRingRetryInterval,
                            static_cast<int32>(evt_retry_ring_file));
    node->NodeRealTimeQueue()->AddEvent(retry);
}

void RingRecorder::SendRingState(BMessenger* observer)
{
    const BString& text = ringReady ? ownFileNote : ringProblem;
    if (text.Length() == 0)
        return;
    BMessage message(msg_ring_file_set);
    if (ringFile.IsOpen())
        message.AddString(kRingPathField, ringFile.Path());
    message.AddString(kStatusTextField, text);
    message.AddBool(kRecordingField, ringReady);
    observer->SendMessage(&message, static_cast<BHandler*>(nullptr), B_INFINITE_TIMEOUT);
}

std::string RingRecorder::RingFilePath() const
{
    std::lock_guard<std::mutex> guard(heldPathLock);
    return heldPath;
}

void RingRecorder::NoteHeldPath()
{
    std::lock_guard<std::mutex> guard(heldPathLock);
    heldPath = ringFile.IsOpen() ? ringFile.Path() : "";
}

bool RingRecorder::IsSlotRecorded(int32 slot) const
{
    return slot >= 0 && static_cast<size_t>(slot) < recordedSlots.size()
        && recordedSlots[static_cast<size_t>(slot)];
}

void RingRecorder::MarkSlots(int32 first, int32 count, bool recorded)
{
    for (int32 slot = first; slot < first + count; slot++) {
        if (slot >= 0 && static_cast<size_t>(slot) < recordedSlots.size())
            recordedSlots[static_cast<size_t>(slot)] = recorded;
    }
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
    // Frames of this size now: the whole ring's blocks are reserved for them.
    frameBytes = bytesPerFrame;
    if (ringFile.IsOpen()) {
        BString problem;
        bool fits = ReserveRing(&ringFile, frameCount, &problem);
        if (fits != ringReady || !fits)
            SetRingReady(fits, problem.String());
    }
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
        if (diskWriteFailing) {
            diskWriteFailing = false;
            BMessage message(msg_show_status);
            BString text("recording again, the ring buffer file is written: ");
            text << ringFile.Path();
            message.AddString(kStatusTextField, text);
            message.AddBool(kRecordingField, true);
            observers->UpdateObservers(&message);
        }
        observers->UpdateObservers(msg_chunk_written);
        return;
    }
    // The chunk's slots do not hold its frames: they are not read back as frames of this
    // recording. The writer carries where the chunk went and how many frames it had.
    int32 first = WriterLooper::ReplyFirstSlot(event);
    int32 frames = WriterLooper::ReplyFrames(event);
    MarkSlots(first, frames, false);
    // Recording goes on, each chunk trying again, but the user learns once per run of
    // failures that frames are not reaching the disk.
    if (diskWriteFailing)
        return;
    diskWriteFailing = true;
    BMessage message(msg_show_status);
    BString text("frames not saved, can't write the ring buffer file: ");
    text << strerror_status(status) << ": " << ringFile.Path();
    message.AddString(kStatusTextField, text);
    message.AddBool(kRecordingField, false);
    observers->UpdateObservers(&message);
}

void RingRecorder::WriterBuffersSet(const media_timed_event* event)
{
    if (event->data != writerGeneration || writerPool != nullptr)
        return;  // an older pool, which the writer has deleted since, or one taken already
    TakeWriterPool(static_cast<Hunk*>(event->pointer));
}

void RingRecorder::TakeWriterPool(Hunk* pool)
{
    // Frames recorded in another format are not frames of this one.
    recordedSlots.assign(static_cast<size_t>(frameCount), false);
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
