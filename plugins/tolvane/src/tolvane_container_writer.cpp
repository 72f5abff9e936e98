/*
 * Turns the first clip of an AAF clip list into an MXF export, fed by the host one sample at a
 * time. The clip list and the output path must both be given before BeginWrite succeeds, and
 * BeginClip then hands this same object back as the sample consumer. The first Setup reads the
 * clip's AAF metadata into the export writer's track list, and a picture track's Setup readies the
 * encoder and starts the writing. ConsumeSample queues encoded pictures and copied sound for the
 * current frame, and NotifyFrameIsComplete writes that frame and ends the file after the last one.
 * The frame counter, the track list and the stored set-up failure tie these calls together.
 */
#include "tolvane_container_writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "aaf/AAF.h"
#include "frame/ids_tolvane.h"
#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "frame/utf16_constants.h"
#include "mxf_export_writer.h"

namespace Vesk::Impl {

namespace {

// Returned when something that may be given or opened once is given again: the clip list, the
// path, or a clip that is still open. The cast sets the sign bit, so a test for a result below
// zero sees a failure.
constexpr int32_t kAlreadyGiven = static_cast<int32_t>(0xA0000066u);
// BeginWrite's answer while the clip list or the path is still missing; negative like the code
// above.
constexpr int32_t kNothingToWrite = static_cast<int32_t>(0xA0000068u);

const lornUTF16LiteralToUTF16 WRITER_NAME(CFSTR("Tolvane"));
const lornUTF16LiteralToUTF16 WRITER_DESC(CFSTR("Orvane Tolvane Bundle"));

// The interface `iid` of `from`; a refused query is thrown as its result.
template <class To, class From>
LornPtr<To> As(From* from, const lornUID& iid) {
    // The result is thrown as an int, which Setup catches and keeps as its failure code. A query
    // that succeeds but hands out no pointer is treated as a failure too, so callers may use the
    // holder without testing it.
    LornPtr<To> to;
    lorncheck(from->QueryInterface(iid, to.OutArg()));
    if (!to) throw static_cast<int>(LORN_E_UNEXPECTED);
    return to;
}

// The interface `iid` of `from`, or an empty holder.
template <class To, class From>
LornPtr<To> TryAs(From* from, const lornUID& iid) {
    LornPtr<To> to;
    // The holder is emptied on refusal, so a caller can test it alone to learn whether the object
    // has this interface. Use this where the type decides a branch, and As where the type is
    // required.
    if (from->QueryInterface(iid, to.OutArg()) < 0) to.Reset();
    return to;
}

LornPtr<IEnumAAFMobs> MobsOfKind(IAAFFile* file, aafMobKind_t kind) {
    LornPtr<IAAFHeader> header;
    lorncheck(file->GetHeader(&header));
    // The search tag tells the AAF toolkit which member of the criterion's tags to read, so the
    // two fields must be changed together.
    aafSearchCrit_t criterion{};
    criterion.searchTag = kAAFByMobKind;
    criterion.tags.mobKind = kind;
    LornPtr<IEnumAAFMobs> mobs;
    lorncheck(header->GetMobs(&criterion, &mobs));
    return mobs;
}

LornPtr<IAAFMob> FirstOfKind(IAAFFile* file, aafMobKind_t kind) {
    LornPtr<IAAFMob> mob;
    // A file with no mob of this kind ends in a throw, either from the failed NextOne or from the
    // null test below, so the caller never gets an empty holder.
    lorncheck(MobsOfKind(file, kind)->NextOne(&mob));
    if (!mob) throw static_cast<int>(LORN_E_UNEXPECTED);
    return mob;
}

enum class SlotKind { Picture, Sound, Timecode, Other };

SlotKind KindOf(IAAFMobSlot* slot) {
    // The data definition is asked about each kind in turn. The timecode question needs the second
    // version of the interface, so it is requested only once picture and sound are ruled out; a
    // definition that lacks it then throws instead of counting as Other.
    LornPtr<IAAFDataDef> definition;
    lorncheck(slot->GetDataDef(&definition));
    aafBoolean_t is = kAAFFalse;
    lorncheck(definition->IsPictureKind(&is));
    if (is) return SlotKind::Picture;
    lorncheck(definition->IsSoundKind(&is));
    if (is) return SlotKind::Sound;
    lorncheck(As<IAAFDataDef2>(definition.get(), IID_IAAFDataDef2)->IsTimecodeKind(&is));
    return is ? SlotKind::Timecode : SlotKind::Other;
}

// The slot's segment, or the first component of a segment that is a sequence (how the host's
// clips and the container's own master clips hold a slot's one clip).
LornPtr<IAAFComponent> OnlyComponentOf(IAAFMobSlot* slot) {
    LornPtr<IAAFSegment> segment;
    lorncheck(slot->GetSegment(&segment));
    // Both forms have to be accepted here, because the segment may hold the clip directly or
    // wrapped in a sequence. Only the component at index 0 is looked at; later components of a
    // sequence are ignored.
    if (const auto sequence = TryAs<IAAFSequence>(segment.get(), IID_IAAFSequence)) {
        LornPtr<IAAFComponent> first;
        lorncheck(sequence->GetComponentAt(0, &first));
        if (!first) throw static_cast<int>(LORN_E_UNEXPECTED);
        return first;
    }
    return As<IAAFComponent>(segment.get(), IID_IAAFComponent);
}

// The start position and length of a slot that holds a source clip.
void SourceClipOf(IAAFMobSlot* slot, aafPosition_t* start, aafLength_t* length) {
    // The component must be a source clip: anything else in the slot makes the query throw, which
    // fails the whole set-up. The start comes from the clip's source reference, while the length
    // belongs to the component itself.
    const LornPtr<IAAFComponent> component = OnlyComponentOf(slot);
    aafSourceRef_t reference{};
    lorncheck(As<IAAFSourceClip>(component.get(), IID_IAAFSourceClip)->GetSourceReference(&reference));
    lorncheck(component->GetLength(length));
    // A length the records cannot count is bad input, not a huge allocation.
    if (*length < 0) throw static_cast<int>(LORN_E_UNEXPECTED);
    *start = reference.startTime;
}

aafTimecode_t TimecodeOf(IAAFComponent* component) {
    aafTimecode_t timecode{};
    lorncheck(As<IAAFTimecode>(component, IID_IAAFTimecode)->GetTimecode(&timecode));
    return timecode;
}

// What the descriptor pass collects for the picture records. `found` separates a descriptor that
// was read from the zero defaults, and without it the set-up is refused.
struct PictureValues {
    bool found = false;
    bool progressive = false;
    aafUInt32 storedHeight = 0, storedWidth = 0, displayHeight = 0, displayWidth = 0;
    aafRational_t aspect{0, 1};
};

// What the descriptor pass collects for the sound records. Nothing insists on `found` here, so a
// clip with sound slots but no sound descriptor gets records with zero channels and a zero rate.
struct SoundValues {
    bool found = false;
    aafUInt32 channels = 0;
    uint64_t samplingRate = 0;
};

// Picture values of a descriptor that is a digital image descriptor, sound values of a sound
// descriptor (when asked for); false when it is neither.
bool ReadDescriptor(IAAFFileDescriptor* descriptor, PictureValues& picture, SoundValues& sound, bool wantPicture,
                    bool wantSound) {
    if (auto image = TryAs<IAAFDigitalImageDescriptor>(descriptor, IID_IAAFDigitalImageDescriptor)) {
        // An image descriptor that is not wanted still counts as recognised, and the values
        // gathered so far stay untouched.
        if (!wantPicture) return true;
        aafInt32 x = 0, y = 0;
        aafFrameLayout_t layout = kAAFFullFrame;
        lorncheck(image->GetStoredView(&picture.storedHeight, &picture.storedWidth));
        lorncheck(image->GetDisplayView(&picture.displayHeight, &picture.displayWidth, &x, &y));
        lorncheck(image->GetImageAspectRatio(&picture.aspect));
        lorncheck(image->GetFrameLayout(&layout));
        // The flag is sticky: once one descriptor has the full-frame layout, a later one with
        // another layout does not clear it, although the sizes and the aspect ratio are
        // overwritten.
        picture.progressive = picture.progressive || layout == kAAFFullFrame;
        picture.found = true;
        return true;
    }
    if (auto audio = TryAs<IAAFSoundDescriptor>(descriptor, IID_IAAFSoundDescriptor)) {
        if (!wantSound) return true;
        aafRational_t rate{0, 1};
        lorncheck(audio->GetChannelCount(&sound.channels));
        lorncheck(audio->GetAudioSamplingRate(&rate));
        // Integer division drops any fraction, so 48000/1 gives 48000. A zero denominator gives 0
        // instead of dividing by zero.
        sound.samplingRate = rate.denominator != 0 ? static_cast<uint64_t>(rate.numerator / rate.denominator) : 0;
        sound.found = true;
        return true;
    }
    return false;
}

TrackInfo* PictureRecord(const aafRational_t& rate, uint64_t count, aafPosition_t start, uint16_t timecodeRate,
                         const PictureValues& picture) {
    // The record stays in a unique_ptr while its frame entries are allocated, so an exception on
    // the way frees it. The caller owns the raw pointer that is returned.
    auto track = std::make_unique<TrackInfo>();
    track->TrackType = TrackInfo::kPicture;
    track->AudioTrackNumber = 0;
    TrackVideoFormat& video = track->VideoFormat;
    video.Compression = 0;
    video.EditRateNumerator = static_cast<uint64_t>(rate.numerator);
    video.EditRateDenominator = static_cast<uint64_t>(rate.denominator);
    video.SampleCount = count;
    video.StoredWidth = picture.storedWidth;
    video.StoredHeight = picture.storedHeight;
    video.DisplayWidth = picture.displayWidth;
    video.DisplayHeight = picture.displayHeight;
    video.AspectRatioNumerator = static_cast<uint32_t>(picture.aspect.numerator);
    video.AspectRatioDenominator = static_cast<uint32_t>(picture.aspect.denominator);
    // Only the low 16 bits of the start position are kept, so a start of 65536 is stored as 0.
    video.Origin = static_cast<int16_t>(start & 0xFFFF);
    video.FrameRateCode = timecodeRate;
    track->FrameMaps.CreateFrameGroup(0, 0, count);
    // One entry is allocated per picture, numbered from 0: a count of 250 gives samples 0 to 249.
    // Memory therefore grows with the length of the clip.
    for (uint64_t i = 0; i < count; ++i) {
        auto frame = std::make_unique<FRAMEINFO>();
        frame->Sample = i;
        frame->Size = 0xFFFFFFFFu;
        track->FrameMaps.Push_Back(0, std::move(frame));
    }
    return track.release();
}

TrackInfo* SoundRecord(uint32_t number, uint64_t count, aafPosition_t start, uint64_t units,
                       const SoundValues& sound) {
    // Ownership works as in PictureRecord. `count` is the slot's own length, while `units` is the
    // number of pictures and sets how many map entries are made.
    auto track = std::make_unique<TrackInfo>();
    track->TrackType = TrackInfo::kSound;
    track->AudioTrackNumber = number;
    TrackAudioFormat& audio = track->AudioFormat;
    audio = TrackAudioFormat{};
    audio.AudioFormatTag = 0;
    audio.Channels = sound.channels;
    audio.SamplingRate = sound.samplingRate;
    audio.AudioSampleCount = count;
    audio.SamplesBeforeOrigin = static_cast<uint64_t>(start);
    // There is one entry per picture, not per audio sample: with 100 pictures the map gets 100
    // entries, whatever the length of the sound.
    for (uint64_t i = 0; i < units; ++i) track->SampleMap.push_back(std::make_unique<SAMPLEINFO>());
    return track.release();
}

// The drop-frame flag of a clip without timecode: only rates of 1001 whose rounded base counts
// in thirties can be drop-frame; the kit refuses the flag at 24, 25 and 50.
bool DropFrameWithoutTimecode(const TrackVideoFormat& video) {
    if (video.EditRateDenominator != 1001) return false;
    // Adding 500 before the division rounds to the nearest whole rate. 30000/1001 gives 30500 /
    // 1001 = 30 and 60000/1001 gives 60, both multiples of 30, so the flag is set; 24000/1001
    // gives 24 and the flag stays off.
    const uint64_t rounded = (video.EditRateNumerator + 500) / 1001;
    return rounded != 0 && rounded % 30 == 0;
}

}  // namespace

LornPtr<IAAFMob> firstMasterMob(IAAFFile* file) { return FirstOfKind(file, kAAFMasterMob); }
LornPtr<IAAFMob> firstSourceMob(IAAFFile* file) { return FirstOfKind(file, kAAFFileMob); }

TolvaneContainerWriter::TolvaneContainerWriter(ILornUnknown* outer) : CLornUnknown(outer) {}

// The explicit resets fix the order of teardown: export writer, encoder, clip list, factory. Left
// to the language, the members would go in reverse order of declaration, which destroys the
// encoder before the writer.
TolvaneContainerWriter::~TolvaneContainerWriter() {
    m_pWriter.reset();
    // An encoder that was set up is ended once before it is destroyed.
    if (m_Encoder.IsInitialized()) m_Encoder.Terminate();
    m_pClips.Reset();
    m_ComponentFactory.Reset();
}

int32_t TolvaneContainerWriter::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<TolvaneContainerWriter>(host, outer, iid, out);
}

int32_t TolvaneContainerWriter::InitializeInstance(ILornUnknown* host) {
    if (host == nullptr) return LORN_E_POINTER;
    m_ComponentFactory.Reset();
    // The factory reference is kept for the life of the component. Success codes other than
    // LORN_OK are folded into LORN_OK.
    const int32_t result = host->QueryInterface(IID_ILornComponentFactory, m_ComponentFactory.OutArg());
    return result < 0 ? result : LORN_OK;
}

int32_t TolvaneContainerWriter::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    void* self = nullptr;
    if (IsEqualUID(iid, IID_IMediaWriter) || IsEqualUID(iid, IID_IMediaContainerWriter)) {
        // Each interface is a separate base class with its own address inside the object, so the
        // pointer must be cast to the matching base before it becomes a void pointer. Returning
        // plain `this` would hand out the wrong method table.
        self = static_cast<IMediaContainerWriter*>(this);
    } else if (IsEqualUID(iid, IID_ISampleConsumer) || IsEqualUID(iid, IID_ISampleConsumer2)) {
        self = static_cast<ISampleConsumer2*>(this);
    } else if (IsEqualUID(iid, IID_IUncompressedImageConsumer)) {
        self = static_cast<IUncompressedImageConsumer*>(this);
    } else if (IsEqualUID(iid, IID_ILornParametersXML)) {
        self = static_cast<ILornParametersXML*>(this);
    } else if (IsEqualUID(iid, IID_IParametersHandler)) {
        self = static_cast<IParametersHandler*>(this);
    } else {
        return CLornUnknown::InternalQueryInterface(iid, out);
    }
    *out = self;
    // The reference is counted before the host settings are read, so the failure path below can
    // undo it with exactly one Release.
    AddRef();
    if (IsEqualUID(iid, IID_ILornParametersXML)) {
        // The documents offered depend on the project: its settings are read on every query.
        if (const int32_t result = ReadHostSettings(); result < 0) {
            // A failed query hands out nothing.
            *out = nullptr;
            Release();
            return result;
        }
    }
    return LORN_OK;
}

int32_t TolvaneContainerWriter::AddAAFClips(IAAFClips* clips) {
    if (clips == nullptr) return LORN_E_POINTER;
    return Guarded([&]() -> int32_t {
        // An empty list is refused before anything is stored, so the host can still give a filled
        // one afterwards. Once a list is kept, it cannot be replaced.
        if (clips->Count() == 0) return LORN_E_INVALIDARG;
        if (m_pClips) return kAlreadyGiven;
        m_pClips = clips;
        return LORN_OK;
    });
}

int32_t TolvaneContainerWriter::SetContainerPath(ILornString* path) {
    // A null path and an empty one get the same error. Emptiness also marks "not yet given" in the
    // member, so storing an empty path would break the test for a second call.
    if (path == nullptr || path->IsEmpty() != 0) return LORN_E_POINTER;
    return Guarded([&]() -> int32_t {
        if (!m_ContainerPath.IsEmpty()) return kAlreadyGiven;
        m_ContainerPath = VeskString(kLornWideChar, path);
        return LORN_OK;
    });
}

int32_t TolvaneContainerWriter::BeginWrite() {
    return Guarded([&]() -> int32_t {
        // This only checks that the inputs are there. No file or export writer is made here; that
        // waits for the first Setup.
        if (!m_pClips || m_pClips->Count() == 0 || m_ContainerPath.IsEmpty()) return kNothingToWrite;
        return LORN_OK;
    });
}

int32_t TolvaneContainerWriter::BeginClip(uint32_t index, ISampleConsumer** out) {
    return Guarded([&]() -> int32_t {
        if (!m_pClips || index >= m_pClips->Count()) return LORN_E_INVALIDARG;
        if (out == nullptr) return LORN_E_POINTER;
        if (m_bClipOpen) return kAlreadyGiven;
        // Only the first clip of the list is exported; the index selects nothing else.
        lorncheck(QueryInterface(IID_ISampleConsumer, reinterpret_cast<void**>(out)));
        m_bClipOpen = true;
        return LORN_OK;
    });
}

int32_t TolvaneContainerWriter::FinishWrite() {
    // This only lets another BeginClip through. The footer has been written by then if
    // NotifyFrameIsComplete counted the last picture; nothing is flushed or closed here.
    m_bClipOpen = false;
    return LORN_OK;
}

int32_t TolvaneContainerWriter::CancelWrite() {
    // Cancelling does the same as finishing: it clears the open flag and leaves the export writer
    // and its output as they are.
    m_bClipOpen = false;
    return LORN_OK;
}

int32_t TolvaneContainerWriter::GetContainerCapabilities(uint64_t* out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = 0;
    return LORN_OK;
}

namespace {

int32_t NewName(const lornUTF16LiteralToUTF16& text, ILornString** out) {
    if (out == nullptr) return LORN_E_INVALIDARG;
    return Guarded([&]() -> int32_t {
        VeskString made(static_cast<const uint16_t*>(text));
        ILornString* string = made.InArg();
        if (string == nullptr) return LORN_E_OUTOFMEMORY;
        // The caller gets a reference of its own, because `made` is destroyed when the lambda
        // returns.
        string->AddRef();
        *out = string;
        return LORN_OK;
    });
}

}  // namespace

int32_t TolvaneContainerWriter::GetWriterShortName(ILornString** out) { return NewName(WRITER_NAME, out); }
int32_t TolvaneContainerWriter::GetWriterDescription(ILornString** out) { return NewName(WRITER_DESC, out); }

int32_t TolvaneContainerWriter::GetImageFormat(IUncompressedImageProvider::_PixelFormat* pixelFormat,
                                               IUncompressedImageProvider::_ChromaSubSampling* chroma,
                                               IUncompressedImageProvider::_ComponentType* componentType,
                                               IUncompressedImageProvider::_ComponentRangeType* range,
                                               IUncompressedImageProvider::_ColorSpace* colorSpace,
                                               IUncompressedImageProvider::_TemporalFieldOrder* fieldOrder,
                                               IUncompressedImageProvider::_FrameBufferLayout* layout,
                                               IUncompressedImageProvider::_BufferLineOrientation* orientation) {
    using P = IUncompressedImageProvider;
    // Exactly 1 selects 4:2:2 YCbCr; any other value selects 4:4:4 RGB. Pixel format, subsampling
    // and colour space all follow this one flag and have to stay in step.
    const bool ycbcr = m_bYCbCr422 == 1;
    if (pixelFormat) *pixelFormat = ycbcr ? P::kPixelFormat_YCbCr : P::kPixelFormat_RGB;
    if (chroma) *chroma = ycbcr ? P::kChromaSubSampling_422 : P::kChromaSubSampling_444;
    if (colorSpace) *colorSpace = ycbcr ? P::kColorSpace_8 : P::kColorSpace_2;
    if (componentType) *componentType = P::kComponentType_UInt16;
    if (range) *range = P::kComponentRange_Full;
    if (layout) *layout = P::kFrameBufferLayout_Frame;
    if (orientation) *orientation = P::kLineOrientation_TopDown;
    // Only an explicit 0 means interlaced. The member starts at -1, so a project whose scan has
    // not been read is reported as progressive.
    if (fieldOrder) *fieldOrder = m_HostIsProgressive == 0 ? P::kFieldOrder_Interlaced : P::kFieldOrder_Progressive;
    return LORN_OK;
}

void TolvaneContainerWriter::InitializeTrelkitWrite() {
    // Whichever track is set up first fills the writer; later calls find it and return.
    if (m_pWriter) return;
    // The member is set before the clip is read, so a throw further down leaves a partly filled
    // writer behind. Setup stores that failure and refuses to go on, which keeps such a writer
    // from being started.
    m_pWriter = std::make_unique<CScMXFFileTrelkitWrite>(VeskString(m_ContainerPath));
    if (!m_pClips) throw static_cast<int>(LORN_E_POINTER);
    LornPtr<IAAFFile> file;
    lorncheck(m_pClips->GetMetadata(0, &file));
    if (!file) throw static_cast<int>(LORN_E_UNEXPECTED);

    const LornPtr<IAAFMob> master = firstMasterMob(file.get());
    // The source ID and the first descriptor come from the first file source mob only, while the
    // passes further down visit every file source mob.
    const LornPtr<IAAFMob> source = firstSourceMob(file.get());
    aafMobID_t id{};
    lorncheck(master->GetMobID(&id));
    m_pWriter->SetMasterMobID(id);
    lorncheck(source->GetMobID(&id));
    m_pWriter->SetSourceMobID(id);

    // Descriptor pass.
    PictureValues picture;
    SoundValues sound;
    LornPtr<IAAFEssenceDescriptor> descriptor;
    lorncheck(As<IAAFSourceMob>(source.get(), IID_IAAFSourceMob)->GetEssenceDescriptor(&descriptor));
    if (const auto multiple = TryAs<IAAFMultipleDescriptor>(descriptor.get(), IID_IAAFMultipleDescriptor)) {
        // The first picture and the first sound descriptor count; later ones are ignored.
        aafUInt32 count = 0;
        lorncheck(multiple->CountFileDescriptors(&count));
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFFileDescriptor> sub;
            lorncheck(multiple->GetFileDescriptorAt(i, &sub));
            // The two flags turn false once a value has been found, which is how the first
            // descriptor of each kind wins.
            ReadDescriptor(sub.get(), picture, sound, !picture.found, !sound.found);
        }
    } else {
        const LornPtr<IEnumAAFMobs> mobs = MobsOfKind(file.get(), kAAFFileMob);
        // The walk ends on a failed NextOne or on an empty holder. Running out of mobs is reported
        // as a failure code, so it must not go through lorncheck.
        for (LornPtr<IAAFMob> mob; mobs->NextOne(&mob) >= 0 && mob;) {
            LornPtr<IAAFEssenceDescriptor> essence;
            lorncheck(As<IAAFSourceMob>(mob.get(), IID_IAAFSourceMob)->GetEssenceDescriptor(&essence));
            // Later mobs overwrite earlier values.
            if (const auto fileDescriptor = TryAs<IAAFFileDescriptor>(essence.get(), IID_IAAFFileDescriptor)) {
                ReadDescriptor(fileDescriptor.get(), picture, sound, true, true);
            }
        }
    }
    // No picture: nothing to encode.
    if (!picture.found) throw static_cast<int>(LORN_E_UNEXPECTED);
    // Setup later passes this scan flag on to the encoder's metadata.
    m_pWriter->m_Progressive = picture.progressive;

    // Track pass over the master mob's slots.
    bool timecodeFound = false;
    // Holds the rate of the last timecode slot met so far in the walk. A picture record copies it
    // when it is made, so the order of the slots matters: a picture slot that precedes the
    // timecode slot gets 0.
    uint16_t timecodeRate = 0;
    // Sound records take their number of units from the picture slot met before them, so this too
    // depends on the order of the slots.
    uint64_t lastPictureCount = 0;
    uint32_t soundNumber = 0;
    LornPtr<IEnumAAFMobSlots> slots;
    lorncheck(master->GetSlots(&slots));
    for (LornPtr<IAAFMobSlot> slot; slots->NextOne(&slot) >= 0 && slot;) {
        const SlotKind kind = KindOf(slot.get());
        if (kind == SlotKind::Picture) {
            aafRational_t rate{0, 1};
            lorncheck(As<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot)->GetEditRate(&rate));
            aafPosition_t start = 0;
            aafLength_t length = 0;
            SourceClipOf(slot.get(), &start, &length);
            lastPictureCount = static_cast<uint64_t>(length);
            // The list entry is made first because push_back can throw when it grows. Storing the
            // finished record is then a plain pointer assignment, so a record already released
            // from its unique_ptr cannot leak.
            m_pWriter->m_TrackList.push_back(nullptr);
            m_pWriter->m_TrackList.back() = PictureRecord(rate, lastPictureCount, start, timecodeRate, picture);
        } else if (kind == SlotKind::Sound) {
            aafPosition_t start = 0;
            aafLength_t length = 0;
            SourceClipOf(slot.get(), &start, &length);
            m_pWriter->m_TrackList.push_back(nullptr);
            m_pWriter->m_TrackList.back() =
                SoundRecord(++soundNumber, static_cast<uint64_t>(length), start, lastPictureCount, sound);
        } else if (kind == SlotKind::Timecode) {
            const aafTimecode_t timecode = TimecodeOf(OnlyComponentOf(slot.get()).get());
            m_pWriter->m_StartTimecode = timecode.startFrame;
            m_pWriter->m_DropFrame = timecode.drop == kAAFTcDrop;
            timecodeRate = timecode.fps;
            timecodeFound = true;
        }
    }

    // Source-position pass: the start of the last file source mob's picture.
    aafPosition_t startOfPicture = 0;
    const LornPtr<IEnumAAFMobs> fileMobs = MobsOfKind(file.get(), kAAFFileMob);
    for (LornPtr<IAAFMob> mob; fileMobs->NextOne(&mob) >= 0 && mob;) {
        LornPtr<IEnumAAFMobSlots> mobSlots;
        lorncheck(mob->GetSlots(&mobSlots));
        for (LornPtr<IAAFMobSlot> slot; mobSlots->NextOne(&slot) >= 0 && slot;) {
            if (KindOf(slot.get()) != SlotKind::Picture) continue;
            aafSourceRef_t reference{};
            lorncheck(As<IAAFSourceClip>(OnlyComponentOf(slot.get()).get(), IID_IAAFSourceClip)
                          ->GetSourceReference(&reference));
            // The break leaves only the slot walk, so each mob gives its first picture slot and
            // the last mob with a picture wins. Mobs starting at 0 and then 48 leave 48.
            startOfPicture = reference.startTime;
            break;
        }
    }

    // Tape-timecode pass: a tape's timecode replaces the master mob's.
    const LornPtr<IEnumAAFMobs> tapes = MobsOfKind(file.get(), kAAFPhysicalMob);
    for (LornPtr<IAAFMob> mob; tapes->NextOne(&mob) >= 0 && mob;) {
        LornPtr<IEnumAAFMobSlots> mobSlots;
        lorncheck(mob->GetSlots(&mobSlots));
        for (LornPtr<IAAFMobSlot> slot; mobSlots->NextOne(&slot) >= 0 && slot;) {
            if (KindOf(slot.get()) != SlotKind::Timecode) continue;
            LornPtr<IAAFSegment> segment;
            lorncheck(slot->GetSegment(&segment));
            LornPtr<IAAFComponent> first;
            // Unlike OnlyComponentOf, this insists on a sequence: a timecode slot with any other
            // segment throws and fails the set-up.
            lorncheck(As<IAAFSequence>(segment.get(), IID_IAAFSequence)->GetComponentAt(0, &first));
            const aafTimecode_t timecode = TimecodeOf(first.get());
            // The picture's start is an offset into the tape, so it is added to the tape's first
            // frame: a tape starting at 86400 and a picture starting at 48 give 86448. This is why
            // the source-position pass has to run first. With several timecode slots the last one
            // wins.
            m_pWriter->m_StartTimecode = startOfPicture + timecode.startFrame;
            m_pWriter->m_DropFrame = timecode.drop == kAAFTcDrop;
            timecodeFound = true;
        }
    }

    // Reached when neither the master mob nor a tape had a timecode slot. The start becomes 0, and
    // the drop-frame flag is derived from the edit rate if the first track is a picture, otherwise
    // it is off.
    if (!timecodeFound) {
        m_pWriter->m_StartTimecode = 0;
        const TrackInfo* first = m_pWriter->m_TrackList.empty() ? nullptr : m_pWriter->m_TrackList.front();
        m_pWriter->m_DropFrame =
            first != nullptr && first->TrackType == TrackInfo::kPicture && DropFrameWithoutTimecode(first->VideoFormat);
    }
}

namespace {

// The rates of the encoder's frame-rate codes 1 to 8.
const char* RateName(uint8_t code) {
    static const char* const kNames[] = {"23.976", "24", "25", "29.97", "30", "50", "59.94", "60"};
    // Codes start at 1 and the array at 0, so code 4 reads index 3, "29.97". Code 0, which Setup
    // assigns to a rate it does not know, gives "?".
    return code >= 1 && code <= 8 ? kNames[code - 1] : "?";
}

// Why a picture has no encoder mode: its raster, scan and rate, and the rasters and rates the
// encoder's modes take for pictures of its form.
std::string NoModeFor(const orvane_halden_brenncodec::mp4metadata& wanted, uint64_t numerator, uint64_t denominator) {
    // Only the lowest bit of these metadata fields is tested, here and for the scan below.
    const bool rgb = (wanted.rgb444 & 1) != 0;
    std::string text = "the encoder has no mode for " + std::to_string(wanted.width) + "x" +
                       std::to_string(wanted.height) + ((wanted.progressive & 1) ? "p" : "i") + " at " +
                       std::to_string(numerator) + "/" + std::to_string(denominator) + "; the writer takes " +
                       (rgb ? "RGB 4:4:4 " : "YCbCr 4:2:2 ");
    // Each raster and scan once, with its rates in the table's order.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> taken;
    const auto [first, last] = orvane_halden_brenncodec::BrennEncoderMode::getModeTable();
    for (const auto* row = first; row != last; ++row) {
        const orvane_halden_brenncodec::mp4metadata& m = row->metadata;
        // Modes of the other colour form are left out, so the message lists only what would work
        // without changing the form.
        if ((m.rgb444 & 1) != (rgb ? 1 : 0)) continue;
        const std::string raster =
            std::to_string(m.width) + "x" + std::to_string(m.height) + ((m.progressive & 1) ? "p" : "i");
        auto found = std::find_if(taken.begin(), taken.end(), [&](const auto& t) { return t.first == raster; });
        if (found == taken.end()) found = taken.insert(taken.end(), {raster, {}});
        // Rows that share raster, scan and rate but differ in fields the message does not show are
        // listed once. Two rows of one raster with rate codes 2 and 3 end up as one entry reading
        // "at 24, 25".
        if (std::find(found->second.begin(), found->second.end(), m.frame_rate) == found->second.end()) {
            found->second.push_back(m.frame_rate);
        }
    }
    for (size_t i = 0; i < taken.size(); ++i) {
        text += (i == 0 ? "" : "; ") + taken[i].first + " at ";
        for (size_t r = 0; r < taken[i].second.size(); ++r) {
            text += std::string(r == 0 ? "" : ", ") + RateName(taken[i].second[r]);
        }
    }
    return text;
}

}  // namespace

int32_t TolvaneContainerWriter::Setup(uint32_t track, uint64_t) {
    return Guarded([&]() -> int32_t {
        // The export writer is built once, by the first track to be set up. Any exception becomes
        // a stored code, so later tracks get the same answer instead of working on a half-filled
        // writer.
        if (!m_pWriter) {
            try {
                InitializeTrelkitWrite();
            } catch (int result) {
                m_SetupFailure = result;
            } catch (...) {
                m_SetupFailure = LORN_E_UNEXPECTED;
            }
        }
        if (m_SetupFailure < 0) return m_SetupFailure;
        // Sound tracks only prepare the export writer: writing starts with the picture's
        // encoder set-up, whose quality the writer's metadata takes.
        if (!m_pWriter->IsVideoTrack(track)) return LORN_OK;
        const TrackVideoFormat& video = m_pWriter->m_TrackList[track]->VideoFormat;
        orvane_halden_brenncodec::mp4metadata metadata;
        metadata.width = static_cast<uint16_t>(video.StoredWidth & 0xFFFF);
        metadata.height = static_cast<uint16_t>(video.StoredHeight & 0xFFFF);
        metadata.progressive = m_pWriter->m_Progressive ? 1 : 0;
        metadata.rgb444 = 0;
        // Truncation keeps the 1001-based rates apart from the whole ones: 24000/1001 gives 23 and
        // 24/1 gives 24, 30000/1001 gives 29 and 60000/1001 gives 59. A zero denominator gives 0,
        // which ends in the default case.
        const uint64_t perSecond = video.EditRateDenominator != 0 ? video.EditRateNumerator / video.EditRateDenominator : 0;
        switch (perSecond) {
            case 23: metadata.frame_rate = 1; break;
            case 24: metadata.frame_rate = 2; break;
            case 25: metadata.frame_rate = 3; break;
            case 29: metadata.frame_rate = 4; break;
            case 30: metadata.frame_rate = 5; break;
            case 50: metadata.frame_rate = 6; break;
            case 59: metadata.frame_rate = 7; break;
            case 60: metadata.frame_rate = 8; break;
            default: metadata.frame_rate = 0; break;
        }
        try {
            // Only an assertion failure is read as "no such mode" and stored. Other exceptions
            // leave this block without touching m_SetupFailure.
            InitEncoder(metadata);
        } catch (const util::assertion_failure&) {
            // No mode for the picture's raster, scan and rate: refused, saying which it is.
            g_logger.Write(kLornLogError, "%s",
                           NoModeFor(m_PictureMetadata, video.EditRateNumerator, video.EditRateDenominator).c_str());
            m_SetupFailure = LORN_E_UNEXPECTED;
            return m_SetupFailure;
        }
        if (!m_bWritingStarted) {
            // The flag is set before the attempt, so the start is tried once, however many picture
            // tracks are set up or whether it fails.
            m_bWritingStarted = true;
            if (m_pWriter->WriteTrelkit() != 0) {
                g_logger.Write(kLornLogError, "%s", m_pWriter->LastFailure().c_str());
                m_SetupFailure = LORN_E_FAIL;
                return m_SetupFailure;
            }
        }
        return LORN_OK;
    });
}

int32_t TolvaneContainerWriter::ConsumeSample(IAVBuffer* buffer) {
    // Before the first Setup and after Cleanup there is no writer to take samples, and the answer
    // is then 1, not a negative error.
    if (!m_pWriter) return 1;
    if (buffer == nullptr) return LORN_E_INVALIDARG;
    return Guarded([&]() -> int32_t {
        uint32_t track = 0;
        uint64_t sample = 0, unused = 0;
        lorncheck(buffer->GetSampleRange(&track, &sample, &unused));
        LornPtr<ILornBuffer> memory;
        lorncheck(buffer->GetMemory(&memory));
        if (!memory) return LORN_E_UNEXPECTED;
        void* data = nullptr;
        uint64_t size = 0;
        lorncheck(memory->GetData(&data));
        lorncheck(memory->GetState(nullptr, nullptr, &size, nullptr));
        // A buffer without data counts as empty, so the size can never describe bytes that are not
        // there.
        if (data == nullptr) size = 0;
        if (m_pWriter->IsVideoTrack(track)) {
            // The size follows from the frame rate and bit rate in the metadata member, so the
            // encoder has to be set up before the first picture arrives.
            const uint32_t frameSize =
                orvane_halden_brenncodec::getCompressedFrameSize(m_PictureMetadata.frame_rate, m_PictureMetadata.bit_rate);
            // Zero-filled: the encoder may leave the frame's end untouched.
            std::unique_ptr<uint8_t[]> encoded(new uint8_t[frameSize]());
            EncodeFrame(static_cast<const char*>(data), size, reinterpret_cast<char*>(encoded.get()), frameSize);
            // The export writer takes the bytes only for a unit the clip has; others stay ours.
            if (m_pWriter->SetEncodedBuffer(track, sample, encoded.get(), frameSize) != 0) return LORN_E_INVALIDARG;
            // Ownership is given up only after the writer has accepted the bytes. Releasing
            // earlier would leak them on a refusal, and not releasing would free memory the writer
            // now holds.
            encoded.release();
        } else if (m_pWriter->IsAudioTrack(track)) {
            // The sound is copied because the writer keeps the bytes beyond this call, while the
            // source belongs to the host's buffer. Empty input still allocates one byte, but the
            // size passed on stays 0.
            std::unique_ptr<uint8_t[]> copy(new uint8_t[size > 0 ? size : 1]);
            if (size > 0) std::memcpy(copy.get(), data, size);
            // Sound is filed under the number of frames completed so far, not under the buffer's
            // own sample number as pictures are. The sound of a frame must therefore arrive before
            // that frame's NotifyFrameIsComplete.
            if (m_pWriter->SetEncodedBuffer(track, m_FrameCount, copy.get(), size) != 0) return LORN_E_INVALIDARG;
            copy.release();
        }
        return LORN_OK;
    });
}

int32_t TolvaneContainerWriter::NotifyFrameIsComplete(uint64_t) {
    if (!m_pWriter) return 1;
    return Guarded([&]() -> int32_t {
        const uint32_t written = m_pWriter->WriteEditUnit();
        // The count rises even when the write failed, so the sound that follows goes to the next
        // unit.
        ++m_FrameCount;
        if (written != 0) {
            g_logger.Write(kLornLogError, "%s", m_pWriter->LastFailure().c_str());
            return LORN_E_FAIL;
        }
        if (m_pWriter->m_TrackList.empty() || m_pWriter->m_TrackList.front() == nullptr) return LORN_E_FAIL;
        // The end is found by counting calls against the first track's picture count: with 250
        // pictures, the 250th call brings the count to 250 and closes the file. The sample number
        // passed by the host is not used.
        if (m_FrameCount >= m_pWriter->m_TrackList.front()->VideoFormat.SampleCount) {
            // Drains the source, then the footer ends the file.
            const uint32_t drained = m_pWriter->WriteEditUnit();
            if (drained != 0) g_logger.Write(kLornLogError, "%s", m_pWriter->LastFailure().c_str());
            // The footer is attempted even if the drain failed, and each failure is logged before
            // the common error is returned.
            const uint32_t finished = m_pWriter->WriteFileFooter();
            if (finished != 0) g_logger.Write(kLornLogError, "%s", m_pWriter->LastFailure().c_str());
            if (drained != 0 || finished != 0) return LORN_E_FAIL;
        }
        return LORN_OK;
    });
}

int32_t TolvaneContainerWriter::Cleanup(uint32_t) {
    // Cleaning up any one track drops the writer for all of them, so it belongs after the last
    // frame. Later ConsumeSample and NotifyFrameIsComplete calls answer 1. The encoder is left for
    // the destructor to end.
    m_pWriter.reset();
    return LORN_OK;
}

}  // namespace Vesk::Impl
