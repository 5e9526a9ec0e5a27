// The capture node's read-back side: scrubbing and grabbing read one ring slot through the
// reader thread into a buffer of the output group and send it down the node's output, a grab
// copying it into the requester's memory first. It hands the reader the buffers of each input
// connection (the capture pool and the output buffer group) and takes them back, and it sends
// every read-back frame downstream, playback's too.
//
// Threads: the node's control thread alone; the reader thread shares the buffers through
// their own locks.
// Ownership: owns the read-back buffers of the current connection, and those of earlier ones
// until the reader has let go of them; the reader looper and the observer list are the
// node's; a grab destination is the requester's. The node destroys the FrameReader only
// after its reader thread has ended.
#pragma once

#include <memory>
#include <vector>

#include "capture/ReadBackBuffers.h"
#include "platform/media/MediaDefs.h"

class BBuffer;
class BBufferGroup;
class CaptureNodeServices;
class Hunk;
class BMessage;
class ReaderLooper;
class RingRecorder;
class StreamShore;
struct media_header;
struct media_timed_event;

class FrameReader {
public:
    // recorder tells which slots the file does not hold yet; it may be null.
    FrameReader(ReaderLooper* reader, StreamShore* observers, CaptureNodeServices* node,
                media_type nodeType, RingRecorder* recorder);
    ~FrameReader();

    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // The buffers of a new input connection, whose frames are of format, go to the reader.
    status_t SetReaderBuffers(std::unique_ptr<ReadBackBuffers> buffers,
                              const media_format& format);
    // Takes the buffers back from the reader without waiting for it: they are kept until the
    // reader says it has let go of them (ReaderBuffersReleased), since it may still be
    // reading into them. A reply still on its way refers to them and is stale (IsStale).
    void ReleaseReaderBuffers();
    // evt_reader_buffers_released: frees the buffers of that release and of older ones.
    void ReaderBuffersReleased(const media_timed_event* event);
    bool HasBuffers() const { return buffers != nullptr; }
    Hunk* CapturePool() const { return buffers != nullptr ? buffers->CapturePool() : nullptr; }
    BBufferGroup* OutputGroup() const
    {
        return buffers != nullptr ? buffers->OutputGroup() : nullptr;
    }

    // Every read request carries a serial; a reply whose serial is older than the current
    // buffers was read into buffers since taken back.
    int32 NewSerial() { return ++serial; }
    bool IsStale(int32 readSerial) const { return readSerial < bufferSerial; }

    // Asks the reader for one slot (scrubbing, grabbing) or for the chunk that holds a frame
    // (playback, with that playback's serial).
    status_t ReadFrame(int32 slot);
    status_t BufferFrame(int32 frame, int32 readSerial);
    // Names the writer's requests that must be handled before count slots from first are
    // read, when there are any.
    void AddWritesToWaitFor(BMessage* read, int32 first, int32 count);

    // evt_frame_read, in the node's mode: true when it answered the read that mode_scrub or
    // mode_grab waits for, which then ends. Any other reply's buffer goes back. A frame that
    // could not be read is neither sent downstream nor grabbed (no 'crgd'); the observers are
    // told why, and a scrub still ends with its 'skbd'.
    bool FrameRead(const media_timed_event* event, int32 mode);
    // Tells the observers ('stst') that slot could not be read: result is the reader's (an
    // error, or 0 when the file ends before the slot).
    void ReportReadFailure(int32 slot, int32 result);
    // A frame-read reply flushed unhandled: its buffer goes back.
    void DiscardFrameRead(const media_timed_event* event);
    // evt_grab_frame in mode_offline: reads the slot; gives the mode the read is waited for
    // in, mode_grab with a destination, mode_scrub without.
    int32 GrabFrame(const media_timed_event* event);
    // The read waited for will never be answered (its buffers are gone).
    void CancelRead();
    // A slot without a frame of this recording: nothing goes downstream, the observers hear
    // what (with the slot) marked kNotRecordedField, so a scrub or a grab still ends.
    void SlotNotRecorded(uint32 what, int32 slot);

    // Copies the frame into the grab destination, which is then spent; -1 without one.
    status_t GrabBuffer(BBuffer* buffer);
    // Sends a read-back frame down the output and tells the observers (what, with the slot);
    // a buffer that cannot be sent goes back, and nobody hears of it.
    status_t SendScrubBufferDownstream(BBuffer* buffer, uint32 what, int32 slot);
    status_t FixScrubBufferHeader(media_header* header);

private:
    // Tells the observers what happened to slot ('skbd', 'crgd', 'cpfp').
    void Notify(uint32 what, int32 slot);

    struct Release {
        int32 serial;
        std::unique_ptr<ReadBackBuffers> buffers;
    };

    ReaderLooper* reader;
    RingRecorder* recorder;
    StreamShore* observers;
    CaptureNodeServices* node;
    const media_type nodeType;

    std::unique_ptr<ReadBackBuffers> buffers;  // null while no input is connected
    media_format inputFormat;                  // of the frames in them
    // Taken back from the reader, oldest first. Freed with the FrameReader at the latest,
    // which is after the reader thread has ended.
    std::vector<Release> released;
    void* grabDestination = nullptr;

    int32 serial = 0;
    int32 bufferSerial = 0;      // the serial of the current buffers
    int32 frameReadSerial = -1;  // the frame read a scrub or grab waits for
};
