/*
 * Builds, looks up, copies and deletes one level of a parameter tree. The Make methods create a
 * child that points back to this group or its web, append it and return it, while the group keeps
 * ownership. Copying and deleting recurse through the subgroups, so one call on a group covers its
 * whole branch.
 */
#include "platform/media/BParameterGroup.h"

#include "platform/media/BContinuousParameter.h"
#include "platform/media/BDiscreteParameter.h"
#include "platform/media/BNullParameter.h"

BParameterGroup::BParameterGroup(BParameterWeb* ownerWeb, const char* groupName)
    : web(ownerWeb), name(groupName != nullptr ? groupName : "")
{
}

// Pointers handed out by the Make and At methods die with the group, including those to members of
// its subgroups.
BParameterGroup::~BParameterGroup()
{
    for (BParameter* parameter : parameters)
        delete parameter;
    for (BParameterGroup* group : groups)
        delete group;
}

BParameterGroup* BParameterGroup::MakeGroup(const char* groupName)
{
    // A subgroup gets the web of its parent, so parameters at any depth reach the same node.
    auto* group = new BParameterGroup(web, groupName);
    groups.push_back(group);
    return group;
}

BNullParameter* BParameterGroup::MakeNullParameter(int32 id, media_type mediaType,
                                                   const char* parameterName, const char* kind)
{
    // Passing this as the group is what later lets the parameter find its web.
    auto* parameter = new BNullParameter(id, mediaType, this, parameterName, kind);
    parameters.push_back(parameter);
    return parameter;
}

BDiscreteParameter* BParameterGroup::MakeDiscreteParameter(int32 id, media_type mediaType,
                                                           const char* parameterName,
                                                           const char* kind)
{
    auto* parameter = new BDiscreteParameter(id, mediaType, this, parameterName, kind);
    parameters.push_back(parameter);
    return parameter;
}

BContinuousParameter* BParameterGroup::MakeContinuousParameter(int32 id, media_type mediaType,
                                                               const char* parameterName,
                                                               const char* kind,
                                                               const char* unit, float minimum,
                                                               float maximum, float step)
{
    auto* parameter = new BContinuousParameter(id, mediaType, this, parameterName, kind, unit,
                                               minimum, maximum, step);
    parameters.push_back(parameter);
    return parameter;
}

BParameter* BParameterGroup::ParameterAt(int32 index) const
{
    // The range is checked while the index is still signed; cast first, -1 would become a huge
    // position.
    if (index < 0 || index >= CountParameters())
        return nullptr;
    return parameters[static_cast<size_t>(index)];
}

BParameterGroup* BParameterGroup::GroupAt(int32 index) const
{
    if (index < 0 || index >= CountGroups())
        return nullptr;
    return groups[static_cast<size_t>(index)];
}

BParameterGroup* BParameterGroup::CloneInto(BParameterWeb* intoWeb) const
{
    // The copy exists before its children so that each can point to it, and its parameters then
    // answer Web() with intoWeb. Children are appended in the same order, so an index names the
    // same item in both trees.
    auto* copy = new BParameterGroup(intoWeb, name.c_str());
    for (const BParameter* parameter : parameters)
        copy->parameters.push_back(parameter->CloneInto(copy));
    for (const BParameterGroup* group : groups)
        copy->groups.push_back(group->CloneInto(intoWeb));
    return copy;
}
