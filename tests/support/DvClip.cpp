/*
 * Encodes a generated picture to a raw DV stream, and finds a clip's frames in a recording by
 * cutting both into pieces of the same fixed size. Both files are read whole into memory.
 */
#include "tests/support/DvClip.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tests/support/MediaFileProbe.h"

namespace {

// A file that can't be opened gives an empty string, which the callers see as no frames.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

bool DvClip::Make(const std::string& path, const Standard& standard, const std::string& source,
                  int32 frames)
{
    // The size and rate follow the source's own options, if it has any.
    std::string filter = source + (source.find('=') != std::string::npos ? ":" : "=") + "size="
                         + standard.size + ":rate=" + standard.rate;
    // The filter for "testsrc2" starts "testsrc2=size=", while "color=c=0x3070c0" already has an
    // option and goes on with ":size=".
    std::string ignored;
    return MediaFileProbe::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", filter,
                                "-frames:v", std::to_string(frames), "-pix_fmt",
                                standard.pixelFormat, "-c:v", "dvvideo", "-f", "dv", path},
                               &ignored);
}

std::vector<size_t> DvClip::FramesRecorded(const std::string& clip, const std::string& recording,
                                           size_t frameBytes, size_t slots)
{
    std::string stream = Contents(clip);
    std::vector<std::string> frames;
    // A cut-off frame at the end is dropped.
    for (size_t at = 0; at + frameBytes <= stream.size(); at += frameBytes)
        frames.push_back(stream.substr(at, frameBytes));
    std::string recorded = Contents(recording);
    std::vector<size_t> held;
    for (size_t at = 0; at + frameBytes <= recorded.size() && held.size() < slots;
         at += frameBytes) {
        // The first match wins, so for identical clip frames the lowest index is reported.
        auto found = std::find(frames.begin(), frames.end(), recorded.substr(at, frameBytes));
        held.push_back(found != frames.end() ? static_cast<size_t>(found - frames.begin())
                                             : kNoFrame);
    }
    return held;
}
