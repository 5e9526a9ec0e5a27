#include "platform/media/BBufferConsumer.h"

#include <memory>

#include "platform/media/BBuffer.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/MediaRequests.h"

using namespace media_request;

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
    request.group = group;
    request.will_reclaim = willReclaim;
    request.user_data = userData;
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
    return write_port_etc(whatSource.port, kProducerLateNotice, &notice, sizeof(notice),
                          B_RELATIVE_TIMEOUT, 0);
}

void BBufferConsumer::HandleConsumerRequest(int32 code, const void* data, size_t size)
{
    if (data == nullptr)
        return;
    if (code == kConsumerBufferReceived) {
        if (size < sizeof(consumer_buffer_message))
            return;
        const auto* message = static_cast<const consumer_buffer_message*>(data);
        // A buffer whose group is gone, or an id that names another buffer, is dropped.
        BBuffer* buffer = BBuffer::Find(message->buffer_id);
        if (buffer != nullptr && buffer == message->buffer)
            BufferReceived(buffer);
        return;
    }
    if (code == kConsumerDataStatus) {
        if (size < sizeof(consumer_data_status_message))
            return;
        const auto* message = static_cast<const consumer_data_status_message*>(data);
        ProducerDataStatus(message->destination, message->status, message->performance_time);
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
        case kConsumerAcceptFormat: {
            if (!fits(sizeof(consumer_accept_format_request)))
                return;
            const auto* request = static_cast<const consumer_accept_format_request*>(data);
            producer_format_reply reply;
            reply.format = request->format;
            status_t status = AcceptFormat(request->destination, &reply.format);
            Reply(*header, status, &reply, sizeof(reply));
            return;
        }
        case kConsumerConnected: {
            if (!fits(sizeof(consumer_connected_request)))
                return;
            const auto* request = static_cast<const consumer_connected_request*>(data);
            consumer_connected_reply reply;
            status_t status = Connected(request->source, request->destination, request->format,
                                        &reply.input);
            reply.input.name[B_MEDIA_NAME_LENGTH - 1] = '\0';
            Reply(*header, status, &reply, sizeof(reply));
            return;
        }
        case kConsumerDisconnected: {
            if (!fits(sizeof(consumer_disconnected_request)))
                return;
            const auto* request = static_cast<const consumer_disconnected_request*>(data);
            Disconnected(request->source, request->destination);
            Reply(*header, B_OK);
            return;
        }
        case kConsumerGetLatencyFor: {
            if (!fits(sizeof(consumer_latency_request)))
                return;
            const auto* request = static_cast<const consumer_latency_request*>(data);
            latency_reply reply;
            reply.time_source = TimeSource()->ID();
            status_t status = GetLatencyFor(request->destination, &reply.latency,
                                            &reply.time_source);
            Reply(*header, status, &reply, sizeof(reply));
            return;
        }
        case kConsumerListInputs: {
            if (!fits(sizeof(list_request)))
                return;
            const auto* request = static_cast<const list_request*>(data);
            auto reply = std::make_unique<list_inputs_reply>();
            int32 cookie = 0;
            reply->count = CollectListed(
                *request, reply->inputs, &cookie,
                [this](int32* c, media_input* input) { return GetNextInput(c, input); },
                [](const media_input& input) { return input.source == media_source::null; });
            DisposeInputCookie(cookie);
            Reply(*header, B_OK, reply.get(), sizeof(*reply));
            return;
        }
        case kConsumerFormatChanged: {
            if (!fits(sizeof(consumer_format_changed_request)))
                return;
            const auto* request = static_cast<const consumer_format_changed_request*>(data);
            Reply(*header, FormatChanged(request->source, request->destination,
                                         request->change_tag, request->format));
            return;
        }
        default:
            Reply(*header, B_BAD_VALUE);
            return;
    }
}
