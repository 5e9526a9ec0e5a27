/*
 * Derives the fields of a raw video format from a picture's size, rate and colour space, and works
 * back from a format to bytes per frame and per second. BytesPerPixel feeds the row length that
 * FixRawVideoFormat stores, and the frame size is computed from that stored row length, so a
 * colour space it does not know carries through as zero. The two iterators hand platform entries
 * to a callback one at a time. The printers nest, each handing an indent down as the prefix of the
 * next.
 */
#include "display/MediaToolkit.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"

namespace {

// printf's %s must never see a null prefix.
const char* Text(const char* prefix)
{
    return prefix != nullptr ? prefix : "";
}

}  // namespace

int32 MediaToolkit::BytesPerPixel(color_space space)
{
    // The 15-bit spaces take two whole bytes per pixel, just like the 16-bit ones.
    switch (space) {
        case B_RGB16:
        case B_RGB15:
        case B_RGB16_BIG:
        case B_RGB15_BIG:
        case B_RGBA15:
        case B_RGBA15_BIG:
            return 2;
        case B_RGB32:
        case B_RGB32_BIG:
        case B_RGBA32:
        case B_RGBA32_BIG:
            return 4;
        // Zero means the space is not in this table. A format filled in with such a space gets a
        // bytes_per_row of 0, and so a frame size of 0.
        default:
            return 0;
    }
}

// Width and height are used as given, and height - 1 goes into an unsigned field, so both need to
// be at least 1. The overload that takes RawVideoSettings asks IsUsable before it comes here.
void MediaToolkit::FixRawVideoFormat(float fieldRate, int32 width, int32 height,
                                     color_space space, media_format* format)
{
    if (format == nullptr)
        return;
    media_raw_video_format& raw = format->u.raw_video;
    raw.field_rate = fieldRate;
    // One field per frame, so the field rate is also the frame rate, which is how
    // MediaFormatBytesPerSecond uses it.
    raw.interlace = 1;
    raw.first_active = 0;
    // The last line's zero-based number, not a count: 240 lines give 239.
    raw.last_active = static_cast<uint32>(height - 1);
    raw.orientation = B_VIDEO_TOP_LEFT_RIGHT;
    raw.pixel_width_aspect = 1;
    raw.pixel_height_aspect = 1;
    raw.display.format = space;
    raw.display.line_width = static_cast<uint32>(width);
    raw.display.line_count = static_cast<uint32>(height);
    // Rows are packed without padding: 320 pixels take 640 bytes in B_RGB16 and 1280 in B_RGB32.
    raw.display.bytes_per_row = static_cast<uint32>(width * BytesPerPixel(space));
}

bool MediaToolkit::FixRawVideoFormat(const RawVideoSettings& raw, media_format* format)
{
    // The null test is needed although the overload below has its own: that one returns silently,
    // and this one would then report true.
    if (format == nullptr || !raw.IsUsable())
        return false;
    FixRawVideoFormat(raw.fieldRate, raw.width, raw.height, raw.space, format);
    return true;
}

void MediaToolkit::FixRawVideoFormat(int32 width, int32 height, media_format* format)
{
    if (format == nullptr)
        return;
    media_raw_video_format& raw = format->u.raw_video;
    raw.first_active = 0;
    raw.last_active = static_cast<uint32>(height - 1);
    raw.display.line_width = static_cast<uint32>(width);
    raw.display.line_count = static_cast<uint32>(height);
    // The row length comes from the colour space already in the format, so that must be set before
    // this call. Changing the space afterwards leaves a stale row length behind.
    raw.display.bytes_per_row = static_cast<uint32>(width * BytesPerPixel(raw.display.format));
}

int32 MediaToolkit::MediaFormatBytesPerFrame(const media_format& format)
{
    // An encoded format carries its frame size as a field, so there is nothing to compute.
    if (format.type == B_MEDIA_ENCODED_VIDEO)
        return format.u.encoded_video.frame_size;
    if (format.type == B_MEDIA_RAW_VIDEO) {
        const media_video_display_info& display = format.u.raw_video.display;
        // Uses the stored row length rather than width times pixel size, so any row padding is
        // counted: 240 rows of 640 bytes give 153600.
        return static_cast<int32>(display.line_count * display.bytes_per_row);
    }
    return 0;
}

int64 MediaToolkit::MediaFormatBytesPerSecond(const media_format& format)
{
    // Other types are turned away first, because the choice of rate below treats whatever is not
    // raw as encoded.
    if (format.type != B_MEDIA_RAW_VIDEO && format.type != B_MEDIA_ENCODED_VIDEO)
        return 0;
    // The encoded format's output record begins where the raw format does, so its field
    // rate is read the same way.
    float rate = format.type == B_MEDIA_RAW_VIDEO ? format.u.raw_video.field_rate
                                                  : format.u.encoded_video.output.field_rate;
    // Read back as unsigned, so a frame size beyond the int32 range does not turn into a negative
    // rate.
    uint32 bytesPerFrame = static_cast<uint32>(MediaFormatBytesPerFrame(format));
    // A double holds every 32-bit size exactly, which a float does not. The fraction of the
    // product is dropped; 153600 bytes at 30 fields a second give 4608000.
    return static_cast<int64>(static_cast<double>(bytesPerFrame) * static_cast<double>(rate));
}

int32 MediaToolkit::IterateMediaFileFormats(file_format_callback callback, void* a, void* b)
{
    int32 cookie = 0;
    // One record is reused for every entry, so a callback must copy what it wants to keep after it
    // returns.
    media_file_format format;
    // The cookie carries the position from call to call and must not be changed in between. A null
    // callback is allowed, and the walk then only advances the cookie.
    while (get_next_file_format(&cookie, &format) == B_OK) {
        if (callback != nullptr)
            callback(&format, a, b);
    }
    return cookie;
}

int32 MediaToolkit::IterateVideoEncoders(video_encoder_callback callback,
                                         media_file_format* fileFormat, void* a, void* b)
{
    int32 cookie = 0;
    media_format input;
    // Encoders are asked for by raw video input; the type is the only field set here.
    input.type = B_MEDIA_RAW_VIDEO;
    media_format output;
    media_codec_info codec;
    // The output format is filled in on each pass but not handed on: the callback sees the codec,
    // which is reused like the record above, and the caller's own fileFormat pointer.
    while (get_next_encoder(&cookie, fileFormat, &input, &output, &codec) == B_OK) {
        if (callback != nullptr)
            callback(&codec, fileFormat, a, b);
    }
    return cookie;
}

void MediaToolkit::PrintMediaFormat(const char* prefix, const media_format& format)
{
    // A null prefix prints a default title here, where the nested printers fall back to an empty
    // string.
    printf("%s\n", prefix != nullptr ? prefix : "media_format");
    PrintMediaType("\t", format.type);
    // The type decides which member of the union u holds meaningful data, so the details of other
    // types are not printed.
    if (format.type == B_MEDIA_RAW_VIDEO)
        PrintRawVideoFormat("\t", format.u.raw_video);
    else if (format.type == B_MEDIA_ENCODED_VIDEO)
        PrintEncodedVideoFormat("\t", format.u.encoded_video);
}

void MediaToolkit::PrintMediaType(const char* prefix, media_type type)
{
    if (type == B_MEDIA_RAW_VIDEO)
        printf("%s type: B_MEDIA_RAW_VIDEO\n", Text(prefix));
    else if (type == B_MEDIA_ENCODED_VIDEO)
        printf("%s type: B_MEDIA_ENCODED_VIDEO\n", Text(prefix));
    else
        printf("\t type: %08lx(UNKNOWN)\n", static_cast<unsigned long>(static_cast<uint32>(type)));
}

void MediaToolkit::PrintRawVideoFormat(const char* prefix, const media_raw_video_format& raw)
{
    const char* p = Text(prefix);
    printf("%s raw video format:\n", p);
    printf("%s\t field_rate: %f\n", p, raw.field_rate);
    printf("%s\t interlace: %ld\n", p, static_cast<long>(raw.interlace));
    printf("%s\t first_active: %ld\n", p, static_cast<long>(raw.first_active));
    printf("%s\t last_active: %ld\n", p, static_cast<long>(raw.last_active));
    if (raw.orientation == B_VIDEO_TOP_LEFT_RIGHT)
        printf("%s\t orientation: B_VIDEO_TOP_LEFT_RIGHT\n", p);
    else if (raw.orientation == B_VIDEO_BOTTOM_LEFT_RIGHT)
        printf("%s\t orientation: B_VIDEO_BOTTOM_LEFT_RIGHT\n", p);
    else
        printf("%s\t orientation: UNKNOWN\n", p);
    printf("%s\t pixel_aspect: %d:%d\n", p, raw.pixel_width_aspect, raw.pixel_height_aspect);
    // PrintColorSpace adds no tab of its own, so one is appended here. The temporary string lives
    // until the call returns, which keeps its c_str() valid.
    PrintColorSpace((std::string(p) + "\t").c_str(), raw.display.format);
    printf("%s\t display.line_width/count: %ld:%ld\n", p,
           static_cast<long>(raw.display.line_width), static_cast<long>(raw.display.line_count));
    printf("%s\t display.bytes_per_row: %ld\n", p, static_cast<long>(raw.display.bytes_per_row));
    printf("%s\t display.pixel/line_offset: %ld,%ld\n", p,
           static_cast<long>(raw.display.pixel_offset),
           static_cast<long>(raw.display.line_offset));
    // The flags are compared as one value, so zero or a combination of flags prints no line.
    switch (raw.display.flags) {
        case B_F1_DOMINANT:
            printf("%s\t flags: B_F1_DOMINANT\n", p);
            break;
        case B_F2_DOMINANT:
            printf("%s\t flags: B_F2_DOMINANT\n", p);
            break;
        case B_TOP_SCANLINE_F1:
            printf("%s\t flags: B_TOP_SCANLINE_F1\n", p);
            break;
        case B_TOP_SCANLINE_F2:
            printf("%s\t flags: B_TOP_SCANLINE_F2\n", p);
            break;
        default:
            break;
    }
}

void MediaToolkit::PrintEncodedVideoFormat(const char* prefix,
                                           const media_encoded_video_format& format)
{
    const char* p = Text(prefix);
    printf("%s encoded video format:\n", p);
    printf("%s\t avg_bit_rate: %f\n", p, format.avg_bit_rate);
    printf("%s\t max_bit_rate: %f\n", p, format.max_bit_rate);
    printf("%s\t frame_size: %ld\n", p, static_cast<long>(format.frame_size));
    printf("%s\t forward_history: %d\n", p, format.forward_history);
    printf("%s\t backward_history: %d\n", p, format.backward_history);
    // The output member is a raw video record, so the raw printer is reused with a deeper indent
    // to show it as part of this format.
    PrintRawVideoFormat((std::string(p) + "\t ").c_str(), format.output);
}

// Gives names to B_RGB16 and B_RGB32 only. Other spaces print as a hex value, even those
// BytesPerPixel knows, such as B_RGB15.
void MediaToolkit::PrintColorSpace(const char* prefix, color_space space)
{
    const char* p = Text(prefix);
    if (space == B_RGB16)
        printf("%sB_RGB16\n", p);
    else if (space == B_RGB32)
        printf("%sB_RGB32\n", p);
    else
        printf("%sUNKNOWN color_space %08lx\n", p, static_cast<unsigned long>(space));
}

void MediaToolkit::PrintMediaHeader(const char* prefix, const media_header& header)
{
    printf("%s\n", prefix != nullptr ? prefix : "media_header:");
    PrintMediaType("\t", header.type);
    printf("\t time_source: %d\n", static_cast<int>(header.time_source));
    printf("\t size_used: %d\n", static_cast<int>(header.size_used));
    printf("\t start_time: %lld\n", static_cast<long long>(header.start_time));
    printf("\t owner: %d\n", static_cast<int>(header.owner));
    printf("\t file_pos: %d\n", static_cast<int>(static_cast<uint32>(header.file_pos)));
    printf("\t orig_size: %d\n", static_cast<int>(header.orig_size));
    printf("\t data_offset: %d\n", static_cast<int>(header.data_offset));
    // Only encoded video has its type-specific header part printed; for other types the output
    // ends with the common fields.
    if (header.type == B_MEDIA_ENCODED_VIDEO)
        PrintEncodedVideoHeader("\t", header.u.encoded_video);
}

void MediaToolkit::PrintEncodedVideoHeader(const char* prefix,
                                           const media_encoded_video_header& header)
{
    const char* p = Text(prefix);
    printf("%s encoded video header:\n", p);
    if (header.field_flags == B_MEDIA_KEY_FRAME)
        printf("%s\t key frame\n", p);
    else
        printf("%s\t not key frame\n", p);
    printf("%s\t forward_history: %d\n", p, header.forward_history);
    printf("%s\t backward_history: %d\n", p, header.backward_history);
    printf("%s\t field_gamma: %f\n", p, header.field_gamma);
    printf("%s\t field_sequence: %ld\n", p, static_cast<long>(header.field_sequence));
    printf("%s\t field_number: %d\n", p, header.field_number);
    printf("%s\t pulldown_number: %d\n", p, header.pulldown_number);
    printf("%s\t first_active_line: %d\n", p, header.first_active_line);
    printf("%s\t line_count: %d\n", p, header.line_count);
}

void MediaToolkit::PrintBufferCloneInfo(const char* prefix, const buffer_clone_info& info)
{
    printf("%s -- buffer clone info", Text(prefix));
    printf("\t buffer: %08lx\n", static_cast<unsigned long>(static_cast<uint32>(info.buffer)));
    // Going through uint32 keeps a negative id at eight hex digits where long has 64 bits: the
    // area -1 that PrepBufferCloneInfo2 sets for a null bitmap prints as ffffffff.
    printf("\t area: %08lx\n", static_cast<unsigned long>(static_cast<uint32>(info.area)));
    printf("\t offset: %ld\n", static_cast<long>(info.offset));
    printf("\t size: %ld\n", static_cast<long>(info.size));
    printf("\t flags: %ld\n", static_cast<long>(info.flags));
}

void MediaToolkit::PrintBufferGroup(const char* prefix, BBufferGroup* group)
{
    // The address is printed before the null test, so a null group still leaves a line in the
    // output.
    printf("%s -- adddress: %08lx\n", Text(prefix),
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(group)));
    if (group == nullptr)
        return;
    printf("\t init check:\t %08lx\n",
           static_cast<unsigned long>(static_cast<uint32>(group->InitCheck())));
    int32 count = 0;
    // A failed count is shown as 0 and ends the listing below, whatever the call left in count.
    if (group->CountBuffers(&count) != B_OK)
        count = 0;
    printf("\t buffer count:\t %ld\n", static_cast<long>(count));
    // Also keeps a negative count from becoming a huge size_t in the vector's constructor.
    if (count <= 0)
        return;
    // GetBufferList writes through a plain pointer, so the vector needs its full length
    // beforehand. It holds only pointers, and nothing here recycles or deletes the buffers.
    std::vector<BBuffer*> buffers(static_cast<size_t>(count));
    if (group->GetBufferList(count, buffers.data()) != B_OK)
        return;
    for (BBuffer* buffer : buffers)
        printf("\t\t buffer id: %08lx\n", static_cast<unsigned long>(static_cast<uint32>(buffer->ID())));
}
