/*
 * Manages a node's references and time source, and routes the messages read from its control port.
 * DispatchPortMessage tries HandleFrameworkMessage first, which picks an owner by code range: node
 * requests become hook calls in HandleNodeRequest, and the other ranges go to the producer,
 * consumer, time source or controllable side of the same object. Codes outside the ranges go to
 * HandleMessage and, if that fails, to HandleBadMessage. The reference count decides the node's
 * life: the Release that drops the last reference takes the node out of the roster and then runs
 * DeleteHook.
 */
#include "platform/media/BMediaNode.h"

#include "platform/media/BBufferConsumer.h"
#include "platform/media/BBufferProducer.h"
#include "platform/media/BControllable.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/MediaRequests.h"

namespace {

// Room for a burst of buffers and commands; a full port makes its sender wait.
constexpr int32 kControlPortCapacity = 64;

// Held per thread, so a thread that has not called SetCurrentControlNode reads null.
thread_local BMediaNode* currentControlNode = nullptr;

bool InRange(int32 code, int32 first, int32 last)
{
    return code >= first && code <= last;
}

}  // namespace

// If create_port fails, controlPort holds a negative error code; RegisterNode refuses such a node
// and the destructor skips delete_port.
BMediaNode::BMediaNode(const char* nodeName)
    : name(nodeName != nullptr ? nodeName : ""),
      controlPort(create_port(kControlPortCapacity, nodeName))
{
}

BMediaNode::~BMediaNode()
{
    BTimeSource* current = timeSource.exchange(nullptr);
    if (current != nullptr && static_cast<BMediaNode*>(current) != this)
        current->Release();
    if (controlPort >= 0)
        delete_port(controlPort);
}

BMediaNode* BMediaNode::Acquire()
{
    refCount.fetch_add(1);
    return this;
}

// Used by the roster, whose table can still list a node whose count has reached zero. A plain add,
// as in Acquire, would raise 0 to 1 and hand out a node that is already being deleted.
bool BMediaNode::AcquireIfAlive()
{
    int32 count = refCount.load();
    while (count > 0) {
        // A failed exchange loads the current value into count, so the loop ends as soon as
        // another thread has dropped the last reference.
        if (refCount.compare_exchange_weak(count, count + 1))
            return true;
    }
    return false;
}

BMediaNode* BMediaNode::Release()
{
    // fetch_sub returns the value before the subtraction: 1 means this call dropped the last
    // reference, while 2 means one is left and the node stays.
    if (refCount.fetch_sub(1) != 1)
        return this;
    // The roster must forget the node before DeleteHook destroys it, or its table would keep a
    // dangling pointer. A lookup that comes in between finds a count of zero and fails.
    if (registered.load())
        BMediaRoster::NodeGone(this);
    DeleteHook(this);
    return nullptr;
}

media_node BMediaNode::Node() const
{
    media_node node;
    node.node = ID();
    node.port = ControlPort();
    node.kind = static_cast<uint32>(Kinds());
    return node;
}

// Adds no reference: a caller who keeps the pointer acquires it, as MakeTimeSourceFor does.
BTimeSource* BMediaNode::TimeSource() const
{
    BTimeSource* current = timeSource.load();
    return current != nullptr ? current : BMediaRoster::SystemTimeSource();
}

port_id BMediaNode::ControlPort() const
{
    return controlPort;
}

BMediaAddOn* BMediaNode::AddOn(int32* internalId) const
{
    if (internalId != nullptr)
        *internalId = 0;
    return nullptr;
}

BMediaNode* BMediaNode::CurrentControlNode()
{
    return currentControlNode;
}

void BMediaNode::SetCurrentControlNode(BMediaNode* node)
{
    currentControlNode = node;
}

void BMediaNode::Start(bigtime_t) {}
void BMediaNode::Stop(bigtime_t, bool) {}
void BMediaNode::Seek(bigtime_t, bigtime_t) {}

void BMediaNode::SetRunMode(run_mode mode)
{
    runMode.store(mode);
}

void BMediaNode::TimeWarp(bigtime_t, bigtime_t) {}
void BMediaNode::Preroll() {}
void BMediaNode::SetTimeSource(BTimeSource*) {}

status_t BMediaNode::HandleMessage(int32, const void*, size_t)
{
    return B_ERROR;
}

void BMediaNode::HandleBadMessage(int32 code, const void* data, size_t size)
{
    // A request nobody understood still gets an answer, so its sender does not wait in vain.
    if (code >= media_request::kNodeFirst && code <= media_request::kControllableLast)
        media_request::Refuse(data, size, B_BAD_VALUE);
}

status_t BMediaNode::RequestCompleted(const media_request_info&)
{
    return B_OK;
}

status_t BMediaNode::DeleteHook(BMediaNode* node)
{
    delete node;
    return B_OK;
}

void BMediaNode::NodeRegistered() {}

status_t BMediaNode::AddTimer(bigtime_t, int32)
{
    return B_ERROR;
}

void BMediaNode::DeferStopReply(const void* requestHeader)
{
    media_request::Reply(*static_cast<const media_request::request_header*>(requestHeader), B_OK);
}

void BMediaNode::DispatchPortMessage(int32 code, const void* data, size_t size)
{
    if (HandleFrameworkMessage(code, data, size))
        return;
    if (HandleMessage(code, data, size) != B_OK)
        HandleBadMessage(code, data, size);
}

bool BMediaNode::HandleFrameworkMessage(int32 code, const void* data, size_t size)
{
    using namespace media_request;
    // Answers a request meant for a role this node does not have, so that its sender is not left
    // waiting.
    auto wrongKind = [&] { Refuse(data, size, B_MEDIA_BAD_NODE); };
    if (InRange(code, kNodeFirst, kNodeLast)) {
        HandleNodeRequest(code, data, size);
        return true;
    }
    if (InRange(code, kProducerFirst, kProducerLast)) {
        // The cast goes sideways, from the node to a role the same object also inherits. A late
        // notice or a latency change sent to a node that is no producer is dropped without a
        // refusal.
        if (auto* producer = dynamic_cast<BBufferProducer*>(this))
            producer->HandleProducerRequest(code, data, size);
        else if (code != kProducerLateNotice && code != kProducerLatencyChanged)
            wrongKind();
        return true;
    }
    if (InRange(code, kConsumerFirst, kConsumerLast)) {
        // Here the codes dropped without a refusal are a received buffer and a data status.
        if (auto* consumer = dynamic_cast<BBufferConsumer*>(this))
            consumer->HandleConsumerRequest(code, data, size);
        else if (code != kConsumerBufferReceived && code != kConsumerDataStatus)
            wrongKind();
        return true;
    }
    if (InRange(code, kTimeSourceFirst, kTimeSourceLast)) {
        if (auto* source = dynamic_cast<BTimeSource*>(this))
            source->HandleTimeSourceRequest(code, data, size);
        else
            wrongKind();
        return true;
    }
    if (InRange(code, kControllableFirst, kControllableLast)) {
        if (auto* controllable = dynamic_cast<BControllable*>(this))
            controllable->HandleControllableRequest(code, data, size);
        else
            wrongKind();
        return true;
    }
    return false;
}

void BMediaNode::HandleNodeRequest(int32 code, const void* data, size_t size)
{
    using namespace media_request;
    switch (code) {
        case kNodeRegistered:
            return Serve<node_registered_request>(data, size, [this](const auto&) {
                NodeRegistered();
                return B_OK;
            });
        case kNodeStart:
            return Serve<node_start_request>(data, size, [this](const auto& request) {
                Start(request.performance_time);
                return B_OK;
            });
        case kNodeStop:
            // Not Serve: a synchronous stop is answered once the node has handled it.
            if (const auto* request = Decode<node_stop_request>(data, size)) {
                // Stop runs before the answer is given or deferred, so the default DeferStopReply,
                // which answers at once, still answers after the hook.
                Stop(request->performance_time, request->immediate);
                if (request->synchronous)
                    DeferStopReply(&request->header);
                else
                    Reply(request->header, B_OK);
            }
            return;
        case kNodeSeek:
            return Serve<node_seek_request>(data, size, [this](const auto& request) {
                Seek(request.media_time, request.performance_time);
                return B_OK;
            });
        case kNodeTimeWarp:
            return Serve<node_time_warp_request>(data, size, [this](const auto& request) {
                TimeWarp(request.real_time, request.performance_time);
                return B_OK;
            });
        case kNodeSetRunMode:
            return Serve<node_set_run_mode_request>(data, size, [this](const auto& request) {
                // The range is tested before anything is stored, so a refused mode leaves both the
                // delay and the mode as they were.
                if (request.mode < B_OFFLINE || request.mode > B_RECORDING)
                    return B_BAD_VALUE;
                // Stored ahead of the hook, so a SetRunMode override that reads ProducerDelay()
                // sees the new delay.
                producerDelay.store(request.delay);
                SetRunMode(request.mode);
                return B_OK;
            });
        case kNodeSetTimeSource:
            return Serve<node_set_time_source_request>(data, size, [this](const auto& request) {
                // The reference taken here becomes the one the timeSource field holds, and is
                // given back when the source is replaced or the node destroyed.
                BTimeSource* source = BMediaRoster::AcquireTimeSource(request.time_source);
                if (source == nullptr)
                    return B_MEDIA_BAD_NODE;
                // A time source never holds a reference to itself.
                if (static_cast<BMediaNode*>(source) == this) {
                    // A reference to itself would keep the node's count from reaching zero. With
                    // null stored instead, TimeSource() returns the system time source.
                    source->Release();
                    source = nullptr;
                }
                // The new source is in the field before the old reference goes, so the field does
                // not point at a source this node has given up.
                BTimeSource* old = timeSource.exchange(source);
                if (old != nullptr)
                    old->Release();
                // The hook is passed TimeSource() and not source, which may have been set to null
                // just above.
                SetTimeSource(TimeSource());
                return B_OK;
            });
        case kNodePreroll:
            return Serve<node_preroll_request>(data, size, [this](const auto&) {
                Preroll();
                return B_OK;
            });
        default:
            return Refuse(data, size, B_BAD_VALUE);
    }
}

