// The nodes the media framework itself provides: how the roster makes a video input, and
// the dormant nodes it offers. Inputs other than the built-in test pattern are added here.
#pragma once

#include <string>

#include "platform/support/SupportDefs.h"

class BMediaNode;
class BMediaRoster;

// The input a MEDIA_VIDEO_INPUT form names: "test-pattern", "v4l2:/dev/videoN",
// "file:path", "dv:path". Null with *error set when it cannot be made: B_BAD_VALUE for an
// unknown form, B_UNSUPPORTED for a kind of input this build does not have yet; *why, when
// given, then says what is wrong for the user (a device missing, busy, no camera).
BMediaNode* make_video_input(const char* form, status_t* error, std::string* why = nullptr);

// The first V4L2 capture device that opens, else the built-in test pattern.
BMediaNode* make_default_video_input(status_t* error);

// Registers the framework's dormant nodes with the roster (called once, when it is made).
void register_system_dormant_nodes(BMediaRoster* roster);
