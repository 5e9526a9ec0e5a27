/*
 * Carries calls between a consumer node and its producer as port messages. Outgoing calls pack
 * their arguments into a struct and either send a request that has a reply or post a notice.
 * Incoming messages reach HandleConsumerRequest, which picks the message type by code and calls
 * the matching hook of the derived node.
 */
#include "platform/media/BBufferConsumer.h"

#include "platform/media/BBuffer.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/MediaRequests.h"

using namespace media_request;

// BMediaNode is a virtual base and this class is abstract, so the initializer for it here is
// ignored: the most derived class constructs BMediaNode itself. The node kind is therefore added
// in the body, which runs in either case.
BBufferConsumer::BBufferConsumer(media_type type)
    : BMediaNode("BBufferConsumer"), consumerType(type)
{
    AddNodeKind(B_BUFFER_CONSUMER);
}

BBufferConsumer::~BBufferConsumer() = default;

status_t BBufferConsumer::SetOutputBuffersFor(const media_source& source,
                                              const media_destination& destination,
                                              BBufferGroup* group, void* userData,
                                              int32* changeTag, bool willReclaim, void*)
{
    if (source.port < 0)
        return B_MEDIA_BAD_SOURCE;
    producer_set_buffer_group_request request;
    request.source = source;
    request.destination = destination;
    // Just the pointer travels, not the buffers, so it has meaning only to a producer in the same
    // address space.
    request.group = group;
    request.will_reclaim = willReclaim;
    request.user_data = userData;
    // The tag is read and not written back; a null pointer sends 0.
    request.change_tag = changeTag != nullptr ? *changeTag : 0;
    status_reply reply;
    return Send(source.port, kProducerSetBufferGroup, request, reply);
}

status_t BBufferConsumer::NotifyLateProducer(const media_source& whatSource, bigtime_t howMuch,
                                             bigtime_t performanceTime)
{
    if (whatSource.port < 0)
        return B_MEDIA_BAD_SOURCE;
    producer_late_notice notice;
    notice.source = whatSource;
    notice.how_much = howMuch;
    notice.performance_time = performanceTime;
    // A zero relative time-out makes this a single try: if the producer's port is full, the caller
    // gets an error instead of blocking, and the notice is not sent.
    return write_port_etc(whatSource.port, kProducerLateNotice, &notice, sizeof(notice),
                          B_RELATIVE_TIMEOUT, 0);
}

void BBufferConsumer::HandleConsumerRequest(int32 code, const void* data, size_t size)
{
    switch (code) {
        // Notices, without a reply.
        case kConsumerBufferReceived:
            return Take<consumer_buffer_message>(data, size, [this](const auto& message) {
                // A buffer whose group is gone, or an id that names another buffer, is dropped.
                BBuffer* buffer = BBuffer::Find(message.buffer_id);
                // The message's pointer is compared with the looked-up one before any use, so a
                // pointer to a destroyed buffer is not followed.
                if (buffer != nullptr && buffer == message.buffer)
                    BufferReceived(buffer);
            });
        case kConsumerDataStatus:
            return Take<consumer_data_status_message>(data, size, [this](const auto& message) {
                ProducerDataStatus(message.destination, message.status, message.performance_time);
            });

        // From here on the cases are requests: the lambda's result is the status, and a reply type
        // is named where more than a status goes back.
        case kConsumerAcceptFormat:
            return Serve<consumer_accept_format_request, producer_format_reply>(
                data, size, [this](const auto& request, auto& reply) {
                    // The hook edits the proposed format in place, so the reply starts as a copy
                    // of the request's.
                    reply.format = request.format;
                    return AcceptFormat(request.destination, &reply.format);
                });
        case kConsumerConnected:
            return Serve<consumer_connected_request, consumer_connected_reply>(
                data, size, [this](const auto& request, auto& reply) {
                    status_t status = Connected(request.source, request.destination,
                                                request.format, &reply.input);
                    // Ends the name within its array whatever the hook wrote there.
                    reply.input.name[B_MEDIA_NAME_LENGTH - 1] = '\0';
                    return status;
                });
        case kConsumerDisconnected:
            return Serve<consumer_disconnected_request>(data, size, [this](const auto& request) {
                Disconnected(request.source, request.destination);
                return B_OK;
            });
        case kConsumerGetLatencyFor:
            return Serve<consumer_latency_request, latency_reply>(
                data, size, [this](const auto& request, auto& reply) {
                    // Preset to this node's own time source, which stands if the hook sets only
                    // the latency.
                    reply.time_source = TimeSource()->ID();
                    return GetLatencyFor(request.destination, &reply.latency, &reply.time_source);
                });
        case kConsumerListInputs:
            return Serve<list_request, list_inputs_reply>(
                data, size, [this](const auto& request, auto& reply) {
                    // The callables step through the inputs, tell whether an input has no source,
                    // and let the node release what its cookie stands for.
                    CollectListed(
                        request, &reply,
                        [this](int32* cookie, media_input* input) {
                            return GetNextInput(cookie, input);
                        },
                        [](const media_input& input) { return input.source == media_source::null; },
                        [this](int32 cookie) { DisposeInputCookie(cookie); });
                    return B_OK;
                });
        case kConsumerFormatChanged:
            return Serve<consumer_format_changed_request>(data, size, [this](const auto& request) {
                return FormatChanged(request.source, request.destination, request.change_tag,
                                     request.format);
            });
        default:
            return Refuse(data, size, B_BAD_VALUE);
    }
}
