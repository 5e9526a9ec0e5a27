// An off-screen picture: a rectangle of pixels in one colour space. Its bits live in a memory
// area of their own, starting at the area's first byte, so area_for(Bits()) finds it and a
// media buffer can be made over exactly these bits.
#pragma once

#include "platform/interface/BRect.h"
#include "platform/interface/GraphicsDefs.h"
#include "platform/kernel/OS.h"
#include "platform/support/SupportDefs.h"

enum : int32 { B_ANY_BYTES_PER_ROW = -1 };
enum : uint32 { B_BITMAP_ACCEPTS_VIEWS = 0x1 };

class BBitmap {
public:
    // acceptsViews is recorded only (nothing draws into bitmaps yet); the bits are always one
    // contiguous area, so needsContiguous is met whatever it says.
    BBitmap(BRect bounds, color_space space, bool acceptsViews = false,
            bool needsContiguous = false);
    // Rows of bytesPerRow bytes (B_ANY_BYTES_PER_ROW: padded to whole 32-bit words), as a
    // frame of a video format lays them out; fewer than a row's pixels take is refused.
    BBitmap(BRect bounds, uint32 flags, color_space space,
            int32 bytesPerRow = B_ANY_BYTES_PER_ROW);
    virtual ~BBitmap();

    BBitmap(const BBitmap&) = delete;
    BBitmap& operator=(const BBitmap&) = delete;

    // B_OK when the bits exist; B_BAD_VALUE for empty bounds or a colour space without a
    // pixel size, B_NO_MEMORY when the area could not be made.
    status_t InitCheck() const { return initStatus; }
    bool IsValid() const { return initStatus == B_OK; }

    void* Bits() const { return bits; }
    int32 BitsLength() const { return bitsLength; }
    int32 BytesPerRow() const { return bytesPerRow; }
    area_id Area() const { return area; }
    color_space ColorSpace() const { return space; }
    BRect Bounds() const { return bounds; }
    bool AcceptsViews() const { return acceptsViews; }

    // Rows are padded to whole 32-bit words, as the platform lays bitmaps out.
    static int32 BytesPerRowFor(color_space space, int32 width);

private:
    void Allocate(int32 rowBytes);

    BRect bounds;
    color_space space;
    bool acceptsViews;
    status_t initStatus = B_NO_INIT;
    area_id area = -1;
    void* bits = nullptr;
    int32 bitsLength = 0;
    int32 bytesPerRow = 0;
};
