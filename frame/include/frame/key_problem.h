// What stands where an MXF item's key should be, in one set of words for every bundle's failure
// records: a damaged file is told apart from a cut one, and zeros from a misplaced item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vesk {

enum class KeyFound {
    kZeros,          // all 16 bytes zero (a zero-filled stretch)
    kPartitionPack,  // a header, body or footer partition pack
    kFill,           // a KLV fill item
    kOtherKey,       // another item's key (a registered SMPTE label)
    kNoKey,          // bytes that begin no key
};

// `key` holds 16 bytes.
bool IsPartitionPackKey(const uint8_t* key);
bool IsFillKey(const uint8_t* key);
KeyFound ClassifyKey(const uint8_t* key);

// "zeros", "a partition pack", "a KLV fill item", "another item's key", "bytes that begin no key".
const char* KeyFoundText(KeyFound found);

// "the file holds <what> where its <item> key should be, at byte <byte>", for a key that is not the
// expected one; `item` names what was expected ("picture element", "sound element").
std::string KeyProblem(const uint8_t* key, const std::string& item, uint64_t byte);

// "the file ends before its <item> key at byte <byte>"
std::string KeyMissing(const std::string& item, uint64_t byte);

}  // namespace Vesk
