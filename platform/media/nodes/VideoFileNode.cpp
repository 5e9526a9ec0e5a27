/*
 * Plays a video file through a media node's output. Open opens the file first and makes a node
 * only when that succeeded, so the methods use file without a null check. Reading steps through
 * the file, and FillBuffer converts its picture into a buffer laid out by the negotiated format.
 */
#include "platform/media/nodes/VideoFileNode.h"

#include "platform/media/BBuffer.h"
#include "platform/media/ffmpeg/FfmpegVideoFile.h"

VideoFileNode* VideoFileNode::Open(const char* path, status_t* error, std::string* why)
{
    std::unique_ptr<FfmpegVideoFile> file;
    *error = FfmpegVideoFile::Open(path, &file, why);
    if (*error != B_OK)
        return nullptr;
    const FfmpegVideoFile::Description& about = file->Describe();
    std::string description = "file " + FileName(path) + " (" + about.codec + ")";
    return new VideoFileNode(std::move(file), description);
}

// BMediaNode is a virtual base, so this most derived class has to initialise it itself.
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
    // Dividing in double keeps the fraction of the rate: 30000 over 1001 gives about 29.97, not
    // 29.
    const FfmpegVideoFile::Description& about = file->Describe();
    // The file has one rate; whatever was asked, that is the rate its frames come at.
    format->u.raw_video.field_rate = static_cast<float>(
        static_cast<double>(about.frameRate.num) / about.frameRate.den);
    return ResolveRawVideo(format, static_cast<uint32>(about.width),
                           static_cast<uint32>(about.height));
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
    status_t status = file->ConvertTo(PictureDestination(buffer->Data(), format));
    // size_used is written only after a successful conversion; after a failure this method leaves
    // the header as it was.
    if (status == B_OK)
        buffer->Header()->size_used = static_cast<uint32>(BufferBytes(format));
    return status;
}

bigtime_t VideoFileNode::FrameDuration() const
{
    return file->Describe().frameDuration;
}
