// The video-file input (MEDIA_VIDEO_INPUT=file:PATH): any file FFmpeg can demux and decode,
// played as a live camera at the file's own frame rate and converted to the negotiated raw
// format (B_RGB32 or B_RGB16, scaled to the size asked for; the file's size by default).
// The field rate of every format it makes is the file's.
#pragma once

#include <memory>
#include <string>

#include "platform/media/nodes/FileInputNode.h"

class FfmpegVideoFile;

class VideoFileNode : public FileInputNode {
public:
    // Null with *error and *why set when the file cannot be played.
    static VideoFileNode* Open(const char* path, status_t* error, std::string* why);
    ~VideoFileNode() override;

protected:
    media_format DefaultOutputFormat() const override;
    status_t ResolveOutputFormat(media_format* format) const override;
    status_t ReadFrame(bigtime_t* outTime) override;
    status_t Rewind() override;
    status_t FillBuffer(BBuffer* buffer, const media_format& format) override;
    bigtime_t FrameDuration() const override;

private:
    VideoFileNode(std::unique_ptr<FfmpegVideoFile> file, const std::string& description);

    std::unique_ptr<FfmpegVideoFile> file;  // the control thread's once registered
};
