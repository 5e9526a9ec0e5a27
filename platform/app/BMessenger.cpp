/*
 * Addresses a handler by two numbers, its looper's port and its own token, and looks the pointers
 * up again when they are needed, so a messenger may outlive its target. The asynchronous sends
 * come down to one overload that copies the message, writes the reply address into the copy and
 * passes it to Deliver. The synchronous send makes a port of its own for the answer and waits on
 * it. Deliver hands the copy to MessageTransport, after which it belongs to the reader or has been
 * deleted.
 */
#include "platform/app/BMessenger.h"

#include "platform/app/BApplication.h"
#include "platform/app/BHandler.h"
#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"
#include "platform/app/MessageTransport.h"

// On failure port and token keep their defaults of -1, so later sends return B_BAD_PORT_ID. With a
// looper alone the token stays -1, which Target takes as the preferred handler.
BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result)
{
    status_t status = B_OK;
    if (handler != nullptr) {
        const BLooper* owner = handler->Looper();
        if (owner == nullptr || (looper != nullptr && looper != owner)) {
            status = owner == nullptr ? B_BAD_HANDLER : B_MISMATCHED_VALUES;
        } else {
            port = owner->Port();
            token = handler->Token();  // the looper itself too: only a null handler means
                                       // the preferred handler (a window's focus view)
        }
    } else if (looper != nullptr) {
        port = looper->Port();
    } else {
        status = B_BAD_VALUE;
    }
    if (result != nullptr)
        *result = status;
}

bool BMessenger::IsValid() const
{
    return port >= 0 && BLooper::LooperForPort(port) != nullptr;
}

BHandler* BMessenger::Target(BLooper** looper) const
{
    BLooper* owner = port >= 0 ? BLooper::LooperForPort(port) : nullptr;
    if (looper != nullptr)
        *looper = owner;
    if (owner == nullptr)
        return nullptr;
    if (token < 0)
        return owner->PreferredHandler() != nullptr ? owner->PreferredHandler() : owner;
    // The token may name a handler that has since moved to another looper, whose lock is a
    // different one. Null is given then, though *looper still holds the addressed looper.
    BHandler* handler = BHandler::ForToken(token);
    return handler != nullptr && handler->Looper() == owner ? handler : nullptr;
}

bool BMessenger::LockTarget() const
{
    return LockTargetWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

status_t BMessenger::LockTargetWithTimeout(bigtime_t timeout) const
{
    BLooper* looper = BLooper::LooperForPort(port);
    if (looper == nullptr)
        return B_BAD_VALUE;
    status_t status = looper->LockWithTimeout(timeout);
    if (status != B_OK)
        return status;
    // The looper may have died and its memory been reused while we waited.
    if (BLooper::LooperForPort(port) != looper) {
        looper->Unlock();
        return B_BAD_VALUE;
    }
    return B_OK;
}

// Takes over copy whatever the result: after a successful write the reader owns it, otherwise it
// is deleted here. Callers must not touch it afterwards.
status_t BMessenger::Deliver(BMessage* copy, bigtime_t timeout) const
{
    copy->targetToken = token;
    status_t status = MessageTransport::Write(port, MessageTransport::kMessageCode, copy, timeout);
    if (status != B_OK) {
        copy->ClearDelivery();  // nobody waits on an undelivered copy
        delete copy;
    }
    return status;
}

status_t BMessenger::SendMessage(uint32 command, BHandler* replyTo) const
{
    BMessage message(command);
    return SendMessage(&message, replyTo);
}

status_t BMessenger::SendMessage(BMessage* message, BHandler* replyTo, bigtime_t timeout) const
{
    if (message == nullptr)
        return B_BAD_VALUE;
    BMessenger replyAddress;
    if (replyTo != nullptr)
        replyAddress = BMessenger(replyTo);
    else if (be_app != nullptr)
        replyAddress = be_app_messenger;
    return SendMessage(message, replyAddress, timeout);
}

status_t BMessenger::SendMessage(BMessage* message, BMessenger replyTo, bigtime_t timeout) const
{
    if (message == nullptr)
        return B_BAD_VALUE;
    if (port < 0)
        return B_BAD_PORT_ID;
    auto* copy = new BMessage(*message);
    copy->replyPort = replyTo.port;
    copy->replyToken = replyTo.token;
    return Deliver(copy, timeout);
}

status_t BMessenger::SendMessage(uint32 command, BMessage* reply) const
{
    BMessage message(command);
    return SendMessage(&message, reply);
}

status_t BMessenger::SendMessage(BMessage* message, BMessage* reply, bigtime_t deliveryTimeout,
                                 bigtime_t replyTimeout) const
{
    if (message == nullptr || reply == nullptr)
        return B_BAD_VALUE;
    if (port < 0)
        return B_BAD_PORT_ID;
    BLooper* looper = BLooper::LooperForPort(port);
    if (looper != nullptr && looper->Thread() == find_thread(nullptr))
        return B_MESSAGE_TO_SELF;  // waiting on ourselves would never end
    // Room for one message is enough, since one answer is read.
    port_id replyPort = create_port(1, "reply port");
    if (replyPort < 0)
        return replyPort;
    auto* copy = new BMessage(*message);
    copy->replyPort = replyPort;
    copy->replyWaiting = true;
    status_t status = Deliver(copy, deliveryTimeout);
    if (status == B_OK) {
        int32 code;
        BMessage* answer = nullptr;
        status = MessageTransport::Read(replyPort, &code, &answer, replyTimeout);
        if (status == B_OK && answer != nullptr) {
            *reply = *answer;
            reply->isReply = true;
            // Moved out, since answer is deleted on the next line.
            reply->previous = std::move(answer->previous);
            delete answer;
        }
    }
    // Reached after a failed delivery or a timeout as well. An answer queued after the read gave
    // up is deleted along with the port.
    MessageTransport::Dispose(replyPort);
    return status;
}
