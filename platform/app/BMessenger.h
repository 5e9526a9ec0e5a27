// The address of a handler in a looper, usable from any thread. It is valid while the looper
// lives; a message to a looper that is gone fails with B_BAD_PORT_ID.
#pragma once

#include "platform/kernel/OS.h"
#include "platform/support/SupportDefs.h"

class BHandler;
class BLooper;
class BMessage;

class BMessenger {
public:
    BMessenger() = default;
    // A null handler addresses the looper's preferred handler (the looper itself).
    BMessenger(const BHandler* handler, const BLooper* looper = nullptr, status_t* result = nullptr);
    BMessenger(const BMessenger& other) = default;
    BMessenger& operator=(const BMessenger& other) = default;

    bool IsValid() const;
    // The handler and its looper, or null; the pointers are safe to use only while the looper
    // is locked (LockTarget).
    BHandler* Target(BLooper** looper) const;
    bool IsTargetLocal() const { return port >= 0; }
    bool LockTarget() const;
    status_t LockTargetWithTimeout(bigtime_t timeout) const;

    // Asynchronous: the target gets a copy; replies go to replyTo (or the application).
    status_t SendMessage(uint32 command, BHandler* replyTo = nullptr) const;
    status_t SendMessage(BMessage* message, BHandler* replyTo = nullptr,
                         bigtime_t timeout = B_INFINITE_TIMEOUT) const;
    status_t SendMessage(BMessage* message, BMessenger replyTo,
                         bigtime_t timeout = B_INFINITE_TIMEOUT) const;
    // Synchronous: waits for the reply (B_NO_REPLY when the target drops the message).
    status_t SendMessage(uint32 command, BMessage* reply) const;
    status_t SendMessage(BMessage* message, BMessage* reply,
                         bigtime_t deliveryTimeout = B_INFINITE_TIMEOUT,
                         bigtime_t replyTimeout = B_INFINITE_TIMEOUT) const;

    bool operator==(const BMessenger& other) const
    {
        return port == other.port && token == other.token;
    }
    bool operator!=(const BMessenger& other) const { return !(*this == other); }

    port_id Port() const { return port; }
    int32 Token() const { return token; }

private:
    friend class BMessage;

    BMessenger(port_id port, int32 token) : port(port), token(token) {}
    status_t Deliver(BMessage* copy, bigtime_t timeout) const;

    port_id port = -1;
    int32 token = -1;  // -1: the preferred handler
};
