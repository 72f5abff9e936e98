// The container's AAF master clip through the Mirrel bundle: the clip set's file dumped by the AAF
// runtime for tape and memory recordings, against the clip's facts and ffprobe's package id.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "aaf/AAF.h"
#include "aaf/AAFClassDefUIDs.h"
#include "aaf/Cravel.h"
#include "aaf_dump_support.h"
#include "clip_fixture.h"
#include "reading_support.h"
#include "drusk/vesk_string.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/aaf_smart_pointer.h"
#include "frame/ids_tolvane.h"
#include "frame/lornids.h"
#include "host/bundle.h"
#include "lorn/host.h"
#include "tolvane_container.h"
#include "vesk_test/support.h"

namespace {

using namespace tolvane_test;
using aaf_dump_test::Count;
using aaf_dump_test::HexOnly;
using driver_test::Quote;
using driver_test::RunOk;

// The master clip's dump, or the failing result.
int32_t MasterClip(Mirrel& mirrel, const std::string& path, std::string* dump, bool supportTest = true) {
    // Each call makes a new container for the path, so no state of an earlier container is carried
    // over. The support check expects 1, so callers with a missing file or one that is no clip
    // turn it off. When GetAAFMasterClips fails, its result is returned as it is and dump keeps
    // its earlier text.
    auto container = mirrel.Container(path);
    if (supportTest) { EXPECT_EQ(container->IsContainerSupported(), 1); }
    LornPtr<Vesk::IAAFClips> clips;
    if (const int32_t result = container->GetAAFMasterClips(&clips); result != 0) return result;
    aaf_dump_test::DumpClipSet(clips.get(), dump);
    return 0;
}

TEST(TolvaneMasterClip, TapeAndMemoryRecordings) {
    // The package name decides the kind of source: text after the slash names a tape, except for
    // brennmemory. With nothing after the slash, or no slash at all, the clip counts as a memory
    // recording.
    struct Case {
        const wchar_t* name;
        bool tape;
    };
    const Case cases[] = {{L"AB12/Tape 7", true}, {L"AB12/brennmemory", false}, {L"AB12/", false}, {L"AB12", false}};
    Mirrel mirrel;
    for (const Case& c : cases) {
        // Narrows the name character by character, which works because the names are plain ASCII.
        SCOPED_TRACE(std::string(c.name, c.name + std::wcslen(c.name)));
        ClipSpec spec;
        // A fractional rate makes the sound lengths below uneven, so rounding is tested as well.
        spec.editRate = {30000, 1001};
        spec.channels = 2;
        spec.frames = 3;
        spec.packageName = c.name;
        // One hour, counted at 30 frames per second: 30 x 3600 = 108000.
        spec.startTimecode = 108000;
        const std::string clip = Scratch() + "/master.mxf";
        WriteTolvaneClip(spec, clip);
        std::string dump;
        ASSERT_EQ(MasterClip(mirrel, clip, &dump), 0);
        // The master mob keeps the material package's id as ffprobe reads it.
        const size_t master = dump.find("MasterMob\n      MobID: urn:smpte:umid:");
        ASSERT_NE(master, std::string::npos) << dump;
        // The marker is 38 characters long, so a cut at 39 starts with the second digit of the id;
        // the ffprobe side loses its leading characters through substr(2) to line up with it. The
        // search for the line end starts at master + 10 because the newline right after MasterMob
        // is at master + 9.
        const std::string masterId = dump.substr(master + 39, dump.find('\n', master + 10) - master - 39);
        EXPECT_EQ(HexOnly(masterId), HexOnly(RunOk("ffprobe -v quiet -show_entries format_tags=material_package_umid "
                                                   "-of csv=p=0 " + Quote(clip))).substr(2));
        EXPECT_NE(dump.find("Name: \"master.mxf\""), std::string::npos);
        EXPECT_NE(dump.find("Name: \"Video\"\n          Value: String \"Orvane Brenn-Lite\""), std::string::npos);
        EXPECT_NE(dump.find("URLString: \"file://" + clip + "\""), std::string::npos);
        // This clip is given no camera set, so these are the levels used without one; the camera
        // test further down gets 90 and 582.
        EXPECT_NE(dump.find("BlackReferenceLevel: 64\n            WhiteReferenceLevel: 940"), std::string::npos);
        // Three frames last 3 x 1001 / 30000 s, which is 4804.8 samples, cut to 4804. Two tracks
        // in two mobs, each with a sequence and a clip inside it, make eight lengths, and the two
        // sound descriptors make ten.
        EXPECT_EQ(Count(dump, "Length: 4804"), 10u) << "sound lengths of both mobs and descriptors, at 48 kHz";
        // Two sound slots in the master mob and two in the file mob give four. Without a tape, the
        // generated source mob adds two more.
        EXPECT_EQ(Count(dump, "EditRate: 48000/1"), c.tape ? 4u : 6u) << "a generated mob has its own";
        EXPECT_EQ(Count(dump, "DataDefinition: Timecode"), c.tape ? 0u : 2u) << "only a generated mob's own";
        // The media is not copied into the AAF file; the locator checked above points to the MXF
        // file that holds it.
        EXPECT_EQ(dump.find("EssenceData"), std::string::npos);
        if (c.tape) {
            EXPECT_NE(dump.find("Name: \"TapeID\"\n          Value: String \"AB12\""), std::string::npos);
            // The tape mob has a fixed layout that does not follow the clip's two channels: one
            // picture slot, twelve sound slots and one for timecode, 14 together.
            EXPECT_NE(dump.find("Name: \"Tape 7\"\n      Slots[14]"), std::string::npos) << dump;
            // The tape is described as 48 hours long at 30 counted frames per second: 48 x 3600 x
            // 30 = 5184000.
            EXPECT_NE(dump.find("TapeDescriptor\n        Length: 5184000"), std::string::npos);
            EXPECT_EQ(Count(dump, "DataDefinition: LegacyPicture"), 1u);
            EXPECT_EQ(Count(dump, "DataDefinition: LegacySound"), 12u);
            EXPECT_EQ(Count(dump, "Length: 5184000"), 13u + 2u + 1u) << "slots, the timecode, the descriptor";
            EXPECT_EQ(Count(dump, "SlotName: \"TC1\""), 1u);
            // The picture's position on the tape is counted in frames, so the start timecode
            // appears unchanged.
            EXPECT_EQ(Count(dump, "StartTime: 108000"), 1u);
            // The two sound tracks hold the same position in samples: one frame is 48000 x 1001 /
            // 30000 = 1601.6 samples, and 108000 x 1601.6 = 172972800.
            EXPECT_EQ(Count(dump, "StartTime: 172972800"), 2u);
            EXPECT_EQ(Count(dump, "ImportDescriptor"), 0u);
        } else {
            EXPECT_EQ(dump.find("TapeID"), std::string::npos);
            EXPECT_EQ(dump.find("TapeDescriptor"), std::string::npos);
            // A recording without a tape still needs a source at the end of its chain, and this
            // generated mob with an import descriptor takes the tape mob's place.
            EXPECT_EQ(Count(dump, "ImportDescriptor"), 1u) << "a generated file source mob";
        }
        // Leaves the dumps for reading by hand. The flag prints as 1 or 0, so the three memory
        // cases share dump0.txt and the last one stays.
        std::ofstream(Scratch() + "/dump" + std::to_string(c.tape) + ".txt") << dump;
    }
}

TEST(TolvaneMasterClip, RefusalsAndTheCodecTable) {
    Mirrel mirrel;
    {
        // Created directly from the factory, so that no path is ever set on it.
        LornPtr<Vesk::IMediaContainer3> container;
        ASSERT_EQ(mirrel.host.Factory()->CreateInstance(CompID_TolvaneContainer, nullptr, IID_IMediaContainer3,
                                                        container.OutArg()), 0);
        LornPtr<Vesk::IAAFClips> clips;
        EXPECT_EQ(container->GetAAFMasterClips(&clips), int32_t(0xA0000068u)) << "no path";
    }
    std::string dump;
    // Only the sign is checked for a missing file and a text file, so the test does not depend on
    // which error the opening layer picks.
    EXPECT_LT(MasterClip(mirrel, Scratch() + "/missing.mxf", &dump, false), 0);
    const std::string text = Scratch() + "/text.mxf";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the container opens the file.
    std::ofstream(text) << "not a clip";
    EXPECT_LT(MasterClip(mirrel, text, &dump, false), 0);

    // The AAF runtime failing to open the file, to make the transient file, or to copy into it.
    const std::string& clip = [] () -> const std::string& {
        // Static because the lambda returns a reference, which must stay valid after the call
        // ends.
        static const std::string path = Scratch() + "/plain.mxf";
        ClipSpec spec;
        spec.frames = 2;
        WriteTolvaneClip(spec, path);
        return path;
    }();
    struct Injected {
        cravel::FailingCall call;
        int32_t expected;
    };
    // One value is injected for all three failures, so a case that expects it proves the result
    // was handed on unchanged. A failure to open the transient file is the exception: it is
    // replaced by a fixed code.
    const HRESULT injected = static_cast<HRESULT>(0x80120099u);
    for (const Injected i : {Injected{cravel::FailingCall::OpenExistingRead, injected},
                             Injected{cravel::FailingCall::OpenTransient, int32_t(0x8AEA0003u)},
                             Injected{cravel::FailingCall::SaveCopyAs, injected}}) {
        cravel::FailNthCall(i.call, 1, injected);
        EXPECT_EQ(MasterClip(mirrel, clip, &dump), i.expected) << int(i.call);
        // The injection is global to the runtime, so it is switched off before the next case arms
        // another call.
        cravel::FailNthCall(i.call, 0, 0);
    }
    // The second open fails: the first container is untouched, the second refuses.
    cravel::FailNthCall(cravel::FailingCall::OpenExistingRead, 2, injected);
    // The count of two also shows that one container opens the file once: a second open within
    // this call would make it fail here instead of in the next.
    EXPECT_EQ(MasterClip(mirrel, clip, &dump), 0);
    EXPECT_EQ(MasterClip(mirrel, clip, &dump), injected);
    // Emptied so that the searches below see only this clip's dump. The call after it succeeds
    // without a reset, so the armed failure strikes a single time.
    dump.clear();
    EXPECT_EQ(MasterClip(mirrel, clip, &dump), 0);
    // A picture-only file's single descriptor ends inside a multiple one, with the locator.
    EXPECT_NE(dump.find("EssenceDescription: MultipleDescriptor\n        Locator[1]:\n          [0] NetworkLocator"),
              std::string::npos) << dump;
    EXPECT_NE(dump.find("FileDescriptors[1]:\n          [0] MPEGVideoDescriptor"), std::string::npos);

    using Vesk::Impl::TolvaneContainer;
    struct Case {
        bool rgb, progressive;
        uint32_t rate, height;
        int64_t bitRate;
        const wchar_t* name;
    };
    // Rows are picked near the limits. For RGB at progressive 60000, 750000000 is still SQ and
    // 751000000 is HQ. Without RGB, 374999999 at interlaced 60000 is still Lite, while 375000000
    // is already SQ at progressive 60000 with 720 lines. Rate 48000 at 700000000 stays Lite as
    // 60000 does, while 360000000 is enough for SQ at 30000 and at 48.
    const Case cases[] = {
        {true, false, 25, 1080, 200000000, L""},
        {true, false, 25, 1080, 226000000, L"Orvane Brenn-SQ"},
        {true, false, 25, 1080, 451000000, L"Orvane Brenn-HQ"},
        {true, true, 60000, 1080, 750000000, L"Orvane Brenn-SQ"},
        {true, true, 60000, 1080, 751000000, L"Orvane Brenn-HQ"},
        {true, true, 25, 1080, 451000000, L"Orvane Brenn-HQ"},
        {false, true, 60000, 1080, 700000000, L"Orvane Brenn-Lite"},
        {false, true, 60000, 1080, 750000000, L"Orvane Brenn-SQ"},
        {false, true, 30000, 1080, 360000000, L"Orvane Brenn-SQ"},
        {false, true, 48000, 1080, 700000000, L"Orvane Brenn-Lite"},
        {false, true, 48, 1080, 360000000, L"Orvane Brenn-SQ"},
        {false, false, 60000, 1080, 374999999, L"Orvane Brenn-Lite"},
        {false, true, 60000, 720, 375000000, L"Orvane Brenn-SQ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TolvaneContainer::CodecName(c.rgb, c.progressive, c.rate, c.height, c.bitRate), c.name)
            << c.rgb << c.progressive << " " << c.rate << " " << c.bitRate;
    }
    // The two arguments are the family and the index within it. The rows cover named curves,
    // numbers outside the families and an index with no curve of its own.
    EXPECT_EQ(TolvaneContainer::GammaName(1, 127), L"unknown standard");
    EXPECT_EQ(TolvaneContainer::GammaName(6, 1), L"");
    EXPECT_EQ(TolvaneContainer::GammaName(5, 5), L"SceneLinear");
    EXPECT_EQ(TolvaneContainer::GammaName(1, 4), L"SMPTE 240M type");
    EXPECT_EQ(TolvaneContainer::GammaName(0, 0), L"");
    EXPECT_EQ(TolvaneContainer::GammaName(3, 10), L"");
    // The maker's curves: distinct texts.
    std::set<std::wstring> names;
    for (uint8_t family = 1; family <= 5; ++family) {
        for (uint8_t index = 1; index <= 9; ++index) {
            const std::wstring name = TolvaneContainer::GammaName(family, index);
            // Pairs without a name give an empty text and are skipped, since the second one would
            // count as a duplicate. Names of families 1 to 4 go into one set, so they must differ
            // across families as well as within one; family 5 is left out of the comparison.
            if (!name.empty() && family != 5) {
                EXPECT_TRUE(names.insert(name).second) << int(family) << " " << int(index);
            }
        }
    }
}

}  // namespace

namespace {

// A camera set in the first unit's ANC element: its values become the master mob's comments and
// the picture descriptor's gamma and levels.
TEST(TolvaneMasterClip, CameraValuesOfFrameZeroBecomeCommentsGammaAndLevels) {
    auto camera = CameraUnitMetadata::create();
    camera->setISOSensitivity(800);
    camera->setWhiteBalance(5600);
    camera->setGammaForCDL(7);
    // Half-precision values as sign, exponent, mantissa.
    const int halves[10][3] = {{0, 15, 0},  {0, 14, 0},   {1, 16, 0},    {0, 0, 1},  {0, 31, 0},
                               {0, 13, 512}, {0, 15, 1023}, {1, 15, 256}, {0, 17, 0}, {0, 12, 0}};
    // The order is three slopes, three offsets, three powers and one saturation, as the expected
    // comments further down show.
    std::vector<Binary16> cdl(10);
    for (size_t i = 0; i < 10; ++i) {
        cdl[i].sign = uint8_t(halves[i][0]);
        cdl[i].exponent = uint8_t(halves[i][1]);
        cdl[i].mantissa = uint16_t(halves[i][2]);
    }
    camera->setASCCDL(cdl);
    // 24000 / 1001 is 23.976, which the comment shows rounded to 23.98.
    camera->setCaptureFrameRate({24000, 1001});
    // The maker's curve 5/8.
    KLVKey gamma;
    const uint8_t label[16] = {6, 0x0E, 0x2B, 0x34, 4, 1, 1, 6, 0x0E, 6, 4, 1, 1, 1, 5, 8};
    std::copy(label, label + 16, gamma.bytes);
    camera->setCaptureGammaEquation(gamma);
    const Bytes anc = CameraAnc({camera});

    ClipSpec spec;
    spec.channels = 1;
    spec.frames = 2;
    spec.packageName = L"AB12/Tape 7";
    // Only the first unit carries the set, so the values must be read from frame zero. The bytes
    // are captured by value, because the lambda runs later, when the clip is written.
    spec.anc = [anc](int64_t unit) { return unit == 0 ? anc : Bytes(); };
    const std::string clip = Scratch() + "/camera.mxf";
    WriteTolvaneClip(spec, clip);
    Mirrel mirrel;
    std::string dump;
    ASSERT_EQ(MasterClip(mirrel, clip, &dump), 0);
    // Fields the test never sets, such as the marker and shutter ones, are listed as well with the
    // text of their unset state.
    const std::pair<const char*, const char*> comments[] = {
        {"Video", "Orvane Brenn-Lite"},
        {"ISO", "800"},
        {"White Balance", "5600"},
        {"GammaForCDL", ""},
        {"CC:Slope", "1.00000 0.50000 -2.00000"},
        {"CC:Offset", "0.00000 inf 0.37500"},
        {"CC:Power", "1.99902 -1.25000 4.00000"},
        {"Saturation", "0.12500"},
        {"VantorRaw CFPS", "23.98"},
        {"Effective Marker Coverage", "0/0"},
        {"Effective Marker Aspect Ratio", ""},
        {"Rotary Shutter Mode", "OFF"},
        {"Raw Black Code Value", "0"},
        {"Raw Gray Code Value", "0"},
        {"Raw White Code Value", "0"},
        {"CaptureGammaEquation", "Tarnic2"},
        {"TapeID", "AB12"},
    };
    // In this order, one after another, and nothing else.
    std::string expected = "UserComments[" + std::to_string(std::size(comments)) + "]:\n";
    // The entries are joined into one block that starts with the count, so a single search checks
    // names, values, order and number together.
    for (size_t i = 0; i < std::size(comments); ++i) {
        expected += "        [" + std::to_string(i) + "] TaggedValue\n          Name: \"" + comments[i].first +
                    "\"\n          Value: String \"" + comments[i].second + "\"\n";
    }
    EXPECT_NE(dump.find(expected), std::string::npos) << dump;
    // Unlike the other unset fields, this one leaves no comment at all.
    EXPECT_EQ(dump.find("\"EI\""), std::string::npos);
    // The levels do not come from the raw black and white code values, which are 0 in the comments
    // above.
    EXPECT_NE(dump.find("BlackReferenceLevel: 90\n            WhiteReferenceLevel: 582"), std::string::npos);
    // The label's bytes 8 to 15 lead the identifier, bytes 0 to 7 end it.
    EXPECT_NE(dump.find("Gamma: {0e060401-0101-0508-060e-2b3404010106}"), std::string::npos) << dump;

    // Nine colour-correction values: no colour-correction comments, the others stay.
    cdl.pop_back();
    camera->setASCCDL(cdl);
    const Bytes nine = CameraAnc({camera});
    spec.anc = [nine](int64_t unit) { return unit == 0 ? nine : Bytes(); };
    const std::string short_clip = Scratch() + "/nine.mxf";
    WriteTolvaneClip(spec, short_clip);
    std::string shorter;
    ASSERT_EQ(MasterClip(mirrel, short_clip, &shorter), 0);
    EXPECT_EQ(shorter.find("CC:"), std::string::npos);
    EXPECT_EQ(shorter.find("Saturation"), std::string::npos);
    EXPECT_NE(shorter.find("Name: \"VantorRaw CFPS\""), std::string::npos);
    // The three CC comments and Saturation are the four that go, leaving 17 - 4 = 13. The count
    // runs over the whole dump, so it also shows that no tagged values exist elsewhere.
    EXPECT_EQ(Count(shorter, "TaggedValue"), std::size(comments) - 4);
}

}  // namespace

namespace {

using Edit = std::function<void(IAAFFile*)>;

// The first mob of `kind` in an opened view.
IAAFSmartPointer<IAAFMob> FirstMob(IAAFFile* file, aafMobKind_t kind) {
    IAAFSmartPointer<IAAFHeader> header;
    // EXPECT is used in the helpers that return a value, because ASSERT needs a function returning
    // void.
    EXPECT_EQ(file->GetHeader(&header), 0);
    aafSearchCrit_t criteria{};
    criteria.searchTag = kAAFByMobKind;
    criteria.tags.mobKind = kind;
    IAAFSmartPointer<IEnumAAFMobs> mobs;
    IAAFSmartPointer<IAAFMob> mob;
    EXPECT_EQ(header->GetMobs(&criteria, &mobs), 0);
    EXPECT_EQ(mobs->NextOne(&mob), 0);
    return mob;
}

IAAFSmartPointer<IAAFDictionary> DictionaryOf(IAAFFile* file) {
    IAAFSmartPointer<IAAFHeader> header;
    IAAFSmartPointer<IAAFDictionary> dictionary;
    EXPECT_EQ(file->GetHeader(&header), 0);
    EXPECT_EQ(header->GetDictionary(&dictionary), 0);
    return dictionary;
}

// The sequence of the mob's first slot whose data definition is picture (or timecode) kind.
IAAFSmartPointer<IAAFSequence> SequenceOf(IAAFMob* mob, bool timecode) {
    aafNumSlots_t count = 0;
    EXPECT_EQ(mob->CountSlots(&count), 0);
    for (aafUInt32 i = 0; i < count; ++i) {
        IAAFSmartPointer<IAAFMobSlot> slot;
        IAAFSmartPointer<IAAFDataDef> def;
        IAAFSmartPointer<IAAFDataDef2> def2;
        EXPECT_EQ(mob->GetSlotAt(i, &slot), 0);
        EXPECT_EQ(slot->GetDataDef(&def), 0);
        EXPECT_EQ(def->QueryInterface(IID_IAAFDataDef2, reinterpret_cast<void**>(&def2)), 0);
        aafBoolean_t is = 0;
        // The timecode question exists only on the second version of the data definition
        // interface, the picture one on the first, hence the query above.
        EXPECT_EQ(timecode ? def2->IsTimecodeKind(&is) : def->IsPictureKind(&is), 0);
        if (!is) continue;
        IAAFSmartPointer<IAAFSegment> segment;
        IAAFSmartPointer<IAAFSequence> sequence;
        EXPECT_EQ(slot->GetSegment(&segment), 0);
        EXPECT_EQ(segment->QueryInterface(IID_IAAFSequence, reinterpret_cast<void**>(&sequence)), 0);
        return sequence;
    }
    ADD_FAILURE() << "no such slot";
    return {};
}

// A second component in the file mob's timecode or picture sequence.
Edit SecondComponent(bool timecode) {
    // The edit runs later, when the runtime opens the file, so the flag is captured by value.
    return [timecode](IAAFFile* file) {
        auto dictionary = DictionaryOf(file);
        CAAFBuiltinDefs defs(dictionary);
        auto sequence = SequenceOf(FirstMob(file, kAAFFileMob), timecode);
        IAAFSmartPointer<IAAFComponent> component;
        if (timecode) {
            IAAFSmartPointer<IAAFTimecode> code;
            ASSERT_EQ(defs.cdTimecode()->CreateInstance(IID_IAAFTimecode, reinterpret_cast<IUnknown**>(&code)), 0);
            // One frame of non-drop timecode at 25 frames per second. Its content does not matter
            // to the test, only that the sequence now has two components.
            aafTimecode_t start{0, kAAFTcNonDrop, 25};
            ASSERT_EQ(code->Initialize(1, &start), 0);
            ASSERT_EQ(code->QueryInterface(IID_IAAFComponent, reinterpret_cast<void**>(&component)), 0);
        } else {
            IAAFSmartPointer<IAAFFiller> filler;
            ASSERT_EQ(defs.cdFiller()->CreateInstance(IID_IAAFFiller, reinterpret_cast<IUnknown**>(&filler)), 0);
            // The filler carries the picture definition because a sequence takes only components
            // that match its own kind.
            ASSERT_EQ(filler->Initialize(defs.ddPicture(), 1), 0);
            ASSERT_EQ(filler->QueryInterface(IID_IAAFComponent, reinterpret_cast<void**>(&component)), 0);
        }
        ASSERT_EQ(sequence->AppendComponent(component), 0);
    };
}

// The file mob's descriptor replaced by a lone sound descriptor.
void PlainSoundDescriptor(IAAFFile* file) {
    IAAFSmartPointer<IAAFPCMDescriptor> pcm;
    // A lone picture descriptor is accepted and put inside a multiple one, as the picture-only
    // clip above shows. A lone sound descriptor is not, and this edit produces that case.
    ASSERT_EQ(DictionaryOf(file)->CreateInstance(AUID_AAFPCMDescriptor, IID_IAAFPCMDescriptor,
                                                 reinterpret_cast<IUnknown**>(&pcm)), 0);
    ASSERT_EQ(pcm->Initialize(), 0);
    IAAFSmartPointer<IAAFEssenceDescriptor> descriptor;
    IAAFSmartPointer<IAAFSourceMob> source;
    ASSERT_EQ(pcm->QueryInterface(IID_IAAFEssenceDescriptor, reinterpret_cast<void**>(&descriptor)), 0);
    auto mob = FirstMob(file, kAAFFileMob);
    // The descriptor can be set only through the source mob interface, so the mob is queried for
    // it first.
    ASSERT_EQ(mob->QueryInterface(IID_IAAFSourceMob, reinterpret_cast<void**>(&source)), 0);
    ASSERT_EQ(source->SetEssenceDescriptor(descriptor), 0);
}

// Two master-mob slots that are neither picture, sound nor timecode.
void TwoOtherSlots(IAAFFile* file) {
    auto dictionary = DictionaryOf(file);
    CAAFBuiltinDefs defs(dictionary);
    auto mob = FirstMob(file, kAAFMasterMob);
    const std::pair<const wchar_t*, IAAFDataDef*> others[] = {{L"first other", defs.ddkAAFDescriptiveMetadata()},
                                                              {L"second other", defs.ddEdgecode()}};
    // Slot ids must be unique within a mob; these two become 100 and 101, apart from the clip's
    // own slots.
    aafSlotID_t id = 100;
    for (const auto& [name, def] : others) {
        IAAFSmartPointer<IAAFFiller> filler;
        IAAFSmartPointer<IAAFSegment> segment;
        IAAFSmartPointer<IAAFTimelineMobSlot> slot;
        ASSERT_EQ(defs.cdFiller()->CreateInstance(IID_IAAFFiller, reinterpret_cast<IUnknown**>(&filler)), 0);
        ASSERT_EQ(filler->Initialize(def, 3), 0);
        ASSERT_EQ(filler->QueryInterface(IID_IAAFSegment, reinterpret_cast<void**>(&segment)), 0);
        ASSERT_EQ(mob->AppendNewTimelineSlot(aafRational_t{25, 1}, segment, id++, name, 0, &slot), 0);
    }
}

// Views of a clip that its MXF file cannot show, built as the runtime opens the file.
TEST(TolvaneMasterClip, ViewsTheFileCannotShow) {
    ClipSpec spec;
    spec.channels = 1;
    spec.frames = 2;
    spec.startTimecode = 50;
    const std::string clip = Scratch() + "/views.mxf";
    WriteTolvaneClip(spec, clip);
    struct Case {
        const char* name;
        Edit edit;
        int32_t result;
    };
    const Case cases[] = {
        // The multiple-descriptor query's own result.
        {"a plain sound descriptor", PlainSoundDescriptor, int32_t(AAFRESULT_NOINTERFACE)},
        {"a timecode sequence of two components", SecondComponent(true), int32_t(0x8000FFFFu)},
        {"a picture sequence of two components", SecondComponent(false), int32_t(0x8000FFFFu)},
        {"two other master-mob slots", TwoOtherSlots, 0},
    };
    Mirrel mirrel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The edit applies to the file as opened in memory, so the one MXF file on disk serves all
        // four cases.
        cravel::SetOpenedFileEditor(c.edit);
        std::string dump;
        EXPECT_EQ(MasterClip(mirrel, clip, &dump), c.result);
        // The editor is global state as well: left in place, it would alter the files opened by
        // later tests.
        cravel::SetOpenedFileEditor({});
        // A refused view produces no dump, so there is nothing more to look at.
        if (c.result != 0) continue;
        // Only the later one goes.
        EXPECT_EQ(Count(dump, "SlotName: \"first other\""), 1u) << dump;
        EXPECT_EQ(Count(dump, "second other"), 0u);
    }
}

// A track whose channel status says it carries no audio: the master mob's component of its slot
// gets length 0, its sequence and the file mob's keep the samples.
TEST(TolvaneMasterClip, NonAudioTrackHasAnEmptyMasterComponent) {
    ClipSpec spec;
    spec.channels = 2;
    spec.frames = 2;
    spec.nonAudioChannel = 1;
    const std::string clip = Scratch() + "/nonaudio.mxf";
    WriteTolvaneClip(spec, clip);
    Mirrel mirrel;
    std::string dump;
    ASSERT_EQ(MasterClip(mirrel, clip, &dump), 0);
    // The sequence keeps its 3840 samples, two frames of 1920 at 48 kHz, while the one clip inside
    // it has length 0. Matching both in one text ties the empty clip to its own sequence.
    const std::string emptied = "DataDefinition: Sound\n            Length: 3840\n            Components[1]:\n"
                                "              [0] SourceClip\n                DataDefinition: Sound\n"
                                "                Length: 0\n";
    EXPECT_EQ(Count(dump, emptied), 1u) << dump;
    // Two channels would give ten such lengths, as counted in the first test; the emptied clip
    // takes one away.
    EXPECT_EQ(Count(dump, "Length: 3840"), 9u) << "the other master slot, both file mob slots, both descriptors";
}

}  // namespace
