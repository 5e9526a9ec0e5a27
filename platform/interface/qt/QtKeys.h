// Turns Qt's keys and modifiers into the platform's, and back for the robot.
#pragma once

#include <string>

#include <QKeyEvent>

#include "platform/support/SupportDefs.h"

class QtKeys {
public:
    static uint32 Modifiers(Qt::KeyboardModifiers modifiers);
    static Qt::KeyboardModifiers QtModifiers(uint32 modifiers);
    // The bytes of a B_KEY_DOWN for the event; empty for keys that give none (a lone Shift).
    static std::string Bytes(const QKeyEvent* event);
    // The Qt key for a platform key byte or a printable character.
    static Qt::Key QtKey(uint32 key);
};
