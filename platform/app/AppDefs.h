// Message codes of the platform.
#pragma once

#include "platform/support/SupportDefs.h"

// Command codes carried in a message's what, written as four-character constants; all but
// B_SIMPLE_DATA start with an underscore, and no two may share a value, because receivers tell
// messages apart by that number.
enum : uint32 {
    B_ABOUT_REQUESTED = '_ABR',
    B_QUIT_REQUESTED = '_QRQ',
    B_READY_TO_RUN = '_RTR',
    B_KEY_DOWN = '_KYD',
    B_KEY_UP = '_KYU',
    B_MOUSE_DOWN = '_MDN',
    B_MOUSE_UP = '_MUP',
    B_MOUSE_MOVED = '_MMV',
    B_MESSAGE_NOT_UNDERSTOOD = '_MNU',
    B_NO_REPLY = '_NRP',
    B_REPLY = '_RPL',
    B_CANCEL = '_CNC',
    B_PULSE = '_PUL',
    B_VALUE_CHANGED = '_VCH',
    B_CONTROL_INVOKED = '_CIV',
    B_CONTROL_MODIFIED = '_CMD',
    B_WINDOW_ACTIVATED = '_ACT',
    B_WINDOW_MOVED = '_WMV',
    B_WINDOW_RESIZED = '_WRS',
    B_SIMPLE_DATA = 'DATA',
};
