#include "platform/media/MediaFormats.h"

#include <atomic>

namespace {

std::atomic<MediaFormatProvider*> provider{nullptr};

}  // namespace

void set_media_format_provider(MediaFormatProvider* newProvider)
{
    provider.store(newProvider);
}

status_t get_next_file_format(int32* cookie, media_file_format* outFormat)
{
    if (cookie == nullptr || outFormat == nullptr || *cookie < 0)
        return B_BAD_VALUE;
    MediaFormatProvider* current = provider.load();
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
    MediaFormatProvider* current = provider.load();
    if (current == nullptr)
        return B_BAD_INDEX;
    return current->GetNextEncoder(cookie, fileFormat, inputFormat, outFormat, outCodec);
}
