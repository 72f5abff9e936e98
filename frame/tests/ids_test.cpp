// Every identifier equals its registry text form as libuuid parses it.
#include <gtest/gtest.h>
#include <uuid/uuid.h>

#include <cstring>

#include "frame/ids_kivo.h"
#include "frame/ids_selvik.h"
#include "frame/lornids.h"

namespace {

// Checks identifier constants against their text forms, so that a wrong digit in a definition
// fails under the text it should equal. FromText builds the expected value through libuuid, and
// EqualTheirTextForms does this for each row of kKnown and compares the result with the constant.
// The other two tests cover what that loop cannot show: how an identifier lies in memory, and that
// the comparison tells apart values differing only at the very end. The tests share nothing but
// constants, so they can run in any order.
struct Known {
    // Holds the address of the constant and not a copy, so the comparison reads the object the
    // headers declare. It is dereferenced without a check, so no row may leave it null.
    const lornUID* id;
    // The 36-character form with groups of 8, 4, 4, 4 and 12 hexadecimal digits, without braces,
    // as uuid_parse requires. It is also printed on failure, so a failing row can be found by
    // searching for its text.
    const char* text;
};

// An identifier is covered only once it has a row here, because nothing compares this table with
// the headers; add a row along with each new constant. The order of rows does not matter to the
// loop. Take care with names that differ only in their prefix: CLSID_KivoClips begins with
// 636300cb and CompID_KivoClips with 52393976, and swapping the two texts makes both rows fail.
// Since the rows store addresses, building the table does not read the constants' values.
const Known kKnown[] = {
    {&IID_ILornUnknown, "00000000-0000-0000-c000-000000000046"},
    {&IID_ILornClassFactory, "80996eee-7fcf-11d6-aca8-00306542a024"},
    {&IID_ILornDefinition, "e51741f1-7fcf-11d6-aac3-00306542a024"},
    {&IID_ILornPluginDefinition, "00eef015-7fd0-11d6-8485-00306542a024"},
    {&IID_ILornComponentDefinition, "1718a226-7fd0-11d6-bd1d-00306542a024"},
    {&IID_ILornComponentFactory, "382b6a96-7fd0-11d6-bcfe-00306542a024"},
    {&IID_ILornTypeDefinition, "f9ea0eb0-7fd3-11d6-bef9-00306542a024"},
    {&IID_ILornParametersXML, "45ffbae6-e8f4-48e9-a4a9-1c85bd8d063a"},
    {&IID_ILornConsole, "908c3a6b-f119-11d6-ad24-00039383008c"},
    {&IID_ILornLock, "39f783e7-5279-4e3e-96b8-c786a4e65df9"},
    {&IID_ILornTryLock, "88f49d04-c518-47de-bb17-0dbd1c664cdf"},
    {&LornCompID_PluginDefinition, "6f8508ae-7295-11d6-8952-0030658a6504"},
    {&LornCompID_ComponentDefinition, "6c422bfa-70e5-11d6-8cdd-0030658a6504"},
    {&LornCompID_CriticalSection, "a416643c-06f8-4fd3-9d31-d7bdc4d42422"},
    {&LornCompType_QuorrelMediaAccess, "d5906204-709b-11d6-91b2-0030658a6504"},
    {&QUORREL_VESK_VendorID, "de75c3cf-e649-4f97-a0b4-859beaeb15a0"},
    {&LORNATTR_Definition_Description, "3c099c4a-7fd2-11d6-9aef-00306542a024"},
    {&Attr_RequiresMSPMetadataExtraction, "52ab377d-36af-4fed-b5e0-2de6b3432477"},
    {&Attr_SupportsMediaQuality, "1e28ca10-630d-4ba4-87b2-cc76209257a3"},
    {&Attr_SupportsLinkToFile, "2111ce92-6699-4398-bcdd-86820fd47fac"},
    {&LornTypeID_UInt32, "4eb1a950-7103-11d6-a663-0030658a6504"},
    {&LornTypeID_SInt32, "52b99eb7-7103-11d6-a663-0030658a6504"},
    {&LornTypeID_Boolean, "27a179d8-7103-11d6-94f7-0030658a6504"},
    {&LornTypeID_UID, "905dbb84-7104-11d6-aed3-0030658a6504"},
    {&LornTypeID_UnicodeString, "40c6b9ba-7103-11d6-bb30-0030658a6504"},
    {&LornTypeID_UTF8String, "219a99cc-2c8b-4224-86fe-c05794055e1d"},
    {&LornTypeID_Int32Array, "06576fe2-7964-11d6-b742-00306542a024"},
    {&lornUID_NULL, "00000000-0000-0000-0000-000000000000"},
    {&CompID_LornXmlReader, "56542293-7981-4d89-8347-22ad21542db3"},
    {&IID_ILornXmlParser, "02bae621-8a36-4c17-87dd-a57f43b0c503"},
    {&IID_ILornXmlDomElement, "9a93a6d5-798d-43f5-ada1-f18a6d07454e"},
    {&IID_ILornXmlDomAttribute, "72af0713-70d9-4992-b3c7-e83ffe18ebb7"},
    {&CompID_LornXmlSaxReader, "0d3a449d-ddb3-4ae0-97d2-a3611ee0deac"},
    {&IID_ILornXmlSaxParser, "fe52eaca-428b-4045-81c4-d6a86ae0090d"},
    {&IID_ILornSaxDocumentHandler, "76573eba-0e3a-4eba-b9b5-c8a594acd9e1"},
    {&IID_ILornSaxErrorHandler, "66a7051e-3559-41b9-94f5-5bd4541ba366"},
    {&IID_IMediaVolume, "41400962-a89c-4bbd-8efc-f0cc0744aff4"},
    {&IID_IMediaVolume2, "1ef9f744-3c21-45e7-bb54-c58d94d5f41c"},
    {&IID_IVolumeInfo, "50dc91ed-f177-4c09-a1a3-dac626ac27fe"},
    {&IID_IVolumeInfo2, "e8db7522-4a6b-45ce-acd5-3df3d6d5fdf4"},
    {&IID_IVolumeInfo3, "7c4b0106-b6ba-4b49-ba50-7f1779a55c17"},
    {&IID_IMediaFormat, "be697e45-a0cd-4ebc-a21c-fa3652220d60"},
    {&IID_IClips, "90e02bbb-891a-4a05-8664-8a3ae54f465a"},
    {&IID_IAAFClips, "cc4fd2eb-c226-48b5-baaf-e3fbf99cb797"},
    {&IID_IAAFClips2, "6a5e7ab0-1a77-4960-982c-d4bd9d43466f"},
    {&IID_ISequences, "7a744fe5-75ea-4ad6-af27-6e8ef0fcab36"},
    {&IID_IMediaContainer, "51092b47-f81c-46e3-b9ab-376705c79f12"},
    {&IID_IMediaContainer2, "5feb3c83-08df-4ccc-a9f4-083eea2a1dab"},
    {&IID_IMediaContainer3, "13b79a3e-6a3e-45e3-b9f6-e516ca4df372"},
    {&IID_ISampleMapping, "e0d63190-0469-4807-92ce-5c22152f84eb"},
    {&IID_ISampleProvider, "933eea30-24c0-4733-b51d-e37a811dffe5"},
    {&IID_ISampleProvider2, "9de0877e-ce81-4853-b538-3bc9165e06ae"},
    {&IID_IUncompressedImageProvider, "1e1675dc-95e7-45cb-a9f0-7d6326273e70"},
    {&IID_IUncompressedAudioProvider, "6f2eaef7-2dfd-47b8-aa14-38e4df57982e"},
    {&IID_IUncompressedImageConsumer, "dbad9912-8384-40bb-b039-54f095adf0d7"},
    {&IID_ISampleConsumer, "982e86c1-b260-4713-80b1-f28d7aafac01"},
    {&IID_ISampleConsumer2, "073c17f3-a7ae-4a1f-94c1-a4aa228741d3"},
    {&IID_IMediaWriter, "a93ac58a-d458-4c70-ad92-6b2d0c054538"},
    {&IID_IMediaContainerWriter, "764814e5-e670-4144-8155-064f5eb56de4"},
    {&IID_IMediaVolumeWriter, "bf555bd5-a4fa-4e60-b471-83661f877c4b"},
    {&IID_IMediaVolumeWriter2, "5b5d28b3-7e11-4126-868a-9272ef1877c5"},
    {&IID_IParametersHandler, "30f807d9-a27e-4376-ba48-10e3514b2b4b"},
    {&IID_IParametersReader, "0d182f2a-352a-4052-8940-ffbc4371318e"},
    {&IID_IParametersWriter, "d53181f5-e685-4dd7-8480-3ae8304437d4"},
    {&IID_IParametersWriter3, "07dd8d12-10cb-49b7-98db-37fb30e6e1b6"},
    {&IID_IParametersWriter4, "d0c0ee73-a24a-4480-85ee-d179fb7ca12b"},
    {&IID_IAVBuffer, "e0fcf6b0-836c-44b1-8ecd-57d6ce575ecb"},
    {&IID_IHostSettings, "71c45980-1345-419d-ab91-e40c80377330"},
    {&CompID_GenericMXFContainer, "60eb8921-2a02-4406-891c-d9b6a6ae0645"},
    {&CompID_qtMSPGuid, "781f84b7-b989-4534-8a07-c595cb9a6fb8"},
    {&CompID_AVBuffer, "7cab1c0c-3468-4f71-aec6-9333949b56f3"},
    {&CompID_HostSettings, "bf17159d-1581-453e-83bd-9e0e4af57b40"},
    {&CompID_ParametersReader, "55f676ba-5a00-4786-a682-bef1fcaee168"},
    {&CompID_ParametersWriter, "24ac2a8f-0577-4a6e-acfe-44e10b9b01f3"},
    {&VeskHostSetting_VideoEditRate, "58e222b3-61fc-4fb0-907f-ff24a76479d4"},
    {&VeskHostSetting_VideoIsProgressive, "25729184-c73c-4ee9-9fa9-b0c786675302"},
    {&VeskHostSetting_VideoImageHeight, "f0e1863e-4f62-49f8-915a-6355a6ee7976"},
    {&VeskTypeID_Discrete, "4aa0fba6-f8e2-400f-a4a1-e8575b6ef887"},
    {&VeskTypeID_FilePath, "99a1eb01-7300-4245-98e5-89287be59505"},
    {&Vesk_Halvo_ExportVolumeVideoFormat_ID, "92d180e6-5b7e-4a0d-8df6-6b0e77f34378"},
    {&Vesk_Halvo_ExportVolumeVideoSampleRate_ID, "1811ea46-69ac-42b7-891f-71c0275a063a"},
    {&Vesk_Halvo_ExportVolumeVideoEssenceCoding_ID, "cab5dce0-e240-4acf-b1ff-2d7f247f31a3"},
    {&Vesk_Halvo_ExportVolumeAudioSampleRate_ID, "c93c0ad5-b414-44b2-b365-97a4460279eb"},
    {&Vesk_Halvo_ExportVolumeAudioBitDepth_ID, "617410d8-9477-49d5-b521-78a59dabdc84"},
    {&Vesk_Halvo_ExportVolumeAudioMixFormat_ID, "5ba64587-dd04-4b9a-b211-e4536741ad4f"},
    {&Vesk_Halvo_ExportVolumeAudioEssenceCoding_ID, "0b1df126-92d9-4595-86c0-0e489e42b9b7"},
    {&Vesk_QualityParameterSet, "18f79cf6-259f-4624-9498-ee897f753016"},
    {&Vesk_VideoQualityResolution, "b874b7b7-bfed-44a9-9287-2efd0527e0f9"},
    {&Vesk_AudioQualityResolution, "e5770c21-e413-4e24-b3a7-acee24d36f19"},
    {&PluginID_KivoMediaVolumePlugin, "7d99f3c3-d35a-4bc0-81d8-97cd0dbfff83"},
    {&CLSID_KivoMediaVolume, "573b86e1-83d8-471e-8971-5c93e6db7aee"},
    {&CompID_KivoMediaVolume, "dd4ca6cc-3220-4c70-9440-5ae1d14a3b38"},
    {&CLSID_KivoMediaFormat, "7eec01b5-ad21-4451-b2c2-2fa645d624e5"},
    {&CompID_KivoMediaFormat, "20a718df-8305-4071-b860-2e4d7e24dd73"},
    {&CLSID_KivoMasterClips, "9ad5b9d2-ed18-4da9-9e6b-8d56cf7544ec"},
    {&CompID_KivoMasterClips, "f2605138-3ae2-4f25-8ce7-e0394ea0e755"},
    {&CLSID_LornKivoMetadataHandler, "f540748a-eb73-4610-9553-07cc66b88b6d"},
    {&CompID_KivoMetadataHandler, "7f011992-36b0-4f7d-a74e-c38097be7154"},
    {&CLSID_LornKivoProxyMetadataHandler, "bf3e2e9a-3226-4581-abf4-5721ef473ac1"},
    {&CompID_KivoProxyMetadataHandler, "47d0b24a-4e3b-4f52-bb74-876d7aaaa94d"},
    {&CLSID_KivoVolumeInfo, "1ab84e04-bbbb-4b94-8d19-ca2ded74f571"},
    {&CompID_KivoVolumeInfo, "c2bd4f3e-fd72-483f-8fae-1369f28398cf"},
    {&CLSID_KivoClips, "636300cb-a635-411a-8f52-f562a2123281"},
    {&CompID_KivoClips, "52393976-b12f-4c48-9b38-aec802282692"},
    {&CLSID_KivoMXFContainer, "073e9b22-9567-4acf-8c25-74454593fbda"},
    {&CompID_KivoMXFContainer, "9f0c056c-e5d9-4314-b07b-bcff2d7fc057"},
    {&CLSID_KivoSampleMapping, "a5e15a52-955f-4d8a-8e4a-4df9176673a0"},
    {&CompID_KivoSampleMapping, "0a9147f1-9b69-416f-87ac-e69ca103c38d"},
    {&CLSID_KivoMediaVolumeWriter, "4cd9d88b-2f3d-4b9a-b11e-12b5cba1a21c"},
    {&CompID_KivoMediaVolumeWriter, "38448972-172c-47a0-a37e-381ee74937a2"},
    {&CLSID_KivoSampleConsumer, "b4a86b86-2e2f-468a-bd6f-452514805d77"},
    {&CompID_KivoSampleConsumer, "83918f51-1615-4371-a894-55dc6e7a823f"},
    {&IID_IProxyMetadata, "4c3c6464-4b07-4874-bc80-e42f9a67bdef"},
    {&KIVO_FILE_FORMAT_UID, "f0448b7a-1ff5-479f-9b27-1f7c29395d5b"},
    {&KIVO_VIDEO_FORMAT_UID, "0bfcfd8b-a46b-4c98-b9fb-635f8fc21773"},
    {&KIVO_AUDIO_BIT_DEPTH_UID, "8f076ce2-df03-45ea-bf6b-ec047a4e709c"},
    {&KIVO_RADIO_UID, "fc82c6a0-c930-4551-afb3-b3bf6497cdb1"},
    {&KIVO_GROUP_UID, "417ee7b2-51e3-45fd-9426-3e4ba2a20a69"},
    {&KIVO_VOLUME_GROUP_UID, "3f16c367-c875-4ea5-8a60-7fd7382472b3"},
    {&KIVO_CARD_SLOT1_UID, "5ffc2fdd-6127-47dc-9bbc-fd86822f7bdb"},
    {&KIVO_CARD_SLOT2_UID, "204bfe84-61a2-4431-a348-b0457bf08838"},
    {&KIVO_CARD_SLOT3_UID, "f820107f-fc85-4dbc-99d3-15d43131d15b"},
    {&KIVO_CARD_SLOT4_UID, "1002b6c5-bceb-42fe-abfd-950a49751fc9"},
    {&KIVO_CARD_SLOT5_UID, "05eab220-37f7-40f3-beaf-25347ce39cc7"},
    {&KIVO_CARD_SLOT6_UID, "29a548b2-013b-4204-ae92-efa229a5ba58"},
    {&KIVO_FOLDER_UID, "5d5955ab-6749-46bb-871e-f674055a8317"},
    {&KIVO_CARD_SIZES_UID, "24374b7d-c888-47d9-8bf4-e98a32f12a85"},
    {&KIVO_ParamSet_UID, "9d79fd54-4f66-45cc-aff5-64c110d233ec"},
    {&PluginID_PemmitMediaVolumePlugin, "0192ac72-6474-42c7-9fe4-cc34146d4228"},
    {&CLSID_PEMMITMediaVolume, "5590397e-0f4a-4878-8328-d6120191582a"},
    {&CompID_PEMMITMediaVolume, "a7e7d900-7c74-45f3-be3e-b9b185997480"},
    {&CLSID_PEMMITMediaFormat, "f81bf771-6c2f-495c-a13e-1e23cc04177c"},
    {&CompID_PEMMITMediaFormat, "8c1a6fc9-3e23-456c-bee9-848ce69532e1"},
    {&CLSID_PEMMITMasterClips, "a5aece11-5f26-4c4f-aba3-8a52c46be28b"},
    {&CompID_PEMMITMasterClips, "d1dddcfb-62a4-4ec5-829e-446879dea54d"},
    {&CLSID_PEMMITMetadataHandler, "b63e5a80-01ec-4b26-93ea-65970204ebd4"},
    {&CompID_PEMMITMetadataHandler, "ab2ecd8c-21c8-4196-b8bf-4b5e04b68bd6"},
    {&CLSID_PEMMITVolumeInfo, "9de734ab-4064-45ce-b3c8-2f1762fe5160"},
    {&CompID_PEMMITVolumeInfo, "4d776483-a5ce-4468-8c32-cf0679c02ca4"},
    {&CLSID_PemmitMXFContainer, "d4db0984-c613-441d-bc56-4bc7a18d7b95"},
    {&CompID_PemmitMXFContainer, "f1e563b7-ca98-4061-8380-ab00e30b101e"},
    {&CLSID_PemmitClips, "0147a924-b7a6-40ab-8dfc-c09fd67ff3b9"},
    {&CompID_PemmitClips, "94cfe2ca-ef27-4d1a-b6f4-b79d64bf2ca8"},
    {&CLSID_PemmitMXFSampleMapping, "576206be-77c6-4fb7-b711-9c1a2ecaca3d"},
    {&CompID_PemmitMXFSampleMapping, "809e375d-48a8-4803-8996-44743cd6c41c"},
};

// The text form names the three numbers most significant byte first; the identifier keeps them
// in the processor's order and the last 8 bytes as written.
lornUID FromText(const char* text) {
    // A plain array of 16 bytes that uuid_parse fills in the order of the text. It is not
    // initialised, so its contents mean something only after a successful parse.
    uuid_t bytes;
    // uuid_parse returns 0 on success and -1 for malformed text. An ASSERT macro cannot stand
    // here, since it returns without a value and this function has to return one. After a
    // malformed text the function therefore runs on, with the test already marked as failed and a
    // result that has no meaning.
    EXPECT_EQ(uuid_parse(text, bytes), 0) << text;
    lornUID id{};
    // The bytes are widened before they are shifted, because a byte is otherwise promoted to int,
    // and a value of 0x80 or more shifted left by 24 would reach the sign bit. The text 382b6a96
    // gives the bytes 38, 2b, 6a and 96, which join to 0x382b6a96 whatever the byte order of the
    // processor.
    id.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    // No widening is needed first, because the largest result, 0xffff, fits in an int; the
    // conversion afterwards only narrows it to the field. The group 7fd0 gives 0x7f << 8 | 0xd0 =
    // 0x7fd0.
    id.Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    id.Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    // The last two groups are bytes and not numbers, so they are copied without reordering:
    // bcfe-00306542a024 becomes bc fe 00 30 65 42 a0 24.
    std::memcpy(id.Data4, bytes + 8, 8);
    return id;
}

// Uses EXPECT, so a mismatch does not end the loop and a single run reports each row that is
// wrong.
TEST(Identifiers, EqualTheirTextForms) {
    for (const Known& known : kKnown) {
        // Both sides are lornUID values whose number fields were built as numbers, so this result
        // does not depend on the processor's byte order. The memory image is checked separately
        // below.
        EXPECT_TRUE(IsEqualUID(*known.id, FromText(known.text))) << known.text;
    }
}

// Pins down the raw bytes of one identifier. Comparing values cannot do this, because a constant
// and the result of FromText would still agree if the fields of lornUID were laid out in some
// other way.
TEST(Identifiers, AreSixteenBytesInProcessorOrder) {
    // The fields take 4 + 2 + 2 + 8 = 16 bytes, which leaves no room for padding. Checked when
    // compiling, and the memcmp below relies on it to stay inside the object.
    static_assert(sizeof(lornUID) == 16);
    // The text 382b6a96-7fd0-11d6-bcfe-00306542a024 as a little-endian processor stores it: the
    // three numbers have their bytes reversed, to 96 6a 2b 38, d0 7f and d6 11, and the last eight
    // keep the order of the text. On a big-endian processor this array would not match.
    const uint8_t expected[16] = {0x96, 0x6a, 0x2b, 0x38, 0xd0, 0x7f, 0xd6, 0x11,
                                  0xbc, 0xfe, 0x00, 0x30, 0x65, 0x42, 0xa0, 0x24};
    EXPECT_EQ(std::memcmp(&IID_ILornComponentFactory, expected, 16), 0);
}

// Uses pairs that must differ as well as pairs that must match, so a comparison that stops before
// the last byte fails here, and so does one that gives the same answer to everything.
TEST(Identifiers, CompareInFull) {
    // The two bundles' IID_IMetadata values differ only in their last byte.
    const lornUID kivo = FromText("d4039bde-1f02-416e-bc04-db40c25e2d9c");
    const lornUID selvik = FromText("d4039bde-1f02-416e-bc04-db40c25e2d9d");
    EXPECT_FALSE(IsEqualUID(kivo, selvik));
    // One side is a constant and the other is built during the test, so they can only be equal by
    // content and not by address.
    EXPECT_TRUE(IsEqualUID(IID_ILornUnknown, FromText("00000000-0000-0000-c000-000000000046")));
    // The empty braces set each field to zero, which is the value the null identifier must hold.
    EXPECT_TRUE(IsEqualUID(lornUID_NULL, lornUID{}));
    // These names differ only in their prefix, but the values differ from the first number on,
    // 0147a924 against 94cfe2ca. Both have the type lornUID, so the compiler does not notice when
    // one is passed in place of the other.
    EXPECT_FALSE(IsEqualUID(CLSID_PemmitClips, CompID_PemmitClips));
}

}  // namespace
