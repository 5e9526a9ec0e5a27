// A list of menu items, shown as a column (a menu) or a row (a menu bar). A menu is a view so
// that a menu bar can sit in a window; a submenu is reached through its superitem and is never
// added to a window itself. Changes to any item anywhere below a menu bar reach its window.
//
// Ownership: a menu owns its items.
#pragma once

#include <vector>

#include "platform/app/BMessenger.h"
#include "platform/interface/BView.h"

class BHandler;
class BMenuItem;

class BMenu : public BView {
public:
    explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
    ~BMenu() override;

    bool AddItem(BMenuItem* item);
    bool AddItem(BMenuItem* item, int32 index);
    // Adds an item that opens the submenu, labelled with its name.
    bool AddItem(BMenu* submenu);
    bool AddSeparatorItem();
    bool RemoveItem(BMenuItem* item);
    BMenuItem* RemoveItem(int32 index);
    int32 CountItems() const { return static_cast<int32>(items.size()); }
    BMenuItem* ItemAt(int32 index) const;
    int32 IndexOf(const BMenuItem* item) const;
    BMenuItem* FindItem(const char* label) const;
    BMenuItem* FindItem(uint32 command) const;
    BMenuItem* FindMarked() const;
    // Searches submenus too.
    BMenuItem* FindItemById(int32 id) const;

    status_t SetTargetForItems(BHandler* handler);
    status_t SetTargetForItems(BMessenger messenger);
    void SetRadioMode(bool radio) { radioMode = radio; }
    bool IsRadioMode() const { return radioMode; }
    void SetLabelFromMarked(bool on) { labelFromMarked = on; }
    bool IsLabelFromMarked() const { return labelFromMarked; }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return enabled; }

    menu_layout Layout() const { return layout; }
    BMenuItem* Superitem() const { return superitem; }
    BMenu* Supermenu() const;
    // The menu at the top of this menu's tree (a menu bar, once the tree is in a window).
    BMenu* RootMenu();
    // Grows by one whenever anything in the tree below changes, so a display server can tell
    // when to rebuild what it shows.
    uint32 Revision() const { return revision; }

private:
    friend class BMenuItem;

    void ItemChanged();

    std::vector<BMenuItem*> items;
    BMenuItem* superitem = nullptr;
    menu_layout layout;
    bool radioMode = false;
    bool labelFromMarked = false;
    bool enabled = true;
    uint32 revision = 0;
};
