/*
 * Recognises KLV keys from their bytes and words the messages about what stands where a key was
 * expected. The yes-or-no tests compare against fixed byte patterns, ClassifyKey combines them
 * into one KeyFound value, and the message builders turn that value into text. The code works on
 * bytes and offsets handed in by the caller and keeps no state. Where a function takes a key
 * without a count, the caller must provide kKeyLength readable bytes.
 */
#include "frame/key_problem.h"

#include <algorithm>
#include <cstring>

namespace Vesk {

const uint8_t kLabelPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};
const uint8_t kFillKey[kKeyLength] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01,
                                      0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
const uint8_t kIndexSegmentKey[kKeyLength] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                              0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};

namespace {

// The first 13 bytes of every partition pack's key (byte 13 tells header 2, body 3, footer 4).
const uint8_t kPackPrefix[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                 0x0D, 0x01, 0x02, 0x01, 0x01};

// The first `count` bytes agree with `label`'s, byte 7 (the registry version) aside.
bool Agrees(const uint8_t* bytes, const uint8_t* label, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // A fill key with 0x02 in byte 7 instead of 0x01 therefore still matches.
        if (i != 7 && bytes[i] != label[i]) return false;
    }
    return true;
}

bool PackOfKind(const uint8_t* key, uint8_t kind) {
    return IsPartitionPackKey(key) && key[13] == kind;
}

}  // namespace

bool HasLabelPrefix(const uint8_t* bytes, size_t count) {
    // The count is tested first, so that memcmp does not read past a short buffer.
    return count >= sizeof kLabelPrefix && std::memcmp(bytes, kLabelPrefix, sizeof kLabelPrefix) == 0;
}

// Judges only the bytes there are, so a short beginning can pass: with 5 bytes, n is 5 and five
// matching bytes give true, and a count of 0 passes too. Byte 13 is looked at from 14 bytes on and
// must then be 0x02.
bool BeginsAsHeaderPartitionPack(const uint8_t* bytes, size_t count) {
    const size_t n = std::min<size_t>(count, sizeof kPackPrefix + 1);
    if (!Agrees(bytes, kPackPrefix, std::min(n, sizeof kPackPrefix))) return false;
    return n <= sizeof kPackPrefix || bytes[13] == 0x02;
}

bool IsPartitionPackKey(const uint8_t* key) {
    // Bytes 14 (open or closed, complete or not) and 15 vary; the primer pack (0x05) and the random
    // index pack (0x11) share the first 13 bytes.
    return Agrees(key, kPackPrefix, sizeof kPackPrefix) && key[13] >= 0x02 && key[13] <= 0x04;
}

bool IsHeaderPartitionPackKey(const uint8_t* key) { return PackOfKind(key, 0x02); }
bool IsBodyPartitionPackKey(const uint8_t* key) { return PackOfKind(key, 0x03); }
bool IsFooterPartitionPackKey(const uint8_t* key) { return PackOfKind(key, 0x04); }

// The whole key counts here, byte 7 aside, whereas the partition pack test leaves the last two
// bytes open.
bool IsIndexSegmentKey(const uint8_t* key) { return Agrees(key, kIndexSegmentKey, kKeyLength); }

bool IsFillKey(const uint8_t* key) { return Agrees(key, kFillKey, kKeyLength); }

// The order of the tests matters. Fewer bytes than a whole key count as the end of the file. Zeros
// are named before the prefix test, which they would fail and so come out as kNoKey. The remaining
// tests only divide up keys that carry the prefix.
KeyFound ClassifyKey(const uint8_t* bytes, size_t count) {
    if (count < kKeyLength) return KeyFound::kFileEnd;
    if (std::all_of(bytes, bytes + kKeyLength, [](uint8_t b) { return b == 0; })) {
        return KeyFound::kZeros;
    }
    if (!HasLabelPrefix(bytes, count)) return KeyFound::kNoKey;
    if (IsPartitionPackKey(bytes)) return KeyFound::kPartitionPack;
    return IsFillKey(bytes) ? KeyFound::kFill : KeyFound::kOtherKey;
}

// The count is fixed at a whole key, so this form cannot answer kFileEnd.
KeyFound ClassifyKey(const uint8_t* key) { return ClassifyKey(key, kKeyLength); }

const char* KeyFoundText(KeyFound found) {
    // With no default case, a compiler can warn when a new enumerator has no text. kNoKey shares
    // the return after the switch.
    switch (found) {
        case KeyFound::kZeros:
            return "zeros";
        case KeyFound::kPartitionPack:
            return "a partition pack";
        case KeyFound::kFill:
            return "a KLV fill item";
        case KeyFound::kOtherKey:
            return "another item's key";
        case KeyFound::kFileEnd:
            return "its end";
        case KeyFound::kNoKey:
            break;
    }
    return "bytes that begin no key";
}

namespace {

// What the file holds at `byte`, in words: its end names the file's last byte position instead.
std::string WhatStands(const uint8_t* bytes, size_t count, uint64_t byte, uint64_t fileSize) {
    // The position is compared first, so at or past the end of the file the bytes are not looked
    // at.
    const KeyFound found = byte >= fileSize ? KeyFound::kFileEnd : ClassifyKey(bytes, count);
    if (found == KeyFound::kFileEnd) return "its end (byte " + std::to_string(fileSize) + ")";
    return KeyFoundText(found);
}

}  // namespace

std::string KeyProblemAt(const uint8_t* bytes, size_t count, const std::string& item, uint64_t byte,
                         uint64_t fileSize) {
    std::string text = "the file holds " + WhatStands(bytes, count, byte, fileSize) + " where its " + item +
                       " key should be";
    // For byte 100 in a file of 80 bytes the text names the end as byte 80 and leaves the 100 out;
    // for byte 60 it adds "at byte 60".
    if (byte <= fileSize) text += ", at byte " + std::to_string(byte);
    return text;
}

// Checks an item's length by asking whether another item could start right after it. No bytes left
// is a proper end. A remainder too short for a whole key is compared with at most the first four
// label bytes: 06 0E passes, 06 0F does not.
bool EndsWhereAKeyBegins(const uint8_t* next, size_t count) {
    if (count == 0) return true;
    if (count < kKeyLength) return std::memcmp(next, kLabelPrefix, std::min(count, sizeof kLabelPrefix)) == 0;
    const KeyFound found = ClassifyKey(next, count);
    return found != KeyFound::kZeros && found != KeyFound::kNoKey;
}

// `end` is handed in and not worked out as keyAt + length, because an item's key and length field
// take up room before the value that `length` measures.
std::string LengthEndProblem(const std::string& item, uint64_t keyAt, uint64_t length, uint64_t end,
                             const uint8_t* next, size_t count, uint64_t fileSize) {
    const KeyFound found = end >= fileSize ? KeyFound::kFileEnd : ClassifyKey(next, count);
    std::string text = item + " at byte " + std::to_string(keyAt) + " gives a length of " + std::to_string(length) +
                       " bytes, but the file holds " + WhatStands(next, count, end, fileSize) +
                       " where the next item's key should be";
    if (end <= fileSize) text += ", at byte " + std::to_string(end);
    // Zeros there may also be a zero-filled tail reaching into the item.
    return text + (found == KeyFound::kZeros ? ": its length is damaged, or the file zero-filled from inside it"
                                             : ": its length is damaged");
}

std::string KeyProblem(const uint8_t* key, const std::string& item, uint64_t byte) {
    return std::string("the file holds ") + KeyFoundText(ClassifyKey(key)) + " where its " + item +
           " key should be, at byte " + std::to_string(byte);
}

std::string KeyMissing(const std::string& item, uint64_t byte) {
    return "the file ends before its " + item + " key at byte " + std::to_string(byte);
}

}  // namespace Vesk
