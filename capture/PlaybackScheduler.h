// The capture node's playback: reads the ring a chunk of the capture pool at a time, ahead of
// display, and plans each frame as a play-frame event on the node's own queue, one frame
// duration (at 29.97 frames per second) after the one before. Playback frame numbers count up
// from the start frame without bound; frame i shows ring slot i mod N, and the chunks are
// mapped onto the slots they were read from, so the slot shown is the slot reported for any N.
//
// Threads: the node's control thread alone; the reader thread fills the chunks.
// Ownership: the chunks in the play queue are taken out of the capture pool (the frame
// reader's) until they are given back.
#pragma once

#include <deque>

#include "platform/support/SupportDefs.h"

class CaptureNodeServices;
class FrameReader;
class RingRecorder;
class StreamShore;
struct media_timed_event;

class PlaybackScheduler {
public:
    PlaybackScheduler(FrameReader* frames, const RingRecorder* ring, StreamShore* observers,
                      CaptureNodeServices* node);

    PlaybackScheduler(const PlaybackScheduler&) = delete;
    PlaybackScheduler& operator=(const PlaybackScheduler&) = delete;

    // evt_start_playback, once the node is in mode_play: asks for the chunk of the start frame.
    void StartPlayback(const media_timed_event* event);
    // evt_chunk_buffered: while playing, the chunk joins the play queue and its frames are
    // planned; otherwise (a late answer) it goes back. Frames the reader could not read are
    // planned all the same, to keep the pace, but not shown; the observers hear once per run
    // of such chunks why.
    void ChunkBuffered(const media_timed_event* event, bool playing);
    // evt_play_frame in mode_play: sends the frame down the output.
    void PlayFrame(const media_timed_event* event);
    // evt_stop_playback, or the node stopping, once mode_play has ended: LeavePlayback, then
    // 'cpsp' to the observers.
    void StopPlayback(const media_timed_event* event);
    // Ends playback without a word to the observers: planned frames, the play queue and any
    // read still under way.
    void LeavePlayback();
    // Plans the frames first to last; gives last.
    int32 QueueFrames(int32 first, int32 last);
    // Gives a chunk the reader filled back to the capture pool it came from, or frees it when
    // that pool is gone.
    void GiveBackChunk(void* chunk, int32 readSerial);

private:
    FrameReader* frames;
    const RingRecorder* ring;
    StreamShore* observers;
    CaptureNodeServices* node;

    struct QueuedChunk {
        void* chunk;
        int32 framesRead;  // the frames at its start that the reader read whole
    };

    std::deque<QueuedChunk> playQueue;  // oldest first
    bigtime_t playbackBase = 0;  // when the start frame is due; 0 until the first chunk
    int32 startFrame = 0;
    int32 nextPlayFrame = 0;  // the first frame of the chunk to request next
    int32 playSerial = -1;    // the current playback's chunk reads
    bool readFailing = false;  // the last chunk came back short
};
