#include "platform/media/nodes/FileInputNode.h"

#include <cstring>

#include "platform/media/BBuffer.h"
#include "platform/media/BDiscreteParameter.h"
#include "platform/media/BParameterGroup.h"
#include "platform/media/BParameterWeb.h"
#include "platform/media/BTimeSource.h"

namespace {

// Bad frames in a row that end the file, as its end would.
constexpr int32 kBadFramesInARow = 16;
// Past this much of lateness frames are not skipped one by one but the file is taken up
// where it is: a decoder slower than the file would never catch up.
constexpr bigtime_t kLongestCatchUp = 1000000;

}  // namespace

FileInputNode::FileInputNode(const char* name, media_type type, const std::string& description)
    : BMediaNode(name), VideoProducerNode(name, type), description(description)
{
    auto* web = new BParameterWeb();
    BParameterGroup* group = web->MakeGroup(name);
    BDiscreteParameter* loopChoice =
        group->MakeDiscreteParameter(kLoopParameter, type, "Loop", B_ENABLE);
    loopChoice->AddItem(0, "Off");
    loopChoice->AddItem(1, "On");
    SetParameterWeb(web);
}

std::string FileInputNode::FileName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
    CancelFrames();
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
        ScheduleFrame(DueTime());
}

void FileInputNode::FrameDue(bigtime_t)
{
    if (!started || !holding)
        return;
    // Wait a little for the consumer to give a buffer back, never a whole frame.
    if (BBuffer* buffer = RequestFrameBuffer(FrameDuration() / 4)) {
        media_header* header = buffer->Header();
        header->start_time = DueTime();
        header->u.raw_video.field_sequence = frameNumber;
        if (FillBuffer(buffer, output.format) == B_OK
            && SendBuffer(buffer, output.source, output.destination) == B_OK) {
            frameNumber++;
        } else {
            buffer->Recycle();
        }
    }
    holding = false;
    if (Advance())
        ScheduleHeld();
}

void FileInputNode::Connect(status_t error, const media_source& source,
                            const media_destination& destination, const media_format& format,
                            char* ioName)
{
    VideoProducerNode::Connect(error, source, destination, format, ioName);
    // The first frame is read now, so that the start does not wait for the decoder's.
    if (error == B_OK && Sending() && !holding)
        Advance();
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
