// The nodes the media framework itself provides: how the roster makes a video input, and
// the dormant nodes it offers. Inputs other than the built-in test pattern are added here.
#pragma once

#include <functional>

#include "platform/support/SupportDefs.h"

class BMediaNode;
class BMediaRoster;

// The input a MEDIA_VIDEO_INPUT form names: "test-pattern", "v4l2:/dev/videoN",
// "file:path", "dv:path". Null with *error set when it cannot be made: B_BAD_VALUE for an
// unknown form, B_UNSUPPORTED for a kind of input this build does not have yet.
BMediaNode* make_video_input(const char* form, status_t* error);

// The first V4L2 capture device that opens, else the built-in test pattern.
BMediaNode* make_default_video_input(status_t* error);

// Replaces how the roster makes the default video input, for programs that bring an input of
// their own (and for tests); an empty function restores the built-in choice. The factory's node
// is registered by the roster, which takes the factory's reference.
typedef std::function<BMediaNode*(status_t* error)> video_input_factory;
void set_video_input_factory(video_input_factory factory);
video_input_factory get_video_input_factory();

// Registers the framework's dormant nodes with the roster (called once, when it is made).
void register_system_dormant_nodes(BMediaRoster* roster);
