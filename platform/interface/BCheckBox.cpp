#include "platform/interface/BCheckBox.h"

namespace {

constexpr float kBoxSide = 12;
constexpr float kLabelGap = 6;
constexpr rgb_color kEdge = {80, 80, 80, 255};
constexpr rgb_color kFace = {255, 255, 255, 255};
constexpr rgb_color kMark = {0, 0, 0, 255};
constexpr rgb_color kDisabled = {140, 140, 140, 255};
constexpr rgb_color kFocusBlue = {0, 0, 229, 255};

}  // namespace

BCheckBox::BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
                     uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags)
{
    SetViewColor(kPanelBackground);
}

BCheckBox::~BCheckBox() = default;

void BCheckBox::AttachedToWindow()
{
    BControl::AttachedToWindow();
    if (Parent() != nullptr)
        SetViewColor(Parent()->ViewColor());
}

BRect BCheckBox::BoxFrame() const
{
    float top = (Bounds().Height() - kBoxSide) / 2;
    if (top < 0)
        top = 0;
    return BRect(1, top, 1 + kBoxSide, top + kBoxSide);
}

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
    if (IsFocus()) {
        SetHighColor(kFocusBlue);
        StrokeRect(box.InsetByCopy(-2, -2));
    }
    SetHighColor(IsEnabled() ? kMark : kDisabled);
    SetFontSize(11);
    BRect text = Bounds();
    text.left = box.right + kLabelGap;
    DrawString(Label(), text, B_ALIGN_LEFT);
}

void BCheckBox::MouseDown(BPoint /*where*/)
{
    if (IsEnabled())
        SetTracking(true);
}

void BCheckBox::MouseUp(BPoint where)
{
    if (!IsTracking())
        return;
    SetTracking(false);
    if (IsEnabled() && Bounds().Contains(where))
        Toggle();
}

void BCheckBox::KeyDown(const char* bytes, int32 numBytes)
{
    if (numBytes == 1 && bytes[0] == B_SPACE && IsEnabled()) {
        Toggle();
        return;
    }
    BControl::KeyDown(bytes, numBytes);
}

void BCheckBox::Toggle()
{
    SetValue(Value() != 0 ? 0 : 1);
    Invoke();
}
