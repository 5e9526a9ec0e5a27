// A horizontal slider: a bar with a thumb, a label above, hash marks and limit labels. It
// draws itself through an offscreen view: DrawSlider clears that view, calls DrawBar,
// DrawHashMarks, DrawThumb, DrawFocusMark and DrawText into it, then takes what they drew.
// Clicking or dragging moves the value and sends the modification message on every change;
// releasing sends the control's message. Arrow keys move by the key increment and invoke.
#pragma once

#include <memory>
#include <string>

#include "platform/interface/BControl.h"

enum hash_mark_location {
    B_HASH_MARKS_NONE = 0,
    B_HASH_MARKS_TOP = 1,
    B_HASH_MARKS_LEFT = 1,
    B_HASH_MARKS_BOTTOM = 2,
    B_HASH_MARKS_RIGHT = 2,
    B_HASH_MARKS_BOTH = 3,
};

enum thumb_style { B_BLOCK_THUMB, B_TRIANGLE_THUMB };

class BSlider : public BControl {
public:
    BSlider(BRect frame, const char* name, const char* label, BMessage* message,
            int32 minValue, int32 maxValue, thumb_style thumbType = B_BLOCK_THUMB,
            uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
            uint32 flags = B_NAVIGABLE | B_WILL_DRAW | B_FRAME_EVENTS);
    ~BSlider() override;

    // Takes the height its parts need; the width stays.
    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void KeyDown(const char* bytes, int32 numBytes) override;

    // Kept within the limits.
    void SetValue(int32 value) override;
    virtual int32 ValueForPoint(BPoint point) const;
    // 0.0 at the minimum, 1.0 at the maximum.
    virtual void SetPosition(float position);
    float Position() const;

    // The slider owns message.
    virtual void SetModificationMessage(BMessage* message);
    BMessage* ModificationMessage() const { return modificationMessage.get(); }
    // The platform polls the mouse this often while dragging (5000 to 1000000 microseconds);
    // here the display server reports every move, so it is kept and reported only.
    virtual void SetSnoozeAmount(int32 microseconds);
    int32 SnoozeAmount() const { return snoozeAmount; }
    virtual void SetKeyIncrementValue(int32 increment);
    int32 KeyIncrementValue() const { return keyIncrement; }
    virtual void SetHashMarkCount(int32 count);
    int32 HashMarkCount() const { return hashMarkCount; }
    virtual void SetHashMarks(hash_mark_location where);
    hash_mark_location HashMarks() const { return hashMarks; }
    virtual void SetStyle(thumb_style style);
    thumb_style Style() const { return style; }
    virtual void SetBarColor(rgb_color color);
    rgb_color BarColor() const { return barColor; }
    virtual void UseFillColor(bool useFill, const rgb_color* color = nullptr);
    bool FillColor(rgb_color* color) const;
    virtual void SetLimitLabels(const char* minLabel, const char* maxLabel);
    const char* MinLimitLabel() const { return minLimitLabel.c_str(); }
    const char* MaxLimitLabel() const { return maxLimitLabel.c_str(); }
    virtual void SetLimits(int32 minValue, int32 maxValue);
    void GetLimits(int32* minValue, int32* maxValue) const;

    // Where the parts lie, in the slider's bounds.
    virtual BRect BarFrame() const;
    virtual BRect HashMarksFrame() const;
    virtual BRect ThumbFrame() const;
    BView* OffscreenView() const { return offscreen.get(); }

    virtual void DrawSlider();
    virtual void DrawBar();
    virtual void DrawHashMarks();
    virtual void DrawThumb();
    virtual void DrawFocusMark();
    virtual void DrawText();
    // A text shown at the top right, such as the value; none by default.
    virtual const char* UpdateText() const { return nullptr; }

    virtual void GetPreferredSize(float* width, float* height);

private:
    float LabelHeight() const;
    float BarTop() const;
    float BelowBar() const;
    float ThumbX() const;
    void MoveToPoint(BPoint where);

    int32 minValue;
    int32 maxValue;
    thumb_style style;
    std::unique_ptr<BMessage> modificationMessage;
    int32 snoozeAmount = 20000;
    int32 keyIncrement = 1;
    int32 hashMarkCount = 0;
    hash_mark_location hashMarks = B_HASH_MARKS_NONE;
    rgb_color barColor;
    rgb_color fillColor;
    bool useFillColor = false;
    std::string minLimitLabel;
    std::string maxLimitLabel;
    std::unique_ptr<BView> offscreen;
};
