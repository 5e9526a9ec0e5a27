/*
 * Gives each message target a process-wide token and keeps a table from tokens to live handlers,
 * guarded by one mutex. The constructor enters the handler and the destructor takes it out, so
 * ForToken finds nothing for a destroyed one. Messages a handler does not treat pass along the
 * next-handler chain, whose end answers a waiting sender.
 */
#include "platform/app/BHandler.h"

#include <mutex>
#include <unordered_map>

#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"
#include "platform/app/BMessageFilter.h"

namespace {

struct HandlerTable {
    std::mutex lock;
    std::unordered_map<int32, BHandler*> handlers;  // protected by lock
    int32 nextToken = 1;                            // protected by lock
};

HandlerTable& Table()
{
    static HandlerTable* table = new HandlerTable();  // outlives every thread at exit
    return *table;
}

}  // namespace

BHandler::BHandler(const char* handlerName) : name(handlerName != nullptr ? handlerName : "")
{
    HandlerTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    token = table.nextToken++;
    table.handlers.emplace(token, this);
}

BHandler::~BHandler()
{
    // Leaving the looper keeps it from holding a pointer to this handler in its list or as its
    // preferred handler.
    if (looper != nullptr && looper != this)
        looper->RemoveHandler(this);
    for (int32 i = 0; i < filters.CountItems(); i++)
        delete static_cast<BMessageFilter*>(filters.ItemAt(i));
    HandlerTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    table.handlers.erase(token);
}

BHandler* BHandler::ForToken(int32 handlerToken)
{
    HandlerTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.handlers.find(handlerToken);
    return it == table.handlers.end() ? nullptr : it->second;
}

void BHandler::MessageReceived(BMessage* message)
{
    if (nextHandler != nullptr) {
        nextHandler->MessageReceived(message);
        return;
    }
    if (message->IsSourceWaiting())
        message->SendReply(B_MESSAGE_NOT_UNDERSTOOD);
}

void BHandler::SetName(const char* newName)
{
    name = newName != nullptr ? newName : "";
}

void BHandler::AddFilter(BMessageFilter* filter)
{
    if (filter == nullptr)
        return;
    filter->owner = this;
    filters.AddItem(filter);
}

// Removing a filter hands it back to the caller; the destructor deletes just those still in the
// list.
bool BHandler::RemoveFilter(BMessageFilter* filter)
{
    if (!filters.RemoveItem(filter))
        return false;
    filter->owner = nullptr;
    return true;
}

bool BHandler::LockLooper()
{
    BLooper* owner = looper;
    if (owner == nullptr || !owner->Lock())
        return false;
    // The handler may have moved to another looper while this thread waited for the lock; then the
    // wrong looper is locked, so it is released and the call fails.
    if (looper != owner) {
        owner->Unlock();
        return false;
    }
    return true;
}

void BHandler::UnlockLooper()
{
    if (looper != nullptr)
        looper->Unlock();
}
