// The OP-Atom header layouts: the base builds the clip's material side and the common file side,
// the three layouts their descriptor, index segments, labels and element key.
#include "vardo/opatom_layout.h"

#include <cstdlib>
#include <cstring>

#include "ByteOrder.h"
#include "DMS/GroupCoding.h"
#include "DMS/GroupsFromMetadata.h"
#include "vardo/DMS/descriptive_metadata.h"
#include "vardo/DMS/dms_groups.h"
#include "vardo/Header/content_storage.h"
#include "vardo/Header/descriptors.h"
#include "vardo/Header/filler.h"
#include "vardo/Header/identification.h"
#include "vardo/Header/index_common.h"
#include "vardo/Header/packages.h"
#include "vardo/Header/partition.h"
#include "vardo/Header/preface.h"
#include "vardo/Header/primer.h"
#include "vardo/Header/track.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"

using namespace vardo;

namespace {

constexpr unsigned int kTimecodeCode = 0x31000;
// Picture track i is coded kFirstPictureCode + 0x100 * i, so the second is 0x30200, while sound
// tracks step by one. The material tracks and the layouts' file tracks apply the same formula and
// must stay in step.
constexpr unsigned int kFirstPictureCode = 0x30100;
constexpr unsigned int kFirstSoundCode = 0x30001;
constexpr unsigned int kElementHeaderSize = 24;  // element key and 8-byte BER length
// A gap of 1 to 19 bytes cannot be filled: UpdateByteCounts sets no filler for it and RenderHeader
// refuses it.
constexpr unsigned int kMinFillItem = 20;
// Goes to the body partition alone; kIndexSID goes to the header and footer, which carry the index
// segments.
constexpr unsigned int kBodySID = 2;
constexpr unsigned int kIndexSID = 1;

// Track number of the file track: bytes 12-15 of the element key.
unsigned int TrackNumberOf(const MXFKEYTag& elementKey) { return GetU32(elementKey.data + 12); }

// Copies a coded partition pack to buffer + offset; the offset behind it, 0 on failure.
unsigned int CodePartition(const CPartition& partition, unsigned char* buffer, unsigned int offset) {
    // GetData hands over a buffer that is released here with free. The caller must leave room for
    // the pack behind offset. Zero can mean failure because the offset behind a coded pack is
    // greater than zero.
    unsigned char* coded = nullptr;
    if (partition.GetData(&coded) != kMXFSuccess || !coded) return 0;
    std::memcpy(buffer + offset, coded, partition.GetLength());
    std::free(coded);
    return offset + partition.GetLength();
}

}  // namespace

// One material track of the clip: track, sequence, filler (spanned clips only) and source clip.
struct COpAtomBase::MaterialTrack {
    std::unique_ptr<CTrack> track;
    std::unique_ptr<CSequence> sequence;
    // Made for each track, but linked, counted and coded only when the clip is spanned.
    std::unique_ptr<CFillerComponent> filler;
    std::unique_ptr<CSourceComponent> clip;
};

// Only stores the settings; the sets are made in Initialize. Both track counts are drawn from the
// one clipTracks value, and a sampling rate other than 96000 becomes 48000.
COpAtomBase::COpAtomBase(unsigned int videoStandard, unsigned int clipTracks, unsigned int samplingRate,
                         bool spanned)
    : mx_videoStandard(videoStandard),
      mx_pictureTracks(GetPictureTrackNum(clipTracks)),
      mx_soundTracks(GetSoundTrackNum(clipTracks)),
      mx_samplingRate(samplingRate == 96000 ? 96000 : 48000),
      mx_spanned(spanned) {}

// Defined here because destroying the track vectors needs MaterialTrack to be a complete type,
// which it is only in this source.
COpAtomBase::~COpAtomBase() = default;

// Makes the sets anew and links them by their ids. A layout calls this first, then BuildFileSide,
// then adds its index segments and ends with FinishInitialize. The UMID, filler duration and
// descriptive groups held in members are not reset or applied to the new sets here.
long COpAtomBase::Initialize() {
    mx_headerPartition = std::make_unique<CPartition>(1, true, true);
    mx_primer = std::make_unique<CPrimer>();
    mx_preface = std::make_unique<CPreface>();
    mx_identification = std::make_unique<CIdentification>();
    mx_contentStorage = std::make_unique<CContentStorage>();
    mx_essenceContainerData = std::make_unique<CEssenceContainerData>();
    mx_materialPackage = std::make_unique<CMaterialPackage>();
    mx_timecodeTrack = std::make_unique<CTrack>();
    mx_timecodeSequence = std::make_unique<CSequence>(kTimecodeCode);
    mx_timecodeComponent = std::make_unique<CTimecodeComponent>(mx_videoStandard);
    mx_pictures.clear();
    mx_sounds.clear();
    auto makeTrack = [this](unsigned int code, unsigned int rate) {
        MaterialTrack t;
        t.track = std::make_unique<CTrack>();
        t.sequence = std::make_unique<CSequence>(code);
        t.clip = std::make_unique<CSourceComponent>(code);
        t.filler = std::make_unique<CFillerComponent>(mx_videoStandard, code, rate);
        return t;
    };
    for (unsigned int i = 0; i < mx_pictureTracks; ++i) {
        mx_pictures.push_back(makeTrack(kFirstPictureCode + 0x100 * i, mx_samplingRate));
    }
    for (unsigned int j = 0; j < mx_soundTracks; ++j) {
        mx_sounds.push_back(makeTrack(kFirstSoundCode + j, mx_samplingRate));
    }
    mx_filePackage = std::make_unique<CFilePackage>();
    mx_filler = std::make_unique<CFiller>();
    mx_bodyPartition = std::make_unique<CPartition>(2, true, true);
    mx_footerPartition = std::make_unique<CPartition>(3, true, true);
    // Until BuildFileSide runs again the file side counts as absent: FileSideBytes gives 0 and
    // RenderHeader gives kMXFNotReady. The descriptor pointer is not owned, so it must not outlive
    // the layout's old descriptor.
    mx_fileTrack.reset();
    mx_fileSequence.reset();
    mx_fileClip.reset();
    mx_descriptor = nullptr;
    mx_indexSegments.clear();
    // The new preface and material package list no schemes or descriptive tracks yet, so groups
    // kept from an earlier SetDMS have to be listed again at the next render.
    mx_clipSchemeListed = mx_sceneSchemeListed = mx_clipTrackListed = mx_sceneTrackListed = false;

    const MXFKEYTag pattern = mx_spanned ? LABEL_OPATOM_SPANNED : LABEL_OPATOM;
    mx_headerPartition->SetOperationPattern(pattern);
    mx_preface->SetOperationPattern(pattern);

    mx_headerPartition->SetThisPartition(0);
    mx_headerPartition->SetPreviousPartition(0);
    // The primary package is the file package, the one that describes the essence in this file,
    // not the material package.
    mx_preface->SetPrimaryPackage(IdOf(*mx_filePackage));
    mx_preface->SetIdentification(IdOf(*mx_identification));
    mx_preface->SetContentStorage(IdOf(*mx_contentStorage));
    mx_contentStorage->AddPackage(IdOf(*mx_materialPackage));
    mx_contentStorage->AddPackage(IdOf(*mx_filePackage));
    mx_contentStorage->AddEssenceContainerData(IdOf(*mx_essenceContainerData));

    mx_materialPackage->AddTrack(IdOf(*mx_timecodeTrack));
    for (MaterialTrack& t : mx_pictures) mx_materialPackage->AddTrack(IdOf(*t.track));
    for (MaterialTrack& t : mx_sounds) mx_materialPackage->AddTrack(IdOf(*t.track));

    // Track IDs run through the material package: 1 for timecode, then the pictures from 2, then
    // the sounds. With one picture and four sounds the picture is 2 and the sounds are 3 to 6.
    mx_timecodeTrack->SetEditRate(GetTimecodeEditRate(mx_videoStandard));
    mx_timecodeTrack->SetTrackID(1);
    mx_timecodeTrack->SetTrackNumber(1);
    mx_timecodeTrack->SetSequence(IdOf(*mx_timecodeSequence));
    mx_timecodeSequence->AddComponent(IdOf(*mx_timecodeComponent));

    auto linkTrack = [this](MaterialTrack& t, MXFRATIONALTag rate, unsigned int trackID) {
        t.track->SetEditRate(rate);
        t.track->SetTrackID(trackID);
        t.track->SetTrackNumber(0);
        t.track->SetSequence(IdOf(*t.sequence));
        // The filler must come before the clip: it stands for the frames that precede this file in
        // the shot, and components play in the order they are added.
        if (mx_spanned) t.sequence->AddComponent(IdOf(*t.filler));
        t.sequence->AddComponent(IdOf(*t.clip));
        // The clip points to a track ID in the file package. Each layout gives its file track the
        // same number by the same sum, index + 2 for a picture and picture count + index + 2 for a
        // sound, so the reference resolves.
        t.clip->SetTrackID(trackID);
    };
    for (unsigned int i = 0; i < mx_pictures.size(); ++i) {
        linkTrack(mx_pictures[i], GetVideoEditRate(mx_videoStandard), i + 2);
    }
    for (unsigned int j = 0; j < mx_sounds.size(); ++j) {
        linkTrack(mx_sounds[j], GetAudioEditRate(mx_samplingRate), mx_pictureTracks + j + 2);
    }
    mx_bodyPartition->SetPreviousPartition(0);
    ApplyDataSize(0);
    return kMXFSuccess;
}

// Builds the file package's single track with its sequence and source clip. Needs the base
// Initialize first, which makes the file package. The descriptor stays owned by the layout; the
// base keeps a plain pointer to measure and code it.
void COpAtomBase::BuildFileSide(unsigned int trackCode, unsigned int trackID, unsigned int trackNumber,
                                MXFRATIONALTag editRate, CMXFHeaderBase* descriptor) {
    mx_fileTrack = std::make_unique<CTrack>();
    mx_fileSequence = std::make_unique<CSequence>(trackCode);
    mx_fileClip = std::make_unique<CSourceComponent>(trackCode);
    mx_descriptor = descriptor;

    mx_filePackage->AddTrack(IdOf(*mx_fileTrack));
    mx_fileTrack->SetTrackID(trackID);
    mx_fileTrack->SetTrackNumber(trackNumber);
    mx_fileTrack->SetEditRate(editRate);
    mx_fileTrack->SetSequence(IdOf(*mx_fileSequence));
    mx_fileSequence->AddComponent(IdOf(*mx_fileClip));
    mx_filePackage->SetDescriptor(IdOf(*descriptor));
}

// Closes a layout's Initialize. It must come after the index segments are added, because the byte
// counts set at the end include them.
void COpAtomBase::FinishInitialize(const MXFKEYTag& containerLabel, const MXFKEYTag& elementKey) {
    // A partition names only the streams it carries, and 0 means none: the index sits in the
    // header and footer, the essence in the body.
    for (CPartition* p : {mx_headerPartition.get(), mx_footerPartition.get()}) {
        p->SetIndexSID(kIndexSID);
        p->SetBodySID(0);
    }
    mx_bodyPartition->SetIndexSID(0);
    mx_bodyPartition->SetBodySID(kBodySID);
    for (CPartition* p : {mx_headerPartition.get(), mx_bodyPartition.get(), mx_footerPartition.get()}) {
        p->AddEssenceContainer(containerLabel);
        if (mx_spanned) p->SetOperationPattern(LABEL_OPATOM_SPANNED);
    }
    mx_preface->AddEssenceContainer(containerLabel);
    mx_elementKey = elementKey;
    // Repeated although the base Initialize did it: the label just added is part of the partition
    // pack, and the body partition's position is worked out from that pack's length.
    ApplyDataSize(0);
    UpdateByteCounts();
}

// The header area has the same size whatever it holds, so the essence starts at a fixed offset and
// the header can be rendered again once the final sizes are known.
unsigned int COpAtomBase::GetHeaderSize() { return kHeaderSize; }

long COpAtomBase::SetDuration(long long frames) { return SetMaterialDuration(frames); }

// The sequences cover the filler and the clip, the clips only this file's frames. With a filler of
// 100 and 50 frames, a picture sequence lasts 150 and its clip 50. The filler duration must be set
// beforehand.
long COpAtomBase::SetMaterialDuration(long long frames) {
    if (!mx_timecodeComponent) return kMXFSuccess;
    const long long total = frames + mx_fillerDuration;
    const long long timecode = CalcTimecodeDuration(mx_videoStandard, total);
    mx_timecodeSequence->SetDuration(timecode);
    mx_timecodeComponent->SetDuration(timecode);
    for (MaterialTrack& t : mx_pictures) {
        t.sequence->SetDuration(total);
        t.clip->SetDuration(frames);
    }
    for (MaterialTrack& t : mx_sounds) {
        // Sound tracks count in samples. The sequence takes the shot's running count up to its
        // end, the clip only the share that falls to this file, so filler and clip add up to the
        // sequence without a rounding gap.
        t.sequence->SetDuration(DurationToAudioSample(mx_videoStandard, total, mx_samplingRate));
        t.clip->SetDuration(SpanSamples(frames));
    }
    return kMXFSuccess;
}

// At the 1000/1001 rates a frame's sound count depends on where the frame falls in the shot: a
// file continuing a shot holds the shot's running count over its frames, so that the files of a
// shot joined hold its sound with every sample once.
long long COpAtomBase::SpanSamples(long long frames) const {
    // At 30000/1001 frames and 48 kHz a frame lasts 1601.6 samples. If the running count is
    // rounded down, it is 1601 after one frame and 3203 after two, so a one-frame file behind a
    // one-frame filler holds 1602 samples, where counting from zero would give 1601.
    return DurationToAudioSample(mx_videoStandard, mx_fillerDuration + frames, mx_samplingRate) -
           DurationToAudioSample(mx_videoStandard, mx_fillerDuration, mx_samplingRate);
}

// Takes frames for picture and sound alike. Sequence and clip durations are not recomputed here,
// so SetDuration has to follow for the new filler to count in them.
long COpAtomBase::SetFillerDuration(long long frames) {
    for (MaterialTrack& t : mx_pictures) t.filler->SetDuration(frames);
    for (MaterialTrack& t : mx_sounds) t.filler->SetDuration(frames);
    mx_fillerDuration = frames;
    return kMXFSuccess;
}

// The body partition pack and the element header end exactly at kHeaderSize, so the essence begins
// there and the footer follows it directly. Each partition must carry the footer's position, and
// the footer the body's as its previous one.
void COpAtomBase::ApplyDataSize(long long essenceBytes) {
    const long long bodyPosition = kHeaderSize - mx_bodyPartition->GetLength() - kElementHeaderSize;
    mx_bodyPartition->SetThisPartition(bodyPosition);
    mx_footerPartition->SetPreviousPartition(bodyPosition);
    const long long footer = essenceBytes + kHeaderSize;
    for (CPartition* p : {mx_headerPartition.get(), mx_bodyPartition.get(), mx_footerPartition.get()}) {
        p->SetFooterPartition(footer);
    }
    mx_footerPartition->SetThisPartition(footer);
    // BER long form: 0x87 announces seven length bytes, most significant first. A length of
    // 0x012345 gives 87 00 00 00 00 01 23 45. The fixed width means a new size moves nothing in
    // the header.
    mx_elementLength[0] = 0x87;
    for (int i = 0; i < 7; ++i) {
        mx_elementLength[1 + i] = static_cast<unsigned char>(static_cast<uint64_t>(essenceBytes) >> (8 * (6 - i)));
    }
}

// Changes only the positions and the element length held in memory; a header or footer rendered
// earlier has to be rendered again to show them.
long COpAtomBase::SetDataSize(long long essenceBytes) {
    if (mx_bodyPartition) ApplyDataSize(essenceBytes);
    return kMXFSuccess;
}

long COpAtomBase::SetStartTimecode(long long frames, bool dropFrame) {
    if (mx_timecodeComponent) mx_timecodeComponent->SetStartTimecode(frames, dropFrame);
    return kMXFSuccess;
}

// Takes hold only after Initialize. Before that it returns success and the date is not kept, as
// with the modified date, start timecode and identification.
long COpAtomBase::SetCreationDate(MXFTIMESTAMPTag date) {
    if (!mx_materialPackage) return kMXFSuccess;
    mx_materialPackage->SetPackageCreationDate(date);
    mx_filePackage->SetPackageCreationDate(date);
    return kMXFSuccess;
}

long COpAtomBase::SetModifiedDate(MXFTIMESTAMPTag date) {
    if (!mx_preface) return kMXFSuccess;
    mx_preface->SetLastModifiedDate(date);
    mx_identification->SetModifiedDate(date);
    mx_materialPackage->SetPackageModifiedDate(date);
    mx_filePackage->SetPackageModifiedDate(date);
    return kMXFSuccess;
}

long COpAtomBase::SetPackageName(const std::string& name) {
    // Unlike the date setters, this reports a call made before Initialize.
    if (!mx_materialPackage) return kMXFNotReady;
    return mx_materialPackage->SetPackageName(name);
}

// Works out the UMID of one of the clip's files from the material UMID alone. The source clips and
// the file packages both use it, so files rendered separately refer to each other correctly as
// long as they are given the same material UMID.
MXFUMIDTag COpAtomBase::DerivedUMID(bool picture, unsigned int index) const {
    MXFUMIDTag derived = mx_umid;
    // Keeps a picture and a sound file with the same index apart.
    derived.data[10] = picture ? 0x06 : 0x08;
    // Adds index + 1 to the low six bits, so that index 0 already differs from the material's own
    // value, and keeps the top two bits. 0x45 with index 2 becomes 0x48; 0xBF with index 0 wraps
    // to 0x80 without carrying into the next byte.
    const unsigned int low = (derived.data[23] + 1u + index) & 0x3F;
    derived.data[23] = static_cast<unsigned char>((derived.data[23] & 0xC0) | low);
    return derived;
}

// Stores the UMID before anything else, since DerivedUMID reads it. Each material clip then gets
// the UMID that the file holding its track gives itself.
long COpAtomBase::SetUMID(MXFUMIDTag umid) {
    mx_umid = umid;
    if (!mx_materialPackage) return kMXFSuccess;
    mx_materialPackage->SetPackageUID(umid);
    for (unsigned int i = 0; i < mx_pictures.size(); ++i) mx_pictures[i].clip->SetPackageID(DerivedUMID(true, i));
    for (unsigned int j = 0; j < mx_sounds.size(); ++j) mx_sounds[j].clip->SetPackageID(DerivedUMID(false, j));
    return kMXFSuccess;
}

// The essence container data finds its package by this UMID, so both sets must change together.
void COpAtomBase::SetFileUMID(MXFUMIDTag umid) {
    if (!mx_filePackage) return;
    mx_filePackage->SetPackageUID(umid);
    mx_essenceContainerData->SetFilePackageUMID(umid);
}

// Renames the material package only. The stored UMID, the source clips and the file package stay
// as they are, so references to the essence files still hold.
long COpAtomBase::ChangeMaterialUMID(MXFUMIDTag umid) {
    if (mx_materialPackage) mx_materialPackage->SetPackageUID(umid);
    return kMXFSuccess;
}

long COpAtomBase::SetIdentification(const std::string& company, const std::string& product,
                                    const std::string& version, const unsigned char* productUID) {
    if (!mx_identification) return kMXFSuccess;
    mx_identification->SetCompanyName(company);
    mx_identification->SetProductName(product);
    mx_identification->SetVersion(version);
    mx_identification->SetProductUID(productUID);
    return kMXFSuccess;
}

// Each group is built aside and moved in only when its Initialize succeeded, so a failure keeps
// the earlier group of that kind. The clip group comes first and stays replaced if the scene then
// fails. Metadata that is not set leaves its group untouched. Listing waits for RenderHeader.
long COpAtomBase::SetDMS(CDescriptiveMetadata& dms) {
    if (dms.IsSetStaticMetadata()) {
        auto clip = std::make_unique<CDMSClip>(mx_videoStandard);
        const long result = clip->Initialize();
        if (result != kMXFSuccess) return result;
        FillClipGroup(*clip, dms);
        mx_dmsClip = std::move(clip);
    }
    if (dms.IsSetEventMetadata()) {
        auto scene = std::make_unique<CDMSScene>(mx_videoStandard);
        const long result = scene->Initialize();
        if (result != kMXFSuccess) return result;
        FillSceneGroup(*scene, dms);
        mx_dmsScene = std::move(scene);
    }
    return kMXFSuccess;
}

void COpAtomBase::ListDescriptiveMetadata() {
    // Listed once: a later call, or a group replaced by SetDMS, must not list a second scheme or
    // a dangling track.
    auto list = [this](const MXFKEYTag& scheme, const MXFKEYTag& track, bool& schemeListed, bool& trackListed,
                       MXFKEYTag& listedTrack) {
        // The flag is raised only when the preface took the scheme, so a failed attempt is
        // repeated at the next render. The track flag works the same way.
        if (!schemeListed) schemeListed = mx_preface->AddDMScheme(scheme) == kMXFSuccess;
        if (!trackListed) {
            trackListed = mx_materialPackage->AddTrack(track) == kMXFSuccess;
        } else if (listedTrack != track) {
            // A group replaced by SetDMS brings a new track id, which takes the place of the old
            // one in the material package.
            mx_materialPackage->ReplaceTrack(listedTrack, track);
        }
        listedTrack = track;
    };
    MXFKEYTag track{};
    if (mx_dmsClip && mx_dmsClip->GetTrackID(track) == kMXFSuccess) {
        list(LABEL_DMSCHEME_CLIP, track, mx_clipSchemeListed, mx_clipTrackListed, mx_listedClipTrack);
    }
    if (mx_dmsScene && mx_dmsScene->GetTrackID(track) == kMXFSuccess) {
        list(LABEL_DMSCHEME_SCENE, track, mx_sceneSchemeListed, mx_sceneTrackListed, mx_listedSceneTrack);
    }
}

// Must count exactly the sets that MXFMemSetHeaderMetadata codes, fillers of spanned clips
// included. If the two drift apart, the header no longer ends where RenderHeader expects and is
// refused. The file side is counted separately by FileSideBytes.
unsigned int COpAtomBase::GetHeaderMetadataSize() {
    if (!mx_primer) return 0;
    unsigned int total = SumLengths({mx_primer.get(), mx_preface.get(), mx_identification.get(),
                                     mx_contentStorage.get(), mx_essenceContainerData.get(),
                                     mx_materialPackage.get(), mx_timecodeTrack.get(), mx_timecodeSequence.get(),
                                     mx_timecodeComponent.get()});
    for (const std::vector<MaterialTrack>* group : {&mx_pictures, &mx_sounds}) {
        for (const MaterialTrack& t : *group) {
            total += t.track->GetLength() + t.sequence->GetLength() + t.clip->GetLength() +
                     (mx_spanned ? t.filler->GetLength() : 0);
        }
    }
    if (mx_dmsClip) total += mx_dmsClip->GetLength();
    if (mx_dmsScene) total += mx_dmsScene->GetLength();
    return total;
}

// Codes the primer first, then the other sets, and returns the offset behind the last one, or 0 on
// failure. The buffer's size is not checked here, so the caller must have measured the sets first.
unsigned int COpAtomBase::MXFMemSetHeaderMetadata(unsigned char* buffer, unsigned int offset) {
    if (!buffer || !mx_primer) return 0;
    offset = CodeSets(buffer, offset,
                      {mx_primer.get(), mx_preface.get(), mx_identification.get(), mx_contentStorage.get(),
                       mx_essenceContainerData.get(), mx_materialPackage.get(), mx_timecodeTrack.get(),
                       mx_timecodeSequence.get(), mx_timecodeComponent.get()});
    for (const std::vector<MaterialTrack>* group : {&mx_pictures, &mx_sounds}) {
        for (const MaterialTrack& t : *group) {
            if (offset == 0) return 0;
            // The filler is coded ahead of the clip, the same order as in the sequence.
            offset = mx_spanned ? CodeSets(buffer, offset, {t.track.get(), t.sequence.get(), t.filler.get(), t.clip.get()})
                                : CodeSets(buffer, offset, {t.track.get(), t.sequence.get(), t.clip.get()});
        }
    }
    if (offset != 0 && mx_dmsClip) offset = mx_dmsClip->MemSetDMS(buffer, offset);
    if (offset != 0 && mx_dmsScene) offset = mx_dmsScene->MemSetDMS(buffer, offset);
    return offset;
}

unsigned int COpAtomBase::FileSideBytes() const {
    if (!mx_fileTrack || !mx_descriptor) return 0;
    return mx_filePackage->GetLength() + mx_fileTrack->GetLength() + mx_fileSequence->GetLength() +
           mx_fileClip->GetLength() + mx_descriptor->GetLength();
}

unsigned int COpAtomBase::IndexBytes() const {
    unsigned int total = 0;
    for (const auto& segment : mx_indexSegments) total += segment->GetLength();
    return total;
}

// Gives 0 both when the parts fill the header area exactly and when they overrun it, so the result
// does not show whether they fit; RenderHeader checks that itself. The sum is signed 64-bit so
// that an overrun cannot wrap into a large size.
unsigned int COpAtomBase::GetFillerSize() {
    if (!mx_headerPartition) return 0;
    const long long used = static_cast<long long>(mx_headerPartition->GetLength()) + GetHeaderMetadataSize() +
                           FileSideBytes() + IndexBytes() + mx_bodyPartition->GetLength() + kElementHeaderSize;
    return used >= kHeaderSize ? 0 : static_cast<unsigned int>(kHeaderSize - used);
}

// Run again before each header is coded, because names, listed tracks and descriptive groups can
// change the lengths of the sets.
void COpAtomBase::UpdateByteCounts() {
    mx_headerMetadataBytes = GetHeaderMetadataSize() + FileSideBytes();
    mx_indexBytes = IndexBytes();
    const unsigned int fill = GetFillerSize();
    mx_filler->SetSize(fill >= kMinFillItem ? fill : 0);
    mx_headerPartition->SetHeaderByteCount(mx_headerMetadataBytes);
    // The fill item follows the index segments in the header, so its bytes count as index bytes
    // there. With 160 index bytes and 5000 of fill the header states 5160. The footer has no fill
    // and states 160.
    mx_headerPartition->SetIndexByteCount(static_cast<long long>(mx_indexBytes) + fill);
    mx_footerPartition->SetIndexByteCount(mx_indexBytes);
}

// On success the caller owns a buffer of kHeaderSize bytes and releases it with free; on failure
// out is left untouched. The order is header partition, metadata, file side, index segments, fill,
// body partition, element header.
long COpAtomBase::RenderHeader(unsigned char** out) {
    if (!out) return kMXFInvalidArgument;
    if (!mx_headerPartition || !mx_descriptor) return kMXFNotReady;
    // Listing lengthens the preface and the material package, so it has to come before anything is
    // measured.
    ListDescriptiveMetadata();
    UpdateByteCounts();

    // Everything must fit the header area, and the room left must take a whole fill item.
    const unsigned long long parts = static_cast<unsigned long long>(mx_headerPartition->GetLength()) +
                                     mx_headerMetadataBytes + mx_indexBytes + mx_bodyPartition->GetLength() +
                                     kElementHeaderSize;
    if (parts > kHeaderSize) return kMXFAllocationFailed;
    const unsigned long long room = kHeaderSize - parts;
    // No room at all is fine and needs no filler; 20 bytes or more take a fill item. With 10 bytes
    // left neither works and the body partition would miss its stated position.
    if (room != 0 && room < kMinFillItem) return kMXFAllocationFailed;

    auto* buffer = static_cast<unsigned char*>(std::calloc(kHeaderSize, 1));
    if (!buffer) return kMXFAllocationFailed;
    // From here on an offset of 0 means that a step failed. It is carried through to the check at
    // the end, which frees the buffer in one place.
    unsigned int offset = CodePartition(*mx_headerPartition, buffer, 0);
    if (offset != 0) offset = MXFMemSetHeaderMetadata(buffer, offset);
    if (offset != 0) {
        offset = CodeSets(buffer, offset,
                          {mx_filePackage.get(), mx_fileTrack.get(), mx_fileSequence.get(), mx_fileClip.get(),
                           mx_descriptor});
    }
    for (const auto& segment : mx_indexSegments) {
        if (offset != 0) offset = segment->MemSet(buffer, offset);
    }
    // The fill pushes the body partition back to the position that ApplyDataSize wrote into the
    // partition packs.
    if (offset != 0 && room != 0) offset = mx_filler->MemSet(buffer, offset);
    if (offset != 0) offset = CodePartition(*mx_bodyPartition, buffer, offset);
    // Exactly the 24 bytes of the element header must be left. This also catches a set that coded
    // a different number of bytes than its length stated.
    if (offset == 0 || offset + kElementHeaderSize != kHeaderSize) {
        std::free(buffer);
        return kMXFAllocationFailed;
    }
    std::memcpy(buffer + offset, mx_elementKey.data, sizeof mx_elementKey.data);
    // The 8-byte length follows the 16-byte key and ends the header area; the essence is its
    // value.
    std::memcpy(buffer + offset + 16, mx_elementLength, sizeof mx_elementLength);
    *out = buffer;
    return kMXFSuccess;
}

unsigned int COpAtomBase::FooterSize() const {
    if (!mx_footerPartition) return 0;
    return mx_footerPartition->GetLength() + IndexBytes();
}

// The footer repeats the header's index segments behind its own partition pack. The caller owns
// the buffer and releases it with free. Before Initialize the size is 0 and the call fails.
long COpAtomBase::RenderFooter(unsigned char** out) {
    if (!out) return kMXFInvalidArgument;
    const unsigned int size = FooterSize();
    if (size == 0) return kMXFFormatError;
    // Set here as well as in UpdateByteCounts, so the footer does not depend on a header having
    // been rendered before it.
    mx_footerPartition->SetIndexByteCount(IndexBytes());
    auto* buffer = static_cast<unsigned char*>(std::malloc(size));
    if (!buffer) return kMXFAllocationFailed;
    unsigned int offset = CodePartition(*mx_footerPartition, buffer, 0);
    for (const auto& segment : mx_indexSegments) {
        if (offset != 0) offset = segment->MemSet(buffer, offset);
    }
    // The buffer is not zeroed, so it is handed out only if the coded bytes fill it exactly. A
    // failed step, with offset 0, ends here too.
    if (offset != size) {
        std::free(buffer);
        return kMXFAllocationFailed;
    }
    *out = buffer;
    return kMXFSuccess;
}

// The duration is in edit units of the file track: frames for the picture layouts, samples for
// sound.
void COpAtomBase::SetFileDuration(long long duration) {
    if (!mx_fileSequence) return;
    mx_fileSequence->SetDuration(duration);
    mx_fileClip->SetDuration(duration);
}

// ---- COpAtomPictureAVCI ----

COpAtomPictureAVCI::COpAtomPictureAVCI(unsigned int videoStandard, unsigned int compressionType,
                                       unsigned int clipTracks, unsigned int pictureIndex, unsigned int samplingRate,
                                       bool spanned)
    : COpAtomBase(videoStandard, clipTracks, samplingRate, spanned),
      mx_compressionType(compressionType),
      mx_pictureIndex(pictureIndex) {}

COpAtomPictureAVCI::~COpAtomPictureAVCI() = default;

long COpAtomPictureAVCI::Initialize() {
    const long result = COpAtomBase::Initialize();
    if (result != kMXFSuccess) return result;
    mx_mpegDescriptor = std::make_unique<CMPEGEssenceDescriptor>(mx_videoStandard, mx_compressionType);
    const unsigned int trackID = mx_pictureIndex + 2;
    const MXFRATIONALTag rate = GetVideoEditRate(mx_videoStandard);
    // The file track takes its number from the element key, which ties it to the essence element
    // that RenderHeader writes with the same key.
    BuildFileSide(kFirstPictureCode + 0x100 * mx_pictureIndex, trackID, TrackNumberOf(KEY_MPEG_ESSENCE_CLIP), rate,
                  mx_mpegDescriptor.get());

    const unsigned int frameSize = GetFrameDataSize(mx_videoStandard, mx_compressionType);
    // A segment states one byte count for all its frames, and the first frame is longer by
    // kAVCIHeaderSize, so it gets a segment of its own. Frame n from 1 on therefore starts at
    // kAVCIHeaderSize + n * frameSize.
    for (int i = 0; i < 2; ++i) {
        auto segment = std::make_unique<CIndexCommon>(1, 0, 0, false);
        segment->SetEditRate(rate);
        segment->SetStartPosition(i);
        segment->SetEditUnitByteCount(i == 0 ? frameSize + kAVCIHeaderSize : frameSize);
        if (i == 0) segment->SetDuration(1);
        mx_indexSegments.push_back(std::move(segment));
    }
    mx_mpegDescriptor->SetEssenceContainer(LABEL_AVCI_CLIP);
    mx_mpegDescriptor->SetLinkedTrackID(trackID);
    FinishInitialize(LABEL_AVCI_CLIP, KEY_MPEG_ESSENCE_CLIP);
    return kMXFSuccess;
}

long COpAtomPictureAVCI::SetDuration(long long frames) {
    COpAtomBase::SetDuration(frames);
    if (!mx_mpegDescriptor) return kMXFSuccess;
    SetFileDuration(frames);
    mx_mpegDescriptor->SetDuration(frames);
    // The first segment already covers one frame: 100 frames leave 99 for this one. The test keeps
    // an empty clip from giving a duration of -1. Initialize must have added both segments in this
    // order.
    mx_indexSegments[1]->SetDuration(frames > 0 ? frames - 1 : 0);
    return kMXFSuccess;
}

// The base call must come first, because it stores the UMID from which the file's own is derived.
long COpAtomPictureAVCI::SetUMID(MXFUMIDTag umid) {
    COpAtomBase::SetUMID(umid);
    SetFileUMID(DerivedUMID(true, mx_pictureIndex));
    return kMXFSuccess;
}

long COpAtomPictureAVCI::GetHeaderData(unsigned char** out) { return RenderHeader(out); }
long COpAtomPictureAVCI::GetFooterData(unsigned char** out) { return RenderFooter(out); }
unsigned int COpAtomPictureAVCI::GetFooterSize() { return FooterSize(); }

// ---- COpAtomPictureCDCI ----

COpAtomPictureCDCI::COpAtomPictureCDCI(unsigned int videoStandard, unsigned int compressionType,
                                       unsigned int clipTracks, unsigned int pictureIndex, unsigned int samplingRate,
                                       bool spanned, bool consumer, unsigned int outOffset)
    : COpAtomBase(videoStandard, clipTracks, samplingRate, spanned),
      mx_compressionType(compressionType),
      mx_pictureIndex(pictureIndex),
      mx_consumer(consumer),
      mx_outOffset(outOffset) {}

COpAtomPictureCDCI::~COpAtomPictureCDCI() = default;

long COpAtomPictureCDCI::Initialize() {
    MXFKEYTag label{};
    // Checked before the base is set up, so a type that is not DV or has no container label fails
    // without touching sets built earlier.
    if (!IsDV(mx_compressionType) ||
        !GetEssenceContainerLabel(mx_videoStandard, mx_compressionType, mx_consumer, false, label)) {
        return -1;
    }
    const long result = COpAtomBase::Initialize();
    if (result != kMXFSuccess) return result;
    mx_cdciDescriptor = std::make_unique<CCDCIEssenceDescriptor>(mx_videoStandard, mx_compressionType, mx_consumer);
    // The flag lives in the layout too, so SetWide works before Initialize and survives a repeated
    // one.
    mx_cdciDescriptor->SetWide(mx_wide);
    const unsigned int trackID = mx_pictureIndex + 2;
    const MXFRATIONALTag rate = GetVideoEditRate(mx_videoStandard);
    BuildFileSide(kFirstPictureCode + 0x100 * mx_pictureIndex, trackID, TrackNumberOf(KEY_DV_ESSENCE_CLIP), rate,
                  mx_cdciDescriptor.get());

    auto segment = std::make_unique<CIndexCommon>(1, 0, 0, false);
    segment->SetEditRate(rate);
    segment->SetStartPosition(0);
    // DV frames all have one size, so a single segment serves the whole clip. Its duration stays
    // 0, which with a constant byte count covers the container whatever its length; SetDuration
    // leaves it alone.
    segment->SetDuration(0);
    segment->SetEditUnitByteCount(GetFrameDataSize(mx_videoStandard, mx_compressionType));
    mx_indexSegments.push_back(std::move(segment));
    mx_cdciDescriptor->SetEssenceContainer(label);
    mx_cdciDescriptor->SetLinkedTrackID(trackID);
    FinishInitialize(label, KEY_DV_ESSENCE_CLIP);
    return kMXFSuccess;
}

long COpAtomPictureCDCI::SetDuration(long long frames) {
    // The material side is shorter than the file by mx_outOffset, while the file side counts the
    // frames in full. With 100 frames and an offset of 5, the clip plays 95 and the file track
    // lasts 100.
    COpAtomBase::SetDuration(frames - mx_outOffset);
    if (!mx_cdciDescriptor) return kMXFSuccess;
    SetFileDuration(frames);
    mx_cdciDescriptor->SetDuration(frames);
    return kMXFSuccess;
}

long COpAtomPictureCDCI::SetUMID(MXFUMIDTag umid) {
    COpAtomBase::SetUMID(umid);
    SetFileUMID(DerivedUMID(true, mx_pictureIndex));
    return kMXFSuccess;
}

long COpAtomPictureCDCI::SetWide(bool wide) {
    mx_wide = wide;
    if (mx_cdciDescriptor) mx_cdciDescriptor->SetWide(wide);
    return kMXFSuccess;
}

long COpAtomPictureCDCI::GetHeaderData(unsigned char** out) { return RenderHeader(out); }
long COpAtomPictureCDCI::GetFooterData(unsigned char** out) { return RenderFooter(out); }
unsigned int COpAtomPictureCDCI::GetFooterSize() { return FooterSize(); }

// ---- COpAtomSound ----

COpAtomSound::COpAtomSound(unsigned int videoStandard, unsigned int clipTracks, unsigned int channelIndex,
                           unsigned int bitsPerSample, unsigned int samplingRate, bool spanned)
    : COpAtomBase(videoStandard, clipTracks, samplingRate, spanned),
      mx_channelIndex(channelIndex),
      mx_bitsPerSample(bitsPerSample == 24 ? 24 : 16) {}

COpAtomSound::~COpAtomSound() = default;

long COpAtomSound::Initialize() {
    const long result = COpAtomBase::Initialize();
    if (result != kMXFSuccess) return result;
    mx_aesDescriptor = std::make_unique<CAESEssenceDescriptor>();
    // Sound tracks are numbered behind the pictures: with one picture track, channel 0 gets track
    // ID 3, the ID its material clip refers to.
    const unsigned int trackID = mx_pictureTracks + mx_channelIndex + 2;
    const MXFRATIONALTag rate = GetAudioEditRate(mx_samplingRate);
    BuildFileSide(kFirstSoundCode + mx_channelIndex, trackID, TrackNumberOf(KEY_AES_ESSENCE_CLIP), rate,
                  mx_aesDescriptor.get());

    auto segment = std::make_unique<CIndexCommon>(0, 1, 0, false);
    segment->SetEditRate(rate);
    // The edit unit is one sample of the file's single channel, so it takes 2 bytes at 16 bits and
    // 3 at 24. The constructor admits only these two depths.
    segment->SetEditUnitByteCount(mx_bitsPerSample / 8);
    mx_indexSegments.push_back(std::move(segment));
    mx_aesDescriptor->SetEssenceContainer(LABEL_AES_CLIP);
    mx_aesDescriptor->SetLinkedTrackID(trackID);
    mx_aesDescriptor->SetQuantizationBits(mx_bitsPerSample);
    mx_aesDescriptor->SetSampleRate(rate);
    mx_aesDescriptor->SetAudioSamplingRate(rate);
    FinishInitialize(LABEL_AES_CLIP, KEY_AES_ESSENCE_CLIP);
    return kMXFSuccess;
}

long COpAtomSound::SetDuration(long long frames) {
    COpAtomBase::SetDuration(frames);
    if (!mx_aesDescriptor) return kMXFSuccess;
    // Uses the same count as the material clips, so the file track and the clip referring to it
    // agree to the sample. For a spanned clip the filler duration must be set before this call.
    const long long samples = SpanSamples(frames);
    SetFileDuration(samples);
    mx_aesDescriptor->SetDuration(samples);
    return kMXFSuccess;
}

long COpAtomSound::SetUMID(MXFUMIDTag umid) {
    COpAtomBase::SetUMID(umid);
    // Passing false selects the sound form of the UMID, the one the base gave to the material clip
    // of this channel.
    SetFileUMID(DerivedUMID(false, mx_channelIndex));
    return kMXFSuccess;
}

long COpAtomSound::GetHeaderData(unsigned char** out) { return RenderHeader(out); }
long COpAtomSound::GetFooterData(unsigned char** out) { return RenderFooter(out); }
unsigned int COpAtomSound::GetFooterSize() { return FooterSize(); }
