/*
 * Implements the string on a std::string held in data. Null text counts as empty when set or
 * compared, and is ignored when appended or prepended. The modifying calls return the string
 * itself so that they can be chained, and leave it unchanged when a position is out of range.
 */
#include "platform/support/BString.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

BString::BString(const char* text)
{
    SetTo(text);
}

BString::BString(const char* text, int32 maxLength)
{
    SetTo(text, maxLength);
}

BString& BString::SetTo(const char* text)
{
    data.assign(text != nullptr ? text : "");
    return *this;
}

BString& BString::SetTo(const char* text, int32 maxLength)
{
    if (text == nullptr || maxLength <= 0) {
        data.clear();
        return *this;
    }
    // strnlen looks at no more than maxLength bytes, so text needs no terminator within that
    // range. "hello" with 3 gives "hel".
    data.assign(text, strnlen(text, static_cast<size_t>(maxLength)));
    return *this;
}

BString& BString::operator<<(const char* text)
{
    if (text != nullptr)
        data.append(text);
    return *this;
}

BString& BString::operator<<(const BString& other)
{
    data.append(other.data);
    return *this;
}

BString& BString::operator<<(int32 value)
{
    data.append(std::to_string(value));
    return *this;
}

BString& BString::operator<<(uint32 value)
{
    data.append(std::to_string(value));
    return *this;
}

BString& BString::operator<<(int64 value)
{
    data.append(std::to_string(value));
    return *this;
}

BString& BString::operator<<(float value)
{
    char text[64];
    // Two decimals, so 1.5 becomes "1.50". Even the largest float has 39 digits before the point
    // and fits in the buffer.
    snprintf(text, sizeof(text), "%.2f", static_cast<double>(value));
    data.append(text);
    return *this;
}

int32 BString::FindFirst(const char* text) const
{
    if (text == nullptr)
        return -1;
    // Empty text is found at 0 here, and at Length() by FindLast.
    size_t at = data.find(text);
    return at == std::string::npos ? -1 : static_cast<int32>(at);
}

int32 BString::FindLast(const char* text) const
{
    if (text == nullptr)
        return -1;
    size_t at = data.rfind(text);
    return at == std::string::npos ? -1 : static_cast<int32>(at);
}

BString& BString::Truncate(int32 newLength)
{
    // Only ever shortens; a larger length does not pad.
    if (newLength >= 0 && newLength < Length())
        data.resize(static_cast<size_t>(newLength));
    return *this;
}

BString& BString::Remove(int32 from, int32 length)
{
    // erase stops at the end of the text, so Remove(3, 10) on "hello" leaves "hel".
    if (from >= 0 && from < Length() && length > 0)
        data.erase(static_cast<size_t>(from), static_cast<size_t>(length));
    return *this;
}

BString& BString::Prepend(const char* text)
{
    if (text != nullptr)
        data.insert(0, text);
    return *this;
}

char BString::ByteAt(int32 index) const
{
    if (index < 0 || index >= Length())
        return 0;
    return data[static_cast<size_t>(index)];
}

int BString::Compare(const char* text) const
{
    // Stops at the first zero byte, so anything behind one is not compared.
    return strcmp(data.c_str(), text != nullptr ? text : "");
}

int BString::ICompare(const char* text) const
{
    return strcasecmp(data.c_str(), text != nullptr ? text : "");
}
