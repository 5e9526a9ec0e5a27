/*
 * Copies four raw video values out of the settings store and checks them against fixed limits.
 * Read itself checks nothing, so IsUsable has to pass before the result can shape a format.
 */
#include "common/RawVideoSettings.h"

#include <cmath>

#include "common/Settings.h"
#include "common/SettingsKeys.h"

RawVideoSettings RawVideoSettings::Read(Settings* settings)
{
    RawVideoSettings raw;
    if (settings == nullptr)
        return raw;
    raw.width = settings->GetInt32(SettingsKeys::kRawVideoWidth);
    raw.height = settings->GetInt32(SettingsKeys::kRawVideoHeight);
    // The stored number is cast unchecked, so space can hold a value that names no colour space
    // until IsUsableSpace has judged it.
    raw.space = static_cast<color_space>(settings->GetInt32(SettingsKeys::kRawVideoFormat));
    raw.fieldRate = settings->GetFloat(SettingsKeys::kRawVideoFPS);
    return raw;
}

bool RawVideoSettings::IsUsableSide(int32 side)
{
    return side >= 1 && side <= kMaxSide;
}

bool RawVideoSettings::IsUsableSpace(int32 space)
{
    return space == B_RGB16 || space == B_RGB32;
}

bool RawVideoSettings::IsUsableFieldRate(float rate)
{
    return std::isfinite(rate) && rate > 0 && rate <= kMaxFieldRate;
}

bool RawVideoSettings::IsUsable() const
{
    return IsUsableSide(width) && IsUsableSide(height) && IsUsableSpace(space)
           && IsUsableFieldRate(fieldRate);
}
