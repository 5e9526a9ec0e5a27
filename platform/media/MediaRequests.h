// The framework's request protocol between the roster (or another node) and a node's control
// thread. Every request is one port message to the node's control port: a request_header
// (a reply port made for this one request and a sequence number) followed by the request's
// fields. The node handles it on its control thread and writes one reply, a reply_header
// (the same sequence number and the status) followed by the reply's fields, to the reply port.
// Buffers and a few notices travel the same way without a reply (no request_header).
//
// All records are plain data copied by value; the only pointers carried are objects that
// live in this process and whose ownership the call states (a buffer group lent, a cloned
// parameter web handed to the caller).
//
// Rule: a node's hook must never wait for a request to its own node: a request made on a
// node's own control thread to that same node is run inline instead of through the port
// (a synchronous stop then returns once the stop is queued). Two nodes whose hooks wait for
// each other at the same time would still wait until the request time-out, so a hook may wait
// only for nodes downstream or upstream of it along one connection, never in a cycle.
#pragma once

#include <memory>
#include <type_traits>

#include "platform/media/BTimeSource.h"
#include "platform/media/MediaDefs.h"

class BBuffer;
class BBufferGroup;
class BParameterWeb;

namespace media_request {

// How long a requester waits for a node's answer before giving up with B_TIMED_OUT.
constexpr bigtime_t kTimeout = 10000000;

enum : int32 {
    kReplyCode = 0x40000001,

    kNodeFirst = 0x40000100,
    kNodeRegistered = kNodeFirst,
    kNodeStart,
    kNodeStop,
    kNodeSeek,
    kNodeTimeWarp,
    kNodeSetRunMode,
    kNodeSetTimeSource,
    kNodePreroll,
    kNodeLast = 0x400001ff,

    kProducerFirst = 0x40000200,
    kProducerFormatSuggestion = kProducerFirst,
    kProducerFormatProposal,
    kProducerPrepareToConnect,
    kProducerConnect,
    kProducerDisconnect,
    kProducerGetLatency,
    kProducerGetInitialLatency,
    kProducerSetBufferGroup,
    kProducerListOutputs,
    kProducerEnableOutput,
    kProducerFormatChangeRequested,
    kProducerLateNotice,       // no reply
    kProducerLatencyChanged,   // no reply
    kProducerLast = 0x400002ff,

    kConsumerFirst = 0x40000300,
    kConsumerAcceptFormat = kConsumerFirst,
    kConsumerConnected,
    kConsumerDisconnected,
    kConsumerGetLatencyFor,
    kConsumerListInputs,
    kConsumerFormatChanged,
    kConsumerBufferReceived,   // no reply
    kConsumerDataStatus,       // no reply
    kConsumerLast = 0x400003ff,

    kTimeSourceFirst = 0x40000400,
    kTimeSourceOp = kTimeSourceFirst,
    kTimeSourceLast = 0x400004ff,

    kControllableFirst = 0x40000500,
    kControllableGetWeb = kControllableFirst,
    kControllableGetValue,
    kControllableSetValue,
    kControllableLast = 0x400005ff,
};

struct request_header {
    port_id reply_port = -1;
    int32 sequence = 0;
};

struct reply_header {
    int32 sequence = 0;
    status_t status = B_OK;
};

// Replies that carry nothing but a status.
struct status_reply {
    reply_header header;
};

// --- node requests

struct node_registered_request {
    request_header header;
};

struct node_start_request {
    request_header header;
    bigtime_t performance_time = 0;
};

struct node_stop_request {
    request_header header;
    bigtime_t performance_time = 0;
    bool immediate = false;
    bool synchronous = false;  // the reply waits until the node has handled its stop
};

struct node_seek_request {
    request_header header;
    bigtime_t media_time = 0;
    bigtime_t performance_time = 0;
};

struct node_time_warp_request {
    request_header header;
    bigtime_t real_time = 0;
    bigtime_t performance_time = 0;
};

struct node_set_run_mode_request {
    request_header header;
    run_mode mode = B_DROP_DATA;
    bigtime_t delay = 0;  // the producer delay (recording mode)
};

struct node_set_time_source_request {
    request_header header;
    media_node_id time_source = -1;
};

struct node_preroll_request {
    request_header header;
};

// --- producer requests

struct producer_format_request {  // suggestion and proposal
    request_header header;
    media_source source;
    media_type type = B_MEDIA_UNKNOWN_TYPE;
    int32 quality = 0;
    media_format format;
};

struct producer_format_reply {
    reply_header header;
    media_format format;
};

struct producer_prepare_request {
    request_header header;
    media_source source;
    media_destination destination;
    media_format format;
};

struct producer_prepare_reply {
    reply_header header;
    media_format format;
    media_source source;
    char name[B_MEDIA_NAME_LENGTH] = {};
};

struct producer_connect_request {
    request_header header;
    status_t status = B_OK;
    media_source source;
    media_destination destination;
    media_format format;
    char name[B_MEDIA_NAME_LENGTH] = {};
};

struct producer_connect_reply {
    reply_header header;
    char name[B_MEDIA_NAME_LENGTH] = {};
};

struct producer_disconnect_request {
    request_header header;
    media_source source;
    media_destination destination;
};

struct latency_reply {
    reply_header header;
    bigtime_t latency = 0;
    uint32 flags = 0;
    media_node_id time_source = -1;
};

struct producer_latency_request {
    request_header header;
};

struct producer_set_buffer_group_request {
    request_header header;
    media_source source;
    media_destination destination;
    BBufferGroup* group = nullptr;  // lent by the caller, or null for the producer's own
    bool will_reclaim = true;
    int32 change_tag = 0;
    void* user_data = nullptr;
};

enum { kMaxListed = 32 };

struct list_request {
    request_header header;
    int32 max_count = 0;
    media_type type = B_MEDIA_UNKNOWN_TYPE;  // any type
    bool free_only = true;
};

template <typename Record>
struct list_reply {
    reply_header header;
    int32 count = 0;
    Record records[kMaxListed];
};

typedef list_reply<media_output> list_outputs_reply;
typedef list_reply<media_input> list_inputs_reply;

// Answers a list request on the node's side: walks the node's records with next(&cookie,
// &record) into the reply, keeping the free ones when asked and those of the type asked (a
// record or request without a type matches any), then hands the cookie to dispose. A node
// that never ends its list is cut off after a generous number of calls.
template <typename Record, typename Next, typename IsFree, typename Dispose>
void CollectListed(const list_request& request, list_reply<Record>* reply, Next next,
                   IsFree isFree, Dispose dispose)
{
    int32 limit = request.max_count < kMaxListed ? request.max_count : kMaxListed;
    int32 count = 0;
    int32 cookie = 0;
    Record record;
    for (int32 calls = 0; count < limit && calls < 1024; calls++) {
        if (next(&cookie, &record) != B_OK)
            break;
        if (request.free_only && !isFree(record))
            continue;
        media_type type = record.format.type;
        if (request.type > B_MEDIA_UNKNOWN_TYPE && type > B_MEDIA_UNKNOWN_TYPE
            && type != request.type)
            continue;
        reply->records[count++] = record;
    }
    reply->count = count;
    dispose(cookie);
}

struct producer_enable_output_request {
    request_header header;
    media_source source;
    bool enabled = true;
};

struct producer_format_change_request {
    request_header header;
    media_source source;
    media_destination destination;
    media_format format;
};

struct producer_late_notice {
    media_source source;
    bigtime_t how_much = 0;
    bigtime_t performance_time = 0;
};

struct producer_latency_changed_notice {
    media_source source;
    media_destination destination;
    bigtime_t latency = 0;
    uint32 flags = 0;
};

// --- consumer requests

struct consumer_accept_format_request {
    request_header header;
    media_destination destination;
    media_format format;
};

struct consumer_connected_request {
    request_header header;
    media_source source;
    media_destination destination;
    media_format format;
};

struct consumer_connected_reply {
    reply_header header;
    media_input input;
};

struct consumer_disconnected_request {
    request_header header;
    media_source source;
    media_destination destination;
};

struct consumer_latency_request {
    request_header header;
    media_destination destination;
};

struct consumer_format_changed_request {
    request_header header;
    media_source source;
    media_destination destination;
    int32 change_tag = 0;
    media_format format;
};

struct consumer_buffer_message {
    media_buffer_id buffer_id = 0;
    BBuffer* buffer = nullptr;  // checked against the id before use
    media_destination destination;
};

struct consumer_data_status_message {
    media_destination destination;
    int32 status = 0;
    bigtime_t performance_time = 0;
};

// --- time source and controllable requests

struct time_source_op_request {
    request_header header;
    BTimeSource::time_source_op_info info;
};

struct controllable_web_request {
    request_header header;
};

struct controllable_web_reply {
    reply_header header;
    BParameterWeb* web = nullptr;  // a copy the requester owns, or null
};

constexpr size_t kMaxParameterValue = 256;

struct controllable_value_request {
    request_header header;
    int32 id = 0;
    bigtime_t when = 0;
    size_t size = 0;
    uint8 value[kMaxParameterValue] = {};
};

struct controllable_value_reply {
    reply_header header;
    bigtime_t last_change = 0;
    size_t size = 0;
    uint8 value[kMaxParameterValue] = {};
};

// Sends a request (whose first field is a request_header) to the node behind port and waits
// up to timeout for the reply (whose first field is a reply_header). Returns the transport's
// error, or else the status in the reply. When called on the control thread of the node that
// owns port, the request is handled right there instead.
template <typename Request, typename Reply>
status_t Send(port_id port, int32 code, Request& request, Reply& reply,
              bigtime_t timeout = kTimeout);

status_t SendRaw(port_id port, int32 code, void* request, size_t requestSize, void* reply,
                 size_t replySize, bigtime_t timeout);

template <typename Request, typename Reply>
status_t Send(port_id port, int32 code, Request& request, Reply& reply, bigtime_t timeout)
{
    return SendRaw(port, code, &request, sizeof(request), &reply, sizeof(reply), timeout);
}

// Writes a reply (whose first field is a reply_header) for the request header given.
void Reply(const request_header& request, status_t status, void* reply, size_t replySize);
void Reply(const request_header& request, status_t status);

// The request header of a message that is big enough to carry one, else null.
inline const request_header* HeaderOf(const void* data, size_t size)
{
    if (data == nullptr || size < sizeof(request_header))
        return nullptr;
    return static_cast<const request_header*>(data);
}

// Answers a message with nothing but status, if it carries a request header to answer.
inline void Refuse(const void* data, size_t size, status_t status)
{
    if (const request_header* header = HeaderOf(data, size))
        Reply(*header, status);
}

// The request in a message, or null when there is none to handle; a message too short for
// Request is answered B_BAD_VALUE.
template <typename Request>
const Request* Decode(const void* data, size_t size)
{
    const request_header* header = HeaderOf(data, size);
    if (header == nullptr)
        return nullptr;
    if (size < sizeof(Request)) {
        Reply(*header, B_BAD_VALUE);
        return nullptr;
    }
    return static_cast<const Request*>(data);
}

// Serves one request on the node's control thread: decodes it, runs handle(request, reply),
// the hook, which gives the status, and sends the status back with the reply record. A
// handler of a status_reply may take the request alone.
template <typename Request, typename ReplyRecord = status_reply, typename Handler>
void Serve(const void* data, size_t size, Handler handle)
{
    const Request* request = Decode<Request>(data, size);
    if (request == nullptr)
        return;
    // Some replies are lists of records: too big for a control thread's stack.
    auto reply = std::make_unique<ReplyRecord>();
    status_t status;
    if constexpr (std::is_invocable_v<Handler, const Request&>)
        status = handle(*request);
    else
        status = handle(*request, *reply);
    Reply(request->header, status, reply.get(), sizeof(ReplyRecord));
}

// Takes one notice, which has no reply: a message too short for Notice is dropped.
template <typename Notice, typename Handler>
void Take(const void* data, size_t size, Handler handle)
{
    if (data != nullptr && size >= sizeof(Notice))
        handle(*static_cast<const Notice*>(data));
}

}  // namespace media_request
