// The one-file OP1b layout: header sets built once at Initialize, partition packs and index
// segments rendered as the writer reaches each period.
#include "vardo/op1b_layout.h"

#include <cstdlib>
#include <cstring>

#include "ByteOrder.h"
#include "DMS/GroupsFromMetadata.h"
#include "vardo/DMS/descriptive_metadata.h"
#include "vardo/DMS/dms_groups.h"
#include "vardo/DMS/varnel_frameworks.h"
#include "vardo/Header/content_storage.h"
#include "vardo/Header/descriptors.h"
#include "vardo/Header/filler.h"
#include "vardo/Header/identification.h"
#include "vardo/Header/index_common.h"
#include "vardo/Header/packages.h"
#include "vardo/Header/partition.h"
#include "vardo/Header/preface.h"
#include "vardo/Header/primer.h"
#include "vardo/Header/random_index.h"
#include "vardo/Header/track.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"

using namespace vardo;

namespace {

constexpr long kFailure = kMXFFormatError;
constexpr long kInvalid = kMXFInvalidArgument;
// Returned not only when a buffer cannot be allocated but also when a set cannot be coded or a
// header area overflows.
constexpr long kRender = kMXFAllocationFailed;
constexpr long kNoLayout = kMXFNotReady;
constexpr long kUnsupported = kMXFUnsupported;

// The header is three fixed areas adding up to 131072 bytes (32768 + 81920 + 16384). GetHeaderData
// compares its final offset with kHeaderSize, so resizing one area means keeping that constant in
// step.
constexpr unsigned int kMetadataArea = 32768;
constexpr unsigned int kStaticArea = 81920;
constexpr unsigned int kEventArea = 16384;
// A fill item needs a 16-byte key and a 4-byte length before any value, so a smaller gap cannot be
// filled.
constexpr unsigned int kMinFill = 20;
constexpr unsigned int kTimecodeCode = 0x31000;
constexpr unsigned int kPictureCode = 0x30100;
constexpr unsigned int kANCCode = 0x32000;
// Sound channels take consecutive codes from here, so the third channel is 0x30003.
constexpr unsigned int kFirstSoundCode = 0x30001;
// What is left of a 512-byte unit after 42 bytes: 20 of key and length, 2 value bytes ahead of the
// payload, and 20 of key and length for the fill item.
constexpr unsigned int kANCPayloadMax = 470;

// The same label goes into the partition packs, the preface and the picture descriptor; these have
// to agree for a reader to match the descriptor to the listed essence.
constexpr MXFKEYTag kAVCFrameLabel = {
    {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x01}};
constexpr MXFKEYTag kAES3Label = {
    {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x0B, 0x00}};
constexpr MXFRATIONALTag kSoundRate{48000, 1};

// Sets refer to each other by instance ID rather than by pointer, so a set whose ID is handed out
// must itself be rendered into the header or the reference dangles.
template <class T>
MXFKEYTag Id(const T& set) {
    MXFKEYTag id{};
    set.GetInstanceID(id);
    return id;
}

// Renders a set at buffer + offset; false when it cannot be coded.
bool Put(CMXFHeaderBase& set, unsigned char* buffer, unsigned int& offset) {
    // MemSet returns the offset just past the set, with 0 meaning failure. The caller's offset
    // moves only on success.
    const unsigned int next = set.MemSet(buffer, offset);
    if (next == 0) return false;
    offset = next;
    return true;
}

// Appends a partition pack. The pack allocates its own copy, which is freed here; the buffer must
// have GetLength() bytes left at offset.
bool PutPack(const CPartition& pack, unsigned char* buffer, unsigned int& offset) {
    unsigned char* bytes = nullptr;
    if (pack.GetData(&bytes) != 0 || !bytes) return false;
    std::memcpy(buffer + offset, bytes, pack.GetLength());
    std::free(bytes);
    offset += pack.GetLength();
    return true;
}

// The size counts the whole fill item, its 20 bytes of key and length included, so offset advances
// by exactly the gap to be closed.
bool PutFill(unsigned int size, unsigned char* buffer, unsigned int& offset) {
    if (size < kMinFill) return false;
    CFiller fill;
    fill.SetSize(size);
    return Put(fill, buffer, offset);
}

}  // namespace

// One track with its sequence and single component. Either clip or timecode is set, never both,
// and the rest of the class relies on index 0 of each track list being the timecode one.
struct COp1bBase::TrackSet {
    std::unique_ptr<CTrack> track = std::make_unique<CTrack>();
    std::unique_ptr<CSequence> sequence;
    std::unique_ptr<CSourceComponent> clip;
    std::unique_ptr<CTimecodeComponent> timecode;

    TrackSet(unsigned int code, unsigned int videoStandard, unsigned int id, unsigned int number,
             MXFRATIONALTag rate) {
        sequence = std::make_unique<CSequence>(code);
        track->SetTrackID(id);
        track->SetTrackNumber(number);
        track->SetEditRate(rate);
        // Links run from track to sequence to component by instance ID; Render writes all three so
        // that they resolve.
        track->SetSequence(Id(*sequence));
        if (code == kTimecodeCode) {
            timecode = std::make_unique<CTimecodeComponent>(videoStandard);
            sequence->AddComponent(Id(*timecode));
        } else {
            clip = std::make_unique<CSourceComponent>(code);
            sequence->AddComponent(Id(*clip));
        }
    }
    // The sequence and its only component must carry the same duration, so they are set together.
    void SetDuration(long long duration) {
        sequence->SetDuration(duration);
        if (clip) clip->SetDuration(duration);
        if (timecode) timecode->SetDuration(duration);
    }
    bool Render(unsigned char* buffer, unsigned int& offset) {
        // The cast gives both branches of the conditional a common base pointer.
        CMXFHeaderBase* component = clip ? static_cast<CMXFHeaderBase*>(clip.get()) : timecode.get();
        return Put(*track, buffer, offset) && Put(*sequence, buffer, offset) && Put(*component, buffer, offset);
    }
    // Must count the same three sets that Render writes, because the header size check is made
    // from this sum.
    unsigned int Length() const {
        return track->GetLength() + sequence->GetLength() + (clip ? clip->GetLength() : timecode->GetLength());
    }
};

// Only stores the parameters and derives the channel count from the clip type. The sets do not
// exist until Initialize, which is why the setters test mx_initialized first.
COp1bBase::COp1bBase(unsigned int videoStandard, unsigned int compressionType, unsigned char bytesPerSample,
                     unsigned int clipType)
    : mx_videoStandard(videoStandard),
      mx_compressionType(compressionType),
      mx_bytesPerSample(bytesPerSample),
      mx_clipType(clipType),
      mx_soundChannels(GetSoundTrackNum(clipType)) {}

// Defined here because destroying the track lists needs the complete TrackSet type, which exists
// only in this file.
COp1bBase::~COp1bBase() = default;

// Builds the whole set graph from scratch and can be called again to start over: lists are
// cleared, segments renewed and descriptive groups dropped. With keepSegments, index segments
// already written in the body are also kept for repetition in the footer.
long COp1bBase::Initialize(bool keepSegments) {
    if (mx_soundChannels > kMaxSoundChannels) return kUnsupported;
    // A zero numerator marks a video standard with no known edit rate; every later duration and
    // index position depends on that rate.
    if (GetVideoEditRate(mx_videoStandard).numerator == 0) return kInvalid;
    const unsigned int n = mx_soundChannels;
    const MXFRATIONALTag videoRate = GetVideoEditRate(mx_videoStandard);
    const MXFRATIONALTag timecodeRate = GetTimecodeEditRate(mx_videoStandard);
    mx_keepSegments = keepSegments;
    // Must be zero before the New...Segment calls below, which take their start position from it.
    mx_framesIndexed = 0;

    // The sound label is listed only when there are sound tracks. The list also fixes the length
    // of the partition packs, which the offset arithmetic later treats as constant.
    std::vector<MXFKEYTag> labels = {kAVCFrameLabel, LABEL_DATA_ANC_FRAME};
    if (n > 0) labels.push_back(kAES3Label);
    mx_headerPartition = std::make_unique<CPartition>(1, true, true);
    mx_bodyPartition = std::make_unique<CPartition>(2, false, true);
    mx_footerPartition = std::make_unique<CPartition>(3, true, true);
    mx_preface = std::make_unique<CPreface>();
    for (CPartition* pack : {mx_headerPartition.get(), mx_bodyPartition.get(), mx_footerPartition.get()}) {
        pack->SetOperationPattern(LABEL_OP1B);
        for (const MXFKEYTag& label : labels) pack->AddEssenceContainer(label);
    }
    mx_preface->SetOperationPattern(LABEL_OP1B);
    for (const MXFKEYTag& label : labels) mx_preface->AddEssenceContainer(label);

    mx_primer = std::make_unique<CPrimer>();
    mx_identification = std::make_unique<CIdentification>();
    mx_contentStorage = std::make_unique<CContentStorage>();
    mx_preface->SetIdentification(Id(*mx_identification));
    mx_preface->SetContentStorage(Id(*mx_contentStorage));

    mx_materialPackage = std::make_unique<CMaterialPackage>();
    mx_contentStorage->AddPackage(Id(*mx_materialPackage));
    mx_filePackages.clear();
    mx_containers.clear();
    // One file package per essence stream: index 0 is picture, 1 is ANC, and 2 onwards are the
    // sound channels. mx_containers follows the same order, and SetUMID walks both with one index.
    for (unsigned int i = 0; i < n + 2; ++i) {
        mx_filePackages.push_back(std::make_unique<CFilePackage>());
        mx_contentStorage->AddPackage(Id(*mx_filePackages.back()));
    }
    for (unsigned int i = 0; i < n + 2; ++i) {
        mx_containers.push_back(std::make_unique<CEssenceContainerData>());
        // Body and index stream IDs: picture 1 and 101, ANC 2 and 102, sound channel c (from 0) 3
        // + c and 103 + c. The segment and partition methods repeat these numbers literally, so a
        // change here must be made there too.
        mx_containers.back()->SetBodySID(i + 1);
        mx_containers.back()->SetIndexSID(i + 101);
        mx_contentStorage->AddEssenceContainerData(Id(*mx_containers.back()));
    }

    mx_materialTracks.clear();
    mx_fileTracks.clear();
    // Both track lists share one order: 0 timecode, 1 picture, 2 ANC, 3 onwards sound. SetDuration
    // and SetOrigin choose units by this index, and a track's ID is its index plus one.
    mx_materialTracks.push_back(std::make_unique<TrackSet>(kTimecodeCode, mx_videoStandard, 1, 1, timecodeRate));
    mx_materialTracks.push_back(std::make_unique<TrackSet>(kPictureCode, mx_videoStandard, 2, 0, videoRate));
    mx_materialTracks.push_back(std::make_unique<TrackSet>(kANCCode, mx_videoStandard, 3, 0, videoRate));
    mx_fileTracks.push_back(std::make_unique<TrackSet>(kTimecodeCode, mx_videoStandard, 1, 0, timecodeRate));
    mx_fileTracks.push_back(std::make_unique<TrackSet>(kPictureCode, mx_videoStandard, 2, 0x15010501, videoRate));
    mx_fileTracks.push_back(std::make_unique<TrackSet>(kANCCode, mx_videoStandard, 3, 0x17010201, videoRate));
    // Sound tracks run at 48000 edit units per second, not at the video rate. They can share one
    // track number because each sits in its own file package and body stream.
    for (unsigned int k = 1; k <= n; ++k) {
        mx_materialTracks.push_back(
            std::make_unique<TrackSet>(kFirstSoundCode + k - 1, mx_videoStandard, 3 + k, 0, kSoundRate));
        mx_fileTracks.push_back(
            std::make_unique<TrackSet>(kFirstSoundCode + k - 1, mx_videoStandard, 3 + k, 0x16010C01, kSoundRate));
    }
    // Each material clip points at the file track with the same ID, for example index 3 at track
    // 4, the first sound track. Index 0 is skipped because a timecode track has no clip. The
    // package half of the reference is filled in by SetUMID.
    for (unsigned int i = 1; i < mx_materialTracks.size(); ++i) {
        mx_materialTracks[i]->clip->SetTrackID(i + 1);
    }
    for (auto& t : mx_materialTracks) mx_materialPackage->AddTrack(Id(*t->track));
    // The file timecode track shares the picture package; ANC and each sound channel get a package
    // of their own.
    mx_filePackages[0]->AddTrack(Id(*mx_fileTracks[0]->track));
    mx_filePackages[0]->AddTrack(Id(*mx_fileTracks[1]->track));
    mx_filePackages[1]->AddTrack(Id(*mx_fileTracks[2]->track));
    for (unsigned int k = 1; k <= n; ++k) mx_filePackages[1 + k]->AddTrack(Id(*mx_fileTracks[2 + k]->track));

    mx_pictureDescriptor = std::make_unique<CCDCIEssenceDescriptor>(mx_videoStandard, mx_compressionType, false);
    mx_avcDescriptor = std::make_unique<CH264EssenceSubDescriptor>(mx_videoStandard, mx_compressionType);
    mx_dataDescriptor = std::make_unique<CDataEssenceDescriptor>(mx_videoStandard);
    mx_pictureDescriptor->SetEssenceContainer(kAVCFrameLabel);
    // Linked track IDs must match the IDs given to the file tracks above: 2 picture, 3 ANC, 3 + k
    // sound.
    mx_pictureDescriptor->SetLinkedTrackID(2);
    mx_pictureDescriptor->AddSubDescriptor(Id(*mx_avcDescriptor));
    mx_dataDescriptor->SetLinkedTrackID(3);
    mx_filePackages[0]->SetDescriptor(Id(*mx_pictureDescriptor));
    mx_filePackages[1]->SetDescriptor(Id(*mx_dataDescriptor));
    mx_soundDescriptors.clear();
    for (unsigned int k = 1; k <= n; ++k) {
        auto sound = std::make_unique<CAESEssenceDescriptor>();
        // Three bytes per sample give 24 bits.
        sound->SetQuantizationBits(8u * mx_bytesPerSample);
        sound->SetSampleRate(kSoundRate);
        sound->SetAudioSamplingRate(kSoundRate);
        sound->SetEssenceContainer(kAES3Label);
        sound->SetLinkedTrackID(3 + k);
        mx_filePackages[1 + k]->SetDescriptor(Id(*sound));
        mx_soundDescriptors.push_back(std::move(sound));
    }

    mx_keptSegments.clear();
    NewPictureSegment();
    NewANCSegment();
    mx_soundSegments.clear();
    // The slots must exist before NewSoundSegment, which assigns into its channel's slot.
    mx_soundSegments.resize(n);
    for (unsigned int k = 0; k < n; ++k) NewSoundSegment(k);
    mx_randomIndex = std::make_unique<CRandomIndex>();
    // Records the header partition at offset 0 with no essence. The body and footer methods refuse
    // to run on an empty list, and this entry gives the first body partition its predecessor.
    mx_randomIndex->AddPartitionInfo({0, 0});
    mx_dmsClip.reset();
    mx_dmsScene.reset();
    mx_static.reset();
    mx_event.reset();
    mx_clipListed = mx_sceneListed = false;
    // Set before SetDuration, which otherwise returns kNoLayout and leaves the tracks without a
    // duration.
    mx_initialized = true;
    SetDuration(0);
    return 0;
}

// Starts the index for the next period at the number of frames indexed so far. It therefore has to
// run after the finished segment's frames have been counted.
void COp1bBase::NewPictureSegment() {
    mx_pictureSegment = std::make_unique<CIndexCommon>(1, 0, 0, true);
    mx_pictureSegment->SetEditRate(GetVideoEditRate(mx_videoStandard));
    mx_pictureSegment->SetStartPosition(mx_framesIndexed);
    // Zero means that coded frames vary in size, so each one needs its own entry from
    // AddIndexEntry. ANC and sound units have a fixed size and need no entries.
    mx_pictureSegment->SetEditUnitByteCount(0);
    mx_pictureSegment->SetSliceCount(1);
    mx_pictureSegment->AddDeltaEntry(-1, 0, 0);
    mx_pictureSegment->SetIndexSID(101);
    mx_pictureSegment->SetBodySID(1);
}

// Every ANC unit occupies kANCUnitSize bytes, so a start position, a duration and that size locate
// any frame.
void COp1bBase::NewANCSegment() {
    mx_ancSegment = std::make_unique<CIndexCommon>(0, 0, 1, false);
    mx_ancSegment->SetEditRate(GetVideoEditRate(mx_videoStandard));
    mx_ancSegment->SetStartPosition(mx_framesIndexed);
    mx_ancSegment->SetEditUnitByteCount(kANCUnitSize);
    mx_ancSegment->SetIndexSID(102);
    mx_ancSegment->SetBodySID(2);
}

void COp1bBase::NewSoundSegment(unsigned int channel) {
    auto segment = std::make_unique<CIndexCommon>(0, 1, 0, false);
    segment->SetEditRate(kSoundRate);
    // Positions here are samples, since the segment's edit rate is 48000. At 25 frames per second,
    // 30 indexed frames give a start of 57600. Converting the running total avoids adding up a
    // rounding error from each period.
    segment->SetStartPosition(DurationToAudioSample(mx_videoStandard, mx_framesIndexed, 48000));
    segment->SetEditUnitByteCount(mx_bytesPerSample);
    segment->SetIndexSID(103 + channel);
    segment->SetBodySID(3 + channel);
    mx_soundSegments[channel] = std::move(segment);
}

// Takes a segment that has been rendered. It is moved to the kept list for the footer or
// destroyed; the slot is empty afterwards, so callers create a successor at once.
void COp1bBase::RetireSegment(std::unique_ptr<CIndexCommon>& segment) {
    if (mx_keepSegments) mx_keptSegments.push_back(std::move(segment));
    segment.reset();
}

// Offset of the latest partition recorded, or -1 when there is none. Read it before adding the new
// partition, or that partition would name itself as its predecessor.
long long COp1bBase::LastPartition() const {
    const unsigned int count = mx_randomIndex->GetPartitionNum();
    return count ? mx_randomIndex->GetPartitionOffset(count - 1) : -1;
}

// ---- Header area ----

void COp1bBase::ListDMSOnce() {
    // Adds the scheme label and material track of the clip and scene groups once each. The flags
    // stop a second header render from listing them again, and SetDMS checks them before replacing
    // a group.
    MXFKEYTag track{};
    if (mx_dmsClip && !mx_clipListed && mx_dmsClip->GetTrackID(track) == 0) {
        mx_preface->AddDMScheme(LABEL_DMSCHEME_CLIP);
        mx_materialPackage->AddTrack(track);
        mx_clipListed = true;
    }
    if (mx_dmsScene && !mx_sceneListed && mx_dmsScene->GetTrackID(track) == 0) {
        mx_preface->AddDMScheme(LABEL_DMSCHEME_SCENE);
        mx_materialPackage->AddTrack(track);
        mx_sceneListed = true;
    }
}

// Adds up the sets that MXFMemSetHeaderMetadata writes; the two must stay in step. The static and
// event frameworks are not counted, as they have areas of their own.
unsigned int COp1bBase::GetHeaderMetadataSize() {
    if (!mx_initialized) return 0;
    unsigned int size = mx_primer->GetLength() + mx_preface->GetLength() + mx_identification->GetLength() +
                        mx_contentStorage->GetLength() + mx_materialPackage->GetLength();
    for (auto& c : mx_containers) size += c->GetLength();
    for (auto& f : mx_filePackages) size += f->GetLength();
    for (auto& t : mx_materialTracks) size += t->Length();
    for (auto& t : mx_fileTracks) size += t->Length();
    if (mx_dmsClip) size += mx_dmsClip->GetLength();
    if (mx_dmsScene) size += mx_dmsScene->GetLength();
    size += mx_pictureDescriptor->GetLength() + mx_avcDescriptor->GetLength() + mx_dataDescriptor->GetLength();
    for (auto& s : mx_soundDescriptors) size += s->GetLength();
    return size;
}

// Returns the offset after the last set, or 0 on any failure. It does no bounds check, so the
// caller must have compared GetHeaderMetadataSize with the space available.
unsigned int COp1bBase::MXFMemSetHeaderMetadata(unsigned char* buffer, unsigned int offset) {
    if (!buffer || !mx_initialized) return 0;
    bool ok = Put(*mx_primer, buffer, offset) && Put(*mx_preface, buffer, offset) &&
              Put(*mx_identification, buffer, offset) && Put(*mx_contentStorage, buffer, offset);
    for (auto& c : mx_containers) ok = ok && Put(*c, buffer, offset);
    ok = ok && Put(*mx_materialPackage, buffer, offset);
    for (auto& t : mx_materialTracks) ok = ok && t->Render(buffer, offset);
    // MemSetDMS reports failure as 0. The offset is then lost, but ok stays false and no later set
    // is written.
    if (ok && mx_dmsClip) ok = (offset = mx_dmsClip->MemSetDMS(buffer, offset)) != 0;
    if (ok && mx_dmsScene) ok = (offset = mx_dmsScene->MemSetDMS(buffer, offset)) != 0;
    for (auto& f : mx_filePackages) ok = ok && Put(*f, buffer, offset);
    for (auto& t : mx_fileTracks) ok = ok && t->Render(buffer, offset);
    ok = ok && Put(*mx_pictureDescriptor, buffer, offset) && Put(*mx_avcDescriptor, buffer, offset) &&
         Put(*mx_dataDescriptor, buffer, offset);
    for (auto& s : mx_soundDescriptors) ok = ok && Put(*s, buffer, offset);
    return ok ? offset : 0;
}

// Renders the complete header into a buffer the caller must release with free. The size is fixed
// whatever the content, so a header rendered again later, with final durations and footer offset,
// fits over the first one.
long COp1bBase::GetHeaderData(unsigned char** out) {
    if (!out) return kInvalid;
    if (!mx_initialized) return kNoLayout;
    // Has to come before the size is measured, because it makes the preface and material package
    // longer.
    ListDMSOnce();
    const unsigned int packLength = mx_headerPartition->GetLength();
    // The count covers everything after the pack, including the fill items and both framework
    // areas.
    mx_headerPartition->SetHeaderByteCount(kHeaderSize - packLength);
    const unsigned int metadata = GetHeaderMetadataSize();
    const unsigned int staticSize = mx_static ? mx_static->GetLength() : 0;
    const unsigned int eventSize = mx_event ? mx_event->GetLength() : 0;
    // Each area must keep room for a fill item of at least 20 bytes, so pack and metadata may take
    // up to 32748. This also keeps the unsigned subtractions passed to PutFill from wrapping.
    if (packLength + metadata + kMinFill > kMetadataArea || staticSize + kMinFill > kStaticArea ||
        eventSize + kMinFill > kEventArea) {
        return kRender;
    }
    auto* buffer = static_cast<unsigned char*>(std::calloc(kHeaderSize, 1));
    if (!buffer) return kRender;
    unsigned int offset = 0;
    bool ok = PutPack(*mx_headerPartition, buffer, offset);
    ok = ok && (offset = MXFMemSetHeaderMetadata(buffer, offset)) != 0;
    // Pads up to 32768, so the static framework starts at the same offset in every header.
    ok = ok && PutFill(kMetadataArea - offset, buffer, offset);
    unsigned char* group = nullptr;
    if (ok && mx_static) {
        ok = mx_static->GetData(&group) == 0 && group;
        if (ok) std::memcpy(buffer + offset, group, staticSize);
        std::free(group);
        offset += staticSize;
    }
    ok = ok && PutFill(kStaticArea - staticSize, buffer, offset);
    if (ok && mx_event) {
        group = nullptr;
        // The framework allocates the group; it is copied and then freed here whether or not the
        // call succeeded.
        ok = mx_event->GetData(&group) == 0 && group;
        if (ok) std::memcpy(buffer + offset, group, eventSize);
        std::free(group);
        offset += eventSize;
    }
    ok = ok && PutFill(kEventArea - eventSize, buffer, offset);
    if (!ok || offset != kHeaderSize) {
        std::free(buffer);
        return kRender;
    }
    *out = buffer;
    return 0;
}

// ---- Body partitions ----

unsigned int COp1bBase::GetBodyPartitionSize(bool withIndex, bool picture) {
    // Size of the body pack plus, on request, the current picture or sound segment. Sound is
    // measured on channel 0, as the channels' segments are built alike. The picture size grows
    // with each index entry.
    if (!mx_initialized) return 0;
    unsigned int size = mx_bodyPartition->GetLength();
    if (withIndex) {
        CIndexCommon* segment = picture ? mx_pictureSegment.get()
                                        : (mx_soundSegments.empty() ? nullptr : mx_soundSegments[0].get());
        if (segment) size += segment->GetLength();
    }
    return size;
}

// Prepares the shared body pack for a picture partition. Call it once per partition, after the
// period's AddIndexEntry calls and directly before GetBodyPartitionDataVideo: each call adds a
// random index entry, and the audio and ANC methods overwrite the same pack.
long COp1bBase::SetBodyPartitionParamVideo(long long offset, long long bodyOffset, unsigned int frames,
                                           bool withIndex, bool withEssence) {
    if (!mx_initialized || mx_randomIndex->GetPartitionNum() == 0 || !mx_pictureSegment) return kFailure;
    mx_bodyPartition->SetThisPartition(offset);
    mx_bodyPartition->SetPreviousPartition(LastPartition());
    if (withIndex) {
        mx_pictureSegment->SetDuration(frames);
        mx_bodyPartition->SetIndexByteCount(mx_pictureSegment->GetLength());
        mx_bodyPartition->SetIndexSID(101);
    } else {
        mx_bodyPartition->SetIndexByteCount(0);
        mx_bodyPartition->SetIndexSID(0);
    }
    // A partition without essence carries stream ID 0 and body offset 0, as MXF requires for
    // index-only partitions.
    mx_bodyPartition->SetBodyOffset(withEssence ? bodyOffset : 0);
    mx_bodyPartition->SetBodySID(withEssence ? 1 : 0);
    mx_randomIndex->AddPartitionInfo({offset, withEssence ? 1u : 0u});
    return 0;
}

// Audio counterpart of SetBodyPartitionParamVideo, under the same call order. The channel counts
// from 0, so channel 1 uses body stream 4 and index stream 104.
long COp1bBase::SetBodyPartitionParamAudio(long long offset, long long bodyOffset, unsigned int frames,
                                           unsigned char channel, bool withIndex, bool withEssence) {
    if (!mx_initialized || mx_randomIndex->GetPartitionNum() == 0 || channel >= mx_soundChannels) return kFailure;
    mx_bodyPartition->SetThisPartition(offset);
    mx_bodyPartition->SetPreviousPartition(LastPartition());
    CIndexCommon& segment = *mx_soundSegments[channel];
    if (withIndex) {
        // The caller counts in video frames, but a sound segment's duration is in samples.
        segment.SetDuration(DurationToAudioSample(mx_videoStandard, frames, 48000));
        mx_bodyPartition->SetIndexByteCount(segment.GetLength());
        mx_bodyPartition->SetIndexSID(103u + channel);
    } else {
        mx_bodyPartition->SetIndexByteCount(0);
        mx_bodyPartition->SetIndexSID(0);
    }
    const unsigned int bodySID = withEssence ? 3u + channel : 0u;
    mx_bodyPartition->SetBodyOffset(withEssence ? bodyOffset : 0);
    mx_bodyPartition->SetBodySID(bodySID);
    mx_randomIndex->AddPartitionInfo({offset, bodySID});
    return 0;
}

// Widens the index byte count to cover filler placed after the picture segment. Call it after
// SetBodyPartitionParamVideo, which resets the count, and before the pack is rendered. The filler
// itself is not rendered here; the caller has to write it.
long COp1bBase::AddFillerSize(unsigned int size) {
    if (!mx_initialized || !mx_pictureSegment) return kFailure;
    mx_bodyPartition->SetIndexByteCount(static_cast<long long>(mx_pictureSegment->GetLength()) + size);
    return 0;
}

// Renders the pack as last set up, followed by the picture segment if requested. The caller owns
// the buffer and releases it with free.
long COp1bBase::GetBodyPartitionDataVideo(unsigned char** out, bool withIndex) {
    if (!out) return kInvalid;
    if (!mx_initialized || !mx_pictureSegment) return kFailure;
    const unsigned int size = GetBodyPartitionSize(withIndex, true);
    auto* buffer = static_cast<unsigned char*>(std::malloc(size));
    if (!buffer) return kRender;
    unsigned int offset = 0;
    bool ok = PutPack(*mx_bodyPartition, buffer, offset);
    if (ok && withIndex) ok = Put(*mx_pictureSegment, buffer, offset);
    if (!ok) {
        std::free(buffer);
        return kRender;
    }
    // Once written, the segment is closed and the next period gets a new one. On failure above it
    // stays in place, so no index entries are lost.
    if (withIndex) {
        RetireSegment(mx_pictureSegment);
        NewPictureSegment();
    }
    *out = buffer;
    return 0;
}

// Same as the video version for one channel. The new segment starts at the frames indexed by now,
// so the period's frames must have been added before this call.
long COp1bBase::GetBodyPartitionDataAudio(unsigned char** out, bool withIndex, unsigned char channel) {
    if (!out || channel >= mx_soundChannels || !mx_initialized) return kFailure;
    CIndexCommon& segment = *mx_soundSegments[channel];
    const unsigned int size = mx_bodyPartition->GetLength() + (withIndex ? segment.GetLength() : 0);
    auto* buffer = static_cast<unsigned char*>(std::malloc(size));
    if (!buffer) return kRender;
    unsigned int offset = 0;
    bool ok = PutPack(*mx_bodyPartition, buffer, offset);
    if (ok && withIndex) ok = Put(segment, buffer, offset);
    if (!ok) {
        std::free(buffer);
        return kRender;
    }
    if (withIndex) {
        RetireSegment(mx_soundSegments[channel]);
        NewSoundSegment(channel);
    }
    *out = buffer;
    return 0;
}

// Size of one ANC period: a pack, the units, a second pack and the index segment. It also stores
// the duration in the segment, and GetBodyPartitionDataANCData depends on that when it renders the
// index.
unsigned int COp1bBase::GetBodyPartitionSizeANCData(unsigned int frames) {
    if (!mx_initialized) return 0;
    mx_ancSegment->SetDuration(frames);
    return frames * kANCUnitSize + 2 * mx_bodyPartition->GetLength() + mx_ancSegment->GetLength();
}

// Renders two partitions in one buffer: ANC essence with one empty unit per frame, then an
// index-only partition. Unlike the picture and sound methods it sets up the pack and the random
// index itself. The caller frees the buffer.
long COp1bBase::GetBodyPartitionDataANCData(unsigned char** out, long long offset, unsigned int frames) {
    if (!out) return kInvalid;
    if (!mx_initialized || mx_randomIndex->GetPartitionNum() == 0 || frames > mx_framesIndexed) return kFailure;
    const unsigned int size = GetBodyPartitionSizeANCData(frames);
    auto* buffer = static_cast<unsigned char*>(std::malloc(size));
    if (!buffer) return kRender;
    const unsigned int packLength = mx_bodyPartition->GetLength();
    mx_bodyPartition->SetThisPartition(offset);
    mx_bodyPartition->SetPreviousPartition(LastPartition());
    // The period's frames are already counted, so its first unit lies at the total less this
    // period. With 30 frames indexed and a period of 15, the offset is 15 * 512 = 7680.
    mx_bodyPartition->SetBodyOffset(static_cast<long long>(mx_framesIndexed - frames) * kANCUnitSize);
    mx_bodyPartition->SetBodySID(2);
    mx_bodyPartition->SetIndexByteCount(0);
    mx_bodyPartition->SetIndexSID(0);
    unsigned int at = 0;
    bool ok = PutPack(*mx_bodyPartition, buffer, at);
    // CreateANCData fills a unit of the same size, so a caller can put real data over an empty
    // unit without moving anything.
    for (unsigned int i = 0; ok && i < frames; ++i, at += kANCUnitSize) CreateDummyANC(buffer + at);
    // The index partition follows the last unit. With offset 1000, a pack of 152 bytes and 15
    // frames, it starts at 1000 + 152 + 7680 = 8832.
    const long long second = offset + packLength + static_cast<long long>(frames) * kANCUnitSize;
    // The pack is reused for the second partition; its first form has already been copied into the
    // buffer.
    mx_bodyPartition->SetThisPartition(second);
    mx_bodyPartition->SetPreviousPartition(offset);
    mx_bodyPartition->SetBodyOffset(0);
    mx_bodyPartition->SetBodySID(0);
    mx_bodyPartition->SetIndexByteCount(mx_ancSegment->GetLength());
    mx_bodyPartition->SetIndexSID(102);
    ok = ok && PutPack(*mx_bodyPartition, buffer, at) && Put(*mx_ancSegment, buffer, at);
    if (!ok) {
        std::free(buffer);
        return kRender;
    }
    // Recorded only after rendering has succeeded and in file order, so a failed call leaves the
    // random index unchanged and LastPartition next returns the index partition.
    mx_randomIndex->AddPartitionInfo({offset, 2});
    mx_randomIndex->AddPartitionInfo({second, 0});
    RetireSegment(mx_ancSegment);
    NewANCSegment();
    *out = buffer;
    return 0;
}

// Call once per picture frame, in stored order. The frame count kept here also positions the ANC
// and sound segments, so it drives all three kinds of index.
long COp1bBase::AddIndexEntry(signed char temporalOffset, signed char keyFrameOffset, unsigned char flags,
                              long long streamOffset) {
    if (!mx_initialized || !mx_pictureSegment) return kFailure;
    mx_pictureSegment->AddIndexEntry(temporalOffset, keyFrameOffset, flags, streamOffset);
    ++mx_framesIndexed;
    return 0;
}

// Writes the key and BER length that precede an essence element. Picture and ANC need 20 bytes in
// out, sound 24.
long COp1bBase::GetKLData(unsigned int trackCode, long long size, unsigned char* out) {
    if (!out) return kInvalid;
    // Picture codes use only the 0xF00 digit below 0x30000 and sound codes only the low byte. For
    // example, 0x30100 passes here, while 0x30001 masks to 0x30000 and goes on to the next test.
    if ((trackCode & 0x30F00) == trackCode && (trackCode & 0xF00)) {
        std::memcpy(out, KEY_MPEG_ESSENCE_FRAME.data, 16);
        // 0x83 announces three length bytes, enough for sizes up to 0xFFFFFF.
        out[16] = 0x83;
        PutU24(out + 17, static_cast<uint32_t>(size));
    } else if ((trackCode & 0x300FF) == trackCode && (trackCode & 0xFF)) {
        std::memcpy(out, KEY_AES_ESSENCE_CUSTOM.data, 16);
        out[16] = 0x87;
        // Seven length bytes, highest first: the shift runs from 48 down to 0, so 0x012345 becomes
        // 00 00 00 00 01 23 45.
        for (int i = 0; i < 7; ++i) out[17 + i] = static_cast<unsigned char>(static_cast<unsigned long long>(size) >> (8 * (6 - i)));
    } else if (trackCode == kANCCode) {
        std::memcpy(out, KEY_DATA_ESSENCE_FRAME.data, 16);
        out[16] = 0x83;
        PutU24(out + 17, static_cast<uint32_t>(size));
    }
    return 0;
}

// Builds an ANC unit with no packets: an element whose value is two zero bytes, then a fill item
// that takes up the rest. Returns 1, or 0 for a null pointer.
int COp1bBase::CreateDummyANC(unsigned char* out) {
    if (!out) return 0;
    std::memset(out, 0, kANCUnitSize);
    std::memcpy(out, KEY_DATA_ESSENCE_FRAME.data, 16);
    const unsigned char length[4] = {0x83, 0x00, 0x00, 0x02};
    std::memcpy(out + 16, length, 4);
    // The fill starts at 16 + 4 + 2 = 22; its value starts at 42 and runs 470 bytes to the end of
    // the unit.
    std::memcpy(out + 22, KEY_FILL.data, 16);
    out[38] = 0x83;
    PutU24(out + 39, kANCPayloadMax);
    return 1;
}

// Wraps a payload in a unit of the same fixed size, so the constant byte count in the ANC index
// stays true. A payload over 470 bytes is refused with 0 and out is left untouched.
int COp1bBase::CreateANCData(const unsigned char* payload, unsigned int size, unsigned char* out) {
    if (!payload || !out || size > kANCPayloadMax) return 0;
    std::memset(out, 0, kANCUnitSize);
    std::memcpy(out, KEY_DATA_ESSENCE_FRAME.data, 16);
    out[16] = 0x83;
    // The element's value is the payload plus the two bytes ahead of it.
    PutU24(out + 17, size + 2);
    out[20] = 0x01;
    out[21] = 0x00;
    std::memcpy(out + 22, payload, size);
    // The fill item takes the rest of the 512 bytes: 20 bytes of key and length, then zeros.
    std::memcpy(out + 22 + size, KEY_FILL.data, 16);
    out[38 + size] = 0x83;
    // A payload of 100 puts the fill key at 122 and its value at 142, with 370 bytes to reach 512.
    // At the limit of 470 the fill has length 0 and still ends at 512.
    PutU24(out + 39 + size, kANCPayloadMax - size);
    return 1;
}

// ---- Footer and random index ----

long COp1bBase::SetFooterPartitionParam(long long offset) {
    // Call once, after the last body partition has been rendered: the kept segments are totalled
    // here and the footer is added to the random index. The header pack also learns the footer
    // offset, which reaches the file only if the header is rendered again.
    if (!mx_initialized || mx_randomIndex->GetPartitionNum() == 0) return kFailure;
    mx_headerPartition->SetFooterPartition(offset);
    mx_footerPartition->SetPreviousPartition(LastPartition());
    mx_footerPartition->SetThisPartition(offset);
    mx_footerPartition->SetFooterPartition(offset);
    long long indexBytes = 0;
    for (auto& s : mx_keptSegments) indexBytes += s->GetLength();
    mx_footerPartition->SetIndexByteCount(indexBytes);
    mx_footerPartition->SetIndexSID(mx_keepSegments ? 101 : 0);
    mx_randomIndex->AddPartitionInfo({offset, 0});
    return 0;
}

// Must match what GetFooterData writes. Without kept segments this is just the pack.
unsigned int COp1bBase::GetFooterSize() {
    if (!mx_initialized) return 0;
    unsigned int size = mx_footerPartition->GetLength();
    for (auto& s : mx_keptSegments) size += s->GetLength();
    return size;
}

// Renders the pack and then the kept segments in the order they were retired. The caller frees the
// buffer.
long COp1bBase::GetFooterData(unsigned char** out) {
    if (!out) return kInvalid;
    const unsigned int size = GetFooterSize();
    // GetFooterSize returns 0 before Initialize, so this test also covers a missing layout.
    if (size == 0) return kFailure;
    auto* buffer = static_cast<unsigned char*>(std::malloc(size));
    if (!buffer) return kRender;
    unsigned int offset = 0;
    bool ok = PutPack(*mx_footerPartition, buffer, offset);
    for (auto& s : mx_keptSegments) ok = ok && Put(*s, buffer, offset);
    if (!ok) {
        std::free(buffer);
        return kRender;
    }
    *out = buffer;
    return 0;
}

unsigned int COp1bBase::GetRandomIndexSize() { return mx_randomIndex ? mx_randomIndex->GetLength() : 0; }

// The buffer comes straight from the random index and passes to the caller. Ask for it after
// SetFooterPartitionParam, or the footer is missing from the list.
long COp1bBase::GetRandomIndexData(unsigned char** out) {
    if (!out) return kInvalid;
    if (!mx_randomIndex || mx_randomIndex->GetPartitionNum() == 0) return kFailure;
    return mx_randomIndex->GetData(out) == 0 ? 0 : kRender;
}

// ---- Frameworks ----

long COp1bBase::SetXMLData(const unsigned char* xml, unsigned short size) {
    // Creates the static framework on the first call and only replaces its XML on later ones, so
    // the scheme and track are listed once.
    if (!mx_initialized) return kNoLayout;
    if (!xml) return kInvalid;
    if (!mx_static) {
        mx_static = std::make_unique<CDMSVarnelStatic>();
        mx_static->Initialize();
        mx_static->SetStartPosition(static_cast<unsigned char>(mx_origin));
        MXFKEYTag track{};
        mx_static->GetTrackID(track);
        mx_preface->AddDMScheme(LABEL_DMSCHEME_VARNEL_STATIC);
        mx_materialPackage->AddTrack(track);
    }
    mx_static->SetXMLData(xml, size);
    // The same limit as in GetHeaderData. XML that is too large is still stored, so header
    // rendering fails until a shorter one replaces it.
    return mx_static->GetLength() + kMinFill <= kStaticArea ? 0 : kInvalid;
}

// Creates the event framework on first use and lists its scheme and track that one time. The
// position comes from mx_thumbnailPosition.
long COp1bBase::SetThumbnailData(const unsigned char* data, unsigned short size, unsigned short width,
                                 unsigned short height, unsigned char format) {
    if (!mx_initialized) return kNoLayout;
    if (!data || format > 1) return kInvalid;
    if (!mx_event) {
        mx_event = std::make_unique<CDMSVarnelEvent>(mx_videoStandard);
        mx_event->Initialize();
        mx_event->SetEventPosition(mx_thumbnailPosition);
        mx_event->SetThumbnailData(data, size);
        mx_event->SetThumbnailSize(static_cast<short>(width), static_cast<short>(height));
        mx_event->SetThumbnailFormatType(format);
        MXFKEYTag track{};
        mx_event->GetTrackID(track);
        mx_preface->AddDMScheme(LABEL_DMSCHEME_VARNEL_EVENT);
        mx_materialPackage->AddTrack(track);
    } else {
        mx_event->SetEventPosition(mx_thumbnailPosition);
        mx_event->SetThumbnailData(data, size);
    }
    // As with the XML, the data has been stored by now; a group over 16364 bytes returns kInvalid
    // and also stops the header from rendering.
    return mx_event->GetLength() + kMinFill <= kEventArea ? 0 : kInvalid;
}

long COp1bBase::SetThumbnailPosition(unsigned int position) {
    // Works only once a thumbnail has been set. The position is remembered so that a later
    // SetThumbnailData applies it again.
    if (!mx_event) return kNoLayout;
    mx_thumbnailPosition = position;
    return mx_event->SetEventPosition(position);
}

// Converts static metadata into a clip group and event metadata into a scene group; either may be
// absent. Call it before the first header render, as a group that has been listed can no longer be
// replaced.
long COp1bBase::SetDMS(CDescriptiveMetadata& dms) {
    if (!mx_initialized) return kNoLayout;
    if (dms.IsSetStaticMetadata()) {
        // Built in a local and moved in only when complete, so a failed Initialize leaves the
        // earlier group in place.
        auto clip = std::make_unique<CDMSClip>(mx_videoStandard);
        const long status = clip->Initialize();
        if (status != 0) return status;
        FillClipGroup(*clip, dms);
        if (mx_clipListed) return kFailure;  // the header already lists the earlier group
        mx_dmsClip = std::move(clip);
    }
    if (dms.IsSetEventMetadata()) {
        auto scene = std::make_unique<CDMSScene>(mx_videoStandard);
        const long status = scene->Initialize();
        if (status != 0) return status;
        FillSceneGroup(*scene, dms);
        if (mx_sceneListed) return kFailure;
        mx_dmsScene = std::move(scene);
    }
    return 0;
}

// ---- Clip values ----

long COp1bBase::SetStartTimecode(long long frames, bool drop) {
    // The material timecode includes the origin as it stands at this moment, so call SetOrigin
    // first.
    if (!mx_initialized) return kNoLayout;
    mx_materialTracks[0]->timecode->SetStartTimecode(frames + mx_origin, drop);
    mx_fileTracks[0]->timecode->SetStartTimecode(frames, drop);
    return 0;
}

// Stores the origin in frames and converts it for each track: timecode units for the file timecode
// track, frames for picture and ANC, samples for sound.
long COp1bBase::SetOrigin(long long frames) {
    if (!mx_initialized) return kNoLayout;
    mx_origin = frames;
    mx_fileTracks[0]->track->SetOrigin(CalcTimecodeDuration(mx_videoStandard, frames));
    for (unsigned int i = 1; i < mx_fileTracks.size(); ++i) {
        mx_fileTracks[i]->track->SetOrigin(i <= 2 ? frames : DurationToAudioSample(mx_videoStandard, frames, 48000));
    }
    for (unsigned int i = 1; i < mx_materialTracks.size(); ++i) {
        mx_materialTracks[i]->track->SetOrigin(i <= 2 ? frames
                                                      : DurationToAudioSample(mx_videoStandard, frames, 48000));
    }
    if (mx_static) mx_static->SetStartPosition(static_cast<unsigned char>(frames));
    // Material durations are the file durations less the origin, so they have to be worked out
    // again.
    return SetDuration(mx_duration);
}

// File tracks get the full length and material tracks the length after the origin. With 100 frames
// and an origin of 10, the file picture track has 100 and the material one 90.
long COp1bBase::SetDuration(long long frames) {
    if (!mx_initialized) return kNoLayout;
    mx_duration = frames;
    const long long t = CalcTimecodeDuration(mx_videoStandard, frames);
    const long long t0 = CalcTimecodeDuration(mx_videoStandard, mx_origin);
    const long long a = DurationToAudioSample(mx_videoStandard, frames, 48000);
    // Both ends are converted and then subtracted, so origin plus material duration equals the
    // file duration even where a frame is not a whole number of samples, such as 1601.6 at 29.97
    // frames per second.
    const long long a0 = DurationToAudioSample(mx_videoStandard, mx_origin, 48000);
    for (unsigned int i = 0; i < mx_materialTracks.size(); ++i) {
        mx_materialTracks[i]->SetDuration(i == 0 ? t - t0 : i <= 2 ? frames - mx_origin : a - a0);
        mx_fileTracks[i]->SetDuration(i == 0 ? t : i <= 2 ? frames : a);
    }
    return SetContainerDuration(frames);
}

// Updates the descriptors only; sound descriptors count samples because their sample rate is
// 48000. SetDuration ends here, so a separate call is needed only when descriptors should differ
// from the tracks.
long COp1bBase::SetContainerDuration(long long frames) {
    if (!mx_initialized) return kNoLayout;
    mx_pictureDescriptor->SetDuration(frames);
    mx_dataDescriptor->SetDuration(frames);
    for (auto& s : mx_soundDescriptors) s->SetDuration(DurationToAudioSample(mx_videoStandard, frames, 48000));
    return 0;
}

// Gives the material package the UMID itself and each file package one derived from it, then
// writes the derived value into the matching container and material clip so that the references
// resolve.
long COp1bBase::SetUMID(MXFUMIDTag umid) {
    if (!mx_initialized) return kNoLayout;
    mx_materialPackage->SetPackageUID(umid);
    for (unsigned int i = 0; i < mx_filePackages.size(); ++i) {
        MXFUMIDTag derived = umid;
        // Picture and ANC both use step 0, as does the first sound channel; byte 10 keeps those
        // three apart.
        const unsigned int j = i < 2 ? 0 : i - 2;
        derived.data[10] = i == 0 ? 0x06 : i == 1 ? 0x0C : 0x08;
        // Adds 1 + j within the low six bits and keeps the top two. From 0x7F, the picture package
        // gets 0x40 and the third sound channel 0x42. Channels stay distinct as long as there are
        // no more than 64.
        derived.data[23] = static_cast<unsigned char>((umid.data[23] & 0xC0) | ((umid.data[23] + 1 + j) & 0x3F));
        mx_filePackages[i]->SetPackageUID(derived);
        mx_containers[i]->SetFilePackageUMID(derived);
        // Offset by one because material track 0 is timecode and has no clip.
        mx_materialTracks[i + 1]->clip->SetPackageID(derived);
    }
    return 0;
}

long COp1bBase::SetPackageName(const std::string& name) {
    if (!mx_initialized) return kNoLayout;
    return mx_materialPackage->SetPackageName(name);
}

// Applies one date to the material package and all file packages.
long COp1bBase::SetCreationDate(MXFTIMESTAMPTag date) {
    if (!mx_initialized) return kNoLayout;
    mx_materialPackage->SetPackageCreationDate(date);
    for (auto& f : mx_filePackages) f->SetPackageCreationDate(date);
    return 0;
}

// Besides the packages, the preface and identification carry a modification date, and all of them
// are kept equal.
long COp1bBase::SetModifiedDate(MXFTIMESTAMPTag date) {
    if (!mx_initialized) return kNoLayout;
    mx_preface->SetLastModifiedDate(date);
    mx_identification->SetModifiedDate(date);
    mx_materialPackage->SetPackageModifiedDate(date);
    for (auto& f : mx_filePackages) f->SetPackageModifiedDate(date);
    return 0;
}

long COp1bBase::SetIdentification(const std::string& company, const std::string& product,
                                  const std::string& version, const unsigned char* productUID) {
    if (!mx_initialized) return kNoLayout;
    // Checked before any field is changed, so a refused call leaves the identification as it was.
    if (!productUID) return kInvalid;
    mx_identification->SetCompanyName(company);
    mx_identification->SetProductName(product);
    mx_identification->SetVersion(version);
    mx_identification->SetProductUID(productUID);
    return 0;
}

// Corrects the footer offsets in the header and footer packs without adding a random index entry,
// unlike SetFooterPartitionParam.
long COp1bBase::SetFooterPartitionPos(long long footer, long long previous) {
    if (!mx_initialized) return kNoLayout;
    mx_headerPartition->SetFooterPartition(footer);
    mx_footerPartition->SetPreviousPartition(previous);
    mx_footerPartition->SetThisPartition(footer);
    mx_footerPartition->SetFooterPartition(footer);
    return 0;
}

// Changes only the footer's back link, for a caller whose last body partition differs from the
// recorded one.
long COp1bBase::SetFooterPrevPartitionPos(long long previous) {
    if (!mx_initialized) return kNoLayout;
    mx_footerPartition->SetPreviousPartition(previous);
    return 0;
}
