/*
 * Carries one request to a node and brings its reply back. SendRaw makes a reply port, stamps it
 * and a fresh sequence number into the caller's request, then either writes the request to the
 * node's port or dispatches it inline; AwaitReply picks out the answer that Reply wrote.
 */
#include "platform/media/MediaRequests.h"

#include <atomic>
#include <cstring>

#include "platform/media/BMediaNode.h"

namespace media_request {

namespace {

std::atomic<int32> nextSequence{1};

// Waits for the reply to sequence on replyPort, dropping anything else.
status_t AwaitReply(port_id replyPort, int32 sequence, void* reply, size_t replySize,
                    bigtime_t timeout)
{
    // A fixed deadline keeps dropped messages from extending the wait.
    bigtime_t deadline = timeout == B_INFINITE_TIMEOUT ? B_INFINITE_TIMEOUT
                                                       : system_time() + timeout;
    for (;;) {
        int32 code = 0;
        ssize_t read = deadline == B_INFINITE_TIMEOUT
                           ? read_port_etc(replyPort, &code, reply, replySize, 0, 0)
                           : read_port_etc(replyPort, &code, reply, replySize,
                                           B_ABSOLUTE_TIMEOUT, deadline);
        if (read < 0)
            return static_cast<status_t>(read);
        if (code != kReplyCode || static_cast<size_t>(read) < sizeof(reply_header))
            continue;
        const auto* header = static_cast<const reply_header*>(reply);
        if (header->sequence == sequence)
            return header->status;
    }
}

}  // namespace

status_t SendRaw(port_id port, int32 code, void* request, size_t requestSize, void* reply,
                 size_t replySize, bigtime_t timeout)
{
    if (port < 0)
        return B_MEDIA_BAD_NODE;
    if (request == nullptr || requestSize < sizeof(request_header) || reply == nullptr
        || replySize < sizeof(reply_header))
        return B_BAD_VALUE;
    // One slot is enough for the single reply, and lets an inline handler write it before anyone
    // reads.
    port_id replyPort = create_port(1, "media reply");
    if (replyPort < 0)
        return replyPort;
    auto* header = static_cast<request_header*>(request);
    header->reply_port = replyPort;
    header->sequence = nextSequence.fetch_add(1);

    status_t status;
    BMediaNode* self = BMediaNode::CurrentControlNode();
    if (self != nullptr && self->ControlPort() == port) {
        // Our own node: waiting for our own control thread would never end.
        self->DispatchPortMessage(code, request, requestSize);
        // With timeout 0 the deadline is already now: a reply written during the dispatch is
        // taken, otherwise the read ends at once.
        status = AwaitReply(replyPort, header->sequence, reply, replySize, 0);
        // In this case the reply record holds no answer, only what the caller put there.
        if (status == B_WOULD_BLOCK || status == B_TIMED_OUT)
            status = B_OK;  // answered later (a synchronous stop): it is queued
    } else {
        // The timeout applies to each wait separately: with kTimeout, up to 10 seconds for room in
        // the port, then up to 10 more for the reply.
        status = write_port_etc(port, code, request, requestSize, B_RELATIVE_TIMEOUT, timeout);
        if (status == B_BAD_PORT_ID)
            status = B_MEDIA_BAD_NODE;
        else if (status == B_OK)
            status = AwaitReply(replyPort, header->sequence, reply, replySize, timeout);
    }
    // Reached on success and failure alike once the port exists, so no request leaves its port
    // behind.
    delete_port(replyPort);
    return status;
}

void Reply(const request_header& request, status_t status, void* reply, size_t replySize)
{
    if (reply == nullptr || replySize < sizeof(reply_header))
        return;
    auto* header = static_cast<reply_header*>(reply);
    // The sequence is copied back because AwaitReply drops a reply whose number differs.
    header->sequence = request.sequence;
    header->status = status;
    // The reply port is this request's alone and empty: the write never waits.
    write_port_etc(request.reply_port, kReplyCode, reply, replySize, B_RELATIVE_TIMEOUT, 0);
}

void Reply(const request_header& request, status_t status)
{
    status_reply reply;
    Reply(request, status, &reply, sizeof(reply));
}

}  // namespace media_request
