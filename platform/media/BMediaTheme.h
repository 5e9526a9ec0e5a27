// A media theme turns a node's parameter web into a ready-made view: one tab per top-level
// group of the web (ParameterGroupView), drawn with the interface kit like every other view,
// so it works under any display server. The controls act on the node that published the web.
#pragma once

#include <string>

#include "platform/interface/BRect.h"

class BParameterWeb;
class BView;

class BMediaTheme {
public:
    BMediaTheme(const char* name, const char* info);
    virtual ~BMediaTheme();
    BMediaTheme(const BMediaTheme&) = delete;
    BMediaTheme& operator=(const BMediaTheme&) = delete;

    const char* Name() const { return name.c_str(); }
    const char* Info() const { return info.c_str(); }

    // The theme ViewFor uses when given none; made on first use, never deleted.
    static BMediaTheme* PreferredTheme();
    // A view for the web (null for no web), which takes the web and deletes it with its last
    // view. Its frame is hintRect when given, else (0, 0) and the size the controls need.
    static BView* ViewFor(BParameterWeb* web, const BRect* hintRect = nullptr,
                          BMediaTheme* usingTheme = nullptr);

    // A BTabView for a web with groups, else an empty view.
    virtual BView* MakeViewFor(BParameterWeb* web, const BRect* hintRect);

private:
    std::string name;
    std::string info;
};
