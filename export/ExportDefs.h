// The exporter's request and reply codes and their fields, shared with the main window that
// drives every export.
#pragma once

#include "platform/support/SupportDefs.h"

// Requests to the exporter.
enum : uint32 {
    msg_begin_export = ':go:',
    msg_grab_frame = 'grbf',
    msg_grab_still = ':st:',
    msg_add_clip_frame = ':ad:',
    msg_end_export = ':op:',
    msg_cancel_export = ':!g:',
    msg_set_encoder = 'excd',
    msg_set_translator = 'extr',
};

// Replies of the exporter.
enum : uint32 {
    msg_export_error = ':gx:',
    msg_still_started = 'imst',
    msg_clip_started = 'cpst',
    msg_frame_exported = 'mgtc',
    msg_clip_finished = 'cpfi',
    msg_translator_set = 'exft',
    msg_encoder_set = 'exdc',
};

constexpr const char kExportModeField[] = "Mode";         // ':go:'
constexpr const char kCapturePortField[] = "capture";     // 'grbf'
constexpr const char kConsumerPortField[] = "consumer";   // 'grbf'
constexpr const char kGrabFrameField[] = "frame";         // 'grbf', int64 ring frame
constexpr const char kExportTextField[] = "msg";          // every reply with a text
constexpr const char kClipCountField[] = "count";         // 'mgtc' after a clip frame
constexpr const char kFamilyField[] = "family";           // 'excd', 'exdc'
constexpr const char kCodecField[] = "codec";             // 'excd', 'exdc'
constexpr const char translator_id_name[] = "be:translator";  // 'extr'
constexpr const char translator_type_name[] = "be:type";      // 'extr'
constexpr const char translator_mime_name[] = "be:mime";      // 'extr'
constexpr const char kTranslatorMIMEField[] = "MIME";         // 'exft'

// The codec name of a choice that names the family alone.
constexpr const char kFamilyOnlyCodec[] = "pjpeg";
