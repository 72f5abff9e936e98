// The volume writer's export run: the coding of the export, the clip records read from the host's
// AAF clips, one clip-writer session and sample consumer per clip with its start timecode, the
// space check and the span plan over the chosen cards or the folder, and the export's end.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/ids_kivo.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "host_information.h"
#include "kivo_aaf_steps.h"
#include "kivo_export_formats.h"
#include "kivo_media_volume_writer.h"
#include "kivo_sample_consumer.h"
#include "kivo_tovrin_wrapper.h"

namespace Vesk {

// The product id the clip writer records with every clip.
extern const uint8_t KIVO_PRODUCT_ID_UID[16];
// The extern declaration above gives this constant external linkage; a const at namespace scope
// would otherwise be private to its source file. BeginClip passes it to TvrSetIdentification.
const uint8_t KIVO_PRODUCT_ID_UID[16] = {0x6E, 0xC0, 0xB7, 0xD0, 0x3D, 0xCD, 0xD7, 0x4A,
                                         0xAC, 0xFB, 0xF0, 0x3A, 0x4F, 0x42, 0xA2, 0x31};

namespace Impl {

using namespace kivo_aaf;

namespace {

// Both codes are negative as int32_t, so callers that test for a result below zero see a failure.
// The first answers a second BeginWrite, the other a call made while no export is begun.
constexpr int32_t kExportBegun = static_cast<int32_t>(0xA0000066u);
constexpr int32_t kNoExport = static_cast<int32_t>(0xA0000068u);

// Capacities of the simulated card sizes 1 to 4.
constexpr uint64_t kCardSizes[5] = {0, 67830775809ull, 33495957505ull, 16328548353ull, 7744843777ull};

// Throws the result as a plain int, so it belongs inside a Guarded body, which turns it back into
// a return value. The reading helpers below rely on their caller for that.
[[noreturn]] void Fail(int32_t result = LORN_E_UNEXPECTED) { throw static_cast<int>(result); }

lornUID Coding(uint32_t first, uint16_t second, uint16_t third) {
    return lornUID{first, second, third, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
}

// What the host must deliver: uncompressed pictures for the AVC codes, DV-family frames of the
// code's kind and raster otherwise.
lornUID EssenceCodingOf(TvrCompression code, TvrFrameRate rate, bool lines576) {
    // The 576-line flag matters for codes 0 to 2 alone. Code 3 takes its variant from the rate:
    // rates 0 to 3 give 0x0500, 0x0600, 0x0700 and 0x0800.
    switch (code) {
    case 0: return Coding(0x04010202, 0x0201, lines576 ? 0x0200 : 0x0100);
    case 1: return Coding(0x04010202, lines576 ? 0x0202 : 0x0201, lines576 ? 0x0200 : 0x0100);
    case 2: return Coding(0x04010202, 0x0202, lines576 ? 0x0400 : 0x0300);
    case 3: return Coding(0x04010202, 0x0202, static_cast<uint16_t>(0x0500 + 0x0100 * rate));
    default: return Coding(0x04010201, 0x0000, 0x0000);
    }
}

std::string Utf8(const std::wstring& wide) {
    VeskString text(wide.c_str());
    // A name that cannot be converted becomes empty instead of stopping the export.
    if (text.ConvertTo(kLornUTF8) < 0) return std::string();
    return text.GetUTF8String();
}

// Two decimal digits in one byte, tens in the high half: 59 becomes 0x59. Holds for values up to
// 99.
uint8_t Bcd(uint8_t value) { return static_cast<uint8_t>(((value / 10) << 4) | (value % 10)); }

// Takes the test as a member pointer so that picture and sound slots share one checked call; a
// failing call throws and is not read as "no".
aafBoolean_t Answer(HRESULT (IAAFDataDef::*test)(aafBoolean_t*), IAAFDataDef* dataDef) {
    aafBoolean_t answer = kAAFFalse;
    lorncheck((dataDef->*test)(&answer));
    return answer;
}

// The length of the fillers a slot's sequence begins with: a later card of a spanned shot places
// its clip after the cards before it.
aafLength_t LeadingFiller(IAAFMobSlot* slot) {
    LornPtr<IAAFSegment> segment;
    lorncheck(slot->GetSegment(&segment));
    LornPtr<IAAFSequence> sequence = Query<IAAFSequence>(segment.get(), IID_IAAFSequence);
    aafUInt32 count = 0;
    // A slot whose segment is no sequence has no leading filler, so this is an answer and not a
    // failure.
    if (!sequence || sequence->CountComponents(&count) < 0) return 0;
    aafLength_t lead = 0;
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFComponent> component;
        lorncheck(sequence->GetComponentAt(i, &component));
        // Stops at the first component that is not a filler, since later gaps do not move the
        // clip's start. A filler of 250 before a clip of 500 gives 250.
        if (!Query<IAAFFiller>(component.get(), IID_IAAFFiller)) break;
        aafLength_t length = 0;
        lorncheck(component->GetLength(&length));
        lead += length;
    }
    return lead;
}

// The length of the file descriptor behind a sound slot of the master mob, whose essence begins
// at `start`; false when the slot leads to no file mob.
bool SoundFileLength(IAAFMob* master, aafSlotID_t slotId, aafPosition_t start, aafLength_t& length) {
    LornPtr<IAAFSearchSource> search = Require<IAAFSearchSource>(master, IID_IAAFSearchSource);
    LornPtr<IAAFFindSourceInfo> info;
    // A slot that leads to no file mob is an accepted case, so the search result is tested here
    // and not thrown. The caller then leaves that track's length unset.
    if (search->SearchSource(slotId, start, kAAFFileMob, nullptr, nullptr, &info) < 0 || !info) return false;
    LornPtr<IAAFMob> found;
    lorncheck(info->GetMob(&found));
    aafSourceRef_t reference{};
    lorncheck(info->GetSourceReference(&reference));
    LornPtr<IAAFMobSlot> slot;
    lorncheck(found->LookupSlot(reference.sourceSlotID, &slot));
    aafRational_t rate{0, 0};
    lorncheck(Require<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot)->GetEditRate(&rate));
    LornPtr<IAAFEssenceDescriptor> descriptor;
    lorncheck(Require<IAAFSourceMob>(found.get(), IID_IAAFSourceMob)->GetEssenceDescriptor(&descriptor));
    // A file of picture and sound (a one-file clip) keeps the lengths in its sound descriptors.
    if (LornPtr<IAAFMultipleDescriptor> multiple = Query<IAAFMultipleDescriptor>(descriptor.get(),
                                                                                 IID_IAAFMultipleDescriptor)) {
        aafUInt32 count = 0;
        lorncheck(multiple->CountFileDescriptors(&count));
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFFileDescriptor> sub;
            lorncheck(multiple->GetFileDescriptorAt(i, &sub));
            // The first sound descriptor gives the length for whichever sound slot was asked
            // about.
            if (Query<IAAFSoundDescriptor>(sub.get(), IID_IAAFSoundDescriptor)) {
                lorncheck(sub->GetLength(&length));
                return true;
            }
        }
        return false;
    }
    lorncheck(Require<IAAFFileDescriptor>(descriptor.get(), IID_IAAFFileDescriptor)->GetLength(&length));
    return true;
}

// Fills the picture slot, the duration and the sound tracks of the record. AddAAFClips has already
// checked that the header holds exactly one master mob, so taking the first is enough. The sound
// lengths come from the file mobs behind the slots, not from the slots themselves.
void ReadMasterMob(IAAFHeader* header, ClipExportMetadata& record) {
    LornPtr<IEnumAAFMobs> masters = MobsOfKind(header, kAAFMasterMob);
    LornPtr<IAAFMob> master;
    if (!Next(masters.get(), master)) Fail();
    if (SlotCount(master.get()) == 0) Fail();
    LornPtr<IEnumAAFMobSlots> slots;
    lorncheck(master->GetSlots(&slots));
    uint64_t sounds = 0;
    for (LornPtr<IAAFMobSlot> slot; Next(slots.get(), slot);) {
        // The first slot that is not a timeline slot ends the walk; slots after it are not read.
        if (!Query<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot)) break;
        LornPtr<IAAFDataDef> dataDef = DataDefOf(slot.get());
        aafSlotID_t slotId = 0;
        lorncheck(slot->GetSlotID(&slotId));
        if (Answer(&IAAFDataDef::IsPictureKind, dataDef.get()) != kAAFFalse) {
            record.pictureSlotId = slotId;
            LornPtr<IAAFSegment> segment;
            lorncheck(slot->GetSegment(&segment));
            aafLength_t length = 0;
            lorncheck(Require<IAAFComponent>(segment.get(), IID_IAAFComponent)->GetLength(&length));
            // The clip's own frames: a later card's clip of a spanned shot exports on its own.
            record.duration = length - LeadingFiller(slot.get());
        } else if (Answer(&IAAFDataDef::IsSoundKind, dataDef.get()) != kAAFFalse) {
            // Counts every sound slot in order, including those for which no length is found, so a
            // track's position does not shift when another track lacks a file.
            const uint64_t position = sounds++;
            // The key is the slot id less one and the value is the track's position among the
            // sound slots. BeginClip takes the number of entries as the clip's channel count.
            record.soundTracks.emplace(slotId - 1, position);
            aafLength_t length = 0;
            // The bound protects the length array: tracks from the ninth on are still recorded
            // above but get no length. The search starts past the leading filler, where the slot's
            // essence begins.
            if (position < 8 && SoundFileLength(master.get(), slotId, LeadingFiller(slot.get()), length)) {
                // The low 32 bits of the file's length are doubled, so 48000 is kept as 96000.
                record.soundTrackLength[position] = 2 * static_cast<uint32_t>(length & 0xFFFFFFFF);
            }
        }
    }
}

// The segment as a source clip; a sequence (as the clips the bundle imports hold) gives its first
// component.
LornPtr<IAAFSourceClip> SourceClipOf(IAAFSegment* segment) {
    if (LornPtr<IAAFSourceClip> clip = Query<IAAFSourceClip>(segment, IID_IAAFSourceClip)) return clip;
    LornPtr<IAAFSequence> sequence = Query<IAAFSequence>(segment, IID_IAAFSequence);
    // The segment is neither kind here; asking for the source clip through Require makes that a
    // failure.
    if (!sequence) return Require<IAAFSourceClip>(segment, IID_IAAFSourceClip);
    LornPtr<IAAFComponent> first;
    lorncheck(sequence->GetComponentAt(0, &first));
    return Require<IAAFSourceClip>(first.get(), IID_IAAFSourceClip);
}

// Where the first picture file mob's essence lies in its source: the mob it derives from, the
// offset into it, and the slot's nominal frames per second (0 when unknown).
struct PictureSource {
    aafMobID_t mob{};
    aafPosition_t offset = 0;
    int64_t nominalFps = 0;
};

// Stops at the first picture slot found in any file mob. The offset stored in the record is a
// fallback: ReadTimecode replaces it when the returned mob turns out to carry a timecode. Without
// a picture slot the result stays zeroed and the record is left alone.
PictureSource ReadStartPosition(IAAFHeader* header, ClipExportMetadata& record) {
    PictureSource source;
    LornPtr<IEnumAAFMobs> files = MobsOfKind(header, kAAFFileMob);
    for (LornPtr<IAAFMob> mob; Next(files.get(), mob);) {
        LornPtr<IEnumAAFMobSlots> slots;
        lorncheck(mob->GetSlots(&slots));
        for (LornPtr<IAAFMobSlot> slot; Next(slots.get(), slot);) {
            if (Answer(&IAAFDataDef::IsPictureKind, DataDefOf(slot.get()).get()) == kAAFFalse) continue;
            LornPtr<IAAFSegment> segment;
            lorncheck(slot->GetSegment(&segment));
            aafSourceRef_t reference{};
            lorncheck(SourceClipOf(segment.get())->GetSourceReference(&reference));
            record.startPosition = reference.startTime;
            source.mob = reference.sourceID;
            source.offset = reference.startTime;
            aafRational_t rate{0, 0};
            // A slot without a usable edit rate leaves nominalFps at 0, and ReadTimecode then adds
            // the offset unscaled.
            if (LornPtr<IAAFTimelineMobSlot> timeline = Query<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot);
                timeline && timeline->GetEditRate(&rate) >= 0 && rate.numerator > 0 && rate.denominator > 0) {
                // Rounds to the nearest whole rate: 30000/1001 gives (30000 + 500) / 1001 = 30.
                source.nominalFps = (int64_t{rate.numerator} + rate.denominator / 2) / rate.denominator;
            }
            return source;
        }
    }
    return source;
}

// The clip's start timecode as a frame count: the timecode of the source the picture file mob
// derives from at the file's offset into it. An import's file mobs start at the head offset in a
// source mob whose timecode holds the clip's start, so the offset alone would lose the timecode.
void ReadTimecode(IAAFHeader* header, const PictureSource& source, ClipExportMetadata& record) {
    LornPtr<IEnumAAFMobs> physical = MobsOfKind(header, kAAFPhysicalMob);
    for (LornPtr<IAAFMob> mob; Next(physical.get(), mob);) {
        aafMobID_t id{};
        lorncheck(mob->GetMobID(&id));
        // The name, drop flag and rate are taken from any physical mob with a timecode slot, the
        // last one read winning. The start position is taken from the picture's own source alone,
        // because the offset has no meaning in another mob.
        const bool pictureSource = std::memcmp(&id, &source.mob, sizeof id) == 0;
        const aafNumSlots_t count = SlotCount(mob.get());
        for (aafUInt32 i = 0; i < count; ++i) {
            LornPtr<IAAFMobSlot> slot = SlotAt(mob.get(), i);
            if (!IsTimecodeKind(DataDefOf(slot.get()).get())) continue;
            record.clipName = Utf8(NameOf(mob.get()));
            LornPtr<IAAFSegment> segment;
            lorncheck(slot->GetSegment(&segment));
            LornPtr<IAAFComponent> first;
            lorncheck(Require<IAAFSequence>(segment.get(), IID_IAAFSequence)->GetComponentAt(0, &first));
            aafTimecode_t timecode{};
            lorncheck(Require<IAAFTimecode>(first.get(), IID_IAAFTimecode)->GetTimecode(&timecode));
            record.dropFrame = timecode.drop == kAAFTcDrop;
            record.timecodeFps = timecode.fps;
            if (pictureSource) {
                // The offset counts the picture's edit units; a timecode of another rate counts its own.
                aafPosition_t offset = source.offset;
                if (source.nominalFps > 0 && timecode.fps > 0 && source.nominalFps != timecode.fps) {
                    // Multiplies before dividing to keep the precision: an offset of 100 at 60
                    // frames per second becomes 100 * 30 / 60 = 50 in a 30-frame timecode.
                    offset = offset * timecode.fps / source.nominalFps;
                }
                record.startPosition = timecode.startFrame + offset;
            }
        }
    }
}

bool IsDvcpro100At720(TvrCompression code, TvrFrameRate rate) { return code == 3 && (rate == 2 || rate == 3); }

// Frames a target of `bytes` holds: long-GOP keeps a tenth free, the others count whole 5-frame
// groups.
uint64_t CapacityInFrames(uint64_t bytes, uint32_t frameSize, bool longG) {
    // The frame size must not be 0; BeginClip refuses that before it gets here. Of 1003 frames,
    // long-GOP may use 902 and the other formats 1000.
    const uint64_t frames = bytes / frameSize;
    return longG ? static_cast<uint64_t>(static_cast<double>(frames) * 0.9) : frames - frames % 5;
}

}  // namespace

void KivoMediaVolumeWriter::ConvertTimcode(uint32_t frames, uint16_t fps, bool drop, uint8_t* hours,
                                           uint8_t* minutes, uint8_t* seconds, uint8_t* frame) {
    // The qualification is needed: inside this member the bare name would find the member itself
    // and recurse without end.
    Impl::ConvertTimcode(frames, fps, drop, hours, minutes, seconds, frame);
}

// Opens the run that AddAAFClips and BeginClip need. The flag is set before the coding is chosen
// and stays set if that fails, so FinishWrite or CancelWrite has to follow before another
// BeginWrite is accepted.
int32_t KivoMediaVolumeWriter::BeginWrite() {
    if (m_WriteBegun) return kExportBegun;
    m_WriteBegun = true;
    _handle = nullptr;
    const int32_t result = InitWriteBack();
    return result < 0 ? result : LORN_OK;
}

// Turns the host's picture format and edit rate, together with the chosen m_VideoFormat, into the
// compression and rate codes the rest of the run uses. The row is found by the host's values and
// m_VideoFormat picks the column: host format 2 at 30000 with choice 3 gives code 15, rate 0.
int32_t KivoMediaVolumeWriter::InitWriteBack() {
    return Guarded([&] {
        HostInformation host(m_Factory);
        lorncheck(host.GetSupportedVideoFormat(&m_HostVideoFormat));
        lornRational32 editRate{0, 0};
        lorncheck(host.GetSupportedVideoEditRate(&editRate));
        struct Row {
            int32_t hostFormat;
            int32_t numerator;  // 0: any
            TvrFrameRate rate;
            TvrCompression codes[5];  // -1: no such choice
        };
        static const Row kRows[] = {
            {1, 30000, 4, {5, 7, -1, -1, -1}}, {1, 25, 5, {5, 7, -1, -1, -1}},   {1, 24000, 6, {5, 7, -1, -1, -1}},
            {2, 30000, 0, {3, 5, 7, 15, 17}},  {2, 25, 1, {3, 5, 7, 15, 17}},    {3, 60000, 2, {3, 4, 6, -1, -1}},
            {3, 50, 3, {3, 4, 6, -1, -1}},     {3, 30000, 4, {4, 6, -1, -1, -1}}, {3, 25, 5, {4, 6, -1, -1, -1}},
            {3, 24000, 6, {4, 6, -1, -1, -1}}, {5, 0, 1, {0, 1, 2, -1, -1}},      {7, 0, 0, {0, 1, 2, -1, -1}},
        };
        for (const Row& row : kRows) {
            // Just the numerator is compared, which is enough to tell the listed rates apart; a 0
            // in the row accepts any rate.
            if (row.hostFormat != m_HostVideoFormat || (row.numerator != 0 && row.numerator != editRate.numerator)) {
                continue;
            }
            // The range test has to come before the index. A matching row without this choice ends
            // the search, since no other row fits the same host format and rate.
            if (m_VideoFormat >= 5 || row.codes[m_VideoFormat] < 0) break;
            m_Compression = row.codes[m_VideoFormat];
            m_FrameRate = row.rate;
            m_EssenceCoding = EssenceCodingOf(m_Compression, m_FrameRate, m_HostVideoFormat == 5);
            return static_cast<int32_t>(LORN_OK);
        }
        return static_cast<int32_t>(LORN_E_UNEXPECTED);
    });
}

// Reads one record per clip, keyed by the index BeginClip is later called with. Records of an
// earlier call are dropped first; if a clip fails, the call fails and the records read before it
// remain.
int32_t KivoMediaVolumeWriter::AddAAFClips(IAAFClips* clips) {
    if (clips == nullptr) return LORN_E_INVALIDARG;
    if (!m_WriteBegun) return kNoExport;
    return Guarded([&] {
        m_Clips = clips;
        m_ClipMetadata.clear();
        const uint32_t count = clips->Count();
        for (uint32_t index = 0; index < count; ++index) {
            LornPtr<IAAFFile> file;
            lorncheck(clips->GetMetadata(index, &file));
            if (!file) Fail(LORN_E_POINTER);
            LornPtr<IAAFHeader> header = HeaderOf(file.get());
            ClipExportMetadata record;
            aafNumSlots_t masters = 0;
            lorncheck(header->CountMobs(kAAFMasterMob, &masters));
            // The record describes a single clip, so a file with no master mob or with several is
            // refused.
            if (masters != 1) Fail();
            ReadMasterMob(header.get(), record);
            const PictureSource source = ReadStartPosition(header.get(), record);
            // Has to run after ReadStartPosition: it needs the source found there and overwrites
            // the start position written there.
            ReadTimecode(header.get(), source, record);
            m_ClipMetadata[index] = std::move(record);
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

// Closes the session of the clip before, sets up a new one, creates the sample consumer, plans the
// spans and opens the session last. The session stays open on return, because the samples arrive
// later through the consumer; the next BeginClip, FinishWrite or CancelWrite ends it.
int32_t KivoMediaVolumeWriter::BeginClip(uint32_t index, ISampleConsumer** out) {
    if (!m_WriteBegun || m_Clips == nullptr) return kNoExport;
    if (out == nullptr) return LORN_E_INVALIDARG;
    *out = nullptr;
    // Every failure is reported on the console first; without one there is no export.
    if (!m_Console) return LORN_E_POINTER;
    // Reports and then throws, so it may be used inside the Guarded body alone. Code after a call
    // to it does not run.
    const auto fail = [&](const char* message, int32_t result = LORN_E_UNEXPECTED) {
        Report(message);
        Fail(result);
    };
    const int32_t result = Guarded([&] {
        if (gKivoSDKWrapper == nullptr) Fail();
        KivoTovrinWrapper& tovrin = *gKivoSDKWrapper;
        if (_handle != nullptr) {
            // The thumbnail needs the open handle, so it is set before the close. A failure here
            // does not skip the close; both results are judged together afterwards.
            const bool thumbnail = tovrin.TvrSetThumbnailOffset(_handle, 0) >= 0;
            if (!thumbnail) Report("Unable to create ICON bitmap.\n");
            // The close writes the clip's XML and can fail: the previous clip is then not on the
            // target, which the host must hear.
            const bool closed = tovrin.TvrClose(_handle) >= 0;
            // Cleared before the failure is raised, so that FinishWrite or a later BeginClip does
            // not close the same handle twice.
            _handle = nullptr;
            if (!thumbnail || !closed) fail("Unable to close the previous Kivo session.\n");
        }
        const auto found = m_ClipMetadata.find(index);
        if (found == m_ClipMetadata.end()) fail("Unable to locate clip metadata.\n");
        // A copy, so the bit depth added below does not alter the stored record.
        ClipExportMetadata record = found->second;

        if (tovrin.TvrSetIdentification(COMPANY_NAME, PRODUCT, VERSION, KIVO_PRODUCT_ID_UID) < 0) {
            fail("Unable to set the identification metadata.\n");
        }
        _handle = tovrin.TvrGetNewHandle();
        if (_handle == nullptr) fail("Unable to create new Kivo session.\n");
        // Any nonzero answer counts as a failure here, unlike the neighbouring calls, where only
        // negative ones do.
        if (tovrin.TvrSetUserClipName(_handle, record.clipName.c_str()) != 0) {
            fail("Unable to set the userclip metadata.\n");
        }
        const uint16_t bits = m_AudioBitDepth == 1 ? 24 : 16;
        if (tovrin.TvrSetBitsPerSample(_handle, bits) < 0) fail("Unable to set the audio bits/sample.\n");
        // The clip writer reads 0 as drop frame.
        m_DropArgument = record.dropFrame ? 0 : 1;
        if (tovrin.TvrSetFormat(_handle, m_FrameRate, static_cast<TvrDrop>(m_DropArgument), m_Compression) < 0) {
            fail("Unable to set the video format.\n");
        }
        const auto tracks = static_cast<uint32_t>(record.soundTracks.size());
        if (tovrin.TvrSetChannel(_handle, tracks) < 0) {
            char message[160];
            std::snprintf(message, sizeof message,
                          "Kivo write-back does not support %d audio tracks. Kivo only supports 0, 1, 2, 4, and 8 "
                          "audio tracks.\n",
                          static_cast<int>(tracks));
            fail(message);
        }

        // From here on *out may hold a reference, which the cleanup after the Guarded body
        // releases if a later step fails.
        lorncheck(m_Factory->CreateInstance(CompID_KivoSampleConsumer, nullptr, IID_ISampleConsumer,
                                            reinterpret_cast<void**>(out)));
        // The setup calls below belong to the concrete class, not to ISampleConsumer; an object of
        // another class gives null here.
        auto* consumer = dynamic_cast<KivoSampleConsumer*>(*out);
        if (consumer == nullptr) fail("Unable to locate sample consumer.\n");
        // Must be set before the record is handed to the consumer two lines further down.
        record.bitsPerSample = bits;
        lorncheck(consumer->Initialize(_handle, m_Compression, m_FrameRate));
        lorncheck(consumer->SetMetadataForTrack(record));
        const bool longG = consumer->NeedAVCGEncoder(nullptr);
        // Long-GOP clips get no start timecode through this call; the other formats get theirs
        // here, before the session opens.
        if (!longG) {
            uint8_t hours = 0, minutes = 0, seconds = 0, frame = 0;
            ConvertTimcode(static_cast<uint32_t>(record.startPosition), record.timecodeFps, record.dropFrame, &hours,
                           &minutes, &seconds, &frame);
            // The order is frame first and hours last: 01:02:03 frame 4 becomes 04 03 02 01, in
            // BCD.
            const uint8_t bcd[4] = {Bcd(frame), Bcd(seconds), Bcd(minutes), Bcd(hours)};
            if (tovrin.TvrSetStartTimecode(_handle, bcd) < 0) fail("Unable to set the timecode.\n");
        }
        const uint32_t frameSize = consumer->GetFrameSize();
        // The frame size is a divisor in all the space and span sums below.
        if (frameSize == 0) Fail();
        AvcuEncType mode = 0;
        consumer->NeedAVCGEncoder(&mode);
        uint64_t maxSpan = 0;
        if (longG) {
            // The limit is in seconds, so it is scaled to frames: 420 seconds at 30 are 12600
            // frames. The 64-bit product also holds the "no limit" value. A timecode rate of 0
            // gives 0 and is refused below.
            maxSpan = uint64_t{consumer->MaxSpandDuration_4_longg(&mode)} * record.timecodeFps;
        } else {
            // Keeps the picture bytes of a span within 32 bits, rounded down to 20 frames: at
            // 120000 bytes a frame, 35791 becomes 35780.
            maxSpan = 0xFFFFFFFFu / frameSize;
            maxSpan -= maxSpan % 20;
        }
        // With a limit of 0 the planning loops would hand out empty spans and never finish.
        if (maxSpan == 0) Fail();
        const uint64_t duration = record.duration < 0 ? 0 : static_cast<uint64_t>(record.duration);
        const bool pairs = IsDvcpro100At720(m_Compression, m_FrameRate);
        // A span of 720p DVCPRO 100 that another follows keeps whole frame pairs.
        const auto take = [&](uint64_t want, uint64_t left) {
            // Comparing with `left` tells whether another span follows: 7 of 10 remaining frames
            // become 6, while a final 7 stays 7. A single frame with more to come becomes 0, which
            // the card loop has to handle.
            return pairs && want < left && want % 2 == 1 ? want - 1 : want;
        };
        uint32_t spanIndex = 0;
        // Numbers the spans from 0 in the order they are planned, across card boundaries.
        const auto addSpan = [&](uint64_t frames, const std::string& path, const std::string& second) {
            KivoSpannedClipInfo_s span;
            span.duration = static_cast<uint32_t>(frames);
            span.path = path;
            span.secondPath = second;
            lorncheck(consumer->AddSpannedClipInfo(spanIndex++, span));
        };

        std::string firstPath, firstSecond;
        if (m_ExportToFolder != 0) {
            if (m_Folder.IsEmpty()) fail("Volume was not properly initialized.\n", kNoExport);
            VeskString folder(m_Folder);
            lorncheck(folder.ConvertTo(kLornUTF8));
            std::string path = folder.GetUTF8String();
            uint64_t free = 0;
            // The folder's real space is read even when a simulated card size replaces it below,
            // so the folder must be reachable in both cases.
            if (!GetAvailableSpace(path.c_str(), &free)) fail("Unable to get available space.\n");
            // Guards the index into kCardSizes, which has entries for 0 to 4.
            if (m_CardSize > 4) fail("Unable to get available space.\n");
            if (m_CardSize != 0) {
                free = kCardSizes[m_CardSize];
                path.clear();
            }
            if (const uint64_t room = CapacityInFrames(free, frameSize, longG); duration > room) {
                char message[1200];
                std::snprintf(message, sizeof message,
                              "Not enough space on the current volume: %llu frames of %u bytes, room for %llu "
                              "(%llu bytes free in %s).\n",
                              static_cast<unsigned long long>(duration), frameSize,
                              static_cast<unsigned long long>(room), static_cast<unsigned long long>(free),
                              folder.GetUTF8String());
                fail(message);
            }
            uint64_t left = duration;
            // A do-while, so that a clip of no frames still gets one span. With a limit of 35780,
            // a clip of 40000 frames becomes spans of 35780 and 4220.
            do {
                const uint64_t frames = take(std::min(maxSpan, left), left);
                addSpan(frames, path, "");
                left -= frames;
            } while (left > 0);
            firstPath = path;
        } else {
            BuildKivoCardList(true);
            static const uint32_t kSteps[7] = {30, 24, 60, 48, 30, 24, 24};
            const uint32_t step = m_FrameRate >= 0 && m_FrameRate <= 6 ? kSteps[m_FrameRate] : 30;
            uint64_t total = 0;
            for (auto& card : m_Cards) {
                if (!card->selected) continue;
                uint64_t frames = 0;
                if (longG) {
                    // The free tenth is taken from the bytes of each card, and the frames are then
                    // cut to a whole multiple of the rate's step. The other formats keep whole
                    // groups of five, as in CapacityInFrames.
                    frames = static_cast<uint64_t>(static_cast<double>(card->available) * 0.9) / frameSize;
                    frames -= frames % step;
                } else {
                    frames = card->available / frameSize;
                    frames -= frames % 5;
                }
                card->frames = static_cast<uint32_t>(std::min<uint64_t>(frames, 0xFFFFFFFFu));
                // A card too small for one whole group is deselected, which keeps it out of both
                // the total and the planning loop below.
                if (card->frames == 0) {
                    card->selected = false;
                    continue;
                }
                total += card->available;
            }
            // An early check on the summed bytes. It can pass although the cards fall short,
            // because rounding is applied once here but per card above; the check after the loop
            // settles it.
            if (duration > CapacityInFrames(total, frameSize, longG)) {
                fail("Not enough available space, please replace Kivo card(s).\n");
            }
            uint64_t left = duration;
            bool first = true;
            for (auto& card : m_Cards) {
                if (!card->selected) continue;
                // One card can take several spans. With 50000 frames free, a limit of 35780 and
                // 60000 to place, it gets 35780 and 14220, and the next card gets the remaining
                // 10000.
                while (left > 0 && card->frames > 0) {
                    const uint64_t frames = take(std::min<uint64_t>({card->frames, maxSpan, left}), left);
                    // `take` gives 0 when one frame would be left alone on this card. Moving to
                    // the next card keeps pairs together and the loop from spinning.
                    if (frames == 0) break;
                    const std::string second = longG ? std::string() : card->serial;
                    addSpan(frames, card->path, second);
                    // The session is opened on the target of the first span; the other spans are
                    // known to the consumer through addSpan.
                    if (first) {
                        firstPath = card->path;
                        firstSecond = second;
                        first = false;
                    }
                    // From here `frames` means what is still unplanned on the card, no longer its
                    // capacity.
                    card->frames -= static_cast<uint32_t>(frames);
                    left -= frames;
                }
            }
            // Every frame needs a span: cards whose whole frames fall short of the clip are refused
            // before the session opens.
            if (left > 0) fail("Not enough available space, please replace Kivo card(s).\n");
        }
        // Comes last, so that a clip refused for lack of space never opens a session on the
        // target.
        if (tovrin.TvrOpen(_handle, firstPath.c_str(), firstSecond.c_str()) < 0) {
            fail("Unable to open a Kivo session.\n");
        }
        return static_cast<int32_t>(LORN_OK);
    });
    if (result < 0 && *out != nullptr) {
        // The host gets no consumer for a clip that did not begin.
        (*out)->Release();
        *out = nullptr;
    }
    return result;
}

int32_t KivoMediaVolumeWriter::FinishWrite() {
    if (!m_WriteBegun) return kNoExport;
    // Cleared before the close, so the run is over even if the close fails and a new BeginWrite is
    // accepted.
    m_WriteBegun = false;
    // A clip whose close fails (its XML not written) is not on the target: the export did not finish.
    const bool closed = _handle == nullptr || gKivoSDKWrapper == nullptr || gKivoSDKWrapper->TvrClose(_handle) >= 0;
    _handle = nullptr;
    if (!closed) {
        Report("Unable to close the Kivo session.\n");
        return LORN_E_UNEXPECTED;
    }
    return LORN_OK;
}

// Drops the session of the clip in progress instead of closing it. Clips before it were already
// closed by BeginClip and are not touched. The cancel's own result is not reported.
int32_t KivoMediaVolumeWriter::CancelWrite() {
    if (!m_WriteBegun) return kNoExport;
    m_WriteBegun = false;
    if (_handle != nullptr && gKivoSDKWrapper != nullptr) gKivoSDKWrapper->TvrCancel(_handle);
    _handle = nullptr;
    return LORN_OK;
}

// Describes the pictures the host should deliver. It asks the host for its format again, so it
// also works before BeginWrite, and it refreshes m_HostVideoFormat on the way. Any output pointer
// may be null.
int32_t KivoMediaVolumeWriter::GetImageFormat(IUncompressedImageProvider::_PixelFormat* pixelFormat,
                                              IUncompressedImageProvider::_ChromaSubSampling* chroma,
                                              IUncompressedImageProvider::_ComponentType* componentType,
                                              IUncompressedImageProvider::_ComponentRangeType* range,
                                              IUncompressedImageProvider::_ColorSpace* colorSpace,
                                              IUncompressedImageProvider::_TemporalFieldOrder* fieldOrder,
                                              IUncompressedImageProvider::_FrameBufferLayout* layout,
                                              IUncompressedImageProvider::_BufferLineOrientation* orientation) {
    using P = IUncompressedImageProvider;
    const int32_t result = HostInformation(m_Factory).GetSupportedVideoFormat(&m_HostVideoFormat);
    if (result < 0) return result;
    if (pixelFormat != nullptr) *pixelFormat = P::kPixelFormat_YCbCr;
    if (chroma != nullptr) *chroma = P::kChromaSubSampling_422;
    if (componentType != nullptr) *componentType = P::kComponentType_10BitPacked;
    if (range != nullptr) *range = P::kComponentRange_Video;
    // Choice 3 at host format 2 is the combination for which InitWriteBack picks code 15.
    if (colorSpace != nullptr) {
        *colorSpace = m_VideoFormat == 3 && m_HostVideoFormat == 2 ? P::kColorSpace_4 : P::kColorSpace_2;
    }
    // Host formats 1 and 3 are progressive; every other format is reported as interlaced.
    if (fieldOrder != nullptr) {
        *fieldOrder = m_HostVideoFormat == 1 || m_HostVideoFormat == 3 ? P::kFieldOrder_Progressive
                                                                        : P::kFieldOrder_Interlaced;
    }
    if (layout != nullptr) *layout = P::kFrameBufferLayout_Frame;
    if (orientation != nullptr) *orientation = P::kLineOrientation_TopDown;
    return LORN_OK;
}

}  // namespace Impl
}  // namespace Vesk
