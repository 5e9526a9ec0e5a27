#include "platform/media/nodes/FileInputNode.h"

#include <cstring>

#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BDiscreteParameter.h"
#include "platform/media/BParameterGroup.h"
#include "platform/media/BParameterWeb.h"
#include "platform/media/BTimeSource.h"

namespace {

constexpr int32 kBufferCount = 4;
// Bad frames in a row that end the file, as its end would.
constexpr int32 kBadFramesInARow = 16;
// Past this much of lateness frames are not skipped one by one but the file is taken up
// where it is: a decoder slower than the file would never catch up.
constexpr bigtime_t kLongestCatchUp = 1000000;

}  // namespace

FileInputNode::FileInputNode(const char* name, media_type type, const std::string& description)
    : BMediaNode(name), BMediaEventLooper(), BBufferProducer(type), BControllable(),
      description(description)
{
    AddNodeKind(B_PHYSICAL_INPUT);
    SetPriority(B_URGENT_DISPLAY_PRIORITY);
    BMediaNode::SetRunMode(B_RECORDING);

    output.source = media_source(ControlPort(), 0);
    output.destination = media_destination::null;
    output.format.type = type;
    strncpy(output.name, name, sizeof(output.name) - 1);

    auto* web = new BParameterWeb();
    BParameterGroup* group = web->MakeGroup(name);
    BDiscreteParameter* loopChoice =
        group->MakeDiscreteParameter(kLoopParameter, type, "Loop", B_ENABLE);
    loopChoice->AddItem(0, "Off");
    loopChoice->AddItem(1, "On");
    SetParameterWeb(web);
    UpdateEventLatency();
}

FileInputNode::~FileInputNode()
{
    Quit();
    delete ownGroup;
}

size_t FileInputNode::BufferBytes(const media_format& format)
{
    if (format.type == B_MEDIA_ENCODED_VIDEO)
        return static_cast<size_t>(format.u.encoded_video.frame_size);
    const media_video_display_info& display = format.u.raw_video.display;
    return static_cast<size_t>(display.bytes_per_row) * display.line_count;
}

void FileInputNode::NodeRegistered()
{
    output.node = Node();
    output.format = DefaultFormat();
    Run();
}

void FileInputNode::SetRunMode(run_mode mode)
{
    BMediaEventLooper::SetRunMode(mode);
    UpdateEventLatency();
}

void FileInputNode::UpdateEventLatency()
{
    // Recording: a frame is captured when it falls due, as the test pattern's are.
    SetEventLatency(RunMode() == B_RECORDING ? 0 : processingLatency + downstreamLatency);
}

BBufferGroup* FileInputNode::CurrentGroup() const
{
    return lentGroup != nullptr ? lentGroup : ownGroup;
}

void FileInputNode::HandleEvent(const media_timed_event* event, bigtime_t, bool)
{
    switch (event->type) {
        case BTimedEventQueue::B_START:
            HandleStart(event->event_time);
            break;
        case BTimedEventQueue::B_STOP:
            HandleStop();
            break;
        case kProduceFrame:
            ProduceFrame();
            break;
        default:
            break;
    }
}

void FileInputNode::HandleStart(bigtime_t performanceTime)
{
    if (started)
        return;
    started = true;
    if (!holding && !Advance())
        return;
    // The frame held is due at the start, or now when the start comes late (as a camera
    // switched on late shows its first frame then); the ones after it follow at their times
    // in the file.
    bigtime_t now = TimeSource()->Now();
    passStart = (performanceTime > now ? performanceTime : now) - heldTime;
    ScheduleHeld();
}

void FileInputNode::HandleStop()
{
    started = false;
    EventQueue()->FlushEvents(0, BTimedEventQueue::B_ALWAYS, true, kProduceFrame);
}

bool FileInputNode::Advance()
{
    bool rewound = false;
    for (int32 bad = 0; bad < kBadFramesInARow;) {
        bigtime_t time = 0;
        status_t status = ReadFrame(&time);
        if (status == B_OK) {
            heldTime = time;
            lastTime = time;
            holding = true;
            return true;
        }
        if (status != B_LAST_BUFFER_ERROR) {
            bad++;
            continue;
        }
        // A file that ends again right after it started over has nothing to play.
        if (loop == 0 || rewound || Rewind() != B_OK)
            return false;
        rewound = true;
        passStart += lastTime + FrameDuration();
        lastTime = 0;
    }
    return false;
}

void FileInputNode::ScheduleHeld()
{
    if (RunMode() == B_RECORDING) {
        bigtime_t now = TimeSource()->Now();
        while (holding && DueTime() + FrameDuration() < now) {
            if (now - DueTime() > kLongestCatchUp) {
                passStart += now - DueTime();
                break;
            }
            holding = false;
            Advance();
        }
    }
    if (holding)
        EventQueue()->AddEvent(media_timed_event(DueTime(), kProduceFrame));
}

void FileInputNode::ProduceFrame()
{
    if (!started || !holding)
        return;
    size_t frameSize = BufferBytes(output.format);
    BBufferGroup* group = CurrentGroup();
    if (connected && enabled && group != nullptr && frameSize > 0) {
        // Wait a little for the consumer to give a buffer back, never a whole frame.
        BBuffer* buffer = group->RequestBuffer(frameSize, FrameDuration() / 4);
        if (buffer != nullptr) {
            media_header* header = buffer->Header();
            header->type = output.format.type;
            header->start_time = DueTime();
            header->u.raw_video.field_sequence = frameNumber;
            if (output.format.type == B_MEDIA_RAW_VIDEO) {
                header->u.raw_video.line_count =
                    static_cast<uint16>(output.format.u.raw_video.display.line_count);
            }
            if (FillBuffer(buffer, output.format) == B_OK
                && SendBuffer(buffer, output.source, output.destination) == B_OK) {
                frameNumber++;
            } else {
                buffer->Recycle();
            }
        }
    }
    holding = false;
    if (Advance())
        ScheduleHeld();
}

status_t FileInputNode::FormatSuggestionRequested(media_type type, int32, media_format* format)
{
    if (format == nullptr)
        return B_BAD_VALUE;
    if (type != output.format.type && type != B_MEDIA_UNKNOWN_TYPE && type != B_MEDIA_NO_TYPE)
        return B_MEDIA_BAD_FORMAT;
    *format = DefaultFormat();
    return B_OK;
}

status_t FileInputNode::FormatProposal(const media_source& source, media_format* format)
{
    if (format == nullptr)
        return B_BAD_VALUE;
    if (source != output.source)
        return B_MEDIA_BAD_SOURCE;
    status_t status = ResolveFormat(format);
    if (status != B_OK)
        *format = DefaultFormat();
    return status;
}

status_t FileInputNode::FormatChangeRequested(const media_source&, const media_destination&,
                                              media_format*, int32*)
{
    return B_MEDIA_BAD_FORMAT;
}

status_t FileInputNode::GetNextOutput(int32* cookie, media_output* outOutput)
{
    if (cookie == nullptr || outOutput == nullptr)
        return B_BAD_VALUE;
    if (*cookie != 0)
        return B_BAD_INDEX;
    *outOutput = output;
    (*cookie)++;
    return B_OK;
}

status_t FileInputNode::DisposeOutputCookie(int32)
{
    return B_OK;
}

status_t FileInputNode::SetBufferGroup(const media_source& forSource, BBufferGroup* group)
{
    if (forSource != output.source)
        return B_MEDIA_BAD_SOURCE;
    if (group != nullptr) {
        lentGroup = group;
        delete ownGroup;  // waits for its buffers still out
        ownGroup = nullptr;
        return B_OK;
    }
    lentGroup = nullptr;
    if (connected && ownGroup == nullptr)
        ownGroup = new BBufferGroup(BufferBytes(output.format), kBufferCount);
    return B_OK;
}

status_t FileInputNode::GetLatency(bigtime_t* outLatency)
{
    if (outLatency == nullptr)
        return B_BAD_VALUE;
    *outLatency = processingLatency + downstreamLatency + SchedulingLatency();
    return B_OK;
}

status_t FileInputNode::PrepareToConnect(const media_source& what, const media_destination& where,
                                         media_format* format, media_source* outSource,
                                         char* outName)
{
    if (format == nullptr || outSource == nullptr || outName == nullptr)
        return B_BAD_VALUE;
    if (what != output.source)
        return B_MEDIA_BAD_SOURCE;
    if (output.destination != media_destination::null)
        return B_MEDIA_ALREADY_CONNECTED;
    status_t status = ResolveFormat(format);
    if (status != B_OK) {
        *format = DefaultFormat();
        return status;
    }
    output.destination = where;  // reserved until Connect
    output.format = *format;
    *outSource = output.source;
    strncpy(outName, output.name, B_MEDIA_NAME_LENGTH - 1);
    outName[B_MEDIA_NAME_LENGTH - 1] = '\0';
    return B_OK;
}

void FileInputNode::Connect(status_t error, const media_source& source,
                            const media_destination& destination, const media_format& format,
                            char* ioName)
{
    if (source != output.source)
        return;
    if (error != B_OK) {
        // The consumer refused: drop the reservation so a later connection can be made.
        output.destination = media_destination::null;
        lentGroup = nullptr;
        return;
    }
    output.destination = destination;
    output.format = format;
    if (lentGroup == nullptr && ownGroup == nullptr)
        ownGroup = new BBufferGroup(BufferBytes(format), kBufferCount);
    media_node_id timeSource = -1;
    if (FindLatencyFor(destination, &downstreamLatency, &timeSource) != B_OK)
        downstreamLatency = 0;
    UpdateEventLatency();
    connected = true;
    enabled = true;
    // The first frame is read now, so that the start does not wait for the decoder's.
    if (!holding)
        Advance();
    if (ioName != nullptr) {
        strncpy(ioName, output.name, B_MEDIA_NAME_LENGTH - 1);
        ioName[B_MEDIA_NAME_LENGTH - 1] = '\0';
    }
}

void FileInputNode::Disconnect(const media_source& what, const media_destination& where)
{
    if (what != output.source || where != output.destination)
        return;
    connected = false;
    enabled = false;
    output.destination = media_destination::null;
    lentGroup = nullptr;
    delete ownGroup;
    ownGroup = nullptr;
}

void FileInputNode::LateNoticeReceived(const media_source&, bigtime_t, bigtime_t)
{
    // A live source cannot make frames earlier; late frames are the consumer's to drop.
}

void FileInputNode::EnableOutput(const media_source& what, bool isEnabled, int32*)
{
    if (what == output.source)
        enabled = isEnabled;
}

status_t FileInputNode::GetParameterValue(int32 id, bigtime_t* lastChange, void* value,
                                          size_t* ioSize)
{
    if (value == nullptr || ioSize == nullptr || id != kLoopParameter)
        return B_BAD_VALUE;
    if (*ioSize < sizeof(int32))
        return B_NO_MEMORY;
    memcpy(value, &loop, sizeof(int32));
    *ioSize = sizeof(int32);
    if (lastChange != nullptr)
        *lastChange = loopChanged;
    return B_OK;
}

void FileInputNode::SetParameterValue(int32 id, bigtime_t, const void* value, size_t size)
{
    if (id != kLoopParameter || value == nullptr || size != sizeof(int32))
        return;
    int32 on;
    memcpy(&on, value, sizeof(on));
    bool wasEnded = started && !holding && loop == 0;
    loop = on != 0 ? 1 : 0;
    loopChanged = TimeSource()->Now();
    // A file that ended while looping was off plays again from its start.
    if (wasEnded && loop != 0 && Rewind() == B_OK && Advance()) {
        passStart = TimeSource()->Now() - heldTime;
        ScheduleHeld();
    }
}
