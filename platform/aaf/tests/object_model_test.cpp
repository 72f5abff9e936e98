// Files, dictionary lookups, mobs, slots, sequences, enumerators and the results of bad calls.
#include <vector>

#include "aaf_test_support.h"

using namespace aaftest;

namespace {

// Exercises the AAF object model through its COM-style interfaces, checking both what succeeds and
// which result code each bad call gives. Most tests open a transient file, take its header or
// dictionary, make objects through the dictionary, attach them to the header, a mob or a sequence,
// and then read the state back. The order of calls matters, because an object must be initialized
// before use and attached before its owner can report it. Output variables often start with a
// telling value, so that a refused call which stores something is noticed. The tests keep their
// files and objects in local variables and do not depend on one another.
class ObjectModelTest : public AafTest {};

TEST_F(ObjectModelTest, TransientFileCarriesItsIdentificationAndClosesOnce) {
    Com<IAAFFile> file = NewFile();
    ASSERT_TRUE(file);
    Com<IAAFHeader> header = HeaderOf(file);

    // The file is expected to hold one identification already, before the test has added anything.
    aafUInt32 count = 0;
    ASSERT_OK(header->CountIdentifications(&count));
    EXPECT_EQ(1u, count);
    Com<IAAFIdentification> ident;
    ASSERT_OK(header->GetIdentificationAt(0, &ident));
    aafCharacter name[64] = {};
    // The buffer size is given in bytes, not characters, so sizeof passes the whole array of 64.
    ASSERT_OK(ident->GetProductName(name, sizeof name));
    // The wide string on the left makes this a comparison of text; two bare arrays would be
    // compared by address.
    EXPECT_EQ(std::wstring(L"VarnelKivo MVP_MSP Plug-In"), name);
    ASSERT_OK(ident->GetCompanyName(name, sizeof name));
    EXPECT_EQ(std::wstring(L"Varnel."), name);
    aafProductVersion_t version{};
    ASSERT_OK(ident->GetProductVersion(&version));
    EXPECT_EQ(4, version.major);
    aafTimeStamp_t date{};
    ASSERT_OK(ident->GetDate(&date));
    EXPECT_EQ(2024, date.date.year);
    EXPECT_EQ(10, date.time.fraction);
    // A buffer one character short of the name and its zero is refused.
    EXPECT_EQ(AAFRESULT_SMALLBUF, ident->GetCompanyName(name, 7 * sizeof(aafCharacter)));

    // The helper returns a file that is already open, so opening it again is refused. After the
    // close, GetHeader and a second Close both answer that the file is not open.
    EXPECT_EQ(AAFRESULT_ALREADY_OPEN, file->Open());
    ASSERT_OK(file->Close());
    Com<IAAFHeader> again;
    EXPECT_EQ(AAFRESULT_NOT_OPEN, file->GetHeader(&again));
    EXPECT_FALSE(again);
    EXPECT_EQ(AAFRESULT_NOT_OPEN, file->Close());
    // The header handed out before the close still answers.
    ASSERT_OK(header->CountIdentifications(&count));
}

TEST_F(ObjectModelTest, OpeningFunctionsRefuseBadArguments) {
    Com<IAAFFile> file;
    EXPECT_EQ(AAFRESULT_NULL_PARAM, AAFFileOpenTransient(nullptr, &file));
    EXPECT_EQ(AAFRESULT_NULL_PARAM, AAFFileOpenTransient(TestIdentification(), nullptr));
    // Works on a copy, so that clearing the company name leaves the shared test identification as
    // it was.
    aafProductIdentification_t anonymous = *TestIdentification();
    anonymous.companyName = nullptr;
    // An identification that is present but lacks its company name gets a different code from a
    // null one.
    EXPECT_EQ(AAFRESULT_NEED_PRODUCT_IDENT, AAFFileOpenTransient(&anonymous, &file));
    EXPECT_FALSE(file);

    // A null path is a parameter error, while a path that leads nowhere is reported as a missing
    // file.
    EXPECT_EQ(AAFRESULT_NULL_PARAM, AAFFileOpenExistingRead(nullptr, 0, &file));
    EXPECT_EQ(AAFRESULT_FILE_NOT_FOUND, AAFFileOpenExistingRead(L"/nonexistent/clip.mxf", 0, &file));
    EXPECT_EQ(AAFRESULT_NOT_IMPLEMENTED,
              AAFFileOpenNewModifyEx(L"/tmp/new.aaf", nullptr, 0, TestIdentification(), &file));
    EXPECT_FALSE(file);
}

TEST_F(ObjectModelTest, UnknownDefinitionsAnswerNegativeAndStoreNothing) {
    Com<IAAFFile> file = NewFile();
    Com<IAAFDictionary> dictionary = DictionaryOf(file);
    const aafUID_t unknown{0xdeadbeef, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // The counts are taken before the failing lookups and compared again at the end, to show that
    // asking for an unknown id does not add a definition.
    aafUInt32 classes = 0;
    aafUInt32 types = 0;
    aafUInt32 dataDefs = 0;
    ASSERT_OK(dictionary->CountClassDefs(&classes));
    ASSERT_OK(dictionary->CountTypeDefs(&types));
    ASSERT_OK(dictionary->CountDataDefs(&dataDefs));

    // A made-up address that is never followed. Starting from null would not show the difference
    // between an output left alone and one set to null. Plain pointers carry it, since no
    // reference stands behind it to be released.
    auto* sentinel = reinterpret_cast<void*>(0x1234);
    IAAFClassDef* classDef = static_cast<IAAFClassDef*>(sentinel);
    // A failing HRESULT has its top bit set and is therefore negative, so this accepts whichever
    // failure code the lookup chooses.
    EXPECT_LT(dictionary->LookupClassDef(unknown, &classDef), 0);
    EXPECT_EQ(sentinel, classDef);
    IAAFTypeDef* typeDef = static_cast<IAAFTypeDef*>(sentinel);
    EXPECT_LT(dictionary->LookupTypeDef(unknown, &typeDef), 0);
    EXPECT_EQ(sentinel, typeDef);
    IAAFDataDef* dataDef = static_cast<IAAFDataDef*>(sentinel);
    EXPECT_LT(dictionary->LookupDataDef(unknown, &dataDef), 0);
    EXPECT_EQ(sentinel, dataDef);
    IAAFContainerDef* containerDef = static_cast<IAAFContainerDef*>(sentinel);
    EXPECT_LT(dictionary->LookupContainerDef(unknown, &containerDef), 0);
    EXPECT_EQ(sentinel, containerDef);
    IAAFCodecDef* codecDef = static_cast<IAAFCodecDef*>(sentinel);
    EXPECT_LT(dictionary->LookupCodecDef(unknown, &codecDef), 0);
    EXPECT_EQ(sentinel, codecDef);
    IUnknown* object = static_cast<IUnknown*>(sentinel);
    EXPECT_LT(dictionary->CreateInstance(unknown, IID_IAAFMob, &object), 0);
    EXPECT_EQ(sentinel, object);

    // The class itself must be found first, so that the failure below can come only from the
    // unknown property id.
    Com<IAAFClassDef> mobClass;
    ASSERT_OK(dictionary->LookupClassDef(AUID_AAFMob, &mobClass));
    IAAFPropertyDef* propertyDef = static_cast<IAAFPropertyDef*>(sentinel);
    EXPECT_LT(mobClass->LookupPropertyDef(unknown, &propertyDef), 0);
    EXPECT_EQ(sentinel, propertyDef);

    // Abstract classes and a second header or dictionary cannot be made.
    EXPECT_EQ(AAFRESULT_ABSTRACT_CLASS, dictionary->CreateInstance(AUID_AAFMob, IID_IAAFMob, &object));
    // The codes differ, so a caller can tell a class that is abstract from one that may not be
    // made this way.
    EXPECT_EQ(AAFRESULT_INVALID_PARAM, dictionary->CreateInstance(AUID_AAFHeader, IID_IAAFHeader, &object));
    // An object that does not answer the interface asked for is not handed out.
    EXPECT_EQ(AAFRESULT_NOINTERFACE, dictionary->CreateInstance(AUID_AAFFiller, IID_IAAFMob, &object));

    aafUInt32 after = 0;
    ASSERT_OK(dictionary->CountClassDefs(&after));
    EXPECT_EQ(classes, after);
    ASSERT_OK(dictionary->CountTypeDefs(&after));
    EXPECT_EQ(types, after);
    ASSERT_OK(dictionary->CountDataDefs(&after));
    EXPECT_EQ(dataDefs, after);

    // Nothing has been added to this header, so any mob id is unknown to it.
    Com<IAAFMob> mob;
    EXPECT_EQ(AAFRESULT_MOB_NOT_FOUND, HeaderOf(file)->LookupMob(MobIdNumber(9), &mob));
    EXPECT_FALSE(mob);
}

TEST_F(ObjectModelTest, DataDefinitionKindsTellLegacyAndCurrentDefinitionsAlike) {
    // Expected answers for one definition. A row has at most one true flag, the unknown definition
    // has none, and a legacy definition has the same flags as its current counterpart.
    struct Row {
        const aafUID_t* id;
        // The rows are filled by position, so this order must match the order of the values in the
        // table below.
        bool picture, sound, timecode, matte, pictureWithMatte, edgecode, auxiliary, descriptive, data;
    };
    const Row rows[] = {
        {&kAAFDataDef_Picture, true, false, false, false, false, false, false, false, false},
        {&kAAFDataDef_LegacyPicture, true, false, false, false, false, false, false, false, false},
        {&kAAFDataDef_Sound, false, true, false, false, false, false, false, false, false},
        {&kAAFDataDef_LegacySound, false, true, false, false, false, false, false, false, false},
        {&kAAFDataDef_Timecode, false, false, true, false, false, false, false, false, false},
        {&kAAFDataDef_LegacyTimecode, false, false, true, false, false, false, false, false, false},
        {&kAAFDataDef_Matte, false, false, false, true, false, false, false, false, false},
        {&kAAFDataDef_PictureWithMatte, false, false, false, false, true, false, false, false, false},
        {&kAAFDataDef_Edgecode, false, false, false, false, false, true, false, false, false},
        {&kAAFDataDef_Auxiliary, false, false, false, false, false, false, true, false, false},
        {&kAAFDataDef_DescriptiveMetadata, false, false, false, false, false, false, false, true, false},
        {&kAAFDataDef_DataEssence, false, false, false, false, false, false, false, false, true},
        {&kAAFDataDef_Unknown, false, false, false, false, false, false, false, false, false},
    };
    Com<IAAFFile> file = NewFile();
    Com<IAAFDictionary> dictionary = DictionaryOf(file);
    for (const Row& row : rows) {
        Com<IAAFDataDef3> def = DataDef(dictionary, *row.id).As<IAAFDataDef3>(IID_IAAFDataDef3);
        ASSERT_TRUE(def);
        // Shared by the nine questions asked for each row; every call overwrites the answer of the
        // one before.
        aafBoolean_t answer = kAAFFalse;
        // The query is an argument of the check, so it has run and stored its answer before the
        // body compares it. The row's id is printed because the loop would otherwise not show
        // which definition failed.
        const auto check = [&](HRESULT hr, bool expected, const char* what) {
            EXPECT_OK(hr);
            EXPECT_EQ(expected ? kAAFTrue : kAAFFalse, answer) << what << " of " << std::hex << row.id->Data1;
        };
        check(def->IsPictureKind(&answer), row.picture, "picture");
        check(def->IsSoundKind(&answer), row.sound, "sound");
        check(def->IsTimecodeKind(&answer), row.timecode, "timecode");
        check(def->IsMatteKind(&answer), row.matte, "matte");
        check(def->IsPictureWithMatteKind(&answer), row.pictureWithMatte, "picture with matte");
        check(def->IsEdgecodeKind(&answer), row.edgecode, "edgecode");
        check(def->IsAuxiliaryKind(&answer), row.auxiliary, "auxiliary");
        check(def->IsDescriptiveMetadataKind(&answer), row.descriptive, "descriptive");
        check(def->IsDataKind(&answer), row.data, "data");
    }
    // Starts false and is expected to turn true, then enters the second call true and is expected
    // to turn false, so both answers must really be stored.
    aafBoolean_t same = kAAFFalse;
    ASSERT_OK(DataDef(dictionary, kAAFDataDef_LegacyPicture)
                  ->IsDataDefOf(DataDef(dictionary, kAAFDataDef_Picture).get(), &same));
    EXPECT_EQ(kAAFTrue, same);
    ASSERT_OK(DataDef(dictionary, kAAFDataDef_Sound)->IsDataDefOf(DataDef(dictionary, kAAFDataDef_Picture).get(), &same));
    EXPECT_EQ(kAAFFalse, same);
}

TEST_F(ObjectModelTest, MobsAreFoundByKindIdNameAndClass) {
    Com<IAAFFile> file = NewFile();
    Com<IAAFHeader> header = HeaderOf(file);
    Com<IAAFDictionary> dictionary = DictionaryOf(file);
    // Pairs a mob with the kind it should be found under. The default for the last member lets
    // most rows leave it out.
    struct Entry {
        Com<IAAFMob> mob;
        aafMobKind_t kind;
        bool physical = false;  // also found among the physical mobs
    };
    // The order here is the order of adding and also the order expected from the enumerators.
    // Later checks use positions 3 (tape) and 4 (film), so new entries belong at the end.
    std::vector<Entry> entries;
    entries.push_back({NewMasterMob(dictionary, MobIdNumber(1), L"master"), kAAFMasterMob});
    entries.push_back({NewSourceMob(dictionary, MobIdNumber(2), L"pcm", AUID_AAFPCMDescriptor), kAAFFileMob});
    entries.push_back({NewSourceMob(dictionary, MobIdNumber(3), L"bare", aafUID_t{}), kAAFFileMob});
    entries.push_back({NewSourceMob(dictionary, MobIdNumber(4), L"tape", AUID_AAFTapeDescriptor), kAAFTapeMob, true});
    entries.push_back({NewSourceMob(dictionary, MobIdNumber(5), L"film", AUID_AAFFilmDescriptor), kAAFFilmMob, true});
    entries.push_back({NewSourceMob(dictionary, MobIdNumber(6), L"import", AUID_AAFImportDescriptor), kAAFPhysicalMob});
    // No id is set by hand here. Since a mob without an id cannot be added, Initialize has to
    // supply one.
    Com<IAAFMob> composition = Create<IAAFMob>(dictionary, AUID_AAFCompositionMob, IID_IAAFMob);
    ASSERT_OK(composition.As<IAAFCompositionMob>(IID_IAAFCompositionMob)->Initialize(L"edit"));
    entries.push_back({composition, kAAFCompMob});
    for (const Entry& entry : entries) {
        ASSERT_OK(header->AddMob(entry.mob.get()));
    }

    // Searching for file mobs should give "pcm" and "bare"; searching for physical mobs should
    // give "tape", "film" and "import", in that order.
    for (aafMobKind_t kind : {kAAFCompMob, kAAFMasterMob, kAAFFileMob, kAAFTapeMob, kAAFFilmMob, kAAFPhysicalMob}) {
        aafSearchCrit_t criteria{};
        criteria.searchTag = kAAFByMobKind;
        criteria.tags.mobKind = kind;
        Com<IEnumAAFMobs> found;
        ASSERT_OK(header->GetMobs(&criteria, &found));
        std::vector<IAAFMob*> expected;
        for (const Entry& entry : entries) {
            // Tape and film mobs match two searches, their own kind and the general physical kind,
            // whereas the import mob matches only the latter.
            if (entry.kind == kind || (entry.physical && kind == kAAFPhysicalMob)) {
                expected.push_back(entry.mob.get());
            }
        }
        // Comparing pointers requires the very object that was added, in the order of adding, not
        // merely one with equal contents.
        for (IAAFMob* want : expected) {
            Com<IAAFMob> got;
            ASSERT_OK(found->NextOne(&got));
            EXPECT_EQ(want, got.get()) << "kind " << kind;
        }
        // One more step must report the end, which catches mobs that were found but not expected.
        Com<IAAFMob> extra;
        EXPECT_EQ(AAFRESULT_NO_MORE_OBJECTS, found->NextOne(&extra)) << "kind " << kind;
        aafNumSlots_t counted = 0;
        // Counting by kind has to follow the same matching rule as the search, including the
        // double match of tape and film.
        ASSERT_OK(header->CountMobs(kind, &counted));
        EXPECT_EQ(expected.size(), counted);
    }

    aafSearchCrit_t byName{};
    byName.searchTag = kAAFByName;
    // The criteria hold just a pointer to this text, so the array must stay in scope until GetMobs
    // has read it.
    aafCharacter tape[] = L"tape";
    byName.tags.name = tape;
    Com<IEnumAAFMobs> named;
    ASSERT_OK(header->GetMobs(&byName, &named));
    Com<IAAFMob> tapeMob;
    ASSERT_OK(named->NextOne(&tapeMob));
    EXPECT_EQ(entries[3].mob.get(), tapeMob.get());

    aafSearchCrit_t byClass{};
    byClass.searchTag = kAAFByClass;
    byClass.tags.objClass = AUID_AAFSourceMob;
    aafNumSlots_t all = 0;
    // The total includes the master mob and the composition, which the search by class below must
    // leave out.
    ASSERT_OK(header->CountMobs(kAAFAllMob, &all));
    EXPECT_EQ(7u, all);
    Com<IEnumAAFMobs> sources;
    ASSERT_OK(header->GetMobs(&byClass, &sources));
    aafUInt32 fetched = 0;
    IAAFMob* raw[8] = {};
    // Asking for more than remain is not an error as long as something is found: eight are
    // requested and five source mobs come back, with the true number in fetched.
    ASSERT_OK(sources->Next(8, raw, &fetched));
    EXPECT_EQ(5u, fetched);
    for (aafUInt32 i = 0; i < fetched; ++i) {
        // Each pointer returned by Next carries a reference, and a raw array does not give it back
        // by itself.
        raw[i]->Release();
    }

    Com<IAAFMob> looked;
    ASSERT_OK(header->LookupMob(MobIdNumber(5), &looked));
    EXPECT_EQ(entries[4].mob.get(), looked.get());
    ASSERT_OK(header->RemoveMob(looked.get()));
    EXPECT_EQ(AAFRESULT_MOB_NOT_FOUND, header->LookupMob(MobIdNumber(5), &looked));
    // The entry still holds a reference to the film mob, so the object is alive and the refusal is
    // about its absence from the header.
    EXPECT_EQ(AAFRESULT_MOB_NOT_FOUND, header->RemoveMob(entries[4].mob.get()));
}

TEST_F(ObjectModelTest, EnumeratorsWalkASnapshotAndReportTheirEnd) {
    Com<IAAFFile> file = NewFile();
    Com<IAAFHeader> header = HeaderOf(file);
    Com<IAAFDictionary> dictionary = DictionaryOf(file);
    for (uint8_t n = 1; n <= 3; ++n) {
        // The holder is a temporary that ends with this statement, so from here on the header's
        // own reference keeps the mob alive.
        ASSERT_OK(header->AddMob(NewMasterMob(dictionary, MobIdNumber(n), nullptr).get()));
    }
    Com<IEnumAAFMobs> mobs;
    // Null criteria ask for all mobs in the header.
    ASSERT_OK(header->GetMobs(nullptr, &mobs));
    // A mob added later is not part of the walk already begun.
    ASSERT_OK(header->AddMob(NewMasterMob(dictionary, MobIdNumber(4), nullptr).get()));

    ASSERT_OK(mobs->Skip(1));
    Com<IEnumAAFMobs> copy;
    // The clone takes over the current position. After skipping mob 1 it starts at mob 2, then
    // moves separately from the original.
    ASSERT_OK(mobs->Clone(&copy));
    Com<IAAFMob> second;
    ASSERT_OK(copy->NextOne(&second));
    aafMobID_t id{};
    ASSERT_OK(second->GetMobID(&id));
    const aafMobID_t two = MobIdNumber(2);
    EXPECT_EQ(0, std::memcmp(&id, &two, sizeof id));
    // Only mobs 2 and 3 remain, so skipping five fails, yet the position still moves to the end:
    // the next call finds nothing instead of returning mob 2.
    EXPECT_EQ(AAFRESULT_NO_MORE_OBJECTS, mobs->Skip(5));
    Com<IAAFMob> none;
    EXPECT_EQ(AAFRESULT_NO_MORE_OBJECTS, mobs->NextOne(&none));
    EXPECT_FALSE(none);
    // Going back to the start makes mob 1 the next result again.
    ASSERT_OK(mobs->Reset());
    Com<IAAFMob> first;
    ASSERT_OK(mobs->NextOne(&first));
    ASSERT_OK(first->GetMobID(&id));
    const aafMobID_t one = MobIdNumber(1);
    EXPECT_EQ(0, std::memcmp(&id, &one, sizeof id));
    // Mobs 2 and 3 are still to come, so this refusal is about the null pointer and not about the
    // end of the walk.
    EXPECT_EQ(AAFRESULT_NULL_PARAM, mobs->NextOne(nullptr));
}

TEST_F(ObjectModelTest, MobIdsAreUniqueInAFileAndRequiredToAdd) {
    Com<IAAFFile> file = NewFile();
    Com<IAAFHeader> header = HeaderOf(file);
    Com<IAAFDictionary> dictionary = DictionaryOf(file);
    ASSERT_OK(header->AddMob(NewMasterMob(dictionary, MobIdNumber(1), nullptr).get()));
    // A different object with the same id, which shows that uniqueness is judged by id and not by
    // object.
    EXPECT_EQ(AAFRESULT_DUPLICATE_MOBID, header->AddMob(NewMasterMob(dictionary, MobIdNumber(1), nullptr).get()));
    Com<IAAFMob> other = NewMasterMob(dictionary, MobIdNumber(2), nullptr);
    ASSERT_OK(header->AddMob(other.get()));
    // The rule also holds for a mob already in the file: it cannot change its id to one that
    // another mob there uses.
    EXPECT_EQ(AAFRESULT_DUPLICATE_MOBID, other->SetMobID(MobIdNumber(1)));
    EXPECT_EQ(AAFRESULT_DUPLICATE_MOBID, header->AddMob(other.get()));  // already there

    // A mob made without Initialize has no id and cannot be added.
    Com<IAAFMob> bare = Create<IAAFMob>(dictionary, AUID_AAFMasterMob, IID_IAAFMob);
    EXPECT_EQ(AAFRESULT_NOT_INITIALIZED, header->AddMob(bare.get()));
    // Initialize gives a fresh id from the identifier source; a second Initialize is refused.
    Com<IAAFMasterMob> master = bare.As<IAAFMasterMob>(IID_IAAFMasterMob);
    // Both holders refer to one object, so initializing through the master mob interface also
    // gives the id read through the other one.
    ASSERT_OK(master->Initialize());
    EXPECT_EQ(AAFRESULT_ALREADY_INITIALIZED, master->Initialize());
    aafMobID_t id{};
    ASSERT_OK(bare->GetMobID(&id));
    EXPECT_EQ(0x13, id.length);
    // The mask keeps the upper sixteen bits and ignores the lower ones, so a value such as
    // 0xC0DE0005 passes and the test does not depend on how many ids were given out before.
    EXPECT_EQ(0xC0DE0000u, id.material.Data1 & 0xFFFF0000u);
    // The same mob that was refused above is accepted now that it has an id.
    ASSERT_OK(header->AddMob(bare.get()));
}

TEST_F(ObjectModelTest, AbsentOptionalPropertiesAnswerPropNotPresent) {
    Com<IAAFFile> file = NewFile();
    Com<IAAFDictionary> dictionary = DictionaryOf(file);
    Com<IAAFMob> mob = NewMasterMob(dictionary, MobIdNumber(1), nullptr);
    aafCharacter buffer[16] = {};
    // Any value other than the true size would do; it must still be there after the refused call.
    aafUInt32 size = 7;
    EXPECT_EQ(AAFRESULT_PROP_NOT_PRESENT, mob->GetName(buffer, sizeof buffer));
    EXPECT_EQ(AAFRESULT_PROP_NOT_PRESENT, mob->GetNameBufLen(&size));
    EXPECT_EQ(7u, size);
    // Pins the numeric value of the code. The cast is needed because the literal does not fit a
    // signed 32-bit HRESULT.
    EXPECT_EQ(static_cast<HRESULT>(0x801200CF), AAFRESULT_PROP_NOT_PRESENT);

    Com<IAAFTimelineMobSlot> slot;
    // The slot is given no name and no physical number, so both should be absent rather than empty
    // or zero.
    ASSERT_OK(mob->AppendNewTimelineSlot(aafRational_t{25, 1},
                                         NewSourceClipSegment(dictionary, kAAFDataDef_Picture, 10, {}).get(), 1,
                                         nullptr, 0, &slot));
    Com<IAAFMobSlot> mobSlot = slot.As<IAAFMobSlot>(IID_IAAFMobSlot);
    aafUInt32 physical = 99;
    EXPECT_EQ(AAFRESULT_PROP_NOT_PRESENT, mobSlot->GetPhysicalNum(&physical));
    EXPECT_EQ(99u, physical);
    EXPECT_EQ(AAFRESULT_PROP_NOT_PRESENT, mobSlot->GetNameBufLen(&size));
    // Setting the property once is enough to turn the earlier refusal into an answer.
    ASSERT_OK(mobSlot->SetPhysicalNum(3));
    ASSERT_OK(mobSlot->GetPhysicalNum(&physical));
    EXPECT_EQ(3u, physical);

    // Sizes are bytes of four-byte characters with the terminating zero.
    ASSERT_OK(mob->SetName(L"abc"));
    // "abc" and its zero are four characters, 16 bytes in all. The 12 bytes offered next would
    // hold the letters but not the zero, so they are refused.
    ASSERT_OK(mob->GetNameBufLen(&size));
    EXPECT_EQ(16u, size);
    EXPECT_EQ(AAFRESULT_SMALLBUF, mob->GetName(buffer, 12));
    EXPECT_EQ(AAFRESULT_NULL_PARAM, mob->GetName(nullptr, 16));
    // A null name is an error, not a way to remove the name.
    EXPECT_EQ(AAFRESULT_NULL_PARAM, mob->SetName(nullptr));
}

TEST_F(ObjectModelTest, SlotsAndSegmentsBelongToOneOwner) {
    Com<IAAFFile> file = NewFile();
    Com<IAAFDictionary> dictionary = DictionaryOf(file);
    Com<IAAFMob> first = NewMasterMob(dictionary, MobIdNumber(1), nullptr);
    Com<IAAFMob> second = NewMasterMob(dictionary, MobIdNumber(2), nullptr);
    Com<IAAFSegment> segment = NewSourceClipSegment(dictionary, kAAFDataDef_Sound, 5, {});
    // The pointer for the new slot may be null when the caller does not need it.
    ASSERT_OK(first->AppendNewTimelineSlot(aafRational_t{48000, 1}, segment.get(), 1, L"A1", 0, nullptr));
    EXPECT_EQ(AAFRESULT_OBJECT_ALREADY_ATTACHED,
              second->AppendNewTimelineSlot(aafRational_t{48000, 1}, segment.get(), 1, L"A1", 0, nullptr));

    Com<IAAFMobSlot> slot;
    ASSERT_OK(first->GetSlotAt(0, &slot));
    EXPECT_EQ(AAFRESULT_OBJECT_ALREADY_ATTACHED, second->AppendSlot(slot.get()));
    // The second mob is still empty, so 0 is the only place to insert. The slot is also still
    // owned by the first mob, which shows that the index is checked before ownership.
    EXPECT_EQ(AAFRESULT_BADINDEX, second->InsertSlotAt(1, slot.get()));
    Com<IAAFMobSlot> missing;
    // With one slot, index 1 equals the count and is out of range for reading and for removing.
    EXPECT_EQ(AAFRESULT_BADINDEX, first->GetSlotAt(1, &missing));
    EXPECT_EQ(AAFRESULT_BADINDEX, first->RemoveSlotAt(1));

    // Once removed, the slot may go elsewhere; the removed slot keeps its segment.
    ASSERT_OK(first->RemoveSlotAt(0));
    // Inserting at an index equal to the count is allowed, which is how the first slot enters an
    // empty mob.
    ASSERT_OK(second->InsertSlotAt(0, slot.get()));
    // Starts at 9 so that the expected zero must have been written by the call.
    aafNumSlots_t count = 9;
    ASSERT_OK(first->CountSlots(&count));
    EXPECT_EQ(0u, count);
    Com<IAAFSegment> kept;
    ASSERT_OK(slot->GetSegment(&kept));
    EXPECT_EQ(segment.get(), kept.get());

    // Objects of another file, and a sequence put inside itself, are refused.
    Com<IAAFFile> otherFile = NewFile();
    // This segment has no owner and the slot number used below is free in the second mob, so only
    // its belonging to another file can cause the refusal.
    Com<IAAFSegment> foreign = NewSourceClipSegment(DictionaryOf(otherFile), kAAFDataDef_Sound, 5, {});
    EXPECT_EQ(AAFRESULT_INVALID_OBJ,
              second->AppendNewTimelineSlot(aafRational_t{48000, 1}, foreign.get(), 2, nullptr, 0, nullptr));
    // The outer sequence is left without an owner, so appending it to the inner one is refused for
    // the loop it would form and not for being attached already.
    Com<IAAFSequence> outer = Create<IAAFSequence>(dictionary, AUID_AAFSequence, IID_IAAFSequence);
    ASSERT_OK(outer->Initialize(DataDef(dictionary, kAAFDataDef_Sound).get()));
    Com<IAAFSequence> inner = Create<IAAFSequence>(dictionary, AUID_AAFSequence, IID_IAAFSequence);
    ASSERT_OK(inner->Initialize(DataDef(dictionary, kAAFDataDef_Sound).get()));
    ASSERT_OK(outer->AppendComponent(inner.As<IAAFComponent>(IID_IAAFComponent).get()));
    EXPECT_EQ(AAFRESULT_INVALID_PARAM, inner->AppendComponent(outer.As<IAAFComponent>(IID_IAAFComponent).get()));
}

TEST_F(ObjectModelTest, SequencesKeepTheirLengthAndDataKind) {
    Com<IAAFFile> file = NewFile();
    Com<IAAFDictionary> dictionary = DictionaryOf(file);
    Com<IAAFSequence> sequence = Create<IAAFSequence>(dictionary, AUID_AAFSequence, IID_IAAFSequence);
    ASSERT_OK(sequence->Initialize(DataDef(dictionary, kAAFDataDef_Picture).get()));
    // A second interface to the same sequence, used to read the length that follows from its
    // components.
    Com<IAAFComponent> length = sequence.As<IAAFComponent>(IID_IAAFComponent);
    // Makes a new clip on each call, because a component can belong to only one owner.
    const auto clip = [&](const aafUID_t& def, aafLength_t n) {
        return NewSourceClipSegment(dictionary, def, n, {}).As<IAAFComponent>(IID_IAAFComponent);
    };
    ASSERT_OK(sequence->AppendComponent(clip(kAAFDataDef_Picture, 100).get()));
    // A legacy picture clip is accepted in a picture sequence, since the two definitions count as
    // the same kind.
    ASSERT_OK(sequence->AppendComponent(clip(kAAFDataDef_LegacyPicture, 50).get()));
    Com<IAAFFiller> filler = Create<IAAFFiller>(dictionary, AUID_AAFFiller, IID_IAAFFiller);
    ASSERT_OK(filler->Initialize(DataDef(dictionary, kAAFDataDef_Picture).get(), 25));
    // The filler goes to the front, giving 25, 100 and 50, which add up to 175.
    ASSERT_OK(sequence->PrependComponent(filler.As<IAAFComponent>(IID_IAAFComponent).get()));
    aafLength_t total = 0;
    ASSERT_OK(length->GetLength(&total));
    EXPECT_EQ(175, total);

    EXPECT_EQ(AAFRESULT_INVALID_DATADEF, sequence->AppendComponent(clip(kAAFDataDef_Sound, 10).get()));
    // Three components allow inserting at 0 to 3, where 3 appends, so 4 is the first index
    // refused.
    EXPECT_EQ(AAFRESULT_BADINDEX, sequence->InsertComponentAt(4, clip(kAAFDataDef_Picture, 1).get()));
    // Index 1 is the clip of length 100, because the filler sits at 0. The length falls from 175
    // to 75, which also shows that the refused sound and picture clips added nothing.
    ASSERT_OK(sequence->RemoveComponentAt(1));
    ASSERT_OK(length->GetLength(&total));
    EXPECT_EQ(75, total);
    aafUInt32 count = 0;
    ASSERT_OK(sequence->CountComponents(&count));
    EXPECT_EQ(2u, count);
    Com<IAAFComponent> head;
    ASSERT_OK(sequence->GetComponentAt(0, &head));
    EXPECT_EQ(filler.As<IAAFComponent>(IID_IAAFComponent).get(), head.get());
    // Lengths may not be negative, whichever kind of component is asked.
    EXPECT_EQ(AAFRESULT_ILLEGAL_VALUE, head->SetLength(-1));
}

TEST_F(ObjectModelTest, ClassesRegisteredAtRunTimeWorkLikeBuiltInOnes) {
    Com<IAAFFile> file = NewFile();
    Com<IAAFDictionary> dictionary = DictionaryOf(file);
    const aafUID_t markerId{0x5e5e0001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
    const aafUID_t reviewerId{0x5e5e0002, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};

    Com<IAAFClassDef> marker;
    // Definitions are made with CreateMetaInstance, while ordinary objects come from
    // CreateInstance. The new definition has no id, parent or name until Initialize gives it them.
    ASSERT_OK(dictionary->CreateMetaInstance(AUID_AAFClassDefinition, IID_IAAFClassDef, marker.Out()));
    Com<IAAFClassDef> parent;
    ASSERT_OK(dictionary->LookupClassDef(AUID_AAFDescriptiveMarker, &parent));
    // The parent decides what instances inherit: here the descriptive marker interface and the
    // position and described slots set below. The last argument makes the class concrete, so it
    // can be instantiated.
    ASSERT_OK(marker->Initialize(markerId, parent.get(), L"ReviewMarker", kAAFTrue));
    Com<IAAFTypeDef> stringType;
    ASSERT_OK(dictionary->LookupTypeDef(kAAFTypeID_String, &stringType));
    Com<IAAFPropertyDef> reviewer;
    // The property is declared before the class is registered. It is optional, so an instance is
    // valid without it, and it does not serve as a unique identifier.
    ASSERT_OK(marker->RegisterNewPropertyDef(reviewerId, L"Reviewer", stringType.get(), kAAFTrue, kAAFFalse,
                                             &reviewer));
    // Made before registration: not yet known to the dictionary.
    IUnknown* early = nullptr;
    EXPECT_EQ(AAFRESULT_NOT_REGISTERED, marker->CreateInstance(IID_IAAFDescriptiveMarker, &early));
    // From here on the dictionary can find the class by its id and make instances of it.
    ASSERT_OK(dictionary->RegisterClassDef(marker.get()));

    Com<IAAFDescriptiveMarker> instance =
        Create<IAAFDescriptiveMarker>(dictionary, markerId, IID_IAAFDescriptiveMarker);
    ASSERT_TRUE(instance);
    ASSERT_OK(instance->Initialize());
    aafUInt32 slots[] = {1, 3};
    ASSERT_OK(instance->SetDescribedSlotIDs(2, slots));
    // The position belongs to the event interface, which the new class answers through its
    // parents.
    ASSERT_OK(instance.As<IAAFEvent>(IID_IAAFEvent)->SetPosition(42));

    Com<IAAFObject> object = instance.As<IAAFObject>(IID_IAAFObject);
    Com<IAAFTypeDefString> strings = stringType.As<IAAFTypeDefString>(IID_IAAFTypeDefString);
    const wchar_t text[] = L"editor";
    Com<IAAFPropertyValue> value;
    // The size is in bytes and includes the zero: seven characters of four bytes make 28. The
    // count read back below is 6, because it leaves the zero out.
    ASSERT_OK(strings->CreateValueFromCString(reinterpret_cast<aafMemPtr_t>(const_cast<wchar_t*>(text)),
                                              sizeof text, &value));
    // No interface has a method for the new property, so it is written and read through its
    // definition and a generic value.
    ASSERT_OK(object->SetPropertyValue(reviewer.get(), value.get()));
    Com<IAAFPropertyValue> readBack;
    ASSERT_OK(object->GetPropertyValue(reviewer.get(), &readBack));
    aafUInt32 count = 0;
    ASSERT_OK(strings->GetCount(readBack.get(), &count));
    EXPECT_EQ(6u, count);

    aafUID_t classId{};
    // The instance must report its own class, not the built-in parent whose interface it was
    // created with.
    ASSERT_OK(object->GetObjectClass(&classId));
    EXPECT_EQ(markerId, classId);
    // The dump lists the inherited properties first and the one added at run time last, with the
    // strings and numbers set above.
    EXPECT_EQ(std::string("ReviewMarker\n"
                          "  Position: 42\n"
                          "  DescribedSlots: [1, 3]\n"
                          "  Reviewer: \"editor\"\n"),
              DumpOf(instance.get()));
}

}  // namespace
