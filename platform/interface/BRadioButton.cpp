/*
 * Draws a radio button as layered diamonds and keeps at most one of its set on when a button is
 * turned on. Worked goes through SetValue, which clears the siblings before setting this button,
 * and then invokes.
 */
#include "platform/interface/BRadioButton.h"

namespace {

// A diamond inside box, filled or outlined: the kit has no ellipses.
void Diamond(BView* view, BRect box, bool fill)
{
    BPoint top(box.left + box.Width() / 2, box.top);
    BPoint right(box.right, box.top + box.Height() / 2);
    BPoint bottom(top.x, box.bottom);
    BPoint left(box.left, right.y);
    if (fill) {
        // The two triangles share the vertical line from top to bottom and together cover the
        // diamond.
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
    : MarkControl(frame, name, label, message, resizingMode, flags)
{
}

BRadioButton::~BRadioButton() = default;

void BRadioButton::SetValue(int32 value)
{
    // Any non-zero value is stored as 1.
    int32 on = value != 0 ? 1 : 0;
    // Turning a button off leaves its siblings alone, so a set can have none on.
    if (on != 0 && Parent() != nullptr) {
        for (int32 i = 0; i < Parent()->CountChildren(); i++) {
            auto* other = dynamic_cast<BRadioButton*>(Parent()->ChildAt(i));
            // Children of other kinds fail the cast and are skipped.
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
    // The face goes first, so the outline and the mark stay visible on top of it.
    Diamond(this, dot, true);
    SetHighColor(IsEnabled() ? kEdge : kDisabled);
    Diamond(this, dot, false);
    if (Value() != 0) {
        SetHighColor(IsEnabled() ? kMark : kDisabled);
        Diamond(this, dot.InsetByCopy(3, 3), true);
    }
    DrawFocusAndLabel(dot);
}

void BRadioButton::Worked()
{
    if (Value() != 0)
        return;
    SetValue(1);
    Invoke();
}
