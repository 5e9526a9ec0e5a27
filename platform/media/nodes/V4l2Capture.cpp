/*
 * Drives one V4L2 capture device from opening to memory-mapped streaming, sending its ioctls
 * through the V4l2Device it is given. Open checks the device and builds the list of modes; Choose
 * ranks that list against a wish and applies the first mode the driver accepts; StartStreaming
 * maps and queues the buffers. From then on the caller repeats Wait, Dequeue and Requeue, while
 * the picture data stays in the mapped buffers. The state is held in fd, streaming and mappings,
 * and Choose is refused while streaming. Device calls answer with a negative errno, which is
 * turned into a status_t here.
 */
#include "platform/media/nodes/V4l2Capture.h"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/kernel/OS.h"
#include "platform/media/nodes/V4l2Device.h"
#include "platform/support/Errors.h"

namespace {

// What converting each pixel format costs, cheapest first: a mode in a cheaper format wins
// among modes of the same size and rate.
constexpr uint32 kFormats[] = {
    V4L2_PIX_FMT_XBGR32, V4L2_PIX_FMT_ABGR32, V4L2_PIX_FMT_BGR32, V4L2_PIX_FMT_RGB565,
    V4L2_PIX_FMT_BGR24,  V4L2_PIX_FMT_RGB24,  V4L2_PIX_FMT_XRGB32, V4L2_PIX_FMT_RGB32,
    V4L2_PIX_FMT_YUYV,   V4L2_PIX_FMT_UYVY,   V4L2_PIX_FMT_NV12,   V4L2_PIX_FMT_YUV420,
    V4L2_PIX_FMT_MJPEG,  V4L2_PIX_FMT_JPEG,
};

// The cost is the position in kFormats: V4L2_PIX_FMT_RGB565 gives 3, V4L2_PIX_FMT_YUYV gives 8. A
// format outside the table gives 1000, which IsConvertible relies on to reject it, so the table
// must stay shorter than that.
int CostOf(uint32 pixelFormat)
{
    for (size_t i = 0; i < sizeof(kFormats) / sizeof(kFormats[0]); i++) {
        if (kFormats[i] == pixelFormat)
            return static_cast<int>(i);
    }
    return 1000;
}

std::string Text(const uint8* bytes, size_t size)
{
    // The length is bounded by the field's size, so a name that fills the whole field without a
    // terminating zero is not read past its end.
    return std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), size));
}

// Stepwise sizes are offered at these common sizes that fit, and at their ends.
constexpr uint32 kCommonSizes[][2] = {
    {160, 120}, {320, 240}, {352, 288}, {640, 360}, {640, 480}, {720, 480}, {720, 576},
    {800, 600}, {1024, 768}, {1280, 720}, {1280, 960}, {1920, 1080}, {2560, 1440}, {3840, 2160},
};

}  // namespace

float V4l2Capture::Mode::Rate() const
{
    if (intervalNumerator == 0 || intervalDenominator == 0)
        return 0.0f;
    // The interval is the time per frame in seconds, so the rate is its inverse: 1001/30000 gives
    // about 29.97. An unknown interval has given 0 above.
    return static_cast<float>(intervalDenominator) / static_cast<float>(intervalNumerator);
}

V4l2Capture::V4l2Capture(std::shared_ptr<V4l2Device> usingDevice) : device(std::move(usingDevice))
{
}

V4l2Capture::~V4l2Capture()
{
    Close();
}

int V4l2Capture::Call(unsigned long request, void* argument)
{
    return device->Ioctl(fd, request, argument);
}

bool V4l2Capture::IsConvertible(uint32 pixelFormat)
{
    return CostOf(pixelFormat) < 1000;
}

const char* V4l2Capture::PixelFormatName(uint32 pixelFormat)
{
    switch (pixelFormat) {
        case V4L2_PIX_FMT_YUYV: return "YUYV";
        case V4L2_PIX_FMT_UYVY: return "UYVY";
        case V4L2_PIX_FMT_NV12: return "NV12";
        case V4L2_PIX_FMT_YUV420: return "YUV 4:2:0";
        case V4L2_PIX_FMT_MJPEG: return "Motion JPEG";
        case V4L2_PIX_FMT_JPEG: return "JPEG";
        case V4L2_PIX_FMT_RGB24: return "RGB 24";
        case V4L2_PIX_FMT_BGR24: return "BGR 24";
        case V4L2_PIX_FMT_RGB565: return "RGB 16";
        case V4L2_PIX_FMT_XRGB32:
        case V4L2_PIX_FMT_RGB32: return "XRGB 32";
        case V4L2_PIX_FMT_XBGR32:
        case V4L2_PIX_FMT_ABGR32:
        case V4L2_PIX_FMT_BGR32: return "BGRX 32";
        default: return "unknown";
    }
}

status_t V4l2Capture::Open(const char* devicePath, std::string* why)
{
    std::string ignored;
    if (why == nullptr)
        why = &ignored;
    // Opening again first stops and closes the previous device, so its descriptor and mappings are
    // not lost when fd is overwritten.
    Close();
    path = devicePath != nullptr ? devicePath : "";
    // Non-blocking mode makes Dequeue return B_WOULD_BLOCK when no frame is ready; the waiting is
    // done in Wait.
    int opened = device->Open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (opened < 0) {
        status_t status = status_for_errno(-opened);
        if (opened == -ENOENT)
            *why = path + " does not exist";
        else if (opened == -EBUSY)
            *why = path + " is in use by another program";
        else if (opened == -EACCES || opened == -EPERM)
            *why = "no permission to open " + path + " (is the user in the video group?)";
        else
            *why = path + ": " + strerror_status(status);
        return status;
    }
    fd = opened;

    // Anything that does not answer as a V4L2 capture device that streams is no camera,
    // whatever its name: /dev/null opens fine but knows no V4L2 call.
    v4l2_capability capability = {};
    int answer = Call(VIDIOC_QUERYCAP, &capability);
    uint32 caps = capability.capabilities;
    // The capabilities field describes the whole physical device, while device_caps describes the
    // node opened. One camera may have several nodes, and only some of them capture video.
    if (answer == 0 && (caps & V4L2_CAP_DEVICE_CAPS) != 0)
        caps = capability.device_caps;
    if (answer != 0 || (caps & V4L2_CAP_VIDEO_CAPTURE) == 0 || (caps & V4L2_CAP_STREAMING) == 0) {
        if (answer != 0)
            *why = path + " is not a V4L2 device";
        else if ((caps & V4L2_CAP_VIDEO_CAPTURE) == 0)
            *why = path + " is a V4L2 device but captures no video";
        else
            *why = path + " cannot stream video";
        Close();
        return B_ENODEV;
    }
    card = Text(capability.card, sizeof(capability.card));
    EnumerateModes();
    if (modes.empty()) {
        *why = path + " offers no picture format Velmora can show";
        Close();
        return B_MEDIA_BAD_FORMAT;
    }
    // This needs a non-empty mode list, because it starts from modes.front(); the check above
    // guarantees one.
    ReadCurrentMode();
    // A camera another program streams from opens fine; it is busy only when its format is
    // set. Setting the format it has finds that out now, not at the connection.
    v4l2_format format = {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The format just read is written back unchanged, so the probe asks for no new setting. Only
    // -EBUSY fails the opening; another error from either call is passed over.
    if (Call(VIDIOC_G_FMT, &format) == 0 && Call(VIDIOC_S_FMT, &format) == -EBUSY) {
        *why = path + " is in use by another program";
        Close();
        return B_BUSY;
    }
    return B_OK;
}

void V4l2Capture::Close()
{
    if (fd < 0)
        return;
    // Streaming has to end while fd is still valid, because stopping and freeing the buffers are
    // calls on it.
    StopStreaming();
    device->Close(fd);
    fd = -1;
}

void V4l2Capture::EnumerateModes()
{
    // Both lists are rebuilt together: ModesNearest looks up each range's rates in modes, so a
    // range left from an earlier device would be matched with the wrong modes.
    modes.clear();
    ranges.clear();
    for (uint32 index = 0;; index++) {
        v4l2_fmtdesc description = {};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The driver refuses the first index past its last format, which is how the enumeration
        // ends.
        if (Call(VIDIOC_ENUM_FMT, &description) != 0)
            break;
        if (IsConvertible(description.pixelformat))
            AddModesFor(description.pixelformat);
    }
}

void V4l2Capture::AddModesFor(uint32 pixelFormat)
{
    for (uint32 index = 0;; index++) {
        v4l2_frmsizeenum size = {};
        size.index = index;
        size.pixel_format = pixelFormat;
        if (Call(VIDIOC_ENUM_FRAMESIZES, &size) != 0) {
            // A failure at index 0 means no sizes are listed at all; at a later index it is just
            // the end of the list.
            if (index == 0) {
                // A driver that lists no sizes: take what it is set to now.
                v4l2_format format = {};
                format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
                if (Call(VIDIOC_G_FMT, &format) == 0 && format.fmt.pix.pixelformat == pixelFormat)
                    AddIntervalsFor(pixelFormat, format.fmt.pix.width, format.fmt.pix.height);
            }
            return;
        }
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            AddIntervalsFor(pixelFormat, size.discrete.width, size.discrete.height);
            continue;
        }
        const v4l2_frmsize_stepwise& range = size.stepwise;
        // The range itself is kept as well as the sizes sampled from it, so that ModesNearest can
        // offer an exact size that is not among the common ones.
        ranges.push_back({pixelFormat, range});
        auto fits = [&range](uint32 width, uint32 height) {
            // A step of 0 counts as 1, which keeps the remainders below from dividing by zero.
            uint32 stepWidth = range.step_width > 0 ? range.step_width : 1;
            uint32 stepHeight = range.step_height > 0 ? range.step_height : 1;
            // The minimum is compared before it is subtracted, as the unsigned difference would
            // otherwise wrap. With widths from 160 in steps of 16, 640 fits because 480 is 30
            // steps.
            return width >= range.min_width && width <= range.max_width
                   && height >= range.min_height && height <= range.max_height
                   && (width - range.min_width) % stepWidth == 0
                   && (height - range.min_height) % stepHeight == 0;
        };
        AddIntervalsFor(pixelFormat, range.min_width, range.min_height);
        for (const auto& common : kCommonSizes) {
            if (fits(common[0], common[1]))
                AddIntervalsFor(pixelFormat, common[0], common[1]);
        }
        AddIntervalsFor(pixelFormat, range.max_width, range.max_height);
        // A stepwise or continuous answer describes all sizes of the format in one entry, so no
        // further index is asked for.
        return;
    }
}

void V4l2Capture::AddIntervalsFor(uint32 pixelFormat, uint32 width, uint32 height)
{
    size_t before = modes.size();
    for (uint32 index = 0;; index++) {
        v4l2_frmivalenum interval = {};
        interval.index = index;
        interval.pixel_format = pixelFormat;
        interval.width = width;
        interval.height = height;
        // As with the sizes, the first refused index ends the list. If that is index 0, nothing
        // has been added and the fallback below applies.
        if (Call(VIDIOC_ENUM_FRAMEINTERVALS, &interval) != 0)
            break;
        if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            modes.push_back({pixelFormat, width, height, interval.discrete.numerator,
                             interval.discrete.denominator});
            continue;
        }
        // A range: its fastest and slowest ends.
        modes.push_back({pixelFormat, width, height, interval.stepwise.min.numerator,
                         interval.stepwise.min.denominator});
        modes.push_back({pixelFormat, width, height, interval.stepwise.max.numerator,
                         interval.stepwise.max.denominator});
        break;
    }
    // A size without listed intervals is still kept, with 0/0 as its interval. Rate then gives 0,
    // and Apply leaves the device's frame interval alone.
    if (modes.size() == before)
        modes.push_back({pixelFormat, width, height, 0, 0});
}

void V4l2Capture::ReadCurrentMode()
{
    // The first listed mode stands in whenever the device does not report its format or reports
    // one that cannot be converted.
    current = modes.front();
    v4l2_format format = {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Call(VIDIOC_G_FMT, &format) != 0)
        return;
    v4l2_streamparm parameters = {};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    uint32 numerator = 0;
    uint32 denominator = 0;
    if (Call(VIDIOC_G_PARM, &parameters) == 0) {
        numerator = parameters.parm.capture.timeperframe.numerator;
        denominator = parameters.parm.capture.timeperframe.denominator;
    }
    Mode now{format.fmt.pix.pixelformat, format.fmt.pix.width, format.fmt.pix.height, numerator,
             denominator};
    if (!IsConvertible(now.pixelFormat))
        return;
    // The device's own default as one of its listed modes when it is one.
    for (const Mode& mode : ModesNearest(now.width, now.height, now.Rate())) {
        // Only the nearest mode is looked at, since the loop ends after one pass. If even that one
        // has another size, the device's size is not listed and the first mode stays.
        if (mode.width == now.width && mode.height == now.height)
            current = mode;
        break;
    }
}

// Returns a sorted copy of all modes, best match first, and leaves modes as it is. Size decides
// first, then rate, then conversion cost. A width or height of 0 makes size irrelevant, and a rate
// of 0 or less does the same for rate.
std::vector<V4l2Capture::Mode> V4l2Capture::ModesNearest(uint32 width, uint32 height,
                                                          float rate) const
{
    std::vector<Mode> sorted = modes;
    for (const Range& range : ranges) {
        const v4l2_frmsize_stepwise& sizes = range.sizes;
        uint32 stepWidth = sizes.step_width > 0 ? sizes.step_width : 1;
        uint32 stepHeight = sizes.step_height > 0 ? sizes.step_height : 1;
        // The bounds are tested first, so the unsigned subtractions for the step test cannot wrap.
        // A size outside the range or off its grid adds no candidate.
        if (width < sizes.min_width || width > sizes.max_width || height < sizes.min_height
            || height > sizes.max_height || (width - sizes.min_width) % stepWidth != 0
            || (height - sizes.min_height) % stepHeight != 0)
            continue;
        // At the rates the range's listed size nearest to it has.
        const Mode* like = nullptr;
        double best = 0;
        // For a range from 160 x 120 in steps of 8, a wish for 648 x 480 lies on the grid but is
        // no common size. The listed 640 x 480 is 8 away, so 648 x 480 is offered at the rates of
        // 640 x 480.
        for (const Mode& mode : modes) {
            double gap = std::fabs(static_cast<double>(mode.width) - width)
                         + std::fabs(static_cast<double>(mode.height) - height);
            if (mode.pixelFormat == range.pixelFormat && (like == nullptr || gap < best)) {
                like = &mode;
                best = gap;
            }
        }
        // The additions go to sorted and not to modes, because like points into modes and growing
        // that vector could leave it dangling.
        for (const Mode& mode : modes) {
            if (like != nullptr && mode.pixelFormat == like->pixelFormat
                && mode.width == like->width && mode.height == like->height)
                sorted.push_back({mode.pixelFormat, width, height, mode.intervalNumerator,
                                  mode.intervalDenominator});
        }
    }
    auto sizeDistance = [width, height](const Mode& mode) {
        if (width == 0 || height == 0)
            return 0.0;
        return std::fabs(static_cast<double>(mode.width) - width)
               + std::fabs(static_cast<double>(mode.height) - height);
    };
    auto rateDistance = [rate](const Mode& mode) {
        // A mode of unknown rate counts as a perfect match here, so it is not pushed behind modes
        // whose rate is known but different.
        if (rate <= 0.0f || mode.Rate() <= 0.0f)
            return 0.0;
        // The logarithm compares rates by ratio: for a wish of 30, both 15 and 60 are about 0.693
        // away, while 25 is only about 0.182 away.
        return std::fabs(std::log(static_cast<double>(mode.Rate()) / rate));
    };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Mode& a, const Mode& b) {
        double sizeA = sizeDistance(a);
        double sizeB = sizeDistance(b);
        if (sizeA != sizeB)
            return sizeA < sizeB;
        double rateA = rateDistance(a);
        double rateB = rateDistance(b);
        // The tolerance lets rates that differ only by rounding count as equal, so that the
        // conversion cost decides between them.
        if (std::fabs(rateA - rateB) > 1e-6)
            return rateA < rateB;
        return CostOf(a.pixelFormat) < CostOf(b.pixelFormat);
    });
    return sorted;
}

// Sets the format first and the frame interval second, as setting a format may reset the interval.
// Nothing is written to applied, bytesPerLine or sizeImage until the driver has accepted the
// format as asked.
status_t V4l2Capture::Apply(const Mode& mode, Mode* applied)
{
    v4l2_format format = {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.pixelformat = mode.pixelFormat;
    format.fmt.pix.width = mode.width;
    format.fmt.pix.height = mode.height;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    int answer = Call(VIDIOC_S_FMT, &format);
    if (answer != 0)
        return status_for_errno(-answer);
    // A driver may answer with another format or size than asked: that mode is not the one
    // wanted, and the next is tried.
    if (format.fmt.pix.pixelformat != mode.pixelFormat || format.fmt.pix.width != mode.width
        || format.fmt.pix.height != mode.height)
        return B_MEDIA_BAD_FORMAT;
    // Interlaced fields are refused, so that an accepted mode delivers whole progressive frames.
    if (format.fmt.pix.field != V4L2_FIELD_NONE && format.fmt.pix.field != V4L2_FIELD_ANY)
        return B_MEDIA_BAD_FORMAT;
    *applied = mode;
    // The driver decides the row length and image size and may pad them, so they are taken from
    // its answer and not computed from the width.
    bytesPerLine = format.fmt.pix.bytesperline;
    sizeImage = format.fmt.pix.sizeimage;
    if (mode.intervalNumerator != 0 && mode.intervalDenominator != 0) {
        v4l2_streamparm parameters = {};
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parameters.parm.capture.timeperframe.numerator = mode.intervalNumerator;
        parameters.parm.capture.timeperframe.denominator = mode.intervalDenominator;
        // A driver that cannot set the interval does not fail the mode; applied then keeps the
        // listed one. When the call works the driver's answer counts: asked for 1/30 it may grant
        // 1/25, and 1/25 is recorded.
        if (Call(VIDIOC_S_PARM, &parameters) == 0
            && parameters.parm.capture.timeperframe.numerator != 0
            && parameters.parm.capture.timeperframe.denominator != 0) {
            applied->intervalNumerator = parameters.parm.capture.timeperframe.numerator;
            applied->intervalDenominator = parameters.parm.capture.timeperframe.denominator;
        }
    }
    return B_OK;
}

status_t V4l2Capture::Choose(uint32 width, uint32 height, float rate, Mode* chosen)
{
    if (fd < 0 || chosen == nullptr)
        return B_NO_INIT;
    // The format cannot be changed under buffers that are in use, so the caller has to stop
    // streaming first.
    if (streaming)
        return B_BUSY;
    status_t last = B_MEDIA_BAD_FORMAT;
    for (const Mode& mode : ModesNearest(width, height, rate)) {
        Mode applied;
        last = Apply(mode, &applied);
        if (last == B_OK) {
            current = applied;
            *chosen = applied;
            return B_OK;
        }
        // These two mean the device itself is failing, so trying the remaining modes would be
        // pointless. Other errors move on to the next mode, and the last one is returned if none
        // is accepted.
        if (last == B_ENODEV || last == B_IO_ERROR)
            return last;
    }
    return last;
}

// Requests, maps and queues the buffers and then turns the stream on. A failure on the way
// releases whatever was set up, so the caller can try again. Calling it while already streaming
// changes nothing, even with another count.
status_t V4l2Capture::StartStreaming(uint32 count)
{
    if (fd < 0)
        return B_NO_INIT;
    if (streaming)
        return B_OK;
    v4l2_requestbuffers request = {};
    request.count = count;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    int answer = Call(VIDIOC_REQBUFS, &request);
    if (answer != 0)
        return status_for_errno(-answer);
    // The driver may grant another number of buffers than asked and writes it back into
    // request.count, which the loop below follows.
    if (request.count == 0)
        return B_NO_MEMORY;
    for (uint32 index = 0; index < request.count; index++) {
        v4l2_buffer buffer = {};
        buffer.index = index;
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        answer = Call(VIDIOC_QUERYBUF, &buffer);
        int error = 0;
        void* address = answer == 0 ? device->Map(fd, buffer.length, buffer.m.offset, &error)
                                    : nullptr;
        if (address == nullptr) {
            ReleaseBuffers();
            return status_for_errno(answer != 0 ? -answer : error);
        }
        // The mapping is recorded before the buffer is queued, so that ReleaseBuffers also unmaps
        // this one if queueing fails.
        mappings.push_back({address, buffer.length});
        monotonicStamps = (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK)
                          == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
        answer = Call(VIDIOC_QBUF, &buffer);
        if (answer != 0) {
            ReleaseBuffers();
            return status_for_errno(-answer);
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Every buffer is already queued at this point, so the driver has somewhere to put the first
    // frames.
    answer = Call(VIDIOC_STREAMON, &type);
    if (answer != 0) {
        ReleaseBuffers();
        return status_for_errno(-answer);
    }
    streaming = true;
    return B_OK;
}

void V4l2Capture::StopStreaming()
{
    // Mappings are released even when not streaming. Frame data handed out by Dequeue points into
    // them and must not be used after this call.
    if (streaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Call(VIDIOC_STREAMOFF, &type);  // fails once the device is gone; the buffers go anyway
        streaming = false;
    }
    ReleaseBuffers();
}

void V4l2Capture::ReleaseBuffers()
{
    // Unmapping comes before the request for zero buffers below, because a driver may refuse to
    // free buffers that are still mapped.
    for (const Mapping& mapping : mappings)
        device->Unmap(mapping.address, mapping.length);
    bool had = !mappings.empty();
    mappings.clear();
    // Asking for zero buffers frees them in the driver, which may otherwise answer a later format
    // change with busy. It is skipped when nothing was mapped.
    if (had && fd >= 0) {
        v4l2_requestbuffers request = {};
        request.count = 0;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        Call(VIDIOC_REQBUFS, &request);
    }
}

// Takes one filled buffer from the driver without copying it. The data stays valid until the
// buffer is given back through Requeue with frame->index or streaming stops; buffers that are not
// given back leave the driver with fewer to fill.
status_t V4l2Capture::Dequeue(Frame* frame)
{
    if (!streaming || frame == nullptr)
        return B_NO_INIT;
    v4l2_buffer buffer = {};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    int answer = Call(VIDIOC_DQBUF, &buffer);
    if (answer == -EAGAIN)
        return B_WOULD_BLOCK;
    if (answer != 0)
        return status_for_errno(-answer);
    // The index comes from the driver and is checked before it is used to look up the mapping.
    if (buffer.index >= mappings.size())
        return B_ERROR;
    frame->index = buffer.index;
    frame->data = static_cast<const uint8*>(mappings[buffer.index].address);
    // The reported byte count is limited to the mapped length, so a reader that respects size
    // stays inside the mapping.
    frame->size = std::min<size_t>(buffer.bytesused, mappings[buffer.index].length);
    frame->sequence = buffer.sequence;
    frame->damaged = (buffer.flags & V4L2_BUF_FLAG_ERROR) != 0;
    // A capture time of -1 tells the caller that the driver's stamp is not on the monotonic clock
    // and cannot be used.
    frame->captureTime = -1;
    if (monotonicStamps
        && (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC) {
        // Seconds are widened before the multiplication, so the microseconds do not overflow a
        // narrower type: 12 s and 345678 us give 12345678.
        frame->captureTime = static_cast<bigtime_t>(buffer.timestamp.tv_sec) * 1000000
                             + buffer.timestamp.tv_usec;
    }
    return B_OK;
}

// Hands a buffer back to be filled again. The driver may overwrite it from then on, so the caller
// must have finished with the frame's data.
status_t V4l2Capture::Requeue(uint32 index)
{
    if (!streaming || index >= mappings.size())
        return B_BAD_INDEX;
    v4l2_buffer buffer = {};
    buffer.index = index;
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    int answer = Call(VIDIOC_QBUF, &buffer);
    return answer == 0 ? B_OK : status_for_errno(-answer);
}

status_t V4l2Capture::Wait(int timeoutMs, short* ready)
{
    if (fd < 0)
        return B_NO_INIT;
    short events = 0;
    // POLLIN announces a frame and POLLPRI a pending event, so one wait serves both Dequeue and
    // DequeueControlEvent; ready tells the caller which to call.
    int answer = device->Poll(fd, POLLIN | POLLPRI, timeoutMs, &events);
    if (answer < 0)
        return status_for_errno(-answer);
    if (answer == 0)
        return B_TIMED_OUT;
    if (ready != nullptr)
        *ready = events;
    return B_OK;
}

std::vector<V4l2Capture::Control> V4l2Capture::QueryControls()
{
    std::vector<Control> controls;
    if (fd < 0)
        return controls;
    v4l2_queryctrl query = {};
    // With this flag the driver answers with the first control whose id is higher than the one
    // given, so the walk needs no knowledge of which ids exist.
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (Call(VIDIOC_QUERYCTRL, &query) == 0) {
        uint32 id = query.id;
        Control control;
        control.id = id;
        control.type = query.type;
        control.name = Text(query.name, sizeof(query.name));
        control.minimum = query.minimum;
        control.maximum = query.maximum;
        control.step = query.step;
        control.defaultValue = query.default_value;
        control.flags = query.flags;
        if (query.type == V4L2_CTRL_TYPE_MENU || query.type == V4L2_CTRL_TYPE_INTEGER_MENU) {
            // Menu items are numbered from minimum to maximum. A negative number ends the loop, as
            // the index passed to the driver is unsigned.
            for (int32 item = query.minimum; item <= query.maximum && item >= 0; item++) {
                v4l2_querymenu menu = {};
                menu.id = id;
                menu.index = static_cast<uint32>(item);
                // Menus may have gaps: a refused item is skipped, and each kept item carries its
                // own number because its position in the list may differ from it.
                if (Call(VIDIOC_QUERYMENU, &menu) != 0)
                    continue;
                // An integer menu has values in place of names, so the value is turned into the
                // text to show.
                std::string name = query.type == V4L2_CTRL_TYPE_MENU
                                       ? Text(menu.name, sizeof(menu.name))
                                       : std::to_string(menu.value);
                control.items.emplace_back(item, name);
            }
        }
        // Controls of other types, such as class headings and strings, are left out because
        // GetControl and SetControl handle a single 32-bit value.
        bool usable = query.type == V4L2_CTRL_TYPE_INTEGER || query.type == V4L2_CTRL_TYPE_BOOLEAN
                      || query.type == V4L2_CTRL_TYPE_MENU
                      || query.type == V4L2_CTRL_TYPE_INTEGER_MENU
                      || query.type == V4L2_CTRL_TYPE_BUTTON;
        if (usable)
            controls.push_back(std::move(control));
        query = {};
        // The walk goes on from the saved id whether or not the control was kept; the structure is
        // cleared first so nothing of the last answer is sent back.
        query.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return controls;
}

status_t V4l2Capture::GetControl(uint32 id, int32* value)
{
    if (fd < 0 || value == nullptr)
        return B_NO_INIT;
    v4l2_control control = {id, 0};
    int answer = Call(VIDIOC_G_CTRL, &control);
    if (answer != 0)
        return status_for_errno(-answer);
    *value = control.value;
    return B_OK;
}

// Only the driver's status is returned. The value is not read back, so a caller that needs the one
// in effect has to ask GetControl.
status_t V4l2Capture::SetControl(uint32 id, int32 value)
{
    if (fd < 0)
        return B_NO_INIT;
    v4l2_control control = {id, value};
    int answer = Call(VIDIOC_S_CTRL, &control);
    return answer == 0 ? B_OK : status_for_errno(-answer);
}

// Control changes reach DequeueControlEvent only for controls subscribed here. One refusal does
// not stop the others from being subscribed; the last error is returned, so a failure may still
// leave some subscriptions working.
status_t V4l2Capture::SubscribeControlEvents(const std::vector<Control>& controls)
{
    if (fd < 0)
        return B_NO_INIT;
    status_t result = B_OK;
    for (const Control& control : controls) {
        v4l2_event_subscription subscription = {};
        subscription.type = V4L2_EVENT_CTRL;
        subscription.id = control.id;
        int answer = Call(VIDIOC_SUBSCRIBE_EVENT, &subscription);
        if (answer != 0)
            result = status_for_errno(-answer);
    }
    return result;
}

status_t V4l2Capture::DequeueControlEvent(uint32* id, uint32* changes)
{
    if (fd < 0)
        return B_NO_INIT;
    v4l2_event event = {};
    int answer = Call(VIDIOC_DQEVENT, &event);
    // A non-blocking device reports an empty event queue with ENOENT, where an empty buffer queue
    // gives EAGAIN; both mean there is nothing to fetch now.
    if (answer == -ENOENT || answer == -EAGAIN)
        return B_WOULD_BLOCK;
    if (answer != 0)
        return status_for_errno(-answer);
    // An event of another type is taken off the queue with B_OK, but id and changes keep what the
    // caller put there. Setting them beforehand lets the caller tell the two cases apart.
    if (event.type != V4L2_EVENT_CTRL)
        return B_OK;
    if (id != nullptr)
        *id = event.id;
    if (changes != nullptr)
        *changes = event.u.ctrl.changes;
    return B_OK;
}
