#include "platform/media/nodes/SystemNodes.h"

#include <cstring>

#include "platform/media/BMediaRoster.h"
#include "platform/media/nodes/TestPatternNode.h"
#include "platform/media/nodes/V4l2Node.h"

namespace {

bool HasPrefix(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

BMediaNode* MakeTestPattern(const dormant_flavor_info&, void*, status_t* error)
{
    if (error != nullptr)
        *error = B_OK;
    return new TestPatternNode();
}

}  // namespace

BMediaNode* make_video_input(const char* form, status_t* error, std::string* why)
{
    status_t ignored;
    if (error == nullptr)
        error = &ignored;
    *error = B_OK;
    if (form == nullptr || strcmp(form, "test-pattern") == 0)
        return new TestPatternNode();
    if (HasPrefix(form, "v4l2:"))
        return V4l2Node::Open(form + strlen("v4l2:"), error, why);
    // Device, file and DV inputs are built in a later step; until then they are known but
    // not available, and the user is told so rather than silently given the test pattern.
    if (HasPrefix(form, "v4l2:") || HasPrefix(form, "file:") || HasPrefix(form, "dv:")) {
        *error = B_UNSUPPORTED;
        return nullptr;
    }
    *error = B_BAD_VALUE;
    return nullptr;
}

BMediaNode* make_default_video_input(status_t* error)
{
    // No V4L2 input exists in this build yet, so every machine gets the test pattern.
    return make_video_input("test-pattern", error);
}

void register_system_dormant_nodes(BMediaRoster* roster)
{
    dormant_flavor_info flavor;
    strncpy(flavor.name, "Test pattern", sizeof(flavor.name) - 1);
    strncpy(flavor.info, "Colour bars, a moving box and the frame number", sizeof(flavor.info) - 1);
    flavor.kinds = B_BUFFER_PRODUCER | B_PHYSICAL_INPUT | B_CONTROLLABLE;
    flavor.out_format_count = 1;
    flavor.out_formats[0].type = B_MEDIA_RAW_VIDEO;
    roster->RegisterDormantNode(flavor, MakeTestPattern, nullptr);
}
