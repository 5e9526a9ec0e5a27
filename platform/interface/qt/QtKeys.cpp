/*
 * Translates between Qt's key events and the platform's modifier bits and key bytes, in both
 * directions. Modifiers and Bytes serve input on its way to a window; QtModifiers and QtKey go
 * back, for menu shortcuts among others. The functions keep no state. The way back is not exact:
 * several Qt keys share one byte, and Ctrl stands for two platform bits.
 */
#include "platform/interface/qt/QtKeys.h"

#include <cctype>

#include "platform/interface/InterfaceDefs.h"

uint32 QtKeys::Modifiers(Qt::KeyboardModifiers modifiers)
{
    uint32 held = 0;
    if (modifiers & Qt::ShiftModifier)
        held |= B_SHIFT_KEY;
    if (modifiers & Qt::ControlModifier)
        held |= B_CONTROL_KEY | B_COMMAND_KEY;  // shortcuts use Ctrl
    if (modifiers & Qt::AltModifier)
        held |= B_OPTION_KEY;
    if (modifiers & Qt::MetaModifier)
        held |= B_MENU_KEY;
    return held;
}

// Either of the two bits that Ctrl stands for is enough here, so B_COMMAND_KEY alone becomes Ctrl,
// and reading that back with Modifiers gives B_COMMAND_KEY and B_CONTROL_KEY together.
Qt::KeyboardModifiers QtKeys::QtModifiers(uint32 held)
{
    Qt::KeyboardModifiers modifiers;
    if (held & B_SHIFT_KEY)
        modifiers |= Qt::ShiftModifier;
    if (held & (B_CONTROL_KEY | B_COMMAND_KEY))
        modifiers |= Qt::ControlModifier;
    if (held & B_OPTION_KEY)
        modifiers |= Qt::AltModifier;
    if (held & B_MENU_KEY)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

std::string QtKeys::Bytes(const QKeyEvent* event)
{
    switch (event->key()) {
        case Qt::Key_Left: return std::string(1, B_LEFT_ARROW);
        case Qt::Key_Right: return std::string(1, B_RIGHT_ARROW);
        case Qt::Key_Up: return std::string(1, B_UP_ARROW);
        case Qt::Key_Down: return std::string(1, B_DOWN_ARROW);
        case Qt::Key_Home: return std::string(1, B_HOME);
        case Qt::Key_End: return std::string(1, B_END);
        case Qt::Key_PageUp: return std::string(1, B_PAGE_UP);
        case Qt::Key_PageDown: return std::string(1, B_PAGE_DOWN);
        case Qt::Key_Backspace: return std::string(1, B_BACKSPACE);
        case Qt::Key_Delete: return std::string(1, static_cast<char>(B_DELETE));
        case Qt::Key_Insert: return std::string(1, B_INSERT);
        case Qt::Key_Return:
        case Qt::Key_Enter: return std::string(1, B_ENTER);
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return std::string(1, B_TAB);
        case Qt::Key_Escape: return std::string(1, B_ESCAPE);
        case Qt::Key_Space: return " ";
        default: break;
    }
    // F1 to F35 all give the same byte; which one it was must come from elsewhere, such as the
    // scan code QtWindow sends along.
    if (event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F35)
        return std::string(1, B_FUNCTION_KEY);
    // With Ctrl, Qt gives control characters as text; the platform wants the key itself.
    if ((event->modifiers() & Qt::ControlModifier) && event->key() > 0x20 && event->key() < 0x7f) {
        // Qt's key code for a letter is the capital: Ctrl+C arrives as 0x43 and leaves as 'c'
        // (0x63), while Ctrl+Shift+C stays 'C'.
        char key = static_cast<char>(event->key());
        if (!(event->modifiers() & Qt::ShiftModifier))
            key = static_cast<char>(tolower(static_cast<uint8>(key)));
        return std::string(1, key);
    }
    // The text may be several bytes, as 0xC3 0xA9 for é. The cast matters where char is signed:
    // 0xC3 would be negative, fall below 0x20 and be dropped as a control character.
    QByteArray text = event->text().toUtf8();
    if (text.isEmpty() || static_cast<uint8>(text[0]) < 0x20)
        return std::string();
    return std::string(text.constData(), static_cast<size_t>(text.size()));
}

Qt::Key QtKeys::QtKey(uint32 key)
{
    switch (key) {
        case B_LEFT_ARROW: return Qt::Key_Left;
        case B_RIGHT_ARROW: return Qt::Key_Right;
        case B_UP_ARROW: return Qt::Key_Up;
        case B_DOWN_ARROW: return Qt::Key_Down;
        case B_HOME: return Qt::Key_Home;
        case B_END: return Qt::Key_End;
        case B_PAGE_UP: return Qt::Key_PageUp;
        case B_PAGE_DOWN: return Qt::Key_PageDown;
        case B_BACKSPACE: return Qt::Key_Backspace;
        case B_DELETE: return Qt::Key_Delete;
        case B_ENTER: return Qt::Key_Return;
        case B_TAB: return Qt::Key_Tab;
        case B_ESCAPE: return Qt::Key_Escape;
        case B_SPACE: return Qt::Key_Space;
        default: break;
    }
    // 'c' is 2 past 'a', so it gives Key_A + 2, which is Key_C.
    if (key >= 'a' && key <= 'z')
        return static_cast<Qt::Key>(Qt::Key_A + (key - 'a'));
    return static_cast<Qt::Key>(key);  // Qt's keys for printable ASCII are the characters
}
