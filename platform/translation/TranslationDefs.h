// The records and type codes of the translation services: what a translator reads and writes
// (translation_format), what it found in a source (translator_info), and the platform's codes
// of the data groups and of the image formats Velmora writes.
#pragma once

#include "platform/support/SupportDefs.h"

typedef uint32 translator_id;  // 0 names no translator

enum : uint32 {
    B_TRANSLATOR_ANY_TYPE = 0,  // as a wanted output type: the translator's own first choice

    // Groups: the kind of data, and the type of each group's interchange stream.
    B_TRANSLATOR_BITMAP = 'bits',
    B_TRANSLATOR_PICTURE = 'pict',
    B_TRANSLATOR_SOUND = 'nois',
    B_TRANSLATOR_TEXT = 'TEXT',
    B_TRANSLATOR_MIDI = 'midi',
    B_TRANSLATOR_MEDIA = 'mhi!',
    B_TRANSLATOR_NONE = 'none',

    // Image file formats.
    B_BMP_FORMAT = 'BMP ',
    B_GIF_FORMAT = 'GIF ',
    B_JPEG_FORMAT = 'JPEG',
    B_PNG_FORMAT = 'PNG ',
    B_PPM_FORMAT = 'PPM ',
    B_TGA_FORMAT = 'TGA ',
    B_TIFF_FORMAT = 'TIFF',
};

// Long enough for every MIME type and every format's name.
constexpr int32 B_TRANSLATION_TEXT_LENGTH = 251;

struct translation_format {
    uint32 type;       // the format's type code, e.g. B_PNG_FORMAT
    uint32 group;      // the group it belongs to, e.g. B_TRANSLATOR_BITMAP
    float quality;     // 0 to 1: how well the format keeps what it holds
    float capability;  // 0 to 1: how much of the format the translator handles
    char MIME[B_TRANSLATION_TEXT_LENGTH];
    char name[B_TRANSLATION_TEXT_LENGTH];
};

struct translator_info {
    uint32 type;  // the type of the identified source
    translator_id translator;
    uint32 group;
    float quality;
    float capability;
    char name[B_TRANSLATION_TEXT_LENGTH];
    char MIME[B_TRANSLATION_TEXT_LENGTH];
};

// The MIME type and name of the bitmap interchange stream (BBitmapStream).
inline constexpr const char B_TRANSLATOR_BITMAP_MIME[] = "image/x-be-bitmap";
inline constexpr const char B_TRANSLATOR_BITMAP_NAME[] = "Bitmap image";
