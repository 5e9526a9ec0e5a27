// A node that sends buffers: the producer side of format negotiation and connection. The
// roster calls each hook on the node's control thread, in the order of BMediaRoster::Connect.
// A producer never deletes a buffer group it was lent through SetBufferGroup.
#pragma once

#include "platform/media/BMediaNode.h"

class BBuffer;
class BBufferGroup;

class BBufferProducer : public virtual BMediaNode {
public:
    media_type ProducerType() const { return producerType; }

    // Hands a filled buffer to the consumer's control thread (its BufferReceived). On B_OK
    // the consumer owns the buffer; on an error the caller still does and should recycle it.
    status_t SendBuffer(BBuffer* buffer, const media_source& source,
                        const media_destination& destination);
    status_t SendBuffer(BBuffer* buffer, const media_destination& destination);
    status_t SendDataStatus(int32 status, const media_destination& destination,
                            bigtime_t atPerformanceTime);
    // Asks the consumer behind destination for its latency and time source. Must not be
    // called for a destination of this node's own (see MediaRequests.h).
    status_t FindLatencyFor(const media_destination& destination, bigtime_t* outLatency,
                            media_node_id* outTimeSource);

protected:
    explicit BBufferProducer(media_type type);
    ~BBufferProducer() override;

    virtual status_t FormatSuggestionRequested(media_type type, int32 quality,
                                               media_format* format) = 0;
    virtual status_t FormatProposal(const media_source& output, media_format* format) = 0;
    virtual status_t FormatChangeRequested(const media_source& source,
                                           const media_destination& destination,
                                           media_format* ioFormat, int32* _deprecated_) = 0;
    virtual status_t GetNextOutput(int32* cookie, media_output* outOutput) = 0;
    virtual status_t DisposeOutputCookie(int32 cookie) = 0;
    virtual status_t SetBufferGroup(const media_source& forSource, BBufferGroup* group) = 0;
    virtual status_t VideoClippingChanged(const media_source& forSource, int16 numShorts,
                                          int16* clipData,
                                          const media_video_display_info& display,
                                          int32* _deprecated_);
    virtual status_t GetLatency(bigtime_t* outLatency);
    // The latency before the first buffer can go out after a start; 0 unless overridden.
    virtual status_t GetInitialLatency(bigtime_t* outLatency, uint32* outFlags);
    virtual status_t PrepareToConnect(const media_source& what, const media_destination& where,
                                      media_format* format, media_source* outSource,
                                      char* outName) = 0;
    virtual void Connect(status_t error, const media_source& source,
                         const media_destination& destination, const media_format& format,
                         char* ioName) = 0;
    virtual void Disconnect(const media_source& what, const media_destination& where) = 0;
    virtual void LateNoticeReceived(const media_source& what, bigtime_t howMuch,
                                    bigtime_t performanceTime) = 0;
    virtual void EnableOutput(const media_source& what, bool enabled, int32* _deprecated_) = 0;
    virtual status_t SetPlayRate(int32 numerator, int32 denominator);
    virtual void AdditionalBufferRequested(const media_source& source,
                                           media_buffer_id previousBuffer,
                                           bigtime_t previousTime, const void* previousTag);
    virtual void LatencyChanged(const media_source& source, const media_destination& destination,
                                bigtime_t newLatency, uint32 flags);

private:
    friend class BMediaNode;
    void HandleProducerRequest(int32 code, const void* data, size_t size);

    media_type producerType;
};
