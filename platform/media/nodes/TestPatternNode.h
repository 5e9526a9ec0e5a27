// The built-in video input: a producer of raw video (B_RGB32 or B_RGB16) at the size and rate
// negotiated, 320 x 240 at 29.97 frames per second unless asked otherwise. Each frame shows
// colour bars (or a grey ramp), a box moving across the lower part, the frame number in
// visible digits, and the frame number stamped machine-readably into its first rows
// (TestPatternStamp). Frames are paced by the node's time source: frame n of a run started
// at performance time T is due at T + n frame durations, and its header's start time is that
// capture time. In the recording run mode a frame is made when it falls due; otherwise it is
// made early by the downstream latency. Frame numbers count the frames sent, from 0.
//
// Its parameter web: "Pattern" (discrete), "Motion" (continuous, pixels per frame) and
// "Frame stamp" (on/off).
#pragma once

#include "platform/media/nodes/VideoProducerNode.h"

class TestPatternNode : public VideoProducerNode {
public:
    enum parameter_id : int32 {
        kPatternParameter = 1,
        kMotionParameter = 2,
        kStampParameter = 3,
    };
    enum pattern : int32 {
        kColourBars = 0,
        kGreyRamp = 1,
    };

    explicit TestPatternNode(const char* name = "Test pattern");
    ~TestPatternNode() override;

    // 320 x 240, B_RGB32, 29.97 frames per second, progressive, top to bottom.
    static media_format DefaultFormat();
    // Fills the wildcards of a raw video proposal with the defaults and checks the rest;
    // B_MEDIA_BAD_FORMAT for what the node cannot make.
    static status_t ResolveFormat(media_format* format);
    // Draws frame number `frame` (moved `offset` pixels) into bits laid out as format says.
    static void DrawFrame(void* bits, const media_format& format, uint32 frame, int32 offset,
                          int32 patternKind, bool stamp);

protected:
    media_format DefaultOutputFormat() const override;
    status_t ResolveOutputFormat(media_format* format) const override;

    void HandleStart(bigtime_t performanceTime) override;
    void HandleStop() override;
    void FrameDue(bigtime_t dueTime) override;

    status_t GetParameterValue(int32 id, bigtime_t* lastChange, void* value,
                               size_t* ioSize) override;
    void SetParameterValue(int32 id, bigtime_t when, const void* value, size_t size) override;

private:
    bigtime_t FrameTime(int64 index) const;

    // Used by the control thread alone (and the constructor and destructor).
    bool started = false;
    bigtime_t runStart = 0;
    int64 scheduleIndex = 0;           // the slot of the next frame since runStart
    uint32 frameNumber = 0;            // the number the next frame carries
    float travel = 0.0f;               // how far the moving box has gone, in pixels
    int32 patternKind = kColourBars;
    float motion = 4.0f;
    int32 stampOn = 1;
    bigtime_t lastChange[4] = {};

};
