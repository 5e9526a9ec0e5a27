/*
 * Turns the text form of a video input into a node, and a node or form back into text.
 * make_video_input picks the class by prefix and leaves the opening to that class, collecting its
 * reason for a failure into one message. Separately, register_system_dormant_nodes describes the
 * test pattern and the DV decoder to the roster and gives it the functions that make them.
 */
#include "platform/media/nodes/SystemNodes.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/media/BMediaRoster.h"
#include "platform/media/nodes/DvDecoderNode.h"
#include "platform/media/nodes/DvFileNode.h"
#include "platform/media/nodes/TestPatternNode.h"
#include "platform/media/nodes/V4l2Node.h"
#include "platform/media/nodes/VideoFileNode.h"

namespace {

constexpr const char* kFilePrefix = "file:";
constexpr const char* kDvPrefix = "dv:";
constexpr const char* kV4l2Prefix = "v4l2:";

bool HasPrefix(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Neither the flavor nor the cookie is used, which is why the node can be registered with a null
// cookie.
BMediaNode* MakeTestPattern(const dormant_flavor_info&, void*, status_t* error)
{
    if (error != nullptr)
        *error = B_OK;
    return new TestPatternNode();
}

BMediaNode* MakeDvDecoder(const dormant_flavor_info&, void*, status_t* error)
{
    if (error != nullptr)
        *error = B_OK;
    return new DvDecoderNode();
}

// Each text is cut to one character less than its array holds.
void Flavor(dormant_flavor_info* flavor, const char* name, const char* info, uint64 kinds)
{
    strncpy(flavor->name, name, sizeof(flavor->name) - 1);
    strncpy(flavor->info, info, sizeof(flavor->info) - 1);
    flavor->kinds = kinds;
}

}  // namespace

BMediaNode* make_video_input(const char* form, status_t* error, std::string* why)
{
    status_t ignored;
    if (error == nullptr)
        error = &ignored;
    std::string unused;
    if (why == nullptr)
        why = &unused;
    *error = B_OK;
    // No form at all means the test pattern, so form is not null from here on.
    if (form == nullptr || strcmp(form, "test-pattern") == 0)
        return new TestPatternNode();
    std::string reason;
    BMediaNode* node = nullptr;
    if (HasPrefix(form, kFilePrefix)) {
        // Only the part after the prefix is passed on: "file:/tmp/a.mp4" opens "/tmp/a.mp4".
        node = VideoFileNode::Open(form + strlen(kFilePrefix), error, &reason);
    } else if (HasPrefix(form, kDvPrefix)) {
        node = DvFileNode::Open(form + strlen(kDvPrefix), error, &reason);
    } else if (HasPrefix(form, kV4l2Prefix)) {
        node = V4l2Node::Open(form + strlen(kV4l2Prefix), error, &reason);
    } else {
        *error = B_BAD_VALUE;
        reason = "not an input this program knows (test-pattern, v4l2:DEVICE, file:PATH or "
                 "dv:PATH)";
    }
    // *why is written only on failure. For "dv:" with no path it reads "Can't open the video input
    // dv:: no file named".
    if (node == nullptr)
        *why = std::string("Can't open the video input ") + form + ": " + reason;
    return node;
}

BMediaNode* make_default_video_input(status_t* error)
{
    // A camera when one opens; the test pattern keeps a machine without one usable.
    if (BMediaNode* camera = V4l2Node::OpenFirstCaptureDevice(error))
        return camera;
    // This also sets *error back to B_OK after the failed search for a camera.
    return make_video_input("test-pattern", error);
}

std::string describe_video_input(BMediaNode* node)
{
    if (node == nullptr)
        return "";
    // Asking for the base class covers DvFileNode and every other file input at once.
    if (auto* file = dynamic_cast<FileInputNode*>(node))
        return file->Description();
    if (auto* camera = dynamic_cast<V4l2Node*>(node))
        return camera->Description();
    if (dynamic_cast<TestPatternNode*>(node) != nullptr)
        return "test pattern";
    return node->Name();
}

// Makes a relative file path absolute, so that the form still names the same file after the
// working directory changes. In /home/user, "dv:clips/a.dv" becomes "dv:/home/user/clips/a.dv". A
// null form gives an empty string.
std::string absolute_video_input_form(const char* form)
{
    if (form == nullptr)
        return "";
    // Only these two prefixes are followed by a file path; other forms are returned unchanged.
    for (const char* prefix : {kFilePrefix, kDvPrefix}) {
        if (!HasPrefix(form, prefix))
            continue;
        const char* path = form + strlen(prefix);
        // An empty path is kept empty: with the directory added it would name that directory, and
        // opening it would no longer report that no file was named.
        if (path[0] == '/' || path[0] == '\0')
            return form;
        char directory[PATH_MAX];
        // Without a working directory, for example one deleted meanwhile, the relative form is
        // still the best answer.
        if (getcwd(directory, sizeof(directory)) == nullptr)
            return form;
        return std::string(prefix) + directory + "/" + path;
    }
    return form;
}

void register_system_dormant_nodes(BMediaRoster* roster)
{
    dormant_flavor_info pattern;
    Flavor(&pattern, "Test pattern", "Colour bars, a moving box and the frame number",
           B_BUFFER_PRODUCER | B_PHYSICAL_INPUT | B_CONTROLLABLE);
    // Only the media type is filled in here; size and rate are settled when the node is connected.
    pattern.out_format_count = 1;
    pattern.out_formats[0].type = B_MEDIA_RAW_VIDEO;
    roster->RegisterDormantNode(pattern, MakeTestPattern, nullptr);

    dormant_flavor_info decoder;
    // The decoder takes buffers in and sends others out, so it has both kinds and lists a format
    // for each side.
    Flavor(&decoder, "DV decoder", "DV frames into 16- or 32-bit RGB pictures (FFmpeg)",
           B_BUFFER_CONSUMER | B_BUFFER_PRODUCER);
    decoder.in_format_count = 1;
    decoder.in_formats[0].type = B_MEDIA_ENCODED_VIDEO;
    decoder.out_format_count = 1;
    decoder.out_formats[0].type = B_MEDIA_RAW_VIDEO;
    roster->RegisterDormantNode(decoder, MakeDvDecoder, nullptr);
}
