// A parameter that takes one of a list of named int32 values (a choice, or on/off).
#pragma once

#include <string>
#include <vector>

#include "platform/media/BParameter.h"

class BDiscreteParameter : public BParameter {
public:
    type_code ValueType() const override { return B_INT32_TYPE; }

    status_t AddItem(int32 value, const char* name);
    int32 CountItems() const { return static_cast<int32>(items.size()); }
    const char* ItemNameAt(int32 index) const;
    int32 ItemValueAt(int32 index) const;
    status_t MakeEmpty();

private:
    friend class BParameterGroup;
    BDiscreteParameter(int32 id, media_type mediaType, BParameterGroup* group, const char* name,
                       const char* kind);
    BParameter* CloneInto(BParameterGroup* group) const override;

    struct Item {
        int32 value;
        std::string name;
    };
    std::vector<Item> items;
};
