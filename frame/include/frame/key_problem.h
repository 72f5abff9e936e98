// What stands where an MXF item's key should be, in one set of words for every bundle's failure
// records: a damaged file is told apart from a cut one, and zeros from a misplaced item. Every
// bundle tests keys through these, so a key means the same thing in every reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vesk {

constexpr size_t kKeyLength = 16;

// The 4 bytes every SMPTE label begins with: 06 0E 2B 34.
extern const uint8_t kLabelPrefix[4];
// The KLV fill item's key as the writers here store it (registry version 1; byte 7 may differ).
extern const uint8_t kFillKey[kKeyLength];
// The index table segment's key (registry version 1; byte 7 may differ).
extern const uint8_t kIndexSegmentKey[kKeyLength];

enum class KeyFound {
    kZeros,          // all 16 bytes zero (a zero-filled stretch)
    kPartitionPack,  // a header, body or footer partition pack
    kFill,           // a KLV fill item
    kOtherKey,       // another item's key (a registered SMPTE label)
    kNoKey,          // bytes that begin no key
    kFileEnd,        // the file ends before 16 bytes
};

// True when the `count` bytes at `bytes` begin with the label prefix (false when fewer than 4).
bool HasLabelPrefix(const uint8_t* bytes, size_t count);
// True when the `count` bytes at `bytes` (any count, 0 included) agree with the start of a header
// partition pack's key as far as they go (its first 14 bytes, the registry version byte 7 any):
// what a file cut inside its first key still shows.
bool BeginsAsHeaderPartitionPack(const uint8_t* bytes, size_t count);

// These take the 16 bytes of a key. The registry version byte 7 is not compared.
// A header, body or footer partition pack (not the primer pack or the random index pack, whose
// keys share the first 13 bytes).
bool IsPartitionPackKey(const uint8_t* key);
bool IsHeaderPartitionPackKey(const uint8_t* key);
bool IsBodyPartitionPackKey(const uint8_t* key);
bool IsFooterPartitionPackKey(const uint8_t* key);
bool IsIndexSegmentKey(const uint8_t* key);
bool IsFillKey(const uint8_t* key);

// What the `count` bytes at `bytes` are where a key should begin (the file's bytes from there, at
// most 16 of them read): fewer than 16 is kFileEnd.
KeyFound ClassifyKey(const uint8_t* bytes, size_t count);
// The same for 16 bytes held.
KeyFound ClassifyKey(const uint8_t* key);

// "zeros", "a partition pack", "a KLV fill item", "another item's key", "bytes that begin no key",
// "its end".
const char* KeyFoundText(KeyFound found);

// The one sentence for a key that is not the expected one, or not there: `bytes` holds the `count`
// bytes the file has from `byte` on (at most 16 are looked at; fewer when the file ends), the file
// being `fileSize` bytes; `item` names what was expected ("picture element", "sound element").
//   "the file holds <what> where its <item> key should be, at byte <byte>"
//   "the file holds its end (byte <fileSize>) where its <item> key should be, at byte <byte>"
// and, for a place past the end (a damaged length or offset led there), no byte that is not in the
// file: "the file holds its end (byte <fileSize>) where its <item> key should be".
std::string KeyProblemAt(const uint8_t* bytes, size_t count, const std::string& item, uint64_t byte,
                         uint64_t fileSize);

// True when the item whose value ends at `end` ends where a key begins: `next` holds the `count`
// bytes the file has from `end` on (at most 16 looked at). The file's end counts (count 0), and so
// does a tail of fewer than 16 bytes that begins as a key as far as it goes (a cut copy, which its
// reader judges as such).
bool EndsWhereAKeyBegins(const uint8_t* next, size_t count);

// The one sentence for a length that does not end where a key begins:
//   "<item> at byte <keyAt> gives a length of <length> bytes, but the file holds <what> where the
//    next item's key should be, at byte <end>: its length is damaged"
// with ", or the file zero-filled from inside it" after "damaged" when zeros stand there, and "its
// end (byte <fileSize>)" as <what> (no byte past it) when the length runs past the file's end.
// `item` is the caller's words for the item ("the picture element of edit unit 0", "its sound
// element"); `next`/`count` as for EndsWhereAKeyBegins.
std::string LengthEndProblem(const std::string& item, uint64_t keyAt, uint64_t length, uint64_t end,
                             const uint8_t* next, size_t count, uint64_t fileSize);

// Older forms, kept while bundles move to KeyProblemAt (which says the same for 16 bytes held):
// "the file holds <what> where its <item> key should be, at byte <byte>", for a key that is not the
// expected one; `item` names what was expected ("picture element", "sound element").
std::string KeyProblem(const uint8_t* key, const std::string& item, uint64_t byte);

// "the file ends before its <item> key at byte <byte>" (it does not know the file's size: prefer
// KeyProblemAt).
std::string KeyMissing(const std::string& item, uint64_t byte);

}  // namespace Vesk
