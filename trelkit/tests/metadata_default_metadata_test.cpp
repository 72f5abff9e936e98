// The kit's default master metadata: the neutral values of a new record, an argument that changes
// nothing, the indexed getters past their vectors, and getters that hand out copies.
#include <gtest/gtest.h>

#include <sstream>

#include "trelkit/metadata/default_metadata.h"

namespace {

// Every getter's answer as text, channels 0 to 2 for the indexed ones.
std::string Answers(TrelkitMasterMetadata& m) {
    // Flattens the record into one string, so a single comparison covers the getters called here.
    // The order of the output has to match the expected string in the test below field by field.
    std::ostringstream out;
    auto umid = [&](const UMID& u) {
        out << u.extended << ":";
        // u.size() sets how many bytes are printed. The int() makes a byte print as a number and
        // not as a character.
        for (size_t i = 0; i < u.size(); ++i) out << int(u.bytes[i]) << ".";
        out << ";";
    };
    auto stamp = [&](const MXFTimestamp& t) {
        out << t.year << "-" << int(t.month) << "-" << int(t.day) << " " << int(t.hour) << ":" << int(t.minute) << ":"
            << int(t.second) << "." << int(t.quarterMilliseconds) << ";";
    };
    auto rational = [&](const MXFRational& r) { out << r.numerator << "/" << r.denominator << ";"; };
    const TrelkitProductIdentification id = m.getProductIdentification();
    out << m.getVersion() << ";" << std::string(id.companyName.begin(), id.companyName.end()) << ";"
        << std::string(id.productName.begin(), id.productName.end()) << ";" << id.productVersion.major << id.productVersion.minor
        << id.productVersion.patch << id.productVersion.build << id.productVersion.release << ";"
        << std::string(id.versionString.begin(), id.versionString.end()) << ";";
    for (int i = 0; i < 16; ++i) out << int(id.productUID.bytes[i]) << ".";
    out << ";";
    stamp(m.getCreationDate());
    stamp(m.getLastModifiedDate());
    out << m.getEssenceFormat() << ";";
    umid(m.getMaterialPackageUID());
    umid(m.getSourcePackageUID());
    // Held in a local so that begin() and end() belong to the same string. Copying wide characters
    // into narrow ones one by one suits plain ASCII text and the empty names expected here.
    const std::wstring name = m.getSourcePackageName();
    out << std::string(name.begin(), name.end()) << ";";
    rational(m.getEditRate());
    out << m.getNRTDescriptiveMetadata() << ";" << m.getBitRate() << ";" << m.isProgressive() << ";" << m.getDisplaySize().first
        << "x" << m.getDisplaySize().second << ";" << m.getVideoLineMap().first << "," << m.getVideoLineMap().second << ";";
    rational(m.getAspectRatio());
    out << m.isRGBPictureEssence() << m.isXYZPictureEssence() << ";" << m.getComponentDepth() << ";" << m.getSubsampling().first
        << "," << m.getSubsampling().second << ";" << m.isMPEG4StudioProfile() << m.isSingleSequence() << m.isConstantBFrames()
        << m.isLowDelay() << m.isClosedGOP() << m.isIdenticalGOP() << ";" << m.getMaxGOP() << ";" << m.getBPictureCount() << ";"
        << m.getProfileAndLevel() << ";" << int(m.getProfileConstraint()) << ";" << int(m.getDecodingDelay()) << ";"
        << int(m.getMaximumRefFrames()) << ";" << int(m.getSequenceParameterSetFlag()) << ";"
        << int(m.getPictureParameterSetFlag()) << ";" << m.isHalfVerticalResolution() << ";" << m.getChannelCount() << ";"
        << m.getQuantizationBits() << ";";
    // The channels are asked for without regard to the channel count, which is 0 in a new record.
    for (uint32_t channel = 0; channel < 3; ++channel) {
        rational(m.getAudioSamplingRate(channel));
        const AES3ChannelStatusData block = m.getFixedChannelStatusData(channel);
        for (unsigned char byte : block.bytes) out << int(byte) << ".";
        out << ";";
    }
    out << m.hasANCData() << m.isDropFrame() << ";" << m.getStartTimecode() << ";" << m.getOrigin() << ";" << m.getDuration()
        << ";" << m.getIndexSID() << ";" << m.getBodySID();
    return out.str();
}

std::string Zeros(int n) {
    // Zeros(3) gives "0.0.0.", the form in which Answers() prints bytes.
    std::string text;
    for (int i = 0; i < n; ++i) text += "0.";
    return text;
}

TEST(TrelkitDefaultMetadata, NewRecordHoldsTheNeutralValuesWhateverTheArgument) {
    // A default channel status block has 24 bytes, 01 followed by 23 zeros.
    const std::string block = "1." + Zeros(23) + ";";
    // Neutral does not mean zero throughout. Essence format and duration are -1 and the two
    // parameter set flags are 255. Edit rate and aspect ratio are 0/0, but the audio rates are
    // 0/1. Flags printed without a separator run together, so six false ones in a row read 000000.
    const std::string expected = "0;;;00000;;" + Zeros(16) + ";0-0-0 0:0:0.0;0-0-0 0:0:0.0;-1;0:" + Zeros(32) + ";0:" + Zeros(32) +
                                 ";;0/0;;0;0;0x0;0,0;0/0;00;0;0,0;000000;0;0;0;0;0;0;255;255;0;0;0;" + "0/1;" + block +
                                 "0/1;" + block + "0/1;" + block + "00;0;0;-1;0;0";
    for (int argument : {0, 5, -1}) {
        SCOPED_TRACE(argument);
        auto metadata = boost::make_shared<TrelkitDefaultMetadata>(argument);
        EXPECT_EQ(Answers(*metadata), expected);
        // The vectors are empty although three channels were answered, so those answers come from
        // the getters' own defaults and not from stored elements.
        EXPECT_TRUE(metadata->audioSamplingRates.empty() && metadata->fixedChannelStatusData.empty());
    }
}

TEST(TrelkitDefaultMetadata, IndexedGettersAnswerDefaultsPastTheStoredValues) {
    TrelkitDefaultMetadata metadata(0);
    // Two rates but, below, one status block: the two vectors have separate lengths, and each
    // getter goes by its own. Channel 1 has a stored rate and a default block.
    metadata.audioSamplingRates = {MXFRational{48000, 1}, MXFRational{48000, 1001}};
    AES3ChannelStatusData block;
    // The bytes run from 80 to 97 hex, so the stored block cannot be mistaken for the default one.
    for (int i = 0; i < 24; ++i) block.bytes[i] = static_cast<unsigned char>(0x80 + i);
    metadata.fixedChannelStatusData = {block};
    EXPECT_EQ(metadata.getAudioSamplingRate(1).denominator, 1001);
    EXPECT_EQ(metadata.getAudioSamplingRate(2).numerator, 0);
    EXPECT_EQ(metadata.getAudioSamplingRate(2).denominator, 1);
    // The largest channel number. A bounds check that added 1 to it in 32 bits would wrap to 0 and
    // let it through.
    EXPECT_EQ(metadata.getAudioSamplingRate(0xFFFFFFFF).denominator, 1);
    EXPECT_TRUE(metadata.getFixedChannelStatusData(0) == block);
    EXPECT_TRUE(metadata.getFixedChannelStatusData(1) == AES3ChannelStatusData());
    EXPECT_EQ(metadata.getFixedChannelStatusData(1).bytes[0], 0x01);
    EXPECT_EQ(metadata.getFixedChannelStatusData(0xFFFFFFFF).bytes[23], 0x00);
}

TEST(TrelkitDefaultMetadata, GettersHandOutCopies) {
    auto metadata = boost::make_shared<TrelkitDefaultMetadata>(0);
    // The same object seen through the interface: fields are set through `metadata` and read back
    // through `master`.
    boost::shared_ptr<TrelkitMasterMetadata> master = metadata;
    metadata->materialPackageUID.bytes[31] = 0x42;
    metadata->productIdentification.companyName = L"Kit";
    metadata->nrtDescriptiveMetadata = "<x/>";
    metadata->videoLineMap = {21, 584};
    metadata->essenceFormat = 5;
    UMID umid = master->getMaterialPackageUID();
    EXPECT_EQ(umid.bytes[31], 0x42);
    // The changes go to the local copies. The record has to answer 0x42 and "Kit" afterwards,
    // which it would not if the getters handed out its own storage.
    umid.bytes[31] = 0;
    TrelkitProductIdentification id = master->getProductIdentification();
    id.companyName = L"Other";
    EXPECT_EQ(master->getMaterialPackageUID().bytes[31], 0x42);
    EXPECT_TRUE(master->getProductIdentification().companyName == L"Kit");
    EXPECT_EQ(master->getNRTDescriptiveMetadata(), "<x/>");
    EXPECT_EQ(master->getVideoLineMap().second, 584);
    EXPECT_EQ(master->getEssenceFormat(), 5);
}

}  // namespace
