/*
 * Keeps an ordered list of items, which may hold submenus and so form a tree. An item points back
 * to its menu while it is in the list, and the methods here change the list and that pointer
 * together. Changes to the list or the enabled state end in ItemChanged, which climbs to the
 * topmost menu and reports them there. Searches by label, command or id go down into submenus.
 */
#include "platform/interface/BMenu.h"

#include <algorithm>
#include <cstring>

#include "platform/app/BMessage.h"
#include "platform/interface/BMenuItem.h"
#include "platform/interface/BSeparatorItem.h"

BMenu::BMenu(const char* name, menu_layout menuLayout)
    : BView(BRect(0, 0, -1, -1), name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW),
      layout(menuLayout)
{
}

BMenu::~BMenu()
{
    // The list is emptied and each back pointer cleared before the delete, so an item's destructor
    // finds no menu to take itself out of.
    std::vector<BMenuItem*> owned;
    owned.swap(items);
    for (BMenuItem* item : owned) {
        item->menu = nullptr;
        delete item;
    }
}

bool BMenu::AddItem(BMenuItem* item)
{
    return AddItem(item, CountItems());
}

bool BMenu::AddItem(BMenuItem* item, int32 index)
{
    // An item can be in one menu at a time. An index equal to the count appends: with three items,
    // 3 is accepted and 4 refused. After a refusal the item still belongs to the caller.
    if (item == nullptr || item->menu != nullptr || index < 0 || index > CountItems())
        return false;
    items.insert(items.begin() + index, item);
    item->menu = this;
    ItemChanged();
    return true;
}

bool BMenu::AddItem(BMenu* submenu)
{
    if (submenu == nullptr)
        return false;
    auto* item = new BMenuItem(submenu);
    if (!AddItem(item)) {
        delete item;
        return false;
    }
    return true;
}

bool BMenu::AddSeparatorItem()
{
    return AddItem(new BSeparatorItem());
}

// The item is not deleted; from here on the caller owns it.
bool BMenu::RemoveItem(BMenuItem* item)
{
    auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end())
        return false;
    items.erase(it);
    item->menu = nullptr;
    ItemChanged();
    return true;
}

BMenuItem* BMenu::RemoveItem(int32 index)
{
    BMenuItem* item = ItemAt(index);
    if (item != nullptr)
        RemoveItem(item);
    return item;
}

BMenuItem* BMenu::ItemAt(int32 index) const
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    return items[index];
}

int32 BMenu::IndexOf(const BMenuItem* item) const
{
    auto it = std::find(items.begin(), items.end(), item);
    return it == items.end() ? -1 : static_cast<int32>(it - items.begin());
}

BMenuItem* BMenu::FindItem(const char* label) const
{
    if (label == nullptr)
        return nullptr;
    // Depth first in list order: an item is tested before its own submenu, and that submenu before
    // the next item. With duplicate labels the first one met wins.
    for (BMenuItem* item : items) {
        if (strcmp(item->Label(), label) == 0)
            return item;
        if (item->Submenu() != nullptr) {
            if (BMenuItem* found = item->Submenu()->FindItem(label))
                return found;
        }
    }
    return nullptr;
}

BMenuItem* BMenu::FindItem(uint32 command) const
{
    for (BMenuItem* item : items) {
        // Items without a message are passed over, so they cannot match a command by accident.
        if (item->Message() != nullptr && item->Command() == command)
            return item;
        if (item->Submenu() != nullptr) {
            if (BMenuItem* found = item->Submenu()->FindItem(command))
                return found;
        }
    }
    return nullptr;
}

// Looks at this menu's own items and not into submenus, unlike the searches above.
BMenuItem* BMenu::FindMarked() const
{
    for (BMenuItem* item : items) {
        if (item->IsMarked())
            return item;
    }
    return nullptr;
}

BMenuItem* BMenu::FindItemById(int32 id) const
{
    for (BMenuItem* item : items) {
        if (item->Id() == id)
            return item;
        if (item->Submenu() != nullptr) {
            if (BMenuItem* found = item->Submenu()->FindItemById(id))
                return found;
        }
    }
    return nullptr;
}

status_t BMenu::SetTargetForItems(BHandler* handler)
{
    status_t result = B_OK;
    for (BMenuItem* item : items) {
        status_t status = item->SetTarget(handler);
        // A failure does not stop the loop; the remaining items still get their target, and the
        // last error is the one returned.
        if (status != B_OK)
            result = status;
    }
    return result;
}

status_t BMenu::SetTargetForItems(BMessenger messenger)
{
    for (BMenuItem* item : items)
        item->SetTarget(messenger);
    return B_OK;
}

void BMenu::SetEnabled(bool enable)
{
    if (enable == enabled)
        return;
    enabled = enable;
    ItemChanged();
}

BMenu* BMenu::Supermenu() const
{
    return superitem != nullptr ? superitem->Menu() : nullptr;
}

BMenu* BMenu::RootMenu()
{
    // A menu without a superitem is its own root, so this never gives null.
    BMenu* root = this;
    while (root->Supermenu() != nullptr)
        root = root->Supermenu();
    return root;
}

void BMenu::ItemChanged()
{
    BMenu* root = RootMenu();
    // The count is raised on the root alone: a change two submenus down leaves the revisions of
    // the menus between untouched.
    root->revision++;
    root->Changed();
}
