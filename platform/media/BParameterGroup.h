// A named group of parameters and subgroups inside a parameter web (a theme shows a top-level
// group as a tab). The group owns what it holds.
#pragma once

#include <string>
#include <vector>

#include "platform/media/MediaDefs.h"

class BContinuousParameter;
class BDiscreteParameter;
class BNullParameter;
class BParameter;
class BParameterWeb;

// Constructor and destructor are private, so groups are made through a web or a parent group and
// deleted by their owner, not by callers.
class BParameterGroup {
public:
    // A plain copy would share the child pointers, and both groups would delete them; CloneInto
    // makes a deep copy instead.
    BParameterGroup(const BParameterGroup&) = delete;
    BParameterGroup& operator=(const BParameterGroup&) = delete;

    const char* Name() const { return name.c_str(); }
    BParameterWeb* Web() const { return web; }

    BParameterGroup* MakeGroup(const char* groupName);
    BNullParameter* MakeNullParameter(int32 id, media_type mediaType, const char* parameterName,
                                      const char* kind);
    BDiscreteParameter* MakeDiscreteParameter(int32 id, media_type mediaType,
                                              const char* parameterName, const char* kind);
    BContinuousParameter* MakeContinuousParameter(int32 id, media_type mediaType,
                                                  const char* parameterName, const char* kind,
                                                  const char* unit, float minimum,
                                                  float maximum, float step);

    int32 CountParameters() const { return static_cast<int32>(parameters.size()); }
    // Returns null for an index out of range. The pointer is lent: the group still deletes the
    // parameter.
    BParameter* ParameterAt(int32 index) const;
    int32 CountGroups() const { return static_cast<int32>(groups.size()); }
    BParameterGroup* GroupAt(int32 index) const;

private:
    friend class BParameterWeb;
    BParameterGroup(BParameterWeb* web, const char* name);
    ~BParameterGroup();
    BParameterGroup* CloneInto(BParameterWeb* intoWeb) const;

    // Points back to the web without owning it; the web must outlive the group.
    BParameterWeb* web;
    std::string name;
    // Owned pointers in the order they were made, which is also the order of their indexes.
    std::vector<BParameter*> parameters;
    std::vector<BParameterGroup*> groups;
};
