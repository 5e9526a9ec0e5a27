// The file formats and encoders the media writer offers, each backed by an FFmpeg muxer or
// encoder that this build really has: the table is probed once, so a missing encoder or a
// muxer that refuses a codec is simply not offered. No FFmpeg header is needed to use it.
#pragma once

#include <vector>

#include "platform/media/MediaFormats.h"

// One container: the record users see and the muxer behind it.
struct FfmpegFamily {
    const char* shortName;
    const char* prettyName;
    const char* muxer;
    const char* mimeType;
    const char* extension;
    uint32 family;        // media_format_family
    bool countsFrames;    // stores no time stamps, only frames in order (AVI, DV)
};

// One encoder of one container.
struct FfmpegCodec {
    const char* familyShortName;
    const char* shortName;
    const char* prettyName;
    const char* encoder;      // FFmpeg's encoder name
    const char* pixelFormat;  // what it is fed; null: chosen from the frame size (DV)
    bool evenSizes;           // 4:2:0 encoders that refuse odd widths or heights
    bool dvSizes;             // only the sizes and rates of the DV profiles
};

class FfmpegFormats : public MediaFormatProvider {
public:
    // The one table of this process, probed on first use.
    static FfmpegFormats& Default();

    status_t GetNextFileFormat(int32* cookie, media_file_format* outFormat) override;
    status_t GetNextEncoder(int32* cookie, const media_file_format* fileFormat,
                            const media_format* inputFormat, media_format* outFormat,
                            media_codec_info* outCodec) override;

    // Null when this build has no such family.
    const FfmpegFamily* FindFamily(const char* shortName) const;
    // The family's encoder of that name; "pjpeg" stands for Motion JPEG in any family, and a
    // null or empty name for the family's first encoder. Null when there is none.
    const FfmpegCodec* FindCodec(const FfmpegFamily& family, const char* shortName) const;
    // Whether the encoder takes frames of this raw format: B_RGB32, B_RGB16 or B_RGB15 of a
    // size and rate it can encode (a wildcard colour space, size or rate passes).
    static bool Accepts(const FfmpegCodec& codec, const media_raw_video_format& input);
    // Whether the family's muxer takes DV frames as they come.
    bool TakesDvFrames(const FfmpegFamily& family) const;

private:
    FfmpegFormats();

    struct Offered {
        const FfmpegFamily* family;
        bool takesDv;
        std::vector<const FfmpegCodec*> codecs;
    };
    const Offered* Find(const char* shortName) const;

    std::vector<Offered> fOffered;
};
