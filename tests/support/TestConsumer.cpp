/*
 * Takes in buffers and puts them in the event queue, from which HandleEvent reads the frame index,
 * recycles the buffer and wakes waiting tests. Connected creates the group of buffers lent to the
 * producer, and Disconnected or the destructor deletes it. Tests steer the hooks through atomics
 * and read the handled indices under lock.
 */
#include "tests/support/TestConsumer.h"

#include <cstring>

#include "display/MediaToolkit.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BTimeSource.h"
#include "tests/support/Watchdog.h"

TestConsumer::TestConsumer(std::atomic<bool>* destroyed)
    : BMediaNode("TestConsumer"), BBufferConsumer(B_MEDIA_RAW_VIDEO), destroyedFlag(destroyed)
{
    input.destination = media_destination(ControlPort(), 0);
    input.format.type = B_MEDIA_RAW_VIDEO;
    strcpy(input.name, "test input");
}

TestConsumer::~TestConsumer()
{
    // The control thread has to stop first, since its hooks use group and the members below it.
    Quit();
    delete group;
    if (destroyedFlag != nullptr)
        destroyedFlag->store(true);
}

bool TestConsumer::WaitForHandled(int32 count)
{
    return Watchdog::WaitOn(lock, handledChanged,
                            [&] { return static_cast<int32>(handled.size()) >= count; });
}

std::vector<int32> TestConsumer::Handled()
{
    std::lock_guard<std::mutex> guard(lock);
    return handled;
}

void TestConsumer::NodeRegistered()
{
    log.Note("NodeRegistered");
    input.node = Node();
    Run();
}

void TestConsumer::HandleEvent(const media_timed_event* event, bigtime_t, bool)
{
    log.Note("HandleEvent");
    if (event->type == BTimedEventQueue::B_HANDLE_BUFFER) {
        auto* buffer = static_cast<BBuffer*>(event->pointer);
        int32 index;
        // The index is copied out before Recycle, after which the producer may fill the buffer
        // again.
        memcpy(&index, buffer->Data(), sizeof(index));
        buffer->Recycle();
        std::lock_guard<std::mutex> guard(lock);
        handled.push_back(index);
        handledChanged.notify_all();
    } else if (event->type == BTimedEventQueue::B_STOP) {
        // Dropping the queued buffers hands them back to their group, because BufferReceived
        // queued them with B_RECYCLE_BUFFER; otherwise the producer could run out of buffers.
        EventQueue()->FlushEvents(0, BTimedEventQueue::B_ALWAYS, true,
                                  BTimedEventQueue::B_HANDLE_BUFFER);
    }
}

status_t TestConsumer::AcceptFormat(const media_destination& destination, media_format* format)
{
    log.Note("AcceptFormat");
    if (destination != input.destination)
        return B_MEDIA_BAD_DESTINATION;
    if (refuseFormat.load())
        return B_MEDIA_BAD_FORMAT;
    if (format->type != B_MEDIA_RAW_VIDEO)
        return B_MEDIA_BAD_FORMAT;
    return B_OK;
}

status_t TestConsumer::GetNextInput(int32* cookie, media_input* out)
{
    log.Note("GetNextInput");
    // The cookie counts the inputs given: 0 yields the single input and becomes 1, which ends the
    // listing.
    if (*cookie != 0)
        return B_MEDIA_BAD_DESTINATION;
    *out = input;
    (*cookie)++;
    return B_OK;
}

void TestConsumer::DisposeInputCookie(int32) {}

void TestConsumer::BufferReceived(BBuffer* buffer)
{
    log.Note("BufferReceived");
    received.fetch_add(1);
    // Before the node is started a buffer is counted in received but goes straight back, so it
    // never shows up in handled.
    if (RunState() != B_STARTED) {
        buffer->Recycle();
        return;
    }
    // With a start time of 1000000 and a queueDelay of 5000 the event is due at 1005000.
    media_timed_event event(buffer->Header()->start_time + queueDelay.load(),
                            BTimedEventQueue::B_HANDLE_BUFFER, buffer,
                            BTimedEventQueue::B_RECYCLE_BUFFER);
    EventQueue()->AddEvent(event);
}

void TestConsumer::ProducerDataStatus(const media_destination&, int32, bigtime_t) {}

status_t TestConsumer::GetLatencyFor(const media_destination& destination, bigtime_t* latency,
                                     media_node_id* timeSource)
{
    log.Note("GetLatencyFor");
    if (destination != input.destination)
        return B_MEDIA_BAD_DESTINATION;
    *latency = 30000;
    *timeSource = TimeSource()->ID();
    return B_OK;
}

status_t TestConsumer::Connected(const media_source& producer, const media_destination& where,
                                 const media_format& format, media_input* out)
{
    log.Note("Connected");
    // Refuses before input or group changes, so a failed connection leaves nothing to undo here.
    if (failConnected.load())
        return B_ERROR;
    input.source = producer;
    input.format = format;
    *out = input;
    group = new BBufferGroup(static_cast<size_t>(MediaToolkit::MediaFormatBytesPerFrame(format)),
                             3);
    lentGroup.store(group);
    // The final true says that this node will reclaim the group; it keeps ownership and deletes it
    // on disconnection.
    SetOutputBuffersFor(producer, where, group, nullptr, nullptr, true);
    return B_OK;
}

void TestConsumer::Disconnected(const media_source& producer, const media_destination& where)
{
    log.Note("Disconnected");
    if (producer != input.source || where != input.destination)
        return;
    input.source = media_source::null;
    // Cleared before the delete, so a test loading it from then on gets null and not a dead
    // pointer.
    lentGroup.store(nullptr);
    delete group;
    group = nullptr;
}

// Turns down every format change and leaves input.format as it was.
status_t TestConsumer::FormatChanged(const media_source&, const media_destination&, int32,
                                     const media_format&)
{
    return B_ERROR;
}
