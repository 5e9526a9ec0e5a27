/*
 * Runs loopers on real threads: messages go out from the test thread or from sender threads, are
 * handled on the looper's own thread and are recorded there, and the test waits for a count before
 * it reads the records. The recorder's mutex and condition variable are separate from the looper's
 * own Lock(), so waiting for messages does not keep them from being handled. A recorder is
 * allocated with new, started with Run() and ended by quitting it; after that its pointer is dead,
 * and only a messenger can still be asked about it.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/app/BApplication.h"
#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"
#include "platform/app/BMessageFilter.h"
#include "platform/app/BMessenger.h"

namespace {

// Counted in microseconds, as WaitFor passes it to std::chrono::microseconds: 10000000 is ten
// seconds.
constexpr bigtime_t kWatchdog = 10000000;  // a lost message fails the test instead of hanging it

// Records what arrives; waits for a count with a watchdog.
class RecordingLooper : public BLooper {
public:
    explicit RecordingLooper(int32 capacity = 200) : BLooper("recorder", B_NORMAL_PRIORITY, capacity)
    {
    }

    // Runs on the looper's thread. It answers first, then records, then wakes the waiters, so a
    // 'rply' seen in the records has already been answered.
    void MessageReceived(BMessage* message) override
    {
        // Counts the calls that are inside this method now. Two overlapping calls would raise it
        // to 2, and maxConcurrent would keep that peak after both have left.
        int inside = ++concurrent;
        maxConcurrent = std::max(maxConcurrent.load(), inside);
        if (message->what == 'rply') {
            BMessage reply('answ');
            // Doubling tells an answer from an echo: 21 comes back as 42.
            reply.AddInt32("value", message->FindInt32("value") * 2);
            message->SendReply(&reply);
        }
        {
            // One guard covers all three records, so codes[i] and values[i] belong to the same
            // message for a reader that holds lock. A message without "value" is recorded as 0.
            std::lock_guard<std::mutex> guard(lock);
            codes.push_back(message->what);
            values.push_back(message->FindInt32("value"));
            replies += message->IsReply() ? 1 : 0;
        }
        // Sent after the guard's scope has ended, so a woken waiter does not run into a mutex that
        // is still held here.
        changed.notify_all();
        --concurrent;
    }

    // True once at least count messages were recorded since construction, false when the watchdog
    // runs out. Nothing is consumed, so a later call must ask for the running total.
    bool WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::microseconds(kWatchdog),
                                [&] { return codes.size() >= count; });
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint32> codes;   // protected by lock
    std::vector<int32> values;   // protected by lock
    int replies = 0;             // protected by lock
    // Atomic because MessageReceived changes these outside lock; taking lock there would itself
    // serialize the calls that are being counted.
    std::atomic<int> concurrent{0};
    std::atomic<int> maxConcurrent{0};
};

// Quit() is called with the looper locked and takes the object with it, so there is no Unlock()
// afterwards and the caller must drop its pointer.
void QuitLooper(BLooper* looper)
{
    looper->Lock();
    looper->Quit();
}

}  // namespace

TEST(Looper, HandsMessagesOverInOrderOneAtATime)
{
    auto* looper = new RecordingLooper(4);  // a small queue: senders block while it is full
    looper->Run();
    constexpr int kPerSender = 200;
    std::vector<std::thread> senders;
    for (int s = 0; s < 3; s++) {
        senders.emplace_back([looper, s] {
            BMessenger messenger(looper);
            for (int i = 0; i < kPerSender; i++) {
                // The code carries the sender: s = 2 sends 'seq0' + 2, and subtracting 'seq0'
                // below gives 2 again.
                BMessage message('seq0' + s);
                message.AddInt32("value", i);
                ASSERT_EQ(messenger.SendMessage(&message), B_OK);
            }
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    // Joined senders have only handed their messages over; the last few may still be queued, so
    // the records are complete only after this wait for 600.
    ASSERT_TRUE(looper->WaitFor(3 * kPerSender));
    {
        std::lock_guard<std::mutex> guard(looper->lock);
        // The three senders may interleave freely, so order is checked for each one alone: next[s]
        // is the value due from sender s. Values 0, 0, 1 from senders 0, 1, 0 pass; 1 before 0
        // from one sender fails.
        int next[3] = {0, 0, 0};
        for (size_t i = 0; i < looper->codes.size(); i++) {
            int s = static_cast<int>(looper->codes[i] - 'seq0');
            ASSERT_GE(s, 0);
            ASSERT_LT(s, 3);
            EXPECT_EQ(looper->values[i], next[s]++) << "sender " << s;
        }
    }
    EXPECT_EQ(looper->maxConcurrent.load(), 1);
    QuitLooper(looper);
}

TEST(Looper, LockExcludesTheLooperThread)
{
    auto* looper = new RecordingLooper();
    looper->Run();
    // Taken before posting; otherwise the looper's thread could handle the message before the test
    // gets the lock.
    ASSERT_TRUE(looper->Lock());
    looper->PostMessage('held');
    // While we hold the lock the message cannot be handled.
    {
        // This is the recorder's mutex, not the looper's lock. wait_for gives it up while waiting,
        // so it cannot be what holds the message back; running the full 50 ms with no record is
        // the wanted result.
        std::unique_lock<std::mutex> guard(looper->lock);
        EXPECT_FALSE(looper->changed.wait_for(guard, std::chrono::milliseconds(50),
                                              [&] { return !looper->codes.empty(); }));
    }
    looper->Unlock();
    EXPECT_TRUE(looper->WaitFor(1));
    QuitLooper(looper);
}

TEST(Looper, MessengerToADeadLooperIsInvalid)
{
    auto* looper = new RecordingLooper();
    looper->Run();
    // Made while the looper lives, since the pointer cannot be used after the quit; the messenger
    // then has to notice by itself that its target is gone.
    BMessenger messenger(looper);
    EXPECT_TRUE(messenger.IsValid());
    QuitLooper(looper);
    EXPECT_FALSE(messenger.IsValid());
    EXPECT_EQ(messenger.SendMessage('late'), B_BAD_PORT_ID);
    BLooper* target = nullptr;
    EXPECT_EQ(messenger.Target(&target), nullptr);
    EXPECT_EQ(target, nullptr);
    EXPECT_FALSE(BMessenger().IsValid());
}

TEST(Looper, QuitFromItsOwnThreadEndsAndDeletesIt)
{
    auto* looper = new RecordingLooper();
    looper->Run();
    BMessenger messenger(looper);
    // Read before the quit message is sent: from then on the looper may be deleted at any moment.
    thread_id thread = looper->Thread();
    ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
    // The looper is deleted on its thread before the thread ends.
    status_t status = wait_for_thread(thread, nullptr);
    // B_BAD_THREAD_ID is fine too, because the thread may be gone before the wait begins.
    EXPECT_TRUE(status == B_OK || status == B_BAD_THREAD_ID);
    EXPECT_FALSE(messenger.IsValid());
}

TEST(Looper, RepliesReachTheReplyHandlerOrTheWaitingSender)
{
    auto* server = new RecordingLooper();
    auto* client = new RecordingLooper();
    server->Run();
    client->Run();
    BMessenger toServer(server);

    BMessage request('rply');
    request.AddInt32("value", 21);
    // With a handler as second argument the call does not bring the answer back: it reaches client
    // as a message of its own, marked as a reply.
    ASSERT_EQ(toServer.SendMessage(&request, client), B_OK);
    ASSERT_TRUE(client->WaitFor(1));
    {
        std::lock_guard<std::mutex> guard(client->lock);
        EXPECT_EQ(client->codes[0], static_cast<uint32>('answ'));
        EXPECT_EQ(client->values[0], 42);
        EXPECT_EQ(client->replies, 1);
    }

    BMessage reply;
    request.ReplaceInt32("value", 5);
    // With a BMessage as second argument the call waits and fills it in: 5 is sent and 10 comes
    // back, with no other looper involved.
    ASSERT_EQ(toServer.SendMessage(&request, &reply), B_OK);
    EXPECT_EQ(reply.what, static_cast<uint32>('answ'));
    EXPECT_EQ(reply.FindInt32("value"), 10);

    // A message the target handles without answering still ends the wait.
    BMessage silent('shhh');
    // B_OK speaks only for the delivery. Whether there was an answer has to be read from the code
    // in reply.
    ASSERT_EQ(toServer.SendMessage(&silent, &reply), B_OK);
    EXPECT_EQ(reply.what, static_cast<uint32>(B_NO_REPLY));

    QuitLooper(server);
    QuitLooper(client);
}

TEST(Looper, FiltersCanSkipOrPass)
{
    auto* looper = new RecordingLooper();
    // Applies to messages with the code 'skip'. The looper drops what the filter answers with
    // B_SKIP_MESSAGE, so MessageReceived does not see it.
    looper->AddFilter(new BMessageFilter('skip', [](BMessage*, BHandler**, BMessageFilter*) {
        return B_SKIP_MESSAGE;
    }));
    looper->Run();
    looper->PostMessage('skip');
    looper->PostMessage('pass');
    ASSERT_TRUE(looper->WaitFor(1));
    {
        // Messages are handled in order, so 'pass' coming first means 'skip' was filtered.
        std::lock_guard<std::mutex> guard(looper->lock);
        EXPECT_EQ(looper->codes[0], static_cast<uint32>('pass'));
    }
    QuitLooper(looper);
}

TEST(Looper, HandlersAddedToALooperGetTheirMessages)
{
    class Counter : public BHandler {
    public:
        void MessageReceived(BMessage* message) override
        {
            if (message->what == 'cnt!')
                ++count;
        }
        std::atomic<int> count{0};
    };
    auto* looper = new RecordingLooper();
    Counter counter;
    looper->AddHandler(&counter);
    looper->Run();
    EXPECT_EQ(counter.Looper(), looper);
    ASSERT_EQ(looper->PostMessage('cnt!', &counter), B_OK);
    // Goes to the looper itself, queued behind 'cnt!'. Once it is recorded, the counter has had
    // its turn and the count can be checked without another wait.
    ASSERT_EQ(looper->PostMessage('done'), B_OK);
    ASSERT_TRUE(looper->WaitFor(1));
    EXPECT_EQ(counter.count.load(), 1);
    looper->Lock();
    // The counter lives on the stack, so it is taken out, under the lock, before the looper goes
    // away and before the counter's own scope ends.
    looper->RemoveHandler(&counter);
    looper->Quit();
}
