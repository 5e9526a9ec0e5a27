/*
 * Matches two constant tables, one of containers and one of encoders, against the linked FFmpeg
 * and keeps the pairs that work in fOffered, in table order. The constructor fills that list and
 * nothing changes it afterwards, so the lookups and both enumerations just read it. An
 * enumeration's cookie is an index: into fOffered for file formats, into one family's codecs for
 * encoders. What callers get back points into the constant tables and stays valid for the life of
 * the process.
 */
#include "platform/media/ffmpeg/FfmpegFormats.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "platform/media/ffmpeg/FfmpegDv.h"
#include "platform/media/ffmpeg/FfmpegPointers.h"

namespace {

// A row's index becomes the format's internal_id, so moving rows changes the ids. The first string
// is the key that kCodecs rows name their family by.
const FfmpegFamily kFamilies[] = {
    {"quicktime", "QuickTime Movie", "mov", "video/quicktime", "mov", B_QUICKTIME_FORMAT_FAMILY,
     false},
    {"avi", "AVI", "avi", "video/x-msvideo", "avi", B_AVI_FORMAT_FAMILY, true},
    {"matroska", "Matroska", "matroska", "video/x-matroska", "mkv", B_MISC_FORMAT_FAMILY, false},
    {"dv", "DV Video", "dv", "video/x-dv", "dv", B_MISC_FORMAT_FAMILY, true},
};

// In menu order within each family. Motion JPEG gets the full-range JPEG formats; the lossless
// ones keep RGB so that nothing is lost to a colour matrix.
const FfmpegCodec kCodecs[] = {
    {"quicktime", "pjpeg", "Photo-JPEG", "mjpeg", "yuvj422p", false, false},
    {"quicktime", "png", "PNG", "png", "rgb24", false, false},
    {"quicktime", "ffv1", "FFV1 (lossless)", "ffv1", "bgr0", false, false},
    {"quicktime", "h264", "H.264", "libx264", "yuv420p", true, false},
    {"avi", "mjpeg", "Motion JPEG", "mjpeg", "yuvj422p", false, false},
    {"avi", "png", "PNG", "png", "rgb24", false, false},
    {"avi", "ffv1", "FFV1 (lossless)", "ffv1", "bgr0", false, false},
    {"avi", "huffyuv", "HuffYUV (lossless)", "huffyuv", "rgb24", false, false},
    {"avi", "h264", "H.264", "libx264", "yuv420p", true, false},
    {"matroska", "mjpeg", "Motion JPEG", "mjpeg", "yuvj422p", false, false},
    {"matroska", "ffv1", "FFV1 (lossless)", "ffv1", "bgr0", false, false},
    {"matroska", "png", "PNG", "png", "rgb24", false, false},
    {"matroska", "h264", "H.264", "libx264", "yuv420p", true, false},
    {"matroska", "vp9", "VP9", "libvpx-vp9", "yuv420p", false, false},
    {"dv", "dvvideo", "DV", "dvvideo", nullptr, false, true},
};

// A name too long for its field is cut and still terminated: with size 4, "matroska" is stored as
// "mat".
void CopyName(char* to, size_t size, const char* from)
{
    snprintf(to, size, "%s", from);
}

// QuickTime and Matroska write a codec they have no tag of their own for under its Windows
// (AVI) tag, and FFmpeg's tools read it back; the query does not count those.
bool MuxerTakes(const AVOutputFormat* muxer, AVCodecID codec)
{
    // Only 1 is a yes. Zero means no and a negative result means FFmpeg cannot tell; both go on to
    // the tag lookup below.
    if (avformat_query_codec(muxer, codec, FF_COMPLIANCE_NORMAL) == 1)
        return true;
    // For the other muxers the query's answer is final.
    if (strcmp(muxer->name, "mov") != 0 && strcmp(muxer->name, "matroska") != 0)
        return false;
    // av_codec_get_tag2 walks a list of tag tables up to a null pointer, hence the second element.
    const AVCodecTag* const windowsTags[] = {avformat_get_riff_video_tags(), nullptr};
    unsigned int tag = 0;
    // Whether a tag exists is all that counts; its value is dropped.
    return av_codec_get_tag2(windowsTags, codec, &tag) != 0;
}

}  // namespace

FfmpegFormats& FfmpegFormats::Default()
{
    // C++ builds a function-local static once, on the first call; a second thread arriving
    // meanwhile waits for it.
    static FfmpegFormats formats;
    return formats;
}

FfmpegFormats::FfmpegFormats()
{
    quiet_ffmpeg_log();
    for (const FfmpegFamily& family : kFamilies) {
        const AVOutputFormat* muxer = av_guess_format(family.muxer, nullptr, nullptr);
        // A family without its muxer is left out altogether, so Find returns null for its name.
        if (muxer == nullptr)
            continue;
        // Asks about the codec id alone, since copying DV frames into a container needs no
        // encoder.
        Offered offered{&family, MuxerTakes(muxer, AV_CODEC_ID_DVVIDEO), {}};
        for (const FfmpegCodec& codec : kCodecs) {
            if (strcmp(codec.familyShortName, family.shortName) != 0)
                continue;
            const AVCodec* encoder = avcodec_find_encoder_by_name(codec.encoder);
            // The muxer is asked about the encoder's codec id, not its name: "libx264" is looked
            // up as H.264.
            if (encoder != nullptr && MuxerTakes(muxer, encoder->id))
                offered.codecs.push_back(&codec);
        }
        // A family none of whose encoders survived still stays when DV frames can be copied into
        // it; FindCodec then returns null for it.
        if (!offered.codecs.empty() || offered.takesDv)
            fOffered.push_back(offered);
    }
}

// Names are compared exactly, case included. The returned pointer stays good because fOffered no
// longer grows after construction.
const FfmpegFormats::Offered* FfmpegFormats::Find(const char* shortName) const
{
    if (shortName == nullptr)
        return nullptr;
    for (const Offered& offered : fOffered) {
        if (strcmp(offered.family->shortName, shortName) == 0)
            return &offered;
    }
    return nullptr;
}

const FfmpegFamily* FfmpegFormats::FindFamily(const char* shortName) const
{
    const Offered* offered = Find(shortName);
    return offered != nullptr ? offered->family : nullptr;
}

// Tries the default, then the exact name, then the "pjpeg" alias. In "quicktime" the name "pjpeg"
// matches a row of its own; in "avi" it matches none and falls through to the row called "mjpeg".
const FfmpegCodec* FfmpegFormats::FindCodec(const FfmpegFamily& family,
                                            const char* shortName) const
{
    const Offered* offered = Find(family.shortName);
    // Also guards front() below, which must not be called on an empty vector.
    if (offered == nullptr || offered->codecs.empty())
        return nullptr;
    // The default depends on the build: for "quicktime" it is "pjpeg", or "png" when FFmpeg has no
    // mjpeg encoder.
    if (shortName == nullptr || shortName[0] == '\0')
        return offered->codecs.front();
    for (const FfmpegCodec* codec : offered->codecs) {
        if (strcmp(codec->shortName, shortName) == 0)
            return codec;
    }
    if (strcmp(shortName, "pjpeg") == 0) {
        for (const FfmpegCodec* codec : offered->codecs) {
            // Compares the encoder, not the short name, so the alias works whatever the family
            // calls its Motion JPEG.
            if (strcmp(codec->encoder, "mjpeg") == 0)
                return codec;
        }
    }
    return nullptr;
}

bool FfmpegFormats::Accepts(const FfmpegCodec& codec, const media_raw_video_format& input)
{
    const media_video_display_info& display = input.display;
    if (display.format != B_NO_COLOR_SPACE && display.format != B_RGB32
        && display.format != B_RGB16 && display.format != B_RGB15)
        return false;
    // A wildcard size of 0 counts as even and passes. 641x480 is refused here for "h264" but not
    // for "png".
    if (codec.evenSizes && (display.line_width % 2 != 0 || display.line_count % 2 != 0))
        return false;
    // Without dvSizes the field rate is not looked at; with it, a size that is still open passes
    // before any profile is searched.
    if (!codec.dvSizes || display.line_width == 0 || display.line_count == 0)
        return true;
    FfmpegDv::Profile profile;
    // Only the yes or no matters here; the profile found is dropped.
    return FfmpegDv::Find(display.line_width, display.line_count, input.field_rate, 0, &profile);
}

bool FfmpegFormats::TakesDvFrames(const FfmpegFamily& family) const
{
    const Offered* offered = Find(family.shortName);
    return offered != nullptr && offered->takesDv;
}

// Start with a cookie of 0 and call until B_BAD_INDEX, which leaves the cookie as it is.
status_t FfmpegFormats::GetNextFileFormat(int32* cookie, media_file_format* outFormat)
{
    if (*cookie < 0 || static_cast<size_t>(*cookie) >= fOffered.size())
        return B_BAD_INDEX;
    const Offered& offered = fOffered[*cookie];
    const FfmpegFamily& family = *offered.family;
    *outFormat = media_file_format();
    outFormat->capabilities = media_file_format::B_WRITABLE;
    if (!offered.codecs.empty())
        outFormat->capabilities |= media_file_format::B_KNOWS_RAW_VIDEO;
    if (offered.takesDv)
        outFormat->capabilities |= media_file_format::B_KNOWS_ENCODED_VIDEO;
    // The row in kFamilies, not the position in fOffered: if "avi" were not offered, "matroska"
    // would come at cookie 1 but keep id 2.
    outFormat->id.internal_id = static_cast<int32>(&family - kFamilies);
    outFormat->id.addon = 0;
    outFormat->family = family.family;
    // Major 5 and minor 12 would give 512.
    outFormat->version = LIBAVFORMAT_VERSION_MAJOR * 100 + LIBAVFORMAT_VERSION_MINOR;
    CopyName(outFormat->mime_type, sizeof(outFormat->mime_type), family.mimeType);
    CopyName(outFormat->pretty_name, sizeof(outFormat->pretty_name), family.prettyName);
    CopyName(outFormat->short_name, sizeof(outFormat->short_name), family.shortName);
    CopyName(outFormat->file_extension, sizeof(outFormat->file_extension), family.extension);
    (*cookie)++;
    return B_OK;
}

// The cookie counts the family's offered codecs, including those Accepts turns down. With all five
// "avi" codecs offered and a width of 641, cookies 0 to 3 each give an encoder; at 4 "h264" is
// skipped, and the call ends with B_BAD_INDEX and the cookie at 5.
status_t FfmpegFormats::GetNextEncoder(int32* cookie, const media_file_format* fileFormat,
                                       const media_format* inputFormat, media_format* outFormat,
                                       media_codec_info* outCodec)
{
    const Offered* offered = Find(fileFormat->short_name);
    if (offered == nullptr)
        return B_BAD_INDEX;
    // Only raw video is encoded; a wildcard type asks for it too.
    if (inputFormat->type != B_MEDIA_RAW_VIDEO && inputFormat->type != B_MEDIA_UNKNOWN_TYPE)
        return B_BAD_INDEX;
    const media_raw_video_format& input = inputFormat->u.raw_video;
    while (*cookie >= 0 && static_cast<size_t>(*cookie) < offered->codecs.size()) {
        const FfmpegCodec& codec = *offered->codecs[*cookie];
        (*cookie)++;
        if (!Accepts(codec, input))
            continue;
        // Not null: the constructor kept just the codecs for which this same lookup found an
        // encoder.
        const AVCodec* encoder = avcodec_find_encoder_by_name(codec.encoder);
        *outCodec = media_codec_info();
        CopyName(outCodec->pretty_name, sizeof(outCodec->pretty_name), codec.prettyName);
        CopyName(outCodec->short_name, sizeof(outCodec->short_name), codec.shortName);
        outCodec->id = encoder->id;
        outCodec->sub_id = 0;
        *outFormat = media_format();
        outFormat->type = B_MEDIA_ENCODED_VIDEO;
        outFormat->u.encoded_video.output = input;
        // The encoding carries FFmpeg's codec id, the same number as outCodec->id.
        outFormat->u.encoded_video.encoding = static_cast<video_encoding>(encoder->id);
        FfmpegDv::Profile profile;
        // Accepts lets wildcards through, so a DV format may still match no profile; frame_size
        // then keeps its default.
        if (codec.dvSizes
            && FfmpegDv::Find(input.display.line_width, input.display.line_count,
                              input.field_rate, 0, &profile))
            outFormat->u.encoded_video.frame_size = profile.frameSize;
        return B_OK;
    }
    return B_BAD_INDEX;
}
