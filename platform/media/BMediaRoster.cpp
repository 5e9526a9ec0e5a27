/*
 * Keeps the registered nodes, the dormant flavors and the watchers behind one lock, and turns
 * calls about a node into requests to its control port. A typical call fills a request, sends it
 * to the port and returns the status or data of the reply. The lock covers the tables alone and is
 * let go before a request is sent, since the node's thread may call the roster while it handles
 * one. Nodes enter through RegisterNode and leave through NodeGone, which BMediaNode::Release
 * calls when the last reference goes. Methods that hand out a media_node usually pass a reference
 * with it, which the caller drops with ReleaseNode.
 */
#include "platform/media/BMediaRoster.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/app/BMessage.h"
#include "platform/media/BMediaEventLooper.h"
#include "platform/media/BMediaNode.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/MediaRequests.h"
#include "platform/media/nodes/SystemNodes.h"
#include "platform/media/nodes/SystemTimeSource.h"

using namespace media_request;

namespace {

// Set before the system time source is registered, so a node asking for its time source
// while the roster is being made never waits for the roster.
std::atomic<BTimeSource*> systemTimeSourceObject{nullptr};

// How long a watcher's queue may hold up a notice.
constexpr bigtime_t kNoticeTimeout = 1000000;

}  // namespace

BMediaRoster::BMediaRoster() = default;

BMediaRoster* BMediaRoster::Roster(status_t* error)
{
    // Made once and never destroyed: nodes may outlive main's objects at exit.
    static BMediaRoster* roster = [] {
        auto* made = new BMediaRoster();
        // Nothing that Initialize runs or waits for may call Roster(): the static is still being
        // made, so that call would wait for itself. This is why the roster is passed to
        // register_system_dormant_nodes as an argument.
        made->Initialize();
        return made;
    }();
    // Making the roster has no failure to report, so error is set to B_OK.
    if (error != nullptr)
        *error = B_OK;
    return roster;
}

BMediaRoster* BMediaRoster::CurrentRoster()
{
    return Roster();
}

void BMediaRoster::Initialize()
{
    auto* source = new ::SystemTimeSource();
    // Both pointers are set before RegisterNode, because registering may start a control thread
    // that already asks for the system time source.
    systemTimeSource = source;
    systemTimeSourceObject.store(source);
    RegisterNode(source);  // the roster keeps the creator's reference for good
    register_system_dormant_nodes(this);
}

BTimeSource* BMediaRoster::SystemTimeSource()
{
    // The first load is the usual path. When it finds null, Roster() makes the roster or waits for
    // the thread that is making it, and Initialize has stored the pointer by the time it returns.
    BTimeSource* source = systemTimeSourceObject.load();
    if (source == nullptr) {
        Roster();
        source = systemTimeSourceObject.load();
    }
    return source;
}

// Returns the node with a reference the caller must drop, or null for an unknown id or a node
// whose last reference is gone. A listed pointer is valid while the lock is held, since Unregister
// needs the same lock before the node can be destroyed. Do not call Release with the lock held: if
// it drops the last reference it reaches Unregister, and the mutex is not recursive.
BMediaNode* BMediaRoster::AcquireNode(media_node_id id)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = nodes.find(id);
    if (it == nodes.end() || !it->second->AcquireIfAlive())
        return nullptr;
    return it->second;
}

BMediaNode* BMediaRoster::AcquireNodeByPort(port_id port)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto& [id, node] : nodes) {
        // The first node with this port decides: if it is already ending, the answer is null and
        // the search does not go on.
        if (node->ControlPort() == port)
            return node->AcquireIfAlive() ? node : nullptr;
    }
    return nullptr;
}

// Gives a description without a reference, so the node may be gone by the time the caller uses it.
// Callers in this class recognise a failed lookup by a negative node id.
media_node BMediaRoster::NodeForPort(port_id port) const
{
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& [id, node] : nodes) {
        if (node->ControlPort() == port)
            return node->Node();
    }
    return media_node::null;
}

BTimeSource* BMediaRoster::AcquireTimeSource(media_node_id id)
{
    BMediaNode* node = Roster()->AcquireNode(id);
    if (node == nullptr)
        return nullptr;
    // The object's real type decides here, not its kind bits. On success the reference from
    // AcquireNode passes to the caller; for a node of another type it is dropped at once.
    auto* source = dynamic_cast<BTimeSource*>(node);
    if (source == nullptr)
        node->Release();
    return source;
}

status_t BMediaRoster::GetTimeSource(media_node* outNode)
{
    return GetSystemTimeSource(outNode);
}

status_t BMediaRoster::GetSystemTimeSource(media_node* outNode)
{
    // No reference is added for the caller. ReleaseNode drops none for this node either, so the
    // usual pairing of the two calls still holds.
    if (outNode == nullptr)
        return B_BAD_VALUE;
    *outNode = systemTimeSource->Node();
    return B_OK;
}

// Looks for an input in a fixed order: the one already running, the dormant node chosen with
// SetVideoInput, the form named in the environment, then the default. Whichever is used, the
// caller ends up with one reference: a new one on a running input, the creator's on a fresh one.
status_t BMediaRoster::GetVideoInput(media_node* outNode)
{
    if (outNode == nullptr)
        return B_BAD_VALUE;
    media_node_id current;
    {
        // The id is copied out so that the lock is free again when AcquireNode takes it.
        std::lock_guard<std::mutex> guard(lock);
        current = videoInputId;
    }
    if (current >= 0) {
        // If the remembered node is just ending, AcquireNode gives null and a new input is made
        // below.
        if (BMediaNode* input = AcquireNode(current)) {
            *outNode = input->Node();
            return B_OK;  // the reference taken is the caller's
        }
    }
    dormant_node_info preferred;
    {
        std::lock_guard<std::mutex> guard(lock);
        preferred = preferredVideoInput;
    }
    media_node made;
    status_t status = B_OK;
    // A negative addon means that no preference is set.
    if (preferred.addon >= 0) {
        status = InstantiateDormantNode(preferred, &made);
    } else {
        const char* form = getenv("MEDIA_VIDEO_INPUT");
        std::string problem;
        BMediaNode* input = form != nullptr && form[0] != '\0'
                                ? make_video_input(form, &status, &problem)
                                : make_default_video_input(&status);
        {
            // problem starts out empty, so falling back to the default input also clears the text
            // left by an earlier attempt.
            std::lock_guard<std::mutex> guard(lock);
            videoInputProblem = problem;
        }
        if (input == nullptr)
            return status != B_OK ? status : B_MEDIA_BAD_NODE;
        status = RegisterNode(input);
        if (status != B_OK) {
            // Drops the creator's reference, which ends the node. If it had already entered the
            // table, Release also takes it out.
            input->Release();
            return status;
        }
        made = input->Node();
    }
    if (status != B_OK)
        return status;
    {
        // Remembered so that the next call shares this node; Unregister resets the id to -1 when
        // the node goes.
        std::lock_guard<std::mutex> guard(lock);
        videoInputId = made.node;
    }
    *outNode = made;
    return B_OK;
}

std::string BMediaRoster::VideoInputProblem() const
{
    std::lock_guard<std::mutex> guard(lock);
    return videoInputProblem;
}

// Records a preference and starts nothing. An input that is already running is still the one
// GetVideoInput returns, so the choice takes effect once that node is gone.
status_t BMediaRoster::SetVideoInput(const dormant_node_info& input)
{
    std::lock_guard<std::mutex> guard(lock);
    // A negative addon skips the check and so withdraws the preference.
    if (input.addon >= 0) {
        bool known = std::any_of(flavors.begin(), flavors.end(), [&](const Flavor& f) {
            return f.info.addon == input.addon && f.info.flavor_id == input.flavor_id;
        });
        if (!known)
            return B_MEDIA_ADDON_FAILED;
    }
    preferredVideoInput = input;
    return B_OK;
}

status_t BMediaRoster::GetNodeFor(media_node_id id, media_node* outNode)
{
    if (outNode == nullptr)
        return B_BAD_VALUE;
    // The reference taken here is left to the caller, who drops it with ReleaseNode.
    BMediaNode* node = AcquireNode(id);
    if (node == nullptr)
        return B_MEDIA_BAD_NODE;
    *outNode = node->Node();
    return B_OK;
}

// Gives the node an id, enters it in the table, starts its control thread if it has one, and
// returns after the NodeRegistered hook has run or the request has failed. The caller keeps the
// reference it came with; the table holds none.
status_t BMediaRoster::RegisterNode(BMediaNode* node)
{
    if (node == nullptr)
        return B_BAD_VALUE;
    if (node->ControlPort() < 0)
        return B_MEDIA_SYSTEM_FAILURE;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Tested under the lock that also covers the entry, so two threads cannot both register
        // the same node.
        if (node->registered.load())
            return B_MEDIA_NODE_ALREADY_EXISTS;
        media_node_id id = nextNodeId++;
        // The id is set before the node enters the table, so a lookup that finds the node also
        // reads its final id.
        node->id.store(id);
        node->registered.store(true);
        nodes.emplace(id, node);
    }
    auto* looper = dynamic_cast<BMediaEventLooper*>(node);
    if (looper == nullptr) {
        node->NodeRegistered();  // no control thread: the caller's thread is the node's
        return B_OK;
    }
    // The thread must run before the request is sent, since nobody else reads the port. If the
    // request fails, the node is still registered, and it is the caller's Release that takes it
    // out again.
    looper->Run();
    node_registered_request request;
    status_reply reply;
    return Send(node->ControlPort(), kNodeRegistered, request, reply);
}

void BMediaRoster::NodeGone(BMediaNode* node)
{
    Roster()->Unregister(node);
}

// Reached from Release with the count at zero but the object still whole. Once the lock is let go
// here, the table can no longer lead anyone to the node, and it may be destroyed.
void BMediaRoster::Unregister(BMediaNode* node)
{
    std::lock_guard<std::mutex> guard(lock);
    media_node_id id = node->ID();
    auto it = nodes.find(id);
    if (it != nodes.end() && it->second == node)
        nodes.erase(it);
    // Makes the next GetVideoInput build a new input.
    if (videoInputId == id)
        videoInputId = -1;
    // Entries for this one node go with it; entries for all nodes carry -1 and stay.
    std::erase_if(watchers, [id](const Watcher& w) { return w.node == id; });
    node->registered.store(false);
}

// Takes a reference of its own to reach the object, then drops that one and the caller's. A node
// with a count of 1 goes to 2, back to 1, then to 0 and is destroyed; one with a count of 3 ends
// at 2. The lock must not be held here, because the last Release comes back through Unregister.
status_t BMediaRoster::ReleaseNode(const media_node& node)
{
    BMediaNode* object = AcquireNode(node.node);
    if (object == nullptr)
        return B_MEDIA_BAD_NODE;
    if (object == systemTimeSource) {
        object->Release();
        return B_OK;  // the system's: never ends
    }
    object->Release();  // the caller's reference
    object->Release();  // ours, maybe the last
    return B_OK;
}

int32 BMediaRoster::CountNodes() const
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int32>(nodes.size());
}

// Common body of the four list calls below, which differ in request code, kind, type and whether
// only free ends are wanted. Once the arguments pass, count is zero on every failure.
template <typename Record>
status_t BMediaRoster::List(const media_node& node, int32 code, uint64 kind, Record* out,
                            int32 max, int32* count, media_type type, bool freeOnly)
{
    if (out == nullptr || count == nullptr || max < 0)
        return B_BAD_VALUE;
    *count = 0;
    if ((node.kind & kind) == 0 && node.port >= 0) {
        // Trust the node over a stale copy of its kinds, but skip the round trip for nodes
        // that clearly are not of the kind.
        media_node fresh = NodeForPort(node.port);
        // A failed lookup does not end the call: with a negative id the request is still sent, and
        // Send's status decides.
        if (fresh.node >= 0 && (fresh.kind & kind) == 0)
            return B_MEDIA_BAD_NODE;
    }
    list_request request;
    request.max_count = max;
    request.type = type;
    request.free_only = freeOnly;
    auto reply = std::make_unique<list_reply<Record>>();
    status_t status = Send(node.port, code, request, *reply);
    if (status != B_OK)
        return status;
    // Limits the copy to the caller's array: with room for 4 and a reply that counts 6, four
    // records are copied and count becomes 4.
    int32 found = reply->count < max ? reply->count : max;
    for (int32 i = 0; i < found; i++)
        out[i] = reply->records[i];
    *count = found;
    return B_OK;
}

status_t BMediaRoster::GetFreeOutputsFor(const media_node& node, media_output* outOutputs,
                                         int32 maxCount, int32* outCount, media_type type)
{
    return List(node, kProducerListOutputs, B_BUFFER_PRODUCER, outOutputs, maxCount, outCount, type,
                true);
}

status_t BMediaRoster::GetFreeInputsFor(const media_node& node, media_input* outInputs,
                                        int32 maxCount, int32* outCount, media_type type)
{
    return List(node, kConsumerListInputs, B_BUFFER_CONSUMER, outInputs, maxCount, outCount, type,
                true);
}

status_t BMediaRoster::GetAllOutputsFor(const media_node& node, media_output* outOutputs,
                                        int32 maxCount, int32* outCount)
{
    // The caller gives no type here, so the unknown type is sent, with free_only off.
    return List(node, kProducerListOutputs, B_BUFFER_PRODUCER, outOutputs, maxCount, outCount,
                B_MEDIA_UNKNOWN_TYPE, false);
}

status_t BMediaRoster::GetAllInputsFor(const media_node& node, media_input* outInputs,
                                       int32 maxCount, int32* outCount)
{
    return List(node, kConsumerListInputs, B_BUFFER_CONSUMER, outInputs, maxCount, outCount,
                B_MEDIA_UNKNOWN_TYPE, false);
}

// Joins an output to an input in five requests: the producer proposes a format, the consumer
// accepts it, the producer prepares, the consumer is connected, and the producer is told the
// result. Each reply's format goes into the next request, so either side can narrow it on the way.
// The caller's format, output and input are written only when all five have succeeded.
status_t BMediaRoster::Connect(const media_source& from, const media_destination& to,
                               media_format* ioFormat, media_output* outOutput,
                               media_input* outInput)
{
    if (ioFormat == nullptr || outOutput == nullptr || outInput == nullptr)
        return B_BAD_VALUE;
    if (from.port < 0)
        return B_MEDIA_BAD_SOURCE;
    if (to.port < 0)
        return B_MEDIA_BAD_DESTINATION;

    producer_format_request proposal;
    proposal.source = from;
    proposal.format = *ioFormat;
    producer_format_reply proposed;
    status_t status = Send(from.port, kProducerFormatProposal, proposal, proposed);
    if (status != B_OK)
        return status;

    consumer_accept_format_request accept;
    accept.destination = to;
    accept.format = proposed.format;
    producer_format_reply accepted;
    status = Send(to.port, kConsumerAcceptFormat, accept, accepted);
    if (status != B_OK)
        return status;

    producer_prepare_request prepare;
    prepare.source = from;
    prepare.destination = to;
    prepare.format = accepted.format;
    producer_prepare_reply prepared;
    // Up to this request a refusal simply ends the call. Once the producer has prepared, it must
    // hear how the attempt ended.
    status = Send(from.port, kProducerPrepareToConnect, prepare, prepared);
    if (status != B_OK)
        return status;

    consumer_connected_request connected;
    connected.source = prepared.source;
    connected.destination = to;
    connected.format = prepared.format;
    consumer_connected_reply input;
    // The status is not tested right away: a refusal by the consumer has to travel to the producer
    // in the next request, or the producer would stay prepared for a connection that never comes.
    status = Send(to.port, kConsumerConnected, connected, input);

    producer_connect_request connect;
    connect.status = status;
    connect.source = prepared.source;
    // The consumer may answer with a destination of its own. It is used if it has a valid port;
    // otherwise the one the caller asked for stands.
    connect.destination = status == B_OK && input.input.destination.port >= 0
                              ? input.input.destination
                              : to;
    connect.format = prepared.format;
    memcpy(connect.name, prepared.name, sizeof(connect.name));
    producer_connect_reply named;
    status_t connectStatus = Send(from.port, kProducerConnect, connect, named);
    // The consumer's error comes first, because the producer was merely told about it.
    if (status != B_OK)
        return status;
    if (connectStatus != B_OK)
        return connectStatus;

    *ioFormat = prepared.format;
    media_output output;
    output.node = NodeForPort(from.port);
    output.source = prepared.source;
    output.destination = connect.destination;
    output.format = prepared.format;
    memcpy(output.name, named.name, sizeof(output.name));
    // The name is copied as a fixed block of bytes, which need not end in a zero.
    output.name[B_MEDIA_NAME_LENGTH - 1] = '\0';
    *outOutput = output;
    media_input result = input.input;
    // A node filled in by the consumer is kept; otherwise it is looked up by the port.
    if (result.node.node < 0)
        result.node = NodeForPort(to.port);
    result.source = prepared.source;
    result.destination = connect.destination;
    result.format = prepared.format;
    *outInput = result;
    return B_OK;
}

// Tells both ends, producer first. The consumer is told even if the producer failed, so one broken
// side does not leave the other connected; when both fail, the producer's error is returned.
status_t BMediaRoster::Disconnect(media_node_id sourceNode, const media_source& source,
                                  media_node_id destinationNode,
                                  const media_destination& destination)
{
    if (source.port < 0)
        return B_MEDIA_BAD_SOURCE;
    if (destination.port < 0)
        return B_MEDIA_BAD_DESTINATION;
    media_node producer = NodeForPort(source.port);
    media_node consumer = NodeForPort(destination.port);
    // The ids given must match the nodes that own the ports now, so an outdated description cannot
    // break up a connection of some other node.
    if (producer.node < 0 || producer.node != sourceNode || consumer.node < 0
        || consumer.node != destinationNode)
        return B_MEDIA_BAD_NODE;

    producer_disconnect_request disconnect;
    disconnect.source = source;
    disconnect.destination = destination;
    status_reply producerReply;
    status_t producerStatus = Send(source.port, kProducerDisconnect, disconnect, producerReply);

    consumer_disconnected_request disconnected;
    disconnected.source = source;
    disconnected.destination = destination;
    status_reply consumerReply;
    status_t consumerStatus = Send(destination.port, kConsumerDisconnected, disconnected,
                                   consumerReply);
    return producerStatus != B_OK ? producerStatus : consumerStatus;
}

status_t BMediaRoster::SetTimeSourceFor(media_node_id node, media_node_id timeSource)
{
    BMediaNode* object = AcquireNode(node);
    if (object == nullptr)
        return B_MEDIA_BAD_NODE;
    port_id port = object->ControlPort();
    // The object is needed just for its port; the request then goes by port, with no reference
    // held while waiting for the reply.
    object->Release();
    BTimeSource* source = AcquireTimeSource(timeSource);
    if (source == nullptr)
        return B_MEDIA_BAD_NODE;
    // This lookup is a check that lets a bad id fail without a request. The node looks the id up
    // again on its own thread and takes the reference it will keep.
    source->Release();
    node_set_time_source_request request;
    request.time_source = timeSource;
    status_reply reply;
    return Send(port, kNodeSetTimeSource, request, reply);
}

status_t BMediaRoster::GetLatencyFor(const media_node& producer, bigtime_t* outLatency)
{
    if (outLatency == nullptr)
        return B_BAD_VALUE;
    producer_latency_request request;
    latency_reply reply;
    status_t status = Send(producer.port, kProducerGetLatency, request, reply);
    // On failure outLatency keeps the value the caller had in it.
    if (status == B_OK)
        *outLatency = reply.latency;
    return status;
}

status_t BMediaRoster::GetInitialLatencyFor(const media_node& producer, bigtime_t* outLatency,
                                            uint32* outFlags)
{
    if (outLatency == nullptr)
        return B_BAD_VALUE;
    producer_latency_request request;
    latency_reply reply;
    status_t status = Send(producer.port, kProducerGetInitialLatency, request, reply);
    if (status == B_OK) {
        *outLatency = reply.latency;
        if (outFlags != nullptr)
            *outFlags = reply.flags;
    }
    return status;
}

status_t BMediaRoster::SetProducerRunModeDelay(const media_node& node, bigtime_t delay,
                                               run_mode mode)
{
    node_set_run_mode_request request;
    // Mode and delay travel in one request, so the node takes both or, for a mode out of range,
    // neither.
    request.mode = mode;
    request.delay = delay;
    status_reply reply;
    return Send(node.port, kNodeSetRunMode, request, reply);
}

status_t BMediaRoster::SetRunModeNode(const media_node& node, run_mode mode)
{
    // The zero delay replaces one set earlier through SetProducerRunModeDelay.
    return SetProducerRunModeDelay(node, 0, mode);
}

BTimeSource* BMediaRoster::MakeTimeSourceFor(const media_node& forNode)
{
    BMediaNode* object = AcquireNode(forNode.node);
    if (object == nullptr)
        return nullptr;
    BTimeSource* source = object->TimeSource();
    // The source is acquired before the node is released, because the node's reference may be the
    // one that keeps the source alive. The caller owns the new reference.
    source->Acquire();
    object->Release();
    return source;
}

status_t BMediaRoster::TimeSourceOp(const media_node& node, int32 op, bigtime_t real,
                                    bigtime_t perf)
{
    // Judges by the kinds in the caller's copy of the description; the node itself is not asked.
    if ((node.kind & B_TIME_SOURCE) == 0)
        return B_MEDIA_BAD_NODE;
    time_source_op_request request;
    request.info.op = static_cast<BTimeSource::time_source_op>(op);
    request.info.real_time = real;
    request.info.performance_time = perf;
    status_reply reply;
    return Send(node.port, kTimeSourceOp, request, reply);
}

status_t BMediaRoster::StartTimeSource(const media_node& timeSource, bigtime_t atRealTime)
{
    return TimeSourceOp(timeSource, BTimeSource::B_TIMESOURCE_START, atRealTime, 0);
}

status_t BMediaRoster::StopTimeSource(const media_node& timeSource, bigtime_t atRealTime,
                                      bool immediate)
{
    return TimeSourceOp(timeSource,
                        immediate ? BTimeSource::B_TIMESOURCE_STOP_IMMEDIATELY
                                  : BTimeSource::B_TIMESOURCE_STOP,
                        atRealTime, 0);
}

status_t BMediaRoster::SeekTimeSource(const media_node& timeSource, bigtime_t toPerformanceTime,
                                      bigtime_t atRealTime)
{
    // The order changes here: TimeSourceOp takes the real time first, while this method takes the
    // performance time first.
    return TimeSourceOp(timeSource, BTimeSource::B_TIMESOURCE_SEEK, atRealTime,
                        toPerformanceTime);
}

status_t BMediaRoster::StartNode(const media_node& node, bigtime_t atPerformanceTime)
{
    node_start_request request;
    request.performance_time = atPerformanceTime;
    status_reply reply;
    // B_OK tells that the node's Start hook has run, not that the performance time has been
    // reached.
    return Send(node.port, kNodeStart, request, reply);
}

// A performance time of 0 asks for an immediate stop. With synchronous set, the reply is left to
// the node's DeferStopReply, so this call may wait until the stop has been handled.
status_t BMediaRoster::StopNode(const media_node& node, bigtime_t atPerformanceTime,
                                bool synchronous)
{
    node_stop_request request;
    request.performance_time = atPerformanceTime;
    request.immediate = atPerformanceTime == 0;
    request.synchronous = synchronous;
    bigtime_t timeout = kTimeout;
    if (synchronous && atPerformanceTime > 0) {
        // Wait for a later stop as long as it takes to come, and the usual time on top.
        if (BMediaNode* object = AcquireNode(node.node)) {
            // The performance time is translated by the node's own time source. A stop due 5
            // seconds from now waits kTimeout plus about 5000000 microseconds; one already due
            // adds nothing, and if the node cannot be found the usual timeout stays.
            bigtime_t due = object->TimeSource()->RealTimeFor(atPerformanceTime, 0);
            object->Release();
            if (due > system_time())
                timeout += due - system_time();
        }
    }
    status_reply reply;
    return Send(node.port, kNodeStop, request, reply, timeout);
}

status_t BMediaRoster::SeekNode(const media_node& node, bigtime_t toMediaTime,
                                bigtime_t atPerformanceTime)
{
    node_seek_request request;
    request.media_time = toMediaTime;
    request.performance_time = atPerformanceTime;
    status_reply reply;
    return Send(node.port, kNodeSeek, request, reply);
}

status_t BMediaRoster::PrerollNode(const media_node& node)
{
    node_registered_request request;
    status_reply reply;
    return Send(node.port, kNodePreroll, request, reply);
}

status_t BMediaRoster::SetOutputBuffersFor(const media_source& output,
                                           const media_destination& destination,
                                           BBufferGroup* group, void* userData,
                                           int32* changeTag, bool willReclaim, void*)
{
    if (output.port < 0)
        return B_MEDIA_BAD_SOURCE;
    producer_set_buffer_group_request request;
    request.source = output;
    request.destination = destination;
    request.group = group;
    request.user_data = userData;
    // A null changeTag is sent as 0.
    request.change_tag = changeTag != nullptr ? *changeTag : 0;
    request.will_reclaim = willReclaim;
    status_reply reply;
    return Send(output.port, kProducerSetBufferGroup, request, reply);
}

namespace {

bool OffersFormat(const media_format* formats, int32 count, const media_format* wanted)
{
    if (wanted == nullptr)
        return true;
    // At most four formats are read whatever count says, so a count of 6 still stops after index
    // 3.
    for (int32 i = 0; i < count && i < 4; i++) {
        if (format_is_compatible(*wanted, formats[i]))
            return true;
    }
    return false;
}

}  // namespace

// ioCount carries the room in outInfo on the way in and the number filled on the way out. B_OK
// does not tell whether more flavors would have matched: with room for 2 and three matches, the
// result is 2.
status_t BMediaRoster::GetDormantNodes(dormant_node_info* outInfo, int32* ioCount,
                                       const media_format* hasInput,
                                       const media_format* hasOutput, const char* name,
                                       uint64 requireKinds, uint64 denyKinds)
{
    if (outInfo == nullptr || ioCount == nullptr || *ioCount < 0)
        return B_BAD_VALUE;
    int32 room = *ioCount;
    int32 found = 0;
    std::lock_guard<std::mutex> guard(lock);
    for (const Flavor& flavor : flavors) {
        if (found >= room)
            break;
        const dormant_flavor_info& f = flavor.flavor;
        // A flavor needs all the required kinds and none of the denied ones. If two kinds are
        // required and it has one, the masked value differs from requireKinds and it is skipped.
        if ((f.kinds & requireKinds) != requireKinds || (f.kinds & denyKinds) != 0)
            continue;
        if (name != nullptr && strcmp(name, f.name) != 0)
            continue;
        // A null format is no condition, so it also admits a flavor that lists no formats.
        if (!OffersFormat(f.in_formats, f.in_format_count, hasInput)
            || !OffersFormat(f.out_formats, f.out_format_count, hasOutput))
            continue;
        outInfo[found++] = flavor.info;
    }
    *ioCount = found;
    return B_OK;
}

status_t BMediaRoster::InstantiateDormantNode(const dormant_node_info& info, media_node* outNode,
                                              uint32)
{
    if (outNode == nullptr)
        return B_BAD_VALUE;
    Flavor chosen{};
    bool known = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const Flavor& flavor : flavors) {
            if (flavor.info.addon == info.addon && flavor.info.flavor_id == info.flavor_id) {
                // Copied so that make can run without the lock: RegisterNode needs the lock
                // afterwards, and the vector may change meanwhile.
                chosen = flavor;
                known = true;
                break;
            }
        }
    }
    if (!known)
        return B_MEDIA_ADDON_FAILED;
    status_t status = B_OK;
    BMediaNode* node = chosen.make(chosen.flavor, chosen.cookie, &status);
    if (node == nullptr)
        return status != B_OK ? status : B_MEDIA_ADDON_FAILED;
    status = RegisterNode(node);
    if (status != B_OK) {
        // Gives back the creator's reference, which ends the node. On success that reference
        // passes to the caller instead.
        node->Release();
        return status;
    }
    *outNode = node->Node();
    return B_OK;
}

status_t BMediaRoster::RegisterDormantNode(const dormant_flavor_info& flavor,
                                           instantiate_func make, void* cookie,
                                           dormant_node_info* outInfo)
{
    if (make == nullptr)
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> guard(lock);
    Flavor entry;
    // Each registration gets an addon id of its own, so a flavor_id of 0 is enough to tell entries
    // apart. Registering the same flavor twice makes two entries.
    entry.info.addon = nextAddOnId++;
    entry.info.flavor_id = 0;
    // Cuts a name that is too long and still ends it with a zero.
    snprintf(entry.info.name, sizeof(entry.info.name), "%s", flavor.name);
    entry.flavor = flavor;
    entry.make = make;
    // Kept as a bare pointer and passed to make for each new node, so what it points to must last
    // as long as the registration.
    entry.cookie = cookie;
    flavors.push_back(entry);
    if (outInfo != nullptr)
        *outInfo = entry.info;
    return B_OK;
}

status_t BMediaRoster::UnregisterDormantNode(const dormant_node_info& info)
{
    std::lock_guard<std::mutex> guard(lock);
    size_t removed = std::erase_if(flavors, [&](const Flavor& f) {
        return f.info.addon == info.addon && f.info.flavor_id == info.flavor_id;
    });
    // Forgets a preference for this flavor, or GetVideoInput would keep asking for one that can no
    // longer be made. Nodes already made from it live on.
    if (preferredVideoInput.addon == info.addon && preferredVideoInput.flavor_id == info.flavor_id)
        preferredVideoInput = dormant_node_info();
    return removed > 0 ? B_OK : B_BAD_VALUE;
}

status_t BMediaRoster::GetParameterWebFor(const media_node& node, BParameterWeb** outWeb)
{
    if (outWeb == nullptr)
        return B_BAD_VALUE;
    *outWeb = nullptr;
    controllable_web_request request;
    controllable_web_reply reply;
    status_t status = Send(node.port, kControllableGetWeb, request, reply);
    if (status != B_OK)
        return status;
    *outWeb = reply.web;
    return B_OK;
}

status_t BMediaRoster::StartWatching(const BMessenger& target)
{
    return StartWatching(target, B_MEDIA_WILDCARD);
}

status_t BMediaRoster::StartWatching(const BMessenger& target, int32 what)
{
    if (!target.IsValid())
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> guard(lock);
    // A node of -1 stands for all nodes. Entries are not checked for duplicates: watching twice
    // brings two notices, and one matching StopWatching removes both.
    watchers.push_back({target, -1, what});
    return B_OK;
}

status_t BMediaRoster::StartWatching(const BMessenger& target, const media_node& node,
                                     int32 what)
{
    if (!target.IsValid())
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> guard(lock);
    // Tested under the same lock that Unregister takes, so no entry is added for a node that has
    // already left the table.
    if (nodes.find(node.node) == nodes.end())
        return B_MEDIA_BAD_NODE;
    watchers.push_back({target, node.node, what});
    return B_OK;
}

status_t BMediaRoster::StopWatching(const BMessenger& target)
{
    std::lock_guard<std::mutex> guard(lock);
    // Removes every entry of this target, those for single nodes included.
    size_t removed = std::erase_if(watchers, [&](const Watcher& w) { return w.target == target; });
    return removed > 0 ? B_OK : B_BAD_VALUE;
}

status_t BMediaRoster::StopWatching(const BMessenger& target, int32 what)
{
    std::lock_guard<std::mutex> guard(lock);
    size_t removed = std::erase_if(watchers, [&](const Watcher& w) {
        // The kind must match exactly. After watching with B_MEDIA_WILDCARD, stopping a single
        // kind finds nothing, returns B_BAD_VALUE and leaves the wildcard in place.
        return w.target == target && w.node == -1 && w.what == what;
    });
    return removed > 0 ? B_OK : B_BAD_VALUE;
}

status_t BMediaRoster::StopWatching(const BMessenger& target, const media_node& node,
                                    int32 what)
{
    std::lock_guard<std::mutex> guard(lock);
    size_t removed = std::erase_if(watchers, [&](const Watcher& w) {
        // An entry made for all nodes is not touched, even though it covers this node as well.
        return w.target == target && w.node == node.node && w.what == what;
    });
    return removed > 0 ? B_OK : B_BAD_VALUE;
}

void BMediaRoster::BroadcastWebChanged(const media_node& node)
{
    Roster()->Broadcast(node, B_MEDIA_WEB_CHANGED);
}

void BMediaRoster::Broadcast(const media_node& node, int32 what)
{
    std::vector<BMessenger> targets;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const Watcher& watcher : watchers) {
            // Each matching entry adds its target, so one that watches both all nodes and this
            // node hears twice.
            if ((watcher.node == -1 || watcher.node == node.node)
                && (watcher.what == B_MEDIA_WILDCARD || watcher.what == what))
                targets.push_back(watcher.target);
        }
    }
    // Sent with the roster's lock let go: a watcher may call the roster when it hears.
    for (const BMessenger& target : targets) {
        BMessage notice(what);
        // The description is sent as the raw bytes of a media_node, so the receiver must read it
        // back as that same struct.
        notice.AddData("node", B_RAW_TYPE, &node, sizeof(node));
        // The result is not looked at, so a notice that cannot be delivered in time is lost. The
        // targets are served in turn, so three full queues can hold the caller for about three
        // seconds.
        target.SendMessage(&notice, static_cast<BHandler*>(nullptr), kNoticeTimeout);
    }
}
