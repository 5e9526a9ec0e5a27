/*
 * Checks how a Skipper turns a pattern string into verdicts: each Skip() call uses up one
 * character, '-' dropping the frame and '*' passing it, and the pattern repeats from its start
 * when it runs out. Judge collects the verdicts in a string, so a mismatch shows which frame went
 * wrong.
 */
#include <string>

#include <gtest/gtest.h>

#include "capture/Skipper.h"

namespace {

// 'D' for a dropped frame, 'P' for one that passes.
std::string Judge(Skipper& skipper, int count)
{
    std::string result;
    for (int i = 0; i < count; i++)
        result += skipper.Skip() ? 'D' : 'P';
    return result;
}

struct PatternCase {
    const char* pattern;
    int count;
    const char* expected;
};

class SkipperPatternTest : public testing::TestWithParam<PatternCase> {};

TEST_P(SkipperPatternTest, JudgesFramesInTurn)
{
    const PatternCase& c = GetParam();
    Skipper skipper(c.pattern);
    EXPECT_EQ(Judge(skipper, c.count), c.expected);
}

// Null drops every frame, while an empty pattern passes every frame. The seven characters of
// "-**-**-" wrap after frame 7, so its closing drop and the opening one of the next round stand
// together.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkipperPatternTest,
    testing::Values(PatternCase{nullptr, 4, "DDDD"}, PatternCase{"", 4, "PPPP"},
                    PatternCase{"-", 3, "DDD"}, PatternCase{"*", 3, "PPP"},
                    PatternCase{"-**-**-", 14, "DPPDPPDDPPDPPD"},
                    PatternCase{"**********", 12, "PPPPPPPPPPPP"},
                    PatternCase{"---------*", 30,
                                "DDDDDDDDDPDDDDDDDDDPDDDDDDDDDP"}));

TEST(SkipperTest, SetPatternMidCycleRestartsAtTheFirstCharacter)
{
    Skipper skipper("**-");
    EXPECT_EQ(Judge(skipper, 2), "PP");
    skipper.SetPattern("-*");
    EXPECT_EQ(Judge(skipper, 4), "DPDP");
}

TEST(SkipperTest, ResetStartsThePatternOver)
{
    Skipper skipper("-**-**-");
    EXPECT_EQ(Judge(skipper, 3), "DPP");
    // Three calls leave the fourth character next; without the reset the seven verdicts would be
    // DPPDDPP.
    skipper.Reset();
    EXPECT_EQ(Judge(skipper, 7), "DPPDPPD");
}

}  // namespace
