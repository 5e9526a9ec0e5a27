/*
 * Builds the control panel for a parameter web. ViewFor picks the theme and hands over to the
 * virtual MakeViewFor, so a subclass can lay the panel out differently. The default layout makes
 * the pages first, measures them, then fixes the frame and fits the pages to it.
 */
#include "platform/media/BMediaTheme.h"

#include <algorithm>
#include <memory>

#include "platform/interface/BTabView.h"
#include "platform/media/BParameterGroup.h"
#include "platform/media/BParameterWeb.h"
#include "platform/media/ParameterGroupView.h"

namespace {

constexpr float kDefaultWidth = 300;
constexpr float kMinimumHeight = 60;

}  // namespace

BMediaTheme::BMediaTheme(const char* themeName, const char* themeInfo)
    : name(themeName != nullptr ? themeName : ""), info(themeInfo != nullptr ? themeInfo : "")
{
}

BMediaTheme::~BMediaTheme() = default;

BMediaTheme* BMediaTheme::PreferredTheme()
{
    static BMediaTheme* theme = new BMediaTheme("Velmora", "Tabs, sliders, check boxes and radio buttons");
    return theme;
}

BView* BMediaTheme::ViewFor(BParameterWeb* web, const BRect* hintRect, BMediaTheme* usingTheme)
{
    if (web == nullptr)
        return nullptr;
    BMediaTheme* theme = usingTheme != nullptr ? usingTheme : PreferredTheme();
    return theme->MakeViewFor(web, hintRect);
}

BView* BMediaTheme::MakeViewFor(BParameterWeb* web, const BRect* hintRect)
{
    // Takes ownership before anything else, so the web is deleted on return when it has no groups;
    // otherwise the pages share it. The caller must not use or delete it afterwards.
    std::shared_ptr<BParameterWeb> shared(web);
    float width = hintRect != nullptr ? hintRect->Width() : kDefaultWidth;
    if (web->CountGroups() == 0) {
        BRect frame = hintRect != nullptr ? *hintRect : BRect(0, 0, width, kMinimumHeight);
        auto* empty = new BView(frame, "parameters", B_FOLLOW_ALL, B_WILL_DRAW);
        empty->SetViewColor(kPanelBackground);
        return empty;
    }
    auto* tabs = new BTabView(BRect(0, 0, width, kMinimumHeight), "parameters");
    float pageHeight = 0;
    for (int32 i = 0; i < web->CountGroups(); i++) {
        BParameterGroup* group = web->GroupAt(i);
        auto* page = new ParameterGroupView(BRect(0, 0, width, 0), group, shared);
        // Pages start with height 0, so the height read here is the one the page gave itself; the
        // tallest decides.
        pageHeight = std::max(pageHeight, page->Bounds().Height());
        tabs->AddTab(page);
    }
    // Without a hint, a 20 high tab row over a 30 high page gives 50, raised to 60.
    BRect frame = hintRect != nullptr
                      ? *hintRect
                      : BRect(0, 0, width, std::max(kMinimumHeight, tabs->TabHeight() + pageHeight));
    tabs->MoveTo(frame.LeftTop());
    tabs->ResizeTo(frame.Width(), frame.Height());
    for (int32 i = 0; i < tabs->CountTabs(); i++)
        tabs->ViewForTab(i)->ResizeTo(frame.Width(), frame.Height() - tabs->TabHeight());
    return tabs;
}
