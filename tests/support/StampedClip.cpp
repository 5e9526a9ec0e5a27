/*
 * Draws numbered test-pattern frames into a temporary raw file next to the target, has ffmpeg
 * encode that file, then deletes it.
 */
#include "tests/support/StampedClip.h"

#include <cstdio>
#include <fstream>

#include "platform/media/nodes/TestPatternNode.h"
#include "tests/support/MediaFileProbe.h"

bool StampedClip::Make(const std::string& path, int32 width, int32 height, int32 frames,
                       const std::string& rate, const std::vector<std::string>& codec)
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    format.u.raw_video.display.format = B_RGB32;
    format.u.raw_video.display.line_width = static_cast<uint32>(width);
    format.u.raw_video.display.line_count = static_cast<uint32>(height);
    if (TestPatternNode::ResolveFormat(&format) != B_OK)
        return false;
    std::string raw = path + ".bgra";
    {
        std::ofstream out(raw, std::ios::binary);
        // Rows are packed at four bytes a pixel, as ffmpeg expects of raw video: 64 x 48 takes
        // 12288 bytes a frame.
        std::vector<uint8> bits(static_cast<size_t>(width) * height * 4);
        for (int32 frame = 0; frame < frames; frame++) {
            TestPatternNode::DrawFrame(bits.data(), format, static_cast<uint32>(frame),
                                       frame * 4, TestPatternNode::kColourBars, true);
            out.write(reinterpret_cast<const char*>(bits.data()),
                      static_cast<std::streamsize>(bits.size()));
        }
        if (!out)
            return false;
    }
    // Raw video has no header, so size, pixel format and rate stand before -i, where they describe
    // the input; the codec arguments follow it and apply to the output.
    std::vector<std::string> command = {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo",
                                        "-pix_fmt", "bgra", "-s",
                                        std::to_string(width) + "x" + std::to_string(height),
                                        "-r", rate, "-i", raw};
    command.insert(command.end(), codec.begin(), codec.end());
    command.push_back(path);
    std::string ignored;
    bool made = MediaFileProbe::Run(command, &ignored);
    std::remove(raw.c_str());
    return made;
}
