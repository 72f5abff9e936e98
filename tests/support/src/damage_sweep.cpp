/*
 * Sweeps an MXF file with single changes: splits the clean file into its KLV items, lists the
 * fields inside them, makes one changed copy per field and change, and checks what the loaded
 * bundles list and deliver from each copy. Sweep drives it all: the clean copy is run first, since
 * its result is what RuleBreaks compares the others with and its longest track sets the sample
 * limit. Then each Mutation is applied to the clean bytes, placed in a folder of its own beside
 * links to the fixture's other files, run and judged. Fields and mutations hold absolute offsets
 * into the clean bytes, so they go only with the bytes they were made from. The runner keeps its
 * host, bundles and sample limit from one run to the next.
 */
#include "vesk_test/damage_sweep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "aaf/AAF.h"
#include "drusk/log_sink.h"
#include "frame/key_problem.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "host/bundle.h"
#include "host/volume.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "vesk_test/support.h"

namespace vesk_test::sweep {

namespace {

// Big-endian, so the bytes 01 02 give 258. With `n` above 8 the first bytes would be shifted out;
// the caller also makes sure that `n` bytes are there.
uint64_t Be(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// Fills from the last byte back, and what does not fit in `n` bytes is lost from the top. Changed
// keeps new values within Largest, so a mutation's number fits its field.
void PutBe(uint8_t* p, size_t n, uint64_t v) {
    for (size_t i = n; i-- > 0; v >>= 8) p[i] = uint8_t(v);
}

// Two digits for each byte, so keys of 16 bytes give equal text just when they are equal;
// Mutations groups essence elements by this text.
std::string Hex(const uint8_t* p, size_t n) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", p[i]);
        text += digits;
    }
    return text;
}

// Compares the first 13 bytes but for byte 7, the registry version, which differs between writers.
// Byte 13, which tells the packs apart, is left to the callers.
bool IsPackKey(const uint8_t* key) {
    static const uint8_t kPack[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                      0x0D, 0x01, 0x02, 0x01, 0x01};
    for (size_t i = 0; i < sizeof kPack; ++i) {
        if (i != 7 && key[i] != kPack[i]) return false;
    }
    return true;
}

bool IsPrimerKey(const uint8_t* key) { return IsPackKey(key) && key[13] == 0x05; }
bool IsRipKey(const uint8_t* key) { return IsPackKey(key) && key[13] == 0x11; }
// Looks at bytes 4 and 5 alone and relies on ItemsOf having checked the label prefix. An index
// table segment's key has this form too, so callers must ask for that one first.
bool IsLocalSetKey(const uint8_t* key) { return key[4] == 0x02 && key[5] == 0x53; }
// The remaining bytes are not looked at, so elements under a maker's private labels count as
// essence too.
bool IsElementKey(const uint8_t* key) { return key[4] == 0x01 && key[5] == 0x02; }

// The tests run from the particular to the general: with the local set test first, index table
// segments would be named header sets.
std::string ItemName(const uint8_t* key) {
    if (Vesk::IsHeaderPartitionPackKey(key)) return "header partition pack";
    if (Vesk::IsBodyPartitionPackKey(key)) return "body partition pack";
    if (Vesk::IsFooterPartitionPackKey(key)) return "footer partition pack";
    if (IsPrimerKey(key)) return "primer pack";
    if (IsRipKey(key)) return "random index pack";
    if (Vesk::IsIndexSegmentKey(key)) return "index table segment";
    if (Vesk::IsFillKey(key)) return "fill item";
    // Bytes 13 and 14 tell the header's sets apart: a key ending in 01 01 37 00 is named "header
    // set 0137".
    if (IsLocalSetKey(key)) return "header set " + Hex(key + 13, 2);
    if (IsElementKey(key)) {
        // Byte 12 tells the kind, and bytes 12 to 15 follow in the name so that tracks can be told
        // apart: 15 01 05 01 gives "picture element 15010501".
        const char* kind = key[12] == 0x15 || key[12] == 0x05 || key[12] == 0x18 ? "picture"
                           : key[12] == 0x16 || key[12] == 0x06                 ? "sound"
                           : key[12] == 0x17 || key[12] == 0x07                 ? "data"
                                                                                : "essence";
        return std::string(kind) + " element " + Hex(key + 12, 4);
    }
    return "item " + Hex(key, 16);
}

// Items 8-15 of the duration labels (byte 7, the registry version, differs between writers).
const uint8_t kDuration[8] = {0x07, 0x02, 0x02, 0x01, 0x01, 0x03, 0x00, 0x00};
const uint8_t kContainerDuration[8] = {0x04, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00};

// `item` is the place in the list from ItemsOf, through which Mutations finds the item again; `at`
// is an offset in the file, not in the item.
void Add(std::vector<Field>& fields, size_t item, uint64_t at, size_t size, FieldKind kind, std::string name) {
    fields.push_back(Field{item, at, size, kind, std::move(name)});
}

// The entries of an array to change: all, or the first `first` and the last.
bool EntryKept(uint64_t i, uint64_t count, size_t first) {
    // With `first` 2 and `count` 10 the entries 0, 1 and 9 are kept; `first` 0 keeps them all.
    return first == 0 || i < first || i + 1 == count;
}

// Goes through the items in file order, because a primer pack decides which local tags mean
// durations in the sets after it, until the next primer pack. Items lie wholly inside the file, so
// checking an offset against its item's value is enough before reading there.
std::vector<Field> FieldsOf(const Bytes& b, const std::vector<Item>& items, size_t entriesPerArray) {
    std::vector<Field> fields;
    // The static tags until a primer pack says otherwise.
    std::set<uint16_t> durationTags = {0x0202, 0x3002};
    for (const Item& item : items) {
        const uint8_t* key = &b[item.key];
        const uint64_t v = item.value, n = item.length;
        Add(fields, item.index, item.key, 16, FieldKind::kKey, "key");
        Add(fields, item.index, item.key + 16, item.lengthSize, FieldKind::kLength, "BER length");
        // The last field listed below starts at byte 84 and is 4 bytes long, so a shorter pack
        // gets just its key and length listed.
        if (Vesk::IsPartitionPackKey(key) && n >= 88) {
            const struct {
                uint64_t at;
                size_t size;
                const char* name;
            } kPack[] = {{4, 4, "KAGSize"},         {8, 8, "ThisPartition"},  {16, 8, "PreviousPartition"},
                         {24, 8, "FooterPartition"}, {32, 8, "HeaderByteCount"}, {40, 8, "IndexByteCount"},
                         {52, 8, "BodyOffset"},      {80, 4, "EssenceContainers count"},
                         {84, 4, "EssenceContainers item size"}};
            for (const auto& f : kPack) Add(fields, item.index, v + f.at, f.size, FieldKind::kPartitionField, f.name);
        } else if (IsPrimerKey(key) && n >= 8) {
            Add(fields, item.index, v, 4, FieldKind::kPrimerBatch, "primer batch count");
            Add(fields, item.index, v + 4, 4, FieldKind::kPrimerBatch, "primer batch item size");
            // The batch starts with 8 bytes of count and size; each entry is a 2-byte tag and a
            // 16-byte label. Dividing instead of multiplying keeps a huge count from overflowing:
            // a value of 188 bytes has room for (188 - 8) / 18 = 10 entries.
            const uint64_t count = Be(&b[v], 4), size = Be(&b[v + 4], 4);
            if (size == 18 && count <= (n - 8) / 18) {
                // The primer pack replaces the tags known so far instead of adding to them; one
                // without duration labels leaves the sets after it with no duration fields.
                durationTags.clear();
                for (uint64_t i = 0; i < count; ++i) {
                    const uint8_t* entry = &b[v + 8 + i * 18];
                    // Byte 10 of the entry is byte 8 of its label, after the 2-byte tag, so the
                    // version byte is left out of the comparison.
                    if (std::memcmp(entry + 10, kDuration, 8) == 0 || std::memcmp(entry + 10, kContainerDuration, 8) == 0) {
                        durationTags.insert(uint16_t(Be(entry, 2)));
                    }
                }
            }
        } else if (IsRipKey(key) && n >= 4) {
            // Entries of 12 bytes, the offset in the last 8 of them, then 4 bytes of overall
            // length. A value of 40 bytes has (40 - 4) / 12 = 3 entries and its overall length at
            // byte 36.
            const uint64_t count = (n - 4) / 12;
            for (uint64_t i = 0; i < count; ++i) {
                Add(fields, item.index, v + i * 12 + 4, 8, FieldKind::kRipEntry,
                    "entry " + std::to_string(i) + " ByteOffset");
            }
            Add(fields, item.index, v + n - 4, 4, FieldKind::kRipEntry, "overall length");
        } else if (Vesk::IsIndexSegmentKey(key)) {
            // Each local item is a 2-byte tag, a 2-byte length and its value, so the loop moves on
            // by at least 4 bytes even over an empty value.
            for (uint64_t at = v; at + 4 <= v + n;) {
                const uint16_t tag = uint16_t(Be(&b[at], 2));
                const uint64_t size = Be(&b[at + 2], 2), value = at + 4;
                // An item running past the segment ends the loop, as no later tag could be found
                // reliably; the fields listed before it stay.
                if (value + size > v + n) break;
                switch (tag) {
                    case 0x3f0c:
                        if (size == 8) Add(fields, item.index, value, 8, FieldKind::kIndexField, "IndexStartPosition");
                        break;
                    case 0x3f0d:
                        if (size == 8) Add(fields, item.index, value, 8, FieldKind::kDuration, "IndexDuration");
                        break;
                    case 0x3f05:
                        if (size == 4) Add(fields, item.index, value, 4, FieldKind::kIndexField, "EditUnitByteCount");
                        break;
                    case 0x3f08:
                        if (size == 1) Add(fields, item.index, value, 1, FieldKind::kIndexField, "SliceCount");
                        break;
                    case 0x3f0e:
                        if (size == 1) Add(fields, item.index, value, 1, FieldKind::kIndexField, "PosTableCount");
                        break;
                    case 0x3f09:
                    case 0x3f0a: {
                        // This break, like the one after the count check below, leaves the switch
                        // only: the array is passed over and the segment's next item is still
                        // read.
                        if (size < 8) break;
                        const bool delta = tag == 0x3f09;
                        const std::string array = delta ? "DeltaEntryArray" : "IndexEntryArray";
                        Add(fields, item.index, value, 4, FieldKind::kIndexArray, array + " count");
                        Add(fields, item.index, value + 4, 4, FieldKind::kIndexArray, array + " item size");
                        const uint64_t count = Be(&b[value], 4), each = Be(&b[value + 4], 4);
                        // Where the number stands in an entry: a delta entry has 2 bytes before
                        // its 4-byte offset, an index entry 3 bytes before its 8-byte one.
                        const uint64_t place = delta ? 2 : 3, bytes = delta ? 4 : 8;
                        // Entries must be at least 6 or 11 bytes to hold their number, which also
                        // rules out a division by zero. An array of 118 bytes with entries of 11
                        // has room for (118 - 8) / 11 = 10.
                        if (each < place + bytes || count > (size - 8) / each) break;
                        for (uint64_t i = 0; i < count; ++i) {
                            // Skipped entries still count, so the number in a field's name is the
                            // entry's real place in the array.
                            if (!EntryKept(i, count, entriesPerArray)) continue;
                            Add(fields, item.index, value + 8 + i * each + place, size_t(bytes),
                                delta ? FieldKind::kDeltaEntry : FieldKind::kIndexEntryOffset,
                                (delta ? "delta entry " : "index entry ") + std::to_string(i) +
                                    (delta ? " ElementDelta" : " StreamOffset"));
                        }
                        break;
                    }
                    default:
                        break;
                }
                at = value + size;
            }
        } else if (IsLocalSetKey(key)) {
            for (uint64_t at = v; at + 4 <= v + n;) {
                const uint16_t tag = uint16_t(Be(&b[at], 2));
                const uint64_t size = Be(&b[at + 2], 2), value = at + 4;
                if (value + size > v + n) break;
                // Tags are only as good as the last primer pack read; the length of 8 is asked for
                // as well, since the field is read and rewritten as 8 bytes.
                if (size == 8 && durationTags.count(tag)) {
                    char name[32];
                    std::snprintf(name, sizeof name, "Duration (tag %04x)", tag);
                    Add(fields, item.index, value, 8, FieldKind::kDuration, name);
                }
                at = value + size;
            }
        }
    }
    return fields;
}

// The largest number the field can hold without growing, which bounds the changes Changed may
// make.
uint64_t Largest(const Field& field, const Item& item) {
    if (field.kind == FieldKind::kLength) {
        // A length of one byte stops at 0x7F, since a higher first byte announces more length
        // bytes. In a longer field the first byte is that announcement, so 4 bytes leave 3 for the
        // number: 2^24 - 1. Nine bytes are handled apart because a shift by 64 is undefined.
        return item.lengthSize == 1 ? 0x7F : item.lengthSize >= 9 ? ~uint64_t{0}
                                                                 : (uint64_t{1} << (8 * (item.lengthSize - 1))) - 1;
    }
    return field.size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * field.size)) - 1;
}

// The new value of a number, or false when the change makes none (below 0, past the largest, the same).
bool Changed(Change change, uint64_t old, uint64_t largest, uint64_t* out) {
    // Both checks come before the addition, which wraps for a negative `d` and so subtracts: 10
    // with -6 gives 4. With 124 in a one-byte length, +6 gives no change, because 127 - 124 is
    // only 3.
    const auto by = [&](int64_t d) {
        if (d < 0 && old < uint64_t(-d)) return false;
        if (d > 0 && largest - old < uint64_t(d)) return false;
        *out = old + uint64_t(d);
        return true;
    };
    switch (change) {
        case Change::kPlus1: return by(1);
        case Change::kMinus1: return by(-1);
        case Change::kPlus6: return by(6);
        case Change::kMinus6: return by(-6);
        case Change::kPlus16: return by(16);
        case Change::kMinus16: return by(-16);
        case Change::kTimes1000:
            // Checked by division, so the product cannot overflow. A one-byte length never passes,
            // as 127 / 1000 is 0.
            if (old == 0 || old > largest / 1000) return false;
            *out = old * 1000;
            return true;
        case Change::kZero:
            *out = 0;
            // `out` has been written even when the answer is false, so callers may read it only
            // after true.
            return old != 0;
        case Change::kLargest:
            *out = largest;
            return old != largest;
        default:
            return false;
    }
}

// The order decides which name a change goes by when two give the same value: for an old value of
// 1, both -1 and 0 give 0, and Mutations keeps the one that comes first here, -1.
const Change kNumberChanges[] = {Change::kPlus1,  Change::kMinus1,  Change::kPlus6,     Change::kMinus6, Change::kPlus16,
                                 Change::kMinus16, Change::kTimes1000, Change::kZero, Change::kLargest};
const Change kKeyChanges[] = {Change::kKeyZeros, Change::kKeyFill, Change::kKeyOther};

std::string Prefix(const Item& item) {
    return "item " + std::to_string(item.index) + " (" + item.name + ", " + item.partition + ", key at byte " +
           std::to_string(item.key) + ")";
}

}  // namespace

const char* FieldKindText(FieldKind kind) {
    switch (kind) {
        case FieldKind::kLength: return "BER length";
        case FieldKind::kPartitionField: return "partition pack field";
        case FieldKind::kPrimerBatch: return "primer batch";
        case FieldKind::kDuration: return "duration";
        case FieldKind::kIndexField: return "index segment field";
        case FieldKind::kIndexArray: return "index array count or size";
        case FieldKind::kIndexEntryOffset: return "index entry stream offset";
        case FieldKind::kDeltaEntry: return "delta entry";
        case FieldKind::kRipEntry: return "random index pack entry";
        case FieldKind::kKey: return "key";
    }
    // The switch has no default case, so a compiler that warns of unhandled enumerators can point
    // out a kind added without a text.
    return "field";
}

const char* ChangeText(Change change) {
    switch (change) {
        case Change::kPlus1: return "+1";
        case Change::kMinus1: return "-1";
        case Change::kPlus6: return "+6";
        case Change::kMinus6: return "-6";
        case Change::kPlus16: return "+16";
        case Change::kMinus16: return "-16";
        case Change::kTimes1000: return "x1000";
        case Change::kZero: return "0";
        case Change::kLargest: return "largest";
        case Change::kKeyZeros: return "zeros";
        case Change::kKeyFill: return "fill key";
        case Change::kKeyOther: return "another item's key";
    }
    return "?";
}

// Steps from key to key by the lengths and ends at the first place where no whole item with a
// label prefix stands. The items therefore follow one another without gaps from byte 0, and a file
// that does not begin with a key gives an empty list.
std::vector<Item> ItemsOf(const Bytes& b) {
    std::vector<Item> items;
    std::string partition = "header partition";
    int bodies = 0;
    for (uint64_t at = 0; at + 17 <= b.size() && Vesk::HasLabelPrefix(&b[at], 4);) {
        const uint8_t first = b[at + 16];
        size_t field = 1;
        uint64_t length = first;
        // BER length: below 0x80 the first byte is the length itself, otherwise its low 7 bits
        // count the bytes that follow. 83 00 10 00 is a length of 4096 in a field of 4 bytes.
        if (first >= 0x80) {
            const size_t count = first & 0x7F;
            // A count of 0 gives no length to step by, and more than 8 bytes would not fit in 64
            // bits.
            if (count == 0 || count > 8 || at + 17 + count > b.size()) break;
            length = Be(&b[at + 17], count);
            field = 1 + count;
        }
        const uint64_t value = at + 16 + field;
        // `value` is already known to lie within the file, so the subtraction cannot wrap, whereas
        // adding a huge length to `value` could.
        if (length > b.size() - value) break;
        const uint8_t* key = &b[at];
        // Set before the item is added, so a partition pack counts as part of the partition it
        // opens. Body partitions are numbered from 1.
        if (Vesk::IsHeaderPartitionPackKey(key)) partition = "header partition";
        if (Vesk::IsBodyPartitionPackKey(key)) partition = "body partition " + std::to_string(++bodies);
        if (Vesk::IsFooterPartitionPackKey(key)) partition = "footer partition";
        items.push_back(Item{items.size(), at, field, value, length, ItemName(key), partition});
        at = value + length;
    }
    return items;
}

// 0 entries per array stands for no limit: every entry is listed.
std::vector<Field> FieldsOf(const Bytes& file, const std::vector<Item>& items) { return FieldsOf(file, items, 0); }

// Writes in place and moves nothing, so the size stays the same. After a changed length, a reader
// therefore looks for the next key at a place where none was written. `clean` must be the bytes
// the mutation was made from, because the offsets are used unchecked.
Bytes Mutation::Apply(const Bytes& clean) const {
    Bytes copy = clean;
    if (field.kind == FieldKind::kKey) {
        std::copy(key.begin(), key.end(), copy.begin() + int64_t(field.at));
    } else if (field.kind == FieldKind::kLength && item.lengthSize == 1) {
        copy[field.at] = uint8_t(after);
    } else if (field.kind == FieldKind::kLength) {
        // The first byte, which says how many length bytes follow, stays as it is: 83 00 10 00
        // changed by +1 becomes 83 00 10 01.
        PutBe(&copy[field.at + 1], item.lengthSize - 1, after);
    } else {
        PutBe(&copy[field.at], field.size, after);
    }
    return copy;
}

// Changes come in the order of items, then fields, then changes, and the thinning at the end
// depends on that order. Each mutation holds copies of its item and field, so the result outlives
// the lists made here.
std::vector<Mutation> Mutations(const Bytes& clean, const Options& options) {
    const std::vector<Item> items = ItemsOf(clean);
    // Essence elements past the first few of their key and before the last are not swept when asked.
    std::vector<bool> swept(items.size(), true);
    if (options.essenceUnits != 0) {
        std::map<std::string, std::vector<size_t>> byKey;
        for (const Item& item : items) {
            // Grouped by the whole key, so each track's elements are counted on their own.
            if (IsElementKey(&clean[item.key])) byKey[Hex(&clean[item.key], 16)].push_back(item.index);
        }
        for (const auto& [key, list] : byKey) {
            // With 2 essence units and 10 elements under one key, elements 2 to 8 are left out and
            // 0, 1 and 9 stay. An excluded element loses its key and length changes too.
            for (size_t i = options.essenceUnits; i + 1 < list.size(); ++i) swept[list[i]] = false;
        }
    }
    // An empty list in the options means no restriction.
    const auto wanted = [](const auto& list, auto value) {
        return list.empty() || std::find(list.begin(), list.end(), value) != list.end();
    };
    std::vector<Mutation> all;
    for (const Field& field : FieldsOf(clean, items, options.entriesPerArray)) {
        const Item& item = items[field.item];
        if (!swept[item.index] || !wanted(options.kinds, field.kind)) continue;
        const std::string where = Prefix(item) + ": " + field.name + " at byte " + std::to_string(field.at);
        if (field.kind == FieldKind::kKey) {
            for (Change change : kKeyChanges) {
                if (!wanted(options.changes, change)) continue;
                // The new key starts as 16 zeros, which is already what kKeyZeros needs; the other
                // two changes overwrite it.
                Mutation m{item, field, change, 0, 0, Bytes(16, 0), ""};
                std::string what = "zeros";
                if (change == Change::kKeyFill) {
                    if (Vesk::IsFillKey(&clean[item.key])) continue;
                    m.key.assign(Vesk::kFillKey, Vesk::kFillKey + 16);
                    what = "the fill key";
                } else if (change == Change::kKeyOther) {
                    const Item* other = nullptr;
                    // Fill keys are passed over here because kKeyFill already covers them, and an
                    // equal key would change nothing.
                    const auto differs = [&](const Item& i) {
                        return std::memcmp(&clean[i.key], &clean[item.key], 16) != 0 && !Vesk::IsFillKey(&clean[i.key]);
                    };
                    // The nearest different item after this one is preferred; the items before it
                    // are searched backwards only when none follows, as for the last item of the
                    // file.
                    for (size_t i = item.index + 1; i < items.size() && !other; ++i) {
                        if (differs(items[i])) other = &items[i];
                    }
                    for (size_t i = item.index; i-- > 0 && !other;) {
                        if (differs(items[i])) other = &items[i];
                    }
                    // A file whose items all share one key, fill aside, offers nothing to swap in.
                    if (!other) continue;
                    m.key.assign(clean.begin() + int64_t(other->key), clean.begin() + int64_t(other->key + 16));
                    what = "the key of item " + std::to_string(other->index) + " (" + other->name + ")";
                }
                m.label = where + " -> " + what;
                all.push_back(std::move(m));
            }
            continue;
        }
        // A length is taken from the item, not read from its field, whose first byte is not part
        // of the number: 83 00 10 00 read whole would give 0x83001000 instead of 4096.
        const uint64_t old = field.kind == FieldKind::kLength ? item.length : Be(&clean[field.at], field.size);
        const uint64_t largest = Largest(field, item);
        // The new values already made for this field, so that two changes with the same outcome
        // cost one run.
        std::set<uint64_t> made;
        for (Change change : kNumberChanges) {
            uint64_t after = 0;
            // The order of the tests matters: `after` is only set once Changed has answered true,
            // and only then may it go into `made`.
            if (!wanted(options.changes, change) || !Changed(change, old, largest, &after) || !made.insert(after).second) {
                continue;
            }
            Mutation m{item, field, change, old, after, {}, ""};
            m.label = where + " (" + std::to_string(field.kind == FieldKind::kLength ? item.lengthSize : field.size) +
                      " bytes) " + std::to_string(old) + " -> " + std::to_string(after) + " (" + ChangeText(change) + ")";
            all.push_back(std::move(m));
        }
    }
    // Thinning: every n-th change is kept, and with it the first change of each item, the first of
    // each pair of field kind and change, and the kinds listed in `whole`. The sample thus stays
    // spread over the file however large `every` is.
    if (options.every <= 1) return all;
    std::vector<Mutation> kept;
    std::set<size_t> itemsSeen;
    std::set<std::pair<FieldKind, Change>> kindsSeen;
    for (size_t i = 0; i < all.size(); ++i) {
        // Both inserts run for every mutation, even one kept by its number. Moved into the
        // condition below, they would be skipped by its short circuit, and a later change would
        // wrongly count as the first.
        const bool firstOfItem = itemsSeen.insert(all[i].item.index).second;
        const bool firstOfKind = kindsSeen.insert({all[i].field.kind, all[i].change}).second;
        const bool whole = std::find(options.whole.begin(), options.whole.end(), all[i].field.kind) != options.whole.end();
        if (i % options.every == 0 || firstOfItem || firstOfKind || whole) kept.push_back(all[i]);
    }
    return kept;
}

// ---- Running.

namespace {

// Answers an empty pointer when the string cannot be created or set.
LornPtr<ILornString> Text(const std::string& utf8) {
    LornPtr<ILornString> text;
    if (lorn::CreateString(&text) != LORN_OK || text->SetText(kLornUTF8, utf8.data(), -1) != LORN_OK) text.Reset();
    return text;
}

// Calling it again and again always comes to rest: "/a/b" gives "/a", then "/", which gives
// itself; "a/b" gives "a", then ".", which gives itself. Deliver's climb ends on these two.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The cast shows a negative result as its 8 hexadecimal digits: -1 becomes 0xFFFFFFFF.
std::string ResultText(int32_t result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", uint32_t(result));
    return code;
}

// Creates the first component that answers it supports the folder. LORN_E_FAIL is the answer when
// none does, and Deliver takes it as the sign to try the parent folder.
int32_t SupportingVolume(vesk_host::Bundle& bundle, const std::string& folder, LornPtr<Vesk::IMediaVolume>* out) {
    std::vector<vesk_host::VolumeAnswer> answers;
    if (const int32_t result = vesk_host::AskVolumeComponents(bundle, folder, &answers); result < 0) return result;
    for (const vesk_host::VolumeAnswer& answer : answers) {
        if (answer.supported == 1) {
            return bundle.Host().Factory()->CreateInstance(answer.componentId, nullptr, lorn::id::IID_IMediaVolume,
                                                           out->OutArg());
        }
    }
    return LORN_E_FAIL;
}

// Only errors and warnings count as records; a message of another level does not excuse a failure
// in RuleBreaks.
std::vector<std::string> Texts(const drusk::LogCapture& capture) {
    std::vector<std::string> texts;
    for (const drusk::LogRecord& record : capture.Records()) {
        if ((record.level & (kLornLogError | kLornLogWarning)) != 0) texts.push_back(record.text);
    }
    return texts;
}

}  // namespace

struct HostRunner::Impl {
    // Declared before the bundles, which are loaded with a reference to it: members are destroyed
    // in reverse order, so the bundles go first.
    lorn::Host host;
    std::vector<std::unique_ptr<vesk_host::Bundle>> bundles;
    // The first failure of the constructor; once set, Run answers a failed listing and calls no
    // bundle.
    std::string error;
    // Samples read per track at most, 4194304 unless SetSampleLimit says otherwise. It keeps a
    // damaged count from making a run endless.
    uint64_t sampleLimit = uint64_t{1} << 22;

    void List(const std::string& folder, RunResult& r);
    void Deliver(const std::string& file, RunResult& r);
};

// Takes bundle paths separated by commas and loads, starts and registers them in that order,
// stopping at the first failure, which Error then tells. "a,b" gives two paths; an empty list
// gives one empty path, not none.
HostRunner::HostRunner(const std::string& list) : m_Impl(new Impl) {
    for (size_t start = 0; start <= list.size() && m_Impl->error.empty();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string path = list.substr(start, comma - start);
        start = comma + 1;
        std::unique_ptr<vesk_host::Bundle> bundle;
        std::string error;
        if (vesk_host::Bundle::Load(m_Impl->host, path, &bundle, &error) < 0) {
            m_Impl->error = error;
        } else if (bundle->Start() < 0 || bundle->Register() < 0) {
            m_Impl->error = "starting or registering " + path + " failed";
        } else {
            m_Impl->bundles.push_back(std::move(bundle));
        }
    }
}

// Defaulted here, where Impl is a complete type.
HostRunner::~HostRunner() = default;

const std::string& HostRunner::Error() const { return m_Impl->error; }

// Goes from the volume component through its format to the clips and asks for each clip's
// metadata. `listingCall` is set before each step, so after a failure it names the call that
// failed; it is cleared when the list is reached.
void HostRunner::Impl::List(const std::string& folder, RunResult& r) {
    drusk::LogCapture capture;
    LornPtr<Vesk::IMediaVolume> volume;
    LornPtr<Vesk::IMediaFormat> format;
    LornPtr<Vesk::IAAFClips> clips;
    LornPtr<ILornString> path = Text(folder);
    // Volume components are sought in the first bundle of the list alone, so the order of the list
    // matters. Run has made sure there is one.
    int32_t result = SupportingVolume(*bundles.front(), folder, std::addressof(volume));
    r.listingCall = "finding a volume component";
    if (result >= 0) {
        r.listingCall = "GetMediaFormat";
        result = volume->GetMediaFormat(path.get(), &format);
    }
    if (result >= 0) {
        r.listingCall = "GetAAFMasterClips";
        result = format->GetAAFMasterClips(&clips);
    }
    if (result < 0) {
        r.listing = result;
    } else {
        r.listingCall.clear();
        r.clips = clips->Count();
        for (uint32_t i = 0; i < r.clips; ++i) {
            LornPtr<IAAFFile> file;
            // A clip that fails does not end the loop. It stays in `clips` but not in
            // `clipsListed`, and RuleBreaks reads that difference as a failed listing.
            const int32_t got = clips->GetMetadata(i, &file);
            r.clipResults.push_back(got);
            if (got >= 0 && file) {
                ++r.clipsListed;
                file->Close();
            }
        }
    }
    r.listingRecords = Texts(capture);
}

// Finds the container that belongs to the volume component, takes its sample mapping and reads the
// mapped byte runs straight from the file, track by track.
void HostRunner::Impl::Deliver(const std::string& file, RunResult& r) {
    drusk::LogCapture capture;
    // Its destructor collects the records on every way out, the early returns included. It is
    // declared after the capture, so it runs while that still exists, and before the interface
    // pointers, so what is logged while they are released is collected too.
    struct Records {
        drusk::LogCapture& capture;
        RunResult& r;
        ~Records() { r.deliveryRecords = Texts(capture); }
    } records{capture, r};
    LornPtr<Vesk::IMediaVolume> volume;
    int32_t found = LORN_E_FAIL;
    // A clip's file may lie below the folder the component recognises, so the search climbs: for
    // /a/b/c.mxf it tries /a/b, then /a, then /. A result other than LORN_E_FAIL ends it, whether
    // success or another error.
    for (std::string folder = FolderOf(file);; folder = FolderOf(folder)) {
        found = SupportingVolume(*bundles.front(), folder, std::addressof(volume));
        if (found != LORN_E_FAIL || folder == "/" || folder == ".") break;
    }
    const auto fail = [&](const char* call, int32_t result) {
        r.mapping = result;
        r.mappingCall = call;
    };
    if (found < 0) return fail("finding a volume component", found);
    lornUID containerId{};
    if (const int32_t result = volume->GetPartnerMSPGUID(&containerId); result < 0) {
        return fail("GetPartnerMSPGUID", result);
    }
    LornPtr<Vesk::IMediaContainer> container;
    if (const int32_t result = host.Factory()->CreateInstance(containerId, nullptr, lorn::id::IID_IMediaContainer,
                                                              container.OutArg());
        result < 0) {
        return fail("creating the container", result);
    }
    LornPtr<ILornString> path = Text(file);
    if (const int32_t result = container->SetFilePath(path.get()); result < 0) return fail("SetFilePath", result);
    LornPtr<Vesk::ISampleMapping> mapping;
    // A success that hands out no mapping counts as a failure, since the calls below need one.
    if (const int32_t result = container->GetSampleMapping(&mapping); result < 0 || !mapping) {
        return fail("GetSampleMapping", result < 0 ? result : LORN_E_FAIL);
    }
    // From here to the close at the end the code only breaks out of loops; an early return added
    // in between would have to close the descriptor.
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return fail("opening the file", LORN_E_FAIL);
    const uint32_t tracks = mapping->GetNumberOfTracks();
    // The bound of 64 keeps a damaged track count from filling memory.
    for (uint32_t track = 0; track < tracks && track < 64; ++track) {
        TrackDelivery t;
        t.countResult = mapping->GetNumberOfSamples(track, &t.samples);
        if (t.countResult < 0) {
            t.failure = t.countResult;
            t.failedCall = "GetNumberOfSamples";
        }
        // A track whose count failed is still recorded below, with its failure and no samples.
        // `t.samples` keeps the number listed even when the limit cuts the reading short.
        const uint64_t samples = t.failure < 0 ? 0 : std::min(t.samples, sampleLimit);
        for (uint64_t sample = 0; sample < samples;) {
            uint64_t position = 0, count = 0, size = 0;
            const char* call = "GetSamplePosition";
            int32_t result = mapping->GetSamplePosition(track, sample, &position);
            // Reads whole runs where the mapping can tell both their samples and their bytes;
            // otherwise it goes on one sample at a time. `result` then becomes that of
            // GetSampleSize, while the position found above stays valid.
            if (result >= 0 && (mapping->GetNumberOfContiguousSamples(track, sample, &count) < 0 ||
                                mapping->GetNumberOfContiguousBytes(track, sample, &size) < 0)) {
                count = 1;
                call = "GetSampleSize";
                result = mapping->GetSampleSize(track, sample, &size);
            }
            if (result >= 0 && size == 0 && sample == 0) {
                t.providerOnly = true;  // pictures that come decoded from a provider, not the file's bytes
                break;
            }
            // A count of 0 would leave `sample` where it is and the loop would never end.
            if (result >= 0 && (count == 0 || size == 0)) {
                call = "a run of no bytes";
                result = LORN_E_FAIL;
            }
            // Written as a subtraction so that a huge position and size cannot wrap around. In a
            // file of 1000 bytes, 100 bytes at 900 pass and 101 do not. It also keeps the buffer's
            // growth per run within the file's size.
            if (result >= 0 && (position > r.fileSize || size > r.fileSize - position)) {
                call = "a run past the file's end";
                result = LORN_E_FAIL;
            }
            if (result < 0) {
                t.failure = result;
                t.failedSample = sample;
                t.failedCall = call;
                break;
            }
            count = std::min(count, samples - sample);
            // `ends` holds the offset in `bytes` where each sample stops: a run of 300 bytes with
            // 3 samples, added at 1000, gives the ends 1100, 1200 and 1300.
            const size_t start = t.bytes.size();
            t.bytes.resize(start + size);
            // A short read counts as a failure too. The buffer is cut back so that `bytes` never
            // holds more than `ends` accounts for.
            if (pread(descriptor, t.bytes.data() + start, size, off_t(position)) != ssize_t(size)) {
                t.bytes.resize(start);
                t.failure = LORN_E_FAIL;
                t.failedSample = sample;
                t.failedCall = "reading the file";
                break;
            }
            // A run's bytes are shared out evenly between its samples.
            for (uint64_t i = 1; i <= count; ++i) t.ends.push_back(start + size * i / count);
            sample += count;
        }
        r.tracks.push_back(std::move(t));
    }
    close(descriptor);
}

// The file's size is taken first because Deliver checks each run of bytes against it; it keeps its
// initial value when stat fails. Listing and delivery each capture their own records.
RunResult HostRunner::Run(const std::string& folder, const std::string& file) {
    RunResult r;
    r.file = file;
    struct stat info {};
    if (stat(file.c_str(), &info) == 0) r.fileSize = uint64_t(info.st_size);
    if (!m_Impl->error.empty() || m_Impl->bundles.empty()) {
        r.listing = LORN_E_FAIL;
        r.listingCall = "loading the bundle: " + m_Impl->error;
        return r;
    }
    m_Impl->List(folder, r);
    m_Impl->Deliver(file, r);
    return r;
}

std::string RunResult::Summary() const {
    std::string text = "listing " + (listing < 0 ? listingCall + " " + ResultText(listing) : std::string("ok")) + ", " +
                       std::to_string(clipsListed) + " clip(s) of " + std::to_string(clips) + "; delivery " +
                       (mapping < 0 ? mappingCall + " " + ResultText(mapping) : std::string("ok"));
    for (size_t i = 0; i < tracks.size(); ++i) {
        const TrackDelivery& t = tracks[i];
        text += "; track " + std::to_string(i) + ": " + std::to_string(t.ends.size()) + " of " +
                std::to_string(t.samples) + " samples";
        if (t.failure < 0) {
            text += ", " + t.failedCall + " failed at sample " + std::to_string(t.failedSample) + " with " +
                    ResultText(t.failure);
        }
        if (t.providerOnly) text += " (from a provider)";
    }
    for (const std::string& record : listingRecords) text += "\n    listing record: " + record;
    for (const std::string& record : deliveryRecords) text += "\n    delivery record: " + record;
    return text;
}

// Holds for each track of the runs that follow, until it is set again.
void HostRunner::SetSampleLimit(uint64_t limit) { m_Impl->sampleLimit = limit; }

// Rebuilds the fixture's folder under `to` and writes `bytes` in place of its MXF file. The other
// files are hard links where possible and so share their contents with the fixture: nothing may
// write into them in place.
std::string PlaceCopy(const Fixture& fixture, const std::string& to, const Bytes& bytes) {
    namespace fs = std::filesystem;
    const fs::path from(fixture.folder);
    std::error_code failed;
    fs::create_directories(to, failed);
    for (auto it = fs::recursive_directory_iterator(from, failed); !failed && it != fs::recursive_directory_iterator();
         it.increment(failed)) {
        const fs::path relative = fs::relative(it->path(), from, failed);
        const fs::path target = fs::path(to) / relative;
        // A folder comes before its contents in this iteration, so a file's target folder has been
        // made by the time the file is linked.
        if (it->is_directory()) {
            fs::create_directories(target, failed);
        } else if (relative != fs::path(fixture.file)) {
            std::error_code linked;
            fs::create_hard_link(it->path(), target, linked);
            // Hard links cannot cross file systems, so a scratch folder on another one gets real
            // copies.
            if (linked) fs::copy_file(it->path(), target, failed);
        }
    }
    const std::string written = (fs::path(to) / fixture.file).string();
    WriteFileBytes(written, bytes);
    return written;
}

// ---- The rule.

namespace {

// Every "byte N" a text names.
std::vector<std::pair<bool, uint64_t>> BytesNamed(const std::string& text) {
    std::vector<std::pair<bool, uint64_t>> named;  // (fits in 64 bits, value)
    for (size_t at = text.find("byte "); at != std::string::npos; at = text.find("byte ", at + 5)) {
        // A letter just before means the end of a longer word, as in "kilobyte 5", which names no
        // place in the file.
        if (at > 0 && std::isalpha(static_cast<unsigned char>(text[at - 1]))) continue;
        size_t i = at + 5;
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) continue;
        uint64_t value = 0;
        bool fits = true;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            const uint64_t digit = uint64_t(text[i] - '0');
            // Tested before the multiplication, which may wrap. Once `fits` is false the value
            // means nothing, so RuleBreaks looks at `fits` first.
            if (value > (~uint64_t{0} - digit) / 10) fits = false;
            value = value * 10 + digit;
        }
        named.emplace_back(fits, value);
    }
    return named;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// What must hold before damaged copies can be compared with this run: no records, at least one
// clip and one track, and each of them whole. A track with more samples than the runner's limit
// also counts as not whole. The summary is added last when there is a problem.
std::vector<std::string> CleanRunProblems(const RunResult& clean) {
    std::vector<std::string> problems;
    if (!clean.Silent()) problems.push_back("the clean copy's run wrote records");
    if (clean.listing < 0 || clean.clipsListed != clean.clips || clean.clips == 0) {
        problems.push_back("the clean copy is not listed whole");
    }
    if (clean.mapping < 0 || clean.tracks.empty()) problems.push_back("the clean copy delivers no tracks");
    for (size_t i = 0; i < clean.tracks.size(); ++i) {
        const TrackDelivery& t = clean.tracks[i];
        // Tracks whose pictures come from a provider have no bytes to read, so their sample count
        // is not compared.
        if (t.failure < 0 || (!t.providerOnly && t.ends.size() != t.samples)) {
            problems.push_back("the clean copy's track " + std::to_string(i) + " is not delivered whole");
        }
    }
    if (!problems.empty()) problems.push_back(clean.Summary());
    return problems;
}

// `d` is the damaged copy's run, and an empty answer means the rule held. Listing and delivery
// records are pooled when looking for a named byte or file, but a failure needs a record from its
// own half of the run.
std::vector<std::string> RuleBreaks(const RunResult& d, const RunResult& clean, const Mutation& m, const Rule& rule) {
    std::vector<std::string> breaks;
    std::vector<std::string> records = d.listingRecords;
    records.insert(records.end(), d.deliveryRecords.begin(), d.deliveryRecords.end());
    // Words: no byte past the file's end; a byte of the file and the file named when anything is said.
    bool namesAByte = false, namesTheFile = false;
    const std::string name = BaseName(d.file);
    for (const std::string& record : records) {
        for (const auto& [fits, value] : BytesNamed(record)) {
            namesAByte = true;
            // The file's size itself is allowed, as the place where the file ends; one more is
            // not.
            if (!fits || value > d.fileSize) {
                breaks.push_back("a record names a byte past the file's end (" + std::to_string(d.fileSize) +
                                 " bytes): " + record);
            }
        }
        if (record.find(name) != std::string::npos) namesTheFile = true;
    }
    // One record naming a byte is enough for the whole run; not each has to.
    if (!records.empty() && rule.recordsNameAByte && !namesAByte) breaks.push_back("no record names a byte of the file");
    if (!records.empty() && rule.recordsNameTheFile && !namesTheFile) {
        breaks.push_back("no record names the file (" + name + ")");
    }
    // Failures never without a record.
    bool listingFailed = d.listing < 0 || d.clipsListed < d.clips;
    if (listingFailed && d.listingRecords.empty()) {
        breaks.push_back("the listing failed without a record");
    }
    // Catches a listing that looks complete by itself: 2 clips of 2, where the clean copy has 3.
    if (!listingFailed && d.clipsListed < clean.clipsListed && d.listingRecords.empty()) {
        breaks.push_back("the listing lost " + std::to_string(clean.clipsListed - d.clipsListed) + " clip(s) without a record");
    }
    if (d.mapping < 0 && d.deliveryRecords.empty()) {
        breaks.push_back(d.mappingCall + " failed with " + ResultText(d.mapping) + " without a record");
    }
    if (d.mapping >= 0 && d.tracks.size() < clean.tracks.size() && d.Silent()) {
        breaks.push_back("the mapping lists " + std::to_string(d.tracks.size()) + " track(s) of " +
                         std::to_string(clean.tracks.size()) + " without a word");
    }
    // The function may be left unset, and then no change is allowed to shorten a track silently.
    const bool mayTrim = rule.mayTrimSilently && rule.mayTrimSilently(m);
    for (size_t i = 0; i < d.tracks.size() && i < clean.tracks.size(); ++i) {
        const TrackDelivery& t = d.tracks[i];
        const TrackDelivery& c = clean.tracks[i];
        const std::string track = "track " + std::to_string(i) + ": ";
        if (t.failure < 0 && d.deliveryRecords.empty()) {
            breaks.push_back(track + t.failedCall + " failed at sample " + std::to_string(t.failedSample) + " with " +
                             ResultText(t.failure) + " without a record");
        }
        // Nothing delivered that is not the clean copy's.
        for (size_t s = 0; s < t.ends.size(); ++s) {
            if (s >= c.ends.size()) {
                breaks.push_back(track + "sample " + std::to_string(s) + " delivered, which the clean copy does not have");
                // One message per track is enough: after the first wrong sample the rest would
                // mostly repeat it.
                break;
            }
            const uint64_t from = s == 0 ? 0 : t.ends[s - 1], cleanFrom = s == 0 ? 0 : c.ends[s - 1];
            const uint64_t size = t.ends[s] - from;
            // The sizes are compared first, so the comparison of bytes stays inside the clean
            // sample's.
            if (size != c.ends[s] - cleanFrom ||
                !std::equal(t.bytes.begin() + int64_t(from), t.bytes.begin() + int64_t(t.ends[s]),
                            c.bytes.begin() + int64_t(cleanFrom))) {
                breaks.push_back(track + "sample " + std::to_string(s) + " delivered with other bytes than the clean copy's");
                break;
            }
        }
        // A run without a word delivers all of it.
        if (d.Silent() && t.failure >= 0 && !t.providerOnly && t.ends.size() <= c.ends.size() &&
            !(mayTrim && t.ends.size() < c.ends.size()) &&
            (t.ends.size() != c.ends.size() || t.samples != c.samples)) {
            // For example 90 samples delivered of 90 listed where the clean copy has 100: complete
            // by its own count, yet shorter than the original.
            breaks.push_back(track + std::to_string(t.ends.size()) + " samples delivered of " + std::to_string(t.samples) +
                             " listed, the clean copy " + std::to_string(c.ends.size()) + ", without a word");
        }
    }
    return breaks;
}

std::string SweepReport::Text(size_t most) const {
    std::string text = std::to_string(runs) + " damaged copies run, " + std::to_string(failures.size()) +
                       " broke the rule. Covered:";
    for (const auto& [kind, count] : covered) text += std::string(" ") + FieldKindText(kind) + " " + std::to_string(count) + ";";
    for (size_t i = 0; i < failures.size() && i < most; ++i) text += "\n" + failures[i];
    // With 25 failures and `most` 20 this adds "... and 5 more".
    if (failures.size() > most) text += "\n... and " + std::to_string(failures.size() - most) + " more";
    return text;
}

// Runs the clean copy, then one damaged copy after another, and gathers those that break the rule.
// The runner is used by one run at a time, and its sample limit is changed along the way.
SweepReport Sweep(HostRunner& runner, const Fixture& fixture, const std::string& scratch, const Options& options,
                  const Rule& rule) {
    namespace fs = std::filesystem;
    SweepReport report;
    const std::string cleanFile = (fs::path(fixture.folder) / fixture.file).string();
    const Bytes clean = ReadFileBytes(cleanFile);
    // The clean copy must be read whole, so an earlier, lower limit may not stay in force.
    runner.SetSampleLimit(uint64_t{1} << 22);
    const RunResult cleanRun = runner.Run(fixture.folder, cleanFile);
    for (const std::string& problem : CleanRunProblems(cleanRun)) report.failures.push_back("clean copy: " + problem);
    // Without a sound reference no damaged copy can be judged, so the report then holds the clean
    // copy's problems and no runs.
    if (!report.failures.empty()) return report;
    // A damaged copy listing far more samples than the clean one is not read to its end.
    uint64_t most = 0;
    for (const TrackDelivery& t : cleanRun.tracks) most = std::max<uint64_t>(most, t.ends.size());
    // With 250 samples in the longest clean track the limit is 266. The 16 to spare let a copy
    // deliver more than the clean one, which RuleBreaks then reports.
    runner.SetSampleLimit(most + 16);
    std::map<FieldKind, size_t> covered;
    const std::vector<Mutation> mutations = Mutations(clean, options);
    for (size_t i = 0; i < mutations.size(); ++i) {
        const Mutation& m = mutations[i];
        // A folder for each change, so nothing left by an earlier copy can reach a later one.
        const std::string folder = (fs::path(scratch) / ("m" + std::to_string(i))).string();
        const std::string file = PlaceCopy(fixture, folder, m.Apply(clean));
        const RunResult run = runner.Run(folder, file);
        ++report.runs;
        ++covered[m.field.kind];
        const std::vector<std::string> breaks = RuleBreaks(run, cleanRun, m, rule);
        if (!breaks.empty()) {
            std::string line = m.label + ":";
            for (const std::string& b : breaks) line += "\n  - " + b;
            report.failures.push_back(line + "\n  run: " + run.Summary());
        }
        std::error_code ignored;
        // Removed right after its run, so one damaged copy at a time takes up space. A failure
        // here is harmless to the next run, which has another folder.
        fs::remove_all(folder, ignored);
    }
    // Set back so that later runs with the same runner are not cut at this fixture's length; the
    // early return above leaves the same value.
    runner.SetSampleLimit(uint64_t{1} << 22);
    report.covered.assign(covered.begin(), covered.end());
    return report;
}

}  // namespace vesk_test::sweep
