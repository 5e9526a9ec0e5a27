// The DV decoder, a dormant node of the framework: one input of DV frames
// (B_MEDIA_ENCODED_VIDEO, any DV size and rate), one output of the pictures they hold as raw
// video (B_RGB16 unless B_RGB32 is asked for; the frame's size and rate). Each frame is
// decoded when it arrives, into a buffer of the group the consumer lends, and leaves with
// the start time it came with; a frame that does not decode is dropped.
//
// Threads: every hook and event runs on the node's control thread.
#pragma once

#include <memory>

#include "platform/media/BBufferConsumer.h"
#include "platform/media/BBufferProducer.h"
#include "platform/media/BMediaEventLooper.h"

class BBuffer;
class BBufferGroup;
class FfmpegVideoDecoder;

class DvDecoderNode : public BMediaEventLooper, public BBufferConsumer, public BBufferProducer {
public:
    explicit DvDecoderNode(const char* name = "DV decoder");
    ~DvDecoderNode() override;

    // Whether a format is DV frames this node decodes (a wildcard passes).
    static bool TakesFormat(const media_format& format);

protected:
    void NodeRegistered() override;
    void HandleEvent(const media_timed_event* event, bigtime_t lateness,
                     bool realTimeEvent) override;

    // BBufferConsumer
    status_t AcceptFormat(const media_destination& destination, media_format* format) override;
    status_t GetNextInput(int32* cookie, media_input* outInput) override;
    void DisposeInputCookie(int32 cookie) override;
    void BufferReceived(BBuffer* buffer) override;
    void ProducerDataStatus(const media_destination& forWhom, int32 status,
                            bigtime_t atPerformanceTime) override;
    status_t GetLatencyFor(const media_destination& forWhom, bigtime_t* outLatency,
                           media_node_id* outTimeSource) override;
    status_t Connected(const media_source& producer, const media_destination& where,
                       const media_format& format, media_input* outInput) override;
    void Disconnected(const media_source& producer, const media_destination& where) override;
    status_t FormatChanged(const media_source& producer, const media_destination& consumer,
                           int32 changeTag, const media_format& format) override;

    // BBufferProducer
    status_t FormatSuggestionRequested(media_type type, int32 quality,
                                       media_format* format) override;
    status_t FormatProposal(const media_source& output, media_format* format) override;
    status_t FormatChangeRequested(const media_source& source,
                                   const media_destination& destination, media_format* ioFormat,
                                   int32* _deprecated_) override;
    status_t GetNextOutput(int32* cookie, media_output* outOutput) override;
    status_t DisposeOutputCookie(int32 cookie) override;
    status_t SetBufferGroup(const media_source& forSource, BBufferGroup* group) override;
    status_t GetLatency(bigtime_t* outLatency) override;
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
    void Decode(BBuffer* frame);
    // The output format the input's frames make, in the colour space given.
    media_format PictureFormat(color_space space) const;
    status_t ResolveOutput(media_format* format) const;

    // Used by the control thread alone (and the constructor and destructor).
    media_input input;
    media_output output;
    std::unique_ptr<FfmpegVideoDecoder> decoder;
    bool outputConnected = false;
    bool outputEnabled = false;
    BBufferGroup* ownGroup = nullptr;   // made here, deleted here
    BBufferGroup* lentGroup = nullptr;  // the consumer's; never deleted here
    bigtime_t processingLatency = 10000;
    bigtime_t downstreamLatency = 0;
};
