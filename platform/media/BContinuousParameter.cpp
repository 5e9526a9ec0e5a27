/*
 * Builds a float parameter from its range and step, and copies it into another group for a cloned
 * web.
 */
#include "platform/media/BContinuousParameter.h"

BContinuousParameter::BContinuousParameter(int32 id, media_type mediaType, BParameterGroup* group,
                                           const char* name, const char* kind, const char* unit,
                                           float minValue, float maxValue, float valueStep)
    : BParameter(id, mediaType, B_CONTINUOUS_PARAMETER, group, name, kind, unit),
      minimum(minValue), maximum(maxValue), step(valueStep)
{
}

BParameter* BContinuousParameter::CloneInto(BParameterGroup* group) const
{
    // The clone keeps the same id, so requests that name a parameter by id fit both copies.
    return new BContinuousParameter(ID(), MediaType(), group, Name(), Kind(), Unit(), minimum,
                                    maximum, step);
}
