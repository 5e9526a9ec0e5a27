// One tab of a BTabView: a label and the view shown while the tab is selected.
//
// Ownership: a tab owns its view; a tab view owns its tabs.
#pragma once

#include <string>

#include "platform/support/SupportDefs.h"

class BTabView;
class BView;

class BTab {
public:
    explicit BTab(BView* view = nullptr);
    virtual ~BTab();

    BTab(const BTab&) = delete;
    BTab& operator=(const BTab&) = delete;

    // Without a label of its own a tab shows its view's name.
    const char* Label() const;
    virtual void SetLabel(const char* label);
    BView* View() const { return view; }
    // Deletes the view it had.
    virtual void SetView(BView* view);
    bool IsSelected() const;
    bool IsEnabled() const { return enabled; }
    virtual void SetEnabled(bool enabled);

private:
    friend class BTabView;

    std::string label;
    BView* view;
    BTabView* owner = nullptr;
    bool enabled = true;
};
