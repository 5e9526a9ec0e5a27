// A headless display server that sees every picture the display node draws into one video
// view: it syncs each window at every change, as the Qt server does later on its own thread,
// and for the watched view notes when each new picture arrived and the test-pattern stamp it
// carries. The benchmarks count frames shown by these stamps and time requests to the frame
// drawn.
//
// Threads: the display server hooks run on whichever thread changed the window, with that
// window locked (the display node's control thread for a drawn frame); everything else may be
// called from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/interface/HeadlessDisplayServer.h"

class BWindow;
class VideoView;

namespace bench {

class PictureWatch : public HeadlessDisplayServer {
public:
    struct Picture {
        int64 serial = 0;  // 1 for the first picture seen, then one more each
        bigtime_t time = 0;
        bool stamped = false;
        uint32 stamp = 0;
    };

    // The view to watch in a window, or null for a window without one. Asked with the window
    // locked, at each change.
    using ViewFinder = std::function<VideoView*(BWindow*)>;
    // Told of each new picture, with the watched window locked and in order.
    using Listener = std::function<void(const Picture&)>;

    explicit PictureWatch(ViewFinder finder, Listener listener = nullptr);

    void WindowChanged(BWindow* window) override;

    // The serial of the last picture seen; 0 before the first.
    int64 LastSerial();
    // Waits for the first picture after afterSerial that wanted accepts, looking through the
    // last kKept pictures too; false when none came within timeout.
    bool WaitFor(int64 afterSerial, const std::function<bool(const Picture&)>& wanted,
                 bigtime_t timeout, Picture* out);

    static constexpr size_t kKept = 256;

private:
    const ViewFinder finder;
    const Listener listener;
    // Used with the window of the one watched view locked, so by one thread at a time.
    const void* lastImage = nullptr;

    std::mutex lock;
    std::condition_variable arrived;
    std::deque<Picture> recent;  // protected by lock
    int64 serial = 0;            // protected by lock
};

}  // namespace bench
