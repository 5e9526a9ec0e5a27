/*
 * Lays a bitmap out as one run of bytes, 32 header bytes and then the pixel memory, and can build
 * a bitmap from such a run. Given a bitmap, DescribeBitmap fills the header fields and
 * headerBytes, and reads copy from those bytes and the bitmap's memory. Without one, WriteAt
 * gathers header bytes in any order, marks them in headerFilled and calls MakeBitmapFromHeader
 * when all 32 are there; pixel bytes then go straight into the new bitmap. ReadAt and WriteAt work
 * at the offset they are given and leave the stream's position to Seek.
 */
#include "platform/translation/BBitmapStream.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "platform/interface/BBitmap.h"
#include "platform/translation/TranslationDefs.h"

namespace {

constexpr off_t kHeaderSize = static_cast<off_t>(TranslatorBitmap::kSize);
constexpr uint32 kWholeHeader = 0xFFFFFFFFu;
static_assert(TranslatorBitmap::kSize == 32, "one bit of headerFilled per header byte");

bool SameLayout(const TranslatorBitmap& a, const TranslatorBitmap& b)
{
    return a.magic == b.magic && a.bounds == b.bounds && a.rowBytes == b.rowBytes
           && a.colors == b.colors && a.dataSize == b.dataSize;
}

}  // namespace

BBitmapStream::BBitmapStream(BBitmap* map) : bitmap(map)
{
    if (bitmap != nullptr)
        DescribeBitmap();
}

BBitmapStream::~BBitmapStream()
{
    delete bitmap;
}

// Needs a non-null bitmap. It sets the decoded header, its flattened bytes and headerFilled
// together, because ReadAt serves the bytes while WriteAt compares against the fields.
void BBitmapStream::DescribeBitmap()
{
    header.magic = B_TRANSLATOR_BITMAP;
    header.bounds = bitmap->Bounds();
    header.rowBytes = static_cast<uint32>(bitmap->BytesPerRow());
    header.colors = bitmap->ColorSpace();
    header.dataSize = static_cast<uint32>(bitmap->BitsLength());
    header.Flatten(headerBytes);
    headerFilled = kWholeHeader;
}

off_t BBitmapStream::Size() const
{
    if (bitmap != nullptr)
        return kHeaderSize + bitmap->BitsLength();
    // Counts up to the highest header byte written, gaps included: bytes 0 to 7 give 0xFF, 24
    // leading zeros and size 8, while byte 31 alone already gives 32.
    return headerFilled == 0 ? 0 : 32 - std::countl_zero(headerFilled);
}

ssize_t BBitmapStream::ReadAt(off_t at, void* buffer, size_t size)
{
    if (at < 0 || (buffer == nullptr && size > 0))
        return B_BAD_VALUE;
    if (bitmap == nullptr && headerFilled == 0)
        return B_NO_INIT;
    off_t end = Size();
    if (at >= end || size == 0)
        return 0;
    // A read may straddle the header and the pixels. With 100 bytes of pixels, a read of 50 at
    // offset 20 takes 12 header bytes, then 38 bytes from pixel offset 0.
    size_t count = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(size), end - at));
    uint8* out = static_cast<uint8*>(buffer);
    size_t done = 0;
    if (at < kHeaderSize) {
        size_t part = std::min(count, static_cast<size_t>(kHeaderSize - at));
        memcpy(out, headerBytes + at, part);
        done = part;
    }
    // Reached only with a bitmap: without one Size() is at most 32, so the header part has already
    // covered count.
    if (done < count) {
        off_t pixel = at + static_cast<off_t>(done) - kHeaderSize;
        memcpy(out + done, static_cast<const uint8*>(bitmap->Bits()) + pixel, count - done);
    }
    return static_cast<ssize_t>(count);
}

ssize_t BBitmapStream::WriteAt(off_t at, const void* buffer, size_t size)
{
    if (at < 0 || (buffer == nullptr && size > 0))
        return B_BAD_VALUE;
    if (size == 0)
        return 0;
    const uint8* in = static_cast<const uint8*>(buffer);
    size_t done = 0;
    if (at < kHeaderSize) {
        size_t part = std::min(size, static_cast<size_t>(kHeaderSize - at));
        // The new bytes are tried on a copy, so a write refused for a different layout leaves
        // headerBytes as it was.
        uint8 merged[TranslatorBitmap::kSize];
        memcpy(merged, headerBytes, sizeof(merged));
        memcpy(merged + at, in, part);
        if (bitmap != nullptr) {
            if (!SameLayout(TranslatorBitmap::Unflatten(merged), header))
                return B_MISMATCHED_VALUES;
        } else {
            memcpy(headerBytes, merged, sizeof(merged));
            // Bit i stands for header byte i: 4 bytes written at offset 4 set bits 4 to 7, 0xF0.
            // Writing a byte twice sets the same bit again.
            for (size_t i = 0; i < part; i++)
                headerFilled |= 1u << (at + static_cast<off_t>(i));
            // The bitmap has to exist before the pixel step below, so that one write can carry the
            // header and pixels together.
            if (headerFilled == kWholeHeader) {
                status_t made = MakeBitmapFromHeader();
                if (made != B_OK)
                    return made;
            }
        }
        done = part;
    }
    if (done < size) {
        // Pixels cannot be stored yet. Writing 40 bytes at offset 10 of an empty stream keeps the
        // 22 header bytes and returns 22, since bytes 0 to 9 are still missing.
        if (bitmap == nullptr)
            return done > 0 ? static_cast<ssize_t>(done) : static_cast<ssize_t>(B_NO_INIT);
        off_t pixel = at + static_cast<off_t>(done) - kHeaderSize;
        size_t rest = size - done;
        // Pixel bytes are taken all or none: if they would run past the end, none are copied and
        // only the header part counts.
        if (pixel + static_cast<off_t>(rest) > bitmap->BitsLength())
            return done > 0 ? static_cast<ssize_t>(done) : static_cast<ssize_t>(B_BAD_VALUE);
        memcpy(static_cast<uint8*>(bitmap->Bits()) + pixel, in + done, rest);
        done = size;
    }
    return static_cast<ssize_t>(done);
}

status_t BBitmapStream::MakeBitmapFromHeader()
{
    TranslatorBitmap wanted = TranslatorBitmap::Unflatten(headerBytes);
    status_t valid = wanted.Validate();
    if (valid != B_OK) {
        // Forget the header so that a writer can start over.
        headerFilled = 0;
        return valid;
    }
    auto* made = new BBitmap(wanted.bounds, wanted.colors);
    // BBitmap picks its own row length from the bounds and colour space. It must equal the
    // header's, because WriteAt copies pixel bytes in stream order without rearranging rows.
    if (made->InitCheck() != B_OK || static_cast<uint32>(made->BytesPerRow()) != wanted.rowBytes) {
        status_t status = made->InitCheck() != B_OK ? made->InitCheck() : B_MISMATCHED_VALUES;
        delete made;
        headerFilled = 0;
        return status;
    }
    bitmap = made;
    header = wanted;
    return B_OK;
}

off_t BBitmapStream::Seek(off_t offset, uint32 seekMode)
{
    // An unknown mode gets base 0 here and is refused by the next check.
    off_t base = seekMode == SEEK_CUR ? position : seekMode == SEEK_END ? Size() : 0;
    if (seekMode != SEEK_SET && seekMode != SEEK_CUR && seekMode != SEEK_END)
        return B_BAD_VALUE;
    if (base + offset < 0)
        return B_BAD_VALUE;
    position = base + offset;
    return position;
}

status_t BBitmapStream::SetSize(off_t size)
{
    if (size < 0)
        return B_BAD_VALUE;
    if (bitmap == nullptr || size == Size())
        return B_OK;
    return B_NOT_ALLOWED;
}

status_t BBitmapStream::GetSize(off_t* size) const
{
    if (size == nullptr)
        return B_BAD_VALUE;
    *size = Size();
    return B_OK;
}

status_t BBitmapStream::DetachBitmap(BBitmap** outMap)
{
    if (outMap == nullptr)
        return B_BAD_VALUE;
    if (bitmap == nullptr)
        return B_ERROR;
    *outMap = bitmap;
    // Ownership has passed to the caller, so the destructor must find null here. Clearing the
    // header state as well makes Size() 0 and lets a new header be written.
    bitmap = nullptr;
    header = TranslatorBitmap();
    memset(headerBytes, 0, sizeof(headerBytes));
    headerFilled = 0;
    return B_OK;
}
