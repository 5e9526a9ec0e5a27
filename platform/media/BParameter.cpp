/*
 * Keeps a parameter's description in the object but gets and sets its value by a request to the
 * node's port. Both value calls check their arguments, reach the web through the owning group, and
 * return B_MEDIA_BAD_NODE if there is no web or its node has a negative port. No value is cached
 * here, so each successful read is an answer from the node.
 */
#include "platform/media/BParameter.h"

#include <cstring>

#include "platform/media/BParameterGroup.h"
#include "platform/media/BParameterWeb.h"
#include "platform/media/MediaRequests.h"

const char* const B_GENERIC = "";
const char* const B_ENABLE = "ENABLE";
const char* const B_INPUT_MUX = "INPUTMUX";
const char* const B_GAIN = "GAIN";
const char* const B_BRIGHTNESS = "BRIGHTNESS";
const char* const B_CONTRAST = "CONTRAST";
const char* const B_SATURATION = "SATURATION";
const char* const B_HUE = "HUE";
const char* const B_SPEED = "SPEED";
const char* const B_BUTTON = "BUTTON";

// Null texts become empty strings, because a std::string cannot be built from a null pointer.
BParameter::BParameter(int32 parameterId, media_type media, media_parameter_type parameterType,
                       BParameterGroup* owner, const char* parameterName, const char* parameterKind,
                       const char* parameterUnit)
    : id(parameterId), mediaType(media), type(parameterType), group(owner),
      name(parameterName != nullptr ? parameterName : ""),
      kind(parameterKind != nullptr ? parameterKind : ""),
      unit(parameterUnit != nullptr ? parameterUnit : "")
{
}

BParameter::~BParameter() = default;

BParameterWeb* BParameter::Web() const
{
    return group != nullptr ? group->Web() : nullptr;
}

status_t BParameter::GetValue(void* buffer, size_t* ioSize, bigtime_t* lastChange)
{
    using namespace media_request;
    if (buffer == nullptr || ioSize == nullptr)
        return B_BAD_VALUE;
    BParameterWeb* web = Web();
    if (web == nullptr || web->Node().port < 0)
        return B_MEDIA_BAD_NODE;
    controllable_value_request request;
    request.id = id;
    // The node is told how much fits, but never more than kMaxParameterValue, however large the
    // caller's buffer is.
    request.size = *ioSize < kMaxParameterValue ? *ioSize : kMaxParameterValue;
    controllable_value_reply reply;
    status_t status = Send(web->Node().port, kControllableGetValue, request, reply);
    if (status != B_OK)
        return status;
    // A value larger than the buffer is not cut short: the buffer and *ioSize stay as they were.
    if (reply.size > *ioSize)
        return B_NO_MEMORY;
    memcpy(buffer, reply.value, reply.size);
    *ioSize = reply.size;
    if (lastChange != nullptr)
        *lastChange = reply.last_change;
    return B_OK;
}

status_t BParameter::SetValue(const void* buffer, size_t size, bigtime_t when)
{
    using namespace media_request;
    // The size is checked before the bytes are copied into the request. A size of zero is refused,
    // so a set must carry at least one byte.
    if (buffer == nullptr || size == 0 || size > kMaxParameterValue)
        return B_BAD_VALUE;
    BParameterWeb* web = Web();
    if (web == nullptr || web->Node().port < 0)
        return B_MEDIA_BAD_NODE;
    controllable_value_request request;
    request.id = id;
    request.when = when;
    request.size = size;
    memcpy(request.value, buffer, size);
    status_reply reply;
    return Send(web->Node().port, kControllableSetValue, request, reply);
}
