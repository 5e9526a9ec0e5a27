// A node that receives buffers: the consumer side of format negotiation and connection.
// Every hook, BufferReceived included, runs on the node's control thread.
#pragma once

#include "platform/media/BMediaNode.h"

class BBuffer;
class BBufferGroup;

class BBufferConsumer : public virtual BMediaNode {
public:
    media_type ConsumerType() const { return consumerType; }

    // Asks the producer behind source to send its buffers from group (null: from its own).
    // With willReclaim the group stays the caller's: the caller deletes it, after the
    // producer has been disconnected. Without it the producer is to delete it.
    status_t SetOutputBuffersFor(const media_source& source,
                                 const media_destination& destination, BBufferGroup* group,
                                 void* userData = nullptr, int32* changeTag = nullptr,
                                 bool willReclaim = false, void* _reserved_ = nullptr);
    status_t NotifyLateProducer(const media_source& whatSource, bigtime_t howMuch,
                                bigtime_t performanceTime);

protected:
    explicit BBufferConsumer(media_type type);
    ~BBufferConsumer() override;

    virtual status_t AcceptFormat(const media_destination& destination,
                                  media_format* format) = 0;
    virtual status_t GetNextInput(int32* cookie, media_input* outInput) = 0;
    virtual void DisposeInputCookie(int32 cookie) = 0;
    // The consumer now owns the buffer and must recycle it.
    virtual void BufferReceived(BBuffer* buffer) = 0;
    virtual void ProducerDataStatus(const media_destination& forWhom, int32 status,
                                    bigtime_t atPerformanceTime) = 0;
    virtual status_t GetLatencyFor(const media_destination& forWhom, bigtime_t* outLatency,
                                   media_node_id* outTimeSource) = 0;
    virtual status_t Connected(const media_source& producer, const media_destination& where,
                               const media_format& withFormat, media_input* outInput) = 0;
    virtual void Disconnected(const media_source& producer, const media_destination& where) = 0;
    virtual status_t FormatChanged(const media_source& producer,
                                   const media_destination& consumer, int32 changeTag,
                                   const media_format& format) = 0;

private:
    friend class BMediaNode;
    void HandleConsumerRequest(int32 code, const void* data, size_t size);

    media_type consumerType;
};
