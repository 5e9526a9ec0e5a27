// What every video input node of the framework shares: one output, its format negotiated
// through the subclass's own check, the buffers it sends (the consumer's lent group, else a
// group of its own), its latency, and the run modes. In the recording run mode a frame is
// made when it falls due and reaches the consumer late by the latency; otherwise it is made
// early by the downstream latency. Subclasses make the frames (TestPatternNode draws them,
// FileInputNode reads them from a file). All hooks run on the control thread.
#pragma once

#include "platform/media/BBufferProducer.h"
#include "platform/media/BControllable.h"
#include "platform/media/BMediaEventLooper.h"

class BBufferGroup;

class VideoProducerNode : public BMediaEventLooper,
                          public BBufferProducer,
                          public BControllable {
public:
    ~VideoProducerNode() override;

protected:
    // outputName: the output's; type: what it carries.
    VideoProducerNode(const char* outputName, media_type type);

    // The format an unset proposal gets, and the check that fills a proposal's wildcards
    // (B_MEDIA_BAD_FORMAT for what the node cannot make).
    virtual media_format DefaultOutputFormat() const = 0;
    virtual status_t ResolveOutputFormat(media_format* format) const = 0;

    // Bytes of one buffer of the format.
    static size_t BufferBytes(const media_format& format);
    // The group to take buffers from, or null while not connected.
    BBufferGroup* CurrentGroup() const;
    // Whether buffers go out: connected and enabled.
    bool Sending() const { return connected && enabled; }

    void NodeRegistered() override;
    void SetRunMode(run_mode mode) override;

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
    void UpdateEventLatency();

    bool connected = false;
    bool enabled = false;
    BBufferGroup* ownGroup = nullptr;   // made here, deleted here
    BBufferGroup* lentGroup = nullptr;  // the consumer's; never deleted here
    bigtime_t processingLatency = 5000;
    bigtime_t downstreamLatency = 0;
};
