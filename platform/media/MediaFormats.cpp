/*
 * Checks the arguments of the two format walks, then hands them to the provider in force. The
 * cookie's meaning belongs to that provider; here it must only be non-negative.
 */
#include "platform/media/MediaFormats.h"

#include <atomic>

#include "platform/media/ffmpeg/FfmpegFormats.h"

namespace {

std::atomic<MediaFormatProvider*> provider{nullptr};
// Tells "never set", where FFmpeg answers, from "set to null", where the lists are empty.
std::atomic<bool> providerSet{false};

MediaFormatProvider* CurrentProvider()
{
    if (!providerSet.load())
        return &FfmpegFormats::Default();
    return provider.load();
}

}  // namespace

void set_media_format_provider(MediaFormatProvider* newProvider)
{
    // The pointer goes in before the flag: in the other order, a first walk on another thread
    // could see the flag with a null provider and report an empty list.
    provider.store(newProvider);
    providerSet.store(true);
}

status_t get_next_file_format(int32* cookie, media_file_format* outFormat)
{
    if (cookie == nullptr || outFormat == nullptr || *cookie < 0)
        return B_BAD_VALUE;
    MediaFormatProvider* current = CurrentProvider();
    if (current == nullptr)
        return B_BAD_INDEX;
    return current->GetNextFileFormat(cookie, outFormat);
}

status_t get_next_encoder(int32* cookie, const media_file_format* fileFormat,
                          const media_format* inputFormat, media_format* outFormat,
                          media_codec_info* outCodec)
{
    if (cookie == nullptr || fileFormat == nullptr || inputFormat == nullptr
        || outFormat == nullptr || outCodec == nullptr || *cookie < 0)
        return B_BAD_VALUE;
    MediaFormatProvider* current = CurrentProvider();
    if (current == nullptr)
        return B_BAD_INDEX;
    return current->GetNextEncoder(cookie, fileFormat, inputFormat, outFormat, outCodec);
}
