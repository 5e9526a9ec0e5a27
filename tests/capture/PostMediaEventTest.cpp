/*
 * Sends events through PostMediaEvent to a real port and reads them back to compare each field
 * with what was passed. Port 0 is refused with -1. Text has limited room in the event, so a
 * parameterized test checks lengths around that limit and the mark left by cutting.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "capture/CaptureDefs.h"
#include "capture/PostMediaEvent.h"
#include "tests/support/EventPort.h"

namespace {

TEST(PostMediaEventTest, PortZeroSendsNothing)
{
    EXPECT_EQ(PostMediaEvent(0, evt_go_online, nullptr, 0, 0, nullptr), -1);
}

TEST(PostMediaEventTest, CarriesEveryFieldAsGiven)
{
    EventPort port;
    int payload = 0;
    // The negative number shows a lost sign, and 0x100000007 would arrive as 7 if it were narrowed
    // to 32 bits.
    ASSERT_EQ(PostMediaEvent(port.Port(), evt_grab_frame, &payload, -3, 0x100000007LL, "abc"),
              B_OK);
    media_timed_event event;
    ASSERT_TRUE(port.Next(&event));
    EXPECT_EQ(event.event_time, 0);
    EXPECT_EQ(event.type, static_cast<int32>(evt_grab_frame));
    EXPECT_EQ(event.pointer, &payload);
    EXPECT_EQ(event.cleanup, 0u);
    EXPECT_EQ(event.data, -3);
    EXPECT_EQ(event.bigdata, 0x100000007LL);
    EXPECT_STREQ(event.user_data, "abc");
    EXPECT_FALSE(MediaEventTextCut(&event));
}

struct TextCase {
    size_t length;
    bool cut;
};

class PostMediaEventTextTest : public testing::TestWithParam<TextCase> {};

// A text that does not fit is never cut silently: the event says it was cut.
TEST_P(PostMediaEventTextTest, LongTextIsMarkedAsCut)
{
    EventPort port;
    std::string text(GetParam().length, 'p');
    ASSERT_EQ(PostMediaEvent(port.Port(), evt_set_ring_file, nullptr, 0, 0, text.c_str()), B_OK);
    media_timed_event event;
    ASSERT_TRUE(port.Next(&event));
    EXPECT_EQ(MediaEventTextCut(&event), GetParam().cut);
    if (GetParam().cut) {
        EXPECT_EQ(strlen(event.user_data), 62u);
        EXPECT_STREQ(event.user_data + 59, "...");
    } else {
        EXPECT_EQ(event.user_data, text);
    }
}

// 63 characters are the longest text kept whole; 64 are cut to 59 plus three dots. A whole text of
// 62 is as long as a cut one, yet must not be reported as cut.
INSTANTIATE_TEST_SUITE_P(Lengths, PostMediaEventTextTest,
                         testing::Values(TextCase{0, false}, TextCase{62, false},
                                         TextCase{63, false}, TextCase{64, true},
                                         TextCase{300, true}));

}  // namespace
