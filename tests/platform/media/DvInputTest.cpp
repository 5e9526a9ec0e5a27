/*
 * Checks the path of DV video from a file to a decoder. DvFileNode reads a stream and offers an
 * encoded format, DvDecoderNode judges whether it takes such a format, and the media roster finds
 * the decoder for it. The last test makes its own files, so the ffmpeg program has to be available
 * to MediaFileProbe.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/media/BMediaRoster.h"
#include "platform/media/nodes/DvDecoderNode.h"
#include "platform/media/nodes/DvFileNode.h"
#include "platform/media/nodes/SystemNodes.h"
#include "tests/support/MediaFileProbe.h"
#include "tests/support/TempDirectory.h"

namespace {

// Sets only the fields these tests vary; a zero stands for a value left open.
media_format DvFormat(uint32 width, uint32 height, float rate, int32 frameSize)
{
    media_format format;
    format.type = B_MEDIA_ENCODED_VIDEO;
    format.u.encoded_video.output.display.line_width = width;
    format.u.encoded_video.output.display.line_count = height;
    format.u.encoded_video.output.field_rate = rate;
    format.u.encoded_video.frame_size = frameSize;
    return format;
}

// The roster's dormant DV decoder is what the application finds for an encoded input, and
// only for DV frames it can decode.
TEST(DvDecoderNodeTest, IsFoundForDvFramesAndTakesNothingElse)
{
    // Size, rate and frame size have to agree with each other: 720x480 goes with 29.97 and 120000
    // bytes, 720x576 with 25 and 144000. Each refused DV case breaks one of these, such as 576
    // lines with the smaller frame.
    struct Case {
        media_format format;
        bool taken;
    };
    media_format raw;
    raw.type = B_MEDIA_RAW_VIDEO;
    const Case cases[] = {
        {DvFormat(720, 480, 29.97f, 120000), true},
        {DvFormat(720, 576, 25.0f, 144000), true},
        {DvFormat(0, 0, 0.0f, 0), true},  // left open
        {DvFormat(720, 480, 25.0f, 120000), false},
        {DvFormat(720, 576, 25.0f, 120000), false},
        {DvFormat(640, 480, 29.97f, 120000), false},
        {raw, false},
    };
    for (const Case& c : cases) {
        const auto& picture = c.format.u.encoded_video.output;
        EXPECT_EQ(DvDecoderNode::TakesFormat(c.format), c.taken)
            << picture.display.line_width << "x" << picture.display.line_count << " "
            << picture.field_rate;
    }

    media_format dv = DvFormat(720, 480, 29.97f, 120000);
    media_format picture;
    picture.type = B_MEDIA_RAW_VIDEO;
    dormant_node_info found[4];
    // Goes in as the room in found and comes back as the number of nodes found, so it has to be
    // set again before the next query.
    int32 count = 4;
    BMediaRoster* roster = BMediaRoster::Roster();
    ASSERT_EQ(roster->GetDormantNodes(found, &count, &dv, &picture, nullptr, 0, 0), B_OK);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(found[0].name, "DV decoder");
    media_node decoder;
    // Finding the node is not enough: it is also created from the entry found, then released
    // again.
    ASSERT_EQ(roster->InstantiateDormantNode(found[0], &decoder), B_OK);
    EXPECT_EQ(roster->ReleaseNode(decoder), B_OK);
    // A raw input needs no decoder: none is offered for one.
    count = 4;
    ASSERT_EQ(roster->GetDormantNodes(found, &count, &raw, &picture, nullptr, 0, 0), B_OK);
    EXPECT_EQ(count, 0);
}

// A DV stream's first frame says what the input makes: the frames as they are.
TEST(DvFileNodeTest, OffersItsStreamsFramesAsTheyAre)
{
    // One row for each television standard: what ffmpeg is to generate, followed by what the node
    // must report for it.
    struct Standard {
        const char* source;
        const char* pixelFormat;
        uint32 width, height;
        float rate;
        int32 frameSize;
        const char* description;
    };
    const Standard standards[] = {
        {"testsrc=size=720x480:rate=30000/1001", "yuv411p", 720, 480, 29.97003f, 120000,
         "DV tape.dv (NTSC)"},
        {"testsrc=size=720x576:rate=25", "yuv420p", 720, 576, 25.0f, 144000, "DV tape.dv (PAL)"},
    };
    TempDirectory directory;
    // Both rounds write to the same path; the -y option lets the second one replace the first
    // one's file.
    std::string path = directory.File("tape.dv");
    for (const Standard& standard : standards) {
        std::string ignored;
        ASSERT_TRUE(MediaFileProbe::Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         standard.source, "-frames:v", "2", "-pix_fmt",
                                         standard.pixelFormat, "-f", "dv", path},
                                        &ignored));
        status_t error = B_ERROR;
        std::string why;
        DvFileNode* node = DvFileNode::Open(path.c_str(), &error, &why);
        // On failure the message shows the reason that Open stored.
        ASSERT_NE(node, nullptr) << why;
        EXPECT_EQ(describe_video_input(node), standard.description);
        BMediaRoster* roster = BMediaRoster::Roster();
        // The roster can be asked for the node's outputs only once it knows the node.
        ASSERT_EQ(roster->RegisterNode(node), B_OK);
        media_output output;
        int32 count = 0;
        ASSERT_EQ(roster->GetFreeOutputsFor(node->Node(), &output, 1, &count), B_OK);
        ASSERT_EQ(count, 1);
        const media_format& format = output.format;
        EXPECT_EQ(format.type, B_MEDIA_ENCODED_VIDEO);
        EXPECT_EQ(format.u.encoded_video.frame_size, standard.frameSize);
        EXPECT_EQ(format.u.encoded_video.output.display.line_width, standard.width);
        EXPECT_EQ(format.u.encoded_video.output.display.line_count, standard.height);
        // The rate is 30000/1001, about 29.97003, and not a plain 29.97; the comparison allows
        // only rounding differences of a float.
        EXPECT_FLOAT_EQ(format.u.encoded_video.output.field_rate, standard.rate);
        // Ties the two nodes together: what the file node offers is something the decoder accepts.
        EXPECT_TRUE(DvDecoderNode::TakesFormat(format));
        // Gives the node up before the next round opens another; it is not used after this.
        roster->ReleaseNode(node->Node());
    }
}

}  // namespace
