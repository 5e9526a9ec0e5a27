/*
 * Turns a producer's calls into port messages, and incoming port messages into calls of its
 * virtual hooks. On the way out, the send methods check their arguments, fill a fixed-size struct
 * and write it to the destination's port; the latency query also waits for the consumer's reply.
 * On the way in, HandleProducerRequest picks a hook by message code, using Take for notices and
 * Serve for requests that are answered. Where a hook negotiates a format in place, the reply's
 * format is first filled from the request, so a hook that leaves it alone echoes what was asked.
 */
#include "platform/media/BBufferProducer.h"

#include <cstring>

#include "platform/media/BBuffer.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/MediaRequests.h"

using namespace media_request;

// BMediaNode is a virtual base, so the most derived class constructs it and the name given here is
// not the one a concrete node gets. The kind is added in the body, because a node that is also
// controllable shares this one base and each constructor adds its own kind to it.
BBufferProducer::BBufferProducer(media_type type)
    : BMediaNode("BBufferProducer"), producerType(type)
{
    AddNodeKind(B_BUFFER_PRODUCER);
}

BBufferProducer::~BBufferProducer() = default;

status_t BBufferProducer::SendBuffer(BBuffer* buffer, const media_source& source,
                                     const media_destination& destination)
{
    if (buffer == nullptr)
        return B_BAD_VALUE;
    if (destination.port < 0)
        return B_MEDIA_BAD_DESTINATION;
    // The header must be complete before the write below. Once the message is in the port, the
    // consumer may already be reading the buffer or recycling it, so nothing here touches the
    // buffer afterwards.
    media_header* header = buffer->Header();
    header->destination = destination.id;
    header->source = source.id;
    header->source_port = source.port;
    header->time_source = TimeSource()->ID();
    consumer_buffer_message message;
    message.buffer_id = buffer->ID();
    // The message carries the bare pointer as well as the id; the pointer means something only to
    // a consumer in the same address space.
    message.buffer = buffer;
    message.destination = destination;
    // A full port blocks the caller for at most kTimeout, then the error comes back and the buffer
    // is still the caller's. B_OK means the message was queued, not that the consumer has handled
    // it.
    return write_port_etc(destination.port, kConsumerBufferReceived, &message, sizeof(message),
                          B_RELATIVE_TIMEOUT, kTimeout);
}

status_t BBufferProducer::SendBuffer(BBuffer* buffer, const media_destination& destination)
{
    // Without an explicit source the buffer is stamped with this node's control port and source id
    // 0, so a consumer cannot tell several outputs apart by it.
    return SendBuffer(buffer, media_source(ControlPort(), 0), destination);
}

status_t BBufferProducer::SendDataStatus(int32 status, const media_destination& destination,
                                         bigtime_t atPerformanceTime)
{
    if (destination.port < 0)
        return B_MEDIA_BAD_DESTINATION;
    consumer_data_status_message message;
    message.destination = destination;
    message.status = status;
    message.performance_time = atPerformanceTime;
    // Same bounded wait as for buffers: the status is queued behind the messages already in that
    // port, so it keeps its place after buffers sent earlier by the same thread.
    return write_port_etc(destination.port, kConsumerDataStatus, &message, sizeof(message),
                          B_RELATIVE_TIMEOUT, kTimeout);
}

status_t BBufferProducer::FindLatencyFor(const media_destination& destination,
                                         bigtime_t* outLatency, media_node_id* outTimeSource)
{
    if (outLatency == nullptr || outTimeSource == nullptr)
        return B_BAD_VALUE;
    if (destination.port < 0)
        return B_MEDIA_BAD_DESTINATION;
    consumer_latency_request request;
    request.destination = destination;
    latency_reply reply;
    // Blocks until the consumer's control thread has answered. A destination on this node's own
    // port would wait for the very thread that is blocked here. Both outputs keep their old values
    // when this fails.
    status_t status = Send(destination.port, kConsumerGetLatencyFor, request, reply);
    if (status != B_OK)
        return status;
    *outLatency = reply.latency;
    *outTimeSource = reply.time_source;
    return B_OK;
}

// Default for producers that cannot clip: the change is refused and no argument is looked at.
status_t BBufferProducer::VideoClippingChanged(const media_source&, int16, int16*,
                                               const media_video_display_info&, int32*)
{
    return B_ERROR;
}

// Default for a producer that adds no delay of its own. An override's result goes out through the
// kProducerGetLatency case below.
status_t BBufferProducer::GetLatency(bigtime_t* outLatency)
{
    if (outLatency == nullptr)
        return B_BAD_VALUE;
    *outLatency = 0;
    return B_OK;
}

status_t BBufferProducer::GetInitialLatency(bigtime_t* outLatency, uint32* outFlags)
{
    if (outLatency == nullptr || outFlags == nullptr)
        return B_BAD_VALUE;
    *outLatency = 0;
    *outFlags = 0;
    return B_OK;
}

// Default for producers with a fixed rate: any ratio is refused.
status_t BBufferProducer::SetPlayRate(int32, int32)
{
    return B_ERROR;
}

// Empty rather than pure, so a producer that sends on its own schedule need not override it.
void BBufferProducer::AdditionalBufferRequested(const media_source&, media_buffer_id, bigtime_t,
                                                const void*)
{
}

// Empty by default; a producer that schedules its sending by the downstream latency overrides this
// to pick up the new value.
void BBufferProducer::LatencyChanged(const media_source&, const media_destination&, bigtime_t,
                                     uint32)
{
}

// Runs one hook for one message. Take and Serve receive the raw data with its size and call the
// lambda with the typed request; the status a Serve lambda returns is the outcome of the request.
void BBufferProducer::HandleProducerRequest(int32 code, const void* data, size_t size)
{
    switch (code) {
        // Notices, without a reply.
        case kProducerLateNotice:
            // The hook returns nothing and the sender gets no answer, so a producer that ignores
            // lateness does so silently.
            return Take<producer_late_notice>(data, size, [this](const auto& notice) {
                LateNoticeReceived(notice.source, notice.how_much, notice.performance_time);
            });
        case kProducerLatencyChanged:
            return Take<producer_latency_changed_notice>(data, size, [this](const auto& notice) {
                LatencyChanged(notice.source, notice.destination, notice.latency, notice.flags);
            });

        case kProducerFormatSuggestion:
            return Serve<producer_format_request, producer_format_reply>(
                data, size, [this](const auto& request, auto& reply) {
                    // The hook receives a pointer into the reply and may narrow the format there;
                    // the request itself stays unchanged.
                    reply.format = request.format;
                    return FormatSuggestionRequested(request.type, request.quality, &reply.format);
                });
        case kProducerFormatProposal:
            return Serve<producer_format_request, producer_format_reply>(
                data, size, [this](const auto& request, auto& reply) {
                    reply.format = request.format;
                    return FormatProposal(request.source, &reply.format);
                });
        case kProducerPrepareToConnect:
            return Serve<producer_prepare_request, producer_prepare_reply>(
                data, size, [this](const auto& request, auto& reply) {
                    reply.format = request.format;
                    // The proposed source is the default answer. A producer that opens a different
                    // source for the connection overwrites it through the hook's outSource.
                    reply.source = request.source;
                    status_t status = PrepareToConnect(request.source, request.destination,
                                                       &reply.format, &reply.source, reply.name);
                    // The hook writes the name into a bare char array without being told its
                    // length. Forcing the last byte to zero keeps the reply a terminated string
                    // even when the name fills the array.
                    reply.name[B_MEDIA_NAME_LENGTH - 1] = '\0';
                    return status;
                });
        case kProducerConnect:
            return Serve<producer_connect_request, producer_connect_reply>(
                data, size, [this](const auto& request, auto& reply) {
                    // Connect's name is both input and output: the hook sees the requested name
                    // and may replace it in the reply.
                    memcpy(reply.name, request.name, sizeof(reply.name));
                    // A failed negotiation also arrives here, with its error in request.status, so
                    // the hook must look at that before treating the output as connected. Connect
                    // returns nothing, hence the B_OK below even then.
                    Connect(request.status, request.source, request.destination, request.format,
                            reply.name);
                    reply.name[B_MEDIA_NAME_LENGTH - 1] = '\0';
                    return B_OK;
                });
        case kProducerDisconnect:
            return Serve<producer_disconnect_request>(data, size, [this](const auto& request) {
                Disconnect(request.source, request.destination);
                return B_OK;
            });
        case kProducerGetLatency:
            return Serve<producer_latency_request, latency_reply>(
                data, size, [this](const auto&, auto& reply) {
                    status_t status = GetLatency(&reply.latency);
                    // The time source goes into the reply whatever the hook returned; the status
                    // tells whether the latency counts.
                    reply.time_source = TimeSource()->ID();
                    return status;
                });
        case kProducerGetInitialLatency:
            return Serve<producer_latency_request, latency_reply>(
                data, size, [this](const auto&, auto& reply) {
                    status_t status = GetInitialLatency(&reply.latency, &reply.flags);
                    reply.time_source = TimeSource()->ID();
                    return status;
                });
        case kProducerSetBufferGroup:
            return Serve<producer_set_buffer_group_request>(
                data, size, [this](const auto& request) {
                    return SetBufferGroup(request.source, request.group);
                });
        case kProducerListOutputs:
            return Serve<list_request, list_outputs_reply>(
                data, size, [this](const auto& request, auto& reply) {
                    // Walks the outputs through the hook's cookie, with a last callback that lets
                    // the producer release whatever the cookie stands for. The middle test is true
                    // for an output whose destination is null, that is, one not connected.
                    CollectListed(
                        request, &reply,
                        [this](int32* cookie, media_output* output) {
                            return GetNextOutput(cookie, output);
                        },
                        [](const media_output& output) {
                            return output.destination == media_destination::null;
                        },
                        [this](int32 cookie) { DisposeOutputCookie(cookie); });
                    return B_OK;
                });
        case kProducerEnableOutput:
            return Serve<producer_enable_output_request>(data, size, [this](const auto& request) {
                // The deprecated last argument is null here and for FormatChangeRequested, so
                // overrides must not write through it.
                EnableOutput(request.source, request.enabled, nullptr);
                return B_OK;
            });
        case kProducerFormatChangeRequested:
            return Serve<producer_format_change_request, producer_format_reply>(
                data, size, [this](const auto& request, auto& reply) {
                    reply.format = request.format;
                    return FormatChangeRequested(request.source, request.destination,
                                                 &reply.format, nullptr);
                });
        default:
            // An unknown code reaches no hook and is turned down with B_BAD_VALUE.
            return Refuse(data, size, B_BAD_VALUE);
    }
}
