/*
 * Builds an in-memory AAF description of one raw clip from the facts its sample provider gives.
 * GetAAFMasterClips drives the work: InitializeAAF opens a transient file with its header and
 * dictionary, UpdateAAF fills it with a master mob, a file source mob and their descriptors, and a
 * clips object then receives the file. The interfaces used during a build live in members shared
 * by the helper methods, so those helpers work only between InitializeAAF and the CleanUpAAF that
 * ends UpdateAAF. Failures travel as thrown ints and become the return value of GetAAFMasterClips.
 */
#include "vantor_raw_container.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "aaf/AAF.h"
#include "aaf/AAFClassDefUIDs.h"
#include "aaf_build_helpers.h"
#include "drusk/vesk_path.h"
#include "drusk/vesk_umid.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/aaf_data_defs.h"
#include "frame/aaf_identification.h"
#include "frame/aaf_smart_pointer.h"
#include "frame/aaf_utils.h"
#include "frame/lorn_bundle.h"
#include "frame/lorncheck.h"

namespace Vesk::Impl {

namespace {

// The casts turn these codes into negative int32_t values, so they read as failures to a caller
// that tests for a result below zero.
constexpr int32_t kNoPath = static_cast<int32_t>(0xA0000068u);
constexpr int32_t kNoAAFFile = static_cast<int32_t>(0x8AEA0003u);
constexpr int32_t kNoHeader = static_cast<int32_t>(0x8AEA0009u);
constexpr int32_t kQueryFailed = static_cast<int32_t>(0x8AEA0006u);
constexpr int32_t kSetFailed = static_cast<int32_t>(0x8AEA0005u);
const char kSource[] = "VantorRawContainer";


aafMobID_t MobIdOf(const UMID& umid) {
    aafMobID_t id{};
    drusk::UMIDToMobID(umid.bytes, id);
    return id;
}

// Gives the track label shown on a slot: Numbered(L'V', 1) is "V1" and Numbered(L'A', 2) is "A2".
std::wstring Numbered(wchar_t kind, uint32_t number) { return std::wstring(1, kind) + std::to_wstring(number); }

// Names a mob's slot; the answer does not stop the build.
void NameSlot(IAAFMob* mob, uint32_t index, const std::wstring& name, bool originToo) {
    // GetSlotAt takes a position in the mob, not a slot ID. The timecode slot is added first and
    // holds position 0, so the first track's slot is at position 1.
    IAAFSmartPointer<IAAFMobSlot> slot;
    lorncheck(mob->GetSlotAt(index, &slot));
    slot->SetName(name.c_str());
    if (!originToo) return;
    IAAFSmartPointer<IAAFTimelineMobSlot> timeline;
    // A slot that is not a timeline slot has no origin to set, so a failed query is passed over
    // instead of ending the build.
    if (slot->QueryInterface(IID_IAAFTimelineMobSlot, reinterpret_cast<void**>(&timeline)) >= 0) {
        timeline->SetOrigin(0);
    }
}

}  // namespace

int32_t VantorRawContainer::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<VantorRawContainer>(host, outer, iid, out);
}

int32_t VantorRawClips::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<VantorRawClips>(host, outer, iid, out);
}

// The interfaces into the file are dropped first, then the file is closed and released. CleanUpAAF
// leaves m_AAFFile alone, which is why it is handled separately here.
VantorRawContainer::~VantorRawContainer() {
    CleanUpAAF();
    if (m_AAFFile != nullptr) {
        m_AAFFile->Close();
        ReleaseInto(m_AAFFile);
    }
}

// Codes 5, 7 and 9 share one name, as do 6, 8 and 10, so the name cannot be turned back into the
// code. A code outside 1 to 10, such as 0 for a clip that is not raw, gives an empty name.
std::wstring VantorRawContainer::RawFormatName(uint32_t vidFormat) {
    switch (vidFormat) {
        case 1: return L"VANTORRAW Lite";
        case 2: return L"VANTORRAW Lite HFR";
        case 3: return L"VANTORRAW SQ";
        case 4: return L"VANTORRAW SQ HFR";
        case 5: case 7: case 9: return L"SALTORRAW SQ";
        case 6: case 8: case 10: return L"SALTORRAW Lite";
        default: return L"";
    }
}

// Timecode counts whole frames per second, so fractional rates go up to their nominal value.
// Integer division cuts 24000/1001 to 23, which maps to 24, and 30000/1001 to 29, which maps to
// 30. A whole rate such as 25/1 passes through as 25.
uint16_t VantorRawContainer::TimecodeRate(const aafRational_t& editRate) {
    // A zero denominator would make the division below undefined, so it gives rate 0.
    if (editRate.denominator == 0) return 0;
    const int32_t quotient = editRate.numerator / editRate.denominator;
    switch (quotient) {
        case 23: return 24;
        case 29: return 30;
        case 47: return 48;
        case 59: return 60;
        default: return static_cast<uint16_t>(quotient);
    }
}

// Copies the engine's camera record into the type of the same name that AppendCameraComments
// takes. The two are separate types, so a field added to one reaches the comments only if it is
// also copied here.
CAMERA_METADATA VantorRawContainer::CommentRecord(const vantor::CAMERA_METADATA& camera) {
    CAMERA_METADATA record;
    record.IsoSensitivity = camera.IsoSensitivity;
    record.ExposureIndex = camera.ExposureIndex;
    record.WhiteBalance = camera.WhiteBalance;
    record.CdlGamma = camera.CdlGamma;
    // The parts are matched by position, so their order here has to follow the member order of the
    // target element.
    for (const Binary16& half : camera.AscCdl) record.AscCdl.push_back({half.sign, half.mantissa, half.exponent});
    record.CameraAttributes = camera.CameraAttributes;
    record.CaptureFrameRate[0] = camera.CaptureFrameRate[0];
    record.CaptureFrameRate[1] = camera.CaptureFrameRate[1];
    record.AutoWhiteBalanceMode = camera.AutoWhiteBalanceMode;
    record.GammaCode[0] = camera.GammaCode[0];
    record.GammaCode[1] = camera.GammaCode[1];
    // The user-defined values are a member in the engine's record but a base class here. The cast
    // assigns that base part alone and leaves the other fields of the record as they are.
    static_cast<UserDefinedValues&>(record) = camera.UserDefined;
    record.Valid = camera.Valid;
    return record;
}

int32_t VantorRawContainer::SetPhysicalTrack(IAAFMob* mob) { return NumberPhysicalTracks(mob, kSource); }

int32_t VantorRawContainer::AddTimecode(IAAFMob* mob, uint32_t slotId, int64_t length, const aafTimecode_t& timecode,
                                        const aafRational_t& editRate) {
    return AddTimecodeSlot(m_Header, kSource, mob, slotId, length, timecode, editRate);
}

// Track 0 is taken as the picture track, here and in PictureSamples. The rate becomes the edit
// rate of the picture and timecode slots and of every master mob slot, sound included.
aafRational_t VantorRawContainer::PictureRate() const {
    const TrackVideoFormat* video = Provider()->GetVideoFormat(0);
    // The cast matters because a catch clause does not convert between integer types: only an
    // exact int reaches the catch (int) in GetAAFMasterClips with its code intact.
    if (video == nullptr) throw static_cast<int>(LORN_E_UNEXPECTED);
    return {int32_t(video->EditRateNumerator), int32_t(video->EditRateDenominator)};
}

uint64_t VantorRawContainer::PictureSamples() const {
    uint64_t samples = 0;
    lorncheck(Provider()->GetNumberOfSamples(0, &samples));
    return samples;
}

// Returns the master clips of the file, building the AAF file anew on each call. The steps after
// UpdateAAF work on the finished mobs in m_AAFFile and so cannot run before it.
int32_t VantorRawContainer::GetAAFMasterClips(IAAFClips** out) {
    try {
        VeskString wide(m_FilePath);
        wide.ConvertTo(kLornWideChar);
        // The path is checked before the out pointer, so an empty path gives kNoPath even when out
        // is null.
        if (wide.IsEmpty() || wide.GetWCHARString() == nullptr || *wide.GetWCHARString() == 0) return kNoPath;
        if (out == nullptr) return LORN_E_POINTER;
        // A file the raw engine did not parse as a raw clip would give a master clip of wrong facts.
        if (!KeptProvider()->IsFileSupported()) return LORN_E_FAIL;
        // A parse note is only a warning: it is logged with the path, and the build goes on.
        if (const std::string note = KeptProvider()->ParseNote(); !note.empty()) {
            VeskString utf8(m_FilePath);
            utf8.ConvertTo(kLornUTF8);
            g_logger.Write(kLornLogWarning, "%s: %s: %s", kSource,
                           utf8.GetUTF8String() != nullptr ? utf8.GetUTF8String() : "", note.c_str());
        }

        lorncheck(InitializeAAF());
        lorncheck(UpdateAAF());
        // This has to come before the two removals below, because the generated mob takes its
        // timecode from the slots they delete.
        lorncheck(AAFUtils::GenerateSFILEMobForMasterMob(m_AAFFile, nullptr, nullptr));
        lorncheck(AAFUtils::RemoveTimeCodeFromMasterMob(m_AAFFile));
        lorncheck(AAFUtils::RemoveTimeCodeFromFileMob(m_AAFFile));

        lorncheck(m_ComponentFactory->CreateInstance(CompID_VantorRawClips, nullptr, IID_IAAFClips,
                                                     reinterpret_cast<void**>(out)));
        // SetClipFile belongs to the concrete class and not to IAAFClips, so the created object
        // must really be a VantorRawClips from this module.
        auto* clips = *out != nullptr ? dynamic_cast<VantorRawClips*>(*out) : nullptr;
        if (clips == nullptr) return LORN_E_UNEXPECTED;
        // The clips object needs a reference of its own, since this container keeps the one in
        // m_AAFFile and gives it up in its destructor or at the next InitializeAAF.
        m_AAFFile->AddRef();
        clips->SetClipFile(m_AAFFile);
        return LORN_OK;
    } catch (int result) {
        return result;
    } catch (...) {
        return LORN_E_UNEXPECTED;
    }
}

// Readies the members that UpdateAAF relies on: m_AAFFile, m_Header and m_Dictionary. It reports
// failure by return value and does not throw for a failed AAF call itself.
int32_t VantorRawContainer::InitializeAAF() {
    aafProductIdentification_t identification{};
    GetProductID(identification, 2, 2008, 0, 0, L"Orvane Corporation", L"MVP_MSP_OrvaneRaw_64bit", L"",
                 reinterpret_cast<const aafUID_t&>(PluginID_VantorRawMediaVolumePlugin));
    // What a failed earlier build left goes with its file.
    CleanUpAAF();
    ReleaseInto(m_AAFFile);
    // A transient AAF file exists only in memory, so nothing is written beside the clip.
    HRESULT hr = AAFFileOpenTransient(&identification, &m_AAFFile);
    if (hr != 0 || m_AAFFile == nullptr) {
        g_logger.Write(kLornLogError, "Unable create AAF file object, AAFResult = 0x%x, %s(%d)", unsigned(hr),
                       kSource, __LINE__);
        return kNoAAFFile;
    }
    if ((hr = m_AAFFile->GetHeader(&m_Header)) != 0) {
        g_logger.Write(kLornLogError, "Unable to retrieve AAF file object header, AAFResult = 0x%x, %s(%d)",
                       unsigned(hr), kSource, __LINE__);
        return kNoHeader;
    }
    // A missing header and a missing dictionary give the same result code; only the log message
    // tells them apart.
    if ((hr = m_Header->GetDictionary(&m_Dictionary)) != 0) {
        g_logger.Write(kLornLogError, "Unable to retrieve AAF dictionary, AAFResult = 0x%x, %s(%d)", unsigned(hr),
                       kSource, __LINE__);
        return kNoHeader;
    }
    return LORN_OK;
}

// Fills the open file in a fixed order: mobs, IDs, multiple descriptor, timecode, tracks, locator,
// comments, and last the mobs into the header. A step that throws leaves the members set; the next
// InitializeAAF or the destructor releases them.
int32_t VantorRawContainer::UpdateAAF() {
    VantorRawSampleProvider* provider = Provider();
    // The dictionary is null unless InitializeAAF has succeeded since the last clean-up, so a
    // second call without it stops here.
    if (provider == nullptr || m_Dictionary == nullptr) throw static_cast<int>(LORN_E_UNEXPECTED);
    CAAFBuiltinDefs defs(m_Dictionary);

    // 1, 2. The two mobs and their names.
    lorncheck(defs.cdMasterMob()->CreateInstance(IID_IAAFMob, reinterpret_cast<IUnknown**>(&m_MasterMob)));
    lorncheck(defs.cdSourceMob()->CreateInstance(IID_IAAFMob, reinterpret_cast<IUnknown**>(&m_FileSourceMob)));
    lorncheck(VESK_QUERY(IAAFMasterMob, m_MasterMob)->Initialize());
    // m_SourceMob is a second interface on the same object as m_FileSourceMob. Slots added through
    // one are therefore seen through the other.
    lorncheck(m_FileSourceMob->QueryInterface(IID_IAAFSourceMob, reinterpret_cast<void**>(&m_SourceMob)));
    const std::wstring path = m_FilePath.GetWCHARString();
    // For "/clips/A001.mxf" the file source mob is named "A001.mxf" and the master mob "A001".
    // Only the last dot counts, and a name without a dot stays whole.
    const std::wstring fileName = path.substr(path.rfind(L'/') == std::wstring::npos ? 0 : path.rfind(L'/') + 1);
    lorncheck(m_FileSourceMob->SetName(fileName.c_str()));
    lorncheck(m_MasterMob->SetName(fileName.substr(0, fileName.rfind(L'.')).c_str()));
    lorncheck(m_SourceMob->Initialize());

    // 3. Mob ids: the packages' UMIDs under the one mob id convention.
    const aafMobID_t sourceId = MobIdOf(provider->GetSourcePackageUMID());
    // GenerateMasterSlot derives its source references from the same UMID, so both places must use
    // the same conversion or the master clips would point to a mob that is not in the file.
    lorncheck(m_FileSourceMob->SetMobID(sourceId));
    lorncheck(m_MasterMob->SetMobID(MobIdOf(provider->GetMaterialPackageUMID())));

    // 4. The multiple descriptor.
    const aafRational_t rate = PictureRate();
    const uint64_t samples = PictureSamples();
    lorncheck(defs.cdMultipleDescriptor()->CreateInstance(IID_IAAFMultipleDescriptor,
                                                          reinterpret_cast<IUnknown**>(&m_MultipleDescriptor)));
    lorncheck(m_MultipleDescriptor->Initialize());
    {
        IAAFSmartPointer<IAAFFileDescriptor> file = VESK_QUERY(IAAFFileDescriptor, m_MultipleDescriptor);
        // Length and sample rate go together: the length counts picture samples, so the rate set
        // next to it has to be the picture rate.
        lorncheck(file->SetLength(aafLength_t(samples)));
        lorncheck(file->SetSampleRate(rate));
    }

    // 5. Timecode slots, removed again once the import source mob has taken its own.
    const aafTimecode_t timecode{provider->GetStartFrameTC(), provider->IsDropFrame() ? kAAFTcDrop : kAAFTcNonDrop,
                                 TimecodeRate(rate)};
    // The timecode slot must go in before the tracks: it takes slot ID 0 and position 0, and the
    // track slots are numbered from 1 on that basis.
    lorncheck(AddTimecode(m_FileSourceMob, 0, int64_t(samples), timecode, rate));
    {
        IAAFSmartPointer<IAAFMobSlot> slot;
        lorncheck(m_FileSourceMob->GetSlotAt(0, &slot));
        IAAFSmartPointer<IAAFTimelineMobSlot> timeline;
        if (slot->QueryInterface(IID_IAAFTimelineMobSlot, reinterpret_cast<void**>(&timeline)) >= 0) {
            timeline->SetOrigin(0);
        }
    }
    lorncheck(AddTimecode(m_MasterMob, 0, int64_t(samples), timecode, rate));

    // 6. One slot per track, in both mobs, and its descriptor. Every sound track gets one slot
    // and one descriptor, whatever its channel count.
    const uint32_t tracks = provider->GetNumberOfTracks();
    // Sound names have a counter of their own, while slot IDs and video names follow the track
    // index. A clip with one picture track and then two sound tracks gets slots 1, 2 and 3 named
    // V1, A1 and A2.
    uint32_t audio = 0;
    for (uint32_t i = 0; i < tracks; ++i) {
        const uint32_t slotId = i + 1;
        IAAFSmartPointer<IAAFDataDef> dataDef;
        std::wstring name;
        if (provider->IsVideoTrack(i)) {
            name = Numbered(L'V', i + 1);
            lorncheck(m_Dictionary->LookupDataDef(DDEF_Picture, &dataDef));
            // The file source mob refers to no further mob, so its track slots carry nil
            // references that give just a length and a rate.
            lorncheck(m_SourceMob->AddNilReference(slotId, aafLength_t(samples), dataDef, rate));
        } else if (provider->IsAudioTrack(i)) {
            name = Numbered(L'A', ++audio);
            lorncheck(m_Dictionary->LookupDataDef(DDEF_Sound, &dataDef));
            const TrackAudioFormat* format = provider->GetAudioFormat(i);
            if (format == nullptr) throw static_cast<int>(LORN_E_UNEXPECTED);
            // Sound is measured in its own units here, audio samples at the sampling rate over 1,
            // unlike the picture slot above, which counts frames at the picture rate.
            lorncheck(m_SourceMob->AddNilReference(slotId, aafLength_t(format->AudioSampleCount), dataDef,
                                                   aafRational_t{int32_t(format->SamplingRate), 1}));
        } else {
            continue;
        }
        NameSlot(m_FileSourceMob, slotId, name, true);
        // The master slot gets the same slot ID as the source slot, because its clip finds the
        // source by that number.
        GenerateMasterSlot(dataDef, slotId, 0, 0);
        NameSlot(m_MasterMob, slotId, name, false);
        // Both methods append to m_MultipleDescriptor, so the descriptors end up in track order.
        lorncheck(provider->IsVideoTrack(i) ? CreateDigitalDescriptor(m_SourceMob, i)
                                            : CreatePCMDescriptor(m_SourceMob, i));
    }

    // 7. Locator, descriptor and physical track numbers.
    IAAFSmartPointer<IAAFEssenceDescriptor> descriptor = VESK_QUERY(IAAFEssenceDescriptor, m_MultipleDescriptor);
    lorncheck(AppendLocator(descriptor));
    lorncheck(m_SourceMob->SetEssenceDescriptor(descriptor));
    lorncheck(SetPhysicalTrack(m_MasterMob));
    lorncheck(SetPhysicalTrack(m_FileSourceMob));

    // 8, 9. Comments, then both mobs into the file.
    AppendComments();
    // The mobs join the file only once they are complete, so a build that throws earlier adds
    // neither.
    lorncheck(m_Header->AddMob(m_MasterMob));
    lorncheck(m_Header->AddMob(m_FileSourceMob));
    // The file keeps its own hold on the mobs, so the working interfaces can go. m_AAFFile stays
    // open for the steps that follow in GetAAFMasterClips.
    CleanUpAAF();
    return LORN_OK;
}

// Appends a slot whose segment is an empty sequence and hands that sequence back through out. The
// caller fills it afterwards, which works because the slot refers to the same sequence object.
void VantorRawContainer::CreateEmptyTimelineSlot(IAAFMob* mob, aafRational_t editRate, IAAFDataDef* dataDef,
                                                 uint32_t slot, IAAFSequence** out) {
    CAAFBuiltinDefs defs(m_Dictionary);
    lorncheck(defs.cdSequence()->CreateInstance(IID_IAAFSequence, reinterpret_cast<IUnknown**>(out)));
    IAAFSmartPointer<IAAFSegment> segment = VESK_QUERY(IAAFSegment, *out);
    // A sequence and its components must agree on the data definition, so GenerateMasterSlot gives
    // its clip the same one.
    lorncheck(VESK_QUERY(IAAFComponent, *out)->SetDataDef(dataDef));
    aafBoolean_t picture = 0;
    lorncheck(dataDef->IsPictureKind(&picture));
    IAAFSmartPointer<IAAFTimelineMobSlot> added;
    lorncheck(mob->AppendNewTimelineSlot(editRate, segment, slot, L"", 0, &added));
}

// Adds one master mob slot holding a single source clip that points to the slot of the same ID in
// the file source mob. Length and start count picture samples for sound tracks too, since the slot
// runs at the picture rate.
void VantorRawContainer::GenerateMasterSlot(IAAFDataDef* dataDef, uint32_t slot, uint64_t, uint64_t startPosition) {
    IAAFSmartPointer<IAAFSequence> sequence;
    CreateEmptyTimelineSlot(m_MasterMob, PictureRate(), dataDef, slot, &sequence);
    CAAFBuiltinDefs defs(m_Dictionary);
    IAAFSmartPointer<IAAFSourceClip> clip;
    lorncheck(defs.cdSourceClip()->CreateInstance(IID_IAAFSourceClip, reinterpret_cast<IUnknown**>(&clip)));
    aafSourceRef_t reference{};
    reference.sourceID = MobIdOf(Provider()->GetSourcePackageUMID());
    reference.sourceSlotID = slot;
    reference.startTime = aafPosition_t(startPosition);
    lorncheck(clip->SetSourceReference(reference));
    IAAFSmartPointer<IAAFComponent> component = VESK_QUERY(IAAFComponent, clip);
    lorncheck(component->SetDataDef(dataDef));
    // The subtraction is unsigned, so startPosition must not exceed the sample count. A clip of
    // 240 frames from position 0 gets length 240.
    lorncheck(component->SetLength(aafLength_t(PictureSamples() - startPosition)));
    lorncheck(sequence->AppendComponent(component));
}

// Describes the picture track as RGBA essence and appends the result to m_MultipleDescriptor. Both
// parameters are ignored: the picture facts come from the provider, and rate and length from track
// 0.
int32_t VantorRawContainer::CreateDigitalDescriptor(IAAFSourceMob*, uint32_t) {
    VantorRawSampleProvider* provider = Provider();
    CAAFBuiltinDefs defs(m_Dictionary);
    IAAFSmartPointer<IAAFRGBADescriptor> rgba;
    lorncheck(defs.cdRGBADescriptor()->CreateInstance(IID_IAAFRGBADescriptor, reinterpret_cast<IUnknown**>(&rgba)));
    IAAFSmartPointer<IAAFRGBADescriptor2> rgba2 = VESK_QUERY(IAAFRGBADescriptor2, rgba);
    // Three components of 10 bits each are named; the other five entries are zero-initialised, and
    // all eight are passed on.
    aafRGBAComponent_t layout[8] = {{kAAFCompGreen, 10}, {kAAFCompBlue, 10}, {kAAFCompRed, 10}};
    lorncheck(rgba2->SetPixelLayout(8, layout));
    lorncheck(rgba2->SetComponentMinRef(90));
    lorncheck(rgba2->SetComponentMaxRef(582));
    aafUInt32 level = 0;
    lorncheck(rgba2->GetComponentMinRef(&level));
    lorncheck(rgba2->GetComponentMaxRef(&level));

    IAAFSmartPointer<IAAFDigitalImageDescriptor> image = VESK_QUERY(IAAFDigitalImageDescriptor, rgba);
    const std::array<uint8_t, 16> coding = provider->GetEssenceCoding();
    lorncheck(image->SetCompression(LabelToAUID(coding.data())));
    const auto [numerator, denominator] = provider->GetAspectRatio();
    lorncheck(image->SetImageAspectRatio(aafRational_t{int32_t(numerator), int32_t(denominator)}));
    uint32_t height = 0, width = 0;
    int64_t x = 0, y = 0;
    // The provider fills height before width, the same order the view setters take. The variables
    // are reused for the display, sampled and stored sizes, so each setter has to follow its own
    // getter. The offsets in x and y are not passed on; the views are set at 0, 0.
    provider->GetDisplayValues(height, width, x, y);
    lorncheck(image->SetDisplayView(height, width, 0, 0));
    provider->GetSampledValues(height, width, x, y);
    lorncheck(image->SetSampledView(height, width, 0, 0));
    provider->GetStoredValues(height, width);
    lorncheck(image->SetStoredView(height, width));
    lorncheck(image->SetFrameLayout(aafFrameLayout_t(provider->GetFrameLayout())));
    const std::array<uint8_t, 16> gammaBytes = provider->GetGammaCoding();
    aafUID_t gamma;
    std::memcpy(&gamma, gammaBytes.data(), sizeof gamma);
    lorncheck(image->SetGamma(gamma));
    // A line map of fewer than two values is filled up with 0.
    std::vector<int32_t> lineMap;
    provider->GetVideoLineMap(lineMap);
    // The setter below is told to read exactly two values, so the vector must hold at least two:
    // {42} becomes {42, 0}. A longer map is not cut, but only its first two values are used.
    lineMap.resize(std::max<size_t>(lineMap.size(), 2), 0);
    lorncheck(image->SetVideoLineMap(2, lineMap.data()));

    IAAFSmartPointer<IAAFFileDescriptor> file;
    HRESULT hr = rgba->QueryInterface(IID_IAAFFileDescriptor, reinterpret_cast<void**>(&file));
    if (hr != 0) {
        g_logger.Write(kLornLogError, "Unable to query File Descriptor, AAFResult = 0x%x, %s(%d)", unsigned(hr),
                       kSource, __LINE__);
        // The specific code is thrown so that GetAAFMasterClips can return it to its caller.
        throw static_cast<int>(kQueryFailed);
    }
    if ((hr = file->SetSampleRate(PictureRate())) != 0) {
        g_logger.Write(kLornLogError, "Unable to Set File Descriptor SampleRate, AAFResult = 0x%x, %s(%d)",
                       unsigned(hr), kSource, __LINE__);
        throw static_cast<int>(kSetFailed);
    }
    lorncheck(file->SetLength(aafLength_t(PictureSamples())));
    lorncheck(m_MultipleDescriptor->AppendFileDescriptor(file));
    return LORN_OK;
}

// Describes one sound track as PCM and appends it to m_MultipleDescriptor. The channel count goes
// into this one descriptor, so a stereo track does not become two.
int32_t VantorRawContainer::CreatePCMDescriptor(IAAFSourceMob*, uint32_t track) {
    VantorRawSampleProvider* provider = Provider();
    const TrackAudioFormat* format = provider->GetAudioFormat(track);
    if (format == nullptr) throw static_cast<int>(LORN_E_UNEXPECTED);
    const uint64_t rate = format->SamplingRate, channels = format->Channels, bits = format->QuantizationBits;
    IAAFSmartPointer<IAAFPCMDescriptor> pcm;
    lorncheck(m_Dictionary->CreateInstance(AUID_AAFPCMDescriptor, IID_IAAFPCMDescriptor,
                                           reinterpret_cast<IUnknown**>(&pcm)));
    lorncheck(pcm->Initialize());
    lorncheck(pcm->SetAverageBPS(aafUInt32(rate * bits / 8)));
    // Block alignment is the size of one sample across all channels: 2 channels of 24 bits give 2
    // * 24 / 8 = 6 bytes.
    lorncheck(pcm->SetBlockAlign(aafUInt32(uint16_t(channels * bits / 8))));
    IAAFSmartPointer<IAAFSoundDescriptor> sound = VESK_QUERY(IAAFSoundDescriptor, pcm);
    const aafRational_t sampling{int32_t(rate), 1};
    lorncheck(sound->SetChannelCount(aafUInt32(channels)));
    lorncheck(sound->SetAudioSamplingRate(sampling));
    lorncheck(sound->SetQuantizationBits(provider->GetQuantBits()));
    IAAFSmartPointer<IAAFFileDescriptor> file = VESK_QUERY(IAAFFileDescriptor, pcm);
    // The length counts audio samples, so it pairs with the sampling rate set below and not with
    // the picture rate.
    lorncheck(file->SetLength(aafLength_t(format->AudioSampleCount)));
    lorncheck(file->SetSampleRate(sampling));
    lorncheck(m_MultipleDescriptor->AppendFileDescriptor(file));
    return LORN_OK;
}

// Records where the clip lies as a URL on the given descriptor. Whatever is thrown inside is
// logged and returned as LORN_E_UNEXPECTED, so the original code is lost, but the lorncheck in
// UpdateAAF still sees a failure.
int32_t VantorRawContainer::AppendLocator(IAAFEssenceDescriptor* descriptor) {
    try {
        CAAFBuiltinDefs defs(m_Dictionary);
        IAAFSmartPointer<IAAFNetworkLocator> network;
        lorncheck(defs.cdNetworkLocator()->CreateInstance(IID_IAAFNetworkLocator,
                                                          reinterpret_cast<IUnknown**>(&network)));
        IAAFSmartPointer<IAAFLocator> locator = VESK_QUERY(IAAFLocator, network);
        VeskString source(m_FilePath);
        ILornString* made = nullptr;
        lorncheck(MakeURLPathFromFilePath(source.InArg(), &made));
        VeskString url(made, 1);
        url.ConvertTo(kLornWideChar);
        lorncheck(locator->SetPath(url.GetWCHARString()));
        lorncheck(descriptor->AppendLocator(locator));
        return LORN_OK;
    } catch (...) {
        g_logger.Write(kLornLogError, "Received an unknown exception, %s(%d)", kSource, __LINE__);
        return LORN_E_UNEXPECTED;
    }
}

// Puts the raw format name and the camera values of frame 0 on the master mob. Without a valid
// camera record, only the "Video" comment is written.
void VantorRawContainer::AppendComments() {
    VantorRawSampleProvider* provider = Provider();
    lorncheck(m_MasterMob->AppendComment(L"Video", RawFormatName(provider->GetVidFormat()).c_str()));
    const vantor::CAMERA_METADATA camera = provider->GetAllCameraMetadata(0);
    if (camera.Valid) AppendCameraComments(m_MasterMob, CommentRecord(camera), true);
}

// Releases the working interfaces but not m_AAFFile. m_FileSourceMob and m_SourceMob each hold a
// reference to the same mob, so both have to be released.
void VantorRawContainer::CleanUpAAF() {
    ReleaseInto(m_Dictionary);
    ReleaseInto(m_Header);
    ReleaseInto(m_MasterMob);
    ReleaseInto(m_FileSourceMob);
    ReleaseInto(m_SourceMob);
    ReleaseInto(m_MultipleDescriptor);
}

}  // namespace Vesk::Impl
