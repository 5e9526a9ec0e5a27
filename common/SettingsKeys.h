// The keys of the settings store: every name, type and default stated here once. A store
// built from nothing by ApplyDefaults holds the keys in this order.
#pragma once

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

    // Gives every key that holds no value of its type its default, in the order above.
    static void ApplyDefaults(Settings* settings);

    SettingsKeys() = delete;
};
