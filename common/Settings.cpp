/*
 * Keeps typed values by name in one BMessage, with storeLock held by each getter, setter, default,
 * load, save and copy. That mutex is not recursive, so no method here may call another locking one
 * while it holds the guard. The Default methods only fill gaps, so they can follow a load without
 * overriding the values it brought.
 */
#include "common/Settings.h"

#include "common/StorageToolkit.h"

Settings::Settings() : BLocker("Settings"), message(new BMessage(0)) {}

Settings::~Settings()
{
    delete message;
}

bool Settings::GetBool(const char* key)
{
    std::lock_guard<std::mutex> guard(storeLock);
    return message->FindBool(key, 0);
}

const char* Settings::GetString(const char* key)
{
    std::lock_guard<std::mutex> guard(storeLock);
    const char* text = message->FindString(key, 0);
    if (text == nullptr)
        return nullptr;
    // The message's own text may go away when the key is replaced, so the caller gets the copy in
    // texts. Set elements keep their address when the table grows, and equal texts are stored
    // once: reading "GRAB" twice gives the same pointer.
    return texts.emplace(text).first->c_str();
}

float Settings::GetFloat(const char* key)
{
    std::lock_guard<std::mutex> guard(storeLock);
    return message->FindFloat(key, 0);
}

int32 Settings::GetInt32(const char* key)
{
    std::lock_guard<std::mutex> guard(storeLock);
    return message->FindInt32(key, 0);
}

// Replace fails when the key holds no value of that type; Add then fails, changing nothing, when
// the key holds another type.

void Settings::SetBool(const char* key, bool value)
{
    std::lock_guard<std::mutex> guard(storeLock);
    if (message->ReplaceBool(key, value) != B_OK)
        message->AddBool(key, value);
}

void Settings::SetString(const char* key, const char* value)
{
    // Null leaves the stored text as it is; it does not clear the key.
    if (value == nullptr)
        return;
    std::lock_guard<std::mutex> guard(storeLock);
    if (message->ReplaceString(key, value) != B_OK)
        message->AddString(key, value);
}

void Settings::SetFloat(const char* key, float value)
{
    std::lock_guard<std::mutex> guard(storeLock);
    if (message->ReplaceFloat(key, value) != B_OK)
        message->AddFloat(key, value);
}

void Settings::SetInt32(const char* key, int32 value)
{
    std::lock_guard<std::mutex> guard(storeLock);
    if (message->ReplaceInt32(key, value) != B_OK)
        message->AddInt32(key, value);
}

void Settings::DefaultBool(const char* key, bool value)
{
    std::lock_guard<std::mutex> guard(storeLock);
    // Test and add share one guard, so a SetBool from another thread cannot slip in between and
    // leave the key with two values.
    if (!message->HasBool(key))
        message->AddBool(key, value);
}

void Settings::DefaultString(const char* key, const char* value)
{
    if (value == nullptr)
        return;
    std::lock_guard<std::mutex> guard(storeLock);
    if (!message->HasString(key))
        message->AddString(key, value);
}

void Settings::DefaultFloat(const char* key, float value)
{
    std::lock_guard<std::mutex> guard(storeLock);
    if (!message->HasFloat(key))
        message->AddFloat(key, value);
}

void Settings::DefaultInt32(const char* key, int32 value)
{
    std::lock_guard<std::mutex> guard(storeLock);
    if (!message->HasInt32(key))
        message->AddInt32(key, value);
}

status_t Settings::SaveToFile(const char* directory, const char* name)
{
    std::lock_guard<std::mutex> guard(storeLock);
    // The guard is held until the save returns, so readers on other threads wait for it.
    return StorageToolkit::SaveMessage(directory, name, message, nullptr);
}

status_t Settings::LoadFromFile(const char* directory, const char* name, status_t* contents)
{
    std::lock_guard<std::mutex> guard(storeLock);
    // Pointers given out by GetString outlive a load, since texts is left alone.
    return StorageToolkit::LoadMessage(directory, name, message, contents);
}

BMessage Settings::Snapshot()
{
    std::lock_guard<std::mutex> guard(storeLock);
    return *message;
}
