/*
 * Turns mouse and key events into invocations: a press sets the value to 1 and starts tracking,
 * and the release ends both and may invoke.
 */
#include "platform/interface/BButton.h"

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
                 uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags)
{
}

BButton::~BButton() = default;

void BButton::MouseDown(BPoint /*where*/)
{
    if (!IsEnabled())
        return;
    SetValue(1);  // pressed
    SetTracking(true);
}

void BButton::MouseUp(BPoint where)
{
    if (!IsTracking())
        return;
    SetTracking(false);
    // Reset before Invoke, so the message sent carries a "be:value" of 0. A release outside the
    // bounds just lets the button up.
    SetValue(0);
    if (IsEnabled() && Bounds().Contains(where))
        Invoke();
}

void BButton::KeyDown(const char* bytes, int32 numBytes)
{
    if (numBytes == 1 && (bytes[0] == B_ENTER || bytes[0] == B_SPACE) && IsEnabled()) {
        Invoke();
        return;
    }
    BControl::KeyDown(bytes, numBytes);
}

void BButton::MakeDefault(bool makeDefault)
{
    if (makeDefault == isDefault)
        return;
    isDefault = makeDefault;
    Changed();
}
