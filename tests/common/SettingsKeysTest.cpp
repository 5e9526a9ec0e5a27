/*
 * Checks which stored numbers start-up puts back to their defaults and which it leaves alone.
 * Holding builds a store of defaults with one key overwritten, RepairValues runs on that store,
 * and the tests compare the texts it returns with what the store holds afterwards. A number out of
 * range goes back to its default and yields one text, while a number at the edge of its range, or
 * a key holding another type, stays and yields none. RawVideoSettings::Read then tells whether the
 * result can be used.
 */
#include "common/SettingsKeys.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/RawVideoSettings.h"
#include "common/Settings.h"
#include "platform/app/BMessage.h"

namespace {

// A store as start-up has it: the defaults, with one key then set to value.
struct Value {
    const char* key;
    bool isFloat;
    double value;
};

// The defaults go in first because a set replaces what is there, while a default would leave an
// earlier value standing. The same pointer comes back so that the call can be nested inside
// RepairValues; the store stays the caller's.
Settings* Holding(Settings* settings, const Value& v)
{
    SettingsKeys::ApplyDefaults(settings);
    if (v.isFloat)
        settings->SetFloat(v.key, static_cast<float>(v.value));
    else
        settings->SetInt32(v.key, static_cast<int32>(v.value));
    return settings;
}

}  // namespace

TEST(SettingsKeys, ValuesTheProgramCannotUseFallBackToTheirDefaultsAndAreNamed)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The numbers travel as double, which holds every int32 exactly and also nan and the
    // infinities. A fallback of 29.97f widens to double and narrows back to the same float, so the
    // exact comparison below holds.
    struct Case {
        Value bad;
        double fallback;
        const char* named;  // the value as the text gives it
    } cases[] = {
        {{"RawVideoWidth", false, -320}, 320, "-320"},
        {{"RawVideoWidth", false, 100000}, 320, "100000"},
        {{"RawVideoWidth", false, 0}, 320, "0"},
        {{"RawVideoHeight", false, 16385}, 240, "16385"},
        {{"RawVideoHeight", false, -2147483647.0 - 1}, 240, "-2147483648"},
        {{"RawVideoFormat", false, 999}, B_RGB16, "999"},
        {{"RawVideoFormat", false, 0}, B_RGB16, "0"},
        {{"RawVideoFormat", false, B_RGB15}, B_RGB16, "16"},
        {{"RawVideoFPS", true, -1}, 29.97f, "-1"},
        {{"RawVideoFPS", true, 0}, 29.97f, "0"},
        {{"RawVideoFPS", true, nan}, 29.97f, "nan"},
        {{"RawVideoFPS", true, inf}, 29.97f, "inf"},
        {{"RawVideoFPS", true, -inf}, 29.97f, "-inf"},
        {{"RawVideoFPS", true, 1000.5}, 29.97f, "1000.5"},
    };
    for (const Case& c : cases) {
        Settings settings;
        std::vector<std::string> texts = SettingsKeys::RepairValues(Holding(&settings, c.bad));
        ASSERT_EQ(texts.size(), 1u) << c.bad.key << " " << c.named;
        EXPECT_NE(texts[0].find(c.bad.key), std::string::npos) << texts[0];
        // The words around the number stop a short value from matching inside a longer one: "0"
        // occurs in "320", but " is 0," does not.
        EXPECT_NE(texts[0].find(std::string(" is ") + c.named + ","), std::string::npos)
            << texts[0];
        if (c.bad.isFloat)
            EXPECT_EQ(settings.GetFloat(c.bad.key), static_cast<float>(c.fallback)) << texts[0];
        else
            EXPECT_EQ(settings.GetInt32(c.bad.key), static_cast<int32>(c.fallback)) << texts[0];
        EXPECT_TRUE(RawVideoSettings::Read(&settings).IsUsable()) << texts[0];
        EXPECT_TRUE(SettingsKeys::RepairValues(&settings).empty()) << "repaired once is enough";
    }
}

TEST(SettingsKeys, ValuesAtTheEdgesOfWhatWorksAreKept)
{
    // 16384 stays where 16385 is replaced in the test above, and 1e-30 is tiny but still greater
    // than zero once it is a float.
    Value kept[] = {
        {"RawVideoWidth", false, 1},           {"RawVideoWidth", false, 16384},
        {"RawVideoHeight", false, 1},          {"RawVideoHeight", false, 16384},
        {"RawVideoFormat", false, B_RGB32},    {"RawVideoFormat", false, B_RGB16},
        {"RawVideoFPS", true, 1000},           {"RawVideoFPS", true, 1e-30},
        {"RingBufferFrameCount", false, -5},  // the capture node holds a ring to its bounds
        {"MainWindowLocX", false, -4000},
    };
    for (const Value& v : kept) {
        Settings settings;
        EXPECT_TRUE(SettingsKeys::RepairValues(Holding(&settings, v)).empty())
            << v.key << " " << v.value;
        BMessage store = settings.Snapshot();
        if (v.isFloat)
            EXPECT_EQ(store.FindFloat(v.key), static_cast<float>(v.value)) << v.key;
        else
            EXPECT_EQ(store.FindInt32(v.key), static_cast<int32>(v.value)) << v.key;
    }
}

TEST(SettingsKeys, AKeyOfAnotherTypeIsLeftAsItWasFound)
{
    Settings settings;
    // Set before the defaults, so that ApplyDefaults finds the key taken and does not add 320
    // beside the text.
    settings.SetString("RawVideoWidth", "wide");
    SettingsKeys::ApplyDefaults(&settings);
    EXPECT_TRUE(SettingsKeys::RepairValues(&settings).empty());
    EXPECT_STREQ(settings.GetString("RawVideoWidth"), "wide");
    EXPECT_FALSE(RawVideoSettings::Read(&settings).IsUsable())
        << "no picture is asked for from a width that is not a number";
}
