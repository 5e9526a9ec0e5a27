/*
 * Takes a small record from each buffer as it arrives and recycles the buffer at once, so a slow
 * test holds none back. Arrivals and the test's reads meet under frameLock, and each arrival wakes
 * the waiters.
 */
#include "tests/support/FrameCatcher.h"

#include <chrono>

#include "platform/media/BBuffer.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/support/Watchdog.h"

FrameCatcher::FrameCatcher() : BMediaNode("FrameCatcher") {}

bool FrameCatcher::WaitForFrames(size_t count)
{
    std::unique_lock<std::mutex> guard(frameLock);
    // Frames that came before the call count too, as the condition is checked before the first
    // wait.
    return arrived.wait_for(guard, std::chrono::microseconds(Watchdog::kTimeout),
                            [&] { return frames.size() >= count; });
}

std::vector<FrameCatcher::Frame> FrameCatcher::Frames()
{
    std::lock_guard<std::mutex> guard(frameLock);
    return frames;
}

status_t FrameCatcher::Connected(const media_source& producer, const media_destination& where,
                                 const media_format& withFormat, media_input* out)
{
    // Kept before the base class goes on, since BufferReceived takes the picture's layout from it.
    format = withFormat;
    return TestConsumer::Connected(producer, where, withFormat, out);
}

void FrameCatcher::BufferReceived(BBuffer* buffer)
{
    const auto& display = format.u.raw_video.display;
    Frame frame{};
    frame.stampStatus = TestPatternStamp::Read(buffer->Data(), display.format,
                                               display.bytes_per_row, display.line_width,
                                               &frame.stamp);
    frame.startTime = buffer->Header()->start_time;
    frame.sizeUsed = buffer->Header()->size_used;
    // The buffer may be reused from here on, so everything needed is copied first.
    buffer->Recycle();
    std::lock_guard<std::mutex> guard(frameLock);
    frames.push_back(frame);
    arrived.notify_all();
}
