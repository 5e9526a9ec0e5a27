/*
 * Maps an integer range onto a horizontal bar and back, and paints the result. The layout is
 * computed afresh from the label, hash marks and thumb style, each helper building on the one
 * above it: LabelHeight, BarTop, BarFrame, BelowBar. Mouse input passes through ValueForPoint and
 * MoveToPoint, keys go straight to SetValue, and both end in Invoke. Drawing and hit testing share
 * BarFrame, so a change to it moves both together.
 */
#include "platform/interface/BSlider.h"

#include <algorithm>
#include <cmath>

#include "platform/app/BMessage.h"

namespace {

// Half a thumb is 5, so at the left end the thumb spans 1 to 11 and stays inside the view.
constexpr float kBarInset = 6;      // room for half a thumb at either end
constexpr float kBarThickness = 8;
constexpr float kLabelLine = 14;
constexpr float kHashLength = 5;
constexpr float kThumbHalf = 5;

constexpr rgb_color kDefaultBar = {130, 150, 180, 255};
constexpr rgb_color kBevelGrey = {148, 146, 148, 255};
constexpr rgb_color kBlack = {0, 0, 0, 255};
constexpr rgb_color kWhite = {255, 255, 255, 255};
constexpr rgb_color kThumbFace = {232, 232, 232, 255};
constexpr rgb_color kThumbEdge = {80, 80, 80, 255};
constexpr rgb_color kHashColor = {110, 110, 110, 255};
constexpr rgb_color kFocusBlue = {0, 0, 229, 255};
constexpr rgb_color kDisabledText = {140, 140, 140, 255};

rgb_color Dimmed(rgb_color color)
{
    // Goes halfway to white in integer steps: 80 becomes 80 + 175 / 2 = 167. Alpha is kept.
    auto dim = [](uint8 c) { return static_cast<uint8>(c + (255 - c) / 2); };
    return make_color(dim(color.red), dim(color.green), dim(color.blue), color.alpha);
}

}  // namespace

BSlider::BSlider(BRect frame, const char* name, const char* label, BMessage* message,
                 int32 minimum, int32 maximum, thumb_style thumbType, uint32 resizingMode,
                 uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags), minValue(minimum),
      maxValue(maximum), style(thumbType), barColor(kDefaultBar), fillColor(kDefaultBar),
      offscreen(std::make_unique<BView>(Bounds(), "offscreen", B_FOLLOW_NONE, 0))
{
    // The limits must be in order before any clamp uses them, since std::clamp needs its low bound
    // not above its high one.
    if (maxValue < minValue)
        std::swap(minValue, maxValue);
    SetValueNoUpdate(minValue);
    SetViewColor(kPanelBackground);
}

BSlider::~BSlider() = default;

void BSlider::AttachedToWindow()
{
    BControl::AttachedToWindow();
    // Takes the parent's colour so that the area around the bar blends in.
    if (Parent() != nullptr)
        SetViewColor(Parent()->ViewColor());
    float width;
    float height;
    // The height is measured here, so labels, hash marks and style set before attachment are
    // counted.
    GetPreferredSize(&width, &height);
    ResizeTo(Bounds().Width(), height);
}

void BSlider::GetPreferredSize(float* width, float* height)
{
    // BelowBar is the last row used above the limit labels, and the 1 turns that row into a count.
    // A plain block slider has BelowBar 14, so 15 pixels; one limit label or two add 14 more.
    float pixels = BelowBar() + 1 + (minLimitLabel.empty() && maxLimitLabel.empty() ? 0 : kLabelLine);
    if (width != nullptr)
        *width = Bounds().Width();
    if (height != nullptr)
        *height = pixels - 1;
}

float BSlider::LabelHeight() const
{
    // The label and the update text share one line, so either of them reserves it.
    return Label()[0] != '\0' || UpdateText() != nullptr ? kLabelLine : 0;
}

float BSlider::BarTop() const
{
    // The 3 leaves room for the block thumb, which rises 3 above the bar. With a label and top
    // hash marks this gives 14 + 6 + 3 = 23.
    return LabelHeight() + ((hashMarks & B_HASH_MARKS_TOP) ? kHashLength + 1 : 0) + 3;
}

// The row just under the lowest of thumb and hash marks, where the focus line falls when the thumb
// reaches lowest. Without label or hash marks the bar ends at 10, so a block thumb gives 14 and a
// triangle 17.
float BSlider::BelowBar() const
{
    float bottom = BarTop() + kBarThickness - 1;
    float thumb = style == B_TRIANGLE_THUMB ? 6 : 3;
    float hashes = (hashMarks & B_HASH_MARKS_BOTTOM) ? kHashLength + 1 : 0;
    return bottom + 1 + std::max(thumb, hashes);
}

BRect BSlider::BarFrame() const
{
    float top = BarTop();
    return BRect(kBarInset, top, Bounds().right - kBarInset, top + kBarThickness - 1);
}

BRect BSlider::HashMarksFrame() const
{
    BRect bar = BarFrame();
    float top = (hashMarks & B_HASH_MARKS_TOP) ? LabelHeight() : bar.top;
    float bottom = (hashMarks & B_HASH_MARKS_BOTTOM) ? bar.bottom + 1 + kHashLength : bar.bottom;
    return BRect(bar.left, top, bar.right, bottom);
}

float BSlider::ThumbX() const
{
    BRect bar = BarFrame();
    // Equal limits would divide by zero below, so the thumb rests at the left end.
    if (maxValue == minValue)
        return bar.left;
    float position = static_cast<float>(Value() - minValue) / static_cast<float>(maxValue - minValue);
    // Rounds to a whole pixel. For a bar from 6 to 106 and limits 0 to 10, value 3 lands on 36.
    return std::floor(bar.left + position * bar.Width() + 0.5f);
}

BRect BSlider::ThumbFrame() const
{
    BRect bar = BarFrame();
    float x = ThumbX();
    // The triangle hangs wholly below the bar, while the block straddles it by 3 on both sides.
    if (style == B_TRIANGLE_THUMB)
        return BRect(x - kThumbHalf, bar.bottom + 1, x + kThumbHalf, bar.bottom + 6);
    return BRect(x - kThumbHalf, bar.top - 3, x + kThumbHalf, bar.bottom + 3);
}

int32 BSlider::ValueForPoint(BPoint point) const
{
    BRect bar = BarFrame();
    // A view too narrow for its insets has no bar to measure against, and dividing by its width
    // must be avoided.
    if (bar.Width() <= 0)
        return minValue;
    // Points beyond either end count as that end, so a drag may leave the bar.
    float position = std::clamp((point.x - bar.left) / bar.Width(), 0.0f, 1.0f);
    // Rounds to the nearest value, working in double so that the span of wide limits does not
    // overflow int32. On a bar from 6 to 106 with limits 0 to 10, x = 38 gives 3.2 and so 3, while
    // x = 43 gives 3.7 and so 4.
    double value = minValue + std::floor(position * (static_cast<double>(maxValue) - minValue) + 0.5);
    return static_cast<int32>(std::clamp(value, static_cast<double>(minValue),
                                         static_cast<double>(maxValue)));
}

void BSlider::SetValue(int32 value)
{
    // The mouse, the keys, SetPosition and SetLimits all come through here, so this clamp holds
    // the value in range for them.
    BControl::SetValue(std::clamp(value, minValue, maxValue));
}

void BSlider::SetPosition(float position)
{
    position = std::clamp(position, 0.0f, 1.0f);
    SetValue(static_cast<int32>(minValue + std::floor(position * (static_cast<double>(maxValue) - minValue) + 0.5)));
}

float BSlider::Position() const
{
    if (maxValue == minValue)
        return 0;
    return static_cast<float>(Value() - minValue) / static_cast<float>(maxValue - minValue);
}

void BSlider::SetModificationMessage(BMessage* message)
{
    // Deletes the message held before. With null, dragging still moves the value but sends nothing
    // until release.
    modificationMessage.reset(message);
}

void BSlider::SetSnoozeAmount(int32 microseconds)
{
    snoozeAmount = std::clamp(microseconds, 5000, 1000000);
}

void BSlider::SetKeyIncrementValue(int32 increment)
{
    keyIncrement = increment;
}

void BSlider::SetHashMarkCount(int32 count)
{
    hashMarkCount = std::max(count, 0);
    Invalidate();
}

void BSlider::SetHashMarks(hash_mark_location where)
{
    hashMarks = where;
    Invalidate();
}

void BSlider::SetStyle(thumb_style newStyle)
{
    style = newStyle;
    Invalidate();
}

void BSlider::SetBarColor(rgb_color color)
{
    barColor = color;
    Invalidate();
}

void BSlider::UseFillColor(bool useFill, const rgb_color* color)
{
    useFillColor = useFill;
    // Null keeps the fill colour set earlier, which starts as the default bar colour.
    if (color != nullptr)
        fillColor = *color;
    Invalidate();
}

bool BSlider::FillColor(rgb_color* color) const
{
    // The caller's colour is left untouched while the fill is off, so the return value has to be
    // checked first.
    if (color != nullptr && useFillColor)
        *color = fillColor;
    return useFillColor;
}

void BSlider::SetLimitLabels(const char* minLabel, const char* maxLabel)
{
    minLimitLabel = minLabel != nullptr ? minLabel : "";
    maxLimitLabel = maxLabel != nullptr ? maxLabel : "";
    Invalidate();
}

void BSlider::SetLimits(int32 minimum, int32 maximum)
{
    if (maximum < minimum)
        std::swap(minimum, maximum);
    minValue = minimum;
    maxValue = maximum;
    // Setting the value again clamps it to the new limits: 80 becomes 50 under 0 to 50.
    SetValue(Value());
    // The thumb's place depends on the limits, so a repaint is needed even when the value stays
    // the same.
    Invalidate();
}

void BSlider::GetLimits(int32* minimum, int32* maximum) const
{
    if (minimum != nullptr)
        *minimum = minValue;
    if (maximum != nullptr)
        *maximum = maxValue;
}

void BSlider::Draw(BRect /*updateRect*/)
{
    DrawSlider();
}

void BSlider::DrawSlider()
{
    // Without this, the drawing of earlier passes would be appended again.
    offscreen->ClearOps();
    // The order matters, as later parts paint over earlier ones: the thumb has to come after the
    // bar.
    DrawBar();
    DrawHashMarks();
    DrawThumb();
    DrawFocusMark();
    DrawText();
    AppendOps(offscreen.get());
}

void BSlider::DrawBar()
{
    BView* view = OffscreenView();
    BRect bar = BarFrame();
    float l = bar.left, t = bar.top, r = bar.right, b = bar.bottom;
    rgb_color color = IsEnabled() ? barColor : Dimmed(barColor);
    view->SetHighColor(color);
    view->FillRect(BRect(l + 2, t + 2, r - 1, b - 1));
    if (useFillColor) {
        view->SetHighColor(IsEnabled() ? fillColor : Dimmed(fillColor));
        // Stops at r - 1, so a thumb at the maximum does not push the fill over the white right
        // edge.
        view->FillRect(BRect(l + 2, t + 2, std::min(ThumbX(), r - 1), b - 1));
    }
    view->SetHighColor(kBevelGrey);
    view->StrokeLine(BPoint(l, t), BPoint(r, t));
    view->StrokeLine(BPoint(l, t), BPoint(l, b));
    view->SetHighColor(kBlack);
    view->StrokeLine(BPoint(l + 1, t + 1), BPoint(r, t + 1));
    view->StrokeLine(BPoint(l + 1, t + 1), BPoint(l + 1, b));
    // White is drawn last and so takes the two corner pixels where it meets the black lines.
    view->SetHighColor(kWhite);
    view->StrokeLine(BPoint(l + 1, b), BPoint(r, b));
    view->StrokeLine(BPoint(r, t + 1), BPoint(r, b));
}

void BSlider::DrawHashMarks()
{
    if (hashMarkCount <= 0 || hashMarks == B_HASH_MARKS_NONE)
        return;
    BView* view = OffscreenView();
    BRect bar = BarFrame();
    view->SetHighColor(IsEnabled() ? kHashColor : Dimmed(kHashColor));
    for (int32 i = 0; i < hashMarkCount; i++) {
        // A single mark sits in the middle, which also avoids dividing by zero. Otherwise the
        // first and last marks fall on the bar's ends: 5 marks on a bar from 6 to 106 stand at 6,
        // 31, 56, 81 and 106.
        float x = hashMarkCount == 1 ? std::floor((bar.left + bar.right) / 2)
                                     : std::floor(bar.left + i * bar.Width() / (hashMarkCount - 1) + 0.5f);
        // The locations are bits, so B_HASH_MARKS_BOTH passes this test and the one below.
        if (hashMarks & B_HASH_MARKS_TOP) {
            float top = LabelHeight();
            // Both ends of a line are drawn, so the length less 1 gives 5 pixels.
            view->StrokeLine(BPoint(x, top), BPoint(x, top + kHashLength - 1));
        }
        if (hashMarks & B_HASH_MARKS_BOTTOM) {
            float top = bar.bottom + 2;
            view->StrokeLine(BPoint(x, top), BPoint(x, top + kHashLength - 1));
        }
    }
}

void BSlider::DrawThumb()
{
    BView* view = OffscreenView();
    BRect thumb = ThumbFrame();
    rgb_color edge = IsEnabled() ? kThumbEdge : Dimmed(kThumbEdge);
    if (style == B_TRIANGLE_THUMB) {
        float x = ThumbX();
        view->SetHighColor(edge);
        // The tip points up at the value, one pixel below the bar.
        view->FillTriangle(BPoint(x, thumb.top), BPoint(thumb.left, thumb.bottom),
                           BPoint(thumb.right, thumb.bottom));
        return;
    }
    view->SetHighColor(kThumbFace);
    // The face stays one pixel in, leaving the border for the edge drawn further down.
    view->FillRect(thumb.InsetByCopy(1, 1));
    view->SetHighColor(kWhite);
    view->StrokeLine(BPoint(thumb.left + 1, thumb.top + 1), BPoint(thumb.right - 1, thumb.top + 1));
    view->StrokeLine(BPoint(thumb.left + 1, thumb.top + 1), BPoint(thumb.left + 1, thumb.bottom - 1));
    view->SetHighColor(edge);
    view->StrokeRect(thumb);
    float x = ThumbX();
    view->StrokeLine(BPoint(x, thumb.top + 3), BPoint(x, thumb.bottom - 3));
}

void BSlider::DrawFocusMark()
{
    if (!IsFocus())
        return;
    BView* view = OffscreenView();
    BRect thumb = ThumbFrame();
    view->SetHighColor(kFocusBlue);
    view->StrokeLine(BPoint(thumb.left, thumb.bottom + 1), BPoint(thumb.right, thumb.bottom + 1));
}

void BSlider::DrawText()
{
    BView* view = OffscreenView();
    BRect bounds = Bounds();
    view->SetHighColor(IsEnabled() ? kBlack : kDisabledText);
    view->SetFontSize(11);
    if (Label()[0] != '\0')
        view->DrawString(Label(), BRect(0, 0, bounds.right, kLabelLine - 1), B_ALIGN_LEFT);
    // Right-aligned on the label's own line, so a long label and a long text can run into each
    // other.
    if (const char* text = UpdateText())
        view->DrawString(text, BRect(0, 0, bounds.right, kLabelLine - 1), B_ALIGN_RIGHT);
    if (minLimitLabel.empty() && maxLimitLabel.empty())
        return;
    view->SetFontSize(10);
    // Starts one row below BelowBar, clear of the focus line; GetPreferredSize counts the same
    // row, so the two must change together.
    float top = BelowBar() + 1;
    BRect line(0, top, bounds.right, top + kLabelLine - 1);
    view->DrawString(minLimitLabel.c_str(), line, B_ALIGN_LEFT);
    view->DrawString(maxLimitLabel.c_str(), line, B_ALIGN_RIGHT);
}

void BSlider::MoveToPoint(BPoint where)
{
    int32 value = ValueForPoint(where);
    // Moves within the same value are dropped, so each modification message stands for a real
    // change.
    if (value == Value())
        return;
    SetValue(value);
    if (modificationMessage != nullptr)
        Invoke(modificationMessage.get());
}

void BSlider::MouseDown(BPoint where)
{
    if (!IsEnabled())
        return;
    // Tracking starts before the value jumps to the pressed point, and lets later moves and the
    // release take effect.
    SetTracking(true);
    MoveToPoint(where);
}

void BSlider::MouseMoved(BPoint where, uint32 /*transit*/, const BMessage* /*dragMessage*/)
{
    if (IsTracking())
        MoveToPoint(where);
}

void BSlider::MouseUp(BPoint where)
{
    // Ignores a release whose press was not taken, such as one made while disabled.
    if (!IsTracking())
        return;
    // The release point is applied before Invoke, so the value is final when the message goes out.
    // That message is sent even if the value did not change.
    MoveToPoint(where);
    SetTracking(false);
    Invoke();
}

void BSlider::KeyDown(const char* bytes, int32 numBytes)
{
    // A disabled slider or an empty key leaves the handling to the base class, as does an unknown
    // key below.
    if (!IsEnabled() || numBytes < 1) {
        BControl::KeyDown(bytes, numBytes);
        return;
    }
    switch (bytes[0]) {
        case B_LEFT_ARROW:
        case B_DOWN_ARROW:
            // SetValue clamps the step: from 98 with increment 5 and a maximum of 100, the right
            // arrow stops at 100. Invoke follows even when the value is already at its limit.
            SetValue(Value() - keyIncrement);
            Invoke();
            break;
        case B_RIGHT_ARROW:
        case B_UP_ARROW:
            SetValue(Value() + keyIncrement);
            Invoke();
            break;
        case B_HOME:
            SetValue(minValue);
            Invoke();
            break;
        case B_END:
            SetValue(maxValue);
            Invoke();
            break;
        default:
            BControl::KeyDown(bytes, numBytes);
            break;
    }
}
