// The capture node: one video input, one video output. Every frame that arrives is recorded
// into the ring buffer file (through the writer thread) and, while online, passed on unchanged
// to the display chain, thinned by the drop pattern. While offline it reads recorded frames
// back (through the reader thread) for scrubbing, playback and grabbing.
//
// Threads: every hook and event runs on the node's control thread, except the constructor
// and NodeRegistered (the creating thread) and the destructor (the releasing thread, after the
// control thread has stopped). Node state is therefore used by the control thread alone; the
// chunk pools are shared with the disk threads through their own locks.
//
// Ownership: the node owns its writer and reader threads, its capture pool and its output
// buffer group (made per input connection), its observer list and its play queue. The writer
// owns the writer pool. The bitmap buffer list and the settings belong to the application.
#pragma once

#include "capture/CaptureDefs.h"
#include "capture/Skipper.h"
#include "capture/StreamShore.h"
#include "platform/media/BBufferConsumer.h"
#include "platform/media/BBufferProducer.h"
#include "platform/media/BMediaEventLooper.h"
#include "platform/support/BList.h"
#include "platform/support/BString.h"

class BBitmap;
class BBuffer;
class BBufferGroup;
class BMediaAddOn;
class BitmapBufferList;
class Hunk;
class ReaderLooper;
class Settings;
class WriterLooper;

class CaptureFilter : public BBufferProducer, public BBufferConsumer, public BMediaEventLooper {
public:
    CaptureFilter(const char* name, BMediaAddOn* addOn, uint32 internalId, media_type type,
                  BitmapBufferList* bitmaps, Settings* settings);
    ~CaptureFilter() override;

    // BBufferProducer
    status_t FormatSuggestionRequested(media_type type, int32 quality,
                                       media_format* format) override;
    status_t FormatProposal(const media_source& source, media_format* format) override;
    status_t FormatChangeRequested(const media_source& source,
                                   const media_destination& destination, media_format* format,
                                   int32* tag) override;
    status_t GetNextOutput(int32* cookie, media_output* output) override;
    status_t DisposeOutputCookie(int32 cookie) override;
    status_t SetBufferGroup(const media_source& source, BBufferGroup* group) override;
    status_t VideoClippingChanged(const media_source& source, int16 numShorts, int16* clipData,
                                  const media_video_display_info& display,
                                  int32* tag) override;
    status_t GetLatency(bigtime_t* latency) override;
    status_t PrepareToConnect(const media_source& source, const media_destination& destination,
                              media_format* format, media_source* outSource,
                              char* outName) override;
    void Connect(status_t status, const media_source& source,
                 const media_destination& destination, const media_format& format,
                 char* ioName) override;
    void Disconnect(const media_source& source, const media_destination& destination) override;
    void LateNoticeReceived(const media_source& source, bigtime_t howMuch,
                            bigtime_t performanceTime) override;
    void EnableOutput(const media_source& source, bool enabled, int32* tag) override;
    status_t SetPlayRate(int32 numerator, int32 denominator) override;
    void AdditionalBufferRequested(const media_source& source, media_buffer_id previousBuffer,
                                   bigtime_t previousTime,
                                   const void* previousTag) override;
    void LatencyChanged(const media_source& source, const media_destination& destination,
                        bigtime_t newLatency, uint32 flags) override;

    // BBufferConsumer
    status_t AcceptFormat(const media_destination& destination, media_format* format) override;
    status_t GetNextInput(int32* cookie, media_input* input) override;
    void DisposeInputCookie(int32 cookie) override;
    void BufferReceived(BBuffer* buffer) override;
    void ProducerDataStatus(const media_destination& destination, int32 status,
                            bigtime_t performanceTime) override;
    status_t GetLatencyFor(const media_destination& destination, bigtime_t* latency,
                           media_node_id* timeSource) override;
    status_t Connected(const media_source& source, const media_destination& destination,
                       const media_format& format, media_input* input) override;
    void Disconnected(const media_source& source, const media_destination& destination) override;
    status_t FormatChanged(const media_source& source, const media_destination& destination,
                           int32 tag, const media_format& format) override;

    // BMediaEventLooper
    void HandleEvent(const media_timed_event* event, bigtime_t lateness,
                     bool realTimeEvent = false) override;

    // BMediaNode
    port_id ControlPort() const override;
    BMediaAddOn* AddOn(int32* internalId) const override;
    status_t HandleMessage(int32 code, const void* data, size_t size) override;
    status_t RequestCompleted(const media_request_info& info) override;
    void NodeRegistered() override;

    status_t AddSettings(BMessage* message);

protected:
    // BMediaEventLooper: gives back the buffer or chunk of a disk reply that is flushed.
    void CleanUpEvent(const media_timed_event* event) override;

    // The node's state, for subclasses (tests, benchmarks); on the control thread only.
    int32 Mode() const { return mode; }
    int32 FrameCount() const { return frameCount; }
    int32 CaptureHead() const { return captureHead; }
    int32 TopFill() const { return topFill; }
    Hunk* CapturePool() const { return capturePool; }
    Hunk* WriterPool() const { return writerPool; }
    BBufferGroup* OutputGroup() const { return outputGroup; }
    int32 PlayQueueLength() const { return playQueue.CountItems(); }
    const media_input& Input() const { return input; }
    const media_output& Output() const { return output; }
    // Waits until the writer has handled everything sent to it.
    void SyncWriter();

    // Events (Parts of the protocol, one per type).
    void HandleStart(bigtime_t performanceTime);
    void HandleStop(bigtime_t performanceTime);
    void HandleBuffer(BBuffer* buffer);

    status_t CaptureFrame(BBuffer* buffer);
    void SetFrameCount(int32 count);
    void SetCaptureOn(bool on);
    void InitFrameSkipper();
    void FaultFormat(media_format* format) const;
    bool CapturingRawVideo() const;
    bool CapturingEncodedVideo() const;

    void SetDiskFile(const char* name);
    status_t SetDiskBuffers();
    status_t WriteTopChunk();
    void ChunkWrote(const media_timed_event* event);
    void WriterBuffersSet(const media_timed_event* event);

    status_t ReadFrame(int32 slot);
    status_t BufferFrame(int32 frame);
    void FrameRead(const media_timed_event* event);
    status_t SendScrubBufferDownstream(BBuffer* buffer, uint32 what, int32 frame);
    status_t FixScrubBufferHeader(media_header* header);

    void StartPlayback(const media_timed_event* event);
    void ChunkBuffered(const media_timed_event* event);
    void PlayFrame(const media_timed_event* event);
    void StopPlayback(const media_timed_event* event);
    int32 QueueFrames(int32 first, int32 last);
    void GrabFrame(const media_timed_event* event);
    status_t GrabBuffer(BBuffer* buffer);

    status_t CreateBuffers();
    void DeleteBuffers();

private:
    void SetDropPattern(const media_timed_event* event);
    void AddObserver(BHandler* handler);
    void Broadcast(uint32 what, const char* text);
    // Ends playback without a word to the observers: events, play queue and reads in flight.
    void LeavePlayback();
    // Waits until the reader has let go of the capture pool and the output buffer group.
    void ReleaseReaderBuffers();
    static bool IsDiskReply(int32 type);
    // Gives a chunk the reader filled back to the capture pool it came from, or frees it when
    // that pool is gone.
    void GiveBackChunk(void* chunk, int32 readSerial);
    void DeleteOutputGroup();

    uint32 internalId;
    BMediaAddOn* addOn;
    BitmapBufferList* bitmaps;
    Settings* settings;
    media_type nodeType;

    bigtime_t processingLatency = 2000;
    bigtime_t downstreamLatency = 25000;
    bigtime_t bufferWindow = 60000;

    BBufferGroup* outputGroup = nullptr;
    StreamShore observers;
    BString ringFileName;
    WriterLooper* writer = nullptr;
    ReaderLooper* reader = nullptr;

    // Ring geometry: frame count N, capture head H, top-chunk fill F.
    int32 frameCount = 0;
    int32 captureHead = 0;
    int32 topFill = 0;
    Hunk* writerPool = nullptr;   // the writer's; null until it announces one
    Hunk* capturePool = nullptr;  // ours, per input connection

    bool started = false;
    bool outputConnected = false;
    bool outputEnabled = false;
    bool recording = false;
    int32 mode = mode_online;

    void* grabDestination = nullptr;
    bigtime_t playbackBase = 0;
    int32 startFrame = 0;
    int32 nextPlayFrame = 0;  // the first frame of the chunk to request next
    BList playQueue;

    Skipper skipper;
    char dropPattern[64] = {};

    media_input input;
    media_output output;

    // Which disk-thread replies still apply. Every read request carries a serial; a reply
    // whose serial is older than the current buffers refers to a deleted pool or group.
    int32 serial = 0;
    int32 bufferSerial = 0;     // the serial of the latest CreateBuffers
    int32 frameReadSerial = -1;  // the frame read a scrub or grab waits for
    int32 playSerial = -1;       // the current playback's chunk reads
    int32 writerGeneration = 0;  // the latest writer pool asked for
    bool diskWriteFailing = false;
};
