// Writes one timed event to a node's control port, the way every command and disk-thread reply
// reaches a node.
#pragma once

#include "platform/kernel/OS.h"
#include "platform/support/SupportDefs.h"

struct media_timed_event;

// Port 0 stands for a node that does not exist: -1, nothing sent. Otherwise the result of
// write_port. A text longer than kMaxEventText characters does not fit the event: it is never
// cut silently; the event goes out with the text shortened to end in "..." and marked as cut
// (MediaEventTextCut), so that the receiver refuses it with a clear message.
status_t PostMediaEvent(port_id port, uint32 type, void* pointer, int32 data, int64 bigData,
                        const char* text);

// Whether the event's text was too long for it and was shortened by PostMediaEvent.
bool MediaEventTextCut(const media_timed_event* event);

// The frame number an event carries in its big data word: the low 32 bits, signed.
int32 MediaEventFrame(const media_timed_event* event);
