// The master clips' assembly steps on real and crafted AAF files: a transient file gathered from
// kit-written OP-Atom clips (DV or AVC-Intra 100 video, sox sound) whose sound tracks end at the
// video's rate and length as ffprobe counts the video's frames; the source-file mob beneath the
// file mobs; the clip-XML handler's marks, comments and attributes merged into the master mob;
// and crafted files that break what the steps assume. Every AAF object is given back at the end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "aaf/AAFClassDefUIDs.h"
#include "aaf/AAFDataDefs.h"
#include "aaf/Cravel.h"
#include "aaf_fixture.h"
#include "drusk/vesk_path.h"
#include "drusk/vesk_time.h"
#include "frame/ids_kivo.h"
#include "frame/lornids.h"
#include "kit_fixtures.h"
#include "kivo_aaf_steps.h"
#include "kivo_marks.h"
#include "kivo_master_clips.h"
#include "master_clips_fixture.h"
#include "kivo_metadata.h"
#include "kivo_test_host.h"
#include "lorn/lorn_xml.h"
#include "vesk_test/support.h"

namespace {

using aaffix::Create;
using aaffix::DataDef;
using aaffix::DictionaryOf;
using aaffix::NewFiller;
using aaffix::NewSequence;
using aaffix::NewSourceClip;
using aaffix::NewTimecode;
using kivo_test::Comments;
using kivo_test::CommentsOf;
using Vesk::Impl::kivo_aaf::NameOf;

// Compared in the kit-clip test with the compression of each file mob's picture descriptor. The
// count of matches must equal the case's class200 number, so it is expected once for the AVC-Intra
// clips and not at all for DV.
constexpr aafUID_t kClass200{0x0E040201, 0x027F, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
// What AddSFileMobAndDescInOneMob must return when there is no master mob or the master mob has no
// timecode track. The unsigned literal is above the int32_t range, so the cast makes it a negative
// result.
constexpr int32_t kNoTimecodeRate = static_cast<int32_t>(0xA000006Au);

// Collects the mobs of one kind in the order the file enumerates them. A failed search is recorded
// and gives an empty list, and the loop ends at the first NextOne result that is not 0, whether
// that means the end or an error.
std::vector<LornPtr<IAAFMob>> MobsOf(IAAFFile* file, aafMobKind_t kind) {
    std::vector<LornPtr<IAAFMob>> mobs;
    aafSearchCrit_t criteria{};
    criteria.searchTag = kAAFByMobKind;
    criteria.tags.mobKind = kind;
    LornPtr<IEnumAAFMobs> all;
    EXPECT_EQ(aaffix::HeaderOf(file)->GetMobs(&criteria, &all), 0);
    for (LornPtr<IAAFMob> mob; all && all->NextOne(&mob) == 0;) {
        mobs.push_back(mob);
    }
    return mobs;
}

// Counts mobs of every kind, so a test can show that a step added exactly one mob or, after a
// failure, none.
size_t MobCount(IAAFFile* file) {
    aafNumSlots_t count = 0;
    EXPECT_EQ(aaffix::HeaderOf(file)->CountMobs(kAAFAllMob, &count), 0);
    return count;
}

// The slots keep their index order, and tests rely on it: in a crafted master mob with a timecode
// track, slot 0 is the timecode, slot 1 the picture and slot 2 the first one added later.
std::vector<LornPtr<IAAFMobSlot>> SlotsOf(IAAFMob* mob) {
    std::vector<LornPtr<IAAFMobSlot>> slots;
    aafNumSlots_t count = 0;
    EXPECT_EQ(mob->CountSlots(&count), 0);
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFMobSlot> slot;
        EXPECT_EQ(mob->GetSlotAt(i, &slot), 0);
        slots.push_back(slot);
    }
    return slots;
}

enum class Kind { Picture, Sound, Timecode, Other };

// The flags start at 0 and are asked in a fixed order of precedence: picture, then sound, then
// timecode. A slot that answers no to all three, such as one of descriptive metadata, is Other.
Kind KindOf(IAAFMobSlot* slot) {
    LornPtr<IAAFDataDef> dataDef;
    EXPECT_EQ(slot->GetDataDef(&dataDef), 0);
    LornPtr<IAAFDataDef2> def2 = aaffix::As<IAAFDataDef2>(dataDef.get(), IID_IAAFDataDef2);
    aafBoolean_t picture = 0, sound = 0, timecode = 0;
    def2->IsPictureKind(&picture);
    def2->IsSoundKind(&sound);
    def2->IsTimecodeKind(&timecode);
    return picture ? Kind::Picture : sound ? Kind::Sound : timecode ? Kind::Timecode : Kind::Other;
}

aafSlotID_t IdOf(IAAFMobSlot* slot) {
    aafSlotID_t id = 0;
    EXPECT_EQ(slot->GetSlotID(&id), 0);
    return id;
}

// Gives the rate as unreduced text, such as "48000/1", so equal rates written with different
// fractions would compare as different. A slot without the timeline interface, such as an event
// slot, gives "none" instead of failing the test.
std::string RateOf(IAAFMobSlot* slot) {
    aafRational_t rate{0, 0};
    LornPtr<IAAFTimelineMobSlot> timeline = aaffix::As<IAAFTimelineMobSlot>(slot, IID_IAAFTimelineMobSlot);
    if (!timeline || timeline->GetEditRate(&rate) != 0) {
        return "none";
    }
    return std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
}

LornPtr<IAAFSegment> SegmentOf(IAAFMobSlot* slot) {
    LornPtr<IAAFSegment> segment;
    EXPECT_EQ(slot->GetSegment(&segment), 0);
    return segment;
}

// Takes IUnknown so that both a slot's whole segment and a single piece of it can be measured. A
// failed GetLength leaves -1, which no expected length equals.
aafLength_t LengthOf(IUnknown* component) {
    aafLength_t length = -1;
    aaffix::As<IAAFComponent>(component, IID_IAAFComponent)->GetLength(&length);
    return length;
}

// The slot's segment has to be a sequence. Its pieces come back in playing order, so back() is the
// last piece on the track, the one the source-file mob step redirects.
std::vector<LornPtr<IAAFComponent>> PiecesOf(IAAFMobSlot* slot) {
    std::vector<LornPtr<IAAFComponent>> pieces;
    LornPtr<IAAFSequence> sequence = aaffix::As<IAAFSequence>(SegmentOf(slot).get(), IID_IAAFSequence);
    aafUInt32 count = 0;
    EXPECT_EQ(sequence->CountComponents(&count), 0);
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFComponent> piece;
        EXPECT_EQ(sequence->GetComponentAt(i, &piece), 0);
        pieces.push_back(piece);
    }
    return pieces;
}

// Lists each piece's own length. The sequence stores a total as well, which
// LengthOf(SegmentOf(slot)) reads, so the tests check both wherever a step changes lengths.
std::vector<aafLength_t> PieceLengths(IAAFMobSlot* slot) {
    std::vector<aafLength_t> lengths;
    for (const LornPtr<IAAFComponent>& piece : PiecesOf(slot)) {
        lengths.push_back(LengthOf(piece.get()));
    }
    return lengths;
}

// The piece must be a source clip; a timecode or filler piece has no such interface. In AAF an
// all-zero sourceID means that the chain of references ends at this clip.
aafSourceRef_t ReferenceOf(IAAFComponent* clip) {
    aafSourceRef_t reference{};
    EXPECT_EQ(aaffix::As<IAAFSourceClip>(clip, IID_IAAFSourceClip)->GetSourceReference(&reference), 0);
    return reference;
}

// Works for file mobs and for the new source-file mob, since both are source mobs. A master mob
// has no essence descriptor and must not be passed.
LornPtr<IAAFEssenceDescriptor> DescriptorOf(IAAFMob* mob) {
    LornPtr<IAAFEssenceDescriptor> descriptor;
    EXPECT_EQ(aaffix::As<IAAFSourceMob>(mob, IID_IAAFSourceMob)->GetEssenceDescriptor(&descriptor), 0);
    return descriptor;
}

// Returns the paths in the descriptor's own order and expects each locator to be a network
// locator.
std::vector<std::wstring> LocatorPaths(IAAFMob* mob) {
    std::vector<std::wstring> paths;
    LornPtr<IAAFEssenceDescriptor> descriptor = DescriptorOf(mob);
    aafUInt32 count = 0;
    EXPECT_EQ(descriptor->CountLocators(&count), 0);
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFLocator> locator;
        EXPECT_EQ(descriptor->GetLocatorAt(i, &locator), 0);
        EXPECT_TRUE(aaffix::As<IAAFNetworkLocator>(locator.get(), IID_IAAFNetworkLocator));
        wchar_t path[1024] = {};
        // GetPath takes the buffer size in bytes, hence sizeof and not the number of characters.
        EXPECT_EQ(locator->GetPath(path, sizeof path), 0);
        paths.push_back(path);
    }
    return paths;
}

aafMobID_t IdOf(IAAFMob* mob) {
    aafMobID_t id{};
    EXPECT_EQ(mob->GetMobID(&id), 0);
    return id;
}

// Each byte becomes one wide character without any decoding, so callers pass ASCII text.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The frames ffprobe decodes from the file's video.
long ProbedFrames(const std::string& path) {
    const auto probe = vesk_test::Run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                      "stream=nb_read_frames -of csv=p=0 " + vesk_test::ShellQuote(path));
    EXPECT_EQ(probe.exitCode, 0) << probe.output;
    return std::strtol(probe.output.c_str(), nullptr, 10);
}

class KivoMasterClipSteps : public kivo_test::KivoMasterClipsTest {
protected:
    // The essence file's AAF view with a network locator on every file mob, as the container
    // hands it out.
    LornPtr<IAAFFile> OpenEssence(const std::string& path) {
        // The file is opened for reading, and the locators are added to its objects in memory;
        // nothing here saves them back. On a failed open the failure is recorded and a null
        // pointer returned, because the dictionary and mobs below need a file.
        LornPtr<IAAFFile> file;
        EXPECT_EQ(AAFFileOpenExistingRead(Wide(path).c_str(), 0, &file), 0) << path;
        if (!file) {
            return file;
        }
        LornPtr<IAAFDictionary> dictionary = DictionaryOf(file.get());
        for (const LornPtr<IAAFMob>& mob : MobsOf(file.get(), kAAFFileMob)) {
            LornPtr<IAAFLocator> locator = Create<IAAFLocator>(dictionary.get(), AUID_AAFNetworkLocator, IID_IAAFLocator);
            EXPECT_EQ(locator->SetPath(Wide("file://" + path).c_str()), 0);
            EXPECT_EQ(DescriptorOf(mob.get())->AppendLocator(locator.get()), 0);
        }
        return file;
    }
};

TEST_F(KivoMasterClipSteps, KitClipsGatherIntoOneTransientFileAtTheVideoRateAndLength) {
    // In each row class200 is both the argument given to the clone step and the number of file
    // mobs that must carry kClass200 afterwards. The timecodes keep the same moment: 90000 frames
    // at 25 and 180000 at 50 are both 3600 seconds.
    struct Case {
        const char* name;
        kitfixtures::KitFile (*video)(const std::string&);
        int sounds;
        int class200;
        aafTimecode_t timecode;  // what the clip XML gave
        aafTimecode_t expected;  // after the source-file mob
    } cases[] = {
        {"DV", &kitfixtures::WriteDV, 2, 0, {108000, kAAFTcNonDrop, 30}, {108000, kAAFTcNonDrop, 30}},
        {"AVC-Intra 100", &kitfixtures::WriteAVCIntra, 4, 1, {90000, kAAFTcNonDrop, 25},
         {180000, kAAFTcNonDrop, 50}},
        {"AVC-Intra 100 1080p", &kitfixtures::WriteAVCIntra1080, 2, 1, {90000, kAAFTcNonDrop, 25},
         {90000, kAAFTcNonDrop, 25}},
    };
    // Numbers a directory for each case, so that clips written for one case can't meet those of
    // another.
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = vesk_test::ScratchDir() + "/" + std::to_string(made++);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        const kitfixtures::KitFile video = c.video(dir);
        ASSERT_FALSE(video.path.empty()) << video.error;
        std::vector<std::string> sounds;
        for (int i = 0; i < c.sounds; ++i) {
            const kitfixtures::KitFile sound = kitfixtures::WritePCMTrack(dir, i);
            ASSERT_FALSE(sound.path.empty()) << sound.error;
            sounds.push_back(sound.path);
        }
        // Counted by a separate tool, so the lengths expected below don't come from the same code
        // that fills in the AAF objects.
        const long frames = ProbedFrames(video.path);
        ASSERT_GT(frames, 0);

        LornPtr<IAAFFile> transient = aaffix::NewFile();
        {
            // The essence file is closed as soon as its mobs are cloned, so everything checked
            // later must live in the transient file by itself.
            LornPtr<IAAFFile> essence = OpenEssence(video.path);
            EXPECT_EQ(Clips()->CloneSourceMob2BasicAAF(1, transient.get(), essence.get(), c.class200), 0);
            essence->Close();
        }
        for (const std::string& sound : sounds) {
            LornPtr<IAAFFile> essence = OpenEssence(sound);
            // The first argument is 0 for sound and was 1 for video. The mob counts below show the
            // effect: the sound files add their file mobs but no master mob.
            EXPECT_EQ(Clips()->CloneSourceMob2BasicAAF(0, transient.get(), essence.get(), 0), 0);
            essence->Close();
        }
        // The video file's master mob only; every file's file mob.
        std::vector<LornPtr<IAAFMob>> masters = MobsOf(transient.get(), kAAFMasterMob);
        // Asserted, not just expected, because masters[0] is used throughout the rest of the case.
        ASSERT_EQ(masters.size(), 1u);
        std::vector<LornPtr<IAAFMob>> fileMobs = MobsOf(transient.get(), kAAFFileMob);
        ASSERT_EQ(fileMobs.size(), 1u + sounds.size());

        // The rate is taken from the master's picture track and later becomes the rate expected of
        // the sound tracks. It stays empty if there is no picture track, which the assertion after
        // the loop catches.
        std::string videoRate;
        for (const LornPtr<IAAFMobSlot>& slot : SlotsOf(masters[0].get())) {
            if (KindOf(slot.get()) == Kind::Picture) {
                videoRate = RateOf(slot.get());
                EXPECT_EQ(PieceLengths(slot.get()), std::vector<aafLength_t>{frames});
            }
        }
        ASSERT_FALSE(videoRate.empty());
        // A lambda and not a stored list, because it is called before and after
        // CorrectMetaDataInfo and should read the slots as they are at each call.
        const auto soundSlots = [&] {
            std::vector<LornPtr<IAAFMobSlot>> found;
            for (const LornPtr<IAAFMob>& mob : fileMobs) {
                for (const LornPtr<IAAFMobSlot>& slot : SlotsOf(mob.get())) {
                    if (KindOf(slot.get()) == Kind::Sound) {
                        found.push_back(slot);
                    }
                }
            }
            return found;
        };
        // Guards the loops over soundSlots(): with no slots found they would run zero times and
        // pass without checking a thing.
        ASSERT_EQ(soundSlots().size(), sounds.size());
        for (const LornPtr<IAAFMobSlot>& slot : soundSlots()) {
            EXPECT_EQ(RateOf(slot.get()), "48000/1");  // as the files have it
        }

        // Has to follow the cloning of all files, since it works across them: the picture track's
        // rate and length go to the sound tracks, and the master's name goes to the file mobs.
        EXPECT_EQ(Clips()->CorrectMetaDataInfo(transient.get()), 0);
        const std::wstring masterName = NameOf(masters[0].get());
        EXPECT_FALSE(masterName.empty());
        for (const LornPtr<IAAFMobSlot>& slot : soundSlots()) {
            EXPECT_EQ(RateOf(slot.get()), videoRate);
            // Both the sequence's total and its single piece must change. A sequence left at its
            // length in 48 kHz samples would disagree with its piece counted in video frames.
            EXPECT_EQ(LengthOf(SegmentOf(slot.get()).get()), frames);
            EXPECT_EQ(PieceLengths(slot.get()), std::vector<aafLength_t>{frames});
        }
        // The condition is evaluated first and then adds 1 or 0. A sound file's descriptor is not
        // an image descriptor, so the cast gives null and the mob adds 0.
        int labelled = 0;
        for (const LornPtr<IAAFMob>& mob : fileMobs) {
            EXPECT_EQ(NameOf(mob.get()), masterName);
            LornPtr<IAAFDigitalImageDescriptor> picture = aaffix::As<IAAFDigitalImageDescriptor>(
                DescriptorOf(mob.get()).get(), IID_IAAFDigitalImageDescriptor);
            aafUID_t compression{};
            labelled += picture && picture->GetCompression(&compression) == 0 && IsEqualUID(compression, kClass200) ? 1 : 0;
        }
        EXPECT_EQ(labelled, c.class200);

        // The source-file mob.
        std::vector<std::wstring> locators;
        // A multiset because slots of different file mobs may share an ID, and each occurrence
        // must then appear in the new mob too.
        std::multiset<aafSlotID_t> fileSlotIDs;
        for (const LornPtr<IAAFMob>& mob : fileMobs) {
            for (const std::wstring& path : LocatorPaths(mob.get())) {
                locators.push_back(path);
            }
            for (const LornPtr<IAAFMobSlot>& slot : SlotsOf(mob.get())) {
                fileSlotIDs.insert(IdOf(slot.get()));
            }
        }
        // The step takes the timecode by reference and changes it in place, so it works on a copy
        // and leaves the table's row as it was.
        aafTimecode_t timecode = c.timecode;
        const size_t mobsBefore = MobCount(transient.get());
        ASSERT_EQ(Clips()->AddSFileMobAndDescInOneMob(timecode, transient.get()), 0);
        EXPECT_EQ(timecode.fps, c.expected.fps);
        EXPECT_EQ(timecode.startFrame, c.expected.startFrame);
        EXPECT_EQ(MobCount(transient.get()), mobsBefore + 1);
        // The new mob's ID is derived from the master's through byte 13 and the value 0xA1. It can
        // therefore be worked out here, and the lookup proves that the step used exactly this ID.
        const aafMobID_t derived = aaffix::WithByte13(IdOf(masters[0].get()), 0xA1);
        LornPtr<IAAFMob> sfile;
        ASSERT_EQ(aaffix::HeaderOf(transient.get())->LookupMob(derived, &sfile), 0);
        EXPECT_EQ(NameOf(sfile.get()), masterName);
        EXPECT_TRUE(aaffix::As<IAAFImportDescriptor>(DescriptorOf(sfile.get()).get(), IID_IAAFImportDescriptor));
        EXPECT_EQ(LocatorPaths(sfile.get()), locators);
        EXPECT_EQ(locators.size(), 1u + sounds.size());

        // Uses the corrected rate, so a 25 fps clip raised to 50 must have tracks of the length
        // that belongs to 50. False fits because every timecode in this table is non-drop.
        const aafLength_t day = Vesk::GetMaxDuration(c.expected.fps, false);
        std::multiset<aafSlotID_t> sfileSlotIDs;
        int timecodes = 0;
        for (const LornPtr<IAAFMobSlot>& slot : SlotsOf(sfile.get())) {
            std::vector<LornPtr<IAAFComponent>> pieces = PiecesOf(slot.get());
            ASSERT_EQ(pieces.size(), 1u);
            EXPECT_EQ(LengthOf(pieces[0].get()), day);
            // The timecode track has no counterpart in the file mobs and holds no source clip, so
            // it is checked by its value and kept out of the ID comparison and the reference
            // check.
            if (KindOf(slot.get()) == Kind::Timecode) {
                ++timecodes;
                aafTimecode_t value{};
                EXPECT_EQ(aaffix::As<IAAFTimecode>(pieces[0].get(), IID_IAAFTimecode)->GetTimecode(&value), 0);
                EXPECT_EQ(value.startFrame, c.expected.startFrame);
                EXPECT_EQ(value.fps, c.expected.fps);
                continue;
            }
            sfileSlotIDs.insert(IdOf(slot.get()));
            const aafSourceRef_t end = ReferenceOf(pieces[0].get());
            // A zero mob ID and slot 0 end the chain here: master mob, file mob, source-file mob,
            // and nothing beneath.
            EXPECT_TRUE(aaffix::SameId(end.sourceID, aafMobID_t{}));
            EXPECT_EQ(end.sourceSlotID, 0u);
        }
        EXPECT_EQ(timecodes, 1);
        // Compares IDs with their number of occurrences but without order; the crafted test
        // further down checks the order.
        EXPECT_EQ(sfileSlotIDs, fileSlotIDs);
        for (const LornPtr<IAAFMob>& mob : fileMobs) {
            for (const LornPtr<IAAFMobSlot>& slot : SlotsOf(mob.get())) {
                // Each file track now leads to the track with its own slot ID in the new mob. The
                // start is 0 because the master's picture track is a single piece of the full
                // length, with no filler in front of it.
                const aafSourceRef_t reference = ReferenceOf(PiecesOf(slot.get()).back().get());
                EXPECT_TRUE(aaffix::SameId(reference.sourceID, derived));
                EXPECT_EQ(reference.sourceSlotID, IdOf(slot.get()));
                EXPECT_EQ(reference.startTime, 0);
            }
        }
        EXPECT_EQ(transient->Close(), 0);
    }
}

// A crafted transient file: a master mob (timecode track at `rate`, picture track with an optional
// leading filler) over two file mobs whose tracks share slot id 1.
struct Crafted {
    // Must stay ahead of dictionary: members are initialised in the order they are declared, and
    // the dictionary is taken from this file.
    LornPtr<IAAFFile> file = aaffix::NewFile();
    LornPtr<IAAFDictionary> dictionary = DictionaryOf(file.get());
    // Null until AddMaster is called. Some tests leave it so on purpose, to get a file without a
    // master mob.
    LornPtr<IAAFMob> master;
    std::vector<LornPtr<IAAFMob>> fileMobs;

    // Adds the timecode track first as slot 9 and the picture track after it as slot 1, so index
    // and slot ID differ. The timecode track's own start of 1000 at 25 is the same in every test,
    // whatever timecode is handed to the step.
    void AddMaster(const aafRational_t& rate, aafLength_t leadingFiller, bool timecode = true) {
        master = aaffix::NewMasterMob(dictionary.get(), aaffix::MobId(7), L"Crafted clip");
        if (timecode) {
            aaffix::AddSlot(master.get(), 9, rate,
                            NewSequence(dictionary.get(), kAAFDataDef_Timecode,
                                        {NewTimecode(dictionary.get(), 100, {1000, kAAFTcNonDrop, 25})})
                                .get());
        }
        std::vector<LornPtr<IAAFComponent>> pieces;
        if (leadingFiller != 0) {
            // With a filler of 12 the picture track is 12 + 100 = 112 long, and the source clip
            // begins at 12. That distance is the head offset expected later in the file tracks'
            // references.
            pieces.push_back(NewFiller(dictionary.get(), kAAFDataDef_Picture, leadingFiller));
        }
        // The clip refers to mob 8, while the tests add file mobs 1 and 2, so this reference leads
        // to no mob in the crafted file.
        pieces.push_back(NewSourceClip(dictionary.get(), kAAFDataDef_Picture, 100, {aaffix::MobId(8), 1, 0}));
        aaffix::AddSlot(master.get(), 1, rate, NewSequence(dictionary.get(), kAAFDataDef_Picture, pieces).get());
        EXPECT_EQ(aaffix::HeaderOf(file.get())->AddMob(master.get()), 0);
    }
    // Makes one track with a source clip for each given length, all with empty references. The
    // slot ID is 1 and the rate 48000/1 for picture and sound alike, so file mobs collide in their
    // IDs and any change of rate is visible.
    LornPtr<IAAFMob> AddFileMob(uint8_t n, const aafUID_t& descriptor, const aafUID_t& dataDef,
                                const std::vector<aafLength_t>& pieces, const std::vector<std::wstring>& urls) {
        LornPtr<IAAFMob> mob = aaffix::NewSourceMob(dictionary.get(), aaffix::MobId(n), descriptor, urls);
        std::vector<LornPtr<IAAFComponent>> clips;
        for (aafLength_t length : pieces) {
            clips.push_back(NewSourceClip(dictionary.get(), dataDef, length, {}));
        }
        aaffix::AddSlot(mob.get(), 1, {48000, 1}, NewSequence(dictionary.get(), dataDef, clips).get());
        // Differs from the master's name, so a test can tell whether a step renamed the mob.
        EXPECT_EQ(mob->SetName(L"as the file named it"), 0);
        EXPECT_EQ(aaffix::HeaderOf(file.get())->AddMob(mob.get()), 0);
        fileMobs.push_back(mob);
        return mob;
    }
};

TEST_F(KivoMasterClipSteps, SourceFileMobRatesHeadOffsetAndSharedSlotIds) {
    // Each row pairs the picture rate with the timecode given. At 60000/1001, which rounds to 60,
    // a 30 fps timecode doubles from 1800 to 3600; at 25/1 a 25 fps one stays. The 1800 row also
    // shows that the start comes from the argument, as the track itself says 1000.
    struct Case {
        const char* name;
        aafRational_t rate;
        aafTimecode_t timecode;
        aafLength_t filler;
        aafTimecode_t expected;
    } cases[] = {
        {"25 on 50/1 doubles", {50, 1}, {1000, kAAFTcNonDrop, 25}, 0, {2000, kAAFTcNonDrop, 50}},
        {"30 on 60000/1001 doubles", {60000, 1001}, {1800, kAAFTcDrop, 30}, 12, {3600, kAAFTcDrop, 60}},
        {"25 on 25/1 stays", {25, 1}, {1000, kAAFTcNonDrop, 25}, 7, {1000, kAAFTcNonDrop, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Crafted crafted;
        crafted.AddMaster(c.rate, c.filler);
        crafted.AddFileMob(1, AUID_AAFCDCIDescriptor, kAAFDataDef_Picture, {100}, {L"file:///v.mxf"});
        // A sound track in two pieces and a mob with two locators: the first shows that just the
        // last piece is redirected, the second that each locator of a mob is gathered.
        crafted.AddFileMob(2, AUID_AAFPCMDescriptor, kAAFDataDef_Sound, {60, 40},
                           {L"file:///a.mxf", L"file:///b.wav"});
        aafTimecode_t timecode = c.timecode;
        ASSERT_EQ(Clips()->AddSFileMobAndDescInOneMob(timecode, crafted.file.get()), 0);
        EXPECT_EQ(timecode.startFrame, c.expected.startFrame);
        EXPECT_EQ(timecode.fps, c.expected.fps);

        const aafMobID_t derived = aaffix::WithByte13(aaffix::MobId(7), 0xA1);
        LornPtr<IAAFMob> sfile;
        ASSERT_EQ(aaffix::HeaderOf(crafted.file.get())->LookupMob(derived, &sfile), 0);
        EXPECT_EQ(LocatorPaths(sfile.get()),
                  (std::vector<std::wstring>{L"file:///v.mxf", L"file:///a.mxf", L"file:///b.wav"}));
        // The timecode track, then both file tracks with their shared id, in file-mob order.
        std::vector<LornPtr<IAAFMobSlot>> slots = SlotsOf(sfile.get());
        // The positions 0 to 2 are used below, and two of the slots share ID 1, so they have to be
        // told apart by position and not by ID.
        ASSERT_EQ(slots.size(), 3u);
        // The new timecode track takes over both the slot ID and the edit rate of the master's
        // timecode track.
        EXPECT_EQ(IdOf(slots[0].get()), 9u);
        EXPECT_EQ(KindOf(slots[0].get()), Kind::Timecode);
        EXPECT_EQ(RateOf(slots[0].get()), RateOf(SlotsOf(crafted.master.get())[0].get()));
        EXPECT_EQ(IdOf(slots[1].get()), 1u);
        EXPECT_EQ(KindOf(slots[1].get()), Kind::Picture);
        EXPECT_EQ(IdOf(slots[2].get()), 1u);
        EXPECT_EQ(KindOf(slots[2].get()), Kind::Sound);
        // The drop flag matters here: the third argument row is drop-frame, and its length is
        // asked for with that flag. The expected flag is used for this length only and isn't
        // compared with the returned timecode.
        const aafLength_t day = Vesk::GetMaxDuration(c.expected.fps, c.expected.drop == kAAFTcDrop);
        for (const LornPtr<IAAFMobSlot>& slot : slots) {
            EXPECT_EQ(PieceLengths(slot.get()), std::vector<aafLength_t>{day});
        }
        // Only the last piece of a file track points at the new mob, from the head offset.
        for (const LornPtr<IAAFMob>& mob : crafted.fileMobs) {
            std::vector<LornPtr<IAAFComponent>> pieces = PiecesOf(SlotsOf(mob.get())[0].get());
            const aafSourceRef_t last = ReferenceOf(pieces.back().get());
            EXPECT_TRUE(aaffix::SameId(last.sourceID, derived));
            EXPECT_EQ(last.sourceSlotID, 1u);
            // The filler length becomes the start: 12 in the second row, 7 in the third, and 0
            // where the picture starts at once.
            EXPECT_EQ(last.startTime, c.filler);
            // True for the sound track alone. Its 60-long first piece must still have the empty
            // reference it was made with, while the 40-long last piece points at the new mob.
            if (pieces.size() > 1) {
                EXPECT_TRUE(aaffix::SameId(ReferenceOf(pieces[0].get()).sourceID, aafMobID_t{}));
            }
        }
        EXPECT_EQ(crafted.file->Close(), 0);
    }
}

TEST_F(KivoMasterClipSteps, CraftedFilesGetTheMendedResultOrTheFailedQuerys) {
    {
        SCOPED_TRACE("more sound pieces than picture lengths");
        Crafted crafted;
        crafted.AddMaster({25, 1}, 0);
        // Three sound pieces of 3, 4 and 5 against a single picture piece of 100, so there are
        // fewer recorded lengths than pieces to fill.
        aaffix::AddSlot(crafted.master.get(), 2, {48000, 1},
                        NewSequence(crafted.dictionary.get(), kAAFDataDef_Sound,
                                    {NewSourceClip(crafted.dictionary.get(), kAAFDataDef_Sound, 3, {}),
                                     NewSourceClip(crafted.dictionary.get(), kAAFDataDef_Sound, 4, {}),
                                     NewSourceClip(crafted.dictionary.get(), kAAFDataDef_Sound, 5, {})})
                            .get());
        crafted.AddFileMob(2, AUID_AAFPCMDescriptor, kAAFDataDef_Sound, {6, 7}, {});
        ASSERT_EQ(Clips()->CorrectMetaDataInfo(crafted.file.get()), 0);
        // One picture piece of 100 recorded: the first sound piece takes it, the others keep theirs.
        const LornPtr<IAAFMobSlot> masterSound = SlotsOf(crafted.master.get())[2];
        EXPECT_EQ(PieceLengths(masterSound.get()), (std::vector<aafLength_t>{100, 4, 5}));
        // The total follows the changed pieces: 100 + 4 + 5 = 109.
        EXPECT_EQ(LengthOf(SegmentOf(masterSound.get()).get()), 109);
        EXPECT_EQ(RateOf(masterSound.get()), "25/1");
        // A file track takes the last lengths: its first piece has none.
        const LornPtr<IAAFMobSlot> fileSound = SlotsOf(crafted.fileMobs[0].get())[0];
        // Lengths are matched from the end here, unlike in the master mob: of 6 and 7 the last
        // becomes 100, the first stays 6, and the total is 106.
        EXPECT_EQ(PieceLengths(fileSound.get()), (std::vector<aafLength_t>{6, 100}));
        EXPECT_EQ(LengthOf(SegmentOf(fileSound.get()).get()), 106);
        EXPECT_EQ(NameOf(crafted.fileMobs[0].get()), L"Crafted clip");
        EXPECT_EQ(crafted.file->Close(), 0);
    }
    {
        SCOPED_TRACE("no master mob");
        Crafted crafted;
        crafted.AddFileMob(1, AUID_AAFCDCIDescriptor, kAAFDataDef_Picture, {100}, {L"file:///v.mxf"});
        // A missing master mob is no error for this step. It succeeds and leaves the file mob's
        // name alone, having no name to give it.
        ASSERT_EQ(Clips()->CorrectMetaDataInfo(crafted.file.get()), 0);
        EXPECT_EQ(NameOf(crafted.fileMobs[0].get()), L"as the file named it");
        aafTimecode_t timecode{0, kAAFTcNonDrop, 25};
        // The same file is an error for this step, which needs a timecode track's rate. The count
        // after it shows that no half-made mob was left in the file.
        EXPECT_EQ(Clips()->AddSFileMobAndDescInOneMob(timecode, crafted.file.get()), kNoTimecodeRate);
        EXPECT_EQ(MobCount(crafted.file.get()), 1u);
        EXPECT_EQ(crafted.file->Close(), 0);
    }
    {
        SCOPED_TRACE("no timecode track");
        Crafted crafted;
        crafted.AddMaster({25, 1}, 0, false);
        crafted.AddFileMob(1, AUID_AAFCDCIDescriptor, kAAFDataDef_Picture, {100}, {L"file:///v.mxf"});
        aafTimecode_t timecode{0, kAAFTcNonDrop, 25};
        EXPECT_EQ(Clips()->AddSFileMobAndDescInOneMob(timecode, crafted.file.get()), kNoTimecodeRate);
        // Two mobs, the master and the file mob, so nothing was added. The file track's reference
        // is checked too, since a redirected one would point at a mob that doesn't exist.
        EXPECT_EQ(MobCount(crafted.file.get()), 2u);
        const aafSourceRef_t untouched = ReferenceOf(PiecesOf(SlotsOf(crafted.fileMobs[0].get())[0].get())[0].get());
        EXPECT_TRUE(aaffix::SameId(untouched.sourceID, aafMobID_t{}));
        EXPECT_EQ(crafted.file->Close(), 0);
    }
    {
        SCOPED_TRACE("a file-mob sound slot that is not a timeline slot");
        Crafted crafted;
        crafted.AddMaster({25, 1}, 0);
        LornPtr<IAAFMob> mob = crafted.AddFileMob(2, AUID_AAFPCMDescriptor, kAAFDataDef_Sound, {6}, {});
        LornPtr<IAAFEventMobSlot> event;
        // Adds an event slot that carries sound. It counts as sound by its data definition but
        // can't give the timeline interface needed to change its rate.
        ASSERT_EQ(mob->AppendNewEventSlot({25, 1},
                                          aaffix::As<IAAFSegment>(NewSequence(crafted.dictionary.get(),
                                                                              kAAFDataDef_Sound, {}).get(),
                                                                  IID_IAAFSegment)
                                              .get(),
                                          5, L"", &event),
                  0);
        LornPtr<IAAFTimelineMobSlot> refused;
        // Asks the slot directly for the interface and keeps the answer, so the test expects
        // whatever code the library returns instead of a fixed number.
        const int32_t query = event->QueryInterface(IID_IAAFTimelineMobSlot, refused.OutArg());
        // The query must really fail; otherwise the comparison below would be satisfied by an
        // ordinary success.
        ASSERT_LT(query, 0);
        EXPECT_EQ(Clips()->CorrectMetaDataInfo(crafted.file.get()), query);
        EXPECT_EQ(crafted.file->Close(), 0);
    }
}

// The clip-XML handler's file for one clip XML, as the master clips get it.
class KivoHandlerMerge : public KivoMasterClipSteps {
protected:
    // Writes a small card with one clip XML, parses it and returns the AAF file that the handler
    // built. The clip ID and the metadata block are the parts a test can vary. The edit unit
    // 1001/30000 is the inverse of the 30000/1001 rate given to the crafted master mobs.
    LornPtr<IAAFFile> HandlerFile(const std::string& clipId, const std::string& clipMetadata) {
        const std::string card = vesk_test::ScratchDir() + "/card";
        kivo_test::MakeTree(card, {"CONTENTS/", "CONTENTS/CLIP/", "CONTENTS/VIDEO/", "CONTENTS/AUDIO/"});
        const std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KivoMain><ClipContent><ClipName>0001AB</ClipName>"
            "<GlobalClipID>" + clipId + "</GlobalClipID><Duration>300</Duration><EditUnit>1001/30000</EditUnit>"
            "<Relation><OffsetInShot>0</OffsetInShot></Relation><EssenceList><Video><VideoFormat>MXF</VideoFormat>"
            "<Codec Class=\"100\">AVC-I_1080/59.94i</Codec><StartTimecode>01:00:00:00</StartTimecode><VideoIndex>"
            "<StartByteOffset>32768</StartByteOffset><DataSize>100</DataSize></VideoIndex></Video></EssenceList>"
            "<ClipMetadata>" + clipMetadata + "</ClipMetadata></ClipContent></KivoMain>\n";
        const std::string path = card + "/CONTENTS/CLIP/0001AB.XML";
        vesk_test::WriteFileBytes(path, std::vector<uint8_t>(xml.begin(), xml.end()));
        // Confirms that the assembled XML is well formed, so that a mistake in a test's metadata
        // text shows here and not as a puzzling parser result.
        EXPECT_EQ(vesk_test::Run("xmllint --noout --nonet " + vesk_test::ShellQuote(path)).exitCode, 0);

        auto handler = m_Host.Create<UTIL::ILornSaxDocumentHandler>(CompID_KivoMetadataHandler,
                                                                    IID_ILornSaxDocumentHandler);
        LornPtr<Vesk::Impl::IMetadata> metadata;
        LornPtr<UTIL::ILornSaxErrorHandler> errors;
        // The same object is the document handler, the metadata source and the error handler, so
        // the interfaces are queried from it and not created separately.
        EXPECT_EQ(handler->QueryInterface(Vesk::Impl::IID_IMetadata, metadata.OutArg()), LORN_OK);
        EXPECT_EQ(handler->QueryInterface(IID_ILornSaxErrorHandler, errors.OutArg()), LORN_OK);
        auto parser = m_Host.Create<UTIL::ILornXmlSaxParser>(CompID_LornXmlSaxReader, IID_ILornXmlSaxParser);
        EXPECT_EQ(parser->SetDocumentHandler(handler.get()), LORN_OK);
        EXPECT_EQ(parser->SetErrorHandler(errors.get()), LORN_OK);
        // The volume is set before parsing, and the metadata is fetched after it, when the handler
        // has seen the whole document.
        EXPECT_EQ(metadata->SetVolume(kivo_test::HostString(m_Host.Host(), card).get()), LORN_OK);
        EXPECT_EQ(parser->Parse(0, kivo_test::HostString(m_Host.Host(), path).get()), LORN_OK);
        LornPtr<IAAFFile> file;
        *&file = metadata->GetMetadata();
        return file;
    }
};

// Everything the tests compare about one marker. The defaulted operator compares position,
// described slots and comments, so two whole lists can be checked with one EXPECT_EQ.
struct Mark {
    aafPosition_t position;
    std::vector<aafUInt32> described;
    Comments comments;
    bool operator==(const Mark&) const = default;
};

// Reads each piece of an event slot through its event, marker and component interfaces, and also
// expects its data definition to be descriptive metadata. A piece of another kind has no place on
// such a track.
std::vector<Mark> MarksOf(IAAFMobSlot* slot) {
    std::vector<Mark> marks;
    for (const LornPtr<IAAFComponent>& piece : PiecesOf(slot)) {
        Mark mark{};
        auto event = aaffix::As<IAAFEvent>(piece.get(), IID_IAAFEvent);
        EXPECT_EQ(event->GetPosition(&mark.position), 0);
        auto marker = aaffix::As<IAAFDescriptiveMarker>(piece.get(), IID_IAAFDescriptiveMarker);
        // The usual two calls: first the number of described slots, then the IDs into a vector
        // resized to exactly that number.
        aafUInt32 count = 0;
        EXPECT_EQ(marker->GetDescribedSlotIDsSize(&count), 0);
        mark.described.resize(count);
        EXPECT_EQ(marker->GetDescribedSlotIDs(count, mark.described.data()), 0);
        LornPtr<IEnumAAFTaggedValues> all;
        EXPECT_EQ(aaffix::As<IAAFComponent2>(piece.get(), IID_IAAFComponent2)->GetComments(&all), 0);
        mark.comments = CommentsOf(all.get());
        LornPtr<IAAFDataDef> dataDef;
        EXPECT_EQ(piece->GetDataDef(&dataDef), 0);
        aafBoolean_t descriptive = 0;
        aaffix::As<IAAFDataDef3>(dataDef.get(), IID_IAAFDataDef3)->IsDescriptiveMetadataKind(&descriptive);
        EXPECT_TRUE(descriptive);
        marks.push_back(mark);
    }
    return marks;
}

// Finds the slot by asking for the event interface. Null means there is none; with several, the
// last one is returned, so a test that needs exactly one must also look at count.
LornPtr<IAAFMobSlot> EventSlotOf(IAAFMob* mob, size_t* count = nullptr) {
    LornPtr<IAAFMobSlot> found;
    size_t events = 0;
    for (const LornPtr<IAAFMobSlot>& slot : SlotsOf(mob)) {
        if (aaffix::As<IAAFEventMobSlot>(slot.get(), IID_IAAFEventMobSlot)) {
            found = slot;
            ++events;
        }
    }
    if (count != nullptr) {
        *count = events;
    }
    return found;
}

// Differs from the plain ID below in a single digit. With this one the handler file carries
// stereoscopic attributes; with the other it carries none.
constexpr char kStereoClipId[] = "060A2B340101010501010D4313000001C5D4E3F2A1B0978685746352413020FF";
constexpr char kPlainClipId[] = "060A2B340101010501010D4313000000C5D4E3F2A1B0978685746352413020FF";
// The first memo has a person and the second has none. The first must come out as the comment
// "Boat(Ann)" at position 5, which is its offset.
constexpr char kMemos[] =
    "<UserClipName>Harbour</UserClipName><MemoList><Memo MemoID=\"0\"><Offset>5</Offset><Person>Ann</Person>"
    "<Text>Boat</Text></Memo><Memo MemoID=\"1\"><Offset>90</Offset><Text>Gull</Text></Memo></MemoList>";

TEST_F(KivoHandlerMerge, MarksCommentsAndAttributesOfTheHandlerFile) {
    LornPtr<IAAFFile> handlerFile = HandlerFile(kStereoClipId, kMemos);
    ASSERT_TRUE(handlerFile);
    // at() throws if the handler made no master mob, which ends the test here instead of reading
    // past an empty list.
    LornPtr<IAAFMob> handlerMaster = MobsOf(handlerFile.get(), kAAFMasterMob).at(0);
    LornPtr<IAAFMobSlot> handlerMarks = EventSlotOf(handlerMaster.get());
    ASSERT_TRUE(handlerMarks);

    // The transient master mob: two timecode tracks, a picture track, and an event track already.
    Crafted crafted;
    // Together with the additions below, the slot IDs become 9, 1, 3 and 77 in that order:
    // timecode, picture, timecode, event.
    crafted.AddMaster({30000, 1001}, 0);
    aaffix::AddSlot(crafted.master.get(), 3, {30000, 1001},
                    NewSequence(crafted.dictionary.get(), kAAFDataDef_Timecode,
                                {NewTimecode(crafted.dictionary.get(), 100, {0, kAAFTcNonDrop, 30})})
                        .get());
    // An event track that is already there, with an ID of its own, so the merge can be seen to
    // replace it and not to add a second one.
    LornPtr<IAAFEventMobSlot> old;
    ASSERT_EQ(crafted.master->AppendNewEventSlot(
                  {30000, 1001},
                  aaffix::As<IAAFSegment>(NewSequence(crafted.dictionary.get(), kAAFDataDef_DescriptiveMetadata, {}).get(),
                                          IID_IAAFSegment)
                      .get(),
                  77, L"old marks", &old),
              0);

    // Of the two timecode tracks only the first (slot 9) goes.
    ASSERT_EQ(Clips()->RemoveTimeCodeFromMasterMob(crafted.file.get()), 0);
    std::vector<aafSlotID_t> ids;
    for (const LornPtr<IAAFMobSlot>& slot : SlotsOf(crafted.master.get())) {
        ids.push_back(IdOf(slot.get()));
    }
    // The second timecode track, slot 3, remains, and the other slots keep their IDs and order.
    EXPECT_EQ(ids, (std::vector<aafSlotID_t>{1, 3, 77}));

    ASSERT_EQ(Clips()->AddSlot2MasterMob(handlerFile.get(), crafted.file.get()), 0);
    size_t events = 0;
    LornPtr<IAAFMobSlot> copy = EventSlotOf(crafted.master.get(), &events);
    // One event track after the merge: the old slot 77 is gone, and the copy stands last with the
    // ID and physical number of the handler's track.
    EXPECT_EQ(events, 1u);
    EXPECT_EQ(SlotsOf(crafted.master.get()).back().get(), copy.get());
    EXPECT_EQ(IdOf(copy.get()), IdOf(handlerMarks.get()));
    aafUInt32 physical = 0, handlerPhysical = 0;
    EXPECT_EQ(copy->GetPhysicalNum(&physical), 0);
    EXPECT_EQ(handlerMarks->GetPhysicalNum(&handlerPhysical), 0);
    EXPECT_EQ(physical, handlerPhysical);
    const std::vector<Mark> marks = MarksOf(copy.get());
    ASSERT_EQ(marks.size(), 2u);
    // Compares the copy with the handler's track mark by mark. The fixed values that follow are
    // needed as well, because two equally wrong lists would also be equal.
    EXPECT_EQ(marks, MarksOf(handlerMarks.get()));
    EXPECT_EQ(marks[0].position, 5);
    EXPECT_EQ(marks[0].comments, (Comments{{L"Comment", L"Boat(Ann)"}}));

    ASSERT_EQ(Clips()->CloneComments2MasterMob(handlerFile.get(), crafted.file.get()), 0);
    const Comments comments = CommentsOf(handlerMaster.get());
    // Makes sure the handler really had the clip name among its comments; otherwise the comparison
    // below could pass with two empty lists.
    EXPECT_NE(std::find(comments.begin(), comments.end(), std::make_pair(std::wstring(L"UserClipName"),
                                                                          std::wstring(L"Harbour"))),
              comments.end());
    EXPECT_EQ(CommentsOf(crafted.master.get()), comments);

    ASSERT_EQ(Clips()->CloneStereoScopicAttributes2MasterMob(handlerFile.get(), crafted.file.get()), 0);
    const std::string dump = aaffix::Dump(crafted.file.get());
    // The list must hold two entries. The later searches begin at this position, so the same words
    // earlier in the dump can't satisfy them.
    const size_t list = dump.find("MobAttributeList[2]:");
    ASSERT_NE(list, std::string::npos) << dump;
    EXPECT_NE(dump.find("_S3D_GROUP_NAME", list), std::string::npos);
    EXPECT_NE(dump.find("\"MONOCULAR_LEFT\"", list), std::string::npos);
    EXPECT_EQ(crafted.file->Close(), 0);
    EXPECT_EQ(handlerFile->Close(), 0);
}

TEST_F(KivoHandlerMerge, ACommentValueWithoutItsTerminatorIsCopiedAsItsText) {
    Crafted handler;
    handler.AddMaster({25, 1}, 0);
    // Appended in the ordinary way first, so that a tagged value exists whose bytes can then be
    // replaced.
    ASSERT_EQ(handler.master->AppendComment(L"Note", L"xy"), 0);
    LornPtr<IEnumAAFTaggedValues> comments;
    ASSERT_EQ(handler.master->GetComments(&comments), 0);
    LornPtr<IAAFTaggedValue> note;
    ASSERT_EQ(comments->NextOne(&note), 0);
    wchar_t bare[2] = {L'a', L'b'};  // no terminating zero
    // The size covers the two characters and nothing after them, so the text's end can be known
    // from the stored size alone. The copy must read "ab" with no stray characters behind it.
    ASSERT_EQ(note->SetValue(sizeof bare, reinterpret_cast<aafDataBuffer_t>(bare)), 0);
    Crafted transient;
    transient.AddMaster({25, 1}, 0);
    ASSERT_EQ(Clips()->CloneComments2MasterMob(handler.file.get(), transient.file.get()), 0);
    EXPECT_EQ(CommentsOf(transient.master.get()), (Comments{{L"Note", L"ab"}}));
    EXPECT_EQ(handler.file->Close(), 0);
    EXPECT_EQ(transient.file->Close(), 0);
}

TEST_F(KivoHandlerMerge, AHandlerWithoutAttributesOrSlotsChangesNothing) {
    // No memos and the plain clip ID, so this handler file has neither an event track nor
    // attributes to hand over.
    LornPtr<IAAFFile> handlerFile = HandlerFile(kPlainClipId, "<UserClipName>Quay</UserClipName>");
    ASSERT_TRUE(handlerFile);
    Crafted crafted;
    crafted.AddMaster({30000, 1001}, 0);
    // The whole file as text, so that any change by the two calls shows, not just one in the
    // places a test thinks to look at.
    const std::string before = aaffix::Dump(crafted.file.get());
    ASSERT_EQ(Clips()->CloneStereoScopicAttributes2MasterMob(handlerFile.get(), crafted.file.get()), 0);
    ASSERT_EQ(Clips()->AddSlot2MasterMob(handlerFile.get(), crafted.file.get()), 0);
    EXPECT_EQ(aaffix::Dump(crafted.file.get()), before);
    LornPtr<IAAFClassDef> mobClass;
    ASSERT_EQ(crafted.dictionary->LookupClassDef(AUID_AAFMob, &mobClass), 0);
    LornPtr<IAAFPropertyDef> property;
    // Registering the attribute property in the dictionary would be a change too. The lookup must
    // fail, which shows that the step stopped before defining it.
    EXPECT_LT(mobClass->LookupPropertyDef(Vesk::kAAFPropID_MobAttributeList, &property), 0);

    // A handler file with a master mob more than the transient file: nothing to write to.
    Crafted empty;
    EXPECT_EQ(Clips()->CloneComments2MasterMob(handlerFile.get(), empty.file.get()), LORN_E_POINTER);
    EXPECT_EQ(crafted.file->Close(), 0);
    EXPECT_EQ(empty.file->Close(), 0);
    EXPECT_EQ(handlerFile->Close(), 0);
}

}  // namespace
