#include "platform/media/nodes/VideoProducerNode.h"

namespace {

constexpr bigtime_t kProcessingLatency = 5000;
constexpr int32 kBufferCount = 4;

}  // namespace

VideoProducerNode::VideoProducerNode(const char* outputName, media_type type)
    : VideoOutputNode(outputName, type, kProcessingLatency, kBufferCount), BControllable()
{
    AddNodeKind(B_PHYSICAL_INPUT);
    BMediaNode::SetRunMode(B_RECORDING);
    UpdateEventLatency();
}

VideoProducerNode::~VideoProducerNode()
{
    // The control thread ends before the parameter web and the buffers go.
    Quit();
}

void VideoProducerNode::FrameDue(bigtime_t) {}

void VideoProducerNode::ScheduleFrame(bigtime_t dueTime)
{
    EventQueue()->AddEvent(media_timed_event(dueTime, kFrameDue));
}

void VideoProducerNode::CancelFrames()
{
    EventQueue()->FlushEvents(0, BTimedEventQueue::B_ALWAYS, true, kFrameDue);
}

void VideoProducerNode::HandleEvent(const media_timed_event* event, bigtime_t, bool)
{
    switch (event->type) {
        case BTimedEventQueue::B_START:
            HandleStart(event->event_time);
            break;
        case BTimedEventQueue::B_STOP:
            HandleStop();
            break;
        case kFrameDue:
            FrameDue(event->event_time);
            break;
        default:
            break;
    }
}

void VideoProducerNode::NodeRegistered()
{
    output.format = DefaultOutputFormat();
    VideoOutputNode::NodeRegistered();
}

void VideoProducerNode::SetRunMode(run_mode mode)
{
    BMediaEventLooper::SetRunMode(mode);
    UpdateEventLatency();
}

void VideoProducerNode::Connect(status_t error, const media_source& source,
                                const media_destination& destination, const media_format& format,
                                char* ioName)
{
    VideoOutputNode::Connect(error, source, destination, format, ioName);
    UpdateEventLatency();  // the downstream latency is known now
}

void VideoProducerNode::UpdateEventLatency()
{
    // Recording: a frame is captured when it falls due and reaches the consumer late by the
    // latency. Otherwise it is made early enough to arrive on time.
    SetEventLatency(RunMode() == B_RECORDING ? 0 : OutputLatency());
}
