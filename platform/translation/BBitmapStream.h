// A bitmap seen as its interchange stream ('bits'): the 32-byte TranslatorBitmap header, then
// the bitmap's bits. Reading gives a translator a bitmap to write out; writing a stream into an
// empty BBitmapStream makes the bitmap once the whole header has arrived.
//
// The stream owns its bitmap, the one it was given included, and deletes it when it goes,
// unless DetachBitmap took it back first.
#pragma once

#include <cstddef>

#include "platform/support/BDataIO.h"
#include "platform/translation/TranslatorBitmap.h"

class BBitmap;

class BBitmapStream : public BPositionIO {
public:
    explicit BBitmapStream(BBitmap* bitmap = nullptr);
    ~BBitmapStream() override;

    BBitmapStream(const BBitmapStream&) = delete;
    BBitmapStream& operator=(const BBitmapStream&) = delete;

    // Reads beyond Size() give 0 bytes; with no bitmap and no header written, B_NO_INIT.
    ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
    // Header bytes of a stream that has its bitmap must describe that same bitmap
    // (B_MISMATCHED_VALUES otherwise); pixel bytes need the bitmap (B_NO_INIT before the
    // header is complete), and nothing is written past the last pixel (B_BAD_VALUE).
    // A complete header that is not a valid bitmap header gives its Validate status, one
    // that the platform's bitmaps cannot hold (other row padding) B_MISMATCHED_VALUES.
    ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
    off_t Seek(off_t position, uint32 seekMode) override;
    off_t Position() const override { return position; }
    // The size is the bitmap's: only the current size is accepted (B_NOT_ALLOWED otherwise);
    // an empty stream takes any size, which the header written later overrides.
    status_t SetSize(off_t size) override;
    status_t GetSize(off_t* size) const override;

    // Header and pixels, or the header bytes written so far when there is no bitmap yet.
    off_t Size() const;

    // Hands the bitmap to the caller, who owns it from then on; the stream is empty after.
    // B_BAD_VALUE for a null outMap, B_ERROR when there is no bitmap.
    status_t DetachBitmap(BBitmap** outMap);

private:
    void DescribeBitmap();
    status_t MakeBitmapFromHeader();

    BBitmap* bitmap = nullptr;
    TranslatorBitmap header;
    uint8 headerBytes[TranslatorBitmap::kSize] = {};
    uint32 headerFilled = 0;  // bit i: header byte i was written into an empty stream
    off_t position = 0;
};
