#include "common/RawVideoSettings.h"

#include "common/Settings.h"
#include "common/SettingsKeys.h"

RawVideoSettings RawVideoSettings::Read(Settings* settings)
{
    RawVideoSettings raw;
    if (settings == nullptr)
        return raw;
    raw.width = settings->GetInt32(SettingsKeys::kRawVideoWidth);
    raw.height = settings->GetInt32(SettingsKeys::kRawVideoHeight);
    raw.space = static_cast<color_space>(settings->GetInt32(SettingsKeys::kRawVideoFormat));
    raw.fieldRate = settings->GetFloat(SettingsKeys::kRawVideoFPS);
    return raw;
}

bool RawVideoSettings::IsUsable() const
{
    return width > 0 && height > 0;
}
