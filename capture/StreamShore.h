// The observer list of a node: messengers to the handlers that want its notifications.
// Any thread may add, remove and broadcast.
#pragma once

#include "platform/app/BMessenger.h"
#include "platform/support/BList.h"
#include "platform/support/BLocker.h"

class BHandler;
class BMessage;

class StreamShore {
public:
    StreamShore();
    ~StreamShore();

    StreamShore(const StreamShore&) = delete;
    StreamShore& operator=(const StreamShore&) = delete;

    // The new observer's messenger (the list keeps it), or null when the handler cannot be
    // messaged. initial, when given, is sent to the new observer alone.
    BMessenger* AddObserver(BHandler* handler, BMessage* initial);
    // 0 when an observer of that handler was removed (after farewell was sent to it), -1 when
    // there is none.
    status_t RemoveObserver(BHandler* handler, BMessage* farewell);
    void UpdateObservers(uint32 what);
    // A message of that code with text in its status field ("msg").
    void UpdateObservers(uint32 what, const char* text);
    // Sends message to every observer whose looper still lives, in the order they were added.
    void UpdateObservers(BMessage* message);
    int32 CountObservers();

private:
    static status_t Send(const BMessenger& messenger, BMessage* message);

    // protected by lock
    BList observers;  // of BMessenger*, owned
    BLocker lock;
};
