// The capture node's modes, timed-event types and message codes, shared with the windows and
// the exporter that talk to it.
#pragma once

#include "platform/support/SupportDefs.h"

// Modes of the capture node.
enum : int32 {
    mode_offline = 0,
    mode_online = 1,
    mode_grab = 2,
    mode_scrub = 3,
    mode_play = 4,
};

// Grab modes: 2 to 4 are also the "Mode" of an export request.
enum : int32 {
    grab_idle = 0,
    grab_canceling = 1,
    grab_still = 2,
    grab_clip = 3,
    grab_dv_clip = 4,
};

// The port message code that carries a 128-byte timed event.
enum : int32 { msg_timed_event = 0x60000002 };

// Timed-event types of the system (B_USER_EVENT + n).
enum : uint32 {
    evt_set_ring_file = 0x4001,
    evt_set_frame_count = 0x4002,
    evt_set_drop_pattern = 0x4003,
    evt_writer_buffers_set = 0x4007,
    evt_capture_on = 0x4009,
    evt_capture_off = 0x400a,
    evt_go_offline = 0x400b,
    evt_go_online = 0x400c,
    evt_scrub_to_frame = 0x400e,
    evt_frame_read = 0x400f,
    evt_chunk_buffered = 0x4010,
    evt_chunk_written = 0x4011,
    evt_grab_frame = 0x4012,
    evt_start_playback = 0x4013,
    evt_play_frame = 0x4014,
    evt_stop_playback = 0x4015,
    evt_add_observer = 0x4016,
    evt_remove_observer = 0x4017,
    // From the reader thread: it no longer uses the buffers taken back by the release with
    // data = its serial, nor any older ones.
    evt_reader_buffers_released = 0x4018,
    // The node's own, planned in its queue while no usable ring file is held: try again.
    evt_retry_ring_file = 0x4019,
};

// How often the node tries again to open, lock and reserve a ring file it cannot use.
constexpr bigtime_t kRingRetryInterval = 1000000;

// Notifications of the capture node to its observers.
enum : uint32 {
    msg_frame_captured = 'crcp',
    msg_capture_on_off = 'onof',
    msg_frame_count_set = 'rbcf',
    msg_ring_file_set = 'rsfn',
    msg_format_set = 'rstg',
    msg_chunk_written = 'cpbf',
    msg_capture_offline = 'cpfl',
    msg_capture_online = 'cpnl',
    msg_scrub_complete = 'skbd',
    msg_frame_grabbed = 'crgd',
    msg_frame_played = 'cpfp',
    msg_playback_stopped = 'cpsp',
    // A status text in "msg" for the main window's status line.
    msg_show_status = 'stst',
};

// Fields of the notifications. Several share the name "Frame", which always holds a ring slot
// (0 to N - 1) except in 'crcp', where it is the capture head (the slot of the next frame).
constexpr const char kCaptureHeadField[] = "Frame";  // 'crcp'
constexpr const char kSlotField[] = "Frame";         // 'skbd', 'crgd', 'cpfp'
constexpr const char kFrameCountField[] = "FrameCount";  // 'rbcf'
constexpr const char kCaptureOnField[] = "CaptureOn";    // 'onof'
constexpr const char kFilenameField[] = "Filename";      // 'rsfn'
constexpr const char kFormatField[] = "Format";          // 'rstg': a copy of the input format
constexpr const char kStatusTextField[] = "msg";         // every notification with a text
// 'rsfn', and 'stst' about the ring file's writes: whether frames reach the ring file now.
constexpr const char kRecordingField[] = "Recording";
// 'rsfn': the path of the file recorded into, when one is held.
constexpr const char kRingPathField[] = "Path";
// 'skbd', 'crgd', 'cpfp': the slot holds no frame recorded since the ring file was opened,
// and nothing was sent downstream for it.
constexpr const char kNotRecordedField[] = "NotRecorded";

// Messages of the capture node to its writer and reader threads.
enum : uint32 {
    msg_set_writer_options = '|01|',
    msg_set_reader_options = '|02|',
    msg_set_writer_buffers = '|03|',
    msg_set_reader_buffers = '|04|',
    msg_write_chunk = '|05|',
    msg_read_chunk = '|06|',
    msg_read_frame = '|07|',
    msg_reset_writer = '|08|',
    // The top chunk's frames filled so far, written before the chunk is handed over, while
    // they are still in the caches; the chunk stays the node's. Its msg_write_chunk then
    // writes only the frames after them, and its reply carries the status of all of them.
    msg_write_frames = '|09|',
    msg_set_frame_count = '|fc|',
    // Answered once every message sent before it has been handled.
    msg_sync_disk_thread = '|sy|',
    // The reader lets go of its capture pool and buffer group once it has handled every
    // request before; it answers with evt_reader_buffers_released to "Port", carrying
    // "Serial", and with a reply to a sender that waits.
    msg_release_reader_buffers = '|rl|',
};

// Fields of the messages to the disk threads. '|fc|' carries kFrameCountField.
constexpr const char kPortField[] = "Port";                    // '|01|', '|02|', '|rl|'
constexpr const char kRefField[] = "Ref";                      // '|01|', '|02|'
constexpr const char kBytesPerFrameField[] = "BytesPerFrame";  // '|03|'
constexpr const char kGenerationField[] = "Generation";        // '|03|'
constexpr const char kHunkField[] = "Hunk";  // '|04|', and the writer's answer to '|03|'
constexpr const char kBufferGroupField[] = "BufferGroup";      // '|04|'
constexpr const char kChunkField[] = "Chunk";                  // '|05|', '|09|'
constexpr const char kChunkFramesField[] = "Frames";  // '|05|', '|09|': filled, from its start
constexpr const char kRequestFrameField[] = "Frame";           // '|06|', '|07|'
constexpr const char kSerialField[] = "Serial";                // '|06|', '|07|', '|rl|'
// '|06|', '|07|': the writer's requests to wait for before reading, when the file may not
// hold the slots' newest frames yet.
constexpr const char kWritesField[] = "Writes";

// The longest text a timed event carries.
constexpr int32 kMaxEventText = 63;

// Ring geometry. The ring holds N frames in slots 0 to N - 1, N clamped to these bounds; the
// writer writes chunks of up to kWriterFramesPerChunk frames, each at its place in the ring
// and no more of it than was filled: a chunk handed over part-filled (at the ring's end, when
// the ring shrinks, when the node's buffers go) holds stale frames of its last use beyond.
constexpr int32 kMinRingFrames = 150;
constexpr int32 kMaxRingFrames = 2592000;
constexpr int32 kWriterFramesPerChunk = 15;
constexpr int32 kWriterChunks = 3;
// Reads for playback and grabbing go through a capture pool of smaller chunks.
constexpr int32 kCaptureFramesPerChunk = 5;
constexpr int32 kCaptureChunks = 3;
