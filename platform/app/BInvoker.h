// The message template and target of controls and menu items.
#pragma once

#include "platform/app/BMessenger.h"
#include "platform/support/SupportDefs.h"

class BHandler;
class BLooper;
class BMessage;

class BInvoker {
public:
    BInvoker();
    // The invoker owns message.
    BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = nullptr);
    BInvoker(BMessage* message, BMessenger target);
    virtual ~BInvoker();

    BInvoker(const BInvoker&) = delete;
    BInvoker& operator=(const BInvoker&) = delete;

    virtual status_t SetMessage(BMessage* message);
    BMessage* Message() const { return message; }
    uint32 Command() const;

    virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
    virtual status_t SetTarget(BMessenger messenger);
    bool IsTargetLocal() const { return target.IsTargetLocal(); }
    BHandler* Target(BLooper** looper = nullptr) const;
    BMessenger Messenger() const { return target; }

    virtual status_t SetHandlerForReply(BHandler* handler);
    BHandler* HandlerForReply() const { return replyHandler; }

    // Sends message (or the template when null) to the target, replies to HandlerForReply.
    virtual status_t Invoke(BMessage* message = nullptr);
    status_t SetTimeout(bigtime_t timeout);
    bigtime_t Timeout() const { return timeout; }

private:
    BMessage* message = nullptr;
    BMessenger target;
    BHandler* replyHandler = nullptr;
    bigtime_t timeout = B_INFINITE_TIMEOUT;
};
