/*
 * Turns window changes into a numbered record of distinct pictures that other threads can wait on.
 * A new picture is stamped and stored under one mutex, waking waiters, before the listener hears
 * of it. Taking LastSerial before a request and passing it to WaitFor finds a picture that arrives
 * in between.
 */
#include "bench/PictureWatch.h"

#include <chrono>

#include "display/VideoView.h"
#include "platform/interface/BWindow.h"
#include "platform/interface/DrawOp.h"
#include "platform/kernel/OS.h"
#include "platform/media/nodes/TestPatternStamp.h"

namespace bench {

PictureWatch::PictureWatch(ViewFinder finder, Listener listener)
    : finder(std::move(finder)), listener(std::move(listener))
{
}

void PictureWatch::WindowChanged(BWindow* window)
{
    // Taken first, so the time excludes the view lookup and stamp reading.
    bigtime_t now = system_time();
    window->TakeSyncRequest();
    VideoView* view = finder(window);
    const DrawOp* picture = view != nullptr ? view->Picture() : nullptr;
    // A change that leaves the same image in place, such as a redraw elsewhere, is not counted
    // again.
    if (picture == nullptr || picture->image.get() == lastImage)
        return;
    lastImage = picture->image.get();
    const ViewImage& image = *picture->image;
    Picture seen;
    seen.time = now;
    seen.stamped = TestPatternStamp::Read(image.bits.data(),
                                          image.format == ViewImage::kRGB16 ? B_RGB16 : B_RGB32,
                                          image.bytesPerRow, image.width, &seen.stamp)
                   == B_OK;
    {
        std::lock_guard<std::mutex> guard(lock);
        seen.serial = ++serial;
        recent.push_back(seen);
        if (recent.size() > kKept)
            recent.pop_front();
        arrived.notify_all();
    }
    // Called after the mutex is released, so the listener can call LastSerial without deadlock.
    if (listener)
        listener(seen);
}

int64 PictureWatch::LastSerial()
{
    std::lock_guard<std::mutex> guard(lock);
    return serial;
}

bool PictureWatch::WaitFor(int64 afterSerial, const std::function<bool(const Picture&)>& wanted,
                           bigtime_t timeout, Picture* out)
{
    std::unique_lock<std::mutex> guard(lock);
    int64 looked = afterSerial;  // pictures up to this one did not do
    return arrived.wait_for(guard, std::chrono::microseconds(timeout), [&] {
        for (const Picture& picture : recent) {
            if (picture.serial <= looked)
                continue;
            // Advances past rejected pictures, so later wakeups offer wanted only newer ones;
            // wanted runs with the mutex held.
            looked = picture.serial;
            if (wanted(picture)) {
                if (out != nullptr)
                    *out = picture;
                return true;
            }
        }
        return false;
    });
}

}  // namespace bench
