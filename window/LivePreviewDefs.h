// The main window's message codes: the commands its menus, buttons, sliders and status line
// issue to it.
#pragma once

#include "export/ExportDefs.h"  // the exporter's requests and replies
#include "platform/support/SupportDefs.h"

// Commands the window issues to itself from its menus, buttons, sliders and status line.
enum : uint32 {
    msg_go_live = 'onln',
    msg_pause = 'pauz',
    msg_play = 'play',
    msg_scrub = 'scrb',
    msg_start_capture = 'capt',
    msg_stop_capture = 'tpac',
    msg_grab = 'grab',
    msg_cancel_grab = 'gcut',
    msg_toggle_kill_ring = 'kroe',
    msg_ask_ring_filename = '{fn}',
    msg_ask_ring_size = '{fc}',
    msg_ask_grab_prefix = '{gf}',
    msg_ask_resolution = '{rr}',
    msg_ask_bit_depth = '{vf}',
    msg_ask_drop_pattern = '{dd}',
    msg_ask_frame_rate = '{fr}',
    msg_enter_ring_filename = 'rbnm',
    msg_enter_ring_size = 'rbfc',
    msg_enter_grab_prefix = 'gpfx',
    msg_enter_resolution = 'rvzr',
    msg_enter_bit_depth = 'rvfr',
    msg_enter_drop_pattern = 'dvfd',
    msg_enter_frame_rate = 'rfrr',
    msg_prompt_escape = '{xx}',
    msg_zoom_in = 'zmin',
    msg_zoom_out = 'zmot',
    // While a grab runs: the window looks whether the exporter or a node still answers.
    msg_grab_tick = 'gtck',
};


// Prompt labels: each opens its prompt and is the key its answer is parsed against.
constexpr const char pmt_set_ring_buffer_frame_count[] = "Ring Buffer Frame Count";
constexpr const char pmt_set_ring_buffer_filename[] = "Ring Buffer File Name";
constexpr const char pmt_set_grab_filename_prefix[] = "Grab File Name Prefix";
constexpr const char pmt_dv_frame_drop_pattern[] = "DV Frame Drop Pattern";
constexpr const char pmt_video_resolution[] = "Default Resolution";
constexpr const char pmt_video_format[] = "Default Bit-Depth (bpp)";
constexpr const char pmt_video_framerate[] = "Default Frame Rate (fps)";
