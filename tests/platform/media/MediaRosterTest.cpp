/*
 * Drives the media roster with live nodes, from registration through connecting, starting, sending
 * buffers and stopping to release. The fixture notes the roster's node count before each test and
 * expects it again afterwards, so a test must give back the node references it takes. Nodes do
 * their work on their own control threads, which is why tests wait on shared flags or counters
 * before checking results that a synchronous call has not already settled. Some tests go around
 * the roster and write to a node's control port directly, to reach its message handling.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/media/BMediaRoster.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/MediaRequests.h"
#include "platform/media/nodes/SystemTimeSource.h"
#include "platform/media/nodes/TestPatternNode.h"
#include "tests/support/TestConsumer.h"
#include "tests/support/TestProducer.h"
#include "tests/support/TimedEventPoster.h"
#include "tests/support/Watchdog.h"

namespace {

class MediaRosterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        roster = BMediaRoster::Roster(&status);
        ASSERT_EQ(status, B_OK);
        // The comparison is with this count and not with zero, so nodes that exist before the test
        // do not matter.
        baseline = roster->CountNodes();
    }
    void TearDown() override { EXPECT_EQ(roster->CountNodes(), baseline) << "a node was left"; }

    // Registers a producer and a consumer and finds their free output and input.
    void MakePair()
    {
        TestProducer::Options options;
        // The node keeps the address of a fixture flag, which is still readable once the node
        // itself has been deleted.
        options.destroyed = &producerGone;
        producer = new TestProducer(options);
        consumer = new TestConsumer(&consumerGone);
        ASSERT_EQ(roster->RegisterNode(producer), B_OK);
        ASSERT_EQ(roster->RegisterNode(consumer), B_OK);
        int32 count = 0;
        ASSERT_EQ(roster->GetFreeOutputsFor(producer->Node(), &output, 1, &count), B_OK);
        ASSERT_EQ(count, 1);
        ASSERT_EQ(roster->GetFreeInputsFor(consumer->Node(), &input, 1, &count,
                                           B_MEDIA_RAW_VIDEO),
                  B_OK);
        ASSERT_EQ(count, 1);
    }
    void ReleasePair()
    {
        // Releasing is expected to drop the last reference and delete the node before the call
        // returns, since the flags are checked without waiting. The pointers dangle after that and
        // are cleared.
        if (producer != nullptr) {
            EXPECT_EQ(roster->ReleaseNode(producer->Node()), B_OK);
        }
        if (consumer != nullptr) {
            EXPECT_EQ(roster->ReleaseNode(consumer->Node()), B_OK);
        }
        producer = nullptr;
        consumer = nullptr;
        EXPECT_TRUE(producerGone.load());
        EXPECT_TRUE(consumerGone.load());
    }

    status_t status = B_ERROR;
    BMediaRoster* roster = nullptr;
    int32 baseline = 0;
    std::atomic<bool> producerGone{false};
    std::atomic<bool> consumerGone{false};
    TestProducer* producer = nullptr;
    TestConsumer* consumer = nullptr;
    media_output output;
    media_input input;
};

TEST_F(MediaRosterTest, PairConnectsExchangesLentBuffersStopsAndIsReleased)
{
    MakePair();
    media_format format;
    // Only the type is given, so the remaining fields are wildcards. Connect writes the agreed
    // format back through the pointer, and that is what is checked below.
    format.type = B_MEDIA_RAW_VIDEO;
    media_output connectedOutput;
    media_input connectedInput;
    ASSERT_EQ(roster->Connect(output.source, input.destination, &format, &connectedOutput,
                              &connectedInput),
              B_OK);
    // The agreed format is the producer's, wildcards filled in.
    EXPECT_EQ(format.u.raw_video.display.line_width, 16u);
    EXPECT_EQ(format.u.raw_video.display.format, B_RGB32);
    EXPECT_EQ(connectedOutput.destination, input.destination);
    EXPECT_EQ(connectedOutput.node, producer->Node());
    EXPECT_EQ(connectedInput.source, output.source);
    EXPECT_EQ(connectedInput.node, consumer->Node());
    // The consumer lent its group while connecting; the producer took it.
    ASSERT_NE(consumer->lentGroup.load(), nullptr);
    EXPECT_EQ(producer->LentGroup(), consumer->lentGroup.load());
    int32 count = 0;
    // output is overwritable from here on; the later calls use connectedOutput and connectedInput,
    // which hold the two ends of the connection.
    EXPECT_EQ(roster->GetFreeOutputsFor(producer->Node(), &output, 1, &count), B_OK);
    EXPECT_EQ(count, 0) << "a connected output is not free";

    // One time source for both, started, then both nodes started.
    auto* clock = new SystemTimeSource();
    ASSERT_EQ(roster->RegisterNode(clock), B_OK);
    ASSERT_EQ(roster->SetTimeSourceFor(producer->ID(), clock->ID()), B_OK);
    ASSERT_EQ(roster->SetTimeSourceFor(consumer->ID(), clock->ID()), B_OK);
    EXPECT_EQ(producer->TimeSource(), static_cast<BTimeSource*>(clock));
    // This hands out a further reference to the clock, so it is paired with the Release below. The
    // one from registering stays until the final ReleaseNode.
    BTimeSource* source = roster->MakeTimeSourceFor(consumer->Node());
    ASSERT_EQ(source, static_cast<BTimeSource*>(clock));
    // Both nodes get this one performance time, so they start at the same point of the clock they
    // share.
    bigtime_t start = source->PerformanceTimeFor(BTimeSource::RealTime());
    source->Release();
    ASSERT_EQ(roster->StartNode(producer->Node(), start), B_OK);
    ASSERT_EQ(roster->StartNode(consumer->Node(), start), B_OK);

    // The consumer drops what arrives before its start event has been handled.
    ASSERT_TRUE(Watchdog::WaitUntil([&] {
        return producer->RunState() == B_STARTED && consumer->RunState() == B_STARTED;
    }));
    // Buffers of the consumer's group travel and come back, more of them than the group has.
    ASSERT_EQ(producer->SendFrames(1), B_OK);
    ASSERT_TRUE(consumer->WaitForHandled(1));
    ASSERT_EQ(producer->SendFrames(7), B_OK);
    // The count runs over the whole test: one frame from the first send and seven from the second
    // make eight. The handled list must then read 0 to 7, so order is checked as well as number.
    ASSERT_TRUE(consumer->WaitForHandled(8));
    std::vector<int32> handled = consumer->Handled();
    for (int32 i = 0; i < 8; i++)
        EXPECT_EQ(handled[static_cast<size_t>(i)], i);

    // The last argument asks for a synchronous stop. That is why the run states can be read
    // straight away, while the starts above needed a wait.
    ASSERT_EQ(roster->StopNode(producer->Node(), 0, true), B_OK);
    ASSERT_EQ(roster->StopNode(consumer->Node(), 0, true), B_OK);
    EXPECT_EQ(consumer->RunState(), B_STOPPED) << "a synchronous stop returns once stopped";
    EXPECT_EQ(producer->RunState(), B_STOPPED);

    ASSERT_EQ(roster->Disconnect(producer->ID(), connectedOutput.source, consumer->ID(),
                                 connectedInput.destination),
              B_OK);
    // Disconnecting has to clear the group on both sides, or the producer would keep a pointer to
    // buffers that belong to the consumer.
    EXPECT_EQ(producer->LentGroup(), nullptr);
    EXPECT_EQ(consumer->lentGroup.load(), nullptr);

    // The logs live inside the nodes, so they have to be read before ReleasePair deletes them.
    for (const char* hook : {"NodeRegistered", "FormatProposal", "PrepareToConnect", "Connect",
                             "SetBufferGroup", "HandleMessage", "Disconnect", "GetNextOutput"})
        EXPECT_TRUE(producer->log.Ran(hook)) << hook;
    for (const char* hook : {"NodeRegistered", "AcceptFormat", "Connected", "BufferReceived",
                             "HandleEvent", "GetLatencyFor", "Disconnected", "GetNextInput"})
        EXPECT_TRUE(consumer->log.Ran(hook)) << hook;
    // NotOn gives the logged hooks that ran on a thread other than the one named. An empty list
    // means the node's hooks all ran on its own control thread, so they need no locking against
    // each other.
    EXPECT_EQ(producer->log.NotOn(producer->ControlThread()), std::vector<std::string>());
    EXPECT_EQ(consumer->log.NotOn(consumer->ControlThread()), std::vector<std::string>());

    ReleasePair();
    // The clock goes last, when the two nodes slaved to it are already gone.
    EXPECT_EQ(roster->ReleaseNode(clock->Node()), B_OK);
}

TEST_F(MediaRosterTest, ConnectAsksLatencyAndReportsIt)
{
    MakePair();
    media_format format = TestProducer::DefaultFormat();
    media_output out;
    media_input in;
    ASSERT_EQ(roster->Connect(output.source, input.destination, &format, &out, &in), B_OK);
    bigtime_t latency = 0;
    // The producer asked the consumer (30 ms) while connecting and adds its own 1 ms.
    ASSERT_EQ(roster->GetLatencyFor(producer->Node(), &latency), B_OK);
    // Times are in microseconds: 30000 from the consumer plus 1000 from the producer.
    EXPECT_EQ(latency, 31000);
    // Starts at -1 so that the expected 0 can only come from the call.
    bigtime_t initial = -1;
    ASSERT_EQ(roster->GetInitialLatencyFor(producer->Node(), &initial), B_OK);
    EXPECT_EQ(initial, 0);
    // Mode and delay are read back without a wait, so the change must have reached the node when
    // the call returns.
    EXPECT_EQ(roster->SetProducerRunModeDelay(producer->Node(), latency, B_RECORDING), B_OK);
    EXPECT_EQ(producer->RunMode(), B_RECORDING);
    EXPECT_EQ(producer->ProducerDelay(), latency);
    roster->Disconnect(producer->ID(), out.source, consumer->ID(), in.destination);
    ReleasePair();
}

TEST_F(MediaRosterTest, RefusedFormatEndsConnectBeforeAnythingIsReserved)
{
    MakePair();
    // Makes the consumer turn the format down. Connect asks about the format before it lets the
    // producer reserve its output, so there is nothing to undo and no Disconnect follows.
    consumer->refuseFormat.store(true);
    media_format format = TestProducer::DefaultFormat();
    media_output out;
    media_input in;
    EXPECT_EQ(roster->Connect(output.source, input.destination, &format, &out, &in),
              B_MEDIA_BAD_FORMAT);
    EXPECT_FALSE(producer->log.Ran("PrepareToConnect"));
    EXPECT_FALSE(consumer->log.Ran("Connected"));
    ReleasePair();
}

TEST_F(MediaRosterTest, FailedConnectedTellsTheProducerToDropItsReservation)
{
    MakePair();
    // The failure comes late, after the producer has reserved its output for this connection. The
    // roster must pass the consumer's error on to the producer, whose reservation would otherwise
    // block the output for good.
    consumer->failConnected.store(true);
    media_format format = TestProducer::DefaultFormat();
    media_output out;
    media_input in;
    EXPECT_EQ(roster->Connect(output.source, input.destination, &format, &out, &in), B_ERROR);
    EXPECT_EQ(producer->LastConnectStatus(), B_ERROR);
    EXPECT_FALSE(producer->ReservationHeld());
    // So a second attempt can succeed.
    consumer->failConnected.store(false);
    // The same source and destination are used again, which works only if the failed attempt left
    // both ends free.
    EXPECT_EQ(roster->Connect(output.source, input.destination, &format, &out, &in), B_OK);
    roster->Disconnect(producer->ID(), out.source, consumer->ID(), in.destination);
    ReleasePair();
}

TEST_F(MediaRosterTest, FlushedHandleBufferEventRecyclesItsBuffer)
{
    MakePair();
    media_format format = TestProducer::DefaultFormat();
    media_output out;
    media_input in;
    ASSERT_EQ(roster->Connect(output.source, input.destination, &format, &out, &in), B_OK);
    // 3600 seconds times 1000000 is 3600000000 microseconds, too much for a 32-bit int, so the LL
    // makes the product 64 bits wide. It is set before the start so that it already applies to the
    // first buffer.
    consumer->queueDelay.store(3600LL * 1000000);  // the buffers wait an hour in the queue
    media_node timeSource;
    ASSERT_EQ(roster->GetTimeSource(&timeSource), B_OK);
    ASSERT_EQ(roster->StartNode(consumer->Node(), 0), B_OK);
    ASSERT_EQ(roster->StartNode(producer->Node(), 0), B_OK);
    // Wait until the start has been handled: a buffer sent while stopped comes back at once.
    Watchdog watchdog;
    watchdog.Until([&] { return consumer->RunState() == B_STARTED; });
    ASSERT_EQ(consumer->RunState(), B_STARTED);
    // Taken while the pair is connected, because disconnecting clears lentGroup. The test needs
    // the group itself to count its free buffers.
    BBufferGroup* group = consumer->lentGroup.load();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(producer->SendFrames(3), B_OK);
    // Received counts arrivals and not handled buffers. With the long delay nothing gets handled,
    // so waiting for handled ones would not end.
    watchdog.Until([&] { return consumer->Received() >= 3; });
    ASSERT_EQ(consumer->Received(), 3);
    EXPECT_EQ(group->CountFreeBuffers(), 0) << "all three wait in the consumer's queue";
    // The stop flushes them unhandled; their clean-up gives them back.
    ASSERT_EQ(roster->StopNode(consumer->Node(), 0, true), B_OK);
    // The free count goes from 0 back to 3 although no buffer was handled, so the buffers can only
    // have come back through the flush. The stop is synchronous, hence no wait.
    EXPECT_EQ(group->CountFreeBuffers(), 3);
    EXPECT_TRUE(consumer->Handled().empty());
    roster->StopNode(producer->Node(), 0, true);
    roster->Disconnect(producer->ID(), out.source, consumer->ID(), in.destination);
    ReleasePair();
}

// Queues every timed-event message after flushing the pending ones of its type, and holds its
// control thread in HandleEvent until the test lets it go.
class ReplacingNode : public BMediaEventLooper {
public:
    // BMediaNode is a virtual base, so the most derived class has to construct it. The gate starts
    // at zero, which makes the first acquire block until the test releases it.
    ReplacingNode() : BMediaNode("ReplacingNode"), gate(create_sem(0, "gate")) {}
    ~ReplacingNode() override
    {
        // Quit ends the control thread first. Otherwise the thread could still call the overrides,
        // or wait on the gate, while this object is being taken apart.
        Quit();
        delete_sem(gate);
    }
    sem_id gate;
    // Turns 1 once the control thread has reached the gate; the test posts its events only after
    // seeing that.
    std::atomic<int32> blocking{0};
    std::mutex lock;
    std::vector<int64> dispatched;  // protected by lock

protected:
    status_t HandleMessage(int32 code, const void* data, size_t size) override
    {
        // The size is checked before the copy below, so a short message is not read past its end.
        // Messages of other codes are dropped with B_OK.
        if (code != B_TIMED_EVENT_MESSAGE || size != sizeof(media_timed_event))
            return B_OK;
        media_timed_event event;
        memcpy(&event, data, sizeof(event));
        // B_ALWAYS flushes whatever the event time, and the last argument limits it to this
        // event's type, so other types stay queued. It has to come before AddEvent, or the new
        // event would be flushed too.
        EventQueue()->FlushEvents(TimeSource()->Now(), BTimedEventQueue::B_ALWAYS, true,
                                  event.type);
        // Makes the event due at once, whatever time the sender put in it. The change is made in
        // the local copy because the message data is const.
        event.event_time = TimeSource()->Now();
        EventQueue()->AddEvent(event);
        return B_OK;
    }
    void HandleEvent(const media_timed_event* event, bigtime_t, bool) override
    {
        // This type only holds the thread and is not recorded. The timeout keeps a failed test
        // from blocking the control thread forever.
        if (event->type == BTimedEventQueue::B_USER_EVENT + 1) {
            blocking.store(1);
            acquire_sem_etc(gate, 1, B_RELATIVE_TIMEOUT, Watchdog::kTimeout);
            return;
        }
        // The control thread appends here while the test thread copies the list.
        std::lock_guard<std::mutex> guard(lock);
        dispatched.push_back(event->bigdata);
    }
};

status_t Post(port_id port, int32 type, int64 bigData)
{
    // Just the 64-bit value varies between the posted events; it is what ends up in dispatched and
    // tells them apart.
    return TimedEventPoster::Post(port, type, nullptr, 0, bigData);
}

TEST_F(MediaRosterTest, NewerTimedEventReplacesPendingOneOfItsType)
{
    auto* node = new ReplacingNode();
    ASSERT_EQ(roster->RegisterNode(node), B_OK);
    // Four different types are in play: +1 holds the thread, +0xe is sent twice, and +2 and +3
    // once each. Only the repeated type can replace an event.
    const int32 scrub = BTimedEventQueue::B_USER_EVENT + 0xe;
    const int32 other = BTimedEventQueue::B_USER_EVENT + 0x2;
    ASSERT_EQ(Post(node->ControlPort(), BTimedEventQueue::B_USER_EVENT + 1, 0), B_OK);
    Watchdog::WaitUntil([&] { return node->blocking.load() != 0; });
    ASSERT_EQ(node->blocking.load(), 1) << "the control thread is held";
    // While it is held: two scrubs back to back and one event of another type.
    ASSERT_EQ(Post(node->ControlPort(), scrub, 10), B_OK);
    ASSERT_EQ(Post(node->ControlPort(), other, 20), B_OK);
    ASSERT_EQ(Post(node->ControlPort(), scrub, 30), B_OK);
    release_sem(node->gate);
    // Has a type of its own, so it replaces nothing. Its arrival as the third entry shows that the
    // earlier messages have been dealt with.
    ASSERT_EQ(Post(node->ControlPort(), BTimedEventQueue::B_USER_EVENT + 3, 40), B_OK);
    std::vector<int64> dispatched;
    // The list is copied under the lock on each try, so the comparison below works on a private
    // copy that the control thread cannot change.
    Watchdog::WaitUntil([&] {
        std::lock_guard<std::mutex> guard(node->lock);
        dispatched = node->dispatched;
        return dispatched.size() >= 3;
    });
    // The first scrub was replaced by the second before either was handled.
    EXPECT_EQ(dispatched, (std::vector<int64>{20, 30, 40}));
    roster->ReleaseNode(node->Node());
}

// A node whose hook asks the roster about itself: answered inline, never a deadlock.
class SelfAskingNode : public BMediaEventLooper {
public:
    SelfAskingNode() : BMediaNode("SelfAskingNode") {}
    ~SelfAskingNode() override { Quit(); }
    // 1 stands for "not asked yet". B_OK is 0 and error codes are negative, so no status can be
    // mistaken for it.
    std::atomic<int32> answer{1};

protected:
    status_t HandleMessage(int32 code, const void*, size_t) override
    {
        if (code != 'ASK ')
            return B_ERROR;
        // This runs on the control thread, the one that would have to answer. If the roster posted
        // the request to the port and waited for a reply, the thread would wait for itself.
        answer.store(BMediaRoster::Roster()->StartNode(Node(), 0));
        return B_OK;
    }
    void HandleEvent(const media_timed_event*, bigtime_t, bool) override {}
};

TEST_F(MediaRosterTest, RequestToOwnNodeFromItsControlThreadRunsInline)
{
    auto* node = new SelfAskingNode();
    ASSERT_EQ(roster->RegisterNode(node), B_OK);
    // Success here only means that the port took the message. The hook's own result arrives later
    // through answer.
    ASSERT_EQ(write_port(node->ControlPort(), 'ASK ', nullptr, 0), B_OK);
    Watchdog::WaitUntil([&] { return node->answer.load() != 1; });
    EXPECT_EQ(node->answer.load(), B_OK);
    roster->ReleaseNode(node->Node());
}

TEST_F(MediaRosterTest, CallsOnUnknownNodesFail)
{
    // A default media_node names no registered node, so the roster must refuse it before sending
    // anything.
    media_node nobody;
    EXPECT_EQ(roster->StartNode(nobody, 0), B_MEDIA_BAD_NODE);
    EXPECT_EQ(roster->ReleaseNode(nobody), B_MEDIA_BAD_NODE);
    EXPECT_EQ(roster->SetTimeSourceFor(9999999, 1), B_MEDIA_BAD_NODE);
    EXPECT_EQ(roster->MakeTimeSourceFor(nobody), nullptr);
    media_output out;
    // Starts at 5 to show that a failed call resets it; a caller that loops up to count then reads
    // no records.
    int32 count = 5;
    EXPECT_EQ(roster->GetFreeOutputsFor(nobody, &out, 1, &count), B_MEDIA_BAD_NODE);
    EXPECT_EQ(count, 0);
    media_format format;
    media_input in;
    // The destination is not the null one, so the refusal has to be about the source.
    EXPECT_EQ(roster->Connect(media_source::null, media_destination(1, 0), &format, &out, &in),
              B_MEDIA_BAD_SOURCE);
}

// Every framework request gets an answer: a message too short for its request or with a code
// nobody knows is refused as bad, one for a kind the node is not as a bad node.
TEST_F(MediaRosterTest, MalformedAndMisdirectedRequestsAreAnswered)
{
    using namespace media_request;
    MakePair();
    enum Target { kProducer, kConsumer };
    struct Case {
        Target target;
        int32 code;
        size_t size;  // of the request sent; 0: the whole request record
        status_t expected;
    } cases[] = {
        {kProducer, kNodeStart, sizeof(request_header), B_BAD_VALUE},
        {kProducer, kNodeLast, 0, B_BAD_VALUE},
        {kConsumer, kNodeSetTimeSource, sizeof(request_header), B_BAD_VALUE},
        {kProducer, kProducerFormatProposal, sizeof(request_header), B_BAD_VALUE},
        {kProducer, kProducerListOutputs, sizeof(request_header), B_BAD_VALUE},
        {kProducer, kProducerLast, 0, B_BAD_VALUE},
        {kConsumer, kConsumerConnected, sizeof(request_header), B_BAD_VALUE},
        {kConsumer, kConsumerLast, 0, B_BAD_VALUE},
        {kConsumer, kProducerListOutputs, 0, B_MEDIA_BAD_NODE},
        {kProducer, kConsumerAcceptFormat, 0, B_MEDIA_BAD_NODE},
        {kProducer, kTimeSourceOp, 0, B_MEDIA_BAD_NODE},
        {kConsumer, kControllableGetWeb, 0, B_MEDIA_BAD_NODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " " << std::hex << c.code);
        // Room for any request record; a zeroed one is a valid request of every kind here.
        std::vector<uint8> request(4096, 0);
        // One reply buffer type serves all the cases, since only the returned status is looked at.
        auto reply = std::make_unique<list_outputs_reply>();
        port_id port = c.target == kProducer ? producer->ControlPort() : consumer->ControlPort();
        // A case size of 0 sends all 4096 zeroed bytes, while sizeof(request_header) sends the
        // header alone, which is too short for the requests paired with it. The timeout turns a
        // request left unanswered into a failed comparison instead of a hang.
        EXPECT_EQ(SendRaw(port, c.code, request.data(), c.size != 0 ? c.size : request.size(),
                          reply.get(), sizeof(*reply), Watchdog::kTimeout),
                  c.expected);
    }

    // The roster asks a node for the records of its own kind only.
    media_input inputs[1];
    media_output outputs[1];
    // Set to 5 before each of the two calls, so the zero must come from the refused call itself.
    int32 count = 5;
    EXPECT_EQ(roster->GetAllInputsFor(producer->Node(), inputs, 1, &count), B_MEDIA_BAD_NODE);
    EXPECT_EQ(count, 0);
    count = 5;
    EXPECT_EQ(roster->GetAllOutputsFor(consumer->Node(), outputs, 1, &count), B_MEDIA_BAD_NODE);
    EXPECT_EQ(count, 0);
    ReleasePair();
}

TEST_F(MediaRosterTest, SlavingToANodeThatIsNoTimeSourceFails)
{
    MakePair();
    EXPECT_EQ(roster->SetTimeSourceFor(producer->ID(), consumer->ID()), B_MEDIA_BAD_NODE);
    // The producer was given no other time source, so it still follows the system one. A refused
    // change must leave that as it was.
    EXPECT_EQ(producer->TimeSource(), BMediaRoster::SystemTimeSource());
    ReleasePair();
}

TEST_F(MediaRosterTest, DormantNodesAreFoundByFormatAndKindsAndInstantiated)
{
    dormant_flavor_info flavor;
    strcpy(flavor.name, "Fake decoder");
    // Searches go by what the flavor declares and not by the node the hook makes: this one claims
    // to be a consumer too, although a TestProducer is created later.
    flavor.kinds = B_BUFFER_PRODUCER | B_BUFFER_CONSUMER;
    flavor.in_format_count = 1;
    flavor.in_formats[0].type = B_MEDIA_ENCODED_VIDEO;
    flavor.out_format_count = 1;
    flavor.out_formats[0].type = B_MEDIA_RAW_VIDEO;
    // The other raw video fields stay wildcards, so a request for 16-bit video of any size
    // matches.
    flavor.out_formats[0].u.raw_video.display.format = B_RGB16;
    dormant_node_info registered;
    auto make = [](const dormant_flavor_info&, void*, status_t* error) -> BMediaNode* {
        *error = B_OK;
        // The new node passes to the roster, and the ReleaseNode further down gives up the
        // reference obtained by instantiating it.
        return new TestProducer();
    };
    ASSERT_EQ(roster->RegisterDormantNode(flavor, make, nullptr, &registered), B_OK);

    media_format encoded;
    encoded.type = B_MEDIA_ENCODED_VIDEO;
    media_format raw16;
    raw16.type = B_MEDIA_RAW_VIDEO;
    raw16.u.raw_video.display.format = B_RGB16;
    media_format raw32 = raw16;
    raw32.u.raw_video.display.format = B_RGB32;
    // A flavor must have the kinds in require and none of those in deny. Asking for B_TIME_SOURCE
    // fails because the flavor lacks it, and denying B_BUFFER_PRODUCER fails because it has it.
    // Raw input fails because the flavor takes only encoded video.
    struct Case {
        const media_format* input;
        const media_format* output;
        uint64 require;
        uint64 deny;
        bool found;
    } cases[] = {
        {&encoded, &raw16, 0, 0, true},
        {&encoded, &raw32, 0, 0, false},
        {&raw16, &raw16, 0, 0, false},
        {&encoded, &raw16, B_BUFFER_CONSUMER, 0, true},
        {&encoded, &raw16, B_TIME_SOURCE, 0, false},
        {&encoded, &raw16, 0, B_BUFFER_PRODUCER, false},
    };
    for (const Case& c : cases) {
        dormant_node_info found[8];
        // Goes in as the room in the array and comes back as the number found, so it is set afresh
        // for each case.
        int32 count = 8;
        ASSERT_EQ(roster->GetDormantNodes(found, &count, c.input, c.output, nullptr, c.require,
                                          c.deny),
                  B_OK);
        // Other dormant nodes may match as well, so the test looks for its own addon id and does
        // not check the count. Finding nothing is still B_OK.
        bool seen = false;
        for (int32 i = 0; i < count; i++)
            seen = seen || found[i].addon == registered.addon;
        EXPECT_EQ(seen, c.found);
    }

    media_node node;
    ASSERT_EQ(roster->InstantiateDormantNode(registered, &node), B_OK);
    EXPECT_GE(node.node, 0);
    // An instantiated node counts like a registered one until it is released.
    EXPECT_EQ(roster->CountNodes(), baseline + 1);
    EXPECT_EQ(roster->ReleaseNode(node), B_OK);
    EXPECT_EQ(roster->UnregisterDormantNode(registered), B_OK);
    // The old record is still in hand, but with its flavor unregistered it can no longer produce a
    // node.
    EXPECT_EQ(roster->InstantiateDormantNode(registered, &node), B_MEDIA_ADDON_FAILED);
}

TEST_F(MediaRosterTest, DefaultVideoInputIsTheTestPatternWithoutACamera)
{
    // Clears any value the test run was started with, so that the default choice is what gets
    // tested.
    unsetenv("MEDIA_VIDEO_INPUT");
    media_node input;
    ASSERT_EQ(roster->GetVideoInput(&input), B_OK);
    EXPECT_NE(input.kind & B_BUFFER_PRODUCER, 0u);
    EXPECT_NE(input.kind & B_PHYSICAL_INPUT, 0u);
    // Each successful GetVideoInput adds a reference, even for the same node, so two calls need
    // the two releases at the end.
    media_node again;
    ASSERT_EQ(roster->GetVideoInput(&again), B_OK);
    EXPECT_EQ(again, input) << "the same input, with a second reference";
    media_output out;
    int32 count = 0;
    ASSERT_EQ(roster->GetFreeOutputsFor(input, &out, 1, &count), B_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(out.format.type, B_MEDIA_RAW_VIDEO);
    EXPECT_EQ(out.format.u.raw_video.display.line_width, 320u);
    EXPECT_EQ(out.format.u.raw_video.display.line_count, 240u);
    EXPECT_FLOAT_EQ(out.format.u.raw_video.field_rate, 29.97f);
    EXPECT_EQ(roster->ReleaseNode(again), B_OK);
    EXPECT_EQ(roster->ReleaseNode(input), B_OK);
}

TEST_F(MediaRosterTest, VideoInputNamedInTheEnvironment)
{
    struct Case {
        const char* form;
        status_t status;
    } cases[] = {
        {"test-pattern", B_OK},
        {"v4l2:/dev/video-none-such", B_ENTRY_NOT_FOUND},  // a camera that is not there
        {"file:clip.mp4", B_ENTRY_NOT_FOUND},
        {"dv:tape.dv", B_ENTRY_NOT_FOUND},
        {"camera-please", B_BAD_VALUE},
    };
    for (const Case& c : cases) {
        // The 1 overwrites the value of the previous case. The roster has to read the variable on
        // each call for the statuses to differ.
        setenv("MEDIA_VIDEO_INPUT", c.form, 1);
        media_node input;
        EXPECT_EQ(roster->GetVideoInput(&input), c.status) << c.form;
        // A refusal says which input and why; a success has nothing to say.
        EXPECT_EQ(roster->VideoInputProblem().find(c.form) != std::string::npos, c.status != B_OK)
            << c.form;
        // Only a success hands out a reference, so only then is there one to give back.
        if (c.status == B_OK)
            roster->ReleaseNode(input);
    }
    // A camera that cannot be had says why, for the start-up alert.
    setenv("MEDIA_VIDEO_INPUT", "v4l2:/dev/video-none-such", 1);
    media_node input;
    EXPECT_EQ(roster->GetVideoInput(&input), B_ENTRY_NOT_FOUND);
    EXPECT_NE(roster->VideoInputProblem().find("/dev/video-none-such does not exist"),
              std::string::npos)
        << roster->VideoInputProblem();
    // The environment belongs to the whole process, so a leftover value would decide the input for
    // tests that run later.
    unsetenv("MEDIA_VIDEO_INPUT");
}

}  // namespace
