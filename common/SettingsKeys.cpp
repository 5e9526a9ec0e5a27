#include "common/SettingsKeys.h"

#include "common/Settings.h"
#include "platform/interface/GraphicsDefs.h"

void SettingsKeys::ApplyDefaults(Settings* settings)
{
    if (settings == nullptr)
        return;
    settings->DefaultBool(kCaptureOn, true);
    settings->DefaultString(kRingBufferFilename, "velmora.ring");
    settings->DefaultInt32(kRingBufferFrameCount, 900);
    settings->DefaultString(kDVFrameDropPattern, "-**-**-");
    settings->DefaultInt32(kRawVideoWidth, 320);
    settings->DefaultInt32(kRawVideoHeight, 240);
    settings->DefaultInt32(kRawVideoFormat, B_RGB16);
    settings->DefaultFloat(kRawVideoFPS, 29.97f);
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
