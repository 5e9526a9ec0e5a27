// Feeds arbitrary bytes to BMessage::Unflatten, both from memory and from a stream; whatever
// it accepts must flatten again and read back the same.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/app/BMessage.h"
#include "platform/support/BMallocIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BMessage fromBuffer;
    status_t status = fromBuffer.Unflatten(reinterpret_cast<const char*>(data),
                                           static_cast<ssize_t>(size));

    BMallocIO stream;
    stream.WriteAt(0, data, size);
    BMessage fromStream;
    status_t streamStatus = fromStream.Unflatten(&stream);
    if ((status == B_OK) != (streamStatus == B_OK))
        __builtin_trap();

    // Whatever was read, sound or partial, must survive another round trip unchanged.
    std::vector<char> again(static_cast<size_t>(fromStream.FlattenedSize()));
    if (fromStream.Flatten(again.data(), static_cast<ssize_t>(again.size())) != B_OK)
        __builtin_trap();
    BMessage reread;
    if (reread.Unflatten(again.data(), static_cast<ssize_t>(again.size())) != B_OK)
        __builtin_trap();
    if (reread.FlattenedSize() != fromStream.FlattenedSize())
        __builtin_trap();
    std::vector<char> third(again.size());
    reread.Flatten(third.data(), static_cast<ssize_t>(third.size()));
    if (memcmp(again.data(), third.data(), again.size()) != 0)
        __builtin_trap();
    return 0;
}
