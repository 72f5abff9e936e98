// The clip's mobs while its XML streams past: the transient file, the timecode slots, one master
// slot and one file source mob slot per track with the track's offset in the shot, and the
// locators of the essence files.
//
// Slot ids: the master mob's timecode is slot 0 and its tracks count up from 1; the file source
// mob's timecode is slot 2 and its tracks take the ids its slot count gives them (a video track
// uses two, so with one video track the audio slots start at 3).
#include <cstdio>
#include <mutex>

#include "aaf/AAFClassDefUIDs.h"
#include "drusk/vesk_path.h"
#include "drusk/vesk_time.h"
#include "drusk/vesk_volume.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/aaf_data_defs.h"
#include "frame/aaf_identification.h"
#include "frame/lorncheck.h"
#include "kivo_file.h"
#include "kivo_handler_check.h"
#include "kivo_metadata_handler.h"

namespace Vesk::Impl {

using kivo_handler::kSource;
using kivo_handler::Out;

namespace {

// {FFFFF03A-4F42-A231-6EC0-B7D03DCDD74A}
constexpr aafUID_t kKivoProductID{0xFFFFF03A, 0x4F42, 0xA231, {0x6E, 0xC0, 0xB7, 0xD0, 0x3D, 0xCD, 0xD7, 0x4A}};

// The 16-character buffer fits a one-letter prefix, ten digits and the terminator; a longer prefix
// needs more room.
std::wstring Numbered(const wchar_t* prefix, uint32_t number) {
    wchar_t name[16];
    swprintf(name, sizeof name / sizeof name[0], L"%ls%u", prefix, number);
    return name;
}

}  // namespace

// The mutex is static to the function, so all callers share it, and it is held until the return:
// filling in the identification and opening the file happen as one step. The caller has to close
// the file, as CleanUp does.
HRESULT kivo_handler::OpenTransientFile(IAAFFile** file) {
    static std::mutex identificationLock;
    std::lock_guard<std::mutex> hold(identificationLock);
    aafProductIdentification_t identification{};
    GetProductID(identification, 4, 0, 0, 0, L"Varnel.", L"VarnelKivo MVP_MSP Plug-In", L"4.0.0", kKivoProductID);
    return AAFFileOpenTransient(&identification, file);
}

// Each object comes from the one before it: the file gives the header, the header gives the
// dictionary. This has to run before CreateMobs, which builds its definitions from m_Dictionary.
void KivoMetadataHandler::InitializeAAF() {
    KIVO_CHECK(kivo_handler::OpenTransientFile(&m_File), kivo_handler::kFileFailed,
               "Unable create AAF file object, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(m_File->GetHeader(&m_Header), kivo_handler::kNotFound,
               "Unable to retrieve AAF file object header, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(m_Header->GetDictionary(&m_Dictionary), kivo_handler::kNotFound,
               "Unable to retrieve AAF dictionary, AAFResult = 0x%x, %s(%d)");
}

// The mobs belong to no file yet; FinishDocument adds them to the header at the very end.
void KivoMetadataHandler::CreateMobs() {
    CAAFBuiltinDefs defs(m_Dictionary.get());
    KIVO_CHECK(defs.cdMasterMob()->CreateInstance(IID_IAAFMob, Out(m_MasterMob)), kivo_handler::kNotCreated,
               "Unable to create Master Mob, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(defs.cdSourceMob()->CreateInstance(IID_IAAFMob, Out(m_FileMob)), kivo_handler::kNotCreated,
               "Unable to create SFILE Mob, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFImportDescriptor> import;
    KIVO_CHECK(defs.cdImportDescriptor()->CreateInstance(IID_IAAFImportDescriptor, Out(import)),
               kivo_handler::kNotCreated, "Unable to create Import Descriptor, AAFResult = 0x%x, %s(%d)");
    // The descriptor is kept by this interface because AddLocator appends to it and FinishDocument
    // hands it to the file source mob.
    KIVO_CHECK(import->QueryInterface(IID_IAAFEssenceDescriptor, m_ImportDescriptor.OutArg()),
               kivo_handler::kQueryFailed, "Unable to query Essence Descriptor, AAFResult = 0x%x, %s(%d)");
}

// Builds the track from the inside out: a timecode component goes into a sequence, and the
// sequence becomes the segment of a new timeline slot. The length counts units of rate. The mob is
// touched by the last call alone, so an earlier failure leaves it as it was.
void kivo_handler::AppendTimecodeTrack(IAAFDictionary* dictionary, IAAFMob* mob, const aafRational_t& rate,
                                       aafSlotID_t slotId, const wchar_t* name, aafLength_t length,
                                       const aafTimecode_t& timecode, const char* source) {
    CAAFBuiltinDefs defs(dictionary);
    LornPtr<IAAFSequence> sequence;
    KIVO_CHECK_IN(source, defs.cdSequence()->CreateInstance(IID_IAAFSequence, Out(sequence)), kNotCreated,
                  "Unable to create a new sequence, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK_IN(source, sequence->Initialize(defs.ddTimecode()), kInitializeFailed,
                  "Unable to initialize the sequence, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFComponent> component;
    KIVO_CHECK_IN(source, defs.cdTimecode()->CreateInstance(IID_IAAFComponent, Out(component)), kNotCreated,
                  "Unable to create a new component, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFTimecode> face;
    KIVO_CHECK_IN(source, component->QueryInterface(IID_IAAFTimecode, face.OutArg()), kQueryFailed,
                  "Unable to query timecode, AAFResult = 0x%x, %s(%d)");
    // Initialize takes a pointer to a non-const timecode, so the caller's const value is copied
    // first. The length passed with it is 0; SetLength below gives the real one.
    aafTimecode_t value = timecode;
    KIVO_CHECK_IN(source, face->Initialize(0, &value), kInitializeFailed,
                  "Unable to initialize the timecode component, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK_IN(source, component->SetDataDef(defs.ddTimecode()), kValueNotSet,
                  "Unable to set the component type, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK_IN(source, component->SetLength(length), kValueNotSet,
                  "Unable to set the timecode length, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK_IN(source, sequence->AppendComponent(component.get()), kValueNotSet,
                  "Unable to add the component, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFSegment> segment;
    KIVO_CHECK_IN(source, sequence->QueryInterface(IID_IAAFSegment, segment.OutArg()), kQueryFailed,
                  "Unable to query the sequence, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFTimelineMobSlot> slot;
    KIVO_CHECK_IN(source, mob->AppendNewTimelineSlot(rate, segment.get(), slotId, name, 0, &slot), kValueNotSet,
                  "Unable to add the timecode, AAFResult = 0x%x, %s(%d)");
}

void KivoMetadataHandler::AddTimecode(IAAFMob* mob, aafSlotID_t slotId, aafLength_t length,
                                      const aafTimecode_t& timecode) {
    kivo_handler::AppendTimecodeTrack(m_Dictionary.get(), mob, m_EditRate, slotId, L"TC1", length, timecode, kSource);
}

// Runs for the end of an XML element and acts on the two track elements alone. A track leaves a
// master slot made from m_TrackMob, a slot on the file source mob, and a locator on the import
// descriptor. With one video and then two audio tracks, n is 0, 1, 2, the master slots are 1, 2, 3
// and the names are V1, A1, A2.
int32_t KivoMetadataHandler::CompleteTrack() {
    const bool video = m_ElementName == "VideoIndex";
    if (!video && m_ElementName != "AudioIndex") {
        return LORN_OK;
    }
    // The code below uses all three pointers without another test, so Fail must not return here.
    // m_TrackMob is emptied after each track, so a track end without a new track mob stops here
    // too.
    if (!m_MasterMobFace || !m_FileMobFace || !m_TrackMob) {
        // No "GlobalClipID" yet: the mobs are not initialised and carry no id.
        kivo_handler::Fail(kivo_handler::kInitializeFailed, __LINE__,
                           "A track ended before the clip's global id, %s(%d)");
    }
    const uint32_t n = m_TrackCount;
    LornPtr<IAAFDataDef> dataDef;
    KIVO_CHECK(m_Dictionary->LookupDataDef(video ? DDEF_Picture : DDEF_Sound, &dataDef), kivo_handler::kNotFound,
               "Unable to lookup definition, AAFResult = 0x%x, %s(%d)");
    const aafSourceRef_t physical{aafMobID_t{}, n, 0};
    // Each length counts in its slot's own rate: frames at m_EditRate for video, samples at
    // m_SampleRate for audio. Either way the slot gets id n + 1, which AddMasterSlot below names
    // as its source slot.
    const int32_t made = video ? m_TrackMob->NewPhysSourceRef(m_EditRate, n + 1, dataDef.get(), physical, m_Duration)
                               : m_TrackMob->AppendPhysSourceRef(m_SampleRate, n + 1, dataDef.get(), physical,
                                                                 m_AudioLength);
    KIVO_CHECK(made, kivo_handler::kSlotNotMade, "Unable to create physical source ref, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFMob> trackMob;
    KIVO_CHECK(m_TrackMob->QueryInterface(IID_IAAFMob, trackMob.OutArg()), kivo_handler::kQueryFailed,
               "Unable to query Source Mob, AAFResult = 0x%x, %s(%d)");
    // The id has to be set before AddMasterSlot, because a master slot refers to its source mob by
    // that mob's id.
    KIVO_CHECK(trackMob->SetMobID(m_MobID), kivo_handler::kValueNotSet,
               "Unable to set Mob ID, AAFResult = 0x%x, %s(%d)");
    // Audio tracks are numbered on their own, so a clip without video still starts at "A1".
    const uint32_t audioIndex = m_AudioTrackCount;
    const std::wstring name = video ? Numbered(L"V", n + 1) : Numbered(L"A", audioIndex + 1);
    KIVO_CHECK(m_MasterMobFace->AddMasterSlot(dataDef.get(), n + 1, m_TrackMob.get(), n + 1, name.c_str()),
               kivo_handler::kSlotNotMade, "Unable to add new slot, AAFResult = 0x%x, %s(%d)");
    // The offset is in video frames, so the picture track uses it directly, while a sound slot
    // counts samples and needs AudioOffset. An offset of 0 adds no filler.
    if (m_OffsetInShot != 0) {
        PrependOffset(dataDef.get(), n + 1, video ? m_OffsetInShot : AudioOffset());
    }
    m_TrackCount += 1;
    if (!video) {
        m_AudioTrackCount += 1;
    }
    m_TrackMob.Reset();
    AddNewTimeSlot(name, aafSourceRef_t{aafMobID_t{}, 0, 0}, dataDef.get());
    // audioIndex was read before m_AudioTrackCount went up, so the file number is one below the
    // number in the slot name: the first audio track is slot A1 and file 00.
    AddLocator(GetMediaPath(video ? kKivoTrackVideo : kKivoTrackAudio, audioIndex));
    // The extra step keeps the id after the video slot free for the timecode. Counting from 0,
    // video takes slot 1, the count goes to 2, and the audio tracks get 3, 4 and so on.
    if (video) {
        m_FileSlotCount += 1;
    }
    m_OpenTrackType = kKivoTrackNone;
    return LORN_OK;
}

// Puts a filler in front of the track's existing material. The index is a position, not a slot id;
// n + 1 fits both because the timecode sits at position 0 and the tracks follow in order. The
// offset must be in the slot's own units.
void KivoMetadataHandler::PrependOffset(IAAFDataDef* dataDef, aafSlotID_t index, aafLength_t offset) {
    LornPtr<IAAFMob> master;
    KIVO_CHECK(m_MasterMobFace->QueryInterface(IID_IAAFMob, master.OutArg()), kivo_handler::kQueryFailed,
               "Unable to query the IAAFMob, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFMobSlot> slot;
    KIVO_CHECK(master->GetSlotAt(index, &slot), kivo_handler::kQueryFailed,
               "Unable to GetSlotAt, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFSegment> segment;
    KIVO_CHECK(slot->GetSegment(&segment), kivo_handler::kQueryFailed,
               "Unable to get the segment, AAFResult = 0x%x, %s(%d)");
    // The same segment is needed through two interfaces: as a sequence to take the filler, and as
    // a component to read and set the total length. A segment that is no sequence ends the import
    // of the offset here.
    LornPtr<IAAFSequence> sequence;
    KIVO_CHECK(segment->QueryInterface(IID_IAAFSequence, sequence.OutArg()), kivo_handler::kQueryFailed,
               "Unable to query the segment, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFComponent> whole;
    KIVO_CHECK(segment->QueryInterface(IID_IAAFComponent, whole.OutArg()), kivo_handler::kQueryFailed,
               "Unable to query the segment, AAFResult = 0x%x, %s(%d)");
    CAAFBuiltinDefs defs(m_Dictionary.get());
    LornPtr<IAAFComponent> filler;
    KIVO_CHECK(defs.cdFiller()->CreateInstance(IID_IAAFComponent, Out(filler)), kivo_handler::kNotCreated,
               "Unable to create a component, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(filler->SetDataDef(dataDef), kivo_handler::kValueNotSet,
               "Unable to set the component type, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(filler->SetLength(offset), kivo_handler::kUnexpected,
               "Unable to set the component length, AAFResult = 0x%x, %s(%d)");
    // The old length is read before the filler goes in and the sum is written afterwards, so the
    // total is right whether or not PrependComponent changes the length itself: 100 units with an
    // offset of 10 end up as 110.
    aafLength_t length = 0;
    KIVO_CHECK(whole->GetLength(&length), kivo_handler::kUnexpected,
               "Unable to get the component length, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(sequence->PrependComponent(filler.get()), kivo_handler::kUnexpected,
               "Unable to prepend the component, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(whole->SetLength(length + offset), kivo_handler::kUnexpected,
               "Unable to set the length, AAFResult = 0x%x, %s(%d)");
}

// Converts m_OffsetInShot from video frames to audio samples. The factors below hold for 48 kHz,
// so another sample rate is logged and thrown instead of giving a wrong position.
aafLength_t KivoMetadataHandler::AudioOffset() const {
    if (m_SampleRate.numerator != 48000) {
        g_logger.Write(kLornLogError, "Unexpected sample rate: %d/%d, %s(%d)", m_SampleRate.numerator,
                       m_SampleRate.denominator, kSource, __LINE__);
        throw static_cast<int>(kivo_handler::kUnexpected);
    }
    const aafLength_t offset = m_OffsetInShot;
    switch (m_EditRate.numerator) {
        case 25:
        case 50:
            // 48000 / 25 is 1920 samples a frame. At 50 the frames count in pairs, each as long as
            // one frame at 25: an offset of 10 becomes 5 and gives 9600 samples, or 0.2 seconds.
            return (m_EditRate.numerator == 50 ? offset / 2 : offset) * 1920;
        case 2398:
        case 24000:
            // At 24000/1001 a frame lasts exactly 48000 * 1001 / 24000 = 2002 samples, so no table
            // of remainders is needed. A numerator of 2398 takes the same factor.
            return offset * 2002;
        case 2997:
        case 30000:
        case 60000: {
            // Five frames of 48 kHz audio at 30000/1001 hold 8008 samples: 1602, 1601, 1602, 1601, 1602.
            static const aafLength_t kRest[] = {0, 1602, 3203, 4805, 6406};
            const aafLength_t frames = m_EditRate.numerator == 60000 ? offset / 2 : offset;
            // kRest holds the running total for the frames left over after whole groups of five.
            // At 30000 an offset of 7 is one group and two frames: 8008 + 3203 = 11211 samples. At
            // 60000 an offset of 14 is halved to 7 first and gives the same. The remainder indexes
            // the table, so the offset must not be negative.
            return frames / 5 * 8008 + kRest[frames % 5];
        }
        default:
            // A rate without a case is refused, since there is no factor for it; supporting a new
            // one means adding its samples per frame above.
            g_logger.Write(kLornLogError, "Unexpected edit rate: %d/%d, %s(%d)", m_EditRate.numerator,
                           m_EditRate.denominator, kSource, __LINE__);
            throw static_cast<int>(kivo_handler::kUnexpected);
    }
}

// Gives the file source mob a slot holding one source clip in a sequence. Audio slots run at
// m_EditRate here, unlike those on the track mob, which run at the sample rate.
void KivoMetadataHandler::AddNewTimeSlot(const std::wstring& name, const aafSourceRef_t& reference,
                                         IAAFDataDef* dataDef) {
    CAAFBuiltinDefs defs(m_Dictionary.get());
    LornPtr<IAAFSequence> sequence;
    KIVO_CHECK(defs.cdSequence()->CreateInstance(IID_IAAFSequence, Out(sequence)), kivo_handler::kNotCreated,
               "Unable to create a new sequence, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(sequence->Initialize(dataDef), kivo_handler::kInitializeFailed,
               "Unable to initialize the sequence, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFComponent> component;
    KIVO_CHECK(defs.cdSourceClip()->CreateInstance(IID_IAAFComponent, Out(component)), kivo_handler::kNotCreated,
               "Unable to create a new source clip, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(component->SetDataDef(dataDef), kivo_handler::kValueNotSet,
               "Unable to set the component type, AAFResult = 0x%x, %s(%d)");
    // The clip gets the maximum duration for the timecode rate and drop-frame setting, not the
    // track's length, so both settings must be known before the first track ends.
    KIVO_CHECK(component->SetLength(GetMaxDuration(m_TimecodeFPS, m_DropFrame == 1)), kivo_handler::kValueNotSet,
               "Unable to set the component length, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(sequence->AppendComponent(component.get()), kivo_handler::kValueNotSet,
               "Unable to add the component, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFSourceClip> clip;
    KIVO_CHECK(component->QueryInterface(IID_IAAFSourceClip, clip.OutArg()), kivo_handler::kQueryFailed,
               "Unable to query the source clip, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(clip->SetSourceReference(reference), kivo_handler::kValueNotSet,
               "Unable to set the source reference, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFSegment> segment;
    KIVO_CHECK(sequence->QueryInterface(IID_IAAFSegment, segment.OutArg()), kivo_handler::kQueryFailed,
               "Unable to query the source clip, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFTimelineMobSlot> slot;
    // The id is one above the running count, which goes up after the slot was added, so a failed
    // call uses up no id.
    KIVO_CHECK(m_FileMob->AppendNewTimelineSlot(m_EditRate, segment.get(), m_FileSlotCount + 1, name.c_str(), 0, &slot),
               kivo_handler::kValueNotSet, "Unable to add the source clip, AAFResult = 0x%x, %s(%d)");
    m_FileSlotCount += 1;
}

// Joins the volume root, CONTENTS, the folder and the file name. No separator is added before
// CONTENTS, so the volume's full path must already end with one. Media files and the thumbnail
// both get their paths here.
std::string KivoMetadataHandler::CardPath(const char* folder, const std::string& fileName) const {
    VeskVolume volume(VeskString(m_VolumePath.c_str()));
    VeskString path(volume.GetFullPath(), 1);
    const VeskString separator(volume.GetPathSeparator(), 1);
    lorncheck(path.ConvertTo(kLornUTF8));
    path += VeskString("CONTENTS");
    path += separator;
    path += VeskString(folder);
    path += separator;
    path += VeskString(fileName.c_str());
    return AsOnCard(path.GetUTF8String());
}

// Returns a URL, not a file path, because the result goes into a network locator. For a clip named
// CLIP, video is CLIP.MXF in VIDEO, and audio index 0 is CLIP00.MXF in AUDIO.
std::wstring KivoMetadataHandler::GetMediaPath(_KivoTrackType type, uint32_t audioIndex) {
    std::string path;
    if (type == kKivoTrackVideo) {
        path = CardPath("VIDEO", m_ClipName + ".MXF");
    } else if (type == kKivoTrackAudio) {
        char number[16];
        snprintf(number, sizeof number, "%02u", audioIndex);
        path = CardPath("AUDIO", m_ClipName + number + ".MXF");
    } else {
        kivo_handler::Fail(static_cast<int32_t>(0x8000000Cu), __LINE__, "Unknown track type, %s(%d)");
    }
    VeskString url;
    lorncheck(MakeURLPathFromFilePath(VeskString(path.c_str()).InArg(), url.OutArg()));
    return kivo_handler::WideOf(url);
}

// The locators of all tracks gather on the one m_ImportDescriptor, in the order in which the
// tracks end.
void KivoMetadataHandler::AddLocator(const std::wstring& url) {
    CAAFBuiltinDefs defs(m_Dictionary.get());
    LornPtr<IAAFNetworkLocator> network;
    KIVO_CHECK(defs.cdNetworkLocator()->CreateInstance(IID_IAAFNetworkLocator, Out(network)),
               kivo_handler::kNotCreated, "Unable to create a new network locator, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFLocator> locator;
    KIVO_CHECK(network->QueryInterface(IID_IAAFLocator, locator.OutArg()), kivo_handler::kQueryFailed,
               "Unable to query the locator, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(locator->SetPath(url.c_str()), kivo_handler::kValueNotSet,
               "Unable to set the locator path, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(m_ImportDescriptor->AppendLocator(locator.get()), kivo_handler::kValueNotSet,
               "Unable to add the new locator, AAFResult = 0x%x, %s(%d)");
}

}  // namespace Vesk::Impl
