#include "capture/ReadBackBuffers.h"

#include "capture/CaptureDefs.h"
#include "capture/Hunk.h"
#include "display/BitmapBufferList.h"
#include "display/MediaToolkit.h"
#include "platform/media/BBufferGroup.h"

namespace {

constexpr int32 kOutputBuffers = 5;

}  // namespace

ReadBackBuffers::ReadBackBuffers(const media_format& format, bool rawVideo,
                                 BitmapBufferList* bitmapList)
    : bitmaps(rawVideo ? bitmapList : nullptr)
{
    int32 bytesPerFrame = MediaToolkit::MediaFormatBytesPerFrame(format);
    capturePool = new Hunk(static_cast<uint32>(max_c(bytesPerFrame, 0)), kCaptureFramesPerChunk);
    capturePool->Preallocate(kCaptureChunks);
    if (rawVideo) {
        BBufferGroup* group = nullptr;
        if (bitmaps != nullptr
            && bitmaps->CreateBufferGroup(format, kOutputBuffers, &group) == B_OK)
            outputGroup = group;
        return;
    }
    outputGroup = new BBufferGroup(static_cast<size_t>(max_c(bytesPerFrame, 1)), kOutputBuffers,
                                   B_ANY_ADDRESS, B_FULL_LOCK);
    if (outputGroup->InitCheck() != B_OK) {
        delete outputGroup;
        outputGroup = nullptr;
    }
}

ReadBackBuffers::~ReadBackBuffers()
{
    if (outputGroup != nullptr) {
        if (bitmaps != nullptr)
            bitmaps->DeleteBufferGroup(outputGroup);
        else
            delete outputGroup;
    }
    delete capturePool;
}
