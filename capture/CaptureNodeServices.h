// What the capture node's parts (RingRecorder, FrameReader, PlaybackScheduler) ask of the node
// they serve: its time, its output, its own event queue and its control port. CaptureFilter
// provides them; a test may stand in for it.
//
// Threads: every call is made on the node's control thread.
#pragma once

#include "platform/kernel/OS.h"
#include "platform/support/SupportDefs.h"

class BBuffer;
class BTimedEventQueue;

class CaptureNodeServices {
public:
    virtual ~CaptureNodeServices();

    // The node's performance time now.
    virtual bigtime_t PerformanceNow() = 0;
    // Sends the buffer down the node's output; on success it is the receiver's, on failure
    // still the caller's.
    virtual status_t SendDownstream(BBuffer* buffer) = 0;
    // The node's own queue, for the events it plans for itself.
    virtual BTimedEventQueue* NodeEventQueue() = 0;
    // The node's queue of events timed in real time (system_time), which neither its time
    // source nor its run mode moves: for retries that must come a while later.
    virtual BTimedEventQueue* NodeRealTimeQueue() = 0;
    // Where the disk threads' replies go.
    virtual port_id NodeControlPort() = 0;
};
