/*
 * Draws a synthetic picture for each frame slot and sends it downstream. HandleStart fixes the
 * start time, and from then on FrameDue draws, sends and schedules the next slot until HandleStop.
 * Slot times come from scheduleIndex, while frameNumber counts the frames really sent, so the two
 * drift apart when a buffer is missing or slots are skipped. The parameters change the fields that
 * the next FrameDue reads; the drawing itself works only from its arguments.
 */
#include "platform/media/nodes/TestPatternNode.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/media/BBuffer.h"
#include "platform/media/BContinuousParameter.h"
#include "platform/media/BDiscreteParameter.h"
#include "platform/media/BParameterGroup.h"
#include "platform/media/BParameterWeb.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/nodes/TestPatternStamp.h"

namespace {

constexpr uint32 kDefaultWidth = 320;
constexpr uint32 kDefaultHeight = 240;
constexpr float kDefaultRate = 29.97f;
// Limits both the range shown in the parameter web and the value SetParameterValue accepts.
constexpr float kMaxMotion = 16.0f;

struct Colour {
    uint8 red, green, blue;
};

// The eight bars, left to right.
constexpr Colour kBars[8] = {
    {235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
    {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16},
};
constexpr Colour kBackground = {40, 40, 48};
constexpr Colour kBox = {255, 200, 0};
constexpr Colour kDigit = {255, 255, 255};

// 5 x 7 digits, one row per byte, the low five bits from left (bit 4) to right (bit 0).
constexpr uint8 kDigits[10][7] = {
    {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}, {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e},
    {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}, {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e},
    {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}, {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e},
    {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}, {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}, {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c},
};

// A view of pixels owned by the caller, who must keep them alive. Anything but B_RGB32 is treated
// as 16-bit, so DrawFrame has to turn other colour spaces away first.
class Canvas {
public:
    Canvas(void* bits, color_space space, int32 bytesPerRow, int32 width, int32 height)
        : bits(static_cast<uint8*>(bits)), space(space), bytesPerRow(bytesPerRow), width(width),
          height(height), pixelSize(space == B_RGB32 ? 4 : 2)
    {
    }

    // Does not check y. Widening it before the multiplication keeps the offset of a large picture
    // from overflowing 32 bits.
    uint8* Row(int32 y) const { return bits + static_cast<size_t>(y) * bytesPerRow; }

    void Put(uint8* at, Colour c) const
    {
        // B_RGB32 lies in memory as blue, green, red and a fourth byte, set to 255 here.
        if (space == B_RGB32) {
            at[0] = c.blue;
            at[1] = c.green;
            at[2] = c.red;
            at[3] = 255;
            return;
        }
        // Five bits of red, six of green and five of blue: the box colour 255, 200, 0 becomes 31,
        // 50, 0, packed as 0xfe40. memcpy writes it without needing an aligned address.
        uint16 packed = static_cast<uint16>(((c.red >> 3) << 11) | ((c.green >> 2) << 5)
                                            | (c.blue >> 3));
        memcpy(at, &packed, sizeof(packed));
    }

    // The right and bottom edges are exclusive, and parts outside the picture are clipped, so
    // callers may pass rectangles that stick out. One row is drawn pixel by pixel and then copied
    // down, which is cheaper than converting the colour for every pixel.
    void FillRect(int32 left, int32 top, int32 right, int32 bottom, Colour c) const
    {
        left = left < 0 ? 0 : left;
        top = top < 0 ? 0 : top;
        right = right > width ? width : right;
        bottom = bottom > height ? height : bottom;
        // This must come before the first row is touched, as a rectangle wholly outside has no row
        // to draw.
        if (left >= right || top >= bottom)
            return;
        uint8* first = Row(top) + left * pixelSize;
        for (int32 x = 0; x < right - left; x++)
            Put(first + x * pixelSize, c);
        size_t span = static_cast<size_t>((right - left) * pixelSize);
        for (int32 y = top + 1; y < bottom; y++)
            memcpy(Row(y) + left * pixelSize, first, span);
    }

    // Copies row `from` over rows [top, bottom).
    void RepeatRow(int32 from, int32 top, int32 bottom) const
    {
        // The source row must lie outside the range, since memcpy may not copy a row onto itself.
        // An empty range copies nothing.
        for (int32 y = top; y < bottom; y++)
            memcpy(Row(y), Row(from), static_cast<size_t>(width * pixelSize));
    }

    uint8* bits;
    color_space space;
    int32 bytesPerRow;
    int32 width;
    int32 height;
    int32 pixelSize;
};

void DrawDigits(const Canvas& canvas, uint32 number, int32 left, int32 top, int32 scale)
{
    char text[16];
    // Six digits with leading zeros, so 42 shows as 000042. Larger numbers grow to at most ten
    // digits, which still fit in text.
    snprintf(text, sizeof(text), "%06u", number);
    for (int32 i = 0; text[i] != '\0'; i++) {
        const uint8* glyph = kDigits[text[i] - '0'];
        // Each digit takes six columns, five drawn and one left as a gap; at scale 3 the second
        // digit starts 18 pixels after the first.
        int32 x0 = left + i * 6 * scale;
        for (int32 row = 0; row < 7; row++) {
            for (int32 column = 0; column < 5; column++) {
                // Column 0 is bit 4, so a row of 0x0e lights columns 1 to 3.
                if ((glyph[row] >> (4 - column)) & 1) {
                    canvas.FillRect(x0 + column * scale, top + row * scale,
                                    x0 + (column + 1) * scale, top + (row + 1) * scale, kDigit);
                }
            }
        }
    }
}

}  // namespace

TestPatternNode::TestPatternNode(const char* name)
    : BMediaNode(name), VideoProducerNode("Test pattern output", B_MEDIA_RAW_VIDEO)
{
    output.format = DefaultFormat();

    auto* web = new BParameterWeb();
    BParameterGroup* group = web->MakeGroup("Test pattern");
    BDiscreteParameter* patternChoice = group->MakeDiscreteParameter(
        kPatternParameter, B_MEDIA_RAW_VIDEO, "Pattern", B_GENERIC);
    patternChoice->AddItem(kColourBars, "Colour bars");
    patternChoice->AddItem(kGreyRamp, "Grey ramp");
    group->MakeContinuousParameter(kMotionParameter, B_MEDIA_RAW_VIDEO, "Motion", B_SPEED,
                                   "pixels per frame", 0.0f, kMaxMotion, 1.0f);
    BDiscreteParameter* stamp = group->MakeDiscreteParameter(kStampParameter, B_MEDIA_RAW_VIDEO,
                                                             "Frame stamp", B_ENABLE);
    stamp->AddItem(0, "Off");
    stamp->AddItem(1, "On");
    SetParameterWeb(web);
}

TestPatternNode::~TestPatternNode() = default;

media_format TestPatternNode::DefaultOutputFormat() const
{
    return DefaultFormat();
}

status_t TestPatternNode::ResolveOutputFormat(media_format* format) const
{
    return ResolveFormat(format);
}

// Resolving an empty format through ResolveFormat gives the default the same rules as a proposal
// from a consumer.
media_format TestPatternNode::DefaultFormat()
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    ResolveFormat(&format);
    return format;
}

status_t TestPatternNode::ResolveFormat(media_format* format)
{
    status_t status = ResolveRawVideo(format, kDefaultWidth, kDefaultHeight);
    if (status != B_OK)
        return status;
    media_raw_video_format& raw = format->u.raw_video;
    // A rate of zero means the other side left it open.
    if (raw.field_rate == 0.0f)
        raw.field_rate = kDefaultRate;
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(raw.field_rate >= 0.1f && raw.field_rate <= 1000.0f))
        return B_MEDIA_BAD_FORMAT;
    return B_OK;
}

void TestPatternNode::DrawFrame(void* bits, const media_format& format, uint32 frame,
                                int32 offset, int32 patternKind, bool stamp)
{
    const media_video_display_info& display = format.u.raw_video.display;
    int32 width = static_cast<int32>(display.line_width);
    int32 height = static_cast<int32>(display.line_count);
    color_space space = display.format;
    // Checked before the canvas is made, because its methods rely on a valid address, a positive
    // size and one of these two colour spaces.
    if (bits == nullptr || width <= 0 || height <= 0 || (space != B_RGB32 && space != B_RGB16))
        return;
    Canvas canvas(bits, space, static_cast<int32>(display.bytes_per_row), width, height);

    // The bars take the upper two thirds, 160 of 240 rows. At least one row is kept because row 0
    // is always drawn and then repeated.
    int32 barsEnd = height * 2 / 3 > 0 ? height * 2 / 3 : 1;
    uint8* first = canvas.Row(0);
    for (int32 x = 0; x < width; x++) {
        // Spreads the eight bars evenly: at width 320 each is 40 pixels wide, and x = 319 gives 7,
        // so the index stays inside the table.
        Colour c = kBars[x * 8 / width];
        if (patternKind == kGreyRamp) {
            // Runs from 0 at the left edge to 255 at the right; a width of 1 is handled apart to
            // avoid dividing by zero.
            uint8 level = static_cast<uint8>(width > 1 ? x * 255 / (width - 1) : 0);
            c = {level, level, level};
        }
        canvas.Put(first + x * canvas.pixelSize, c);
    }
    canvas.RepeatRow(0, 1, barsEnd);

    canvas.FillRect(0, barsEnd, width, height, kBackground);
    int32 lower = height - barsEnd;
    // At 320 by 240 the lower part has 80 rows, so the box is 40 wide and has 280 positions;
    // offset 300 puts it at 20. Travel is at least 1, since the remainder below would otherwise
    // divide by zero.
    int32 side = lower / 2 > 2 ? lower / 2 : 2;
    int32 travel = width - side > 1 ? width - side : 1;
    int32 boxLeft = offset % travel;
    int32 boxTop = barsEnd + (lower - side) / 2;
    canvas.FillRect(boxLeft, boxTop, boxLeft + side, boxTop + side, kBox);

    // The digits grow with the picture: 240 rows give scale 3 and a start 6 pixels in from the
    // left.
    int32 scale = height / 80 > 1 ? height / 80 : 1;
    DrawDigits(canvas, frame, 2 * scale, barsEnd + 2 * scale, scale);

    // Written last so that no other drawing covers it.
    if (stamp)
        TestPatternStamp::Write(bits, space, canvas.bytesPerRow, width, height, frame);
}

// Counts from the start of the run instead of adding durations, so rounding does not build up: at
// 25 frames a second slot 100 is 4000000 microseconds after runStart.
bigtime_t TestPatternNode::FrameTime(int64 index) const
{
    double rate = output.format.u.raw_video.field_rate > 0.0f
                      ? output.format.u.raw_video.field_rate
                      : kDefaultRate;
    return runStart + static_cast<bigtime_t>(static_cast<double>(index) * 1000000.0 / rate);
}

void TestPatternNode::HandleStart(bigtime_t performanceTime)
{
    // A second start while running must not move runStart or schedule another chain of frames.
    if (started)
        return;
    started = true;
    // Only the schedule begins again; frameNumber and travel carry on from the previous run.
    runStart = performanceTime;
    scheduleIndex = 0;
    ScheduleFrame(FrameTime(0));
}

void TestPatternNode::HandleStop()
{
    started = false;
    CancelFrames();
}

void TestPatternNode::FrameDue(bigtime_t dueTime)
{
    if (!started)
        return;
    bigtime_t frameDuration = FrameTime(1) - FrameTime(0);
    // Wait a little for the consumer to give a buffer back, never a whole frame.
    if (BBuffer* buffer = RequestFrameBuffer(frameDuration / 4)) {
        // The cast drops the fraction, so a motion of 0.5 moves the box one pixel every second
        // frame.
        DrawFrame(buffer->Data(), output.format, frameNumber, static_cast<int32>(travel),
                  patternKind, stampOn != 0);
        media_header* header = buffer->Header();
        header->start_time = dueTime;
        header->u.raw_video.field_sequence = frameNumber;
        // After a failed send the buffer is still this node's to recycle, and the number and box
        // position stay for the next frame.
        if (SendBuffer(buffer, output.source, output.destination) == B_OK) {
            frameNumber++;
            travel += motion;
            // Starting over keeps travel small enough for a float to hold fractions of a pixel and
            // for the cast to int32.
            if (travel > 1.0e6f)
                travel = 0.0f;
        } else {
            buffer->Recycle();
        }
    }

    // The slot is used up whether or not a frame was sent, so a consumer short of buffers does not
    // delay the later ones.
    scheduleIndex++;
    if (RunMode() == B_RECORDING) {
        // A capture device does not deliver the frames it missed: skip the slots gone by.
        bigtime_t now = TimeSource()->Now();
        // A slot no more than one frame late is still used.
        if (FrameTime(scheduleIndex) + frameDuration < now) {
            double rate = output.format.u.raw_video.field_rate > 0.0f
                              ? output.format.u.raw_video.field_rate
                              : kDefaultRate;
            // Picks the first slot after now: at 25 frames a second, 420000 microseconds into the
            // run is slot 10.5, so the next is 11, at 440000.
            scheduleIndex = static_cast<int64>(static_cast<double>(now - runStart) * rate / 1.0e6)
                            + 1;
        }
    }
    ScheduleFrame(FrameTime(scheduleIndex));
}

status_t TestPatternNode::GetParameterValue(int32 id, bigtime_t* lastChangeOut, void* value,
                                            size_t* ioSize)
{
    if (value == nullptr || ioSize == nullptr)
        return B_BAD_VALUE;
    // This range check also guards the index into lastChange below.
    if (id < kPatternParameter || id > kStampParameter)
        return B_BAD_VALUE;
    // One size serves all three parameters, as the float has the same four bytes as an int32.
    if (*ioSize < sizeof(int32))
        return B_NO_MEMORY;
    if (id == kPatternParameter)
        memcpy(value, &patternKind, sizeof(int32));
    else if (id == kMotionParameter)
        memcpy(value, &motion, sizeof(float));
    else
        memcpy(value, &stampOn, sizeof(int32));
    *ioSize = sizeof(int32);
    if (lastChangeOut != nullptr)
        *lastChangeOut = lastChange[id];
    return B_OK;
}

void TestPatternNode::SetParameterValue(int32 id, bigtime_t, const void* value, size_t size)
{
    // A value of the wrong size, an unknown id or an unknown pattern is ignored and leaves the
    // change time alone.
    if (value == nullptr || size != sizeof(int32))
        return;
    if (id == kPatternParameter) {
        int32 choice;
        memcpy(&choice, value, sizeof(choice));
        if (choice != kColourBars && choice != kGreyRamp)
            return;
        patternKind = choice;
    } else if (id == kMotionParameter) {
        float speed;
        memcpy(&speed, value, sizeof(speed));
        // The negated test turns NaN into 0 along with negative speeds.
        if (!(speed >= 0.0f))
            speed = 0.0f;
        motion = speed > kMaxMotion ? kMaxMotion : speed;
    } else if (id == kStampParameter) {
        int32 on;
        memcpy(&on, value, sizeof(on));
        stampOn = on != 0 ? 1 : 0;
    } else {
        return;
    }
    // Reached once a value has been taken, even if it equals the old one.
    lastChange[id] = TimeSource()->Now();
}
