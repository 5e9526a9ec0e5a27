#include "window/ScrubView.h"

#include <algorithm>

#include "platform/interface/InterfaceDefs.h"

namespace {

// Each of red, green and blue raised by 25, or set to 255 where it is above 229.
rgb_color Lighter(rgb_color color)
{
    auto raise = [](uint8 c) { return static_cast<uint8>(c > 229 ? 255 : c + 25); };
    return make_color(raise(color.red), raise(color.green), raise(color.blue), color.alpha);
}

}  // namespace

ScrubView::ScrubView(BRect frame, int32 minValue, int32 maxValue, uint32 resizingMode,
                     uint32 flags)
    : BSlider(frame, "Scrub View", "Playback Head", nullptr, minValue, maxValue, B_BLOCK_THUMB,
              resizingMode, flags)
{
}

ScrubView::~ScrubView() = default;

void ScrubView::SetSelection(int32 head, int32 tail)
{
    selectionHead = head;
    selectionTail = tail;
}

int32 ScrubView::InFrame() const
{
    return std::min(selectionHead, selectionTail);
}

int32 ScrubView::OutFrame() const
{
    return std::max(selectionHead, selectionTail);
}

void ScrubView::MouseDown(BPoint where)
{
    BSlider::MouseDown(where);
    if (!IsFocus())
        MakeFocus(true);
}

void ScrubView::KeyDown(const char* bytes, int32 numBytes)
{
    if (numBytes < 1) {
        BSlider::KeyDown(bytes, numBytes);
        return;
    }
    uint32 held = modifiers();
    switch (bytes[0]) {
        case B_LEFT_ARROW:
            if (held & B_CONTROL_KEY)
                SetValue(Value() - 5);
            else if (held & B_OPTION_KEY)
                SetValue(Value() - 29);
            break;
        case B_RIGHT_ARROW:
            if (held & B_CONTROL_KEY)
                SetValue(Value() + 5);
            else if (held & B_OPTION_KEY)
                SetValue(Value() + 29);
            break;
        case '+':
        case '_':
            return;  // these go nowhere, not even to the base slider
        default:
            break;
    }
    BSlider::KeyDown(bytes, numBytes);
}

void ScrubView::DrawBar()
{
    if (selectionHead < 1 || selectionTail < 1) {
        BSlider::DrawBar();
        return;
    }
    BView* view = OffscreenView();
    BRect bar = BarFrame();
    float l = bar.left, t = bar.top, r = bar.right, b = bar.bottom;
    float rightValue = static_cast<float>(ValueForPoint(BPoint(r, t)));
    if (rightValue <= 0) {
        // Without a positive value at the right end there is no scale to place frames by;
        // such a range holds no frame a selection could name.
        BSlider::DrawBar();
        return;
    }
    float scale = (r - l) / rightValue;
    int32 headX = static_cast<int32>(scale * selectionHead);
    int32 tailX = static_cast<int32>(scale * selectionTail);
    // Kept on the bar, so that a selection left beyond a shrunken range stays inside it.
    float s = std::clamp(l + std::min(headX, tailX), l, r);
    float e = std::clamp(l + std::max(headX, tailX), l, r);

    rgb_color barColor = BarColor();
    view->SetHighColor(barColor);
    view->FillRect(BRect(l + 2, t + 2, s - 1, b - 1), B_SOLID_HIGH);
    view->SetHighColor(Lighter(barColor));
    view->FillRect(BRect(s, t + 2, e, b - 1), B_SOLID_HIGH);
    view->SetHighColor(barColor);
    view->FillRect(BRect(e + 1, t + 2, r - 1, b - 1), B_SOLID_HIGH);

    view->SetHighColor(make_color(148, 146, 148, 255));
    view->StrokeLine(BPoint(l, t), BPoint(r, t), B_SOLID_HIGH);
    view->StrokeLine(BPoint(l, t), BPoint(l, b), B_SOLID_HIGH);
    view->SetHighColor(make_color(0, 0, 0, 255));
    view->StrokeLine(BPoint(l + 1, t + 1), BPoint(r, t + 1), B_SOLID_HIGH);
    view->StrokeLine(BPoint(l + 1, t + 1), BPoint(l + 1, b), B_SOLID_HIGH);
    view->SetHighColor(make_color(255, 255, 255, 255));
    view->StrokeLine(BPoint(l + 1, b), BPoint(r, b), B_SOLID_HIGH);
    view->StrokeLine(BPoint(r, t + 1), BPoint(r, b), B_SOLID_HIGH);
}
