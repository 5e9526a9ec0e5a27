/*
 * Keeps a message template and a target, and sends one to the other on Invoke. The invoker owns
 * the template and deletes it on replacement or destruction, while the target is held as a
 * messenger. Replies go to the handler set beforehand, and the timeout is passed along with the
 * send.
 */
#include "platform/app/BInvoker.h"

#include "platform/app/BHandler.h"
#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"

BInvoker::BInvoker() = default;

BInvoker::BInvoker(BMessage* invokeMessage, const BHandler* handler, const BLooper* looper)
    : message(invokeMessage)
{
    SetTarget(handler, looper);
}

BInvoker::BInvoker(BMessage* invokeMessage, BMessenger messenger)
    : message(invokeMessage), target(messenger)
{
}

BInvoker::~BInvoker()
{
    delete message;
}

status_t BInvoker::SetMessage(BMessage* newMessage)
{
    // Setting the same pointer again must not delete it, since it stays in use.
    if (newMessage != message)
        delete message;
    message = newMessage;
    return B_OK;
}

uint32 BInvoker::Command() const
{
    return message != nullptr ? message->what : 0;
}

status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper)
{
    if (handler == nullptr && looper == nullptr) {
        target = BMessenger();
        return B_OK;
    }
    status_t status;
    // The target is replaced even when status reports an error, so a failed call does not keep the
    // old one.
    target = BMessenger(handler, looper, &status);
    return status;
}

status_t BInvoker::SetTarget(BMessenger messenger)
{
    target = messenger;
    return B_OK;
}

BHandler* BInvoker::Target(BLooper** looper) const
{
    return target.Target(looper);
}

status_t BInvoker::SetHandlerForReply(BHandler* handler)
{
    replyHandler = handler;
    return B_OK;
}

status_t BInvoker::Invoke(BMessage* invokeMessage)
{
    BMessage* toSend = invokeMessage != nullptr ? invokeMessage : message;
    if (toSend == nullptr)
        return B_BAD_VALUE;
    return target.SendMessage(toSend, replyHandler, timeout);
}

status_t BInvoker::SetTimeout(bigtime_t newTimeout)
{
    timeout = newTimeout;
    return B_OK;
}
