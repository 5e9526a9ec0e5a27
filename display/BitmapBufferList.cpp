/*
 * Backs the buffers of a media buffer group with the pixels of bitmaps and keeps one id-to-bitmap
 * record for each buffer made. CreateBufferGroup describes each bitmap's memory to the group,
 * reads back the id the new buffer got and files it; DeleteBufferGroup asks the group for its
 * buffers and finds the records again by those ids. The mutex covers only work on the list, while
 * bitmaps and groups are built and destroyed outside it. FindLocked takes no lock itself, so its
 * callers must already hold it.
 */
#include "display/BitmapBufferList.h"

#include <vector>

#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"

BitmapBufferList::BitmapBufferList() : BList(20) {}

BitmapBufferList::~BitmapBufferList() = default;

// A null bitmap still gives B_OK, with area -1 and size 0, so CreateBufferGroup goes by
// AddBuffer's status and not by this one.
status_t BitmapBufferList::PrepBufferCloneInfo2(buffer_clone_info& info, BBitmap* bitmap)
{
    info.buffer = 0;
    info.area = bitmap != nullptr ? area_for(bitmap->Bits()) : -1;
    info.offset = 0;
    info.size = bitmap != nullptr ? static_cast<size_t>(bitmap->BitsLength()) : 0;
    info.flags = 0;
    return B_OK;
}

status_t BitmapBufferList::PrepBufferCloneInfo1(buffer_clone_info& info, BBitmap* bitmap)
{
    if (bitmap == nullptr)
        return B_ERROR;
    area_info areaInfo;
    if (get_area_info(bitmap->Area(), &areaInfo) != B_OK)
        return B_ERROR;
    info.buffer = 0;
    info.area = bitmap->Area();
    // The distance in bytes from the area's first byte: bits at 0x5100 in an area starting at
    // 0x5000 give offset 0x100.
    info.offset = static_cast<size_t>(static_cast<uint8*>(bitmap->Bits())
                                      - static_cast<uint8*>(areaInfo.address));
    info.size = static_cast<size_t>(bitmap->BitsLength());
    info.flags = 0;
    return B_OK;
}

status_t BitmapBufferList::CreateBufferGroup(const media_format& format, int32 count,
                                             BBufferGroup** outGroup)
{
    // A count of 0 passes and makes an empty group.
    if (outGroup == nullptr || count < 0)
        return B_BAD_VALUE;
    const media_video_display_info& display = format.u.raw_video.display;
    // BRect edges are inclusive, so a 320 by 240 format becomes the rectangle from 0,0 to 319,239
    // below.
    float width = static_cast<float>(display.line_width);
    float height = static_cast<float>(display.line_count);
    color_space space = display.format;

    auto* group = new BBufferGroup();
    status_t status = group->InitCheck();
    if (status != B_OK) {
        delete group;
        return status;
    }

    std::vector<BitmapBufferRecord*> made;
    // Records leave the shared list before anything is freed, so a lookup from another thread
    // cannot return a bitmap that is about to go.
    auto undo = [&](status_t failure) {
        {
            std::lock_guard<std::mutex> guard(lock);
            for (BitmapBufferRecord* record : made)
                RemoveItem(record);
        }
        delete group;  // no buffer of it was handed out yet
        for (BitmapBufferRecord* record : made) {
            delete record->bitmap;
            delete record;
        }
        return failure;
    };

    for (int32 i = 0; i < count; i++) {
        // Contiguous bits in an area of their own, starting at its first byte.
        auto* bitmap = new BBitmap(BRect(0.0f, 0.0f, width - 1.0f, height - 1.0f), space, false,
                                   true);
        if (!bitmap->IsValid()) {
            delete bitmap;
            return undo(B_ERROR);
        }
        buffer_clone_info info;
        PrepBufferCloneInfo2(info, bitmap);
        BBuffer* buffer = nullptr;
        status = group->AddBuffer(info, &buffer);
        if (status != B_OK || buffer == nullptr) {
            // This bitmap has no record in made yet, so undo would not free it.
            delete bitmap;
            return undo(status != B_OK ? status : B_ERROR);
        }
        auto* record = new BitmapBufferRecord{buffer->ID(), bitmap};
        made.push_back(record);
        // The guard ends with each pass. The mutex is not recursive and undo locks it too, so undo
        // must not be called while it is held.
        std::lock_guard<std::mutex> guard(lock);
        AddItem(record);
    }
    *outGroup = group;
    return B_OK;
}

status_t BitmapBufferList::DeleteBufferGroup(BBufferGroup* group)
{
    if (group == nullptr)
        return B_ERROR;
    status_t result = B_OK;
    std::vector<BitmapBufferRecord*> records;
    int32 count = 0;
    status_t status = group->CountBuffers(&count);
    if (status != B_OK) {
        result = status;
    } else if (count <= 0) {
        result = B_ERROR;
    } else {
        std::vector<BBuffer*> buffers(static_cast<size_t>(count));
        status = group->GetBufferList(count, buffers.data());
        if (status != B_OK) {
            result = status;
        } else {
            std::lock_guard<std::mutex> guard(lock);
            for (BBuffer* buffer : buffers) {
                BitmapBufferRecord* record = FindLocked(buffer->ID());
                if (record == nullptr) {
                    // One missing record does not end the walk: the remaining records must still
                    // leave the list before their bitmaps are freed.
                    result = B_ERROR;
                    continue;
                }
                RemoveItem(record);
                records.push_back(record);
            }
        }
    }
    // The buffers are views of the bitmaps' memory: the group goes first (taking its buffers
    // back), the bitmaps after.
    delete group;
    for (BitmapBufferRecord* record : records) {
        if (!record->bitmap->IsValid())
            result = B_ERROR;
        delete record->bitmap;
        delete record;
    }
    return result;
}

// A linear search in list order.
BitmapBufferRecord* BitmapBufferList::FindLocked(int32 id) const
{
    for (int32 i = 0; i < CountItems(); i++) {
        auto* record = static_cast<BitmapBufferRecord*>(ItemAt(i));
        if (record->bufferID == id)
            return record;
    }
    return nullptr;
}

BBitmap* BitmapBufferList::BitmapForBufferID(int32 id)
{
    // The guard protects the search, not the bitmap, which the caller uses after the lock is
    // released.
    std::lock_guard<std::mutex> guard(lock);
    BitmapBufferRecord* record = FindLocked(id);
    return record != nullptr ? record->bitmap : nullptr;
}

BitmapBufferRecord* BitmapBufferList::RecordForBufferID(int32 id)
{
    std::lock_guard<std::mutex> guard(lock);
    return FindLocked(id);
}
