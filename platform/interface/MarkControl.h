// What a check box and a radio button share: a mark beside a label, the panel's colour taken
// from the parent, and a click inside the control or space while it has the focus working
// it. Each draws its own mark and says what working it does.
#pragma once

#include "platform/interface/BControl.h"

class MarkControl : public BControl {
public:
    MarkControl(BRect frame, const char* name, const char* label, BMessage* message,
                uint32 resizingMode, uint32 flags);
    ~MarkControl() override;

    void AttachedToWindow() override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void KeyDown(const char* bytes, int32 numBytes) override;

    // Where the mark lies, in the control's bounds.
    BRect MarkFrame() const;

protected:
    static constexpr rgb_color kEdge = {80, 80, 80, 255};
    static constexpr rgb_color kFace = {255, 255, 255, 255};
    static constexpr rgb_color kMark = {0, 0, 0, 255};
    static constexpr rgb_color kDisabled = {140, 140, 140, 255};

    // The focus ring around the mark and the label beside it, after the mark is drawn.
    void DrawFocusAndLabel(BRect mark);
    // A click or space worked the control.
    virtual void Worked() = 0;
};
