/*
 * Allocates the capture pool and the output group once, at construction. The pool is made first,
 * whatever the kind of video; the group then comes from the bitmap list or is a plain one, and a
 * failure leaves it null, which callers must test for. The destructor frees the group by the route
 * that made it.
 */
#include "capture/ReadBackBuffers.h"

#include <cstring>
#include <vector>

#include "capture/CaptureDefs.h"
#include "capture/Hunk.h"
#include "display/BitmapBufferList.h"
#include "display/MediaToolkit.h"
#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"

namespace {

constexpr int32 kOutputBuffers = 5;

// Touches every page of the group's buffers now, while the connection is made, so that the
// first scrubs and played frames do not pay for the page faults of fresh memory.
void TouchBuffers(BBufferGroup* group)
{
    int32 count = 0;
    if (group->CountBuffers(&count) != B_OK || count <= 0)
        return;
    std::vector<BBuffer*> list(static_cast<size_t>(count), nullptr);
    if (group->GetBufferList(count, list.data()) != B_OK)
        return;
    for (BBuffer* buffer : list) {
        // The write brings the pages in but also clears them, so this must run before a buffer
        // carries a frame.
        if (buffer != nullptr && buffer->Data() != nullptr)
            memset(buffer->Data(), 0, buffer->Size());
    }
}

}  // namespace

ReadBackBuffers::ReadBackBuffers(const media_format& format, bool rawVideo,
                                 BitmapBufferList* bitmapList)
    : bitmaps(rawVideo ? bitmapList : nullptr)
{
    int32 bytesPerFrame = MediaToolkit::MediaFormatBytesPerFrame(format);
    // A negative size counts as 0: cast unclamped, -1 would become 4294967295 bytes per frame.
    capturePool = new Hunk(static_cast<uint32>(max_c(bytesPerFrame, 0)), kCaptureFramesPerChunk);
    capturePool->Preallocate(kCaptureChunks);
    if (rawVideo) {
        BBufferGroup* group = nullptr;
        if (bitmaps != nullptr
            && bitmaps->CreateBufferGroup(format, kOutputBuffers, &group) == B_OK) {
            outputGroup = group;
            TouchBuffers(outputGroup);
        }
        return;
    }
    outputGroup = new BBufferGroup(static_cast<size_t>(max_c(bytesPerFrame, 1)), kOutputBuffers,
                                   B_ANY_ADDRESS, B_FULL_LOCK);
    if (outputGroup->InitCheck() != B_OK) {
        delete outputGroup;
        outputGroup = nullptr;
        return;
    }
    TouchBuffers(outputGroup);
}

ReadBackBuffers::~ReadBackBuffers()
{
    if (outputGroup != nullptr) {
        // The list is kept only for raw video, so a non-null one means that the group came from
        // it.
        if (bitmaps != nullptr)
            bitmaps->DeleteBufferGroup(outputGroup);
        else
            delete outputGroup;
    }
    delete capturePool;
}
