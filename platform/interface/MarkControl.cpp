/*
 * Turns presses, releases and the space key into one call of Worked(), which each subclass
 * defines. A subclass draws its mark in MarkFrame() and then passes that same rectangle to
 * DrawFocusAndLabel().
 */
#include "platform/interface/MarkControl.h"

#include "platform/interface/InterfaceDefs.h"

namespace {

constexpr float kMarkSide = 12;
constexpr float kLabelGap = 6;
constexpr rgb_color kFocusBlue = {0, 0, 229, 255};

}  // namespace

MarkControl::MarkControl(BRect frame, const char* name, const char* label, BMessage* message,
                         uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags)
{
    SetViewColor(kPanelBackground);
}

MarkControl::~MarkControl() = default;

void MarkControl::AttachedToWindow()
{
    BControl::AttachedToWindow();
    if (Parent() != nullptr)
        SetViewColor(Parent()->ViewColor());
}

BRect MarkControl::MarkFrame() const
{
    // Centres the mark vertically: a height of 20 gives top 4 and bottom 16. A control lower than
    // 12 keeps the top at 0.
    float top = (Bounds().Height() - kMarkSide) / 2;
    if (top < 0)
        top = 0;
    return BRect(1, top, 1 + kMarkSide, top + kMarkSide);
}

void MarkControl::DrawFocusAndLabel(BRect mark)
{
    if (IsFocus()) {
        SetHighColor(kFocusBlue);
        StrokeRect(mark.InsetByCopy(-2, -2));
    }
    SetHighColor(IsEnabled() ? kMark : kDisabled);
    SetFontSize(11);
    BRect text = Bounds();
    text.left = mark.right + kLabelGap;
    DrawString(Label(), text, B_ALIGN_LEFT);
}

void MarkControl::MouseDown(BPoint /*where*/)
{
    if (IsEnabled())
        SetTracking(true);
}

void MarkControl::MouseUp(BPoint where)
{
    // Without tracking, a release is ignored, so it cannot work a control that was disabled at the
    // press.
    if (!IsTracking())
        return;
    SetTracking(false);
    // Tested again, since the control may have been disabled while the button was held.
    if (IsEnabled() && Bounds().Contains(where))
        Worked();
}

void MarkControl::KeyDown(const char* bytes, int32 numBytes)
{
    if (numBytes == 1 && bytes[0] == B_SPACE && IsEnabled()) {
        Worked();
        return;
    }
    BControl::KeyDown(bytes, numBytes);
}
