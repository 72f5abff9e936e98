// Master metadata of whole clips for model creation tests, a UID generator that counts, the kit's
// clock held still, and every getter of a master metadata as text (for round trips).
#pragma once

#include <chrono>
#include <sstream>
#include <string>

#include <boost/make_shared.hpp>

#include "trelkit/api/interfaces.h"
#include "trelkit/api/metadata_coding.h"
#include "trelkit/metadata/default_metadata.h"
#include "trelkit/metadata/preface.h"
#include "trelkit/metadata/values.h"
#include "klv_test_support.h"
#include "trelkit/klv/writer.h"
#include "trelkit/mxf/metadata_coding.h"

namespace model_test {

using boost::shared_ptr;

// UIDs 1, 2, 3 ... in the last four bytes, big-endian.
class CountingGenerator : public MXFUIDGenerator {
public:
    MXFUID create() override {
        unsigned char bytes[16] = {0x0C};
        ++count;
        for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<unsigned char>(count >> (24 - 8 * i));
        return MXFUID::fromBytes(bytes);
    }
    uint32_t count = 0;
};

inline uint32_t UidNumber(const MXFUID& uid) {
    return uint32_t(uid[12]) << 24 | uint32_t(uid[13]) << 16 | uint32_t(uid[14]) << 8 | uid[15];
}

// The kit's clock at 2026-01-01 00:00:00 UTC while it lives.
class StillClock {
public:
    StillClock() { util::SetUTCClockForTesting([] { return std::chrono::system_clock::from_time_t(1767225600); }); }
    ~StillClock() { util::SetUTCClockForTesting({}); }
};

inline UMID MakeUMID(unsigned char tag) {
    UMID umid;
    for (int i = 16; i < 32; ++i) umid.bytes[i] = static_cast<unsigned char>(tag + i);
    return umid;
}

inline AES3ChannelStatusData StatusBlock(unsigned char n) {
    AES3ChannelStatusData data;
    data.bytes[0] = 0x85;
    data.bytes[1] = n;
    data.bytes[23] = static_cast<unsigned char>(0xA0 + n);
    return data;
}

// What every clip shares: MXF 1.3, an identification, dates, package UIDs and name, an hour's
// start timecode, 100 edit units after an origin of 0, index 2 over body 1.
inline shared_ptr<TrelkitDefaultMetadata> Clip(int format, MXFRational editRate) {
    auto m = boost::make_shared<TrelkitDefaultMetadata>(0);
    m->version = 0x0103;
    m->productIdentification.companyName = L"Vesk tests";
    m->productIdentification.productName = L"Model maker";
    m->productIdentification.productVersion = {2, 1, 0, 7, 3};
    m->productIdentification.versionString = L"2.1";
    const unsigned char product[16] = {0x50, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    m->productIdentification.productUID = MXFUID::fromBytes(product);
    m->creationDate = MXFTimestamp(2025, 7, 14, 9, 30, 5, 0);
    m->lastModifiedDate = MXFTimestamp(2025, 7, 15, 10, 0, 0, 0);
    m->essenceFormat = format;
    m->materialPackageUID = MakeUMID(0x10);
    m->sourcePackageUID = MakeUMID(0x40);
    m->sourcePackageName = L"Clip 0001";
    m->editRate = editRate;
    m->progressive = true;
    m->startTimecode = 3600 * 25;
    m->origin = 0;
    m->duration = 100;
    m->indexSID = 2;
    m->bodySID = 1;
    return m;
}

// `channels` AES3 channels of `bits` bits at 48 kHz, each with its own status block.
inline void AddSound(TrelkitDefaultMetadata& m, uint32_t channels, uint32_t bits) {
    m.channelCount = channels;
    m.quantizationBits = bits;
    m.audioSamplingRates.assign(channels, MXFRational{48000, 1});
    m.fixedChannelStatusData.clear();
    for (uint32_t k = 0; k < channels; ++k) m.fixedChannelStatusData.push_back(StatusBlock(static_cast<unsigned char>(k)));
}

inline std::string Hex(const unsigned char* bytes, size_t size) {
    std::ostringstream out;
    out << std::hex;
    for (size_t i = 0; i < size; ++i) out << (bytes[i] < 16 ? "0" : "") << int(bytes[i]);
    return out.str();
}

// One "name=value" line per getter, channels up to the channel count.
inline std::string MasterText(TrelkitMasterMetadata& m) {
    std::ostringstream out;
    const auto rational = [](const MXFRational& r) { return std::to_string(r.numerator) + "/" + std::to_string(r.denominator); };
    const auto date = [](const MXFTimestamp& t) {
        return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
               std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second) + "." +
               std::to_string(t.quarterMilliseconds);
    };
    const auto wide = [](const std::wstring& s) { return std::string(s.begin(), s.end()); };
    const TrelkitProductIdentification product = m.getProductIdentification();
    const MXFProductVersion& v = product.productVersion;
    out << "version=" << m.getVersion() << "\ncompany=" << wide(product.companyName)
        << "\nproduct=" << wide(product.productName) << "\nproductVersion=" << v.major << "." << v.minor << "."
        << v.patch << "." << v.build << "." << v.release << "\nversionString=" << wide(product.versionString)
        << "\nproductUID=" << Hex(product.productUID.bytes, 16) << "\ncreated=" << date(m.getCreationDate())
        << "\nmodified=" << date(m.getLastModifiedDate()) << "\nformat=" << m.getEssenceFormat()
        << "\nmaterial=" << Hex(m.getMaterialPackageUID().bytes, 32) << "\nsource=" << Hex(m.getSourcePackageUID().bytes, 32)
        << "\nname=" << wide(m.getSourcePackageName()) << "\neditRate=" << rational(m.getEditRate())
        << "\nnrt=" << m.getNRTDescriptiveMetadata() << "\nbitRate=" << m.getBitRate()
        << "\nprogressive=" << m.isProgressive() << "\ndisplay=" << m.getDisplaySize().first << "x"
        << m.getDisplaySize().second << "\nlineMap=" << m.getVideoLineMap().first << ","
        << m.getVideoLineMap().second << "\naspect=" << rational(m.getAspectRatio()) << "\nrgb=" << m.isRGBPictureEssence()
        << "\nxyz=" << m.isXYZPictureEssence() << "\ndepth=" << m.getComponentDepth()
        << "\nsubsampling=" << m.getSubsampling().first << "," << m.getSubsampling().second
        << "\nmpeg4=" << m.isMPEG4StudioProfile() << "\nsingleSequence=" << m.isSingleSequence()
        << "\nconstantB=" << m.isConstantBFrames() << "\nlowDelay=" << m.isLowDelay() << "\nclosedGOP=" << m.isClosedGOP()
        << "\nidenticalGOP=" << m.isIdenticalGOP() << "\nmaxGOP=" << m.getMaxGOP()
        << "\nbPictures=" << m.getBPictureCount() << "\nprofileAndLevel=" << m.getProfileAndLevel()
        << "\nconstraint=" << int(m.getProfileConstraint()) << "\ndecodingDelay=" << int(m.getDecodingDelay())
        << "\nrefFrames=" << int(m.getMaximumRefFrames()) << "\nsps=" << int(m.getSequenceParameterSetFlag())
        << "\npps=" << int(m.getPictureParameterSetFlag()) << "\nhalfHeight=" << m.isHalfVerticalResolution()
        << "\nchannels=" << m.getChannelCount() << "\nbits=" << m.getQuantizationBits();
    for (uint32_t k = 0; k < m.getChannelCount() && k < 16; ++k) {
        const AES3ChannelStatusData status = m.getFixedChannelStatusData(k);
        out << "\nrate" << k << "=" << rational(m.getAudioSamplingRate(k)) << "\nstatus" << k << "="
            << Hex(status.bytes, 24);
    }
    out << "\nanc=" << m.hasANCData() << "\ndropFrame=" << m.isDropFrame() << "\nstart=" << m.getStartTimecode()
        << "\norigin=" << m.getOrigin() << "\nduration=" << m.getDuration() << "\nindexSID=" << m.getIndexSID()
        << "\nbodySID=" << m.getBodySID() << "\n";
    return out.str();
}

// The model coded as header metadata by the kit's own factory.
inline klv_test::Bytes CodedModel(const shared_ptr<Preface>& preface) {
    TrelkitMetadataFactory factory;
    std::ostringstream out;
    GenericKLVWriter writer(out);
    MXFMetadataCoder coder(&writer);
    MXFMetadataModelCoder modelCoder(&coder, &factory);
    modelCoder.startMetadata();
    modelCoder.model({preface});
    modelCoder.endMetadata();
    const std::string text = out.str();
    return klv_test::Bytes(text.begin(), text.end());
}

}  // namespace model_test
