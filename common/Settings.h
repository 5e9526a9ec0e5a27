// The typed settings store: one message of named fields, shared by pointer between the
// application, the capture node, the exporter and the main window.
#pragma once

#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/app/BMessage.h"
#include "platform/support/BLocker.h"

class Settings : public BLocker {
public:
    Settings();
    ~Settings() override;

    // The first value of that type under key, or false, null, 0.0, 0.
    bool GetBool(const char* key);
    // The text stays readable for the store's whole life, even after the key is written again
    // by another thread; callers that keep it still copy it, as the value may change.
    const char* GetString(const char* key);
    float GetFloat(const char* key);
    int32 GetInt32(const char* key);

    // Replace the first value of that type, or add one. A key holding another type is left as
    // it is.
    void SetBool(const char* key, bool value);
    void SetString(const char* key, const char* value);
    void SetFloat(const char* key, float value);
    void SetInt32(const char* key, int32 value);

    // Add the value only when the key holds none of that type.
    void DefaultBool(const char* key, bool value);
    void DefaultString(const char* key, const char* value);
    void DefaultFloat(const char* key, float value);
    void DefaultInt32(const char* key, int32 value);

    status_t SaveToFile(const char* directory, const char* name);
    // *contents as StorageToolkit::LoadMessage gives it: whether the file was sound.
    status_t LoadFromFile(const char* directory, const char* name, status_t* contents = nullptr);

    // A copy of the store's message, for inspection.
    BMessage Snapshot();

private:
    BMessage* message;
    // Guards message and texts. The inherited lock is the callers' to use and is never taken
    // here, so a caller holding it cannot deadlock against the store.
    std::mutex storeLock;
    // Every text handed out by GetString, so that the pointers never dangle.
    std::unordered_set<std::string> texts;
};
