// The capture node's disk writer: writes chunks of frames to the ring buffer file one after
// the other from slot 0 (where msg_reset_writer sends it back), each at the position the node's
// capture head implies and only as many frames as the chunk holds, on a thread of its own so
// the node's control thread never waits for the disk.
//
// Messages (from the capture node): msg_set_writer_options, msg_set_writer_buffers,
// msg_write_frames, msg_write_chunk, msg_reset_writer, msg_set_frame_count,
// msg_sync_disk_thread. Frames of the top chunk written early (msg_write_frames) belong to
// the chunk the next msg_write_chunk hands over; options, buffers and a rewind forget them.
// Replies are timed events written to the node's control port: evt_writer_buffers_set and
// evt_chunk_written.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "capture/Hunk.h"
#include "capture/RingFileLooper.h"

struct media_timed_event;

class WriterLooper : public RingFileLooper {
public:
    WriterLooper(const char* name = "CaptureFilter.WriterLooper", int32 priority = 25,
                 int32 portCapacity = 100);
    ~WriterLooper() override;

    void MessageReceived(BMessage* message) override;

    // Chunk writes begun and ended so far, from any thread: a reader that sees neither move
    // around a read of its own knows the file did not change under it.
    int32 WritesBegun() const { return writesBegun.load(); }
    int32 WritesEnded() const { return writesEnded.load(); }

    // Write requests (msg_write_frames, msg_write_chunk) handled so far, whatever became of
    // them; from any thread. A reader of a slot the node has recorded but the file may not
    // hold yet waits for the request that writes it.
    int32 WriteRequestsHandled() const;
    // False when fewer than count were handled within timeout.
    bool WaitForWriteRequests(int32 count, bigtime_t timeout) const;

    // What an evt_chunk_written reply carries besides the chunk and the write's status (its
    // data word): the ring slot the chunk's frames went to and how many frames it had.
    static int32 ReplyFirstSlot(const media_timed_event* reply);
    static int32 ReplyFrames(const media_timed_event* reply);

private:
    void SetWriterBuffers(BMessage* message);
    void WriteFrames(BMessage* message);
    void WriteChunk(BMessage* message);
    void ResetWriter(BMessage* message);
    // The chunk's filled frames: all of them when the message does not say.
    int32 FilledFrames(const BMessage* message) const;
    // Writes the chunk's frames from the ones written early up to frames, keeping the first
    // failure among them; false without a file.
    bool WriteFramesOf(void* chunk, int32 frames);
    void ForgetEarlyFrames();
    void WriteRequestHandled();

    // Used by the writer thread only.
    Hunk* writerPool = nullptr;  // owned; chunks come back to it from the writer thread
    // Where the next chunk goes: just after the last one's frames, whatever became of its
    // write, so that a failed or short write costs only its own frames their slots.
    off_t writePosition = 0;
    // The top chunk whose first earlyFrames frames are written at writePosition already, and
    // the first failure among those writes.
    void* earlyChunk = nullptr;
    int32 earlyFrames = 0;
    status_t earlyStatus = B_OK;
    std::atomic<int32> writesBegun{0};
    std::atomic<int32> writesEnded{0};

    mutable std::mutex handledLock;
    mutable std::condition_variable handledChanged;
    int32 requestsHandled = 0;  // protected by handledLock
};
