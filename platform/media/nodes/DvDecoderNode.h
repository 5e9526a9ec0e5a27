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
#include "platform/media/nodes/VideoOutputNode.h"

class BBuffer;
class FfmpegVideoDecoder;

class DvDecoderNode : public VideoOutputNode, public BBufferConsumer {
public:
    explicit DvDecoderNode(const char* name = "DV decoder");
    ~DvDecoderNode() override;

    // Whether a format is DV frames this node decodes (a wildcard passes).
    static bool TakesFormat(const media_format& format);

protected:
    void NodeRegistered() override;
    void HandleEvent(const media_timed_event* event, bigtime_t lateness,
                     bool realTimeEvent) override;

    // The input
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

    // The output
    media_format DefaultOutputFormat() const override;
    status_t ResolveOutputFormat(media_format* format) const override;

private:
    void Decode(BBuffer* frame);
    // The output format the input's frames make, in the colour space given.
    media_format PictureFormat(color_space space) const;

    // Used by the control thread alone (and the constructor and destructor).
    media_input input;
    std::unique_ptr<FfmpegVideoDecoder> decoder;
};
