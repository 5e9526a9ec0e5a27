// One choice of a set: the radio buttons that share a parent view. A click inside it, or space
// while it has the focus, turns it on, turns the others of its set off and invokes it; a
// button already on is not invoked again.
#pragma once

#include "platform/interface/MarkControl.h"

class BRadioButton : public MarkControl {
public:
    BRadioButton(BRect frame, const char* name, const char* label, BMessage* message,
                 uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
                 uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BRadioButton() override;

    void Draw(BRect updateRect) override;

    // On turns the others of the set off.
    void SetValue(int32 value) override;

    // Where the mark lies, in the control's bounds.
    BRect DotFrame() const { return MarkFrame(); }

private:
    void Worked() override;
};
