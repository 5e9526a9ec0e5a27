// The video of a media file, read frame by frame through FFmpeg's demuxers and decoders:
// whatever container and codec this build of FFmpeg reads. Each frame comes with its time
// from the file's first frame, and the file can be read again from the start. One thread at
// a time.
#pragma once

#include <memory>
#include <string>

#include "platform/media/ffmpeg/FfmpegPictureConverter.h"
#include "platform/media/ffmpeg/FfmpegPointers.h"
#include "platform/media/ffmpeg/FfmpegTime.h"

class FfmpegVideoDecoder;

class FfmpegVideoFile {
public:
    struct Description {
        int32 width = 0;
        int32 height = 0;
        FfmpegRational frameRate;     // the stream's own, or FFmpeg's guess
        bigtime_t frameDuration = 0;  // one frame at that rate, in microseconds
        std::string codec;            // FFmpeg's name for it, e.g. "h264"
        std::string container;        // e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    };

    // The file's best video stream, ready to read. On failure *why says what is wrong in a
    // few words: B_ENTRY_NOT_FOUND and the other file errors, or B_MEDIA_BAD_FORMAT for a
    // file FFmpeg cannot read, one without video, or video it has no decoder for.
    static status_t Open(const char* path, std::unique_ptr<FfmpegVideoFile>* outFile,
                         std::string* why);
    ~FfmpegVideoFile();
    FfmpegVideoFile(const FfmpegVideoFile&) = delete;
    FfmpegVideoFile& operator=(const FfmpegVideoFile&) = delete;

    const Description& Describe() const { return fDescription; }

    // Decodes the next frame and holds it: B_OK and its time in microseconds from the first
    // frame, B_LAST_BUFFER_ERROR at the end of the file, or the error of a frame that
    // cannot be read (the next call goes on after it).
    status_t ReadFrame(bigtime_t* outTime);
    // The frame ReadFrame holds, converted.
    status_t ConvertTo(const FfmpegPictureConverter::Destination& to);
    // Back to the first frame.
    status_t Rewind();

private:
    FfmpegVideoFile() = default;
    status_t OpenStream(std::string* why);

    std::string fPath;
    Description fDescription;
    FormatContextPointer fContext;
    std::unique_ptr<FfmpegVideoDecoder> fDecoder;
    PacketPointer fPacket;
    int fStream = -1;
    bool fDraining = false;
    int64 fFirstPts = 0;
    bool fFirstSeen = false;
    bigtime_t fLastTime = -1;
};
