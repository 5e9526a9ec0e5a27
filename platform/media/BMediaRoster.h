// The media roster: registers nodes, hands out their ids, and drives connection, timing,
// starting, stopping and releasing. Every call that reaches a node is a request written to
// the node's control port (MediaRequests.h), answered there on the node's control thread; the
// roster itself has no thread. One roster per process; every call may be made from any
// thread, but a node's hook must not ask the roster to wait on that same node (a request to
// the calling control thread's own node is run inline instead).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app/BMessenger.h"
#include "platform/media/MediaDefs.h"

class BBufferGroup;
class BMediaNode;
class BParameterWeb;
class BTimeSource;

class BMediaRoster {
public:
    // The roster, made on first use together with the system time source.
    static BMediaRoster* Roster(status_t* error = nullptr);
    static BMediaRoster* CurrentRoster();

    // The preferred time source (the system time source); no reference is added.
    status_t GetTimeSource(media_node* outNode);
    status_t GetSystemTimeSource(media_node* outNode);
    // The default video input, with a reference for the caller (ReleaseNode). It is the
    // input MEDIA_VIDEO_INPUT names ("test-pattern", "v4l2:/dev/video0", "file:clip.mp4",
    // "dv:tape.dv"), else the first V4L2 capture device that opens, else the test pattern.
    status_t GetVideoInput(media_node* outNode);
    // The dormant node that GetVideoInput makes from now on, as a user picks the default
    // input in the media preferences; an info with no add-on (-1) goes back to the built-in
    // choice. The input made before stays the video input until it is released.
    status_t SetVideoInput(const dormant_node_info& input);
    // The form GetVideoInput makes when MEDIA_VIDEO_INPUT is not set, as a user's last
    // choice is remembered; when that input cannot be made, the built-in choice is made.
    void SetRememberedVideoInput(const char* form);
    // Of the input GetVideoInput made last: its form with paths made absolute (empty when
    // the built-in choice made it), what it is for the user, and why the input asked for
    // could not be made (on failure, or when a remembered one gave way to the built-in).
    std::string VideoInputForm() const;
    std::string VideoInputDescription() const;
    std::string VideoInputProblem() const;
    // The node with that id, with a reference for the caller.
    status_t GetNodeFor(media_node_id id, media_node* outNode);

    // Gives the node its id and runs its NodeRegistered hook (on its control thread, which is
    // started first for an event looper). The creator's reference stays the caller's.
    status_t RegisterNode(BMediaNode* node);
    // Drops a reference; the last one runs the node's delete hook. The system time source is
    // never released.
    status_t ReleaseNode(const media_node& node);
    int32 CountNodes() const;

    status_t GetFreeOutputsFor(const media_node& node, media_output* outOutputs,
                               int32 maxCount, int32* outCount,
                               media_type type = B_MEDIA_UNKNOWN_TYPE);
    status_t GetFreeInputsFor(const media_node& node, media_input* outInputs, int32 maxCount,
                              int32* outCount, media_type type = B_MEDIA_UNKNOWN_TYPE);
    status_t GetAllOutputsFor(const media_node& node, media_output* outOutputs, int32 maxCount,
                              int32* outCount);
    status_t GetAllInputsFor(const media_node& node, media_input* outInputs, int32 maxCount,
                             int32* outCount);

    // The producer's FormatProposal, the consumer's AcceptFormat, the producer's
    // PrepareToConnect, the consumer's Connected, then the producer's Connect with the status
    // so far (an error tells it to drop its reservation). The first failure ends the call
    // with its status; on success the final format and both records come back.
    status_t Connect(const media_source& from, const media_destination& to,
                     media_format* ioFormat, media_output* outOutput, media_input* outInput);
    // The producer's Disconnect, then the consumer's Disconnected.
    status_t Disconnect(media_node_id sourceNode, const media_source& source,
                        media_node_id destinationNode, const media_destination& destination);

    status_t SetTimeSourceFor(media_node_id node, media_node_id timeSource);
    // A producer's total latency (its GetLatency).
    status_t GetLatencyFor(const media_node& producer, bigtime_t* outLatency);
    status_t GetInitialLatencyFor(const media_node& producer, bigtime_t* outLatency,
                                  uint32* outFlags = nullptr);
    status_t SetProducerRunModeDelay(const media_node& node, bigtime_t delay,
                                     run_mode mode = B_RECORDING);
    status_t SetRunModeNode(const media_node& node, run_mode mode);

    // The node's time source object with a reference the caller drops with Release().
    BTimeSource* MakeTimeSourceFor(const media_node& forNode);
    status_t StartTimeSource(const media_node& timeSource, bigtime_t atRealTime);
    status_t StopTimeSource(const media_node& timeSource, bigtime_t atRealTime,
                            bool immediate = false);
    status_t SeekTimeSource(const media_node& timeSource, bigtime_t toPerformanceTime,
                            bigtime_t atRealTime);

    // Queues the node's start (stop) event at the performance time; a stop at time 0 goes at
    // once. A synchronous stop returns when the node has handled its stop event.
    status_t StartNode(const media_node& node, bigtime_t atPerformanceTime);
    status_t StopNode(const media_node& node, bigtime_t atPerformanceTime,
                      bool synchronous = false);
    status_t SeekNode(const media_node& node, bigtime_t toMediaTime,
                      bigtime_t atPerformanceTime = 0);
    status_t PrerollNode(const media_node& node);

    // Asks the producer of output to send its buffers from group (null: its own). With
    // willReclaim the group stays the caller's.
    status_t SetOutputBuffersFor(const media_source& output, const media_destination& destination,
                                 BBufferGroup* group, void* userData = nullptr,
                                 int32* changeTag = nullptr, bool willReclaim = false,
                                 void* _reserved_ = nullptr);

    // Dormant nodes: nodes the roster can make on request. *ioCount is the room in outInfo,
    // then the number found.
    status_t GetDormantNodes(dormant_node_info* outInfo, int32* ioCount,
                             const media_format* hasInput = nullptr,
                             const media_format* hasOutput = nullptr, const char* name = nullptr,
                             uint64 requireKinds = 0, uint64 denyKinds = 0);
    // Makes and registers the node; the caller holds its first reference.
    status_t InstantiateDormantNode(const dormant_node_info& info, media_node* outNode,
                                    uint32 flags = 0);
    typedef BMediaNode* (*instantiate_func)(const dormant_flavor_info& flavor, void* cookie,
                                            status_t* outError);
    status_t RegisterDormantNode(const dormant_flavor_info& flavor, instantiate_func make,
                                 void* cookie, dormant_node_info* outInfo = nullptr);
    status_t UnregisterDormantNode(const dormant_node_info& info);

    // A copy of the node's parameter web that the caller deletes; null when it has none.
    status_t GetParameterWebFor(const media_node& node, BParameterWeb** outWeb);

    // Notices (B_MEDIA_WEB_CHANGED, ...) sent to target; what may be B_MEDIA_WILDCARD.
    status_t StartWatching(const BMessenger& target);
    status_t StartWatching(const BMessenger& target, int32 what);
    status_t StartWatching(const BMessenger& target, const media_node& node, int32 what);
    status_t StopWatching(const BMessenger& target);
    status_t StopWatching(const BMessenger& target, int32 what);
    status_t StopWatching(const BMessenger& target, const media_node& node, int32 what);

    // For the framework's classes.
    static BTimeSource* SystemTimeSource();
    static BTimeSource* AcquireTimeSource(media_node_id id);  // with a reference, or null
    static void NodeGone(BMediaNode* node);
    static void BroadcastWebChanged(const media_node& node);

private:
    BMediaRoster();
    BMediaRoster(const BMediaRoster&) = delete;
    BMediaRoster& operator=(const BMediaRoster&) = delete;

    void Initialize();
    BMediaNode* AcquireNode(media_node_id id);
    BMediaNode* AcquireNodeByPort(port_id port);
    media_node NodeForPort(port_id port) const;
    // Outputs of a producer or inputs of a consumer: code is the node's list request, kind
    // the node kind it needs.
    template <typename Record>
    status_t List(const media_node& node, int32 code, uint64 kind, Record* out, int32 max,
                  int32* count, media_type type, bool freeOnly);
    status_t TimeSourceOp(const media_node& node, int32 op, bigtime_t real, bigtime_t perf);
    void Unregister(BMediaNode* node);
    void Broadcast(const media_node& node, int32 what);

    struct Flavor {
        dormant_node_info info;
        dormant_flavor_info flavor;
        instantiate_func make;
        void* cookie;
    };
    struct Watcher {
        BMessenger target;
        media_node_id node;  // -1: every node
        int32 what;
    };

    mutable std::mutex lock;
    std::map<media_node_id, BMediaNode*> nodes;  // protected by lock
    media_node_id nextNodeId = 1;                // protected by lock
    media_node_id videoInputId = -1;             // protected by lock
    dormant_node_info preferredVideoInput;       // protected by lock
    std::string rememberedVideoInput;            // protected by lock
    std::string videoInputForm;                  // protected by lock
    std::string videoInputDescription;           // protected by lock
    std::string videoInputProblem;               // protected by lock
    std::vector<Flavor> flavors;                 // protected by lock
    media_addon_id nextAddOnId = 1;              // protected by lock
    std::vector<Watcher> watchers;               // protected by lock
    BTimeSource* systemTimeSource = nullptr;     // set once, before any other use
};
