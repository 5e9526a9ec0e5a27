// A message: a 32-bit what code plus named fields, each holding one or more values of one type.
// Fields keep the order in which they were first added.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/app/AppDefs.h"
#include "platform/storage/entry_ref.h"
#include "platform/support/BDataIO.h"
#include "platform/support/BString.h"

class BHandler;
class BLooper;
class BMessenger;

enum { B_FIELD_NAME_LENGTH = 255 };

class BMessage {
public:
    uint32 what = 0;

    BMessage();
    explicit BMessage(uint32 what);
    BMessage(const BMessage& other);
    BMessage& operator=(const BMessage& other);
    virtual ~BMessage();

    // Generic access; the typed calls below are built on these.
    status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
                     bool isFixedSize = true, int32 count = 1);
    status_t FindData(const char* name, type_code type, int32 index, const void** data,
                      ssize_t* numBytes) const;
    status_t FindData(const char* name, type_code type, const void** data,
                      ssize_t* numBytes) const;
    status_t ReplaceData(const char* name, type_code type, int32 index, const void* data,
                         ssize_t numBytes);
    status_t ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes);
    status_t RemoveData(const char* name, int32 index = 0);
    status_t RemoveName(const char* name);
    status_t MakeEmpty();

    status_t GetInfo(const char* name, type_code* type, int32* count = nullptr) const;
    // The index-th field in order (of the given type, or of any with B_ANY_TYPE).
    status_t GetInfo(type_code type, int32 index, const char** name, type_code* typeFound,
                     int32* count = nullptr) const;
    int32 CountNames(type_code type) const;
    bool HasData(const char* name, type_code type, int32 index = 0) const;
    bool IsEmpty() const;
    void PrintToStream() const;

    status_t AddBool(const char* name, bool value);
    status_t AddInt8(const char* name, int8 value);
    status_t AddInt16(const char* name, int16 value);
    status_t AddInt32(const char* name, int32 value);
    status_t AddInt64(const char* name, int64 value);
    status_t AddFloat(const char* name, float value);
    status_t AddDouble(const char* name, double value);
    status_t AddString(const char* name, const char* value);
    status_t AddString(const char* name, const BString& value);
    status_t AddPointer(const char* name, const void* value);
    status_t AddRef(const char* name, const entry_ref* ref);
    status_t AddMessage(const char* name, const BMessage* message);
    status_t AddMessenger(const char* name, const BMessenger& messenger);

    // Status 0 when the field exists; the output is left untouched otherwise.
    status_t FindBool(const char* name, bool* value) const;
    status_t FindBool(const char* name, int32 index, bool* value) const;
    status_t FindInt8(const char* name, int8* value) const;
    status_t FindInt16(const char* name, int16* value) const;
    status_t FindInt32(const char* name, int32* value) const;
    status_t FindInt32(const char* name, int32 index, int32* value) const;
    status_t FindInt64(const char* name, int64* value) const;
    status_t FindInt64(const char* name, int32 index, int64* value) const;
    status_t FindFloat(const char* name, float* value) const;
    status_t FindFloat(const char* name, int32 index, float* value) const;
    status_t FindDouble(const char* name, double* value) const;
    status_t FindString(const char* name, const char** value) const;
    status_t FindString(const char* name, int32 index, const char** value) const;
    status_t FindString(const char* name, BString* value) const;
    status_t FindPointer(const char* name, void** value) const;
    status_t FindPointer(const char* name, int32 index, void** value) const;
    status_t FindRef(const char* name, entry_ref* ref) const;
    status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
    status_t FindMessage(const char* name, BMessage* message) const;
    status_t FindMessenger(const char* name, BMessenger* messenger) const;

    // Value forms: 0, 0.0, false or no text (null) when the field is missing.
    bool FindBool(const char* name, int32 index = 0) const;
    int32 FindInt32(const char* name, int32 index = 0) const;
    int64 FindInt64(const char* name, int32 index = 0) const;
    float FindFloat(const char* name, int32 index = 0) const;
    const char* FindString(const char* name, int32 index = 0) const;

    bool HasBool(const char* name, int32 index = 0) const;
    bool HasInt32(const char* name, int32 index = 0) const;
    bool HasInt64(const char* name, int32 index = 0) const;
    bool HasFloat(const char* name, int32 index = 0) const;
    bool HasString(const char* name, int32 index = 0) const;
    bool HasPointer(const char* name, int32 index = 0) const;
    bool HasRef(const char* name, int32 index = 0) const;
    bool HasMessage(const char* name, int32 index = 0) const;

    status_t ReplaceBool(const char* name, bool value);
    status_t ReplaceBool(const char* name, int32 index, bool value);
    status_t ReplaceInt32(const char* name, int32 value);
    status_t ReplaceInt32(const char* name, int32 index, int32 value);
    status_t ReplaceInt64(const char* name, int64 value);
    status_t ReplaceFloat(const char* name, float value);
    status_t ReplaceFloat(const char* name, int32 index, float value);
    status_t ReplaceString(const char* name, const char* value);
    status_t ReplaceString(const char* name, int32 index, const char* value);
    status_t ReplacePointer(const char* name, const void* value);
    status_t ReplaceRef(const char* name, const entry_ref* ref);

    // The flattened form: our own byte layout (see BMessage.cpp). Unflatten refuses corrupt or
    // truncated input with an error status, keeping the fields read before the fault.
    ssize_t FlattenedSize() const;
    status_t Flatten(char* buffer, ssize_t size) const;
    status_t Flatten(BDataIO* stream, ssize_t* size = nullptr) const;
    status_t Unflatten(const char* buffer, ssize_t size);
    status_t Unflatten(BDataIO* stream);

    // Replies go to the return address the sender gave (a reply handler, or a waiting sender).
    status_t SendReply(uint32 command, BHandler* replyTo = nullptr);
    status_t SendReply(BMessage* reply, BHandler* replyTo = nullptr,
                       bigtime_t timeout = B_INFINITE_TIMEOUT);
    status_t SendReply(BMessage* reply, BMessage* replyToReply,
                       bigtime_t sendTimeout = B_INFINITE_TIMEOUT,
                       bigtime_t replyTimeout = B_INFINITE_TIMEOUT);
    BMessenger ReturnAddress() const;
    bool IsSourceWaiting() const;
    bool WasDelivered() const { return delivered; }
    bool IsReply() const { return isReply; }
    const BMessage* Previous() const { return previous.get(); }

private:
    friend class BLooper;
    friend class BMessenger;

    struct Field {
        std::string name;
        type_code type;
        std::vector<std::vector<uint8>> values;
    };

    Field* FindField(const char* name);
    const Field* FindField(const char* name) const;
    template <typename T>
    status_t FindValue(const char* name, type_code type, int32 index, T* value) const;
    status_t UnflattenBody(const uint8* data, size_t size, int depth);
    void ClearDelivery();

    std::vector<Field> fields;

    // Delivery: who gets the message and where its reply goes. Never flattened.
    int32 targetToken = -1;   // handler token, -1 for the looper's preferred handler
    int32 replyPort = -1;     // looper port of the reply target, or a waiting sender's port
    int32 replyToken = -1;    // reply handler token within that looper
    bool replyWaiting = false; // a sender blocks on replyPort for the reply
    bool replied = false;
    bool delivered = false;
    bool isReply = false;
    std::unique_ptr<BMessage> previous;  // for a reply: the message it answers
};
