/*
 * Runs the ffmpeg and ffprobe tools as child processes and turns their output into values that a
 * test can compare. Describe, the decoders and the encoder check all rest on Run, which collects
 * the output and takes exit status 0 as success.
 */
#include "tests/support/MediaFileProbe.h"

#include <strings.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/ChildProcess.h"

bool MediaFileProbe::Run(const std::vector<std::string>& arguments, std::string* output)
{
    // ffmpeg reads commands from a terminal on its standard input; the child's gets none.
    // Its watchdog is ctest's: a long encode is not a fault.
    ChildProcess::Options options;
    options.watchdog = 300000000;
    ChildProcess tool(arguments, options);
    // Cleared before the start, so a tool that can't start leaves no old text behind. One that
    // fails later still leaves what it wrote.
    output->clear();
    if (tool.Start() != B_OK)
        return false;
    int status = tool.Wait();
    *output = tool.Text();
    return status == 0;
}

// Has ffprobe print plain key=value lines and sorts them by key. Stream and container keys fill
// single fields, while the frame keys repeat and add one entry per line. If ffprobe fails, the
// result keeps its default values.
MediaFileProbe::Video MediaFileProbe::Describe(const std::string& path)
{
    Video video;
    std::string text;
    if (!Run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
              "-show_entries",
              "format=format_name:format_tags=copyright:stream=codec_name,codec_tag_string,"
              "pix_fmt,width,height,time_base,nb_read_frames:frame=best_effort_timestamp,"
              "key_frame",
              "-of", "default=noprint_wrappers=1", path},
             &text))
        return video;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "format_name") {
            video.container = value;
        } else if (strcasecmp(key.c_str(), "TAG:copyright") == 0) {
            video.copyright = value;
        } else if (key == "codec_name") {
            video.codec = value;
        } else if (key == "codec_tag_string") {
            video.codecTag = value;
        } else if (key == "pix_fmt") {
            video.pixelFormat = value;
        } else if (key == "width") {
            // atoi and atoll give 0 for text that is no number, such as "N/A".
            video.width = std::atoi(value.c_str());
        } else if (key == "height") {
            video.height = std::atoi(value.c_str());
        } else if (key == "time_base") {
            size_t slash = value.find('/');
            // "1/25" gives 1 and 25; a value without a slash leaves both fields as they were.
            if (slash != std::string::npos) {
                video.timeBaseNum = std::atoll(value.substr(0, slash).c_str());
                video.timeBaseDen = std::atoll(value.substr(slash + 1).c_str());
            }
        } else if (key == "nb_read_frames") {
            video.readFrames = std::atoll(value.c_str());
        } else if (key == "best_effort_timestamp") {
            // The frame's pts, or ffmpeg's guess from the decode times where a container
            // stores none.
            video.framePts.push_back(std::atoll(value.c_str()));
        } else if (key == "key_frame") {
            video.keyFrames.push_back(value == "1");
        }
    }
    return video;
}

bool MediaFileProbe::DecodeRaw(const std::string& path, const std::string& pixelFormat,
                               std::string* pixels)
{
    if (Run({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", pixelFormat,
             "-"},
            pixels))
        return true;
    // A failed decode may have written some pixels, which must not pass for a whole result.
    pixels->clear();
    return false;
}

std::vector<std::vector<uint8>> MediaFileProbe::DecodeBGRA(const std::string& path, int32 width,
                                                           int32 height)
{
    std::vector<std::vector<uint8>> frames;
    std::string bytes;
    // A zero size would make frameBytes 0 and the loop below endless; a negative one would turn
    // into a huge size_t.
    if (width < 1 || height < 1 || !DecodeRaw(path, "bgra", &bytes))
        return frames;
    // Four bytes a pixel: 720 x 480 gives 1382400. Nothing is scaled, so the size must be the
    // file's own or the cuts fall in the wrong places.
    const size_t frameBytes = static_cast<size_t>(width) * height * 4;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
        frames.emplace_back(bytes.begin() + at, bytes.begin() + at + frameBytes);
    return frames;
}

bool MediaFileProbe::HasEncoder(const std::string& name)
{
    // The tool runs once, on the first call, and later calls search the same list. If it can't
    // start, the list stays empty and every encoder counts as missing.
    static const std::string encoders = [] {
        std::string list;
        Run({"ffmpeg", "-v", "error", "-hide_banner", "-encoders"}, &list);
        return list;
    }();
    // The spaces make it match a whole word, so "dv" is not found in " dvvideo ".
    return encoders.find(" " + name + " ") != std::string::npos;
}
