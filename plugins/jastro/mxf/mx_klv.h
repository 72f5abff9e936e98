// KLV items and local sets, the primer pack, partitions, header metadata, packages and tracks.
#pragma once

#include <map>
#include <memory>

#include "mxf/mx_values.h"

namespace MXF {

// Keys and labels the reader recognises.
namespace Keys {
extern const char* const kFillPattern;
extern const char* const kFooterPattern;
extern const char* const kLocalSetPattern;
extern const MXKey16 kPrimerPack, kRandomIndexPack, kIndexSegment, kPreface, kMaterialPackage, kSourcePackage,
    kSequence, kSourceClip, kTimecodeComponent, kStaticTrack, kDMSegment, kMultipleDescriptor,
    kProductionFramework, kTextItem, kFillKey;
// Data definitions of tracks.
extern const MXKey16 kPictureDef, kSoundDef, kDataDef, kTimecodeDef, kTimecodeDef2;
}  // namespace Keys

namespace Labels {
extern const MXKey16 kInstanceUID, kIdentifications, kContentStorage, kPackages, kEssenceContainerData,
    kLinkedPackageUID, kBodySID, kIndexSID, kPackageUID, kName, kTracks, kDescriptor, kSubDescriptorUIDs,
    kTrackID, kTrackName, kTrackNumber, kSequence, kEditRate, kOrigin, kDataDefinition, kDuration,
    kStructuralComponents, kSourcePackageID, kSourceTrackID, kStartPosition, kStartTimecode,
    kRoundedTimecodeBase, kDropFrame, kDMFramework, kTitles, kMainTitle, kIndexEditRate, kIndexStartPosition,
    kIndexDuration, kEditUnitByteCount, kDeltaEntryArray, kIndexEntryArray, kLinkedTrackID, kPrimerPackChild,
    kMajorVersion, kMinorVersion, kKAGSize, kThisPartition, kPreviousPartition, kFooterPartition,
    kHeaderByteCount, kIndexByteCount, kBodyOffset, kOperationalPattern, kEssenceContainers;
}  // namespace Labels

class MXPrimerPack : public MXObject {
public:
    MXPrimerPack() { type_ = kPrimerPack; }
    // Loads count, item length and the 18-byte entries; throws "Damaged KLV in Metadata" when
    // the entries do not fit the value.
    void Load(const uint8_t* value, uint64_t size);
    MXKey16 GetKey(uint16_t tag) const;
    uint16_t GetTag(const MXKey16& label) const;
    void AddLocalTag(const MXKey16& label);
    uint64_t GetSize() const override { return 8 + 18 * tagToLabel_.size(); }
    uint8_t* Pack(uint8_t* at) const override;
    ObjectPtr Clone() const override { return std::make_unique<MXPrimerPack>(*this); }
    uint16_t NextDynamicTag() const { return nextDynamic_; }
    size_t EntryCount() const { return tagToLabel_.size(); }

    // A local item of a set read with this primer that could not be read, and why; the item is
    // left out of its set.
    struct ItemDamage {
        const uint8_t* at = nullptr;  // its tag, in the bytes the set was read from
        uint16_t tag = 0;
        std::string cause;
    };
    // When set, such items are recorded here for the reader to name with their file and byte;
    // otherwise they are told on the standard error stream.
    std::vector<ItemDamage>* damageSink = nullptr;

private:
    std::map<uint16_t, MXKey16> tagToLabel_;
    std::map<MXKey16, uint16_t, KeyLess> labelToTag_;
    uint16_t nextDynamic_ = 0x8000;
};

// One KLV item: a local set, the partition pack, the primer pack, a text item or a bare length.
class MXKLV : public MXGroup {
public:
    // Reads the item at bytes; it must lie within `available` bytes ("Damaged KLV in Metadata").
    MXKLV(const uint8_t* bytes, uint64_t available, MXPrimerPack* primer);
    MXKLV(const MXKLV& other) = default;

    // 16 + BER size + BER value of the item at p, or 0 when its BER coding is unusable or the
    // key and length do not fit the bytes available.
    static uint64_t GetKLVSize(const uint8_t* p, uint64_t available);

    const MXKey16& Key() const { return key_; }
    bool IsLocalSet() const { return key_.Matches(Keys::kLocalSetPattern); }
    bool HasObject(const MXKey16& label) const { return childIndex_.count(label) != 0; }
    MXObject& GetObject(const MXKey16& label) const;  // "M_KLV_gO"
    void SetObject(const MXKey16& label, ObjectPtr object);
    uint64_t StoredLength() const { return length_; }

    template <class T>
    T& Get(const MXKey16& label) const {
        T* object = dynamic_cast<T*>(&GetObject(label));
        if (!object) throw MXError("M_KLV_gO", "Object " + Hex(label.Low()) + " has another type\n");
        return *object;
    }
    uint64_t GetSize() const override;
    uint8_t* Pack(uint8_t* at) const override;
    ObjectPtr Clone() const override { return std::make_unique<MXKLV>(*this); }

private:
    void Unpack(const uint8_t* value, uint64_t c);
    void UnpackLocalSet(const uint8_t* value, uint64_t c);
    void UnpackPartitionPack(const uint8_t* value, uint64_t c);
    void Register(const MXKey16& label, ObjectPtr object);

    MXPrimerPack* primer_;
    MXKey16 key_;
    uint8_t berSize_ = 0;
    uint64_t length_ = 0;
    std::map<MXKey16, uint32_t, KeyLess> childIndex_;
};

using KLVPtr = std::unique_ptr<MXKLV>;

// Takes the first set whose InstanceUID is `id` out of the group ("M_K_mK").
KLVPtr FindByInstanceUID(MXGroup& group, const MXKey16& id);

class MXTrack : public MXObject {
public:
    MXTrack(MXGroup& pool, const MXKey16& reference);
    const MXKLV& TrackSet() const { return *track_; }
    uint32_t GetTrackID() const;
    bool HasName() const { return track_->HasObject(Labels::kTrackName); }
    std::string GetName() const;
    uint32_t GetTrackNumber() const;
    const MXRatio& GetEditRate() const;
    int64_t GetOrigin() const;
    const MXKey16& GetDataDefinition() const;
    int64_t GetDuration() const;
    size_t ComponentCount() const { return components_.Count(); }
    const MXKLV& Component(size_t i) const { return *static_cast<MXKLV*>(components_.At(i)); }
    const MXKey16& GetComponentKey(size_t i) const;
    uint32_t GetSourceTrackID(size_t i) const;
    int64_t GetComponentDuration(size_t i) const;
    const MXKey& GetSourcePackageID(size_t i) const;
    int64_t GetStartPosition(size_t i) const;
    int64_t GetStartTimecode(size_t i) const;
    uint16_t GetRoundedTimecodeBase(size_t i) const;
    bool GetDropFrame(size_t i) const;
    bool HasTitles() const { return titles_ != nullptr; }
    std::string GetMainTitle() const;

private:
    KLVPtr track_;
    KLVPtr sequence_;
    MXGroup components_;
    std::map<uint32_t, KLVPtr> frameworks_;
    KLVPtr titles_;
};

class MXPackage : public MXObject {
public:
    MXPackage(MXGroup& pool, const MXKey16& reference);
    const MXKLV& PackageSet() const { return *package_; }
    const MXKey& GetUMID() const;
    bool HasName() const { return package_->HasObject(Labels::kName); }
    std::string GetName() const;
    bool IsMaterialPackage() const { return package_->Key() == Keys::kMaterialPackage; }
    bool IsSourcePackage() const { return package_->Key() == Keys::kSourcePackage; }
    size_t TrackCount() const { return tracks_.size(); }
    const MXTrack& Track(size_t i) const { return *tracks_[i]; }
    size_t DescriptorCount() const { return descriptors_.size(); }
    // The descriptor of a track ("M_P_gD"); none when the package has no descriptor at all.
    const MXKLV* GetDescriptor(size_t trackIndex) const;

private:
    KLVPtr package_;
    std::vector<std::unique_ptr<MXTrack>> tracks_;
    std::vector<KLVPtr> descriptors_;
};

class MXMetadata : public MXObject {
public:
    MXMetadata(const uint8_t* bytes, uint64_t length, MXPrimerPack* primer);
    const MXKLV* Preface() const { return preface_.get(); }
    const MXKLV* ContentStorage() const { return contentStorage_.get(); }
    size_t EssenceContainerDataCount() const { return essenceContainerData_.size(); }
    const MXKLV& EssenceContainerData(size_t i) const { return *essenceContainerData_[i]; }
    size_t PackageCount() const { return packages_.size(); }
    const MXPackage& Package(size_t i) const { return *packages_[i]; }
    const MXPackage& FindPackage(const MXKey& umid) const;  // "M_MD_gP"
    size_t TextItemCount() const { return textItems_.size(); }
    const MXKLV& TextItem(size_t i) const { return *textItems_[i]; }
    size_t IdentificationCount() const { return identifications_.size(); }

private:
    void Resolve(MXGroup& pool);
    KLVPtr preface_;
    std::vector<KLVPtr> identifications_;
    KLVPtr contentStorage_;
    std::vector<KLVPtr> essenceContainerData_;
    std::vector<std::unique_ptr<MXPackage>> packages_;
    std::vector<KLVPtr> textItems_;
};

class MXPartitionHeader : public MXObject {
public:
    MXPartitionHeader(const uint8_t* buffer, uint64_t size, MXPrimerPack* primer);
    const MXKLV& Pack() const { return *pack_; }
    uint64_t GetU64(const MXKey16& label) const;
    uint32_t GetU32(const MXKey16& label) const;
    uint64_t HeaderByteCount() const { return GetU64(Labels::kHeaderByteCount); }
    uint64_t IndexByteCount() const { return GetU64(Labels::kIndexByteCount); }
    uint32_t BodySID() const { return GetU32(Labels::kBodySID); }
    uint64_t BodyOffset() const { return GetU64(Labels::kBodyOffset); }
    uint64_t FooterPartition() const { return GetU64(Labels::kFooterPartition); }
    const MXKey16& OperationalPattern() const { return pack_->Get<MXKey16>(Labels::kOperationalPattern); }
    bool HasMetadata() const { return metadata_ != nullptr; }
    const MXMetadata& GetMetadata() const;  // "M_PH_gM"
    MXGroup& IndexSegments() { return indexSegments_; }
    // KAG fill after a stretch of a bytes: the smallest fill of at least 20 bytes ending on a
    // KAG boundary, or 0 with a KAG below 2.
    static uint64_t GetFillSize(uint64_t kag, uint64_t a);

private:
    std::unique_ptr<MXKLV> pack_;
    std::unique_ptr<MXMetadata> metadata_;
    MXGroup indexSegments_;
};

}  // namespace MXF
