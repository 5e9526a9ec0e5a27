// The display node as the application makes it, reporting every buffer it handles (before the
// node's own handling) and, when gated, holding the next buffer until the gate opens. Every
// wait has a watchdog, so a lost buffer fails the test instead of hanging it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "display/VideoConsumer.h"

class ProbeConsumer : public VideoConsumer {
public:
    struct Handled {
        media_buffer_id id;
        void* data;
    };

    explicit ProbeConsumer(BitmapBufferList* list, std::atomic<bool>* destroyed = nullptr);
    ~ProbeConsumer() override;

    // Waits until count buffers have been handled to the end.
    bool WaitForHandled(size_t count);
    std::vector<Handled> HandledBuffers();

    void CloseGate();
    // True once the control thread waits at the closed gate.
    bool WaitAtGate();
    void OpenGate();

protected:
    void HandleEvent(const media_timed_event* event, bigtime_t lateness,
                     bool realTimeEvent) override;

private:
    std::atomic<bool>* destroyedFlag;
    std::mutex lock;
    std::condition_variable changed;
    // protected by lock
    std::vector<Handled> handled;
    size_t finished = 0;
    bool gateClosed = false;
    bool atGate = false;
};
