// A parameter that takes a float between a minimum and a maximum, in steps.
#pragma once

#include "platform/media/BParameter.h"

class BContinuousParameter : public BParameter {
public:
    type_code ValueType() const override { return B_FLOAT_TYPE; }

    float MinValue() const { return minimum; }
    float MaxValue() const { return maximum; }
    float ValueStep() const { return step; }

private:
    friend class BParameterGroup;
    BContinuousParameter(int32 id, media_type mediaType, BParameterGroup* group,
                         const char* name, const char* kind, const char* unit, float minimum,
                         float maximum, float step);
    BParameter* CloneInto(BParameterGroup* group) const override;

    float minimum;
    float maximum;
    float step;
};
