/*
 * Keeps an item's state and reports label, mark, shortcut and enabled changes through Changed to
 * the menu holding it; an item in no menu just stores them. Invoke copies the message, adds its
 * details, updates a radio menu's mark, then picks a destination. The menu link is read
 * throughout, so most paths check it for null.
 */
#include "platform/interface/BMenuItem.h"

#include <atomic>

#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/interface/BMenu.h"
#include "platform/interface/BWindow.h"
#include "platform/kernel/OS.h"

namespace {

// Atomic, so items built on different threads still get different ids.
std::atomic<int32> nextId{1};

}  // namespace

BMenuItem::BMenuItem(const char* itemLabel, BMessage* message, char key, uint32 modifiers)
    : BInvoker(message, nullptr, nullptr), label(itemLabel != nullptr ? itemLabel : ""),
      shortcut(key), shortcutModifiers(modifiers), id(nextId.fetch_add(1))
{
}

BMenuItem::BMenuItem(BMenu* menuToOpen, BMessage* message)
    : BInvoker(message, nullptr, nullptr), submenu(menuToOpen), id(nextId.fetch_add(1))
{
    if (submenu != nullptr) {
        label = submenu->Name();
        // The back link lets the submenu find its way up to the menu holding this item.
        submenu->superitem = this;
    }
}

BMenuItem::~BMenuItem()
{
    // Leaves the menu first, so that its list does not keep a pointer to a deleted item.
    if (menu != nullptr)
        menu->RemoveItem(this);
    delete submenu;
}

void BMenuItem::SetLabel(const char* newLabel)
{
    label = newLabel != nullptr ? newLabel : "";
    Changed();
}

void BMenuItem::SetEnabled(bool enable)
{
    if (enable == enabled)
        return;
    enabled = enable;
    Changed();
}

bool BMenuItem::IsEnabled() const
{
    if (!enabled)
        return false;
    // An item of a disabled menu cannot be chosen either.
    for (const BMenu* m = menu; m != nullptr; m = m->Supermenu()) {
        if (!m->IsEnabled())
            return false;
    }
    return true;
}

void BMenuItem::SetMarked(bool mark)
{
    if (mark == marked)
        return;
    marked = mark;
    // Only marking clears the others. Those nested calls pass false, so they skip this loop and
    // the recursion ends one level down.
    if (mark && menu != nullptr && menu->IsRadioMode()) {
        for (int32 i = 0; i < menu->CountItems(); i++) {
            if (menu->ItemAt(i) != this)
                menu->ItemAt(i)->SetMarked(false);
        }
    }
    Changed();
}

void BMenuItem::SetShortcut(char key, uint32 modifiers)
{
    shortcut = key;
    shortcutModifiers = modifiers;
    Changed();
}

char BMenuItem::Shortcut(uint32* modifiers) const
{
    if (modifiers != nullptr)
        *modifiers = shortcutModifiers;
    return shortcut;
}

status_t BMenuItem::SetMessage(BMessage* message)
{
    return BInvoker::SetMessage(message);
}

status_t BMenuItem::Invoke(BMessage* message)
{
    BMessage* source = message != nullptr ? message : Message();
    if (source == nullptr)
        return B_BAD_VALUE;
    // Working on a copy keeps the added fields from piling up in the item's own message.
    BMessage copy(*source);
    copy.AddInt64("when", system_time());
    copy.AddPointer("source", this);
    // An item in no menu reports index -1.
    copy.AddInt32("index", menu != nullptr ? menu->IndexOf(this) : -1);
    if (menu != nullptr && menu->IsRadioMode())
        SetMarked(true);  // a radio menu marks what was chosen
    if (!Messenger().IsValid()) {
        BWindow* window = menu != nullptr ? menu->RootMenu()->Window() : nullptr;
        if (window == nullptr)
            return B_BAD_HANDLER;
        return BMessenger(window).SendMessage(&copy, HandlerForReply(), Timeout());
    }
    return BInvoker::Invoke(&copy);
}

void BMenuItem::Changed()
{
    if (menu != nullptr)
        menu->ItemChanged();
}
