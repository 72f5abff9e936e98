#include "frame/key_problem.h"

#include <algorithm>
#include <cstring>

namespace Vesk {

namespace {

const uint8_t kLabelPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};

}  // namespace

bool IsPartitionPackKey(const uint8_t* key) {
    // Byte 7 is the registry version; byte 13 tells header (2), body (3) and footer (4) packs.
    static const uint8_t kPack[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x00,
                                      0x0D, 0x01, 0x02, 0x01, 0x01};
    for (size_t i = 0; i < sizeof kPack; ++i) {
        if (i != 7 && key[i] != kPack[i]) {
            return false;
        }
    }
    return key[13] >= 0x02 && key[13] <= 0x04;
}

bool IsFillKey(const uint8_t* key) {
    static const uint8_t kFill[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x00,
                                      0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
    for (size_t i = 0; i < sizeof kFill; ++i) {
        if (i != 7 && key[i] != kFill[i]) {
            return false;
        }
    }
    return true;
}

KeyFound ClassifyKey(const uint8_t* key) {
    if (std::all_of(key, key + 16, [](uint8_t b) { return b == 0; })) {
        return KeyFound::kZeros;
    }
    if (std::memcmp(key, kLabelPrefix, sizeof kLabelPrefix) != 0) {
        return KeyFound::kNoKey;
    }
    if (IsPartitionPackKey(key)) {
        return KeyFound::kPartitionPack;
    }
    return IsFillKey(key) ? KeyFound::kFill : KeyFound::kOtherKey;
}

const char* KeyFoundText(KeyFound found) {
    switch (found) {
        case KeyFound::kZeros:
            return "zeros";
        case KeyFound::kPartitionPack:
            return "a partition pack";
        case KeyFound::kFill:
            return "a KLV fill item";
        case KeyFound::kOtherKey:
            return "another item's key";
        case KeyFound::kNoKey:
            break;
    }
    return "bytes that begin no key";
}

std::string KeyProblem(const uint8_t* key, const std::string& item, uint64_t byte) {
    return std::string("the file holds ") + KeyFoundText(ClassifyKey(key)) + " where its " + item +
           " key should be, at byte " + std::to_string(byte);
}

std::string KeyMissing(const std::string& item, uint64_t byte) {
    return "the file ends before its " + item + " key at byte " + std::to_string(byte);
}

}  // namespace Vesk
