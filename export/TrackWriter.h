// Writes a clip's frames to its media track on a thread of its own, one at a time, so that
// the exporter can have the next frame fetched from the ring while this one is encoded.
//
// Threads: WriteFrame, WriteChunk and Wait are called by one thread (the exporter's); the
// track is used by the writing thread only between a hand-over and the Wait after it.
// Ownership: neither the track nor the frames are owned; a frame's memory must stay as it is
// until the next Wait returns.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "platform/media/MediaFormats.h"

class BMediaTrack;

class TrackWriter {
public:
    TrackWriter();
    ~TrackWriter();

    TrackWriter(const TrackWriter&) = delete;
    TrackWriter& operator=(const TrackWriter&) = delete;

    // One raw frame, encoded with info.
    void WriteFrame(BMediaTrack* track, const void* data, const media_encode_info& info);
    // One encoded frame as it is.
    void WriteChunk(BMediaTrack* track, const void* data, size_t size, uint32 flags);
    // Waits until the frame handed over last is written; the first failure since the last
    // Wait, or B_OK.
    status_t Wait();

private:
    struct Job {
        BMediaTrack* track = nullptr;
        const void* data = nullptr;
        size_t size = 0;  // a chunk's; 0 for a raw frame
        uint32 flags = 0;
        media_encode_info info;
    };

    void HandOver(const Job& job);
    void Run();

    std::mutex lock;
    std::condition_variable changed;
    Job job;                  // protected by lock
    bool pending = false;     // protected by lock: job waits or is being written
    bool quitting = false;    // protected by lock
    status_t failure = B_OK;  // protected by lock
    std::thread thread;       // last: it starts once the rest is made
};
