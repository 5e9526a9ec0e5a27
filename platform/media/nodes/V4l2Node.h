// A V4L2 camera as a video input: a producer of raw video in B_RGB32 or B_RGB16. The format
// asked for (size, rate, colour space) is met by the device's nearest mode, which then is the
// format (its size and rate, the colour space asked). Frames come from memory-mapped device
// buffers and are converted straight into the output buffer (libswscale, libavcodec for
// Motion JPEG), each stamped with its capture time (the driver's timestamp on the time
// source's clock). The device's controls are the node's parameter web, grouped as "Picture",
// "Exposure", "White balance" and "Other"; when the device changes a control by itself, or
// makes one inactive or active, the web is made again (B_MEDIA_WEB_CHANGED). A device that
// goes away (unplugged) or keeps failing ends the input: the device is closed, the web
// emptied and the consumer told B_PRODUCER_STOPPED, and no more frames come.
//
// Threads: every hook runs on the control thread, which alone touches the device, the
// buffers and the converter. While started, a poll thread waits on the device and wakes the
// control thread with a kDeviceReady message, one at a time: it waits until that message
// was handled before it polls again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/ffmpeg/FfmpegPictureConverter.h"
#include "platform/media/nodes/V4l2Capture.h"
#include "platform/media/nodes/VideoProducerNode.h"

class BParameterWeb;
class FfmpegVideoDecoder;
class V4l2Device;

class V4l2Node : public VideoProducerNode {
public:
    enum { kDeviceReady = 'v4rd' };
    // A device that fails this many times in a row has gone for good.
    enum { kMaxFailures = 5 };

    // Takes an opened capture session.
    explicit V4l2Node(std::unique_ptr<V4l2Capture> capture);
    ~V4l2Node() override;

    // The node for the device at path, or null with *error set and *why saying what is wrong
    // (missing, busy, no permission, no capture device) for the start-up alert.
    static V4l2Node* Open(const char* path, status_t* error, std::string* why = nullptr);
    static V4l2Node* Open(std::shared_ptr<V4l2Device> device, const char* path,
                          status_t* error, std::string* why = nullptr);
    // The first of /dev/video0 to /dev/video63 that opens as a capture device, or null with
    // *error B_ENTRY_NOT_FOUND.
    static V4l2Node* OpenFirstCaptureDevice(status_t* error);

    // The parameter group a control belongs to, by its id.
    static const char* GroupFor(uint32 controlId);
    // The web of a device's controls; inactive and disabled ones are left out (they would
    // do nothing), and groups without controls too. Null when no control remains.
    static BParameterWeb* MakeWeb(const std::vector<V4l2Capture::Control>& controls);

    // The AVPixelFormat of an uncompressed V4L2 pixel format, the AVCodecID of a compressed
    // one; -1 (AV_PIX_FMT_NONE) and 0 (AV_CODEC_ID_NONE) for the others.
    static int PixelFormatFor(uint32 pixelFormat);
    static int CodecFor(uint32 pixelFormat);

    // "card (path): format width x height, rate frames/s" of the mode in use.
    std::string Description() const;
    // Whether the input has ended (the device went away or kept failing).
    bool HasEnded() const { return ended.load(); }

protected:
    status_t HandleMessage(int32 code, const void* data, size_t size) override;

    void HandleEvent(const media_timed_event* event, bigtime_t lateness,
                     bool realTimeEvent) override;
    void HandleStart(bigtime_t performanceTime) override;
    void HandleStop() override;

    // The device's mode nearest to what is asked; the device has the last word as the
    // connection is made.
    media_format DefaultOutputFormat() const override;
    status_t ResolveOutputFormat(media_format* format) const override;
    status_t PrepareOutputFormat(media_format* format) override;

    status_t GetParameterValue(int32 id, bigtime_t* lastChange, void* value,
                               size_t* ioSize) override;
    void SetParameterValue(int32 id, bigtime_t when, const void* value, size_t size) override;

private:
    enum { kRebuildWeb = kFrameDue + 1 };

    media_format FormatFor(const V4l2Capture::Mode& mode, color_space space) const;
    void DeviceReady(short ready);
    void ReadFrames();
    void DeliverFrame(const V4l2Capture::Frame& frame);
    status_t ConvertInto(const V4l2Capture::Frame& frame, void* bits);
    void ReadControlEvents();
    void RebuildWeb();
    void EndInput(status_t why);
    void StartPolling();
    void StopPolling();
    void PollLoop();
    bigtime_t FrameDuration() const;
    const V4l2Capture::Control* ControlFor(int32 id) const;

    // Used by the control thread alone (and the constructor and destructor).
    std::unique_ptr<V4l2Capture> capture;
    V4l2Capture::Mode mode;
    bool started = false;
    uint32 frameNumber = 0;            // the number the next frame sent carries
    int32 failures = 0;                // device errors in a row
    FfmpegPictureConverter converter;
    std::unique_ptr<FfmpegVideoDecoder> decoder;  // for Motion JPEG
    std::vector<V4l2Capture::Control> controls;
    std::map<int32, bigtime_t> lastChange;
    bigtime_t lastRebuild = 0;     // real time of the last web made
    bool rebuildPending = false;   // a kRebuildWeb is queued
    std::atomic<bool> ended{false};

    // The poll thread and its hand-over with the control thread.
    std::thread poller;
    std::mutex pollLock;
    std::condition_variable pollChanged;
    bool pollStop = false;     // protected by pollLock
    bool pollPending = false;  // protected by pollLock: a kDeviceReady not yet handled
};
