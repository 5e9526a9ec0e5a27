#include "capture/CaptureFilter.h"

#include <cstdio>
#include <cstring>

#include "common/RawVideoSettings.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "capture/Hunk.h"
#include "capture/PostMediaEvent.h"
#include "capture/ReaderLooper.h"
#include "capture/WriterLooper.h"
#include "display/BitmapBufferList.h"
#include "display/MediaToolkit.h"
#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BTimeSource.h"
#include "platform/storage/BEntry.h"
#include "platform/storage/BFile.h"
#include "platform/storage/BPath.h"

namespace {

constexpr int32 kOutputBuffers = 5;
constexpr bigtime_t kScrubLead = 10000;
// One frame at 29.97 frames per second; playback always uses this spacing.
constexpr double kFrameDuration = 1000000.0 / 29.97;
constexpr const char kRawPattern[] = "**********";
constexpr const char kDefaultDVPattern[] = "-**-**-";
// A node's hooks must not block for long on a disk thread; this bounds the waits for them.
constexpr bigtime_t kDiskThreadWait = 10000000;

// The frame number of a timed event's big data word: its low 32 bits, signed.
int32 FrameOf(const media_timed_event* event)
{
    return static_cast<int32>(static_cast<uint32>(event->bigdata & 0xffffffff));
}

// Copies text into a field of size bytes, always terminated.
void CopyText(char* field, const char* text, size_t size)
{
    snprintf(field, size, "%s", text != nullptr ? text : "");
}

}  // namespace

CaptureFilter::CaptureFilter(const char* name, BMediaAddOn* nodeAddOn, uint32 id, media_type type,
                             BitmapBufferList* bitmapList, Settings* settingsStore)
    : BMediaNode(name), BBufferProducer(type), BBufferConsumer(type), BMediaEventLooper(),
      internalId(id), addOn(nodeAddOn), bitmaps(bitmapList), settings(settingsStore),
      nodeType(type), playQueue(20)
{
    SetEventLatency(0);
    SetPriority(B_DISPLAY_PRIORITY);
    writer = new WriterLooper("CaptureFilter.WriterLooper", 25, 100);
    writer->Run();
    reader = new ReaderLooper("CaptureFilter.ReaderLooper", 25, 100);
    reader->Run();
}

CaptureFilter::~CaptureFilter()
{
    if (outputConnected)
        Disconnect(output.source, output.destination);
    if (started)
        HandleStop(0);
    // Released while still connected: the input's buffers go as a disconnection would take
    // them, so the pool and group are not lost and the captured frames reach the file.
    if (capturePool != nullptr || outputGroup != nullptr)
        DeleteBuffers();
    // A quit drops what is queued: let the writer finish the chunks it was given first.
    SyncWriter();
    if (writer != nullptr && writer->Lock())
        writer->Quit();
    if (reader != nullptr && reader->Lock())
        reader->Quit();
    writer = nullptr;
    reader = nullptr;
    Quit();
}

// #pragma mark - Producer side

status_t CaptureFilter::FormatSuggestionRequested(media_type type, int32, media_format* format)
{
    if (format == nullptr)
        return B_BAD_VALUE;
    if (type != nodeType)
        return B_MEDIA_BAD_FORMAT;
    *format = output.format;
    return B_OK;
}

status_t CaptureFilter::FormatProposal(const media_source& source, media_format* format)
{
    if (format == nullptr)
        return B_BAD_VALUE;
    if (source != output.source)
        return B_MEDIA_BAD_SOURCE;
    bool compatible = format_is_compatible(*format, output.format);
    *format = output.format;
    return compatible ? B_OK : B_MEDIA_BAD_FORMAT;
}

status_t CaptureFilter::FormatChangeRequested(const media_source& source,
                                              const media_destination&, media_format*, int32*)
{
    return source == output.source ? B_OK : B_MEDIA_BAD_SOURCE;
}

status_t CaptureFilter::GetNextOutput(int32* cookie, media_output* outOutput)
{
    if (outOutput == nullptr || cookie == nullptr)
        return B_BAD_VALUE;
    if (*cookie != 0)
        return B_BAD_INDEX;
    *outOutput = output;
    (*cookie)++;
    return B_OK;
}

status_t CaptureFilter::DisposeOutputCookie(int32)
{
    return B_OK;
}

status_t CaptureFilter::SetBufferGroup(const media_source& source, BBufferGroup* group)
{
    if (source != output.source)
        return B_MEDIA_BAD_SOURCE;
    if (input.source == media_source::null)
        return B_OK;
    // Live buffers then come from the downstream consumer's group and pass on unchanged.
    int32 changeTag = 1;
    return SetOutputBuffersFor(input.source, input.destination, group, nullptr, &changeTag,
                               false);
}

status_t CaptureFilter::VideoClippingChanged(const media_source&, int16, int16*,
                                             const media_video_display_info&, int32*)
{
    return -1;
}

status_t CaptureFilter::GetLatency(bigtime_t* latency)
{
    if (latency == nullptr)
        return B_BAD_VALUE;
    *latency = EventLatency() + SchedulingLatency();
    return B_OK;
}

status_t CaptureFilter::PrepareToConnect(const media_source& source,
                                         const media_destination& destination,
                                         media_format* format, media_source* outSource,
                                         char* outName)
{
    if (outputConnected)
        return B_EALREADY;
    if (source != output.source)
        return B_MEDIA_BAD_SOURCE;
    if (output.destination != media_destination::null)
        return B_MEDIA_ALREADY_CONNECTED;
    if (format == nullptr)
        return B_BAD_VALUE;
    if (!format_is_compatible(*format, output.format)) {
        *format = output.format;
        return B_MEDIA_BAD_FORMAT;
    }
    if (CapturingRawVideo())
        MediaToolkit::FixRawVideoFormat(RawVideoSettings::Read(settings), format);
    if (outSource != nullptr)
        *outSource = output.source;
    if (outName != nullptr)
        CopyText(outName, output.name, B_MEDIA_NAME_LENGTH);
    output.destination = destination;
    return B_OK;
}

void CaptureFilter::Connect(status_t status, const media_source& source,
                            const media_destination& destination, const media_format& format,
                            char* ioName)
{
    if (outputConnected || source != output.source)
        return;
    if (status != B_OK || !format.Matches(&output.format)) {
        // A failed connection gives back the destination PrepareToConnect reserved, so the
        // output can be connected again.
        if (output.destination == destination)
            output.destination = media_destination::null;
        return;
    }
    output.destination = destination;
    if (ioName != nullptr)
        CopyText(ioName, output.name, B_MEDIA_NAME_LENGTH);
    bigtime_t latency = 0;
    media_node_id timeSource = -1;
    if (FindLatencyFor(output.destination, &latency, &timeSource) == B_OK)
        downstreamLatency = latency;
    SetEventLatency(downstreamLatency + processingLatency);
    outputConnected = true;
    outputEnabled = true;
}

void CaptureFilter::Disconnect(const media_source& source, const media_destination& destination)
{
    if (!outputConnected || source != output.source || destination != output.destination)
        return;
    output.destination = media_destination::null;
    outputConnected = false;
    outputEnabled = false;
}

void CaptureFilter::LateNoticeReceived(const media_source&, bigtime_t, bigtime_t) {}

void CaptureFilter::EnableOutput(const media_source& source, bool enabled, int32*)
{
    if (source == output.source)
        outputEnabled = enabled;
}

status_t CaptureFilter::SetPlayRate(int32, int32)
{
    return -1;
}

void CaptureFilter::AdditionalBufferRequested(const media_source&, media_buffer_id, bigtime_t,
                                              const void*)
{
}

void CaptureFilter::LatencyChanged(const media_source&, const media_destination&, bigtime_t,
                                   uint32)
{
}

// #pragma mark - Consumer side

status_t CaptureFilter::AcceptFormat(const media_destination& destination, media_format* format)
{
    if (destination != input.destination)
        return B_MEDIA_BAD_DESTINATION;
    if (format == nullptr)
        return B_BAD_VALUE;
    if (format->type == B_MEDIA_NO_TYPE)
        format->type = nodeType;
    return format->type == nodeType ? B_OK : B_MEDIA_BAD_FORMAT;
}

status_t CaptureFilter::GetNextInput(int32* cookie, media_input* outInput)
{
    if (cookie == nullptr || outInput == nullptr)
        return B_BAD_VALUE;
    if (*cookie > 0)
        return B_MEDIA_BAD_DESTINATION;
    input.node = Node();
    input.destination.id = *cookie;
    CopyText(input.name, "Video Consumer", B_MEDIA_NAME_LENGTH);
    *outInput = input;
    (*cookie)++;
    return B_OK;
}

void CaptureFilter::DisposeInputCookie(int32) {}

void CaptureFilter::BufferReceived(BBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    if (RunState() == B_STOPPED) {
        buffer->Recycle();
        return;
    }
    media_timed_event event(buffer->Header()->start_time, BTimedEventQueue::B_HANDLE_BUFFER,
                            buffer, BTimedEventQueue::B_RECYCLE_BUFFER);
    if (EventQueue()->AddEvent(event) != B_OK)
        buffer->Recycle();
}

void CaptureFilter::ProducerDataStatus(const media_destination&, int32, bigtime_t) {}

status_t CaptureFilter::GetLatencyFor(const media_destination& destination, bigtime_t* latency,
                                      media_node_id* timeSource)
{
    if (destination != input.destination)
        return B_MEDIA_BAD_DESTINATION;
    if (latency != nullptr)
        *latency = processingLatency + downstreamLatency;
    if (timeSource != nullptr)
        *timeSource = TimeSource() != nullptr ? TimeSource()->ID() : -1;
    return B_OK;
}

status_t CaptureFilter::Connected(const media_source& source,
                                  const media_destination& destination,
                                  const media_format& format, media_input* outInput)
{
    if (destination != input.destination)
        return B_MEDIA_BAD_DESTINATION;
    // A second producer would make a second set of buffers over the first one's.
    if (input.source != media_source::null)
        return B_MEDIA_ALREADY_CONNECTED;
    input.source = source;
    input.format = format;
    input.node = Node();
    CopyText(input.name, "Video Consumer", B_MEDIA_NAME_LENGTH);
    if (outInput != nullptr)
        *outInput = input;
    output.format = format;
    CreateBuffers();
    return B_OK;
}

void CaptureFilter::Disconnected(const media_source& source, const media_destination& destination)
{
    if (source != input.source || destination != input.destination)
        return;
    DeleteBuffers();
    input.source = media_source::null;
}

status_t CaptureFilter::FormatChanged(const media_source& source,
                                      const media_destination& destination, int32,
                                      const media_format& format)
{
    if (destination != input.destination)
        return B_MEDIA_BAD_DESTINATION;
    if (source != input.source)
        return B_MEDIA_BAD_SOURCE;
    input.format = format;
    DeleteBuffers();
    CreateBuffers();
    return B_OK;
}

// #pragma mark - Node

port_id CaptureFilter::ControlPort() const
{
    return BMediaNode::ControlPort();
}

BMediaAddOn* CaptureFilter::AddOn(int32* outInternalId) const
{
    if (outInternalId != nullptr)
        *outInternalId = static_cast<int32>(internalId);
    return addOn;
}

status_t CaptureFilter::RequestCompleted(const media_request_info& info)
{
    switch (info.what) {
    case media_request_info::B_SET_VIDEO_CLIPPING_FOR:
    case media_request_info::B_REQUEST_FORMAT_CHANGE:
    case media_request_info::B_SET_OUTPUT_ENABLED:
    case media_request_info::B_SET_OUTPUT_BUFFERS_FOR:
    case media_request_info::B_FORMAT_CHANGED:
        return B_OK;
    default:
        return BMediaNode::RequestCompleted(info);
    }
}

void CaptureFilter::NodeRegistered()
{
    input.node = Node();
    input.destination = media_destination(ControlPort(), 0);
    input.source = media_source::null;
    FaultFormat(&input.format);
    CopyText(input.name, "Video Consumer", B_MEDIA_NAME_LENGTH);

    output.node = Node();
    output.source = media_source(ControlPort(), 0);
    output.destination = media_destination::null;
    CopyText(output.name, Name(), B_MEDIA_NAME_LENGTH);
    FaultFormat(&output.format);

    Run();
    InitFrameSkipper();
    if (settings != nullptr) {
        SetFrameCount(settings->GetInt32(SettingsKeys::kRingBufferFrameCount));
        const char* name = settings->GetString(SettingsKeys::kRingBufferFilename);
        SetDiskFile(name != nullptr ? name : "");
        SetCaptureOn(settings->GetBool(SettingsKeys::kCaptureOn));
    }
}

status_t CaptureFilter::AddSettings(BMessage* message)
{
    if (message == nullptr)
        return B_BAD_VALUE;
    return message->AddString("RingBufferFilename", ringFileName)
        | message->AddInt32("RingBufferFrameCount", frameCount)
        | add_media_format(message, "InputFormat", input.format)
        | message->AddBool("CaptureOn", recording);
}

// #pragma mark - Events

status_t CaptureFilter::HandleMessage(int32 code, const void* data, size_t size)
{
    if (code != msg_timed_event || data == nullptr || size != sizeof(media_timed_event))
        return B_OK;
    media_timed_event event;
    memcpy(&event, data, sizeof(event));
    // The framework's own events (start, stop, buffers) never come as port messages, and
    // play-frame events only from the node itself: one from outside would hand the node a
    // pointer it did not make, or flush the planned playback.
    if (event.type < BTimedEventQueue::B_USER_EVENT
        || static_cast<uint32>(event.type) == evt_play_frame)
        return B_OK;
    if (IsDiskReply(event.type)) {
        // Disk-thread replies are never replaced: each one's buffer or chunk reaches its
        // handler, and playback never loses a chunk it read. Should the event be flushed
        // instead (the node stopping), its clean-up gives the payload back.
        event.cleanup = BTimedEventQueue::B_USER_CLEANUP;
    } else {
        event.cleanup = BTimedEventQueue::B_NO_CLEANUP;
        EventQueue()->FlushEvents(TimeSource()->Now(), BTimedEventQueue::B_ALWAYS, true,
                                  event.type);
    }
    event.event_time = TimeSource()->Now();
    EventQueue()->AddEvent(event);
    return B_OK;
}

bool CaptureFilter::IsDiskReply(int32 type)
{
    switch (static_cast<uint32>(type)) {
    case evt_writer_buffers_set:
    case evt_frame_read:
    case evt_chunk_buffered:
    case evt_chunk_written:
        return true;
    default:
        return false;
    }
}

void CaptureFilter::CleanUpEvent(const media_timed_event* event)
{
    // A reply flushed before it was handled: its buffer or chunk still goes back.
    switch (static_cast<uint32>(event->type)) {
    case evt_frame_read:
        if (event->pointer != nullptr)
            static_cast<BBuffer*>(event->pointer)->Recycle();
        break;
    case evt_chunk_buffered:
        GiveBackChunk(event->pointer, event->data);
        break;
    default:
        // The writer's replies carry nothing to give back: it recycled the chunk itself
        // and owns its pool.
        break;
    }
}

void CaptureFilter::GiveBackChunk(void* chunk, int32 readSerial)
{
    if (chunk == nullptr)
        return;
    if (readSerial < bufferSerial || capturePool == nullptr)
        Hunk::DeleteChunk(chunk);  // its pool was deleted while the chunk was being read
    else
        capturePool->RecycleChunk(chunk);
}

void CaptureFilter::HandleEvent(const media_timed_event* event, bigtime_t, bool)
{
    switch (event->type) {
    case BTimedEventQueue::B_START:
        HandleStart(event->event_time);
        return;
    case BTimedEventQueue::B_STOP:
        HandleStop(event->event_time);
        return;
    case BTimedEventQueue::B_SEEK:
    case BTimedEventQueue::B_WARP:
        return;
    case BTimedEventQueue::B_HANDLE_BUFFER:
        HandleBuffer(static_cast<BBuffer*>(event->pointer));
        return;
    default:
        break;
    }
    switch (static_cast<uint32>(event->type)) {
    case evt_set_ring_file:
        if (MediaEventTextCut(event)) {
            BString text("ring buffer file name too long (at most 63 characters): ");
            text << event->user_data;
            Broadcast(msg_ring_file_set, text.String());
        } else {
            SetDiskFile(event->user_data);
        }
        break;
    case evt_set_frame_count:
        SetFrameCount(FrameOf(event));
        break;
    case evt_set_drop_pattern:
        SetDropPattern(event);
        break;
    case evt_writer_buffers_set:
        WriterBuffersSet(event);
        break;
    case evt_capture_on:
        SetCaptureOn(true);
        break;
    case evt_capture_off:
        SetCaptureOn(false);
        break;
    case evt_go_offline:
        if (mode == mode_play)
            LeavePlayback();
        mode = mode_offline;
        observers.UpdateObservers(msg_capture_offline);
        break;
    case evt_go_online:
        if (mode == mode_play)
            LeavePlayback();
        mode = mode_online;
        observers.UpdateObservers(msg_capture_online);
        break;
    case evt_scrub_to_frame:
        if (mode == mode_offline) {
            mode = mode_scrub;
            ReadFrame(FrameOf(event));
        }
        break;
    case evt_frame_read:
        FrameRead(event);
        break;
    case evt_chunk_buffered:
        ChunkBuffered(event);
        break;
    case evt_chunk_written:
        ChunkWrote(event);
        break;
    case evt_grab_frame:
        GrabFrame(event);
        break;
    case evt_start_playback:
        StartPlayback(event);
        break;
    case evt_play_frame:
        PlayFrame(event);
        break;
    case evt_stop_playback:
        StopPlayback(event);
        break;
    case evt_add_observer:
        AddObserver(static_cast<BHandler*>(event->pointer));
        break;
    case evt_remove_observer:
        observers.RemoveObserver(static_cast<BHandler*>(event->pointer), nullptr);
        break;
    default:
        break;
    }
}

void CaptureFilter::SetDropPattern(const media_timed_event* event)
{
    if (MediaEventTextCut(event)) {
        Broadcast(msg_show_status, "drop pattern too long (at most 63 characters), not changed");
        return;
    }
    CopyText(dropPattern, event->user_data, sizeof(dropPattern));
    skipper.SetPattern(dropPattern);
}

void CaptureFilter::AddObserver(BHandler* handler)
{
    BMessenger* messenger = observers.AddObserver(handler, nullptr);
    if (messenger == nullptr)
        return;
    BMessage count(msg_frame_count_set);
    count.AddInt32("FrameCount", frameCount);
    messenger->SendMessage(&count, static_cast<BHandler*>(nullptr), B_INFINITE_TIMEOUT);
    BMessage format(msg_format_set);
    add_media_format(&format, "Format", input.format);
    messenger->SendMessage(&format, static_cast<BHandler*>(nullptr), B_INFINITE_TIMEOUT);
}

void CaptureFilter::Broadcast(uint32 what, const char* text)
{
    BMessage message(what);
    message.AddString("msg", text);
    observers.UpdateObservers(&message);
}

void CaptureFilter::HandleStart(bigtime_t)
{
    started = true;
    skipper.Reset();
}

void CaptureFilter::HandleStop(bigtime_t)
{
    if (!started)
        return;
    StopPlayback(nullptr);
    // Their clean-up recycles the buffers.
    EventQueue()->FlushEvents(0, BTimedEventQueue::B_ALWAYS, true,
                              BTimedEventQueue::B_HANDLE_BUFFER);
    started = false;
}

// #pragma mark - Capture path

void CaptureFilter::HandleBuffer(BBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    if (RunState() != B_STARTED) {
        buffer->Recycle();
        return;
    }
    if (RunMode() != B_OFFLINE) {
        bigtime_t now = TimeSource()->Now();
        bigtime_t start = buffer->Header()->start_time;
        if (start > now + bufferWindow || start < now - bufferWindow) {
            buffer->Recycle();
            return;
        }
    }
    if (recording && CaptureFrame(buffer) == B_OK) {
        BMessage captured(msg_frame_captured);
        captured.AddInt32("Frame", captureHead);
        observers.UpdateObservers(&captured);
    }
    if (mode != mode_online || skipper.Skip()) {
        buffer->Recycle();
        return;
    }
    if (SendBuffer(buffer, output.source, output.destination) != B_OK)
        buffer->Recycle();
}

status_t CaptureFilter::CaptureFrame(BBuffer* buffer)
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
    return B_OK;
}

void CaptureFilter::SetFrameCount(int32 count)
{
    if (count < kMinRingFrames)
        count = kMinRingFrames;
    if (count > kMaxRingFrames)
        count = kMaxRingFrames;
    if (writerPool != nullptr && count < frameCount) {
        if (topFill > 0) {
            void* chunk = writerPool->ConsumeChunk();
            if (chunk != nullptr) {
                BMessage write(msg_write_chunk);
                write.AddPointer("Chunk", chunk);
                writer->PostMessage(&write);
                topFill = 0;
            }
        }
        writer->PostMessage(msg_reset_writer);
        captureHead = 0;
    }
    frameCount = count;
    BMessage set(msg_set_frame_count);
    set.AddInt32("FrameCount", frameCount);
    writer->PostMessage(&set);
    reader->PostMessage(&set);

    BMessage message(msg_frame_count_set);
    message.AddInt32("FrameCount", frameCount);
    BString text("Frame Count: ");
    text << frameCount;
    message.AddString("msg", text);
    observers.UpdateObservers(&message);
}

void CaptureFilter::SetCaptureOn(bool on)
{
    recording = on;
    BMessage message(msg_capture_on_off);
    message.AddBool("CaptureOn", on);
    observers.UpdateObservers(&message);
}

void CaptureFilter::InitFrameSkipper()
{
    if (CapturingEncodedVideo()) {
        const char* pattern = settings != nullptr ? settings->GetString(SettingsKeys::kDVFrameDropPattern)
                                                  : nullptr;
        // A pattern that does not fit our copy is a corrupt setting: use the default.
        if (pattern == nullptr || strlen(pattern) >= sizeof(dropPattern))
            pattern = kDefaultDVPattern;
        CopyText(dropPattern, pattern, sizeof(dropPattern));
    } else {
        CopyText(dropPattern, kRawPattern, sizeof(dropPattern));
    }
    skipper.SetPattern(dropPattern);
}

void CaptureFilter::FaultFormat(media_format* format) const
{
    if (CapturingRawVideo())
        format->type = B_MEDIA_RAW_VIDEO;
    else if (CapturingEncodedVideo())
        format->type = B_MEDIA_ENCODED_VIDEO;
}

bool CaptureFilter::CapturingRawVideo() const
{
    return nodeType == B_MEDIA_RAW_VIDEO;
}

bool CaptureFilter::CapturingEncodedVideo() const
{
    return nodeType == B_MEDIA_ENCODED_VIDEO;
}

// #pragma mark - Ring file and writer

void CaptureFilter::SetDiskFile(const char* name)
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
        Broadcast(msg_ring_file_set, text.String());
        return;
    }
    ringFileName = name;
    BPath path;
    path.SetTo(name, nullptr, true);
    entry_ref ref;
    BEntry(path.Path()).GetRef(&ref);

    BMessage writerOptions(msg_set_writer_options);
    writerOptions.AddInt32("Port", ControlPort());
    writerOptions.AddRef("Ref", &ref);
    writer->PostMessage(&writerOptions);
    BMessage readerOptions(writerOptions);
    readerOptions.what = msg_set_reader_options;
    reader->PostMessage(&readerOptions);

    topFill = 0;
    captureHead = 0;

    BMessage message(msg_ring_file_set);
    message.AddString("Filename", name);
    BString text("Ring Buffer: ");
    text << path.Path();
    message.AddString("msg", text);
    observers.UpdateObservers(&message);
}

status_t CaptureFilter::SetDiskBuffers()
{
    if (writer == nullptr || reader == nullptr)
        return -1;
    // The writer is about to replace its pool; until it announces the new one nothing is
    // recorded, and an announcement of an older pool is ignored.
    writerPool = nullptr;
    writerGeneration++;
    BMessage writerBuffers(msg_set_writer_buffers);
    writerBuffers.AddInt32("BytesPerFrame", MediaToolkit::MediaFormatBytesPerFrame(input.format));
    writerBuffers.AddInt32("Generation", writerGeneration);
    BMessage readerBuffers(msg_set_reader_buffers);
    readerBuffers.AddPointer("Hunk", capturePool);
    readerBuffers.AddPointer("BufferGroup", outputGroup);
    return writer->PostMessage(&writerBuffers) | reader->PostMessage(&readerBuffers);
}

status_t CaptureFilter::WriteTopChunk()
{
    if (topFill == 0)
        return B_OK;
    void* chunk = writerPool->ConsumeChunk();
    if (chunk == nullptr)
        return -1;
    BMessage write(msg_write_chunk);
    write.AddPointer("Chunk", chunk);
    writer->PostMessage(&write);
    topFill = 0;
    return B_OK;
}

void CaptureFilter::ChunkWrote(const media_timed_event* event)
{
    status_t status = event->data;
    if (status == B_OK) {
        diskWriteFailing = false;
        observers.UpdateObservers(msg_chunk_written);
        return;
    }
    // Recording goes on, but the user learns once per run of failures that frames are not
    // reaching the disk.
    if (diskWriteFailing)
        return;
    diskWriteFailing = true;
    BString text("frames not saved, can't write the ring buffer file: ");
    text << strerror_status(status);
    Broadcast(msg_show_status, text.String());
}

void CaptureFilter::WriterBuffersSet(const media_timed_event* event)
{
    if (event->data != writerGeneration)
        return;  // an older pool, which the writer has deleted since
    writerPool = static_cast<Hunk*>(event->pointer);
    topFill = 0;
    captureHead = 0;
    writer->PostMessage(msg_reset_writer);
}

// #pragma mark - Reader and scrubbing

status_t CaptureFilter::ReadFrame(int32 slot)
{
    frameReadSerial = ++serial;
    BMessage read(msg_read_frame);
    read.AddInt32("Frame", slot);
    read.AddInt32("Serial", frameReadSerial);
    return reader->PostMessage(&read);
}

status_t CaptureFilter::BufferFrame(int32 frame)
{
    BMessage read(msg_read_chunk);
    read.AddInt32("Frame", frame);
    read.AddInt32("Serial", playSerial);
    return reader->PostMessage(&read);
}

void CaptureFilter::FrameRead(const media_timed_event* event)
{
    auto* buffer = static_cast<BBuffer*>(event->pointer);
    int32 slot = event->data;
    int32 readSerial = static_cast<int32>(event->bigdata);
    if (buffer == nullptr)
        return;
    // Read into a group deleted since: recycling such a buffer destroys it, and nothing else
    // of the old group is touched.
    if (readSerial < bufferSerial || outputGroup == nullptr) {
        buffer->Recycle();
        return;
    }
    bool awaited = readSerial == frameReadSerial;
    if (awaited && mode == mode_grab) {
        GrabBuffer(buffer);
        SendScrubBufferDownstream(buffer, msg_frame_grabbed, slot);
        mode = mode_offline;
    } else if (awaited && mode == mode_scrub) {
        SendScrubBufferDownstream(buffer, msg_scrub_complete, slot);
        mode = mode_offline;
    } else {
        buffer->Recycle();
    }
}

status_t CaptureFilter::SendScrubBufferDownstream(BBuffer* buffer, uint32 what, int32 frame)
{
    FixScrubBufferHeader(buffer->Header());
    if (SendBuffer(buffer, output.source, output.destination) != B_OK) {
        buffer->Recycle();
        return -1;
    }
    BMessage message(what);
    message.AddInt32("Frame", frame);
    observers.UpdateObservers(&message);
    return B_OK;
}

status_t CaptureFilter::FixScrubBufferHeader(media_header* header)
{
    header->type = nodeType;
    header->start_time = TimeSource()->Now() + kScrubLead;
    if (CapturingEncodedVideo()) {
        header->size_used = static_cast<uint32>(input.format.u.encoded_video.frame_size);
        header->u.encoded_video.field_flags = B_MEDIA_KEY_FRAME;
        header->u.encoded_video.line_count =
            static_cast<uint16>(input.format.u.encoded_video.output.display.line_count);
    }
    return B_OK;
}

// #pragma mark - Playback and grabbing

void CaptureFilter::StartPlayback(const media_timed_event* event)
{
    // A scrub read still under way does not hold playback back: its answer, arriving in
    // mode_play, is recycled unshown.
    if (mode != mode_offline && mode != mode_scrub)
        return;
    mode = mode_play;
    playbackBase = 0;
    startFrame = FrameOf(event);
    playSerial = ++serial;
    BufferFrame(startFrame);
}

void CaptureFilter::ChunkBuffered(const media_timed_event* event)
{
    void* chunk = event->pointer;
    int32 frame = FrameOf(event);
    int32 readSerial = event->data;
    if (chunk == nullptr)
        return;
    if (readSerial < bufferSerial || capturePool == nullptr || mode != mode_play
        || readSerial != playSerial || frameCount <= 0) {
        GiveBackChunk(chunk, readSerial);  // a late answer to an earlier playback or pool
        return;
    }
    playQueue.AddItem(chunk);
    // The chunk was read at the chunk-aligned place of slot s; it holds the slots from there
    // to the end of the chunk or of the ring, whichever comes first. Playback frames are
    // mapped onto those slots exactly, so the slot shown is the slot reported for any N.
    int32 slot = frame % frameCount;
    int32 chunkStart = capturePool->FirstFrameInChunk(slot);
    int32 chunkEnd = min_c(capturePool->LastFrameInChunk(slot), frameCount - 1);
    int32 first = frame - (slot - chunkStart);
    int32 last = frame + (chunkEnd - slot);
    if (playbackBase == 0) {
        playbackBase = TimeSource()->Now();
        QueueFrames(startFrame, last);
    } else {
        QueueFrames(first, last);
    }
    nextPlayFrame = last + 1;
    if (playQueue.CountItems() <= 2)
        BufferFrame(nextPlayFrame);
}

int32 CaptureFilter::QueueFrames(int32 first, int32 last)
{
    for (int32 i = first; i <= last; i++) {
        bigtime_t offset = static_cast<bigtime_t>(static_cast<double>(i - startFrame)
                                                  * kFrameDuration);
        media_timed_event play(playbackBase + offset, static_cast<int32>(evt_play_frame),
                               nullptr, BTimedEventQueue::B_NO_CLEANUP, i == last ? 1 : 0, i);
        EventQueue()->AddEvent(play);
    }
    return last;
}

void CaptureFilter::PlayFrame(const media_timed_event* event)
{
    if (mode != mode_play || playQueue.IsEmpty() || frameCount <= 0)
        return;
    int32 frame = FrameOf(event);
    void* chunk = playQueue.FirstItem();
    int32 slot = frame % frameCount;
    uint32 bytesPerFrame = capturePool->BytesPerFrame();
    // Never wait on the control thread: without a free buffer this frame is skipped.
    BBuffer* buffer = outputGroup != nullptr ? outputGroup->RequestBuffer(bytesPerFrame, 0)
                                             : nullptr;
    if (buffer != nullptr) {
        memcpy(buffer->Data(), capturePool->FrameAddress(chunk, slot), bytesPerFrame);
        SendScrubBufferDownstream(buffer, msg_frame_played, slot);
    }
    if (event->data == 1) {
        capturePool->RecycleChunk(playQueue.RemoveItem(static_cast<int32>(0)));
        if (playQueue.CountItems() == 2)
            BufferFrame(nextPlayFrame);
    }
}

void CaptureFilter::StopPlayback(const media_timed_event*)
{
    if (mode != mode_play)
        return;
    mode = mode_offline;
    LeavePlayback();
    observers.UpdateObservers(msg_playback_stopped);
}

void CaptureFilter::LeavePlayback()
{
    EventQueue()->FlushEvents(0, BTimedEventQueue::B_ALWAYS, true,
                              static_cast<int32>(evt_play_frame));
    while (!playQueue.IsEmpty()) {
        void* chunk = playQueue.RemoveItem(playQueue.CountItems() - 1);
        if (capturePool != nullptr)
            capturePool->RecycleChunk(chunk);
        else
            Hunk::DeleteChunk(chunk);
    }
    // A chunk still being read belongs to no playback now; it is given back on arrival.
    playSerial = -1;
}

void CaptureFilter::GrabFrame(const media_timed_event* event)
{
    if (mode != mode_offline)
        return;
    grabDestination = event->pointer;
    mode = grabDestination != nullptr ? mode_grab : mode_scrub;
    ReadFrame(FrameOf(event));
}

status_t CaptureFilter::GrabBuffer(BBuffer* buffer)
{
    if (grabDestination == nullptr)
        return -1;
    memcpy(grabDestination, buffer->Data(),
           static_cast<size_t>(MediaToolkit::MediaFormatBytesPerFrame(input.format)));
    grabDestination = nullptr;
    return B_OK;
}

// #pragma mark - Buffers per connection

status_t CaptureFilter::CreateBuffers()
{
    int32 bytesPerFrame = MediaToolkit::MediaFormatBytesPerFrame(input.format);
    capturePool = new Hunk(static_cast<uint32>(max_c(bytesPerFrame, 0)), kCaptureFramesPerChunk);
    capturePool->Preallocate(kCaptureChunks);
    outputGroup = nullptr;
    if (CapturingRawVideo()) {
        BBufferGroup* group = nullptr;
        if (bitmaps != nullptr && bitmaps->CreateBufferGroup(input.format, kOutputBuffers,
                                                             &group) == B_OK)
            outputGroup = group;
    } else {
        outputGroup = new BBufferGroup(static_cast<size_t>(max_c(bytesPerFrame, 1)),
                                       kOutputBuffers, B_ANY_ADDRESS, B_FULL_LOCK);
        if (outputGroup->InitCheck() != B_OK) {
            delete outputGroup;
            outputGroup = nullptr;
        }
    }
    bufferSerial = ++serial;
    SetDiskBuffers();
    BMessage message(msg_format_set);
    add_media_format(&message, "Format", input.format);
    observers.UpdateObservers(&message);
    return B_OK;
}

void CaptureFilter::DeleteBuffers()
{
    if (writerPool != nullptr)
        WriteTopChunk();
    // The reader lets go of the pool and the group before they go.
    ReleaseReaderBuffers();
    if (mode == mode_play) {
        mode = mode_offline;
        LeavePlayback();
        observers.UpdateObservers(msg_playback_stopped);
    } else if (mode == mode_scrub || mode == mode_grab) {
        mode = mode_offline;  // the read it waited for is void
        grabDestination = nullptr;
    }
    // Any reply still on its way refers to the old pool and group.
    bufferSerial = ++serial;
    DeleteOutputGroup();
    delete capturePool;
    capturePool = nullptr;
}

void CaptureFilter::DeleteOutputGroup()
{
    if (outputGroup == nullptr)
        return;
    if (CapturingRawVideo() && bitmaps != nullptr)
        bitmaps->DeleteBufferGroup(outputGroup);
    else
        delete outputGroup;
    outputGroup = nullptr;
}

void CaptureFilter::ReleaseReaderBuffers()
{
    if (reader == nullptr)
        return;
    reader->AbandonBufferWait();
    BMessage release(msg_release_reader_buffers);
    BMessage reply;
    BMessenger(reader).SendMessage(&release, &reply, kDiskThreadWait, kDiskThreadWait);
}

void CaptureFilter::SyncWriter()
{
    if (writer == nullptr)
        return;
    BMessage sync(msg_sync_disk_thread);
    BMessage reply;
    BMessenger(writer).SendMessage(&sync, &reply, kDiskThreadWait, kDiskThreadWait);
}
