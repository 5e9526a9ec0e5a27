// A thread with a bounded message queue. Messages are handed one at a time, in arrival order,
// to the addressed handler, with the looper locked. A full queue blocks the sender.
//
// Lifetime: Run starts the thread. Quit, called with the looper locked, ends it: from the
// looper's own thread the loop stops after the current message and the looper deletes itself;
// from another thread Quit posts a quit, waits for the thread to end and deletes the looper.
#pragma once

#include <atomic>

#include "platform/app/BHandler.h"
#include "platform/kernel/OS.h"
#include "platform/support/BList.h"
#include "platform/support/BLocker.h"

class BMessage;
class BMessageFilter;

enum { B_LOOPER_PORT_DEFAULT_CAPACITY = 200 };

class BLooper : public BHandler {
public:
    explicit BLooper(const char* name = nullptr, int32 priority = B_NORMAL_PRIORITY,
                     int32 portCapacity = B_LOOPER_PORT_DEFAULT_CAPACITY);
    ~BLooper() override;

    virtual thread_id Run();
    virtual void Quit();
    virtual bool QuitRequested();
    void MessageReceived(BMessage* message) override;
    // Runs the filters and hands the message to its handler; override to route differently.
    virtual void DispatchMessage(BMessage* message, BHandler* handler);

    // The looper keeps its own copy; the caller keeps message.
    status_t PostMessage(uint32 command);
    status_t PostMessage(BMessage* message);
    status_t PostMessage(uint32 command, BHandler* handler, BHandler* replyTo = nullptr);
    status_t PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo = nullptr);

    bool Lock();
    void Unlock();
    status_t LockWithTimeout(bigtime_t timeout);
    bool IsLocked() const;  // by the calling thread

    void AddHandler(BHandler* handler);
    bool RemoveHandler(BHandler* handler);
    int32 CountHandlers() const;
    BHandler* HandlerAt(int32 index) const;
    BHandler* PreferredHandler() const { return preferred; }
    void SetPreferredHandler(BHandler* handler) { preferred = handler; }

    void AddCommonFilter(BMessageFilter* filter);
    bool RemoveCommonFilter(BMessageFilter* filter);

    thread_id Thread() const { return thread; }
    port_id Port() const { return port; }
    int32 Priority() const { return priority; }
    int32 PortCapacity() const { return portCapacity; }
    // The message being handled, valid during MessageReceived on the looper's thread.
    BMessage* CurrentMessage() const { return current; }
    BMessage* DetachCurrentMessage();

    // The live looper of a port, or null.
    static BLooper* LooperForPort(port_id port);

protected:
    // Runs filters in order; gives the target to use, or null when a filter skipped the message.
    BHandler* ApplyFilters(const BList* filters, BMessage* message, BHandler* target);
    // Called on the looper's thread when its loop has ended, before the looper is deleted.
    // BApplication overrides it, since the application object is not deleted by Quit.
    virtual void LoopEnded() {}
    // Whether Quit deletes the object; BApplication lives on after its loop ends.
    virtual bool DeletesItselfOnQuit() const { return true; }

private:
    static status_t ThreadEntry(void* data);
    void Loop();
    status_t Enqueue(BMessage* copy, bigtime_t timeout);
    void DrainQueue();

    BLocker lock;
    port_id port;
    thread_id thread = -1;
    int32 priority;
    int32 portCapacity;
    BList handlers;
    BList commonFilters;
    BHandler* preferred = nullptr;
    BMessage* current = nullptr;
    std::atomic<bool> terminating{false};
    std::atomic<bool> running{false};
    std::atomic<bool> selfDelete{false};

    friend class BMessenger;
};
