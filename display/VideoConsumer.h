// The display node: the last node of the chain, with one raw-video input. It lends its
// producer buffers that are bitmaps of the shared BitmapBufferList, so a buffer that arrives
// is drawn straight into the main window's VideoView with no copy on the node's side. It also
// copies one shown frame into a requester's memory on request (grabbing), and echoes three
// requests of the main window back to its observers as notifications.
//
// It is reached only by timed events on its control port (msg_timed_event, 128 bytes) and
// answers only through notifications to its observers.
//
// Threads: every hook and every event runs on the node's control thread, except the
// constructor (the creating thread) and the destructor (the releasing thread, after the
// control thread has stopped); node state is used by that thread alone. Frames are drawn
// from the control thread with the view's window locked.
//
// Ownership: the node owns its buffer groups (made and deleted through the bitmap list, one
// per connection or format) and its observer messengers. The bitmap list, the view, its
// window and grab targets belong to others.
#pragma once

#include <vector>

#include "platform/app/BMessenger.h"
#include "platform/media/BBufferConsumer.h"
#include "platform/media/BMediaEventLooper.h"

class BBuffer;
class BBufferGroup;
class BHandler;
class BLooper;
class BMediaAddOn;
class BMessage;
class BitmapBufferList;
class VideoView;

// Timed-event types of the display node (B_USER_EVENT + n). It also understands
// evt_grab_frame (0x4012), evt_add_observer (0x4016) and evt_remove_observer (0x4017).
enum : uint32 {
    evt_set_video_resolution = 0x4004,
    evt_set_video_format = 0x4005,
    evt_set_video_framerate = 0x4006,
    evt_set_video_view = 0x400d,
};

// Grab states of the display node.
enum : int32 {
    display_idle = 5,
    display_grab_pending = 6,
};

// Notifications of the display node to its observers.
enum : uint32 {
    msg_display_grabbed = 'cmgd',
    msg_video_resolution_set = 'rzvr',
    msg_video_format_set = 'rfvr',
    msg_video_framerate_set = 'rrfr',
};

class VideoConsumer : public BMediaEventLooper, public BBufferConsumer {
public:
    VideoConsumer(const char* name, BMediaAddOn* addOn, uint32 internalId,
                  BitmapBufferList* bitmapList);
    ~VideoConsumer() override;

    BMediaAddOn* AddOn(int32* outInternalId) const override;

    // How long a frame waits for the window's lock before it is dropped undrawn.
    static constexpr bigtime_t kWindowLockTimeout = 100000;
    static constexpr bigtime_t kWindowLockStep = 500;

protected:
    // BMediaNode (Start, Stop, Seek, TimeWarp and DeleteHook are the event looper's).
    status_t HandleMessage(int32 code, const void* data, size_t size) override;
    status_t RequestCompleted(const media_request_info& info) override;
    void NodeRegistered() override;

    // BBufferConsumer
    status_t AcceptFormat(const media_destination& destination, media_format* format) override;
    status_t GetNextInput(int32* cookie, media_input* outInput) override;
    void DisposeInputCookie(int32 cookie) override;
    void BufferReceived(BBuffer* buffer) override;
    void ProducerDataStatus(const media_destination& forWhom, int32 status,
                            bigtime_t atPerformanceTime) override;
    status_t GetLatencyFor(const media_destination& forWhom, bigtime_t* outLatency,
                           media_node_id* outTimeSource) override;
    status_t Connected(const media_source& producer, const media_destination& where,
                       const media_format& withFormat, media_input* outInput) override;
    void Disconnected(const media_source& producer, const media_destination& where) override;
    // The old group is retired, not deleted at once: the new one is lent to the producer
    // first (once this hook has answered, since the producer may be waiting for it), and the
    // old one is deleted when the producer has let go of it and all its buffers are back.
    status_t FormatChanged(const media_source& producer, const media_destination& consumer,
                           int32 changeTag, const media_format& format) override;

    // BMediaEventLooper
    void HandleEvent(const media_timed_event* event, bigtime_t lateness,
                     bool realTimeEvent) override;

private:
    // Lends the current group (or, without one, tells the producer to use its own).
    enum { kLendBuffers = BTimedEventQueue::B_USER_EVENT + 0x100 };

    struct RetiredGroup {
        BBufferGroup* group;
        bool lent;  // the producer may still take buffers from it
    };
    struct Observer {
        BHandler* handler;  // compared only, never used: it may be gone
        BMessenger messenger;
    };

    status_t CreateBuffers(const media_format& format);
    status_t DeleteBuffers();
    // Gives every queued buffer back and moves the group aside until it can be deleted.
    void RetireBuffers(bool stillLent);
    void LendBuffers();
    // Deletes the retired groups that nobody can use any more.
    void DeleteReturnedGroups();
    void RefreshInput();

    void HandleBuffer(BBuffer* buffer);
    void GrabFrame(BBuffer* buffer);
    void DrawFrame(BBuffer* buffer);
    // Locks the view's window if it still lives, waiting at most kWindowLockTimeout.
    bool LockViewWindow();
    void SetVideoView(VideoView* newView);

    void AddObserver(BHandler* handler);
    void RemoveObserver(BHandler* handler);
    void UpdateObservers(BMessage* message);

    // Used by the control thread alone (and the constructor and destructor).
    uint32 internalId;
    BMediaAddOn* addOn;
    BitmapBufferList* bitmapList;
    std::vector<Observer> observers;
    BLooper* window = nullptr;
    VideoView* view = nullptr;
    BMessenger viewTarget;  // the view, to find out whether it and its window still live
    int32 grabState = display_idle;
    void* grabTarget = nullptr;
    size_t grabLimit = 0;  // the most a pending grab may write to grabTarget
    int32 bufferCount = 3;
    BBufferGroup* bufferGroup = nullptr;
    std::vector<RetiredGroup> retiredGroups;
    media_input input;
};
