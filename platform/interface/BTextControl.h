// A labelled one-line text field: a label and an inner BTextView. Enter in the text view sends
// the control's message; a disabled control's text cannot be edited or focused.
#pragma once

#include "platform/interface/BControl.h"

class BTextView;

class BTextControl : public BControl {
public:
    BTextControl(BRect frame, const char* name, const char* label, const char* initialText,
                 BMessage* message, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
                 uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BTextControl() override;

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    // The focus goes to the text view.
    void MakeFocus(bool focus = true) override;
    void SetEnabled(bool enabled) override;
    void SetLabel(const char* label) override;

    virtual void SetText(const char* text);
    const char* Text() const;
    BTextView* TextView() const { return textView; }
    virtual void SetDivider(float position);
    float Divider() const { return divider; }

private:
    BTextView* textView;  // a child, owned through the view tree
    float divider;
};
