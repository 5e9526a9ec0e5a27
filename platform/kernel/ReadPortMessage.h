// Reading a port's next message whole when its size is not known beforehand: one look at the
// port where port_buffer_size_etc and then read_port_etc take two, and no other reader can
// take the message in between.
#pragma once

#include <vector>

#include "platform/kernel/OS.h"

// Waits as read_port_etc does, then copies the message into buffer, grown to fit it (never
// shrunk). Returns the message's size, or the error read_port_etc would give.
ssize_t ReadPortMessage(port_id port, int32* code, std::vector<uint8>& buffer, uint32 flags,
                        bigtime_t timeout);
