/*
 * Exercises a display node by wiring it to a frame producer through the media roster and watching
 * three things: the messages an observer receives, the buffers the node handled and the picture
 * left in a view. A test connects first, then usually shows a view and starts both nodes; commands
 * go as events to the node's control port, and a barrier event tells when the earlier ones have
 * been handled. The plain producer's frames carry their number in each pixel, so a test can tell
 * which frame was drawn or copied. Teardown releases the graph before it checks that no node or
 * bitmap is left.
 */
#include "display/VideoConsumer.h"

#include <gtest/gtest.h>

#include <thread>

#include "display/BitmapBufferList.h"
#include "display/MediaToolkit.h"
#include "display/VideoView.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/nodes/TestPatternNode.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/PictureWindow.h"
#include "tests/support/ProbeConsumer.h"
#include "tests/support/TestProducer.h"
#include "tests/support/TimedEventPoster.h"
#include "tests/support/Watchdog.h"
#include "tests/support/WindowTestKit.h"

namespace {

// The event types the display node shares with the capture node.
constexpr int32 kGrabFrame = 0x4012;
constexpr int32 kAddObserver = 0x4016;
constexpr int32 kRemoveObserver = 0x4017;

// Only the type is set by hand. The rate of 30, the size and the colour space go through
// FixRawVideoFormat, so the tests use the toolkit's own layout instead of a second one worked out
// here.
media_format RawFormat(int32 width, int32 height, color_space space = B_RGB32)
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    MediaToolkit::FixRawVideoFormat(30.0f, width, height, space, &format);
    return format;
}

// A producer of frames whose every pixel tells the frame's number.
TestProducer::Options FramesOf(const media_format& format)
{
    TestProducer::Options options;
    options.format = format;
    options.content = TestProducer::Content::kPixels;
    return options;
}

// A missing field reads as -1, so a comparison with the expected value fails instead of passing on
// a leftover.
int32 Int32Of(const BMessage& message, const char* name)
{
    int32 value = -1;
    return message.FindInt32(name, &value) == B_OK ? value : -1;
}

float FloatOf(const BMessage& message, const char* name)
{
    float value = -1.0f;
    return message.FindFloat(name, &value) == B_OK ? value : -1.0f;
}

// Counts over the whole history, so a test interested in new messages must take the count
// beforehand and compare with it.
size_t CountOf(MessageRecorder* recorder, uint32 what)
{
    size_t count = 0;
    for (const BMessage& message : recorder->History())
        count += message.what == what ? 1 : 0;
    return count;
}

// The last message of that code, waiting until there are at least count of them.
BMessage WaitForNth(MessageRecorder* recorder, uint32 what, size_t count)
{
    EXPECT_TRUE(Watchdog::WaitUntil([&] { return CountOf(recorder, what) >= count; }))
        << "no message " << count << " of that code";
    BMessage last;
    // Each match overwrites the one before, so the newest wins even when more than count have
    // arrived. After a timeout with no match the empty message is returned, and Int32Of and
    // FloatOf then give -1.
    for (const BMessage& message : recorder->History()) {
        if (message.what == what)
            last = message;
    }
    return last;
}

// Ids are collected instead of pointers because the tests look the buffers up again after their
// group may have been deleted, when a BBuffer pointer could no longer be used.
std::vector<media_buffer_id> BufferIDs(BBufferGroup* group)
{
    int32 count = 0;
    group->CountBuffers(&count);
    std::vector<BBuffer*> buffers(static_cast<size_t>(count));
    if (count > 0)
        group->GetBufferList(count, buffers.data());
    std::vector<media_buffer_id> ids;
    for (BBuffer* buffer : buffers)
        ids.push_back(buffer->ID());
    return ids;
}

// Live buffers of these ids: a buffer still out when its group was deleted lives on.
int32 CountLive(const std::vector<media_buffer_id>& ids)
{
    int32 live = 0;
    for (media_buffer_id id : ids)
        live += BBuffer::Find(id) != nullptr ? 1 : 0;
    return live;
}

// A test pattern producer connected through the roster to a real display node, which draws
// into a VideoView of a window on the headless display server.
class VideoConsumerTest : public testkit::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        status_t status = B_ERROR;
        roster = BMediaRoster::Roster(&status);
        ASSERT_EQ(status, B_OK);
        // Teardown compares with this number and not with zero, so nodes that were registered
        // before the test do not count as left over.
        baseline = roster->CountNodes();
        observer = new MessageRecorder();
        observer->Run();
    }

    // The graph goes first: the node count and the bitmap list can return to their starting values
    // only after the nodes are released. The observer is stopped later, when the display node that
    // sends to it has been released.
    void TearDown() override
    {
        ReleaseGraph();
        EXPECT_EQ(roster->CountNodes(), baseline) << "a node was left";
        HeadlessTest::TearDown();
        observer->Stop();
        EXPECT_EQ(bitmaps.CountItems(), 0) << "a group of the display node was never deleted";
    }

    // Adds to ConnectFrom a wait for the display node's group to reach the producer, so that
    // LentGroup finds a list that is not empty.
    void Connect(const media_format& format)
    {
        producer = new TestProducer(FramesOf(format));
        ConnectFrom(producer, format);
        ASSERT_TRUE(producer->WaitForGroups(1));
    }

    // Registers the producer and a display node and connects them through the roster.
    void ConnectFrom(BMediaNode* node, const media_format& format)
    {
        upstream = node;
        consumer = new ProbeConsumer(&bitmaps, &consumerGone);
        // Some tests build a graph more than once. Without this reset, the true left by the
        // previous display node would satisfy the check in ReleaseGraph.
        consumerGone.store(false);
        ASSERT_EQ(roster->RegisterNode(upstream), B_OK);
        ASSERT_EQ(roster->RegisterNode(consumer), B_OK);
        media_output output;
        media_input input;
        int32 count = 0;
        ASSERT_EQ(roster->GetFreeOutputsFor(upstream->Node(), &output, 1, &count), B_OK);
        ASSERT_EQ(count, 1);
        ASSERT_EQ(roster->GetFreeInputsFor(consumer->Node(), &input, 1, &count), B_OK);
        ASSERT_EQ(count, 1);
        // The roster may change the format it is handed while the two ends negotiate, so it gets a
        // copy and the caller's stays as requested.
        media_format agreed = format;
        ASSERT_EQ(roster->Connect(output.source, input.destination, &agreed, &connectedOutput,
                                  &connectedInput),
                  B_OK);
        // Set only after the roster accepted the connection, so ReleaseGraph does not try to
        // disconnect ends that were never joined.
        connected = true;
        ASSERT_EQ(Poster().Post(kAddObserver, observer), B_OK);
        // Handled before anything else is posted: a newer command of a type replaces one
        // still pending, observers included.
        Barrier();
    }

    // Starting a node through the roster is asynchronous, hence the wait for B_STARTED: a frame
    // that reaches the display node earlier is given back without being handled, and a test
    // counting handled frames would come up short.
    void Start()
    {
        bigtime_t now = consumer->TimeSource()->Now();
        ASSERT_EQ(roster->StartNode(upstream->Node(), now), B_OK);
        ASSERT_EQ(roster->StartNode(consumer->Node(), now), B_OK);
        ASSERT_TRUE(Watchdog::WaitUntil([&] { return consumer->RunState() == B_STARTED; }));
    }

    void ShowView(BRect frame = BRect(0, 0, 63, 47))
    {
        // BRect edges are inclusive, so the default is 64 by 48 pixels, larger than the 32 by 16
        // frames most tests send.
        window = new PictureWindow(frame.OffsetByCopy(20, 20));
        // A test that quits this window itself must also pop the entry, or the list keeps a
        // pointer to a deleted window.
        windows.push_back(window);
        view = new VideoView(window->Bounds(), "Video View", B_FOLLOW_ALL, B_WILL_DRAW);
        window->AddChild(view);
        window->Show();
        ASSERT_EQ(Poster().Post(evt_set_video_view, view), B_OK);
        Barrier();
    }

    // Returns once the node has handled every event posted before.
    void Barrier()
    {
        // Counted before the post, so an older answer cannot end the wait: with two answers
        // recorded, it waits for the third. The answer is the echo sent to observers, so this
        // works only once the fixture's observer has been posted, and each call leaves one more
        // framerate message in the history.
        size_t next = CountOf(observer, msg_video_framerate_set) + 1;
        ASSERT_EQ(Poster().Post(evt_set_video_framerate), B_OK);
        ASSERT_TRUE(Watchdog::WaitUntil(
            [&] { return CountOf(observer, msg_video_framerate_set) >= next; }))
            << "the node did not answer";
    }

    // handledAfter is the running total for the current display node, not the number for this
    // call: after Send(2, 2), two more frames need Send(2, 4).
    void Send(int32 count, size_t handledAfter)
    {
        ASSERT_EQ(producer->SendFrames(count), B_OK);
        ASSERT_TRUE(consumer->WaitForHandled(handledAfter));
    }

    // Stops both nodes, disconnects them and releases them, in that order, so the connection is
    // taken apart with neither node running.
    void ReleaseGraph()
    {
        // Tests may call this themselves and TearDown calls it again; the null pointer turns the
        // second call into a no-op.
        if (consumer == nullptr)
            return;
        EXPECT_EQ(roster->StopNode(upstream->Node(), 0, true), B_OK);
        EXPECT_EQ(roster->StopNode(consumer->Node(), 0, true), B_OK);
        // False in two situations: a test only registered the nodes, or it has already
        // disconnected them and cleared the flag.
        if (connected) {
            EXPECT_EQ(roster->Disconnect(upstream->ID(), connectedOutput.source, consumer->ID(),
                                         connectedInput.destination),
                      B_OK);
        }
        connected = false;
        EXPECT_EQ(roster->ReleaseNode(upstream->Node()), B_OK);
        EXPECT_EQ(roster->ReleaseNode(consumer->Node()), B_OK);
        EXPECT_TRUE(consumerGone.load()) << "the display node was not destroyed";
        // The nodes are destroyed once released, so the pointers must not outlive this call.
        upstream = nullptr;
        producer = nullptr;
        consumer = nullptr;
    }

    port_id Port() const { return consumer->ControlPort(); }
    TimedEventPoster Poster() const { return TimedEventPoster(Port()); }
    // Remains the first group after a format change, when the renewed one is Groups()[1]. It needs
    // a graph made by Connect, since ConnectFrom alone leaves producer null.
    BBufferGroup* LentGroup() { return producer->Groups().front(); }

    // Every pixel of the view's picture is frame index's.
    void ExpectPicture(int32 width, int32 height, int32 index)
    {
        // The window's own first update (its showing) may still be on its way on a busy
        // machine; it is drawn from the same frame.
        Watchdog::WaitUntil([&] {
            // Locked anew for each look, so that the window's thread can handle its update between
            // two polls. The result of the wait is not used: a view that is still dirty is
            // reported by the last expectation below.
            window->Lock();
            bool dirty = view->IsDirty();
            window->Unlock();
            return !dirty;
        });
        window->Lock();
        const DrawOp* picture = view->Picture();
        ASSERT_NE(picture, nullptr) << "nothing was drawn";
        // With inclusive edges, a 32 by 16 frame gives the rectangle (0, 0, 31, 15).
        EXPECT_EQ(picture->rect, BRect(0, 0, width - 1, height - 1));
        ASSERT_EQ(picture->image->width, width);
        ASSERT_EQ(picture->image->height, height);
        const std::vector<uint8>& bits = picture->image->bits;
        // Mismatches are added up and checked once, so a wrong picture gives one failure and not
        // one for each pixel.
        size_t wrong = 0;
        // Compares whole 32-bit words, so this serves B_RGB32 pictures only. A 32 by 16 picture
        // with unpadded rows makes 512 comparisons with the same expected value.
        for (size_t at = 0; at + 4 <= bits.size(); at += 4) {
            uint32 word;
            memcpy(&word, &bits[at], sizeof(word));
            wrong += word != TestProducer::PixelOf(index) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u) << "the picture is not frame " << index;
        EXPECT_FALSE(view->IsDirty()) << "drawing a frame answers the picture request";
        window->Unlock();
    }

    BMediaRoster* roster = nullptr;
    int32 baseline = 0;
    // Handed to each display node, whose bitmaps are then found here by buffer id. As a fixture
    // member it outlives the nodes, which TearDown releases.
    BitmapBufferList bitmaps;
    MessageRecorder* observer = nullptr;
    BMediaNode* upstream = nullptr;  // the producer node, whatever kind
    // Null when ConnectFrom was given another kind of node; upstream is then the only pointer to
    // it.
    TestProducer* producer = nullptr;
    ProbeConsumer* consumer = nullptr;
    std::atomic<bool> consumerGone{false};
    bool connected = false;
    // The two ends as the roster filled them in. Disconnecting needs them, and the refusal test
    // alters one part of them at a time.
    media_output connectedOutput;
    media_input connectedInput;
    PictureWindow* window = nullptr;
    VideoView* view = nullptr;
};

}  // namespace

// Sends five frames through three buffers. Matching ids in sending order show that no frame was
// skipped or swapped, and equal addresses show that the picture is drawn from the memory the
// producer wrote, without a copy in between.
TEST_F(VideoConsumerTest, FramesComeFromItsOwnLentGroupAndTheirOwnBitmapIsDrawn)
{
    Connect(RawFormat(32, 16));
    ShowView();
    Start();
    BBufferGroup* lent = LentGroup();
    ASSERT_NE(lent, nullptr) << "the display node lends its group when it connects";
    // Noted while the group exists, for the lookup after the release below.
    std::vector<media_buffer_id> ids = BufferIDs(lent);
    EXPECT_EQ(ids.size(), 3u);

    Send(5, 5);  // more frames than buffers: each comes back to be used again
    std::vector<TestProducer::Sent> sent = producer->SentFrames();
    std::vector<ProbeConsumer::Handled> handled = consumer->HandledBuffers();
    ASSERT_EQ(sent.size(), 5u);
    ASSERT_EQ(handled.size(), 5u);
    for (size_t i = 0; i < sent.size(); i++) {
        EXPECT_EQ(sent[i].group, lent) << "frame " << i;
        EXPECT_EQ(handled[i].id, sent[i].id) << "frame " << i;
        BBitmap* bitmap = bitmaps.BitmapForBufferID(sent[i].id);
        ASSERT_NE(bitmap, nullptr) << "frame " << i;
        EXPECT_EQ(bitmap->Bits(), handled[i].data) << "the bitmap is the buffer's own memory";
    }
    // Frames are numbered from 0, so the last of five is number 4.
    ExpectPicture(32, 16, 4);
    EXPECT_EQ(lent->CountFreeBuffers(), 3) << "every drawn buffer was recycled at once";

    ReleaseGraph();
    EXPECT_EQ(CountLive(ids), 0) << "a buffer was still out when its group was deleted";
}

// Each case posts one request and then sends two frames. The copy must show the first of them; had
// the second been copied as well, its different pixels would count as wrong. That is how the test
// shows that a request is served once.
TEST_F(VideoConsumerTest, GrabCopiesTheNextFrameAndNeverMoreThanTheRequesterHolds)
{
    const media_format format = RawFormat(32, 16);
    // At 4 bytes a pixel and without row padding, 32 by 16 makes 2048 bytes. The cases then offer
    // room for 2048, 2044 (refused), none stated, and 4096, of which only the first 2048 bytes may
    // change.
    const size_t frame = static_cast<size_t>(MediaToolkit::MediaFormatBytesPerFrame(format));
    struct Case {
        const char* name;
        bool target;
        int32 room;  // the size given in the event's data word; 0: none given
        bool copied;
    } cases[] = {
        {"room for one frame", true, static_cast<int32>(frame), true},
        {"one word too little room: nothing written", true, static_cast<int32>(frame) - 4, false},
        {"no size given: one frame of the connected format", true, 0, true},
        {"no target: nothing copied, nothing told", false, 0, false},
        {"more room than a frame: one frame written", true, static_cast<int32>(frame) * 2, true},
    };
    Connect(format);
    ShowView();
    Start();
    size_t handledSoFar = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Longer than the largest room offered and filled with a known byte, so a write past the
        // frame or past the room shows up as a changed word.
        std::vector<uint8> memory(frame * 2 + 64, 0xab);
        ASSERT_EQ(Poster().Post(kGrabFrame, c.target ? memory.data() : nullptr, c.room, 7),
                  B_OK);
        // The request has to be in the node before the first frame is sent, or that frame could
        // pass without being copied.
        Barrier();
        size_t grabbedBefore = CountOf(observer, msg_display_grabbed);
        // The number of the first frame this case sends. Over the five cases it is 0, 2, 5, 7 and
        // 9, because the second case sends one extra frame to disarm its request.
        int32 next = static_cast<int32>(producer->SentFrames().size());
        handledSoFar += 2;
        Send(2, handledSoFar);
        // A frame counted as handled does not mean its message has reached the observer. The
        // barrier's answer is sent later to the same observer, so a grab message would be in the
        // history by then.
        Barrier();

        EXPECT_EQ(CountOf(observer, msg_display_grabbed), grabbedBefore + (c.copied ? 1 : 0));
        size_t copiedWrong = 0, untouchedWrong = 0;
        for (size_t at = 0; at < memory.size(); at += 4) {
            uint32 word;
            memcpy(&word, &memory[at], sizeof(word));
            if (c.copied && at < frame)
                copiedWrong += word != TestProducer::PixelOf(next) ? 1 : 0;
            else
                untouchedWrong += word != 0xababababu ? 1 : 0;
        }
        EXPECT_EQ(copiedWrong, 0u) << "the copy is not of the first frame after the request";
        EXPECT_EQ(untouchedWrong, 0u) << "bytes beyond the frame or the room were written";
        if (!c.copied && c.target) {
            // Still pending, for a frame that fits: disarmed before the memory goes.
            ASSERT_EQ(Poster().Post(kGrabFrame, nullptr), B_OK);
            // The null request was posted ahead of this frame, so it has taken the place of the
            // armed one by the time the frame is handled. Without it, the next fitting frame would
            // be copied into a vector that no longer exists.
            handledSoFar += 1;
            Send(1, handledSoFar);
        }
    }
}

// No view is ever set, so the copy must not depend on drawing. The request is also posted before
// the start, which shows that it stays armed while the node is stopped.
TEST_F(VideoConsumerTest, WithoutAViewFramesAreNotDrawnButAGrabStillCopies)
{
    const media_format format = RawFormat(32, 16);
    const size_t frame = static_cast<size_t>(MediaToolkit::MediaFormatBytesPerFrame(format));
    Connect(format);
    std::vector<uint8> memory(frame, 0);
    ASSERT_EQ(Poster().Post(kGrabFrame, memory.data(), static_cast<int32>(frame)), B_OK);

    // Before the start the node is stopped: frames go back at once, never queued.
    ASSERT_EQ(producer->SendFrames(2), B_OK);
    // Waits for sent frames and not for handled ones: a stopped node handles none, so Send would
    // never be satisfied here.
    ASSERT_TRUE(producer->WaitForSent(2));
    Barrier();
    EXPECT_TRUE(consumer->HandledBuffers().empty());
    EXPECT_TRUE(Watchdog::WaitUntil([&] { return LentGroup()->CountFreeBuffers() == 3; }));
    EXPECT_EQ(CountOf(observer, msg_display_grabbed), 0u) << "the grab waits for a shown frame";

    Start();
    Send(1, 1);
    WaitForNth(observer, msg_display_grabbed, 1);
    uint32 word;
    memcpy(&word, memory.data(), sizeof(word));
    // Frames 0 and 1 went back while the node was stopped, so the first one handled after the
    // start is number 2.
    EXPECT_EQ(word, TestProducer::PixelOf(2));
    EXPECT_EQ(LentGroup()->CountFreeBuffers(), 3);
}

// A second recorder joins the fixture's own. Both must hear each echo; then the second is removed,
// misses one message and is added again.
TEST_F(VideoConsumerTest, EchoedRequestsReachEveryObserverUntilItIsRemoved)
{
    Connect(RawFormat(32, 16));
    MessageRecorder* second = new MessageRecorder();
    second->Run();
    ASSERT_EQ(Poster().Post(kAddObserver, second), B_OK);
    Barrier();
    struct Case {
        int32 type;
        int32 data;
        int64 bigData;
        uint32 what;
    } cases[] = {
        // Only the low 32 bits of the 64-bit word are the height.
        {evt_set_video_resolution, 640, (int64(5) << 32) | 480, msg_video_resolution_set},
        {evt_set_video_format, B_RGB16, 0, msg_video_format_set},
        {evt_set_video_framerate, 25, 0, msg_video_framerate_set},
    };
    // The high half of the resolution's 64-bit word is filled on purpose: a node that read the
    // whole word would report 21474836960 or a mangled value instead of 480.
    for (const Case& c : cases) {
        ASSERT_EQ(Poster().Post(c.type, nullptr, c.data, c.bigData), B_OK);
        for (MessageRecorder* recorder : {observer, second}) {
            BMessage message = WaitForNth(recorder, c.what, 1);
            if (c.what == msg_video_resolution_set) {
                EXPECT_EQ(Int32Of(message, "width"), 640);
                EXPECT_EQ(Int32Of(message, "height"), 480);
            } else if (c.what == msg_video_format_set) {
                EXPECT_EQ(Int32Of(message, "space"), B_RGB16);
            } else {
                EXPECT_EQ(FloatOf(message, "rate"), 0.0f) << "the rate is always 0";
            }
        }
    }

    ASSERT_EQ(Poster().Post(kRemoveObserver, second), B_OK);
    // Posted after the removal, so once the fixture's observer has heard 320 by 240, the second
    // recorder was already out when it was sent.
    ASSERT_EQ(Poster().Post(evt_set_video_resolution, nullptr, 320, 240), B_OK);
    WaitForNth(observer, msg_video_resolution_set, 2);
    // Added again, it hears what comes next, and never heard what came while it was out.
    ASSERT_EQ(Poster().Post(kAddObserver, second), B_OK);
    Barrier();
    ASSERT_EQ(Poster().Post(evt_set_video_format, nullptr, B_RGB32), B_OK);
    // The loop above gave this recorder its first format message, so the one awaited here is its
    // second.
    WaitForNth(second, msg_video_format_set, 2);
    // Still only the 640 by 480 message. A stray 320 by 240 would have been sent ahead of the
    // format message just received, so this count is final.
    EXPECT_EQ(CountOf(second, msg_video_resolution_set), 1u);
    second->Stop();
}

TEST_F(VideoConsumerTest, ACommandReplacesThePendingOneOfItsType)
{
    Connect(RawFormat(32, 16));
    ShowView();
    Start();
    // Holds the node inside the handling of a frame, so that both commands are pending together.
    // With the node free, the first could be handled before the second is posted, and both would
    // be answered.
    consumer->CloseGate();
    ASSERT_EQ(producer->SendFrames(1), B_OK);
    ASSERT_TRUE(consumer->WaitAtGate());
    // Both wait in the port while the node is busy with the frame.
    ASSERT_EQ(Poster().Post(evt_set_video_resolution, nullptr, 100, 50), B_OK);
    ASSERT_EQ(Poster().Post(evt_set_video_resolution, nullptr, 200, 150), B_OK);
    consumer->OpenGate();
    // Its answer comes after those to the resolution commands, so the count taken next can no
    // longer grow.
    Barrier();
    ASSERT_EQ(CountOf(observer, msg_video_resolution_set), 1u);
    BMessage message = WaitForNth(observer, msg_video_resolution_set, 1);
    EXPECT_EQ(Int32Of(message, "width"), 200);
    EXPECT_EQ(Int32Of(message, "height"), 150);
}

// Subscriptions are not commands: two waiting together are both kept.
TEST_F(VideoConsumerTest, ObserversAddedWhileTheNodeIsBusyAreAllKept)
{
    Connect(RawFormat(32, 16));
    ShowView();
    Start();
    MessageRecorder* second = new MessageRecorder();
    MessageRecorder* third = new MessageRecorder();
    second->Run();
    third->Run();
    // The same gate as for the commands: with the node held, both subscriptions are waiting at
    // once, the very situation in which a command would replace its predecessor.
    consumer->CloseGate();
    ASSERT_EQ(producer->SendFrames(1), B_OK);
    ASSERT_TRUE(consumer->WaitAtGate());
    ASSERT_EQ(Poster().Post(kAddObserver, second), B_OK);
    ASSERT_EQ(Poster().Post(kAddObserver, third), B_OK);
    consumer->OpenGate();
    // Both subscriptions have been handled before the format command is posted, so a recorder that
    // hears nothing was dropped from the queue and is not merely late.
    Barrier();
    ASSERT_EQ(Poster().Post(evt_set_video_format, nullptr, B_RGB16), B_OK);
    for (MessageRecorder* recorder : {observer, second, third})
        EXPECT_EQ(Int32Of(WaitForNth(recorder, msg_video_format_set, 1), "space"), B_RGB16);
    second->Stop();
    third->Stop();
}

// Builds the whole graph twice, once to stop the display node and once to disconnect it, each time
// with one frame held at the gate and two waiting behind it. Only the held frame may be handled
// and drawn.
TEST_F(VideoConsumerTest, StopAndDisconnectGiveQueuedFramesBackUndrawn)
{
    for (bool disconnect : {false, true}) {
        SCOPED_TRACE(disconnect ? "disconnect" : "stop");
        Connect(RawFormat(32, 16));
        ShowView();
        Start();
        std::vector<media_buffer_id> ids = BufferIDs(LentGroup());
        consumer->CloseGate();
        ASSERT_EQ(producer->SendFrames(1), B_OK);
        ASSERT_TRUE(consumer->WaitAtGate());
        // With these two, all three buffers of the lent group are in use: one at the gate and two
        // in the port.
        ASSERT_EQ(producer->SendFrames(2), B_OK);
        ASSERT_TRUE(producer->WaitForSent(3));

        status_t result = B_ERROR;
        // Both calls wait for the display node's answer, which cannot come while the gate is
        // closed. Made on the test's thread, the call would never get to the line that opens it.
        std::thread caller([&] {
            result = disconnect ? roster->Disconnect(producer->ID(), connectedOutput.source,
                                                     consumer->ID(), connectedInput.destination)
                                : roster->StopNode(consumer->Node(), 0, true);
        });
        // The two frames and the request wait in the port behind the frame being handled.
        bool queued = Watchdog::WaitUntil([&] { return port_count(Port()) >= 3; });
        // The gate is opened and the thread joined before the queue check is asserted. A fatal
        // assertion returns at once, and destroying a std::thread that is still joinable
        // terminates the process.
        consumer->OpenGate();
        caller.join();
        ASSERT_TRUE(queued);
        EXPECT_EQ(result, B_OK);
        EXPECT_EQ(consumer->HandledBuffers().size(), 1u) << "a queued frame was handled";
        ExpectPicture(32, 16, 0);
        // Disconnecting deletes the lent group, so here only the noted ids may be consulted. After
        // a stop the group still exists and can be asked for its free buffers.
        if (disconnect) {
            connected = false;
            EXPECT_EQ(CountLive(ids), 0) << "the group went with a buffer still out";
            EXPECT_EQ(bitmaps.CountItems(), 0);
        } else {
            EXPECT_EQ(LentGroup()->CountFreeBuffers(), 3);
        }
        ReleaseGraph();
        // Quit must be called with the window locked and destroys the window, so no Unlock
        // follows.
        window->Lock();
        window->Quit();
        windows.pop_back();
    }
}

// Changes the size from 32 by 16 to 48 by 24 in the middle of a run. The renewed group must carry
// the later frames, and the old one must disappear with no buffer left behind.
TEST_F(VideoConsumerTest, AFormatChangeLendsANewGroupAndTheOldGoesOnlyWithAllItsBuffersBack)
{
    Connect(RawFormat(32, 16));
    ShowView();
    Start();
    BBufferGroup* old = LentGroup();
    std::vector<media_buffer_id> oldIds = BufferIDs(old);
    Send(2, 2);
    ExpectPicture(32, 16, 1);

    ASSERT_EQ(producer->ChangeFormat(RawFormat(48, 24)), B_OK);
    status_t result = B_ERROR;
    ASSERT_TRUE(producer->WaitForFormatChange(&result));
    EXPECT_EQ(result, B_OK);
    // Two counts the first group as well, so this waits for one more to be lent.
    ASSERT_TRUE(producer->WaitForGroups(2)) << "the new group was never lent";
    BBufferGroup* renewed = producer->Groups()[1];
    ASSERT_NE(renewed, nullptr);
    EXPECT_NE(renewed, old);
    // Polled because the producer can hear of the change before the old group has been deleted.
    EXPECT_TRUE(Watchdog::WaitUntil([&] { return CountLive(oldIds) == 0; }))
        << "the old group is never deleted, or went with a buffer out";
    EXPECT_EQ(bitmaps.CountItems(), 3) << "only the new group's bitmaps are left";

    Send(2, 4);
    std::vector<TestProducer::Sent> sent = producer->SentFrames();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2].group, renewed);
    EXPECT_EQ(sent[3].group, renewed);
    // The numbering goes on across the change: frames 2 and 3 have the new size, and the last of
    // them is in the view.
    ExpectPicture(48, 24, 3);
}

// The requests go straight to the node's control port, so a single part can be wrong at a time:
// the right port with another id, or no source at all.
TEST_F(VideoConsumerTest, AFormatChangeForAnotherInputOrProducerIsRefused)
{
    Connect(RawFormat(32, 16));
    struct Case {
        const char* name;
        media_source source;
        media_destination destination;
        status_t expected;
    } cases[] = {
        {"another destination", connectedInput.source,
         media_destination(connectedInput.destination.port, 5), B_MEDIA_BAD_DESTINATION},
        {"another producer", media_source(connectedInput.source.port, 9),
         connectedInput.destination, B_MEDIA_BAD_SOURCE},
        {"no producer", media_source::null, connectedInput.destination, B_MEDIA_BAD_SOURCE},
    };
    for (const Case& c : cases) {
        media_request::consumer_format_changed_request request;
        request.source = c.source;
        request.destination = c.destination;
        request.format = RawFormat(48, 24);
        media_request::status_reply reply;
        EXPECT_EQ(media_request::Send(Port(), media_request::kConsumerFormatChanged, request,
                                      reply),
                  c.expected)
            << c.name;
    }
    Barrier();
    // One lent group and three bitmaps are the figures of the original connection. An accepted
    // change would have added a second group.
    EXPECT_EQ(producer->Groups().size(), 1u) << "the connection was left as it was";
    EXPECT_EQ(bitmaps.CountItems(), 3);
}

// The nodes are registered but never connected, and the requests are sent to the display node's
// port directly, so its answers about its input are tested without a negotiation between two
// nodes.
TEST_F(VideoConsumerTest, DescribesOneRawVideoInputAndAcceptsOnly16And32BitRGB)
{
    consumer = new ProbeConsumer(&bitmaps, &consumerGone);
    producer = new TestProducer(FramesOf(RawFormat(32, 16)));
    // Set by hand because ConnectFrom is not used here, and ReleaseGraph stops and releases the
    // producer through this pointer.
    upstream = producer;
    ASSERT_EQ(roster->RegisterNode(producer), B_OK);
    ASSERT_EQ(roster->RegisterNode(consumer), B_OK);
    EXPECT_TRUE(consumer->Kinds() & B_PHYSICAL_OUTPUT);
    EXPECT_TRUE(consumer->Kinds() & B_BUFFER_CONSUMER);
    EXPECT_EQ(consumer->Priority(), B_DISPLAY_PRIORITY);
    // In microseconds, so 20 milliseconds.
    EXPECT_EQ(consumer->EventLatency(), 20000);
    int32 internalId = -1;
    EXPECT_EQ(consumer->AddOn(&internalId), nullptr);
    EXPECT_EQ(internalId, 0);

    media_input inputs[4];
    int32 count = 0;
    // There is room for four inputs, so a second one would show up in count instead of being cut
    // off.
    ASSERT_EQ(roster->GetAllInputsFor(consumer->Node(), inputs, 4, &count), B_OK);
    ASSERT_EQ(count, 1) << "exactly one input is listed";
    EXPECT_STREQ(inputs[0].name, "Video Consumer");
    EXPECT_EQ(inputs[0].destination, media_destination(Port(), 0));
    EXPECT_EQ(inputs[0].source, media_source::null);
    EXPECT_EQ(inputs[0].format.type, B_MEDIA_RAW_VIDEO);
    EXPECT_EQ(inputs[0].node, consumer->Node());

    struct Case {
        const char* name;
        media_type type;
        color_space space;
        bool ownDestination;
        status_t expected;
    } cases[] = {
        {"32-bit RGB", B_MEDIA_RAW_VIDEO, B_RGB32, true, B_OK},
        {"16-bit RGB", B_MEDIA_RAW_VIDEO, B_RGB16, true, B_OK},
        {"any colour space", B_MEDIA_RAW_VIDEO, B_NO_COLOR_SPACE, true, B_OK},
        {"no type: becomes raw video", B_MEDIA_NO_TYPE, B_RGB32, true, B_OK},
        {"15-bit RGB", B_MEDIA_RAW_VIDEO, B_RGB15, true, B_MEDIA_BAD_FORMAT},
        {"encoded video", B_MEDIA_ENCODED_VIDEO, B_NO_COLOR_SPACE, true, B_MEDIA_BAD_FORMAT},
        {"another destination", B_MEDIA_RAW_VIDEO, B_RGB32, false, B_MEDIA_BAD_DESTINATION},
    };
    for (const Case& c : cases) {
        media_request::consumer_accept_format_request request;
        // The node's one input has id 0 on its control port; id 3 on the same port is a
        // destination it does not have.
        request.destination = media_destination(Port(), c.ownDestination ? 0 : 3);
        request.format.type = c.type;
        request.format.u.raw_video.display.format = c.space;
        media_request::producer_format_reply reply;
        EXPECT_EQ(media_request::Send(Port(), media_request::kConsumerAcceptFormat, request,
                                      reply),
                  c.expected)
            << c.name;
        // The reply's format matters only after an acceptance. It is the case without a type that
        // shows the node filling in raw video.
        if (c.expected == B_OK) {
            EXPECT_EQ(reply.format.type, B_MEDIA_RAW_VIDEO) << c.name;
        }
    }

    media_request::consumer_latency_request latency;
    latency.destination = media_destination(Port(), 0);
    media_request::latency_reply latencyReply;
    ASSERT_EQ(media_request::Send(Port(), media_request::kConsumerGetLatencyFor, latency,
                                  latencyReply),
              B_OK);
    EXPECT_EQ(latencyReply.latency, 20000);
    EXPECT_EQ(latencyReply.time_source, consumer->TimeSource()->ID());
    latency.destination = media_destination(Port(), 1);
    EXPECT_EQ(media_request::Send(Port(), media_request::kConsumerGetLatencyFor, latency,
                                  latencyReply),
              B_MEDIA_BAD_DESTINATION);
}

// In both rounds the node was given a view that is later destroyed. Two more frames must still be
// handled and their buffers returned, with the view deleted on its own or along with its window.
TEST_F(VideoConsumerTest, AViewOrWindowThatIsGoneIsNotDrawnInto)
{
    for (bool windowGone : {false, true}) {
        SCOPED_TRACE(windowGone ? "window quit" : "view deleted");
        Connect(RawFormat(32, 16));
        ShowView();
        Start();
        Send(1, 1);
        ExpectPicture(32, 16, 0);
        window->Lock();
        if (windowGone) {
            window->Quit();
            windows.pop_back();
        } else {
            window->RemoveChild(view);
            delete view;
            // Only this branch unlocks: in the other one Quit has already destroyed the window.
            window->Unlock();
        }
        view = nullptr;
        // One frame was handled before the view went, so two more make three.
        Send(2, 3);
        EXPECT_TRUE(Watchdog::WaitUntil([&] { return LentGroup()->CountFreeBuffers() == 3; }));
        ReleaseGraph();
        // In the round where the window was quit above, there is nothing left to close.
        if (!windowGone) {
            window->Lock();
            window->Quit();
            windows.pop_back();
        }
    }
}

// Uses a producer that generates its pictures by itself, so the test cannot count on frame
// numbers. It waits for two different stamps and then checks that each handled buffer belongs to a
// bitmap of the display node.
TEST_F(VideoConsumerTest, TheTestPatternIsDrawnFromTheDisplayNodesOwnBitmaps)
{
    for (color_space space : {B_RGB32, B_RGB16}) {
        SCOPED_TRACE(space == B_RGB32 ? "32-bit" : "16-bit");
        media_format format;
        format.type = B_MEDIA_RAW_VIDEO;
        format.u.raw_video.display.format = space;
        // Only the type and the colour space are set, which leaves the other fields to the
        // negotiation.
        ConnectFrom(new TestPatternNode(), format);
        ShowView(BRect(0, 0, 319, 239));
        Start();
        // Two different stamps in the picture: frames keep arriving and being drawn.
        uint32 first = 0;
        // A separate flag, because 0 may be a stamp like any other and so cannot mean that none
        // was read yet.
        bool firstSeen = false;
        bool moved = Watchdog::WaitUntil([&] {
            // The picture is read under the window's lock, so that drawing the next frame cannot
            // replace it halfway through.
            window->Lock();
            const DrawOp* picture = view->Picture();
            uint32 frame = 0;
            bool read = picture != nullptr
                        && TestPatternStamp::Read(picture->image->bits.data(), space,
                                                  picture->image->bytesPerRow,
                                                  picture->image->width, &frame)
                               == B_OK;
            window->Unlock();
            if (read && !firstSeen) {
                first = frame;
                firstSeen = true;
            }
            return read && frame != first;
        });
        EXPECT_TRUE(moved) << "the live picture did not move on";
        // Checked while the graph is still connected: after the release the bitmaps are gone and
        // the lookup would find nothing.
        for (const ProbeConsumer::Handled& handled : consumer->HandledBuffers()) {
            BBitmap* bitmap = bitmaps.BitmapForBufferID(handled.id);
            ASSERT_NE(bitmap, nullptr) << "a frame came from a group that is not the node's";
            EXPECT_EQ(bitmap->Bits(), handled.data);
            EXPECT_EQ(bitmap->ColorSpace(), space);
        }
        ReleaseGraph();
        EXPECT_EQ(bitmaps.CountItems(), 0);
        window->Lock();
        window->Quit();
        windows.pop_back();
    }
}
