/*
 * Stores a message as a command and a list of named fields, each with one type and one or more raw
 * values. The typed Add, Find and Replace methods go through AddData, FindData and ReplaceData,
 * which check names, types, sizes and indexes. FlattenToBytes writes the list in the layout below
 * and UnflattenBody reads it back with the same value checks. The reply methods use delivery state
 * kept apart from the fields: where an answer goes and whether a sender is blocked waiting for it.
 * The destructor releases such a sender.
 */
#include "platform/app/BMessage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/app/BApplication.h"
#include "platform/app/BHandler.h"
#include "platform/app/BLooper.h"
#include "platform/app/BMessenger.h"
#include "platform/app/MessageTransport.h"

// Flattened layout, all integers little-endian:
//   header:  magic 'VMSG' (4) | body size (4) | what (4) | field count (4)
//   field:   name length (2) | name bytes | type (4) | value count (4)
//            | per value: size (4) | bytes | CRC-32 of the field's bytes so far (4)
// The body size bounds every read; the per-field CRC lets a damaged file be read up to the
// first damaged field.

namespace {

constexpr uint32 kMagic = 0x47534D56;  // "VMSG" in file order
constexpr size_t kHeaderSize = 16;
// Flatten to a stream refuses a larger body and Unflatten from a stream refuses a larger size
// field, so what one writes is not too big for the other.
constexpr uint32 kMaxBodySize = 64 * 1024 * 1024;
// Nesting recurses in UnflattenBody, so the limit bounds the stack: the outer message has depth 0,
// depth 32 is still read and depth 33 is refused.
constexpr int kMaxDepth = 32;

// Table-driven CRC-32 in its reflected form, low bit first, with all bits set at the start and
// inverted at the end. An empty range gives 0.
uint32 Crc32(const uint8* data, size_t size)
{
    static const auto table = [] {
        std::array<uint32, 256> t{};
        for (uint32 i = 0; i < 256; i++) {
            uint32 c = i;
            // Each step divides out one bit. For i = 128, seven shifts leave 1, and the eighth
            // step sees that low bit and gives 0xEDB88320.
            for (int k = 0; k < 8; k++)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32 crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void PutU32(std::vector<uint8>& out, uint32 value)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8>(value >> (8 * i)));
}

void PutU16(std::vector<uint8>& out, uint16 value)
{
    out.push_back(static_cast<uint8>(value));
    out.push_back(static_cast<uint8>(value >> 8));
}

uint32 GetU32(const uint8* at)
{
    // Each byte is widened before its shift; as an int, a top byte of 0x80 or more shifted by 24
    // would reach the sign bit.
    return static_cast<uint32>(at[0]) | static_cast<uint32>(at[1]) << 8
           | static_cast<uint32>(at[2]) << 16 | static_cast<uint32>(at[3]) << 24;
}

// The size a value of a fixed-size type must have; 0 for types of any size.
size_t FixedSize(type_code type)
{
    switch (type) {
        case B_BOOL_TYPE:
        case B_INT8_TYPE:
        case B_CHAR_TYPE:
            return 1;
        case B_INT16_TYPE:
            return 2;
        case B_INT32_TYPE:
        case B_UINT32_TYPE:
        case B_FLOAT_TYPE:
        case B_RGB_COLOR_TYPE:
            return 4;
        case B_INT64_TYPE:
        case B_DOUBLE_TYPE:
        case B_POINT_TYPE:
            return 8;
        case B_POINTER_TYPE:
            // Depends on the build, so a pointer flattened where pointers have another size is
            // refused on reading.
            return sizeof(void*);
        case B_RECT_TYPE:
            return 16;
        case B_MESSENGER_TYPE:
            return 8;
        default:
            return 0;
    }
}

// Checks values on their way in, from AddData, ReplaceData and UnflattenBody alike, so the Find
// methods can copy a fixed-size value without testing its length again.
bool ValidValue(type_code type, const uint8* data, size_t size)
{
    size_t fixed = FixedSize(type);
    if (fixed != 0)
        return size == fixed;
    // A string needs its terminator as the last byte and nowhere earlier: abc with its zero passes
    // at size 4, while size 0 or a zero in the middle fails. FindString relies on this to hand out
    // a plain C string.
    if (type == B_STRING_TYPE)
        return size > 0 && data[size - 1] == '\0' && memchr(data, '\0', size) == data + size - 1;
    return true;
}

// A file reference travels as its two texts, each zero-terminated.
std::vector<uint8> RefBytes(const entry_ref& ref)
{
    // Directory /tmp and name a give 4 + 1 + 1 + 1 = 7 bytes.
    std::vector<uint8> bytes(ref.directory.begin(), ref.directory.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), ref.name.begin(), ref.name.end());
    bytes.push_back(0);
    return bytes;
}

bool RefFromBytes(const uint8* data, size_t size, entry_ref* ref)
{
    const void* firstEnd = memchr(data, '\0', size);
    if (firstEnd == nullptr || size == 0 || data[size - 1] != '\0')
        return false;
    size_t split = static_cast<size_t>(static_cast<const uint8*>(firstEnd) - data);
    // The second zero must be the very last byte, which refuses a third text and also a lone
    // terminator, since nothing is left to search. With 7 bytes and split 4, the name has 7 - 4 -
    // 2 = 1 character.
    if (memchr(data + split + 1, '\0', size - split - 1) != data + size - 1)
        return false;
    ref->directory.assign(reinterpret_cast<const char*>(data), split);
    ref->name.assign(reinterpret_cast<const char*>(data + split + 1), size - split - 2);
    return true;
}

}  // namespace

BMessage::BMessage() = default;

BMessage::BMessage(uint32 command) : what(command) {}

// SendReply depends on this when it keeps a copy of the answered message in previous: destroying
// that copy must not send B_NO_REPLY.
BMessage::BMessage(const BMessage& other) : what(other.what), fields(other.fields)
{
    // A copy is a new message: it has not been sent, so it carries no delivery of its own.
}

// The delivery state of the left side stays as it was, so a received message can be given new
// contents and still be answered.
BMessage& BMessage::operator=(const BMessage& other)
{
    if (this != &other) {
        what = other.what;
        fields = other.fields;
    }
    return *this;
}

BMessage::~BMessage()
{
    // A sender waiting for a reply learns that none will come.
    if (replyWaiting && !replied && replyPort >= 0) {
        auto* noReply = new BMessage(B_NO_REPLY);
        noReply->isReply = true;
        // A timeout of 0 keeps the destructor from blocking on a full port. The port takes the
        // message over on success alone, so a failed write leaves it to be deleted here.
        if (MessageTransport::Write(replyPort, MessageTransport::kReplyCode, noReply, 0) != B_OK)
            delete noReply;
    }
}

// Linear search by exact name. Names are unique in a message, which AddData and UnflattenBody both
// ensure, so the first match is the only one. A null name finds nothing, which FindData and
// ReplaceData report as B_NAME_NOT_FOUND.
BMessage::Field* BMessage::FindField(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (Field& field : fields) {
        if (field.name == name)
            return &field;
    }
    return nullptr;
}

const BMessage::Field* BMessage::FindField(const char* name) const
{
    return const_cast<BMessage*>(this)->FindField(name);
}

// The checks on the new value come before the list is touched, so a refused value leaves no field
// without values behind. The first value fixes the field's type; a later one of another type gets
// B_BAD_TYPE. Adding under an existing name appends, so values keep their order and index.
status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
                           bool /*isFixedSize*/, int32 /*count*/)
{
    if (name == nullptr || name[0] == '\0' || strlen(name) > B_FIELD_NAME_LENGTH
        || type == B_ANY_TYPE || numBytes < 0 || (data == nullptr && numBytes > 0))
        return B_BAD_VALUE;
    const uint8* bytes = static_cast<const uint8*>(data);
    if (!ValidValue(type, bytes, static_cast<size_t>(numBytes)))
        return B_BAD_VALUE;
    Field* field = FindField(name);
    if (field == nullptr) {
        fields.push_back(Field{name, type, {}});
        field = &fields.back();
    } else if (field->type != type) {
        return B_BAD_TYPE;
    }
    field->values.emplace_back(bytes, bytes + numBytes);
    return B_OK;
}

// Gives a pointer into the message instead of a copy; it ends when that value is replaced or
// removed, or the message is emptied, assigned or destroyed. B_ANY_TYPE accepts a field of
// whatever type. An empty value succeeds with size 0, and its pointer may be null.
status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data,
                            ssize_t* numBytes) const
{
    if (data == nullptr)
        return B_BAD_VALUE;
    const Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (type != B_ANY_TYPE && field->type != type)
        return B_BAD_TYPE;
    if (index < 0 || index >= static_cast<int32>(field->values.size()))
        return B_BAD_INDEX;
    const std::vector<uint8>& value = field->values[index];
    *data = value.data();
    if (numBytes != nullptr)
        *numBytes = static_cast<ssize_t>(value.size());
    return B_OK;
}

status_t BMessage::FindData(const char* name, type_code type, const void** data,
                            ssize_t* numBytes) const
{
    return FindData(name, type, 0, data, numBytes);
}

// Changes an existing value in place and never adds one: the field, its type and the index must
// already match. The new value may have another length where the type has no fixed size.
status_t BMessage::ReplaceData(const char* name, type_code type, int32 index, const void* data,
                               ssize_t numBytes)
{
    if (numBytes < 0 || (data == nullptr && numBytes > 0))
        return B_BAD_VALUE;
    Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (field->type != type)
        return B_BAD_TYPE;
    if (index < 0 || index >= static_cast<int32>(field->values.size()))
        return B_BAD_INDEX;
    const uint8* bytes = static_cast<const uint8*>(data);
    if (!ValidValue(type, bytes, static_cast<size_t>(numBytes)))
        return B_BAD_VALUE;
    field->values[index].assign(bytes, bytes + numBytes);
    return B_OK;
}

status_t BMessage::ReplaceData(const char* name, type_code type, const void* data,
                               ssize_t numBytes)
{
    return ReplaceData(name, type, 0, data, numBytes);
}

status_t BMessage::RemoveData(const char* name, int32 index)
{
    Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (index < 0 || index >= static_cast<int32>(field->values.size()))
        return B_BAD_INDEX;
    field->values.erase(field->values.begin() + index);
    // A field must hold at least one value, since UnflattenBody refuses a count of 0; removing the
    // last value therefore removes the field.
    if (field->values.empty())
        return RemoveName(name);
    return B_OK;
}

status_t BMessage::RemoveName(const char* name)
{
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (name != nullptr && it->name == name) {
            fields.erase(it);
            return B_OK;
        }
    }
    return B_NAME_NOT_FOUND;
}

status_t BMessage::MakeEmpty()
{
    // The command and the delivery state are kept, so an emptied message can still be answered.
    fields.clear();
    return B_OK;
}

status_t BMessage::GetInfo(const char* name, type_code* type, int32* count) const
{
    const Field* field = FindField(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (type != nullptr)
        *type = field->type;
    if (count != nullptr)
        *count = static_cast<int32>(field->values.size());
    return B_OK;
}

// Walks the fields that match type and counts just those, so index is a position among the
// matches: with fields of types int32, string, int32, index 1 for B_INT32_TYPE finds the third
// field. The result is B_BAD_TYPE when nothing matched at all, and B_BAD_INDEX when there were
// fewer matches than asked for.
status_t BMessage::GetInfo(type_code type, int32 index, const char** name, type_code* typeFound,
                           int32* count) const
{
    if (index < 0)
        return B_BAD_INDEX;
    int32 seen = 0;
    for (const Field& field : fields) {
        if (type != B_ANY_TYPE && field.type != type)
            continue;
        if (seen++ == index) {
            if (name != nullptr)
                *name = field.name.c_str();
            if (typeFound != nullptr)
                *typeFound = field.type;
            if (count != nullptr)
                *count = static_cast<int32>(field.values.size());
            return B_OK;
        }
    }
    return seen == 0 ? B_BAD_TYPE : B_BAD_INDEX;
}

int32 BMessage::CountNames(type_code type) const
{
    int32 count = 0;
    for (const Field& field : fields) {
        if (type == B_ANY_TYPE || field.type == type)
            count++;
    }
    return count;
}

bool BMessage::HasData(const char* name, type_code type, int32 index) const
{
    const void* data;
    return FindData(name, type, index, &data, nullptr) == B_OK;
}

bool BMessage::IsEmpty() const
{
    return fields.empty();
}

void BMessage::PrintToStream() const
{
    uint32 w = what;
    printf("BMessage('%c%c%c%c') {\n", static_cast<char>(w >> 24), static_cast<char>(w >> 16),
           static_cast<char>(w >> 8), static_cast<char>(w));
    for (const Field& field : fields) {
        for (size_t i = 0; i < field.values.size(); i++) {
            const std::vector<uint8>& v = field.values[i];
            printf("        %s[%zu], type = '%c%c%c%c', ", field.name.c_str(), i,
                   static_cast<char>(field.type >> 24), static_cast<char>(field.type >> 16),
                   static_cast<char>(field.type >> 8), static_cast<char>(field.type));
            switch (field.type) {
                case B_INT32_TYPE: {
                    int32 x;
                    memcpy(&x, v.data(), sizeof(x));
                    printf("%d\n", x);
                    break;
                }
                case B_FLOAT_TYPE: {
                    float x;
                    memcpy(&x, v.data(), sizeof(x));
                    printf("%g\n", static_cast<double>(x));
                    break;
                }
                case B_BOOL_TYPE:
                    printf("%s\n", v[0] != 0 ? "true" : "false");
                    break;
                case B_STRING_TYPE:
                    printf("\"%s\"\n", reinterpret_cast<const char*>(v.data()));
                    break;
                default:
                    printf("%zu bytes\n", v.size());
                    break;
            }
        }
    }
    printf("}\n");
}

// Typed access.

status_t BMessage::AddBool(const char* name, bool value)
{
    uint8 byte = value ? 1 : 0;
    return AddData(name, B_BOOL_TYPE, &byte, 1);
}

status_t BMessage::AddInt8(const char* name, int8 value)
{
    return AddData(name, B_INT8_TYPE, &value, sizeof(value));
}

status_t BMessage::AddInt16(const char* name, int16 value)
{
    return AddData(name, B_INT16_TYPE, &value, sizeof(value));
}

status_t BMessage::AddInt32(const char* name, int32 value)
{
    return AddData(name, B_INT32_TYPE, &value, sizeof(value));
}

status_t BMessage::AddInt64(const char* name, int64 value)
{
    return AddData(name, B_INT64_TYPE, &value, sizeof(value));
}

status_t BMessage::AddFloat(const char* name, float value)
{
    return AddData(name, B_FLOAT_TYPE, &value, sizeof(value));
}

status_t BMessage::AddDouble(const char* name, double value)
{
    return AddData(name, B_DOUBLE_TYPE, &value, sizeof(value));
}

status_t BMessage::AddString(const char* name, const char* value)
{
    if (value == nullptr)
        return B_BAD_VALUE;
    return AddData(name, B_STRING_TYPE, value, static_cast<ssize_t>(strlen(value) + 1));
}

status_t BMessage::AddString(const char* name, const BString& value)
{
    return AddString(name, value.String());
}

// Stores the address itself, not what it points to; it has meaning only in the process that added
// it, and the object must live as long as the receiver needs it.
status_t BMessage::AddPointer(const char* name, const void* value)
{
    return AddData(name, B_POINTER_TYPE, &value, sizeof(value));
}

status_t BMessage::AddRef(const char* name, const entry_ref* ref)
{
    if (ref == nullptr)
        return B_BAD_VALUE;
    std::vector<uint8> bytes = RefBytes(*ref);
    return AddData(name, B_REF_TYPE, bytes.data(), static_cast<ssize_t>(bytes.size()));
}

// Stores a flattened snapshot, so later changes to message are not seen. As the bytes are made
// before the field is added, a message can even be added to itself. Delivery state is not part of
// the snapshot.
status_t BMessage::AddMessage(const char* name, const BMessage* message)
{
    if (message == nullptr)
        return B_BAD_VALUE;
    ssize_t size = message->FlattenedSize();
    std::vector<char> bytes(static_cast<size_t>(size));
    status_t status = message->Flatten(bytes.data(), size);
    if (status != B_OK)
        return status;
    return AddData(name, B_MESSAGE_TYPE, bytes.data(), size);
}

status_t BMessage::AddMessenger(const char* name, const BMessenger& messenger)
{
    int32 address[2] = {messenger.Port(), messenger.Token()};
    return AddData(name, B_MESSENGER_TYPE, address, sizeof(address));
}

// T must have exactly the size that FixedSize gives for type, because sizeof(T) bytes are copied
// without looking at the stored length. On failure value stays untouched, which lets callers set a
// default beforehand.
template <typename T>
status_t BMessage::FindValue(const char* name, type_code type, int32 index, T* value) const
{
    if (value == nullptr)
        return B_BAD_VALUE;
    const void* data;
    ssize_t size;
    status_t status = FindData(name, type, index, &data, &size);
    if (status != B_OK)
        return status;
    memcpy(value, data, sizeof(T));
    return B_OK;
}

status_t BMessage::FindBool(const char* name, bool* value) const
{
    return FindBool(name, 0, value);
}

status_t BMessage::FindBool(const char* name, int32 index, bool* value) const
{
    // Read as a byte first: unflattened data may hold a number other than 0 and 1, which must not
    // be copied straight into a bool.
    uint8 byte;
    if (value == nullptr)
        return B_BAD_VALUE;
    status_t status = FindValue(name, B_BOOL_TYPE, index, &byte);
    if (status == B_OK)
        *value = byte != 0;
    return status;
}

status_t BMessage::FindInt8(const char* name, int8* value) const
{
    return FindValue(name, B_INT8_TYPE, 0, value);
}

status_t BMessage::FindInt16(const char* name, int16* value) const
{
    return FindValue(name, B_INT16_TYPE, 0, value);
}

status_t BMessage::FindInt32(const char* name, int32* value) const
{
    return FindValue(name, B_INT32_TYPE, 0, value);
}

status_t BMessage::FindInt32(const char* name, int32 index, int32* value) const
{
    return FindValue(name, B_INT32_TYPE, index, value);
}

status_t BMessage::FindInt64(const char* name, int64* value) const
{
    return FindValue(name, B_INT64_TYPE, 0, value);
}

status_t BMessage::FindInt64(const char* name, int32 index, int64* value) const
{
    return FindValue(name, B_INT64_TYPE, index, value);
}

status_t BMessage::FindFloat(const char* name, float* value) const
{
    return FindValue(name, B_FLOAT_TYPE, 0, value);
}

status_t BMessage::FindFloat(const char* name, int32 index, float* value) const
{
    return FindValue(name, B_FLOAT_TYPE, index, value);
}

status_t BMessage::FindDouble(const char* name, double* value) const
{
    return FindValue(name, B_DOUBLE_TYPE, 0, value);
}

status_t BMessage::FindString(const char* name, const char** value) const
{
    return FindString(name, 0, value);
}

// Hands out the stored text itself, which is gone once the value is replaced or removed or the
// message destroyed. Nothing is written to value on failure.
status_t BMessage::FindString(const char* name, int32 index, const char** value) const
{
    if (value == nullptr)
        return B_BAD_VALUE;
    const void* data;
    status_t status = FindData(name, B_STRING_TYPE, index, &data, nullptr);
    if (status == B_OK)
        *value = static_cast<const char*>(data);
    return status;
}

status_t BMessage::FindString(const char* name, BString* value) const
{
    const char* text;
    if (value == nullptr)
        return B_BAD_VALUE;
    status_t status = FindString(name, 0, &text);
    if (status == B_OK)
        value->SetTo(text);
    return status;
}

status_t BMessage::FindPointer(const char* name, void** value) const
{
    return FindValue(name, B_POINTER_TYPE, 0, value);
}

status_t BMessage::FindPointer(const char* name, int32 index, void** value) const
{
    return FindValue(name, B_POINTER_TYPE, index, value);
}

status_t BMessage::FindRef(const char* name, entry_ref* ref) const
{
    return FindRef(name, 0, ref);
}

status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const
{
    if (ref == nullptr)
        return B_BAD_VALUE;
    const void* data;
    ssize_t size;
    status_t status = FindData(name, B_REF_TYPE, index, &data, &size);
    if (status != B_OK)
        return status;
    // Parsed into a local first, so ref keeps its old contents when the bytes do not fit the
    // two-text form. AddData does not look inside a B_REF_TYPE value, so the check happens here.
    entry_ref found;
    if (!RefFromBytes(static_cast<const uint8*>(data), static_cast<size_t>(size), &found))
        return B_BAD_DATA;
    *ref = found;
    return B_OK;
}

status_t BMessage::FindMessage(const char* name, BMessage* message) const
{
    if (message == nullptr)
        return B_BAD_VALUE;
    const void* data;
    ssize_t size;
    status_t status = FindData(name, B_MESSAGE_TYPE, 0, &data, &size);
    if (status != B_OK)
        return status;
    // Unflatten can fail with some fields already read; using a local keeps such a partial result
    // away from the caller's message.
    BMessage found;
    status = found.Unflatten(static_cast<const char*>(data), size);
    if (status != B_OK)
        return status;
    *message = found;
    return B_OK;
}

status_t BMessage::FindMessenger(const char* name, BMessenger* messenger) const
{
    int32 address[2];
    if (messenger == nullptr)
        return B_BAD_VALUE;
    const void* data;
    status_t status = FindData(name, B_MESSENGER_TYPE, 0, &data, nullptr);
    if (status != B_OK)
        return status;
    memcpy(address, data, sizeof(address));
    *messenger = BMessenger(address[0], address[1]);
    return B_OK;
}

// The forms that return the value give false, 0 or null when nothing fits, so a missing field
// looks like a stored false or 0; HasBool or the status form tells them apart.
bool BMessage::FindBool(const char* name, int32 index) const
{
    bool value = false;
    FindBool(name, index, &value);
    return value;
}

int32 BMessage::FindInt32(const char* name, int32 index) const
{
    int32 value = 0;
    FindInt32(name, index, &value);
    return value;
}

int64 BMessage::FindInt64(const char* name, int32 index) const
{
    int64 value = 0;
    FindInt64(name, index, &value);
    return value;
}

float BMessage::FindFloat(const char* name, int32 index) const
{
    float value = 0.0f;
    FindFloat(name, index, &value);
    return value;
}

const char* BMessage::FindString(const char* name, int32 index) const
{
    const char* value = nullptr;
    FindString(name, index, &value);
    return value;
}

bool BMessage::HasBool(const char* name, int32 index) const
{
    return HasData(name, B_BOOL_TYPE, index);
}

bool BMessage::HasInt32(const char* name, int32 index) const
{
    return HasData(name, B_INT32_TYPE, index);
}

bool BMessage::HasInt64(const char* name, int32 index) const
{
    return HasData(name, B_INT64_TYPE, index);
}

bool BMessage::HasFloat(const char* name, int32 index) const
{
    return HasData(name, B_FLOAT_TYPE, index);
}

bool BMessage::HasString(const char* name, int32 index) const
{
    return HasData(name, B_STRING_TYPE, index);
}

bool BMessage::HasPointer(const char* name, int32 index) const
{
    return HasData(name, B_POINTER_TYPE, index);
}

bool BMessage::HasRef(const char* name, int32 index) const
{
    return HasData(name, B_REF_TYPE, index);
}

bool BMessage::HasMessage(const char* name, int32 index) const
{
    return HasData(name, B_MESSAGE_TYPE, index);
}

status_t BMessage::ReplaceBool(const char* name, bool value)
{
    return ReplaceBool(name, 0, value);
}

status_t BMessage::ReplaceBool(const char* name, int32 index, bool value)
{
    uint8 byte = value ? 1 : 0;
    return ReplaceData(name, B_BOOL_TYPE, index, &byte, 1);
}

status_t BMessage::ReplaceInt32(const char* name, int32 value)
{
    return ReplaceData(name, B_INT32_TYPE, 0, &value, sizeof(value));
}

status_t BMessage::ReplaceInt32(const char* name, int32 index, int32 value)
{
    return ReplaceData(name, B_INT32_TYPE, index, &value, sizeof(value));
}

status_t BMessage::ReplaceInt64(const char* name, int64 value)
{
    return ReplaceData(name, B_INT64_TYPE, 0, &value, sizeof(value));
}

status_t BMessage::ReplaceFloat(const char* name, float value)
{
    return ReplaceData(name, B_FLOAT_TYPE, 0, &value, sizeof(value));
}

status_t BMessage::ReplaceFloat(const char* name, int32 index, float value)
{
    return ReplaceData(name, B_FLOAT_TYPE, index, &value, sizeof(value));
}

status_t BMessage::ReplaceString(const char* name, const char* value)
{
    return ReplaceString(name, 0, value);
}

status_t BMessage::ReplaceString(const char* name, int32 index, const char* value)
{
    if (value == nullptr)
        return B_BAD_VALUE;
    return ReplaceData(name, B_STRING_TYPE, index, value, static_cast<ssize_t>(strlen(value) + 1));
}

status_t BMessage::ReplacePointer(const char* name, const void* value)
{
    return ReplaceData(name, B_POINTER_TYPE, 0, &value, sizeof(value));
}

status_t BMessage::ReplaceRef(const char* name, const entry_ref* ref)
{
    if (ref == nullptr)
        return B_BAD_VALUE;
    std::vector<uint8> bytes = RefBytes(*ref);
    return ReplaceData(name, B_REF_TYPE, 0, bytes.data(), static_cast<ssize_t>(bytes.size()));
}

// Flattening.

namespace {

// Reserves room for the header, appends the fields and fills the header in last, when the body
// size is known. One field named a with a single int32 takes 2 + 1 + 4 + 4 + 4 + 4 + 4 = 23 bytes,
// so the body size is 23 and the whole message 39.
std::vector<uint8> FlattenToBytes(uint32 what, const auto& fields)
{
    std::vector<uint8> out(kHeaderSize, 0);
    for (const auto& field : fields) {
        size_t start = out.size();
        PutU16(out, static_cast<uint16>(field.name.size()));
        out.insert(out.end(), field.name.begin(), field.name.end());
        PutU32(out, field.type);
        PutU32(out, static_cast<uint32>(field.values.size()));
        for (const auto& value : field.values) {
            PutU32(out, static_cast<uint32>(value.size()));
            out.insert(out.end(), value.begin(), value.end());
        }
        // Runs from the name length up to the last value, the same span that UnflattenBody checks.
        // The sum is computed before its own 4 bytes are appended.
        PutU32(out, Crc32(out.data() + start, out.size() - start));
    }
    std::vector<uint8> header;
    PutU32(header, kMagic);
    PutU32(header, static_cast<uint32>(out.size() - kHeaderSize));
    PutU32(header, what);
    PutU32(header, static_cast<uint32>(fields.size()));
    std::copy(header.begin(), header.end(), out.begin());
    return out;
}

}  // namespace

ssize_t BMessage::FlattenedSize() const
{
    return static_cast<ssize_t>(FlattenToBytes(what, fields).size());
}

status_t BMessage::Flatten(char* buffer, ssize_t size) const
{
    if (buffer == nullptr)
        return B_BAD_VALUE;
    std::vector<uint8> bytes = FlattenToBytes(what, fields);
    if (size < static_cast<ssize_t>(bytes.size()))
        return B_BAD_VALUE;
    memcpy(buffer, bytes.data(), bytes.size());
    return B_OK;
}

status_t BMessage::Flatten(BDataIO* stream, ssize_t* size) const
{
    if (stream == nullptr)
        return B_BAD_VALUE;
    std::vector<uint8> bytes = FlattenToBytes(what, fields);
    // Checked before the first write, so a message that is too large leaves the stream untouched.
    if (bytes.size() - kHeaderSize > kMaxBodySize)
        return B_NO_MEMORY;
    status_t status = stream->WriteExactly(bytes.data(), bytes.size());
    if (status == B_OK && size != nullptr)
        *size = static_cast<ssize_t>(bytes.size());
    return status;
}

// Nothing changes until the magic has matched, so bytes that are no message leave the old contents
// in place. After that the old fields are gone, and on B_BAD_DATA the message holds the fields
// read before the damage.
status_t BMessage::Unflatten(const char* buffer, ssize_t size)
{
    if (buffer == nullptr || size < static_cast<ssize_t>(kHeaderSize))
        return B_BAD_VALUE;
    const uint8* bytes = reinterpret_cast<const uint8*>(buffer);
    if (GetU32(bytes) != kMagic)
        return B_NOT_A_MESSAGE;
    uint32 bodySize = GetU32(bytes + 4);
    MakeEmpty();
    what = GetU32(bytes + 8);
    size_t available = static_cast<size_t>(size) - kHeaderSize;
    // A cut-off buffer is read as far as it goes: with a body size of 100 and 60 bytes available,
    // 60 are parsed. Bytes past the body size are ignored.
    status_t status = UnflattenBody(bytes + kHeaderSize, min_c<size_t>(bodySize, available), 0);
    // A cut exactly between two fields looks sound to UnflattenBody; the body size and the field
    // count in the header reveal the loss.
    if (status == B_OK && (bodySize > available || fields.size() != GetU32(bytes + 12)))
        return B_BAD_DATA;
    return status;
}

status_t BMessage::Unflatten(BDataIO* stream)
{
    if (stream == nullptr)
        return B_BAD_VALUE;
    uint8 header[kHeaderSize];
    status_t status = stream->ReadExactly(header, sizeof(header));
    if (status != B_OK)
        return B_NOT_A_MESSAGE;
    if (GetU32(header) != kMagic)
        return B_NOT_A_MESSAGE;
    uint32 bodySize = GetU32(header + 4);
    if (bodySize > kMaxBodySize)
        return B_BAD_DATA;
    // Grow the buffer only as bytes arrive, so a lying size cannot make us allocate.
    std::vector<uint8> body;
    while (body.size() < bodySize) {
        size_t chunk = min_c<size_t>(bodySize - body.size(), 64 * 1024);
        size_t old = body.size();
        body.resize(old + chunk);
        ssize_t read = stream->Read(body.data() + old, chunk);
        // End of stream and a read error end the loop alike, and what has arrived is still parsed;
        // the short body then gives B_BAD_DATA.
        if (read <= 0) {
            body.resize(old);
            break;
        }
        body.resize(old + static_cast<size_t>(read));
    }
    MakeEmpty();
    what = GetU32(header + 8);
    status = UnflattenBody(body.data(), body.size(), 0);
    if (status == B_OK && (body.size() < bodySize || fields.size() != GetU32(header + 12)))
        return B_BAD_DATA;
    return status;
}

// Reads fields until size is used up and adds each one only when the whole of it has been checked,
// so an error leaves the sound fields before it. Throughout, at never passes size: each step
// forward follows a test of the bytes left, which keeps size - at from wrapping around.
status_t BMessage::UnflattenBody(const uint8* data, size_t size, int depth)
{
    if (depth > kMaxDepth)
        return B_BAD_DATA;
    size_t at = 0;
    while (at < size) {
        size_t start = at;
        if (size - at < 2)
            return B_BAD_DATA;
        size_t nameLength = static_cast<size_t>(data[at]) | static_cast<size_t>(data[at + 1]) << 8;
        at += 2;
        if (nameLength == 0 || nameLength > B_FIELD_NAME_LENGTH || size - at < nameLength + 8)
            return B_BAD_DATA;
        std::string name(reinterpret_cast<const char*>(data + at), nameLength);
        // FindField compares against a C string, so a name with a zero inside could never be found
        // by its full text.
        if (name.find('\0') != std::string::npos)
            return B_BAD_DATA;
        at += nameLength;
        type_code type = GetU32(data + at);
        uint32 count = GetU32(data + at + 4);
        at += 8;
        if (count == 0 || type == B_ANY_TYPE)
            return B_BAD_DATA;
        Field field{name, type, {}};
        // The count is not used to allocate anything; each value takes at least 4 bytes, so a
        // false count fails as soon as the data ends.
        for (uint32 i = 0; i < count; i++) {
            if (size - at < 4)
                return B_BAD_DATA;
            uint32 valueSize = GetU32(data + at);
            at += 4;
            if (size - at < valueSize)
                return B_BAD_DATA;
            const uint8* value = data + at;
            if (!ValidValue(type, value, valueSize))
                return B_BAD_DATA;
            if (type == B_MESSAGE_TYPE) {
                // A nested message must itself be sound, within the depth limit.
                if (valueSize < kHeaderSize || GetU32(value) != kMagic
                    || GetU32(value + 4) != valueSize - kHeaderSize)
                    return B_BAD_DATA;
                // Parsed only to be checked and then dropped; the field keeps the bytes, and
                // FindMessage parses them again on demand.
                BMessage nested;
                if (nested.UnflattenBody(value + kHeaderSize, valueSize - kHeaderSize, depth + 1)
                    != B_OK)
                    return B_BAD_DATA;
            }
            field.values.emplace_back(value, value + valueSize);
            at += valueSize;
        }
        if (size - at < 4 || GetU32(data + at) != Crc32(data + start, at - start))
            return B_BAD_DATA;
        at += 4;
        if (FindField(name.c_str()) != nullptr)
            return B_BAD_DATA;  // a name appears once in what we write
        fields.push_back(std::move(field));
    }
    return B_OK;
}

// Replies.

BMessenger BMessage::ReturnAddress() const
{
    // A waiting sender takes its answer through SendReply, so it gives an empty messenger here, as
    // does a message without a reply port.
    if (replyPort < 0 || replyWaiting)
        return BMessenger();
    return BMessenger(replyPort, replyToken);
}

bool BMessage::IsSourceWaiting() const
{
    return replyWaiting && !replied;
}

status_t BMessage::SendReply(uint32 command, BHandler* replyTo)
{
    BMessage reply(command);
    return SendReply(&reply, replyTo);
}

// Sends a copy, so reply stays with the caller. A waiting sender gets one answer, marked
// kReplyCode, and a second try returns B_DUPLICATE_REPLY; otherwise the answer is an ordinary
// message to replyToken and more than one may be sent. The copy carries this message as previous.
status_t BMessage::SendReply(BMessage* reply, BHandler* replyTo, bigtime_t timeout)
{
    if (reply == nullptr)
        return B_BAD_VALUE;
    if (replyPort < 0)
        return B_BAD_REPLY;
    if (replyWaiting && replied)
        return B_DUPLICATE_REPLY;
    auto* copy = new BMessage(*reply);
    copy->isReply = true;
    copy->previous = std::make_unique<BMessage>(*this);
    if (replyTo != nullptr && replyTo->Looper() != nullptr) {
        copy->replyPort = replyTo->Looper()->Port();
        copy->replyToken = replyTo->Token();
    }
    status_t status;
    if (replyWaiting) {
        // The replied flag is set after a successful write alone, so after a timeout the caller
        // may try again, and if nobody does, the destructor still sends B_NO_REPLY.
        status = MessageTransport::Write(replyPort, MessageTransport::kReplyCode, copy, timeout);
        if (status == B_OK)
            replied = true;
    } else {
        copy->targetToken = replyToken;
        status = MessageTransport::Write(replyPort, MessageTransport::kMessageCode, copy, timeout);
    }
    if (status != B_OK)
        delete copy;
    return status;
}

status_t BMessage::SendReply(BMessage* reply, BMessage* replyToReply, bigtime_t sendTimeout,
                             bigtime_t replyTimeout)
{
    if (reply == nullptr || replyToReply == nullptr)
        return B_BAD_VALUE;
    if (replyPort < 0)
        return B_BAD_REPLY;
    if (replyWaiting) {
        // The sender waits for this very reply; it cannot answer a reply to it as well.
        return SendReply(reply, static_cast<BHandler*>(nullptr), sendTimeout);
    }
    BMessenger target(replyPort, replyToken);
    return target.SendMessage(reply, replyToReply, sendTimeout, replyTimeout);
}

// Makes the message look unsent. A targetToken of -1 lets Loop choose the preferred handler or the
// looper, and with replyWaiting false the destructor sends no B_NO_REPLY.
void BMessage::ClearDelivery()
{
    targetToken = -1;
    replyPort = -1;
    replyToken = -1;
    replyWaiting = false;
    replied = false;
}
