// The application's message codes that other folders send to it.
#pragma once

#include "platform/support/SupportDefs.h"

enum : uint32 {
    msg_video_prefs = 'vdeo',
    msg_video_prefs_closed = 'ctlw',
    msg_start_video_input = 'strt',
    msg_stop_video_input = 'stop',
    msg_niam = 'niam',
};
