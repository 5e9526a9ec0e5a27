/*
 * Keeps an ordered list of tabs and the index of the selected one, and puts the tabs' views into
 * one container, where Hide and Show switch them. AddTab, RemoveTab and Select keep the index and
 * the shown view in step, then TabChanged asks for a redraw.
 */
#include "platform/interface/BTabView.h"

#include "platform/interface/BTab.h"

BTabView::BTabView(BRect frame, const char* name, button_width width, uint32 resizingMode,
                   uint32 flags)
    : BView(frame, name, resizingMode, flags), tabWidth(width)
{
    BRect bounds = Bounds();
    container = new BView(BRect(0, tabHeight, bounds.right, bounds.bottom), "view container",
                          B_FOLLOW_ALL, B_WILL_DRAW);
    container->SetViewColor(kPanelBackground);
    AddChild(container);
    SetViewColor(kPanelBackground);
}

BTabView::~BTabView()
{
    for (BTab* tab : tabs) {
        // Cleared first, so the tab's destructor cannot call back into this one. The container
        // still exists here; ~BView deletes it later.
        tab->owner = nullptr;
        delete tab;
    }
}

void BTabView::AddTab(BView* target, BTab* tab)
{
    if (tab == nullptr)
        tab = new BTab(target);
    else if (target != nullptr)
        tab->SetView(target);
    tab->owner = this;
    tabs.push_back(tab);
    if (BView* view = tab->View()) {
        view->MoveTo(0, 0);
        // Views go in hidden; only Select and RemoveTab show one.
        view->Hide();
        container->AddChild(view);
    }
    if (selection < 0)
        Select(0);
    TabChanged();
}

BTab* BTabView::RemoveTab(int32 index)
{
    BTab* tab = TabAt(index);
    if (tab == nullptr)
        return nullptr;
    tabs.erase(tabs.begin() + index);
    tab->owner = nullptr;
    if (tab->View() != nullptr)
        tab->View()->RemoveSelf();
    // Removing tab 0 while 2 is selected gives 1, the same tab as before. Removing the selected
    // last of three also gives 1, its left neighbour.
    if (selection >= CountTabs() || index < selection)
        selection--;
    if (selection < 0 && CountTabs() > 0)
        selection = 0;
    if (BView* view = ViewForTab(selection))
        view->Show();
    TabChanged();
    return tab;
}

BTab* BTabView::TabAt(int32 index) const
{
    if (index < 0 || index >= CountTabs())
        return nullptr;
    return tabs[index];
}

BView* BTabView::ViewForTab(int32 index) const
{
    BTab* tab = TabAt(index);
    return tab != nullptr ? tab->View() : nullptr;
}

void BTabView::Select(int32 index)
{
    BTab* tab = TabAt(index);
    if (tab == nullptr || !tab->IsEnabled())
        return;
    if (BView* old = ViewForTab(selection))
        old->Hide();
    selection = index;
    if (BView* view = tab->View())
        view->Show();
    TabChanged();
}

void BTabView::TabChanged()
{
    Invalidate();
    Changed();
}
