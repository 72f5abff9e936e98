// A master clip built the way the card plug-ins build one, checked through the API and through
// the text dump; and the master-slot and physical-reference operations it rests on.
#include <vector>

#include "aaf_test_support.h"

using namespace aaftest;

namespace {

constexpr aafRational_t kVideoRate{30000, 1001};
constexpr aafRational_t kAudioRate{48000, 1};
// 300 frames last 300 * 1001 / 30000 = 10.01 s. This and the sample count below must describe the
// same time, or the picture and sound slots drift apart.
constexpr aafLength_t kFrames = 300;
constexpr aafLength_t kSamples = 480480;  // 300 frames at 48 kHz
// The exact value is 86400 * 30000 / 1001 = 2589410.6, rounded up to a whole frame.
constexpr aafLength_t kDay = 2589411;     // edit units in 24 hours at 30000/1001

const aafUID_t kMobAttributeList{0x60958183, 0x47B1, 0x11D4, {0xA0, 0x1C, 0x00, 0x04, 0xAC, 0x96, 0x9F, 0x50}};
// This identifies the record type, while the next ID identifies the property that holds a value of
// that type. AddBoundsBox registers both.
const aafUID_t kBoundsBoxType{0x0E040301, 0x0200, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01}};
const aafUID_t kEssenceBox{0x0E040101, 0x0101, 0x0107, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01}};
// The dump prints this ID and the container's as plain IDs, so changing either one here means
// changing the expected text as well.
const aafUID_t kPictureCompression{0x0E040201, 0x027F, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
const aafUID_t kContainer{0x0E040401, 0x0202, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};

// Like the mobs' own references, the struct names mobs by ID. A test gets at a mob by looking up
// its ID in the file's header.
struct Clip {
    Com<IAAFFile> file;
    aafMobID_t master;
    aafMobID_t video;
    aafMobID_t audio;
    aafMobID_t import;
};

// Wraps one timecode in a sequence. Both carry the same data definition, and the value gives the
// start frame, the frames per second and the drop flag.
Com<IAAFSequence> TimecodeSequence(const Com<IAAFDictionary>& dictionary, aafTimecode_t value, aafLength_t length) {
    Com<IAAFSequence> sequence = Create<IAAFSequence>(dictionary, AUID_AAFSequence, IID_IAAFSequence);
    EXPECT_OK(sequence->Initialize(DataDef(dictionary, kAAFDataDef_LegacyTimecode).get()));
    Com<IAAFTimecode> timecode = Create<IAAFTimecode>(dictionary, AUID_AAFTimecode, IID_IAAFTimecode);
    // Initialize is given a length of 0; the real one is set through the component interface
    // below.
    EXPECT_OK(timecode->Initialize(0, &value));
    Com<IAAFComponent> component = timecode.As<IAAFComponent>(IID_IAAFComponent);
    EXPECT_OK(component->SetDataDef(DataDef(dictionary, kAAFDataDef_LegacyTimecode).get()));
    EXPECT_OK(component->SetLength(length));
    // The sequence's own length is not set anywhere here. It follows from its component, which is
    // why the dump shows 300 for both.
    EXPECT_OK(sequence->AppendComponent(component.get()));
    return sequence;
}

// Teaches the file a new record type of four rationals, adds an optional property of that type to
// the image descriptor class and sets it on one descriptor. A failed check leaves only this
// function, and the caller carries on.
void AddBoundsBox(const Com<IAAFDictionary>& dictionary, IAAFDigitalImageDescriptor* descriptor) {
    Com<IAAFClassDef> imageClass;
    ASSERT_OK(dictionary->LookupClassDef(AUID_AAFDigitalImageDescriptor, &imageClass));
    Com<IAAFTypeDef> record;
    // A type definition describes other data, so it is made with CreateMetaInstance and not with
    // the Create helper used for ordinary objects.
    ASSERT_OK(dictionary->CreateMetaInstance(AUID_AAFTypeDefinitionRecord, IID_IAAFTypeDef, record.Out()));
    Com<IAAFTypeDef> rational;
    ASSERT_OK(dictionary->LookupTypeDef(kAAFTypeID_Rational, &rational));
    // The four entries borrow the pointer that the rational variable owns. Entry i is the type of
    // the member named at names[i], so the two arrays must keep the same order.
    IAAFTypeDef* members[4] = {rational.get(), rational.get(), rational.get(), rational.get()};
    // The names are local arrays and not literals because aafString_t wants writable characters.
    aafCharacter x[] = L"PositionX", y[] = L"PositionY", w[] = L"Width", h[] = L"Height";
    aafString_t names[4] = {x, y, w, h};
    Com<IAAFTypeDefRecord> recordType = record.As<IAAFTypeDefRecord>(IID_IAAFTypeDefRecord);
    ASSERT_OK(recordType->Initialize(kBoundsBoxType, members, names, 4, L"BoundsBox"));
    // The property registered next is declared with this type, so the type has to be in the
    // dictionary first.
    ASSERT_OK(dictionary->RegisterTypeDef(record.get()));
    Com<IAAFPropertyDef> property;
    ASSERT_OK(imageClass->RegisterOptionalPropertyDef(kEssenceBox, L"EssenceBox", record.get(), &property));
    // Each rational is two 32-bit numbers, 8 bytes, so the members start at 0, 8, 16 and 24 and
    // the whole record takes 32. That is the layout of the box array below.
    aafUInt32 offsets[4] = {0, 8, 16, 24};
    ASSERT_OK(recordType->RegisterMembers(offsets, 4, 32));
    // The box is centred on the origin: -800 + 1600 = 800 across and -1200 + 2400 = 1200 down.
    aafRational_t box[4] = {{-800, 1}, {-1200, 1}, {1600, 1}, {2400, 1}};
    Com<IAAFPropertyValue> value;
    // The bytes are read by the offsets given to RegisterMembers, so that call has to come first.
    ASSERT_OK(recordType->CreateValueFromStruct(reinterpret_cast<aafMemPtr_t>(box), sizeof box, &value));
    Com<IAAFObject> object;
    // The descriptor arrives as a plain interface pointer, so the object interface is asked for
    // directly and not through As.
    ASSERT_OK(descriptor->QueryInterface(IID_IAAFObject, reinterpret_cast<void**>(&object)));
    // The property belongs to the image descriptor class, so the dump lists it after that class's
    // own properties and before those of the CDCI descriptor.
    ASSERT_OK(object->SetPropertyValue(property.get(), value.get()));
}

// What the video and audio file mobs share after their own descriptor properties; append picks
// AppendPhysSourceRef over NewPhysSourceRef.
void FinishFileMob(const Com<IAAFDictionary>& dictionary, const Com<IAAFMob>& mob,
                   const Com<IAAFFileDescriptor>& fileDescriptor, aafRational_t rate, aafLength_t length,
                   const wchar_t* url, const aafUID_t& dataDefId, aafSourceRef_t ref, const wchar_t* slotName,
                   bool append) {
    // Rate and length go to the descriptor here and to the slot below from the same arguments,
    // which keeps the two in agreement.
    EXPECT_OK(fileDescriptor->SetSampleRate(rate));
    EXPECT_OK(fileDescriptor->SetLength(length));
    Com<IAAFEssenceDescriptor> essence = fileDescriptor.As<IAAFEssenceDescriptor>(IID_IAAFEssenceDescriptor);
    EXPECT_OK(essence->AppendLocator(NewLocator(dictionary, url).As<IAAFLocator>(IID_IAAFLocator).get()));
    Com<IAAFSourceMob> source = mob.As<IAAFSourceMob>(IID_IAAFSourceMob);
    // Hands the mob the descriptor built by the caller, now with its rate, length and locator.
    EXPECT_OK(source->SetEssenceDescriptor(essence.get()));
    Com<IAAFDataDef> dataDef = DataDef(dictionary, dataDefId);
    // The choice shows in the dump. NewPhysSourceRef puts the clip straight into the slot, as for
    // video, while AppendPhysSourceRef puts it into a sequence, as for audio.
    if (append) {
        EXPECT_OK(source->AppendPhysSourceRef(rate, 1, dataDef.get(), ref, length));
    } else {
        EXPECT_OK(source->NewPhysSourceRef(rate, 1, dataDef.get(), ref, length));
    }
    Com<IAAFMobSlot> slot;
    // Slot 1 comes into being through the reference call above, so it cannot be named or numbered
    // earlier.
    EXPECT_OK(mob->LookupSlot(1, &slot));
    EXPECT_OK(slot->SetName(slotName));
    EXPECT_OK(slot->SetPhysicalNum(1));
}

// Describes the picture file of the clip. The import mob is passed only by ID, so it need not be
// in the file yet.
Com<IAAFMob> VideoFileMob(const Com<IAAFDictionary>& dictionary, const aafMobID_t& id, const aafMobID_t& import) {
    Com<IAAFMob> mob = NewSourceMob(dictionary, id, L"0001AB", aafUID_t{});
    Com<IAAFCDCIDescriptor> cdci = Create<IAAFCDCIDescriptor>(dictionary, AUID_AAFCDCIDescriptor, IID_IAAFCDCIDescriptor);
    EXPECT_OK(cdci->Initialize());
    // The cdci, image and fileDescriptor pointers are three interfaces of one object. Values set
    // through any of them end up in the same descriptor.
    Com<IAAFDigitalImageDescriptor> image = cdci.As<IAAFDigitalImageDescriptor>(IID_IAAFDigitalImageDescriptor);
    Com<IAAFFileDescriptor> fileDescriptor = cdci.As<IAAFFileDescriptor>(IID_IAAFFileDescriptor);
    EXPECT_OK(image->SetCompression(kPictureCompression));
    Com<IAAFContainerDef> container = Create<IAAFContainerDef>(dictionary, AUID_AAFContainerDefinition, IID_IAAFContainerDef);
    // The container has no name and is told apart by its ID alone.
    EXPECT_OK(container->Initialize(kContainer, L"", L""));
    // Registered before the descriptor refers to it two lines further down.
    EXPECT_OK(dictionary->RegisterContainerDef(container.get()));
    EXPECT_OK(fileDescriptor->SetContainerFormat(container.get()));
    EXPECT_OK(image->SetFrameLayout(kAAFSeparateFields));
    // The height comes first. With separate fields the stored view is one field, so 540 lines
    // stand for a frame of 1080.
    EXPECT_OK(image->SetStoredView(540, 1920));
    EXPECT_OK(image->SetSampledView(540, 1920, 0, 0));
    EXPECT_OK(image->SetDisplayView(540, 1920, 0, 0));
    EXPECT_OK(image->SetImageAspectRatio(aafRational_t{16, 9}));
    EXPECT_OK(cdci->SetComponentWidth(8));
    // A subsampling of 2 means one colour sample for every two luma samples, here in both
    // directions.
    EXPECT_OK(cdci->SetHorizontalSubsampling(2));
    EXPECT_OK(cdci->SetVerticalSubsampling(2));
    EXPECT_OK(cdci->SetColorSiting(kAAFRec601));
    // These are the 8-bit video levels: black at 16, white at 235, and 225 steps of colour from 16
    // to 240.
    EXPECT_OK(cdci->SetBlackReferenceLevel(16));
    EXPECT_OK(cdci->SetWhiteReferenceLevel(235));
    EXPECT_OK(cdci->SetColorRange(225));
    AddBoundsBox(dictionary, image.get());
    // The picture starts at frame 0 of import slot 1, and the last argument asks for the bare clip
    // form.
    FinishFileMob(dictionary, mob, fileDescriptor,
                  kVideoRate, kFrames, L"file:///card/CONTENTS/VIDEO/0001AB.MXF", kAAFDataDef_LegacyPicture,
                  aafSourceRef_t{import, 1, 0}, L"V1", false);
    return mob;
}

// Describes the sound file in the same way as the picture file, but its rate and length count
// samples.
Com<IAAFMob> AudioFileMob(const Com<IAAFDictionary>& dictionary, const aafMobID_t& id, const aafMobID_t& import) {
    Com<IAAFMob> mob = NewSourceMob(dictionary, id, L"0001AB", aafUID_t{});
    Com<IAAFPCMDescriptor> pcm = Create<IAAFPCMDescriptor>(dictionary, AUID_AAFPCMDescriptor, IID_IAAFPCMDescriptor);
    EXPECT_OK(pcm->Initialize());
    // The rate is in bytes a second: one channel of 16 bits is 2 bytes a sample, so 48000 * 2 =
    // 96000. The block size of 2 below and the channel and bit counts must fit this figure.
    EXPECT_OK(pcm->SetAverageBPS(48000 * 2));
    EXPECT_OK(pcm->SetBlockAlign(2));
    Com<IAAFSoundDescriptor> sound = pcm.As<IAAFSoundDescriptor>(IID_IAAFSoundDescriptor);
    EXPECT_OK(sound->SetChannelCount(1));
    EXPECT_OK(sound->SetAudioSamplingRate(kAudioRate));
    EXPECT_OK(sound->SetQuantizationBits(16));
    // The reference goes to import slot 3, which counts frames. Starting at 0 needs no conversion
    // between the two rates.
    FinishFileMob(dictionary, mob, pcm.As<IAAFFileDescriptor>(IID_IAAFFileDescriptor),
                  kAudioRate, kSamples, L"file:///card/CONTENTS/AUDIO/0001AB00.MXF", kAAFDataDef_LegacySound,
                  aafSourceRef_t{import, 3, 0}, L"A1", true);
    return mob;
}

// Makes the end of the chain: a mob that stands for the imported material as a whole, with a
// day-long picture slot, timecode slot and sound slot.
Com<IAAFMob> ImportMob(const Com<IAAFDictionary>& dictionary, const aafMobID_t& id) {
    Com<IAAFMob> mob = NewSourceMob(dictionary, id, L"0001AB", AUID_AAFImportDescriptor);
    Com<IAAFSourceMob> source = mob.As<IAAFSourceMob>(IID_IAAFSourceMob);
    Com<IAAFEssenceDescriptor> descriptor;
    EXPECT_OK(source->GetEssenceDescriptor(&descriptor));
    // The import mob names both files, whereas each file mob names just its own.
    for (const wchar_t* url : {L"file:///card/CONTENTS/VIDEO/0001AB.MXF", L"file:///card/CONTENTS/AUDIO/0001AB00.MXF"}) {
        EXPECT_OK(descriptor->AppendLocator(NewLocator(dictionary, url).As<IAAFLocator>(IID_IAAFLocator).get()));
    }
    // The calls run in the order of the slot IDs 1, 2 and 3, which is also the order in the dump.
    // The file mobs count on picture being 1 and sound being 3.
    EXPECT_OK(source->AddNilReference(1, kDay, DataDef(dictionary, kAAFDataDef_LegacyPicture).get(), kVideoRate));
    // The timecode starts at 0 and covers the whole day, so a position in this mob is also its
    // frame number since midnight.
    Com<IAAFSequence> timecode = TimecodeSequence(dictionary, aafTimecode_t{0, kAAFTcNonDrop, 30}, kDay);
    // The 2 is the slot ID and the 0 the origin. The new slot is not needed afterwards, hence the
    // null at the end.
    EXPECT_OK(mob->AppendNewTimelineSlot(kVideoRate, timecode.As<IAAFSegment>(IID_IAAFSegment).get(), 2, L"TC1", 0,
                                         nullptr));
    EXPECT_OK(source->AddNilReference(3, kDay, DataDef(dictionary, kAAFDataDef_LegacySound).get(), kVideoRate));
    return mob;
}

// An essence-mark slot the way the clip handler makes one.
Com<IAAFMobSlot> EssenceMarks(const Com<IAAFDictionary>& dictionary) {
    Com<IAAFEventMobSlot> eventSlot = Create<IAAFEventMobSlot>(dictionary, AUID_AAFEventMobSlot, IID_IAAFEventMobSlot);
    // The edit rate gives the markers' positions their unit: position 150 is 150 frames, about 5
    // seconds.
    EXPECT_OK(eventSlot->SetEditRate(kVideoRate));
    Com<IAAFMobSlot> slot = eventSlot.As<IAAFMobSlot>(IID_IAAFMobSlot);
    EXPECT_OK(slot->SetPhysicalNum(1));
    Com<IAAFSequence> sequence = Create<IAAFSequence>(dictionary, AUID_AAFSequence, IID_IAAFSequence);
    // The data definition is set through the component interface in place of a call to the
    // sequence's Initialize. No length is set on the sequence or its markers, and the dump shows
    // none.
    EXPECT_OK(sequence.As<IAAFComponent>(IID_IAAFComponent)
                  ->SetDataDef(DataDef(dictionary, kAAFDataDef_DescriptiveMetadata).get()));
    // The second mark lies at 420, beyond the 300 frames of the clip. It is kept as it is, and the
    // expected dump holds that position.
    const struct {
        aafPosition_t position;
        const wchar_t* text;
    } marks[] = {{150, L"Take 1(Operator)"}, {420, L"Good"}};
    for (const auto& mark : marks) {
        Com<IAAFDescriptiveMarker> marker =
            Create<IAAFDescriptiveMarker>(dictionary, AUID_AAFDescriptiveMarker, IID_IAAFDescriptiveMarker);
        EXPECT_OK(marker->Initialize());
        // The marks describe slot 1, which is the picture slot of the master that receives this
        // event slot.
        aafUInt32 described[] = {1};
        EXPECT_OK(marker->SetDescribedSlotIDs(1, described));
        EXPECT_OK(marker.As<IAAFEvent>(IID_IAAFEvent)->SetPosition(mark.position));
        Com<IAAFComponent2> component = marker.As<IAAFComponent2>(IID_IAAFComponent2);
        // Comments on a component need the newer IAAFComponent2 interface; the same pointer then
        // serves for the data definition and for the append.
        EXPECT_OK(component->AppendComment(L"Comment", mark.text));
        EXPECT_OK(component->SetDataDef(DataDef(dictionary, kAAFDataDef_DescriptiveMetadata).get()));
        EXPECT_OK(sequence->AppendComponent(component.get()));
    }
    EXPECT_OK(slot->SetSegment(sequence.As<IAAFSegment>(IID_IAAFSegment).get()));
    // The high number stays clear of the IDs 0, 1 and 2 that the master uses for timecode, picture
    // and sound.
    EXPECT_OK(slot->SetSlotID(1001));
    return slot;
}

// Registers an optional list property on the mob class and gives this mob two name and text pairs
// in it. The new definition lives in this file's dictionary.
void AddStereoAttributes(const Com<IAAFDictionary>& dictionary, IAAFMob* mob) {
    Com<IAAFTypeDef> vector;
    ASSERT_OK(dictionary->LookupTypeDef(kAAFTypeID_TaggedValueStrongReferenceVector, &vector));
    Com<IAAFTypeDefVariableArray> array = vector.As<IAAFTypeDefVariableArray>(IID_IAAFTypeDefVariableArray);
    Com<IAAFClassDef> mobClass;
    ASSERT_OK(dictionary->LookupClassDef(AUID_AAFMob, &mobClass));
    Com<IAAFPropertyDef> property;
    ASSERT_OK(mobClass->RegisterOptionalPropertyDef(kMobAttributeList, L"MobAttributeList", vector.get(), &property));
    Com<IAAFPropertyValue> list;
    // An empty list is attached to the mob first and filled afterwards, so the appends below must
    // go to this same value.
    ASSERT_OK(array->CreateEmptyValue(&list));
    Com<IAAFObject> object;
    ASSERT_OK(mob->QueryInterface(IID_IAAFObject, reinterpret_cast<void**>(&object)));
    ASSERT_OK(object->SetPropertyValue(property.get(), list.get()));
    // Filled after being set: the mob's property is the very value.
    Com<IAAFTypeDef> reference;
    ASSERT_OK(dictionary->LookupTypeDef(kAAFTypeID_TaggedValueStrongReference, &reference));
    Com<IAAFTypeDef> stringType;
    ASSERT_OK(dictionary->LookupTypeDef(kAAFTypeID_String, &stringType));
    // The texts are wstrings so that their length can be taken when the byte size is worked out.
    const std::pair<const wchar_t*, std::wstring> pairs[] = {
        {L"_S3D_GROUP_NAME", L"0123456789ABCDEF0123456789ABCDEF"}, {L"_S3D_CHANNEL", L"MONOCULAR_RIGHT"}};
    for (const auto& [name, text] : pairs) {
        Com<IAAFTaggedValue> tagged = Create<IAAFTaggedValue>(dictionary, AUID_AAFTaggedValue, IID_IAAFTaggedValue);
        // The size is in bytes with the closing zero, at four bytes a character. The 15 characters
        // of MONOCULAR_RIGHT give (15 + 1) * 4 = 64, and the 32 of the group name give 132. The
        // factor fits platforms with a four-byte wchar_t.
        ASSERT_OK(tagged->Initialize(name, stringType.get(), static_cast<aafUInt32>((text.size() + 1) * 4),
                                     reinterpret_cast<aafDataBuffer_t>(const_cast<wchar_t*>(text.c_str()))));
        Com<IAAFPropertyValue> element;
        // The list takes references, so each tagged value is wrapped in one before it is appended.
        ASSERT_OK(reference.As<IAAFTypeDefObjectRef>(IID_IAAFTypeDefObjectRef)->CreateValue(tagged.get(), &element));
        ASSERT_OK(array->AppendElement(list.get(), element.get()));
    }
}

// Builds the four mobs, joins them through the master's slots and adds them to the file last. The
// order of steps matters, since the expected dump lists slots, comments and mobs in the order made
// here.
Clip BuildClip() {
    Clip clip;
    clip.file = NewFile();
    Com<IAAFHeader> header = HeaderOf(clip.file);
    Com<IAAFDictionary> dictionary = DictionaryOf(clip.file);
    clip.master = MobIdNumber(1);
    // Derived from the master's ID, so the master's has to be assigned first.
    clip.import = WithByte13(clip.master, 0xA1);
    clip.video = MobIdNumber(2);
    clip.audio = MobIdNumber(3);

    Com<IAAFMob> import = ImportMob(dictionary, clip.import);
    // The file mobs must be complete before the master is built, because AddMasterSlot reads their
    // slot 1.
    Com<IAAFMob> video = VideoFileMob(dictionary, clip.video, clip.import);
    Com<IAAFMob> audio = AudioFileMob(dictionary, clip.audio, clip.import);

    Com<IAAFMob> master = NewMasterMob(dictionary, clip.master, L"0001AB");
    Com<IAAFMasterMob> masterMob = master.As<IAAFMasterMob>(IID_IAAFMasterMob);
    // At 30 frames a second, 107892 is 3596 seconds and 12 frames, which is 00:59:56:12.
    Com<IAAFSequence> timecode = TimecodeSequence(dictionary, aafTimecode_t{107892, kAAFTcNonDrop, 30}, kFrames);
    // Timecode takes slot ID 0, which leaves 1 and 2 for picture and sound.
    EXPECT_OK(master->AppendNewTimelineSlot(kVideoRate, timecode.As<IAAFSegment>(IID_IAAFSegment).get(), 0, L"TC1", 0,
                                            nullptr));
    EXPECT_OK(masterMob->AddMasterSlot(DataDef(dictionary, kAAFDataDef_LegacyPicture).get(), 1,
                                       video.As<IAAFSourceMob>(IID_IAAFSourceMob).get(), 1, L"V1"));
    EXPECT_OK(masterMob->AddMasterSlot(DataDef(dictionary, kAAFDataDef_LegacySound).get(), 1,
                                       audio.As<IAAFSourceMob>(IID_IAAFSourceMob).get(), 2, L"A1"));
    // The 2 is an index, not an ID. The sound slot, which keeps ID 2, moves from index 2 to index
    // 3, so this call has to follow the three that add the other slots.
    EXPECT_OK(master->InsertSlotAt(2, EssenceMarks(dictionary).get()));
    // Goes by index because the IDs are not consecutive; in order they are 0, 1, 1001 and 2. The 4
    // must grow with the number of slots.
    for (aafUInt32 i = 0; i < 4; ++i) {
        Com<IAAFMobSlot> slot;
        EXPECT_OK(master->GetSlotAt(i, &slot));
        EXPECT_OK(slot->SetPhysicalNum(1));
    }
    EXPECT_OK(master->AppendComment(L"Video File Format", L"MXF (OP-Atom)"));
    EXPECT_OK(master->AppendComment(L"Audio Format", L"PCM (MXF)"));
    // Attributes are kept apart from comments and come through IAAFMob2; the dump prints them
    // under a heading of their own.
    EXPECT_OK(master.As<IAAFMob2>(IID_IAAFMob2)->AppendAttribute(L"HeadFrameType", L"BMP"));
    AddStereoAttributes(dictionary, master.get());
    const aafTimeStamp_t shot{{2011, 3, 14}, {9, 26, 53, 0}};
    // Only the master gets the shooting time as its creation and change time. The other three mobs
    // keep the time stamp they were made with, as the dump shows.
    EXPECT_OK(master->SetCreateTime(shot));
    EXPECT_OK(master->SetModTime(shot));

    // This order gives the mobs their places 0 to 3 in the expected dump.
    for (IAAFMob* mob : {master.get(), video.get(), audio.get(), import.get()}) {
        EXPECT_OK(header->AddMob(mob));
    }
    return clip;
}

class MasterClipTest : public AafTest {};

// Compared as one text, so a new property, a changed order or one different space fails the test.
// Slots appear by index and not by ID. The text starts directly at the opening bracket and ends
// with a line break, and the dump must do the same.
const char* const kExpectedDump = R"DUMP(Header
  ByteOrder: 18761
  LastModified: 2024-05-06 07:08:09.10
  Version: {major: 1, minor: 1}
  IdentificationList[1]:
    [0] Identification
      CompanyName: "Varnel."
      ProductName: "VarnelKivo MVP_MSP Plug-In"
      ProductVersion: {major: 4, minor: 0, tertiary: 0, patchLevel: 0, type: VersionUnknown}
      ProductVersionString: "4.0.0"
      ProductID: {fffff03a-4f42-a231-6ec0-b7d03dcdd74a}
      Date: 2024-05-06 07:08:09.10
      ToolkitVersion: {major: 1, minor: 1, tertiary: 0, patchLevel: 0, type: VersionReleased}
      Platform: "MacOS X"
      GenerationAUID: {c0de0001-0001-0002-8000-000000000001}
  Mobs[4]:
    [0] MasterMob
      MobID: urn:smpte:umid:060a2b34.01010105.01010d20.13000000.12345601.0708.090a.0b0c0d0e0f101101
      Name: "0001AB"
      Slots[4]:
        [0] TimelineMobSlot
          SlotID: 0
          SlotName: "TC1"
          Segment: Sequence
            DataDefinition: LegacyTimecode
            Length: 300
            Components[1]:
              [0] Timecode
                DataDefinition: LegacyTimecode
                Length: 300
                Start: 107892
                FPS: 30
                Drop: False
          PhysicalTrackNumber: 1
          EditRate: 30000/1001
          Origin: 0
        [1] TimelineMobSlot
          SlotID: 1
          SlotName: "V1"
          Segment: Sequence
            DataDefinition: LegacyPicture
            Length: 300
            Components[1]:
              [0] SourceClip
                DataDefinition: LegacyPicture
                Length: 300
                SourceID: urn:smpte:umid:060a2b34.01010105.01010d20.13000000.12345602.0708.090a.0b0c0d0e0f101102
                SourceMobSlotID: 1
                StartTime: 0
          PhysicalTrackNumber: 1
          EditRate: 30000/1001
          Origin: 0
        [2] EventMobSlot
          SlotID: 1001
          Segment: Sequence
            DataDefinition: DescriptiveMetadata
            Components[2]:
              [0] DescriptiveMarker
                DataDefinition: DescriptiveMetadata
                UserComments[1]:
                  [0] TaggedValue
                    Name: "Comment"
                    Value: String "Take 1(Operator)"
                Position: 150
                DescribedSlots: [1]
              [1] DescriptiveMarker
                DataDefinition: DescriptiveMetadata
                UserComments[1]:
                  [0] TaggedValue
                    Name: "Comment"
                    Value: String "Good"
                Position: 420
                DescribedSlots: [1]
          PhysicalTrackNumber: 1
          EditRate: 30000/1001
        [3] TimelineMobSlot
          SlotID: 2
          SlotName: "A1"
          Segment: Sequence
            DataDefinition: LegacySound
            Length: 480480
            Components[1]:
              [0] SourceClip
                DataDefinition: LegacySound
                Length: 480480
                SourceID: urn:smpte:umid:060a2b34.01010105.01010d20.13000000.12345603.0708.090a.0b0c0d0e0f101103
                SourceMobSlotID: 1
                StartTime: 0
          PhysicalTrackNumber: 1
          EditRate: 48000/1
          Origin: 0
      LastModified: 2011-03-14 09:26:53.00
      CreationTime: 2011-03-14 09:26:53.00
      UserComments[2]:
        [0] TaggedValue
          Name: "Video File Format"
          Value: String "MXF (OP-Atom)"
        [1] TaggedValue
          Name: "Audio Format"
          Value: String "PCM (MXF)"
      Attributes[1]:
        [0] TaggedValue
          Name: "HeadFrameType"
          Value: String "BMP"
      MobAttributeList[2]:
        [0] TaggedValue
          Name: "_S3D_GROUP_NAME"
          Value: String "0123456789ABCDEF0123456789ABCDEF"
        [1] TaggedValue
          Name: "_S3D_CHANNEL"
          Value: String "MONOCULAR_RIGHT"
    [1] SourceMob
      MobID: urn:smpte:umid:060a2b34.01010105.01010d20.13000000.12345602.0708.090a.0b0c0d0e0f101102
      Name: "0001AB"
      Slots[1]:
        [0] TimelineMobSlot
          SlotID: 1
          SlotName: "V1"
          Segment: SourceClip
            DataDefinition: LegacyPicture
            Length: 300
            SourceID: urn:smpte:umid:060a2b34.01010105.01010d20.13a10000.12345601.0708.090a.0b0c0d0e0f101101
            SourceMobSlotID: 1
            StartTime: 0
          PhysicalTrackNumber: 1
          EditRate: 30000/1001
          Origin: 0
      LastModified: 2024-05-06 07:08:09.10
      CreationTime: 2024-05-06 07:08:09.10
      EssenceDescription: CDCIDescriptor
        Locator[1]:
          [0] NetworkLocator
            URLString: "file:///card/CONTENTS/VIDEO/0001AB.MXF"
        SampleRate: 30000/1001
        Length: 300
        ContainerFormat: {0e040401-0202-0000-060e-2b3404010101}
        Compression: {0e040201-027f-0000-060e-2b3404010101}
        StoredHeight: 540
        StoredWidth: 1920
        SampledHeight: 540
        SampledWidth: 1920
        SampledXOffset: 0
        SampledYOffset: 0
        DisplayHeight: 540
        DisplayWidth: 1920
        DisplayXOffset: 0
        DisplayYOffset: 0
        FrameLayout: SeparateFields
        ImageAspectRatio: 16/9
        EssenceBox: {PositionX: -800/1, PositionY: -1200/1, Width: 1600/1, Height: 2400/1}
        ComponentWidth: 8
        HorizontalSubsampling: 2
        VerticalSubsampling: 2
        ColorSiting: Rec601
        BlackReferenceLevel: 16
        WhiteReferenceLevel: 235
        ColorRange: 225
    [2] SourceMob
      MobID: urn:smpte:umid:060a2b34.01010105.01010d20.13000000.12345603.0708.090a.0b0c0d0e0f101103
      Name: "0001AB"
      Slots[1]:
        [0] TimelineMobSlot
          SlotID: 1
          SlotName: "A1"
          Segment: Sequence
            DataDefinition: LegacySound
            Length: 480480
            Components[1]:
              [0] SourceClip
                DataDefinition: LegacySound
                Length: 480480
                SourceID: urn:smpte:umid:060a2b34.01010105.01010d20.13a10000.12345601.0708.090a.0b0c0d0e0f101101
                SourceMobSlotID: 3
                StartTime: 0
          PhysicalTrackNumber: 1
          EditRate: 48000/1
          Origin: 0
      LastModified: 2024-05-06 07:08:09.10
      CreationTime: 2024-05-06 07:08:09.10
      EssenceDescription: PCMDescriptor
        Locator[1]:
          [0] NetworkLocator
            URLString: "file:///card/CONTENTS/AUDIO/0001AB00.MXF"
        SampleRate: 48000/1
        Length: 480480
        AudioSamplingRate: 48000/1
        Channels: 1
        QuantizationBits: 16
        BlockAlign: 2
        AverageBPS: 96000
    [3] SourceMob
      MobID: urn:smpte:umid:060a2b34.01010105.01010d20.13a10000.12345601.0708.090a.0b0c0d0e0f101101
      Name: "0001AB"
      Slots[3]:
        [0] TimelineMobSlot
          SlotID: 1
          Segment: SourceClip
            DataDefinition: LegacyPicture
            Length: 2589411
            SourceID: urn:smpte:umid:00000000.00000000.00000000.00000000.00000000.0000.0000.0000000000000000
            SourceMobSlotID: 0
            StartTime: 0
          EditRate: 30000/1001
          Origin: 0
        [1] TimelineMobSlot
          SlotID: 2
          SlotName: "TC1"
          Segment: Sequence
            DataDefinition: LegacyTimecode
            Length: 2589411
            Components[1]:
              [0] Timecode
                DataDefinition: LegacyTimecode
                Length: 2589411
                Start: 0
                FPS: 30
                Drop: False
          EditRate: 30000/1001
          Origin: 0
        [2] TimelineMobSlot
          SlotID: 3
          Segment: SourceClip
            DataDefinition: LegacySound
            Length: 2589411
            SourceID: urn:smpte:umid:00000000.00000000.00000000.00000000.00000000.0000.0000.0000000000000000
            SourceMobSlotID: 0
            StartTime: 0
          EditRate: 30000/1001
          Origin: 0
      LastModified: 2024-05-06 07:08:09.10
      CreationTime: 2024-05-06 07:08:09.10
      EssenceDescription: ImportDescriptor
        Locator[2]:
          [0] NetworkLocator
            URLString: "file:///card/CONTENTS/VIDEO/0001AB.MXF"
          [1] NetworkLocator
            URLString: "file:///card/CONTENTS/AUDIO/0001AB00.MXF"
)DUMP";

// Pins down the whole structure at once. Any change to the builders above has to be matched in
// kExpectedDump.
TEST_F(MasterClipTest, MasterClipBuiltTheCardWayDumpsAsTheExpectedTree) {
    Clip clip = BuildClip();
    EXPECT_EQ(std::string(kExpectedDump), Dump(clip.file));
}

// Reads the same clip back through the interfaces, where the test above goes through the text: the
// slot count, a marker with its comment, and the way to the import mob.
TEST_F(MasterClipTest, MasterClipAnswersThroughTheInterfaces) {
    Clip clip = BuildClip();
    Com<IAAFHeader> header = HeaderOf(clip.file);
    Com<IAAFMob> master;
    ASSERT_OK(header->LookupMob(clip.master, &master));
    aafNumSlots_t slots = 0;
    ASSERT_OK(master->CountSlots(&slots));
    EXPECT_EQ(4u, slots);

    // The essence-mark slot sits at index 2 and holds the two markers with their comments.
    Com<IAAFMobSlot> marks;
    // Fetched by index; its slot ID is 1001.
    ASSERT_OK(master->GetSlotAt(2, &marks));
    EXPECT_TRUE(marks.As<IAAFEventMobSlot>(IID_IAAFEventMobSlot));
    Com<IAAFSegment> segment;
    ASSERT_OK(marks->GetSegment(&segment));
    Com<IAAFSequence> markers = segment.As<IAAFSequence>(IID_IAAFSequence);
    Com<IAAFComponent> first;
    ASSERT_OK(markers->GetComponentAt(0, &first));
    Com<IEnumAAFTaggedValues> comments;
    ASSERT_OK(first.As<IAAFComponent2>(IID_IAAFComponent2)->GetComments(&comments));
    Com<IAAFTaggedValue> comment;
    ASSERT_OK(comments->NextOne(&comment));
    aafUInt32 size = 0;
    // The value is read in two steps, first its size in bytes and then the bytes into a buffer of
    // that size.
    ASSERT_OK(comment->GetValueBufLen(&size));
    std::vector<aafUInt8> bytes(size);
    aafUInt32 read = 0;
    ASSERT_OK(comment->GetValue(size, bytes.data(), &read));
    // Reading the bytes as a wide string depends on the closing zero being part of the stored
    // value.
    EXPECT_EQ(std::wstring(L"Take 1(Operator)"), reinterpret_cast<const wchar_t*>(bytes.data()));
    aafUInt32 described[1] = {};
    // The 1 is the number of IDs the array can take and matches the single ID set by EssenceMarks.
    ASSERT_OK(first.As<IAAFDescriptiveMarker>(IID_IAAFDescriptiveMarker)->GetDescribedSlotIDs(1, described));
    EXPECT_EQ(1u, described[0]);

    // The master picture slot runs through the file mob to the import mob.
    Com<IAAFFindSourceInfo> found;
    // Frame 10 of the picture slot passes through the video mob, and the search for a physical mob
    // ends at the import mob. Only the identity of that mob is checked here.
    ASSERT_OK(master.As<IAAFSearchSource>(IID_IAAFSearchSource)->SearchSource(1, 10, kAAFPhysicalMob, nullptr, nullptr,
                                                                             &found));
    Com<IAAFMob> physical;
    ASSERT_OK(found->GetMob(&physical));
    aafMobID_t id{};
    ASSERT_OK(physical->GetMobID(&id));
    EXPECT_EQ(0, std::memcmp(&id, &clip.import, sizeof id));
}

// Shows what a new master slot takes from its source slot, the rate and the full length, and which
// mismatches are refused.
TEST_F(MasterClipTest, AddMasterSlotMakesASlotHoldingASequenceIntoTheSourceSlot) {
    Com<IAAFFile> file = NewFile();
    Com<IAAFDictionary> dictionary = DictionaryOf(file);
    const aafMobID_t fileId = MobIdNumber(7);
    Com<IAAFMob> source = NewSourceMob(dictionary, fileId, nullptr, AUID_AAFPCMDescriptor);
    Com<IAAFSourceMob> sourceMob = source.As<IAAFSourceMob>(IID_IAAFSourceMob);
    // Two references of 1000 and 500 samples go into source slot 3, so the slot's length is more
    // than that of its first clip. Neither mob is added to the header; AddMasterSlot works on the
    // object it is given.
    ASSERT_OK(sourceMob->AppendPhysSourceRef(kAudioRate, 3, DataDef(dictionary, kAAFDataDef_Sound).get(),
                                             aafSourceRef_t{}, 1000));
    ASSERT_OK(sourceMob->AppendPhysSourceRef(kAudioRate, 3, DataDef(dictionary, kAAFDataDef_Sound).get(),
                                             aafSourceRef_t{}, 500));
    Com<IAAFMob> master = NewMasterMob(dictionary, MobIdNumber(8), nullptr);
    Com<IAAFMasterMob> masterMob = master.As<IAAFMasterMob>(IID_IAAFMasterMob);
    // The source slot is Sound and the call passes LegacySound. It is accepted, so the two count
    // as the same kind.
    ASSERT_OK(masterMob->AddMasterSlot(DataDef(dictionary, kAAFDataDef_LegacySound).get(), 3, sourceMob.get(), 5,
                                       L"A4"));

    Com<IAAFMobSlot> slot;
    // Source slot 3 and master slot 5 differ on purpose, so a mix-up of the two arguments would
    // show here or in the source slot ID below.
    ASSERT_OK(master->LookupSlot(5, &slot));
    aafRational_t rate{};
    ASSERT_OK(slot.As<IAAFTimelineMobSlot>(IID_IAAFTimelineMobSlot)->GetEditRate(&rate));
    // The call passes no rate, so 48000 can only come from the source slot.
    EXPECT_EQ(48000, rate.numerator);
    Com<IAAFSegment> segment;
    ASSERT_OK(slot->GetSegment(&segment));
    Com<IAAFSequence> sequence = segment.As<IAAFSequence>(IID_IAAFSequence);
    ASSERT_TRUE(sequence) << "the master slot holds a sequence";
    aafUInt32 count = 0;
    ASSERT_OK(sequence->CountComponents(&count));
    ASSERT_EQ(1u, count);
    Com<IAAFComponent> component;
    ASSERT_OK(sequence->GetComponentAt(0, &component));
    aafLength_t length = 0;
    ASSERT_OK(component->GetLength(&length));
    EXPECT_EQ(1500, length);  // the whole source slot
    aafSourceRef_t ref{};
    ASSERT_OK(component.As<IAAFSourceClip>(IID_IAAFSourceClip)->GetSourceReference(&ref));
    EXPECT_EQ(0, std::memcmp(&ref.sourceID, &fileId, sizeof fileId));
    EXPECT_EQ(3u, ref.sourceSlotID);
    EXPECT_EQ(0, ref.startTime);

    // Kinds must agree; the source slot must exist.
    EXPECT_EQ(AAFRESULT_INVALID_DATADEF, masterMob->AddMasterSlot(DataDef(dictionary, kAAFDataDef_Picture).get(), 3,
                                                                  sourceMob.get(), 6, nullptr));
    EXPECT_EQ(AAFRESULT_SLOT_NOT_FOUND, masterMob->AddMasterSlot(DataDef(dictionary, kAAFDataDef_Sound).get(), 9,
                                                                 sourceMob.get(), 6, nullptr));
    EXPECT_EQ(AAFRESULT_NULL_PARAM, masterMob->AddMasterSlot(DataDef(dictionary, kAAFDataDef_Sound).get(), 3,
                                                             nullptr, 6, nullptr));
}

// Compares the two ways to set a reference on the same slot: New replaces what is there, and
// Append keeps it.
TEST_F(MasterClipTest, PhysicalSourceReferencesReplaceOrAppend) {
    Com<IAAFFile> file = NewFile();
    Com<IAAFDictionary> dictionary = DictionaryOf(file);
    Com<IAAFMob> mob = NewSourceMob(dictionary, MobIdNumber(1), nullptr, AUID_AAFCDCIDescriptor);
    Com<IAAFSourceMob> source = mob.As<IAAFSourceMob>(IID_IAAFSourceMob);
    Com<IAAFDataDef> picture = DataDef(dictionary, kAAFDataDef_Picture);
    ASSERT_OK(source->NewPhysSourceRef(kVideoRate, 1, picture.get(), aafSourceRef_t{MobIdNumber(2), 1, 5}, 100));
    // The two calls differ in mob, start and length, so the start of 7 read back below proves
    // which one remained.
    ASSERT_OK(source->NewPhysSourceRef(kVideoRate, 1, picture.get(), aafSourceRef_t{MobIdNumber(3), 1, 7}, 200));
    Com<IAAFMobSlot> slot;
    ASSERT_OK(mob->LookupSlot(1, &slot));
    Com<IAAFSegment> segment;
    ASSERT_OK(slot->GetSegment(&segment));
    aafSourceRef_t ref{};
    ASSERT_OK(segment.As<IAAFSourceClip>(IID_IAAFSourceClip)->GetSourceReference(&ref));
    EXPECT_EQ(7, ref.startTime) << "a new physical reference replaces the old one";

    // Appending to a slot with a single clip makes a sequence of both.
    ASSERT_OK(source->AppendPhysSourceRef(kVideoRate, 1, picture.get(), aafSourceRef_t{MobIdNumber(4), 1, 0}, 50));
    // The segment must be fetched again, because the slot now holds a sequence where the earlier
    // pointer was the single clip.
    ASSERT_OK(slot->GetSegment(&segment));
    Com<IAAFSequence> sequence = segment.As<IAAFSequence>(IID_IAAFSequence);
    ASSERT_TRUE(sequence);
    aafUInt32 count = 0;
    ASSERT_OK(sequence->CountComponents(&count));
    EXPECT_EQ(2u, count);
    aafLength_t length = 0;
    ASSERT_OK(segment.As<IAAFComponent>(IID_IAAFComponent)->GetLength(&length));
    // 200 from the second reference plus 50 from the appended one. The first reference of 100 is
    // gone and does not count.
    EXPECT_EQ(250, length);
    // A negative length is refused, and so is a missing data definition in the line below.
    EXPECT_EQ(AAFRESULT_ILLEGAL_VALUE, source->AddNilReference(2, -1, picture.get(), kVideoRate));
    EXPECT_EQ(AAFRESULT_NULL_PARAM, source->AddNilReference(2, 1, nullptr, kVideoRate));
}

}  // namespace
