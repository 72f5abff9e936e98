// Records of the non-real-time metadata tests: one per picture family with every group filled, the
// comparison of two records, and the trip record -> coder -> XML bytes -> expat -> parser.
#pragma once

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <string>
#include <vector>

#include "trelkit/nrt/binary16.h"
#include "trelkit/nrt/coder.h"
#include "trelkit/nrt/element_writer.h"
#include "trelkit/nrt/label_names.h"
#include "trelkit/nrt/parser.h"
#include "vesk_test/xml_events.h"

namespace nrt_test {

// The picture values of one family, in the form the parser gives them back.
struct Family {
    // Labels the row in test output: the round trip passes it to SCOPED_TRACE, so a failed check
    // says which family it came from.
    const char* name;
    // Rows of related pictures share a value: 0 for both D-10 rows, 1 for DV, 2 for MPEG-2 and
    // MPEG-4, 4 for raw, 5 for AVC.
    int32_t essenceFormat;
    // The AVC-Intra rows spell it as a whole frame rate times a per-frame number: 25 * 2170880 =
    // 54272000. The 30000/1001 row multiplies by 30, not 29.97. It is 0 for raw and long GOP.
    uint32_t bitRate;
    MXFRational editRate;
    bool progressive;
    // Width and height. Interlaced rows hold the height of one field, so 1080 lines appear as 540
    // when progressive is false and as 1080 when it is true.
    std::pair<uint32_t, uint32_t> displaySize;
    // The AVC rows pack two numbers into the 16 bits, the first in the high byte: 110 * 256 + 40 =
    // 28200.
    uint16_t profileAndLevel;
    uint8_t profileConstraint;
    std::pair<uint32_t, uint32_t> subsampling;
    uint32_t componentDepth;
    std::pair<int32_t, int32_t> videoLineMap;
    // Tells the MPEG-4 rows from the MPEG-2 row, which has the same essenceFormat. MakeRecord
    // fills the extra GOP fields only when it is set.
    bool mpeg4Studio;
    bool constantBytes;
    bool dropFrame;
    // Counted in frames, with the drop-frame rule applied: at 30 it is 30 * 3600 - 2 * 54 =
    // 107892, and at 60 it is 60 * 3600 - 4 * 54 = 215784. Without drop frame 24000/1001 counts as
    // 24, giving 86400.
    int64_t startTimecode;  // one hour at the rate
    // Kept apart from editRate because the two may differ: one SStP row captures at 48 for an edit
    // rate of 24, and the raw row at 120 for 24000/1001.
    MXFRational captureRate;
};

// One of each picture family, at the sizes and rates they are recorded in.
inline const Family kFamilies[] = {
    // name, format, bit rate, edit rate, progressive, display, profile and level, constraint,
    // subsampling, depth, line map, studio, constant bytes, drop frame, start, capture rate
    {"D-10 625", 0, 50000000, {25, 1}, false, {720, 288}, 0, 0, {2, 1}, 8, {7, 320}, false, true, false, 90000,
     {25, 1}},
    {"D-10 525", 0, 30000000, {30000, 1001}, false, {720, 243}, 0, 0, {2, 1}, 8, {7, 270}, false, true, true, 107892,
     {30000, 1001}},
    {"DV", 1, 25000000, {25, 1}, false, {720, 288}, 0, 0, {2, 2}, 8, {23, 335}, false, true, false, 90000, {25, 1}},
    {"MPEG-2 HD", 2, 50000000, {30000, 1001}, false, {1920, 540}, 130, 0, {2, 1}, 8, {21, 584}, false, false, true,
     107892, {30000, 1001}},
    {"MPEG-4 SStP 720p", 2, 450000000, {60000, 1001}, true, {1280, 720}, 226, 0, {2, 1}, 10, {26, 0}, true, true,
     true, 215784, {60000, 1001}},
    {"MPEG-4 SStP 1080p", 2, 720000000, {24, 1}, true, {1920, 1080}, 227, 0, {2, 1}, 10, {42, 0}, true, true, false,
     86400, {48, 1}},
    {"raw", 4, 0, {24000, 1001}, true, {4096, 2160}, 0x321, 0, {0, 0}, 0, {42, 0}, false, true, false, 86400,
     {120, 1}},
    {"AVC-Intra 50", 5, 25 * 2170880, {25, 1}, true, {1440, 1080}, 110 * 256 + 40, 0x10, {0, 0}, 0, {0, 0}, false,
     true, false, 90000, {25, 1}},
    {"AVC-Intra 100", 5, 30 * 3702784, {30000, 1001}, false, {1920, 540}, 122 * 256 + 41, 0x10, {0, 0}, 0, {0, 0},
     false, true, true, 107892, {30000, 1001}},
    {"AVC-Intra 200", 5, 50 * 9076736, {50, 1}, true, {1920, 1080}, 122 * 256 + 42, 0x10, {0, 0}, 0, {0, 0}, false,
     true, false, 180000, {50, 1}},
    // A long-GOP name carries no bit rate: the parser leaves it at 0.
    {"AVC long GOP", 5, 0, {50, 1}, true, {1920, 1080}, 100 * 256 + 42, 0, {0, 0}, 0, {0, 0}, false, false, false,
     180000, {50, 1}},
};

// Writes the lowest `bytes` bytes of value, highest first: 410 (0x019A) in 2 bytes gives 01 9A.
// Higher bits that do not fit are dropped. bytes must not exceed 8, since a larger count would
// shift a 64-bit value by 64 or more.
inline std::vector<unsigned char> BigEndian(uint64_t value, size_t bytes) {
    std::vector<unsigned char> out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
    return out;
}

// Looks the label up by name through the right-hand side of the table, so the name must be spelled
// exactly as the table has it.
inline KLVKey NamedLabel(const char* name) { return captureGammaNames.right.at(name); }

// The parameters are named after their zero-based positions in the 16-byte key; the other thirteen
// bytes are fixed.
inline KLVKey UserDefinedIdentifier(unsigned char b9, unsigned char b10, unsigned char b11) {
    return makeKLVKey({0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C, 0x20, b9, b10, b11, 0xF0, 0xC0, 0x11, 0x81});
}

// Each value is a sum of a few powers of two, so it fits a half float without rounding and can be
// compared exactly after the trip. The list includes a negative number and a zero.
inline std::vector<Binary16> SampleCDL() {
    std::vector<Binary16> cdl;
    for (float v : {1.5f, 0.75f, 1.25f, -0.0625f, 0.125f, 0.0f, 1.0f, 0.5f, 2.0f, 1.125f}) cdl.push_back(toBinary16(v));
    return cdl;
}

// A record with every element and group the document carries, in the values a parser reads back.
inline NonRealTimeMetadata MakeRecord(const Family& f) {
    NonRealTimeMetadata record;
    // The offset matters to the dates below: at +09:00 the creation time moves on to the next day,
    // while 02:00 on the 5th becomes 11:00 on the same day. Both cases are thus covered.
    record.timeZone = "+09:00";
    record.lastUpdate = MXFTimestamp(2012, 3, 6, 0, 0, 0, 0);
    // The new record already has a master object, so m fills that object in place.
    TrelkitDefaultMetadata& m = *record.masterMetadata;
    makeUMID(m.materialPackageUID, 0x0D);
    m.duration = 250;
    m.editRate = f.editRate;
    m.dropFrame = f.dropFrame;
    m.startTimecode = f.startTimecode;
    m.creationDate = MXFTimestamp(2012, 3, 3, 16, 30, 0, 0);  // 01:30 on the 4th at +09:00
    m.lastModifiedDate = MXFTimestamp(2012, 3, 5, 2, 0, 0, 0);
    m.essenceFormat = f.essenceFormat;
    m.bitRate = f.bitRate;
    m.progressive = f.progressive;
    m.displaySize = f.displaySize;
    m.aspectRatio = {16, 9};
    m.profileAndLevel = f.profileAndLevel;
    m.profileConstraint = f.profileConstraint;
    m.subsampling = f.subsampling;
    m.componentDepth = f.componentDepth;
    m.videoLineMap = f.videoLineMap;
    // The other families keep the default values of these fields, and ExpectSameMaster checks them
    // in either case.
    if (f.mpeg4Studio) {
        m.mpeg4StudioProfile = true;
        m.constantBFrames = m.lowDelay = m.closedGOP = m.identicalGOP = true;
        m.maxGOP = 1;
    }
    // The channel count sets the length of the lists below: four status entries, four sampling
    // rates and four recording ports. Change them together.
    m.channelCount = 4;
    m.quantizationBits = 24;
    m.fixedChannelStatusData.resize(4);
    m.fixedChannelStatusData[2].bytes[0] = 3;  // non-audio
    // The unknown rate must come back as 0/1 exactly, because numerator and denominator are
    // compared separately.
    m.audioSamplingRates = {{48000, 1}, {48000, 1}, {48000, 1}, {0, 1}};  // the last one unknown
    record.audioRecPorts = {1, 1, 0, 4};
    record.constantBytes = f.constantBytes;
    record.targetMaterialStatus = 2;
    record.keyFrame = 120;
    record.videoRecPort = 2;
    // The text fields hold characters that XML reserves (&, <, > and quotes), so they survive only
    // if the writer escapes them.
    record.creatorName = "Crew & <camera>";
    record.titleUsAscii = "Scene \"12\" take 3";
    // The line break and the indent must come back unchanged. In an attribute value an XML parser
    // turns a literal line break or tab into a space, so there it would have to be written as a
    // character reference.
    record.titleAlias = "Szene 12\n  Einstellung 3";
    record.titleAliasLang = "de";
    record.description = "first line\n\tsecond line";

    auto camera = CameraUnitMetadata::create();
    camera->setCaptureFrameRate(f.captureRate);
    camera->setExposureIndexOfPhotoMeter(800);
    camera->setNeutralDensityFilterWheelSetting(4);
    camera->setImageSensorReadoutMode(2);
    camera->setShutterSpeedAngle(180000);
    camera->setISOSensitivity(1250);
    camera->setWhiteBalance(5600);
    camera->setCaptureGammaEquation(NamedLabel("ITU-R BT.709-5"));
    camera->setGammaForCDL(3);
    camera->setCameraAttributes("ATTR=1;mode=\"A\"");
    camera->setASCCDL(SampleCDL());
    record.cameraUnitMetadata = camera;
    auto lens = LensUnitMetadata::create();
    lens->setLensAttributes("Lens <35mm> T2.0");
    record.lensUnitMetadata = lens;

    auto raw = UserDefinedAcquisitionMetadata::create();
    raw->setUDAMSetIdentifier(UserDefinedIdentifier(0x50, 0x00, 0x00));
    // Packs a ratio as eight bytes, numerator first: 2/3 becomes 00 00 00 02 00 00 00 03.
    auto ratio = [](uint32_t n, uint32_t d) {
        std::vector<unsigned char> bytes = BigEndian(n, 4), low = BigEndian(d, 4);
        bytes.insert(bytes.end(), low.begin(), low.end());
        return bytes;
    };
    raw->setDarkProperty(acquisitionItemKey(0xE101), ratio(2, 3));
    raw->setDarkProperty(acquisitionItemKey(0xE102), ratio(16, 9));
    raw->setDarkProperty(acquisitionItemKey(0xE103), BigEndian(0x00AB, 2));
    raw->setDarkProperty(acquisitionItemKey(0xE104), {1});
    raw->setDarkProperty(acquisitionItemKey(0xE105), BigEndian(64, 2));
    raw->setDarkProperty(acquisitionItemKey(0xE106), BigEndian(410, 2));
    raw->setDarkProperty(acquisitionItemKey(0xE107), BigEndian(940, 2));
    // This key is spelled out byte by byte, while the one below is looked up by name, so the set
    // carries a label from each source.
    const KLVKey unnamed = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0D, 0x0E, 0x15, 0, 1, 2, 3, 4, 5});
    raw->setDarkProperty(acquisitionItemKey(0xE10B), std::vector<unsigned char>(unnamed.bytes, unnamed.bytes + 16));
    const KLVKey named = NamedLabel("SceneLinear");
    raw->setDarkProperty(acquisitionItemKey(0xE108), std::vector<unsigned char>(named.bytes, named.bytes + 16));
    const std::string lut = "Monitor LUT 3";
    // The text is stored as its bare characters, 13 bytes here, with no terminating zero.
    raw->setDarkProperty(acquisitionItemKey(0xE109), std::vector<unsigned char>(lut.begin(), lut.end()));
    auto cooke = UserDefinedAcquisitionMetadata::create();
    cooke->setUDAMSetIdentifier(UserDefinedIdentifier(0x4F, 0x00, 0x01));
    const std::string lensData = "prime 50mm, T2.0";
    cooke->setDarkProperty(acquisitionItemKey(0x8007), std::vector<unsigned char>(lensData.begin(), lensData.end()));
    // The order counts: ExpectSameRecord compares the sets index by index.
    record.userDefinedAcquisitionMetadata = {raw, cooke};
    // The pair of empty strings must come back as an entry of its own; if it were dropped, the
    // lists would differ in length.
    record.userDescriptiveMetadata = {{"Shot", "A & B"}, {"", ""}, {"Note", "two\nlines"}};
    return record;
}

inline void ExpectSameMaster(const TrelkitDefaultMetadata& a, const TrelkitDefaultMetadata& b) {
// Needs only operator== from the field's type, not a way to print it; the message gives the
// field's name instead of the two values. EXPECT rather than ASSERT lets one run report each field
// that differs.
#define NRT_SAME(field) EXPECT_TRUE(a.field == b.field) << #field
    NRT_SAME(version);
    NRT_SAME(creationDate);
    NRT_SAME(lastModifiedDate);
    NRT_SAME(essenceFormat);
    EXPECT_EQ(std::vector<unsigned char>(a.materialPackageUID.bytes, a.materialPackageUID.bytes + 64),
              std::vector<unsigned char>(b.materialPackageUID.bytes, b.materialPackageUID.bytes + 64));
    NRT_SAME(materialPackageUID.extended);
    NRT_SAME(sourcePackageName);
    // Rates are compared part by part, so 50/2 would not match 25/1 although the value is the
    // same.
    NRT_SAME(editRate.numerator);
    NRT_SAME(editRate.denominator);
    NRT_SAME(nrtDescriptiveMetadata);
    NRT_SAME(bitRate);
    NRT_SAME(progressive);
    NRT_SAME(displaySize);
    NRT_SAME(videoLineMap);
    NRT_SAME(aspectRatio.numerator);
    NRT_SAME(aspectRatio.denominator);
    NRT_SAME(rgbPictureEssence);
    NRT_SAME(xyzPictureEssence);
    NRT_SAME(componentDepth);
    NRT_SAME(subsampling);
    NRT_SAME(mpeg4StudioProfile);
    NRT_SAME(singleSequence);
    NRT_SAME(constantBFrames);
    NRT_SAME(lowDelay);
    NRT_SAME(closedGOP);
    NRT_SAME(identicalGOP);
    NRT_SAME(maxGOP);
    NRT_SAME(bPictureCount);
    NRT_SAME(profileAndLevel);
    NRT_SAME(profileConstraint);
    NRT_SAME(channelCount);
    NRT_SAME(quantizationBits);
    EXPECT_EQ(a.audioSamplingRates.size(), b.audioSamplingRates.size());
    // A difference in size has been reported but does not stop the function, so the loop is
    // bounded by both lists to stay inside the shorter one.
    for (size_t i = 0; i < a.audioSamplingRates.size() && i < b.audioSamplingRates.size(); ++i) {
        NRT_SAME(audioSamplingRates[i].numerator);
        NRT_SAME(audioSamplingRates[i].denominator);
    }
    NRT_SAME(fixedChannelStatusData);
    NRT_SAME(dropFrame);
    NRT_SAME(startTimecode);
    NRT_SAME(duration);
#undef NRT_SAME
}

// Flattens a set into one list in which each key's 16 bytes are followed by its value, so two
// items give four entries. Comparing two such lists checks keys, values and the order in which the
// sets list them.
inline std::vector<std::vector<unsigned char>> DarkValues(const MetadataRoot& set) {
    std::vector<std::vector<unsigned char>> values;
    for (const KLVKey& key : set.getDarkPropertyKeys()) {
        values.emplace_back(key.bytes, key.bytes + 16);
        values.push_back(set.getDarkProperty(key));
    }
    return values;
}

inline void ExpectSameRecord(const NonRealTimeMetadata& a, const NonRealTimeMetadata& b) {
    EXPECT_EQ(a.timeZone, b.timeZone);
    EXPECT_TRUE(a.lastUpdate == b.lastUpdate);
    // Both records must have a master object; the pointers are dereferenced unchecked.
    ExpectSameMaster(*a.masterMetadata, *b.masterMetadata);
    EXPECT_EQ(a.targetMaterialStatus, b.targetMaterialStatus);
    EXPECT_EQ(a.keyFrame, b.keyFrame);
    EXPECT_EQ(a.videoRecPort, b.videoRecPort);
    EXPECT_EQ(a.audioRecPorts, b.audioRecPorts);
    EXPECT_EQ(a.constantBytes, b.constantBytes);
    EXPECT_EQ(a.creatorName, b.creatorName);
    EXPECT_EQ(a.titleUsAscii, b.titleUsAscii);
    EXPECT_EQ(a.titleAlias, b.titleAlias);
    EXPECT_EQ(a.titleAliasLang, b.titleAliasLang);
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.userDescriptiveMetadata, b.userDescriptiveMetadata);

    // The negation turns each pointer into a bool, so this passes when both are set or both are
    // empty. ASSERT leaves this function at a mismatch, which keeps the code below from
    // dereferencing an empty pointer; the calling test carries on.
    ASSERT_EQ(!a.cameraUnitMetadata, !b.cameraUnitMetadata);
    if (a.cameraUnitMetadata) {
        const CameraUnitMetadata &x = *a.cameraUnitMetadata, &y = *b.cameraUnitMetadata;
// Pastes the stem into the has and get names. Presence is compared first, and the values are read
// only when both sides have the property, so a missing one is reported without calling its getter.
#define NRT_SAME_PROPERTY(Stem) \
    EXPECT_EQ(x.has##Stem(), y.has##Stem()) << #Stem; \
    if (x.has##Stem() && y.has##Stem()) { EXPECT_TRUE(x.get##Stem() == y.get##Stem()) << #Stem; }
        NRT_SAME_PROPERTY(ExposureIndexOfPhotoMeter);
        NRT_SAME_PROPERTY(NeutralDensityFilterWheelSetting);
        NRT_SAME_PROPERTY(ImageSensorReadoutMode);
        NRT_SAME_PROPERTY(ShutterSpeedAngle);
        NRT_SAME_PROPERTY(ISOSensitivity);
        NRT_SAME_PROPERTY(WhiteBalance);
        NRT_SAME_PROPERTY(CaptureGammaEquation);
        NRT_SAME_PROPERTY(GammaForCDL);
        NRT_SAME_PROPERTY(CameraAttributes);
#undef NRT_SAME_PROPERTY
        ASSERT_EQ(x.hasCaptureFrameRate(), y.hasCaptureFrameRate());
        if (x.hasCaptureFrameRate()) {
            EXPECT_EQ(x.getCaptureFrameRate().numerator, y.getCaptureFrameRate().numerator);
            EXPECT_EQ(x.getCaptureFrameRate().denominator, y.getCaptureFrameRate().denominator);
        }
        ASSERT_EQ(x.hasASCCDL(), y.hasASCCDL());
        if (x.hasASCCDL()) {
            // Must stop on a mismatch, because the loop indexes both lists by the size of the
            // first.
            ASSERT_EQ(x.getASCCDL().size(), y.getASCCDL().size());
            for (size_t i = 0; i < x.getASCCDL().size(); ++i) {
                // Comparing the three parts is stricter than comparing numbers: zero and negative
                // zero would differ in sign.
                EXPECT_EQ(x.getASCCDL()[i].sign, y.getASCCDL()[i].sign) << i;
                EXPECT_EQ(x.getASCCDL()[i].exponent, y.getASCCDL()[i].exponent) << i;
                EXPECT_EQ(x.getASCCDL()[i].mantissa, y.getASCCDL()[i].mantissa) << i;
            }
        }
    }
    ASSERT_EQ(!a.lensUnitMetadata, !b.lensUnitMetadata);
    if (a.lensUnitMetadata) {
        ASSERT_EQ(a.lensUnitMetadata->hasLensAttributes(), b.lensUnitMetadata->hasLensAttributes());
        if (a.lensUnitMetadata->hasLensAttributes()) {
            EXPECT_EQ(a.lensUnitMetadata->getLensAttributes(), b.lensUnitMetadata->getLensAttributes());
        }
    }
    // As with the CDL values, the loop relies on equal sizes to index the second list.
    ASSERT_EQ(a.userDefinedAcquisitionMetadata.size(), b.userDefinedAcquisitionMetadata.size());
    for (size_t i = 0; i < a.userDefinedAcquisitionMetadata.size(); ++i) {
        const auto &x = *a.userDefinedAcquisitionMetadata[i], &y = *b.userDefinedAcquisitionMetadata[i];
        EXPECT_TRUE(x.getUDAMSetIdentifier() == y.getUDAMSetIdentifier()) << i;
        EXPECT_EQ(DarkValues(x), DarkValues(y)) << i;
    }
}

// Keeps a copy of every record it is given.
class Collector : public NonRealTimeMetadataHandler {
public:
    // One entry per call, in the order of the calls, so the size also shows how many records the
    // parser delivered.
    std::vector<NonRealTimeMetadata> records;
    void nonRealTimeMetadata(const NonRealTimeMetadata& metadata) override { records.push_back(metadata); }
};

// The document the coder writes for `record`, as XML bytes.
inline std::string CodedXml(const NonRealTimeMetadata& record) {
    auto writer = boost::make_shared<vesk_test::XmlEventWriter>();
    // The coder is a temporary that ends with this statement; the writer is held separately so
    // that its text can be read afterwards.
    createNonRealTimeMetadataCoder(writer)->nonRealTimeMetadata(record);
    return writer->Text();
}

// The records the parser makes of XML bytes.
inline std::vector<NonRealTimeMetadata> ParsedXml(const std::string& xml) {
    // Held here as well as handed to the parser, so the records can be read once the events have
    // run.
    auto collector = boost::make_shared<Collector>();
    auto parser = createNonRealTimeMetadataParser(collector);
    vesk_test::ReadXmlEvents(xml, *parser);
    // Returned by value, so the list outlives the collector. It is empty if no record was
    // delivered, so callers check the size before indexing.
    return collector->records;
}

}  // namespace nrt_test
