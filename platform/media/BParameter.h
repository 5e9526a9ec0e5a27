// One control a node publishes in its parameter web: a discrete choice, a continuous value or
// a label. Its value lives in the node; GetValue and SetValue ask the node's control thread.
#pragma once

#include <string>

#include "platform/media/MediaDefs.h"

class BParameterGroup;
class BParameterWeb;

// Kinds, which tell a theme what a parameter means.
extern const char* const B_GENERIC;
extern const char* const B_ENABLE;
extern const char* const B_INPUT_MUX;
extern const char* const B_GAIN;
extern const char* const B_BRIGHTNESS;
extern const char* const B_CONTRAST;
extern const char* const B_SATURATION;
extern const char* const B_HUE;
extern const char* const B_SPEED;  // a rate of motion
extern const char* const B_BUTTON; // a null parameter that acts when pressed (any value set)

class BParameter {
public:
    enum media_parameter_type {
        B_NULL_PARAMETER,
        B_DISCRETE_PARAMETER,
        B_CONTINUOUS_PARAMETER,
    };

    virtual ~BParameter();
    BParameter(const BParameter&) = delete;
    BParameter& operator=(const BParameter&) = delete;

    media_parameter_type Type() const { return type; }
    BParameterWeb* Web() const;
    BParameterGroup* Group() const { return group; }
    const char* Name() const { return name.c_str(); }
    const char* Kind() const { return kind.c_str(); }
    const char* Unit() const { return unit.c_str(); }
    int32 ID() const { return id; }
    media_type MediaType() const { return mediaType; }
    // B_INT32_TYPE for discrete, B_FLOAT_TYPE for continuous, 0 for null parameters.
    virtual type_code ValueType() const = 0;

    // Ask the node that published the web. *ioSize is the buffer's size, then the value's.
    status_t GetValue(void* buffer, size_t* ioSize, bigtime_t* lastChange);
    status_t SetValue(const void* buffer, size_t size, bigtime_t when);

protected:
    BParameter(int32 id, media_type mediaType, media_parameter_type type, BParameterGroup* group,
               const char* name, const char* kind, const char* unit);

    friend class BParameterGroup;
    virtual BParameter* CloneInto(BParameterGroup* group) const = 0;

private:
    int32 id;
    media_type mediaType;
    media_parameter_type type;
    BParameterGroup* group;
    std::string name;
    std::string kind;
    std::string unit;
};
