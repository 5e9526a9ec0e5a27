/*
 * Builds the messages that carry input and frame changes to a window, and stores points in them as
 * raw bytes. BWindow::HandleInput and modifiers() read the fields by name, so names and types must
 * stay the same on both sides.
 */
#include "platform/interface/InputMessages.h"

#include <cstring>
#include <string>

#include "platform/kernel/OS.h"

BMessage InputMessages::MouseDown(BPoint where, uint32 modifiers, int32 clicks, int32 buttons)
{
    BMessage message(B_MOUSE_DOWN);
    message.AddInt64("when", system_time());
    AddPoint(&message, "where", where);
    // Stored signed because the field is an int32; modifiers() casts it back, which keeps every
    // bit.
    message.AddInt32("modifiers", static_cast<int32>(modifiers));
    message.AddInt32("buttons", buttons);
    message.AddInt32("clicks", clicks);
    return message;
}

BMessage InputMessages::MouseMoved(BPoint where, uint32 modifiers, int32 buttons)
{
    BMessage message(B_MOUSE_MOVED);
    message.AddInt64("when", system_time());
    AddPoint(&message, "where", where);
    message.AddInt32("modifiers", static_cast<int32>(modifiers));
    message.AddInt32("buttons", buttons);
    return message;
}

BMessage InputMessages::MouseUp(BPoint where, uint32 modifiers)
{
    BMessage message(B_MOUSE_UP);
    message.AddInt64("when", system_time());
    AddPoint(&message, "where", where);
    message.AddInt32("modifiers", static_cast<int32>(modifiers));
    return message;
}

// A null string is treated as empty: raw_char is 0, there are no "byte" entries, and
// HandleShortcut ignores the key.
BMessage InputMessages::KeyDown(const char* bytes, uint32 modifiers, int32 key)
{
    std::string text = bytes != nullptr ? bytes : "";
    BMessage message(B_KEY_DOWN);
    message.AddInt64("when", system_time());
    message.AddInt32("modifiers", static_cast<int32>(modifiers));
    message.AddInt32("key", key);
    // The cast keeps bytes above 127 positive. For the UTF-8 bytes C3 A9, raw_char is 195, "byte"
    // gets two entries and "bytes" holds both together.
    message.AddInt32("raw_char", text.empty() ? 0 : static_cast<uint8>(text[0]));
    for (char byte : text)
        message.AddInt8("byte", static_cast<int8>(byte));
    message.AddString("bytes", text.c_str());
    return message;
}

BMessage InputMessages::WindowResized(float width, float height)
{
    BMessage message(B_WINDOW_RESIZED);
    message.AddFloat("width", width);
    message.AddFloat("height", height);
    return message;
}

// Here "where" is the window's new left top corner, which HandleInput passes to MoveTo.
BMessage InputMessages::WindowMoved(BPoint where)
{
    BMessage message(B_WINDOW_MOVED);
    AddPoint(&message, "where", where);
    return message;
}

BMessage InputMessages::MenuItemChosen(int32 itemId)
{
    BMessage message(B_MENU_ITEM_CHOSEN);
    message.AddInt32("be:item", itemId);
    return message;
}

BMessage InputMessages::TabChosen(int32 index)
{
    BMessage message(B_TAB_CHOSEN);
    message.AddInt32("index", index);
    return message;
}

// On failure the caller's point keeps its old value, so HandleInput can call this for messages
// without a point.
status_t InputMessages::FindPoint(const BMessage* message, const char* name, BPoint* point)
{
    const void* data = nullptr;
    ssize_t size = 0;
    status_t status = message->FindData(name, B_POINT_TYPE, &data, &size);
    if (status != B_OK)
        return status;
    // Checked before the copy, which reads exactly sizeof(BPoint) bytes.
    if (size != static_cast<ssize_t>(sizeof(BPoint)))
        return B_BAD_DATA;
    memcpy(point, data, sizeof(BPoint));
    return B_OK;
}

status_t InputMessages::AddPoint(BMessage* message, const char* name, BPoint point)
{
    return message->AddData(name, B_POINT_TYPE, &point, sizeof(point));
}
