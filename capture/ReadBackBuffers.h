// The buffers that frames read back from the ring buffer file travel in, made for one input
// connection: the capture pool, whose chunks playback reads ahead into, and the output buffer
// group, whose buffers carry scrubbed, grabbed and played frames down the node's output.
//
// Ownership: owns both. A raw-video group is made by the application's bitmap buffer list and
// goes back through it; an encoded-video group is a plain one.
// Threads: made and freed by the node; between the two the reader thread takes chunks and
// buffers from them too (both lock themselves).
#pragma once

#include "platform/media/MediaDefs.h"
#include "platform/support/SupportDefs.h"

class BBufferGroup;
class BitmapBufferList;
class Hunk;

class ReadBackBuffers {
public:
    // Sized for frames of the format. For a raw-video node the group holds bitmap buffers from
    // bitmaps; without a list, or when a group cannot be made, there is none (the pool is made
    // all the same).
    ReadBackBuffers(const media_format& format, bool rawVideo, BitmapBufferList* bitmaps);
    ~ReadBackBuffers();

    ReadBackBuffers(const ReadBackBuffers&) = delete;
    ReadBackBuffers& operator=(const ReadBackBuffers&) = delete;

    Hunk* CapturePool() const { return capturePool; }
    BBufferGroup* OutputGroup() const { return outputGroup; }

private:
    BitmapBufferList* bitmaps;  // the application's; null for an encoded-video group
    Hunk* capturePool = nullptr;
    BBufferGroup* outputGroup = nullptr;
};
