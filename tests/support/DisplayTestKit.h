// Helpers for the display node's tests: a producer that sends numbered frames and can change
// its format, a display node that reports what it handled and can be held at a gate, a
// window that counts picture requests, and posting of timed events. Every wait has a
// watchdog, so a lost message fails the test instead of hanging it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "display/VideoConsumer.h"
#include "display/VideoView.h"
#include "platform/app/BMessage.h"
#include "platform/interface/BWindow.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BBufferProducer.h"
#include "platform/media/BMediaEventLooper.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/MediaRequests.h"

namespace display_test {

constexpr bigtime_t kWatchdog = 10000000;

// Polls until done() holds; false when the watchdog ran out first.
inline bool WaitUntil(const std::function<bool()>& done)
{
    bigtime_t deadline = system_time() + kWatchdog;
    while (!done()) {
        if (system_time() > deadline)
            return false;
        snooze(1000);
    }
    return true;
}

// Writes one timed event to a node's port, as the main window and the exporter do.
inline status_t PostEvent(port_id port, int32 type, void* pointer = nullptr, int32 data = 0,
                          int64 bigData = 0)
{
    media_timed_event event(0, type, pointer, BTimedEventQueue::B_NO_CLEANUP, data, bigData);
    return write_port(port, B_TIMED_EVENT_MESSAGE, &event, sizeof(event));
}

// The colour of every pixel of frame index.
inline uint32 FramePixel(int32 index)
{
    return 0xff000000u | ((static_cast<uint32>(index) * 0x00102030u + 0x00405060u) & 0xffffffu);
}

// A producer with one raw-video output. Frames are numbered from 0; frame n has every 32-bit
// word set to FramePixel(n). Port messages make it send frames or change its format, so all
// of that happens on its control thread, as a real producer's would.
class FrameProducer : public BMediaEventLooper, public BBufferProducer {
public:
    struct Sent {
        int32 index;
        media_buffer_id id;
        void* data;
        BBufferGroup* group;
    };

    explicit FrameProducer(const media_format& format)
        : BMediaNode("FrameProducer"), BBufferProducer(B_MEDIA_RAW_VIDEO)
    {
        output.source = media_source(ControlPort(), 0);
        output.format = format;
        strcpy(output.name, "frames");
    }
    ~FrameProducer() override
    {
        Quit();
        delete ownGroup;
    }

    // count frames, each with sizeUsed bytes used (0: one whole frame of the format).
    status_t SendFrames(int32 count, uint32 sizeUsed = 0)
    {
        int32 request[2] = {count, static_cast<int32>(sizeUsed)};
        return write_port(ControlPort(), kSendFrames, request, sizeof(request));
    }
    // Tells the consumer of the new format the way a producer does, from its control thread.
    status_t ChangeFormat(const media_format& format)
    {
        return write_port(ControlPort(), kChangeFormat, &format, sizeof(format));
    }

    bool WaitForSent(size_t count)
    {
        return Wait([&] { return sent.size() >= count; });
    }
    bool WaitForGroups(size_t count)
    {
        return Wait([&] { return groups.size() >= count; });
    }
    bool WaitForFormatChange(status_t* result)
    {
        if (!Wait([&] { return formatChanges > 0; }))
            return false;
        std::lock_guard<std::mutex> guard(lock);
        *result = formatChangeResult;
        return true;
    }
    std::vector<Sent> SentFrames()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sent;
    }
    // The groups lent to it, in order (null: go back to its own).
    std::vector<BBufferGroup*> Groups()
    {
        std::lock_guard<std::mutex> guard(lock);
        return groups;
    }
    BBufferGroup* OwnGroup() const { return ownGroupSeen.load(); }

protected:
    void NodeRegistered() override
    {
        output.node = Node();
        Run();
    }
    void HandleEvent(const media_timed_event*, bigtime_t, bool) override {}
    status_t HandleMessage(int32 code, const void* data, size_t size) override
    {
        if (code == kSendFrames && size == 2 * sizeof(int32)) {
            int32 request[2];
            memcpy(request, data, sizeof(request));
            Produce(request[0], static_cast<uint32>(request[1]));
            return B_OK;
        }
        if (code == kChangeFormat && size == sizeof(media_format)) {
            media_format format;
            memcpy(&format, data, sizeof(format));
            media_request::consumer_format_changed_request request;
            request.source = output.source;
            request.destination = output.destination;
            request.format = format;
            media_request::status_reply reply;
            status_t status = media_request::Send(output.destination.port,
                                                  media_request::kConsumerFormatChanged,
                                                  request, reply);
            if (status == B_OK)
                output.format = format;
            std::lock_guard<std::mutex> guard(lock);
            formatChangeResult = status;
            formatChanges++;
            changed.notify_all();
            return B_OK;
        }
        return B_ERROR;
    }

    status_t FormatSuggestionRequested(media_type, int32, media_format* format) override
    {
        *format = output.format;
        return B_OK;
    }
    status_t FormatProposal(const media_source& source, media_format* format) override
    {
        if (source != output.source)
            return B_MEDIA_BAD_SOURCE;
        format->SpecializeTo(&output.format);
        return B_OK;
    }
    status_t FormatChangeRequested(const media_source&, const media_destination&, media_format*,
                                   int32*) override
    {
        return B_ERROR;
    }
    status_t GetNextOutput(int32* cookie, media_output* out) override
    {
        if (*cookie != 0)
            return B_BAD_INDEX;
        *out = output;
        (*cookie)++;
        return B_OK;
    }
    status_t DisposeOutputCookie(int32) override { return B_OK; }
    status_t SetBufferGroup(const media_source& source, BBufferGroup* group) override
    {
        if (source != output.source)
            return B_MEDIA_BAD_SOURCE;
        lentGroup = group;
        std::lock_guard<std::mutex> guard(lock);
        groups.push_back(group);
        changed.notify_all();
        return B_OK;
    }
    status_t PrepareToConnect(const media_source& what, const media_destination& where,
                              media_format* format, media_source* outSource,
                              char* outName) override
    {
        if (what != output.source)
            return B_MEDIA_BAD_SOURCE;
        format->SpecializeTo(&output.format);
        output.destination = where;
        *outSource = output.source;
        strcpy(outName, output.name);
        return B_OK;
    }
    void Connect(status_t error, const media_source&, const media_destination& destination,
                 const media_format& format, char* ioName) override
    {
        if (error != B_OK) {
            output.destination = media_destination::null;
            lentGroup = nullptr;
            return;
        }
        output.destination = destination;
        output.format = format;
        strcpy(ioName, output.name);
    }
    void Disconnect(const media_source& what, const media_destination& where) override
    {
        if (what != output.source || where != output.destination)
            return;
        output.destination = media_destination::null;
        lentGroup = nullptr;
    }
    void LateNoticeReceived(const media_source&, bigtime_t, bigtime_t) override {}
    void EnableOutput(const media_source&, bool, int32*) override {}

private:
    enum { kSendFrames = 'SEND', kChangeFormat = 'CHFM' };

    bool Wait(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::microseconds(kWatchdog), done);
    }

    size_t FrameSize() const
    {
        return static_cast<size_t>(output.format.u.raw_video.display.bytes_per_row)
               * output.format.u.raw_video.display.line_count;
    }

    void Produce(int32 count, uint32 sizeUsed)
    {
        if (lentGroup == nullptr && ownGroup == nullptr) {
            ownGroup = new BBufferGroup(FrameSize(), 2);
            ownGroupSeen.store(ownGroup);
        }
        BBufferGroup* group = lentGroup != nullptr ? lentGroup : ownGroup;
        for (int32 i = 0; i < count; i++) {
            BBuffer* buffer = group->RequestBuffer(FrameSize(), kWatchdog);
            if (buffer == nullptr)
                return;
            int32 index = nextIndex++;
            uint32 pixel = FramePixel(index);
            auto* words = static_cast<uint32*>(buffer->Data());
            for (size_t w = 0; w < FrameSize() / sizeof(uint32); w++)
                words[w] = pixel;
            buffer->Header()->type = B_MEDIA_RAW_VIDEO;
            buffer->Header()->start_time = TimeSource()->Now();
            buffer->SetSizeUsed(sizeUsed != 0 ? sizeUsed : FrameSize());
            Sent record = {index, buffer->ID(), buffer->Data(), group};
            if (SendBuffer(buffer, output.source, output.destination) != B_OK) {
                buffer->Recycle();
                return;
            }
            std::lock_guard<std::mutex> guard(lock);
            sent.push_back(record);
            changed.notify_all();
        }
    }

    // Used by the control thread alone.
    media_output output;
    BBufferGroup* ownGroup = nullptr;
    BBufferGroup* lentGroup = nullptr;
    int32 nextIndex = 0;
    std::atomic<BBufferGroup*> ownGroupSeen{nullptr};

    std::mutex lock;
    std::condition_variable changed;
    // protected by lock
    std::vector<Sent> sent;
    std::vector<BBufferGroup*> groups;
    int32 formatChanges = 0;
    status_t formatChangeResult = B_OK;
};

// The display node as the application makes it, reporting every buffer it handles (before
// the node's own handling) and, when gated, holding the next buffer until the gate opens.
class ProbeConsumer : public VideoConsumer {
public:
    struct Handled {
        media_buffer_id id;
        void* data;
    };

    explicit ProbeConsumer(BitmapBufferList* list, std::atomic<bool>* destroyed = nullptr)
        : BMediaNode("Velmora"), VideoConsumer("Velmora", nullptr, 0, list),
          destroyedFlag(destroyed)
    {
    }
    ~ProbeConsumer() override
    {
        // The control thread must not run our hooks while we are being destroyed.
        Quit();
        if (destroyedFlag != nullptr)
            destroyedFlag->store(true);
    }

    // Waits until count buffers have been handled to the end.
    bool WaitForHandled(size_t count)
    {
        return Wait([&] { return finished >= count; });
    }
    std::vector<Handled> HandledBuffers()
    {
        std::lock_guard<std::mutex> guard(lock);
        return handled;
    }

    void CloseGate()
    {
        std::lock_guard<std::mutex> guard(lock);
        gateClosed = true;
        atGate = false;
    }
    // True once the control thread waits at the closed gate.
    bool WaitAtGate()
    {
        return Wait([&] { return atGate; });
    }
    void OpenGate()
    {
        std::lock_guard<std::mutex> guard(lock);
        gateClosed = false;
        changed.notify_all();
    }

protected:
    void HandleEvent(const media_timed_event* event, bigtime_t lateness,
                     bool realTimeEvent) override
    {
        if (event->type == BTimedEventQueue::B_HANDLE_BUFFER) {
            auto* buffer = static_cast<BBuffer*>(event->pointer);
            std::unique_lock<std::mutex> guard(lock);
            handled.push_back({buffer->ID(), buffer->Data()});
            atGate = gateClosed;
            changed.notify_all();
            changed.wait_for(guard, std::chrono::microseconds(kWatchdog),
                             [&] { return !gateClosed; });
        }
        VideoConsumer::HandleEvent(event, lateness, realTimeEvent);
        std::lock_guard<std::mutex> guard(lock);
        if (event->type == BTimedEventQueue::B_HANDLE_BUFFER)
            finished++;
        changed.notify_all();
    }

private:
    bool Wait(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::microseconds(kWatchdog), done);
    }

    std::atomic<bool>* destroyedFlag;
    std::mutex lock;
    std::condition_variable changed;
    // protected by lock
    std::vector<Handled> handled;
    size_t finished = 0;
    bool gateClosed = false;
    bool atGate = false;
};

// A window that counts the picture requests of its views.
class PictureWindow : public BWindow {
public:
    explicit PictureWindow(BRect frame) : BWindow(frame, "picture", B_TITLED_WINDOW, 0) {}

    void MessageReceived(BMessage* message) override
    {
        if (message->what == msg_view_dirty) {
            requests.fetch_add(1);
            return;
        }
        BWindow::MessageReceived(message);
    }

    std::atomic<int32> requests{0};
};

}  // namespace display_test
