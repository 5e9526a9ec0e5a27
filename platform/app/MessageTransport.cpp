/*
 * Moves messages through kernel ports by writing the pointer itself, not the contents, so both
 * ends must share one address space and ownership passes with a successful write.
 */
#include "platform/app/MessageTransport.h"

#include "platform/app/BMessage.h"

status_t MessageTransport::Write(port_id port, int32 code, BMessage* message, bigtime_t timeout)
{
    if (timeout == B_INFINITE_TIMEOUT)
        return write_port(port, code, &message, sizeof(message));
    return write_port_etc(port, code, &message, sizeof(message), B_RELATIVE_TIMEOUT, timeout);
}

status_t MessageTransport::Read(port_id port, int32* code, BMessage** message, bigtime_t timeout)
{
    BMessage* pointer = nullptr;
    ssize_t read = timeout == B_INFINITE_TIMEOUT
        ? read_port(port, code, &pointer, sizeof(pointer))
        : read_port_etc(port, code, &pointer, sizeof(pointer), B_RELATIVE_TIMEOUT, timeout);
    if (read < 0)
        return static_cast<status_t>(read);
    *message = read == sizeof(pointer) ? pointer : nullptr;
    return B_OK;
}

void MessageTransport::Dispose(port_id port)
{
    // Closing first stops new writes while queued messages stay readable; the zero timeout then
    // ends the loop once the queue is empty.
    close_port(port);
    int32 code;
    BMessage* message;
    while (Read(port, &code, &message, 0) == B_OK)
        delete message;
    delete_port(port);
}
