// A producer with one raw-video output for tests, with the plain answers to every connection
// hook. Port messages make it send frames or change its format, so all of that happens on its
// control thread, as a real producer's would. It notes the thread of every hook, keeps a record
// of each frame it sent, and every wait has a watchdog, so a lost message fails the test
// instead of hanging it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BBufferProducer.h"
#include "platform/media/BMediaEventLooper.h"
#include "tests/support/HookLog.h"

class TestProducer : public BMediaEventLooper, public BBufferProducer {
public:
    // What frame n carries; frames are numbered from 0 over the producer's life.
    enum class Content {
        kIndex,        // n in its first four bytes
        kPixels,       // every 32-bit word PixelOf(n)
        kTestPattern,  // the test pattern's picture with n stamped in, as the built-in input's
        kStamp,        // only the stamp of n, over bytes filled once: next to nothing to send
    };

    struct Options {
        media_format format = DefaultFormat();
        Content content = Content::kIndex;
        // False: it always sends from a group of its own, so a test can count the buffers back.
        bool useLentGroup = true;
        std::atomic<bool>* destroyed = nullptr;  // set once the node is gone
        const char* name = "TestProducer";
    };

    struct Sent {
        int32 index;
        media_buffer_id id;
        void* data;
        BBufferGroup* group;
    };

    static constexpr int32 kOwnBuffers = 8;
    // Its own latency; GetLatency adds the consumer's, asked for when it connected.
    static constexpr bigtime_t kLatency = 1000;

    TestProducer();
    explicit TestProducer(const Options& options);
    ~TestProducer() override;

    // 16 x 8 RGB32 at 30 frames a second.
    static media_format DefaultFormat();
    // The colour of every pixel of frame index with Content::kPixels.
    static uint32 PixelOf(int32 index);

    // Sends count frames, each with the time source's now as its start time. A batch ends
    // early when no buffer comes back within the watchdog or a send fails.
    status_t SendFrames(int32 count);
    // The same, each frame with startTime.
    status_t SendFrames(int32 count, bigtime_t startTime);
    // Tells the consumer of a new format the way a producer does, from its control thread.
    status_t ChangeFormat(const media_format& format);

    // Waits until count frames in all are in the consumer's port.
    bool WaitForSent(size_t count);
    // Every frame sent, each noted before it goes: one the consumer has is always among them.
    std::vector<Sent> SentFrames();
    // Waits for the consumer's answer to ChangeFormat.
    bool WaitForFormatChange(status_t* result);
    // Waits until every buffer of its own group is back.
    bool WaitForAllBuffersBack();
    // The groups lent to it, in order (null: go back to its own).
    bool WaitForGroups(size_t count);
    std::vector<BBufferGroup*> Groups();
    // The group lent to it now; null when none is.
    BBufferGroup* LentGroup() const { return lentGroupSeen.load(); }
    // Whether the output is reserved or connected.
    bool ReservationHeld() const { return reservationHeld.load(); }
    // The status of the last Connect; 1 before the first.
    status_t LastConnectStatus() const { return lastConnectStatus.load(); }

    HookLog log;

protected:
    void NodeRegistered() override;
    void HandleEvent(const media_timed_event* event, bigtime_t lateness,
                     bool realTimeEvent) override;
    status_t HandleMessage(int32 code, const void* data, size_t size) override;

    status_t FormatSuggestionRequested(media_type type, int32 quality,
                                       media_format* format) override;
    status_t FormatProposal(const media_source& source, media_format* format) override;
    status_t FormatChangeRequested(const media_source& source,
                                   const media_destination& destination, media_format* format,
                                   int32* _deprecated_) override;
    status_t GetNextOutput(int32* cookie, media_output* out) override;
    status_t DisposeOutputCookie(int32 cookie) override;
    status_t SetBufferGroup(const media_source& source, BBufferGroup* group) override;
    status_t GetLatency(bigtime_t* latency) override;
    status_t PrepareToConnect(const media_source& what, const media_destination& where,
                              media_format* format, media_source* outSource,
                              char* outName) override;
    void Connect(status_t error, const media_source& source,
                 const media_destination& destination, const media_format& format,
                 char* ioName) override;
    void Disconnect(const media_source& what, const media_destination& where) override;
    void LateNoticeReceived(const media_source& what, bigtime_t howMuch,
                            bigtime_t performanceTime) override;
    void EnableOutput(const media_source& what, bool enabled, int32* _deprecated_) override;

private:
    enum : int32 { kSendFrames = 'SEND', kChangeFormat = 'CHFM' };

    struct SendRequest {
        int32 count;
        bool stampNow;  // each with the time source's now instead of startTime
        bigtime_t startTime;
    };

    size_t FrameSize() const;
    void MakeOwnGroup();
    void Fill(BBuffer* buffer, int32 index);
    void Produce(const SendRequest& request);
    void AnnounceFormatChange(const media_format& format);

    const Content content;
    const bool useLentGroup;
    std::atomic<bool>* const destroyedFlag;

    // Used by the control thread alone.
    media_output output;
    BBufferGroup* ownGroup = nullptr;
    BBufferGroup* lentGroup = nullptr;
    bigtime_t downstreamLatency = 0;
    int32 nextIndex = 0;

    std::atomic<BBufferGroup*> ownGroupSeen{nullptr};
    std::atomic<BBufferGroup*> lentGroupSeen{nullptr};
    std::atomic<bool> reservationHeld{false};
    std::atomic<status_t> lastConnectStatus{1};

    std::mutex lock;
    std::condition_variable changed;
    // protected by lock
    std::vector<Sent> sent;
    size_t handedOver = 0;  // of sent, the ones SendBuffer took
    std::vector<BBufferGroup*> groups;
    int32 formatChanges = 0;
    status_t formatChangeResult = B_OK;
};
