/*
 * Exercises the kernel-style calls for ports, semaphores, threads and areas, mostly the ports, by
 * making a real object, driving it and comparing the returned codes. Port messages carry a number
 * as their code and contents derived from a number, so a lost, swapped or cut message shows up as
 * a mismatch. Tests with a second thread store its result, join it and only then compare; where
 * the thread may or may not be waiting yet, both orders must give the same result. Reads and
 * writes that could hang on a lost message are mostly bounded by Watchdog::kTimeout.
 * ReadPortMessage is held to the same results as read_port_etc.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/OS.h"
#include "platform/kernel/ReadPortMessage.h"
#include "tests/support/Watchdog.h"

TEST(Ports, FifoWithCapacityAndTimeouts)
{
    // Two slots, so the two writes below fill the port exactly and the third finds it full.
    port_id port = create_port(2, "test");
    ASSERT_GT(port, 0);
    EXPECT_EQ(write_port(port, 1, "a", 1), B_OK);
    EXPECT_EQ(write_port(port, 2, "bc", 2), B_OK);
    // Full: a write that may not wait fails instead of blocking.
    EXPECT_EQ(write_port_etc(port, 3, "d", 1, B_RELATIVE_TIMEOUT, 0), B_WOULD_BLOCK);
    EXPECT_EQ(port_count(port), 2);

    int32 code;
    char buffer[8] = {};
    // Asking for the size only looks at the oldest message: the read after it still gets that
    // message, one byte long.
    EXPECT_EQ(port_buffer_size(port), 1);
    EXPECT_EQ(read_port(port, &code, buffer, sizeof(buffer)), 1);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(read_port(port, &code, buffer, sizeof(buffer)), 2);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(memcmp(buffer, "bc", 2), 0);
    // The port is empty by now. A wait that was allowed but ran out gives B_TIMED_OUT, while a
    // zero time-out, as in the write above, gives B_WOULD_BLOCK.
    EXPECT_EQ(read_port_etc(port, &code, buffer, sizeof(buffer), B_RELATIVE_TIMEOUT, 1000),
              B_TIMED_OUT);
    EXPECT_EQ(delete_port(port), B_OK);
    EXPECT_EQ(write_port(port, 1, "a", 1), B_BAD_PORT_ID);
}

TEST(Ports, BlockedWriterAndReaderWake)
{
    port_id port = create_port(1, "test");
    // Fills the only slot, so the writer's message cannot enter until the first read has taken
    // this one. That fixes the order of codes 1 and 2 however late the writer starts.
    ASSERT_EQ(write_port(port, 1, nullptr, 0), B_OK);
    // Starts at 1, which is not B_OK, so the check after the join passes only if the thread stored
    // what write_port returned.
    std::atomic<status_t> writeResult{1};
    std::thread writer([&] { writeResult = write_port(port, 2, nullptr, 0); });
    int32 code;
    // Taking one message lets the blocked writer in.
    ASSERT_EQ(read_port(port, &code, nullptr, 0), 0);
    EXPECT_EQ(code, 1);
    // Waits for the writer if its message is not in yet.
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
    // Closing refuses new messages at once, although three of the four slots are free.
    EXPECT_EQ(write_port(port, 8, nullptr, 0), B_BAD_PORT_ID);
    int32 code;
    EXPECT_EQ(read_port(port, &code, nullptr, 0), 0);
    EXPECT_EQ(code, 7);
    // Once the queued message is taken, the closed port fails the read instead of blocking for a
    // message that can no longer come.
    EXPECT_EQ(read_port(port, &code, nullptr, 0), B_BAD_PORT_ID);
    delete_port(port);
}

namespace {

// The bytes of message number n: its size and contents both depend on n.
std::vector<uint8> MessageBytes(int32 n)
{
    // Sizes repeat every eight numbers and n must not be negative, as it picks the index. Message
    // 3 has 5000 bytes starting with 93; message 10 has 128 bytes starting with 54, since 310
    // wraps at 256. Messages 2 and 5 are both 128 bytes long but start with 62 and 155, so mixing
    // them up is still noticed.
    static const size_t sizes[] = {0, 1, 128, 5000, 37, 128, 9000, 3};
    std::vector<uint8> bytes(sizes[n % 8]);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<uint8>(n * 31 + i);
    return bytes;
}

// Reads one message whole, failing on a lost one instead of hanging.
std::vector<uint8> ReadWhole(port_id port, int32* code)
{
    // The size is asked for first and the message taken by a second call, so the calling thread
    // must be the port's only reader: another one could take the message in between.
    ssize_t size = port_buffer_size_etc(port, B_RELATIVE_TIMEOUT, Watchdog::kTimeout);
    EXPECT_GE(size, 0);
    // An error code is negative and must not be cast to a size. The buffer then stays empty, and
    // the read below is expected to fail with the same code.
    std::vector<uint8> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    EXPECT_EQ(read_port_etc(port, code, bytes.data(), bytes.size(), B_RELATIVE_TIMEOUT,
                            Watchdog::kTimeout),
              size);
    return bytes;
}

}  // namespace

// Messages of every size, through ports that fill, drain and wrap around many times, and
// through more ports than a thread keeps at hand: each arrives whole, in order, at its port.
TEST(Ports, EveryMessageArrivesWholeInOrderAtItsPort)
{
    constexpr int32 kPorts = 7;
    constexpr int32 kCapacity = 5;
    port_id ports[kPorts];
    for (port_id& port : ports)
        port = create_port(kCapacity, "test");
    // Messages written to and read from each port so far. Their difference is what the port should
    // hold, and read[p] is the code expected next.
    int32 written[kPorts] = {};
    int32 read[kPorts] = {};
    for (int32 round = 0; round < 60; round++) {
        // Write a few to each port (up to full), then read some back: heads keep moving.
        for (int32 p = 0; p < kPorts; p++) {
            // Between one and five messages are due, but only while there is room, as the write
            // may not wait. Port 0 gets one in round 0 and two in round 1; in round 3 its four
            // join the one left over and fill it.
            for (int32 i = 0; i < 1 + (round + p) % kCapacity && port_count(ports[p]) < kCapacity;
                 i++) {
                int32 n = written[p]++;
                // The code is only the count for this port, so the ports share the same codes.
                // Adding p to the number makes the bytes differ: message 4 is 37 bytes long on
                // port 0 and 128 on port 1. A message delivered to the wrong port is caught by its
                // contents.
                std::vector<uint8> bytes = MessageBytes(n + p);
                ASSERT_EQ(write_port_etc(ports[p], n, bytes.data(), bytes.size(),
                                         B_RELATIVE_TIMEOUT, 0),
                          B_OK);
            }
        }
        for (int32 p = 0; p < kPorts; p++) {
            // The step of three makes reads run out of pace with writes, so ports are left at
            // varying fill levels. In round 2, port 0 gets three messages and gives back two. The
            // second condition stops at an empty port, where ReadWhole would wait and fail.
            for (int32 i = 0; i < 1 + (round * 3 + p) % kCapacity && read[p] < written[p]; i++) {
                int32 code = -1;
                std::vector<uint8> bytes = ReadWhole(ports[p], &code);
                ASSERT_EQ(code, read[p]) << "port " << p;
                ASSERT_EQ(bytes, MessageBytes(read[p] + p)) << "port " << p << " message " << code;
                read[p]++;
            }
        }
    }
    // A short buffer takes the start of the message and drops the rest.
    uint8 bytes[5000];
    memset(bytes, 0xab, sizeof(bytes));
    // This write has no time limit but finds a free slot: in each round the loop above reads at
    // least one message from a port that holds any, so at most four of the five slots are taken.
    ASSERT_EQ(write_port(ports[0], 9, bytes, sizeof(bytes)), B_OK);
    // Removes the older messages until only the one with code 9 is left.
    while (port_count(ports[0]) > 1) {
        int32 code;
        ReadWhole(ports[0], &code);
    }
    uint8 start[4] = {};
    int32 code = 0;
    // The result is the number of bytes copied, 4, not the 5000 that were sent.
    EXPECT_EQ(read_port(ports[0], &code, start, sizeof(start)), 4);
    EXPECT_EQ(code, 9);
    EXPECT_EQ(start[3], 0xab);
    // The other 4996 bytes went with the message; they do not stay behind for a next read.
    EXPECT_EQ(port_count(ports[0]), 0);
    for (port_id port : ports)
        EXPECT_EQ(delete_port(port), B_OK);
}

// A deleted port is gone for every call, whether the calling thread used it before or not.
TEST(Ports, DeletedPortIsGoneForThreadsThatUsedItAndThoseThatDidNot)
{
    // Each entry wraps one call, and the results are widened to int64 so that a single comparison
    // with B_BAD_PORT_ID serves for all of them. Those that could wait are given a zero time-out
    // or, like write_port, find room if the port is alive.
    struct Call {
        const char* name;
        std::function<int64(port_id)> call;
    } calls[] = {
        {"write_port", [](port_id p) { return write_port(p, 1, "a", 1); }},
        {"write_port_etc", [](port_id p) {
             return write_port_etc(p, 1, "a", 1, B_RELATIVE_TIMEOUT, 0);
         }},
        {"read_port_etc", [](port_id p) {
             int32 code;
             char c;
             return static_cast<int64>(read_port_etc(p, &code, &c, 1, B_RELATIVE_TIMEOUT, 0));
         }},
        {"port_buffer_size_etc", [](port_id p) {
             return static_cast<int64>(port_buffer_size_etc(p, B_RELATIVE_TIMEOUT, 0));
         }},
        {"port_count", [](port_id p) { return static_cast<int64>(port_count(p)); }},
        {"port_capacity", [](port_id p) { return static_cast<int64>(port_capacity(p)); }},
        {"close_port", [](port_id p) { return static_cast<int64>(close_port(p)); }},
    };
    for (const Call& c : calls) {
        for (bool usedBefore : {true, false}) {
            port_id port = create_port(3, "test");
            // One message in three slots means that both a read and a write would succeed on the
            // live port, so a failure below can only come from the deletion.
            ASSERT_EQ(write_port(port, 1, "x", 1), B_OK);
            // The two flags force the order: the other thread uses the port if it is meant to,
            // this thread deletes it, and only then does the other thread make the tested call.
            std::atomic<bool> ready{false};
            std::atomic<bool> deleted{false};
            // Needs no atomic: it is written before the thread ends and read after the join.
            int64 result = 0;
            std::thread other([&] {
                if (usedBefore) {
                    // Makes this thread use the port while it lives, so anything kept per thread
                    // about the port has to be noticed as stale later.
                    EXPECT_EQ(port_count(port), 1);
                }
                ready.store(true);
                while (!deleted.load())
                    std::this_thread::yield();
                result = c.call(port);
            });
            while (!ready.load())
                std::this_thread::yield();
            // Does not leave the test on failure: the other thread would spin on the flag for
            // good, and destroying an unjoined std::thread ends the program.
            EXPECT_EQ(delete_port(port), B_OK);
            deleted.store(true);
            other.join();
            EXPECT_EQ(result, B_BAD_PORT_ID) << c.name << (usedBefore ? " (used before)" : "");
            EXPECT_EQ(c.call(port), B_BAD_PORT_ID) << c.name << " on the deleting thread";
            // Deleting twice is reported as an error like any other use of the dead port.
            EXPECT_EQ(delete_port(port), B_BAD_PORT_ID);
        }
    }
}

// One thread streams numbered messages through a small port to another, which reads them in
// order; a full port holds the writer, an empty one the reader.
TEST(Ports, StreamBetweenTwoThreadsKeepsOrder)
{
    // With only four slots for 20000 messages, the slots are reused thousands of times and either
    // side may have to wait for the other.
    constexpr int32 kMessages = 20000;
    port_id port = create_port(4, "stream");
    std::thread writer([&] {
        for (int32 n = 0; n < kMessages; n++) {
            uint8 record[128];
            // The whole record holds the low byte of its number: message 300 is filled with 44.
            memset(record, n & 0xff, sizeof(record));
            if (write_port_etc(port, n, record, sizeof(record), B_RELATIVE_TIMEOUT,
                               Watchdog::kTimeout) != B_OK) {
                // Records the failure without throwing or returning, so the thread has to leave by
                // itself; the reader then fails on its own time-out instead of hanging.
                ADD_FAILURE() << "write " << n;
                return;
            }
        }
    });
    int32 next = 0;
    for (; next < kMessages; next++) {
        int32 code = -1;
        uint8 record[128];
        ssize_t size = read_port_etc(port, &code, record, sizeof(record), B_RELATIVE_TIMEOUT,
                                     Watchdog::kTimeout);
        ASSERT_EQ(size, 128) << "message " << next;
        ASSERT_EQ(code, next);
        // Looking at the last byte shows that the copy reached the end of the record and came from
        // this message.
        ASSERT_EQ(record[127], next & 0xff);
    }
    writer.join();
    EXPECT_EQ(port_count(port), 0);
    delete_port(port);
}

// A writer held by a full port gets in when a slot frees, fails when the port is closed or
// deleted, and times out as asked, leaving the port as it was.
TEST(Ports, WriterHeldByAFullPortGetsInFailsOrTimesOut)
{
    // What the test does to the full port after starting the writer. With Nothing, the writer has
    // to come back on its own time-out.
    enum class Then { Read, Close, Delete, Nothing };
    // With flags 0 the time-out does not count and only the action ends the wait. A relative zero
    // gives B_WOULD_BLOCK, but an absolute time already past gives B_TIMED_OUT. INT64_MAX - 1
    // would overflow if simply added to the current time, and must act as a very long wait instead
    // of an expired one.
    struct Case {
        const char* name;
        uint32 flags;
        bigtime_t timeout;  // relative to now for B_ABSOLUTE_TIMEOUT
        Then then;
        status_t expected;
    } cases[] = {
        {"a slot frees", 0, 0, Then::Read, B_OK},
        {"a slot frees before the time-out", B_RELATIVE_TIMEOUT, Watchdog::kTimeout, Then::Read,
         B_OK},
        {"closed", 0, 0, Then::Close, B_BAD_PORT_ID},
        {"deleted", 0, 0, Then::Delete, B_BAD_PORT_ID},
        {"deleted before the time-out", B_ABSOLUTE_TIMEOUT, Watchdog::kTimeout, Then::Delete,
         B_BAD_PORT_ID},
        {"no wait", B_RELATIVE_TIMEOUT, 0, Then::Nothing, B_WOULD_BLOCK},
        {"a wait shorter than a moment", B_RELATIVE_TIMEOUT, 3, Then::Nothing, B_TIMED_OUT},
        {"a short wait", B_RELATIVE_TIMEOUT, 3000, Then::Nothing, B_TIMED_OUT},
        {"until soon", B_ABSOLUTE_TIMEOUT, 3000, Then::Nothing, B_TIMED_OUT},
        {"until a time past", B_ABSOLUTE_TIMEOUT, -1000, Then::Nothing, B_TIMED_OUT},
        {"a wait too long to add to now", B_RELATIVE_TIMEOUT, INT64_MAX - 1, Then::Read, B_OK},
    };
    for (const Case& c : cases) {
        port_id port = create_port(2, "test");
        ASSERT_EQ(write_port(port, 1, "a", 1), B_OK);
        ASSERT_EQ(write_port(port, 2, "b", 1), B_OK);
        // The absolute deadline is worked out just before the call, as a fixed time in the table
        // would depend on when the case runs.
        bigtime_t timeout =
            (c.flags & B_ABSOLUTE_TIMEOUT) != 0 ? system_time() + c.timeout : c.timeout;
        std::atomic<status_t> result{1};
        std::thread writer(
            [&] { result = write_port_etc(port, 3, "c", 1, c.flags, timeout); });
        int32 code = -1;
        char byte = 0;
        // May run before the writer has reached the port. It then finds a free slot or a closed or
        // deleted port straight away, with the same result as if it had been woken.
        switch (c.then) {
            case Then::Read:
                // Takes message 1 and so frees one slot, leaving message 2 ahead of the writer's
                // message 3.
                EXPECT_EQ(read_port(port, &code, &byte, 1), 1) << c.name;
                break;
            case Then::Close:
                close_port(port);
                break;
            case Then::Delete:
                delete_port(port);
                break;
            case Then::Nothing:
                break;
        }
        writer.join();
        EXPECT_EQ(result.load(), c.expected) << c.name;
        if (c.then == Then::Read) {
            // The written message is last, after the one left.
            EXPECT_EQ(read_port(port, &code, &byte, 1), 1) << c.name;
            EXPECT_EQ(code, 2) << c.name;
            EXPECT_EQ(read_port(port, &code, &byte, 1), 1) << c.name;
            EXPECT_EQ(code, 3) << c.name;
        } else if (c.then == Then::Nothing) {
            // A write that timed out must not have left its message behind or taken a slot.
            EXPECT_EQ(port_count(port), 2) << c.name;
        }
        // In the Delete case the port is already gone and this call merely fails, so its result is
        // not looked at.
        delete_port(port);
    }
}

// ReadPortMessage takes each message whole, however its buffer starts out: the buffer grows
// to fit a bigger message and keeps its size for a smaller one.
TEST(Ports, ReadPortMessageTakesEachMessageWholeIntoABufferThatGrows)
{
    // The buffer may end up longer than the message, so only the returned size tells how many
    // bytes are valid: 16 bytes grow to 5000 for message 3, while 9000 stay 9000 for message 4
    // with its 37.
    struct Case {
        const char* name;
        size_t bufferSize;
        int32 message;  // MessageBytes(message) is sent
    } cases[] = {
        {"empty message, empty buffer", 0, 0},
        {"one event into an empty buffer", 0, 2},
        {"bigger than the buffer", 16, 3},
        {"bigger than a port keeps for reuse", 0, 6},
        {"smaller than the buffer", 9000, 4},
        {"exactly the buffer", 128, 5},
    };
    port_id port = create_port(2, "test");
    for (const Case& c : cases) {
        std::vector<uint8> sent = MessageBytes(c.message);
        ASSERT_EQ(write_port(port, c.message, sent.data(), sent.size()), B_OK) << c.name;
        // The filler makes bytes that were not overwritten visible in the comparison below.
        std::vector<uint8> buffer(c.bufferSize, 0xee);
        int32 code = -1;
        ASSERT_EQ(ReadPortMessage(port, &code, buffer, B_RELATIVE_TIMEOUT, Watchdog::kTimeout),
                  static_cast<ssize_t>(sent.size()))
            << c.name;
        EXPECT_EQ(code, c.message) << c.name;
        EXPECT_EQ(buffer.size(), std::max(c.bufferSize, sent.size())) << c.name;
        // Compares the message's length only; what follows it in a larger buffer is left over.
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), buffer.begin())) << c.name;
        EXPECT_EQ(port_count(port), 0) << c.name;
    }
    // One buffer through a stream of mixed sizes, read in turn with read_port_etc: no message
    // is skipped or mixed with the one before.
    std::vector<uint8> buffer;
    for (int32 n = 0; n < 40; n++) {
        std::vector<uint8> sent = MessageBytes(n);
        ASSERT_EQ(write_port(port, n, sent.data(), sent.size()), B_OK);
        int32 code = -1;
        // Messages 2, 5, 8 and so on are taken by the other route, so whatever one route does must
        // leave the port in order for the other.
        if (n % 3 == 2) {
            EXPECT_EQ(ReadWhole(port, &code), sent) << "message " << n;
        } else {
            // Flags 0 set no time limit, but the message was queued by the write above, so there
            // is nothing to wait for.
            ssize_t size = ReadPortMessage(port, &code, buffer, 0, 0);
            ASSERT_EQ(size, static_cast<ssize_t>(sent.size())) << "message " << n;
            EXPECT_TRUE(std::equal(sent.begin(), sent.end(), buffer.begin())) << "message " << n;
        }
        EXPECT_EQ(code, n);
    }
    delete_port(port);
}

// Where there is nothing to take, ReadPortMessage fails as read_port_etc does and leaves its
// buffer alone; a closed port still gives what it holds.
TEST(Ports, ReadPortMessageWaitsAndFailsAsReadPortEtcDoes)
{
    enum class State { Empty, Closed, Deleted };
    // The closed and deleted cases set no time limit and must still return at once. In the last
    // case the null code pointer is reported before the port's emptiness, which would have given
    // B_WOULD_BLOCK.
    struct Case {
        const char* name;
        State state;
        uint32 flags;
        bigtime_t timeout;  // relative to now for B_ABSOLUTE_TIMEOUT
        bool nullCode;
        ssize_t expected;
    } cases[] = {
        {"empty, no wait", State::Empty, B_RELATIVE_TIMEOUT, 0, false, B_WOULD_BLOCK},
        {"empty, short wait", State::Empty, B_RELATIVE_TIMEOUT, 2000, false, B_TIMED_OUT},
        {"empty, until soon", State::Empty, B_ABSOLUTE_TIMEOUT, 2000, false, B_TIMED_OUT},
        {"empty, until a time past", State::Empty, B_ABSOLUTE_TIMEOUT, -1000, false, B_TIMED_OUT},
        {"closed and drained", State::Closed, 0, 0, false, B_BAD_PORT_ID},
        {"deleted", State::Deleted, 0, 0, false, B_BAD_PORT_ID},
        {"no code to fill", State::Empty, B_RELATIVE_TIMEOUT, 0, true, B_BAD_VALUE},
    };
    for (const Case& c : cases) {
        port_id port = create_port(2, "test");
        if (c.state == State::Closed)
            close_port(port);
        if (c.state == State::Deleted)
            delete_port(port);
        bigtime_t timeout =
            (c.flags & B_ABSOLUTE_TIMEOUT) != 0 ? system_time() + c.timeout : c.timeout;
        std::vector<uint8> buffer(3, 0xee);
        // A recognisable value that has to survive, as a failed read must not store a code.
        int32 code = 5;
        int32* codeArgument = c.nullCode ? nullptr : &code;
        EXPECT_EQ(ReadPortMessage(port, codeArgument, buffer, c.flags, timeout), c.expected)
            << c.name;
        EXPECT_EQ(buffer, std::vector<uint8>(3, 0xee)) << c.name;
        EXPECT_EQ(code, 5) << c.name;
        // The first call may have used up its absolute deadline. Without a new one, read_port_etc
        // would start with a time already past and never be seen waiting.
        timeout = (c.flags & B_ABSOLUTE_TIMEOUT) != 0 ? system_time() + c.timeout : c.timeout;
        char byte;
        EXPECT_EQ(read_port_etc(port, codeArgument, &byte, 1, c.flags, timeout), c.expected)
            << c.name << " (read_port_etc)";
        delete_port(port);
    }

    // With a message queued before the close, the first call still delivers it and only the second
    // one fails.
    port_id port = create_port(2, "test");
    ASSERT_EQ(write_port(port, 7, "ab", 2), B_OK);
    close_port(port);
    std::vector<uint8> buffer;
    int32 code = -1;
    EXPECT_EQ(ReadPortMessage(port, &code, buffer, 0, 0), 2);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(ReadPortMessage(port, &code, buffer, 0, 0), B_BAD_PORT_ID);
    delete_port(port);
}

// A reader waiting in ReadPortMessage wakes for a message, a close or a delete.
TEST(Ports, ReadPortMessageWaitingWakesForAMessageACloseOrADelete)
{
    // The expected value is the message size or an error. Errors are negative, so a positive value
    // below marks the one case in which code and buffer were filled.
    struct Case {
        const char* name;
        std::function<void(port_id)> act;
        ssize_t expected;
    } cases[] = {
        {"a message", [](port_id p) { write_port(p, 3, "xyz", 3); }, 3},
        {"a close", [](port_id p) { close_port(p); }, B_BAD_PORT_ID},
        {"a delete", [](port_id p) { delete_port(p); }, B_BAD_PORT_ID},
    };
    for (const Case& c : cases) {
        port_id port = create_port(1, "test");
        std::atomic<ssize_t> result{1};
        // Both buffer and code are written by the reader thread and looked at here only after the
        // join.
        std::vector<uint8> buffer;
        int32 code = -1;
        std::thread reader([&] {
            result = ReadPortMessage(port, &code, buffer, B_RELATIVE_TIMEOUT, Watchdog::kTimeout);
        });
        // Whether the reader waits already or not yet, it ends the same way.
        c.act(port);
        reader.join();
        EXPECT_EQ(result.load(), c.expected) << c.name;
        if (c.expected > 0) {
            EXPECT_EQ(code, 3);
            EXPECT_EQ(memcmp(buffer.data(), "xyz", 3), 0);
        }
        delete_port(port);
    }
}

TEST(Ports, FoundByNameWhileTheyLive)
{
    port_id port = create_port(4, "a port to find by name");
    ASSERT_GT(port, 0);
    EXPECT_EQ(find_port("a port to find by name"), port);
    EXPECT_EQ(find_port("no port has this name"), B_NAME_NOT_FOUND);
    // A null name is a bad argument, told apart from a name that nobody uses.
    EXPECT_EQ(find_port(nullptr), B_BAD_VALUE);
    ASSERT_EQ(delete_port(port), B_OK);
    // Deleting the port frees its name as well, so a lookup cannot hand out a dead id.
    EXPECT_EQ(find_port("a port to find by name"), B_NAME_NOT_FOUND);
}

TEST(Semaphores, CountsAndTimesOut)
{
    sem_id sem = create_sem(1, "Hunk.Lock");
    ASSERT_GT(sem, 0);
    EXPECT_EQ(acquire_sem(sem), B_OK);
    // The one unit is taken, so this waits and times out. It must not leave a claim on the
    // semaphore: the release of two below has to bring the count to exactly 2.
    EXPECT_EQ(acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 1000), B_TIMED_OUT);
    EXPECT_EQ(release_sem_etc(sem, 2, 0), B_OK);
    int32 count;
    EXPECT_EQ(get_sem_count(sem, &count), B_OK);
    EXPECT_EQ(count, 2);
    // Takes both units in one call, which leaves zero and makes the waiter below block.
    EXPECT_EQ(acquire_sem_etc(sem, 2, 0, 0), B_OK);

    std::atomic<status_t> waited{1};
    std::thread waiter([&] { waited = acquire_sem(sem); });
    // Ends the acquire with an error whether the waiter is already blocked or only about to call.
    delete_sem(sem);
    waiter.join();
    EXPECT_EQ(waited.load(), B_BAD_SEM_ID);
}

namespace {

// Copies the name the running thread sees for itself into data, which must have room for
// B_OS_NAME_LENGTH characters and stay valid until the thread ends.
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
    // The new thread does not run until it is resumed, so its priority can be read below without a
    // race against its end.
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
    // The first wait collected the exit value and with it the thread; its id is no longer known.
    EXPECT_EQ(wait_for_thread(thread, &exitValue), B_BAD_THREAD_ID);
}

TEST(Areas, AddressesMapBackToTheirArea)
{
    void* address = nullptr;
    area_id area = create_area("bits", &address, B_ANY_ADDRESS, 3 * B_PAGE_SIZE, B_NO_LOCK,
                               B_READ_AREA | B_WRITE_AREA);
    ASSERT_GT(area, 0);
    uint8* bytes = static_cast<uint8*>(address);
    // Writing the first and last byte shows that all three pages' range is mapped and writable at
    // both ends.
    bytes[0] = 1;
    bytes[3 * B_PAGE_SIZE - 1] = 2;
    EXPECT_EQ(area_for(bytes), area);
    EXPECT_EQ(area_for(bytes + 3 * B_PAGE_SIZE - 1), area);
    // The end is exclusive: the address just after the last byte is not in the area.
    EXPECT_LT(area_for(bytes + 3 * B_PAGE_SIZE), 0);
    int local;
    // Memory that did not come from create_area, such as the stack, belongs to no area.
    EXPECT_LT(area_for(&local), 0);
    area_info info;
    ASSERT_EQ(get_area_info(area, &info), B_OK);
    EXPECT_EQ(info.address, address);
    EXPECT_EQ(info.size, static_cast<size_t>(3 * B_PAGE_SIZE));
    EXPECT_STREQ(info.name, "bits");
    EXPECT_EQ(delete_area(area), B_OK);
    // Only the address is looked up here; the memory behind it is gone and must not be touched.
    EXPECT_LT(area_for(bytes), 0);
    // The size has to be a multiple of the page size, and 100 is not rounded up but refused.
    EXPECT_EQ(create_area("odd", &address, B_ANY_ADDRESS, 100, B_NO_LOCK, B_READ_AREA),
              B_BAD_VALUE);
}
