// A V4L2 camera played from a script, for the V4L2 node's tests and benchmarks: the formats,
// sizes and frame intervals it lists, the controls it has, the frames it delivers and the
// faults it answers with (EAGAIN, EIO, ENODEV for an unplugged device, a format it refuses).
// It answers the calls of a capture session the way a driver does: modes are listed and set,
// buffers are requested, mapped, queued and dequeued, the stream is turned on and off, and
// controls are queried, read, set and announced by event.
//
// Frames: frame n (from 0) of a stream is due at the stream's start + n intervals (paced, the
// default) or at once (unpaced), and carries that due time as its monotonic timestamp. Its
// bytes come from a painter; the default one paints PaintGrey's picture.
//
// Thread use: any thread; the device locks itself.
#pragma once

#include <linux/videodev2.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/nodes/V4l2Device.h"
#include "platform/support/SupportDefs.h"

class ScriptedV4l2Device : public V4l2Device {
public:
    // Fills one frame for the format into data (room bytes); gives the bytes used.
    using Painter = std::function<size_t(uint32 sequence, const v4l2_pix_format& format,
                                         uint8* data, size_t room)>;

    // The fake descriptor the device hands out.
    static constexpr int kDescriptor = 7;

    ScriptedV4l2Device();
    ~ScriptedV4l2Device() override;

    // The script, set before the session opens the device.
    void AddFormat(uint32 pixelFormat, uint32 width, uint32 height,
                   std::vector<v4l2_fract> intervals);
    // Any size in the range, in its steps, at these intervals.
    void AddStepwiseFormat(uint32 pixelFormat, v4l2_frmsize_stepwise sizes,
                           std::vector<v4l2_fract> intervals);
    void AddControl(uint32 id, uint32 type, const char* name, int32 minimum, int32 maximum,
                    int32 step, int32 value, uint32 flags = 0,
                    std::vector<std::string> menu = {});
    // VIDIOC_S_FMT answers EINVAL for this mode.
    void RefuseFormat(uint32 pixelFormat, uint32 width, uint32 height);
    void SetCapabilities(uint32 capabilities);
    void SetCardName(const char* name);
    void SetPainter(Painter painter);
    void SetPaced(bool paced);
    // No more frames after this many (poll then times out).
    void SetFrameLimit(uint32 frames);
    // The dequeue after `frames` frames were delivered fails with error; a persistent fault
    // goes on failing, and ENODEV then fails every call (poll says POLLERR), as an unplugged
    // device does.
    void FailDequeueAt(uint32 frames, int error, bool persistent);
    void FailOpen(int error);
    // Another program streams from the device: setting a format or buffers answers EBUSY.
    void SetBusy(bool busy);

    // The device changes a control by itself (an automatic mode): a control event follows.
    void ChangeControl(uint32 id, int32 value, uint32 flags);

    // What happened.
    struct Record {
        int opens = 0;
        int closes = 0;
        int mapped = 0;       // buffers mapped now
        int streamOns = 0;
        int streamOffs = 0;
        uint32 delivered = 0; // frames dequeued
        v4l2_pix_format format = {};
        v4l2_fract interval = {};
    };
    Record Now();
    int32 ControlValue(uint32 id);
    // Whether a dequeued buffer was given back later than all others were (a leak of one).
    bool AllBuffersBack();

    // The default picture: the frame's number stamped into the top rows as TestPatternStamp
    // does (white and black blocks), below it a grey level that changes with the number
    // (GreyFor), in any of the RGB, YUYV, UYVY, NV12 and YUV 4:2:0 formats.
    static size_t PaintGrey(uint32 sequence, const v4l2_pix_format& format, uint8* data,
                            size_t room);
    static uint8 GreyFor(uint32 sequence);

    int Open(const char* path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    void* Map(int fd, size_t length, off_t offset, int* error) override;
    int Unmap(void* address, size_t length) override;
    int Poll(int fd, short events, int timeoutMs, short* revents) override;

private:
    struct Mode {
        uint32 pixelFormat;
        uint32 width;
        uint32 height;
        std::vector<v4l2_fract> intervals;
        bool stepwise = false;
        v4l2_frmsize_stepwise sizes = {};  // when stepwise; width and height are its smallest
    };
    struct Control {
        v4l2_queryctrl query;
        std::vector<std::string> menu;
        int32 value;
        bool subscribed;
    };
    struct Fault {
        uint32 at;
        int error;
        bool persistent;
    };
    struct Buffer {
        std::vector<uint8> bytes;
        bool queued = false;
        bool out = false;  // dequeued, not yet queued again
    };

    int IoctlLocked(unsigned long request, void* argument);
    // The mode of that size, or false.
    bool FindMode(uint32 pixelFormat, uint32 width, uint32 height, Mode* found) const;
    void SetFormatLocked(const Mode& mode);
    bool FrameReadyLocked(bigtime_t now) const;
    bool FaultDueLocked() const;
    bool GoneLocked() const { return gone; }
    bigtime_t DueTimeLocked(uint32 frame) const;
    void QueueEventLocked(uint32 id, uint32 changes);
    uint32 SizeImage(const v4l2_pix_format& format) const;

    std::mutex lock;
    std::condition_variable changed;
    // Protected by lock, all of it.
    std::vector<Mode> modes;
    std::vector<std::tuple<uint32, uint32, uint32>> refused;
    std::map<uint32, Control> controls;
    std::deque<v4l2_event> events;
    std::deque<Fault> faults;
    uint32 capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::string card = "Scripted camera";
    Painter painter;
    bool paced = true;
    uint32 frameLimit = UINT32_MAX;
    int openError = 0;
    bool busy = false;
    bool open = false;
    bool gone = false;           // unplugged
    bool streaming = false;
    bigtime_t streamStart = 0;
    uint32 streamFrames = 0;     // frames of this stream delivered
    v4l2_pix_format format = {};
    v4l2_fract interval = {1, 30};
    std::vector<Buffer> buffers;
    Record record;
};
