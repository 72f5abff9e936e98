/*
 * Decodes the metadata part of an MXF file from memory into owned objects, and writes such items
 * back to bytes. MXPartitionHeader drives reading: it decodes the partition pack, then the header
 * metadata, then the index segments, in file order. All three share one MXPrimerPack, which the
 * metadata fills and later local sets need to turn two-byte tags into labels. MXMetadata collects
 * the decoded sets in a pool, and packages and tracks take the sets they refer to out of it by
 * instance UID. Errors are MXError objects that gain a step tag on their way up.
 */
#include "mxf/mx_klv.h"

#include <cstdio>
#include <cstdlib>

#include "frame/key_problem.h"

namespace MXF {

namespace {
// A header, body or footer partition pack's key (not the primer pack's or the random index pack's,
// which share its first bytes).
bool IsPartitionPack(const MXKey16& key) {
    // The shared test wants sixteen raw bytes, so the key is unfolded first. MXPartitionHeader
    // puts the same test to the file's bytes directly, which keeps both places agreeing on what a
    // partition pack is.
    uint8_t bytes[16];
    for (unsigned i = 0; i < 16; ++i) bytes[i] = key.GetByte(i);
    return Vesk::IsPartitionPackKey(bytes);
}
}  // namespace

namespace Keys {
const char* const kFillPattern = "06.0e.2b.34.01.01.01.??.03.01.02.10.01.00.00.00";
const char* const kFooterPattern = "06.0e.2b.34.02.05.01.01.0d.01.02.01.01.04.??.00";
const char* const kLocalSetPattern = "06.0e.2b.34.02.53.??.??.??.??.??.??.??.??.??.??";
const MXKey16 kPrimerPack = MXKey16::FromText("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.05.01.00");
const MXKey16 kRandomIndexPack = MXKey16::FromText("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.11.01.00");
const MXKey16 kIndexSegment = MXKey16::FromText("06.0e.2b.34.02.53.01.01.0d.01.02.01.01.10.01.00");
const MXKey16 kPreface = MXKey16::FromText("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.2f.00");
const MXKey16 kMaterialPackage = MXKey16::FromText("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.36.00");
const MXKey16 kSourcePackage = MXKey16::FromText("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.37.00");
const MXKey16 kSequence = MXKey16::FromText("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.0f.00");
const MXKey16 kSourceClip = MXKey16::FromText("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.11.00");
const MXKey16 kTimecodeComponent = MXKey16::FromText("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.14.00");
// 0x3b is the key of every timeline track; static tracks are 0x3a.
const MXKey16 kStaticTrack = MXKey16::FromText("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.3a.00");
const MXKey16 kDMSegment = MXKey16::FromText("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.41.00");
const MXKey16 kMultipleDescriptor = MXKey16::FromText("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.44.00");
const MXKey16 kProductionFramework = MXKey16::FromText("06.0e.2b.34.02.53.01.01.0d.01.04.01.01.01.01.00");
const MXKey16 kTextItem = MXKey16::FromText("06.0e.2b.34.01.01.01.05.03.01.02.20.01.00.00.00");
// One concrete fill key, with 01 as its eighth byte. Reading compares with kFillPattern instead,
// where that byte is left open, so fill items that differ only there are skipped too.
const MXKey16 kFillKey = MXKey16::FromText("06.0e.2b.34.01.01.01.01.03.01.02.10.01.00.00.00");
const MXKey16 kPictureDef = MXKey16::FromText("06.0e.2b.34.04.01.01.01.01.03.02.02.01.00.00.00");
const MXKey16 kSoundDef = MXKey16::FromText("06.0e.2b.34.04.01.01.01.01.03.02.02.02.00.00.00");
const MXKey16 kDataDef = MXKey16::FromText("06.0e.2b.34.04.01.01.01.01.03.02.02.03.00.00.00");
const MXKey16 kTimecodeDef = MXKey16::FromText("06.0e.2b.34.04.01.01.01.01.03.02.01.01.00.00.00");
const MXKey16 kTimecodeDef2 = MXKey16::FromText("06.0e.2b.34.04.01.01.01.01.03.02.01.02.00.00.00");
}  // namespace Keys

namespace Labels {
#define LABEL(name, text) const MXKey16 name = MXKey16::FromText(text)
LABEL(kInstanceUID, "06.0e.2b.34.01.01.01.01.01.01.15.02.00.00.00.00");
LABEL(kIdentifications, "06.0e.2b.34.01.01.01.02.06.01.01.04.06.04.00.00");
LABEL(kContentStorage, "06.0e.2b.34.01.01.01.02.06.01.01.04.02.01.00.00");
LABEL(kPackages, "06.0e.2b.34.01.01.01.02.06.01.01.04.05.01.00.00");
LABEL(kEssenceContainerData, "06.0e.2b.34.01.01.01.02.06.01.01.04.05.02.00.00");
LABEL(kLinkedPackageUID, "06.0e.2b.34.01.01.01.02.06.01.01.06.01.00.00.00");
LABEL(kBodySID, "06.0e.2b.34.01.01.01.04.01.03.04.04.00.00.00.00");
LABEL(kIndexSID, "06.0e.2b.34.01.01.01.04.01.03.04.05.00.00.00.00");
LABEL(kPackageUID, "06.0e.2b.34.01.01.01.01.01.01.15.10.00.00.00.00");
LABEL(kName, "06.0e.2b.34.01.01.01.01.01.03.03.02.01.00.00.00");
LABEL(kTracks, "06.0e.2b.34.01.01.01.02.06.01.01.04.06.05.00.00");
LABEL(kDescriptor, "06.0e.2b.34.01.01.01.02.06.01.01.04.02.03.00.00");
LABEL(kSubDescriptorUIDs, "06.0e.2b.34.01.01.01.04.06.01.01.04.06.0b.00.00");
LABEL(kTrackID, "06.0e.2b.34.01.01.01.02.01.07.01.01.00.00.00.00");
LABEL(kTrackName, "06.0e.2b.34.01.01.01.02.01.07.01.02.01.00.00.00");
LABEL(kTrackNumber, "06.0e.2b.34.01.01.01.02.01.04.01.03.00.00.00.00");
// This label names the property by which a track refers to its sequence. Keys::kSequence is the
// key of the sequence set itself; MXTrack uses both, one to follow the reference and one to test
// what it found.
LABEL(kSequence, "06.0e.2b.34.01.01.01.02.06.01.01.04.02.04.00.00");
LABEL(kEditRate, "06.0e.2b.34.01.01.01.02.05.30.04.05.00.00.00.00");
LABEL(kOrigin, "06.0e.2b.34.01.01.01.02.07.02.01.03.01.03.00.00");
LABEL(kDataDefinition, "06.0e.2b.34.01.01.01.02.04.07.01.00.00.00.00.00");
LABEL(kDuration, "06.0e.2b.34.01.01.01.02.07.02.02.01.01.03.00.00");
LABEL(kStructuralComponents, "06.0e.2b.34.01.01.01.02.06.01.01.04.06.09.00.00");
LABEL(kSourcePackageID, "06.0e.2b.34.01.01.01.02.06.01.01.03.01.00.00.00");
LABEL(kSourceTrackID, "06.0e.2b.34.01.01.01.02.06.01.01.03.02.00.00.00");
LABEL(kStartPosition, "06.0e.2b.34.01.01.01.02.07.02.01.03.01.04.00.00");
LABEL(kStartTimecode, "06.0e.2b.34.01.01.01.02.07.02.01.03.01.05.00.00");
LABEL(kRoundedTimecodeBase, "06.0e.2b.34.01.01.01.02.04.04.01.01.02.06.00.00");
LABEL(kDropFrame, "06.0e.2b.34.01.01.01.01.04.04.01.01.05.00.00.00");
LABEL(kDMFramework, "06.0e.2b.34.01.01.01.05.06.01.01.04.02.0c.00.00");
LABEL(kTitles, "06.0e.2b.34.01.01.01.05.06.01.01.04.05.40.04.00");
LABEL(kMainTitle, "06.0e.2b.34.01.01.01.03.01.05.02.01.00.00.00.00");
LABEL(kIndexEditRate, "06.0e.2b.34.01.01.01.05.05.30.04.06.00.00.00.00");
LABEL(kIndexStartPosition, "06.0e.2b.34.01.01.01.05.07.02.01.03.01.0a.00.00");
LABEL(kIndexDuration, "06.0e.2b.34.01.01.01.05.07.02.02.01.01.02.00.00");
LABEL(kEditUnitByteCount, "06.0e.2b.34.01.01.01.04.04.06.02.01.00.00.00.00");
LABEL(kDeltaEntryArray, "06.0e.2b.34.01.01.01.05.04.04.04.01.06.00.00.00");
LABEL(kIndexEntryArray, "06.0e.2b.34.01.01.01.05.04.04.04.02.05.00.00.00");
LABEL(kLinkedTrackID, "06.0e.2b.34.01.01.01.05.06.01.01.03.05.00.00.00");
LABEL(kPrimerPackChild, "06.0e.2b.34.01.01.01.05.06.01.01.07.15.00.00.00");
LABEL(kMajorVersion, "06.0e.2b.34.01.01.01.04.03.01.02.01.06.00.00.00");
LABEL(kMinorVersion, "06.0e.2b.34.01.01.01.04.03.01.02.01.07.00.00.00");
LABEL(kKAGSize, "06.0e.2b.34.01.01.01.05.03.01.02.01.09.00.00.00");
LABEL(kThisPartition, "06.0e.2b.34.01.01.01.04.06.10.10.03.01.00.00.00");
LABEL(kPreviousPartition, "06.0e.2b.34.01.01.01.04.06.10.10.02.01.00.00.00");
LABEL(kFooterPartition, "06.0e.2b.34.01.01.01.04.06.10.10.05.01.00.00.00");
LABEL(kHeaderByteCount, "06.0e.2b.34.01.01.01.04.04.06.09.01.00.00.00.00");
LABEL(kIndexByteCount, "06.0e.2b.34.01.01.01.04.04.06.09.02.00.00.00.00");
LABEL(kBodyOffset, "06.0e.2b.34.01.01.01.04.06.08.01.02.01.03.00.00");
LABEL(kOperationalPattern, "06.0e.2b.34.01.01.01.05.01.02.02.03.00.00.00.00");
LABEL(kEssenceContainers, "06.0e.2b.34.01.01.01.05.01.02.02.10.02.01.00.00");
#undef LABEL
}  // namespace Labels

static MXError Damaged() { return MXError("MX_M_const", "Damaged KLV in Metadata"); }

// ---------------------------------------------------------------- primer pack

void MXPrimerPack::Load(const uint8_t* value, uint64_t size) {
    // Old entries go before the checks, so a Load that throws leaves an empty pack, not a mixture
    // of two.
    tagToLabel_.clear();
    labelToTag_.clear();
    nextDynamic_ = 0x8000;
    if (size < 8) throw Damaged();
    uint64_t count = Read32(value);
    // After eight leading bytes each entry takes 18: a two-byte tag and a 16-byte label. Three
    // entries therefore need 8 + 54 = 62 bytes. The count is widened to 64 bits first, so a huge
    // count cannot overflow the product and slip past the test.
    if (count * 18 > size - 8) throw Damaged();
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* item = value + 8 + 18 * i;
        uint16_t tag = Read16(item);
        MXKey16 label(kUL, item + 2, 16);
        // Sub-descriptor lists are read under one label whatever a writer registered.
        if (tag == 0x3f01) label = Labels::kSubDescriptorUIDs;
        tagToLabel_[tag] = label;
        labelToTag_[label] = tag;
        // Keeps the next free dynamic tag above those the pack uses. Entries 0x8001 and 0x8005
        // leave 0x8006 as the next one, while tags below 0x8000 do not move it.
        if (tag >= nextDynamic_) nextDynamic_ = uint16_t(tag + 1);
    }
}

MXKey16 MXPrimerPack::GetKey(uint16_t tag) const {
    // The file's own entry wins over the static table, which is asked only for tags the pack does
    // not list. A tag in neither throws, and UnpackLocalSet turns that into a skipped item.
    auto it = tagToLabel_.find(tag);
    if (it != tagToLabel_.end()) return it->second;
    if (const DictionaryRow* row = MXStaticTags::Find(tag)) return row->label;
    char text[16];
    std::snprintf(text, sizeof text, "%x\n", tag);
    throw MXError("M_PP_gK", std::string("Unknown Tag 0x") + text);
}

uint16_t MXPrimerPack::GetTag(const MXKey16& label) const {
    // Looks only at labels that were loaded or added, not at the static table. A label must
    // therefore have gone through Load or AddLocalTag before a set that holds it can be packed.
    auto it = labelToTag_.find(label);
    if (it == labelToTag_.end()) throw MXError("M_PP_gT", "Missing LocalTagEntry");
    return it->second;
}

void MXPrimerPack::AddLocalTag(const MXKey16& label) {
    // Adding a label twice is harmless: the first tag stays. A new label gets its static tag when
    // it has one, and the next dynamic tag otherwise.
    if (labelToTag_.count(label)) return;
    uint16_t tag = MXPropertyDictionary::StaticTag(label);
    if (!tag) {
        // Zero means the dynamic range is used up: handing out 0xffff wraps the 16-bit counter to
        // 0, and no tag may be given after that.
        if (nextDynamic_ == 0)
            throw MXError("M_PP_aLT", "No Tag for key " + Hex(label.High()) + " " + Hex(label.Low()) + "\n");
        tag = nextDynamic_++;
    }
    tagToLabel_[tag] = label;
    labelToTag_[label] = tag;
}

uint8_t* MXPrimerPack::Pack(uint8_t* at) const {
    // Writes the value alone, without key or length: the entry count, the entry size 18, then the
    // entries, numbers high byte first as Load reads them. The caller must provide 8 + 18 * n
    // bytes and gets back the position just past them.
    uint32_t n = uint32_t(tagToLabel_.size());
    for (int i = 3; i >= 0; --i) *at++ = uint8_t(n >> (8 * i));
    for (int i = 3; i >= 0; --i) *at++ = uint8_t(18u >> (8 * i));
    for (const auto& [tag, label] : tagToLabel_) {
        *at++ = uint8_t(tag >> 8);
        *at++ = uint8_t(tag);
        at = label.Pack(at);
    }
    return at;
}

// ---------------------------------------------------------------- KLV

uint64_t MXKLV::GetKLVSize(const uint8_t* p, uint64_t available) {
    // The smallest item is a 16-byte key with one length byte. Zero tells the caller that no size
    // can be read here; callers must stop on it, since a loop that advanced by zero would never
    // end.
    if (available < 17) return 0;
    uint32_t n = 0;
    uint64_t c = 0;
    Ber::Read(p + 16, available - 16, n, c);
    if (n == 0) return 0;
    // Lengths that cannot be file offsets saturate so that sums stay comparable.
    const uint64_t kHuge = uint64_t(1) << 62;
    // The sum covers key, length field and value: a 100-byte value behind a four-byte length gives
    // 16 + 4 + 100 = 120. The result may exceed `available`, so callers compare the two before
    // touching the value.
    return c > kHuge ? kHuge : 16 + n + c;
}

MXKLV::MXKLV(const uint8_t* bytes, uint64_t available, MXPrimerPack* primer) : MXGroup(kKLV), primer_(primer) {
    uint64_t size = GetKLVSize(bytes, available);
    // This check lets the unpacking steps trust that the value lies whole inside the buffer.
    // `available` may reach past the item; only the item's own bytes are decoded.
    if (size == 0 || size > available) throw Damaged();
    key_ = MXKey16(kUL, bytes, 16);
    uint32_t n = 0;
    uint64_t c = 0;
    Ber::Read(bytes + 16, available - 16, n, c);
    // The width of the length field is kept as read, so that Pack can write the length in as many
    // bytes as the item had.
    berSize_ = uint8_t(n);
    if (c) Unpack(bytes + 16 + n, c);
}

void MXKLV::Register(const MXKey16& label, ObjectPtr object) {
    // The index is taken before the push, so it names the slot about to be filled. When a label
    // comes twice, lookups find the later object.
    childIndex_[label] = uint32_t(children_.size());
    children_.push_back(std::move(object));
}

void MXKLV::Unpack(const uint8_t* value, uint64_t c) {
    // Chooses the decoder by key. Fill and unknown items keep only their length, not their bytes,
    // and a nonzero length_ is how GetSize and Pack later recognise them.
    if (key_.Matches(Keys::kFillPattern)) {
        length_ = c;
    } else if (key_ == Keys::kPrimerPack) {
        // The pack is loaded into a new object first, so a damaged one throws before the caller's
        // primer is changed.
        auto pack = std::make_unique<MXPrimerPack>();
        pack->Load(value, c);
        if (primer_) {
            // The pack's tags replace the old ones; where damage is told stays.
            std::vector<MXPrimerPack::ItemDamage>* sink = primer_->damageSink;
            *primer_ = *pack;
            primer_->damageSink = sink;
        }
        // The move comes last because the shared primer was copied from this object above. The
        // child stays as a record of the pack as read, while later additions go to the shared one.
        Register(Labels::kPrimerPackChild, std::move(pack));
    } else if (IsPartitionPack(key_)) {
        UnpackPartitionPack(value, c);
    } else if (IsLocalSet()) {
        UnpackLocalSet(value, c);
    } else if (key_ == Keys::kTextItem) {
        Register(Keys::kTextItem, std::make_unique<MXString>(kString8, value, c));
    } else {
        length_ = c;
    }
}

void MXKLV::UnpackPartitionPack(const uint8_t* value, uint64_t c) {
    // The fixed fields take 80 bytes, and the batch of essence containers after them needs at
    // least its eight-byte head, which makes 88 even when the batch is empty.
    if (c < 88) throw Damaged();
    struct Field { const MXKey16* label; uint32_t offset; uint32_t type; };
    const Field fields[] = {
        {&Labels::kMajorVersion, 0, kUInt16},      {&Labels::kMinorVersion, 2, kUInt16},
        {&Labels::kKAGSize, 4, kUInt32},           {&Labels::kThisPartition, 8, kUInt64},
        {&Labels::kPreviousPartition, 16, kUInt64}, {&Labels::kFooterPartition, 24, kUInt64},
        {&Labels::kHeaderByteCount, 32, kUInt64}, {&Labels::kIndexByteCount, 40, kUInt64},
        {&Labels::kIndexSID, 48, kUInt32},         {&Labels::kBodyOffset, 52, kUInt64},
        {&Labels::kBodySID, 60, kUInt32},          {&Labels::kOperationalPattern, 64, kUL},
    };
    // The fields are registered in the order of their offsets, which run on without gaps:
    // kIndexSID at 48 takes four bytes and kBodyOffset follows at 52. A pack has no tags, so this
    // order is the layout when it is written again.
    for (const Field& f : fields)
        Register(*f.label, MXObjectFactory::CreateByType(f.type, value + f.offset, c - f.offset));
    // A batch that does not fit its bytes is reported as damage to the whole pack, in the same
    // words as a pack that is too short.
    try {
        Register(Labels::kEssenceContainers, std::make_unique<MXArray>(kBatch, kUL, value + 80, c - 80));
    } catch (const MXError&) {
        throw Damaged();
    }
}

void MXKLV::UnpackLocalSet(const uint8_t* value, uint64_t c) {
    uint64_t s = 0;
    // Each item is a two-byte tag, a two-byte length and the value. The test c > 4 comes first
    // because c - 4 is unsigned and would wrap for a shorter set. With c = 20, an item of length 8
    // at 0 puts the next at 12, which is still below 16 and is read.
    while (c > 4 && s < c - 4) {
        uint16_t tag = Read16(value + s);
        uint64_t length = Read16(value + s + 2);
        // An item whose length runs past the set is passed over without a report. The step at the
        // loop's end then carries s beyond c, so it is also the last one.
        if (s + 4 + length <= c) {
            try {
                // Without a primer an empty one stands in, which leaves the static tags readable
                // and makes dynamic tags fail as unknown.
                MXKey16 label = primer_ ? primer_->GetKey(tag) : MXPrimerPack().GetKey(tag);
                Register(label, MXObjectFactory::CreateByKey(label, value + s + 4, length));
            } catch (const MXError& e) {
                // One unreadable item does not cost the set: its length still tells where the next
                // begins. The failure goes to the sink when the caller set one, and to the
                // standard error stream otherwise.
                if (primer_ && primer_->damageSink) {
                    // The innermost words and the chain of steps, as the reader's records say them.
                    std::string text, steps;
                    // Runs from the outermost error to the innermost. Tags are joined on the way,
                    // while the text is overwritten each time, so the deepest error that has words
                    // supplies them.
                    for (const MXError* at = &e; at; at = at->Inner()) {
                        if (!at->Tag().empty()) steps += (steps.empty() ? "" : " < ") + at->Tag();
                        if (at->HasText() && !at->Text().empty()) text = at->Text();
                    }
                    while (!text.empty() && text.back() == '\n') text.pop_back();
                    primer_->damageSink->push_back({value + s, tag, text + " (" + steps + ")"});
                } else {
                    std::fputs("M_KLV_u: Warning! Unknown Tag or Key, ignoring KLV item\n", stderr);
                    e.Print();
                }
            }
        }
        s += 4 + length;
    }
}

MXObject& MXKLV::GetObject(const MXKey16& label) const {
    // Absence is an error here, so optional properties are asked for with HasObject first, as
    // MXPackage does for its tracks and descriptor.
    auto it = childIndex_.find(label);
    if (it == childIndex_.end()) throw MXError("M_KLV_gO", "Object " + Hex(label.Low()) + " not found\n");
    return *children_[it->second];
}

void MXKLV::SetObject(const MXKey16& label, ObjectPtr object) {
    auto it = childIndex_.find(label);
    // A replacement must have the type of the object it replaces, since readers fetch it by label
    // and expect that type. It keeps the old slot and so its place in the packed order.
    if (it != childIndex_.end()) {
        if (children_[it->second]->GetType() != object->GetType())
            throw MXError("M_KLV_sO", "Wrong Object Type for " + Hex(label.Low()) + "\n");
        children_[it->second] = std::move(object);
        return;
    }
    // New properties are limited to local sets with a primer, because each needs a tag. The tag is
    // added before the object is registered, so that GetTag finds it when the set is packed.
    if (!IsLocalSet() || !primer_) throw MXError("M_KLV_sO", "Can't only add to 2BT2BS KLVs");
    try {
        primer_->AddLocalTag(label);
    } catch (const MXError& e) {
        WrapCompare("M_KLV_sO", e);
    }
    Register(label, std::move(object));
}

uint64_t MXKLV::GetSize() const {
    uint64_t body = length_;
    // A nonzero length_ stands for a value that was measured but not decoded. Otherwise the
    // children are summed, and in a local set each costs four more bytes for its tag and length.
    if (!body) {
        body = MXGroup::GetSize();
        if (IsLocalSet()) body += 4 * children_.size();
    }
    return 16 + berSize_ + body;
}

uint8_t* MXKLV::Pack(uint8_t* at) const {
    at = key_.Pack(at);
    uint32_t ber = berSize_ ? berSize_ : 4;
    uint64_t body = GetSize() - 16 - berSize_;
    at += Ber::Write(at, ber, body);
    // Fill is written again as zeros. For other items known only by length no bytes were kept, so
    // Pack stops after key and length and returns the position where the value would start.
    if (length_) {
        if (key_.Matches(Keys::kFillPattern)) {
            std::fill(at, at + length_, uint8_t(0));
            at += length_;
        }
        return at;
    }
    if (!IsLocalSet()) return MXGroup::Pack(at);
    // Children in their stored order, each under the tag of the label that points at it.
    std::vector<const MXKey16*> labels(children_.size(), nullptr);
    // The map runs from label to slot, so it is turned round first: walking it directly would
    // write the children in the map's order, not in the set's.
    for (const auto& [label, index] : childIndex_) labels[index] = &label;
    for (size_t i = 0; i < children_.size(); ++i) {
        if (!labels[i]) continue;
        uint16_t tag = primer_->GetTag(*labels[i]);
        uint64_t n = children_[i]->GetSize();
        *at++ = uint8_t(tag >> 8);
        *at++ = uint8_t(tag);
        *at++ = uint8_t(n >> 8);
        *at++ = uint8_t(n);
        at = children_[i]->Pack(at);
    }
    return at;
}

// ---------------------------------------------------------------- references

KLVPtr FindByInstanceUID(MXGroup& group, const MXKey16& id) {
    // Searches the pool from the start and moves the match out to the caller. A set can thus be
    // claimed once: a second reference to the same instance UID ends in "not found", and the order
    // in which owners are built decides who gets it.
    for (size_t i = 0; i < group.Count(); ++i) {
        auto* set = static_cast<MXKLV*>(group.At(i));
        bool match = false;
        try {
            match = set->Get<MXKey16>(Labels::kInstanceUID) == id;
        } catch (const MXError& e) {
            WrapAlways("M_K_mK", e);
        }
        if (match) return KLVPtr(static_cast<MXKLV*>(group.Take(i).release()));
    }
    std::string text = "KLV with Instance UID ";
    char two[4];
    for (unsigned i = 0; i < 16; ++i) {
        std::snprintf(two, sizeof two, "%02x", id.GetByte(i));
        if (i) text += '.';
        text += two;
    }
    throw MXError("M_K_mK", text + " not found\n");
}

// Fetches a property and adds the calling accessor's tag to a failure, so the error names the
// question asked. The returned reference points into the set and is good only as long as the set
// keeps that object.
template <class T>
static const T& Property(const MXKLV& set, const MXKey16& label, const char* tag) {
    try {
        return set.Get<T>(label);
    } catch (const MXError& e) {
        WrapAlways(tag, e);
    }
}

// ---------------------------------------------------------------- tracks

MXTrack::MXTrack(MXGroup& pool, const MXKey16& reference) {
    type_ = kTrack;
    try {
        // The track takes its sets out of the pool for good. If a later step throws, those already
        // taken are not put back.
        track_ = FindByInstanceUID(pool, reference);
        KLVPtr set = FindByInstanceUID(pool, track_->Get<MXKey16>(Labels::kSequence));
        // A track may refer straight to a single component with no sequence around it. That set
        // becomes component 0 and sequence_ stays empty, which the accessors below test for.
        if (set->Key() != Keys::kSequence) {
            components_.Add(std::move(set));
            return;
        }
        // The sequence moves into its member before its references are read, so `refs` points into
        // an object that the track owns throughout the loop.
        sequence_ = std::move(set);
        const auto& refs = sequence_->Get<MXArray>(Labels::kStructuralComponents);
        // Refusing an empty list means that a finished track has at least one component, on which
        // reading Component(0) relies.
        if (refs.Count() == 0) throw MXError("M_T_Const", "No data in Structural Components array");
        for (size_t i = 0; i < refs.Count(); ++i) {
            KLVPtr component = FindByInstanceUID(pool, *static_cast<MXKey16*>(refs.At(i)));
            if (component->Key() == Keys::kDMSegment && component->HasObject(Labels::kDMFramework)) {
                KLVPtr framework = FindByInstanceUID(pool, component->Get<MXKey16>(Labels::kDMFramework));
                if (framework->Key() == Keys::kProductionFramework && framework->HasObject(Labels::kTitles)) {
                    const auto& titles = framework->Get<MXArray>(Labels::kTitles);
                    // Only the first title of a framework is taken. If several components bring
                    // titles, the last one read is what GetMainTitle answers from.
                    if (titles.Count()) titles_ = FindByInstanceUID(pool, *static_cast<MXKey16*>(titles.At(0)));
                }
                // The framework is filed under its component's position, so a gap in the numbers
                // means a component without one. It moves only after its titles were read through
                // the same pointer.
                frameworks_[uint32_t(i)] = std::move(framework);
            }
            components_.Add(std::move(component));
        }
    } catch (const MXError& e) {
        WrapCompare("M_T_Const", e);
    }
}

uint32_t MXTrack::GetTrackID() const { return Property<MXSimpleType>(*track_, Labels::kTrackID, "M_T_gID").GetUInt32(); }
std::string MXTrack::GetName() const { return Property<MXString>(*track_, Labels::kTrackName, "M_T_gNa").GetText(); }
uint32_t MXTrack::GetTrackNumber() const {
    return Property<MXSimpleType>(*track_, Labels::kTrackNumber, "M_T_gNu").GetUInt32();
}
const MXRatio& MXTrack::GetEditRate() const { return Property<MXRatio>(*track_, Labels::kEditRate, "M_T_gER"); }
int64_t MXTrack::GetOrigin() const { return Property<MXSimpleType>(*track_, Labels::kOrigin, "M_T_gO").GetPosition(); }

const MXKey16& MXTrack::GetDataDefinition() const {
    // Both this and GetDuration read the sequence when there is one, and the lone component
    // otherwise.
    const MXKLV& head = sequence_ ? *sequence_ : Component(0);
    return Property<MXKey16>(head, Labels::kDataDefinition, "M_T_gDD");
}

int64_t MXTrack::GetDuration() const {
    const MXKLV& head = sequence_ ? *sequence_ : Component(0);
    return Property<MXSimpleType>(head, Labels::kDuration, "M_T_gD").GetLength();
}

static const MXKLV& ComponentAt(const MXGroup& components, size_t i, const char* tag) {
    // The caller passes its own tag, so a bad index is reported under the accessor that was asked
    // and not under this helper.
    if (i >= components.Count()) throw MXError(tag, "No Component " + Hex(i) + "\n");
    return *static_cast<const MXKLV*>(components.At(i));
}

const MXKey16& MXTrack::GetComponentKey(size_t i) const { return ComponentAt(components_, i, "M_T_gCT").Key(); }
uint32_t MXTrack::GetSourceTrackID(size_t i) const {
    return Property<MXSimpleType>(ComponentAt(components_, i, "M_T_gSTID"), Labels::kSourceTrackID, "M_T_gSTID").GetUInt32();
}
int64_t MXTrack::GetComponentDuration(size_t i) const {
    return Property<MXSimpleType>(ComponentAt(components_, i, "M_T_gD"), Labels::kDuration, "M_T_gD").GetLength();
}
const MXKey& MXTrack::GetSourcePackageID(size_t i) const {
    return Property<MXKey>(ComponentAt(components_, i, "M_T_gSPID"), Labels::kSourcePackageID, "M_T_gSPID");
}
int64_t MXTrack::GetStartPosition(size_t i) const {
    return Property<MXSimpleType>(ComponentAt(components_, i, "M_T_gSP"), Labels::kStartPosition, "M_T_gSP").GetPosition();
}
int64_t MXTrack::GetStartTimecode(size_t i) const {
    return Property<MXSimpleType>(ComponentAt(components_, i, "M_T_gSTC"), Labels::kStartTimecode, "M_T_gSTC").GetPosition();
}
uint16_t MXTrack::GetRoundedTimecodeBase(size_t i) const {
    return Property<MXSimpleType>(ComponentAt(components_, i, "M_T_gRTCB"), Labels::kRoundedTimecodeBase, "M_T_gRTCB")
        .GetUInt16();
}
bool MXTrack::GetDropFrame(size_t i) const {
    return Property<MXSimpleType>(ComponentAt(components_, i, "M_T_gDF"), Labels::kDropFrame, "M_T_gDF").GetBoolean();
}
std::string MXTrack::GetMainTitle() const {
    if (!titles_) throw MXError("M_T_gFMT", "No Titles\n");
    return Property<MXString>(*titles_, Labels::kMainTitle, "M_T_gFMT").GetText();
}

// ---------------------------------------------------------------- packages

MXPackage::MXPackage(MXGroup& pool, const MXKey16& reference) {
    type_ = kPackage;
    try {
        package_ = FindByInstanceUID(pool, reference);
        if (package_->HasObject(Labels::kTracks)) {
            const auto& refs = package_->Get<MXArray>(Labels::kTracks);
            for (size_t i = 0; i < refs.Count(); ++i) {
                // Each track has its own try, so one bad track does not lose the package.
                // Positions in tracks_ can then differ from those in the reference list, so
                // descriptors are matched by track ID and not by position.
                try {
                    tracks_.push_back(std::make_unique<MXTrack>(pool, *static_cast<MXKey16*>(refs.At(i))));
                } catch (const MXError&) {
                    // A track that cannot be built is left out of its package.
                }
            }
        }
        if (package_->HasObject(Labels::kDescriptor)) {
            descriptors_.push_back(FindByInstanceUID(pool, package_->Get<MXKey16>(Labels::kDescriptor)));
            // `first` refers to the set itself and not to the vector's element, so it and `subs`
            // stay valid when the pushes below make the vector grow.
            const MXKLV& first = *descriptors_.front();
            if (first.Key() == Keys::kMultipleDescriptor && first.HasObject(Labels::kSubDescriptorUIDs)) {
                const auto& subs = first.Get<MXArray>(Labels::kSubDescriptorUIDs);
                // Sub-descriptors follow the multiple descriptor, which stays at index 0. Unlike a
                // bad track, a missing one fails the whole package.
                for (size_t i = 0; i < subs.Count(); ++i)
                    descriptors_.push_back(FindByInstanceUID(pool, *static_cast<MXKey16*>(subs.At(i))));
            }
        }
    } catch (const MXError& e) {
        WrapAlways("M_P_Const", e);
    }
}

const MXKey& MXPackage::GetUMID() const { return Property<MXKey>(*package_, Labels::kPackageUID, "M_P_gUMID"); }
std::string MXPackage::GetName() const { return Property<MXString>(*package_, Labels::kName, "M_P_gN").GetText(); }

const MXKLV* MXPackage::GetDescriptor(size_t trackIndex) const {
    try {
        // Three outcomes: a descriptor, null when the package has none at all, or an error. The
        // error covers a track that does not start with a source clip and a multiple descriptor
        // without an entry for the track.
        if (trackIndex >= tracks_.size() || tracks_[trackIndex]->ComponentCount() == 0 ||
            tracks_[trackIndex]->GetComponentKey(0) != Keys::kSourceClip)
            throw MXError("M_P_gD", "No SourceTrack");
        if (descriptors_.empty()) return nullptr;
        // A single descriptor serves whichever track is asked for, without comparing its linked
        // track ID.
        if (descriptors_.front()->Key() != Keys::kMultipleDescriptor) return descriptors_.front().get();
        uint32_t id = tracks_[trackIndex]->GetTrackID();
        // Starts at 1 to pass the multiple descriptor. For track ID 3 with sub-descriptors linked
        // to 2 and 3, index 1 is passed over and index 2 is returned.
        for (size_t i = 1; i < descriptors_.size(); ++i) {
            const MXKLV& d = *descriptors_[i];
            if (d.HasObject(Labels::kLinkedTrackID) && d.Get<MXSimpleType>(Labels::kLinkedTrackID).GetUInt32() == id)
                return &d;
        }
        throw MXError("M_P_gD", "No descriptor found");
    } catch (const MXError& e) {
        // Errors raised above already carry this tag and leave unchanged; those from the accessors
        // called here get it added.
        if (e.Tag() == "M_P_gD") throw;
        WrapAlways("M_P_gD", e);
    }
}

// ---------------------------------------------------------------- header metadata

MXMetadata::MXMetadata(const uint8_t* bytes, uint64_t length, MXPrimerPack* primer) {
    type_ = kMetadata;
    try {
        MXGroup pool;
        bool primerSeen = false;
        uint64_t pos = 0;
        while (pos < length) {
            uint64_t size = MXKLV::GetKLVSize(bytes + pos, length - pos);
            // Zero must be refused here, or `pos` would stand still. A cut item fails the whole
            // metadata, as nothing after it could be located.
            if (size == 0 || size > length - pos) throw Damaged();
            MXKey16 key(kUL, bytes + pos, 16);
            if (key.Matches(Keys::kFillPattern)) {
            } else if (!primerSeen) {
                // Items are taken in stages: what comes before the primer pack is dropped, then
                // what comes before the preface, and the rest goes into the pool.
                if (key == Keys::kPrimerPack) {
                    // The temporary is built for its side effect: unpacking it loads the tags into
                    // `primer`, through which the sets that follow are decoded.
                    MXKLV(bytes + pos, size, primer);
                    primerSeen = true;
                }
            } else if (!preface_) {
                if (key == Keys::kPreface) preface_ = std::make_unique<MXKLV>(bytes + pos, size, primer);
            } else {
                pool.Add(std::make_unique<MXKLV>(bytes + pos, size, primer));
            }
            pos += size;
        }
        // References are followed only after the last item was read, because a set may refer to
        // one that comes later in the file.
        Resolve(pool);
    } catch (const MXError& e) {
        WrapAlways("M_MD_const", e);
    }
}

static const MXKey16& RefAt(const MXArray& refs, size_t i) { return *static_cast<const MXKey16*>(refs.At(i)); }

void MXMetadata::Resolve(MXGroup& pool) {
    // Without a preface there is no starting point, so the metadata stays empty and no error is
    // raised.
    if (!preface_) return;
    if (preface_->HasObject(Labels::kIdentifications)) {
        const auto& refs = preface_->Get<MXArray>(Labels::kIdentifications);
        for (size_t i = 0; i < refs.Count(); ++i) identifications_.push_back(FindByInstanceUID(pool, RefAt(refs, i)));
    }
    contentStorage_ = FindByInstanceUID(pool, preface_->Get<MXKey16>(Labels::kContentStorage));
    if (contentStorage_->HasObject(Labels::kEssenceContainerData)) {
        const auto& refs = contentStorage_->Get<MXArray>(Labels::kEssenceContainerData);
        for (size_t i = 0; i < refs.Count(); ++i)
            essenceContainerData_.push_back(FindByInstanceUID(pool, RefAt(refs, i)));
    }
    if (contentStorage_->HasObject(Labels::kPackages)) {
        const auto& refs = contentStorage_->Get<MXArray>(Labels::kPackages);
        for (size_t i = 0; i < refs.Count(); ++i) packages_.push_back(std::make_unique<MXPackage>(pool, RefAt(refs, i)));
    }
    // Take closes the gap, so the next set moves to position i and the index advances only when
    // nothing was taken. Sets that nobody claimed are destroyed with the pool.
    for (size_t i = 0; i < pool.Count();) {
        if (static_cast<MXKLV*>(pool.At(i))->Key() == Keys::kTextItem)
            textItems_.push_back(KLVPtr(static_cast<MXKLV*>(pool.Take(i).release())));
        else
            ++i;
    }
}

const MXPackage& MXMetadata::FindPackage(const MXKey& umid) const {
    try {
        // Only source packages are compared, so a material package with the same UMID is not
        // returned. The first match wins.
        for (const auto& p : packages_)
            if (p->IsSourcePackage() && p->GetUMID() == umid) return *p;
    } catch (const MXError& e) {
        WrapAlways("M_MD_gP", e);
    }
    throw MXError("M_MD_gP", "No Package found");
}

// ---------------------------------------------------------------- partitions

MXPartitionHeader::MXPartitionHeader(const uint8_t* buffer, uint64_t size, MXPrimerPack* primer) {
    type_ = kPartitionHeader;
    try {
        // The size is tested first because the key test reads sixteen bytes.
        if (size < 17 || !Vesk::IsPartitionPackKey(buffer))
            throw MXError("M_H_u", "First KLV is no PartitionPack");
        pack_ = std::make_unique<MXKLV>(buffer, size, primer);
        uint64_t r = MXKLV::GetKLVSize(buffer, size);
        // One fill item after the pack is stepped over here, since the header byte count is taken
        // to start behind it. `r` is the offset reached so far.
        if (r + 17 < size && MXKey16(kUL, buffer + r, 16).Matches(Keys::kFillPattern)) {
            uint64_t fill = MXKLV::GetKLVSize(buffer + r, size - r);
            if (fill == 0 || fill > size - r) throw Damaged();
            r += fill;
        }
        uint64_t h = HeaderByteCount(), i = IndexByteCount();
        uint64_t rest = size - r;
        if (h) {
            // A buffer shorter than the announced header is read to its end. With size 1000, r =
            // 200, a header of 600 and an index of 100, metadata covers 200 to 800, the index 800
            // to 900, and the rest is ignored.
            uint64_t n = std::min(rest, h);
            // Metadata must come before the index, because its primer pack supplies the tags with
            // which the index segments are decoded.
            metadata_ = std::make_unique<MXMetadata>(buffer + r, n, primer);
            r += n;
            rest -= n;
        }
        if (i) {
            uint64_t n = std::min(rest, i);
            const uint8_t* area = buffer + r;
            for (uint64_t pos = 0; pos < n;) {
                uint64_t klv = MXKLV::GetKLVSize(area + pos, n - pos);
                if (klv == 0 || klv > n - pos) throw Damaged();
                MXKey16 key(kUL, area + pos, 16);
                // The index area is strict: a key that is neither an index segment nor fill raises
                // an error, where the metadata would simply add the set to its pool.
                if (key == Keys::kIndexSegment)
                    indexSegments_.Add(std::make_unique<MXKLV>(area + pos, klv, primer));
                else if (!key.Matches(Keys::kFillPattern))
                    throw MXError("M_H_u", "Unknown KLV in Index");
                pos += klv;
            }
        }
    } catch (const MXError& e) {
        WrapCompare("M_H_u", e);
    }
}

uint64_t MXPartitionHeader::GetU64(const MXKey16& label) const { return pack_->Get<MXSimpleType>(label).GetUInt64(); }
uint32_t MXPartitionHeader::GetU32(const MXKey16& label) const { return pack_->Get<MXSimpleType>(label).GetUInt32(); }

const MXMetadata& MXPartitionHeader::GetMetadata() const {
    if (!metadata_) throw MXError("M_PH_gM", "No Metadata in Partition");
    return *metadata_;
}

uint64_t MXPartitionHeader::GetFillSize(uint64_t kag, uint64_t a) {
    // Returns the size of the fill item that brings offset `a` to the next multiple of `kag`;
    // below 2 there is nothing to align. The item needs at least 20 bytes, 16 of key and 4 of
    // length. For kag = 512 and a = 1000, m is 508 and the result 24, which ends at 1024.
    if (kag < 2) return 0;
    uint64_t m = (a + 20) % kag;
    // When the bare 20 bytes already end on the grid, as for a = 492 with kag = 512, an item
    // without a value is enough.
    return m == 0 ? 20 : kag - m + 20;
}

}  // namespace MXF
