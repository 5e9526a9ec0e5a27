// The row of menus at the top of a window. With resize-to-fit it takes the width of its
// parent and the height of one line of items when it is added to a window.
#pragma once

#include "platform/interface/BMenu.h"

class BMenuBar : public BMenu {
public:
    // The height of a menu bar that fits its items (bottom - top).
    static constexpr float kFittingHeight = 19;

    BMenuBar(BRect frame, const char* name,
             uint32 resizingMode = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
             menu_layout layout = B_ITEMS_IN_ROW, bool resizeToFit = true);
    ~BMenuBar() override;

    void AttachedToWindow() override;

private:
    bool resizeToFit;
};
