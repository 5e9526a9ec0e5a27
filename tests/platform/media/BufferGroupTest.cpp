/*
 * Checks how a buffer group lends out its buffers, takes them back and behaves when it is
 * destroyed. A buffer goes out through RequestBuffer and returns through Recycle, possibly from
 * another thread, which wakes a waiting request. A failed request returns null and leaves its
 * reason in RequestError. Deleting a group waits a limited time for buffers still out, so the
 * tests recycle theirs first unless that wait is what they measure.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"

namespace {

TEST(BufferGroupTest, RequestWithTimeOutGivesNoBufferWhileAllAreOut)
{
    BBufferGroup group(1024, 2);
    ASSERT_EQ(group.InitCheck(), B_OK);
    BBuffer* a = group.RequestBuffer(1024, 0);
    // A smaller request is served from the same 1024-byte buffers, so this takes the second and
    // last one.
    BBuffer* b = group.RequestBuffer(512, 10000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->SizeUsed(), 512u) << "the header starts with the size asked for";
    EXPECT_EQ(group.RequestBuffer(1024, 20000), nullptr);
    EXPECT_EQ(group.RequestError(), B_TIMED_OUT);
    EXPECT_EQ(group.RequestBuffer(1024, 0), nullptr);
    EXPECT_EQ(group.RequestError(), B_WOULD_BLOCK);
    // Size comes before availability: even with both buffers out, a request that could never be
    // met is not reported as B_WOULD_BLOCK.
    EXPECT_EQ(group.RequestBuffer(4096, 0), nullptr);
    EXPECT_EQ(group.RequestError(), B_MEDIA_BAD_BUFFER) << "no buffer is that large";
    a->Recycle();
    a->Recycle();  // twice is ignored
    // One and not two: b is still out, and the second Recycle of a was not counted.
    EXPECT_EQ(group.CountFreeBuffers(), 1);
    EXPECT_EQ(group.RequestBuffer(1024, 0), a);
    a->Recycle();
    b->Recycle();
}

TEST(BufferGroupTest, RecycleFromAnotherThreadWakesAWaitingRequest)
{
    BBufferGroup group(64, 1);
    BBuffer* held = group.RequestBuffer(64, 0);
    ASSERT_NE(held, nullptr);
    std::thread giver([held] {
        snooze(20000);
        held->Recycle();
    });
    // Allows ten seconds for a buffer that comes back after about 20 milliseconds, so a slow
    // machine does not fail the test.
    BBuffer* again = group.RequestBuffer(64, 10000000);
    giver.join();
    EXPECT_EQ(again, held);
    again->Recycle();
}

TEST(BufferGroupTest, AddBufferFromCloneInfoOverAnArea)
{
    void* address = nullptr;
    area_id area = create_area("test", &address, B_ANY_ADDRESS, 2 * B_PAGE_SIZE, B_NO_LOCK,
                               B_READ_AREA | B_WRITE_AREA);
    ASSERT_GE(area, 0);
    {
        // The inner scope ends the group, and with it the buffer lying in the area, before the
        // area is deleted.
        BBufferGroup group;
        EXPECT_EQ(group.InitCheck(), B_OK);
        buffer_clone_info info;
        info.area = area;
        info.offset = 100;
        info.size = 1000;
        BBuffer* buffer = nullptr;
        ASSERT_EQ(group.AddBuffer(info, &buffer), B_OK);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->Data(), static_cast<uint8*>(address) + 100);
        EXPECT_EQ(buffer->Size(), 1000u);
        EXPECT_EQ(BBuffer::Find(buffer->ID()), buffer);

        // In turn: no such area, an empty buffer, an end one byte past the area, a start beyond
        // it, and a buffer id already filled in.
        struct Bad {
            area_id area;
            size_t offset;
            size_t size;
            media_buffer_id buffer;
        } bad[] = {
            {-1, 0, 100, 0},
            {area, 0, 0, 0},
            {area, 2 * B_PAGE_SIZE - 10, 11, 0},
            {area, 3 * B_PAGE_SIZE, 1, 0},
            {area, 0, 10, 5},
        };
        for (const Bad& b : bad) {
            buffer_clone_info wrong;
            wrong.area = b.area;
            wrong.offset = b.offset;
            wrong.size = b.size;
            wrong.buffer = b.buffer;
            // A non-null start value, never dereferenced, shows that a failed AddBuffer sets the
            // pointer to null itself.
            BBuffer* none = reinterpret_cast<BBuffer*>(1);
            EXPECT_EQ(group.AddBuffer(wrong, &none), B_BAD_VALUE);
            EXPECT_EQ(none, nullptr);
        }
        int32 count = 0;
        ASSERT_EQ(group.CountBuffers(&count), B_OK);
        EXPECT_EQ(count, 1);
    }
    delete_area(area);
}

TEST(BufferGroupTest, BufferIdsAreUniqueAcrossGroups)
{
    BBufferGroup first(128, 3);
    BBufferGroup second(128, 4);
    // A set drops duplicates, so seven entries from groups of three and four mean that no id
    // occurs twice.
    std::set<media_buffer_id> ids;
    for (BBufferGroup* group : {&first, &second}) {
        int32 count = 0;
        ASSERT_EQ(group->CountBuffers(&count), B_OK);
        std::vector<BBuffer*> list(static_cast<size_t>(count));
        ASSERT_EQ(group->GetBufferList(count, list.data()), B_OK);
        for (BBuffer* buffer : list) {
            EXPECT_GT(buffer->ID(), 0);
            ids.insert(buffer->ID());
            EXPECT_EQ(area_for(buffer->Data()), buffer->Area());
        }
    }
    EXPECT_EQ(ids.size(), 7u);
}

TEST(BufferGroupTest, BufferStillOutWhenItsGroupGoesCanBeRecycledLater)
{
    auto* group = new BBufferGroup(64, 2);
    BBuffer* out = group->RequestBuffer(64, 0);
    ASSERT_NE(out, nullptr);
    // Saved now, because out no longer exists when the lookup at the end is made.
    media_buffer_id id = out->ID();
    std::thread late([out] {
        // Sleeps 0.2 seconds longer than the group's destructor waits, so Recycle comes after it
        // has given up.
        snooze(BBufferGroup::kReclaimTimeout + 200000);
        out->Recycle();  // its group is gone by now: the buffer is simply destroyed
    });
    delete group;  // waits for the buffer, gives up after the reclaim time-out
    late.join();
    EXPECT_EQ(BBuffer::Find(id), nullptr);
}

TEST(BufferGroupTest, DeletingAGroupWaitsForABufferThatComesBack)
{
    auto* group = new BBufferGroup(64, 1);
    BBuffer* out = group->RequestBuffer(64, 0);
    ASSERT_NE(out, nullptr);
    std::atomic<bool> recycled{false};
    std::thread soon([&] {
        snooze(20000);
        // Set before Recycle: the delete may return as soon as the buffer is back, and the flag
        // has to be visible by then.
        recycled.store(true);
        out->Recycle();
    });
    delete group;
    EXPECT_TRUE(recycled.load()) << "the group was deleted before its buffer came back";
    soon.join();
}

}  // namespace
