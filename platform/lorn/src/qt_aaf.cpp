/*
 * Turns the facts read from a movie file into an AAF object graph of three linked mobs.
 * BuildMasterClip opens the transient file and gives its dictionary to a Builder, whose
 * constructor fixes what the mobs share: rate, length, name and ids. Build then makes the mobs and
 * adds them to the header. Track n has slot n + 1 in all three, and the source references go by
 * mob id and slot number, from master to file to physical. AAF errors travel as exceptions from
 * Check up to BuildMasterClip, which turns them back into codes.
 */
#include "qt_aaf.h"

#include <cstdio>
#include <new>
#include <string>

#include "aaf/AAF.h"
#include "aaf/AAFClassDefUIDs.h"
#include "aaf/AAFDataDefs.h"
#include "aaf_com.h"
#include "drusk/vesk_umid.h"
#include "lorn/lorn_types.h"
#include "utf.h"

namespace lorn::qt {

namespace {

// Thrown by Check and caught in BuildMasterClip, so the code of the first failing AAF call becomes
// the return value.
struct Failure {
    HRESULT code;
};
// Negative values are failures; zero and positive success codes pass. Nothing after a failing
// Check in the same scope runs, so the builder methods need no error paths of their own.
void Check(HRESULT hr) {
    if (hr < 0) {
        throw Failure{hr};
    }
}

// Gives one wchar_t for each code point. That holds the whole character because wchar_t has 32
// bits on Linux; with 16 bits, characters above U+FFFF would be cut.
std::wstring Wide(const std::string& utf8) {
    std::wstring wide;
    for (char32_t c : utf::FromUTF8(utf8)) {
        wide.push_back(static_cast<wchar_t>(c));
    }
    return wide;
}

// Mob ids stable per file: the identifier made from the path and the mob's role.
aafMobID_t MobIdFor(const std::string& path, char role) {
    // The digest covers the path text and the role, not the file's content: the same path gives
    // the same ids again, and a moved file gets new ones.
    Vesk::GenerateUMIDFromDataContext context{};
    Vesk::GenerateUMIDFromData_Begin(&context);
    Vesk::GenerateUMIDFromData_AddData(&context, static_cast<uint32_t>(path.size()), path.data());
    // The role letter is what keeps the three ids of one path apart. Without it the master, file
    // and physical mobs would share one id and the references between them would be ambiguous.
    Vesk::GenerateUMIDFromData_AddData(&context, 1, &role);
    aafMobID_t id{};
    static const uint8_t kLabel[12] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0f, 0x20};
    for (int i = 0; i < 12; ++i) {
        id.SMPTELabel[i] = kLabel[i];
    }
    // The label and this length are the same for each id made here; what tells ids apart is the
    // material filled in by Finish below.
    id.length = 0x13;
    Vesk::GenerateUMIDFromData_Finish(&context, &id.material);
    return id;
}

// The name of the file without folder and extension.
std::string ClipName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // Only the last extension goes, so "/media/a.b.mov" gives "a.b". A dot in first place is part
    // of the name: ".clip" stays ".clip" instead of becoming empty.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Writes the rate with at most two decimals: 24000/1001 gives "23.98", 30000/1001 "29.97" and 25/1
// "25".
std::string RateText(int32_t numerator, int32_t denominator) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(numerator) / denominator);
    std::string result = text;
    // The decimal point stops this loop, so zeros of the whole part survive: "30.00" becomes "30."
    // here and "30" below.
    while (result.back() == '0') {
        result.pop_back();
    }
    if (result.back() == '.') {
        result.pop_back();
    }
    return result;
}

// The iid must name the interface T, since the cast hides the type from the compiler. The same
// holds for Query.
template <class T>
void Create(IAAFDictionary* dictionary, const aafUID_t& classId, REFIID iid, Com<T>& out) {
    Check(dictionary->CreateInstance(classId, iid, reinterpret_cast<IUnknown**>(out.Out())));
}

template <class T, class U>
void Query(const Com<U>& from, REFIID iid, Com<T>& out) {
    Check(from->QueryInterface(iid, reinterpret_cast<void**>(out.Out())));
}

// Builds the mobs of one file. It keeps a reference to the facts and a plain pointer to the
// dictionary, so both must outlive it; BuildMasterClip uses it as a temporary within one
// statement.
class Builder {
public:
    Builder(const Facts& facts, IAAFDictionary* dictionary) : m_Facts(facts), m_Dictionary(dictionary) {
        // The Kivo clean-up reads 23.976 as "2398".
        m_Rate = aafRational_t{facts.rateNumerator, facts.rateDenominator};
        // Only the exact pair 24000/1001 is replaced, by 2398/100; other rates go in as given. The
        // "Frame Rate" comment and the timecode still work from the original numbers in the facts.
        if (m_Rate.numerator == 24000 && m_Rate.denominator == 1001) {
            m_Rate = aafRational_t{2398, 100};
        }
        // The length is the number of entries of the first track, counted in units of m_Rate, and
        // is used for the sound tracks too. front() needs at least one track, which
        // BuildMasterClip checks beforehand.
        m_Length = static_cast<aafLength_t>(facts.tracks.front().entries.size());
        m_Name = Wide(ClipName(facts.path));
        m_MasterId = MobIdFor(facts.path, 'M');
        m_FileId = MobIdFor(facts.path, 'F');
        m_PhysicalId = MobIdFor(facts.path, 'P');
        Check(dictionary->LookupDataDef(kAAFDataDef_LegacyPicture, m_Picture.Out()));
        Check(dictionary->LookupDataDef(kAAFDataDef_LegacySound, m_Sound.Out()));
        Check(dictionary->LookupDataDef(kAAFDataDef_LegacyTimecode, m_Timecode.Out()));
    }

    // The master mob can be made before the file mob it refers to, because a reference holds just
    // the id, and the constructor has already made all three ids.
    void Build(IAAFHeader* header) {
        Com<IAAFMob> master;
        Com<IAAFMob> file;
        Com<IAAFMob> physical;
        MasterMob(master);
        FileMob(file);
        PhysicalMob(physical);
        Check(header->AddMob(master.get()));
        Check(header->AddMob(file.get()));
        Check(header->AddMob(physical.get()));
    }

private:
    // Returns a borrowed pointer; the Com members keep the definitions alive as long as the
    // builder.
    IAAFDataDef* DataDefOf(size_t track) const {
        return m_Facts.tracks[track].picture ? m_Picture.get() : m_Sound.get();
    }
    // Names go by position: track 0 is "V1", track 1 "A1", track 2 "A2".
    std::wstring SlotName(size_t track) const {
        return track == 0 ? L"V1" : L"A" + std::to_wstring(track);
    }

    // Shared by the file and the physical mob, which differ in id and descriptor. The slots are
    // left to the caller.
    void NewSourceMob(const aafMobID_t& id, IAAFEssenceDescriptor* descriptor, Com<IAAFMob>& mob) {
        Create(m_Dictionary, AUID_AAFSourceMob, IID_IAAFMob, mob);
        Com<IAAFSourceMob> source;
        Query(mob, IID_IAAFSourceMob, source);
        Check(source->Initialize());
        Check(mob->SetMobID(id));
        Check(mob->SetName(m_Name.c_str()));
        Check(source->SetEssenceDescriptor(descriptor));
    }

    void MasterMob(Com<IAAFMob>& mob) {
        Create(m_Dictionary, AUID_AAFMasterMob, IID_IAAFMob, mob);
        Com<IAAFMasterMob> master;
        Query(mob, IID_IAAFMasterMob, master);
        Check(master->Initialize());
        Check(mob->SetMobID(m_MasterId));
        Check(mob->SetName(m_Name.c_str()));
        for (size_t track = 0; track < m_Facts.tracks.size(); ++track) {
            const auto slot = static_cast<aafSlotID_t>(track + 1);
            Com<IAAFSourceClip> clip;
            Create(m_Dictionary, AUID_AAFSourceClip, IID_IAAFSourceClip, clip);
            // The clip starts at offset 0 of the slot with the same number in the file mob and
            // spans the full length.
            Check(clip->Initialize(DataDefOf(track), m_Length, aafSourceRef_t{m_FileId, slot, 0}));
            Com<IAAFSegment> segment;
            Query(clip, IID_IAAFSegment, segment);
            Check(mob->AppendNewTimelineSlot(m_Rate, segment.get(), slot, SlotName(track).c_str(), 0, nullptr));
        }
        Check(mob->AppendComment(L"Video File Format", m_Facts.quickTimeBrand ? L"QuickTime" : L"MPEG-4"));
        Check(mob->AppendComment(L"Video", Wide(m_Facts.tracks.front().codec).c_str()));
        // Only the first sound track's codec is named; a file without sound gets no "Audio"
        // comment.
        if (m_Facts.tracks.size() > 1) {
            Check(mob->AppendComment(L"Audio", Wide(m_Facts.tracks[1].codec).c_str()));
        }
        const std::wstring rate = Wide(RateText(m_Facts.rateNumerator, m_Facts.rateDenominator));
        Check(mob->AppendComment(L"Frame Rate", rate.c_str()));
    }

    // Describes 8-bit pictures with chroma halved in both directions, which is 4:2:0. The further
    // interfaces are queried from the same object, so all the settings land in the one descriptor
    // that is appended.
    void PictureDescriptor(IAAFMultipleDescriptor* multiple) {
        Com<IAAFCDCIDescriptor> cdci;
        Create(m_Dictionary, AUID_AAFCDCIDescriptor, IID_IAAFCDCIDescriptor, cdci);
        Check(cdci->Initialize());
        Check(cdci->SetComponentWidth(8));
        Check(cdci->SetHorizontalSubsampling(2));
        Check(cdci->SetVerticalSubsampling(2));
        Com<IAAFDigitalImageDescriptor> image;
        Query(cdci, IID_IAAFDigitalImageDescriptor, image);
        Check(image->SetFrameLayout(kAAFFullFrame));
        // The height comes first in this call, the width second.
        Check(image->SetStoredView(m_Facts.height, m_Facts.width));
        Com<IAAFFileDescriptor> file;
        Query(cdci, IID_IAAFFileDescriptor, file);
        Check(file->SetSampleRate(m_Rate));
        Check(file->SetLength(m_Length));
        Check(multiple->AppendFileDescriptor(file.get()));
    }

    void SoundDescriptor(const Track& track, IAAFMultipleDescriptor* multiple) {
        Com<IAAFSoundDescriptor> sound;
        Create(m_Dictionary, AUID_AAFSoundDescriptor, IID_IAAFSoundDescriptor, sound);
        Check(sound->SetChannelCount(track.channels));
        Check(sound->SetAudioSamplingRate(aafRational_t{static_cast<aafInt32>(track.sampleRate), 1}));
        Check(sound->SetQuantizationBits(16));  // as delivered
        Com<IAAFFileDescriptor> file;
        Query(sound, IID_IAAFFileDescriptor, file);
        // Rate and length are in picture units here, as for the picture; the sound's own sampling
        // rate is set separately above.
        Check(file->SetSampleRate(m_Rate));
        Check(file->SetLength(m_Length));
        Check(multiple->AppendFileDescriptor(file.get()));
    }

    // Collects one descriptor for the picture and one per sound track in a multiple descriptor,
    // which must be complete before NewSourceMob attaches it to the mob.
    void FileMob(Com<IAAFMob>& mob) {
        Com<IAAFMultipleDescriptor> multiple;
        Create(m_Dictionary, AUID_AAFMultipleDescriptor, IID_IAAFMultipleDescriptor, multiple);
        Check(multiple->Initialize());
        PictureDescriptor(multiple.get());
        for (size_t track = 1; track < m_Facts.tracks.size(); ++track) {
            SoundDescriptor(m_Facts.tracks[track], multiple.get());
        }
        Com<IAAFFileDescriptor> file;
        Query(multiple, IID_IAAFFileDescriptor, file);
        Check(file->SetSampleRate(m_Rate));
        Check(file->SetLength(m_Length));
        Com<IAAFEssenceDescriptor> essence;
        Query(multiple, IID_IAAFEssenceDescriptor, essence);
        NewSourceMob(m_FileId, essence.get(), mob);
        Com<IAAFSourceMob> source;
        Query(mob, IID_IAAFSourceMob, source);
        // Gives each track a slot that points to the slot of the same number in the physical mob.
        for (size_t track = 0; track < m_Facts.tracks.size(); ++track) {
            const auto slot = static_cast<aafSlotID_t>(track + 1);
            Check(source->NewPhysSourceRef(m_Rate, slot, DataDefOf(track), aafSourceRef_t{m_PhysicalId, slot, 0},
                                           m_Length));
        }
    }

    void PhysicalMob(Com<IAAFMob>& mob) {
        Com<IAAFEssenceDescriptor> import;
        Create(m_Dictionary, AUID_AAFImportDescriptor, IID_IAAFEssenceDescriptor, import);
        NewSourceMob(m_PhysicalId, import.get(), mob);
        // Slot 0: the start timecode, a sequence of one timecode.
        const StartTimecode start = ParseTimecode(m_Facts.timecode, m_Facts.rateNumerator, m_Facts.rateDenominator);
        aafTimecode_t value{start.frame, start.drop ? kAAFTcDrop : kAAFTcNonDrop, start.fps};
        Com<IAAFTimecode> timecode;
        Create(m_Dictionary, AUID_AAFTimecode, IID_IAAFTimecode, timecode);
        Check(timecode->Initialize(m_Length, &value));
        Com<IAAFComponent> component;
        Query(timecode, IID_IAAFComponent, component);
        Check(component->SetDataDef(m_Timecode.get()));
        Check(component->SetLength(m_Length));
        Com<IAAFSequence> sequence;
        Create(m_Dictionary, AUID_AAFSequence, IID_IAAFSequence, sequence);
        Check(sequence->Initialize(m_Timecode.get()));
        Check(sequence->AppendComponent(component.get()));
        Com<IAAFSegment> segment;
        Query(sequence, IID_IAAFSegment, segment);
        Com<IAAFTimelineMobSlot> timeline;
        Check(mob->AppendNewTimelineSlot(m_Rate, segment.get(), 0, L"TC1", 0, timeline.Out()));
        Com<IAAFMobSlot> slot;
        Query(timeline, IID_IAAFMobSlot, slot);
        Check(slot->SetPhysicalNum(1));
        Com<IAAFSourceMob> source;
        Query(mob, IID_IAAFSourceMob, source);
        // The nil references end the chain: these slots exist for the file mob to point to and
        // have no source of their own.
        for (size_t track = 0; track < m_Facts.tracks.size(); ++track) {
            Check(source->AddNilReference(static_cast<aafSlotID_t>(track + 1), m_Length, DataDefOf(track), m_Rate));
        }
    }

    const Facts& m_Facts;
    IAAFDictionary* m_Dictionary;
    aafRational_t m_Rate{};
    aafLength_t m_Length = 0;
    std::wstring m_Name;
    aafMobID_t m_MasterId{};
    aafMobID_t m_FileId{};
    aafMobID_t m_PhysicalId{};
    Com<IAAFDataDef> m_Picture;
    Com<IAAFDataDef> m_Sound;
    Com<IAAFDataDef> m_Timecode;
};

// The structure holds pointers to the texts and the version, so all of them are static and stay
// valid after the return. The caller must not free the result.
aafProductIdentification_t* Identification() {
    static aafCharacter company[] = L"Lorn";
    static aafCharacter product[] = L"Lorn QuickTime Container";
    static aafCharacter version[] = L"1.0.0";
    static aafCharacter platform[] = L"Linux";
    static aafProductVersion_t productVersion{1, 0, 0, 0, kAAFVersionUnknown};
    static aafProductIdentification_t identification{
        company, product, version,
        aafUID_t{0x781f84b7, 0xb989, 0x4534, {0x8a, 0x07, 0xc5, 0x95, 0xcb, 0x9a, 0x6f, 0xb8}}, platform,
        &productVersion};
    return &identification;
}

}  // namespace

StartTimecode ParseTimecode(const std::string& tag, int32_t rateNumerator, int32_t rateDenominator) {
    StartTimecode start;
    const double rate = rateDenominator > 0 ? static_cast<double>(rateNumerator) / rateDenominator : 0;
    // Rounds to the nearest whole rate: 24000/1001 gives 24, 30000/1001 gives 30. Rates outside 0
    // to 1000 become 0, which makes the check below reject the tag.
    start.fps = rate > 0 && rate < 1000 ? static_cast<uint16_t>(rate + 0.5) : 0;
    unsigned hours = 0, minutes = 0, seconds = 0, frames = 0;
    char separator = 0;
    int used = 0;
    // The %n is not counted among the five results. Comparing it with the tag's size rejects
    // trailing characters, so "01:00:00:00x" is unreadable. A frame number must be below the
    // rounded rate: 25 is refused at 25 fps.
    if (std::sscanf(tag.c_str(), "%2u:%2u:%2u%c%3u%n", &hours, &minutes, &seconds, &separator, &frames, &used) != 5 ||
        static_cast<size_t>(used) != tag.size() || minutes > 59 || seconds > 59 || start.fps == 0 ||
        frames >= start.fps || (separator != ':' && separator != ';' && separator != '.')) {
        return start;
    }
    // Drop frame needs a rate that is a multiple of 30; "01:00:00;00" at 25 fps is read as
    // non-drop.
    start.drop = separator != ':' && start.fps % 30 == 0;
    const int64_t totalMinutes = int64_t{hours} * 60 + minutes;
    start.frame = (totalMinutes * 60 + seconds) * start.fps + frames;
    if (start.drop) {
        // Two numbers per 30 frames of rate dropped every minute but each tenth.
        start.frame -= (start.fps / 15) * (totalMinutes - totalMinutes / 10);
    }
    return start;
}

int32_t BuildMasterClip(const Facts& facts, IAAFFile** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = nullptr;
    // The Builder reads the first track without checking, so an empty list has to stop here.
    if (facts.tracks.empty()) {
        return LORN_E_UNEXPECTED;
    }
    try {
        Com<IAAFFile> file;
        // Stands outside the inner try: if opening fails there is no file to close.
        Check(AAFFileOpenTransient(Identification(), file.Out()));
        try {
            Com<IAAFHeader> header;
            Check(file->GetHeader(header.Out()));
            Com<IAAFDictionary> dictionary;
            Check(header->GetDictionary(dictionary.Out()));
            Builder(facts, dictionary.get()).Build(header.get());
        } catch (...) {
            // Unwinding has already destroyed the builder, the dictionary and the header when this
            // runs. The file is closed while the outer Com still holds it, and the rethrow leads
            // to the handlers that choose the code.
            file->Close();
            throw;
        }
        *out = file.Detach();
        return LORN_OK;
    } catch (const Failure& failure) {
        return failure.code;
    } catch (const std::bad_alloc&) {
        return LORN_E_OUTOFMEMORY;
    }
}

}  // namespace lorn::qt
