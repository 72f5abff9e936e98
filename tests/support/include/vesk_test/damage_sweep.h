// The damage sweep: every KLV item of a small valid MXF file changed one field at a time (each BER
// length, each count and offset the file holds, each key), each damaged copy listed and delivered
// through a bundle in this process (the stand-in host's library, no veskhost per copy), and each run
// held to one rule against the clean copy's:
//   - refused or warned at listing, naming the file, a byte and the cause, or a unit's own damage
//     refused at its delivery naming a byte and the cause; never a failure without a record;
//   - every unit delivered is the clean copy's unit (nothing damaged served as good), and a run
//     without a word delivers every unit the clean copy does;
//   - no byte position in a record past the file's end.
// Crashes and huge allocations are the sanitizers' to catch; a hang is the test's timeout.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk_test::sweep {

using Bytes = std::vector<uint8_t>;

// One KLV item, found by walking the file from byte 0 by the items' lengths (the walk stops at
// bytes that begin no item).
struct Item {
    size_t index = 0;         // its place in the file, from 0
    uint64_t key = 0;         // where its key begins
    size_t lengthSize = 0;    // its BER length field's size (1 for the short form)
    uint64_t value = 0;       // where its value begins
    uint64_t length = 0;      // its value's length
    std::string name;         // "header partition pack", "primer pack", "index table segment", "picture element", ...
    std::string partition;    // "header partition", "body partition 2", "footer partition"
};
std::vector<Item> ItemsOf(const Bytes& file);

// What kind of value a field is: every kind is swept.
enum class FieldKind {
    kLength,            // an item's BER length
    kPartitionField,    // a partition pack's KAG size, offsets, byte counts, batch count and size
    kPrimerBatch,       // the primer pack's batch count and item size
    kDuration,          // a header set's Duration or ContainerDuration, an index segment's IndexDuration
    kIndexField,        // an index segment's start position, edit-unit byte count, slice and position-table counts
    kIndexArray,        // an index segment's delta-entry or index-entry array count and item size
    kIndexEntryOffset,  // an index entry's stream offset
    kDeltaEntry,        // a delta entry's element delta
    kRipEntry,          // a random index pack entry's partition offset, and the pack's overall length
    kKey,               // an item's key
};
const char* FieldKindText(FieldKind kind);

// A field of one item: its place, size (bytes, big-endian; 16 for a key) and name.
struct Field {
    size_t item = 0;
    uint64_t at = 0;
    size_t size = 0;
    FieldKind kind = FieldKind::kLength;
    std::string name;  // "BER length", "FooterPartition", "IndexEntryArray count", "entry 3 StreamOffset", "key"
};
std::vector<Field> FieldsOf(const Bytes& file, const std::vector<Item>& items);

// How a field is changed. Numbers: by 1, 6 and 16 either way, times 1000, 0 and the largest the
// field holds (a BER length: the largest its field's size holds); results below 0, past the
// largest, or equal to the old value are not made. Keys: zeros, the fill key, another item's key
// (the nearest item after it with a different key, fill aside; the nearest before for the last).
enum class Change { kPlus1, kMinus1, kPlus6, kMinus6, kPlus16, kMinus16, kTimes1000, kZero, kLargest,
                    kKeyZeros, kKeyFill, kKeyOther };
const char* ChangeText(Change change);

// One damaged copy's recipe, with a label that names it in a failing row, e.g.
//   "item 14 (index table segment, footer partition, key at byte 90112): IndexEntryArray count at
//    byte 90190 (4 bytes) 3 -> 19 (+16)"
struct Mutation {
    Item item;
    Field field;
    Change change = Change::kPlus1;
    uint64_t before = 0, after = 0;  // numbers
    Bytes key;                       // the key written, for key changes
    std::string label;
    // The clean copy with this one change.
    Bytes Apply(const Bytes& clean) const;
};

// Which mutations to make. Every item and every field kind present stays covered whatever is
// sampled: with `every` N, a mutation is kept when it is the Nth, or the first of its item, or the
// first of its field kind and change, or of a kind in `whole`.
struct Options {
    std::vector<FieldKind> kinds;  // empty: all
    std::vector<Change> changes;   // empty: all
    size_t every = 1;
    // Field kinds swept whole whatever `every` says (few and telling, such as index entries).
    std::vector<FieldKind> whole;
    // Index entries and delta entries changed per array: the first `entriesPerArray` and the last
    // (all when 0).
    size_t entriesPerArray = 0;
    // Essence elements swept: the first `essenceUnits` elements of each key and the last one (all
    // when 0). Only for a fixture too long to sweep whole: it leaves the other elements unchanged.
    size_t essenceUnits = 0;
};
std::vector<Mutation> Mutations(const Bytes& clean, const Options& options = {});

// ---- Running a copy through a bundle.

// What one track's delivery gave: the samples' bytes end to end, where each sample ends in them,
// and the first failing call (result 0 when none failed).
struct TrackDelivery {
    int32_t countResult = 0;
    uint64_t samples = 0;          // GetNumberOfSamples
    Bytes bytes;
    std::vector<uint64_t> ends;    // ends[i]: the end of sample i in `bytes` (samples delivered)
    int32_t failure = 0;
    uint64_t failedSample = 0;
    std::string failedCall;
    bool providerOnly = false;     // its samples have no bytes in the file (a sample provider's)
};

struct RunResult {
    std::string file;      // the file delivered (absolute)
    uint64_t fileSize = 0;
    // Listing the folder: the first failing call of GetMediaFormat/GetAAFMasterClips (0 when none),
    // the clips counted and those whose GetMetadata gave a file, each clip's result.
    int32_t listing = 0;
    std::string listingCall;
    uint32_t clips = 0, clipsListed = 0;
    std::vector<int32_t> clipResults;
    std::vector<std::string> listingRecords;   // error and warning records while listing
    // Delivering the file: the first failing call up to the sample mapping (0 when none), the
    // tracks.
    int32_t mapping = 0;
    std::string mappingCall;
    std::vector<TrackDelivery> tracks;
    std::vector<std::string> deliveryRecords;  // error and warning records while delivering
    bool Silent() const { return listingRecords.empty() && deliveryRecords.empty(); }
    // "listing 0x00000000, 1 clip of 1, tracks: 3 samples, 5760 samples (2 records)" and the records.
    std::string Summary() const;
};

// Bundles loaded, started and registered once, in one host of this process; the first one's
// volume components are asked, as veskhost does with its ','-separated list.
class HostRunner {
public:
    explicit HostRunner(const std::string& bundles);
    ~HostRunner();
    HostRunner(const HostRunner&) = delete;
    HostRunner& operator=(const HostRunner&) = delete;
    // Empty when every bundle loaded; otherwise why not.
    const std::string& Error() const;
    // Lists `folder` (every clip's GetMetadata) and delivers every sample of every track of `file`
    // through its container's sample mapping (the container of the nearest folder up from `file`
    // that a volume component supports).
    RunResult Run(const std::string& folder, const std::string& file);
    // Samples read per track at most (a damaged count may list billions); Sweep sets it from the
    // clean copy's.
    void SetSampleLimit(uint64_t limit);

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};

// What a table sweeps: `folder` holds the clean media as the bundle reads it (a card, a pack, or a
// folder with one file); `file` (relative to `folder`) is the file damaged.
struct Fixture {
    std::string folder;
    std::string file;
};

// `folder` copied to `to` (files hard-linked, so the copy costs nothing) with `file` (relative)
// written anew as `bytes`; answers the written file's path.
std::string PlaceCopy(const Fixture& fixture, const std::string& to, const Bytes& bytes);

// The rule's allowances, per bundle table.
struct Rule {
    // Changes whose silent run may deliver fewer units than the clean copy: a header duration
    // lowered is a trimmed clip, which is read as its header says.
    std::function<bool(const Mutation&)> mayTrimSilently = [](const Mutation& m) {
        return m.field.kind == FieldKind::kDuration && m.after < m.before;
    };
    // A warning or refusal names the damaged file (its name, as the records give it) and a byte of
    // it ("byte N", N no larger than the file's size).
    bool recordsNameTheFile = true;
    bool recordsNameAByte = true;
};

// Why a clean copy's run is no reference: it must list and deliver whole without a record.
std::vector<std::string> CleanRunProblems(const RunResult& clean);
// Where the damaged copy's run breaks the rule, one line each (empty when it keeps it).
std::vector<std::string> RuleBreaks(const RunResult& damaged, const RunResult& clean, const Mutation& mutation,
                                    const Rule& rule = {});

// The whole sweep of one fixture: the clean run, then each mutation's copy placed under `scratch`,
// run and checked (and removed). `failures` holds "<label>: <break>" lines, with the run's summary.
struct SweepReport {
    size_t runs = 0;
    std::vector<std::string> failures;
    std::vector<std::pair<FieldKind, size_t>> covered;  // mutations run per field kind
    std::string Text(size_t most = 40) const;           // the first `most` failures and the coverage
};
SweepReport Sweep(HostRunner& runner, const Fixture& fixture, const std::string& scratch, const Options& options = {},
                  const Rule& rule = {});

}  // namespace vesk_test::sweep
