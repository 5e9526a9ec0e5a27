#include "capture/PlaybackScheduler.h"

#include <cstring>

#include "capture/CaptureDefs.h"
#include "capture/CaptureNodeServices.h"
#include "capture/FrameReader.h"
#include "capture/Hunk.h"
#include "capture/PostMediaEvent.h"
#include "capture/ReaderLooper.h"
#include "capture/RingRecorder.h"
#include "capture/StreamShore.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BTimedEventQueue.h"

namespace {

// One frame at 29.97 frames per second; playback always uses this spacing.
constexpr double kFrameDuration = 1000000.0 / 29.97;

}  // namespace

PlaybackScheduler::PlaybackScheduler(FrameReader* frameReader, const RingRecorder* recorder,
                                     StreamShore* observerList, CaptureNodeServices* services)
    : frames(frameReader), ring(recorder), observers(observerList), node(services)
{
}

void PlaybackScheduler::StartPlayback(const media_timed_event* event)
{
    playbackBase = 0;
    readFailing = false;
    startFrame = MediaEventFrame(event);
    playSerial = frames->NewSerial();
    frames->BufferFrame(startFrame, playSerial);
}

void PlaybackScheduler::ChunkBuffered(const media_timed_event* event, bool playing)
{
    void* chunk = event->pointer;
    int32 frame = ReaderLooper::ReplyFrame(event);
    int32 readSerial = ReaderLooper::ReplySerial(event);
    int32 frameCount = ring->FrameCount();
    Hunk* pool = frames->CapturePool();
    if (chunk == nullptr)
        return;
    if (frames->IsStale(readSerial) || pool == nullptr || !playing || readSerial != playSerial
        || frameCount <= 0) {
        GiveBackChunk(chunk, readSerial);  // a late answer to an earlier playback or pool
        return;
    }
    // The chunk was read at the chunk-aligned place of slot s; it holds the slots from there
    // to the end of the chunk or of the ring, whichever comes first.
    int32 slot = frame % frameCount;
    int32 chunkStart = pool->FirstFrameInChunk(slot);
    int32 chunkEnd = min_c(pool->LastFrameInChunk(slot), frameCount - 1);
    // Frames the reader could not read stay planned, so playback keeps its pace, but they
    // are not shown (PlayFrame).
    int32 result = ReaderLooper::ReplyResult(event);
    int32 framesRead = max_c(result, 0);
    playQueue.push_back({chunk, framesRead});
    if (framesRead > chunkEnd - chunkStart) {
        readFailing = false;
    } else if (!readFailing) {
        readFailing = true;
        frames->ReportReadFailure(chunkStart + framesRead, result);
    }
    int32 first = frame - (slot - chunkStart);
    int32 last = frame + (chunkEnd - slot);
    if (playbackBase == 0) {
        playbackBase = node->PerformanceNow();
        QueueFrames(startFrame, last);
    } else {
        QueueFrames(first, last);
    }
    nextPlayFrame = last + 1;
    if (playQueue.size() <= 2)
        frames->BufferFrame(nextPlayFrame, playSerial);
}

int32 PlaybackScheduler::QueueFrames(int32 first, int32 last)
{
    for (int32 i = first; i <= last; i++) {
        bigtime_t offset = static_cast<bigtime_t>(static_cast<double>(i - startFrame)
                                                  * kFrameDuration);
        media_timed_event play(playbackBase + offset, static_cast<int32>(evt_play_frame),
                               nullptr, BTimedEventQueue::B_NO_CLEANUP, i == last ? 1 : 0, i);
        node->NodeEventQueue()->AddEvent(play);
    }
    return last;
}

void PlaybackScheduler::PlayFrame(const media_timed_event* event)
{
    int32 frameCount = ring->FrameCount();
    Hunk* pool = frames->CapturePool();
    if (playQueue.empty() || frameCount <= 0 || pool == nullptr)
        return;
    int32 frame = MediaEventFrame(event);
    const QueuedChunk& head = playQueue.front();
    int32 slot = frame % frameCount;
    bool read = slot - pool->FirstFrameInChunk(slot) < head.framesRead;
    if (read && !ring->IsSlotRecorded(slot)) {
        // Played as not recorded: the timeline goes on, the picture shows no older frame.
        read = false;
        frames->SlotNotRecorded(msg_frame_played, slot);
    }
    uint32 bytesPerFrame = pool->BytesPerFrame();
    // Never wait on the control thread: without a free buffer this frame is skipped.
    BBufferGroup* group = frames->OutputGroup();
    BBuffer* buffer = read && group != nullptr ? group->RequestBuffer(bytesPerFrame, 0) : nullptr;
    if (buffer != nullptr) {
        memcpy(buffer->Data(), pool->FrameAddress(head.chunk, slot), bytesPerFrame);
        frames->SendScrubBufferDownstream(buffer, msg_frame_played, slot);
    }
    if (event->data == 1) {
        pool->RecycleChunk(head.chunk);
        playQueue.pop_front();
        if (playQueue.size() == 2)
            frames->BufferFrame(nextPlayFrame, playSerial);
    }
}

void PlaybackScheduler::StopPlayback(const media_timed_event*)
{
    LeavePlayback();
    observers->UpdateObservers(msg_playback_stopped);
}

void PlaybackScheduler::LeavePlayback()
{
    node->NodeEventQueue()->FlushEvents(0, BTimedEventQueue::B_ALWAYS, true,
                                        static_cast<int32>(evt_play_frame));
    Hunk* pool = frames->CapturePool();
    while (!playQueue.empty()) {
        void* chunk = playQueue.back().chunk;
        playQueue.pop_back();
        if (pool != nullptr)
            pool->RecycleChunk(chunk);
        else
            Hunk::DeleteChunk(chunk);
    }
    // A chunk still being read belongs to no playback now; it is given back on arrival.
    playSerial = -1;
}

void PlaybackScheduler::GiveBackChunk(void* chunk, int32 readSerial)
{
    if (chunk == nullptr)
        return;
    Hunk* pool = frames->CapturePool();
    if (frames->IsStale(readSerial) || pool == nullptr)
        Hunk::DeleteChunk(chunk);  // its pool was deleted while the chunk was being read
    else
        pool->RecycleChunk(chunk);
}
