/*
 * Plays a raw DV file by treating it as an array of equal-sized frames. Open works out the frame
 * size, rate and picture size from the start of the first frame and builds the output format, from
 * which the later methods take their figures. ReadFrame then loads one frame into the node's own
 * memory and FillBuffer copies it out, so FillBuffer has a frame to give only after ReadFrame has
 * returned B_OK. The base class decides when each of them is called.
 */
#include "platform/media/nodes/DvFileNode.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/media/BBuffer.h"
#include "platform/support/Errors.h"

namespace {

// Enough of a frame's start for its header to say the stream's kind.
constexpr size_t kHeaderBytes = 80 * 6;

// Repeats after short reads and signals, so a result below size means the file ended there. On
// failure it returns -1 with errno set by pread, which callers must use before another call
// changes it. pread neither uses nor moves the descriptor's own position.
ssize_t ReadAt(int fd, void* data, size_t size, off_t at)
{
    size_t done = 0;
    while (done < size) {
        ssize_t got = pread(fd, static_cast<uint8*>(data) + done, size - done,
                            at + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

DvFileNode* DvFileNode::Open(const char* path, status_t* error, std::string* why)
{
    if (path == nullptr || path[0] == '\0') {
        *why = "no file named";
        *error = B_BAD_VALUE;
        return nullptr;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = status_for_errno(errno);
        *why = errno == ENOENT ? "no such file" : "cannot open it";
        return nullptr;
    }
    uint8 header[kHeaderBytes];
    FfmpegDv::Profile profile;
    uint32 width = 0;
    uint32 height = 0;
    ssize_t got = ReadAt(fd, header, sizeof(header), 0);
    // A file shorter than the header is refused here, and the length test must stay first: it
    // keeps FindForFrame from looking at bytes that were never read.
    if (got != static_cast<ssize_t>(sizeof(header))
        || !FfmpegDv::FindForFrame(header, sizeof(header), &profile, &width, &height)) {
        close(fd);
        *error = B_MEDIA_BAD_FORMAT;
        *why = got < 0 ? "cannot read it" : "not a raw DV stream";
        return nullptr;
    }
    // Moving the position to the end does no harm, as the frames are read with pread at explicit
    // offsets.
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < profile.frameSize) {
        close(fd);
        *error = B_MEDIA_BAD_FORMAT;
        *why = "not one whole DV frame in it";
        return nullptr;
    }
    // The height chooses only the word shown to the user: 480 gives NTSC, 576 PAL and anything
    // else HD.
    const char* standard = height == 480 ? "NTSC" : height == 576 ? "PAL" : "HD";
    std::string description = "DV " + FileName(path) + " (" + standard + ")";
    *error = B_OK;
    // From here the node owns the descriptor and its destructor closes it; the failing paths above
    // close it themselves.
    return new DvFileNode(fd, FormatFor(profile, width, height), description);
}

DvFileNode::DvFileNode(int fd, const media_format& format, const std::string& description)
    : BMediaNode("DV file"), FileInputNode("DV file", B_MEDIA_ENCODED_VIDEO, description), fd(fd),
      format(format), frame(static_cast<size_t>(format.u.encoded_video.frame_size))
{
}

DvFileNode::~DvFileNode()
{
    // The control thread has to end first, since its hooks read through fd into frame.
    Quit();
    close(fd);
}

media_format DvFileNode::FormatFor(const FfmpegDv::Profile& profile, uint32 width, uint32 height)
{
    media_format format;
    format.type = B_MEDIA_ENCODED_VIDEO;
    media_encoded_video_format& encoded = format.u.encoded_video;
    media_raw_video_format& picture = encoded.output;
    // Dividing as doubles keeps the fraction: 30000/1001 gives about 29.97, where integers would
    // give 29.
    picture.field_rate = static_cast<float>(static_cast<double>(profile.frameRate.num)
                                            / profile.frameRate.den);
    picture.interlace = 1;  // whole frames, as the display and the writers take them
    picture.first_active = 0;
    // The last line is inclusive, so 480 lines end at 479.
    picture.last_active = height - 1;
    picture.orientation = B_VIDEO_TOP_LEFT_RIGHT;
    picture.pixel_width_aspect = 1;
    picture.pixel_height_aspect = 1;
    picture.display.line_width = width;
    picture.display.line_count = height;
    encoded.frame_size = profile.frameSize;
    // Every frame has the same size, so average and peak rate are equal: 120000 bytes at 25 frames
    // a second make 24000000 bits a second.
    encoded.avg_bit_rate = encoded.max_bit_rate =
        static_cast<float>(profile.frameSize) * 8.0f * picture.field_rate;
    return format;
}

media_format DvFileNode::DefaultOutputFormat() const
{
    return format;
}

// On a mismatch the proposal is left as it came; on a match it is replaced whole, so whatever it
// left open takes the file's values.
status_t DvFileNode::ResolveOutputFormat(media_format* proposal) const
{
    // The stream is what it is: only a proposal that leaves it open or names it will do.
    if (!proposal->Matches(&format))
        return B_MEDIA_BAD_FORMAT;
    *proposal = format;
    return B_OK;
}

// frameIndex moves on only after a whole frame is in memory. After an error or at the end it
// stays, and the next call tries the same place again.
status_t DvFileNode::ReadFrame(bigtime_t* outTime)
{
    int64 next = frameIndex + 1;
    // With frames of 120000 bytes, frame 3 starts at byte 360000.
    off_t at = static_cast<off_t>(next) * static_cast<off_t>(frame.size());
    ssize_t got = ReadAt(fd, frame.data(), frame.size(), at);
    if (got < 0)
        return status_for_errno(errno);
    // A cut-off last frame ends the stream as its end does.
    if (static_cast<size_t>(got) < frame.size())
        return B_LAST_BUFFER_ERROR;
    frameIndex = next;
    // The time comes from the index rather than from adding up durations, so rounding does not
    // build up: frame 30 at 25 a second is at 1200000 microseconds.
    const media_raw_video_format& picture = format.u.encoded_video.output;
    *outTime = static_cast<bigtime_t>(static_cast<double>(frameIndex) * 1.0e6
                                      / picture.field_rate);
    return B_OK;
}

status_t DvFileNode::Rewind()
{
    // ReadFrame adds one before it reads, so -1 makes frame 0 the next.
    frameIndex = -1;
    return B_OK;
}

status_t DvFileNode::FillBuffer(BBuffer* buffer, const media_format&)
{
    // A buffer too small for a whole frame is refused before anything is copied; FrameDue then
    // recycles it.
    if (buffer->Size() < frame.size())
        return B_NO_MEMORY;
    memcpy(buffer->Data(), frame.data(), frame.size());
    buffer->SetSizeUsed(frame.size());
    return B_OK;
}

bigtime_t DvFileNode::FrameDuration() const
{
    // The fraction of a microsecond is dropped: 29.97 frames a second give 33366.
    return static_cast<bigtime_t>(1.0e6 / format.u.encoded_video.output.field_rate);
}
