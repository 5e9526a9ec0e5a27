/*
 * Holds the top-level groups of a parameter tree and answers questions about all parameters in it.
 * Count, index and id lookups each flatten the tree into a temporary list through Collect, so they
 * agree on the order and need no stored index to keep up to date.
 */
#include "platform/media/BParameterWeb.h"

#include "platform/media/BParameter.h"
#include "platform/media/BParameterGroup.h"

namespace {

// A group's own parameters come before those of its subgroups. A group with a and b and a subgroup
// with c, followed by a group with d, gives a, b, c, d.
void CollectGroup(const BParameterGroup* group, std::vector<BParameter*>& into)
{
    for (int32 i = 0; i < group->CountParameters(); i++)
        into.push_back(group->ParameterAt(i));
    for (int32 i = 0; i < group->CountGroups(); i++)
        CollectGroup(group->GroupAt(i), into);
}

}  // namespace

BParameterWeb::BParameterWeb() = default;

BParameterWeb::~BParameterWeb()
{
    for (BParameterGroup* group : groups)
        delete group;
}

BParameterGroup* BParameterWeb::MakeGroup(const char* name)
{
    auto* group = new BParameterGroup(this, name);
    groups.push_back(group);
    return group;
}

BParameterGroup* BParameterWeb::GroupAt(int32 index) const
{
    if (index < 0 || index >= CountGroups())
        return nullptr;
    return groups[static_cast<size_t>(index)];
}

void BParameterWeb::Collect(std::vector<BParameter*>& into) const
{
    for (const BParameterGroup* group : groups)
        CollectGroup(group, into);
}

int32 BParameterWeb::CountParameters() const
{
    std::vector<BParameter*> all;
    Collect(all);
    return static_cast<int32>(all.size());
}

BParameter* BParameterWeb::ParameterAt(int32 index) const
{
    std::vector<BParameter*> all;
    Collect(all);
    if (index < 0 || static_cast<size_t>(index) >= all.size())
        return nullptr;
    return all[static_cast<size_t>(index)];
}

BParameter* BParameterWeb::ParameterForID(int32 id) const
{
    std::vector<BParameter*> all;
    Collect(all);
    // If an id occurs twice, the first one in depth-first order wins.
    for (BParameter* parameter : all) {
        if (parameter->ID() == id)
            return parameter;
    }
    return nullptr;
}

BParameterWeb* BParameterWeb::Clone() const
{
    auto* copy = new BParameterWeb();
    // The copy keeps the node, so its parameters still ask the same node for their values.
    copy->node = node;
    for (const BParameterGroup* group : groups)
        copy->groups.push_back(group->CloneInto(copy));
    return copy;
}
