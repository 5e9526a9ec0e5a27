#include "tests/support/MediaFileProbe.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace {

// "key=value" lines of ffprobe's default writer without section wrappers.
std::string Value(const std::string& text, const std::string& key)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
    }
    return "";
}

}  // namespace

bool MediaFileProbe::Run(const std::vector<std::string>& arguments, std::string* output)
{
    int pipeFds[2];
    if (arguments.empty() || pipe(pipeFds) != 0)
        return false;
    pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    output->clear();
    char buffer[65536];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0)
        output->append(buffer, static_cast<size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

MediaFileProbe::Video MediaFileProbe::Describe(const std::string& path)
{
    Video video;
    std::string text;
    if (!Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
              "format=format_name:stream=codec_name,pix_fmt,width,height,time_base", "-of",
              "default=noprint_wrappers=1", path},
             &text))
        return video;
    video.container = Value(text, "format_name");
    video.codec = Value(text, "codec_name");
    video.pixelFormat = Value(text, "pix_fmt");
    video.width = std::atoi(Value(text, "width").c_str());
    video.height = std::atoi(Value(text, "height").c_str());
    std::string base = Value(text, "time_base");
    size_t slash = base.find('/');
    if (slash != std::string::npos) {
        video.timeBaseNum = std::atoll(base.substr(0, slash).c_str());
        video.timeBaseDen = std::atoll(base.substr(slash + 1).c_str());
    }
    if (!Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
              "frame=pts,pkt_dts", "-of", "csv=p=0", path},
             &text))
        return video;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        // Some containers give no pts for a frame; its dts stands for it.
        std::string pts = line.substr(0, line.find(','));
        if (pts.empty() || pts == "N/A")
            pts = line.substr(line.find(',') + 1);
        video.framePts.push_back(std::atoll(pts.c_str()));
    }
    return video;
}

std::vector<std::vector<uint8>> MediaFileProbe::DecodeBGRA(const std::string& path, int32 width,
                                                           int32 height)
{
    std::vector<std::vector<uint8>> frames;
    std::string bytes;
    if (width < 1 || height < 1
        || !Run({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgra",
                 "-"},
                &bytes))
        return frames;
    const size_t frameBytes = static_cast<size_t>(width) * height * 4;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
        frames.emplace_back(bytes.begin() + at, bytes.begin() + at + frameBytes);
    return frames;
}
