// A box with a label beside it, on (value 1) or off (0). A click inside it, or space while it
// has the focus, turns it over and invokes it.
#pragma once

#include "platform/interface/MarkControl.h"

class BCheckBox : public MarkControl {
public:
    BCheckBox(BRect frame, const char* name, const char* label, BMessage* message,
              uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
              uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BCheckBox() override;

    void Draw(BRect updateRect) override;

    // Where the box lies, in the control's bounds.
    BRect BoxFrame() const { return MarkFrame(); }

private:
    void Worked() override;
};
