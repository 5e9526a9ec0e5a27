// A consumer that keeps each raw frame's test-pattern stamp, start time and size, for tests of
// the inputs: which frame came, and when it was captured.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "tests/support/TestConsumer.h"

class FrameCatcher : public TestConsumer {
public:
    FrameCatcher();
    struct Frame {
        uint32 stamp;
        status_t stampStatus;
        bigtime_t startTime;
        uint32 sizeUsed;
    };
    // Waits for count frames to arrive, at most Watchdog::kTimeout; false when they did not.
    bool WaitForFrames(size_t count);
    std::vector<Frame> Frames();

    media_format format;  // written on Connected, read after

protected:
    status_t Connected(const media_source& producer, const media_destination& where,
                       const media_format& withFormat, media_input* out) override;
    void BufferReceived(BBuffer* buffer) override;

private:
    std::mutex frameLock;
    std::condition_variable arrived;
    std::vector<Frame> frames;  // protected by frameLock
};
