// The V4L2 input node's cost per frame, conversion included, from the scripted camera
// delivering as fast as it is read (no pacing): the whole path of one frame, dequeued from a
// memory-mapped device buffer on the node's control thread (woken by its poll thread),
// converted into an output buffer, sent to a consumer that recycles it at once, the device
// buffer queued again. Beside it, the same conversion of the same frame alone, through the
// platform's thin wrappers over libswscale (FfmpegPictureConverter) and libavcodec
// (FfmpegVideoDecoder), in a loop on one thread:
// - 640 x 480 YUYV into B_RGB32;
// - 1920 x 1080 Motion JPEG (one frame made by the ffmpeg command line from its testsrc2
//   pattern, -q:v 3) into B_RGB32.
// The scripted camera gives each of its buffers the frame once (as DMA would, at no CPU cost).
// Each comparison runs its two sides in alternated pairs (bench/PairedTiming.h).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/PairedTiming.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/ffmpeg/FfmpegPictureConverter.h"
#include "platform/media/ffmpeg/FfmpegVideoDecoder.h"
#include "platform/media/nodes/V4l2Node.h"
#include "tests/support/CaptureTestNodes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScriptedV4l2Device.h"

namespace {

using capture_test::FrameSink;

// One 1080p Motion JPEG frame from the ffmpeg command line; empty when ffmpeg is missing.
const std::vector<uint8>& JpegFrame()
{
    static std::vector<uint8> bytes = [] {
        ChildProcess ffmpeg({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                             "testsrc2=size=1920x1080:rate=30", "-frames:v", "1", "-q:v", "3",
                             "-f", "mjpeg", "-"});
        if (ffmpeg.Start() != B_OK || ffmpeg.Wait() != 0)
            return std::vector<uint8>();
        std::string made = ffmpeg.Text();
        return std::vector<uint8>(made.begin(), made.end());
    }();
    return bytes;
}

// A B_RGB32 picture of width x height in rgb, made to its size.
FfmpegPictureConverter::Destination Rgb32Into(std::vector<uint8>* rgb, uint32 width,
                                              uint32 height)
{
    rgb->assign(static_cast<size_t>(width) * height * 4, 0);
    FfmpegPictureConverter::Destination to;
    to.bits = rgb->data();
    to.bytesPerRow = width * 4;
    to.width = width;
    to.height = height;
    to.space = B_RGB32;
    return to;
}

// Nanoseconds per frame for `frames` conversions into to, one after the other on this thread.
template <typename Convert>
double TimeBare(uint32 frames, const FfmpegPictureConverter::Destination& to, Convert convert)
{
    auto start = std::chrono::steady_clock::now();
    for (uint32 i = 0; i < frames; i++)
        convert();
    benchmark::DoNotOptimize(to.bits);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
               .count()
           / frames;
}

// A camera fills its buffers by DMA, which costs the CPU nothing: each device buffer is given
// the frame once, when first seen, and then left as it is.
ScriptedV4l2Device::Painter OncePerBuffer(std::vector<uint8> frame)
{
    auto painted = std::make_shared<std::set<const uint8*>>();
    auto bytes = std::make_shared<std::vector<uint8>>(std::move(frame));
    return [painted, bytes](uint32, const v4l2_pix_format&, uint8* data, size_t room) -> size_t {
        if (bytes->size() > room)
            return 0;
        if (painted->insert(data).second)
            memcpy(data, bytes->data(), bytes->size());
        return bytes->size();
    };
}

// Nanoseconds per frame for `frames` frames through the node into a recycling consumer.
double TimeNode(uint32 pixelFormat, uint32 width, uint32 height, uint32 frames,
                const std::vector<uint8>& frame)
{
    BMediaRoster* roster = BMediaRoster::Roster();
    auto device = std::make_shared<ScriptedV4l2Device>();
    device->AddFormat(pixelFormat, width, height, {{1, 30}});
    device->SetPaced(false);
    device->SetFrameLimit(frames);
    device->SetPainter(OncePerBuffer(frame));
    status_t status;
    V4l2Node* node = V4l2Node::Open(device, "/dev/video-bench", &status);
    auto* sink = new FrameSink();
    roster->RegisterNode(node);
    roster->RegisterNode(sink);
    media_output freeOutput, output;
    media_input freeInput, input;
    int32 count = 0;
    roster->GetFreeOutputsFor(node->Node(), &freeOutput, 1, &count);
    roster->GetFreeInputsFor(sink->Node(), &freeInput, 1, &count);
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    format.u.raw_video.display.format = B_RGB32;
    format.u.raw_video.display.line_width = width;
    format.u.raw_video.display.line_count = height;
    roster->Connect(freeOutput.source, freeInput.destination, &format, &output, &input);
    BTimeSource* clock = roster->MakeTimeSourceFor(node->Node());
    auto start = std::chrono::steady_clock::now();
    roster->StartNode(node->Node(), clock->Now());
    bool all = sink->WaitForFrames(frames);
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                    .count()
                / frames;
    clock->Release();
    roster->StopNode(node->Node(), 0, true);
    roster->Disconnect(output.node.node, output.source, input.node.node, input.destination);
    roster->ReleaseNode(node->Node());
    roster->ReleaseNode(sink->Node());
    return all ? ns : -1;
}

void BM_V4l2Yuyv640x480VsSwscale(benchmark::State& state)
{
    constexpr uint32 kWidth = 640;
    constexpr uint32 kHeight = 480;
    constexpr uint32 kFrames = 600;
    v4l2_pix_format pix = {};
    pix.pixelformat = V4L2_PIX_FMT_YUYV;
    pix.width = kWidth;
    pix.height = kHeight;
    pix.bytesperline = kWidth * 2;
    std::vector<uint8> yuyv(static_cast<size_t>(kWidth) * kHeight * 2);
    ScriptedV4l2Device::PaintGrey(0, pix, yuyv.data(), yuyv.size());
    std::vector<uint8> rgb;
    FfmpegPictureConverter::Destination to = Rgb32Into(&rgb, kWidth, kHeight);
    FfmpegPictureConverter converter;
    FfmpegPictureConverter::Picture picture;
    picture.format = V4l2Node::PixelFormatFor(V4L2_PIX_FMT_YUYV);
    picture.width = kWidth;
    picture.height = kHeight;
    picture.planes[0] = yuyv.data();
    picture.strides[0] = kWidth * 2;
    auto timeNode = [&] { return TimeNode(V4L2_PIX_FMT_YUYV, kWidth, kHeight, kFrames, yuyv); };
    auto timeBare = [&] {
        return TimeBare(kFrames, to, [&] { converter.Convert(picture, to); });
    };
    bench::RunPairs(state, 7, kFrames,
                    "V4L2 node / libswscale alone, 640x480 YUYV -> RGB32 (frames)", timeNode,
                    timeBare);
}

void BM_V4l2Mjpeg1080pVsLibavcodec(benchmark::State& state)
{
    constexpr uint32 kWidth = 1920;
    constexpr uint32 kHeight = 1080;
    constexpr uint32 kFrames = 120;
    const std::vector<uint8>& jpeg = JpegFrame();
    if (jpeg.empty()) {
        state.SkipWithError("no ffmpeg command line to make the Motion JPEG frame");
        return;
    }
    std::unique_ptr<FfmpegVideoDecoder> decoder;
    if (FfmpegVideoDecoder::Create(V4l2Node::CodecFor(V4L2_PIX_FMT_MJPEG), nullptr, FfmpegVideoDecoder::Delay::kNone,
                                   &decoder)
        != B_OK) {
        state.SkipWithError("no Motion JPEG decoder");
        return;
    }
    std::vector<uint8> rgb;
    FfmpegPictureConverter::Destination to = Rgb32Into(&rgb, kWidth, kHeight);
    auto timeNode = [&] { return TimeNode(V4L2_PIX_FMT_MJPEG, kWidth, kHeight, kFrames, jpeg); };
    auto timeBare = [&] {
        return TimeBare(kFrames, to, [&] { decoder->Decode(jpeg.data(), jpeg.size(), to); });
    };
    bench::RunPairs(state, 5, kFrames,
                    "V4L2 node / libavcodec+libswscale alone, 1920x1080 MJPEG -> RGB32 (frames)",
                    timeNode, timeBare);
}

}  // namespace

BENCHMARK(BM_V4l2Yuyv640x480VsSwscale)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_V4l2Mjpeg1080pVsLibavcodec)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
