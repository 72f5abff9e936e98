// Valid files read whole, and the lengths and index entries that place every unit's sound checked
// before they are used, through veskhost as a user runs it.
//
// Valid: ffmpeg's VC-3 OP-1a files at 23.976 to 59.94 with none to two sound tracks, the same
// with a trimmed material package (one edit unit shorter than its file package, from unit 0 or 1)
// with every essence element's length coded in nine bytes, and a picture-only one without its
// index's optional delta entries, list with exit 0 and no record, and deliver ffmpeg's packets of
// the units they play, byte for byte.
// Damaged: a sound length of a unit that sets the 29.97 cadence (units 1 to 4) that does not end
// where a key begins refuses the file naming the unit, byte and cause; a delta entry of the index
// that does not place an item is set aside with a warning naming it, and every track is still
// delivered with the file's bytes; a header duration of 0 is read as the index's count, with a
// warning saying so.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "vesk_test/mxf_damage.h"
#include "vesk_test/support.h"
#include "zorven_host.h"

namespace {

using vesk_test::ShellQuote;

// One KLV item at the top level of the file.
struct Item {
    uint64_t key = 0;
    uint32_t coded = 0;  // bytes of its BER length
    uint64_t length = 0;
    uint64_t Value() const { return key + 16 + coded; }
    uint64_t End() const { return Value() + length; }
};

std::vector<Item> Items(const std::vector<uint8_t>& bytes) {
    std::vector<Item> items;
    for (uint64_t at = 0; at + 17 <= bytes.size();) {
        Item item{at, 1, bytes[at + 16]};
        if (bytes[at + 16] & 0x80) {
            item.coded = 1 + (bytes[at + 16] & 0x7F);
            if (item.coded > 9 || at + 16 + item.coded > bytes.size()) break;
            item.length = 0;
            for (uint32_t i = 1; i < item.coded; ++i) item.length = item.length << 8 | bytes[at + 16 + i];
        }
        if (item.End() > bytes.size()) break;
        items.push_back(item);
        at = item.End();
    }
    return items;
}

bool KeyIs(const std::vector<uint8_t>& bytes, uint64_t at, std::initializer_list<int> key) {
    size_t i = 0;
    for (int b : key) {
        if (b >= 0 && bytes[at + i] != b) return false;
        ++i;
    }
    return true;
}
bool IsLocalSet(const std::vector<uint8_t>& b, uint64_t at, int kind) {
    return KeyIs(b, at, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, kind});
}
bool IsFill(const std::vector<uint8_t>& b, uint64_t at) {
    return KeyIs(b, at, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, -1, 0x03, 0x01, 0x02, 0x10, 0x01, 0, 0, 0});
}
bool IsElement(const std::vector<uint8_t>& b, uint64_t at) {
    return KeyIs(b, at, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, -1, 0x0D, 0x01, 0x03, 0x01});
}

uint64_t Be(const std::vector<uint8_t>& b, uint64_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b[at + uint64_t(i)];
    return v;
}
void SetBe(std::vector<uint8_t>& b, uint64_t at, int n, uint64_t v) {
    for (int i = n; i-- > 0; v >>= 8) b[at + uint64_t(i)] = uint8_t(v);
}

// Calls `visit(set kind, tag, value place)` for each 2-byte-tagged item of the local set `item`.
void ForEachProperty(const std::vector<uint8_t>& b, const Item& item,
                     const std::function<void(int kind, uint32_t tag, uint64_t at)>& visit) {
    for (uint64_t p = item.Value(); p + 4 <= item.End();) {
        const uint32_t tag = uint32_t(Be(b, p, 2));
        const uint64_t size = Be(b, p + 2, 2);
        visit(b[item.key + 14], tag, p + 4);
        p += 4 + size;
    }
}

// The file ffmpeg wrote with its material package trimmed: each track plays `fewer` edit units
// less of the file package, from edit unit `start` on (its sequences', source clips' and timecode
// components' durations lowered, its source clips' StartPosition set). Answers how many properties
// changed in *changed.
std::vector<uint8_t> Trimmed(std::vector<uint8_t> bytes, int64_t start, int64_t fewer, int* changed) {
    *changed = 0;
    bool material = false;
    for (const Item& item : Items(bytes)) {
        if (IsLocalSet(bytes, item.key, 0x36)) material = true;
        if (IsLocalSet(bytes, item.key, 0x37)) break;  // its file package: the sets after are not its
        if (!material || !IsLocalSet(bytes, item.key, -1)) continue;
        ForEachProperty(bytes, item, [&](int kind, uint32_t tag, uint64_t at) {
            if (tag == 0x0202 && (kind == 0x0F || kind == 0x11 || kind == 0x14)) {
                SetBe(bytes, at, 8, Be(bytes, at, 8) - uint64_t(fewer));
                ++*changed;
            } else if (tag == 0x1201 && kind == 0x11) {
                SetBe(bytes, at, 8, uint64_t(start));
                ++*changed;
            }
        });
    }
    return bytes;
}

// The file with every essence element's length coded in nine bytes, the fill item after it
// taking the bytes it gains (every item and index entry keeps its place); *changed counts them.
std::vector<uint8_t> NineByteLengths(const std::vector<uint8_t>& bytes, int* changed) {
    std::vector<uint8_t> wide = bytes;
    *changed = 0;
    const std::vector<Item> items = Items(bytes);
    for (size_t i = 0; i + 1 < items.size(); ++i) {
        const Item& element = items[i];
        const Item& fill = items[i + 1];
        const uint32_t grow = 9 - element.coded;
        if (!IsElement(bytes, element.key) || grow == 0 || !IsFill(bytes, fill.key) || fill.length < grow) continue;
        std::vector<uint8_t> chunk(bytes.begin() + int64_t(element.key), bytes.begin() + int64_t(element.key) + 16);
        chunk.push_back(0x88);
        for (int b = 7; b >= 0; --b) chunk.push_back(uint8_t(element.length >> (8 * b)));
        chunk.insert(chunk.end(), bytes.begin() + int64_t(element.Value()), bytes.begin() + int64_t(element.End()));
        chunk.insert(chunk.end(), bytes.begin() + int64_t(fill.key), bytes.begin() + int64_t(fill.Value()));
        SetBe(chunk, chunk.size() - (fill.coded - 1), int(fill.coded - 1), fill.length - grow);
        chunk.resize(fill.End() - element.key, 0);
        std::copy(chunk.begin(), chunk.end(), wide.begin() + int64_t(element.key));
        ++*changed;
    }
    return wide;
}

// The file with property `tag` of the header set of kind `kind` (byte 14 of its key) whose
// property `whichTag` holds `which` (a 4-byte TrackID or LinkedTrackID) set to `value`, in the
// material package's sets when `material`, else after them; the value's size is the property's.
std::vector<uint8_t> PropertySet(std::vector<uint8_t> bytes, bool material, int kind, uint32_t whichTag,
                                 uint64_t which, uint32_t tag, uint64_t value) {
    int changed = 0;
    bool inMaterial = false, pastMaterial = false;
    for (const Item& item : Items(bytes)) {
        if (IsLocalSet(bytes, item.key, 0x36)) inMaterial = true;
        if (IsLocalSet(bytes, item.key, 0x37)) inMaterial = false, pastMaterial = true;
        if (material ? !inMaterial : !pastMaterial) continue;
        if (!IsLocalSet(bytes, item.key, kind)) continue;
        bool chosen = false;
        uint64_t place = 0, size = 0;
        ForEachProperty(bytes, item, [&](int, uint32_t t, uint64_t at) {
            if (t == whichTag) chosen = Be(bytes, at - 2, 2) == 4 && Be(bytes, at, 4) == which;
            if (t == tag) place = at, size = Be(bytes, at - 2, 2);
        });
        if (!chosen || place == 0) continue;
        SetBe(bytes, place, int(size), value);
        ++changed;
    }
    EXPECT_EQ(changed, 1);
    return bytes;
}

// The file with ElementDelta of delta entry `entry` of every index segment set to `change(old)`.
std::vector<uint8_t> DeltaChanged(std::vector<uint8_t> bytes, uint32_t entry,
                                  const std::function<uint64_t(uint64_t)>& change) {
    int changed = 0;
    for (const Item& item : Items(bytes)) {
        if (!KeyIs(bytes, item.key, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10,
                                     0x01, 0x00}))
            continue;
        ForEachProperty(bytes, item, [&](int, uint32_t tag, uint64_t at) {
            if (tag != 0x3F09 || Be(bytes, at, 4) <= entry) return;
            const uint64_t place = at + 8 + Be(bytes, at + 4, 4) * entry + 2;
            SetBe(bytes, place, 4, change(Be(bytes, place, 4)) & 0xFFFFFFFF);
            ++changed;
        });
    }
    EXPECT_GT(changed, 0);
    return bytes;
}

// The file without its index segments' optional delta entry arrays: each array's item comes out
// of its segment and the fill item after the segment takes its bytes (every other item keeps its
// place). *changed counts the arrays taken out.
std::vector<uint8_t> WithoutDeltaEntries(const std::vector<uint8_t>& bytes, int* changed) {
    std::vector<uint8_t> out = bytes;
    *changed = 0;
    const std::vector<Item> items = Items(bytes);
    for (size_t i = 0; i + 1 < items.size(); ++i) {
        const Item& segment = items[i];
        const Item& fill = items[i + 1];
        if (!KeyIs(bytes, segment.key, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01,
                                        0x10, 0x01, 0x00}) ||
            segment.coded == 1 || !IsFill(bytes, fill.key) || fill.coded == 1) {
            continue;
        }
        uint64_t array = 0, arrayBytes = 0;
        ForEachProperty(bytes, segment, [&](int, uint32_t tag, uint64_t at) {
            if (tag == 0x3F09) array = at - 4, arrayBytes = 4 + Be(bytes, at - 2, 2);
        });
        if (array == 0) continue;
        std::vector<uint8_t> chunk(bytes.begin() + int64_t(segment.key), bytes.begin() + int64_t(array));
        chunk.insert(chunk.end(), bytes.begin() + int64_t(array + arrayBytes), bytes.begin() + int64_t(segment.End()));
        SetBe(chunk, 17, int(segment.coded - 1), segment.length - arrayBytes);
        chunk.insert(chunk.end(), bytes.begin() + int64_t(fill.key), bytes.begin() + int64_t(fill.Value()));
        SetBe(chunk, chunk.size() - (fill.coded - 1), int(fill.coded - 1), fill.length + arrayBytes);
        chunk.resize(fill.End() - segment.key, 0);
        std::copy(chunk.begin(), chunk.end(), out.begin() + int64_t(segment.key));
        ++*changed;
    }
    return out;
}

std::string Veskhost(const std::string& command) {
    return std::string(VESK_VESKHOST) + " " + command + " " + VESK_ZORVEN + " ";
}

// ffmpeg's stream copy of every stream of `path`: the picture and each sound track, in stream order.
std::vector<std::vector<uint8_t>> StreamCopies(const std::string& path, int sounds, const std::string& folder) {
    std::string command = "ffmpeg -nostdin -loglevel error -y -i " + ShellQuote(path) + " -map 0:v -c copy -f rawvideo " +
                          ShellQuote(folder + "/ffmpeg0.raw");
    for (int s = 0; s < sounds; ++s) {
        command += " -map 0:a:" + std::to_string(s) + " -c copy -f s24le " +
                   ShellQuote(folder + "/ffmpeg" + std::to_string(s + 1) + ".raw");
    }
    EXPECT_EQ(vesk_test::Run(command).exitCode, 0) << command;
    std::vector<std::vector<uint8_t>> copies;
    for (int s = 0; s <= sounds; ++s) copies.push_back(vesk_test::ReadFileBytes(folder + "/ffmpeg" + std::to_string(s) + ".raw"));
    return copies;
}

// Checks that `samples` delivered units [first, first + count) of every track, each where ffprobe
// finds its packet and with the bytes of ffmpeg's stream copy (`copies`, in stream order) there.
void ExpectDelivered(const std::string& out, const std::vector<vesk_test::MxfPacket>& packets, int tracks,
                     int64_t first, int64_t count, const std::vector<std::vector<uint8_t>>& copies) {
    for (int track = 0; track < tracks; ++track) {
        SCOPED_TRACE("track " + std::to_string(track));
        std::vector<vesk_test::MxfPacket> mine;
        for (const vesk_test::MxfPacket& p : packets)
            if (p.stream == track) mine.push_back(p);
        ASSERT_GE(int64_t(mine.size()), first + count);
        uint64_t skipped = 0, copied = 0;
        for (int64_t u = 0; u < first; ++u) skipped += mine[size_t(u)].size;
        const auto runs = vesk_test::SampleRuns(out + "/track" + std::to_string(track) + ".txt");
        ASSERT_EQ(int64_t(runs.size()), count);
        const std::vector<uint8_t> delivered = vesk_test::ReadFileBytes(out + "/track" + std::to_string(track) + ".raw");
        const std::vector<uint8_t>& copy = copies[size_t(track)];
        for (int64_t u = 0; u < count; ++u) {
            const vesk_test::MxfPacket& p = mine[size_t(first + u)];
            EXPECT_EQ(runs[size_t(u)].first, p.value) << u;
            EXPECT_EQ(runs[size_t(u)].second, p.size) << u;
            copied += p.size;
        }
        ASSERT_EQ(delivered.size(), copied);
        ASSERT_GE(copy.size(), skipped + copied);
        EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), copy.begin() + int64_t(skipped)));
    }
}

}  // namespace

TEST(ZorvenFiles, ValidFilesListWholeWithNoRecordAndDeliverFfmpegsPackets) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string root = vesk_test::ScratchDir();
    enum class Edit { kNone, kTrimmedFrom0, kTrimmedFrom1, kNineByteLengths, kNoDeltaEntries };
    const struct Case {
        const char* rate;
        int sounds;
        Edit edit;
    } cases[] = {
        {"24000/1001", 0, Edit::kNone},
        {"24000/1001", 2, Edit::kNone},
        {"25", 1, Edit::kNone},
        {"30000/1001", 0, Edit::kNone},
        {"30000/1001", 2, Edit::kNone},
        {"50", 2, Edit::kNone},
        {"60000/1001", 1, Edit::kNone},
        {"60000/1001", 2, Edit::kNone},
        {"25", 2, Edit::kTrimmedFrom0},
        {"25", 2, Edit::kTrimmedFrom1},
        {"30000/1001", 2, Edit::kTrimmedFrom1},
        {"30000/1001", 2, Edit::kNineByteLengths},
        {"60000/1001", 1, Edit::kNineByteLengths},
        // A lone picture's element is its run, not the rest of its unit (the fill after it).
        {"25", 0, Edit::kNoDeltaEntries},
    };
    for (const Case& c : cases) [&] {
        const std::string name = std::to_string(&c - cases);
        SCOPED_TRACE(name + ": " + c.rate + ", " + std::to_string(c.sounds) + " sound tracks, edit " +
                     std::to_string(int(c.edit)));
        const std::string folder = root + "/" + name;
        ASSERT_EQ(vesk_test::Run("mkdir -p " + ShellQuote(folder + "/clip") + " " + ShellQuote(folder + "/out")).exitCode,
                  0);
        const std::string written = zorven_test::MakeOp1a(
            folder + "/written.mxf", {c.sounds, true, "0.2", c.rate, "60M", "1280x720"});
        const std::string path = folder + "/clip/clip.mxf";
        std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(written);
        int changed = 0;
        int64_t first = 0, fewer = 0;
        if (c.edit == Edit::kTrimmedFrom0 || c.edit == Edit::kTrimmedFrom1) {
            first = c.edit == Edit::kTrimmedFrom1 ? 1 : 0;
            fewer = 1;
            bytes = Trimmed(bytes, first, fewer, &changed);
            // Each track's sequence, clip duration and StartPosition, the timecode's sequence and component.
            ASSERT_EQ(changed, 3 * (1 + c.sounds) + 2);
        } else if (c.edit == Edit::kNineByteLengths) {
            bytes = NineByteLengths(bytes, &changed);
            ASSERT_GT(changed, 0);
        } else if (c.edit == Edit::kNoDeltaEntries) {
            bytes = WithoutDeltaEntries(bytes, &changed);
            ASSERT_GT(changed, 0);
        }
        vesk_test::WriteFileBytes(path, bytes);
        const std::vector<vesk_test::MxfPacket> packets = vesk_test::MxfPackets(path);
        const int tracks = 1 + c.sounds;
        ASSERT_EQ(packets.size() % size_t(tracks), 0u);
        const int64_t units = int64_t(packets.size()) / tracks;
        const int64_t played = units - fewer;

        const vesk_test::CommandResult listing = vesk_test::Run(Veskhost("clips") + ShellQuote(folder + "/clip") + " --json");
        EXPECT_EQ(listing.exitCode, 0) << listing.output;
        EXPECT_EQ(listing.output.find("MVP_MSP_TESSEL_MXF] /"), std::string::npos) << listing.output;
        const vesk_test::ListedClip clip = vesk_test::ListedClipOf(listing.output);
        EXPECT_EQ(clip.result, "0x00000000") << listing.output;
        EXPECT_EQ(clip.pictureLength, played) << listing.output;
        if (c.sounds > 0) {
            EXPECT_EQ(clip.soundLength, played) << listing.output;
        }

        const vesk_test::CommandResult samples =
            vesk_test::Run(Veskhost("samples") + ShellQuote(path) + " " + ShellQuote(folder + "/out"));
        ASSERT_EQ(samples.exitCode, 0) << samples.output;
        EXPECT_NE(samples.output.find("Tracks " + std::to_string(tracks) + "\n"), std::string::npos) << samples.output;
        ExpectDelivered(folder + "/out", packets, tracks, first, played, StreamCopies(path, c.sounds, folder));
    }();
}

// A 29.97 file with two sound tracks, each damage alone. The sound lengths of units 1 to 4 set how
// many samples every unit holds (1602, 1601, ...): one that does not end where a key begins, or
// runs past the end of a file that holds its unit whole, refuses the file at listing and delivery,
// naming the unit, byte and cause. A delta entry of the index that places no item (past the edit
// unit, past the file, inside an element) is set aside with a warning naming it; the elements are
// found by their lengths and every track is delivered as ffprobe finds it. A header duration of 0
// lists the index's count, with a warning.
TEST(ZorvenFiles, CadenceLengthsAndDeltaEntriesAreCheckedBeforeUse) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string root = vesk_test::ScratchDir();
    const std::string written =
        zorven_test::MakeOp1a(root + "/written.mxf", {2, true, "0.2", "30000/1001", "60M", "1280x720"});
    const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(written);
    const std::vector<vesk_test::MxfPacket> packets = vesk_test::MxfPackets(written);
    ASSERT_EQ(packets.size(), 18u);  // 6 units of a picture and two sound elements
    const uint64_t unitBytes = packets[3].key - packets[0].key;
    // The element of `track` in `unit`: its key, and a length changed by `by` as the refusal names it.
    const auto sound = [&](int unit, int track) { return packets[size_t(unit * 3 + track)]; };
    const auto noKey = [&](int unit, int track, int64_t by) {
        const vesk_test::MxfPacket p = sound(unit, track);
        return "the sound element of edit unit " + std::to_string(unit) + " at byte " + std::to_string(p.key) +
               " gives a length of " + std::to_string(int64_t(p.size) + by) +
               " bytes, but the file holds bytes that begin no key where the next item's key should be, at byte " +
               std::to_string(int64_t(p.End()) + by) + ": its length is damaged";
    };
    const auto pastTheFile = [&](int unit, int track, int64_t by) {
        const vesk_test::MxfPacket p = sound(unit, track);
        return "the sound element of edit unit " + std::to_string(unit) + " at byte " + std::to_string(p.key) +
               " gives a length of " + std::to_string(int64_t(p.size) + by) + " bytes, but the file holds its end (byte " +
               std::to_string(bytes.size()) + ") where the next item's key should be: its length is damaged";
    };
    const auto setAside = [&](int entry, uint64_t delta, const std::string& where) {
        return "delta entry " + std::to_string(entry) + " of its index places an element " + std::to_string(delta) +
               " bytes into each edit unit, " + where +
               ": its delta entries are set aside and the elements found by their lengths";
    };
    // Where the index places the first sound element (delta entry 2) and the second (entry 3).
    const uint64_t firstUnit = packets[0].key - 512;  // the system item and its fill come first
    const uint64_t delta2 = sound(0, 1).key - firstUnit, delta3 = sound(0, 2).key - firstUnit;
    const auto lengthChanged = [&](int unit, int track, int64_t by) {
        return vesk_test::LengthChanged(bytes, sound(unit, track).key, by);
    };
    const auto deltaChanged = [&](uint32_t entry, uint64_t value) {
        return DeltaChanged(bytes, entry, [&](uint64_t) { return value; });
    };
    std::vector<uint8_t> zeroDurations = bytes;
    ASSERT_GT(vesk_test::RaiseDurations(zeroDurations, [](int64_t) { return 0; }), 0);
    // The material package's track `id` with edit rate `value` (numerator, denominator); the
    // second sound track's descriptor (linked to file track 4) with property `tag` set.
    const auto materialRate = [&](uint32_t id, uint64_t value) {
        return PropertySet(bytes, true, 0x3B, 0x4801, id, 0x4B01, value);
    };
    const auto soundDescriptor = [&](uint32_t tag, uint64_t value) {
        return PropertySet(bytes, false, 0x47, 0x3006, 4, tag, value);
    };
    const std::string header = " (in the header metadata of the partition at byte 0)";
    const auto descriptorWords = [&](const std::string& cause) {
        return "sound track 4: its descriptor is not read: " + cause + " (MM_SM_const)" + header;
    };
    // Every copy holds the whole file's essence where it has it: ffmpeg's copy of the whole file
    // is each one's (ffmpeg refuses some damaged copies' headers).
    const std::vector<std::vector<uint8_t>> copies = StreamCopies(written, 2, root);
    // The preface's EssenceContainers batch counting one label more than it holds.
    std::vector<uint8_t> batchCounted = bytes;
    uint64_t batchTag = 0;
    for (const Item& item : Items(bytes)) {
        if (!IsLocalSet(bytes, item.key, 0x2F)) continue;
        ForEachProperty(bytes, item, [&](int, uint32_t tag, uint64_t at) {
            if (tag == 0x3B0A) batchTag = at - 4, SetBe(batchCounted, at, 4, Be(bytes, at, 4) + 1);
        });
        break;
    }
    ASSERT_NE(batchTag, 0u);
    const std::vector<uint8_t> threeChannels = PropertySet(soundDescriptor(0x3D07, 3), false, 0x47, 0x3006, 4, 0x3D0A, 9);
    const struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::string refused;  // why the file is not imported
        std::string warning;  // the listing's warning after the file's name
        int tracks = 3;       // listed and delivered; the second sound track is left out of 2
    } cases[] = {
        {"track 2's unit 1 length 6 long", lengthChanged(1, 2, 6), noKey(1, 2, 6), ""},
        {"track 2's unit 1 length 6 short", lengthChanged(1, 2, -6), noKey(1, 2, -6), ""},
        {"track 1's unit 4 length 1 long", lengthChanged(4, 1, 1), noKey(4, 1, 1), ""},
        {"track 2's unit 3 length x1000", lengthChanged(3, 2, int64_t(sound(3, 2).size) * 999),
         pastTheFile(3, 2, int64_t(sound(3, 2).size) * 999), ""},
        {"track 1's delta entry x1000", deltaChanged(2, delta2 * 1000), "",
         setAside(2, delta2 * 1000, "past the end of an edit unit of " + std::to_string(unitBytes) + " bytes")},
        {"track 2's delta entry 16 on", deltaChanged(3, delta3 + 16), "",
         setAside(3, delta3 + 16, "where the file holds bytes that begin no key (byte " +
                                      std::to_string(sound(0, 2).key + 16) + ")")},
        {"track 1's delta entry before the picture's", deltaChanged(2, 1), "",
         setAside(2, 1, "not after the one before it (512 bytes)")},
        {"header durations 0", zeroDurations, "", "its header announces 0 edit units where its index places 6: the index's 6 are listed"},
        // A track no unit of which can be counted, and sound descriptors whose sizes or rate
        // disagree with the file: said, never served otherwise or left out without a word.
        {"the second sound track's edit rate 0/0", materialRate(4, 0), "",
         "sound track 4 of its material package: its edit rate 0/0 has a zero term" + header, 2},
        {"the second sound track's edit rate 30000/0", materialRate(4, uint64_t(30000) << 32), "",
         "sound track 4 of its material package: its edit rate 30000/0 has a zero term" + header, 2},
        {"the picture track's edit rate 0/1001", materialRate(2, 1001),
         "No video track found in {path}: picture track 2 of its material package: its edit rate 0/1001 has a zero "
         "term" + header,
         ""},
        {"channels 2 -> 1 (block align 6)", soundDescriptor(0x3D07, 1), "",
         descriptorWords("its ChannelCount 1 of 24-bit samples takes blocks of 3 bytes, but its BlockAlign is 6"), 2},
        {"quantization bits 25", soundDescriptor(0x3D01, 25), "",
         descriptorWords("its ChannelCount 2 of 25-bit samples takes blocks of 8 bytes, but its BlockAlign is 6"), 2},
        {"quantization bits 40", soundDescriptor(0x3D01, 40), "",
         descriptorWords("its QuantizationBits of 40 are more than the 32 a PCM sample is read with"), 2},
        {"sampling rate 0/1", soundDescriptor(0x3D03, 1), "",
         descriptorWords("its AudioSamplingRate 0/1 gives no sample in an edit unit of 30000/1001"), 2},
        {"sampling rate all ones", soundDescriptor(0x3D03, ~uint64_t(0)), "",
         descriptorWords("its AudioSamplingRate 4294967295/4294967295 gives no sample in an edit unit of 30000/1001"), 2},
        {"the preface's EssenceContainers counting one more", batchCounted, "",
         "the local item 3b0a at byte " + std::to_string(batchTag) +
             " of the partition at byte 0 is not read: Damaged Array (M_A_aNO); its set is read without it"},
        {"channels 3 and block align 9", threeChannels,
         "the sound element of edit unit 1 at byte " + std::to_string(sound(1, 2).key) +
             " holds 9606 bytes, no whole number of its 9-byte sample blocks",
         ""},
    };
    for (const Case& c : cases) [&] {
        SCOPED_TRACE(c.name);
        const std::string folder = root + "/" + std::to_string(&c - cases);
        ASSERT_EQ(vesk_test::Run("mkdir -p " + ShellQuote(folder + "/clip") + " " + ShellQuote(folder + "/out")).exitCode,
                  0);
        const std::string path = folder + "/clip/clip.mxf";
        vesk_test::WriteFileBytes(path, c.file);
        const vesk_test::CommandResult listing = vesk_test::Run(Veskhost("clips") + ShellQuote(folder + "/clip") + " --json");
        const vesk_test::CommandResult samples =
            vesk_test::Run(Veskhost("samples") + ShellQuote(path) + " " + ShellQuote(folder + "/out"));
        const vesk_test::ListedClip clip = vesk_test::ListedClipOf(listing.output);
        if (!c.refused.empty()) {
            std::string refused = c.refused;
            if (const size_t at = refused.find("{path}"); at != std::string::npos) refused.replace(at, 6, path);
            const std::string record = "] MXF file not imported: " + path + ": " + refused;
            EXPECT_EQ(listing.exitCode, 4) << listing.output;
            EXPECT_EQ(clip.result, "0x80000008") << listing.output;
            EXPECT_NE(listing.output.find(record), std::string::npos) << record << "\n" << listing.output;
            EXPECT_EQ(samples.exitCode, 1) << samples.output;
            EXPECT_NE(samples.output.find(record), std::string::npos) << samples.output;
            EXPECT_EQ(samples.output.find(" samples, "), std::string::npos) << samples.output;
            return;
        }
        EXPECT_EQ(listing.exitCode, 5) << listing.output;
        EXPECT_EQ(clip.result, "0x00000000") << listing.output;
        EXPECT_NE(listing.output.find("] " + path + ": " + c.warning), std::string::npos) << listing.output;
        EXPECT_EQ(clip.pictureLength, 6) << listing.output;
        EXPECT_EQ(clip.soundLength, 6) << listing.output;
        ASSERT_EQ(samples.exitCode, 0) << samples.output;
        EXPECT_NE(samples.output.find("Tracks " + std::to_string(c.tracks) + "\n"), std::string::npos) << samples.output;
        ExpectDelivered(folder + "/out", packets, c.tracks, 0, 6, copies);
    }();
}
