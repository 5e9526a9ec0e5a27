// The controls a node publishes: a tree of groups and parameters, tied to the node that
// answers for their values. The web owns its groups. A web handed out by the roster
// (GetParameterWebFor) is a copy the caller owns and deletes.
#pragma once

#include <vector>

#include "platform/media/MediaDefs.h"

class BParameter;
class BParameterGroup;

class BParameterWeb {
public:
    BParameterWeb();
    ~BParameterWeb();
    BParameterWeb(const BParameterWeb&) = delete;
    BParameterWeb& operator=(const BParameterWeb&) = delete;

    media_node Node() const { return node; }

    BParameterGroup* MakeGroup(const char* name);
    int32 CountGroups() const { return static_cast<int32>(groups.size()); }
    BParameterGroup* GroupAt(int32 index) const;

    // Every parameter of every group, depth first.
    int32 CountParameters() const;
    BParameter* ParameterAt(int32 index) const;
    BParameter* ParameterForID(int32 id) const;

    BParameterWeb* Clone() const;

private:
    friend class BControllable;
    void SetNode(const media_node& owner) { node = owner; }
    void Collect(std::vector<BParameter*>& into) const;

    media_node node;
    std::vector<BParameterGroup*> groups;
};
