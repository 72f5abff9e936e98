/*
 * Describes, reads and writes D-10 essence, whose edit units have a fixed size. A parameters
 * object derives labels, element sizes and sample counts from a bit rate and frame rate, and can
 * be picked by container label. The layout functions turn those sizes into regions and an index
 * table segment. The coder pads to the same regions, so both have to change together. It expects
 * systemItem, pictureElement and soundElement in that order for each edit unit, and the first
 * system item fixes the parameters.
 */
#include "trelkit/mxf/d10.h"

#include <cstring>

#include "trelkit/klv/util.h"

using util::assertion_check;

namespace {

// The rr byte of a line standard and bit rate.
uint8_t rateCode(uint32_t bitRate, bool ntsc) {
    // Each bit rate owns two neighbouring codes, the second for NTSC: 40 Mbit/s gives 3, or 3 + 1
    // = 4 with ntsc set. MXFD10Parameters::create relies on this pairing to read a code back.
    uint8_t code = 0;
    switch (bitRate) {
        case 50000000: code = 1; break;
        case 40000000: code = 3; break;
        case 30000000: code = 5; break;
        default: assertion_check(false, "valid bit rate");
    }
    return static_cast<uint8_t>(code + (ntsc ? 1 : 0));
}

KLVKey containerLabel(uint8_t code, bool extended) {
    KLVKey key = extended ? mxfkeys::D10_ESSENCE_CONTAINER_EXTENDED : mxfkeys::D10_ESSENCE_CONTAINER_DEFINED;
    key[14] = code;
    return key;
}

KLVKey codingLabel(uint8_t code) {
    KLVKey key = mxfkeys::D10_PICTURE_ESSENCE_CODING;
    key[15] = code;
    return key;
}

}  // namespace

RegularSoundParameters::RegularSoundParameters(uint32_t frameRate) : m_Samples(0) {
    // One count has to fit every frame, so the rate must divide 48000: 25 gives 1920 samples,
    // while 29 would leave a remainder.
    assertion_check(frameRate != 0 && 48000 % frameRate == 0, "integer sample count per frame");
    m_Samples = 48000 / frameRate;
}

// Spreads 1601.6 samples per frame over five frames: 1602 + 1601 + 1602 + 1601 + 1602 = 8008.
// sequenceCount gives 1 to 5, so the index stays inside the table.
uint32_t NTSCSoundParameters::sampleCount(int64_t frame) const {
    static const uint32_t counts[5] = {1602, 1601, 1602, 1601, 1602};
    return counts[sequenceCount(frame) - 1];
}

// One-based place in the five-frame sequence. The remainder of a negative frame is negative or
// zero, hence the added 5: frame 7 gives 3, frame -1 gives -1 + 5 + 1 = 5.
uint32_t NTSCSoundParameters::sequenceCount(int64_t frame) const {
    int64_t rest = frame % 5;
    if (rest < 0) rest += 5;
    return static_cast<uint32_t>(rest + 1);
}

RegularParameters::RegularParameters(uint32_t bitRate, uint32_t frameRate)
    : m_BitRate(bitRate), m_FrameRate(frameRate), m_Sound(frameRate) {}

KLVKey RegularParameters::essenceContainer(bool extended) const {
    assertion_check(m_FrameRate == 25, "valid frame rate");
    return containerLabel(rateCode(m_BitRate, false), extended);
}

MXFRational RegularParameters::editRate() const { return {static_cast<int32_t>(m_FrameRate), 1}; }

uint8_t RegularParameters::contentPackageRate() const {
    static const uint32_t rates[] = {24, 25, 30, 48, 50, 60, 72, 75, 90, 96, 100, 120};
    for (size_t i = 0; i < sizeof rates / sizeof rates[0]; ++i) {
        // The table position is part of the coded value, so the order of the rates must stay: 25
        // is at index 1 and gives 2 << 1 = 4, with the low bit zero.
        if (rates[i] == m_FrameRate) return static_cast<uint8_t>((i + 1) << 1);
    }
    assertion_check(false, "valid frame rate");
    return 0;
}

// Bytes per frame, rounded down: 50000000 / 25 / 8 = 250000.
uint32_t RegularParameters::pictureElementSize() const { return m_BitRate / m_FrameRate / 8; }

const MXFD10PictureLayout& RegularParameters::pictureLayout() const {
    assertion_check(m_FrameRate == 25, "valid frame rate");
    static const MXFD10PictureLayout layout{304, 304, 288, 16, {7, 320}};
    return layout;
}

KLVKey RegularParameters::pictureEssenceCoding() const {
    assertion_check(m_FrameRate == 25, "valid frame rate");
    return codingLabel(rateCode(m_BitRate, false));
}

KLVKey RegularParameters::captureGamma() const {
    assertion_check(m_FrameRate == 25, "valid frame rate");
    return mxfkeys::CAPTURE_GAMMA_625;
}

KLVKey NTSCParameters::essenceContainer(bool extended) const { return containerLabel(rateCode(m_BitRate, true), extended); }

// In 64 bits: the product overflows 32 bits at 50 Mbit/s.
uint32_t NTSCParameters::pictureElementSize() const {
    // There are 30000/1001 frames per second, and 240000 is 30000 times 8 bits. At 50 Mbit/s this
    // gives 208541, the fraction dropped.
    return static_cast<uint32_t>(uint64_t(m_BitRate) * 1001 / 240000);
}

const MXFD10PictureLayout& NTSCParameters::pictureLayout() const {
    static const MXFD10PictureLayout layout{256, 256, 243, 13, {7, 270}};
    return layout;
}

KLVKey NTSCParameters::pictureEssenceCoding() const { return codingLabel(rateCode(m_BitRate, true)); }

// Finds the rate by building six candidate labels and comparing each with the given one. Byte 7 is
// left out, and so is byte 15, as the loop ends at 14. An otherwise matching label with 4 in byte
// 14 fails for codes 1 to 3, then matches: (4 - 1) / 2 = 1 selects 40 Mbit/s, and the even code
// selects NTSC.
std::unique_ptr<MXFD10Parameters> MXFD10Parameters::create(const KLVKey& label) {
    static const uint32_t bitRates[3] = {50000000, 40000000, 30000000};
    for (uint8_t code = 1; code <= 6; ++code) {
        const KLVKey candidate = containerLabel(code, false);
        bool match = true;
        for (int i = 0; i <= 14 && match; ++i) {
            if (i != 7 && candidate[i] != 0 && candidate[i] != label[i]) match = false;
        }
        // The candidate's zero bytes take no part, but its rate byte is never zero.
        if (!match) continue;
        const uint32_t bitRate = bitRates[(code - 1) / 2];
        if (code % 2 == 1) return std::make_unique<RegularParameters>(bitRate, 25);
        return std::make_unique<NTSCParameters>(bitRate);
    }
    assertion_check(false, "valid D-10 essenceContainer");
    return nullptr;
}

uint64_t D10Layout::pictureRegionSize(const MXFD10Parameters& parameters) {
    return regionSize(parameters.pictureElementSize());
}

uint64_t D10Layout::soundRegionSize(const MXFD10Parameters& parameters) {
    return regionSize(parameters.soundParameters().maxElementSize());
}

uint64_t D10Layout::contentPackageSize(const MXFD10Parameters& parameters) {
    return systemItemSize() + pictureRegionSize(parameters) + soundRegionSize(parameters);
}

// One byte count stands for all edit units. The three deltas are the starts of the system, picture
// and sound regions, so they must follow the order and sizes that MXFD10EssenceCoder writes.
MXFIndexTableSegment D10Layout::indexTableSegment(const MXFD10Parameters& parameters, uint32_t indexSID, uint32_t bodySID) {
    MXFIndexTableSegment segment;
    std::memset(segment.InstanceUID.bytes, 0, 16);
    segment.IndexEditRate = parameters.editRate();
    segment.IndexStartPosition = 0;
    segment.IndexDuration = 0;
    segment.EditUnitByteCount = static_cast<uint32_t>(contentPackageSize(parameters));
    segment.IndexSID = indexSID;
    segment.BodySID = bodySID;
    for (uint64_t delta : {uint64_t(0), systemItemSize(), systemItemSize() + pictureRegionSize(parameters)}) {
        MXFIndexTableSegment::DeltaEntry entry;
        entry.ElementDelta = static_cast<uint32_t>(delta);
        segment.DeltaEntryArray.push_back(entry);
    }
    return segment;
}

klvutil::local_items_t makeD10PackageMetadata(const D10PackageMetadata& metadata) {
    klvutil::local_items_t elements;
    if (metadata.umid) {
        elements.emplace_back(0x83, std::vector<unsigned char>(metadata.umid->bytes, metadata.umid->bytes + metadata.umid->size()));
    }
    if (metadata.klvMetadata) elements.emplace_back(0x88, *metadata.klvMetadata);
    return elements;
}

// Tags other than 0x83 and 0x88 are passed over, and when a tag is repeated the last one wins.
D10PackageMetadata parseD10PackageMetadata(const klvutil::local_items_t& elements) {
    D10PackageMetadata metadata;
    for (const auto& [tag, bytes] : elements) {
        if (tag == 0x83) {
            assertion_check(bytes.size() == 32 || bytes.size() == 64, "valid size");
            UMID umid;
            umid.extended = bytes.size() == 64;
            // A 32-byte UMID fills only the first part, so clearing keeps the rest defined.
            std::memset(umid.bytes, 0, sizeof umid.bytes);
            std::memcpy(umid.bytes, bytes.data(), bytes.size());
            metadata.umid = umid;
        } else if (tag == 0x88) {
            metadata.klvMetadata = bytes;
        }
    }
    return metadata;
}

// One handler serves the structure, system and essence roles through adapters. The splitter is
// wired to the addresses of sibling members, so those must stay in place while it is in use.
MXFD10EssenceParser::MXFD10EssenceParser(MXFD10EssenceHandler* handler)
    : m_Structure(handler),
      m_System(handler),
      m_Essence(handler),
      m_SystemParser(&m_System),
      m_Splitter(&m_Structure, &m_SystemParser, &m_Essence) {}

void MXFD10EssenceParser::setErrorHandler(ErrorHandler* errors) {
    m_SystemParser.setErrorHandler(errors);
    m_Splitter.setErrorHandler(errors);
}

MXFD10EssenceCoder::MXFD10EssenceCoder(KLVHandler* output) : m_Muxer(output), m_System(m_Muxer.getSystemHandler()) {}

const MXFD10Parameters& MXFD10EssenceCoder::getParameters() const {
    // Parameters exist only after the first systemItem, so picture and sound can't come before it.
    assertion_check(m_Parameters != nullptr, "parameters are present");
    return *m_Parameters;
}

void MXFD10EssenceCoder::startEssence(uint64_t) { m_Muxer.getStructureHandler()->startEssence(512); }

void MXFD10EssenceCoder::endEssence() { m_Muxer.getStructureHandler()->endEssence(); }

// Opens the edit unit and slice that soundElement closes. Once parameters exist, the labels of
// later items are not looked at.
void MXFD10EssenceCoder::systemItem(const MXFSDTICPSystemMetadata& metadata, const klvutil::local_items_t& packageMetadata) {
    // A label of another kind is refused before anything is written.
    if (!m_Parameters) m_Parameters = MXFD10Parameters::create(metadata.essenceContainer);
    MXFGCStructureHandler& padder = *m_Muxer.getStructureHandler();
    padder.startEditUnit();
    padder.startSlice();
    padder.startCBEDelta(D10Layout::systemItemSize());
    const auto present = [](const MXFSDTICPStamp& stamp) { return stamp[0] != 0; };
    MXFSDTICPSystemMetadata coded;
    // 0x4C is always set, and each stamp present adds its bit: creation alone gives 0x6C, both
    // give 0x7C. The copies below use the same test, so bitmap and stamps agree.
    coded.bitmap = static_cast<uint8_t>(0x4C | (present(metadata.creationStamp) ? 0x20 : 0) | (present(metadata.userStamp) ? 0x10 : 0));
    coded.contentPackageRate = m_Parameters->contentPackageRate();
    coded.contentPackageType = 0;
    coded.channelHandle = 0;
    coded.continuityCount = metadata.continuityCount;
    // Rebuilt from the parameters rather than copied, so the label written stays the same even if
    // the caller's labels vary.
    coded.essenceContainer = m_Parameters->essenceContainer(false);
    if (present(metadata.creationStamp)) coded.creationStamp = metadata.creationStamp;
    if (present(metadata.userStamp)) coded.userStamp = metadata.userStamp;
    m_System.systemMetadata(coded);
    m_System.packageMetadata(packageMetadata);
    padder.endCBEDelta();
}

void MXFD10EssenceCoder::pictureElement(const unsigned char* data, uint64_t size) {
    const MXFD10Parameters& parameters = getParameters();
    MXFGCStructureHandler& padder = *m_Muxer.getStructureHandler();
    padder.startCBEDelta(D10Layout::pictureRegionSize(parameters));
    m_Muxer.getEssenceHandler()->pictureElement(mxfkeys::D10_PICTURE_ELEMENT, data, size);
    padder.endCBEDelta();
}

void MXFD10EssenceCoder::soundElement(const unsigned char* data, uint64_t size) {
    const MXFD10Parameters& parameters = getParameters();
    MXFGCStructureHandler& padder = *m_Muxer.getStructureHandler();
    padder.startCBEDelta(D10Layout::soundRegionSize(parameters));
    m_Muxer.getEssenceHandler()->soundElement(mxfkeys::D10_SOUND_ELEMENT, data, size);
    // Closed from the inside out: region, slice, edit unit. Without a sound element the edit unit
    // would stay open.
    padder.endCBEDelta();
    padder.endSlice();
    padder.endEditUnit();
}
