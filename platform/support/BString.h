// A text string that is always zero-terminated and never null.
#pragma once

#include <string>

#include "platform/support/SupportDefs.h"

// Lengths and indices count bytes, not characters, so a UTF-8 character may take up several of
// them.
class BString {
public:
    BString() = default;
    BString(const char* text);  // NOLINT: implicit, as texts are passed where strings are taken
    BString(const char* text, int32 maxLength);
    // Copies by size, so zero bytes inside the text survive, while the const char* forms stop at
    // the first one.
    BString(const std::string& text) : data(text) {}  // NOLINT

    // The pointer holds only until the string is next changed or destroyed.
    const char* String() const { return data.c_str(); }
    int32 Length() const { return static_cast<int32>(data.size()); }
    bool IsEmpty() const { return data.empty(); }

    BString& SetTo(const char* text);
    BString& SetTo(const char* text, int32 maxLength);
    BString& operator=(const char* text) { return SetTo(text); }
    BString& operator<<(const char* text);
    BString& operator<<(const BString& other);
    BString& operator<<(int32 value);
    BString& operator<<(uint32 value);
    BString& operator<<(int64 value);
    BString& operator<<(float value);
    BString& operator+=(const char* text) { return *this << text; }

    int32 FindFirst(const char* text) const;
    int32 FindLast(const char* text) const;
    BString& Truncate(int32 newLength);
    BString& Remove(int32 from, int32 length);
    BString& Prepend(const char* text);
    char ByteAt(int32 index) const;

    int Compare(const char* text) const;
    int ICompare(const char* text) const;
    // Compares the full contents, zero bytes included, unlike the const char* form below, which
    // goes through Compare.
    bool operator==(const BString& other) const { return data == other.data; }
    bool operator!=(const BString& other) const { return data != other.data; }
    bool operator==(const char* text) const { return Compare(text) == 0; }
    // Orders by byte value, so "B" comes before "a"; ICompare is the one that ignores case.
    bool operator<(const BString& other) const { return data < other.data; }

    // A reference to the member itself, so it must not outlive this string and shows later
    // changes.
    const std::string& Std() const { return data; }

private:
    std::string data;
};
