// The DV input (MEDIA_VIDEO_INPUT=dv:PATH): a raw DV stream file, NTSC or PAL, played as a
// DV camcorder would deliver it. Each frame goes out unchanged as B_MEDIA_ENCODED_VIDEO at
// the stream's rate, so the ring holds DV frames; the DV decoder node turns them into
// pictures for display. The stream's first frame says its kind; every frame is that size.
#pragma once

#include <string>
#include <vector>

#include "platform/media/ffmpeg/FfmpegDv.h"
#include "platform/media/nodes/FileInputNode.h"

class DvFileNode : public FileInputNode {
public:
    // Null with *error and *why set when the file is missing or not a raw DV stream.
    static DvFileNode* Open(const char* path, status_t* error, std::string* why);
    ~DvFileNode() override;

    // The encoded format of frames of this profile and size.
    static media_format FormatFor(const FfmpegDv::Profile& profile, uint32 width,
                                  uint32 height);

protected:
    media_format DefaultOutputFormat() const override;
    status_t ResolveOutputFormat(media_format* format) const override;
    status_t ReadFrame(bigtime_t* outTime) override;
    status_t Rewind() override;
    status_t FillBuffer(BBuffer* buffer, const media_format& format) override;
    bigtime_t FrameDuration() const override;

private:
    DvFileNode(int fd, const media_format& format, const std::string& description);

    int fd;
    media_format format;
    std::vector<uint8> frame;  // the frame held
    int64 frameIndex = -1;     // its place in the stream
};
