/*
 * Plays a camera in memory with no thread of its own: a frame comes into being only when
 * VIDIOC_DQBUF calls the painter. The script methods fill lists and flags, and IoctlLocked walks a
 * session through them: the format fixes the buffer size, VIDIOC_REQBUFS makes the buffers, queued
 * ones are filled in turn, and VIDIOC_STREAMON starts the clock. Poll and VIDIOC_DQBUF share
 * FaultDueLocked and FrameReadyLocked, so what one announces the other delivers. Methods ending in
 * Locked expect the caller to hold the mutex, which is not recursive. The condition variable wakes
 * a waiting Poll when a change may have made something ready.
 */
#include "tests/support/ScriptedV4l2Device.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/kernel/OS.h"
#include "platform/media/nodes/TestPatternStamp.h"

namespace {

// Spacing of the map offsets. An offset is only a token for a buffer's index, so a buffer may be
// far larger than this.
constexpr off_t kPage = 4096;

bool IsPlanar(uint32 pixelFormat)
{
    return pixelFormat == V4L2_PIX_FMT_NV12 || pixelFormat == V4L2_PIX_FMT_YUV420;
}

// Bytes per pixel in the first plane, from which the line length follows. Planar formats give 1
// for their luma plane; the chroma is added where sizes are worked out. Compressed formats give 0,
// which callers test for, as they have no fixed line length.
uint32 BytesPerPixel(uint32 pixelFormat)
{
    switch (pixelFormat) {
        case V4L2_PIX_FMT_RGB24:
        case V4L2_PIX_FMT_BGR24: return 3;
        case V4L2_PIX_FMT_XBGR32:
        case V4L2_PIX_FMT_ABGR32:
        case V4L2_PIX_FMT_BGR32:
        case V4L2_PIX_FMT_XRGB32:
        case V4L2_PIX_FMT_RGB32: return 4;
        case V4L2_PIX_FMT_NV12:
        case V4L2_PIX_FMT_YUV420: return 1;
        case V4L2_PIX_FMT_MJPEG:
        case V4L2_PIX_FMT_JPEG: return 0;
        default: return 2;  // YUYV, UYVY, RGB565
    }
}

// Maps full range grey to video range luma, 16 to 235. The product is computed as int, so it does
// not overflow: 0 gives 16, 255 gives 235, and 128 gives 16 + 28032 / 255 = 125.
uint8 VideoLuma(uint8 level)
{
    return static_cast<uint8>(16 + level * 219 / 255);
}

}  // namespace

ScriptedV4l2Device::ScriptedV4l2Device() : painter(&ScriptedV4l2Device::PaintGrey) {}

ScriptedV4l2Device::~ScriptedV4l2Device() = default;

void ScriptedV4l2Device::AddFormat(uint32 pixelFormat, uint32 width, uint32 height,
                                   std::vector<v4l2_fract> intervals)
{
    std::lock_guard<std::mutex> guard(lock);
    modes.push_back({pixelFormat, width, height, std::move(intervals)});
    // The first mode added becomes the current format, so VIDIOC_G_FMT and VIDIOC_REQBUFS have
    // something to work with before any VIDIOC_S_FMT.
    if (modes.size() == 1)
        SetFormatLocked(modes.front());
}

// The steps in sizes must not be zero, since FindMode divides by them. If this is the first mode,
// the current format starts at the smallest size of the range.
void ScriptedV4l2Device::AddStepwiseFormat(uint32 pixelFormat, v4l2_frmsize_stepwise sizes,
                                           std::vector<v4l2_fract> intervals)
{
    std::lock_guard<std::mutex> guard(lock);
    Mode mode{pixelFormat, sizes.min_width, sizes.min_height, std::move(intervals)};
    mode.stepwise = true;
    mode.sizes = sizes;
    modes.push_back(mode);
    if (modes.size() == 1)
        SetFormatLocked(modes.front());
}

void ScriptedV4l2Device::AddControl(uint32 id, uint32 type, const char* name, int32 minimum,
                                    int32 maximum, int32 step, int32 value, uint32 flags,
                                    std::vector<std::string> menu)
{
    std::lock_guard<std::mutex> guard(lock);
    // Zeroing the whole struct also ends the name: strncpy below leaves the last byte alone.
    Control control = {};
    control.query.id = id;
    control.query.type = type;
    strncpy(reinterpret_cast<char*>(control.query.name), name, sizeof(control.query.name) - 1);
    control.query.minimum = minimum;
    control.query.maximum = maximum;
    control.query.step = step;
    // The starting value doubles as the default that VIDIOC_QUERYCTRL reports.
    control.query.default_value = value;
    control.query.flags = flags;
    control.menu = std::move(menu);
    control.value = value;
    control.subscribed = false;
    // Adding an id again replaces the control, along with its subscription. The map keeps ids in
    // ascending order, which the stepping in VIDIOC_QUERYCTRL relies on.
    controls[id] = control;
}

void ScriptedV4l2Device::RefuseFormat(uint32 pixelFormat, uint32 width, uint32 height)
{
    std::lock_guard<std::mutex> guard(lock);
    refused.emplace_back(pixelFormat, width, height);
}

void ScriptedV4l2Device::SetCapabilities(uint32 caps)
{
    std::lock_guard<std::mutex> guard(lock);
    capabilities = caps;
}

void ScriptedV4l2Device::SetCardName(const char* name)
{
    std::lock_guard<std::mutex> guard(lock);
    card = name;
}

void ScriptedV4l2Device::SetPainter(Painter newPainter)
{
    std::lock_guard<std::mutex> guard(lock);
    painter = std::move(newPainter);
}

void ScriptedV4l2Device::SetPaced(bool isPaced)
{
    std::lock_guard<std::mutex> guard(lock);
    paced = isPaced;
}

void ScriptedV4l2Device::SetFrameLimit(uint32 frames)
{
    std::lock_guard<std::mutex> guard(lock);
    frameLimit = frames;
}

// With frames at 3, three dequeues succeed and the fourth fails. Faults are taken in the order
// they were added, so one with a lower count added later waits behind the front one, and nothing
// gets past a persistent fault.
void ScriptedV4l2Device::FailDequeueAt(uint32 frames, int error, bool persistent)
{
    std::lock_guard<std::mutex> guard(lock);
    faults.push_back({frames, error, persistent});
    // A Poll already waiting must look again, since the count may have been reached before the
    // fault was added.
    changed.notify_all();
}

void ScriptedV4l2Device::FailOpen(int error)
{
    std::lock_guard<std::mutex> guard(lock);
    openError = error;
}

void ScriptedV4l2Device::SetBusy(bool isBusy)
{
    std::lock_guard<std::mutex> guard(lock);
    busy = isBusy;
}

// Works as the device and not as a program would: neither the range nor the read-only flag is
// checked. An unknown id is ignored.
void ScriptedV4l2Device::ChangeControl(uint32 id, int32 value, uint32 flags)
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = controls.find(id);
    if (found == controls.end())
        return;
    // The differences must be found before the new state is stored. A value going from 5 to 8 with
    // the same flags gives V4L2_EVENT_CTRL_CH_VALUE alone; a call that changes nothing queues no
    // event.
    uint32 changes = 0;
    if (found->second.value != value)
        changes |= V4L2_EVENT_CTRL_CH_VALUE;
    if (found->second.query.flags != flags)
        changes |= V4L2_EVENT_CTRL_CH_FLAGS;
    found->second.value = value;
    found->second.query.flags = flags;
    if (changes != 0 && found->second.subscribed)
        QueueEventLocked(id, changes);
}

// Reports the control as it stands now, so the caller stores the new value and flags first. The id
// must exist, because looking it up with [] would otherwise add an empty control.
void ScriptedV4l2Device::QueueEventLocked(uint32 id, uint32 changes)
{
    const Control& control = controls[id];
    v4l2_event event = {};
    event.type = V4L2_EVENT_CTRL;
    event.id = id;
    event.u.ctrl.changes = changes;
    event.u.ctrl.type = control.query.type;
    event.u.ctrl.value = control.value;
    event.u.ctrl.flags = control.query.flags;
    event.u.ctrl.minimum = control.query.minimum;
    event.u.ctrl.maximum = control.query.maximum;
    event.u.ctrl.step = control.query.step;
    event.u.ctrl.default_value = control.query.default_value;
    events.push_back(event);
    changed.notify_all();
}

// Gives a copy, so the caller can read it without the lock. Format and interval live outside the
// record and are filled in here.
ScriptedV4l2Device::Record ScriptedV4l2Device::Now()
{
    std::lock_guard<std::mutex> guard(lock);
    Record now = record;
    now.format = format;
    now.interval = interval;
    return now;
}

// Gives -1 for an unknown id, which a control with a negative range can also hold. For a button it
// is the starting value plus the number of presses.
int32 ScriptedV4l2Device::ControlValue(uint32 id)
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = controls.find(id);
    return found != controls.end() ? found->second.value : -1;
}

// Ask before the stream is turned off: VIDIOC_STREAMOFF and VIDIOC_REQBUFS both clear the marks
// this reads. With no buffers the answer is true.
bool ScriptedV4l2Device::AllBuffersBack()
{
    std::lock_guard<std::mutex> guard(lock);
    for (const Buffer& buffer : buffers) {
        if (buffer.out)
            return false;
    }
    return true;
}

// Stays within 40 to 215, clear of the stamp's black and white. Frames 0, 1 and 2 give 40, 77 and
// 114, and frame 5 wraps round to 40 + 185 % 176 = 49. As 37 and 176 share no factor, the first
// 176 frames all differ.
uint8 ScriptedV4l2Device::GreyFor(uint32 sequence)
{
    return static_cast<uint8>(40 + (sequence * 37) % 176);
}

size_t ScriptedV4l2Device::PaintGrey(uint32 sequence, const v4l2_pix_format& format, uint8* data,
                                     size_t room)
{
    uint32 width = format.width;
    uint32 height = format.height;
    uint32 line = format.bytesperline;
    // Planar formats need half as much again for the chroma: 640 by 480 in NV12 takes 640 * 480 *
    // 3 / 2 = 460800 bytes.
    size_t needed = IsPlanar(format.pixelformat) ? static_cast<size_t>(line) * height * 3 / 2
                                                 : static_cast<size_t>(line) * height;
    // Nothing is written for a compressed format or when the frame does not fit; the dequeued
    // buffer then reports 0 bytes used.
    if (BytesPerPixel(format.pixelformat) == 0 || needed > room)
        return 0;
    // The picture's grey levels: the stamp (written as RGB32 would have it) in the top rows.
    std::vector<uint8> stamp(static_cast<size_t>(width) * 4 * TestPatternStamp::kRows, 0);
    // The stamp is drawn once as 32-bit pixels and then read back as grey levels, so one drawing
    // serves all the pixel formats. If it cannot be written, the whole picture is plain grey.
    bool stamped = TestPatternStamp::Write(stamp.data(), B_RGB32, static_cast<int32>(width * 4),
                                           static_cast<int32>(width), TestPatternStamp::kRows,
                                           sequence)
                   == B_OK;
    uint8 grey = GreyFor(sequence);
    int32 stampWidth = TestPatternStamp::kBlocks * TestPatternStamp::BlockWidth(width);
    auto level = [&](uint32 x, uint32 y) -> uint8 {
        // One colour byte of the stamp's pixel is enough, as its blocks are black or white. Right
        // of the last block the top rows carry the plain grey.
        if (stamped && y < TestPatternStamp::kRows && static_cast<int32>(x) < stampWidth)
            return stamp[(static_cast<size_t>(y) * width + x) * 4];
        return grey;
    };
    for (uint32 y = 0; y < height; y++) {
        uint8* row = data + static_cast<size_t>(y) * line;
        for (uint32 x = 0; x < width; x++) {
            uint8 l = level(x, y);
            switch (format.pixelformat) {
                case V4L2_PIX_FMT_RGB24:
                case V4L2_PIX_FMT_BGR24:
                    memset(row + x * 3, l, 3);
                    break;
                case V4L2_PIX_FMT_XBGR32:
                case V4L2_PIX_FMT_ABGR32:
                case V4L2_PIX_FMT_BGR32:
                    memset(row + x * 4, l, 3);
                    row[x * 4 + 3] = 0xff;
                    break;
                case V4L2_PIX_FMT_XRGB32:
                case V4L2_PIX_FMT_RGB32:
                    row[x * 4] = 0xff;
                    memset(row + x * 4 + 1, l, 3);
                    break;
                case V4L2_PIX_FMT_RGB565: {
                    // The grey is cut to 5, 6 and 5 bits. Level 200 gives 25, 50 and 25, packed as
                    // 51200 + 1600 + 25 = 52825.
                    uint16 packed = static_cast<uint16>(((l >> 3) << 11) | ((l >> 2) << 5) | (l >> 3));
                    memcpy(row + x * 2, &packed, 2);
                    break;
                }
                // Each pixel has its own luma byte and shares the chroma with its neighbour. U and
                // V are both 128, meaning no colour, so even and odd pixels need no separate
                // handling.
                case V4L2_PIX_FMT_YUYV:
                    row[x * 2] = VideoLuma(l);
                    row[x * 2 + 1] = 128;
                    break;
                case V4L2_PIX_FMT_UYVY:
                    row[x * 2] = 128;
                    row[x * 2 + 1] = VideoLuma(l);
                    break;
                default:  // the luma plane of NV12 and YUV 4:2:0
                    row[x] = VideoLuma(l);
                    break;
            }
        }
    }
    // NV12 interleaves its chroma and YUV 4:2:0 keeps two planes, but both fill the same half-size
    // area, and with 128 throughout the layout makes no difference.
    if (IsPlanar(format.pixelformat))
        memset(data + static_cast<size_t>(line) * height, 128, static_cast<size_t>(line) * height / 2);
    return needed;
}

// Failures come back as negative errno values. The scripted error goes before the check for a
// second open, and neither failure counts in record.opens.
int ScriptedV4l2Device::Open(const char*, int)
{
    std::lock_guard<std::mutex> guard(lock);
    if (openError != 0)
        return -openError;
    if (open)
        return -EBUSY;
    open = true;
    record.opens++;
    return kDescriptor;
}

// Works on an unplugged device too, so a session can still end after ENODEV. Subscriptions and
// waiting events end with the descriptor; the next session must subscribe again.
int ScriptedV4l2Device::Close(int fd)
{
    std::lock_guard<std::mutex> guard(lock);
    if (fd != kDescriptor || !open)
        return -EBADF;
    open = false;
    streaming = false;
    record.closes++;
    for (auto& [id, control] : controls)
        control.subscribed = false;
    events.clear();
    changed.notify_all();
    return 0;
}

// Gives the buffer's own storage, found from the offset VIDIOC_QUERYBUF handed out: 8192 / 4096 is
// buffer 2. The pointer holds until the buffers are remade, which VIDIOC_REQBUFS refuses while
// anything is mapped. Unlike the int calls, *error gets a positive errno.
void* ScriptedV4l2Device::Map(int fd, size_t length, off_t offset, int* error)
{
    std::lock_guard<std::mutex> guard(lock);
    size_t index = static_cast<size_t>(offset / kPage);
    if (fd != kDescriptor || !open || gone || index >= buffers.size()
        || length > buffers[index].bytes.size()) {
        if (error != nullptr)
            *error = gone ? ENODEV : EINVAL;
        return nullptr;
    }
    record.mapped++;
    return buffers[index].bytes.data();
}

// Only the count matters here, so each successful Map needs exactly one Unmap; until the count is
// back at 0, VIDIOC_REQBUFS answers EBUSY.
int ScriptedV4l2Device::Unmap(void*, size_t)
{
    std::lock_guard<std::mutex> guard(lock);
    record.mapped--;
    return 0;
}

// Multiplying before dividing keeps rounding from adding up: at 1/30 s, frame 3 is due 100000
// microseconds after the start, where three rounded steps of 33333 would give 99999. The sum is
// done in 64 bits.
bigtime_t ScriptedV4l2Device::DueTimeLocked(uint32 frame) const
{
    if (!paced || interval.denominator == 0)
        return streamStart;
    return streamStart
           + static_cast<bigtime_t>(frame) * 1000000 * interval.numerator / interval.denominator;
}

// Compares with the frames delivered over all streams, which VIDIOC_STREAMON does not reset, so a
// fault can fall in a later stream.
bool ScriptedV4l2Device::FaultDueLocked() const
{
    return !faults.empty() && faults.front().at <= record.delivered;
}

// Needs a running stream, a queued buffer and a due time that has passed. The limit counts frames
// over all streams, while the due time counts those of this stream.
bool ScriptedV4l2Device::FrameReadyLocked(bigtime_t now) const
{
    if (!streaming || record.delivered >= frameLimit)
        return false;
    bool anyQueued = std::any_of(buffers.begin(), buffers.end(),
                                 [](const Buffer& buffer) { return buffer.queued; });
    return anyQueued && DueTimeLocked(streamFrames) <= now;
}

// Gives 1 with *revents set, or 0 at the timeout with *revents left alone. The events asked for
// are ignored: whatever is ready is reported. The wait lets go of the lock, so other threads can
// queue buffers or change controls meanwhile.
int ScriptedV4l2Device::Poll(int fd, short, int timeoutMs, short* revents)
{
    std::unique_lock<std::mutex> guard(lock);
    if (fd != kDescriptor || !open)
        return -EBADF;
    bigtime_t until = system_time() + static_cast<bigtime_t>(timeoutMs) * 1000;
    for (;;) {
        bigtime_t now = system_time();
        short ready = 0;
        if (gone)
            ready |= POLLERR | POLLHUP;
        if (!events.empty())
            ready |= POLLPRI;
        // A due fault counts as readable without a queued buffer or a due frame, so the caller
        // goes on to dequeue and meets the error there.
        if (streaming && (FaultDueLocked() || FrameReadyLocked(now)))
            ready |= POLLIN;
        if (ready != 0) {
            *revents = ready;
            return 1;
        }
        if (now >= until)
            return 0;
        // Sleeps until the next frame is due or the time is up, whichever is first. Past the frame
        // limit no frame will come, so only the timeout or a notify ends the wait.
        bigtime_t wake = until;
        if (streaming && record.delivered < frameLimit)
            wake = std::min(wake, std::max(now, DueTimeLocked(streamFrames)));
        // When a frame is overdue but no buffer is queued, the wait would be zero; the floor of
        // 100 microseconds keeps the loop from spinning. An early wake does no harm, as everything
        // is checked again.
        changed.wait_for(guard, std::chrono::microseconds(std::max<bigtime_t>(wake - now, 100)));
    }
}

int ScriptedV4l2Device::Ioctl(int fd, unsigned long request, void* argument)
{
    std::lock_guard<std::mutex> guard(lock);
    if (fd != kDescriptor || !open)
        return -EBADF;
    if (gone)
        return -ENODEV;
    return IoctlLocked(request, argument);
}

// Takes the first mode added that fits, and leaves *found alone when none does.
bool ScriptedV4l2Device::FindMode(uint32 pixelFormat, uint32 width, uint32 height,
                                  Mode* found) const
{
    for (const Mode& mode : modes) {
        if (mode.pixelFormat != pixelFormat)
            continue;
        const v4l2_frmsize_stepwise& range = mode.sizes;
        // The bounds come first because the sizes are unsigned: below the minimum the subtraction
        // would wrap. With a minimum width of 160 and a step of 16, 176 fits and 170 does not.
        bool fits = mode.stepwise
                        ? width >= range.min_width && width <= range.max_width
                              && height >= range.min_height && height <= range.max_height
                              && (width - range.min_width) % range.step_width == 0
                              && (height - range.min_height) % range.step_height == 0
                        : mode.width == width && mode.height == height;
        if (fits) {
            *found = mode;
            // A stepwise mode holds its smallest size, so the size asked for replaces it; for a
            // fixed size this changes nothing.
            found->width = width;
            found->height = height;
            return true;
        }
    }
    return false;
}

uint32 ScriptedV4l2Device::SizeImage(const v4l2_pix_format& pix) const
{
    if (BytesPerPixel(pix.pixelformat) == 0)
        return pix.width * pix.height * 2;  // room for any JPEG of the size
    return IsPlanar(pix.pixelformat) ? pix.bytesperline * pix.height * 3 / 2
                                     : pix.bytesperline * pix.height;
}

// Also resets the interval to the mode's first one, so an interval chosen with VIDIOC_S_PARM is
// lost at the next format change. A mode without intervals keeps the one in force.
void ScriptedV4l2Device::SetFormatLocked(const Mode& mode)
{
    format = {};
    format.pixelformat = mode.pixelFormat;
    format.width = mode.width;
    format.height = mode.height;
    format.field = V4L2_FIELD_NONE;
    format.bytesperline = mode.width * BytesPerPixel(mode.pixelFormat);
    // SizeImage reads the size and line length, so it must come after them.
    format.sizeimage = SizeImage(format);
    if (!mode.intervals.empty())
        interval = mode.intervals.front();
}

int ScriptedV4l2Device::IoctlLocked(unsigned long request, void* argument)
{
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* caps = static_cast<v4l2_capability*>(argument);
            *caps = {};
            strncpy(reinterpret_cast<char*>(caps->driver), "scripted", sizeof(caps->driver) - 1);
            strncpy(reinterpret_cast<char*>(caps->card), card.c_str(), sizeof(caps->card) - 1);
            // V4L2_CAP_DEVICE_CAPS tells the caller that device_caps is filled in.
            caps->capabilities = capabilities | V4L2_CAP_DEVICE_CAPS;
            caps->device_caps = capabilities;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* description = static_cast<v4l2_fmtdesc*>(argument);
            std::vector<uint32> formats;
            // Lists each pixel format once, in the order first added. Modes YUYV 640x480, YUYV
            // 320x240 and MJPEG 640x480 give YUYV at 0, MJPEG at 1 and EINVAL at 2.
            for (const Mode& mode : modes) {
                if (std::find(formats.begin(), formats.end(), mode.pixelFormat) == formats.end())
                    formats.push_back(mode.pixelFormat);
            }
            if (description->index >= formats.size())
                return -EINVAL;
            description->pixelformat = formats[description->index];
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* size = static_cast<v4l2_frmsizeenum*>(argument);
            uint32 index = 0;
            for (const Mode& mode : modes) {
                if (mode.pixelFormat != size->pixel_format)
                    continue;
                // The index counts only modes of the format asked for, as others are skipped
                // before it grows.
                if (index++ == size->index) {
                    if (mode.stepwise) {
                        size->type = V4L2_FRMSIZE_TYPE_STEPWISE;
                        size->stepwise = mode.sizes;
                        return 0;
                    }
                    size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                    size->discrete.width = mode.width;
                    size->discrete.height = mode.height;
                    return 0;
                }
            }
            return -EINVAL;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* enumerated = static_cast<v4l2_frmivalenum*>(argument);
            Mode mode;
            if (!FindMode(enumerated->pixel_format, enumerated->width, enumerated->height, &mode)
                || enumerated->index >= mode.intervals.size())
                return -EINVAL;
            enumerated->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            enumerated->discrete = mode.intervals[enumerated->index];
            return 0;
        }
        case VIDIOC_G_FMT: {
            auto* wanted = static_cast<v4l2_format*>(argument);
            if (wanted->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
                return -EINVAL;
            wanted->fmt.pix = format;
            return 0;
        }
        case VIDIOC_S_FMT: {
            auto* wanted = static_cast<v4l2_format*>(argument);
            if (wanted->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
                return -EINVAL;
            // Buffers are sized for the old format, so they must first be freed by a
            // VIDIOC_REQBUFS with a count of 0.
            if (busy || streaming || !buffers.empty())
                return -EBUSY;
            const v4l2_pix_format& pix = wanted->fmt.pix;
            for (const auto& [refusedFormat, width, height] : refused) {
                if (refusedFormat == pix.pixelformat && width == pix.width && height == pix.height)
                    return -EINVAL;
            }
            Mode mode;
            // The call succeeds even with another mode, so the caller must read back what it got.
            // The script must have at least one mode.
            if (!FindMode(pix.pixelformat, pix.width, pix.height, &mode))
                mode = modes.front();  // as drivers do: something it has instead
            SetFormatLocked(mode);
            wanted->fmt.pix = format;
            return 0;
        }
        case VIDIOC_G_PARM:
        case VIDIOC_S_PARM: {
            auto* parameters = static_cast<v4l2_streamparm*>(argument);
            if (parameters->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
                return -EINVAL;
            if (request == VIDIOC_S_PARM) {
                Mode mode;
                bool known = FindMode(format.pixelformat, format.width, format.height, &mode);
                v4l2_fract asked = parameters->parm.capture.timeperframe;
                // A zero in the fraction asks for nothing, and the interval stays as it is.
                if (known && asked.numerator != 0 && asked.denominator != 0) {
                    double wanted = static_cast<double>(asked.numerator) / asked.denominator;
                    double best = 1e9;
                    for (const v4l2_fract& offered : mode.intervals) {
                        double gap = std::abs(static_cast<double>(offered.numerator)
                                                  / offered.denominator - wanted);
                        // The nearest interval in seconds wins, and the earlier one on a tie.
                        // Asked for 1/25 with 1/15 and 1/30 on offer, the gaps are about 0.027 and
                        // 0.007, so 1/30 is taken.
                        if (gap < best) {
                            best = gap;
                            interval = offered;
                        }
                    }
                }
            }
            parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            parameters->parm.capture.timeperframe = interval;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* wanted = static_cast<v4l2_requestbuffers*>(argument);
            if (wanted->memory != V4L2_MEMORY_MMAP)
                return -EINVAL;
            // Mapped pointers lead straight into the buffers' storage, so remaking the buffers now
            // would leave them dangling.
            if (busy || streaming || record.mapped > 0)
                return -EBUSY;
            // Clearing first means no buffer keeps an old queued or out mark. A count of 0 just
            // frees them all.
            buffers.clear();
            buffers.resize(wanted->count);
            for (Buffer& buffer : buffers)
                buffer.bytes.assign(format.sizeimage, 0);
            return 0;
        }
        case VIDIOC_QUERYBUF:
        case VIDIOC_QBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            if (buffer->index >= buffers.size())
                return -EINVAL;
            if (request == VIDIOC_QBUF) {
                if (buffers[buffer->index].queued)
                    return -EINVAL;
                buffers[buffer->index].queued = true;
                buffers[buffer->index].out = false;
                // A due frame may have lacked only a buffer, so a waiting Poll must check again.
                changed.notify_all();
            }
            buffer->length = static_cast<uint32>(buffers[buffer->index].bytes.size());
            buffer->m.offset = static_cast<uint32>(buffer->index * kPage);
            buffer->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            if (!streaming)
                return -EINVAL;
            // A fault goes before any frame and uses up no buffer: the queued ones stay queued for
            // the next dequeue.
            if (FaultDueLocked()) {
                Fault fault = faults.front();
                if (!fault.persistent)
                    faults.pop_front();
                if (fault.persistent && fault.error == ENODEV)
                    gone = true;
                return -fault.error;
            }
            // Never blocks, so a caller that wants to wait uses Poll first.
            if (!FrameReadyLocked(system_time()))
                return -EAGAIN;
            // Fills the queued buffer with the lowest index, whatever the order of queuing: after
            // queuing 2 and then 0, buffer 0 comes first.
            auto next = std::find_if(buffers.begin(), buffers.end(),
                                     [](const Buffer& b) { return b.queued; });
            uint32 index = static_cast<uint32>(next - buffers.begin());
            // The painter runs with the lock held, so it must not call this device's public
            // methods, or it would deadlock.
            size_t used = painter(streamFrames, format, next->bytes.data(), next->bytes.size());
            bigtime_t due = DueTimeLocked(streamFrames);
            next->queued = false;
            next->out = true;
            *buffer = {};
            buffer->index = index;
            buffer->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer->memory = V4L2_MEMORY_MMAP;
            buffer->bytesused = static_cast<uint32>(used);
            buffer->length = static_cast<uint32>(next->bytes.size());
            buffer->sequence = streamFrames;
            buffer->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            // A due time of 12345678 microseconds splits into 12 s and 345678 microseconds.
            buffer->timestamp.tv_sec = due / 1000000;
            buffer->timestamp.tv_usec = due % 1000000;
            streamFrames++;
            record.delivered++;
            return 0;
        }
        case VIDIOC_STREAMON:
            if (buffers.empty())
                return -EINVAL;
            streaming = true;
            streamStart = system_time();
            // Sequence numbers and due times start afresh with each stream, while record.delivered
            // runs on for the frame limit and the faults.
            streamFrames = 0;
            record.streamOns++;
            changed.notify_all();
            return 0;
        case VIDIOC_STREAMOFF:
            streaming = false;
            // Every buffer goes back to the program, filled or not, and must be queued again
            // before the next stream can deliver.
            for (Buffer& buffer : buffers) {
                buffer.queued = false;
                buffer.out = false;
            }
            record.streamOffs++;
            return 0;
        case VIDIOC_QUERYCTRL: {
            auto* query = static_cast<v4l2_queryctrl*>(argument);
            auto found = controls.end();
            // With the flag set this finds the next id above the given one, so starting from 0
            // visits every control in order until EINVAL. The answer holds the plain id, so the
            // caller adds the flag again for each step.
            if ((query->id & V4L2_CTRL_FLAG_NEXT_CTRL) != 0)
                found = controls.upper_bound(query->id & ~V4L2_CTRL_FLAG_NEXT_CTRL);
            else
                found = controls.find(query->id);
            if (found == controls.end())
                return -EINVAL;
            *query = found->second.query;
            return 0;
        }
        case VIDIOC_QUERYMENU: {
            auto* menu = static_cast<v4l2_querymenu*>(argument);
            auto found = controls.find(menu->id);
            // An empty name is a gap in the menu. It gives the same EINVAL as an index past the
            // end, so a caller must try every index up to the maximum and not stop at the first
            // failure.
            if (found == controls.end() || menu->index >= found->second.menu.size()
                || found->second.menu[menu->index].empty())
                return -EINVAL;
            strncpy(reinterpret_cast<char*>(menu->name), found->second.menu[menu->index].c_str(),
                    sizeof(menu->name) - 1);
            return 0;
        }
        case VIDIOC_G_CTRL:
        case VIDIOC_S_CTRL: {
            auto* control = static_cast<v4l2_control*>(argument);
            auto found = controls.find(control->id);
            if (found == controls.end())
                return -EINVAL;
            Control& held = found->second;
            if (request == VIDIOC_G_CTRL) {
                if (held.query.type == V4L2_CTRL_TYPE_BUTTON)
                    return -EACCES;
                control->value = held.value;
                return 0;
            }
            if ((held.query.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_DISABLED)) != 0)
                return -EACCES;
            if (held.query.type == V4L2_CTRL_TYPE_BUTTON) {
                held.value++;  // counts the presses; a button's value means nothing
                return 0;
            }
            if (control->value < held.query.minimum || control->value > held.query.maximum)
                return -ERANGE;
            // No event is queued for a value the program sets itself; only ChangeControl announces
            // changes.
            held.value = control->value;
            return 0;
        }
        case VIDIOC_SUBSCRIBE_EVENT: {
            auto* subscription = static_cast<v4l2_event_subscription*>(argument);
            auto found = controls.find(subscription->id);
            if (subscription->type != V4L2_EVENT_CTRL || found == controls.end())
                return -EINVAL;
            // Holds until Close. No event is sent for the current value, so the caller reads that
            // with VIDIOC_G_CTRL.
            found->second.subscribed = true;
            return 0;
        }
        case VIDIOC_DQEVENT: {
            // Events come out oldest first, and Poll goes on reporting POLLPRI until the last one
            // is taken.
            if (events.empty())
                return -ENOENT;
            *static_cast<v4l2_event*>(argument) = events.front();
            events.pop_front();
            return 0;
        }
        default:
            return -ENOTTY;
    }
}
