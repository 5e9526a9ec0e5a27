// Small producer and consumer nodes for the framework's tests. Each notes which thread ran
// each of its hooks, so a test can check that every hook ran on the node's control thread,
// and a test waits for what it expects with a time-out instead of hanging.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/BBuffer.h"
#include "platform/media/BBufferConsumer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BBufferProducer.h"
#include "platform/media/BMediaEventLooper.h"
#include "platform/media/BTimeSource.h"

namespace media_test {

// Microseconds, so ten seconds. It bounds both the producer's wait for a free buffer and the
// consumer's WaitForHandled.
constexpr bigtime_t kWatchdog = 10000000;

// Gives both nodes' tests one tiny frame layout: 16 pixels of 4 bytes fill a 64-byte row with no
// padding, and 8 rows make 512 bytes.
inline media_format SmallRawFormat()
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    format.u.raw_video.field_rate = 30.0f;
    format.u.raw_video.display.format = B_RGB32;
    format.u.raw_video.display.line_width = 16;
    format.u.raw_video.display.line_count = 8;
    format.u.raw_video.display.bytes_per_row = 64;
    return format;
}

// Bytes per row times rows, so any row padding is counted: 64 * 8 = 512 for SmallRawFormat. The
// cast comes first so that the product is computed as size_t.
inline size_t FrameSize(const media_format& format)
{
    return static_cast<size_t>(format.u.raw_video.display.bytes_per_row)
           * format.u.raw_video.display.line_count;
}

// Notes the thread of every hook.
class HookLog {
public:
    void Note(const char* hook)
    {
        std::lock_guard<std::mutex> guard(lock);
        // find_thread(nullptr) gives the calling thread, so Note has to be called from inside the
        // hook itself.
        entries.push_back({hook, find_thread(nullptr)});
    }
    // Hooks that did not run on thread, and "none" when no hook ran at all.
    std::vector<std::string> NotOn(thread_id thread) const
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> wrong;
        for (const Entry& entry : entries) {
            // There is one entry per call, so a hook that ran twice on a wrong thread is listed
            // twice.
            if (entry.thread != thread)
                wrong.push_back(entry.hook);
        }
        // Without this an empty log would give an empty list, which a test would take as every
        // hook having run on the right thread.
        if (entries.empty())
            wrong.push_back("none");
        return wrong;
    }
    bool Ran(const std::string& hook) const
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const Entry& entry : entries) {
            if (entry.hook == hook)
                return true;
        }
        return false;
    }

private:
    struct Entry {
        std::string hook;
        thread_id thread;
    };
    // Mutable so that the const readers can take it; tests read the log while the control thread
    // may still be adding to it.
    mutable std::mutex lock;
    std::vector<Entry> entries;
};

// A producer with one output. Port message kSendBuffers (data: int32 count) makes it send
// that many buffers, each stamped with its index in its first bytes and the current time.
class TestProducer : public BMediaEventLooper, public BBufferProducer {
public:
    enum { kSendBuffers = 'SEND' };

    explicit TestProducer(std::atomic<bool>* destroyed = nullptr)
        : BMediaNode("TestProducer"), BBufferProducer(B_MEDIA_RAW_VIDEO), destroyedFlag(destroyed)
    {
        // The control port and id 0 identify the output. The hooks below compare the source they
        // are given with this one and refuse any other.
        output.source = media_source(ControlPort(), 0);
        output.format = SmallRawFormat();
        strcpy(output.name, "test output");
    }
    ~TestProducer() override
    {
        // Stops the control thread before the group is freed, since HandleMessage takes buffers
        // from ownGroup on that thread. lentGroup is not deleted here because the consumer owns
        // it.
        Quit();
        delete ownGroup;
        if (destroyedFlag != nullptr)
            destroyedFlag->store(true);
    }

    HookLog log;
    // These four are atomic because the control thread writes them while a test reads them from
    // its own thread.
    std::atomic<int32> sent{0};
    // True from PrepareToConnect until a failed Connect or a Disconnect, so a test can see that a
    // failed connection gave its reservation back.
    std::atomic<bool> reservationHeld{false};
    std::atomic<BBufferGroup*> groupInUse{nullptr};
    // Starts at 1, which is not B_OK, so a test can tell that Connect has not run yet.
    std::atomic<int32> lastConnectStatus{1};

    // Other threads may only post port messages; this writes one.
    status_t SendBuffers(int32 count)
    {
        // The port copies the bytes, so passing the address of the parameter is fine. A test sees
        // the buffers go out later, through sent.
        return write_port(ControlPort(), kSendBuffers, &count, sizeof(count));
    }

protected:
    void NodeRegistered() override
    {
        log.Note("NodeRegistered");
        // The node has its identity only once it is registered, so output.node is filled in here
        // and not in the constructor. The control thread starts after that.
        output.node = Node();
        Run();
    }
    void HandleEvent(const media_timed_event* event, bigtime_t, bool) override
    {
        log.Note("HandleEvent");
        (void)event;
    }
    status_t HandleMessage(int32 code, const void* data, size_t size) override
    {
        // The size must match exactly before the memcpy below reads an int32 from data.
        if (code != kSendBuffers || size != sizeof(int32))
            return B_ERROR;
        log.Note("HandleMessage");
        int32 count;
        memcpy(&count, data, sizeof(count));
        // A lent group takes precedence over our own. With neither, as before the first
        // connection, the loop sends nothing and the message still returns B_OK.
        BBufferGroup* group = lentGroup != nullptr ? lentGroup : ownGroup;
        for (int32 i = 0; i < count && group != nullptr; i++) {
            // Waits for the consumer to recycle a buffer when all are in use. If none comes back
            // in time the loop stops, and sent stays below what was asked for.
            BBuffer* buffer = group->RequestBuffer(FrameSize(output.format), kWatchdog);
            if (buffer == nullptr)
                break;
            // The stamp is the number of successful sends so far, so it runs on across messages:
            // after a message for 3 buffers (0, 1, 2) the next one starts at 3. A failed send
            // leaves sent alone, and its index is used again.
            int32 index = sent.load();
            memcpy(buffer->Data(), &index, sizeof(index));
            buffer->Header()->type = B_MEDIA_RAW_VIDEO;
            buffer->Header()->start_time = TimeSource()->Now();
            // A buffer that was sent belongs to the receiver, which recycles it. One that could
            // not be sent is still ours and must go back to its group here, or the group would run
            // short.
            if (SendBuffer(buffer, output.source, output.destination) == B_OK)
                sent.fetch_add(1);
            else
                buffer->Recycle();
        }
        return B_OK;
    }

    status_t FormatSuggestionRequested(media_type, int32, media_format* format) override
    {
        log.Note("FormatSuggestionRequested");
        *format = output.format;
        return B_OK;
    }
    status_t FormatProposal(const media_source& source, media_format* format) override
    {
        log.Note("FormatProposal");
        if (source != output.source)
            return B_MEDIA_BAD_SOURCE;
        // Compatibility is judged on the format as proposed, before SpecializeTo fills its
        // wildcards from ours. The caller's format is filled in even when the answer is
        // B_MEDIA_BAD_FORMAT.
        bool compatible = format_is_compatible(*format, output.format);
        format->SpecializeTo(&output.format);
        return compatible ? B_OK : B_MEDIA_BAD_FORMAT;
    }
    status_t FormatChangeRequested(const media_source&, const media_destination&, media_format*,
                                   int32*) override
    {
        return B_ERROR;
    }
    status_t GetNextOutput(int32* cookie, media_output* out) override
    {
        log.Note("GetNextOutput");
        // The cookie is the index of the next output: 0 gives the only one and becomes 1, and 1
        // ends the iteration.
        if (*cookie != 0)
            return B_BAD_INDEX;
        *out = output;
        (*cookie)++;
        return B_OK;
    }
    status_t DisposeOutputCookie(int32) override { return B_OK; }
    status_t SetBufferGroup(const media_source& source, BBufferGroup* group) override
    {
        log.Note("SetBufferGroup");
        if (source != output.source)
            return B_MEDIA_BAD_SOURCE;
        // The pointer is borrowed. A null group makes HandleMessage fall back to ownGroup, if
        // Connect made one.
        lentGroup = group;
        groupInUse.store(group);
        return B_OK;
    }
    status_t GetLatency(bigtime_t* latency) override
    {
        // Our own 1000 microseconds plus what Connect found downstream: with the 30000 that
        // TestConsumer reports, 31000.
        log.Note("GetLatency");
        *latency = 1000 + downstream;
        return B_OK;
    }
    status_t PrepareToConnect(const media_source& what, const media_destination& where,
                              media_format* format, media_source* outSource,
                              char* outName) override
    {
        log.Note("PrepareToConnect");
        if (what != output.source)
            return B_MEDIA_BAD_SOURCE;
        // The destination doubles as the reservation. Once it is set below, a second attempt is
        // refused until a failed Connect or a Disconnect sets it back to null.
        if (output.destination != media_destination::null)
            return B_MEDIA_ALREADY_CONNECTED;
        // Wildcards left in the format are settled here from our own, so the connection goes on
        // with a complete format.
        format->SpecializeTo(&output.format);
        output.destination = where;
        reservationHeld.store(true);
        *outSource = output.source;
        strcpy(outName, output.name);
        return B_OK;
    }
    void Connect(status_t error, const media_source&, const media_destination& destination,
                 const media_format& format, char* ioName) override
    {
        log.Note("Connect");
        lastConnectStatus.store(error);
        // Connect is also called when the connection failed after PrepareToConnect; the
        // reservation made there has to be undone, or the output would stay taken.
        if (error != B_OK) {
            output.destination = media_destination::null;
            reservationHeld.store(false);
            return;
        }
        output.destination = destination;
        output.format = format;
        // Two buffers of our own, only when the consumer has lent none by now. Disconnect keeps
        // this group, so a later connection uses it again and does not make another.
        if (lentGroup == nullptr && ownGroup == nullptr)
            ownGroup = new BBufferGroup(FrameSize(format), 2);
        media_node_id timeSource;
        // A failed lookup leaves -1, which a real latency cannot be, and GetLatency then answers
        // 999.
        if (FindLatencyFor(destination, &downstream, &timeSource) != B_OK)
            downstream = -1;
        strcpy(ioName, output.name);
    }
    void Disconnect(const media_source& what, const media_destination& where) override
    {
        log.Note("Disconnect");
        // A call that does not name the present connection changes nothing.
        if (what != output.source || where != output.destination)
            return;
        output.destination = media_destination::null;
        reservationHeld.store(false);
        // The consumer frees its group when it is disconnected, so the borrowed pointer must not
        // outlive the connection.
        lentGroup = nullptr;
        groupInUse.store(nullptr);
    }
    void LateNoticeReceived(const media_source&, bigtime_t, bigtime_t) override {}
    void EnableOutput(const media_source&, bool, int32*) override { log.Note("EnableOutput"); }

private:
    std::atomic<bool>* destroyedFlag;
    media_output output;
    BBufferGroup* ownGroup = nullptr;
    BBufferGroup* lentGroup = nullptr;
    bigtime_t downstream = 0;
};

// A consumer with one input. It lends its own group of 3 buffers to the producer when it
// connects, queues every buffer at its start time plus queueDelay (recycled when flushed),
// and notes what it handled.
class TestConsumer : public BMediaEventLooper, public BBufferConsumer {
public:
    explicit TestConsumer(std::atomic<bool>* destroyed = nullptr)
        : BMediaNode("TestConsumer"), BBufferConsumer(B_MEDIA_RAW_VIDEO), destroyedFlag(destroyed)
    {
        input.destination = media_destination(ControlPort(), 0);
        input.format.type = B_MEDIA_RAW_VIDEO;
        strcpy(input.name, "test input");
    }
    ~TestConsumer() override
    {
        // The control thread must have stopped before the group goes, since its hooks use the
        // group and the buffers in it.
        Quit();
        delete group;
        if (destroyedFlag != nullptr)
            destroyedFlag->store(true);
    }

    HookLog log;
    std::atomic<bool> refuseFormat{false};
    std::atomic<bool> failConnected{false};
    // Microseconds added to each buffer's start time. A large value keeps buffers in the queue, so
    // a test can stop the node while they are waiting.
    std::atomic<bigtime_t> queueDelay{0};
    std::atomic<BBufferGroup*> lentGroup{nullptr};

    // Waits until count buffers were handled; false on time-out.
    bool WaitForHandled(int32 count)
    {
        std::unique_lock<std::mutex> guard(lock);
        // The condition looks at the total since the node was made, so buffers handled before the
        // call count too, and it returns at once when there are enough.
        return handledChanged.wait_for(guard, std::chrono::microseconds(kWatchdog),
                                       [&] { return static_cast<int32>(handled.size()) >= count; });
    }
    std::vector<int32> Handled()
    {
        std::lock_guard<std::mutex> guard(lock);
        return handled;
    }
    int32 Received() const { return received.load(); }

protected:
    void NodeRegistered() override
    {
        log.Note("NodeRegistered");
        input.node = Node();
        Run();
    }
    void HandleEvent(const media_timed_event* event, bigtime_t, bool) override
    {
        log.Note("HandleEvent");
        if (event->type == BTimedEventQueue::B_HANDLE_BUFFER) {
            auto* buffer = static_cast<BBuffer*>(event->pointer);
            int32 index;
            // The stamp is read before Recycle, because after that the producer may take the
            // buffer again and write a new index into it.
            memcpy(&index, buffer->Data(), sizeof(index));
            buffer->Recycle();
            std::lock_guard<std::mutex> guard(lock);
            handled.push_back(index);
            handledChanged.notify_all();
        } else if (event->type == BTimedEventQueue::B_STOP) {
            // Buffers still queued at a stop are dropped whatever their time. Each was queued with
            // B_RECYCLE_BUFFER, so flushing returns it to its group and the producer does not wait
            // for it in vain.
            EventQueue()->FlushEvents(0, BTimedEventQueue::B_ALWAYS, true,
                                      BTimedEventQueue::B_HANDLE_BUFFER);
        }
    }
    status_t AcceptFormat(const media_destination& destination, media_format* format) override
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
    status_t GetNextInput(int32* cookie, media_input* out) override
    {
        log.Note("GetNextInput");
        if (*cookie != 0)
            return B_MEDIA_BAD_DESTINATION;
        *out = input;
        (*cookie)++;
        return B_OK;
    }
    void DisposeInputCookie(int32) override {}
    void BufferReceived(BBuffer* buffer) override
    {
        log.Note("BufferReceived");
        // Counted before the run state is looked at, so Received can be higher than the number of
        // buffers handled.
        received.fetch_add(1);
        // A node that is not started queues nothing; the buffer goes straight back so that the
        // group of 3 does not run dry.
        if (RunState() != B_STARTED) {
            buffer->Recycle();
            return;
        }
        // With a start time of 1000000 and a queueDelay of 50000 the event is due at 1050000. The
        // cleanup flag is what gets the buffer recycled if the event is flushed.
        media_timed_event event(buffer->Header()->start_time + queueDelay.load(),
                                BTimedEventQueue::B_HANDLE_BUFFER, buffer,
                                BTimedEventQueue::B_RECYCLE_BUFFER);
        EventQueue()->AddEvent(event);
    }
    void ProducerDataStatus(const media_destination&, int32, bigtime_t) override {}
    status_t GetLatencyFor(const media_destination& destination, bigtime_t* latency,
                           media_node_id* timeSource) override
    {
        log.Note("GetLatencyFor");
        if (destination != input.destination)
            return B_MEDIA_BAD_DESTINATION;
        *latency = 30000;
        *timeSource = TimeSource()->ID();
        return B_OK;
    }
    status_t Connected(const media_source& producer, const media_destination& where,
                       const media_format& format, media_input* out) override
    {
        log.Note("Connected");
        // Fails before anything is stored or allocated, so there is nothing to undo.
        if (failConnected.load())
            return B_ERROR;
        input.source = producer;
        input.format = format;
        *out = input;
        // The consumer owns this group and frees it in Disconnected or in the destructor; the
        // producer only borrows it.
        group = new BBufferGroup(FrameSize(format), 3);
        // Lets a test compare this pointer with the producer's groupInUse to see that the lent
        // group arrived.
        lentGroup.store(group);
        SetOutputBuffersFor(producer, where, group, nullptr, nullptr, true);
        return B_OK;
    }
    void Disconnected(const media_source& producer, const media_destination& where) override
    {
        log.Note("Disconnected");
        if (producer != input.source || where != input.destination)
            return;
        input.source = media_source::null;
        // Withdrawn from the tests' view before the group is freed. group is then set to null so
        // that the destructor does not free it again.
        lentGroup.store(nullptr);
        delete group;
        group = nullptr;
    }
    status_t FormatChanged(const media_source&, const media_destination&, int32,
                           const media_format&) override
    {
        return B_ERROR;
    }

private:
    std::atomic<bool>* destroyedFlag;
    media_input input;
    BBufferGroup* group = nullptr;
    std::atomic<int32> received{0};
    std::mutex lock;
    std::condition_variable handledChanged;
    std::vector<int32> handled;  // protected by lock
};

}  // namespace media_test
