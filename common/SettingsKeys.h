// The keys of the settings store: every name, type and default stated here once. A store
// built from nothing by ApplyDefaults holds the keys in this order.
#pragma once

#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

class Settings;

class SettingsKeys {
public:
    static constexpr const char* kCaptureOn = "CaptureOn";                        // bool
    static constexpr const char* kRingBufferFilename = "RingBufferFilename";      // string
    static constexpr const char* kRingBufferFrameCount = "RingBufferFrameCount";  // int32
    static constexpr const char* kDVFrameDropPattern = "DVFrameDropPattern";      // string
    static constexpr const char* kRawVideoWidth = "RawVideoWidth";                // int32
    static constexpr const char* kRawVideoHeight = "RawVideoHeight";              // int32
    static constexpr const char* kRawVideoFormat = "RawVideoFormat";  // int32, a colour space
    static constexpr const char* kRawVideoFPS = "RawVideoFPS";        // float
    static constexpr const char* kKillRingOnExit = "KillRingOnExit";  // bool
    static constexpr const char* kGrabFilenamePrefix = "GrabFilenamePrefix";  // string
    static constexpr const char* kGrabSequenceIndex = "GrabSequenceIndex";    // int32
    static constexpr const char* kTranslatorMIME = "TranslatorMIME";          // string
    static constexpr const char* kEncoderFamily = "EncoderFamily";            // string
    static constexpr const char* kEncoderCodec = "EncoderCodec";              // string
    static constexpr const char* kMainWindowLocX = "MainWindowLocX";          // int32
    static constexpr const char* kMainWindowLocY = "MainWindowLocY";          // int32
    static constexpr const char* kVideoPrefsWindowLocX = "VideoPrefsWindowLocX";  // int32
    static constexpr const char* kVideoPrefsWindowLocY = "VideoPrefsWindowLocY";  // int32
    // string, a MEDIA_VIDEO_INPUT form: the input last asked for, used when the environment
    // names none; empty for the built-in choice.
    static constexpr const char* kVideoInput = "VideoInput";

    // The defaults of the keys whose values are checked when read.
    static constexpr int32 kDefaultRawVideoWidth = 320;
    static constexpr int32 kDefaultRawVideoHeight = 240;
    static constexpr int32 kDefaultRawVideoFormat = 0x0005;  // B_RGB16
    static constexpr float kDefaultRawVideoFPS = 29.97f;

    // Gives every key that holds no value of its type its default, in the order above.
    static void ApplyDefaults(Settings* settings);
    // Puts the default back into every key whose value the program cannot use, so that a bad
    // file neither fails this start nor, saved back, the next one. Gives one text per key put
    // back, naming the key, the value found and the default used. A key holding another type
    // is left alone: nothing reads it, and it is kept as it was found.
    static std::vector<std::string> RepairValues(Settings* settings);

    SettingsKeys() = delete;
};
