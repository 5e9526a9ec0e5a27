// The media framework's records and constants: nodes, connection end points, formats, buffer
// headers and clone descriptions. Every record is plain data, so it can travel through a port
// as bytes.
#pragma once

#include <sys/types.h>

#include "platform/interface/GraphicsDefs.h"
#include "platform/kernel/OS.h"
#include "platform/support/SupportDefs.h"

class BMessage;

typedef int32 media_node_id;
typedef int32 media_buffer_id;
typedef int32 media_addon_id;

enum { B_MEDIA_NAME_LENGTH = 64 };

enum media_type : int32 {
    B_MEDIA_NO_TYPE = -1,
    B_MEDIA_UNKNOWN_TYPE = 0,  // also "any type" where a call filters by type
    B_MEDIA_RAW_AUDIO = 1,
    B_MEDIA_RAW_VIDEO = 2,
    B_MEDIA_VBL = 3,
    B_MEDIA_TIMECODE = 4,
    B_MEDIA_MIDI = 5,
    B_MEDIA_TEXT = 6,
    B_MEDIA_HTML = 7,
    B_MEDIA_MULTISTREAM = 8,
    B_MEDIA_PARAMETERS = 9,
    B_MEDIA_ENCODED_AUDIO = 10,
    B_MEDIA_ENCODED_VIDEO = 11,
    B_MEDIA_PRIVATE = 90000,
    B_MEDIA_FIRST_USER_TYPE = 100000,
};

// What a node is; a node's kinds are the or of these.
enum node_kind : uint64 {
    B_BUFFER_PRODUCER = 0x1,
    B_BUFFER_CONSUMER = 0x2,
    B_TIME_SOURCE = 0x4,
    B_CONTROLLABLE = 0x8,
    B_FILE_INTERFACE = 0x10,
    B_ENTITY_INTERFACE = 0x20,
    B_PHYSICAL_INPUT = 0x10000,
    B_PHYSICAL_OUTPUT = 0x20000,
    B_SYSTEM_MIXER = 0x40000,
};

// Notices the roster sends to watchers (StartWatching).
enum : int32 {
    B_MEDIA_WILDCARD = 'TRAA',  // watch every notice
    B_MEDIA_NODE_CREATED = 'TRIA',
    B_MEDIA_NODE_DELETED = 'TRIB',
    B_MEDIA_WEB_CHANGED = 'TRIJ',  // a node published a new parameter web ("node" field)
};

// What a producer tells its consumer of its data (BBufferProducer::SendDataStatus).
enum : int32 {
    B_DATA_NOT_AVAILABLE = 1,
    B_DATA_AVAILABLE = 2,
    B_PRODUCER_STOPPED = 3,  // no more buffers will come (a device gone, say)
};

// The video orientation and field flags of a raw video format.
enum : uint32 {
    B_VIDEO_TOP_LEFT_RIGHT = 1,
    B_VIDEO_BOTTOM_LEFT_RIGHT = 2,
};
enum : uint32 {
    B_F1_DOMINANT = 0x1,
    B_F2_DOMINANT = 0x2,
    B_TOP_SCANLINE_F1 = 0x4,
    B_TOP_SCANLINE_F2 = 0x8,
};

// Flags of an encoded video header's field_flags.
enum : uint32 { B_MEDIA_KEY_FRAME = 0x1 };

enum video_encoding : uint32 { B_ANY_VIDEO_ENCODING = 0 };

struct media_node {
    media_node_id node = -1;
    port_id port = -1;
    uint32 kind = 0;

    static const media_node null;
    bool operator==(const media_node& other) const { return node == other.node && port == other.port; }
    bool operator!=(const media_node& other) const { return !(*this == other); }
};

// The sending end of a connection: the producer's control port and its output's id.
struct media_source {
    port_id port = -1;
    int32 id = -1;

    media_source() = default;
    media_source(port_id p, int32 i) : port(p), id(i) {}
    static const media_source null;
    bool operator==(const media_source& other) const { return port == other.port && id == other.id; }
    bool operator!=(const media_source& other) const { return !(*this == other); }
};

// The receiving end of a connection: the consumer's control port and its input's id.
struct media_destination {
    port_id port = -1;
    int32 id = -1;

    media_destination() = default;
    media_destination(port_id p, int32 i) : port(p), id(i) {}
    static const media_destination null;
    bool operator==(const media_destination& other) const
    {
        return port == other.port && id == other.id;
    }
    bool operator!=(const media_destination& other) const { return !(*this == other); }
};

// 0 in a field is the wildcard: "any value".
struct media_video_display_info {
    color_space format = B_NO_COLOR_SPACE;
    uint32 line_width = 0;
    uint32 line_count = 0;
    uint32 bytes_per_row = 0;
    uint32 pixel_offset = 0;
    uint32 line_offset = 0;
    uint32 flags = 0;

    static const media_video_display_info wildcard;
};

struct media_raw_video_format {
    float field_rate = 0.0f;
    uint32 interlace = 0;
    uint32 first_active = 0;
    uint32 last_active = 0;
    uint32 orientation = 0;
    uint16 pixel_width_aspect = 0;
    uint16 pixel_height_aspect = 0;
    media_video_display_info display;

    static const media_raw_video_format wildcard;
};

struct media_encoded_video_format {
    media_raw_video_format output;  // first, so field_rate lies where the raw format has it
    float avg_bit_rate = 0.0f;
    float max_bit_rate = 0.0f;
    video_encoding encoding = B_ANY_VIDEO_ENCODING;
    int32 frame_size = 0;
    int16 forward_history = 0;
    int16 backward_history = 0;

    static const media_encoded_video_format wildcard;
};

struct media_format {
    media_type type = B_MEDIA_UNKNOWN_TYPE;
    type_code user_data_type = 0;
    uint8 user_data[48] = {};
    uint32 require_flags = 0;
    uint32 deny_flags = 0;
    union Formats {
        media_raw_video_format raw_video;
        media_encoded_video_format encoded_video;
        uint8 _reserved_[96];
        Formats() : _reserved_{} {}
    } u;

    media_format() = default;

    bool IsVideo() const { return type == B_MEDIA_RAW_VIDEO || type == B_MEDIA_ENCODED_VIDEO; }
    // True when no field that both formats specify differs (wildcards match anything).
    bool Matches(const media_format* other) const;
    // Fills every wildcard field of this format from other.
    void SpecializeTo(const media_format* other);
};

// Whether a format offered (proposed) can be used where required is asked: the types agree
// and every field that both specify is equal.
bool format_is_compatible(const media_format& proposed, const media_format& required);

// A format in a message is a copy of its bytes, never a pointer: the message may be read on
// another thread after the format it came from has changed or gone.
enum : type_code { B_MEDIA_FORMAT_TYPE = 'MFMT' };
status_t add_media_format(BMessage* message, const char* name, const media_format& format);
// B_NAME_NOT_FOUND, format untouched, when the field is missing or not a format.
status_t find_media_format(const BMessage* message, const char* name, media_format* format);

struct media_input {
    media_node node;
    media_source source;
    media_destination destination;
    media_format format;
    char name[B_MEDIA_NAME_LENGTH] = {};
};

struct media_output {
    media_node node;
    media_source source;
    media_destination destination;
    media_format format;
    char name[B_MEDIA_NAME_LENGTH] = {};
};

struct media_video_header {
    uint32 _reserved_[1] = {};
    float field_gamma = 0.0f;
    uint32 field_sequence = 0;
    uint16 field_number = 0;
    uint16 pulldown_number = 0;
    uint16 first_active_line = 0;
    uint16 line_count = 0;
};

struct media_encoded_video_header {
    uint32 field_flags = 0;  // B_MEDIA_KEY_FRAME
    int16 forward_history = 0;
    int16 backward_history = 0;
    uint8 unused_mask = 0;
    uint8 _reserved_[3] = {};
    float field_gamma = 0.0f;
    uint32 field_sequence = 0;
    uint16 field_number = 0;
    uint16 pulldown_number = 0;
    uint16 first_active_line = 0;
    uint16 line_count = 0;
};

// What travels with every buffer.
struct media_header {
    media_type type = B_MEDIA_UNKNOWN_TYPE;
    media_buffer_id buffer = 0;
    int32 destination = -1;        // the destination's id the buffer was sent to
    media_node_id time_source = -1;
    uint32 size_used = 0;
    bigtime_t start_time = 0;      // performance time of the data's first sample
    area_id owner = -1;            // the memory area the data lies in
    type_code user_data_type = 0;
    uint8 user_data[64] = {};
    int32 source = -1;             // the source's id the buffer came from
    port_id source_port = -1;
    off_t file_pos = 0;
    size_t orig_size = 0;
    uint32 data_offset = 0;        // offset of the data inside its area
    union Headers {
        media_video_header raw_video;
        media_encoded_video_header encoded_video;
        uint8 _reserved_[64];
        Headers() : _reserved_{} {}
    } u;
};

// Describes memory in an area from which a buffer is made (BBufferGroup::AddBuffer).
struct buffer_clone_info {
    media_buffer_id buffer = 0;  // 0: a new buffer over the memory below
    area_id area = -1;
    size_t offset = 0;
    size_t size = 0;
    int32 flags = 0;
};

// A node the roster can make on request (a decoder, a video input).
struct dormant_node_info {
    media_addon_id addon = -1;
    int32 flavor_id = 0;
    char name[B_MEDIA_NAME_LENGTH] = {};
};

// What the roster knows of a node it can make on request: its kinds and the formats it takes
// and gives (a wildcard format matches any).
struct dormant_flavor_info {
    char name[B_MEDIA_NAME_LENGTH] = {};
    char info[256] = {};
    uint64 kinds = 0;
    int32 in_format_count = 0;
    media_format in_formats[4];
    int32 out_format_count = 0;
    media_format out_formats[4];
};

// A node's state as the event looper keeps it.
enum run_state : int32 {
    B_IN_DISTRESS = -1,
    B_UNREGISTERED = 0,
    B_STOPPED = 1,
    B_STARTED = 2,
    B_QUITTING = 3,
    B_TERMINATED = 4,
    B_USER_RUN_STATES = 0x4000,
};

// How a node deals with being late.
enum run_mode : int32 {
    B_OFFLINE = 1,
    B_DECREASE_PRECISION = 2,
    B_INCREASE_LATENCY = 3,
    B_DROP_DATA = 4,
    B_RECORDING = 5,
};

// The kinds of requests a node may hear completed (RequestCompleted).
struct media_request_info {
    enum what_code : int32 {
        B_SET_VIDEO_CLIPPING_FOR = 1,
        B_REQUEST_FORMAT_CHANGE = 2,
        B_SET_OUTPUT_ENABLED = 3,
        B_SET_OUTPUT_BUFFERS_FOR = 4,
        B_FORMAT_CHANGED = 0x1001,
    };
    what_code what = B_SET_OUTPUT_BUFFERS_FOR;
    int32 change_tag = 0;
    status_t status = B_OK;
    void* cookie = nullptr;
    void* user_data = nullptr;
    media_source source;
    media_destination destination;
    media_format format;
};
