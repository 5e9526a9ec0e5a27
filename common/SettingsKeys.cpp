/*
 * Fills the settings store with defaults and puts unusable raw video values right. The two passes
 * cover different cases: ApplyDefaults adds values that are absent and leaves bad ones, while
 * RepairValues replaces bad ones and skips absent ones. A store loaded from a file therefore needs
 * both before its raw video values can be relied on.
 */
#include "common/SettingsKeys.h"

#include <cstdio>

#include "common/RawVideoSettings.h"
#include "common/Settings.h"
#include "platform/app/BMessage.h"
#include "platform/interface/GraphicsDefs.h"

// The header spells this default as a plain number; the build stops here if it ever differs from
// the platform's constant.
static_assert(SettingsKeys::kDefaultRawVideoFormat == B_RGB16);

void SettingsKeys::ApplyDefaults(Settings* settings)
{
    if (settings == nullptr)
        return;
    settings->DefaultBool(kCaptureOn, true);
    settings->DefaultString(kRingBufferFilename, "velmora.ring");
    settings->DefaultInt32(kRingBufferFrameCount, 900);
    // As a Skipper pattern this drops frames 0, 3 and 6 of every 7 and passes the other four.
    // Frame 7 starts over at the first '-', so frames 6 and 7 are dropped in a row.
    settings->DefaultString(kDVFrameDropPattern, "-**-**-");
    settings->DefaultInt32(kRawVideoWidth, kDefaultRawVideoWidth);
    settings->DefaultInt32(kRawVideoHeight, kDefaultRawVideoHeight);
    settings->DefaultInt32(kRawVideoFormat, kDefaultRawVideoFormat);
    settings->DefaultFloat(kRawVideoFPS, kDefaultRawVideoFPS);
    settings->DefaultBool(kKillRingOnExit, false);
    settings->DefaultString(kGrabFilenamePrefix, "GRAB");
    settings->DefaultInt32(kGrabSequenceIndex, 0);
    settings->DefaultString(kTranslatorMIME, "image/jpeg");
    settings->DefaultString(kEncoderFamily, "quicktime");
    settings->DefaultString(kEncoderCodec, "pjpeg");
    settings->DefaultInt32(kMainWindowLocX, 28);
    settings->DefaultInt32(kMainWindowLocY, 28);
    settings->DefaultInt32(kVideoPrefsWindowLocX, 28);
    settings->DefaultInt32(kVideoPrefsWindowLocY, 28);
    settings->DefaultString(kVideoInput, "");
}

namespace {

// The format must take key, found, range and fallback in that order. Numbers travel as double,
// which holds any int32 exactly, so one helper serves both integer and float settings. Text beyond
// 255 characters is cut off.
std::string Format(const char* format, const char* key, double found, const char* range,
                   double fallback)
{
    char text[256];
    snprintf(text, sizeof(text), format, key, found, range, fallback);
    return text;
}

}  // namespace

std::vector<std::string> SettingsKeys::RepairValues(Settings* settings)
{
    std::vector<std::string> repaired;
    if (settings == nullptr)
        return repaired;
    // Read from a copy, so that only keys holding a value of their own type are judged.
    BMessage values = settings->Snapshot();
    // A width of 0 gives "Setting RawVideoWidth is 0, not 1 to 16384: using 320."
    const char* const kInteger = "Setting %s is %.0f, not %s: using %.0f.";

    struct Side {
        const char* key;
        int32 fallback;
    } sides[] = {{kRawVideoWidth, kDefaultRawVideoWidth},
                 {kRawVideoHeight, kDefaultRawVideoHeight}};
    for (const Side& side : sides) {
        int32 value;
        if (values.FindInt32(side.key, &value) != B_OK || RawVideoSettings::IsUsableSide(value))
            continue;
        // Replaces the first int32 under the key, the same one the check above looked at.
        settings->SetInt32(side.key, side.fallback);
        std::string range = "1 to " + std::to_string(RawVideoSettings::kMaxSide);
        repaired.push_back(Format(kInteger, side.key, value, range.c_str(), side.fallback));
    }

    int32 space;
    if (values.FindInt32(kRawVideoFormat, &space) == B_OK
        && !RawVideoSettings::IsUsableSpace(space)) {
        settings->SetInt32(kRawVideoFormat, kDefaultRawVideoFormat);
        repaired.push_back(Format("Setting %s is %.0f, not %s: using %.0f (B_RGB16).",
                                  kRawVideoFormat, space, "5 (B_RGB16) or 8 (B_RGB32)",
                                  kDefaultRawVideoFormat));
    }

    float rate;
    if (values.FindFloat(kRawVideoFPS, &rate) == B_OK
        && !RawVideoSettings::IsUsableFieldRate(rate)) {
        settings->SetFloat(kRawVideoFPS, kDefaultRawVideoFPS);
        // The cast to int makes the limit read 1000 instead of 1000.000000.
        std::string range = "a frame rate above 0 and at most "
                            + std::to_string(static_cast<int>(RawVideoSettings::kMaxFieldRate));
        repaired.push_back(Format("Setting %s is %g, not %s: using %.2f.", kRawVideoFPS, rate,
                                  range.c_str(), kDefaultRawVideoFPS));
    }
    return repaired;
}
