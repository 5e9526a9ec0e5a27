// An item of a menu: a label, a message, a command-key shortcut, a mark and an enabled state,
// or a submenu. Choosing it invokes it; without a target of its own it sends to the window of
// its menu bar.
//
// Ownership: an item owns its message and its submenu; a menu owns its items.
#pragma once

#include <string>

#include "platform/app/BInvoker.h"
#include "platform/support/SupportDefs.h"

class BMenu;

class BMenuItem : public BInvoker {
public:
    BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
    explicit BMenuItem(BMenu* submenu, BMessage* message = nullptr);
    ~BMenuItem() override;

    virtual void SetLabel(const char* label);
    const char* Label() const { return label.c_str(); }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const;
    virtual void SetMarked(bool marked);
    bool IsMarked() const { return marked; }
    virtual void SetShortcut(char shortcut, uint32 modifiers);
    char Shortcut(uint32* modifiers = nullptr) const;
    status_t SetMessage(BMessage* message) override;

    BMenu* Submenu() const { return submenu; }
    BMenu* Menu() const { return menu; }
    virtual bool IsSeparator() const { return false; }

    // Sends a copy of message (or of the item's own) with "when", "source" and "index" added.
    status_t Invoke(BMessage* message = nullptr) override;

    // Unique for the life of the process, so the display server can name the item.
    int32 Id() const { return id; }

protected:
    void Changed();

private:
    friend class BMenu;

    std::string label;
    BMenu* submenu = nullptr;
    BMenu* menu = nullptr;
    char shortcut = 0;
    uint32 shortcutModifiers = 0;
    bool enabled = true;
    bool marked = false;
    int32 id;
};
