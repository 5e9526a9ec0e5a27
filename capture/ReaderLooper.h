// The capture node's disk reader: reads ring slots back from the ring buffer file, one frame
// into a media buffer (scrubbing, grabbing) or one chunk of the capture pool (playback), on a
// thread of its own.
//
// Messages (from the capture node): msg_set_reader_options, msg_set_reader_buffers,
// msg_read_chunk, msg_read_frame, msg_set_frame_count, msg_release_reader_buffers.
// Replies are timed events written to the node's control port: evt_frame_read (pointer = the
// buffer, or none when the frame could not be read; data = the slot) and evt_chunk_buffered
// (pointer = the chunk; big data = the frame as requested). Each carries the request's
// "Serial" and the read's result; ReplySerial, ReplyFrame and ReplyResult take them out.
// A short or failed read is never passed off as a good one: the result says how much of it
// is real. msg_release_reader_buffers is answered with evt_reader_buffers_released, once the
// pool and group are no longer used here; until then their owner keeps them.
//
// Scrubbing steps through the ring one way: once two frame requests a few slots apart show
// the direction, the reader reads the next slot that way into a spare buffer of the group
// while it waits, and answers a request for that slot from it. A frame read ahead is kept
// only while the writer it follows has begun no write since it was read, and it is given
// up (the buffer back to the group) at any other request, at a release and when the file,
// the frame count or the buffers change. A request that arrives meanwhile stops it; when it
// asks for that slot, the rest of the frame is read then.
#pragma once

#include <atomic>

#include "capture/Hunk.h"
#include "capture/RingFileLooper.h"

class BBuffer;
class BBufferGroup;
class WriterLooper;
struct media_timed_event;

class ReaderLooper : public RingFileLooper {
public:
    ReaderLooper(const char* name = "CaptureFilter.ReaderLooper", int32 priority = 25,
                 int32 portCapacity = 100);
    ~ReaderLooper() override;

    void MessageReceived(BMessage* message) override;

    // Called by the node on its own thread before it sends msg_release_reader_buffers: a read
    // waiting for a free buffer gives up, so the release cannot wait on a buffer that only
    // the node's thread would give back.
    void AbandonBufferWait() { releasesAsked.fetch_add(1); }

    // The writer of the same ring file, called before Run: frames are read ahead only while
    // there is one to follow, since without it a frame read ahead could not be told from a
    // slot written since.
    void FollowWriter(const WriterLooper* ringWriter) { writer = ringWriter; }

    // What a reply carries. The result is how many whole frames the read gave (1 for a frame
    // read, up to a chunk's frames for a chunk read, the rest of the chunk left as it was), or
    // the error that stopped it.
    static int32 ReplySerial(const media_timed_event* reply);
    static int32 ReplyFrame(const media_timed_event* reply);
    static int32 ReplyResult(const media_timed_event* reply);

private:
    void SetReaderBuffers(BMessage* message);
    // Before a read: the writer's requests the message names (kWritesField) are handled.
    void WaitForWrites(const BMessage* message);
    void ReadChunk(BMessage* message);
    void ReadFrame(BMessage* message);
    void SetFrameCount(BMessage* message);
    void ReleaseReaderBuffers(BMessage* message);
    // The step from the last frame request to this one's slot, the shorter way round the
    // ring; 0 when it shows no direction to read ahead in.
    int32 ScrubStep(int32 slot) const;
    // The frame read ahead when it is the slot's and still what the file holds, else null
    // (and the frame read ahead, if any, goes back to the group).
    BBuffer* TakeReadAhead(int32 slot);
    // Reads slot + step into a spare buffer of the group, unless a message waits.
    void ReadAhead(int32 slot, int32 step);
    void DropReadAhead();
    // Whether a read ahead should stop: a message waits, or a release was asked for.
    bool ReadAheadInterrupted() const;
    // The whole frames of frameBytes that a read of bytes gave; an error stays as it was.
    static int32 FramesRead(ssize_t bytes, uint32 frameBytes);

    // Used by the reader thread only.
    Hunk* capturePool = nullptr;         // the node's; never deleted here
    BBufferGroup* bufferGroup = nullptr;  // the node's; never deleted here
    int32 frameCount = 0;
    const WriterLooper* writer = nullptr;  // the node's; outlives this thread's use of it
    int32 lastRequestSlot = -1;
    // A frame read ahead: the buffer (of bufferGroup), its slot, the writer's count of
    // writes begun when it was read, and how much of it was read before a message came.
    BBuffer* aheadBuffer = nullptr;
    int32 aheadSlot = -1;
    int32 aheadWrites = 0;
    size_t aheadBytes = 0;

    // A read waits for a buffer only while every release asked for has been handled.
    std::atomic<int32> releasesAsked{0};
    int32 releasesHandled = 0;  // reader thread only
};
