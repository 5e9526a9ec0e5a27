// The nodes the media framework itself provides: how the roster makes a video input, and
// the dormant nodes it offers.
#pragma once

#include <string>

#include "platform/support/SupportDefs.h"

class BMediaNode;
class BMediaRoster;

// The input a MEDIA_VIDEO_INPUT form names: "test-pattern", "v4l2:/dev/videoN",
// "file:path", "dv:path". Null with *error set when it cannot be made: B_BAD_VALUE for an
// unknown form, B_UNSUPPORTED for a kind of input this build does not have, or what opening
// it gave; *why (when given) then says in a sentence which input failed and why.
BMediaNode* make_video_input(const char* form, status_t* error, std::string* why = nullptr);

// The first V4L2 capture device that opens, else the built-in test pattern.
BMediaNode* make_default_video_input(status_t* error);

// What an input node is, for the user ("test pattern", "file clip.mp4 (h264)",
// "DV tape.dv (PAL)"); the node's name for a node of another kind.
std::string describe_video_input(BMediaNode* node);

// The form as a later start in another directory reads it: file and DV paths made absolute.
std::string absolute_video_input_form(const char* form);

// Registers the framework's dormant nodes with the roster (called once, when it is made).
void register_system_dormant_nodes(BMediaRoster* roster);
