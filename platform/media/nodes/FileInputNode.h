// A video input that plays a file as a live camera would: one output whose frames are paced
// by the node's time source at the file's own times, stamped with their capture time, and
// the file started over at its end while "Loop" is on (the default). Frame k of a pass that
// began at T is due at T + its time in the file; the next pass begins one frame after the
// last. In the recording run mode a frame is sent when it falls due and frames whose time
// has gone by are skipped, as a camera does not deliver what it missed.
//
// Subclasses read the file (VideoFileNode decodes any video, DvFileNode passes DV frames on)
// and say which formats they make; VideoProducerNode does the connection and the buffers,
// this class the timing. All hooks run on the control thread.
#pragma once

#include <string>

#include "platform/media/nodes/VideoProducerNode.h"

class BBuffer;

class FileInputNode : public VideoProducerNode {
public:
    enum parameter_id : int32 { kLoopParameter = 1 };

    // What the input is, for the user: e.g. "file clip.mp4 (h264)".
    const std::string& Description() const { return description; }

protected:
    // The last part of a path, for a description.
    static std::string FileName(const std::string& path);

    // name: the node's name; type: what its output carries.
    FileInputNode(const char* name, media_type type, const std::string& description);

    // Reads the next frame and holds it: B_OK and its time in the file (microseconds from
    // the first frame), B_LAST_BUFFER_ERROR at the end, another error for a bad frame.
    virtual status_t ReadFrame(bigtime_t* outTime) = 0;
    // Back to the first frame.
    virtual status_t Rewind() = 0;
    // Writes the held frame into the buffer for the connected format and sets the header's
    // size_used.
    virtual status_t FillBuffer(BBuffer* buffer, const media_format& format) = 0;
    // One frame at the file's rate.
    virtual bigtime_t FrameDuration() const = 0;

    void HandleStart(bigtime_t performanceTime) override;
    void HandleStop() override;
    void FrameDue(bigtime_t dueTime) override;
    void Connect(status_t error, const media_source& source,
                 const media_destination& destination, const media_format& format,
                 char* ioName) override;

    status_t GetParameterValue(int32 id, bigtime_t* lastChange, void* value,
                               size_t* ioSize) override;
    void SetParameterValue(int32 id, bigtime_t when, const void* value, size_t size) override;

private:
    // Holds the next frame, starting the file over at its end while looping; false when
    // there is none to come.
    bool Advance();
    bigtime_t DueTime() const { return passStart + heldTime; }
    void ScheduleHeld();

    // Used by the control thread alone (and the constructor and destructor).
    std::string description;
    bool started = false;
    bool holding = false;     // a frame has been read and not yet sent
    bigtime_t heldTime = 0;   // its time in the file
    bigtime_t passStart = 0;  // performance time of this pass's first frame
    bigtime_t lastTime = 0;   // time of the last frame read in this pass
    uint32 frameNumber = 0;   // the number the next buffer carries
    int32 loop = 1;
    bigtime_t loopChanged = 0;
};
