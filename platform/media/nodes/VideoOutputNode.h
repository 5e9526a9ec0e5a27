// A node with one output of video: the format negotiated through the subclass's own check,
// the buffers it sends (the consumer's lent group, else a group of its own) and the latency
// it reports. VideoProducerNode (the video inputs) and DvDecoderNode build on it. All hooks
// run on the control thread.
#pragma once

#include "platform/media/BBufferProducer.h"
#include "platform/media/BMediaEventLooper.h"
#include "platform/media/ffmpeg/FfmpegPictureConverter.h"

class BBuffer;
class BBufferGroup;

class VideoOutputNode : public BMediaEventLooper, public BBufferProducer {
public:
    ~VideoOutputNode() override;

    // The raw video format of pictures of this size, rate and colour space (B_RGB32 or
    // B_RGB16): whole frames, top to bottom, square pixels, rows without padding.
    static media_format RawVideoFormat(uint32 width, uint32 height, float rate,
                                       color_space space);
    // Fills the wildcards of a raw video proposal (B_RGB32, the size given, whole frames top
    // to bottom, square pixels, rows without padding) and checks the rest; the rate is the
    // caller's. B_MEDIA_BAD_FORMAT for what cannot be made.
    static status_t ResolveRawVideo(media_format* format, uint32 width, uint32 height);
    // Where a picture of the raw video format goes in bits, for FFmpeg to write it there.
    static FfmpegPictureConverter::Destination PictureDestination(void* bits,
                                                                  const media_format& format);

protected:
    // outputName: the output's; type: what it carries; processingLatency: how long a frame
    // takes to make; bufferCount: the buffers of a group of its own.
    VideoOutputNode(const char* outputName, media_type type, bigtime_t processingLatency,
                    int32 bufferCount);

    // The format an unset proposal gets, and the check that fills a proposal's wildcards
    // (B_MEDIA_BAD_FORMAT for what the node cannot make). The proposal's type already is the
    // output's.
    virtual media_format DefaultOutputFormat() const = 0;
    virtual status_t ResolveOutputFormat(media_format* format) const = 0;
    // The format a connection being made gets: the resolved one unless the node has a last
    // word of its own.
    virtual status_t PrepareOutputFormat(media_format* format);

    // Bytes of one buffer of the format.
    static size_t BufferBytes(const media_format& format);
    // The group to take buffers from, or null while not connected.
    BBufferGroup* CurrentGroup() const;
    // Whether the output is connected, and whether buffers go out: connected and enabled.
    bool OutputConnected() const { return connected; }
    bool Sending() const { return connected && enabled; }
    // How long before its time a frame must be begun to reach the consumer on time.
    bigtime_t OutputLatency() const { return processingLatency + downstreamLatency; }

    // A buffer for one frame of the output's format, its header's type, size and line count
    // set; null while nothing is sent or when the consumer gives none back within wait.
    BBuffer* RequestFrameBuffer(bigtime_t wait);
    // Sets a frame's header's type, size and line count for the output's format.
    void StampFrame(media_header* header) const;

    void NodeRegistered() override;

    status_t FormatSuggestionRequested(media_type type, int32 quality,
                                       media_format* format) override;
    status_t FormatProposal(const media_source& output, media_format* format) override;
    status_t FormatChangeRequested(const media_source& source,
                                   const media_destination& destination, media_format* ioFormat,
                                   int32* _deprecated_) override;
    status_t GetNextOutput(int32* cookie, media_output* outOutput) override;
    status_t DisposeOutputCookie(int32 cookie) override;
    status_t SetBufferGroup(const media_source& forSource, BBufferGroup* group) override;
    status_t GetLatency(bigtime_t* outLatency) override;
    status_t PrepareToConnect(const media_source& what, const media_destination& where,
                              media_format* format, media_source* outSource,
                              char* outName) override;
    void Connect(status_t error, const media_source& source,
                 const media_destination& destination, const media_format& format,
                 char* ioName) override;
    void Disconnect(const media_source& what, const media_destination& where) override;
    void LateNoticeReceived(const media_source& what, bigtime_t howMuch,
                            bigtime_t performanceTime) override;
    void EnableOutput(const media_source& what, bool enabled, int32* _deprecated_) override;

    // Used by the control thread alone (and the constructor and destructor).
    media_output output;

private:
    // The output's type for a wildcard, then the subclass's check.
    status_t Resolve(media_format* format) const;

    const int32 bufferCount;
    bool connected = false;
    bool enabled = false;
    BBufferGroup* ownGroup = nullptr;   // made here, deleted here
    BBufferGroup* lentGroup = nullptr;  // the consumer's; never deleted here
    const bigtime_t processingLatency;
    bigtime_t downstreamLatency = 0;
};
