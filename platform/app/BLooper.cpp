/*
 * Runs a thread that reads messages from a port and hands them one by one to handlers, with the
 * looper locked. A message passes the common filters, then its target's filters, then
 * DispatchMessage, which treats a quit request to the looper itself and gives the rest to
 * MessageReceived. A shared table maps ports to live loopers for LooperForPort. Quit sets the
 * terminating flag and, from another thread, wakes the loop and waits for it to end.
 */
#include "platform/app/BLooper.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "platform/app/BMessage.h"
#include "platform/app/BMessageFilter.h"
#include "platform/app/BMessenger.h"
#include "platform/app/MessageTransport.h"

namespace {

struct LooperTable {
    std::mutex lock;
    std::unordered_map<port_id, BLooper*> loopers;  // protected by lock
};

LooperTable& Table()
{
    static LooperTable* table = new LooperTable();  // outlives every thread at exit
    return *table;
}

}  // namespace

BLooper::BLooper(const char* name, int32 threadPriority, int32 capacity)
    : BHandler(name), lock(name), priority(threadPriority),
      portCapacity(capacity > 0 ? capacity : B_LOOPER_PORT_DEFAULT_CAPACITY)
{
    port = create_port(portCapacity, Name());
    {
        LooperTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        table.loopers.emplace(port, this);
    }
    // The looper is its own first handler, so messages can be addressed to it like any other.
    AddHandler(this);
}

BLooper::~BLooper()
{
    {
        LooperTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        table.loopers.erase(port);
    }
    // From here on messengers are invalid and the queue takes nothing more.
    MessageTransport::Dispose(port);
    // Handlers are detached, not deleted, so that their own destructors will not call back into a
    // looper that is gone.
    for (int32 i = handlers.CountItems() - 1; i >= 0; i--)
        static_cast<BHandler*>(handlers.ItemAt(i))->SetLooper(nullptr);
    handlers.MakeEmpty();
    for (int32 i = 0; i < commonFilters.CountItems(); i++)
        delete static_cast<BMessageFilter*>(commonFilters.ItemAt(i));
    delete current;
}

BLooper* BLooper::LooperForPort(port_id looperPort)
{
    LooperTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.loopers.find(looperPort);
    return it == table.loopers.end() ? nullptr : it->second;
}

thread_id BLooper::Run()
{
    if (running.load())
        return B_ALREADY_RUNNING;
    thread = spawn_thread(ThreadEntry, Name(), priority, this);
    if (thread < 0)
        return thread;
    // Set before the thread is resumed, since its first message may already call Quit, which would
    // otherwise take the looper for one that never ran.
    running.store(true);
    status_t status = resume_thread(thread);
    if (status != B_OK) {
        running.store(false);
        return status;
    }
    return thread;
}

status_t BLooper::ThreadEntry(void* data)
{
    auto* looper = static_cast<BLooper*>(data);
    looper->Loop();
    looper->LoopEnded();
    // Quit from the looper's own thread leaves the deletion to this thread; Quit from another
    // thread deletes the looper there, once this thread has ended.
    if (looper->selfDelete.load()) {
        // Quit does not wait for this thread in this case; the id must be read before the delete
        // frees it.
        detach_thread(looper->thread);
        delete looper;
    }
    return B_OK;
}

void BLooper::Loop()
{
    while (!terminating.load()) {
        int32 code;
        BMessage* message = nullptr;
        if (MessageTransport::Read(port, &code, &message) != B_OK)
            break;
        if (code != MessageTransport::kMessageCode || message == nullptr) {
            delete message;
            continue;  // a quit wake-up, or a stray reply
        }
        // The flag may have been set while Read was blocked; the message is then dropped
        // undelivered, and deleting it tells a waiting sender that no reply will come.
        if (terminating.load()) {
            delete message;
            break;
        }
        // Locked after the read, so other threads can take the lock while the looper waits for
        // messages.
        Lock();
        // A negative token addresses the preferred handler, or the looper if there is none; a
        // token whose handler is gone gives null, and the message is dropped.
        BHandler* target = message->targetToken < 0 ? (preferred != nullptr ? preferred : this)
                                                    : BHandler::ForToken(message->targetToken);
        if (target != nullptr && target->Looper() != this)
            target = nullptr;  // the handler left this looper after the message was sent
        message->delivered = true;
        current = message;
        target = ApplyFilters(&commonFilters, message, target);
        // A common filter may have changed the target, so the filters used here are those of the
        // new one.
        if (target != nullptr)
            target = ApplyFilters(target->FilterList(), message, target);
        if (target != nullptr)
            DispatchMessage(message, target);
        // Deletes current rather than message, because DetachCurrentMessage clears current when a
        // handler takes the message over.
        delete current;
        current = nullptr;
        Unlock();
    }
}

BHandler* BLooper::ApplyFilters(const BList* filters, BMessage* message, BHandler* target)
{
    for (int32 i = 0; target != nullptr && i < filters->CountItems(); i++) {
        auto* filter = static_cast<BMessageFilter*>(filters->ItemAt(i));
        if (filter->Apply(message, &target) == B_SKIP_MESSAGE)
            return nullptr;
    }
    return target;
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
    if (message->what == B_QUIT_REQUESTED && handler == this) {
        if (QuitRequested())
            Quit();
        return;
    }
    handler->MessageReceived(message);
}

void BLooper::MessageReceived(BMessage* message)
{
    BHandler::MessageReceived(message);
}

bool BLooper::QuitRequested()
{
    return true;
}

void BLooper::Quit()
{
    if (!running.load()) {
        // Never run: nothing to stop.
        while (lock.IsLocked())
            lock.Unlock();
        if (DeletesItselfOnQuit())
            delete this;
        return;
    }
    // Must be set before the wake-up is sent; otherwise the loop could read it, see no reason to
    // stop and block again.
    terminating.store(true);
    if (find_thread(nullptr) == thread) {
        selfDelete.store(DeletesItselfOnQuit());
        return;  // the loop ends after the current message
    }
    // Wake the loop in case its queue is empty; a full queue wakes it anyway.
    MessageTransport::Write(port, MessageTransport::kQuitCode, nullptr, 0);
    // The looper thread needs the lock to finish its current message, so waiting while holding it
    // would deadlock. Locks nest, hence the loop.
    while (lock.IsLocked())
        lock.Unlock();
    wait_for_thread(thread, nullptr);
    running.store(false);
    if (DeletesItselfOnQuit())
        delete this;
}

status_t BLooper::PostMessage(uint32 command)
{
    BMessage message(command);
    return PostMessage(&message, nullptr, nullptr);
}

status_t BLooper::PostMessage(BMessage* message)
{
    return PostMessage(message, nullptr, nullptr);
}

status_t BLooper::PostMessage(uint32 command, BHandler* handler, BHandler* replyTo)
{
    BMessage message(command);
    return PostMessage(&message, handler, replyTo);
}

status_t BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo)
{
    if (message == nullptr)
        return B_BAD_VALUE;
    if (handler != nullptr && handler->Looper() != this)
        return B_MISMATCHED_VALUES;
    BMessenger target(handler != nullptr ? handler : this, this);
    return target.SendMessage(message, replyTo);
}

bool BLooper::Lock()
{
    return lock.Lock();
}

void BLooper::Unlock()
{
    lock.Unlock();
}

status_t BLooper::LockWithTimeout(bigtime_t timeout)
{
    return lock.LockWithTimeout(timeout);
}

bool BLooper::IsLocked() const
{
    return lock.IsLocked();
}

void BLooper::AddHandler(BHandler* handler)
{
    if (handler == nullptr || handler->Looper() == this)
        return;
    if (handler->Looper() != nullptr)
        handler->Looper()->RemoveHandler(handler);
    handler->SetLooper(this);
    handlers.AddItem(handler);
}

bool BLooper::RemoveHandler(BHandler* handler)
{
    if (handler == nullptr || handler == this || handler->Looper() != this)
        return false;
    handlers.RemoveItem(handler);
    handler->SetLooper(nullptr);
    // A preferred handler that left could dangle, and Loop would still send it messages without a
    // token.
    if (preferred == handler)
        preferred = nullptr;
    return true;
}

int32 BLooper::CountHandlers() const
{
    return handlers.CountItems();
}

BHandler* BLooper::HandlerAt(int32 index) const
{
    return static_cast<BHandler*>(handlers.ItemAt(index));
}

void BLooper::AddCommonFilter(BMessageFilter* filter)
{
    if (filter == nullptr)
        return;
    filter->looperOwner = this;
    commonFilters.AddItem(filter);
}

bool BLooper::RemoveCommonFilter(BMessageFilter* filter)
{
    // A removed filter belongs to the caller again; the destructor deletes those still listed.
    if (!commonFilters.RemoveItem(filter))
        return false;
    filter->looperOwner = nullptr;
    return true;
}

BMessage* BLooper::DetachCurrentMessage()
{
    BMessage* message = current;
    current = nullptr;
    return message;
}
