/*
 * Turns a V4L2 capture device into a video producer whose parameter web mirrors the device's
 * controls. HandleStart starts the stream and a poll thread, which only waits on the device and
 * posts kDeviceReady to the control port; the control thread then dequeues frames, converts them
 * into output buffers, sends them and hands the device buffers back. Control events take the same
 * path and lead to a rebuilt web. The two threads share pollStop and pollPending under pollLock,
 * and the poll thread must be joined before streaming stops or the device closes. A lost device
 * ends the node for good through EndInput.
 */
#include "platform/media/nodes/V4l2Node.h"

#include <poll.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

#include "platform/kernel/OS.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BContinuousParameter.h"
#include "platform/media/BDiscreteParameter.h"
#include "platform/media/BNullParameter.h"
#include "platform/media/BParameterGroup.h"
#include "platform/media/BParameterWeb.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/ffmpeg/FfmpegVideoDecoder.h"
#include "platform/media/nodes/KernelV4l2Device.h"
#include "platform/support/Errors.h"

namespace {

constexpr uint32 kBufferCount = 4;         // device buffers: one filling, some waiting
constexpr int kPollTimeoutMs = 100;        // how soon the poll thread notices a stop
constexpr float kFallbackRate = 30.0f;     // for a device that names no frame interval
constexpr int kMaxDevices = 64;
// Microseconds, so 40 ms: the greatest age DeliverFrame lets a stamp have, 20 ms inside the 60 ms
// limit it works against.
constexpr bigtime_t kOldestStamp = 40000;
// Microseconds, so changes of value alone rebuild the web at most four times a second.
constexpr bigtime_t kValueNoticeGap = 250000;

const char* const kGroupPicture = "Picture";
const char* const kGroupExposure = "Exposure";
const char* const kGroupWhiteBalance = "White balance";
const char* const kGroupOther = "Other";

// A device that reports no card name goes by its path, so the node's name is not left blank.
std::string NodeNameFor(const V4l2Capture& capture)
{
    return capture.CardName().empty() ? capture.Path() : capture.CardName();
}

// Compressed and unknown formats both give AV_PIX_FMT_NONE; IsJpeg tells the compressed ones
// apart, so callers test that first.
int PixelFormatOf(uint32 pixelFormat)
{
    // The byte orders, as V4L2 lays them out in memory.
    switch (pixelFormat) {
        case V4L2_PIX_FMT_YUYV: return AV_PIX_FMT_YUYV422;
        case V4L2_PIX_FMT_UYVY: return AV_PIX_FMT_UYVY422;
        case V4L2_PIX_FMT_NV12: return AV_PIX_FMT_NV12;
        case V4L2_PIX_FMT_YUV420: return AV_PIX_FMT_YUV420P;
        case V4L2_PIX_FMT_RGB24: return AV_PIX_FMT_RGB24;
        case V4L2_PIX_FMT_BGR24: return AV_PIX_FMT_BGR24;
        case V4L2_PIX_FMT_RGB565: return AV_PIX_FMT_RGB565LE;
        // In memory: X, R, G, B.
        case V4L2_PIX_FMT_XRGB32:
        case V4L2_PIX_FMT_RGB32: return AV_PIX_FMT_0RGB;
        // In memory: B, G, R, X (or A).
        case V4L2_PIX_FMT_XBGR32:
        case V4L2_PIX_FMT_BGR32: return AV_PIX_FMT_BGR0;
        case V4L2_PIX_FMT_ABGR32: return AV_PIX_FMT_BGRA;
        default: return AV_PIX_FMT_NONE;
    }
}

// Whether the device's pixels are laid out as the bitmap's (B_RGB32: B, G, R, unused).
bool IsLaidOutAs(uint32 pixelFormat, color_space space)
{
    // The fourth byte is unused in B_RGB32, so a format with alpha there matches as well as one
    // with padding.
    if (space == B_RGB32) {
        return pixelFormat == V4L2_PIX_FMT_XBGR32 || pixelFormat == V4L2_PIX_FMT_BGR32
               || pixelFormat == V4L2_PIX_FMT_ABGR32;
    }
    return space == B_RGB16 && pixelFormat == V4L2_PIX_FMT_RGB565;
}

bool IsJpeg(uint32 pixelFormat)
{
    return pixelFormat == V4L2_PIX_FMT_MJPEG || pixelFormat == V4L2_PIX_FMT_JPEG;
}

// The bytes a picture of the mode needs, plane after plane; 0 for compressed data.
size_t PictureBytes(uint32 pixelFormat, uint32 bytesPerLine, uint32 height)
{
    // Both 4:2:0 formats add half the luma size for chroma: 640 x 480 with 640 bytes a line needs
    // 640 * 480 * 3 / 2 = 460800 bytes. In a packed format bytesPerLine already covers the whole
    // pixel, so YUYV at 1280 bytes a line needs 1280 * 480 = 614400.
    switch (pixelFormat) {
        case V4L2_PIX_FMT_NV12:
        case V4L2_PIX_FMT_YUV420: return static_cast<size_t>(bytesPerLine) * height * 3 / 2;
        case V4L2_PIX_FMT_MJPEG:
        case V4L2_PIX_FMT_JPEG: return 0;
        default: return static_cast<size_t>(bytesPerLine) * height;
    }
}

}  // namespace

int V4l2Node::PixelFormatFor(uint32 pixelFormat)
{
    return PixelFormatOf(pixelFormat);
}

int V4l2Node::CodecFor(uint32 pixelFormat)
{
    // Plain JPEG goes to the MJPEG decoder as well. AV_CODEC_ID_NONE means the pixels need no
    // decoder, not that the format can be converted.
    return IsJpeg(pixelFormat) ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_NONE;
}

namespace {

const char* KindFor(uint32 id)
{
    switch (id) {
        case V4L2_CID_BRIGHTNESS: return B_BRIGHTNESS;
        case V4L2_CID_CONTRAST: return B_CONTRAST;
        case V4L2_CID_SATURATION: return B_SATURATION;
        case V4L2_CID_HUE: return B_HUE;
        case V4L2_CID_GAIN: return B_GAIN;
        default: return B_GENERIC;
    }
}

}  // namespace

// Takes over a session that is already open. Both base initialisers read *session for the name,
// which works because bases are initialised before members, so the move into capture comes after
// them.
V4l2Node::V4l2Node(std::unique_ptr<V4l2Capture> session)
    : BMediaNode(NodeNameFor(*session).c_str()),
      VideoProducerNode((NodeNameFor(*session) + " output").c_str(), B_MEDIA_RAW_VIDEO),
      capture(std::move(session))
{
    mode = capture->CurrentMode();
    controls = capture->QueryControls();
    // Every control, active or not, so the event that makes one active reaches the node.
    capture->SubscribeControlEvents(controls);
    SetParameterWeb(MakeWeb(controls));
}

V4l2Node::~V4l2Node()
{
    // The poll thread waits on the open device, so it is joined before Close.
    Quit();
    StopPolling();
    capture->Close();
}

V4l2Node* V4l2Node::Open(const char* path, status_t* error, std::string* why)
{
    return Open(std::make_shared<KernelV4l2Device>(), path, error, why);
}

// The caller gets a new node, or null with the session's error. Either error pointer or a null one
// will do, because a local stands in for it; a session that fails to open is freed here with its
// unique_ptr.
V4l2Node* V4l2Node::Open(std::shared_ptr<V4l2Device> device, const char* path, status_t* error,
                         std::string* why)
{
    status_t ignored;
    if (error == nullptr)
        error = &ignored;
    auto session = std::make_unique<V4l2Capture>(std::move(device));
    *error = session->Open(path, why);
    if (*error != B_OK)
        return nullptr;
    return new V4l2Node(std::move(session));
}

V4l2Node* V4l2Node::OpenFirstCaptureDevice(status_t* error)
{
    status_t ignored;
    if (error == nullptr)
        error = &ignored;
    // Tries /dev/video0 to /dev/video63 in order. Gaps in the numbering are stepped over, and so
    // are nodes that exist but do not open as a capture device. If none opens, the error of the
    // last attempt gives way to B_ENTRY_NOT_FOUND.
    for (int i = 0; i < kMaxDevices; i++) {
        char path[32];
        snprintf(path, sizeof(path), "/dev/video%d", i);
        struct stat info;
        if (stat(path, &info) != 0)
            continue;
        if (V4l2Node* node = Open(path, error))
            return node;
    }
    *error = B_ENTRY_NOT_FOUND;
    return nullptr;
}

// MakeWeb compares the result with its own list of group names, so a group returned here must also
// stand in that list or its controls would appear nowhere.
const char* V4l2Node::GroupFor(uint32 id)
{
    switch (id) {
        case V4L2_CID_BRIGHTNESS:
        case V4L2_CID_CONTRAST:
        case V4L2_CID_SATURATION:
        case V4L2_CID_HUE:
        case V4L2_CID_GAMMA:
        case V4L2_CID_SHARPNESS:
        case V4L2_CID_BACKLIGHT_COMPENSATION:
        case V4L2_CID_HFLIP:
        case V4L2_CID_VFLIP:
        case V4L2_CID_COLORFX:
            return kGroupPicture;
        case V4L2_CID_EXPOSURE:
        case V4L2_CID_AUTOGAIN:
        case V4L2_CID_GAIN:
        case V4L2_CID_POWER_LINE_FREQUENCY:
        case V4L2_CID_EXPOSURE_AUTO:
        case V4L2_CID_EXPOSURE_ABSOLUTE:
        case V4L2_CID_EXPOSURE_AUTO_PRIORITY:
        case V4L2_CID_AUTO_EXPOSURE_BIAS:
        case V4L2_CID_ISO_SENSITIVITY:
        case V4L2_CID_ISO_SENSITIVITY_AUTO:
        case V4L2_CID_EXPOSURE_METERING:
            return kGroupExposure;
        case V4L2_CID_AUTO_WHITE_BALANCE:
        case V4L2_CID_DO_WHITE_BALANCE:
        case V4L2_CID_RED_BALANCE:
        case V4L2_CID_BLUE_BALANCE:
        case V4L2_CID_WHITE_BALANCE_TEMPERATURE:
        case V4L2_CID_AUTO_N_PRESET_WHITE_BALANCE:
            return kGroupWhiteBalance;
        default:
            return kGroupOther;
    }
}

// Builds a new web from a control list, with the control id as the parameter id, so that
// ControlFor can find the control again from a parameter call. Returns null when no control can be
// offered.
BParameterWeb* V4l2Node::MakeWeb(const std::vector<V4l2Capture::Control>& all)
{
    const char* const order[] = {kGroupPicture, kGroupExposure, kGroupWhiteBalance, kGroupOther};
    auto* web = new BParameterWeb();
    bool any = false;
    // One pass over all controls for each group name keeps the groups in this fixed order, while
    // the controls inside a group keep the device's order.
    for (const char* name : order) {
        BParameterGroup* group = nullptr;
        for (const V4l2Capture::Control& control : all) {
            // Inactive controls are left out rather than shown greyed, which is why a change of
            // flags has to rebuild the web.
            if ((control.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_INACTIVE
                                  | V4L2_CTRL_FLAG_READ_ONLY)) != 0
                || strcmp(GroupFor(control.id), name) != 0)
                continue;
            if (group == nullptr)
                group = web->MakeGroup(name);
            int32 id = static_cast<int32>(control.id);
            const char* label = control.name.c_str();
            switch (control.type) {
                case V4L2_CTRL_TYPE_INTEGER:
                    // Integer controls travel as floats from here on; GetParameterValue and
                    // SetParameterValue convert between the float and the control's int32. A step
                    // of 0 or less becomes 1.
                    group->MakeContinuousParameter(
                        id, B_MEDIA_RAW_VIDEO, label, KindFor(control.id), "",
                        static_cast<float>(control.minimum), static_cast<float>(control.maximum),
                        static_cast<float>(control.step > 0 ? control.step : 1));
                    break;
                case V4L2_CTRL_TYPE_BOOLEAN: {
                    BDiscreteParameter* onOff =
                        group->MakeDiscreteParameter(id, B_MEDIA_RAW_VIDEO, label, B_ENABLE);
                    onOff->AddItem(0, "Off");
                    onOff->AddItem(1, "On");
                    break;
                }
                case V4L2_CTRL_TYPE_MENU:
                case V4L2_CTRL_TYPE_INTEGER_MENU: {
                    BDiscreteParameter* menu =
                        group->MakeDiscreteParameter(id, B_MEDIA_RAW_VIDEO, label, B_GENERIC);
                    for (const auto& [value, itemName] : control.items)
                        menu->AddItem(value, itemName.c_str());
                    break;
                }
                case V4L2_CTRL_TYPE_BUTTON:
                    group->MakeNullParameter(id, B_MEDIA_RAW_VIDEO, label, B_BUTTON);
                    break;
                default:
                    // This continues the loop over the controls, passing by the line that sets
                    // any, so a control of an unhandled type does not by itself keep the web
                    // alive.
                    continue;
            }
            any = true;
        }
    }
    if (!any) {
        delete web;
        return nullptr;
    }
    return web;
}

std::string V4l2Node::Description() const
{
    char text[256];
    float rate = mode.Rate();
    // snprintf cuts the text at 255 characters, so a long card name shortens the description
    // instead of overrunning the array.
    snprintf(text, sizeof(text), "%s (%s): %s %u x %u, %.4g frames/s", NodeNameFor(*capture).c_str(),
             capture->Path().c_str(), V4l2Capture::PixelFormatName(mode.pixelFormat), mode.width,
             mode.height, rate > 0 ? rate : kFallbackRate);
    return text;
}

media_format V4l2Node::FormatFor(const V4l2Capture::Mode& from, color_space space) const
{
    return RawVideoFormat(from.width, from.height, from.Rate() > 0 ? from.Rate() : kFallbackRate,
                          space);
}

media_format V4l2Node::DefaultOutputFormat() const
{
    return FormatFor(capture->CurrentMode(), B_RGB32);
}

status_t V4l2Node::ResolveOutputFormat(media_format* format) const
{
    // raw refers into *format, so everything needed from the proposal is read before *format is
    // overwritten below.
    const media_raw_video_format& raw = format->u.raw_video;
    // Only the two bitmap formats are made; anything else asked gets the 32-bit one.
    color_space space = raw.display.format == B_RGB16 ? B_RGB16 : B_RGB32;
    std::vector<V4l2Capture::Mode> nearest =
        capture->ModesNearest(raw.display.line_width, raw.display.line_count, raw.field_rate);
    if (nearest.empty())
        return B_MEDIA_BAD_FORMAT;
    // With either dimension left open, the device's current mode is used whole, even if the
    // proposal names the other dimension or a rate. The list of nearest modes then only shows that
    // the device has something to offer.
    bool wildcard = raw.display.line_width == 0 || raw.display.line_count == 0;
    *format = FormatFor(wildcard ? capture->CurrentMode() : nearest.front(), space);
    return B_OK;
}

status_t V4l2Node::PrepareOutputFormat(media_format* format)
{
    // An ended node has closed its device for good, so it refuses new connections.
    if (ended)
        return B_MEDIA_BAD_NODE;
    status_t status = VideoProducerNode::PrepareOutputFormat(format);
    if (status != B_OK)
        return status;
    // The device has the last word: a mode it refuses gives way to the next nearest.
    const media_raw_video_format& raw = format->u.raw_video;
    V4l2Capture::Mode chosen;
    status = capture->Choose(raw.display.line_width, raw.display.line_count, raw.field_rate,
                             &chosen);
    if (status != B_OK)
        return status;
    // Conversion, frame duration and decoder choice all go by mode, so it must hold what the
    // device reported, not what was asked. The format handed back is rebuilt from it for the same
    // reason, keeping only the colour space already resolved.
    mode = chosen;
    *format = FormatFor(chosen, raw.display.format);
    return B_OK;
}

bigtime_t V4l2Node::FrameDuration() const
{
    // In whole microseconds, rounded down: 30 frames a second gives 33333.
    float rate = mode.Rate() > 0 ? mode.Rate() : kFallbackRate;
    return static_cast<bigtime_t>(1000000.0 / rate);
}

void V4l2Node::HandleEvent(const media_timed_event* event, bigtime_t lateness,
                           bool realTimeEvent)
{
    // kRebuildWeb is the event ReadControlEvents queues for a postponed rebuild; the base class
    // handles all others.
    if (event->type == kRebuildWeb)
        RebuildWeb();
    else
        VideoProducerNode::HandleEvent(event, lateness, realTimeEvent);
}

// The start time is not used: the camera begins to stream as soon as the start is handled. A
// second start while running does nothing, and neither does one after the input has ended.
void V4l2Node::HandleStart(bigtime_t)
{
    if (started || ended)
        return;
    status_t status = capture->StartStreaming(kBufferCount);
    if (status != B_OK) {
        EndInput(status);
        return;
    }
    // The decoder is made at the first start that needs one and kept over later stops and starts.
    if (IsJpeg(mode.pixelFormat) && decoder == nullptr
        && FfmpegVideoDecoder::Create(CodecFor(mode.pixelFormat), nullptr,
                                      FfmpegVideoDecoder::Delay::kNone, &decoder) != B_OK) {
        EndInput(B_MEDIA_BAD_FORMAT);
        return;
    }
    started = true;
    failures = 0;
    StartPolling();
}

void V4l2Node::HandleStop()
{
    if (!started)
        return;
    // started goes false first, so a kDeviceReady message still in the port is ignored by
    // DeviceReady. The poll thread is joined before the stream is taken down, as it may be waiting
    // on it.
    started = false;
    StopPolling();
    capture->StopStreaming();
}

status_t V4l2Node::HandleMessage(int32 code, const void* data, size_t size)
{
    if (code != kDeviceReady)
        return B_ERROR;
    // A message of the wrong size leaves ready at 0, which reads nothing but still releases the
    // poll thread below.
    short ready = 0;
    if (data != nullptr && size == sizeof(ready))
        memcpy(&ready, data, sizeof(ready));
    DeviceReady(ready);
    {
        // Cleared only after everything ready has been read. If the poll thread were released
        // earlier, it would find the same buffers still waiting and post again for them.
        std::lock_guard<std::mutex> guard(pollLock);
        pollPending = false;
    }
    pollChanged.notify_all();
    return B_OK;
}

void V4l2Node::DeviceReady(short ready)
{
    if (!started)
        return;  // a message from before the stop
    // Control events come before frames, because ReadFrames may end the input and close the
    // device.
    if ((ready & POLLPRI) != 0)
        ReadControlEvents();
    if ((ready & (POLLIN | POLLERR)) != 0)
        ReadFrames();
}

void V4l2Node::ReadFrames()
{
    // Drains the device until it has no filled buffer left, since one message may stand for
    // several. The condition also ends the loop if the node stops along the way.
    while (started) {
        V4l2Capture::Frame frame;
        status_t status = capture->Dequeue(&frame);
        if (status == B_WOULD_BLOCK)
            return;
        if (status != B_OK) {
            // An unplugged device is gone at once; other errors may pass (a lost signal),
            // but not for ever.
            if (status == B_ENODEV || status == B_ENXIO || ++failures >= kMaxFailures)
                EndInput(status);
            return;
        }
        // One buffer dequeued without error clears the count, so only failures in a row add up to
        // kMaxFailures.
        failures = 0;
        if (!frame.damaged)
            DeliverFrame(frame);
        // frame.data points into the device's buffer, so it goes back only after delivery. Damaged
        // and undelivered frames are returned too; otherwise the device would soon run out of its
        // few buffers.
        status = capture->Requeue(frame.index);
        if (status == B_ENODEV || status == B_ENXIO) {
            EndInput(status);
            return;
        }
    }
}

void V4l2Node::DeliverFrame(const V4l2Capture::Frame& frame)
{
    // Wait up to a frame for the consumer to give a buffer back: the device fills its other
    // buffers meanwhile, so nothing is lost by waiting that long.
    BBuffer* buffer = RequestFrameBuffer(FrameDuration());
    // No free buffer means this frame is dropped; the caller still requeues it, so the stream goes
    // on.
    if (buffer == nullptr)
        return;
    if (ConvertInto(frame, buffer->Data()) != B_OK) {
        buffer->Recycle();
        return;
    }
    media_header* header = buffer->Header();
    bigtime_t now = TimeSource()->Now();
    header->start_time = frame.captureTime >= 0
                             ? TimeSource()->PerformanceTimeFor(frame.captureTime)
                             : now;
    // A consumer takes a live buffer only near its own now (the capture node within 60 ms):
    // a frame a slow camera hands over later than that (a start-of-exposure stamp at a few
    // frames a second) is stamped as old as is taken rather than lost.
    if (header->start_time < now - kOldestStamp)
        header->start_time = now - kOldestStamp;
    // The number rises only after a successful send, so a frame that is dropped leaves no gap in
    // the sequence. A buffer that could not be sent still belongs to this node and is recycled.
    header->u.raw_video.field_sequence = frameNumber;
    if (SendBuffer(buffer, output.source, output.destination) == B_OK)
        frameNumber++;
    else
        buffer->Recycle();
}

// Fills bits in the connected output format from one device frame. On an error the caller recycles
// the buffer, so a picture written in part is not sent.
status_t V4l2Node::ConvertInto(const V4l2Capture::Frame& frame, void* bits)
{
    const media_video_display_info& display = output.format.u.raw_video.display;
    FfmpegPictureConverter::Destination to = PictureDestination(bits, output.format);
    if (IsJpeg(mode.pixelFormat)) {
        if (decoder == nullptr || frame.size == 0)
            return B_MEDIA_BAD_FORMAT;
        status_t status = decoder->Decode(frame.data, frame.size, to);
        return status == B_OK ? B_OK : B_MEDIA_BAD_FORMAT;
    }
    uint32 line = capture->BytesPerLine();
    // This check also keeps the reads below inside the frame: the row copy and the plane pointers
    // rely on line * height bytes, or half as much again for 4:2:0.
    if (line == 0 || frame.size < PictureBytes(mode.pixelFormat, line, mode.height))
        return B_BAD_DATA;  // a short frame is not shown half
    // The sizes must match as well as the layout, because the copy does not scale. Each side
    // advances by its own line length, so padding at the end of a row is skipped: a B_RGB32 row of
    // 640 pixels copies 2560 bytes whatever the two strides are.
    if (IsLaidOutAs(mode.pixelFormat, display.format) && mode.width == display.line_width
        && mode.height == display.line_count) {
        // The device's bytes already are the bitmap's: one copy, row by row.
        size_t row = static_cast<size_t>(display.line_width) * (display.format == B_RGB32 ? 4 : 2);
        auto* to = static_cast<uint8*>(bits);
        for (uint32 y = 0; y < mode.height; y++)
            memcpy(to + static_cast<size_t>(y) * display.bytes_per_row, frame.data + static_cast<size_t>(y) * line, row);
        return B_OK;
    }
    FfmpegPictureConverter::Picture picture;
    picture.format = PixelFormatOf(mode.pixelFormat);
    picture.width = static_cast<int32>(mode.width);
    picture.height = static_cast<int32>(mode.height);
    picture.planes[0] = frame.data;
    picture.strides[0] = static_cast<int>(line);
    // The chroma follows the luma directly. At 640 x 480 with 640 bytes a line, lumaBytes is
    // 307200: NV12 has its interleaved chroma there at the full stride, while YUV420 has its
    // second plane there at stride 320 and its third 76800 bytes on, at 384000.
    size_t lumaBytes = static_cast<size_t>(line) * mode.height;
    if (mode.pixelFormat == V4L2_PIX_FMT_NV12) {
        picture.planes[1] = frame.data + lumaBytes;
        picture.strides[1] = static_cast<int>(line);
    } else if (mode.pixelFormat == V4L2_PIX_FMT_YUV420) {
        picture.planes[1] = frame.data + lumaBytes;
        picture.strides[1] = static_cast<int>(line / 2);
        picture.planes[2] = picture.planes[1] + lumaBytes / 4;
        picture.strides[2] = static_cast<int>(line / 2);
    }
    return converter.Convert(picture, to);
}

void V4l2Node::ReadControlEvents()
{
    bool valueMoved = false;
    bool shapeMoved = false;
    // The bound keeps a device that sends events without pause from holding up the frames; what is
    // left is read at a later wake-up.
    for (int i = 0; i < 64; i++) {
        uint32 id = 0;
        uint32 changes = 0;
        status_t status = capture->DequeueControlEvent(&id, &changes);
        if (status != B_OK)
            break;
        if ((changes & (V4L2_EVENT_CTRL_CH_VALUE | V4L2_EVENT_CTRL_CH_FLAGS
                        | V4L2_EVENT_CTRL_CH_RANGE)) != 0)
            lastChange[static_cast<int32>(id)] = TimeSource()->Now();
        valueMoved = valueMoved || (changes & V4L2_EVENT_CTRL_CH_VALUE) != 0;
        shapeMoved = shapeMoved
                     || (changes & (V4L2_EVENT_CTRL_CH_FLAGS | V4L2_EVENT_CTRL_CH_RANGE)) != 0;
    }
    // A change of flags or range alters which parameters exist or their limits, so it is not held
    // back. The rebuild queries every control again and so covers any change of value too.
    if (shapeMoved) {
        RebuildWeb();
        return;
    }
    if (!valueMoved)
        return;
    // A value an automatic mode moves may move with every frame: the window hears of it at
    // most every kValueNoticeGap, the last value included.
    bigtime_t now = system_time();
    // With the last rebuild at 1000000, a change at 1100000 queues one event for 1250000, and
    // another at 1200000 adds none because rebuildPending is set. The event is on the real time
    // queue since lastRebuild is taken from system_time().
    if (now - lastRebuild >= kValueNoticeGap) {
        RebuildWeb();
    } else if (!rebuildPending) {
        rebuildPending = true;
        RealTimeQueue()->AddEvent(media_timed_event(lastRebuild + kValueNoticeGap, kRebuildWeb));
    }
}

void V4l2Node::RebuildWeb()
{
    // Cleared before the check for ended, so any rebuild, queued or direct, lets the next change
    // queue a new one. An event that falls due after the input ended must not query the closed
    // device.
    rebuildPending = false;
    lastRebuild = system_time();
    if (ended)
        return;
    controls = capture->QueryControls();
    SetParameterWeb(MakeWeb(controls));
}

void V4l2Node::EndInput(status_t why)
{
    if (ended)
        return;
    // Set before anything else so the work is done once. From here on HandleStart and
    // PrepareOutputFormat refuse, and started being false ends the loop in ReadFrames.
    ended = true;
    started = false;
    fprintf(stderr, "Velmora: video input %s ended: %s\n", capture->Path().c_str(),
            strerror_status(why));
    // The order matters: the poll thread must be gone before its device closes. Clearing the
    // controls then makes ControlFor find nothing, so later parameter calls return before they
    // reach the device.
    StopPolling();
    capture->Close();  // lets the device go, so it can come back
    controls.clear();
    SetParameterWeb(nullptr);
    if (OutputConnected())
        SendDataStatus(B_PRODUCER_STOPPED, output.destination, TimeSource()->Now());
}

void V4l2Node::StartPolling()
{
    // Assigning to a std::thread that is still joinable terminates the program, so an earlier
    // poller is joined first. That also leaves pollStop true, hence the reset before the new
    // thread starts.
    StopPolling();
    {
        std::lock_guard<std::mutex> guard(pollLock);
        pollStop = false;
        pollPending = false;
    }
    poller = std::thread([this] { PollLoop(); });
}

// May be called when no thread runs. The notify wakes a poller waiting for pollPending to clear;
// one inside the device wait or the port write notices within about kPollTimeoutMs.
void V4l2Node::StopPolling()
{
    {
        std::lock_guard<std::mutex> guard(pollLock);
        pollStop = true;
    }
    pollChanged.notify_all();
    if (poller.joinable())
        poller.join();
}

void V4l2Node::PollLoop()
{
    for (;;) {
        {
            // One wake-up at a time: the control thread reads all that is ready.
            std::unique_lock<std::mutex> guard(pollLock);
            pollChanged.wait(guard, [this] { return pollStop || !pollPending; });
            if (pollStop)
                return;
        }
        short ready = 0;
        status_t status = capture->Wait(kPollTimeoutMs, &ready);
        if (status == B_TIMED_OUT)
            continue;
        if (status != B_OK)
            ready = POLLERR;  // the control thread learns what it is from the device
        {
            std::lock_guard<std::mutex> guard(pollLock);
            if (pollStop)
                return;
            // Set before the message is written. Done afterwards, the control thread could already
            // have handled the message and cleared the flag, and this thread would then wait for
            // an answer that had come and gone.
            pollPending = true;
        }
        // The write has a limit of 100 * 1000 microseconds because the control thread, which
        // empties the port, may itself be in StopPolling waiting to join this thread. With a full
        // port and no limit, neither would move again.
        while (write_port_etc(ControlPort(), kDeviceReady, &ready, sizeof(ready),
                              B_RELATIVE_TIMEOUT, kPollTimeoutMs * 1000)
               == B_TIMED_OUT) {
            std::lock_guard<std::mutex> guard(pollLock);
            if (pollStop)
                return;
        }
    }
}

const V4l2Capture::Control* V4l2Node::ControlFor(int32 id) const
{
    for (const V4l2Capture::Control& control : controls) {
        if (static_cast<int32>(control.id) == id)
            return &control;
    }
    return nullptr;
}

status_t V4l2Node::GetParameterValue(int32 id, bigtime_t* lastChangeOut, void* value,
                                     size_t* ioSize)
{
    if (value == nullptr || ioSize == nullptr)
        return B_BAD_VALUE;
    const V4l2Capture::Control* control = ControlFor(id);
    if (control == nullptr)
        return B_BAD_VALUE;
    if (*ioSize < sizeof(int32))
        return B_NO_MEMORY;
    int32 current = 0;
    // A button has no value to read, so it reports 0 without asking the device.
    if (control->type != V4L2_CTRL_TYPE_BUTTON) {
        status_t status = capture->GetControl(control->id, &current);
        if (status != B_OK)
            return status;
    }
    // float and int32 are both four bytes, so the size check above and the size reported below
    // serve either form.
    if (control->type == V4L2_CTRL_TYPE_INTEGER) {
        float number = static_cast<float>(current);
        memcpy(value, &number, sizeof(number));
    } else {
        memcpy(value, &current, sizeof(current));
    }
    *ioSize = sizeof(int32);
    if (lastChangeOut != nullptr) {
        auto found = lastChange.find(id);
        *lastChangeOut = found != lastChange.end() ? found->second : 0;
    }
    return B_OK;
}

void V4l2Node::SetParameterValue(int32 id, bigtime_t, const void* value, size_t size)
{
    const V4l2Capture::Control* control = ControlFor(id);
    if (control == nullptr || value == nullptr || size != sizeof(int32))
        return;
    int32 wanted;
    if (control->type == V4L2_CTRL_TYPE_INTEGER) {
        float number;
        memcpy(&number, value, sizeof(number));
        if (!std::isfinite(number))
            return;
        // Onto the control's own steps, inside its range.
        int32 step = control->step > 0 ? control->step : 1;
        // Rounds to the nearest step counted from the minimum. With minimum 2, maximum 20 and step
        // 5, 14 gives floor(12 / 5 + 0.5) = 2 steps, so 12; 20 gives 4 steps, so 22, which the
        // limit brings back to 20.
        double steps = std::floor((number - control->minimum) / step + 0.5);
        double rounded = control->minimum + steps * step;
        if (rounded < control->minimum)
            rounded = control->minimum;
        if (rounded > control->maximum)
            rounded = control->maximum;
        wanted = static_cast<int32>(rounded);
    } else {
        memcpy(&wanted, value, sizeof(wanted));
        if (control->type == V4L2_CTRL_TYPE_BOOLEAN)
            wanted = wanted != 0 ? 1 : 0;
        else if (control->type == V4L2_CTRL_TYPE_BUTTON)
            wanted = 1;
    }
    if (capture->SetControl(control->id, wanted) == B_OK)
        lastChange[id] = TimeSource()->Now();
    // The device does not tell this node of its own change; one that makes other controls
    // active or inactive (an automatic mode) is seen in their flags.
    std::vector<V4l2Capture::Control> now = capture->QueryControls();
    // Compared entry by entry, which relies on the device listing its controls in the same order
    // each time. A change of value alone does not rebuild the web here.
    bool flagsMoved = now.size() != controls.size();
    for (size_t i = 0; !flagsMoved && i < now.size(); i++)
        flagsMoved = now[i].flags != controls[i].flags;
    if (flagsMoved) {
        // This replaces the list that control points into, so control must not be used after it.
        controls = std::move(now);
        SetParameterWeb(MakeWeb(controls));
    }
}
