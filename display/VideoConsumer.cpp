#include "display/VideoConsumer.h"

#include <cstring>

#include "display/BitmapBufferList.h"
#include "display/MediaToolkit.h"
#include "display/VideoView.h"
#include "platform/app/BHandler.h"
#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"
#include "platform/interface/BWindow.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BTimeSource.h"

namespace {

// The system's event transport and the event types the display node shares with the capture
// node; their public names live with the capture node, which display/ must not include.
constexpr int32 msg_timed_event = B_TIMED_EVENT_MESSAGE;
constexpr int32 evt_grab_frame = 0x4012;
constexpr int32 evt_add_observer = 0x4016;
constexpr int32 evt_remove_observer = 0x4017;

constexpr bigtime_t kLatency = 20000;
const char kInputName[] = "Video Consumer";

}  // namespace

VideoConsumer::VideoConsumer(const char* name, BMediaAddOn* addOn, uint32 internalId,
                             BitmapBufferList* bitmapList)
    : BMediaNode(name), BMediaEventLooper(), BBufferConsumer(B_MEDIA_RAW_VIDEO),
      internalId(internalId), addOn(addOn), bitmapList(bitmapList)
{
    input.format.type = B_MEDIA_RAW_VIDEO;
    strncpy(input.name, kInputName, sizeof(input.name) - 1);
    AddNodeKind(B_PHYSICAL_OUTPUT);
    SetEventLatency(kLatency);
    SetPriority(B_DISPLAY_PRIORITY);
}

VideoConsumer::~VideoConsumer()
{
    // Once the control thread has ended, every buffer that was queued here is back.
    Quit();
    for (const RetiredGroup& retired : retiredGroups) {
        // A group still lent belongs to a connection that was never undone: the producer
        // may still use it, so it is left alone, like the current group.
        if (!retired.lent)
            bitmapList->DeleteBufferGroup(retired.group);
    }
}

BMediaAddOn* VideoConsumer::AddOn(int32* outInternalId) const
{
    if (outInternalId != nullptr)
        *outInternalId = static_cast<int32>(internalId);
    return addOn;
}

void VideoConsumer::NodeRegistered()
{
    input.destination = media_destination(ControlPort(), 0);
    input.source = media_source::null;
    input.format = media_format();
    input.format.type = B_MEDIA_RAW_VIDEO;
    input.format.u.raw_video = media_raw_video_format::wildcard;
    RefreshInput();
    Run();
}

void VideoConsumer::RefreshInput()
{
    input.node = Node();
    memset(input.name, 0, sizeof(input.name));
    strncpy(input.name, kInputName, sizeof(input.name) - 1);
}

status_t VideoConsumer::HandleMessage(int32 code, const void* data, size_t size)
{
    if (code != msg_timed_event || data == nullptr || size != sizeof(media_timed_event))
        return B_OK;
    media_timed_event event;
    memcpy(&event, data, sizeof(event));
    // The framework's events (stop, buffers) and the node's own never come from outside: one
    // from the port would hand the node a buffer it does not hold.
    if (event.type < BTimedEventQueue::B_USER_EVENT || event.type == kLendBuffers)
        return B_OK;
    // Nothing a command points to is the node's to give back when it is replaced.
    event.cleanup = BTimedEventQueue::B_NO_CLEANUP;
    // A newer command replaces a pending one of its type. Observers are not commands: each
    // names its own, and a replaced one would never be added or removed.
    if (event.type != evt_add_observer && event.type != evt_remove_observer)
        EventQueue()->FlushEvents(0, BTimedEventQueue::B_ALWAYS, true, event.type);
    event.event_time = TimeSource()->Now();
    EventQueue()->AddEvent(event);
    return B_OK;
}

status_t VideoConsumer::RequestCompleted(const media_request_info&)
{
    return B_OK;
}

status_t VideoConsumer::AcceptFormat(const media_destination& destination, media_format* format)
{
    if (destination != input.destination)
        return B_MEDIA_BAD_DESTINATION;
    if (format == nullptr)
        return B_BAD_VALUE;
    if (format->type == B_MEDIA_NO_TYPE)
        format->type = B_MEDIA_RAW_VIDEO;
    if (format->type != B_MEDIA_RAW_VIDEO)
        return B_MEDIA_BAD_FORMAT;
    color_space space = format->u.raw_video.display.format;
    if (space != B_RGB32 && space != B_RGB16 && space != B_NO_COLOR_SPACE)
        return B_MEDIA_BAD_FORMAT;
    return B_OK;
}

status_t VideoConsumer::GetNextInput(int32* cookie, media_input* outInput)
{
    if (cookie == nullptr || outInput == nullptr)
        return B_BAD_VALUE;
    // There is one input, listed for cookie 0 only.
    if (*cookie != 0)
        return B_MEDIA_BAD_DESTINATION;
    RefreshInput();
    input.destination.id = 0;
    *outInput = input;
    (*cookie)++;
    return B_OK;
}

void VideoConsumer::DisposeInputCookie(int32) {}

void VideoConsumer::BufferReceived(BBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    if (RunState() == B_STOPPED) {
        buffer->Recycle();
        DeleteReturnedGroups();
        return;
    }
    // Flushed unhandled (a stop), the event gives its buffer back.
    media_timed_event event(buffer->Header()->start_time, BTimedEventQueue::B_HANDLE_BUFFER,
                            buffer, BTimedEventQueue::B_RECYCLE_BUFFER);
    if (EventQueue()->AddEvent(event) != B_OK)
        buffer->Recycle();
}

void VideoConsumer::ProducerDataStatus(const media_destination&, int32, bigtime_t) {}

status_t VideoConsumer::GetLatencyFor(const media_destination& forWhom, bigtime_t* outLatency,
                                      media_node_id* outTimeSource)
{
    if (forWhom != input.destination)
        return B_MEDIA_BAD_DESTINATION;
    if (outLatency == nullptr || outTimeSource == nullptr)
        return B_BAD_VALUE;
    *outLatency = kLatency;
    *outTimeSource = TimeSource()->ID();
    return B_OK;
}

status_t VideoConsumer::Connected(const media_source& producer, const media_destination& where,
                                  const media_format& withFormat, media_input* outInput)
{
    if (where != input.destination)
        return B_MEDIA_BAD_DESTINATION;
    // A second connection would take the group lent to the first producer away from it.
    if (input.source != media_source::null)
        return B_MEDIA_ALREADY_CONNECTED;
    input.source = producer;
    input.format = withFormat;
    RefreshInput();
    if (outInput != nullptr)
        *outInput = input;
    if (CreateBuffers(withFormat) != B_OK) {
        // Not connected after all: the input stays free for another try.
        input.source = media_source::null;
        input.format = media_format();
        input.format.type = B_MEDIA_RAW_VIDEO;
        return B_ERROR;
    }
    // Lent, not given: the group stays the node's and is deleted here.
    SetOutputBuffersFor(producer, where, bufferGroup, nullptr, nullptr, true);
    return B_OK;
}

void VideoConsumer::Disconnected(const media_source& producer, const media_destination& where)
{
    if (producer != input.source || where != input.destination)
        return;
    input.source = media_source::null;
    DeleteBuffers();
}

status_t VideoConsumer::FormatChanged(const media_source& producer,
                                      const media_destination& consumer, int32,
                                      const media_format& format)
{
    if (consumer != input.destination)
        return B_MEDIA_BAD_DESTINATION;
    if (producer != input.source || producer == media_source::null)
        return B_MEDIA_BAD_SOURCE;
    input.format = format;
    RetireBuffers(true);
    // Without a new group the producer is told to go back to its own buffers.
    CreateBuffers(format);
    // The producer may be waiting for this answer on its own control thread, so it is asked
    // to take the new group only once the answer has gone.
    EventQueue()->FlushEvents(0, BTimedEventQueue::B_ALWAYS, true, kLendBuffers);
    EventQueue()->AddEvent(media_timed_event(TimeSource()->Now(), kLendBuffers));
    return B_OK;
}

status_t VideoConsumer::CreateBuffers(const media_format& format)
{
    BBufferGroup* group = nullptr;
    status_t status = bitmapList->CreateBufferGroup(format, bufferCount, &group);
    bufferGroup = status == B_OK ? group : nullptr;
    return status;
}

status_t VideoConsumer::DeleteBuffers()
{
    // Nothing is shown without a connection: the frames still queued go back first.
    EventQueue()->FlushEvents(0, BTimedEventQueue::B_ALWAYS, true,
                              BTimedEventQueue::B_HANDLE_BUFFER);
    RetireBuffers(false);
    // The producer has let go of every group of this connection.
    for (RetiredGroup& retired : retiredGroups)
        retired.lent = false;
    DeleteReturnedGroups();
    return B_OK;
}

void VideoConsumer::RetireBuffers(bool stillLent)
{
    if (bufferGroup != nullptr)
        retiredGroups.push_back({bufferGroup, stillLent});
    bufferGroup = nullptr;
}

void VideoConsumer::LendBuffers()
{
    // Disconnected meanwhile: the producer has let go of everything already.
    if (input.source == media_source::null)
        return;
    status_t status = SetOutputBuffersFor(input.source, input.destination, bufferGroup, nullptr,
                                          nullptr, true);
    // Until the producer has taken the new group, the old ones stay: it may still use them.
    if (status == B_OK) {
        for (RetiredGroup& retired : retiredGroups)
            retired.lent = false;
    }
    DeleteReturnedGroups();
}

void VideoConsumer::DeleteReturnedGroups()
{
    for (auto it = retiredGroups.begin(); it != retiredGroups.end();) {
        // Deleted only with every buffer back: the buffers are the bitmaps' own memory.
        if (!it->lent && it->group->ReclaimAllBuffers(0) == B_OK) {
            bitmapList->DeleteBufferGroup(it->group);
            it = retiredGroups.erase(it);
        } else {
            ++it;
        }
    }
}

void VideoConsumer::HandleEvent(const media_timed_event* event, bigtime_t, bool)
{
    switch (event->type) {
        case BTimedEventQueue::B_STOP:
            EventQueue()->FlushEvents(0, BTimedEventQueue::B_ALWAYS, true,
                                      BTimedEventQueue::B_HANDLE_BUFFER);
            DeleteReturnedGroups();
            break;
        case BTimedEventQueue::B_HANDLE_BUFFER:
            HandleBuffer(static_cast<BBuffer*>(event->pointer));
            break;
        case evt_set_video_resolution: {
            BMessage message(msg_video_resolution_set);
            message.AddInt32("width", event->data);
            message.AddInt32("height", static_cast<int32>(static_cast<uint32>(event->bigdata)));
            UpdateObservers(&message);
            break;
        }
        case evt_set_video_format: {
            BMessage message(msg_video_format_set);
            message.AddInt32("space", event->data);
            UpdateObservers(&message);
            break;
        }
        case evt_set_video_framerate: {
            BMessage message(msg_video_framerate_set);
            message.AddFloat("rate", 0.0f);
            UpdateObservers(&message);
            break;
        }
        case evt_set_video_view:
            SetVideoView(static_cast<VideoView*>(event->pointer));
            break;
        case evt_grab_frame:
            grabState = display_grab_pending;
            grabTarget = event->pointer;
            // The requester's size when it gives one, else the one frame of the connected
            // format it must provide.
            grabLimit = event->data > 0 ? static_cast<size_t>(event->data)
                                        : static_cast<size_t>(static_cast<uint32>(
                                              MediaToolkit::MediaFormatBytesPerFrame(input.format)));
            break;
        case evt_add_observer:
            AddObserver(static_cast<BHandler*>(event->pointer));
            break;
        case evt_remove_observer:
            RemoveObserver(static_cast<BHandler*>(event->pointer));
            break;
        case kLendBuffers:
            LendBuffers();
            break;
        default:
            break;
    }
}

void VideoConsumer::HandleBuffer(BBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    if (RunState() == B_STARTED) {
        if (grabState == display_grab_pending)
            GrabFrame(buffer);
        DrawFrame(buffer);
    }
    buffer->Recycle();
    if (!retiredGroups.empty())
        DeleteReturnedGroups();
}

void VideoConsumer::GrabFrame(BBuffer* buffer)
{
    if (grabTarget == nullptr) {
        grabState = display_idle;
        return;
    }
    size_t size = buffer->SizeUsed() < buffer->Size() ? buffer->SizeUsed() : buffer->Size();
    // A frame larger than the requester's memory is not copied; the grab waits for one that
    // fits (a frame of the format it asked in).
    if (size > grabLimit)
        return;
    memcpy(grabTarget, buffer->Data(), size);
    grabState = display_idle;
    BMessage message(msg_display_grabbed);
    UpdateObservers(&message);
}

void VideoConsumer::DrawFrame(BBuffer* buffer)
{
    BBitmap* bitmap = bitmapList->BitmapForBufferID(buffer->ID());
    if (bitmap == nullptr || view == nullptr || window == nullptr)
        return;
    if (!LockViewWindow())
        return;
    BLooper* looper = nullptr;
    // With the window locked, the view cannot go; it must still be a view of that window.
    if (viewTarget.Target(&looper) == view && looper == window) {
        // The pen is never moved, so the frame's top-left corner is the view's.
        view->DrawBitmap(bitmap);
        view->SetDirty(false);
    }
    if (looper != nullptr)
        looper->Unlock();
}

bool VideoConsumer::LockViewWindow()
{
    // Through the messenger, so a window that has quit is never touched. Tried in short steps
    // rather than with a timed lock, which the thread checker cannot follow; a window busy for
    // longer than the time-out costs one frame, never a stalled chain.
    bigtime_t deadline = system_time() + kWindowLockTimeout;
    for (;;) {
        status_t status = viewTarget.LockTargetWithTimeout(0);
        if (status == B_OK)
            return true;
        if (status != B_TIMED_OUT || system_time() >= deadline)
            return false;
        snooze(kWindowLockStep);
    }
}

void VideoConsumer::SetVideoView(VideoView* newView)
{
    view = newView;
    window = newView != nullptr ? newView->Window() : nullptr;
    viewTarget = newView != nullptr && window != nullptr ? BMessenger(newView, window)
                                                         : BMessenger();
}

void VideoConsumer::AddObserver(BHandler* handler)
{
    if (handler == nullptr)
        return;
    BMessenger messenger(handler);
    if (!messenger.IsValid())
        return;
    observers.push_back({handler, messenger});
}

void VideoConsumer::RemoveObserver(BHandler* handler)
{
    for (auto it = observers.begin(); it != observers.end(); ++it) {
        if (it->handler == handler) {
            observers.erase(it);
            return;
        }
    }
}

void VideoConsumer::UpdateObservers(BMessage* message)
{
    for (const Observer& observer : observers) {
        if (observer.messenger.IsValid())
            observer.messenger.SendMessage(message, static_cast<BHandler*>(nullptr),
                                           B_INFINITE_TIMEOUT);
    }
}
