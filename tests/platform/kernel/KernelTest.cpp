#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "platform/kernel/OS.h"

TEST(Ports, FifoWithCapacityAndTimeouts)
{
    port_id port = create_port(2, "test");
    ASSERT_GT(port, 0);
    EXPECT_EQ(write_port(port, 1, "a", 1), B_OK);
    EXPECT_EQ(write_port(port, 2, "bc", 2), B_OK);
    // Full: a write that may not wait fails instead of blocking.
    EXPECT_EQ(write_port_etc(port, 3, "d", 1, B_RELATIVE_TIMEOUT, 0), B_WOULD_BLOCK);
    EXPECT_EQ(port_count(port), 2);

    int32 code;
    char buffer[8] = {};
    EXPECT_EQ(port_buffer_size(port), 1);
    EXPECT_EQ(read_port(port, &code, buffer, sizeof(buffer)), 1);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(read_port(port, &code, buffer, sizeof(buffer)), 2);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(memcmp(buffer, "bc", 2), 0);
    EXPECT_EQ(read_port_etc(port, &code, buffer, sizeof(buffer), B_RELATIVE_TIMEOUT, 1000),
              B_TIMED_OUT);
    EXPECT_EQ(delete_port(port), B_OK);
    EXPECT_EQ(write_port(port, 1, "a", 1), B_BAD_PORT_ID);
}

TEST(Ports, BlockedWriterAndReaderWake)
{
    port_id port = create_port(1, "test");
    ASSERT_EQ(write_port(port, 1, nullptr, 0), B_OK);
    std::atomic<status_t> writeResult{1};
    std::thread writer([&] { writeResult = write_port(port, 2, nullptr, 0); });
    int32 code;
    // Taking one message lets the blocked writer in.
    ASSERT_EQ(read_port(port, &code, nullptr, 0), 0);
    EXPECT_EQ(code, 1);
    ASSERT_EQ(read_port(port, &code, nullptr, 0), 0);
    EXPECT_EQ(code, 2);
    writer.join();
    EXPECT_EQ(writeResult.load(), B_OK);

    // A reader blocked on an empty port learns that it was deleted.
    std::atomic<ssize_t> readResult{1};
    std::thread reader([&] {
        int32 c;
        readResult = read_port(port, &c, nullptr, 0);
    });
    // Whether the reader is already waiting or not, the deletion ends its read the same way.
    delete_port(port);
    reader.join();
    EXPECT_EQ(readResult.load(), B_BAD_PORT_ID);
}

TEST(Ports, ClosedPortKeepsWhatIsQueued)
{
    port_id port = create_port(4, "test");
    write_port(port, 7, nullptr, 0);
    close_port(port);
    EXPECT_EQ(write_port(port, 8, nullptr, 0), B_BAD_PORT_ID);
    int32 code;
    EXPECT_EQ(read_port(port, &code, nullptr, 0), 0);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(read_port(port, &code, nullptr, 0), B_BAD_PORT_ID);
    delete_port(port);
}

TEST(Semaphores, CountsAndTimesOut)
{
    sem_id sem = create_sem(1, "Hunk.Lock");
    ASSERT_GT(sem, 0);
    EXPECT_EQ(acquire_sem(sem), B_OK);
    EXPECT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 1000), B_TIMED_OUT);
    EXPECT_EQ(release_sem_etc(sem, 2, 0), B_OK);
    int32 count;
    EXPECT_EQ(get_sem_count(sem, &count), B_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(acquire_sem_etc(sem, 2, 0, 0), B_OK);

    std::atomic<status_t> waited{1};
    std::thread waiter([&] { waited = acquire_sem(sem); });
    delete_sem(sem);
    waiter.join();
    EXPECT_EQ(waited.load(), B_BAD_SEM_ID);
}

namespace {

status_t Worker(void* data)
{
    thread_info info;
    get_thread_info(find_thread(nullptr), &info);
    strcpy(static_cast<char*>(data), info.name);
    return 42;
}

}  // namespace

TEST(Threads, NameExitValueAndPriority)
{
    char seen[B_OS_NAME_LENGTH] = {};
    thread_id thread = spawn_thread(Worker, "CaptureFilter.WriterLooper", 25, seen);
    ASSERT_GT(thread, 0);
    thread_info info;
    ASSERT_EQ(get_thread_info(thread, &info), B_OK);
    EXPECT_EQ(info.priority, 25);
    ASSERT_EQ(resume_thread(thread), B_OK);
    status_t exitValue = 0;
    ASSERT_EQ(wait_for_thread(thread, &exitValue), B_OK);
    EXPECT_EQ(exitValue, 42);
    EXPECT_STREQ(seen, "CaptureFilter.WriterLooper");
    EXPECT_EQ(wait_for_thread(thread, &exitValue), B_BAD_THREAD_ID);
}

TEST(Areas, AddressesMapBackToTheirArea)
{
    void* address = nullptr;
    area_id area = create_area("bits", &address, B_ANY_ADDRESS, 3 * B_PAGE_SIZE, B_NO_LOCK,
                               B_READ_AREA | B_WRITE_AREA);
    ASSERT_GT(area, 0);
    uint8* bytes = static_cast<uint8*>(address);
    bytes[0] = 1;
    bytes[3 * B_PAGE_SIZE - 1] = 2;
    EXPECT_EQ(area_for(bytes), area);
    EXPECT_EQ(area_for(bytes + 3 * B_PAGE_SIZE - 1), area);
    EXPECT_LT(area_for(bytes + 3 * B_PAGE_SIZE), 0);
    int local;
    EXPECT_LT(area_for(&local), 0);
    area_info info;
    ASSERT_EQ(get_area_info(area, &info), B_OK);
    EXPECT_EQ(info.address, address);
    EXPECT_EQ(info.size, static_cast<size_t>(3 * B_PAGE_SIZE));
    EXPECT_STREQ(info.name, "bits");
    EXPECT_EQ(delete_area(area), B_OK);
    EXPECT_LT(area_for(bytes), 0);
    EXPECT_EQ(create_area("odd", &address, B_ANY_ADDRESS, 100, B_NO_LOCK, B_READ_AREA),
              B_BAD_VALUE);
}
