/*
 * Compares two media formats field by field, fills the gaps of one from another, and carries a
 * format through a BMessage as raw bytes. Matches and SpecializeTo settle the type first, because
 * it decides which member of the union they read. Below them the Agrees and Fill helpers walk the
 * same fields in two parallel sets, so a field added to a video format needs a line in both.
 */
#include "platform/media/MediaDefs.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/app/BMessage.h"

static_assert(offsetof(media_raw_video_format, field_rate) == 0
                  && offsetof(media_encoded_video_format, output) == 0,
              "an encoded format's field rate must lie where a raw format's does");
// The union's constructor clears only its 96-byte _reserved_ member; a larger video format would
// start with unset bytes where wildcards belong.
static_assert(sizeof(media_raw_video_format) <= 96 && sizeof(media_encoded_video_format) <= 96,
              "the format union must hold both video formats");

const media_node media_node::null;
const media_source media_source::null;
const media_destination media_destination::null;
const media_video_display_info media_video_display_info::wildcard;
const media_raw_video_format media_raw_video_format::wildcard;
const media_encoded_video_format media_encoded_video_format::wildcard;

namespace {

bool TypeIsWildcard(media_type type)
{
    return type == B_MEDIA_NO_TYPE || type == B_MEDIA_UNKNOWN_TYPE;
}

// Zero on either side agrees with anything, so agreement does not carry over: 640 agrees with 0
// and 0 with 720, yet 640 does not agree with 720.
template <typename T>
bool FieldAgrees(T a, T b)
{
    return a == T() || b == T() || a == b;
}

// The tolerance absorbs rounding: 29.97 agrees with 29.9701 but not with 30. Bit rates pass
// through here too; from 8192 up, neighbouring floats lie further apart than 0.0005, so there only
// equal values agree.
bool RateAgrees(float a, float b)
{
    return a == 0.0f || b == 0.0f || std::fabs(a - b) < 0.0005f;
}

bool DisplayAgrees(const media_video_display_info& a, const media_video_display_info& b)
{
    return FieldAgrees(a.format, b.format) && FieldAgrees(a.line_width, b.line_width)
           && FieldAgrees(a.line_count, b.line_count)
           && FieldAgrees(a.bytes_per_row, b.bytes_per_row)
           && FieldAgrees(a.pixel_offset, b.pixel_offset)
           && FieldAgrees(a.line_offset, b.line_offset) && FieldAgrees(a.flags, b.flags);
}

bool RawAgrees(const media_raw_video_format& a, const media_raw_video_format& b)
{
    return RateAgrees(a.field_rate, b.field_rate) && FieldAgrees(a.interlace, b.interlace)
           && FieldAgrees(a.first_active, b.first_active)
           && FieldAgrees(a.last_active, b.last_active)
           && FieldAgrees(a.orientation, b.orientation)
           && FieldAgrees(a.pixel_width_aspect, b.pixel_width_aspect)
           && FieldAgrees(a.pixel_height_aspect, b.pixel_height_aspect)
           && DisplayAgrees(a.display, b.display);
}

// The output format counts as well: two streams of the same encoding still differ when both give a
// line width and the widths are unequal.
bool EncodedAgrees(const media_encoded_video_format& a, const media_encoded_video_format& b)
{
    return RawAgrees(a.output, b.output) && RateAgrees(a.avg_bit_rate, b.avg_bit_rate)
           && RateAgrees(a.max_bit_rate, b.max_bit_rate) && FieldAgrees(a.encoding, b.encoding)
           && FieldAgrees(a.frame_size, b.frame_size)
           && FieldAgrees(a.forward_history, b.forward_history)
           && FieldAgrees(a.backward_history, b.backward_history);
}

// A value already set is kept. If from is zero too, the field simply stays a wildcard.
template <typename T>
void Fill(T& field, T from)
{
    if (field == T())
        field = from;
}

void FillDisplay(media_video_display_info& d, const media_video_display_info& from)
{
    Fill(d.format, from.format);
    Fill(d.line_width, from.line_width);
    Fill(d.line_count, from.line_count);
    Fill(d.bytes_per_row, from.bytes_per_row);
    Fill(d.pixel_offset, from.pixel_offset);
    Fill(d.line_offset, from.line_offset);
    Fill(d.flags, from.flags);
}

void FillRaw(media_raw_video_format& r, const media_raw_video_format& from)
{
    Fill(r.field_rate, from.field_rate);
    Fill(r.interlace, from.interlace);
    Fill(r.first_active, from.first_active);
    Fill(r.last_active, from.last_active);
    Fill(r.orientation, from.orientation);
    Fill(r.pixel_width_aspect, from.pixel_width_aspect);
    Fill(r.pixel_height_aspect, from.pixel_height_aspect);
    FillDisplay(r.display, from.display);
}

}  // namespace

bool media_format::Matches(const media_format* other) const
{
    if (other == nullptr)
        return false;
    // Returns before the union is read, so fields set in a format without a type have no say.
    if (TypeIsWildcard(type) || TypeIsWildcard(other->type))
        return true;
    if (type != other->type)
        return false;
    if (type == B_MEDIA_RAW_VIDEO)
        return RawAgrees(u.raw_video, other->u.raw_video);
    if (type == B_MEDIA_ENCODED_VIDEO)
        return EncodedAgrees(u.encoded_video, other->u.encoded_video);
    return true;  // other types carry no fields we describe
}

void media_format::SpecializeTo(const media_format* other)
{
    if (other == nullptr)
        return;
    // Taking over the type first lets an untyped format go on to receive the fields as well:
    // unknown against raw video becomes raw video, then FillRaw runs.
    if (TypeIsWildcard(type))
        type = other->type;
    // Also the way out when only other lacks a type; this format then stays as it was.
    if (type != other->type)
        return;
    if (type == B_MEDIA_RAW_VIDEO) {
        FillRaw(u.raw_video, other->u.raw_video);
    } else if (type == B_MEDIA_ENCODED_VIDEO) {
        media_encoded_video_format& e = u.encoded_video;
        const media_encoded_video_format& from = other->u.encoded_video;
        FillRaw(e.output, from.output);
        Fill(e.avg_bit_rate, from.avg_bit_rate);
        Fill(e.max_bit_rate, from.max_bit_rate);
        Fill(e.encoding, from.encoding);
        Fill(e.frame_size, from.frame_size);
        Fill(e.forward_history, from.forward_history);
        Fill(e.backward_history, from.backward_history);
    }
}

bool format_is_compatible(const media_format& proposed, const media_format& required)
{
    // The comparison is symmetric, so swapping the two arguments gives the same answer.
    return proposed.Matches(&required);
}

status_t add_media_format(BMessage* message, const char* name, const media_format& format)
{
    if (message == nullptr)
        return B_BAD_VALUE;
    return message->AddData(name, B_MEDIA_FORMAT_TYPE, &format, sizeof(format));
}

status_t find_media_format(const BMessage* message, const char* name, media_format* format)
{
    const void* data = nullptr;
    ssize_t size = 0;
    // The size must be exact because the copy below reads a whole record. Null arguments get the
    // same error as a missing field.
    if (message == nullptr || format == nullptr
        || message->FindData(name, B_MEDIA_FORMAT_TYPE, &data, &size) != B_OK
        || size != static_cast<ssize_t>(sizeof(media_format)))
        return B_NAME_NOT_FOUND;
    memcpy(static_cast<void*>(format), data, sizeof(media_format));
    return B_OK;
}
