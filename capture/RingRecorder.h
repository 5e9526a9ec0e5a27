// The capture node's recording side: the ring's geometry (frame count N, capture head H,
// top-chunk fill F), the top chunk of the writer pool that live frames are copied into, the
// name of the ring buffer file, and the protocol with the writer thread. The ring holds slots
// 0 to N - 1; H is the slot of the next recorded frame, and the top chunk holds slots H - F to
// H - 1, which the writer puts at their place in the file once the chunk is handed to it
// (the frames filled so far go to it early, in batches, so that it writes them hot).
//
// The ring file is held open and locked while it is in use (RingFile) and its blocks are
// reserved for the whole ring once the frame size is known. While no usable file is held
// (it cannot be opened, another Velmora holds it, the ring does not fit the disk) nothing is
// recorded, the capture head stands still, the observers are told why with the path, and
// the node tries again every kRingRetryInterval until it works or another name is given. At
// set-up a ring that another Velmora holds gives a file of our own beside it instead.
//
// Which slots hold a frame of this recording is kept from the moment the file is opened:
// a slot recorded in an earlier run, or whose write failed, is never read back as one.
//
// Threads: the node's control thread alone. The writer pool is shared with the writer thread
// through the pool's own lock: this side fills and takes chunks, the writer gives them back.
// Ownership: the writer owns the writer pool; the loopers and the observer list are the
// node's.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "capture/RingFile.h"
#include "platform/support/BString.h"
#include "platform/support/SupportDefs.h"

class BBuffer;
class BMessenger;
class CaptureNodeServices;
class Hunk;
class ReaderLooper;
class StreamShore;
class WriterLooper;
struct media_timed_event;

class RingRecorder {
public:
    RingRecorder(WriterLooper* writer, ReaderLooper* reader, StreamShore* observers,
                 CaptureNodeServices* node);

    RingRecorder(const RingRecorder&) = delete;
    RingRecorder& operator=(const RingRecorder&) = delete;

    // A live frame: when recording is on it goes into the ring, and the observers hear the
    // new capture head ('crcp').
    void Record(BBuffer* buffer);
    // Copies the frame into the top chunk; -1 when it was not recorded (no writer pool yet,
    // or every chunk of it with the writer).
    status_t CaptureFrame(BBuffer* buffer);
    void SetCaptureOn(bool on);
    bool CaptureOn() const { return recording; }

    // Clamps count to the ring's limits; shrinking flushes the top chunk and starts the ring
    // over at slot 0, growing keeps what is recorded.
    void SetFrameCount(int32 count);
    int32 FrameCount() const { return frameCount; }

    // Opens and locks the file, hands it to both disk threads and starts over at slot 0; a
    // name that cannot be used is reported and changes nothing while another file is in use.
    // ownFileWhenBusy (at set-up): a file another process holds gives a file of our own
    // beside it, which the settings do not take.
    void SetDiskFile(const char* name, bool ownFileWhenBusy = false);
    // The same for evt_set_ring_file, refusing a name too long for the event.
    void SetDiskFile(const media_timed_event* event);
    const char* RingFileName() const { return ringFileName.String(); }
    // The path of the file recorded into; empty while none is held. From any thread.
    std::string RingFilePath() const;
    // Whether frames reach a usable ring file now.
    bool RingUsable() const { return ringReady; }
    // evt_retry_ring_file: tries the wanted file (or the reservation) again.
    void RetryRingFile();
    // To a new observer: the standing reason why nothing is recorded, or that the ring is a
    // file of our own, when there is one.
    void SendRingState(BMessenger* observer);

    // Whether slot holds a frame recorded since the ring file was opened.
    bool IsSlotRecorded(int32 slot) const;

    // Asks the writer for a new pool for frames of that size and waits (bounded) for it, so
    // that recording can start with the first frame; should the writer answer late, nothing
    // is recorded until it announces the pool (WriterBuffersSet).
    status_t SetDiskBuffers(int32 bytesPerFrame);
    // Hands the top chunk to the writer, which writes only its F filled frames; 0 also when
    // it holds nothing, -1 when there is no chunk to hand over.
    status_t WriteTopChunk();
    // evt_chunk_written: 'cpbf', or a status text once per run of failed writes.
    void ChunkWrote(const media_timed_event* event);
    // evt_writer_buffers_set: the pool of the latest request starts the ring over at slot 0.
    void WriterBuffersSet(const media_timed_event* event);
    bool HasWriterPool() const { return writerPool != nullptr; }

    // Waits until the writer has handled everything sent to it (bounded).
    void SyncWriter();

    // Before count slots from first are read from the file: the number of write requests the
    // writer must have handled for the file to hold what the node recorded there, or 0 when
    // it does already. Frames of the top chunk among them go to the writer now.
    int32 WritesBeforeReading(int32 first, int32 count);

private:
    // The ring starts over at slot 0 with the writer's new pool.
    void TakeWriterPool(Hunk* pool);
    // Opens name, or (ownFileWhenBusy) a free file beside it; *text gets why it failed or,
    // for a file of our own, what it replaces.
    status_t OpenRingFile(RingFile* into, const char* name, bool ownFileWhenBusy,
                          BString* text);
    // Reserves the blocks of count frames in file; false (with *text) when they do not fit.
    bool ReserveRing(RingFile* file, int32 count, BString* text);
    // The ring file's state told to the observers: a status text, recording or not.
    void TellRingFile(const BString& text, bool recording);
    // Still no usable ring: a new reason is told, and the file is tried again later.
    void StillNotRecording(const BString& text);
    // The ring file works again (or not, with why): tells the observers once per change.
    void SetRingReady(bool ready, const char* text);
    void PlanRetry();
    void MarkSlots(int32 first, int32 count, bool recorded);
    // The file held changed: the copy other threads read follows.
    void NoteHeldPath();
    // Posts a write request for the top chunk's frames from topPosted to topFill, noting the
    // slots it covers.
    status_t PostWrite(uint32 what, void* chunk);
    void ForgetHandledWrites();

    // A write request posted and perhaps not handled yet, for slots first to end - 1.
    struct PendingWrite {
        int32 request;
        int32 first;
        int32 end;
    };

    WriterLooper* writer;
    ReaderLooper* reader;
    StreamShore* observers;
    CaptureNodeServices* node;

    int32 frameCount = 0;   // N
    int32 captureHead = 0;  // H
    int32 topFill = 0;      // F
    int32 topPosted = 0;    // of them, the frames handed to the writer early
    Hunk* writerPool = nullptr;  // the writer's; null until it announces one
    bool recording = false;
    BString ringFileName;
    int32 writerGeneration = 0;  // the latest writer pool asked for
    bool diskWriteFailing = false;

    RingFile ringFile;  // open and locked while the ring is recorded into it
    bool ringReady = false;
    BString ringProblem;  // why nothing is recorded, while !ringReady
    BString ownFileNote;  // what a file of our own stands in for, while it is used
    // The file to try again while none is usable, and how.
    BString wantedName;
    bool wantedOwnFile = false;
    bool retryPlanned = false;
    int32 frameBytes = 0;  // of the latest format; 0 before the first connection
    std::vector<bool> recordedSlots;  // N of them, since the file was opened
    mutable std::mutex heldPathLock;
    std::string heldPath;  // protected by heldPathLock
    int32 writeRequests = 0;  // posted to the writer
    std::deque<PendingWrite> pendingWrites;
};
