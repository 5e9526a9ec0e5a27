// Integer types, status codes and the small helpers every platform header needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/support/Errors.h"

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

// Signed, so that calls such as BDataIO::Read can return either a byte count or a negative status
// in one value.
typedef int32 status_t;
typedef int64 bigtime_t;
typedef uint32 type_code;
typedef uint32 perform_code;

#ifndef B_INFINITE_TIMEOUT
// A marker compared for equality, as in BLocker::LockWithTimeout, not a time to calculate with.
#define B_INFINITE_TIMEOUT ((bigtime_t)INT64_MAX)
#endif

// Four-character type codes of message fields.
enum : type_code {
    // GCC and Clang put the first character in the highest byte, so 'BOOL' is 0x424F4F4C.
    B_ANY_TYPE = 'ANYT',
    B_BOOL_TYPE = 'BOOL',
    B_CHAR_TYPE = 'CHAR',
    B_DOUBLE_TYPE = 'DBLE',
    B_FLOAT_TYPE = 'FLOT',
    B_INT8_TYPE = 'BYTE',
    B_INT16_TYPE = 'SHRT',
    // 'LONG' marks 32 bits; the 64-bit type has 'LLNG'.
    B_INT32_TYPE = 'LONG',
    B_INT64_TYPE = 'LLNG',
    B_UINT32_TYPE = 'ULNG',
    B_MESSAGE_TYPE = 'MSGG',
    B_MESSENGER_TYPE = 'MSNG',
    B_POINTER_TYPE = 'PNTR',
    B_POINT_TYPE = 'BPNT',
    B_RECT_TYPE = 'RECT',
    B_RAW_TYPE = 'RAWT',
    B_REF_TYPE = 'RREF',
    B_STRING_TYPE = 'CSTR',
    B_RGB_COLOR_TYPE = 'RGBC',
};

// Both arguments must have the same type, or T cannot be deduced.
template <typename T>
constexpr T min_c(T a, T b) { return a < b ? a : b; }
template <typename T>
constexpr T max_c(T a, T b) { return a > b ? a : b; }
