// The picture the video input is asked for, read from the settings and checked in one place.
#pragma once

#include "platform/interface/GraphicsDefs.h"
#include "platform/support/SupportDefs.h"

class Settings;

struct RawVideoSettings {
    int32 width = 0;
    int32 height = 0;
    color_space space = B_NO_COLOR_SPACE;
    float fieldRate = 0;

    // What the store holds now; zeros for keys it lacks.
    static RawVideoSettings Read(Settings* settings);

    // A positive size: a store never filled in must not turn a format into one of zero lines.
    bool IsUsable() const;
};
