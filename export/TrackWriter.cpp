/*
 * Passes frames from the calling thread to a writing thread through a single job slot, guarded by
 * one lock and one condition variable. A hand-over fills the slot and wakes the writer, which
 * frees it only after the track call has returned. Write failures surface in Wait, not in the call
 * that handed the frame over.
 */
#include "export/TrackWriter.h"

#include "platform/media/BMediaTrack.h"

TrackWriter::TrackWriter() : thread([this] { Run(); }) {}

TrackWriter::~TrackWriter()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        quitting = true;
    }
    changed.notify_all();
    thread.join();
}

void TrackWriter::WriteFrame(BMediaTrack* track, const void* data, const media_encode_info& info)
{
    Job frame;
    frame.track = track;
    frame.data = data;
    frame.info = info;
    HandOver(frame);
}

void TrackWriter::WriteChunk(BMediaTrack* track, const void* data, size_t size, uint32 flags)
{
    Job chunk;
    chunk.track = track;
    chunk.data = data;
    chunk.size = size;
    chunk.flags = flags;
    HandOver(chunk);
}

void TrackWriter::HandOver(const Job& next)
{
    std::unique_lock<std::mutex> guard(lock);
    // The slot stays taken during the write itself, so a second hand-over blocks until the first
    // frame is done.
    changed.wait(guard, [this] { return !pending; });
    job = next;
    pending = true;
    guard.unlock();
    changed.notify_all();
}

status_t TrackWriter::Wait()
{
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return !pending; });
    status_t result = failure;
    // Cleared so that one clip's failure is not reported again by a later Wait.
    failure = B_OK;
    return result;
}

void TrackWriter::Run()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [this] { return pending || quitting; });
        // Testing pending rather than quitting lets a frame handed over before destruction still
        // be written.
        if (!pending)
            return;  // quitting with nothing handed over
        Job current = job;
        guard.unlock();
        status_t status = current.size > 0
                              ? current.track->WriteChunk(current.data, current.size,
                                                          current.flags)
                              : current.track->WriteFrames(current.data, 1, &current.info);
        guard.lock();
        if (status != B_OK && failure == B_OK)
            failure = status;
        pending = false;
        changed.notify_all();
    }
}
