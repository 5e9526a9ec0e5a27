/*
 * Builds an unlabelled menu item that stays disabled.
 */
#include "platform/interface/BSeparatorItem.h"

BSeparatorItem::BSeparatorItem() : BMenuItem("", nullptr)
{
    // The override below does nothing, so the base must be called.
    BMenuItem::SetEnabled(false);
}

BSeparatorItem::~BSeparatorItem() = default;

void BSeparatorItem::SetEnabled(bool /*enabled*/) {}
