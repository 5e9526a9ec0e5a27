/*
 * Places the bar at its given frame; on attachment to a window, a fitting bar is stretched to its
 * parent's right edge.
 */
#include "platform/interface/BMenuBar.h"

BMenuBar::BMenuBar(BRect frame, const char* name, uint32 resizingMode, menu_layout layout,
                   bool fit)
    : BMenu(name, layout), resizeToFit(fit)
{
    MoveTo(frame.LeftTop());
    ResizeTo(frame.Width(), frame.Height());
    SetResizingMode(resizingMode);
    SetViewColor(kPanelBackground);
}

BMenuBar::~BMenuBar() = default;

void BMenuBar::AttachedToWindow()
{
    BMenu::AttachedToWindow();
    if (!resizeToFit || Parent() == nullptr)
        return;
    // With a parent right edge of 399 and a left of 10, the width is 389, so the bar ends at 399.
    ResizeTo(Parent()->Bounds().right - Frame().left, kFittingHeight);
}
