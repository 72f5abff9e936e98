#include "raw_parser.h"

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include <boost/pointer_cast.hpp>

#include "auto_reset_event.h"
#include "drusk/vesk_string.h"
#include "mxf_file_parser_trelkit.h"
#include "raw_engine.h"
#include "trelkit/acquisition/sets.h"
#include "trelkit/api/master_metadata.h"
#include "trelkit/api/readers.h"
#include "trelkit/metadata/audio_descriptors.h"
#include "trelkit/metadata/components.h"
#include "trelkit/metadata/content_storage.h"
#include "trelkit/metadata/packages.h"
#include "trelkit/metadata/preface.h"
#include "trelkit/metadata/tracks.h"
#include "trelkit/klv/util.h"

namespace vantor {

namespace {

[[noreturn]] void NotSupported() { throw CMXFFileParserTrelkit::kNotSupported; }

constexpr Label kANCFrameWrapElement = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                        0x0D, 0x01, 0x03, 0x01, 0x17, 0x01, 0x02, 0x01};

// The largest picture the raw cameras' sensors give, with room to spare: the formats name 2K and
// 4K pictures (4096 x 2160 at most). Three developed planes of 16-bit samples of a picture at the
// cap take 212 MB; a header naming anything larger describes no camera and must not size them.
constexpr uint32_t kMaxRawWidth = 8192;
constexpr uint32_t kMaxRawHeight = 4320;
// A raw picture element holds at least one bit a pixel (the lightest coding, Lite at 2K, stores
// over two and a half): frames smaller than that cannot hold the picture the header names.
constexpr uint64_t kMinPixelsPerByte = 8;
// The key and length before a picture element's value.
constexpr uint64_t kElementHeader = 24;

bool DevelopableSize(uint32_t width, uint32_t height) {
    return width != 0 && height != 0 && width <= kMaxRawWidth && height <= kMaxRawHeight;
}

// Says why the picture is refused, naming its size and the file, and throws the parse's 6.
[[noreturn]] void RefusePicture(const CScMXFFileTrelkit& engine, const std::string& reason) {
    engine.Refuse("Raw picture of " + std::to_string(engine.m_DisplayWidth) + " x " +
                  std::to_string(engine.m_DisplayHeight) + " not supported (" +
                  std::to_string(CMXFFileParserTrelkit::kNotSupported) + "): " + reason + ", " + engine.PathText());
    NotSupported();
}

// A copy cut inside its body holds fewer edit units than its header announces: says where the
// file ends, naming it, and throws the parse's 6. The raw build serves no unit of such a copy.
[[noreturn]] void RefuseCut(CScMXFFileTrelkit& engine, const FixedUnitsBody& body, uint64_t editUnitBytes,
                            uint64_t duration) {
    const uint64_t held = body.fileSize - body.start;
    engine.m_ParseProblem = "it ends at byte " + std::to_string(body.fileSize) +
                            (held % editUnitBytes == 0 ? ", before" : ", inside") + " edit unit " +
                            std::to_string(held / editUnitBytes) + " of the " + std::to_string(duration) +
                            " its header announces (a cut copy?)";
    engine.Refuse("Raw clip not supported (" + std::to_string(CMXFFileParserTrelkit::kNotSupported) +
                  "): " + engine.m_ParseProblem + ", " + engine.PathText());
    NotSupported();
}

// A unit that does not begin where the index puts it: says which and what the file holds there,
// naming the file, and throws the parse's 6. The raw build serves no unit of such a copy.
[[noreturn]] void RefuseKeyed(CScMXFFileTrelkit& engine, const KeyedUnits& keyed, uint64_t duration) {
    engine.m_ParseProblem = KeyedUnitsProblem(keyed, duration);
    engine.Refuse("Raw clip not supported (" + std::to_string(CMXFFileParserTrelkit::kNotSupported) +
                  "): " + engine.m_ParseProblem + ", " + engine.PathText());
    NotSupported();
}

uint64_t Delta(const MXFIndexTableSegment& segment, size_t n) {
    return n < segment.DeltaEntryArray.size() ? segment.DeltaEntryArray[n].ElementDelta : 0;
}

}  // namespace

bool SameLabel(const uint8_t* bytes, const Label& label) {
    for (size_t i = 0; i < 16; ++i) {
        if (i != 7 && bytes[i] != label[i]) return false;
    }
    return true;
}

RawFormat RawFormatOf(const KLVKey& coding, uint32_t displayWidth) {
    const uint32_t saltorModel = 0x10 + (displayWidth < 4096 ? 1 : 0);
    const struct {
        const Label* label;
        RawFormat format;
    } kTable[] = {
        {&VANTORRAW_SQ_ESSENCE_CODING, {3, 0, 0, false}},
        {&VANTORRAW_SQ_HFR_ESSENCE_CODING, {4, 1, 0, true}},
        {&VANTORRAW_LITE_ESSENCE_CODING, {1, 0, 0, false}},
        {&VANTORRAW_LITE_HFR_ESSENCE_CODING, {2, 1, 0, true}},
        {&SALTORRAW_LITE_ESSENCE_CODING, {6, saltorModel, 1, false}},
        {&SALTORRAW_SQ_ESSENCE_CODING, {5, saltorModel, 1, false}},
    };
    for (const auto& row : kTable) {
        if (SameLabel(coding.bytes, *row.label)) return row.format;
    }
    return {0, 0, 0, false};
}

int CMXFFileParserTrelkit::ParseTrelkit(CScMXFFileTrelkit* engine) {
    m_Engine = engine;
    // Whatever happens, whoever waits for the index is released.
    struct ReleaseWaiter {
        AutoResetEvent* event;
        ~ReleaseWaiter() {
            if (event != nullptr) event->Set();
        }
    } release{m_IndexReadyEvent};

    boost::shared_ptr<std::istream> stream;
    const boost::shared_ptr<TrelkitRandomReader> reader = OpenClipReader(engine->m_FilePath, shared_from_this(), &stream);
    if (!reader) return kNoStream;

    try {
        reader->readMetadata(0);
        reader->initialize();
        reader->readIndex(m_IndexSID, true);
    } catch (int result) {
        // The header or index describes no clip read here; a refusal with its own words keeps them.
        if (engine->m_ParseProblem.empty()) {
            engine->m_ParseProblem = ::UnreadLayout("it describes no clip this plug-in reads", *stream, engine->FileSize());
        }
        return result;
    } catch (const std::exception& failure) {
        engine->m_ParseProblem = ::UnreadLayout(failure.what(), *stream, engine->FileSize());
        return kNotSupported;
    } catch (const char* failure) {
        // The header model's own refusals ("model does not have valid EssenceContainerData").
        engine->m_ParseProblem = ::UnreadLayout(failure, *stream, engine->FileSize());
        return kNotSupported;
    }
    // Without an index there are no frames to serve.
    if (!m_IndexHandled) {
        engine->m_ParseProblem = ::NoIndexProblem(m_Partitions, engine->FileSize());
        return kNotSupported;
    }
    try {
        reader->readEssence(0, 0);
    } catch (const std::exception&) {
        // The clip stays usable without its first edit unit.
    }
    return 0;
}

void CMXFFileParserTrelkit::startPartition(const KLVKey&, const MXFPartitionValue& value, uint64_t packSize) {
    m_Partitions.emplace_back(value, packSize);
}

void CMXFFileParserTrelkit::model(const std::vector<boost::shared_ptr<MetadataRoot>>& roots) {
    const boost::shared_ptr<const Preface> preface =
        roots.empty() ? nullptr : boost::dynamic_pointer_cast<const Preface>(roots.front());
    if (!preface) NotSupported();
    const boost::shared_ptr<const ContentStorage> storage = preface->getContentStorage();
    if (!storage) NotSupported();
    if (!storage->hasEssenceContainerData() || storage->getEssenceContainerDataCount() == 0 ||
        !storage->getEssenceContainerDataAt(0)) {
        throw "model does not have valid EssenceContainerData";
    }
    const auto data = storage->getEssenceContainerDataAt(0);
    m_IndexSID = data->hasIndexSID() ? data->getIndexSID() : 0;

    boost::shared_ptr<const SourcePackage> package;
    for (unsigned long i = 0; i < storage->getPackageCount() && !package; ++i) {
        package = boost::dynamic_pointer_cast<const SourcePackage>(storage->getPackageAt(i));
    }
    if (!package) NotSupported();

    const boost::shared_ptr<const GenericDescriptor> descriptor = package->getDescriptor();
    if (const auto multiple = boost::dynamic_pointer_cast<const MultipleDescriptor>(descriptor)) {
        bool cdciSeen = false;
        for (unsigned long i = 0; i < multiple->getSubDescriptorCount(); ++i) {
            const boost::shared_ptr<const FileDescriptor> sub = multiple->getSubDescriptorAt(i);
            const auto cdci = boost::dynamic_pointer_cast<const CDCIPictureDescriptor>(sub);
            if (cdci && !cdciSeen) {
                cdciSeen = true;
                m_Engine->m_WhiteReferenceLevel = cdci->getWhiteReferenceLevel();
                m_Engine->m_BlackReferenceLevel = cdci->getBlackReferenceLevel();
                m_Engine->m_ColourRange = cdci->getColourRange();
                m_Engine->m_HorizontalSubsampling = cdci->getHorizontalSubsampling();
                m_Engine->m_VerticalSubsampling = cdci->getVerticalSubsampling();
                m_Engine->m_ColourSiting = cdci->getColourSiting();
                m_Engine->m_CdciComponentDepth = cdci->getComponentDepth();
            }
            if (!m_PictureDescriptor) m_PictureDescriptor = boost::dynamic_pointer_cast<const PictureDescriptor>(sub);
            if (auto sound = boost::dynamic_pointer_cast<const AES3AudioDescriptor>(sub)) {
                m_SoundDescriptors.push_back(sound);
            }
        }
    } else {
        m_PictureDescriptor = boost::dynamic_pointer_cast<const PictureDescriptor>(descriptor);
    }
    // A raw clip is a picture clip.
    if (!m_PictureDescriptor) NotSupported();
    m_OperationalPattern = preface->getOperationalPattern();
    ModelPicture(preface, package);

    if (!m_SoundDescriptors.empty()) m_Engine->m_AudioQuantizationBits = m_SoundDescriptors.front()->getQuantizationBits();
    ::CMXFFileParserTrelkit audioFormats;  // the Tolvane build's audio format records
    audioFormats.InitSound(m_Engine);      // whose refusals name the engine's file
    for (size_t k = 0; k < m_SoundDescriptors.size(); ++k) {
        auto record = std::make_unique<TrackInfo>();
        record->AudioTrackNumber = uint32_t(k + 1);
        record->TrackType = TrackInfo::kSound;
        audioFormats.InsertAudioFormat(*m_SoundDescriptors[k], uint32_t(k), *record);
        m_Engine->m_TrackList.push_back(std::move(record));
    }
}

void CMXFFileParserTrelkit::ModelPicture(const boost::shared_ptr<const Preface>& preface,
                                         const boost::shared_ptr<const GenericPackage>& package) {
    const PictureDescriptor& picture = *m_PictureDescriptor;
    CScMXFFileTrelkit& engine = *m_Engine;
    const KLVKey container = picture.getEssenceContainer();
    uint32_t kind = ::CMXFFileParserTrelkit::EssenceKindOf(container);
    if (kind == ::CMXFFileParserTrelkit::kUnsetKind) {
        if (!SameLabel(container.bytes, VANTORRAW_FRAME_WRAP)) throw "not recognized essence container";
        kind = 4;
    }
    engine.m_EssenceContainerKind = int32_t(kind);

    // Read without presence tests: a missing property fails the parse.
    engine.m_PictureEssenceCoding = picture.getPictureEssenceCoding();
    const MXFRational aspect = picture.getAspectRatio();
    engine.m_AspectRatio[0] = uint32_t(aspect.numerator);
    engine.m_AspectRatio[1] = uint32_t(aspect.denominator);
    engine.m_DisplayHeight = picture.getDisplayHeight();
    engine.m_DisplayWidth = picture.getDisplayWidth();
    if (!DevelopableSize(engine.m_DisplayWidth, engine.m_DisplayHeight)) {
        RefusePicture(engine, "a raw picture has sides of 1 to " + std::to_string(kMaxRawWidth) + " by 1 to " +
                                  std::to_string(kMaxRawHeight));
    }
    engine.m_DisplayXOffset = picture.getDisplayXOffset();
    engine.m_DisplayYOffset = picture.getDisplayYOffset();
    engine.m_SampledHeight = picture.getSampledHeight();
    engine.m_SampledWidth = picture.getSampledWidth();
    engine.m_SampledXOffset = picture.getSampledXOffset();
    engine.m_SampledYOffset = picture.getSampledYOffset();
    engine.m_StoredHeight = picture.getStoredHeight();
    engine.m_StoredWidth = picture.getStoredWidth();
    engine.m_FrameLayoutCode = picture.getFrameLayout();
    engine.SetVideoLineMap(std::vector<int32_t>(picture.getVideoLineMap().begin(), picture.getVideoLineMap().end()));

    // Every raw clip reports this gamma, in identifier byte order.
    const Label& gamma = TARNIC2_GAMMA_ID;
    const uint8_t order[16] = {11, 10, 9, 8, 13, 12, 15, 14, 0, 1, 2, 3, 4, 5, 6, 7};
    for (size_t i = 0; i < 16; ++i) engine.m_CaptureGammaUID[i] = gamma[order[i]];

    auto record = std::make_unique<TrackInfo>();
    record->LinkedTrackID = picture.getLinkedTrackID();
    record->TrackType = TrackInfo::kPicture;
    ::CMXFFileParserTrelkit().InsertVideoFormat(picture, 0, *record);
    // The raw picture's sizes as stored, whatever the layout.
    record->VideoFormat.StoredHeight = engine.m_StoredHeight;
    record->VideoFormat.DisplayWidth = engine.m_DisplayWidth;
    record->VideoFormat.DisplayHeight = engine.m_DisplayHeight;

    boost::shared_ptr<const Track> chosen;
    int64_t origin = 0;
    for (unsigned long i = 0; i < package->getTrackCount() && !chosen; ++i) {
        const boost::shared_ptr<const Track> track = package->getTrackAt(i);
        if (!track) NotSupported();
        if (auto timeline = boost::dynamic_pointer_cast<const TimelineTrack>(track)) {
            chosen = track;
            origin = timeline->getOrigin();
        }
    }
    if (!chosen) NotSupported();
    const boost::shared_ptr<const Segment> segment = chosen->getSegment();
    if (!segment || !segment->hasDuration()) NotSupported();
    const int64_t duration = origin + segment->getDuration();
    if (duration < 0) NotSupported();
    m_Duration = uint64_t(duration);
    record->VideoFormat.SampleCount = m_Duration;
    record->VideoFormat.Origin = int16_t(origin);
    record->FrameMaps.CreateFrameGroup(0, 0, m_Duration);
    engine.m_TrackList.push_back(std::move(record));

    const boost::shared_ptr<TrelkitMasterMetadata> master = createTrelkitMasterMetadata(preface);
    engine.m_MaterialPackageUMID = master->getMaterialPackageUID();
    engine.m_SourcePackageUMID = master->getSourcePackageUID();
    engine.m_IsDropFrame = master->isDropFrame();
    engine.m_StartTimecode = uint64_t(master->getStartTimecode());
    engine.m_BitRate = int32_t(master->getBitRate());

    if (engine.m_Vid_Format == VF_Unknown) {
        const RawFormat format = RawFormatOf(engine.m_PictureEssenceCoding, engine.m_DisplayWidth);
        if (format.VidFormat == 0) NotSupported();
        engine.ApplyRawFormat(format);
    }
    engine.m_FrameLayout = picture.getFrameLayout() != 0 ? 2 : 1;
}

void CMXFFileParserTrelkit::endIndex() {
    if (m_IndexReadyEvent != nullptr) m_IndexReadyEvent->Set();
}

void CMXFFileParserTrelkit::handle(const MXFIndexTableSegment& segment) {
    if (m_Engine->m_EssenceContainerKind != 4) NotSupported();
    // A body's later segments repeat or continue the first; its constant layout is all we read.
    if (m_IndexHandled) return;
    ReadFixedIndex(segment);
    m_IndexHandled = true;
}

void CMXFFileParserTrelkit::ReadFixedIndex(const MXFIndexTableSegment& segment) {
    const uint64_t eubc = segment.EditUnitByteCount;
    const auto refuse = [&](const std::string& problem) {
        m_Engine->m_ParseProblem = problem;
        m_Engine->Refuse("Raw clip not supported (" + std::to_string(kNotSupported) + "): " + problem + ", " +
                         m_Engine->PathText());
        NotSupported();
    };
    const size_t sounds = m_SoundDescriptors.size();
    if (const std::string problem = ::IndexSegmentProblem(segment, sounds); !problem.empty()) refuse(problem);
    const FixedUnitsBody body = ::FixedUnitsBodyOf(m_Partitions, segment, m_Engine->GetFileHandle());
    const uint64_t bodyStart = body.start;
    // A header announcing no edit units where its index places some: the index's are listed, and
    // the listing says so.
    std::string headerZero;
    if (m_Duration == 0) {
        const uint64_t placed = ::IndexPlacedUnits(m_Partitions, body, segment);
        if (placed > 0) {
            headerZero = ::HeaderZeroNote(segment, placed);
            m_Duration = placed;
            m_Engine->GetTrack(0)->VideoFormat.SampleCount = placed;
        }
    }
    // Every unit must lie in the file and begin where the index puts it: a zero-filled tail or a
    // header announcing more units than the body holds is refused as a cut copy is, and a
    // duration from the header is no size to allocate by. The first unit past those the file
    // has room for is asked about too, to say what the file holds where it should begin.
    const uint64_t room = (body.fileSize - bodyStart) / eubc;
    // An index whose unit size is not unit 0's puts the later units where they are not.
    if (m_Duration > 1) {
        const uint64_t unitZero = ::UnitZeroSize(body, segment, m_Engine->GetFileHandle());
        if (unitZero != 0 && unitZero != eubc) {
            m_Engine->m_ParseProblem = ::UnitSizeProblem(body, eubc, unitZero, m_Duration);
            m_Engine->Refuse("Raw clip not supported (" + std::to_string(kNotSupported) +
                             "): " + m_Engine->m_ParseProblem + ", " + m_Engine->PathText());
            NotSupported();
        }
    }
    const KeyedUnits keyed =
        ::KeyedUnitsOf(body, segment, std::min(room + 1, m_Duration), m_Engine->GetFileHandle());
    if (keyed.units < m_Duration && !keyed.found.empty()) RefuseKeyed(*m_Engine, keyed, m_Duration);
    if (m_Duration > room || keyed.units < m_Duration) RefuseCut(*m_Engine, body, eubc, m_Duration);

    const uint64_t pictureDelta = Delta(segment, 1);
    const bool threeEntries = segment.DeltaEntryArray.size() >= 3;
    if (threeEntries && Delta(segment, 2) <= pictureDelta) NotSupported();
    // A frame lies inside its edit unit: no read is sized past it.
    if (pictureDelta >= eubc || (threeEntries && Delta(segment, 2) > eubc)) NotSupported();
    const uint64_t frameSize = threeEntries ? Delta(segment, 2) - pictureDelta : eubc - pictureDelta;
    if (frameSize > UINT32_MAX) NotSupported();
    // The developed planes are sized from the display size: a frame too small to carry that many
    // pixels is refused before anything is sized from it.
    const uint64_t pixels = uint64_t(m_Engine->m_DisplayWidth) * m_Engine->m_DisplayHeight;
    const uint64_t payload = frameSize > kElementHeader ? frameSize - kElementHeader : 0;
    if (payload < (pixels + kMinPixelsPerByte - 1) / kMinPixelsPerByte) {
        RefusePicture(*m_Engine, "its frames of " + std::to_string(payload) +
                                     " bytes cannot hold that many pixels (one bit a pixel at least)");
    }

    TrackInfo* picture = m_Engine->GetTrack(0);
    // Unit 0's picture key, which every picture read is checked against.
    picture->ElementKeyKnown = m_Engine->ReadKey(bodyStart + pictureDelta, &picture->ElementKey);
    for (uint64_t j = 0; j < m_Duration; ++j) {
        auto frame = std::make_unique<FRAMEINFO>();
        frame->Sample = j;
        frame->Offset = frame->ReadOffset = bodyStart + pictureDelta + j * eubc;
        frame->Size = uint32_t(frameSize);
        picture->FrameMaps.Push_Back(0, std::move(frame));
    }
    // The sound elements as the Tolvane build reads them.
    ::CMXFFileParserTrelkit sound;
    sound.InitSound(m_Engine);
    sound.m_Duration = m_Duration;
    sound.m_EssenceKind = uint32_t(m_Engine->m_EssenceContainerKind);
    sound.m_OperationalPattern = m_OperationalPattern;
    sound.ReadSoundUnits(segment, bodyStart);
    // A sound element that does not begin as unit 0's: refused, as a cut copy is.
    if (sound.m_Duration < m_Duration) {
        m_Engine->Refuse("Raw clip not supported (" + std::to_string(kNotSupported) + "): " + m_Engine->m_ParseProblem +
                         ", " + m_Engine->PathText());
        NotSupported();
    }
    std::string note = headerZero.empty() ? ::HeaderCountNote(m_Partitions, body, segment, m_Duration) : headerZero;
    // Sound elements of unit 0 that no track of the header describes are not listed, and said.
    uint64_t untracked = 0, firstUntracked = 0;
    for (size_t n = 2 + sounds; n < segment.DeltaEntryArray.size(); ++n) {
        std::array<uint8_t, 16> bytes{};
        KLVKey key;
        const uint64_t at = bodyStart + Delta(segment, n);
        if (!m_Engine->ReadKey(at, &bytes)) continue;
        std::copy(bytes.begin(), bytes.end(), key.bytes);
        if (!::IsSoundElementKey(key)) continue;
        if (untracked++ == 0) firstUntracked = at;
    }
    if (untracked > 0) {
        note += (note.empty() ? "" : "; ") + std::string("its edit units hold ") + std::to_string(untracked) +
                " sound element" + (untracked > 1 ? "s" : "") + " its header describes no track for (at byte " +
                std::to_string(firstUntracked) + " in edit unit 0): " + (untracked > 1 ? "they are" : "it is") +
                " not listed";
    }
    m_Engine->m_ParseNote = note;
}

bool CMXFFileParserTrelkit::wantsEssence(const KLVKey& key, uint64_t, unsigned char*&) { return ::IsDataElementKey(key); }

void CMXFFileParserTrelkit::dataElement(const KLVKey& key, const unsigned char* bytes, uint64_t length) {
    if (!SameLabel(key.bytes, kANCFrameWrapElement)) return;
    MXFANCFrameValue value;
    mxfutil::internalize(std::vector<unsigned char>(bytes, bytes + length), value);
    if (value.packets.empty()) return;
    GetCameraMetadata(parseANCAcquisitionMetadata(value, *createMXFAcquisitionMetadataModelParser()));
}

void CMXFFileParserTrelkit::GetCameraMetadata(const AcquisitionMetadataObjects& objects) {
    const uint64_t frame = uint64_t(m_EditUnitCount) - 1;
    for (const boost::shared_ptr<AcquisitionMetadataObject>& object : objects) {
        if (auto camera = boost::dynamic_pointer_cast<const CameraUnitMetadata>(object)) {
            CAMERA_METADATA values;
            if (camera->hasISOSensitivity()) values.IsoSensitivity = int16_t(camera->getISOSensitivity());
            if (camera->hasExposureIndexOfPhotoMeter()) {
                values.ExposureIndex = int16_t(camera->getExposureIndexOfPhotoMeter());
            }
            if (camera->hasWhiteBalance()) values.WhiteBalance = int16_t(camera->getWhiteBalance());
            if (camera->hasGammaForCDL()) values.CdlGamma = camera->getGammaForCDL();
            if (camera->hasASCCDL()) values.AscCdl = camera->getASCCDL();
            if (camera->hasCameraAttributes()) values.CameraAttributes = camera->getCameraAttributes();
            if (camera->hasCaptureFrameRate()) {
                values.CaptureFrameRate[0] = camera->getCaptureFrameRate().numerator;
                values.CaptureFrameRate[1] = camera->getCaptureFrameRate().denominator;
            }
            if (camera->hasAutoWhiteBalanceMode()) values.AutoWhiteBalanceMode = camera->getAutoWhiteBalanceMode();
            m_Engine->SetCameraMetadata(frame, values);
            continue;
        }
        const auto user = boost::dynamic_pointer_cast<const UserDefinedAcquisitionMetadata>(object);
        if (!user) continue;
        const uint8_t* identifier = user->getUDAMSetIdentifier().bytes;
        const bool quillet = SameLabel(identifier, QUILLET_CAMERA_METADATA);
        const bool kestrow = SameLabel(identifier, KESTROW_CAMERA_METADATA);
        if (!quillet && !kestrow && !SameLabel(identifier, VANTOR_CAMERA_METADATA) &&
            !SameLabel(identifier, SALTOR_CAMERA_METADATA)) {
            continue;
        }
        CAMERA_METADATA values;
        values.UserDefined = ReadCameraUserValues(*user);
        m_Engine->SetUserDefinedMetadata(frame, values);
        if (quillet) m_Engine->SetQuilletCameraType(false);
        if (kestrow) m_Engine->SetQuilletCameraType(true);
    }
}

}  // namespace vantor
