#include "platform/interface/BRadioButton.h"

namespace {

constexpr float kDotSide = 12;
constexpr float kLabelGap = 6;
constexpr rgb_color kEdge = {80, 80, 80, 255};
constexpr rgb_color kFace = {255, 255, 255, 255};
constexpr rgb_color kMark = {0, 0, 0, 255};
constexpr rgb_color kDisabled = {140, 140, 140, 255};
constexpr rgb_color kFocusBlue = {0, 0, 229, 255};

// A diamond inside box, filled or outlined: the kit has no ellipses.
void Diamond(BView* view, BRect box, bool fill)
{
    BPoint top(box.left + box.Width() / 2, box.top);
    BPoint right(box.right, box.top + box.Height() / 2);
    BPoint bottom(top.x, box.bottom);
    BPoint left(box.left, right.y);
    if (fill) {
        view->FillTriangle(top, right, bottom);
        view->FillTriangle(top, bottom, left);
        return;
    }
    view->StrokeLine(top, right);
    view->StrokeLine(right, bottom);
    view->StrokeLine(bottom, left);
    view->StrokeLine(left, top);
}

}  // namespace

BRadioButton::BRadioButton(BRect frame, const char* name, const char* label, BMessage* message,
                           uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags)
{
    SetViewColor(kPanelBackground);
}

BRadioButton::~BRadioButton() = default;

void BRadioButton::AttachedToWindow()
{
    BControl::AttachedToWindow();
    if (Parent() != nullptr)
        SetViewColor(Parent()->ViewColor());
}

BRect BRadioButton::DotFrame() const
{
    float top = (Bounds().Height() - kDotSide) / 2;
    if (top < 0)
        top = 0;
    return BRect(1, top, 1 + kDotSide, top + kDotSide);
}

void BRadioButton::SetValue(int32 value)
{
    int32 on = value != 0 ? 1 : 0;
    if (on != 0 && Parent() != nullptr) {
        for (int32 i = 0; i < Parent()->CountChildren(); i++) {
            auto* other = dynamic_cast<BRadioButton*>(Parent()->ChildAt(i));
            if (other != nullptr && other != this)
                other->BControl::SetValue(0);
        }
    }
    BControl::SetValue(on);
}

void BRadioButton::Draw(BRect /*updateRect*/)
{
    BRect dot = DotFrame();
    SetHighColor(kFace);
    Diamond(this, dot, true);
    SetHighColor(IsEnabled() ? kEdge : kDisabled);
    Diamond(this, dot, false);
    if (Value() != 0) {
        SetHighColor(IsEnabled() ? kMark : kDisabled);
        Diamond(this, dot.InsetByCopy(3, 3), true);
    }
    if (IsFocus()) {
        SetHighColor(kFocusBlue);
        StrokeRect(dot.InsetByCopy(-2, -2));
    }
    SetHighColor(IsEnabled() ? kMark : kDisabled);
    SetFontSize(11);
    BRect text = Bounds();
    text.left = dot.right + kLabelGap;
    DrawString(Label(), text, B_ALIGN_LEFT);
}

void BRadioButton::MouseDown(BPoint /*where*/)
{
    if (IsEnabled())
        SetTracking(true);
}

void BRadioButton::MouseUp(BPoint where)
{
    if (!IsTracking())
        return;
    SetTracking(false);
    if (IsEnabled() && Bounds().Contains(where))
        Choose();
}

void BRadioButton::KeyDown(const char* bytes, int32 numBytes)
{
    if (numBytes == 1 && bytes[0] == B_SPACE && IsEnabled()) {
        Choose();
        return;
    }
    BControl::KeyDown(bytes, numBytes);
}

void BRadioButton::Choose()
{
    if (Value() != 0)
        return;
    SetValue(1);
    Invoke();
}
