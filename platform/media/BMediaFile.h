// A movie file being written in one of the media writer's file formats (get_next_file_format)
// into a stream the caller owns: tracks are created first, then the header is committed,
// frames are written through the tracks, and CloseFile finishes the file. The tracks belong
// to the media file. One thread at a time.
#pragma once

#include <memory>
#include <vector>

#include "platform/media/MediaFormats.h"

class BDataIO;
class BMediaTrack;
class FfmpegMuxer;

class BMediaFile {
public:
    // destination is not owned and must outlive the media file; a BPositionIO (a BFile) lets
    // the writer go back and fill in the header, as QuickTime and AVI need. flags are kept for
    // the caller and change nothing.
    BMediaFile(BDataIO* destination, const media_file_format* fileFormat, int32 flags = 0);
    // Closes a file whose header was committed and that was not closed yet.
    ~BMediaFile();
    BMediaFile(const BMediaFile&) = delete;
    BMediaFile& operator=(const BMediaFile&) = delete;

    // B_MEDIA_BAD_FORMAT when the file format is not one this build writes.
    status_t InitCheck() const { return fInitStatus; }

    // A track that encodes raw video (B_RGB32, B_RGB16 or B_RGB15 frames of the format's size
    // and rate) with the file format's encoder named by codec's short_name ("pjpeg": Motion
    // JPEG in any file format; null or no name: the file format's first encoder). Null when
    // the encoder cannot take the format, or once the header is committed.
    BMediaTrack* CreateTrack(media_format* format, const media_codec_info* codec,
                             uint32 flags = 0);
    // A track that takes encoded frames as they are (DV frames of the format's output size,
    // rate and frame_size).
    BMediaTrack* CreateTrack(media_format* format, uint32 flags = 0);
    int32 CountTracks() const { return static_cast<int32>(fTracks.size()); }

    // Before the header only.
    status_t AddCopyright(const char* text);
    status_t CommitHeader();
    // Drains every encoder and writes the trailer; the first failure is returned, and the file
    // is closed all the same.
    status_t CloseFile();

private:
    friend class BMediaTrack;
    enum class State { building, committed, closed };

    status_t fInitStatus = B_NO_INIT;
    int32 fFlags = 0;
    State fState = State::building;
    std::unique_ptr<FfmpegMuxer> fMuxer;
    std::vector<std::unique_ptr<BMediaTrack>> fTracks;
};
