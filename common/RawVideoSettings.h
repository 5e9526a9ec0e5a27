// The picture the video input is asked for, read from the settings and checked in one place.
#pragma once

#include "platform/interface/GraphicsDefs.h"
#include "platform/support/SupportDefs.h"

class Settings;

struct RawVideoSettings {
    // What the display, the encoders and the capture node can make of a picture.
    static constexpr int32 kMaxSide = 16384;
    static constexpr float kMaxFieldRate = 1000.0f;

    int32 width = 0;
    int32 height = 0;
    color_space space = B_NO_COLOR_SPACE;
    float fieldRate = 0;

    // What the store holds now; zeros for keys it lacks.
    static RawVideoSettings Read(Settings* settings);

    // 1 to kMaxSide pixels.
    static bool IsUsableSide(int32 side);
    // B_RGB16 or B_RGB32, the two depths the window offers.
    static bool IsUsableSpace(int32 space);
    // A finite rate above 0 and at most kMaxFieldRate.
    static bool IsUsableFieldRate(float rate);

    // Every value usable: a store never filled in, or holding a key of another type, must not
    // turn a format into one of zero lines.
    bool IsUsable() const;
};
