/*
 * Works out the memory layout of a pixel rectangle and makes the area that holds it. Both
 * constructors go through Allocate, which checks the size, picks the row length, rounds up to
 * whole pages and sets the status last. A failure leaves the bits null and the area at -1, so the
 * destructor has nothing to delete.
 */
#include "platform/interface/BBitmap.h"

#include <cmath>
#include <cstring>

namespace {

// Bits per pixel of the spaces a bitmap can hold; 0 for the rest.
int32 BitsPerPixel(color_space space)
{
    switch (space) {
        case B_RGB32:
        case B_RGBA32:
        case B_RGB32_BIG:
        case B_RGBA32_BIG:
            return 32;
        case B_RGB24:
        case B_RGB24_BIG:
            return 24;
        case B_RGB16:
        case B_RGB15:
        case B_RGBA15:
        case B_RGB16_BIG:
        case B_RGB15_BIG:
        case B_RGBA15_BIG:
        case B_YCbCr422:
            return 16;
        case B_CMAP8:
        case B_GRAY8:
            return 8;
        case B_GRAY1:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

int32 BBitmap::BytesPerRowFor(color_space space, int32 width)
{
    int32 bitsPerPixel = BitsPerPixel(space);
    if (bitsPerPixel == 0 || width <= 0)
        return 0;
    // Computed in 64 bits so that a large width cannot overflow. Three pixels of B_RGB24 are 72
    // bits, which round up to three words, or 12 bytes.
    int64 rowBits = static_cast<int64>(width) * bitsPerPixel;
    return static_cast<int32>((rowBits + 31) / 32 * 4);
}

BBitmap::BBitmap(BRect frame, color_space colorSpace, bool views, bool /*needsContiguous*/)
    : bounds(frame), space(colorSpace), acceptsViews(views)
{
    Allocate(B_ANY_BYTES_PER_ROW);
}

BBitmap::BBitmap(BRect frame, uint32 flags, color_space colorSpace, int32 rowBytes)
    : bounds(frame), space(colorSpace), acceptsViews((flags & B_BITMAP_ACCEPTS_VIEWS) != 0)
{
    Allocate(rowBytes);
}

void BBitmap::Allocate(int32 rowBytes)
{
    // Bounds name pixel centres: (0, 0, 319, 239) is 320 by 240 pixels.
    int64 width = bounds.IsValid() ? static_cast<int64>(std::floor(bounds.Width())) + 1 : 0;
    int64 height = bounds.IsValid() ? static_cast<int64>(std::floor(bounds.Height())) + 1 : 0;
    // A side may have up to 65536 pixels, which keeps the products below well within 64 bits.
    if (width <= 0 || height <= 0 || width > 1 << 16 || height > 1 << 16) {
        initStatus = B_BAD_VALUE;
        return;
    }
    bytesPerRow = BytesPerRowFor(space, static_cast<int32>(width));
    if (bytesPerRow == 0) {
        initStatus = B_BAD_VALUE;
        return;
    }
    if (rowBytes != B_ANY_BYTES_PER_ROW) {
        // Rows laid out as a frame of a video format has them: at least a row's pixels.
        int64 pixelBytes = (width * BitsPerPixel(space) + 7) / 8;
        // The least is whole bytes without word padding: three B_RGB24 pixels need 9, so 9 is
        // accepted although the default would be 12.
        if (rowBytes < pixelBytes) {
            initStatus = B_BAD_VALUE;
            bytesPerRow = 0;
            return;
        }
        bytesPerRow = rowBytes;
    }
    int64 length = static_cast<int64>(bytesPerRow) * height;
    // BitsLength gives an int32, so a longer picture is refused before an area is made.
    if (length > INT32_MAX) {
        initStatus = B_NO_MEMORY;
        return;
    }
    // Areas are made of whole pages. With pages of 4096 bytes, 10000 bytes of pixels take 12288,
    // while bitsLength stays 10000.
    size_t areaSize = (static_cast<size_t>(length) + B_PAGE_SIZE - 1) / B_PAGE_SIZE * B_PAGE_SIZE;
    void* address = nullptr;
    area_id made = create_area("bitmap bits", &address, B_ANY_ADDRESS, areaSize, B_FULL_LOCK,
                               B_READ_AREA | B_WRITE_AREA);
    if (made < 0) {
        initStatus = made;
        bytesPerRow = 0;
        return;
    }
    area = made;
    bits = address;
    bitsLength = static_cast<int32>(length);
    initStatus = B_OK;
}

BBitmap::~BBitmap()
{
    if (area >= 0)
        delete_area(area);
}
