// The media writers' file formats and the encoders that can write into them. The FFmpeg
// writers answer unless another provider was installed (tests install fakes).
#pragma once

#include "platform/media/MediaDefs.h"

struct media_file_format {
    enum capabilities : uint32 {
        B_READABLE = 0x1,
        B_WRITABLE = 0x2,
        B_PERFECTLY_SEEKABLE = 0x4,
        B_IMPERFECTLY_SEEKABLE = 0x8,
        B_KNOWS_RAW_VIDEO = 0x10,
        B_KNOWS_RAW_AUDIO = 0x20,
        B_KNOWS_MIDI = 0x40,
        B_KNOWS_ENCODED_VIDEO = 0x80,
        B_KNOWS_ENCODED_AUDIO = 0x100,
        B_KNOWS_OTHER = 0x1000000,
        B_KNOWS_ANYTHING = 0x2000000,
    };
    uint32 capabilities = 0;
    struct {
        int32 internal_id = 0;
        media_addon_id addon = -1;
    } id;
    uint32 family = 0;  // media_format_family
    int32 version = 0;
    char mime_type[64] = {};
    char pretty_name[64] = {};
    char short_name[32] = {};
    char file_extension[8] = {};
};

enum media_format_family : uint32 {
    B_ANY_FORMAT_FAMILY = 0,
    B_BEOS_FORMAT_FAMILY = 1,
    B_QUICKTIME_FORMAT_FAMILY = 2,
    B_AVI_FORMAT_FAMILY = 3,
    B_ASF_FORMAT_FAMILY = 4,
    B_MPEG_FORMAT_FAMILY = 5,
    B_WAV_FORMAT_FAMILY = 6,
    B_AIFF_FORMAT_FAMILY = 7,
    B_AVR_FORMAT_FAMILY = 8,
    B_MISC_FORMAT_FAMILY = 99999,
};

struct media_codec_info {
    char pretty_name[96] = {};
    char short_name[32] = {};
    int32 id = 0;
    int32 sub_id = 0;
};

// What travels with each raw frame or chunk handed to a track; all 0 by default.
struct media_encode_info {
    uint32 flags = 0;            // B_MEDIA_KEY_FRAME asks for (or marks) a key frame
    int32 used_data_size = 0;
    bigtime_t start_time = 0;    // the frame's time in the file, in microseconds
    bigtime_t time_to_encode = 0;
    void* file_format_data = nullptr;
    size_t file_format_data_size = 0;
    void* codec_data = nullptr;
    size_t codec_data_size = 0;
};

// Fills *outFormat with the file format at *cookie (0 for the first) and advances the
// cookie; B_BAD_INDEX past the last.
status_t get_next_file_format(int32* cookie, media_file_format* outFormat);
// Fills *outCodec with the encoder at *cookie that can take inputFormat into fileFormat; its
// output format goes to *outFormat. B_BAD_INDEX past the last.
status_t get_next_encoder(int32* cookie, const media_file_format* fileFormat,
                          const media_format* inputFormat, media_format* outFormat,
                          media_codec_info* outCodec);

// Whatever knows the writers installs itself here (once, at start-up, before any walk).
class MediaFormatProvider {
public:
    virtual ~MediaFormatProvider() = default;
    virtual status_t GetNextFileFormat(int32* cookie, media_file_format* outFormat) = 0;
    virtual status_t GetNextEncoder(int32* cookie, const media_file_format* fileFormat,
                                    const media_format* inputFormat, media_format* outFormat,
                                    media_codec_info* outCodec) = 0;
};

// Not owned; null removes every provider, so the lists are empty; the FFmpeg writers answer
// until the first call.
void set_media_format_provider(MediaFormatProvider* provider);
