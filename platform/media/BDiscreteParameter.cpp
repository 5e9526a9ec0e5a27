/*
 * Keeps an ordered list of value and name pairs, read by index rather than by value.
 */
#include "platform/media/BDiscreteParameter.h"

BDiscreteParameter::BDiscreteParameter(int32 id, media_type mediaType, BParameterGroup* group,
                                       const char* name, const char* kind)
    : BParameter(id, mediaType, B_DISCRETE_PARAMETER, group, name, kind, "")
{
}

status_t BDiscreteParameter::AddItem(int32 value, const char* name)
{
    // A null name is stored as an empty string; equal values or names are kept as separate items.
    items.push_back({value, name != nullptr ? name : ""});
    return B_OK;
}

const char* BDiscreteParameter::ItemNameAt(int32 index) const
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    // The pointer belongs to the item and ends with the next change to the list.
    return items[static_cast<size_t>(index)].name.c_str();
}

// Out of range gives 0, which can also be a real value, so callers check the index against
// CountItems.
int32 BDiscreteParameter::ItemValueAt(int32 index) const
{
    if (index < 0 || index >= CountItems())
        return 0;
    return items[static_cast<size_t>(index)].value;
}

status_t BDiscreteParameter::MakeEmpty()
{
    items.clear();
    return B_OK;
}

BParameter* BDiscreteParameter::CloneInto(BParameterGroup* group) const
{
    auto* copy = new BDiscreteParameter(ID(), MediaType(), group, Name(), Kind());
    // The constructor takes no items, so they are copied separately.
    copy->items = items;
    return copy;
}
