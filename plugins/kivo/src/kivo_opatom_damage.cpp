#include "kivo_opatom_damage.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "frame/key_problem.h"
#include "kivo_aaf_steps.h"
#include "kivo_file.h"
#include "vardo/mxf_utility.h"

namespace Vesk::Impl {

namespace {

using namespace kivo_aaf;

// Beyond any card's clip; a walk that meets more items stops counting.
constexpr size_t kMaxElements = size_t{1} << 20;

// The fixed items of a partition pack's value, up to its batch of essence container labels.
constexpr uint64_t kPackFixed = 88;

// An element of the generic container, in the public or a private space; its item type (key byte
// 12) tells DV (0x18) and MPEG-family pictures (0x15) from sound and data.
bool IsEssenceElement(const uint8_t* key) {
    static const uint8_t kPrefix[7] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01};
    return std::memcmp(key, kPrefix, sizeof kPrefix) == 0 && (key[8] == 0x0D || key[8] == 0x0E) && key[9] == 0x01 &&
           key[10] == 0x03 && key[11] == 0x01 && key[12] >= 0x05 && key[12] <= 0x18;
}

// The KLV item at `at`: its key, where its value begins and how long it is; false when the bytes
// there begin no key or its length cannot be read.
bool ReadItem(KivoFile& file, uint64_t at, uint8_t (&key)[16], uint64_t* value, uint64_t* length) {
    uint8_t head[16 + 9] = {};
    if (!file.Seek(static_cast<int64_t>(at), 0) || file.Read(sizeof head, head) < 17 ||
        !HasLabelPrefix(head, sizeof head)) {
        return false;
    }
    std::memcpy(key, head, sizeof key);
    // A short-form length, or a long form of one to eight bytes.
    const bool longForm = head[16] >= 0x80;
    const unsigned char lengthBytes = longForm ? head[16] & 0x7Fu : 0;
    if (longForm && (lengthBytes == 0 || lengthBytes > 8)) {
        return false;
    }
    *length = longForm ? BERtoSize(head + 17, lengthBytes) : head[16];
    *value = at + 16 + 1 + lengthBytes;
    return true;
}

// A partition pack: its kind (key byte 13), its length, where it ends and its fixed items.
struct Pack {
    bool header = false;
    uint64_t length = 0, end = 0;
    uint8_t value[kPackFixed] = {};
};

// The partition pack at `at`; false when no pack begins there or the file ends first.
bool ReadPartitionPack(KivoFile& file, uint64_t at, Pack* pack) {
    uint8_t key[16] = {};
    uint64_t valueAt = 0, length = 0;
    if (!ReadItem(file, at, key, &valueAt, &length) || !IsPartitionPackKey(key) || length < kPackFixed ||
        length > UINT64_MAX - valueAt || !file.Seek(static_cast<int64_t>(valueAt), 0) ||
        file.Read(sizeof pack->value, pack->value) != static_cast<int64_t>(sizeof pack->value)) {
        return false;
    }
    pack->header = IsHeaderPartitionPackKey(key);
    pack->length = length;
    pack->end = valueAt + length;
    return true;
}

// The bytes a pack's fixed items and its batch of essence container labels take; more than any
// file when the batch says so.
unsigned __int128 PackItemBytes(const uint8_t* value) {
    return kPackFixed + static_cast<unsigned __int128>(BERtoSize(value + 80, 4)) * BERtoSize(value + 84, 4);
}

struct Element {
    uint64_t value = 0, size = 0;
    uint8_t type = 0;
    uint64_t at = 0;  // its key's place
};

// A KLV item the walk met: where its key stands (`at`, 0 for none: no item the walk checks
// begins at byte 0), where its value begins and its length.
struct Item {
    uint64_t at = 0, value = 0, length = 0;
    uint8_t key[16] = {};
};

// Edit units of one size from `start` on, `duration` of them (0: to the end of the essence).
struct IndexRun {
    uint64_t start = 0, duration = 0;
    uint32_t bytes = 0;
};

struct Layout {
    std::vector<Element> elements;
    std::map<uint64_t, IndexRun> runs;  // by first edit unit; the footer repeats the header's
    // Where the items stop leading from one to the next before the end of the file: bytes that
    // begin no key (`stop`, with what stands there in `stopKey`), an item that runs past the end
    // (`stop`, `stopKeyed`, `stopLength` its length), or a partition pack that names another byte
    // as its place (`misplaced`, with the byte it names); 0 when none.
    uint64_t stop = 0, misplaced = 0, misplacedSays = 0;
    uint8_t stopKey[16] = {};
    size_t stopCount = 0;  // of `stopKey`'s bytes the file holds
    bool stopKeyed = false;
    uint64_t stopValue = 0, stopLength = 0;
    bool stopInBody = false;  // after the header partition
    // The last item of a body partition that is no essence element nor index segment (a fill
    // item, or another item's key where the essence should stand); 0 when none.
    uint64_t stray = 0;
    uint8_t strayKey[16] = {};
    // The item met last before the walk stopped (the one whose length led there).
    Item last;
    // The first item that begins before the footer partition the header partition names and ends
    // past its first byte: its length does not end where the footer's key begins.
    Item crossing;
    // The first partition pack too short for its fixed items; `at` 0 when none.
    Item shortPack;
    // The first footer partition pack the walk met, wherever it stands; 0 when none.
    uint64_t footerPack = 0;
    // An index table segment that gives edit units of 0 bytes and no index entries: the byte of
    // its edit unit byte count; 0 when none.
    uint64_t zeroUnitBytes = 0, zeroUnitSegment = 0;
};

// The start, duration and edit unit size of an index table segment, from its local items.
void ReadIndexSegment(KivoFile& file, uint64_t segment, uint64_t value, uint64_t length, Layout* layout) {
    IndexRun run;
    uint64_t bytesAt = 0;
    bool entries = false;
    for (uint64_t at = value; length >= 4 && at <= value + length - 4;) {
        uint8_t item[4 + 8] = {};
        if (!file.Seek(static_cast<int64_t>(at), 0) || file.Read(sizeof item, item) < 4) {
            return;
        }
        const unsigned tag = item[0] << 8 | item[1];
        const unsigned size = item[2] << 8 | item[3];
        if (tag == 0x3F0C && size == 8) {
            run.start = BERtoSize(item + 4, 8);
        } else if (tag == 0x3F0D && size == 8) {
            run.duration = BERtoSize(item + 4, 8);
        } else if (tag == 0x3F05 && size == 4) {
            run.bytes = static_cast<uint32_t>(BERtoSize(item + 4, 4));
            bytesAt = at + 4;
        } else if (tag == 0x3F0A && size >= 8) {
            entries = entries || BERtoSize(item + 4, 4) != 0;
        }
        at += 4 + size;
    }
    if (run.bytes != 0) {
        layout->runs[run.start] = run;
    } else if (bytesAt != 0 && !entries && layout->zeroUnitBytes == 0) {
        layout->zeroUnitBytes = bytesAt;
        layout->zeroUnitSegment = segment;
    }
}

// The essence elements and constant-size index runs of the file, walking its items from the
// start; the walk stops at bytes that begin no key and at an item that runs past the end. `footer`
// is where the header partition puts the footer partition.
Layout Walk(KivoFile& file, uint64_t size, uint64_t footer) {
    Layout layout;
    bool body = false;           // past the header partition
    bool bodyPartition = false;  // inside a body partition, where essence stands
    for (uint64_t at = 0; at < size && layout.elements.size() < kMaxElements;) {
        uint8_t key[16] = {};
        uint64_t value = 0, length = 0;
        const bool keyed = size - at >= 17 && ReadItem(file, at, key, &value, &length);
        if (!keyed || value > size || length > size - value) {
            layout.stop = at;
            layout.stopInBody = body;
            layout.stopKeyed = keyed;
            layout.stopValue = value;
            layout.stopLength = length;
            if (file.Seek(static_cast<int64_t>(at), 0)) {
                const int64_t read = file.Read(sizeof layout.stopKey, layout.stopKey);
                layout.stopCount = read < 0 ? 0 : static_cast<size_t>(read);
            }
            break;
        }
        layout.last.at = at;
        layout.last.value = value;
        layout.last.length = length;
        std::memcpy(layout.last.key, key, sizeof key);
        if (layout.crossing.at == 0 && at < footer && value + length > footer) {
            layout.crossing = layout.last;
        }
        if (IsPartitionPackKey(key)) {
            if (IsFooterPartitionPackKey(key) && layout.footerPack == 0) {
                layout.footerPack = at;
            }
            if (length < kPackFixed && layout.shortPack.at == 0) {
                layout.shortPack = layout.last;
            }
            // A pack's ThisPartition names the byte it stands at: one pasted elsewhere names another.
            uint8_t place[16] = {};
            if (layout.misplaced == 0 && length >= sizeof place && file.Seek(static_cast<int64_t>(value), 0) &&
                file.Read(sizeof place, place) == static_cast<int64_t>(sizeof place) && BERtoSize(place + 8, 8) != at) {
                layout.misplaced = at;
                layout.misplacedSays = BERtoSize(place + 8, 8);
                layout.stopInBody = body;
            }
            body = body || at != 0;
            bodyPartition = IsBodyPartitionPackKey(key);
        } else if (IsIndexSegmentKey(key)) {
            ReadIndexSegment(file, at, value, length, &layout);
        } else if (IsEssenceElement(key)) {
            layout.elements.push_back(Element{value, length, key[12], at});
        } else if (bodyPartition) {
            layout.stray = at;
            std::memcpy(layout.strayKey, key, sizeof key);
        }
        at = value + length;
    }
    return layout;
}

// Where the edit units the essence holds begin: `count` units of `bytes` each from `position` on,
// the first of them unit `first`.
struct UnitRun {
    uint64_t first = 0, count = 0, position = 0, bytes = 0;
};

// The whole edit units the essence holds, in order; false when the file does not say where its
// units lie (variable sizes inside one element, or a sound file of several elements).
bool HeldUnits(const Layout& layout, bool sound, std::vector<UnitRun>* held, uint64_t* count) {
    *count = 0;
    if (layout.elements.size() == 1 && !layout.runs.empty()) {
        const Element& e = layout.elements.front();
        uint64_t position = e.value;
        const uint64_t end = e.value + e.size;
        for (const auto& [start, run] : layout.runs) {
            if (start != *count) {
                break;  // a gap in the index
            }
            const uint64_t fit = (end - position) / run.bytes;
            const uint64_t take = run.duration == 0 ? fit : std::min(run.duration, fit);
            if (take != 0) {
                held->push_back(UnitRun{*count, take, position, run.bytes});
            }
            *count += take;
            position += take * run.bytes;
            if (run.duration == 0 || take < run.duration) {
                break;
            }
        }
        return true;
    }
    if (layout.elements.size() > 1 && !sound) {
        // One element per picture.
        for (const Element& e : layout.elements) {
            held->push_back(UnitRun{*count, 1, e.value, e.size});
            *count += 1;
        }
        return true;
    }
    return false;
}

// The bytes `units` edit units take by the index runs of a file of one element; 0 when the runs
// do not reach that far (a gap, or a run of open length that is not the last).
unsigned __int128 IndexedBytes(const Layout& layout, uint64_t units) {
    unsigned __int128 bytes = 0;
    uint64_t covered = 0;
    for (const auto& [start, run] : layout.runs) {
        if (start != covered || covered >= units) {
            break;
        }
        const uint64_t take = run.duration == 0 ? units - covered : std::min(run.duration, units - covered);
        bytes += static_cast<unsigned __int128>(take) * run.bytes;
        covered += take;
    }
    return covered == units ? bytes : 0;
}

// Why the file's first bytes are not its whole header partition pack, empty when they are: a copy
// that ends inside it (cut) is told from a pack whose key or length is wrong (damaged).
std::string HeaderPackProblem(KivoFile& file, uint64_t size) {
    if (size == 0) {
        return "an empty file (0 bytes)";
    }
    const std::string ends = "it ends at byte " + std::to_string(size);
    const std::string damaged = "its header partition pack is damaged: ";
    uint8_t head[16 + 9] = {};
    const int64_t read = file.Seek(0, 0) ? file.Read(sizeof head, head) : -1;
    const uint64_t got = read < 0 ? 0 : static_cast<uint64_t>(read);
    if (got < 16) {
        if (!BeginsAsHeaderPartitionPack(head, static_cast<size_t>(got))) {
            return "it does not begin with an MXF partition pack";
        }
        return ends + ", inside its header partition pack's key and length (a cut copy?)";
    }
    if (!IsHeaderPartitionPackKey(head)) {
        if (ClassifyKey(head) == KeyFound::kNoKey) {
            return "it does not begin with an MXF partition pack";
        }
        return damaged + KeyProblemAt(head, static_cast<size_t>(got), "header partition pack", 0, size);
    }
    const bool longForm = got > 16 && head[16] >= 0x80;
    const unsigned lengthBytes = longForm ? head[16] & 0x7Fu : 0;
    if (got < 17) {
        return ends + ", inside its header partition pack's key and length (a cut copy?)";
    }
    if (longForm && got < 17 + uint64_t{lengthBytes}) {
        return ends + ", inside its header partition pack (a cut copy?)";
    }
    if (longForm && (lengthBytes == 0 || lengthBytes > 8)) {
        return damaged + "its length at byte 16 is no BER length (its first byte is " + std::to_string(head[16]) + ")";
    }
    const uint64_t length = longForm ? BERtoSize(head + 17, static_cast<unsigned char>(lengthBytes)) : head[16];
    const uint64_t valueAt = 17 + lengthBytes;
    if (length < kPackFixed) {
        return damaged + "its length at byte 16 gives " + std::to_string(length) + " bytes, fewer than the " +
               std::to_string(kPackFixed) + " of its fixed items";
    }
    // Its length must be that of its fixed items and its batch of essence container labels.
    uint8_t value[kPackFixed] = {};
    if (size < valueAt + kPackFixed || !file.Seek(static_cast<int64_t>(valueAt), 0) ||
        file.Read(sizeof value, value) != static_cast<int64_t>(sizeof value)) {
        return ends + ", inside its header partition pack (a cut copy?)";
    }
    const unsigned __int128 items = PackItemBytes(value);
    if (items != length) {
        const std::string take =
            items > UINT64_MAX ? std::string("more than the file holds") : std::to_string(static_cast<uint64_t>(items));
        return damaged + "its length at byte 16 gives " + std::to_string(length) + " bytes, its items take " + take;
    }
    if (length > size - valueAt) {
        return ends + ", inside its header partition pack (a cut copy?)";
    }
    return std::string();
}

uint64_t PositionOf(const std::vector<UnitRun>& held, uint64_t unit) {
    for (const UnitRun& run : held) {
        if (unit >= run.first && unit - run.first < run.count) {
            return run.position + (unit - run.first) * run.bytes;
        }
    }
    return 0;
}

// The coding whose pictures the element holds, as a message names it; null when its pictures'
// first bytes are not checked.
const char* CodingOf(uint8_t type) {
    return type == 0x18 ? "DV" : type == 0x15 ? "AVC" : nullptr;
}

// Whether the picture at `position` begins as pictures of its coding begin: a DV DIF header block
// of the first sequence; a start code (AVC, MPEG-2) or the VC-3 header prefix. `zeros` tells the
// caller what it found instead.
bool BeginsAsPicture(KivoFile& file, uint64_t position, uint8_t type, bool* zeros) {
    uint8_t b[4] = {};
    const bool read = file.Seek(static_cast<int64_t>(position), 0) && file.Read(sizeof b, b) == sizeof b;
    *zeros = read && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
    if (!read) {
        return false;
    }
    if (type == 0x18) {
        return b[0] == 0x1F && (b[1] & 0xF0) == 0 && b[2] == 0x00;
    }
    return (b[0] == 0 && b[1] == 0 && b[2] == 1) || (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1) ||
           (b[0] == 0 && b[1] == 0 && b[2] == 2 && b[3] == 0x80);
}

// The first held picture that does not begin as its coding's pictures begin, checked only where
// the first or the last does not (two reads for a whole file); false when both do.
bool FirstBrokenPicture(KivoFile& file, const std::vector<UnitRun>& held, uint64_t count, uint8_t type,
                        uint64_t* unit, bool* zeros) {
    if (count == 0 || CodingOf(type) == nullptr) {
        return false;
    }
    if (BeginsAsPicture(file, PositionOf(held, 0), type, zeros) &&
        BeginsAsPicture(file, PositionOf(held, count - 1), type, zeros)) {
        return false;
    }
    for (uint64_t k = 0; k < count; ++k) {
        if (!BeginsAsPicture(file, PositionOf(held, k), type, zeros)) {
            *unit = k;
            return true;
        }
    }
    return false;
}

bool AllZeros(KivoFile& file, uint64_t at) {
    uint8_t bytes[16] = {};
    if (!file.Seek(static_cast<int64_t>(at), 0) || file.Read(sizeof bytes, bytes) <= 0) {
        return false;
    }
    return std::all_of(std::begin(bytes), std::end(bytes), [](uint8_t b) { return b == 0; });
}

// The unit of rate `to` that holds the start of unit `units` of rate `from`.
uint64_t Rescaled(uint64_t units, aafRational_t from, aafRational_t to) {
    using Wide = unsigned __int128;
    const Wide numerator = Wide{units} * static_cast<uint64_t>(from.denominator) * static_cast<uint64_t>(to.numerator);
    const Wide denominator = Wide{static_cast<uint64_t>(from.numerator)} * static_cast<uint64_t>(to.denominator);
    const Wide result = numerator / denominator;
    return result > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(result);
}

// The edit units of its essence a track's segment reaches: the end of its furthest source clip;
// fillers (a spanned clip's lead into its shot) promise nothing. A clip's track (`file` given)
// reaches from the start of what its source clips refer to, and only those that refer to the
// file's own mob count: the clip's other tracks are other files'.
uint64_t Reach(IAAFSegment* segment, const aafMobID_t* file) {
    std::vector<LornPtr<IAAFComponent>> components;
    if (LornPtr<IAAFSequence> sequence = Query<IAAFSequence>(segment, IID_IAAFSequence)) {
        aafUInt32 count = 0;
        sequence->CountComponents(&count);
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFComponent> component;
            if (sequence->GetComponentAt(i, &component) == 0 && component) {
                components.push_back(component);
            }
        }
    } else if (LornPtr<IAAFComponent> component = Query<IAAFComponent>(segment, IID_IAAFComponent)) {
        components.push_back(component);
    }
    uint64_t reach = 0;
    for (const LornPtr<IAAFComponent>& component : components) {
        LornPtr<IAAFSourceClip> clip = Query<IAAFSourceClip>(component.get(), IID_IAAFSourceClip);
        aafLength_t length = 0;
        aafSourceRef_t reference{};
        if (!clip || component->GetLength(&length) != 0 || length <= 0 ||
            (file != nullptr && (clip->GetSourceReference(&reference) != 0 || reference.startTime < 0 ||
                                 std::memcmp(&reference.sourceID, file, sizeof *file) != 0))) {
            continue;
        }
        const uint64_t start = file != nullptr ? static_cast<uint64_t>(reference.startTime) : 0;
        reach = std::max(reach, start + std::min<uint64_t>(static_cast<uint64_t>(length), UINT64_MAX - start));
    }
    return reach;
}

}  // namespace

KivoAnnouncedEssence AnnouncedEssence(IAAFHeader* header) {
    KivoAnnouncedEssence announced;
    if (header == nullptr) {
        return announced;
    }
    aafMobID_t fileId{};
    try {
        LornPtr<IEnumAAFMobs> files = MobsOfKind(header, kAAFFileMob);
        for (LornPtr<IAAFMob> mob; !announced.known && Next(files.get(), mob);) {
            LornPtr<IAAFSourceMob> source = Query<IAAFSourceMob>(mob.get(), IID_IAAFSourceMob);
            LornPtr<IAAFEssenceDescriptor> essence;
            if (!source || source->GetEssenceDescriptor(&essence) != 0 || !essence) {
                continue;
            }
            LornPtr<IAAFFileDescriptor> descriptor = Query<IAAFFileDescriptor>(essence.get(), IID_IAAFFileDescriptor);
            aafRational_t rate{0, 0};
            if (!descriptor || descriptor->GetSampleRate(&rate) != 0 || rate.numerator <= 0 || rate.denominator <= 0) {
                continue;
            }
            if (mob->GetMobID(&fileId) != 0) {
                continue;
            }
            announced.known = true;
            announced.rate = rate;
            LornPtr<IAAFSoundDescriptor> sound = Query<IAAFSoundDescriptor>(essence.get(), IID_IAAFSoundDescriptor);
            announced.sound = static_cast<bool>(sound);
            if (sound) {
                aafUInt32 channels = 0, bits = 0;
                aafUInt16 align = 0;
                LornPtr<IAAFPCMDescriptor> pcm = Query<IAAFPCMDescriptor>(essence.get(), IID_IAAFPCMDescriptor);
                if (sound->GetChannelCount(&channels) == 0 && sound->GetQuantizationBits(&bits) == 0 && pcm &&
                    pcm->GetBlockAlign(&align) == 0) {
                    announced.channels = channels;
                    announced.bits = bits;
                    announced.blockAlign = align;
                }
            }
            aafLength_t length = 0;
            if (descriptor->GetLength(&length) == 0 && length > 0) {
                announced.units = static_cast<uint64_t>(length);
                announced.descriptorUnits = announced.units;
            }
        }
        if (!announced.known) {
            return announced;
        }
        // Every picture and sound track of the clip and of the file, at its own rate.
        for (aafMobKind_t kind : {kAAFMasterMob, kAAFFileMob}) {
            LornPtr<IEnumAAFMobs> mobs = MobsOfKind(header, kind);
            for (LornPtr<IAAFMob> mob; Next(mobs.get(), mob);) {
                const aafNumSlots_t slots = SlotCount(mob.get());
                for (aafUInt32 i = 0; i < slots; ++i) {
                    LornPtr<IAAFMobSlot> slot = SlotAt(mob.get(), i);
                    LornPtr<IAAFTimelineMobSlot> timeline = Query<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot);
                    aafRational_t rate{0, 0};
                    if (!timeline || timeline->GetEditRate(&rate) != 0 || rate.numerator <= 0 || rate.denominator <= 0) {
                        continue;
                    }
                    LornPtr<IAAFDataDef> dataDef = DataDefOf(slot.get());
                    aafBoolean_t picture = kAAFFalse, sound = kAAFFalse;
                    dataDef->IsPictureKind(&picture);
                    dataDef->IsSoundKind(&sound);
                    LornPtr<IAAFSegment> segment;
                    if ((picture == kAAFFalse && sound == kAAFFalse) || slot->GetSegment(&segment) != 0) {
                        continue;
                    }
                    const uint64_t reach = Reach(segment.get(), kind == kAAFMasterMob ? &fileId : nullptr);
                    if (reach == 0) {
                        continue;
                    }
                    // A track at another rate than the essence's (sound at the picture rate) need
                    // only reach into its last edit unit: the essence's units rarely end with it.
                    announced.units = std::max(announced.units, Rescaled(reach - 1, rate, announced.rate) + 1);
                }
            }
        }
    } catch (int) {
        // A view that cannot be read through announces what was read before.
    }
    return announced;
}

namespace {

// A header partition pack that puts the footer partition where none stands, in a file that holds
// one elsewhere (or could hold none where it is put): damage, not a cut; empty otherwise.
std::string FooterPlaceProblem(KivoFile& file, uint64_t size, uint64_t footer, const Pack& header,
                               const Layout& layout) {
    if (footer == 0 || footer == layout.footerPack) {
        return std::string();
    }
    Pack there;
    if (footer < size && ReadPartitionPack(file, footer, &there)) {
        return std::string();
    }
    // No file holds a byte past the largest file offset: the field names none, cut or not.
    const bool beyondAnyFile = footer > static_cast<uint64_t>(INT64_MAX);
    if (layout.footerPack == 0 && !beyondAnyFile) {
        return std::string();  // a cut copy, or a footer lost: told by the footer's own check
    }
    const std::string field = "its header partition pack is damaged: its footer partition field at byte " +
                              std::to_string(header.end - header.length + 24) + " names ";
    const std::string names = footer < size ? "byte " + std::to_string(footer) + ", where no partition pack stands"
                                            : std::string("a byte past the end of the file");
    const std::string found = layout.footerPack != 0
                                  ? "; its footer partition pack stands at byte " + std::to_string(layout.footerPack)
                                  : std::string("; the file holds no footer partition pack");
    return field + names + found;
}

// A copy that ends before or inside the footer partition its header partition pack puts at
// `footer`, in words; empty when the footer is whole or missing (a file without one there has
// the cause added to `causes`).
std::string FooterProblem(KivoFile& file, uint64_t size, uint64_t footer, const Layout& layout,
                          std::vector<std::string>* causes) {
    if (footer == 0) {
        return std::string();
    }
    const std::string ends = "it ends at byte " + std::to_string(size);
    if (footer >= size) {
        // The footer's place is past the end: said as a distance, never as a byte the file lacks.
        return ends + ", " + std::to_string(footer - size) + " bytes before its footer partition (a cut copy?)";
    }
    // The least a partition pack takes: key, a one-byte length and the fixed items.
    Pack pack;
    const bool packRead = ReadPartitionPack(file, footer, &pack);
    if ((packRead && pack.end > size) || (!packRead && size - footer < 16 + 1 + kPackFixed)) {
        return ends + ", inside its footer partition at byte " + std::to_string(footer) + " (a cut copy?)";
    }
    if (packRead) {
        const std::string damaged = "its footer partition pack at byte " + std::to_string(footer) + " is damaged: ";
        const uint64_t valueAt = pack.end - pack.length;
        const unsigned __int128 items = PackItemBytes(pack.value);
        if (items != pack.length) {
            const std::string take = items > UINT64_MAX ? std::string("more than the file holds")
                                                        : std::to_string(static_cast<uint64_t>(items));
            return damaged + "its length at byte " + std::to_string(footer + 16) + " gives " +
                   std::to_string(pack.length) + " bytes, its items take " + take;
        }
        // The footer's header metadata and index table segments follow its pack.
        const unsigned __int128 counted =
            static_cast<unsigned __int128>(BERtoSize(pack.value + 32, 8)) + BERtoSize(pack.value + 40, 8);
        if (pack.end + counted > size) {
            if (layout.stop == 0) {
                // Its items lead to the end of the file: the file is whole, the counts are not.
                return damaged + "its header and index byte counts (at bytes " + std::to_string(valueAt + 32) +
                       " and " + std::to_string(valueAt + 40) + ") give more than the " +
                       std::to_string(size - pack.end) + " bytes the file holds after it";
            }
            return ends + ", " + std::to_string(static_cast<uint64_t>(pack.end + counted - size)) +
                   " bytes before the end of its footer partition and index (a cut copy?)";
        }
    } else {
        causes->push_back("it has no footer partition at byte " + std::to_string(footer) +
                          ", where its header partition puts it" + (AllZeros(file, footer) ? " (zeros there)" : ""));
    }
    return std::string();
}

// What a message calls the item whose key is `key`, in a file of sound (`sound`) or pictures.
std::string ItemName(const uint8_t* key, bool sound) {
    if (IsPartitionPackKey(key)) {
        return IsFooterPartitionPackKey(key) ? "footer partition pack"
               : IsBodyPartitionPackKey(key) ? "body partition pack"
                                             : "header partition pack";
    }
    if (IsIndexSegmentKey(key)) {
        return "index table segment";
    }
    if (IsEssenceElement(key)) {
        return sound ? "sound element" : "picture essence element";
    }
    return IsFillKey(key) ? "KLV fill item" : "KLV item";
}

// Where the items of a file whose footer at `footer` is whole stop leading from one to the next,
// and what stands there; empty when they lead to the end of the file. An essence element the walk
// never met in a file that announces essence (its key replaced by a fill item's or another
// item's) is found by what stands last in its body partition.
std::string ItemsProblem(KivoFile& file, uint64_t size, const Layout& layout, uint64_t footer,
                         const KivoAnnouncedEssence& announced) {
    const bool sound = announced.sound;
    const std::string footerAt = " (before its footer partition at byte " + std::to_string(footer) + ")";
    const std::string inFooter = " (in its footer partition at byte " + std::to_string(footer) + ")";
    const auto before = [&](uint64_t at) {
        return std::to_string(std::count_if(layout.elements.begin(), layout.elements.end(),
                                            [&](const Element& e) { return e.value < at; }));
    };
    const auto element = [&](uint64_t at) {
        return sound ? std::string("sound element") : "picture " + before(at) + " essence element";
    };
    const auto name = [&](const Item& item) {
        return "its " + (IsEssenceElement(item.key) ? element(item.at) : ItemName(item.key, sound));
    };
    // The item at the stop runs past the end, or the one before it does not end where a key begins.
    const auto stopProblem = [&]() {
        if (layout.stopKeyed) {
            Item item;
            item.at = layout.stop;
            std::memcpy(item.key, layout.stopKey, sizeof item.key);
            const uint64_t end = layout.stopLength > UINT64_MAX - layout.stopValue ? UINT64_MAX
                                                                                   : layout.stopValue + layout.stopLength;
            return LengthEndProblem(name(item), layout.stop, layout.stopLength, end, nullptr, 0, size);
        }
        if (HasLabelPrefix(layout.stopKey, layout.stopCount) && layout.stopCount >= 17) {
            return "at byte " + std::to_string(layout.stop) + " stands an item whose length cannot be read";
        }
        return LengthEndProblem(name(layout.last), layout.last.at, layout.last.length, layout.stop, layout.stopKey,
                                layout.stopCount, size);
    };
    const uint64_t at = layout.misplaced != 0 ? layout.misplaced : layout.stop;
    if (at != 0 && at < footer) {
        if (layout.misplaced != 0) {
            const std::string place = !layout.stopInBody ? ""
                                      : sound ? ", where its sound element should begin"
                                              : ", where picture " + before(at) + "'s essence element should begin";
            const std::string says = layout.misplacedSays < size ? "byte " + std::to_string(layout.misplacedSays)
                                                                 : std::string("a byte past the end of the file");
            return "at byte " + std::to_string(at) + place + footerAt + ", stands a partition pack that names " + says +
                   " as its place";
        }
        // After an essence element its length led there; after a fixed item, its key is what is wrong.
        if (!layout.stopKeyed && !IsEssenceElement(layout.last.key) && layout.stopCount >= 16 &&
            !HasLabelPrefix(layout.stopKey, layout.stopCount)) {
            return KeyProblemAt(layout.stopKey, layout.stopCount, layout.stopInBody ? element(at) : "KLV item", at,
                                size) +
                   footerAt;
        }
        return stopProblem() + footerAt;
    }
    if (layout.shortPack.at != 0) {
        const Item& pack = layout.shortPack;
        return name(pack) + " at byte " + std::to_string(pack.at) + " gives a length of " + std::to_string(pack.length) +
               " bytes (at byte " + std::to_string(pack.at + 16) + "), fewer than the " + std::to_string(kPackFixed) +
               " of its fixed items";
    }
    if (layout.misplaced > footer) {
        const std::string says = layout.misplacedSays < size ? "byte " + std::to_string(layout.misplacedSays)
                                                             : std::string("a byte past the end of the file");
        return "at byte " + std::to_string(layout.misplaced) + inFooter + " stands a partition pack that names " + says +
               " as its place";
    }
    if (sound && layout.elements.size() > 1) {
        // The kit writes a sound file's samples as one element: the host's container would serve
        // a second one's bytes as more samples.
        return "the file holds a second sound element at byte " +
               std::to_string(layout.elements[1].at) + " after its sound element at byte " +
               std::to_string(layout.elements[0].at) + ": a sound file holds one";
    }
    if (layout.crossing.at != 0) {
        // An item whose length runs into the footer: a sound element's would serve the footer's
        // bytes as samples.
        const Item& item = layout.crossing;
        const uint64_t end = item.value + item.length;
        uint8_t next[16] = {};
        const int64_t read = file.Seek(static_cast<int64_t>(end), 0) ? file.Read(sizeof next, next) : 0;
        const size_t count = read < 0 ? 0 : static_cast<size_t>(read);
        if (!EndsWhereAKeyBegins(next, count)) {
            return LengthEndProblem(name(item), item.at, item.length, end, next, count, size);
        }
        return name(item) + " at byte " + std::to_string(item.at) + " gives a length of " +
               std::to_string(item.length) + " bytes, which runs over its footer partition at byte " +
               std::to_string(footer) + " to byte " + std::to_string(end) + ": its length is damaged";
    }
    if (layout.stop > footer) {
        return stopProblem() + inFooter;
    }
    const bool announcesEssence = !announced.known || announced.units != 0;
    if (layout.elements.empty() && announcesEssence && layout.stray != 0 && layout.stray < footer) {
        return KeyProblemAt(layout.strayKey, sizeof layout.strayKey, element(layout.stray), layout.stray, size) +
               footerAt;
    }
    return std::string();
}

// What the essence elements the walk found hold against what the header metadata announces: too
// few edit units, or a picture that does not begin as its coding's pictures begin (`causes`); or
// a single element of pictures that its index's edit units do not fill exactly (`mismatch`).
void EssenceProblems(KivoFile& file, const Layout& layout, const KivoAnnouncedEssence& announced,
                     std::vector<std::string>* causes, std::string* mismatch) {
    std::vector<UnitRun> held;
    uint64_t count = 0;
    if (!announced.sound && layout.elements.size() == 1 && layout.runs.empty() && layout.zeroUnitBytes != 0) {
        // One element of pictures that no index segment divides into edit units.
        *mismatch = "its index table segment at byte " + std::to_string(layout.zeroUnitSegment) +
                    " gives edit units of 0 bytes (at byte " + std::to_string(layout.zeroUnitBytes) +
                    ") and indexes no edit unit: no picture of its essence element at byte " +
                    std::to_string(layout.elements.front().value) + " can be placed";
        return;
    }
    if (layout.elements.empty() || !HeldUnits(layout, announced.sound, &held, &count)) {
        return;
    }
    const char* units = announced.sound ? "samples" : "pictures";
    if (announced.sound && announced.blockAlign != 0 && !layout.runs.empty()) {
        // The host's container serves samples of the descriptor's block align: one other than its
        // channels and bits make, or than the index's edit units, serves other bytes as samples.
        const uint64_t made = uint64_t{announced.channels} * ((uint64_t{announced.bits} + 7) / 8);
        const uint32_t indexed = layout.runs.begin()->second.bytes;
        if (made != announced.blockAlign || indexed != announced.blockAlign) {
            *mismatch = "its sound descriptor gives samples of " + std::to_string(announced.blockAlign) + " bytes for " +
                        std::to_string(announced.channels) + " channels of " + std::to_string(announced.bits) +
                        " bits, its index edit units of " + std::to_string(indexed) +
                        " bytes: no sample of its essence element at byte " +
                        std::to_string(layout.elements.front().value) + " can be placed";
            return;
        }
    }
    if (announced.known && announced.units > count) {
        causes->push_back("its header announces " + std::to_string(announced.units) + " " + units +
                          ", its essence holds " + std::to_string(count) + " from byte " +
                          std::to_string(layout.elements.front().value));
    } else if (layout.elements.size() == 1 && announced.descriptorUnits != 0 && !announced.sound) {
        // One element of pictures: its index's edit units must fill it exactly as many times
        // as the descriptor announces, or the pictures served are not those stored. (A sound
        // element may hold a few samples past the descriptor's length, as the kit writes it.)
        const Element& e = layout.elements.front();
        const unsigned __int128 indexed = IndexedBytes(layout, announced.descriptorUnits);
        if (indexed != 0 && indexed != e.size) {
            const uint32_t bytes = layout.runs.begin()->second.bytes;
            *mismatch = "its index gives edit units of " + std::to_string(bytes) + " bytes: its " +
                        std::to_string(announced.descriptorUnits) + " " + units + " fill " +
                        std::to_string(static_cast<uint64_t>(indexed)) + " bytes, its essence element at byte " +
                        std::to_string(e.value) + " holds " + std::to_string(e.size);
        }
    }
    uint64_t broken = 0;
    bool zeros = false;
    const uint8_t type = layout.elements.front().type;
    if (!announced.sound && FirstBrokenPicture(file, held, count, type, &broken, &zeros)) {
        causes->push_back("picture " + std::to_string(broken) + " at byte " + std::to_string(PositionOf(held, broken)) +
                          " does not begin as " + CodingOf(type) + " pictures begin" + (zeros ? " (zeros)" : ""));
    }
}

}  // namespace

std::string HeaderMetadataPlace(const std::string& path) {
    KivoFile file;
    Pack header;
    if (!file.Open(path, true) || !file.Seek(0, 2) || file.Tell() < 0) {
        return std::string();
    }
    const uint64_t size = static_cast<uint64_t>(file.Tell());
    if (!ReadPartitionPack(file, 0, &header) || !header.header || PackItemBytes(header.value) != header.length ||
        header.end > size) {
        return std::string();
    }
    const uint64_t count = BERtoSize(header.value + 32, 8);
    const uint64_t end = std::min(size, header.end + std::min(count, size - header.end));
    return "its header metadata from byte " + std::to_string(header.end) + " to byte " + std::to_string(end);
}

std::string HeaderMetadataProblem(const std::string& path) {
    const std::string place = HeaderMetadataPlace(path);
    KivoFile file;
    Pack header;
    if (!file.Open(path, true) || !file.Seek(0, 2) || file.Tell() < 0) {
        return place;
    }
    const uint64_t size = static_cast<uint64_t>(file.Tell());
    if (place.empty() || !ReadPartitionPack(file, 0, &header)) {
        return HeaderPackProblem(file, size);  // the pack in front of them
    }
    const uint64_t end =
        std::min(size, header.end + std::min<uint64_t>(BERtoSize(header.value + 32, 8), size - header.end));
    for (uint64_t at = header.end; at < end;) {
        uint8_t key[16] = {};
        uint64_t value = 0, length = 0;
        if (!ReadItem(file, at, key, &value, &length)) {
            break;  // not an item whose length leads on: told below
        }
        const uint64_t next = length > UINT64_MAX - value ? UINT64_MAX : value + length;
        uint8_t bytes[16] = {};
        const int64_t read = next < size && file.Seek(static_cast<int64_t>(next), 0) ? file.Read(sizeof bytes, bytes) : 0;
        const size_t count = read < 0 ? 0 : static_cast<size_t>(read);
        if (next > size || !EndsWhereAKeyBegins(bytes, count)) {
            const std::string item = IsFillKey(key) ? "its KLV fill item" : "its header metadata item";
            return LengthEndProblem(item, at, length, next, bytes, count, size);
        }
        at = next;
    }
    return place + " cannot be read";
}

std::string OpAtomDamage(const std::string& path, const KivoAnnouncedEssence& announced) {
    KivoFile file;
    if (!file.Open(path, true) || !file.Seek(0, 2)) {
        return std::string();
    }
    const int64_t told = file.Tell();
    if (told < 0) {
        return std::string();
    }
    const uint64_t size = static_cast<uint64_t>(told);
    Pack header;
    if (!ReadPartitionPack(file, 0, &header) || !header.header || PackItemBytes(header.value) != header.length) {
        const std::string problem = HeaderPackProblem(file, size);
        return problem.empty() ? "its header partition pack cannot be read" : problem;
    }
    const uint64_t footer = BERtoSize(header.value + 24, 8);
    const Layout layout = Walk(file, size, footer);
    if (std::string place = FooterPlaceProblem(file, size, footer, header, layout); !place.empty()) {
        return place;
    }
    std::vector<std::string> causes;
    if (std::string cut = FooterProblem(file, size, footer, layout, &causes); !cut.empty()) {
        return cut;
    }
    // Damage inside a file whose footer is whole: the items stop leading from one to the next.
    const std::string inside = footer != 0 && causes.empty() ? ItemsProblem(file, size, layout, footer, announced) : "";
    std::string mismatch;  // the index and the essence disagree, the file whole
    if (!inside.empty()) {
        causes.push_back(inside);
    } else {
        EssenceProblems(file, layout, announced, &causes, &mismatch);
    }
    if (causes.empty()) {
        return mismatch;
    }
    std::string cause;
    for (const std::string& part : causes) {
        cause += (cause.empty() ? "" : "; ") + part;
    }
    return inside.empty() ? cause + " (a cut copy?)" : cause;
}

}  // namespace Vesk::Impl
