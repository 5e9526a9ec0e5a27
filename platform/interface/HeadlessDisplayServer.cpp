/*
 * Replaces the screen with a condition variable and a callback: RunEventLoop sleeps until
 * StopEventLoop sets the flag, and ShowAlert finds its answer without a user.
 */
#include "platform/interface/HeadlessDisplayServer.h"

#include <cstdio>

void HeadlessDisplayServer::RunEventLoop()
{
    std::unique_lock<std::mutex> guard(lock);
    stopped.wait(guard, [this] { return stopRequested; });
    stopRequested = false;  // the next Run starts a fresh loop
}

void HeadlessDisplayServer::StopEventLoop()
{
    std::lock_guard<std::mutex> guard(lock);
    stopRequested = true;
    stopped.notify_all();
}

int32 HeadlessDisplayServer::ShowAlert(const AlertRequest& request)
{
    if (AlertsCancelled())
        return -1;
    AlertResponder answer;
    {
        // The responder is copied so that it runs with the lock released; it may then call
        // SetAlertResponder or StopEventLoop without deadlock.
        std::lock_guard<std::mutex> guard(lock);
        answer = responder;
    }
    if (answer)
        return answer(request);
    fprintf(stderr, "%s%s%s\n", request.title.c_str(), request.title.empty() ? "" : ": ",
            request.text.c_str());
    // Three buttons give 2; none gives 0, because -1 means cancelled.
    return request.buttons.empty() ? 0 : static_cast<int32>(request.buttons.size()) - 1;
}

void HeadlessDisplayServer::SetAlertResponder(AlertResponder newResponder)
{
    std::lock_guard<std::mutex> guard(lock);
    responder = std::move(newResponder);
}
