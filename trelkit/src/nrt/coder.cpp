/*
 * Writes non-real-time metadata as an XML document, sent as events to the given XMLContentHandler.
 * nonRealTimeMetadata opens the document and the root element, calls the section writers in a
 * fixed order and closes everything in reverse. Most elements pass through m_Writer, while
 * document events, the lib prefix and the title alias go straight to m_Handler; both work on the
 * same handler, so the order of calls is the order of the output. Missing optional data leads to a
 * left-out element or attribute, mostly because makeAttributes drops empty values.
 */
#include "trelkit/nrt/coder.h"

#include <boost/make_shared.hpp>

#include <initializer_list>
#include <utility>

#include "document_tables.h"
#include "trelkit/klv/util.h"
#include "trelkit/klv/value_coding.h"
#include "trelkit/nrt/binary16.h"
#include "trelkit/nrt/element_writer.h"
#include "trelkit/nrt/rates.h"
#include "trelkit/nrt/value_syntax.h"
#include "trelkit/nrt/video_codec.h"

using namespace nrt_document;

namespace {

typedef std::pair<std::string, std::string> Pair;

// Cuts zero-padded text: "ABC" followed by two zero characters becomes "ABC". Without a zero
// character find returns npos and the whole text is kept.
std::string upToZero(const std::string& text) { return text.substr(0, text.find('\0')); }

// Only pairs with a name and a value become attributes.
XMLAttributes makeAttributes(std::initializer_list<Pair> pairs) {
    XMLAttributes attributes;
    for (const Pair& pair : pairs)
        if (!pair.first.empty() && !pair.second.empty()) attributes.insert("", pair.first, pair.first, pair.second);
    return attributes;
}

// A code without a row in the table is written as its number, so it is not lost.
std::string formatReadoutMode(uint8_t code) {
    for (const ReadoutModeName& row : kReadoutModeNames)
        if (row.code == code) return row.name;
    return formatUnsigned(code);
}

// m_Writer is built on the object m_Handler points to, so the handler must not be null, and the
// shared pointer keeps it alive as long as the coder.
class NonRealTimeMetadataCoder : public NonRealTimeMetadataHandler {
public:
    explicit NonRealTimeMetadataCoder(const boost::shared_ptr<XMLContentHandler>& handler)
        : m_Handler(handler), m_Writer(*handler) {}

    void nonRealTimeMetadata(const NonRealTimeMetadata& metadata) override;

private:
    void popPrefixMapping(const std::string& prefix);
    // Closes the element at once, for elements that carry nothing but attributes.
    void element(const std::string& name, const XMLAttributes& attributes) {
        m_Writer.openElement(name, attributes);
        m_Writer.closeElement(name);
    }
    // Both steps take the same zone, so that the clock time and the zone written with it belong
    // together.
    std::string dateTime(const MXFTimestamp& timestamp, const std::string& zone) {
        return formatDateTime(zoneClockTime(timestamp, zone), zone);
    }
    void writeTextItem(const boost::shared_ptr<MetadataRoot>& set, uint16_t tag, const std::string& name);

    void writeTimecode(TrelkitDefaultMetadata& master);
    void writeVideoFormat(const NonRealTimeMetadata& metadata);
    void writeAudioFormat(const NonRealTimeMetadata& metadata);
    void writeTitle(const NonRealTimeMetadata& metadata);
    void writeAcquisitionRecord(const NonRealTimeMetadata& metadata);
    void writeCameraGroup(const CameraUnitMetadata& camera);
    void writeRawCameraGroup(const boost::shared_ptr<UserDefinedAcquisitionMetadata>& set);
    void writeColorCorrection(const std::vector<Binary16>& cdl);

    boost::shared_ptr<XMLContentHandler> m_Handler;
    NonRealTimeElementWriter m_Writer;
};

// Ends a mapping begun with m_Writer.pushPrefixMapping. It removes the top stack entry without
// comparing the prefix, so mappings must be ended in the reverse order of their start.
void NonRealTimeMetadataCoder::popPrefixMapping(const std::string& prefix) {
    auto& stack = m_Writer.namespaceStack();
    util::assertion_check(!stack.empty(), "valid endElementPrefixMapping");
    stack.pop_back();
    m_Handler->endPrefixMapping(prefix);
}

// A property the set lacks writes nothing, but one that is present is written even if its text is
// empty after the cut at the first zero character.
void NonRealTimeMetadataCoder::writeTextItem(const boost::shared_ptr<MetadataRoot>& set, uint16_t tag,
                                             const std::string& name) {
    const KLVKey key = acquisitionItemKey(tag);
    if (!set->hasDarkProperty(key)) return;
    std::string text;
    mxfutil::internalize(set->getDarkProperty(key), text);
    m_Writer.writeItem(name, upToZero(text));
}

// masterMetadata is dereferenced straight away and must be set. The optional parts are tested one
// by one below.
void NonRealTimeMetadataCoder::nonRealTimeMetadata(const NonRealTimeMetadata& metadata) {
    TrelkitDefaultMetadata& master = *metadata.masterMetadata;
    const std::string& zone = metadata.timeZone;
    m_Handler->startDocument();
    // Prefix mappings have to be announced before the start of the element they apply to, here the
    // root.
    m_Writer.pushPrefixMapping("", kNonRealTimeMetaNamespace);
    // Started directly on the handler and so not through the writer's namespace stack. It must be
    // ended directly too, not with popPrefixMapping.
    m_Handler->startPrefixMapping("lib", kNonRealTimeLibNamespace);
    m_Writer.openElement("NonRealTimeMeta", makeAttributes({{"lastUpdate", dateTime(metadata.lastUpdate, zone)}}));

    // Without a target material status the empty string makes makeAttributes leave the attribute
    // out.
    element("TargetMaterial",
            makeAttributes({{"umidRef", formatUMID(master.getMaterialPackageUID())},
                            {"status", metadata.targetMaterialStatus
                                           ? formatTargetMaterialStatus(*metadata.targetMaterialStatus, false)
                                           : std::string()}}));
    element("Duration", makeAttributes({{"value", formatInt64(master.getDuration())}}));
    writeTimecode(master);

    const MXFTimestamp creation = master.getCreationDate();
    const MXFTimestamp modified = master.getLastModifiedDate();
    element("CreationDate", makeAttributes({{"value", dateTime(creation, zone)}}));
    // Written only if the material was modified at a time other than its creation; equal
    // timestamps leave just CreationDate.
    if (!(modified == creation)) element("LastUpdate", makeAttributes({{"value", dateTime(modified, zone)}}));
    if (metadata.keyFrame) element("KeyFrame", makeAttributes({{"frameCount", formatUnsigned(*metadata.keyFrame)}}));

    writeVideoFormat(metadata);
    writeAudioFormat(metadata);
    if (!metadata.creatorName.empty()) element("Creator", makeAttributes({{"name", metadata.creatorName}}));
    writeTitle(metadata);
    if (!metadata.description.empty()) m_Writer.writeTextElement("Description", metadata.description);
    writeAcquisitionRecord(metadata);

    if (!metadata.userDescriptiveMetadata.empty()) {
        m_Writer.openElement("UserDescriptiveMetadata", XMLAttributes());
        for (const Pair& entry : metadata.userDescriptiveMetadata) {
            // Filled directly and not with makeAttributes, so that an entry with an empty name or
            // content still keeps both attributes.
            XMLAttributes attributes;
            attributes.insert("", "name", "name", entry.first);
            attributes.insert("", "content", "content", entry.second);
            element("Meta", attributes);
        }
        m_Writer.closeElement("UserDescriptiveMetadata");
    }
    // The colour decision list belongs to the camera metadata but is written here, under the root,
    // and not in the camera's group.
    if (metadata.cameraUnitMetadata && metadata.cameraUnitMetadata->hasASCCDL())
        writeColorCorrection(metadata.cameraUnitMetadata->getASCCDL());

    m_Writer.closeElement("NonRealTimeMeta");
    // The mappings end after the root element has closed, in the reverse order of their start.
    m_Handler->endPrefixMapping("lib");
    popPrefixMapping("");
    m_Handler->endDocument();
}

// Describes the timecode by its first and last frame. With start 1000 and duration 250, the
// entries are frame 0 with the value for 1000 and frame 249 with the value for 1249. A duration of
// 1 gives only the end entry, at frame 0; zero or less gives only the start entry.
void NonRealTimeMetadataCoder::writeTimecode(TrelkitDefaultMetadata& master) {
    const MXFRational editRate = master.getEditRate();
    const int64_t duration = master.getDuration();
    const uint32_t start = static_cast<uint32_t>(master.getStartTimecode());
    const bool dropFrame = master.isDropFrame();
    // halfStep is either "true" or absent, since makeAttributes drops the empty string when
    // lookupEditRate yields nothing.
    m_Writer.openElement("LtcChangeTable", makeAttributes({{"tcFps", formatTcFps(editRate)},
                                                           {"halfStep", lookupEditRate(editRate) ? "true" : ""}}));
    if (duration != 1)
        element("LtcChange", makeAttributes({{"frameCount", "0"},
                                             {"value", formatLtcValue(editRate, dropFrame, start)},
                                             {"status", "increment"}}));
    if (duration > 0)
        element("LtcChange",
                makeAttributes({{"frameCount", formatInt64(duration - 1)},
                                {"value", formatLtcValue(editRate, dropFrame,
                                                         start + static_cast<uint32_t>(duration) - 1u)},
                                {"status", "end"}}));
    m_Writer.closeElement("LtcChangeTable");
}

void NonRealTimeMetadataCoder::writeVideoFormat(const NonRealTimeMetadata& metadata) {
    TrelkitDefaultMetadata& master = *metadata.masterMetadata;
    m_Writer.openElement("VideoFormat", XMLAttributes());
    if (metadata.videoRecPort) element("VideoRecPort", makeAttributes({{"port", formatVideoPort(*metadata.videoRecPort)}}));

    const bool progressive = master.isProgressive();
    const MXFRational editRate = master.getEditRate();
    const auto& camera = metadata.cameraUnitMetadata;
    // Without a capture rate from the camera, the material counts as captured at its edit rate, so
    // captureFps and formatFps come out equal.
    const MXFRational captureRate = camera && camera->hasCaptureFrameRate() ? camera->getCaptureFrameRate() : editRate;
    element("VideoFrame",
            makeAttributes({{"videoCodec", formatVideoCodec(shareAsStd<TrelkitMasterMetadata>(metadata.masterMetadata),
                                                            metadata.constantBytes)},
                            {"captureFps", formatFrameRate(captureRate, progressive)},
                            {"formatFps", formatFrameRate(editRate, progressive)}}));

    const std::pair<uint32_t, uint32_t> size = master.getDisplaySize();
    // The display height of interlaced material counts the lines of one field. A height of 540
    // gives 1080 lines; for essence format 0, a height of 288 gives 2 * 304 = 608 and other
    // heights 2 * 256 = 512.
    const uint64_t fields = progressive ? 1 : 2;
    // D-10 is written with the lines of its stored frame (VBI included).
    const uint64_t lines = master.getEssenceFormat() == 0 ? fields * (size.second == 288 ? 304 : 256)
                                                          : fields * size.second;
    // A zero denominator means there is no usable ratio, and the attribute is left out.
    const MXFRational aspect = master.getAspectRatio();
    element("VideoLayout",
            makeAttributes({{"pixel", formatUnsigned(size.first)},
                            {"numOfVerticalLine", formatUnsigned(lines)},
                            {"aspectRatio", aspect.denominator != 0 ? formatRational(aspect, ':') : std::string()}}));
    m_Writer.closeElement("VideoFormat");
}

// Writes one AudioRecPort per channel of the master metadata, whatever the length of
// audioRecPorts. With no channels the element stays empty, with numOfChannel 0.
void NonRealTimeMetadataCoder::writeAudioFormat(const NonRealTimeMetadata& metadata) {
    TrelkitDefaultMetadata& master = *metadata.masterMetadata;
    const uint32_t channels = master.getChannelCount();
    m_Writer.openElement("AudioFormat", makeAttributes({{"numOfChannel", formatUnsigned(channels)}}));
    for (uint32_t i = 0; i < channels; ++i) {
        // Channels beyond the end of the port list get port 4; surplus list entries are ignored.
        const int32_t port = i < metadata.audioRecPorts.size() ? metadata.audioRecPorts[i] : 4;
        element("AudioRecPort",
                makeAttributes({{"port", formatAudioPort(port)},
                                {"audioCodec", formatAudioCodec(master.getQuantizationBits(),
                                                                master.getFixedChannelStatusData(i))},
                                {"trackDst", "CH" + formatUnsigned(uint64_t(i) + 1)},
                                {"samplingRate", formatAudioSamplingRate(master.getAudioSamplingRate(i))}}));
    }
    m_Writer.closeElement("AudioFormat");
}

// Either title is enough to write the element. A language without an alias has no effect.
void NonRealTimeMetadataCoder::writeTitle(const NonRealTimeMetadata& metadata) {
    if (metadata.titleUsAscii.empty() && metadata.titleAlias.empty()) return;
    XMLAttributes title;
    // Inserted directly, so that usAscii is present even when only the alias is known;
    // makeAttributes would drop the empty value.
    title.insert("", "usAscii", "usAscii", metadata.titleUsAscii);
    m_Writer.openElement("Title", title);
    if (!metadata.titleAlias.empty()) {
        XMLAttributes alias;
        if (!metadata.titleAliasLang.empty()) alias.insert(kXMLNamespace, "lang", "xml:lang", metadata.titleAliasLang);
        // The alias lies in the lib namespace, so it is sent to the handler with its qualified
        // name. This relies on the lib mapping that nonRealTimeMetadata keeps open around the
        // root's content.
        m_Handler->startElement(kNonRealTimeLibNamespace, "Alias", "lib:Alias", alias);
        m_Handler->characters(metadata.titleAlias);
        m_Handler->endElement(kNonRealTimeLibNamespace, "Alias", "lib:Alias");
    }
    m_Writer.closeElement("Title");
}

// One of the three sources is enough to open the record, even if it then adds little: a lens unit
// without attributes still gets its empty group.
void NonRealTimeMetadataCoder::writeAcquisitionRecord(const NonRealTimeMetadata& metadata) {
    if (!metadata.cameraUnitMetadata && !metadata.lensUnitMetadata && metadata.userDefinedAcquisitionMetadata.empty())
        return;
    m_Writer.openElement("AcquisitionRecord", XMLAttributes());
    if (metadata.cameraUnitMetadata) writeCameraGroup(*metadata.cameraUnitMetadata);
    if (metadata.lensUnitMetadata) {
        m_Writer.openElement("Group", makeAttributes({{"name", kLensGroup}}));
        if (metadata.lensUnitMetadata->hasLensAttributes())
            m_Writer.writeItem("LensAttributes", upToZero(metadata.lensUnitMetadata->getLensAttributes()));
        m_Writer.closeElement("Group");
    }
    // Groups follow the order of the sets. A set whose identifier matches neither pattern is
    // skipped, so a record may end up empty if it holds nothing else.
    for (const auto& set : metadata.userDefinedAcquisitionMetadata) {
        if (matchesIdentifierPattern(set->getUDAMSetIdentifier(), kRawCameraIdentifier)) {
            writeRawCameraGroup(set);
        } else if (matchesIdentifierPattern(set->getUDAMSetIdentifier(), kCookeLensIdentifier)) {
            m_Writer.openElement("Group", makeAttributes({{"name", kCookeLensGroup}}));
            writeTextItem(set, tag::CookeLensAttributes, "LensAttributes");
            m_Writer.closeElement("Group");
        }
    }
    m_Writer.closeElement("AcquisitionRecord");
}

// Each item depends on its own has... test, so a camera unit with nothing set yields an empty
// group. Text attributes are cut at the first zero character, numbers and labels go through their
// formatters.
void NonRealTimeMetadataCoder::writeCameraGroup(const CameraUnitMetadata& camera) {
    m_Writer.openElement("Group", makeAttributes({{"name", kCameraGroup}}));
    if (camera.hasExposureIndexOfPhotoMeter())
        m_Writer.writeItem("ExposureIndexOfPhotoMeter", formatUnsigned(camera.getExposureIndexOfPhotoMeter()));
    if (camera.hasNeutralDensityFilterWheelSetting())
        m_Writer.writeItem("NeutralDensityFilterWheelSetting",
                           formatUnsigned(camera.getNeutralDensityFilterWheelSetting()));
    if (camera.hasImageSensorReadoutMode())
        m_Writer.writeItem("ImageSensorReadoutMode", formatReadoutMode(camera.getImageSensorReadoutMode()));
    if (camera.hasShutterSpeedAngle()) m_Writer.writeItem("ShutterSpeedAngle", formatUnsigned(camera.getShutterSpeedAngle()));
    if (camera.hasISOSensitivity()) m_Writer.writeItem("ISOSensitivity", formatUnsigned(camera.getISOSensitivity()));
    if (camera.hasWhiteBalance()) m_Writer.writeItem("WhiteBalance", formatUnsigned(camera.getWhiteBalance()));
    if (camera.hasCaptureGammaEquation())
        m_Writer.writeItem("CaptureGammaEquation", formatLabel(camera.getCaptureGammaEquation()));
    if (camera.hasGammaForCDL()) m_Writer.writeItem("GammaForCDL", formatGammaForCDL(camera.getGammaForCDL()));
    if (camera.hasCameraAttributes()) m_Writer.writeItem("CameraAttributes", upToZero(camera.getCameraAttributes()));
    m_Writer.closeElement("Group");
}

// The items are dark properties found by tag, and the formatter passed along with each decides its
// text. The order of the calls is the order in the output.
void NonRealTimeMetadataCoder::writeRawCameraGroup(const boost::shared_ptr<UserDefinedAcquisitionMetadata>& set) {
    m_Writer.openElement("Group", makeAttributes({{"name", kRawCameraGroup}}));
    // The trailing '/' is the separator for formatRational; the aspect ratio in writeVideoFormat
    // uses ':' with the same function.
    m_Writer.writeDarkRationalItem(set, tag::EffectiveMarkerCoverage, "EffectiveMarkerCoverage", formatRational, '/');
    m_Writer.writeDarkRationalItem(set, tag::EffectiveMarkerAspectRatio, "EffectiveMarkerAspectRatio",
                                   formatAspectRatio);
    m_Writer.writeDarkUInt16Item(set, tag::CameraProcessDiscriminationCode, "CameraProcessDiscriminationCode",
                                 formatHex16);
    m_Writer.writeDarkBooleanItem(set, tag::RotaryShutterMode, "RotaryShutterMode", formatOnOff);
    m_Writer.writeDarkUnsignedItem(set, tag::RawBlackCodeValue, "RawBlackCodeValue", formatUnsigned);
    m_Writer.writeDarkUnsignedItem(set, tag::RawGrayCodeValue, "RawGrayCodeValue", formatUnsigned);
    m_Writer.writeDarkUnsignedItem(set, tag::RawWhiteCodeValue, "RawWhiteCodeValue", formatUnsigned);
    m_Writer.writeDarkLabelItem(set, tag::MonitoringBaseCurve, "MonitoringBaseCurve", formatLabel);
    m_Writer.writeDarkLabelItem(set, tag::MonitoringCharacteristics, "MonitoringCharacteristics", formatLabel);
    // Goes through writeTextItem because this text has to be cut at its first zero character.
    writeTextItem(set, tag::MonitoringDescriptions, "MonitoringDescriptions");
    m_Writer.closeElement("Group");
}

// The vector may hold fewer than ten values, as the format functions fill in defaults. Infinities
// and NaNs among the values used fail the assertion in formatBinary16.
void NonRealTimeMetadataCoder::writeColorCorrection(const std::vector<Binary16>& cdl) {
    m_Writer.openElement("ExtendedContents", XMLAttributes());
    // Pushed after ExtendedContents is opened and popped before it is closed, so the cdl mapping
    // covers just the colour correction elements.
    m_Writer.pushPrefixMapping("cdl", kColorDecisionListNamespace);
    m_Writer.openElement("ColorCorrectionCollection", XMLAttributes());
    // The single space keeps the id attribute in place; an empty string would make makeAttributes
    // drop it.
    m_Writer.openElement("ColorCorrection", makeAttributes({{"id", " "}}));
    m_Writer.openElement("SOPNode", XMLAttributes());
    m_Writer.writeTextElement("Slope", formatSlope(cdl));
    m_Writer.writeTextElement("Offset", formatOffset(cdl));
    m_Writer.writeTextElement("Power", formatPower(cdl));
    m_Writer.closeElement("SOPNode");
    m_Writer.openElement("SatNode", XMLAttributes());
    m_Writer.writeTextElement("Saturation", formatSaturation(cdl));
    m_Writer.closeElement("SatNode");
    m_Writer.closeElement("ColorCorrection");
    m_Writer.closeElement("ColorCorrectionCollection");
    popPrefixMapping("cdl");
    m_Writer.closeElement("ExtendedContents");
}

}  // namespace

// The caller gets the coder through its interface. The handler must not be null, and the coder
// shares its ownership, so the caller may release its own pointer.
boost::shared_ptr<NonRealTimeMetadataHandler> createNonRealTimeMetadataCoder(
    const boost::shared_ptr<XMLContentHandler>& handler) {
    return boost::make_shared<NonRealTimeMetadataCoder>(handler);
}
