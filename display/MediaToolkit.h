// Stateless helpers over the media format records: filling in raw video formats, measuring
// frames and data rates, walking the writers' file formats and encoders, and printing the
// records to standard output for debugging. Holds the program's one table of pixel sizes.
#pragma once

#include "common/RawVideoSettings.h"
#include "platform/interface/GraphicsDefs.h"
#include "platform/media/MediaDefs.h"
#include "platform/media/MediaFormats.h"

class BBufferGroup;

class MediaToolkit {
public:
    typedef bool (*file_format_callback)(media_file_format* format, void* a, void* b);
    typedef bool (*video_encoder_callback)(media_codec_info* codec, media_file_format* format,
                                           void* a, void* b);

    MediaToolkit() = delete;

    static int32 BytesPerPixel(color_space space);

    // Progressive, top-to-bottom, square-pixel frames of that size, rate and colour space.
    // Sets only the raw video fields named there; the type, the pixel and line offsets and
    // the flags keep what they held.
    static void FixRawVideoFormat(float fieldRate, int32 width, int32 height, color_space space,
                                  media_format* format);
    // The picture the settings ask for; false, format untouched, when they describe none.
    static bool FixRawVideoFormat(const RawVideoSettings& raw, media_format* format);
    // The size-only variant for a format whose colour space is already set.
    static void FixRawVideoFormat(int32 width, int32 height, media_format* format);

    static int32 MediaFormatBytesPerFrame(const media_format& format);
    static int64 MediaFormatBytesPerSecond(const media_format& format);

    // Each calls back once per entry, in the platform's order; the callback's answer is
    // ignored. Both return the final cookie.
    static int32 IterateMediaFileFormats(file_format_callback callback, void* a, void* b);
    static int32 IterateVideoEncoders(video_encoder_callback callback,
                                      media_file_format* fileFormat, void* a, void* b);

    static void PrintMediaFormat(const char* prefix, const media_format& format);
    static void PrintMediaType(const char* prefix, media_type type);
    static void PrintRawVideoFormat(const char* prefix, const media_raw_video_format& format);
    static void PrintEncodedVideoFormat(const char* prefix,
                                        const media_encoded_video_format& format);
    static void PrintColorSpace(const char* prefix, color_space space);
    static void PrintMediaHeader(const char* prefix, const media_header& header);
    static void PrintEncodedVideoHeader(const char* prefix,
                                        const media_encoded_video_header& header);
    static void PrintBufferCloneInfo(const char* prefix, const buffer_clone_info& info);
    static void PrintBufferGroup(const char* prefix, BBufferGroup* group);
};
