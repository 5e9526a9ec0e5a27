// A parameter without a value: a label or a heading in the web.
#pragma once

#include "platform/media/BParameter.h"

class BNullParameter : public BParameter {
public:
    type_code ValueType() const override { return 0; }

private:
    friend class BParameterGroup;
    BNullParameter(int32 id, media_type mediaType, BParameterGroup* group, const char* name,
                   const char* kind);
    BParameter* CloneInto(BParameterGroup* group) const override;
};
