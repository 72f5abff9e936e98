// Master metadata of whole clips for model creation tests, a UID generator that counts, the kit's
// clock held still, and every getter of a master metadata as text (for round trips).
#pragma once

#include <chrono>
#include <sstream>
#include <string>

#include <boost/make_shared.hpp>

#include "trelkit/api/interfaces.h"
#include "trelkit/api/metadata_coding.h"
#include "trelkit/api/metadata_model.h"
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
    // Raises the counter before using it, so the first UID is number 1. The shifts 24, 16, 8 and 0
    // put the high byte first: number 258 ends in 00 00 01 02.
    MXFUID create() override {
        unsigned char bytes[16] = {0x0C};
        ++count;
        for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<unsigned char>(count >> (24 - 8 * i));
        return MXFUID::fromBytes(bytes);
    }
    // Also the number of the last UID made, so a test can read how many were handed out.
    uint32_t count = 0;
};

// The inverse of CountingGenerator::create; the first 12 bytes are ignored, so any other UID gives
// a number too. Each byte is widened before its shift because 0x80 or more shifted by 24 would not
// fit a signed int.
inline uint32_t UidNumber(const MXFUID& uid) {
    return uint32_t(uid[12]) << 24 | uint32_t(uid[13]) << 16 | uint32_t(uid[14]) << 8 | uid[15];
}

// The kit's clock at 2026-01-01 00:00:00 UTC while it lives.
class StillClock {
public:
    // Replaces the clock for the whole process, not only for the code that owns this object.
    StillClock() { util::SetUTCClockForTesting([] { return std::chrono::system_clock::from_time_t(1767225600); }); }
    // Goes back to the real clock, not to the one set before, so of two overlapping objects the
    // first to be destroyed ends the effect of both.
    ~StillClock() { util::SetUTCClockForTesting({}); }
};

// Overwrites the whole second half, the part a new UMID takes from the UUID source, so results
// repeat from run to run. Tag 0x10 gives 20 to 2F and tag 0x40 gives 50 to 5F.
inline UMID MakeUMID(unsigned char tag) {
    UMID umid;
    for (int i = 16; i < 32; ++i) umid.bytes[i] = static_cast<unsigned char>(tag + i);
    return umid;
}

// The number appears twice, so StatusBlock(3) has 03 in byte 1 and A3 in byte 23. A mix-up of
// channels, or a block cut before its last byte, therefore shows in the text of a round trip.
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
    // A default that a clip may replace afterwards, as Studio does with its version argument.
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
    // Interlaced clips must switch this off themselves.
    m->progressive = true;
    // 90000 frames, which is one hour at 25 frames a second only. Clips with other rates keep the
    // same number: at 24 it stands for 1:02:30.
    m->startTimecode = 3600 * 25;
    m->origin = 0;
    m->duration = 100;
    m->indexSID = 2;
    m->bodySID = 1;
    return m;
}

// `channels` AES3 channels of `bits` bits at 48 kHz, each with its own status block.
inline void AddSound(TrelkitDefaultMetadata& m, uint32_t channels, uint32_t bits) {
    // Replaces all sound settings, so a second call leaves nothing of the first. The rates and
    // status blocks must have one entry per channel, because MasterText asks for both by channel
    // index.
    m.channelCount = channels;
    m.quantizationBits = bits;
    m.audioSamplingRates.assign(channels, MXFRational{48000, 1});
    // The loop below appends, so without this the blocks of an earlier call would stay in front.
    m.fixedChannelStatusData.clear();
    for (uint32_t k = 0; k < channels; ++k) m.fixedChannelStatusData.push_back(StatusBlock(static_cast<unsigned char>(k)));
}

// The model of `m` with UIDs counted from 1.
inline shared_ptr<Preface> Model(const shared_ptr<TrelkitMasterMetadata>& m) {
    // A new generator for each call, so numbering starts again at 1 and equal metadata can be
    // compared UID by UID.
    return createTrelkitMetadataModel(m, boost::make_shared<CountingGenerator>());
}

// ---- Whole clips of every format, as their models give them back ----

inline shared_ptr<TrelkitDefaultMetadata> D10(uint32_t channels) {
    // The channel count alone picks the variant: exactly 4 gives 25 frames a second, any other
    // number gives 30000/1001.
    const bool is625 = channels == 4;
    auto m = Clip(0, is625 ? MXFRational{25, 1} : MXFRational{30000, 1001});
    m->bitRate = is625 ? 50000000 : 40000000;
    m->progressive = false;
    // Heights are per field, since the clip is interlaced: 288 is half of 576 and 243 half of 486.
    // The pair types are spelled out because a conditional expression cannot take bare braces.
    m->displaySize = is625 ? std::pair<uint32_t, uint32_t>{720, 288} : std::pair<uint32_t, uint32_t>{720, 243};
    m->videoLineMap = is625 ? std::pair<int32_t, int32_t>{7, 320} : std::pair<int32_t, int32_t>{7, 270};
    m->aspectRatio = {4, 3};
    m->componentDepth = 8;
    m->subsampling = {2, 1};
    // The D-10 sound element is not AES3 in the model: no status blocks come back.
    m->channelCount = channels;
    m->quantizationBits = 24;
    m->audioSamplingRates.assign(channels, MXFRational{48000, 1});
    // Drop-frame counting goes with the 30000/1001 rate only.
    m->dropFrame = !is625;
    return m;
}

inline shared_ptr<TrelkitDefaultMetadata> DV() {
    auto m = Clip(1, {25, 1});
    m->bitRate = 25000000;
    m->progressive = false;
    // One field of the 576 lines.
    m->displaySize = {720, 288};
    m->videoLineMap = {23, 335};
    m->aspectRatio = {16, 9};
    m->componentDepth = 8;
    m->subsampling = {2, 2};
    AddSound(*m, 2, 16);
    return m;
}

inline shared_ptr<TrelkitDefaultMetadata> MPEG2(bool progressive) {
    // The flag switches several values that belong together: 25 frames a second and full height,
    // or 30000/1001 with fields, drop-frame counting and ancillary data. One of the two clips thus
    // covers each state of these flags.
    auto m = Clip(2, progressive ? MXFRational{25, 1} : MXFRational{30000, 1001});
    m->bitRate = 50000000;
    m->progressive = progressive;
    // An interlaced field has half the lines, 540 of 1080.
    m->displaySize = progressive ? std::pair<uint32_t, uint32_t>{1920, 1080} : std::pair<uint32_t, uint32_t>{1920, 540};
    // Interlaced pictures give a first line for each field; a progressive one has a single first
    // line and 0 in the second place.
    m->videoLineMap = progressive ? std::pair<int32_t, int32_t>{42, 0} : std::pair<int32_t, int32_t>{21, 584};
    m->aspectRatio = {16, 9};
    m->componentDepth = 8;
    m->subsampling = {2, 1};
    m->singleSequence = true;
    m->closedGOP = !progressive;
    m->maxGOP = 12;
    m->bPictureCount = 2;
    m->profileAndLevel = 0x82;
    m->dropFrame = !progressive;
    m->ancData = !progressive;
    AddSound(*m, 4, 24);
    return m;
}

// MPEG-4 Studio Profile: YCbCr, RGB or XYZ by `kind` ("ycbcr", "rgb", "xyz").
inline shared_ptr<TrelkitDefaultMetadata> Studio(const std::string& kind, uint16_t version) {
    auto m = Clip(2, {24, 1});
    // Overrides the version set by Clip, so the same clip can be made for different versions.
    m->version = version;
    m->mpeg4StudioProfile = true;
    m->bitRate = 440000000;
    m->displaySize = {2048, 1080};
    m->videoLineMap = {42, 0};
    m->aspectRatio = {256, 135};
    // YCbCr has no flag of its own: it is the case where both this and the next one are false. A
    // misspelt kind therefore passes without an error, as a clip with neither flag, 10 bits and
    // 1:1 subsampling.
    m->rgbPictureEssence = kind == "rgb";
    m->xyzPictureEssence = kind == "xyz";
    m->componentDepth = kind == "xyz" ? 12 : 10;
    // Only YCbCr halves the horizontal colour resolution; RGB and XYZ carry all three components
    // in full.
    m->subsampling = kind == "ycbcr" ? std::pair<uint32_t, uint32_t>{2, 1} : std::pair<uint32_t, uint32_t>{1, 1};
    m->singleSequence = true;
    m->constantBFrames = true;
    m->lowDelay = true;
    m->closedGOP = true;
    m->identicalGOP = true;
    // Every picture is a group of its own, which fits the closed and identical groups above and
    // the B picture count left unset.
    m->maxGOP = 1;
    m->profileAndLevel = 0xE3;
    AddSound(*m, 2, 24);
    return m;
}

inline shared_ptr<TrelkitDefaultMetadata> Proxy() {
    auto m = Clip(3, {30000, 1001});
    m->bitRate = 1536000;
    m->displaySize = {352, 240};
    m->videoLineMap = {23, 286};
    m->aspectRatio = {16, 9};
    m->componentDepth = 8;
    m->subsampling = {2, 0};  // the proxy descriptor states no vertical subsampling
    // Set directly instead of through AddSound, which would add AES3 status blocks and a rate of
    // 48 kHz.
    m->channelCount = 8;
    m->quantizationBits = 8;
    m->audioSamplingRates.assign(8, MXFRational{8000, 1});
    m->dropFrame = true;
    return m;
}

inline shared_ptr<TrelkitDefaultMetadata> Raw() {
    // Bit rate, component depth and subsampling are not set for this format and keep the defaults
    // of the metadata class.
    auto m = Clip(4, {48, 1});
    m->displaySize = {4096, 2160};
    m->videoLineMap = {42, 0};
    m->aspectRatio = {256, 135};
    m->profileAndLevel = 0x321;
    m->ancData = true;
    AddSound(*m, 4, 24);
    return m;
}

inline shared_ptr<TrelkitDefaultMetadata> AVCIntra100() {
    auto m = Clip(5, {25, 1});
    // 559104 bytes * 8 bits * 25 frames = 111820800.
    m->bitRate = 111820800;  // class 100 at 25/1: 559104 bytes a frame
    m->displaySize = {1920, 1080};
    m->videoLineMap = {42, 0};
    m->aspectRatio = {16, 9};
    m->componentDepth = 10;
    m->subsampling = {2, 1};
    m->constantBFrames = true;
    m->lowDelay = true;
    m->closedGOP = true;
    m->identicalGOP = true;
    m->maxGOP = 1;
    // Two numbers packed into one, 122 in the high byte and 41 in the low: 31273, or 0x7A29.
    m->profileAndLevel = 122 * 256 + 41;
    m->profileConstraint = 0x10;
    AddSound(*m, 4, 24);
    return m;
}

inline shared_ptr<TrelkitDefaultMetadata> AVCLongGOP() {
    auto m = Clip(5, {60000, 1001});
    // Holds line breaks, quotes and two letters outside ASCII, written as their UTF-8 bytes C3 A9,
    // so the text must come back byte for byte. Each escape ends where it should because t and <
    // are not hex digits.
    m->nrtDescriptiveMetadata = "<?xml version=\"1.0\"?>\n<Root><Clip id=\"0001\">\xC3\xA9t\xC3\xA9</Clip></Root>\n";
    m->bitRate = 50000000;
    m->displaySize = {1920, 1080};
    m->videoLineMap = {42, 0};
    m->aspectRatio = {16, 9};
    m->componentDepth = 8;
    m->subsampling = {2, 2};
    m->closedGOP = true;
    m->maxGOP = 15;
    m->bPictureCount = 2;
    // Packed as in AVCIntra100: 100 and 42 give 25642, or 0x642A.
    m->profileAndLevel = 100 * 256 + 42;
    m->decodingDelay = 2;
    m->maximumRefFrames = 4;
    m->sequenceParameterSetFlag = 0x30;
    m->pictureParameterSetFlag = 0x30;
    m->dropFrame = true;
    AddSound(*m, 8, 24);
    return m;
}

// Two lower-case digits a byte; the zero is added by hand below 16, so 0A prints as 0a. The cast
// to int matters, as an unsigned char would be printed as a character.
inline std::string Hex(const unsigned char* bytes, size_t size) {
    std::ostringstream out;
    out << std::hex;
    for (size_t i = 0; i < size; ++i) out << (bytes[i] < 16 ? "0" : "") << int(bytes[i]);
    return out.str();
}

// One "name=value" line per getter, channels up to the channel count.
inline std::string MasterText(TrelkitMasterMetadata& m) {
    // Names and order are fixed, so two results can be compared as strings and a difference points
    // to the getter behind it. Flags print as 0 or 1.
    std::ostringstream out;
    const auto rational = [](const MXFRational& r) { return std::to_string(r.numerator) + "/" + std::to_string(r.denominator); };
    // Fields are not padded, so the creation date of Clip reads 2025-7-14 9:30:5.0. That is enough
    // for comparing but not for sorting.
    const auto date = [](const MXFTimestamp& t) {
        return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
               std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second) + "." +
               std::to_string(t.quarterMilliseconds);
    };
    // Cuts each wide character down to one char, so only ASCII text comes out intact, as the names
    // in Clip do. Names that differ only in the bits cut off would look equal.
    const auto wide = [](const std::wstring& s) { return std::string(s.begin(), s.end()); };
    // Kept in a local variable because v below refers into it.
    const TrelkitProductIdentification product = m.getProductIdentification();
    const MXFProductVersion& v = product.productVersion;
    // Values of byte size are cast to int so that they print as numbers and not as characters.
    // Only the first 32 bytes of each UMID are shown, so a difference in the extended half would
    // go unnoticed.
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
    // Stops after 16 channels even if the count is larger, so a wrong count cannot run on. The
    // channels line above still shows the full number.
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
    // The model coder turns objects into sets by way of the factory, the set coder passes them to
    // the writer, and the writer fills the stream. Each is handed the address or reference of an
    // earlier one, so this order of declaration also keeps those alive until the later ones are
    // destroyed.
    TrelkitMetadataFactory factory;
    std::ostringstream out;
    GenericKLVWriter writer(out);
    MXFMetadataCoder coder(&writer);
    MXFMetadataModelCoder modelCoder(&coder, &factory);
    // The start and end calls must enclose the model, and the stream is read only after the end
    // call.
    modelCoder.startMetadata();
    modelCoder.model({preface});
    modelCoder.endMetadata();
    // Kept in a variable because each call of str() returns a new string, and begin and end must
    // come from the same one.
    const std::string text = out.str();
    return klv_test::Bytes(text.begin(), text.end());
}

}  // namespace model_test
