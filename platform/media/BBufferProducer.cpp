#include "platform/media/BBufferProducer.h"

#include <cstring>
#include <memory>

#include "platform/media/BBuffer.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/MediaRequests.h"

using namespace media_request;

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
    media_header* header = buffer->Header();
    header->destination = destination.id;
    header->source = source.id;
    header->source_port = source.port;
    header->time_source = TimeSource()->ID();
    consumer_buffer_message message;
    message.buffer_id = buffer->ID();
    message.buffer = buffer;
    message.destination = destination;
    return write_port_etc(destination.port, kConsumerBufferReceived, &message, sizeof(message),
                          B_RELATIVE_TIMEOUT, kTimeout);
}

status_t BBufferProducer::SendBuffer(BBuffer* buffer, const media_destination& destination)
{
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
    status_t status = Send(destination.port, kConsumerGetLatencyFor, request, reply);
    if (status != B_OK)
        return status;
    *outLatency = reply.latency;
    *outTimeSource = reply.time_source;
    return B_OK;
}

status_t BBufferProducer::VideoClippingChanged(const media_source&, int16, int16*,
                                               const media_video_display_info&, int32*)
{
    return B_ERROR;
}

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

status_t BBufferProducer::SetPlayRate(int32, int32)
{
    return B_ERROR;
}

void BBufferProducer::AdditionalBufferRequested(const media_source&, media_buffer_id, bigtime_t,
                                                const void*)
{
}

void BBufferProducer::LatencyChanged(const media_source&, const media_destination&, bigtime_t,
                                     uint32)
{
}

void BBufferProducer::HandleProducerRequest(int32 code, const void* data, size_t size)
{
    if (data == nullptr)
        return;
    // Notices without a reply first.
    if (code == kProducerLateNotice) {
        if (size >= sizeof(producer_late_notice)) {
            const auto* notice = static_cast<const producer_late_notice*>(data);
            LateNoticeReceived(notice->source, notice->how_much, notice->performance_time);
        }
        return;
    }
    if (code == kProducerLatencyChanged) {
        if (size >= sizeof(producer_latency_changed_notice)) {
            const auto* notice = static_cast<const producer_latency_changed_notice*>(data);
            LatencyChanged(notice->source, notice->destination, notice->latency, notice->flags);
        }
        return;
    }
    if (size < sizeof(request_header))
        return;
    const auto* header = static_cast<const request_header*>(data);
    auto fits = [&](size_t needed) {
        if (size >= needed)
            return true;
        Reply(*header, B_BAD_VALUE);
        return false;
    };

    switch (code) {
        case kProducerFormatSuggestion:
        case kProducerFormatProposal: {
            if (!fits(sizeof(producer_format_request)))
                return;
            const auto* request = static_cast<const producer_format_request*>(data);
            producer_format_reply reply;
            reply.format = request->format;
            status_t status = code == kProducerFormatSuggestion
                                  ? FormatSuggestionRequested(request->type, request->quality,
                                                              &reply.format)
                                  : FormatProposal(request->source, &reply.format);
            Reply(*header, status, &reply, sizeof(reply));
            return;
        }
        case kProducerPrepareToConnect: {
            if (!fits(sizeof(producer_prepare_request)))
                return;
            const auto* request = static_cast<const producer_prepare_request*>(data);
            producer_prepare_reply reply;
            reply.format = request->format;
            reply.source = request->source;
            status_t status = PrepareToConnect(request->source, request->destination,
                                               &reply.format, &reply.source, reply.name);
            reply.name[B_MEDIA_NAME_LENGTH - 1] = '\0';
            Reply(*header, status, &reply, sizeof(reply));
            return;
        }
        case kProducerConnect: {
            if (!fits(sizeof(producer_connect_request)))
                return;
            const auto* request = static_cast<const producer_connect_request*>(data);
            producer_connect_reply reply;
            memcpy(reply.name, request->name, sizeof(reply.name));
            Connect(request->status, request->source, request->destination, request->format,
                    reply.name);
            reply.name[B_MEDIA_NAME_LENGTH - 1] = '\0';
            Reply(*header, B_OK, &reply, sizeof(reply));
            return;
        }
        case kProducerDisconnect: {
            if (!fits(sizeof(producer_disconnect_request)))
                return;
            const auto* request = static_cast<const producer_disconnect_request*>(data);
            Disconnect(request->source, request->destination);
            Reply(*header, B_OK);
            return;
        }
        case kProducerGetLatency: {
            latency_reply reply;
            status_t status = GetLatency(&reply.latency);
            reply.time_source = TimeSource()->ID();
            Reply(*header, status, &reply, sizeof(reply));
            return;
        }
        case kProducerGetInitialLatency: {
            latency_reply reply;
            status_t status = GetInitialLatency(&reply.latency, &reply.flags);
            reply.time_source = TimeSource()->ID();
            Reply(*header, status, &reply, sizeof(reply));
            return;
        }
        case kProducerSetBufferGroup: {
            if (!fits(sizeof(producer_set_buffer_group_request)))
                return;
            const auto* request = static_cast<const producer_set_buffer_group_request*>(data);
            Reply(*header, SetBufferGroup(request->source, request->group));
            return;
        }
        case kProducerListOutputs: {
            if (!fits(sizeof(list_request)))
                return;
            const auto* request = static_cast<const list_request*>(data);
            auto reply = std::make_unique<list_outputs_reply>();
            int32 cookie = 0;
            reply->count = CollectListed(
                *request, reply->outputs, &cookie,
                [this](int32* c, media_output* output) { return GetNextOutput(c, output); },
                [](const media_output& output) {
                    return output.destination == media_destination::null;
                });
            DisposeOutputCookie(cookie);
            Reply(*header, B_OK, reply.get(), sizeof(*reply));
            return;
        }
        case kProducerEnableOutput: {
            if (!fits(sizeof(producer_enable_output_request)))
                return;
            const auto* request = static_cast<const producer_enable_output_request*>(data);
            EnableOutput(request->source, request->enabled, nullptr);
            Reply(*header, B_OK);
            return;
        }
        case kProducerFormatChangeRequested: {
            if (!fits(sizeof(producer_format_change_request)))
                return;
            const auto* request = static_cast<const producer_format_change_request*>(data);
            producer_format_reply reply;
            reply.format = request->format;
            status_t status = FormatChangeRequested(request->source, request->destination,
                                                    &reply.format, nullptr);
            Reply(*header, status, &reply, sizeof(reply));
            return;
        }
        default:
            Reply(*header, B_BAD_VALUE);
            return;
    }
}
