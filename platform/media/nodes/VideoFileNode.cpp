#include "platform/media/nodes/VideoFileNode.h"

#include "platform/media/BBuffer.h"
#include "platform/media/ffmpeg/FfmpegVideoFile.h"

namespace {

constexpr uint32 kMaxSide = 8192;

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

VideoFileNode* VideoFileNode::Open(const char* path, status_t* error, std::string* why)
{
    std::unique_ptr<FfmpegVideoFile> file;
    *error = FfmpegVideoFile::Open(path, &file, why);
    if (*error != B_OK)
        return nullptr;
    const FfmpegVideoFile::Description& about = file->Describe();
    std::string description = "file " + BaseName(path) + " (" + about.codec + ")";
    return new VideoFileNode(std::move(file), description);
}

VideoFileNode::VideoFileNode(std::unique_ptr<FfmpegVideoFile> file, const std::string& description)
    : BMediaNode("Video file"), FileInputNode("Video file", B_MEDIA_RAW_VIDEO, description),
      file(std::move(file))
{
}

VideoFileNode::~VideoFileNode()
{
    // The control thread reads the file: it ends before the file closes.
    Quit();
}

media_format VideoFileNode::DefaultOutputFormat() const
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    ResolveOutputFormat(&format);
    return format;
}

status_t VideoFileNode::ResolveOutputFormat(media_format* format) const
{
    const FfmpegVideoFile::Description& about = file->Describe();
    media_raw_video_format& raw = format->u.raw_video;
    media_video_display_info& display = raw.display;
    if (display.format == B_NO_COLOR_SPACE)
        display.format = B_RGB32;
    if (display.format != B_RGB32 && display.format != B_RGB16)
        return B_MEDIA_BAD_FORMAT;
    if (display.line_width == 0)
        display.line_width = static_cast<uint32>(about.width);
    if (display.line_count == 0)
        display.line_count = static_cast<uint32>(about.height);
    if (display.line_width > kMaxSide || display.line_count > kMaxSide)
        return B_MEDIA_BAD_FORMAT;
    // The file has one rate; whatever was asked, that is the rate its frames come at.
    raw.field_rate = static_cast<float>(static_cast<double>(about.frameRate.num)
                                        / about.frameRate.den);
    uint32 minimumRow = display.line_width * (display.format == B_RGB32 ? 4 : 2);
    if (display.bytes_per_row == 0)
        display.bytes_per_row = minimumRow;
    if (display.bytes_per_row < minimumRow)
        return B_MEDIA_BAD_FORMAT;
    if (raw.interlace == 0)
        raw.interlace = 1;
    if (raw.orientation == 0)
        raw.orientation = B_VIDEO_TOP_LEFT_RIGHT;
    if (raw.interlace != 1 || raw.orientation != B_VIDEO_TOP_LEFT_RIGHT
        || display.pixel_offset != 0 || display.line_offset != 0)
        return B_MEDIA_BAD_FORMAT;
    if (raw.last_active == 0)
        raw.last_active = display.line_count - 1;
    if (raw.first_active != 0 || raw.last_active != display.line_count - 1)
        return B_MEDIA_BAD_FORMAT;
    if (raw.pixel_width_aspect == 0)
        raw.pixel_width_aspect = 1;
    if (raw.pixel_height_aspect == 0)
        raw.pixel_height_aspect = 1;
    return B_OK;
}

status_t VideoFileNode::ReadFrame(bigtime_t* outTime)
{
    return file->ReadFrame(outTime);
}

status_t VideoFileNode::Rewind()
{
    return file->Rewind();
}

status_t VideoFileNode::FillBuffer(BBuffer* buffer, const media_format& format)
{
    const media_video_display_info& display = format.u.raw_video.display;
    FfmpegPictureConverter::Destination to;
    to.bits = buffer->Data();
    to.bytesPerRow = display.bytes_per_row;
    to.width = display.line_width;
    to.height = display.line_count;
    to.space = display.format;
    status_t status = file->ConvertTo(to);
    if (status == B_OK)
        buffer->Header()->size_used = static_cast<uint32>(BufferBytes(format));
    return status;
}

bigtime_t VideoFileNode::FrameDuration() const
{
    return file->Describe().frameDuration;
}
