/*
 * Builds a NonRealTimeMetadata record from the XML events of a document and hands it to the
 * handler at endDocument(). startElement() classifies an element by its parent and stores its
 * attributes, characters() gathers text, and endElement() stores that text and closes the element.
 * Element order matters, because later elements use what earlier ones left: LtcChange the timecode
 * base of its table, VideoLayout the codec and scan of VideoFrame, a camera group the capture
 * rate, and an Item the set its Group made.
 */
#include "trelkit/nrt/parser.h"

#include <boost/make_shared.hpp>

#include <optional>
#include <string>
#include <vector>

#include "document_tables.h"
#include "trelkit/klv/util.h"
#include "trelkit/nrt/binary16.h"
#include "trelkit/nrt/element_writer.h"
#include "trelkit/nrt/rates.h"
#include "trelkit/nrt/value_syntax.h"
#include "trelkit/nrt/video_codec.h"

using namespace nrt_document;

namespace {

// The elements the parser knows, each by its parent and local name; every other element (and all
// below it) is Unknown, so an event costs the same at any depth.
enum class Node {
    Unknown,
    // Stands for the parent of the outermost element. No row of kKnownElements yields it, so it
    // never appears in m_Nodes.
    Document,
    Root,
    TargetMaterial,
    Duration,
    LtcChangeTable,
    LtcChange,
    CreationDate,
    LastUpdate,
    KeyFrame,
    VideoFormat,
    VideoRecPort,
    VideoFrame,
    VideoLayout,
    AudioFormat,
    AudioRecPort,
    Creator,
    Title,
    Alias,
    Description,
    AcquisitionRecord,
    Group,
    Item,
    UserDescriptiveMetadata,
    Meta,
    ExtendedContents,
    ColorCorrectionCollection,
    ColorCorrection,
    SOPNode,
    Slope,
    Offset,
    Power,
    SatNode,
    Saturation,
};

// A new element needs a Node value, a row here and a case in startElement() for its attributes or
// in endElement() for its text. Without a row it is Unknown, and so is everything inside it.
struct KnownElement {
    Node parent;
    const char* name;
    Node node;
};

const KnownElement kKnownElements[] = {
    {Node::Document, "NonRealTimeMeta", Node::Root},
    {Node::Root, "TargetMaterial", Node::TargetMaterial},
    {Node::Root, "Duration", Node::Duration},
    {Node::Root, "LtcChangeTable", Node::LtcChangeTable},
    {Node::LtcChangeTable, "LtcChange", Node::LtcChange},
    {Node::Root, "CreationDate", Node::CreationDate},
    {Node::Root, "LastUpdate", Node::LastUpdate},
    {Node::Root, "KeyFrame", Node::KeyFrame},
    {Node::Root, "VideoFormat", Node::VideoFormat},
    {Node::VideoFormat, "VideoRecPort", Node::VideoRecPort},
    {Node::VideoFormat, "VideoFrame", Node::VideoFrame},
    {Node::VideoFormat, "VideoLayout", Node::VideoLayout},
    {Node::Root, "AudioFormat", Node::AudioFormat},
    {Node::AudioFormat, "AudioRecPort", Node::AudioRecPort},
    {Node::Root, "Creator", Node::Creator},
    {Node::Root, "Title", Node::Title},
    {Node::Title, "Alias", Node::Alias},
    {Node::Root, "Description", Node::Description},
    {Node::Root, "AcquisitionRecord", Node::AcquisitionRecord},
    {Node::AcquisitionRecord, "Group", Node::Group},
    {Node::Group, "Item", Node::Item},
    {Node::Root, "UserDescriptiveMetadata", Node::UserDescriptiveMetadata},
    {Node::UserDescriptiveMetadata, "Meta", Node::Meta},
    {Node::Root, "ExtendedContents", Node::ExtendedContents},
    {Node::ExtendedContents, "ColorCorrectionCollection", Node::ColorCorrectionCollection},
    {Node::ColorCorrectionCollection, "ColorCorrection", Node::ColorCorrection},
    {Node::ColorCorrection, "SOPNode", Node::SOPNode},
    {Node::SOPNode, "Slope", Node::Slope},
    {Node::SOPNode, "Offset", Node::Offset},
    {Node::SOPNode, "Power", Node::Power},
    {Node::ColorCorrection, "SatNode", Node::SatNode},
    {Node::SatNode, "Saturation", Node::Saturation},
};

// Goes by local name and parent alone; the namespace is not compared. An Item inside a Group is
// known, while an Item placed directly in AcquisitionRecord is Unknown.
Node childOf(Node parent, const std::string& localName) {
    if (parent == Node::Unknown) return Node::Unknown;
    for (const KnownElement& known : kKnownElements)
        if (known.parent == parent && localName == known.name) return known.node;
    return Node::Unknown;
}

// Empty text counts as white space too, since the search then finds nothing.
bool isWhiteSpace(const std::string& text) {
    return text.find_first_not_of(" \t\n\r") == std::string::npos;
}

// Writes the low bytes of the value, most significant first: bigEndian(1023, 2) gives 03 FF.
// Higher bytes that do not fit are dropped, and the count must not exceed 8, the width of the
// value.
std::vector<unsigned char> bigEndian(uint64_t value, size_t bytes) {
    std::vector<unsigned char> out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
    return out;
}

// Eight bytes, numerator first, as MXF stores a rational: 16/9 becomes 00 00 00 10 00 00 00 09.
std::vector<unsigned char> ratioBytes(const MXFRational& ratio) {
    std::vector<unsigned char> out = bigEndian(static_cast<uint32_t>(ratio.numerator), 4);
    const std::vector<unsigned char> denominator = bigEndian(static_cast<uint32_t>(ratio.denominator), 4);
    out.insert(out.end(), denominator.begin(), denominator.end());
    return out;
}

// A known name wins; other text must be a label in its written form, which is how labels without a
// name appear in a document.
KLVKey labelOfText(const std::string& text) {
    const std::optional<KLVKey> named = findLabelByName(text);
    return named ? *named : parseLabel(text);
}

// One instance can read several documents in turn, as startDocument() discards the state of the
// one before. m_Path and m_Nodes grow and shrink together, one entry for each open element,
// whether known or not.
class NonRealTimeMetadataParser : public XMLContentHandler {
public:
    explicit NonRealTimeMetadataParser(const boost::shared_ptr<NonRealTimeMetadataHandler>& handler)
        : m_Handler(handler) {
        // Gives m_CaptureRate and m_CDL, which have no initializers of their own, their starting
        // values even before the first startDocument().
        reset();
    }

    void startDocument() override { reset(); }
    // The next reset() replaces the record's master metadata with a new object and does not clear
    // the old one, so a handler that kept the pointer still has this document's values.
    void endDocument() override { m_Handler->nonRealTimeMetadata(m_Record); }
    void startPrefixMapping(const std::string&, const std::string&) override {}
    void endPrefixMapping(const std::string&) override {}
    void startElement(const std::string& uri, const std::string& localName, const std::string& qName,
                      const XMLAttributes& attributes) override;
    void endElement(const std::string& uri, const std::string& localName, const std::string& qName) override;
    void characters(const std::string& text) override {
        // A parser may deliver one text in several pieces, so pieces are appended. Pieces of pure
        // white space, such as the indentation between elements, stay out of m_Text.
        if (isWhiteSpace(text)) ignorableWhitespace(text);
        else m_Text += text;
    }
    void ignorableWhitespace(const std::string&) override {}
    void processingInstruction(const std::string&, const std::string&) override {}
    void skippedEntity(const std::string&) override {}

private:
    // Everything a document reads starts afresh, so a document cut short by a failure leaves
    // nothing behind for the next one.
    void reset() {
        m_Record = NonRealTimeMetadata();
        m_Path.clear();
        m_Nodes.clear();
        m_Text.clear();
        m_GroupName.clear();
        m_VideoCodec.clear();
        m_TimecodeBase = 0;
        m_HalfStep = false;
        // readGroup() takes a zero denominator to mean that no capture rate has been read.
        m_CaptureRate = kUnsetRatio;
        m_CDL = makeZeroASCCDL();
    }
    TrelkitDefaultMetadata& master() { return *m_Record.masterMetadata; }
    std::shared_ptr<TrelkitDefaultMetadata> sharedMaster() {
        // Not a copy: what the codec and layout functions write through this pointer lands in
        // m_Record.
        return shareAsStd<TrelkitDefaultMetadata>(m_Record.masterMetadata);
    }
    // The record has room for one time zone, so it is kept only while each date agrees with the
    // lastUpdate attribute of the root element. The first date with another designator clears it,
    // and it then stays empty for the rest of the document.
    MXFTimestamp readDate(const std::string& text) {
        const MXFTimestamp date = parseDateTime(text);
        if (zoneDesignator(text) != m_Record.timeZone) m_Record.timeZone.clear();
        return date;
    }
    // Creates the set on first use and returns the same one afterwards, so camera items and the
    // color decision list end up together whichever comes first.
    CameraUnitMetadata& cameraSet() {
        if (!m_Record.cameraUnitMetadata) m_Record.cameraUnitMetadata = CameraUnitMetadata::create();
        return *m_Record.cameraUnitMetadata;
    }

    void readTimecode(const XMLAttributes& attributes);
    void readVideoFrame(const XMLAttributes& attributes);
    void readVideoLayout(const XMLAttributes& attributes);
    void readAudioRecPort(const XMLAttributes& attributes);
    void readGroup();
    void readItem(const std::string& name, const std::string& value);
    void readCameraItem(const std::string& name, const std::string& value);
    void readRawCameraItem(const std::string& name, const std::string& value);

    boost::shared_ptr<NonRealTimeMetadataHandler> m_Handler;
    NonRealTimeMetadata m_Record;
    std::vector<std::string> m_Path;  // local names of the open elements
    std::vector<Node> m_Nodes;        // what each of them is
    std::string m_Text;
    // Name of the latest Group, which decides how readItem() treats the items inside it.
    std::string m_GroupName;
    std::string m_VideoCodec;  // of the most recent VideoFrame
    uint16_t m_TimecodeBase = 0;
    bool m_HalfStep = false;
    // Read from VideoFrame and kept until a camera group can take it.
    MXFRational m_CaptureRate;
    // Filled by Slope, Offset, Power and Saturation, then stored when their collection ends.
    std::vector<Binary16> m_CDL;
};

void NonRealTimeMetadataParser::startElement(const std::string&, const std::string& localName, const std::string&,
                                             const XMLAttributes& attributes) {
    // With nothing open yet, the element is looked up as a child of Document, where only
    // NonRealTimeMeta is known. Any other root makes the whole document Unknown, and the handler
    // then receives a record with its default values.
    const Node node = childOf(m_Nodes.empty() ? Node::Document : m_Nodes.back(), localName);
    m_Path.push_back(localName);
    m_Nodes.push_back(node);
    // Attributes tested with empty() before use, such as status, halfStep and captureFps, are
    // optional; the others are used as they come.
    auto value = [&](const char* qName) { return findAttribute(attributes, qName).value; };

    switch (node) {
    case Node::Root: {
        const std::string text = value("lastUpdate");
        m_Record.lastUpdate = parseDateTime(text);
        // This designator is the one readDate() compares later dates with, so it must be set
        // before the child elements arrive.
        m_Record.timeZone = zoneDesignator(text);
        break;
    }
    case Node::TargetMaterial: {
        master().materialPackageUID = parseBasicUMID(value("umidRef"));
        const std::string status = value("status");
        if (!status.empty()) m_Record.targetMaterialStatus = parseTargetMaterialStatus(status, false);
        break;
    }
    case Node::Duration: master().duration = static_cast<int64_t>(parseUInt64(value("value"))); break;
    case Node::LtcChangeTable: {
        m_TimecodeBase = parseUInt16(value("tcFps"));
        const std::string halfStep = value("halfStep");
        m_HalfStep = !halfStep.empty() && parseBoolean(halfStep);
        break;
    }
    case Node::LtcChange: readTimecode(attributes); break;
    case Node::CreationDate: {
        const MXFTimestamp date = readDate(value("value"));
        master().creationDate = date;
        // Serves as the modification date of a document without a LastUpdate element. Because it
        // overwrites, LastUpdate counts only when it follows CreationDate.
        master().lastModifiedDate = date;
        break;
    }
    case Node::LastUpdate: master().lastModifiedDate = readDate(value("value")); break;
    case Node::KeyFrame: m_Record.keyFrame = parseUInt64(value("frameCount")); break;
    case Node::VideoRecPort: m_Record.videoRecPort = parseVideoPort(value("port")); break;
    case Node::VideoFrame: readVideoFrame(attributes); break;
    case Node::VideoLayout: readVideoLayout(attributes); break;
    case Node::AudioFormat: master().channelCount = parseUInt16(value("numOfChannel")); break;
    case Node::AudioRecPort: readAudioRecPort(attributes); break;
    case Node::Creator: m_Record.creatorName = value("name"); break;
    case Node::Title: m_Record.titleUsAscii = value("usAscii"); break;
    case Node::Alias: {
        const std::string lang = value("xml:lang");
        if (!lang.empty()) m_Record.titleAliasLang = lang;
        break;
    }
    case Node::Group:
        // The name must be stored first, since readGroup() chooses the set by it.
        m_GroupName = value("name");
        readGroup();
        break;
    case Node::Item: readItem(value("name"), value("value")); break;
    case Node::Meta: m_Record.userDescriptiveMetadata.emplace_back(value("name"), value("content")); break;
    // Each collection starts from zeros, so a second one does not inherit values from the first,
    // and a part it leaves out keeps its zero setting.
    case Node::ColorCorrectionCollection: m_CDL = makeZeroASCCDL(); break;
    default: break;
    }
    // Only the text after the last child tag counts: in a Description holding abc, a child element
    // and def, the child's tags clear abc and the description becomes def.
    m_Text.clear();
}

void NonRealTimeMetadataParser::readTimecode(const XMLAttributes& attributes) {
    // Only the change at frame 0 gives the start timecode; later entries of the table are passed
    // over.
    if (parseUInt64(findAttribute(attributes, "frameCount").value) != 0) return;
    // Read as an 8-bit base, 281 would pass for 25.
    util::assertion_check(m_TimecodeBase <= 0xFF, "valid rounded timecode base");
    bool dropFrame = false;
    const uint32_t start = parseLtcValue(static_cast<uint8_t>(m_TimecodeBase), m_HalfStep,
                                         findAttribute(attributes, "value").value, dropFrame);
    master().startTimecode = start;
    master().dropFrame = dropFrame;
}

void NonRealTimeMetadataParser::readVideoFrame(const XMLAttributes& attributes) {
    // An AVC-Intra name gives its bit rate through the edit rate and scan, so these come first.
    const std::string formatFps = findAttribute(attributes, "formatFps").value;
    master().editRate = parseFormatFps(formatFps);
    master().progressive = parseFpsScan(formatFps);
    // Kept because readVideoLayout() has to parse an AVC name a second time.
    m_VideoCodec = findAttribute(attributes, "videoCodec").value;
    parseVideoCodec(m_VideoCodec, sharedMaster(), m_Record.constantBytes);
    const std::string captureFps = findAttribute(attributes, "captureFps").value;
    if (!captureFps.empty()) m_CaptureRate = parseCaptureFps(captureFps);
}

void NonRealTimeMetadataParser::readVideoLayout(const XMLAttributes& attributes) {
    const std::string aspectRatio = findAttribute(attributes, "aspectRatio").value;
    if (!aspectRatio.empty()) master().aspectRatio = parseRatio(aspectRatio, ':');
    const uint32_t width = parseUInt32(findAttribute(attributes, "pixel").value);
    uint32_t lines = parseUInt32(findAttribute(attributes, "numOfVerticalLine").value);
    // D-10 frames are written with their VBI lines; the display holds the active ones.
    if (master().essenceFormat == 0) lines = lines == 608 ? 576 : 486;
    // An interlaced picture is stored with the lines of one field, so 1080 becomes 540, the height
    // the interlaced rows of the AVC-Intra rate table expect. This needs the scan from VideoFrame,
    // which must therefore come earlier in the document.
    master().displaySize = {width, master().progressive ? lines : lines / 2};
    // ... and through the display size, known only now.
    if (master().essenceFormat == 5) parseAVCVideoCodec(m_VideoCodec, sharedMaster(), m_Record.constantBytes);
    // Comes last, when the display size, aspect ratio and AVC parameters are already in the master
    // metadata.
    deriveVideoLayoutParameters(sharedMaster());
}

// Adds one entry per port to the port, channel status and sampling rate lists, so the same index
// means the same port in all three. The channel count is taken from AudioFormat and not from the
// number of ports.
void NonRealTimeMetadataParser::readAudioRecPort(const XMLAttributes& attributes) {
    m_Record.audioRecPorts.push_back(parseAudioPort(findAttribute(attributes, "port").value));
    const std::string codec = findAttribute(attributes, "audioCodec").value;
    AES3ChannelStatusData status;
    // In the first AES3 status byte, bit 0 marks professional use and bit 1 audio that is not
    // linear PCM, so a codec name starting with Non gets 3 and the others get 1. A name shorter
    // than three letters simply compares unequal.
    status.bytes[0] = codec.compare(0, 3, "Non") == 0 ? 3 : 1;
    master().fixedChannelStatusData.push_back(status);
    const uint32_t bits = parseAudioCodec(codec);
    // The record holds one sample size for all ports. The first port sets it, with 0 meaning not
    // set yet, and a later port must match: 24 bits followed by 16 fails the check.
    if (master().quantizationBits != 0) util::assertion_check(master().quantizationBits == bits, "consistent audioCodec");
    else master().quantizationBits = bits;
    const std::string rate = findAttribute(attributes, "samplingRate").value;
    // A port without a rate still adds a placeholder, which keeps the list in step with the ports.
    // A rate of 48000 is stored as 48000/1.
    master().audioSamplingRates.push_back(rate.empty() ? kNoAudioSamplingRate
                                                       : MXFRational{static_cast<int32_t>(parseUInt32(rate)), 1});
}

// Makes the set that the following items fill. Repeated camera or lens groups share one set, while
// each raw camera or Cooke group adds a new one. Other group names make no set, and readItem()
// ignores their items.
void NonRealTimeMetadataParser::readGroup() {
    if (m_GroupName == kCameraGroup) {
        CameraUnitMetadata& camera = cameraSet();
        // The rate is present only if VideoFrame came before this group.
        if (m_CaptureRate.denominator != 0) camera.setCaptureFrameRate(m_CaptureRate);
    } else if (m_GroupName == kLensGroup) {
        if (!m_Record.lensUnitMetadata) m_Record.lensUnitMetadata = LensUnitMetadata::create();
    } else if (m_GroupName == kRawCameraGroup || m_GroupName == kCookeLensGroup) {
        auto set = UserDefinedAcquisitionMetadata::create();
        set->setUDAMSetIdentifier(m_GroupName == kRawCameraGroup ? kRawCameraIdentifier : kCookeLensIdentifier);
        m_Record.userDefinedAcquisitionMetadata.push_back(set);
    }
}

// Uses the sets without checking that they exist. That holds because an Item is known only inside
// a Group, whose start has already run readGroup() under the same name.
void NonRealTimeMetadataParser::readItem(const std::string& name, const std::string& value) {
    if (m_GroupName == kCameraGroup) {
        readCameraItem(name, value);
    } else if (m_GroupName == kLensGroup) {
        if (name == "LensAttributes") m_Record.lensUnitMetadata->setLensAttributes(value);
    } else if (m_GroupName == kRawCameraGroup) {
        readRawCameraItem(name, value);
    } else if (m_GroupName == kCookeLensGroup) {
        if (name == "LensAttributes")
            m_Record.userDefinedAcquisitionMetadata.back()->setDarkProperty(
                acquisitionItemKey(tag::CookeLensAttributes), std::vector<unsigned char>(value.begin(), value.end()));
    }
}

void NonRealTimeMetadataParser::readCameraItem(const std::string& name, const std::string& value) {
    CameraUnitMetadata& camera = *m_Record.cameraUnitMetadata;
    if (name == "ExposureIndexOfPhotoMeter") camera.setExposureIndexOfPhotoMeter(parseUInt16(value));
    else if (name == "NeutralDensityFilterWheelSetting") camera.setNeutralDensityFilterWheelSetting(parseUInt16(value));
    else if (name == "ISOSensitivity") camera.setISOSensitivity(parseUInt16(value));
    else if (name == "WhiteBalance") camera.setWhiteBalance(parseUInt16(value));
    else if (name == "ShutterSpeedAngle") camera.setShutterSpeedAngle(parseUInt32(value));
    else if (name == "ImageSensorReadoutMode") {
        // Names are tried before numbers: ProgressiveFrame gives 2, while 7 matches no name and is
        // parsed as the number 7.
        for (const ReadoutModeName& row : kReadoutModeNames) {
            if (value == row.name) {
                camera.setImageSensorReadoutMode(row.code);
                return;
            }
        }
        camera.setImageSensorReadoutMode(parseUInt8(value));
    } else if (name == "CaptureGammaEquation") camera.setCaptureGammaEquation(labelOfText(value));
    else if (name == "GammaForCDL") camera.setGammaForCDL(parseGammaForCDL(value));
    else if (name == "CameraAttributes") camera.setCameraAttributes(value);
}

// Turns the text of an item into the raw bytes of a dark property, big-endian for numbers, which
// is the form NonRealTimeElementWriter decodes when it writes the item. A new item needs its tag
// in document_tables.h and a branch here that sets both itemTag and bytes.
void NonRealTimeMetadataParser::readRawCameraItem(const std::string& name, const std::string& value) {
    std::vector<unsigned char> bytes;
    uint16_t itemTag;
    if (name == "EffectiveMarkerCoverage") {
        itemTag = tag::EffectiveMarkerCoverage;
        // Coverage is written with a slash and the aspect ratio below with a colon, so the two
        // separators cannot be swapped.
        bytes = ratioBytes(parseRatio(value, '/'));
    } else if (name == "EffectiveMarkerAspectRatio") {
        itemTag = tag::EffectiveMarkerAspectRatio;
        bytes = ratioBytes(parseRatio(value, ':'));
    } else if (name == "CameraProcessDiscriminationCode") {
        itemTag = tag::CameraProcessDiscriminationCode;
        bytes = bigEndian(parseUInt16Hex(value), 2);
    } else if (name == "RotaryShutterMode") {
        itemTag = tag::RotaryShutterMode;
        bytes = {static_cast<unsigned char>(parseRotaryShutterMode(value) ? 1 : 0)};
    } else if (name == "RawBlackCodeValue" || name == "RawGrayCodeValue" || name == "RawWhiteCodeValue") {
        itemTag = name == "RawBlackCodeValue" ? tag::RawBlackCodeValue
                  : name == "RawGrayCodeValue" ? tag::RawGrayCodeValue
                                               : tag::RawWhiteCodeValue;
        bytes = bigEndian(parseUInt16(value), 2);
    } else if (name == "MonitoringBaseCurve" || name == "MonitoringCharacteristics") {
        itemTag = name == "MonitoringBaseCurve" ? tag::MonitoringBaseCurve : tag::MonitoringCharacteristics;
        const KLVKey label = labelOfText(value);
        bytes.assign(label.bytes, label.bytes + 16);
    } else if (name == "MonitoringDescriptions") {
        itemTag = tag::MonitoringDescriptions;
        bytes.assign(value.begin(), value.end());
    } else {
        // Unknown names leave here, so itemTag always has a value when the property is stored.
        return;
    }
    // The last set in the list is the one the current Group added.
    m_Record.userDefinedAcquisitionMetadata.back()->setDarkProperty(acquisitionItemKey(itemTag), bytes);
}

void NonRealTimeMetadataParser::endElement(const std::string&, const std::string& localName, const std::string&) {
    // Also covers m_Nodes.back() below, as both stacks have the same length. An end tag with no
    // open element, or with the wrong name, fails here before anything is stored.
    util::assertion_check(!m_Path.empty() && m_Path.back() == localName, "valid endElement");
    switch (m_Nodes.back()) {
    case Node::Alias: m_Record.titleAlias = m_Text; break;
    case Node::Description: m_Record.description = m_Text; break;
    case Node::Slope: parseSlope(m_Text, m_CDL); break;
    case Node::Offset: parseOffset(m_Text, m_CDL); break;
    case Node::Power: parsePower(m_Text, m_CDL); break;
    case Node::Saturation: parseSaturation(m_Text, m_CDL); break;
    // A collection before any camera group makes the camera set, as that group would.
    case Node::ColorCorrectionCollection: cameraSet().setASCCDL(m_CDL); break;
    default: break;
    }
    // Keeps the text of a finished element from running into its parent's.
    m_Text.clear();
    m_Path.pop_back();
    m_Nodes.pop_back();
}

}  // namespace

// The returned parser shares ownership of the handler, so the handler lives at least as long as
// the parser.
boost::shared_ptr<XMLContentHandler> createNonRealTimeMetadataParser(
    const boost::shared_ptr<NonRealTimeMetadataHandler>& handler) {
    return boost::make_shared<NonRealTimeMetadataParser>(handler);
}
