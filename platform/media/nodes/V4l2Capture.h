// One V4L2 capture device, opened through a V4l2Device: its capture modes (pixel format, size
// and frame interval), the mode chosen for a wanted size and rate, memory-mapped streaming,
// and its controls with their change events. Only the pixel formats the node can convert
// are offered (YUYV, UYVY, NV12, YUV420, MJPEG, and the packed RGB formats).
//
// Thread use: one thread at a time (the node's control thread), except Wait, which the node's
// poll thread calls while streaming.
#pragma once

#include <linux/videodev2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

class V4l2Device;

class V4l2Capture {
public:
    struct Mode {
        uint32 pixelFormat = 0;
        uint32 width = 0;
        uint32 height = 0;
        // The frame interval, seconds as a fraction; 0/0 when the device names none.
        uint32 intervalNumerator = 0;
        uint32 intervalDenominator = 0;
        float Rate() const;
    };

    struct Control {
        uint32 id = 0;
        uint32 type = 0;  // V4L2_CTRL_TYPE_*
        std::string name;
        int32 minimum = 0;
        int32 maximum = 0;
        int32 step = 1;
        int32 defaultValue = 0;
        uint32 flags = 0;  // V4L2_CTRL_FLAG_*
        // Menu entries: value and name.
        std::vector<std::pair<int32, std::string>> items;
    };

    // A filled buffer while it is dequeued.
    struct Frame {
        uint32 index = 0;
        const uint8* data = nullptr;
        size_t size = 0;          // bytes used
        uint32 sequence = 0;
        bigtime_t captureTime = -1;  // monotonic microseconds (system_time), -1 when unknown
        bool damaged = false;     // the driver flagged the data as bad
    };

    explicit V4l2Capture(std::shared_ptr<V4l2Device> device);
    ~V4l2Capture();
    V4l2Capture(const V4l2Capture&) = delete;
    V4l2Capture& operator=(const V4l2Capture&) = delete;

    // Opens path and checks that it is a V4L2 capture device that streams; anything else is
    // refused with *why saying so: B_ENTRY_NOT_FOUND (missing), B_BUSY, B_PERMISSION_DENIED,
    // B_ENODEV (no V4L2 capture device, /dev/null for one).
    status_t Open(const char* path, std::string* why);
    void Close();
    bool IsOpen() const { return fd >= 0; }
    const std::string& Path() const { return path; }
    const std::string& CardName() const { return card; }

    const std::vector<Mode>& Modes() const { return modes; }
    // The mode the device is in now (its own default), from the modes above when it can.
    Mode CurrentMode() const { return current; }
    // The modes nearest to the wanted size (0: any), then rate (0: any), best first, the
    // cheapest pixel format first among equals. A device that takes a range of sizes is
    // offered the wanted size itself when the range has it.
    std::vector<Mode> ModesNearest(uint32 width, uint32 height, float rate) const;
    // Sets the nearest mode the device takes (a mode it refuses or changes is passed over);
    // *chosen is what the device then says it delivers.
    status_t Choose(uint32 width, uint32 height, float rate, Mode* chosen);
    uint32 BytesPerLine() const { return bytesPerLine; }

    // Maps count buffers, queues them all and starts the stream.
    status_t StartStreaming(uint32 count);
    // Stops the stream and unmaps the buffers (also after the device went away).
    void StopStreaming();
    bool IsStreaming() const { return streaming; }

    // B_WOULD_BLOCK when no buffer is filled yet.
    status_t Dequeue(Frame* frame);
    status_t Requeue(uint32 index);

    // Waits for a filled buffer or a control event: B_OK with what is ready (POLLIN, POLLPRI,
    // POLLERR), B_TIMED_OUT after timeoutMs.
    status_t Wait(int timeoutMs, short* ready);

    std::vector<Control> QueryControls();
    status_t GetControl(uint32 id, int32* value);
    status_t SetControl(uint32 id, int32 value);
    // Asks for V4L2_EVENT_CTRL on each control (value, flags and range changes).
    status_t SubscribeControlEvents(const std::vector<Control>& controls);
    // The next control event: B_WOULD_BLOCK when none waits.
    status_t DequeueControlEvent(uint32* id, uint32* changes);

    static const char* PixelFormatName(uint32 pixelFormat);
    // Whether the node can turn the pixel format into RGB.
    static bool IsConvertible(uint32 pixelFormat);

private:
    struct Mapping {
        void* address = nullptr;
        size_t length = 0;
    };

    int Call(unsigned long request, void* argument);
    void EnumerateModes();
    void AddModesFor(uint32 pixelFormat);
    void AddIntervalsFor(uint32 pixelFormat, uint32 width, uint32 height);
    void ReadCurrentMode();
    status_t Apply(const Mode& mode, Mode* applied);
    void ReleaseBuffers();

    std::shared_ptr<V4l2Device> device;
    int fd = -1;
    std::string path;
    std::string card;
    std::vector<Mode> modes;
    struct Range {
        uint32 pixelFormat;
        v4l2_frmsize_stepwise sizes;
    };
    std::vector<Range> ranges;
    Mode current;
    uint32 bytesPerLine = 0;
    uint32 sizeImage = 0;
    std::vector<Mapping> mappings;
    bool streaming = false;
    bool monotonicStamps = false;
};
