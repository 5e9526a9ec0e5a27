/*
 * Holds a tab's label and view and reports label, view and enabled changes to the owning tab view
 * through TabChanged.
 */
#include "platform/interface/BTab.h"

#include "platform/interface/BTabView.h"
#include "platform/interface/BView.h"

BTab::BTab(BView* tabView) : view(tabView) {}

BTab::~BTab()
{
    if (view != nullptr) {
        // Detached while still whole, so an override of DetachedFromWindow runs; inside ~BView
        // only the base hook would.
        view->RemoveSelf();
        delete view;
    }
}

const char* BTab::Label() const
{
    if (label.empty() && view != nullptr)
        return view->Name();
    return label.c_str();
}

void BTab::SetLabel(const char* newLabel)
{
    label = newLabel != nullptr ? newLabel : "";
    if (owner != nullptr)
        owner->TabChanged();
}

void BTab::SetView(BView* newView)
{
    if (newView == view)
        return;
    if (view != nullptr) {
        view->RemoveSelf();
        delete view;
    }
    view = newView;
    if (owner != nullptr)
        owner->TabChanged();
}

bool BTab::IsSelected() const
{
    // With no selection (-1) TabAt gives null, so the answer is false.
    return owner != nullptr && owner->TabAt(owner->Selection()) == this;
}

void BTab::SetEnabled(bool enable)
{
    enabled = enable;
    if (owner != nullptr)
        owner->TabChanged();
}
