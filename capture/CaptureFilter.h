// The capture node: one video input, one video output. Every frame that arrives is recorded
// into the ring buffer file (through the writer thread) and, while online, passed on unchanged
// to the display chain, thinned by the drop pattern. While offline it reads recorded frames
// back (through the reader thread) for scrubbing, playback and grabbing.
//
// The node itself is the media node (connections, formats, latency, start and stop), the
// dispatcher of its events, the keeper of its mode and its observers, and the maker of the
// buffers of each input connection. The work is done by three parts: the RingRecorder (ring
// geometry, top chunk, writer protocol), the FrameReader (scrubbing, grabbing, the reader's
// buffers) and the PlaybackScheduler (playback). Every mode change is made here; the parts
// are called only in the modes their work belongs to.
//
// Threads: every hook and event runs on the node's control thread, except the constructor
// and NodeRegistered (the creating thread) and the destructor (the releasing thread, after the
// control thread has stopped). Node state is therefore used by the control thread alone; the
// chunk pools are shared with the disk threads through their own locks.
//
// Ownership: the node owns its writer and reader threads, its three parts and its observer
// list; the frame reader owns the read-back buffers of each input connection, the playback
// scheduler its play queue. The writer owns the writer pool. The bitmap buffer list and the
// settings belong to the application.
#pragma once

#include "capture/CaptureDefs.h"
#include "capture/CaptureNodeServices.h"
#include "capture/FrameReader.h"
#include "capture/PlaybackScheduler.h"
#include "capture/RingRecorder.h"
#include "capture/Skipper.h"
#include "capture/StreamShore.h"
#include "platform/media/BBufferConsumer.h"
#include "platform/media/BBufferProducer.h"
#include "platform/media/BMediaEventLooper.h"

class BBuffer;
class BBufferGroup;
class BMediaAddOn;
class BitmapBufferList;
class ReaderLooper;
class Settings;
class WriterLooper;

class CaptureFilter : public BBufferProducer,
                      public BBufferConsumer,
                      public BMediaEventLooper,
                      private CaptureNodeServices {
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
    // The path of the ring file recorded into (empty while none is usable), for the
    // application to delete on exit: at set-up it may be a file of the node's own. From any
    // thread.
    std::string RingFilePath() const { return recorder.RingFilePath(); }

protected:
    // BMediaEventLooper: gives back the buffer or chunk of a disk reply that is flushed.
    void CleanUpEvent(const media_timed_event* event) override;

    // For subclasses (tests, benchmarks), on the control thread only. Nothing tells the
    // observers when the writer has announced its pool, yet frames before it are not
    // recorded: a test that expects frame k in slot k waits for it.
    bool HasWriterPool() const { return recorder.HasWriterPool(); }
    // Waits until the writer has handled everything sent to it, so that the ring file holds
    // every chunk the node has handed over (no notification says when the last one is in).
    void SyncWriter() { recorder.SyncWriter(); }

    void HandleStart(bigtime_t performanceTime);
    void HandleStop(bigtime_t performanceTime);
    void HandleBuffer(BBuffer* buffer);

    void InitFrameSkipper();
    void FaultFormat(media_format* format) const;
    bool CapturingRawVideo() const;
    bool CapturingEncodedVideo() const;

    status_t CreateBuffers();
    void DeleteBuffers();

private:
    // CaptureNodeServices, for the parts.
    bigtime_t PerformanceNow() override;
    status_t SendDownstream(BBuffer* buffer) override;
    BTimedEventQueue* NodeEventQueue() override;
    BTimedEventQueue* NodeRealTimeQueue() override;
    port_id NodeControlPort() override;

    void SetDropPattern(const media_timed_event* event);
    // The input's producer said it stopped for good (B_PRODUCER_STOPPED).
    void InputStopped();
    void AddObserver(BHandler* handler);
    // Leaves mode_play (through StopPlayback, with 'cpsp'); nothing in any other mode.
    void StopPlayback();
    static bool IsDiskReply(int32 type);

    uint32 internalId;
    BMediaAddOn* addOn;
    BitmapBufferList* bitmaps;
    Settings* settings;
    media_type nodeType;

    bigtime_t processingLatency = 2000;
    bigtime_t downstreamLatency = 25000;
    bigtime_t bufferWindow = 60000;

    StreamShore observers;
    // Made before the parts, which use them; they quit in the destructor, before the parts
    // (and the buffers the frame reader holds) go.
    WriterLooper* writer;
    ReaderLooper* reader;
    RingRecorder recorder;
    FrameReader frameReader;
    PlaybackScheduler scheduler;

    bool started = false;
    bool outputConnected = false;
    bool outputEnabled = false;
    int32 mode = mode_online;

    Skipper skipper;
    char dropPattern[64] = {};

    media_input input;
    media_output output;
};
