/*
 * Wraps the display node's event handling so a test can follow and pause it. HandleEvent, on the
 * control thread, notes a buffer, waits while the gate is closed, lets VideoConsumer do its work
 * and then counts the buffer as finished. The test's thread shares that state through lock and
 * changed.
 */
#include "tests/support/ProbeConsumer.h"

#include "platform/media/BBuffer.h"
#include "tests/support/Watchdog.h"

ProbeConsumer::ProbeConsumer(BitmapBufferList* list, std::atomic<bool>* destroyed)
    : BMediaNode("Velmora"), VideoConsumer("Velmora", nullptr, 0, list), destroyedFlag(destroyed)
{
}

ProbeConsumer::~ProbeConsumer()
{
    // The control thread must not run our hooks while we are being destroyed.
    Quit();
    if (destroyedFlag != nullptr)
        destroyedFlag->store(true);
}

bool ProbeConsumer::WaitForHandled(size_t count)
{
    return Watchdog::WaitOn(lock, changed, [&] { return finished >= count; });
}

std::vector<ProbeConsumer::Handled> ProbeConsumer::HandledBuffers()
{
    std::lock_guard<std::mutex> guard(lock);
    return handled;
}

void ProbeConsumer::CloseGate()
{
    std::lock_guard<std::mutex> guard(lock);
    gateClosed = true;
    // Forgets an earlier stop, so WaitAtGate answers only for a buffer that arrives after this
    // call.
    atGate = false;
}

bool ProbeConsumer::WaitAtGate()
{
    return Watchdog::WaitOn(lock, changed, [&] { return atGate; });
}

void ProbeConsumer::OpenGate()
{
    std::lock_guard<std::mutex> guard(lock);
    gateClosed = false;
    changed.notify_all();
}

void ProbeConsumer::HandleEvent(const media_timed_event* event, bigtime_t lateness,
                                bool realTimeEvent)
{
    if (event->type == BTimedEventQueue::B_HANDLE_BUFFER) {
        auto* buffer = static_cast<BBuffer*>(event->pointer);
        std::unique_lock<std::mutex> guard(lock);
        // Noted before the base class runs, as the buffer may be recycled there.
        handled.push_back({buffer->ID(), buffer->Data()});
        atGate = gateClosed;
        changed.notify_all();
        // Held at most a watchdog's time, so a test that never opens the gate still ends.
        Watchdog().Until(guard, changed, [&] { return !gateClosed; });
    }
    VideoConsumer::HandleEvent(event, lateness, realTimeEvent);
    // The lock was released during the base class's handling, so tests could still call in
    // meanwhile.
    std::lock_guard<std::mutex> guard(lock);
    if (event->type == BTimedEventQueue::B_HANDLE_BUFFER)
        finished++;
    changed.notify_all();
}
