// The whole application as the end-to-end tests run it: small stamped frames from the test
// pattern, the ring in the test's own directory, and a drive that runs once start-up is done.
// The test pattern stamps its frame number into every frame, so the picture the window's
// video view drew last and each slot of the ring file tell which frame they hold.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/interface/GraphicsDefs.h"
#include "platform/media/MediaDefs.h"
#include "tests/support/ApplicationFixture.h"

class DrivenVelmora;
class LivePreviewWindow;

class EndToEndFixture : public ApplicationFixture {
protected:
    static constexpr int32 kWidth = 160;
    static constexpr int32 kHeight = 120;
    // Ten seconds at 30 frames a second: no slot is overwritten in a test.
    static constexpr int32 kRing = 300;

    // Small frames in space at rate in a ring of kRing, then whatever more sets.
    void Seed(color_space space, float rate = 30.0f,
              const std::function<void(Settings&)>& more = nullptr);

    enum DriveThread {
        kApplicationThread,  // as a user's input would come while the application runs
        kOwnThread,  // beside it, so that the handlers of the application looper answer
    };

    // Runs the application; drive runs once start-up is done, with the main window (null
    // when none was shown). Unless drive quit as a user would (setting userQuit), the
    // application is asked to quit afterwards, so that a failed assertion ends the run
    // instead of leaving it going.
    void RunDriven(const std::function<void(DrivenVelmora&, LivePreviewWindow*)>& drive,
                   DriveThread thread = kApplicationThread);

    // The frame recorded in ring slot slot, as the file holds it; empty when it cannot be
    // read.
    std::vector<uint8> RingFrame(int32 slot);
    // The stamp of the frame recorded in ring slot slot; -1 when there is none.
    int64 RingStamp(int32 slot);

    // Waits until the window knows the ring and has drawn a live picture.
    void WaitForLive(LivePreviewWindow* window);
    // Waits until the ring file holds frames whole chunks of frames.
    void WaitForRingFrames(int32 frames);

    static off_t FileSize(const std::string& path);
    // The stamp of the picture the window's video view drew last; false while there is none.
    static bool PictureStamp(LivePreviewWindow* window, uint32* stamp);
    // Waits until the picture carries a stamp for which accept holds; the last stamp seen
    // goes to *last (-1: none).
    static bool WaitForPicture(LivePreviewWindow* window,
                               const std::function<bool(uint32)>& accept, int64* last);
    // Waits until done holds, asked with the window locked.
    static bool WindowHolds(LivePreviewWindow* window, const std::function<bool()>& done);

    int32 ringFrames = kRing;  // the ring size Seed gave
    media_format inputFormat;  // the negotiated capture format, once started
    bool userQuit = false;     // written and read on the thread that drives
};
