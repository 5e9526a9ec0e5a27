#include "capture/StreamShore.h"

#include <vector>

#include "capture/CaptureDefs.h"
#include "platform/app/BHandler.h"
#include "platform/app/BMessage.h"

StreamShore::StreamShore() : observers(20), lock("StreamShore") {}

StreamShore::~StreamShore()
{
    lock.Lock();
    for (int32 i = 0; i < observers.CountItems(); i++)
        delete static_cast<BMessenger*>(observers.ItemAt(i));
    observers.MakeEmpty();
    lock.Unlock();
}

status_t StreamShore::Send(const BMessenger& messenger, BMessage* message)
{
    return messenger.SendMessage(message, static_cast<BHandler*>(nullptr), B_INFINITE_TIMEOUT);
}

BMessenger* StreamShore::AddObserver(BHandler* handler, BMessage* initial)
{
    if (handler == nullptr)
        return nullptr;
    auto* messenger = new BMessenger(handler);
    if (!messenger->IsValid()) {
        delete messenger;
        return nullptr;
    }
    BMessenger target = *messenger;
    lock.Lock();
    observers.AddItem(messenger);
    lock.Unlock();
    if (initial != nullptr)
        Send(target, initial);
    return messenger;
}

status_t StreamShore::RemoveObserver(BHandler* handler, BMessage* farewell)
{
    if (handler == nullptr)
        return -1;
    // Matched by address (port and token), which stays comparable after the handler's looper
    // is gone, and by target while it lives.
    BMessenger probe(handler);
    BMessenger* found = nullptr;
    lock.Lock();
    for (int32 i = 0; i < observers.CountItems(); i++) {
        auto* messenger = static_cast<BMessenger*>(observers.ItemAt(i));
        if ((probe.Port() >= 0 && *messenger == probe) || messenger->Target(nullptr) == handler) {
            found = static_cast<BMessenger*>(observers.RemoveItem(i));
            break;
        }
    }
    lock.Unlock();
    if (found == nullptr)
        return -1;
    // Sent outside the lock: a full observer queue must not block others adding or removing.
    if (farewell != nullptr)
        Send(*found, farewell);
    delete found;
    return 0;
}

void StreamShore::UpdateObservers(uint32 what)
{
    BMessage message(what);
    UpdateObservers(&message);
}

void StreamShore::UpdateObservers(uint32 what, const char* text)
{
    BMessage message(what);
    message.AddString(kStatusTextField, text);
    UpdateObservers(&message);
}

void StreamShore::UpdateObservers(BMessage* message)
{
    // Sends go to a copy of the list taken under the lock, so no lock is held while a full
    // observer queue blocks the sender.
    std::vector<BMessenger> targets;
    lock.Lock();
    targets.reserve(observers.CountItems());
    for (int32 i = 0; i < observers.CountItems(); i++)
        targets.push_back(*static_cast<BMessenger*>(observers.ItemAt(i)));
    lock.Unlock();
    for (const BMessenger& target : targets) {
        if (target.IsValid())
            Send(target, message);
    }
}

int32 StreamShore::CountObservers()
{
    lock.Lock();
    int32 count = observers.CountItems();
    lock.Unlock();
    return count;
}
