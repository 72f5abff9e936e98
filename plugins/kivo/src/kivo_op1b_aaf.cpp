// Builds the AAF view of a one-file clip (see kivo_op1b_aaf.h): Vardo hands out the header
// metadata, the clip XML inside the file gives the clip facts, the index tables the audio length.
#include "kivo_op1b_aaf.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "aaf/AAFClassDefUIDs.h"
#include "aaf/AAFTypeDefUIDs.h"
#include "drusk/vesk_time.h"
#include "drusk/vesk_umid.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/aaf_data_defs.h"
#include "frame/file_problem.h"
#include "frame/lorn_bundle.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "host_information.h"
#include "kivo_aaf_steps.h"
#include "kivo_opatom_damage.h"
#include "kivo_file.h"
#include "kivo_handler_check.h"
#include "kivo_marks.h"
#include "kivo_op1b_damage.h"
#include "kivo_op1b_layout.h"
#include "kivo_op1b_parser.h"
#include "macos/loader.h"
#include "vardo/readop1b.h"

namespace Vesk::Impl {

namespace {

using kivo_aaf::Out;
using kivo_aaf::Require;

using kivo_handler::kValueNotSet;

constexpr char kSource[] = "KivoOp1B2AAF";

// Audio samples at 48 kHz of the first frames of each 8008-sample pattern (five frames at 30000/1001).
constexpr int64_t kThirtyRest[5] = {0, 1600, 3204, 4804, 6408};
// Entry i is i times 1601.6 samples, rounded: 1602, 3203, 4805, 6406. The table above spreads the
// same 8008 samples in alternate steps of 1600 and 1604, so the two differ inside a pattern and
// meet again at its end.
constexpr int64_t kNTSCRest[5] = {0, 1602, 3203, 4805, 6406};

// Empty means the default place that VardoLibraryPath works out. It is shared by the whole process
// and has no lock, so it has to be set before any thread builds a view.
std::string g_VardoLibrary;

// Why the header of the one-file clip at `path` (UTF-8) cannot be read: the file's own problem, or
// the random index pack its last four bytes should close and whose partitions lead to the header
// and the pictures missing or pointing past the end, as a copy cut short leaves it.
std::string OneFileProblem(const std::string& path) {
    // Runs only after the header could not be read, to put a cause in the log. The tests go from
    // the general to the particular and the first hit is returned; the last line always has
    // something to say, so the result is never empty.
    if (std::string problem = FileProblem(path); !problem.empty()) {
        return problem;
    }
    static const uint8_t kRandomIndexKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                                0x0D, 0x01, 0x02, 0x01, 0x01, 0x11, 0x01, 0x00};
    KivoFile file;
    uint8_t tail[4] = {};
    if (!file.Open(path, true) || !file.Seek(0, 2)) {
        return "it cannot be read";
    }
    const int64_t size = file.Tell();
    // A pack whose entry leads elsewhere than to a partition is no cut copy's.
    if (Op1bFileView view; ViewOf(file, view)) {
        if (std::string problem = RandomIndexProblem(view); !problem.empty()) {
            return problem;
        }
    }
    const std::string ends = "it ends at byte " + std::to_string(size);
    // The pack is found from the back, because its length stands in the last 4 bytes of the file.
    if (size < 4 || !file.Seek(size - 4, 0) || file.Read(sizeof tail, tail) != sizeof tail) {
        return ends + " (a cut copy?)";
    }
    // Big-endian, and it covers the whole pack including these 4 bytes. A pack with a one-byte
    // length field and two entries has 16 + 1 + 24 + 4 = 45 bytes, so the file ends in 00 00 00
    // 2D.
    const int64_t length = int64_t{tail[0]} << 24 | tail[1] << 16 | tail[2] << 8 | tail[3];
    // In a damaged file the four bytes can claim up to 4 GB. The buffer is capped at the file
    // size, and a length above that size is refused by the next test before anything is read into
    // it.
    std::vector<uint8_t> pack(static_cast<size_t>(std::min<int64_t>(length, size)));
    // The smallest pack has 21 bytes: the key, one length byte and the closing length. The key is
    // compared as well, since the last bytes of a cut file can happen to form a plausible length.
    if (length < 16 + 1 + 4 || length > size || !file.Seek(size - length, 0) ||
        file.Read(pack.size(), pack.data()) != static_cast<int64_t>(pack.size()) ||
        std::memcmp(pack.data(), kRandomIndexKey, sizeof kRandomIndexKey) != 0) {
        return ends + " without the random index pack its last 4 bytes should close (a cut copy?)";
    }
    // Entries of a body SID (4 bytes) and a partition's byte offset (8), after the key and length.
    const size_t lengthBytes = pack[16] < 0x80 ? 0 : pack[16] & 0x7Fu;
    // In the 45-byte pack above, entries start at 17 and 29; 41 is where the closing length
    // begins, and the loop stops there. A length field starting with 0x83 has three more bytes,
    // which moves the first entry to 20.
    for (size_t at = 16 + 1 + lengthBytes; at + 12 <= pack.size() - 4; at += 12) {
        // Skips the 4-byte body SID and gathers the 8 offset bytes, highest first.
        uint64_t offset = 0;
        for (size_t i = 4; i < 12; ++i) {
            offset = offset << 8 | pack[at + i];
        }
        if (offset >= static_cast<uint64_t>(size)) {
            // The partition's place is not named: no byte past the end is in the file.
            return ends + ", before a partition its random index puts past its end (a cut copy?)";
        }
    }
    // The index pack holds together, so the fault is looked for in the header itself. The detail
    // is added only if one is found.
    const std::string why = HeaderMetadataProblem(path);
    return "its header partition cannot be read" + (why.empty() ? std::string() : ": " + why);
}

std::wstring WideOf(const VeskString& text) {
    // ConvertTo changes the string in place, so the caller's text is copied first. A string
    // without wide characters gives an empty result.
    VeskString wide(text);
    wide.ConvertTo(kLornWideChar);
    const wchar_t* chars = wide.GetWCHARString();
    return chars == nullptr ? std::wstring() : std::wstring(chars);
}

// Vardo loaded for one build; the reader's open-read-close sequence always ends with a close, so
// the reader is free for other threads whatever happens, and the library is closed after the view.
class VardoLibrary {
public:
    VardoLibrary() = default;
    ~VardoLibrary() {
        if (m_Handle != nullptr) {
            dlclose(m_Handle);
        }
    }
    // The handle has one owner. A copy would call dlclose a second time for a single dlopen.
    VardoLibrary(const VardoLibrary&) = delete;
    VardoLibrary& operator=(const VardoLibrary&) = delete;

    bool Load() {
        m_Handle = macos_dlopen(VardoLibraryPath().c_str(), RTLD_LAZY);
        if (m_Handle == nullptr) {
            return false;
        }
        m_Read = reinterpret_cast<Readop1bFunction>(dlsym(m_Handle, "Readop1b"));
        m_HeaderSize = reinterpret_cast<Readop1bHeaderSizeFunction>(dlsym(m_Handle, "Readop1bHeaderSize"));
        m_Header = reinterpret_cast<Readop1bHeaderFunction>(dlsym(m_Handle, "Readop1bHeader"));
        // All three entry points are needed, and ReadHeader calls them without a test, so it may
        // run only after Load has returned true. Clearing the handle keeps the destructor from
        // closing the library again.
        if (m_Read == nullptr || m_HeaderSize == nullptr || m_Header == nullptr) {
            dlclose(m_Handle);
            m_Handle = nullptr;
            return false;
        }
        return true;
    }

    // The header area of the file as Vardo holds it (without `header`, none is copied) and the
    // clip's duration its reader works with; false when the file or its header cannot be had.
    bool ReadHeader(const char* path, std::vector<uint8_t>* header, uint64_t* duration) {
        // The request starts zeroed, which makes the later position query ask for picture 0. The
        // last argument of the reader picks the step: 1 opens the clip, 2 queries a position, 4
        // closes.
        Op1bReadRequest request{};
        request.path = path;
        VIDEOFRAMEINFOTag info{};
        bool read = false;
        if (m_Read(&request, &info, 1) >= 0) {
            const uint32_t size = m_HeaderSize();
            if (size != 0 && header != nullptr) {
                header->assign(size, 0);
                // Only the low byte of the result is looked at; the higher bits do not count as an
                // answer.
                read = (m_Header(header->data()) & 0xFF) != 0;
            } else {
                // A caller that wants only the duration passes a null header, and a nonzero header
                // size is then proof enough that the file was read.
                read = size != 0;
            }
            // The position query of picture 0 gives the duration (and closes a clip of none).
            if (read) {
                // `*duration` is written only on this path, so callers start it at 0 and use it
                // only after a true result.
                m_Read(&request, &info, 2);
                *duration = request.duration;
            }
        }
        // Also made after a failed open, so the reader is not left occupied by this clip.
        m_Read(&request, &info, 4);
        return read;
    }

private:
    void* m_Handle = nullptr;
    Readop1bFunction m_Read = nullptr;
    Readop1bHeaderSizeFunction m_HeaderSize = nullptr;
    Readop1bHeaderFunction m_Header = nullptr;
};

// Samples at 48 kHz of `frames` frames at the frame-rate base.
int64_t SoundFiller(int64_t frames, uint16_t base) {
    // Turns a frame count into whole samples. Base 30 takes 8008 samples per five frames: 7 frames
    // are 8008 + 3204 = 11212. Base 24 has 48000 * 1001 / 24000 = 2002 per frame. Bases 50 and 60
    // count in pairs, so 7 frames at 50 are 3 pairs or 5760 samples. Other bases get 48000 / 25 =
    // 1920 per frame.
    switch (base) {
        case 30: return frames / 5 * 8008 + kThirtyRest[frames % 5];
        case 24: return frames * 2002;
        case 50: return frames / 2 * 1920;
        case 60: {
            const int64_t m = frames / 2;
            return m / 5 * 8008 + kNTSCRest[m % 5];
        }
        default: return frames * 1920;
    }
}

// Every slot of the master mob starts with a filler of the clip's offset in its shot.
void AddLeadingFillers(IAAFDictionary* dictionary, IAAFMob* master, int64_t offset, uint16_t base) {
    CAAFBuiltinDefs defs(dictionary);
    LornPtr<IEnumAAFMobSlots> slots;
    lorncheck(master->GetSlots(&slots));
    LornPtr<IAAFMobSlot> slot;
    // Here the first nonzero result ends the loop, whether the slots have run out or the call
    // failed. Each segment has to be a sequence; Require does not let another kind through.
    while (slots->NextOne(&slot) == 0) {
        LornPtr<IAAFSegment> segment;
        lorncheck(slot->GetSegment(&segment));
        auto sequence = Require<IAAFSequence>(segment.get(), IID_IAAFSequence);
        auto whole = Require<IAAFComponent>(segment.get(), IID_IAAFComponent);
        LornPtr<IAAFComponent> filler;
        lorncheck(defs.cdFiller()->CreateInstance(IID_IAAFComponent, Out(filler)));
        LornPtr<IAAFDataDef> dataDef;
        // The filler takes the data definition of the track it joins, so picture tracks get
        // picture filler and sound tracks get sound filler.
        lorncheck(whole->GetDataDef(&dataDef));
        lorncheck(filler->SetDataDef(dataDef.get()));
        aafBoolean_t picture = kAAFFalse;
        lorncheck(dataDef->IsPictureKind(&picture));
        // Lengths are in the track's own units: frames for picture, samples for sound. An offset
        // of 10 at base 25 is 10 on the picture track and 19200 on a sound track.
        const int64_t length = picture != kAAFFalse ? offset : SoundFiller(offset, base);
        lorncheck(filler->SetLength(length));
        aafLength_t old = 0;
        // The old length is read before the filler goes in, and the sum is set explicitly
        // afterwards. A track of 100 frames with an offset of 10 ends at 110.
        lorncheck(whole->GetLength(&old));
        lorncheck(sequence->PrependComponent(filler.get()));
        lorncheck(whole->SetLength(old + length));
    }
}

// The view while it is built; closed unless handed out.
struct ViewUnderConstruction {
    LornPtr<IAAFFile> file;
    // A finished view is detached by NewAAFFromKivoOp1B, which leaves the pointer null and this
    // with nothing to do. On an error or an exception the file is closed before the holder drops
    // its reference.
    ~ViewUnderConstruction() {
        if (file) {
            file->Close();
        }
    }
};

int32_t BuildView(ViewUnderConstruction& view, LornPtr<ILornConsole> console, ILornComponentFactory* factory,
                  const VeskString& path, FILE* file) {
    const std::wstring widePath = WideOf(path);
    VardoLibrary vardo;
    VeskString utf8(path);
    utf8.ConvertTo(kLornUTF8);
    std::vector<uint8_t> header;
    uint64_t headerPictures = 0;
    // The header is read before anything is built, so an unreadable file ends here without a
    // transient AAF file having been opened.
    if (!vardo.Load() || utf8.GetUTF8String() == nullptr) {
        return LORN_E_UNEXPECTED;
    }
    if (!vardo.ReadHeader(utf8.GetUTF8String(), &header, &headerPictures)) {
        g_logger.Write(kLornLogError, "Kivo Plugin: cannot read the MXF file %s: %s.  %s (%d)", utf8.GetUTF8String(),
                       OneFileProblem(utf8.GetUTF8String()).c_str(), kSource, __LINE__);
        return LORN_E_UNEXPECTED;
    }

    lorncheck(kivo_handler::OpenTransientFile(&view.file));
    LornPtr<IAAFHeader> aafHeader;
    lorncheck(view.file->GetHeader(&aafHeader));
    LornPtr<IAAFDictionary> dictionary;
    lorncheck(aafHeader->GetDictionary(&dictionary));
    CAAFBuiltinDefs defs(dictionary.get());

    LornPtr<IAAFMob> master;
    lorncheck(defs.cdMasterMob()->CreateInstance(IID_IAAFMob, Out(master)));
    auto masterFace = Require<IAAFMasterMob>(master.get(), IID_IAAFMasterMob);
    lorncheck(masterFace->Initialize());

    // The parser works with bare pointers to the dictionary and the master mob, which must be set
    // before the parse and outlive it. Afterwards its fields supply the duration, rates, IDs, name
    // and timecode used below.
    KivoOp1BParser clip(factory, file);
    clip.dictionary = dictionary.get();
    clip.mob = master.get();
    // A clip whose XML cannot be read or parsed has no facts to build on.
    const int32_t parsed = clip.ParseOp1BMetadata();
    if (parsed < 0) {
        return parsed;
    }
    // A clip whose index tables do not place what it announces is not listed.
    if (const std::string cause = OneFileDamage(utf8.GetUTF8String(), headerPictures, clip.duration); !cause.empty()) {
        g_logger.Write(kLornLogError, "Kivo Plugin: cannot read the MXF file %s: %s.  %s (%d)", utf8.GetUTF8String(),
                       cause.c_str(), kSource, __LINE__);
        return LORN_E_UNEXPECTED;
    }

    // The view is a chain of three mobs: the master mob refers to the file mob, which stands for
    // the MXF file, and that refers to the import mob, where the timecode lies. A track uses the
    // same slot ID in each.
    LornPtr<IAAFMob> fileMob;
    lorncheck(defs.cdSourceMob()->CreateInstance(IID_IAAFMob, Out(fileMob)));
    auto fileFace = Require<IAAFSourceMob>(fileMob.get(), IID_IAAFSourceMob);
    lorncheck(fileFace->Initialize());
    LornPtr<IAAFMob> importMob;
    lorncheck(defs.cdSourceMob()->CreateInstance(IID_IAAFMob, Out(importMob)));
    auto importFace = Require<IAAFSourceMob>(importMob.get(), IID_IAAFSourceMob);
    lorncheck(importFace->Initialize());

    uint32_t samples = 0;
    uint16_t bytesPerSample = 0;
    // Read from the file itself and not from the clip XML; the sample count becomes the length of
    // each sound track.
    lorncheck(GetAudioNSamples(file, &samples, &bytesPerSample));

    uint32_t position = 0;
    // The file mob takes its ID from the file package in the MXF header, so the view names the
    // same package as the file does.
    MXFUMIDTag umid = GetFilePackageUIDFromHeader(position, header.data(), static_cast<uint32_t>(header.size()));
    aafMobID_t fileID{};
    lorncheck(GetMobIDFromMXFUMID(&umid, &fileID));
    // A clip that has an offset in its shot goes by the shot's ID; the fillers added near the end
    // then move it to its place in that shot. Other clips use their own ID.
    const aafMobID_t masterID = clip.offsetPresent != 0 ? clip.shotMobID : clip.clipMobID;
    const aafMobID_t importID = kivo_aaf::DerivedMobID(masterID);
    // The IDs have to be final before the tracks are added, because AddAAFTrack reads the import
    // mob's ID and writes it into the references of the file mob.
    lorncheck(master->SetMobID(masterID));
    lorncheck(fileMob->SetMobID(fileID));
    lorncheck(importMob->SetMobID(importID));
    const std::wstring name = WideOf(clip.userClipName);
    for (IAAFMob* mob : {master.get(), fileMob.get(), importMob.get()}) {
        lorncheck(mob->SetName(name.c_str()));
    }

    LornPtr<IAAFMultipleDescriptor> multiple;
    lorncheck(defs.cdMultipleDescriptor()->CreateInstance(IID_IAAFMultipleDescriptor, Out(multiple)));
    lorncheck(multiple->Initialize());

    // The track counts from 0. The clip's real start is put into the file mob's references by
    // AddStartTimeToSourceClip below, so it must not be added here as well.
    aafTimecode_t timecode{0, clip.startTimecode.drop, clip.frameRateBase};
    // The import mob's tracks get this maximum and not the clip's length, because the file mob's
    // references start at the clip's timecode, which can lie far beyond the clip's duration.
    const int64_t maxLength = GetMaxDuration(clip.frameRateBase, false);
    AddTimecodeAAFTrack(timecode, 0, clip.editRate, maxLength, 0, 0, L"TC1", dictionary.get(), importMob.get());
    lorncheck(AddVideoDescriptor(console, dictionary.get(), multiple.get(), clip.editRate, clip.duration, factory));
    lorncheck(AddAAFTrack(DDEF_Picture, L"V%d", 1, clip, 1, 1, maxLength, 0, dictionary.get(), master.get(),
                          masterFace.get(), fileMob.get(), fileFace.get(), importMob.get(), importFace.get()));
    // Each channel has a descriptor and a track of its own. Timecode is in slot 1 and picture in
    // slot 2, so with four channels A1 to A4 take slots 3 to 6.
    for (int i = 0; i < clip.channelCount; ++i) {
        lorncheck(AddAudioDescriptor(console, dictionary.get(), multiple.get(), factory, samples, bytesPerSample, 1));
        lorncheck(AddAAFTrack(DDEF_Sound, L"A%d", 1, clip, i + 1, i + 2, maxLength, samples, dictionary.get(),
                              master.get(), masterFace.get(), fileMob.get(), fileFace.get(), importMob.get(),
                              importFace.get()));
    }

    // Another interface of the same multiple descriptor, which holds the picture and sound
    // descriptors added above. The locator with the file's path goes on this outer one.
    auto fileDescriptor = Require<IAAFEssenceDescriptor>(multiple.get(), IID_IAAFEssenceDescriptor);
    const VeskString locatorPath(widePath.c_str());
    lorncheck(AddLocator(locatorPath, dictionary.get(), fileDescriptor.get()));
    lorncheck(fileFace->SetEssenceDescriptor(fileDescriptor.get()));
    LornPtr<IAAFImportDescriptor> import;
    lorncheck(defs.cdImportDescriptor()->CreateInstance(IID_IAAFImportDescriptor, Out(import)));
    auto importDescriptor = Require<IAAFEssenceDescriptor>(import.get(), IID_IAAFEssenceDescriptor);
    lorncheck(AddLocator(locatorPath, dictionary.get(), importDescriptor.get()));
    lorncheck(importFace->SetEssenceDescriptor(importDescriptor.get()));

    // Has to follow the last AddAAFTrack, since it changes the slots that exist at this moment.
    lorncheck(AddStartTimeToSourceClip(fileMob.get(), clip.startTimecode.startFrame));
    // A comment that cannot be attached is logged inside the call and does not stop the build.
    AddDescriptiveMetadata(L"Video", L"AVC-LongG422 (HD 1080i)", master.get());
    // Comes after the tracks, as the fillers go in front of segments that must already be there.
    // An offset of 0 needs no filler.
    if (clip.offsetInShot > 0) {
        AddLeadingFillers(dictionary.get(), master.get(), clip.offsetInShot, clip.frameRateBase);
    }
    for (IAAFMob* mob : {master.get(), fileMob.get(), importMob.get()}) {
        lorncheck(aafHeader->AddMob(mob));
    }
    lorncheck(AddMasterMobAttributes(dictionary.get(), masterFace.get()));
    return LORN_OK;
}

}  // namespace

std::string VardoLibraryPath() {
    // The file name is joined on without a separator, so the host's library path has to end in
    // one.
    return g_VardoLibrary.empty() ? std::string(HostInformation::GetLibraryPath()) + "Vardo.dylib" : g_VardoLibrary;
}

std::string OneFileDamageOf(const std::string& path) {
    VardoLibrary vardo;
    uint64_t headerPictures = 0;
    // A library or header that cannot be had gives an empty string, the same as no damage found.
    // The caller goes on, and a later step has to report the trouble.
    if (!vardo.Load() || !vardo.ReadHeader(path.c_str(), nullptr, &headerPictures)) {
        return std::string();
    }
    // The 0 stands where BuildView passes the duration from the clip XML, which is not parsed
    // here.
    return OneFileDamage(path, headerPictures, 0);
}

// Null goes back to the default place.
void SetVardoLibraryForTesting(const char* path) { g_VardoLibrary = path == nullptr ? std::string() : path; }

int32_t NewAAFFromKivoOp1B(LornPtr<ILornConsole> console, ILornComponentFactory* factory, const VeskString& path,
                           FILE* file, IAAFFile** out) {
    // The open file stays the caller's: it is read here and not closed.
    if (out == nullptr || file == nullptr) {
        return LORN_E_INVALIDARG;
    }
    *out = nullptr;
    return Guarded([&] {
        ViewUnderConstruction view;
        const int32_t result = BuildView(view, console, factory, path, file);
        // Only LORN_OK hands the view over. With any other result `*out` stays null, and the
        // holder closes the unfinished file.
        if (result == LORN_OK) {
            *out = view.file.detach();
        }
        return result;
    });
}

int32_t GetMobIDFromMXFUMID(MXFUMIDTag* umid, aafMobID_t* id) {
    if (umid == nullptr || id == nullptr) {
        return LORN_E_INVALIDARG;
    }
    drusk::UMIDToMobID(umid->data, *id);
    return LORN_OK;
}

int32_t AddAAFTrack(const aafUID_t& dataDef, const wchar_t* nameFormat, int count, const KivoOp1BParser& clip,
                    int trackNumber, int slotBase, const int64_t& importLength, uint32_t sampleCount,
                    IAAFDictionary* dictionary, IAAFMob* master, IAAFMasterMob* masterFace, IAAFMob* fileMob,
                    IAAFSourceMob* fileFace, IAAFMob* importMob, IAAFSourceMob* importFace) {
    return Guarded([&] {
        aafMobID_t importID{};
        lorncheck(importMob->GetMobID(&importID));
        LornPtr<IAAFDataDef> kind;
        lorncheck(dictionary->LookupDataDef(dataDef, &kind));
        aafBoolean_t sound = kAAFFalse;
        lorncheck(kind->IsSoundKind(&sound));
        for (int k = 1; k <= count; ++k) {
            // IDs start one above slotBase: with slotBase 1 and a count of 1 the track is in slot
            // 2. The track number counts separately, from trackNumber.
            const aafSlotID_t slotID = static_cast<aafSlotID_t>(slotBase + k);
            const int number = trackNumber + k - 1;
            wchar_t name[128];
            // The format has to take exactly one int; L"A%d" with 3 gives "A3". The size passed is
            // in characters, not bytes.
            std::swprintf(name, sizeof name / sizeof name[0], nameFormat, number);
            aafRational_t rate = clip.editRate;
            aafLength_t length = clip.duration;
            // Picture is measured in frames at the clip's edit rate, sound in samples at its
            // sampling rate. If samplingRate is 48000 and samplingRatePresent is 1, the rate is
            // 48000/1.
            if (sound != kAAFFalse) {
                rate = {static_cast<aafInt32>(clip.samplingRate), static_cast<aafInt32>(clip.samplingRatePresent)};
                length = sampleCount;
                g_logger.Write(kLornLogLoad, "AddAAFTrack() Audio duration in samples %d", static_cast<int>(sampleCount));
            }
            // The file mob's slot comes first because the master slot made next refers to it. It
            // points to the import mob's slot of the same ID with a start of 0, which
            // AddStartTimeToSourceClip replaces later.
            lorncheck(fileFace->NewPhysSourceRef(rate, slotID, kind.get(), aafSourceRef_t{importID, slotID, 0}, length));
            lorncheck(masterFace->AddMasterSlot(kind.get(), slotID, fileFace, slotID, name));
            LornPtr<IAAFMobSlot> slot;
            lorncheck(fileMob->LookupSlot(slotID, &slot));
            lorncheck(slot->SetName(name));
            lorncheck(slot->SetPhysicalNum(static_cast<aafUInt32>(number)));
            // The import mob is the end of the chain, so its slot holds a reference to nothing. It
            // runs at the clip's edit rate even for sound.
            lorncheck(importFace->AddNilReference(slotID, importLength, kind.get(), clip.editRate));
            lorncheck(importMob->LookupSlot(slotID, &slot));
            lorncheck(slot->SetName(name));
            lorncheck(slot->SetPhysicalNum(static_cast<aafUInt32>(number)));
            // Only the number is set here, as AddMasterSlot has already given the master slot its
            // name.
            lorncheck(master->LookupSlot(slotID, &slot));
            lorncheck(slot->SetPhysicalNum(static_cast<aafUInt32>(number)));
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t AddTimecodeAAFTrack(aafTimecode_t& tc, int slotBase, const aafRational_t& rate, const int64_t& length,
                            const int64_t&, const int64_t&, const wchar_t* name, IAAFDictionary* dictionary,
                            IAAFMob* mob) {
    // The ID is not used. A mob that cannot give one ends the call before a track is added.
    aafMobID_t id{};
    const HRESULT result = mob->GetMobID(&id);
    if (result < 0) {
        return result;
    }
    AddTimecode(dictionary, rate, name, mob, static_cast<uint32_t>(slotBase + 1), length, 0, 0, tc);
    return LORN_OK;
}

int32_t AddTimecode(IAAFDictionary* dictionary, aafRational_t rate, const wchar_t* name, IAAFMob* mob,
                    uint32_t slotID, int64_t length, int64_t, int64_t, aafTimecode_t& tc) {
    try {
        kivo_handler::AppendTimecodeTrack(dictionary, mob, rate, slotID, name, length, tc, kSource);
        LornPtr<IAAFMobSlot> slot;
        // The appended track is looked up again to give it physical number 1. One check covers
        // both calls: the number is set only if the lookup succeeded, and `looked` holds the last
        // result.
        HRESULT looked = mob->LookupSlot(slotID, &slot);
        if (looked >= 0) {
            looked = slot->SetPhysicalNum(1);
        }
        KIVO_CHECK_IN(kSource, looked, kValueNotSet, "Unable to lookup slot, AAFResult = 0x%x, %s(%d)");
        return LORN_OK;
    } catch (int code) {
        // An int thrown on the way is itself the result code and is passed on. Anything else is
        // logged and becomes LORN_E_UNEXPECTED.
        return code;
    } catch (...) {
        g_logger.Write(kLornLogError, "Received an unknown exception, %s(%d)", kSource, __LINE__);
        return LORN_E_UNEXPECTED;
    }
}

int32_t AddStartTimeToSourceClip(IAAFMob* mob, const int64_t& start) {
    return Guarded([&] {
        aafNumSlots_t count = 0;
        // The count sets the number of rounds, so a slot that cannot be fetched is an error here
        // and not the end of the loop.
        lorncheck(mob->CountSlots(&count));
        LornPtr<IEnumAAFMobSlots> slots;
        lorncheck(mob->GetSlots(&slots));
        for (aafNumSlots_t i = 0; i < count; ++i) {
            LornPtr<IAAFMobSlot> slot;
            lorncheck(slots->NextOne(&slot));
            LornPtr<IAAFDataDef> dataDef;
            lorncheck(slot->GetDataDef(&dataDef));
            LornPtr<IAAFSegment> segment;
            lorncheck(slot->GetSegment(&segment));
            // Each slot must hold a source clip, as those made by NewPhysSourceRef do. This works
            // for the file mob because the timecode track was put on the import mob.
            auto clip = Require<IAAFSourceClip>(segment.get(), IID_IAAFSourceClip);
            aafSourceRef_t reference{};
            // The reference is read, changed and written back, so that its mob and slot IDs are
            // kept. Every slot gets the same start value.
            lorncheck(clip->GetSourceReference(&reference));
            reference.startTime = start;
            lorncheck(clip->SetSourceReference(reference));
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t AddDescriptiveMetadata(const wchar_t* name, const wchar_t* value, IAAFMob* mob) {
    const HRESULT result = mob->AppendComment(name, value);
    if (result < 0) {
        g_logger.Write(kLornLogError, "Unable to add comment, AAFResult = 0x%x, %s(%d)", static_cast<unsigned>(result),
                       kSource, __LINE__);
        // The caller gets this fixed code; the AAF result itself appears only in the log.
        return kValueNotSet;
    }
    return LORN_OK;
}

int32_t AddMasterMobAttributes(IAAFDictionary* dictionary, IAAFMasterMob* master) {
    return Guarded([&] {
        LornPtr<IAAFTypeDef> vectorDef;
        lorncheck(dictionary->LookupTypeDef(kAAFTypeID_TaggedValueStrongReferenceVector, &vectorDef));
        auto vectorType = Require<IAAFTypeDefVariableArray>(vectorDef.get(), IID_IAAFTypeDefVariableArray);
        LornPtr<IAAFClassDef> mobClass;
        lorncheck(dictionary->LookupClassDef(AUID_AAFMob, &mobClass));
        LornPtr<IAAFPropertyDef> property;
        // The property is not part of the class as the dictionary defines it, so it is registered
        // before a value can be set. BuildView does this once for each view, on a dictionary of
        // its own.
        lorncheck(mobClass->RegisterOptionalPropertyDef(kAAFPropID_MobAttributeList, L"MobAttributeList",
                                                        vectorDef.get(), &property));
        LornPtr<IAAFPropertyValue> value;
        // The list is present but has no entries, which differs from a mob without the property.
        lorncheck(vectorType->CreateEmptyValue(&value));
        lorncheck(Require<IAAFObject>(master, IID_IAAFObject)->SetPropertyValue(property.get(), value.get()));
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Vesk::Impl
