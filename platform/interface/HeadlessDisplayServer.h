// A display server with no screen. Windows keep their whole model; nothing is painted. Alerts
// go to a responder the test sets; without one the alert's text goes to standard error and
// the alert is answered with its last (default) button; once alerts are cancelled, with -1.
// Tests set the modifier keys held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/interface/DisplayServer.h"

class HeadlessDisplayServer : public DisplayServer {
public:
    typedef std::function<int32(const AlertRequest&)> AlertResponder;

    void RunEventLoop() override;
    void StopEventLoop() override;
    int32 ShowAlert(const AlertRequest& request) override;
    uint32 Modifiers() const override { return heldModifiers.load(); }

    void SetAlertResponder(AlertResponder responder);
    void SetModifiers(uint32 held) { heldModifiers.store(held); }

private:
    std::mutex lock;
    std::condition_variable stopped;
    bool stopRequested = false;  // protected by lock
    AlertResponder responder;    // protected by lock
    std::atomic<uint32> heldModifiers{0};
};
