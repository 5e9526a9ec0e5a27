/*
 * Tests the list that ties media buffers to the bitmaps whose memory they use. CreateBufferGroup
 * makes a group and one record for each buffer, lookups go from a buffer's ID to its record or
 * bitmap, and DeleteBufferGroup takes both the group and its records away. One list serves several
 * groups at once, so the tests also check that removing one leaves the others findable, even while
 * another thread is changing the list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "display/BitmapBufferList.h"
#include "display/MediaToolkit.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"

namespace {

// The type is set by hand because FixRawVideoFormat fills in the video fields and leaves the type
// as it was.
media_format Raw(int32 width, int32 height, color_space space)
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    MediaToolkit::FixRawVideoFormat(30.0f, width, height, space, &format);
    return format;
}

// Asks for the count first, then has an array of that size filled. An empty group skips the second
// call and gives an empty vector. The pointers are the group's own buffers, so they are of use
// only until it is deleted.
std::vector<BBuffer*> Buffers(BBufferGroup* group)
{
    int32 count = 0;
    group->CountBuffers(&count);
    std::vector<BBuffer*> buffers(static_cast<size_t>(count));
    if (count > 0)
        group->GetBufferList(count, buffers.data());
    return buffers;
}

TEST(BitmapBufferListTest, EveryBufferIsItsBitmapsMemory)
{
    BitmapBufferList list;
    BBufferGroup* group = nullptr;
    media_format format = Raw(320, 240, B_RGB32);
    ASSERT_EQ(list.CreateBufferGroup(format, 5, &group), B_OK);
    ASSERT_NE(group, nullptr);
    std::vector<BBuffer*> buffers = Buffers(group);
    ASSERT_EQ(buffers.size(), 5u);
    EXPECT_EQ(list.CountItems(), 5);
    for (BBuffer* buffer : buffers) {
        BBitmap* bitmap = list.BitmapForBufferID(buffer->ID());
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->Bits(), buffer->Data()) << "no copy: the buffer is the bitmap";
        // 320 by 240 pixels of 4 bytes make 307200 bytes, with no padding at the row ends.
        EXPECT_EQ(bitmap->BitsLength(), MediaToolkit::MediaFormatBytesPerFrame(format));
        // The edges of a rectangle are inclusive, so a width of 320 ends at 319 and a height of
        // 240 at 239.
        EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, 319, 239));
        EXPECT_EQ(bitmap->ColorSpace(), B_RGB32);
        EXPECT_EQ(list.RecordForBufferID(buffer->ID())->bitmap, bitmap);
    }
    EXPECT_EQ(list.DeleteBufferGroup(group), B_OK);
    EXPECT_EQ(list.CountItems(), 0);
}

TEST(BitmapBufferListTest, DeletingOneGroupLeavesTheOtherNodesRecords)
{
    BitmapBufferList list;
    BBufferGroup* capture = nullptr;
    BBufferGroup* display = nullptr;
    ASSERT_EQ(list.CreateBufferGroup(Raw(64, 48, B_RGB16), 5, &capture), B_OK);
    ASSERT_EQ(list.CreateBufferGroup(Raw(64, 48, B_RGB32), 3, &display), B_OK);
    std::vector<BBuffer*> captureBuffers = Buffers(capture);
    // The IDs are copied out beforehand, because the buffers can no longer be asked for them once
    // their group is gone.
    std::vector<media_buffer_id> captureIds;
    for (BBuffer* buffer : captureBuffers)
        captureIds.push_back(buffer->ID());
    EXPECT_EQ(list.DeleteBufferGroup(capture), B_OK);
    for (media_buffer_id id : captureIds)
        EXPECT_EQ(list.BitmapForBufferID(id), nullptr);
    for (BBuffer* buffer : Buffers(display))
        EXPECT_NE(list.BitmapForBufferID(buffer->ID()), nullptr);
    // Of the 5 + 3 records, the display's 3 remain.
    EXPECT_EQ(list.CountItems(), 3);
    EXPECT_EQ(list.DeleteBufferGroup(display), B_OK);
}

TEST(BitmapBufferListTest, EdgeCases)
{
    BitmapBufferList list;
    BBufferGroup* group = nullptr;
    // A count of zero is accepted and gives a real group that has to be deleted, unlike the
    // negative count in the next test.
    ASSERT_EQ(list.CreateBufferGroup(Raw(64, 48, B_RGB32), 0, &group), B_OK);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Buffers(group).size(), 0u);
    // Deletion reports B_ERROR when it finds no record to remove, which for an empty group is the
    // ordinary outcome.
    EXPECT_EQ(list.DeleteBufferGroup(group), B_ERROR) << "a group without buffers";
    EXPECT_EQ(list.DeleteBufferGroup(nullptr), B_ERROR);
    EXPECT_EQ(list.BitmapForBufferID(123456789), nullptr);
    EXPECT_EQ(list.RecordForBufferID(123456789), nullptr);

    // A group made elsewhere has no records: deleting it reports that and still deletes it.
    auto* foreign = new BBufferGroup(64, 2);
    EXPECT_EQ(list.DeleteBufferGroup(foreign), B_ERROR);
}

// Covers three refusals: a colour space, a size and a count. Each must leave the list empty and
// the caller's pointer as it was.
TEST(BitmapBufferListTest, FailedCreationLeavesNothingBehind)
{
    struct Case {
        media_format format;
        int32 count;
        status_t status;
    } cases[] = {
        {Raw(64, 48, B_YCbCr420), 3, B_ERROR},  // no bitmap in that space
        {Raw(0, 48, B_RGB32), 3, B_ERROR},      // no width
        {Raw(64, 48, B_RGB32), -1, B_BAD_VALUE},
    };
    for (const Case& c : cases) {
        BitmapBufferList list;
        // A marker address that is compared but not followed. If a failed call stored null or a
        // half-made group, the check below would see the difference.
        BBufferGroup* untouched = reinterpret_cast<BBufferGroup*>(0x1);
        EXPECT_EQ(list.CreateBufferGroup(c.format, c.count, &untouched), c.status);
        EXPECT_EQ(untouched, reinterpret_cast<BBufferGroup*>(0x1));
        EXPECT_EQ(list.CountItems(), 0);
    }
}

// Both ways of filling the clone info must give the same answer for one bitmap: its area, offset 0
// and its full size.
TEST(BitmapBufferListTest, CloneInfoOfABitmap)
{
    BBitmap bitmap(BRect(0, 0, 99, 9), B_RGB32);
    ASSERT_TRUE(bitmap.IsValid());
    buffer_clone_info second;
    ASSERT_EQ(BitmapBufferList::PrepBufferCloneInfo2(second, &bitmap), B_OK);
    buffer_clone_info first;
    ASSERT_EQ(BitmapBufferList::PrepBufferCloneInfo1(first, &bitmap), B_OK);
    for (const buffer_clone_info& info : {first, second}) {
        EXPECT_EQ(info.buffer, 0);
        EXPECT_EQ(info.area, bitmap.Area());
        EXPECT_EQ(info.offset, 0u);
        // 100 by 10 pixels of 4 bytes make 4000; the bounds 99 and 9 are inclusive.
        EXPECT_EQ(info.size, 4000u);
        EXPECT_EQ(info.flags, 0);
    }
    // Right and bottom edges of -1 describe a rectangle without any pixels, so the bitmap has no
    // memory to clone.
    BBitmap invalid(BRect(0, 0, -1, -1), B_RGB32);
    EXPECT_EQ(BitmapBufferList::PrepBufferCloneInfo1(first, &invalid), B_ERROR);
}

// One thread adds and removes groups of 5 while the main thread looks up the 3 display buffers.
// Those 3 stay in the list throughout, so a failed or wrong lookup could only come from the
// changes going on around them.
TEST(BitmapBufferListTest, LookupsAreSafeWhileTheOtherNodeChangesTheList)
{
    BitmapBufferList list;
    BBufferGroup* display = nullptr;
    ASSERT_EQ(list.CreateBufferGroup(Raw(32, 16, B_RGB32), 3, &display), B_OK);
    std::vector<BBuffer*> shown = Buffers(display);
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (int32 i = 0; i < 50; i++) {
            BBufferGroup* capture = nullptr;
            // Deletes only what was really created, since a failed creation leaves the pointer
            // null.
            if (list.CreateBufferGroup(Raw(32, 16, B_RGB16), 5, &capture) == B_OK)
                list.DeleteBufferGroup(capture);
        }
        done.store(true);
    });
    int32 misses = 0;
    while (!done.load()) {
        for (BBuffer* buffer : shown) {
            BBitmap* bitmap = list.BitmapForBufferID(buffer->ID());
            // A lookup that lands on another buffer's record counts as a miss too, because then
            // the memory addresses differ.
            if (bitmap == nullptr || bitmap->Bits() != buffer->Data())
                misses++;
        }
    }
    // The thread uses the list by reference and has to end before the list does. The count needs
    // no lock, as only the main thread touches it.
    changer.join();
    EXPECT_EQ(misses, 0);
    EXPECT_EQ(list.DeleteBufferGroup(display), B_OK);
}

}  // namespace
