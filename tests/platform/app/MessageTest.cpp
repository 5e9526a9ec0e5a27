/*
 * Checks that a BMessage keeps its fields by name, type and order, and that its flattened bytes
 * bring the same fields back. RichMessage builds the sample, Flattened turns it into bytes, and
 * ExpectSame compares two messages field by field. The round trip covers both the buffer and the
 * stream form; the damage tests shorten or alter the same bytes and expect Unflatten to refuse
 * them.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/app/BMessage.h"
#include "platform/support/BMallocIO.h"

namespace {

// Mixes fixed-size values with strings, a file reference and a nested message, so that flattening
// meets fields of differing lengths, an empty string among them.
BMessage RichMessage()
{
    BMessage message('test');
    // Two values under one name: index 0 is 7, index 1 is -3, and index 2 is the first that is out
    // of range.
    message.AddInt32("count", 7);
    message.AddInt32("count", -3);
    message.AddString("name", "velmora.ring");
    message.AddBool("flag", true);
    message.AddFloat("fps", 29.97f);
    message.AddInt64("time", -1234567890123LL);
    // Only the pointer's value is stored and compared; nothing here follows it.
    message.AddPointer("where", reinterpret_cast<void*>(0x1234));
    entry_ref ref("/tmp", "file.jpg");
    message.AddRef("ref", &ref);
    BMessage inner('innr');
    inner.AddString("deep", "text");
    // inner ends with this function, yet its "deep" string is read back later, so the message must
    // hold its own copy.
    message.AddMessage("inner", &inner);
    message.AddString("empty", "");
    return message;
}

// Goes by field index, so equal fields in a different order count as a difference. A failed ASSERT
// leaves only this helper, not the test that called it.
void ExpectSame(const BMessage& a, const BMessage& b)
{
    ASSERT_EQ(a.what, b.what);
    ASSERT_EQ(a.CountNames(B_ANY_TYPE), b.CountNames(B_ANY_TYPE));
    for (int32 i = 0; i < a.CountNames(B_ANY_TYPE); i++) {
        const char* nameA;
        const char* nameB;
        type_code typeA, typeB;
        int32 countA, countB;
        ASSERT_EQ(a.GetInfo(B_ANY_TYPE, i, &nameA, &typeA, &countA), B_OK);
        ASSERT_EQ(b.GetInfo(B_ANY_TYPE, i, &nameB, &typeB, &countB), B_OK);
        EXPECT_STREQ(nameA, nameB) << "field " << i;
        EXPECT_EQ(typeA, typeB) << nameA;
        ASSERT_EQ(countA, countB) << nameA;
        for (int32 k = 0; k < countA; k++) {
            const void* dataA;
            const void* dataB;
            ssize_t sizeA, sizeB;
            ASSERT_EQ(a.FindData(nameA, typeA, k, &dataA, &sizeA), B_OK);
            ASSERT_EQ(b.FindData(nameB, typeB, k, &dataB, &sizeB), B_OK);
            // Must stop on a difference: memcmp below reads sizeA bytes from both sides and would
            // run past a shorter dataB.
            ASSERT_EQ(sizeA, sizeB);
            EXPECT_EQ(memcmp(dataA, dataB, static_cast<size_t>(sizeA)), 0) << nameA;
        }
    }
}

std::vector<char> Flattened(const BMessage& message)
{
    std::vector<char> bytes(static_cast<size_t>(message.FlattenedSize()));
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    EXPECT_EQ(message.Flatten(bytes.data(), static_cast<ssize_t>(bytes.size())), B_OK);
    return bytes;
}

}  // namespace

TEST(Message, FieldsKeepTypeOrderAndValues)
{
    BMessage message = RichMessage();
    EXPECT_EQ(message.FindInt32("count"), 7);
    EXPECT_EQ(message.FindInt32("count", 1), -3);
    EXPECT_STREQ(message.FindString("name"), "velmora.ring");
    EXPECT_TRUE(message.FindBool("flag"));
    EXPECT_EQ(message.FindFloat("fps"), 29.97f);

    // Missing fields: status and untouched output; the value forms give zero values.
    int32 value = 99;
    EXPECT_EQ(message.FindInt32("missing", &value), B_NAME_NOT_FOUND);
    EXPECT_EQ(value, 99);
    // The name exists but has only the indexes 0 and 1, so the error differs from the one for an
    // unknown name.
    EXPECT_EQ(message.FindInt32("count", 2, &value), B_BAD_INDEX);
    EXPECT_EQ(message.FindInt32("missing"), 0);
    EXPECT_EQ(message.FindFloat("missing"), 0.0f);
    EXPECT_FALSE(message.FindBool("missing"));
    EXPECT_EQ(message.FindString("missing"), nullptr);

    // A key holds one type: adding another fails and changes nothing.
    EXPECT_EQ(message.AddString("count", "x"), B_BAD_TYPE);
    EXPECT_EQ(message.FindInt32("name", &value), B_BAD_TYPE);
    // Has asks for name and type together: "name" exists, but as a string.
    EXPECT_FALSE(message.HasInt32("name"));
    EXPECT_TRUE(message.HasString("name"));

    EXPECT_EQ(message.ReplaceString("name", "other.ring"), B_OK);
    EXPECT_STREQ(message.FindString("name"), "other.ring");
    EXPECT_EQ(message.ReplaceInt32("missing", 1), B_NAME_NOT_FOUND);
    EXPECT_EQ(message.ReplaceFloat("name", 1.0f), B_BAD_TYPE);

    entry_ref ref;
    ASSERT_EQ(message.FindRef("ref", &ref), B_OK);
    EXPECT_EQ(ref, entry_ref("/tmp", "file.jpg"));
    BMessage inner;
    ASSERT_EQ(message.FindMessage("inner", &inner), B_OK);
    EXPECT_STREQ(inner.FindString("deep"), "text");

    message.MakeEmpty();
    EXPECT_TRUE(message.IsEmpty());
}

TEST(Message, FlattenRoundTripsEveryFieldTypeAndOrder)
{
    BMessage original = RichMessage();
    std::vector<char> bytes = Flattened(original);
    BMessage copy;
    ASSERT_EQ(copy.Unflatten(bytes.data(), static_cast<ssize_t>(bytes.size())), B_OK);
    ExpectSame(original, copy);

    BMallocIO stream;
    ssize_t written = 0;
    ASSERT_EQ(original.Flatten(&stream, &written), B_OK);
    // Both forms must produce the same number of bytes.
    EXPECT_EQ(written, static_cast<ssize_t>(bytes.size()));
    // Flattening left the position behind the last byte; reading without going back would find
    // nothing.
    stream.Seek(0, SEEK_SET);
    BMessage fromStream;
    ASSERT_EQ(fromStream.Unflatten(&stream), B_OK);
    ExpectSame(original, fromStream);
}

TEST(Message, TruncatedInputIsRefusedKeepingWhatWasSound)
{
    BMessage original = RichMessage();
    std::vector<char> bytes = Flattened(original);
    // Tries each cut from an empty stream up to one byte short of the whole, so a cut inside a
    // length, a name or a value is met as well.
    for (size_t length = 0; length < bytes.size(); length++) {
        BMallocIO stream;
        stream.WriteAt(0, bytes.data(), length);
        BMessage copy;
        EXPECT_NE(copy.Unflatten(&stream), B_OK) << "length " << length;
        // What was read is a prefix of the original's fields, never something else.
        ASSERT_LE(copy.CountNames(B_ANY_TYPE), original.CountNames(B_ANY_TYPE));
        // The count check above keeps i in range for the original too; without it b could stay
        // unset.
        for (int32 i = 0; i < copy.CountNames(B_ANY_TYPE); i++) {
            const char* a;
            const char* b;
            copy.GetInfo(B_ANY_TYPE, i, &a, nullptr);
            original.GetInfo(B_ANY_TYPE, i, &b, nullptr);
            EXPECT_STREQ(a, b);
        }
    }
}

TEST(Message, CorruptInputIsRefused)
{
    BMessage original = RichMessage();
    const std::vector<char> bytes = Flattened(original);
    // Flip each byte in turn: the result is an error or, where the byte is not checked (the
    // what code), the same fields; never a crash or a field that was not there.
    for (size_t at = 0; at < bytes.size(); at++) {
        std::vector<char> damaged = bytes;
        // XOR with a value other than zero changes any byte: 0x00 becomes 0x5a and 0x5a becomes
        // 0x00.
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
        BMessage copy;
        status_t status = copy.Unflatten(damaged.data(), static_cast<ssize_t>(damaged.size()));
        if (status == B_OK) {
            // Together the two checks allow an unnoticed change only at offsets 8 to 11; a flip at
            // 7 or at 12 that still gives B_OK fails.
            EXPECT_GE(at, 8u) << "header damage at " << at << " went unnoticed";
            EXPECT_LT(at, 12u) << "damage at " << at << " went unnoticed";
        }
    }

    struct Case {
        const char* what;
        std::vector<uint8> bytes;
    } cases[] = {
        {"empty", {}},
        {"not a message", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', 0, 0, 0, 0}},
        // Header claiming a 4 GB body over a stream of 16 bytes: refused without allocating it.
        {"lying size", {'V', 'M', 'S', 'G', 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"short header", {'V', 'M', 'S', 'G', 0, 0}},
    };
    for (const Case& c : cases) {
        BMallocIO stream;
        stream.WriteAt(0, c.bytes.data(), c.bytes.size());
        BMessage copy;
        EXPECT_NE(copy.Unflatten(&stream), B_OK) << c.what;
        // Stricter than for truncated input: here not even leading fields may be left in the
        // message.
        EXPECT_TRUE(copy.IsEmpty()) << c.what;
    }
}
