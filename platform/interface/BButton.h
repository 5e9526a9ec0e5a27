// A push button: a click inside it, or Enter or space while it has the focus, invokes it.
#pragma once

#include "platform/interface/BControl.h"

class BButton : public BControl {
public:
    BButton(BRect frame, const char* name, const char* label, BMessage* message,
            uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
            uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BButton() override;

    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void KeyDown(const char* bytes, int32 numBytes) override;

    virtual void MakeDefault(bool isDefault);
    bool IsDefault() const { return isDefault; }

private:
    bool isDefault = false;
};
