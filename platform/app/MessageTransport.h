// How messages travel between loopers: a port message carries a pointer to a heap copy,
// which the reader then owns. A copy that cannot be delivered is deleted by the writer.
#pragma once

#include "platform/kernel/OS.h"

class BMessage;

class MessageTransport {
public:
    static constexpr int32 kMessageCode = 'pjpp';
    static constexpr int32 kReplyCode = 'rply';
    static constexpr int32 kQuitCode = '_QIT';

    // B_INFINITE_TIMEOUT blocks while the port is full; 0 never blocks.
    static status_t Write(port_id port, int32 code, BMessage* message, bigtime_t timeout);
    // Gives the code and the message (null for codes without one).
    static status_t Read(port_id port, int32* code, BMessage** message,
                         bigtime_t timeout = B_INFINITE_TIMEOUT);
    // Closes the port and deletes every message still queued in it, then deletes the port.
    static void Dispose(port_id port);
};
