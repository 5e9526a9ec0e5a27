/*
 * SendFrames and ChangeFormat only post a message; HandleMessage picks it up on the control
 * thread, where Produce fills and sends buffers and AnnounceFormatChange asks the consumer. The
 * connection hooks set the output, its format and the lent group that Produce relies on. Results
 * reach the test's thread through records guarded by lock, with changed waking the waiters, and
 * through atomic copies of the group pointers and connection state.
 */
#include "tests/support/TestProducer.h"

#include <cstring>

#include "display/MediaToolkit.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/MediaRequests.h"
#include "platform/media/nodes/TestPatternNode.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/support/Watchdog.h"

TestProducer::TestProducer() : TestProducer(Options()) {}

TestProducer::TestProducer(const Options& options)
    : BMediaNode(options.name), BBufferProducer(B_MEDIA_RAW_VIDEO), content(options.content),
      useLentGroup(options.useLentGroup), destroyedFlag(options.destroyed)
{
    output.source = media_source(ControlPort(), 0);
    output.format = options.format;
    // strncpy writes no terminator when the name fills the space, so the last byte is set by hand.
    strncpy(output.name, options.name, sizeof(output.name) - 1);
    output.name[sizeof(output.name) - 1] = '\0';
}

TestProducer::~TestProducer()
{
    // The control thread must not run our hooks while we are being destroyed.
    Quit();
    delete ownGroup;
    if (destroyedFlag != nullptr)
        destroyedFlag->store(true);
}

media_format TestProducer::DefaultFormat()
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    format.u.raw_video.field_rate = 30.0f;
    format.u.raw_video.display.format = B_RGB32;
    format.u.raw_video.display.line_width = 16;
    format.u.raw_video.display.line_count = 8;
    // 16 pixels of four bytes each, with no padding.
    format.u.raw_video.display.bytes_per_row = 64;
    return format;
}

// Unsigned arithmetic wraps and the mask keeps the sum out of the alpha byte: index 0 gives
// 0xff405060, 1 gives 0xff507090, and 12, whose sum is 0x0101d2a0, gives 0xff01d2a0.
uint32 TestProducer::PixelOf(int32 index)
{
    return 0xff000000u | ((static_cast<uint32>(index) * 0x00102030u + 0x00405060u) & 0xffffffu);
}

// B_OK means that the request was queued, not that frames went out; WaitForSent tells that.
status_t TestProducer::SendFrames(int32 count)
{
    SendRequest request{count, true, 0};
    return write_port(ControlPort(), kSendFrames, &request, sizeof(request));
}

status_t TestProducer::SendFrames(int32 count, bigtime_t startTime)
{
    SendRequest request{count, false, startTime};
    return write_port(ControlPort(), kSendFrames, &request, sizeof(request));
}

status_t TestProducer::ChangeFormat(const media_format& format)
{
    return write_port(ControlPort(), kChangeFormat, &format, sizeof(format));
}

bool TestProducer::WaitForSent(size_t count)
{
    // handedOver is tested and not the size of sent, which may already hold a frame that
    // SendBuffer has yet to accept.
    return Watchdog::WaitOn(lock, changed, [&] { return handedOver >= count; });
}

std::vector<TestProducer::Sent> TestProducer::SentFrames()
{
    std::lock_guard<std::mutex> guard(lock);
    return sent;
}

bool TestProducer::WaitForFormatChange(status_t* result)
{
    // formatChanges only grows, so once a change has been answered this returns at once with the
    // latest result.
    if (!Watchdog::WaitOn(lock, changed, [&] { return formatChanges > 0; }))
        return false;
    std::lock_guard<std::mutex> guard(lock);
    *result = formatChangeResult;
    return true;
}

bool TestProducer::WaitForAllBuffersBack()
{
    return Watchdog::WaitUntil([&] {
        BBufferGroup* group = ownGroupSeen.load();
        // The pointer is null until MakeOwnGroup has run, so the wait also covers a group not made
        // yet.
        return group != nullptr && group->CountFreeBuffers() == kOwnBuffers;
    });
}

bool TestProducer::WaitForGroups(size_t count)
{
    return Watchdog::WaitOn(lock, changed, [&] { return groups.size() >= count; });
}

std::vector<BBufferGroup*> TestProducer::Groups()
{
    std::lock_guard<std::mutex> guard(lock);
    return groups;
}

void TestProducer::NodeRegistered()
{
    log.Note("NodeRegistered");
    output.node = Node();
    Run();
}

void TestProducer::HandleEvent(const media_timed_event*, bigtime_t, bool)
{
    log.Note("HandleEvent");
}

status_t TestProducer::HandleMessage(int32 code, const void* data, size_t size)
{
    // Code and size must both match before the bytes are copied into a typed request. B_OK then
    // says that the message was handled, even if its batch ended early.
    if (code == kSendFrames && size == sizeof(SendRequest)) {
        log.Note("HandleMessage");
        SendRequest request;
        memcpy(&request, data, sizeof(request));
        Produce(request);
        return B_OK;
    }
    if (code == kChangeFormat && size == sizeof(media_format)) {
        log.Note("HandleMessage");
        media_format format;
        memcpy(static_cast<void*>(&format), data, sizeof(format));
        AnnounceFormatChange(format);
        return B_OK;
    }
    return B_ERROR;
}

status_t TestProducer::FormatSuggestionRequested(media_type, int32, media_format* format)
{
    log.Note("FormatSuggestionRequested");
    *format = output.format;
    return B_OK;
}

status_t TestProducer::FormatProposal(const media_source& source, media_format* format)
{
    log.Note("FormatProposal");
    if (source != output.source)
        return B_MEDIA_BAD_SOURCE;
    // Checked first, because SpecializeTo then fills the open fields of *format in place.
    bool compatible = format_is_compatible(*format, output.format);
    format->SpecializeTo(&output.format);
    return compatible ? B_OK : B_MEDIA_BAD_FORMAT;
}

status_t TestProducer::FormatChangeRequested(const media_source&, const media_destination&,
                                             media_format*, int32*)
{
    return B_ERROR;
}

status_t TestProducer::GetNextOutput(int32* cookie, media_output* out)
{
    log.Note("GetNextOutput");
    if (*cookie != 0)
        return B_BAD_INDEX;
    *out = output;
    (*cookie)++;
    return B_OK;
}

status_t TestProducer::DisposeOutputCookie(int32)
{
    return B_OK;
}

status_t TestProducer::SetBufferGroup(const media_source& source, BBufferGroup* group)
{
    log.Note("SetBufferGroup");
    if (source != output.source)
        return B_MEDIA_BAD_SOURCE;
    // With useLentGroup false the group is still recorded for Groups and WaitForGroups, but
    // Produce goes on using its own. A null group clears lentGroup, which has the same effect.
    if (useLentGroup) {
        lentGroup = group;
        lentGroupSeen.store(group);
    }
    std::lock_guard<std::mutex> guard(lock);
    groups.push_back(group);
    changed.notify_all();
    return B_OK;
}

status_t TestProducer::GetLatency(bigtime_t* latency)
{
    log.Note("GetLatency");
    *latency = kLatency + downstreamLatency;
    return B_OK;
}

status_t TestProducer::PrepareToConnect(const media_source& what, const media_destination& where,
                                        media_format* format, media_source* outSource,
                                        char* outName)
{
    log.Note("PrepareToConnect");
    if (what != output.source)
        return B_MEDIA_BAD_SOURCE;
    // The destination doubles as the reservation: once set below, further attempts are turned away
    // until a failed Connect or a Disconnect clears it.
    if (output.destination != media_destination::null)
        return B_MEDIA_ALREADY_CONNECTED;
    format->SpecializeTo(&output.format);
    output.destination = where;
    reservationHeld.store(true);
    *outSource = output.source;
    strcpy(outName, output.name);
    return B_OK;
}

void TestProducer::Connect(status_t error, const media_source&,
                           const media_destination& destination, const media_format& format,
                           char* ioName)
{
    log.Note("Connect");
    lastConnectStatus.store(error);
    // The connection failed after PrepareToConnect, so the reservation is given up and the output
    // can be offered again.
    if (error != B_OK) {
        output.destination = media_destination::null;
        reservationHeld.store(false);
        return;
    }
    // The final destination and format replace those reserved. The format has to be stored before
    // MakeOwnGroup, which sizes its buffers by it.
    output.destination = destination;
    output.format = format;
    if (lentGroup == nullptr)
        MakeOwnGroup();
    media_node_id timeSource;
    if (FindLatencyFor(destination, &downstreamLatency, &timeSource) != B_OK)
        downstreamLatency = -1;
    strcpy(ioName, output.name);
}

void TestProducer::Disconnect(const media_source& what, const media_destination& where)
{
    log.Note("Disconnect");
    // A call for some other connection is ignored, so it cannot break the current one.
    if (what != output.source || where != output.destination)
        return;
    output.destination = media_destination::null;
    reservationHeld.store(false);
    // The lent group belongs to the consumer and is only forgotten here; the producer's own group
    // stays for a later connection.
    lentGroup = nullptr;
    lentGroupSeen.store(nullptr);
}

void TestProducer::LateNoticeReceived(const media_source&, bigtime_t, bigtime_t) {}

void TestProducer::EnableOutput(const media_source&, bool, int32*)
{
    log.Note("EnableOutput");
}

size_t TestProducer::FrameSize() const
{
    return static_cast<size_t>(MediaToolkit::MediaFormatBytesPerFrame(output.format));
}

void TestProducer::MakeOwnGroup()
{
    // Made at most once, so Connect and Produce can both ask for it; its buffers keep the frame
    // size in force at the first call.
    if (ownGroup != nullptr)
        return;
    ownGroup = new BBufferGroup(FrameSize(), kOwnBuffers);
    // Touched once here, so that no page fault of ours lands in a benchmark's measurement.
    BBuffer* buffers[kOwnBuffers] = {};
    if (ownGroup->GetBufferList(kOwnBuffers, buffers) == B_OK) {
        for (int32 i = 0; i < kOwnBuffers; i++) {
            if (buffers[i] != nullptr)
                memset(buffers[i]->Data(), 0x40 + i, buffers[i]->Size());
        }
    }
    // Published only after the buffers are filled, so a test waiting on the group does not see it
    // half prepared.
    ownGroupSeen.store(ownGroup);
}

void TestProducer::Fill(BBuffer* buffer, int32 index)
{
    const media_video_display_info& display = output.format.u.raw_video.display;
    switch (content) {
        case Content::kIndex:
            // Only four bytes are written; the rest of the buffer keeps what it held.
            memcpy(buffer->Data(), &index, sizeof(index));
            break;
        case Content::kPixels: {
            uint32 pixel = PixelOf(index);
            auto* words = static_cast<uint32*>(buffer->Data());
            // A 512-byte frame takes 128 words.
            for (size_t w = 0; w < FrameSize() / sizeof(uint32); w++)
                words[w] = pixel;
            break;
        }
        case Content::kTestPattern:
            TestPatternNode::DrawFrame(buffer->Data(), output.format, static_cast<uint32>(index),
                                       0, TestPatternNode::kColourBars, true);
            break;
        case Content::kStamp:
            TestPatternStamp::Write(buffer->Data(), display.format,
                                    static_cast<int32>(display.bytes_per_row),
                                    static_cast<int32>(display.line_width),
                                    static_cast<int32>(display.line_count),
                                    static_cast<uint32>(index));
            break;
    }
}

void TestProducer::Produce(const SendRequest& request)
{
    if (lentGroup == nullptr)
        MakeOwnGroup();
    // Chosen once for the batch: SetBufferGroup runs on this same thread and cannot come in
    // between.
    BBufferGroup* group = lentGroup != nullptr ? lentGroup : ownGroup;
    for (int32 i = 0; i < request.count; i++) {
        // Blocks the control thread until a buffer is free; a null result after the time-out ends
        // the batch.
        BBuffer* buffer = group->RequestBuffer(FrameSize(), Watchdog::kTimeout);
        if (buffer == nullptr)
            return;
        int32 index = nextIndex;
        Fill(buffer, index);
        media_header* header = buffer->Header();
        header->type = B_MEDIA_RAW_VIDEO;
        header->start_time = request.stampNow ? TimeSource()->Now() : request.startTime;
        buffer->SetSizeUsed(FrameSize());
        // Noted before it goes: the consumer may have handled it before SendBuffer returns,
        // and a test that saw it handled must find it among the frames sent.
        {
            std::lock_guard<std::mutex> guard(lock);
            sent.push_back({index, buffer->ID(), buffer->Data(), group});
        }
        if (SendBuffer(buffer, output.source, output.destination) != B_OK) {
            std::lock_guard<std::mutex> guard(lock);
            // Only this thread adds to sent, so the last entry is still the failed frame. The
            // buffer was not taken and is recycled here, or its group would be one short.
            sent.pop_back();
            buffer->Recycle();
            return;
        }
        // Advances only after a successful send, so a failed number is used again: if frame 0 goes
        // and frame 1 fails, sent holds 0 alone, handedOver is 1 and the next batch begins with 1.
        nextIndex++;
        std::lock_guard<std::mutex> guard(lock);
        handedOver++;
        changed.notify_all();
    }
}

void TestProducer::AnnounceFormatChange(const media_format& format)
{
    media_request::consumer_format_changed_request request;
    request.source = output.source;
    request.destination = output.destination;
    request.format = format;
    media_request::status_reply reply;
    status_t status = media_request::Send(output.destination.port,
                                          media_request::kConsumerFormatChanged, request, reply);
    // The new format is adopted only if the consumer agrees, so later frames keep the size both
    // sides know.
    if (status == B_OK)
        output.format = format;
    // Taken after the request, so tests can read the records while the consumer answers. A refusal
    // is counted too, and wakes WaitForFormatChange with its status.
    std::lock_guard<std::mutex> guard(lock);
    formatChangeResult = status;
    formatChanges++;
    changed.notify_all();
}
