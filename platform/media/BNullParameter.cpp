/*
 * Builds a parameter with an empty unit and copies it into another group with the same id, type,
 * name and kind.
 */
#include "platform/media/BNullParameter.h"

BNullParameter::BNullParameter(int32 id, media_type mediaType, BParameterGroup* group,
                               const char* name, const char* kind)
    : BParameter(id, mediaType, B_NULL_PARAMETER, group, name, kind, "")
{
}

BParameter* BNullParameter::CloneInto(BParameterGroup* group) const
{
    return new BNullParameter(ID(), MediaType(), group, Name(), Kind());
}
