/*
 * Pins the numeric values of the platform's status codes, their mapping from errno and their
 * texts. The values are checked at compile time, so a changed constant stops the build before any
 * test runs. The mapping and the texts are checked at run time, including the fallbacks for
 * unknown input.
 */
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/support/SupportDefs.h"

// The values the system's texts and callers depend on.
static_assert(B_BAD_VALUE == static_cast<int32>(0x80000005));
// The literals exceed the int32 range, so the casts turn them into negative numbers: 0x80000002
// becomes -2147483646. That is what lets callers test for failure with a simple "less than zero".
static_assert(B_PERMISSION_DENIED == static_cast<int32>(0x80000002));
static_assert(B_BAD_INDEX == static_cast<int32>(0x80000003));
static_assert(B_ENTRY_NOT_FOUND == static_cast<int32>(0x80006003));
static_assert(B_FILE_EXISTS == static_cast<int32>(0x80006002));
static_assert(B_RESOURCE_UNAVAILABLE == static_cast<int32>(0x80004003));
static_assert(B_MEDIA_BAD_FORMAT == static_cast<int32>(0x80004103));
static_assert(B_MEDIA_BAD_SOURCE == static_cast<int32>(0x80004111));
static_assert(B_MEDIA_BAD_DESTINATION == static_cast<int32>(0x80004112));
static_assert(B_MEDIA_ALREADY_CONNECTED == static_cast<int32>(0x80004113));
static_assert(B_EALREADY == static_cast<int32>(0x80007025));

TEST(Errors, ErrnoMapsToPlatformCodes)
{
    // 12345 stands for an errno without an entry of its own, which must become the general B_ERROR
    // and never B_OK.
    struct Case {
        int errnoValue;
        status_t status;
    } cases[] = {
        {0, B_OK},
        {ENOENT, B_ENTRY_NOT_FOUND},
        {EACCES, B_PERMISSION_DENIED},
        {EEXIST, B_FILE_EXISTS},
        {EINVAL, B_BAD_VALUE},
        {ENOSPC, B_DEVICE_FULL},
        {EALREADY, B_EALREADY},
        {EROFS, B_READ_ONLY_DEVICE},
        {12345, B_ERROR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(status_for_errno(c.errnoValue), c.status) << strerror(c.errnoValue);
}

TEST(Errors, EveryCodeHasText)
{
    // The texts are compared word for word, so rewording one means changing this test as well.
    EXPECT_STREQ(strerror_status(B_OK), "No error");
    EXPECT_STREQ(strerror_status(B_ERROR), "General system error");
    EXPECT_STREQ(strerror_status(B_ENTRY_NOT_FOUND), "No such file or directory");
    EXPECT_STREQ(strerror_status(B_RESOURCE_UNAVAILABLE), "Resource unavailable");
    // Unknown codes still give a text, never null.
    EXPECT_STREQ(strerror_status(0x12345), "Unknown error");
}
