// What every video input node of the framework shares beyond its one output
// (VideoOutputNode): it is a physical input and controllable, it hands its start, its stop
// and the frames it paces itself to the subclass, and it has the run modes. In
// the recording run mode a frame is made when it falls due and reaches the consumer late by
// the latency; otherwise it is made early by the downstream latency. Subclasses make the
// frames (TestPatternNode draws them, FileInputNode reads them from a file, V4l2Node takes
// them from a camera). All hooks run on the control thread.
#pragma once

#include "platform/media/BControllable.h"
#include "platform/media/nodes/VideoOutputNode.h"

class VideoProducerNode : public VideoOutputNode, public BControllable {
public:
    ~VideoProducerNode() override;

protected:
    // A frame of a paced input, queued with ScheduleFrame.
    enum { kFrameDue = BTimedEventQueue::B_USER_EVENT + 0x100 };

    // outputName: the output's; type: what it carries.
    VideoProducerNode(const char* outputName, media_type type);

    // The run's start, at its performance time, and its stop.
    virtual void HandleStart(bigtime_t performanceTime) = 0;
    virtual void HandleStop() = 0;
    // A frame queued for dueTime falls due.
    virtual void FrameDue(bigtime_t dueTime);
    void ScheduleFrame(bigtime_t dueTime);
    // Drops the frames queued.
    void CancelFrames();

    void HandleEvent(const media_timed_event* event, bigtime_t lateness,
                     bool realTimeEvent) override;

    void NodeRegistered() override;
    void SetRunMode(run_mode mode) override;
    void Connect(status_t error, const media_source& source,
                 const media_destination& destination, const media_format& format,
                 char* ioName) override;

private:
    void UpdateEventLatency();
};
