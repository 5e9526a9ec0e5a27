// Tabs along the top and, below them, the view of the selected tab. The tab views live in a
// container view; only the selected one is shown.
//
// Ownership: the tab view owns its tabs (and through them their views).
#pragma once

#include <vector>

#include "platform/interface/BView.h"
#include "platform/interface/DisplayServer.h"

class BTab;

class BTabView : public BView {
public:
    BTabView(BRect frame, const char* name, button_width width = B_WIDTH_AS_USUAL,
             uint32 resizingMode = B_FOLLOW_ALL,
             uint32 flags = B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW | B_NAVIGABLE_JUMP
                            | B_FRAME_EVENTS | B_NAVIGABLE);
    ~BTabView() override;

    // Takes the view and the tab (a new one when null). The first tab added is selected.
    virtual void AddTab(BView* target, BTab* tab = nullptr);
    // Gives the tab back to the caller, its view taken out of the container.
    virtual BTab* RemoveTab(int32 index);
    BTab* TabAt(int32 index) const;
    int32 CountTabs() const { return static_cast<int32>(tabs.size()); }
    BView* ViewForTab(int32 index) const;
    // Out of range or a disabled tab: nothing changes.
    virtual void Select(int32 index);
    int32 Selection() const { return selection; }
    BView* ContainerView() const { return container; }
    float TabHeight() const { return tabHeight; }
    button_width TabWidth() const { return tabWidth; }

private:
    friend class BTab;

    void TabChanged();

    std::vector<BTab*> tabs;
    BView* container;  // a child, owned through the view tree
    int32 selection = -1;
    float tabHeight = 24;
    button_width tabWidth;
};
