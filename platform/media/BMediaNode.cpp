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

thread_local BMediaNode* currentControlNode = nullptr;

// The request header of a message that is big enough to carry one, else null.
const media_request::request_header* HeaderOf(const void* data, size_t size)
{
    if (data == nullptr || size < sizeof(media_request::request_header))
        return nullptr;
    return static_cast<const media_request::request_header*>(data);
}

bool InRange(int32 code, int32 first, int32 last)
{
    return code >= first && code <= last;
}

}  // namespace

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

bool BMediaNode::AcquireIfAlive()
{
    int32 count = refCount.load();
    while (count > 0) {
        if (refCount.compare_exchange_weak(count, count + 1))
            return true;
    }
    return false;
}

BMediaNode* BMediaNode::Release()
{
    if (refCount.fetch_sub(1) != 1)
        return this;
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
    if (code >= media_request::kNodeFirst && code <= media_request::kControllableLast) {
        if (const media_request::request_header* header = HeaderOf(data, size))
            media_request::Reply(*header, B_BAD_VALUE);
    }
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
    const request_header* header = HeaderOf(data, size);
    auto wrongKind = [&] {
        if (header != nullptr)
            Reply(*header, B_MEDIA_BAD_NODE);
    };
    if (InRange(code, kNodeFirst, kNodeLast)) {
        HandleNodeRequest(code, data, size);
        return true;
    }
    if (InRange(code, kProducerFirst, kProducerLast)) {
        if (auto* producer = dynamic_cast<BBufferProducer*>(this))
            producer->HandleProducerRequest(code, data, size);
        else if (code != kProducerLateNotice && code != kProducerLatencyChanged)
            wrongKind();
        return true;
    }
    if (InRange(code, kConsumerFirst, kConsumerLast)) {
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
    const request_header* header = HeaderOf(data, size);
    if (header == nullptr)
        return;
    auto fits = [&](size_t needed) {
        if (size >= needed)
            return true;
        Reply(*header, B_BAD_VALUE);
        return false;
    };
    switch (code) {
        case kNodeRegistered:
            NodeRegistered();
            Reply(*header, B_OK);
            return;
        case kNodeStart:
            if (!fits(sizeof(node_start_request)))
                return;
            Start(static_cast<const node_start_request*>(data)->performance_time);
            Reply(*header, B_OK);
            return;
        case kNodeStop: {
            if (!fits(sizeof(node_stop_request)))
                return;
            const auto* request = static_cast<const node_stop_request*>(data);
            Stop(request->performance_time, request->immediate);
            if (request->synchronous)
                DeferStopReply(header);
            else
                Reply(*header, B_OK);
            return;
        }
        case kNodeSeek: {
            if (!fits(sizeof(node_seek_request)))
                return;
            const auto* request = static_cast<const node_seek_request*>(data);
            Seek(request->media_time, request->performance_time);
            Reply(*header, B_OK);
            return;
        }
        case kNodeTimeWarp: {
            if (!fits(sizeof(node_time_warp_request)))
                return;
            const auto* request = static_cast<const node_time_warp_request*>(data);
            TimeWarp(request->real_time, request->performance_time);
            Reply(*header, B_OK);
            return;
        }
        case kNodeSetRunMode: {
            if (!fits(sizeof(node_set_run_mode_request)))
                return;
            const auto* request = static_cast<const node_set_run_mode_request*>(data);
            if (request->mode < B_OFFLINE || request->mode > B_RECORDING) {
                Reply(*header, B_BAD_VALUE);
                return;
            }
            producerDelay.store(request->delay);
            SetRunMode(request->mode);
            Reply(*header, B_OK);
            return;
        }
        case kNodeSetTimeSource: {
            if (!fits(sizeof(node_set_time_source_request)))
                return;
            const auto* request = static_cast<const node_set_time_source_request*>(data);
            BTimeSource* source = BMediaRoster::AcquireTimeSource(request->time_source);
            if (source == nullptr) {
                Reply(*header, B_MEDIA_BAD_NODE);
                return;
            }
            // A time source never holds a reference to itself.
            if (static_cast<BMediaNode*>(source) == this) {
                source->Release();
                source = nullptr;
            }
            BTimeSource* old = timeSource.exchange(source);
            if (old != nullptr)
                old->Release();
            SetTimeSource(TimeSource());
            Reply(*header, B_OK);
            return;
        }
        case kNodePreroll:
            Preroll();
            Reply(*header, B_OK);
            return;
        default:
            Reply(*header, B_BAD_VALUE);
            return;
    }
}
