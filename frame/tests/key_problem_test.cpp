/*
 * Checks how the 16 bytes found where a key should stand are classified, and the exact sentences
 * built when they are the wrong key, damaged or cut short. One table of sample keys feeds the
 * tests: the first walks all of it, the others pick rows by index, so a row's position matters as
 * much as its content. Classification and the key predicates are checked first, then the
 * sentences, which combine that classification with a byte position and, in some forms, the file
 * size.
 */
#include "frame/key_problem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace Vesk {
namespace {

using Key = std::array<uint8_t, 16>;

// One sample with the answer expected when all 16 bytes are there; shorter reads have a test of
// their own.
struct KeyCase {
    const char* name;
    Key key;
    KeyFound found;
};

// Keys as they stand in files ffmpeg and the card writers make, and what damage leaves in their place.
const KeyCase kCases[] = {
    {"zeros", {}, KeyFound::kZeros},
    {"header pack (closed, complete)",
     {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00},
     KeyFound::kPartitionPack},
    {"body pack", {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x03, 0x04, 0x00},
     KeyFound::kPartitionPack},
    {"footer pack", {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x04, 0x04, 0x00},
     KeyFound::kPartitionPack},
    {"primer pack (not a partition)",
     {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00},
     KeyFound::kOtherKey},
    {"fill, version 1", {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00},
     KeyFound::kFill},
    {"fill, version 2", {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00},
     KeyFound::kFill},
    {"picture element", {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x01},
     KeyFound::kOtherKey},
    {"one byte of the prefix changed",
     {0x06, 0x0E, 0x2B, 0x35, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x01},
     KeyFound::kNoKey},
    {"a zero byte then a key's tail", {0x00, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x01},
     KeyFound::kNoKey},
};

TEST(KeyProblem, ClassifiesWhatStandsWhereAKeyShouldBe) {
    for (const KeyCase& c : kCases) {
        // The name is streamed because a failure in the loop reports the same source line for
        // every row.
        EXPECT_EQ(ClassifyKey(c.key.data()), c.found) << c.name;
    }
}

TEST(KeyProblem, SharedPredicatesTellEachPackAndItem) {
    // These rows are taken by index, so a new sample belongs at the end of the table; one put in
    // earlier would shift the keys used here and in the tests below.
    const Key& header = kCases[1].key;
    const Key& body = kCases[2].key;
    const Key& footer = kCases[3].key;
    const Key& primer = kCases[4].key;
    // Equal to the partition packs in its first 13 bytes and different from byte 13 on (0x11), so
    // a predicate that stopped comparing too early would take it for a pack.
    const Key randomIndex = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                             0x0D, 0x01, 0x02, 0x01, 0x01, 0x11, 0x01, 0x00};
    struct Row {
        const char* name;
        const Key* key;
        bool pack, header, body, footer, index, fill;
    };
    Key index;
    // Copied into a Key because a row points to a whole Key, while the constant is reached as
    // plain bytes; the copy fills all 16 elements.
    std::copy(kIndexSegmentKey, kIndexSegmentKey + 16, index.begin());
    Key fillV2 = kCases[6].key;
    // The pack column is true exactly where one of header, body or footer is, so the general
    // predicate and the three narrow ones have to agree.
    const Row rows[] = {
        {"header pack", &header, true, true, false, false, false, false},
        {"body pack", &body, true, false, true, false, false, false},
        {"footer pack", &footer, true, false, false, true, false, false},
        {"primer pack", &primer, false, false, false, false, false, false},
        {"random index pack", &randomIndex, false, false, false, false, false, false},
        {"index table segment", &index, false, false, false, false, true, false},
        {"fill, version 2", &fillV2, false, false, false, false, false, true},
    };
    for (const Row& row : rows) {
        const uint8_t* key = row.key->data();
        EXPECT_EQ(IsPartitionPackKey(key), row.pack) << row.name;
        EXPECT_EQ(IsHeaderPartitionPackKey(key), row.header) << row.name;
        EXPECT_EQ(IsBodyPartitionPackKey(key), row.body) << row.name;
        EXPECT_EQ(IsFooterPartitionPackKey(key), row.footer) << row.name;
        EXPECT_EQ(IsIndexSegmentKey(key), row.index) << row.name;
        EXPECT_EQ(IsFillKey(key), row.fill) << row.name;
        EXPECT_TRUE(HasLabelPrefix(key, 16)) << row.name;
    }
    EXPECT_TRUE(IsFillKey(kFillKey));
    // Three matching bytes are too few to tell: the prefix test answers no, where
    // BeginsAsHeaderPartitionPack below accepts a short match. Row 8 differs from a real key only
    // in byte 3, 0x35 for 0x34.
    EXPECT_FALSE(HasLabelPrefix(header.data(), 3));
    EXPECT_FALSE(HasLabelPrefix(kCases[8].key.data(), 16));
    // A file cut inside its first key: as far as its bytes go.
    for (size_t count = 0; count <= 16; ++count) {
        // The limits are the number of leading bytes shared with the header pack. The body pack
        // first differs at byte 13 (0x03 for 0x02), so 13 bytes still pass and 14 do not; the
        // picture key differs at byte 4, so it passes up to 4. With no bytes at all, each of them
        // passes.
        EXPECT_TRUE(BeginsAsHeaderPartitionPack(header.data(), count)) << count;
        EXPECT_EQ(BeginsAsHeaderPartitionPack(body.data(), count), count <= 13) << count;
        EXPECT_EQ(BeginsAsHeaderPartitionPack(kCases[7].key.data(), count), count <= 4) << count;
    }
}

TEST(KeyProblem, FewerThanSixteenBytesAreTheFilesEnd) {
    const Key& picture = kCases[7].key;
    EXPECT_EQ(ClassifyKey(picture.data(), 16), KeyFound::kOtherKey);
    EXPECT_EQ(ClassifyKey(picture.data(), 15), KeyFound::kFileEnd);
    EXPECT_EQ(ClassifyKey(picture.data(), 0), KeyFound::kFileEnd);
    // The count is judged before the content: four zero bytes are the file's end, not kZeros.
    Key zeros{};
    EXPECT_EQ(ClassifyKey(zeros.data(), 4), KeyFound::kFileEnd);
}

// The one sentence for a key: what stands there, and never a byte the file does not hold.
TEST(KeyProblem, OneSentenceForAKeyWrongOrMissing) {
    const Key& fill = kCases[5].key;
    const Key& picture = kCases[7].key;
    // The count says how many bytes could be read at position byte; below 16 the sentence speaks
    // of the file's end instead of a key.
    struct Row {
        const uint8_t* bytes;
        size_t count;
        uint64_t byte, fileSize;
        const char* said;
    };
    // In the third row 5 bytes are left at byte 95, and 95 + 5 is the end named, 100. A key due
    // exactly at the end still gets its position, but one past the end, as in the last row, loses
    // the "at byte" part.
    const Row rows[] = {
        {fill.data(), 16, 1760992, 2000000,
         "the file holds a KLV fill item where its picture element key should be, at byte 1760992"},
        {picture.data(), 16, 0, 100, "the file holds another item's key where its picture element key should be, at byte 0"},
        {picture.data(), 5, 95, 100,
         "the file holds its end (byte 100) where its picture element key should be, at byte 95"},
        {nullptr, 0, 100, 100, "the file holds its end (byte 100) where its picture element key should be, at byte 100"},
        {nullptr, 0, 18446744073709551615ull, 100, "the file holds its end (byte 100) where its picture element key should be"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(KeyProblemAt(row.bytes, row.count, "picture element", row.byte, row.fileSize), row.said);
    }
}

TEST(KeyProblem, OneSentenceForALengthThatDoesNotEndAtAKey) {
    const Key& footer = kCases[3].key;
    const Key& fill = kCases[5].key;
    const Key& noKey = kCases[8].key;
    const Key zeros{};
    EXPECT_TRUE(EndsWhereAKeyBegins(footer.data(), 16));
    EXPECT_TRUE(EndsWhereAKeyBegins(fill.data(), 16));
    // Ending exactly at the file's end is a proper end, so no bytes count as good, and so do the
    // first 3 bytes of a real key. Four bytes of the damaged key are enough to refuse it, since
    // its wrong byte is the fourth.
    EXPECT_TRUE(EndsWhereAKeyBegins(nullptr, 0));
    EXPECT_TRUE(EndsWhereAKeyBegins(footer.data(), 3));
    EXPECT_FALSE(EndsWhereAKeyBegins(noKey.data(), 16));
    EXPECT_FALSE(EndsWhereAKeyBegins(noKey.data(), 4));
    EXPECT_FALSE(EndsWhereAKeyBegins(zeros.data(), 16));

    // The end is an argument of its own and not start plus length: 28672 + 120 is 28792, and the
    // 20 bytes up to 28812 leave room for the item's own key and length field.
    EXPECT_EQ(LengthEndProblem("the picture element of edit unit 0", 28672, 120, 28812, noKey.data(), 16, 90000),
              "the picture element of edit unit 0 at byte 28672 gives a length of 120 bytes, but the file holds bytes "
              "that begin no key where the next item's key should be, at byte 28812: its length is damaged");
    // Zeros add a second possible cause to the sentence, since a file filled with zeros from
    // inside the item looks the same as a wrong length.
    EXPECT_EQ(LengthEndProblem("its sound element", 100, 50, 170, zeros.data(), 16, 1000),
              "its sound element at byte 100 gives a length of 50 bytes, but the file holds zeros where the next "
              "item's key should be, at byte 170: its length is damaged, or the file zero-filled from inside it");
    // The computed end lies far past the 1000 bytes of the file, so its position is left out,
    // while the length is still printed as it was read.
    EXPECT_EQ(LengthEndProblem("its sound element", 100, 18446744073709551615ull, 118446744073709551ull, nullptr, 0,
                               1000),
              "its sound element at byte 100 gives a length of 18446744073709551615 bytes, but the file holds its "
              "end (byte 1000) where the next item's key should be: its length is damaged");
}

TEST(KeyProblem, SaysWhatStandsWhereAndAtWhichByte) {
    Key fill = kCases[5].key;
    EXPECT_EQ(KeyProblem(fill.data(), "picture element", 1760992),
              "the file holds a KLV fill item where its picture element key should be, at byte 1760992");
    Key zeros{};
    EXPECT_EQ(KeyProblem(zeros.data(), "sound element", 0),
              "the file holds zeros where its sound element key should be, at byte 0");
    // No file size is passed here, so the position is printed whatever it is; the largest 64-bit
    // value shows that it is neither cut nor turned negative.
    EXPECT_EQ(KeyMissing("sound element", 18446744073709551615ull),
              "the file ends before its sound element key at byte 18446744073709551615");
}

}  // namespace
}  // namespace Vesk
