// The base of every media node. A node has an id (given when the roster registers it), a
// control port through which the roster, other nodes and the system's own threads reach it,
// a time source, a run mode and a reference count. Its hooks run on its control thread (see
// BMediaEventLooper), carried there by the requests of MediaRequests.h.
//
// Ownership: whoever creates a node holds its first reference; Acquire adds one and Release
// (or BMediaRoster::ReleaseNode) drops one. Dropping the last unregisters the node and runs
// its DeleteHook, which stops the control thread and destroys the node.
#pragma once

#include <atomic>
#include <string>

#include "platform/media/MediaDefs.h"

class BMediaAddOn;
class BMediaRoster;
class BTimeSource;

namespace media_request {
status_t SendRaw(port_id port, int32 code, void* request, size_t requestSize, void* reply,
                 size_t replySize, bigtime_t timeout);
}

class BMediaNode {
public:
    BMediaNode(const BMediaNode&) = delete;
    BMediaNode& operator=(const BMediaNode&) = delete;

    BMediaNode* Acquire();
    // Null when this dropped the last reference (the node is gone), else this.
    BMediaNode* Release();

    const char* Name() const { return name.c_str(); }
    media_node_id ID() const { return id.load(); }
    uint64 Kinds() const { return kinds.load(); }
    media_node Node() const;
    run_mode RunMode() const { return static_cast<run_mode>(runMode.load()); }
    bigtime_t ProducerDelay() const { return producerDelay.load(); }
    // The node's time source; the system time source until the roster slaves it to another.
    BTimeSource* TimeSource() const;

    virtual port_id ControlPort() const;
    virtual BMediaAddOn* AddOn(int32* internalId) const;

    // The node whose control thread is the calling thread, or null.
    static BMediaNode* CurrentControlNode();

protected:
    explicit BMediaNode(const char* name);
    virtual ~BMediaNode();

    // Hooks, each run on the control thread.
    virtual void Start(bigtime_t performanceTime);
    virtual void Stop(bigtime_t performanceTime, bool immediate);
    virtual void Seek(bigtime_t mediaTime, bigtime_t performanceTime);
    virtual void SetRunMode(run_mode mode);  // records the mode; overrides call it
    virtual void TimeWarp(bigtime_t atRealTime, bigtime_t toPerformanceTime);
    virtual void Preroll();
    virtual void SetTimeSource(BTimeSource* timeSource);
    // Port messages that no framework class claimed. B_OK when handled; an error sends the
    // message on to HandleBadMessage.
    virtual status_t HandleMessage(int32 code, const void* data, size_t size);
    virtual void HandleBadMessage(int32 code, const void* data, size_t size);
    virtual status_t RequestCompleted(const media_request_info& info);
    // Runs when the last reference goes; the default destroys the node.
    virtual status_t DeleteHook(BMediaNode* node);
    // Runs once the roster has given the node its id (on the control thread once one runs).
    virtual void NodeRegistered();
    virtual status_t AddTimer(bigtime_t atPerformanceTime, int32 cookie);

    void AddNodeKind(uint64 kind) { kinds.fetch_or(kind); }

    // Hands a framework request to the framework class that owns its code; false when the
    // code is no framework code (then the node's HandleMessage gets it).
    bool HandleFrameworkMessage(int32 code, const void* data, size_t size);
    // Port messages in the order the control thread should see them: framework codes first,
    // then HandleMessage, then HandleBadMessage.
    void DispatchPortMessage(int32 code, const void* data, size_t size);

    // The event looper marks its thread as this node's.
    static void SetCurrentControlNode(BMediaNode* node);

    // A stop request that must be answered only once the stop has been handled; the event
    // looper keeps it and answers it. The default answers at once.
    virtual void DeferStopReply(const void* requestHeader);

private:
    friend class BMediaRoster;
    friend class BBufferProducer;
    friend class BBufferConsumer;
    friend class BControllable;
    friend class BTimeSource;
    friend class BMediaEventLooper;
    friend status_t media_request::SendRaw(port_id, int32, void*, size_t, void*, size_t,
                                           bigtime_t);

    void HandleNodeRequest(int32 code, const void* data, size_t size);
    // Adds a reference unless the last one is already gone.
    bool AcquireIfAlive();

    std::string name;
    port_id controlPort;
    std::atomic<media_node_id> id{-1};
    std::atomic<uint64> kinds{0};
    std::atomic<int32> refCount{1};
    std::atomic<int32> runMode{B_DROP_DATA};
    std::atomic<bigtime_t> producerDelay{0};
    // Written on the control thread only (SetTimeSourceFor); read anywhere. The node holds a
    // reference to it; null means the system time source.
    std::atomic<BTimeSource*> timeSource{nullptr};
    std::atomic<bool> registered{false};
};
