// A test pattern that publishes a parameter web of as many groups as asked, each with one
// choice, or no web at all; every web published sends B_MEDIA_WEB_CHANGED to its watchers.
#pragma once

#include <string>

#include "platform/media/BDiscreteParameter.h"
#include "platform/media/BParameterGroup.h"
#include "platform/media/BParameterWeb.h"
#include "platform/media/nodes/TestPatternNode.h"

class GroupsNode : public TestPatternNode {
public:
    GroupsNode() : BMediaNode("Groups") {}

    void Publish(int32 groups)
    {
        if (groups == 0) {
            SetParameterWeb(nullptr);
            return;
        }
        auto* web = new BParameterWeb();
        for (int32 i = 0; i < groups; i++) {
            std::string name = "Group " + std::to_string(i);
            web->MakeGroup(name.c_str())
                ->MakeDiscreteParameter(kPatternParameter, B_MEDIA_RAW_VIDEO, "Pattern", B_GENERIC)
                ->AddItem(kColourBars, "Colour bars");
        }
        SetParameterWeb(web);
    }
};
