// A translator that writes bitmap streams as one image format through one of FFmpeg's image
// encoders. The roster makes one per format of KnownFormats whose encoder this build of
// FFmpeg has; a missing encoder is simply not offered.
//
// Input: a 'bits' stream of B_RGB32, B_RGB24, B_RGB16, B_RGB15 (either byte order) or
// B_GRAY8. The top byte of B_RGB32 is not alpha, so every image is written opaque, in a pixel
// format without alpha.
#pragma once

#include <memory>
#include <string>

#include "platform/translation/BTranslator.h"
#include "platform/translation/TranslatorBitmap.h"

struct AVCodec;

class ImageEncoderTranslator : public BTranslator {
public:
    struct Format {
        const char* encoder;      // FFmpeg's encoder name
        const char* pixelFormat;  // FFmpeg's name of the pixel format the encoder is fed
        int qscale;               // fixed quantiser for lossy encoders, 0 for the default
        uint32 type;
        const char* mime;
        const char* name;  // what users call the format
        float quality;
    };

    // The formats offered where FFmpeg can write them, in menu order.
    static const Format* KnownFormats(int32* outCount);

    // nullptr when this build has no such encoder, or it or the pixel converter cannot take
    // the pixel format.
    static std::unique_ptr<ImageEncoderTranslator> Create(const Format& format);

    const char* TranslatorName() const override { return translatorName.c_str(); }
    const char* TranslatorInfo() const override { return translatorInfo.c_str(); }
    int32 TranslatorVersion() const override { return 0x100; }
    const translation_format* InputFormats(int32* outCount) const override;
    const translation_format* OutputFormats(int32* outCount) const override;

    status_t Identify(BPositionIO* source, const translation_format* format,
                      BMessage* ioExtension, translator_info* outInfo, uint32 outType) override;
    // Encodes the whole image before it writes the first byte, so a failure to encode leaves
    // the destination untouched. Damaged or short pixel data gives B_ILLEGAL_DATA; a failing
    // destination its own status.
    status_t Translate(BPositionIO* source, const translator_info* info, BMessage* ioExtension,
                       uint32 outType, BPositionIO* destination) override;

private:
    ImageEncoderTranslator(const Format& format, const AVCodec* codec, int pixelFormat);

    // The header at the source's position, if this translator takes it and writes outType.
    status_t ReadHeader(BPositionIO* source, uint32 outType, TranslatorBitmap* header) const;
    status_t Encode(const TranslatorBitmap& header, const uint8* pixels,
                    BPositionIO* destination) const;

    Format format;
    const AVCodec* codec;
    int pixelFormat;  // an AVPixelFormat
    std::string translatorName;
    std::string translatorInfo;
    translation_format input;
    translation_format output;
};
