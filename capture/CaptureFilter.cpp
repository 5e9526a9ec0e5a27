#include "capture/CaptureFilter.h"

#include <cstdio>
#include <cstring>

#include "common/RawVideoSettings.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "capture/PostMediaEvent.h"
#include "capture/ReadBackBuffers.h"
#include "capture/ReaderLooper.h"
#include "capture/WriterLooper.h"
#include "display/MediaToolkit.h"
#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BTimeSource.h"

namespace {

constexpr const char kRawPattern[] = "**********";
constexpr const char kDefaultDVPattern[] = "-**-**-";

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
      nodeType(type), writer(new WriterLooper("CaptureFilter.WriterLooper", 25, 100)),
      reader(new ReaderLooper("CaptureFilter.ReaderLooper", 25, 100)),
      recorder(writer, reader, &observers, this),
      frameReader(reader, &observers, this, type, &recorder),
      scheduler(&frameReader, &recorder, &observers, this)
{
    SetEventLatency(0);
    SetPriority(B_DISPLAY_PRIORITY);
    reader->FollowWriter(writer);
    writer->Run();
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
    if (frameReader.HasBuffers())
        DeleteBuffers();
    // A quit drops what is queued: let the writer finish the chunks it was given first.
    recorder.SyncWriter();
    // The reader first: it follows the writer's count of writes while it runs.
    if (reader->Lock())
        reader->Quit();
    if (writer->Lock())
        writer->Quit();
    Quit();
    // The reader thread has ended: buffers it had not let go of yet are freed with the frame
    // reader.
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
    if (CapturingRawVideo()) {
        // Frames leave as they arrived: once an input is connected its format is the one
        // made, which an input that cannot take the settings (a file's own rate, a camera's
        // nearest size) differs from.
        if (input.source != media_source::null)
            *format = output.format;
        else
            MediaToolkit::FixRawVideoFormat(RawVideoSettings::Read(settings), format);
    }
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

void CaptureFilter::ProducerDataStatus(const media_destination& destination, int32 status,
                                       bigtime_t performanceTime)
{
    // Queued behind the buffers already sent, so the input's last frames are recorded first.
    if (destination != input.destination || status != B_PRODUCER_STOPPED)
        return;
    media_timed_event event(performanceTime, BTimedEventQueue::B_DATA_STATUS);
    event.data = status;
    EventQueue()->AddEvent(event);
}

void CaptureFilter::InputStopped()
{
    // No more frames will come: the ones in the top chunk go to the file now, so scrubbing
    // and grabbing find every frame recorded.
    recorder.WriteTopChunk();
    observers.UpdateObservers(msg_show_status,
                              "video input ended (device gone?); the frames recorded are kept");
}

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
        recorder.SetFrameCount(settings->GetInt32(SettingsKeys::kRingBufferFrameCount));
        const char* name = settings->GetString(SettingsKeys::kRingBufferFilename);
        // Another Velmora recording into the same file: this one records into its own.
        recorder.SetDiskFile(name != nullptr ? name : "", true);
        recorder.SetCaptureOn(settings->GetBool(SettingsKeys::kCaptureOn));
    }
}

status_t CaptureFilter::AddSettings(BMessage* message)
{
    if (message == nullptr)
        return B_BAD_VALUE;
    return message->AddString(SettingsKeys::kRingBufferFilename, recorder.RingFileName())
        | message->AddInt32(SettingsKeys::kRingBufferFrameCount, recorder.FrameCount())
        | add_media_format(message, "InputFormat", input.format)
        | message->AddBool(SettingsKeys::kCaptureOn, recorder.CaptureOn());
}

// #pragma mark - Parts' view of the node

bigtime_t CaptureFilter::PerformanceNow()
{
    return TimeSource()->Now();
}

status_t CaptureFilter::SendDownstream(BBuffer* buffer)
{
    return SendBuffer(buffer, output.source, output.destination);
}

BTimedEventQueue* CaptureFilter::NodeEventQueue()
{
    return EventQueue();
}

BTimedEventQueue* CaptureFilter::NodeRealTimeQueue()
{
    return RealTimeQueue();
}

port_id CaptureFilter::NodeControlPort()
{
    return ControlPort();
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
        // A newer command replaces a pending one of its type. Observers are not commands:
        // each names its own, and a replaced one would never be added or removed.
        if (static_cast<uint32>(event.type) != evt_add_observer
            && static_cast<uint32>(event.type) != evt_remove_observer)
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
        frameReader.DiscardFrameRead(event);
        break;
    case evt_chunk_buffered:
        scheduler.GiveBackChunk(event->pointer, ReaderLooper::ReplySerial(event));
        break;
    default:
        // The writer's replies carry nothing to give back: it recycled the chunk itself
        // and owns its pool.
        break;
    }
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
    case BTimedEventQueue::B_DATA_STATUS:
        InputStopped();
        return;
    default:
        break;
    }
    switch (static_cast<uint32>(event->type)) {
    case evt_set_ring_file:
        recorder.SetDiskFile(event);
        break;
    case evt_set_frame_count:
        recorder.SetFrameCount(MediaEventFrame(event));
        break;
    case evt_set_drop_pattern:
        SetDropPattern(event);
        break;
    case evt_writer_buffers_set:
        recorder.WriterBuffersSet(event);
        break;
    case evt_capture_on:
        recorder.SetCaptureOn(true);
        break;
    case evt_capture_off:
        recorder.SetCaptureOn(false);
        break;
    case evt_go_offline:
        if (mode == mode_play)
            scheduler.LeavePlayback();
        mode = mode_offline;
        observers.UpdateObservers(msg_capture_offline);
        break;
    case evt_go_online:
        if (mode == mode_play)
            scheduler.LeavePlayback();
        mode = mode_online;
        observers.UpdateObservers(msg_capture_online);
        break;
    case evt_scrub_to_frame:
        if (mode != mode_offline)
            break;
        if (!recorder.IsSlotRecorded(MediaEventFrame(event))) {
            frameReader.SlotNotRecorded(msg_scrub_complete, MediaEventFrame(event));
            break;
        }
        mode = mode_scrub;
        frameReader.ReadFrame(MediaEventFrame(event));
        break;
    case evt_frame_read:
        if (frameReader.FrameRead(event, mode))
            mode = mode_offline;
        break;
    case evt_chunk_buffered:
        scheduler.ChunkBuffered(event, mode == mode_play);
        break;
    case evt_chunk_written:
        recorder.ChunkWrote(event);
        break;
    case evt_grab_frame:
        if (mode != mode_offline)
            break;
        if (!recorder.IsSlotRecorded(MediaEventFrame(event))) {
            frameReader.SlotNotRecorded(
                event->pointer != nullptr ? msg_frame_grabbed : msg_scrub_complete,
                MediaEventFrame(event));
            break;
        }
        mode = frameReader.GrabFrame(event);
        break;
    case evt_start_playback:
        // A scrub read still under way does not hold playback back: its answer, arriving in
        // mode_play, is recycled unshown.
        if (mode == mode_offline || mode == mode_scrub) {
            mode = mode_play;
            scheduler.StartPlayback(event);
        }
        break;
    case evt_play_frame:
        if (mode == mode_play)
            scheduler.PlayFrame(event);
        break;
    case evt_stop_playback:
        StopPlayback();
        break;
    case evt_reader_buffers_released:
        frameReader.ReaderBuffersReleased(event);
        break;
    case evt_retry_ring_file:
        recorder.RetryRingFile();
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

void CaptureFilter::StopPlayback()
{
    if (mode != mode_play)
        return;
    mode = mode_offline;
    scheduler.StopPlayback(nullptr);
}

void CaptureFilter::SetDropPattern(const media_timed_event* event)
{
    if (MediaEventTextCut(event)) {
        observers.UpdateObservers(msg_show_status,
                                  "drop pattern too long (at most 63 characters), not changed");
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
    count.AddInt32(kFrameCountField, recorder.FrameCount());
    messenger->SendMessage(&count, static_cast<BHandler*>(nullptr), B_INFINITE_TIMEOUT);
    BMessage format(msg_format_set);
    add_media_format(&format, kFormatField, input.format);
    messenger->SendMessage(&format, static_cast<BHandler*>(nullptr), B_INFINITE_TIMEOUT);
    // Why nothing is recorded, told at set-up before anyone listened, is still news.
    recorder.SendRingState(messenger);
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
    StopPlayback();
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
    recorder.Record(buffer);
    if (mode != mode_online || skipper.Skip()) {
        buffer->Recycle();
        return;
    }
    if (SendBuffer(buffer, output.source, output.destination) != B_OK)
        buffer->Recycle();
}

void CaptureFilter::InitFrameSkipper()
{
    if (CapturingEncodedVideo()) {
        const char* pattern = settings != nullptr
            ? settings->GetString(SettingsKeys::kDVFrameDropPattern) : nullptr;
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

// #pragma mark - Buffers per connection

status_t CaptureFilter::CreateBuffers()
{
    int32 bytesPerFrame = MediaToolkit::MediaFormatBytesPerFrame(input.format);
    auto buffers = std::make_unique<ReadBackBuffers>(input.format, CapturingRawVideo(), bitmaps);
    // The writer makes its pool, the reader receives the capture pool and the output group.
    recorder.SetDiskBuffers(bytesPerFrame);
    frameReader.SetReaderBuffers(std::move(buffers), input.format);
    BMessage message(msg_format_set);
    add_media_format(&message, kFormatField, input.format);
    observers.UpdateObservers(&message);
    return B_OK;
}

void CaptureFilter::DeleteBuffers()
{
    // The frames already captured reach the file.
    recorder.WriteTopChunk();
    if (mode == mode_play) {
        StopPlayback();
    } else if (mode == mode_scrub || mode == mode_grab) {
        mode = mode_offline;  // the read it waited for is void
        frameReader.CancelRead();
    }
    frameReader.ReleaseReaderBuffers();
}
