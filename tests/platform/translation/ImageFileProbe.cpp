/*
 * Runs ffprobe and ffmpeg through the shell and turns their standard output into a picture
 * description or raw pixels. Both entry points share one helper that gives back nothing when the
 * command cannot start or fails, so a failed probe leaves the default fields and a failed decode
 * gives an empty vector.
 */
#include "ImageFileProbe.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// The whole standard output of a shell command; the paths given are our own temporary ones.
std::string Output(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, got);
    // A failed command may already have written part of its output; dropping it keeps a
    // half-decoded picture from passing as a whole one.
    if (pclose(pipe) != 0)
        out.clear();
    return out;
}

std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

}  // namespace

ImageFileProbe ImageFileProbe::Of(const std::string& path)
{
    ImageFileProbe probe;
    std::istringstream lines(Output(
        "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,pix_fmt,width,height"
        " -of default=noprint_wrappers=1 "
        + Quoted(path)));
    std::string line;
    while (std::getline(lines, line)) {
        // A line such as width=33 splits at the first equals sign into the key width and the value
        // 33.
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "codec_name")
            probe.codecName = value;
        else if (key == "pix_fmt")
            probe.pixelFormat = value;
        else if (key == "width")
            probe.width = atoi(value.c_str());
        else if (key == "height")
            probe.height = atoi(value.c_str());
    }
    return probe;
}

std::vector<uint8> ImageFileProbe::DecodeBGRA(const std::string& path)
{
    std::string raw = Output("ffmpeg -v error -nostdin -i " + Quoted(path)
                             + " -frames:v 1 -f rawvideo -pix_fmt bgra -");
    return std::vector<uint8>(raw.begin(), raw.end());
}
