// A line between groups of menu items; it cannot be chosen.
#pragma once

#include "platform/interface/BMenuItem.h"

class BSeparatorItem : public BMenuItem {
public:
    BSeparatorItem();
    ~BSeparatorItem() override;

    bool IsSeparator() const override { return true; }
    void SetEnabled(bool enabled) override;
};
