/*
 * Draws a box with a two-stroke tick and flips its value when worked; the colours show whether it
 * is enabled.
 */
#include "platform/interface/BCheckBox.h"

BCheckBox::BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
                     uint32 resizingMode, uint32 flags)
    : MarkControl(frame, name, label, message, resizingMode, flags)
{
}

BCheckBox::~BCheckBox() = default;

void BCheckBox::Draw(BRect /*updateRect*/)
{
    BRect box = BoxFrame();
    SetHighColor(kFace);
    FillRect(box);
    SetHighColor(IsEnabled() ? kEdge : kDisabled);
    StrokeRect(box);
    if (Value() != 0) {
        SetHighColor(IsEnabled() ? kMark : kDisabled);
        StrokeLine(BPoint(box.left + 3, box.top + 6), BPoint(box.left + 5, box.bottom - 3));
        StrokeLine(BPoint(box.left + 5, box.bottom - 3), BPoint(box.right - 3, box.top + 3));
    }
    DrawFocusAndLabel(box);
}

void BCheckBox::Worked()
{
    // The value turns over before the message goes out, so switching on an empty box sends a
    // "be:value" of 1.
    SetValue(Value() != 0 ? 0 : 1);
    Invoke();
}
