/*
 * Finds where the picture and sound of an MXF clip's constant-size edit units lie in the file, and
 * collects the camera values carried in its ancillary data. ParseTrelkit opens the file and gives
 * the parser to the reader as its handler: startPartition collects partitions, model builds the
 * track records, handle turns the index into frame and sample positions, and dataElement passes
 * camera values to the engine. Metadata has to come before the index, because the index code needs
 * the track list, the essence kind and the length that model sets. m_Duration is the shared unit
 * count; checks against the file's own bytes cut it down to the leading whole units. Refusals are
 * thrown as an int or a text and end in ParseTrelkit, with the wording left in the engine's
 * m_ParseProblem.
 */
#include "mxf_file_parser_trelkit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <boost/iostreams/stream.hpp>
#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include "auto_reset_event.h"
#include "drusk/vesk_string.h"
#include "frame/file_problem.h"
#include "frame/key_problem.h"
#include "sc_mxf_file_trelkit.h"
#include "trelkit/api/file_device.h"
#include "trelkit/api/master_metadata.h"
#include "trelkit/api/readers.h"
#include "trelkit/klv/util.h"
#include "trelkit/metadata/audio_descriptors.h"
#include "trelkit/metadata/components.h"
#include "trelkit/metadata/content_storage.h"
#include "trelkit/metadata/packages.h"
#include "trelkit/metadata/preface.h"
#include "trelkit/metadata/tracks.h"

namespace {

using Label = std::array<uint8_t, 16>;

// The last two bytes here and in kDVPattern are only samples: EssenceKindOf leaves them out of the
// comparison and tests them against its own lists of values.
constexpr Label kD10Pattern = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                               0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, 0x01, 0x01};
constexpr Label kDVPattern = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                              0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x01, 0x01};
// This label and the next are compared through SameLabel, so every byte but byte 7 has to match,
// the last two included.
constexpr Label kMPEGFrameWrap = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02,
                                  0x0D, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x01};
constexpr Label kMPEGCustomClosedGOP = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02,
                                        0x0D, 0x01, 0x03, 0x01, 0x02, 0x04, 0x61, 0x07};
// Used with MaskedLabel, where the three closing zeros match any value, so every variant of the
// pattern is recognized.
constexpr Label kOPAtom = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02,
                           0x0D, 0x01, 0x02, 0x01, 0x10, 0x00, 0x00, 0x00};
// Byte 12, the item type, and the three bytes after it are zero and so left open; the callers test
// byte 12 themselves.
constexpr Label kGCEssenceMask = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x00,
                                  0x0D, 0x01, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00};
// Compared whole but for byte 7, so of the data elements the reader delivers only this one is
// decoded as ancillary data.
constexpr Label kANCFrameWrapElement = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                        0x0D, 0x01, 0x03, 0x01, 0x17, 0x01, 0x02, 0x01};
// The maker's user-defined camera sets.
constexpr Label kCameraSetIdentifiers[] = {
    {0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C, 0x20, 0x50, 0x00, 0x00, 0xF0, 0xC0, 0x11, 0x81},
    {0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C, 0x20, 0x50, 0x00, 0x01, 0xF0, 0xC0, 0x11, 0x81},
    {0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C, 0x20, 0x50, 0x00, 0x02, 0xF0, 0xC0, 0x11, 0x81},
};
// Capture gammas: the maker's range (bytes 14 and 15 name the curve) and three standard ones.
constexpr Label kMakerCaptureGamma = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06,
                                      0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, 0x00, 0x00};
// The three standard gammas are compared with SameLabel, so their closing zeros must really be
// zero in the file, unlike the zeros of a masked pattern.
constexpr Label kGammaStd4 = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                              0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x00, 0x00};
constexpr Label kGammaStd5 = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                              0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0x00, 0x00};
constexpr Label kGammaOthers5 = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                 0x04, 0x01, 0x01, 0x01, 0x01, 0x06, 0x00, 0x00};
// Dark property keys of the user-defined camera values: 9C.EF.38.E7.D8.04.25.C1.C3.D1.E1.nn.9C.AD.11.E0.
KLVKey CameraItemKey(uint8_t item) {
    // Only byte 11 differs between the items: item 0x05 gives 9C EF 38 E7 D8 04 25 C1 C3 D1 E1 05
    // 9C AD 11 E0.
    const uint8_t bytes[16] = {0x9C, 0xEF, 0x38, 0xE7, 0xD8, 0x04, 0x25, 0xC1,
                               0xC3, 0xD1, 0xE1, item, 0x9C, 0xAD, 0x11, 0xE0};
    KLVKey key;
    std::copy(bytes, bytes + 16, key.bytes);
    return key;
}

// Bytes 0 to 6 and 8 to 15 equal.
bool SameLabel(const KLVKey& key, const Label& pattern) {
    // Byte 7 of a SMPTE label is the registry version, which differs between writers for the same
    // meaning, so it never decides a match.
    for (size_t i = 0; i < 16; ++i) {
        if (i != 7 && key.bytes[i] != pattern[i]) return false;
    }
    return true;
}

// Equal wherever the pattern byte is not zero, byte 7 and the `free` bytes left out.
bool MaskedLabel(const KLVKey& key, const Label& pattern, std::initializer_list<size_t> free = {}) {
    // A zero in the pattern means "any value", so a pattern cannot demand a zero. With kOPAtom,
    // bytes 13 to 15 are open and a label ending 10 01 00 00 matches as well as one ending 10 00
    // 00 00.
    for (size_t i = 0; i < 16; ++i) {
        if (i == 7 || pattern[i] == 0 || std::find(free.begin(), free.end(), i) != free.end()) continue;
        if (key.bytes[i] != pattern[i]) return false;
    }
    return true;
}

constexpr size_t kKeyLength = 16;  // of a KLV element

// A plain code is thrown instead of an exception object, so that ParseTrelkit can hand it back
// unchanged as its result.
[[noreturn]] void NotSupported() { throw CMXFFileParserTrelkit::kNotSupported; }

// The most channels and bits a sound descriptor may give: a sound element's sample of all
// channels is a block of at most 256 bytes, and nothing is sized from anything larger.
constexpr uint32_t kMaxSoundChannels = 64;
// Both limits are checked before channels and bits are multiplied: 64 channels of 32 bits make
// 2048 bits, which is the 256-byte block.
constexpr uint32_t kMaxQuantizationBits = 32;

// Says why the clip is refused, naming the file when the engine is known, and throws 6.
[[noreturn]] void RefuseClip(const CScClipEngineBase* engine, const std::string& reason) {
    // With a null engine there is nowhere to put the words, and only the code is thrown.
    if (engine != nullptr) {
        engine->Refuse(reason + " (" + std::to_string(CMXFFileParserTrelkit::kNotSupported) + "), " +
                       engine->PathText());
    }
    NotSupported();
}

// Rates are compared as written, without reducing them: 25/1 gives 3, but 50/2 finds no entry and
// gives 0, the code for an unlisted rate.
uint32_t FrameRateCode(const MXFRational& rate) {
    static const struct {
        int32_t numerator, denominator;
        uint32_t code;
    } kCodes[] = {{24000, 1001, 1}, {24, 1, 2},  {25, 1, 3},  {30000, 1001, 4}, {30, 1, 5},
                  {48000, 1001, 6}, {48, 1, 7},  {50, 1, 8},  {60000, 1001, 9}, {60, 1, 10}};
    for (const auto& entry : kCodes) {
        if (rate.numerator == entry.numerator && rate.denominator == entry.denominator) return entry.code;
    }
    return 0;
}

// An entry the index does not have reads as 0, which is the unit's own start. Callers for whom
// that would name the wrong element test the array's size first.
uint64_t Delta(const MXFIndexTableSegment& segment, size_t n) {
    return n < segment.DeltaEntryArray.size() ? segment.DeltaEntryArray[n].ElementDelta : 0;
}

}  // namespace

CMXFFileParserTrelkit::~CMXFFileParserTrelkit() = default;

// Gives 0 for a D-10 label, 1 for DV, 2 for frame-wrapped MPEG, 3 for MPEG with custom closed GOP
// wrapping and kUnsetKind for the rest. Kind 0 matters most later on: its sound offsets, block
// sizes and key checks differ from those of the other kinds.
uint32_t CMXFFileParserTrelkit::EssenceKindOf(const KLVKey& label) {
    const uint8_t b7 = label.bytes[7], b14 = label.bytes[14], b15 = label.bytes[15];
    // MaskedLabel ignores byte 7, so a version of zero has to be turned away here. A label ending
    // 05 02 passes, one ending 07 01 does not.
    if (MaskedLabel(label, kD10Pattern, {14, 15}) && b7 != 0 && b14 >= 1 && b14 <= 6 &&
        (b15 == 1 || b15 == 2 || b15 == 0x7F)) {
        return 0;
    }
    // The DV variants form gaps, not one range: 0x04 and 0x3F are accepted, 0x05 and 0x42 are not.
    const bool dvByte14 = (b14 >= 1 && b14 <= 4) || b14 == 0x3F || b14 == 0x40 || b14 == 0x41 || b14 == 0x50 ||
                          b14 == 0x51 || (b14 >= 0x60 && b14 <= 0x63) || b14 == 0x7F;
    if (MaskedLabel(label, kDVPattern, {14, 15}) && b7 != 0 && dvByte14 && (b15 == 1 || b15 == 2)) return 1;
    if (SameLabel(label, kMPEGFrameWrap)) return 2;
    if (SameLabel(label, kMPEGCustomClosedGOP)) return 3;
    return kUnsetKind;
}

// Runs at the start of each parse, before any handler can be called. The zero in m_Duration has a
// meaning of its own: model takes the length from the package's first track only while it is still
// zero.
void CMXFFileParserTrelkit::Init(CScMXFFileTrelkit* engine) {
    m_Engine = engine;
    InitSound(engine);
    m_PictureDescriptor.reset();
    m_SoundDescriptors.clear();
    m_Partitions.clear();
    m_EssenceKind = kUnsetKind;
    m_Duration = 0;
    m_EditUnitCount = 0;
    m_IndexedBodies.clear();
    m_IndexHandled = false;
}

// The device is opened here, and a failure to open may come out as std::ios_base::failure or as a
// stream that is not good; OpenClipReader handles both. Reads go through a buffer of 4096 bytes.
boost::shared_ptr<std::istream> CMXFFileParserTrelkit::GetTrelkitStreamPtr(const std::string& path) {
    trelkit::file_device device;
    device.open(path, std::ios_base::in | std::ios_base::binary, 16);
    return boost::make_shared<boost::iostreams::stream<ostrel::fam_source>>(ostrel::fam_source(device), 4096);
}

// Builds the refusal text for a header or index that stopped the reader, with the byte it had
// reached.
std::string UnreadLayout(const std::string& failure, std::istream& stream, uint64_t fileSize) {
    // tellg gives -1 on a stream in a failed state, so the state is cleared first. The position is
    // then limited to the file size, because a seek may have gone past the end; if it still cannot
    // be told, the text leaves it out.
    stream.clear();
    const std::streamoff at = stream.tellg();
    std::string text = "its header metadata or index cannot be read (" + failure + ")";
    if (at >= 0) text += ": the reading stopped at byte " + std::to_string(std::min<uint64_t>(uint64_t(at), fileSize));
    return text;
}

// Lists the partitions that were searched for an index. With packs at 0 and 8192 the text ends
// "from its partitions at byte 0, byte 8192".
std::string NoIndexProblem(const std::vector<std::pair<MXFPartitionValue, uint64_t>>& partitions, uint64_t fileSize) {
    std::string at;
    size_t count = 0;
    for (const auto& partition : partitions) {
        // A partition pack said to lie at or past the file's end cannot have been searched, so it
        // is neither named nor counted.
        if (partition.first.ThisPartition >= fileSize) continue;
        at += (at.empty() ? "byte " : ", byte ") + std::to_string(partition.first.ThisPartition);
        ++count;
    }
    if (count == 0) return "it holds no index table of its edit units, and no partition pack the reading found";
    return "it holds no index table of its edit units: none is read from its partition" + std::string(count > 1 ? "s" : "") +
           " at " + at;
}

// Returns a reader with the one handler object registered for all five roles, or null when the
// file cannot be opened. `opened` may be null; it is filled only once the stream is good, and lets
// the caller ask later how far the reading got.
boost::shared_ptr<TrelkitRandomReader> OpenClipReader(const CScString& path,
                                                      const boost::shared_ptr<TrelkitParseHandlers>& handlers,
                                                      boost::shared_ptr<std::istream>* opened) {
    VeskString text = VeskStringUtils::CreateWCharVeskString(path, -1);
    text.ConvertTo(kLornUTF8);
    boost::shared_ptr<std::istream> stream;
    try {
        stream = CMXFFileParserTrelkit::GetTrelkitStreamPtr(text.GetUTF8String());
    } catch (const std::ios_base::failure&) {
        // Only the stream's own failure becomes a null result; anything else thrown while opening
        // passes on to the caller.
        return nullptr;
    }
    if (!stream->good()) return nullptr;
    if (opened != nullptr) *opened = stream;
    boost::shared_ptr<TrelkitRandomReader> reader = createTrelkitRandomReader(stream);
    reader->setStructureHandler(handlers);
    reader->setMetadataHandler(handlers);
    reader->setIndexHandler(handlers);
    reader->setGCStructureHandler(handlers);
    reader->setGCEssenceHandler(handlers);
    return reader;
}

// Returns 0 for a clip that can be served, kNoStream when the file does not open, and otherwise
// the code of the refusal. Up to the index every failure is fatal and leaves its reason in
// m_ParseProblem; after it, the units are listed and only an int thrown during the essence pass
// still fails the parse.
int CMXFFileParserTrelkit::ParseTrelkit(CScMXFFileTrelkit* engine) {
    Init(engine);
    // Whatever happens, whoever waits for the index is released.
    struct ReleaseWaiter {
        // As a local declared ahead of the stream and the reader, this is destroyed after them, on
        // each way out of the function, exceptions included. The waiter therefore wakes at the
        // latest when the file is no longer being read here. A null event means nobody waits.
        AutoResetEvent* event;
        ~ReleaseWaiter() {
            if (event != nullptr) event->Set();
        }
    } release{m_IndexReadyEvent};

    boost::shared_ptr<std::istream> stream;
    // shared_from_this needs the parser to be owned by a shared_ptr already; one made on the stack
    // cannot be parsed with.
    const boost::shared_ptr<TrelkitRandomReader> reader = OpenClipReader(engine->m_FilePath, shared_from_this(), &stream);
    if (!reader) {
        const std::string problem = Vesk::FileProblem(engine->PathText());
        engine->m_ParseProblem = problem.empty() ? "it cannot be opened" : problem;
        return kNoStream;
    }

    try {
        // The order of these calls matters: handle refuses any index segment until model has found
        // a studio-profile picture, and it places units by the track records and partitions
        // gathered before it.
        reader->initialize(true);
        reader->readMetadata(-1);
        reader->readIndex(0, true);
    } catch (int result) {
        // The header or index describes no clip read here; a refusal with its own words keeps them.
        if (engine->m_ParseProblem.empty()) {
            engine->m_ParseProblem = UnreadLayout("it describes no clip this plug-in reads", *stream, engine->FileSize());
        }
        return result;
    } catch (const std::exception& failure) {
        engine->m_ParseProblem = UnreadLayout(failure.what(), *stream, engine->FileSize());
        return kNotSupported;
    } catch (const char* failure) {
        // The header model's own refusals ("not recognized essence container").
        engine->m_ParseProblem = UnreadLayout(failure, *stream, engine->FileSize());
        return kNotSupported;
    }
    // Without an index there are no frames to serve.
    if (!m_IndexHandled) {
        engine->m_ParseProblem = NoIndexProblem(m_Partitions, engine->FileSize());
        return kNotSupported;
    }
    // The frames and samples are already listed here. This pass only brings the data elements to
    // dataElement for their camera values, which is why a std::exception in it does not undo the
    // parse.
    try {
        reader->readEssence(0, 0);
    } catch (int result) {
        return result;
    } catch (const std::exception&) {
        // The clip stays usable without its camera values.
    }
    return 0;
}

// The first pack reported is taken as the header partition, with its metadata starting right
// behind the pack. A pack of 512 bytes at byte 0 gives 512. The list keeps the order of the calls,
// and FixedUnitsBodyOf takes the first match in it.
void CMXFFileParserTrelkit::startPartition(const KLVKey&, const MXFPartitionValue& value, uint64_t packSize) {
    if (m_Partitions.empty() && m_Engine != nullptr) m_Engine->m_HeaderMetadataAt = value.ThisPartition + packSize;
    m_Partitions.emplace_back(value, packSize);
}

// Turns the header metadata into the engine's track list: the picture record first, if there is
// one, then one record for each AES3 descriptor in descriptor order. Later code relies on that
// order, taking the front record as the picture and pairing the sound records with the index's
// delta entries.
void CMXFFileParserTrelkit::model(const std::vector<boost::shared_ptr<MetadataRoot>>& roots) {
    // An empty list of roots and a first root of another type both end as a null preface, and are
    // refused together.
    const boost::shared_ptr<const Preface> preface =
        roots.empty() ? nullptr : boost::dynamic_pointer_cast<const Preface>(roots.front());
    if (!preface) NotSupported();
    m_OperationalPattern = preface->getOperationalPattern();
    const boost::shared_ptr<const ContentStorage> storage = preface->getContentStorage();
    if (!storage) NotSupported();
    // Storage without this property is accepted; storage that has it must hold a usable first
    // entry. The text is thrown as a char pointer, which ParseTrelkit catches separately and puts
    // into the refusal.
    if (storage->hasEssenceContainerData() &&
        (storage->getEssenceContainerDataCount() == 0 || !storage->getEssenceContainerDataAt(0))) {
        throw "model does not have valid EssenceContainerData";
    }
    // The first source package in storage order describes the clip; material packages fail the
    // cast and are passed over, and later source packages are not looked at.
    boost::shared_ptr<const SourcePackage> package;
    for (unsigned long i = 0; i < storage->getPackageCount() && !package; ++i) {
        package = boost::dynamic_pointer_cast<const SourcePackage>(storage->getPackageAt(i));
    }
    if (!package) NotSupported();

    const boost::shared_ptr<const GenericDescriptor> descriptor = package->getDescriptor();
    const boost::shared_ptr<const MultipleDescriptor> multiple =
        boost::dynamic_pointer_cast<const MultipleDescriptor>(descriptor);
    std::vector<boost::shared_ptr<const FileDescriptor>> subDescriptors;
    if (multiple) {
        for (unsigned long i = 0; i < multiple->getSubDescriptorCount(); ++i) {
            subDescriptors.push_back(multiple->getSubDescriptorAt(i));
        }
        // The first picture descriptor becomes the clip's, but one RGBA descriptor anywhere among
        // the parts makes the picture kind 2. Without a multiple descriptor the kind is left for
        // ModelPicture to settle.
        bool rgb = false;
        for (const auto& sub : subDescriptors) {
            if (!m_PictureDescriptor) m_PictureDescriptor = boost::dynamic_pointer_cast<const PictureDescriptor>(sub);
            rgb = rgb || boost::dynamic_pointer_cast<const RGBAPictureDescriptor>(sub);
        }
        m_Engine->m_PictureKind = rgb ? 2 : 1;
    } else {
        m_PictureDescriptor = boost::dynamic_pointer_cast<const PictureDescriptor>(descriptor);
    }

    // The picture has to be modelled before the sound: it sets the essence kind by which
    // InsertAudioFormat sizes a block, and its record must be the first in the list.
    if (m_PictureDescriptor) ModelPicture(preface, package);

    if (multiple) {
        for (const auto& sub : subDescriptors) {
            if (auto sound = boost::dynamic_pointer_cast<const AES3AudioDescriptor>(sub)) {
                m_SoundDescriptors.push_back(sound);
            }
        }
    } else if (auto sound = boost::dynamic_pointer_cast<const AES3AudioDescriptor>(descriptor)) {
        m_SoundDescriptors.push_back(sound);
    }
    for (size_t k = 0; k < m_SoundDescriptors.size(); ++k) {
        auto record = std::make_unique<TrackInfo>();
        record->LinkedTrackID = 0xFFFFFFFFu;
        // Sound tracks are numbered from 1 by counting the sound records already listed, so the
        // picture does not shift them: the third AES3 descriptor becomes audio track 3.
        uint32_t audioRecords = 0;
        for (const auto& existing : m_Engine->m_TrackList) {
            if (existing->TrackType == TrackInfo::kSound) ++audioRecords;
        }
        record->AudioTrackNumber = 1 + audioRecords;
        record->TrackType = TrackInfo::kSound;
        InsertAudioFormat(*m_SoundDescriptors[k], uint32_t(k), *record);
        // Reached with a zero length when there is no picture or the picture's length is 0. The
        // package's first track then gives it, once, since the following sound records find it
        // set.
        if (m_Duration == 0) {
            const boost::shared_ptr<const Track> first = package->getTrackCount() > 0 ? package->getTrackAt(0) : nullptr;
            if (!first) NotSupported();
            const boost::shared_ptr<const Segment> segment = first->getSegment();
            if (!segment || !segment->hasDuration()) NotSupported();
            m_Duration = static_cast<uint64_t>(segment->getDuration());
        }
        m_Engine->m_TrackList.push_back(std::move(record));
    }
}

// Fills the picture record, the clip's length and the engine's picture properties, or refuses the
// clip. All of it must succeed before the index is read.
void CMXFFileParserTrelkit::ModelPicture(const boost::shared_ptr<const Preface>& preface,
                                         const boost::shared_ptr<const GenericPackage>& package) {
    m_EssenceKind = EssenceKindOf(m_PictureDescriptor->getEssenceContainer());
    // model's later steps and the index code compare the kind with 0 to recognize D-10, so an
    // unrecognized label may not pass as just another kind.
    if (m_EssenceKind == kUnsetKind) throw "not recognized essence container";
    auto record = std::make_unique<TrackInfo>();
    record->LinkedTrackID = m_PictureDescriptor->getLinkedTrackID();
    record->AudioTrackNumber = 0;
    record->TrackType = TrackInfo::kPicture;
    InsertVideoFormat(*m_PictureDescriptor, 0, *record);
    // Decoded pictures are sized from the stored size taken up to 16 in 16 bits: a size that is
    // empty there would deliver empty frames as decoded ones.
    const auto storable = [](uint32_t length) { return length > 0 && length <= 0xFFF0; };
    // 0xFFF0 is the largest multiple of 16 that fits 16 bits. A length of 0xFFF1 would round up to
    // 0x10000, which is 0 in 16 bits, so it is refused here, as is a length of 0.
    if (!storable(record->VideoFormat.StoredWidth) || !storable(record->VideoFormat.StoredHeight)) NotSupported();

    // The first timeline track gives the length and the origin. Only if there is none is the track
    // linked from the descriptor taken, and the origin then stays 0.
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
    if (!chosen && m_PictureDescriptor->hasLinkedTrackID()) {
        for (unsigned long i = 0; i < package->getTrackCount() && !chosen; ++i) {
            const boost::shared_ptr<const Track> track = package->getTrackAt(i);
            if (track->getTrackID() == m_PictureDescriptor->getLinkedTrackID()) chosen = track;
        }
    }
    if (!chosen) NotSupported();
    const boost::shared_ptr<const Segment> segment = chosen->getSegment();
    if (!segment || !segment->hasDuration()) NotSupported();
    // Units before the origin are stored in the file too, so they are counted: an origin of 2 and
    // a segment of 100 units give 102 units to list, of which the first two are pre-roll.
    const int64_t duration = origin + segment->getDuration();
    // A negative length is no clip.
    if (duration < 0) NotSupported();
    m_Duration = static_cast<uint64_t>(duration);
    record->VideoFormat.SampleCount = m_Duration;
    record->VideoFormat.Origin = static_cast<int16_t>(origin);
    record->FrameMaps.CreateFrameGroup(0, 0, m_Duration);
    // The engine owns the record from here on and `record` is empty. Later code finds the picture
    // again at the front of the track list.
    m_Engine->m_TrackList.push_back(std::move(record));

    // Outside D-10 each AES3 sound track holds one channel; sound of more in one track is a kind
    // this reader does not read, and is named as such.
    if (m_EssenceKind != 0) {
        // The package arrives as its general type, which gives no descriptor, so it is cast back.
        // If that or the next cast yields null, the loop below does not run and there are no
        // sub-descriptors to check.
        const auto source = boost::dynamic_pointer_cast<const SourcePackage>(package);
        const auto multiple =
            source ? boost::dynamic_pointer_cast<const MultipleDescriptor>(source->getDescriptor()) : nullptr;
        for (unsigned long i = 0; multiple && i < multiple->getSubDescriptorCount(); ++i) {
            const auto sound = boost::dynamic_pointer_cast<const AES3AudioDescriptor>(multiple->getSubDescriptorAt(i));
            if (!sound || sound->getChannelCount() == 1) continue;
            // The specific reason is stored before the throw, because ParseTrelkit fills in its
            // general wording only when m_ParseProblem is still empty.
            m_Engine->m_ParseProblem = "its sound descriptor (sub-descriptor " + std::to_string(i) +
                                       " of its file package) is AES3 sound of " +
                                       std::to_string(sound->getChannelCount()) +
                                       " channels in one track: sound tracks of one channel each are read (and D-10's)";
            NotSupported();
        }
    }

    const boost::shared_ptr<TrelkitMasterMetadata> master = createTrelkitMasterMetadata(preface);
    master->getVersion();
    master->getEssenceFormat();
    master->getEditRate();
    master->getDisplaySize();
    master->getVideoLineMap();
    master->getAspectRatio();
    m_Engine->m_ComponentDepth = master->getComponentDepth();
    master->getSubsampling();
    // handle tests this flag before it accepts an index segment, so a picture of another profile
    // is stopped here and could not be listed later either.
    m_Engine->m_IsStudioProfile = master->isMPEG4StudioProfile();
    if (!m_Engine->m_IsStudioProfile) NotSupported();
    master->isSingleSequence();
    master->isConstantBFrames();
    master->isLowDelay();
    master->isClosedGOP();
    master->isIdenticalGOP();
    master->getMaxGOP();
    master->getBPictureCount();
    master->getProfileAndLevel();
    const uint32_t channels = master->getChannelCount();
    master->getQuantizationBits();
    master->hasANCData();
    master->isDropFrame();
    master->getStartTimecode();
    master->getOrigin();
    master->getDuration();
    for (uint32_t channel = 0; channel < channels; ++channel) master->getFixedChannelStatusData(channel);
    m_Engine->m_BitRate = static_cast<int32_t>(master->getBitRate());
    // A kind of 1 or 2 already set from the sub-descriptors is kept; only a clip with a single
    // descriptor still has 0 here and is decided by the essence.
    if (m_Engine->m_PictureKind == 0) m_Engine->m_PictureKind = 1 + (master->isRGBPictureEssence() ? 1 : 0);
    // Layout 0 is the full-frame one in MXF and gives 1; all the others give 2.
    m_Engine->m_FrameLayout = m_PictureDescriptor->getFrameLayout() == 0 ? 1 : 2;
}

// Copies the descriptor's picture format into the record. The result is 0 whenever it returns,
// since a rate that cannot be used is thrown as a refusal.
int CMXFFileParserTrelkit::InsertVideoFormat(const PictureDescriptor& descriptor, uint32_t, TrackInfo& record) {
    TrackVideoFormat& format = record.VideoFormat;
    const MXFRational rate = descriptor.getSampleRate();
    // No frame rate, no frame positions.
    if (rate.numerator <= 0 || rate.denominator <= 0) NotSupported();
    format.EditRateNumerator = uint64_t(rate.numerator);
    format.EditRateDenominator = uint64_t(rate.denominator);
    format.Compression = 0x7000;
    // In a field layout the descriptor's heights are those of one field, so stored and display
    // heights are both doubled: 540 stored lines become 1080.
    const bool fields = descriptor.getFrameLayout() != 0;
    format.StoredWidth = descriptor.getStoredWidth();
    format.StoredHeight = descriptor.getStoredHeight() * (fields ? 2 : 1);
    // Display sizes are optional in the descriptor; without them the stored size stands in, and a
    // missing height is doubled for fields in the same way.
    format.DisplayWidth = descriptor.hasDisplayWidth() ? descriptor.getDisplayWidth() : descriptor.getStoredWidth();
    format.DisplayHeight = (descriptor.hasDisplayHeight() ? descriptor.getDisplayHeight() : descriptor.getStoredHeight()) *
                           (fields ? 2 : 1);
    const MXFRational aspect = descriptor.getAspectRatio();
    format.AspectRatioNumerator = uint32_t(aspect.numerator);
    format.AspectRatioDenominator = uint32_t(aspect.denominator);
    format.FrameRateCode = FrameRateCode(rate);
    return 0;
}

// Works out the sizes by which sound is read. It refuses by throwing, so a returned record has a
// rate above zero and a BlockAlign of at least 1, which GetSamplesInFrame divides by.
int CMXFFileParserTrelkit::InsertAudioFormat(const AES3AudioDescriptor& descriptor, uint32_t, TrackInfo& record) {
    TrackAudioFormat& format = record.AudioFormat;
    const MXFRational rate = descriptor.getAudioSamplingRate();
    const uint32_t bits = descriptor.getQuantizationBits();
    const uint32_t channels = descriptor.getChannelCount();
    // Samples of fewer than 8 bits, no channels or no rate give no sizes to read by.
    if (rate.numerator <= 0 || rate.denominator <= 0 || bits < 8 || channels == 0) NotSupported();
    if (channels > kMaxSoundChannels || bits > kMaxQuantizationBits) {
        RefuseClip(m_Tracks, "Sound of " + std::to_string(channels) + " channels of " + std::to_string(bits) +
                                 " bits not supported: a sound track has 1 to " + std::to_string(kMaxSoundChannels) +
                                 " channels of 8 to " + std::to_string(kMaxQuantizationBits) + " bits");
    }
    format.AudioFormatTag = 4096;
    // A whole-number division: 48000/1 gives 48000, and the fraction of a rate that is no whole
    // number of hertz is dropped.
    format.SamplingRate = uint64_t(rate.numerator) / uint64_t(rate.denominator);
    format.QuantizationBits = bits;
    format.Channels = channels;
    // D-10 sound takes 32 bits for each channel whatever its quantization: 8 channels make 256
    // bits, a block of 32 bytes. Elsewhere the bits themselves count, so one channel of 24 bits
    // makes a block of 3 bytes.
    format.BitsPerBlock = channels * (m_EssenceKind == 0 ? 32 : bits);
    format.BlockAlign = format.BitsPerBlock / 8;
    const std::vector<AES3ChannelStatusData>& status = descriptor.getFixedChannelStatusData();
    // Bit 1 of the first AES3 channel status byte marks content that is not linear PCM. The last
    // entry of the list decides for the track, and a list without entries counts as plain audio.
    format.NonAudio = status.empty() ? 0 : (status.back().bytes[0] >> 1) & 1;
    return 0;
}

// Wakes the waiter as soon as the index is through, without making it wait for the camera values;
// ParseTrelkit's guard sets the event again on the way out.
void CMXFFileParserTrelkit::endIndex() {
    if (m_IndexReadyEvent != nullptr) m_IndexReadyEvent->Set();
}

void CMXFFileParserTrelkit::handle(const MXFIndexTableSegment& segment) {
    if (!m_Engine->m_IsStudioProfile) NotSupported();
    // A body's later segments repeat or continue the first; its constant layout is all we read.
    if (std::find(m_IndexedBodies.begin(), m_IndexedBodies.end(), segment.BodySID) != m_IndexedBodies.end()) return;
    // The body is noted before its segment is read, and m_IndexHandled only after. If
    // ReadFixedIndex throws, the clip therefore does not count as indexed.
    m_IndexedBodies.push_back(segment.BodySID);
    ReadFixedIndex(segment);
    m_IndexHandled = true;
}

// Gives the number of sound samples in one unit, read from the length of the sound element at
// keyOffset. Unless readEach is set, units 0 to 4 are read and remembered and later ones reuse
// them by unit % 5: unit 7 takes unit 2's count. Five units are a full cycle at 30000/1001 and 48
// kHz, where 1601.6 samples a unit add up to 8008. Damage in a unit is thrown as SoundUnitDamage,
// which ReadSoundUnits catches.
uint64_t CMXFFileParserTrelkit::GetSamplesInFrame(uint64_t unit, uint64_t keyOffset, uint32_t audioIndex,
                                                  bool readEach) {
    const auto read = [&] {
        // audioIndex counts sound tracks from 0 and track 0 is the picture, hence the added one:
        // the first sound track is track 1.
        const TrackInfo* record = m_Tracks->GetTrack(audioIndex + 1);
        if (record == nullptr || record->AudioFormat.BlockAlign == 0) NotSupported();
        // A length is taken only from an element that begins as unit 0's does: a partition pack's
        // or zeros' would count samples the unit does not hold.
        if (m_SoundKeyKnown) {
            std::array<uint8_t, 16> key{};
            if (!m_Tracks->ReadKey(keyOffset, &key) || key != m_SoundKey) {
                throw SoundUnitDamage{unit, m_Tracks->KeyProblem(m_SoundKey, "sound", keyOffset)};
            }
        }
        // The length is the value's alone; headerLength receives the bytes of key and length field
        // ahead of it, which are needed to find the element's end.
        uint64_t headerLength = 0;
        const uint64_t length = m_Tracks->GetAudioFrameSize(keyOffset, &headerLength);
        const uint64_t fileSize = m_Tracks->FileSize();
        // A length running past the file counts samples the file does not hold, and sound buffers
        // would be sized by them.
        if (keyOffset > fileSize || length > fileSize - keyOffset) {
            RefuseClip(m_Tracks, "Sound element of " + std::to_string(length) + " bytes at byte " +
                                     std::to_string(keyOffset) + " runs past the end of the file");
        }
        // The counts read here size every unit's sound on every track: a length that does not end
        // where the next item begins (a damaged one) is no count to serve by.
        const bool past = keyOffset > fileSize || headerLength > fileSize - keyOffset ||
                          length > fileSize - keyOffset - headerLength;
        // `past` was worked out by subtracting from the file size, because adding up a damaged
        // length could wrap to a small number. An end that is past is given as one byte beyond the
        // file.
        const uint64_t end = past ? fileSize + 1 : keyOffset + headerLength + length;
        std::array<uint8_t, kKeyLength> next{};
        // Fewer than 16 bytes may be held here when the sound is the last thing in the file. D-10
        // is left out of the key test because its sound offset lies 4 bytes past the element's
        // delta, where no whole key stands.
        const size_t held = past ? 0 : m_Tracks->HeldAt(end, next.data(), next.size());
        if (past || (m_EssenceKind != 0 && !Vesk::EndsWhereAKeyBegins(next.data(), held))) {
            throw SoundUnitDamage{unit, Vesk::LengthEndProblem("its sound element", keyOffset, length, end,
                                                               next.data(), held, fileSize)};
        }
        // An element of 4806 bytes in blocks of 3 bytes gives 1602 samples.
        return length / record->AudioFormat.BlockAlign;
    };
    // All-ones marks a slot that has not been read. A unit beyond 4 whose slot is still unread is
    // read directly and not stored, so the slots only ever hold the counts of units 0 to 4.
    if (readEach) return read();
    uint64_t& cached = m_AudioFrameSamples[unit % 5];
    if (unit <= 4 && cached == ~uint64_t(0)) cached = read();
    return cached == ~uint64_t(0) ? read() : cached;
}

// Tells whether the sample counts of units 0 to 4 really repeat through the clip, by probing
// groups of five along it and the last five units. True makes ReadSoundElements read each unit's
// length, which is slower but follows an irregular cadence. It may throw SoundUnitDamage for a
// probed unit.
bool CMXFFileParserTrelkit::CadenceVaries(uint64_t bodyStart, const MXFIndexTableSegment& segment) {
    const uint64_t eubc = segment.EditUnitByteCount;
    const auto keyOffset = [&](uint64_t j) {
        // The same place ReadSoundElements reads from, with D-10's 4 extra bytes, so that both
        // count the same element.
        return bodyStart + Delta(segment, 2) + j * eubc + (m_EssenceKind == 0 ? 4 : 0);
    };
    // With fewer than five units each has a slot of its own and none is reused, so there is
    // nothing to compare.
    if (m_Duration < 5) return false;
    uint64_t reference[5];
    // Reading these through the cache also fills all five slots, which the listing then uses when
    // the cadence holds.
    for (uint64_t k = 0; k < 5; ++k) reference[k] = GetSamplesInFrame(k, keyOffset(k), 0, false);
    // The step has to be a multiple of 5 so that unit base + k stands at the same place in the
    // cycle as unit k. For 1234 units a tenth is 123, raised to 125; below 700 units the step is
    // 70.
    uint64_t step = 70;
    if (m_Duration >= 700) {
        step = m_Duration / 10;
        if (step % 5 != 0) step += 5 - step % 5;
    }
    for (uint64_t base = step; base < m_Duration; base += step) {
        for (uint64_t k = 0; k < 5 && base + k < m_Duration; ++k) {
            if (GetSamplesInFrame(base + k, keyOffset(base + k), 0, true) != reference[k]) return true;
        }
    }
    // The last units are probed on their own because the steps may not reach them. They need not
    // start a cycle, so each is compared by its own number modulo 5.
    for (uint64_t a = 0; a < 5; ++a) {
        const uint64_t j = m_Duration - 5 + a;
        if (GetSamplesInFrame(j, keyOffset(j), 0, true) != reference[j % 5]) return true;
    }
    return false;
}

// Counts the leading units whose elements lie fully in the file, up to m_Duration. The bytes are
// examined only when the file has no room for all the units announced. Whether each unit begins
// with the expected keys is left to KeyedUnitsOf.
uint64_t CMXFFileParserTrelkit::WholeUnits(const MXFIndexTableSegment& segment, const FixedUnitsBody& body,
                                           uint64_t frameSize) {
    const uint64_t eubc = segment.EditUnitByteCount;
    // Units that end inside the file, fill and all: every unit of a file that is not cut.
    const uint64_t room = (body.fileSize - body.start) / eubc;
    if (m_Duration <= room) return m_Duration;

    // The picture counts only as the front record. A clip without one is judged by its sound
    // elements alone.
    const bool picture = !m_Engine->m_TrackList.empty() && m_Engine->m_TrackList.front()->TrackType == TrackInfo::kPicture;
    size_t sounds = 0;
    for (const auto& record : m_Engine->m_TrackList) {
        if (record->TrackType == TrackInfo::kSound) ++sounds;
    }
    const int descriptor = m_Engine->GetFileHandle();
    // A unit is whole when its picture reads in full and every sound element's key, length and
    // value lie in the file; a cut inside the fill after its last element leaves it whole.
    const auto whole = [&](uint64_t j) {
        const uint64_t unit = body.start + j * eubc;
        // The picture is tested by the size that will be read for it, not by its own KLV length,
        // because that is the read that must not come up short.
        if (picture && unit + Delta(segment, 1) + frameSize > body.fileSize) return false;
        for (size_t k = 0; k < sounds; ++k) {
            const uint64_t key = unit + Delta(segment, k + 2);
            if (key >= body.fileSize) return false;
            // Room for the 16-byte key, the first length byte and up to 8 more bytes of a
            // long-form length. pread leaves the file position of the shared handle where it was.
            uint8_t bytes[kKeyLength + 1 + 8];
            const ssize_t got = pread(descriptor, bytes, sizeof bytes, static_cast<off_t>(key));
            if (got <= 0) return false;
            uint64_t length = 0;
            try {
                // An int thrown here means that the length cannot be worked out from the bytes
                // got, as when the file ends within it; the unit is then not whole.
                length = CScClipEngineBase::GetRealDataLength(bytes, static_cast<size_t>(got));
            } catch (int) {
                return false;
            }
            const uint8_t ber = bytes[kKeyLength];
            // A first length byte below 0x80 is the length itself; above that, its low 7 bits say
            // how many bytes follow. 0x83 gives 16 + 1 + 3 = 20 bytes ahead of the value.
            const uint64_t header = kKeyLength + 1 + (ber < 0x80 ? 0 : ber & 0x7F);
            const uint64_t left = body.fileSize - key;
            if (header > left || length > left - header) return false;
        }
        return true;
    };
    // Starts from the units that fit with their fill and corrects by testing. With room for 10 and
    // a cut in unit 10's closing fill, units 9 and 10 both test whole, unit 11 does not, and the
    // result is 11.
    uint64_t units = room;
    // The last full unit's picture read may reach past its unit when the index gives no sound
    // entry to end it.
    if (units > 0 && !whole(units - 1)) --units;
    while (units < m_Duration && whole(units)) ++units;
    return units;
}

// Lists the clip from one index segment. The segment and unit 0's elements are checked first, then
// the unit count is settled from header, index and file, and only then are the picture frames and
// the sound units listed. A partly usable clip is cut to its leading whole units, with the reason
// in m_ParseProblem; if none is left it is refused.
void CMXFFileParserTrelkit::ReadFixedIndex(const MXFIndexTableSegment& segment) {
    const uint64_t eubc = segment.EditUnitByteCount;
    size_t sounds = 0;
    for (const auto& record : m_Engine->m_TrackList) {
        if (record->TrackType == TrackInfo::kSound) ++sounds;
    }
    if (const std::string problem = IndexSegmentProblem(segment, sounds); !problem.empty()) {
        m_Engine->m_ParseProblem = problem;
        NotSupported();
    }
    if (m_Partitions.empty()) NotSupported();

    // The body start is the base of every offset below, and the checks that follow compare against
    // the file size taken at the same time.
    const FixedUnitsBody body = FixedUnitsBodyOf(m_Partitions, segment, m_Engine->GetFileHandle());
    const uint64_t bodyStart = body.start;
    const bool hasPicture =
        !m_Engine->m_TrackList.empty() && m_Engine->m_TrackList.front()->TrackType == TrackInfo::kPicture;
    // Has to come before the units are counted: a delta entry that points at a neighbouring
    // element finds a valid key at every unit, so KeyedUnitsOf would accept it.
    if (const std::string problem = UnitZeroElementsProblem(body, segment, hasPicture, sounds, m_EssenceKind,
                                                            m_Engine->GetFileHandle());
        !problem.empty()) {
        m_Engine->m_ParseProblem = problem;
        NotSupported();
    }
    // m_Duration may shrink from here on, while the messages about damaged units still have to
    // name the number announced.
    m_AnnouncedUnits = m_Duration;
    // A header announcing no edit units where its index places some: the index's are listed, and
    // the listing says so.
    std::string headerZero;
    if (m_Duration == 0) {
        // A placed count of 0 means that the index gives no count either; m_Duration then stays 0
        // and the refusal at the end applies.
        const uint64_t placed = IndexPlacedUnits(m_Partitions, body, segment);
        if (placed > 0) {
            headerZero = HeaderZeroNote(segment, placed);
            m_Duration = placed;
            if (TrackInfo* picture = m_Engine->m_TrackList.empty() ? nullptr : m_Engine->m_TrackList.front().get();
                picture != nullptr && picture->TrackType == TrackInfo::kPicture) {
                picture->VideoFormat.SampleCount = placed;
            }
        }
    }
    // An index whose unit size is not unit 0's: the later units are not where it puts them, and
    // only unit 0 is listed.
    const uint64_t unitZero = m_Duration > 1 ? UnitZeroSize(body, segment, m_Engine->GetFileHandle()) : 0;
    // UnitZeroSize gives 0 when it cannot find the next unit; the index's size is then kept, since
    // nothing contradicts it.
    const bool unitSizeWrong = unitZero != 0 && unitZero != eubc;
    const uint64_t unitBytes = unitSizeWrong ? unitZero : eubc;

    const uint64_t pictureDelta = Delta(segment, 1);
    const bool threeEntries = segment.DeltaEntryArray.size() >= 3;
    // The frame size is the difference of these two entries. If the sound did not lie behind the
    // picture, the unsigned subtraction would give zero or wrap to a huge size.
    if (threeEntries && Delta(segment, 2) <= pictureDelta) NotSupported();
    // A frame lies inside its edit unit, which the file holds: no read is sized past it.
    if (threeEntries && Delta(segment, 2) > unitBytes) {
        RefuseClip(m_Engine, "Frame of " + std::to_string(Delta(segment, 2) - pictureDelta) +
                                 " bytes runs past its edit unit of " + std::to_string(unitBytes) + " bytes");
    }
    // The frame reaches from the picture's key to the first sound element, with any fill between
    // them: entries of 512 and 250368 give 249856 bytes. With fewer than three entries the unit's
    // size is taken instead.
    const uint64_t frameSize = threeEntries ? Delta(segment, 2) - pictureDelta : unitBytes;

    TrackInfo* picture = m_Engine->m_TrackList.empty() ? nullptr : m_Engine->m_TrackList.front().get();
    // A copy cut inside its body, zero-filled from inside a unit to its end, or whose header
    // announces more units than its body holds: only the leading units whose every element is
    // whole, and begins where the index puts it, are served, and listed. The first unit that is
    // not whole is asked about too, to say what the file holds where it should begin.
    // Unit 0's walk found its elements whole and the next unit's key after them.
    uint64_t whole = unitSizeWrong ? 1 : WholeUnits(segment, body, frameSize);
    const KeyedUnits keyed = unitSizeWrong ? KeyedUnits{1, 0, {}, {}}
                                           : KeyedUnitsOf(body, segment, std::min(whole + 1, m_Duration),
                                                          m_Engine->GetFileHandle());
    // True when a wrong key, and not the end of the file, is what ends the good units. `found` is
    // empty when the file stopped before the key, and the texts about the file's end then fit
    // better.
    const bool keyProblem = keyed.units <= whole && !keyed.found.empty();
    whole = std::min(whole, keyed.units);
    if (whole < m_Duration) {
        const std::string at = "it ends at byte " + std::to_string(body.fileSize);
        // The order of the cases picks the most telling reason: a wrong unit size explains all the
        // later misplaced keys, and a wrong key says more than a count of bytes.
        if (unitSizeWrong && whole == 1) {
            m_Engine->m_ParseProblem = UnitSizeProblem(body, eubc, unitZero, m_Duration);
        } else if (keyProblem) {
            m_Engine->m_ParseProblem = KeyedUnitsProblem(keyed, m_Duration);
        } else if (whole == 0) {
            m_Engine->m_ParseProblem = at + ", before its first edit unit is whole (a cut copy?)";
        } else {
            m_Engine->m_ParseProblem = at + ", inside edit unit " + std::to_string(whole) + " of the " +
                                       std::to_string(m_Duration) + " its header announces (a cut copy?)";
        }
        // Tested only after the text is stored, so that the refusal keeps its reason.
        if (whole == 0) NotSupported();
        m_Duration = whole;
        if (picture != nullptr && picture->TrackType == TrackInfo::kPicture) {
            // The picture's count and frame group are cut together with m_Duration, since frames
            // beyond the whole units would be read from damaged bytes or past the end.
            picture->VideoFormat.SampleCount = std::min<uint64_t>(picture->VideoFormat.SampleCount, whole);
            picture->FrameMaps.LimitFrameGroupCnt(0, whole);
        }
    } else {
        // A note, not a problem: all announced units are served, and it only says where header and
        // index disagree. It is left empty when they agree.
        m_Engine->m_ParseNote = headerZero.empty() ? HeaderCountNote(m_Partitions, body, segment, m_Duration) : headerZero;
    }
    if (picture != nullptr && picture->TrackType == TrackInfo::kPicture) {
        // Unit 0's picture key, which every picture read is checked against.
        picture->ElementKeyKnown = m_Engine->ReadKey(bodyStart + pictureDelta, &picture->ElementKey);
        // Units lie at equal distances. With the body at 16384, a picture entry of 512 and units
        // of 500000 bytes, unit 2's picture starts at 1016896. When the index's unit size was
        // found wrong only unit 0 is listed, so the distance is not used then.
        for (uint64_t j = 0; j < m_Duration; ++j) {
            auto frame = std::make_unique<FRAMEINFO>();
            frame->Sample = j;
            frame->Offset = frame->ReadOffset = bodyStart + pictureDelta + j * eubc;
            frame->Size = static_cast<uint32_t>(frameSize);
            picture->FrameMaps.Push_Back(0, std::move(frame));
        }
    }
    // Comes after the frames because damaged sound found here shortens m_Duration again and cuts
    // the frame list to match; the final test for zero units must see that result.
    ReadSoundUnits(segment, bodyStart);
    // Unit 0's sound is damaged: nothing is left to serve.
    if (m_Duration == 0) NotSupported();
}

// Sets up the part of the parser that lists sound. That part reaches the clip through m_Tracks
// alone, so it needs only the base engine. All-ones stands for "not read yet" because 0 could be a
// real sample count.
void CMXFFileParserTrelkit::InitSound(CScClipEngineBase* tracks) {
    m_Tracks = tracks;
    m_AudioPosition = 0;
    m_AudioFrameSamples.fill(~uint64_t(0));
}

// Lists the sound of all tracks and drops the units from the first damaged one on. The picture's
// list is shortened with it, so picture and sound end at the same unit.
void CMXFFileParserTrelkit::ReadSoundUnits(const MXFIndexTableSegment& segment, uint64_t bodyStart) {
    // The bytes ahead of an element's value: the 16-byte key and a length field of 8 bytes in an
    // OP-Atom file, 4 bytes otherwise.
    m_Tracks->m_EssenceHeaderLength = MaskedLabel(m_OperationalPattern, kOPAtom) ? 24 : 20;
    TrackInfo* picture = m_Tracks->GetTrack(0);
    // The first track of a clip without picture is a sound track, which must not be cut or asked
    // for a frame rate as a picture.
    if (picture != nullptr && picture->TrackType != TrackInfo::kPicture) picture = nullptr;
    std::vector<TrackInfo*> audio;
    for (const auto& record : m_Tracks->m_TrackList) {
        if (record->TrackType == TrackInfo::kSound) audio.push_back(record.get());
    }
    if (audio.empty()) return;

    // Unit 0's first sound element key: every length read at listing comes from an element with it.
    const uint64_t unit0Key = bodyStart + Delta(segment, 2) + (m_EssenceKind == 0 ? 4 : 0);
    // If unit 0's key cannot be read, the flag is false and GetSamplesInFrame goes without the key
    // comparison.
    m_SoundKeyKnown = m_Tracks->ReadKey(unit0Key, &m_SoundKey);
    // Still 0 here when the header announced no units and the index's count was taken; the
    // messages then name that count.
    if (m_AnnouncedUnits == 0) m_AnnouncedUnits = m_Duration;
    // Each round either finishes or meets damage in a unit below m_Duration and makes that unit
    // the new length. The length thus falls with every repeat, and at 0 no unit is read any more,
    // so the loop ends.
    for (;;) {
        try {
            ReadSoundElements(segment, bodyStart, picture, audio);
            break;
        } catch (const SoundUnitDamage& damage) {
            // The units before the first damaged one are listed; its picture is left out too.
            for (TrackInfo* record : audio) record->SampleMap.clear();
            // The failed pass has already moved the sample position and filled cache slots;
            // without this the new pass would start its sample numbers too high.
            m_AudioPosition = 0;
            m_AudioFrameSamples.fill(~uint64_t(0));
            m_Tracks->m_ParseProblem = "edit unit " + std::to_string(damage.unit) + " of the " +
                                       std::to_string(m_AnnouncedUnits) + " its header announces is not whole: " +
                                       damage.problem;
            m_Duration = damage.unit;
            if (picture != nullptr) {
                picture->VideoFormat.SampleCount = std::min<uint64_t>(picture->VideoFormat.SampleCount, m_Duration);
                picture->FrameMaps.LimitFrameGroupCnt(0, m_Duration);
            }
        }
    }
}

// Adds one entry per unit to each sound track's map, with file offset, size and position in
// samples. The sample count is read from the first sound track only and holds for all tracks of
// the unit, so the tracks stay aligned.
void CMXFFileParserTrelkit::ReadSoundElements(const MXFIndexTableSegment& segment, uint64_t bodyStart,
                                              TrackInfo* picture, const std::vector<TrackInfo*>& audio) {
    const uint64_t header = m_Tracks->m_EssenceHeaderLength;
    const uint64_t eubc = segment.EditUnitByteCount;
    bool readEach = false;
    if (picture != nullptr) {
        // Only these two rates have the probe for an irregular cadence: at 48 kHz they give 1601.6
        // and 800.8 samples a unit, so whole counts must vary. At other rates the counts of units
        // 0 to 4 are reused without it.
        const uint64_t num = picture->VideoFormat.EditRateNumerator, den = picture->VideoFormat.EditRateDenominator;
        if ((num == 30000 || num == 60000) && den == 1001) readEach = CadenceVaries(bodyStart, segment);
    }

    uint64_t beforeOrigin = 0;
    const int64_t origin = picture != nullptr ? picture->VideoFormat.Origin : 0;
    for (uint64_t j = 0; j < m_Duration; ++j) {
        uint64_t samples = 0;
        for (size_t k = 0; k < audio.size(); ++k) {
            TrackAudioFormat& format = audio[k]->AudioFormat;
            auto unit = std::make_unique<SAMPLEINFO>();
            uint64_t keyOffset = bodyStart + Delta(segment, k + 2) + j * eubc;
            if (m_EssenceKind == 0) {
                // For D-10 the value lies 4 bytes further than the delta and the header say. With
                // a header of 20 bytes it starts 24 bytes past the element's delta, and value -
                // header is the offset 4 bytes past it.
                const uint64_t value = bodyStart + header + 4 + Delta(segment, k + 2) + j * eubc;
                if (k == 0) samples = GetSamplesInFrame(j, value - header, 0, readEach);
                unit->Offset = value;
            } else {
                if (k == 0) samples = GetSamplesInFrame(j, keyOffset, 0, readEach);
                unit->Offset = keyOffset + header;
            }
            // Taken back from the value's offset, so that it holds for D-10 and the others alike
            // and equals the offset the length was read from.
            unit->KeyOffset = unit->Offset - header;
            // The position counts samples per track and moves once per unit, after all tracks have
            // their entry. With counts of 1602 and 1601, unit 2 starts at sample 3203 on every
            // track.
            unit->FirstSample = m_AudioPosition;
            unit->SampleCount = samples;
            // The count is shared but the block size is the track's own, so tracks of different
            // bit depth get different sizes.
            unit->Size = samples * format.BlockAlign;
            audio[k]->SampleMap.push_back(std::move(unit));
        }
        // Adds up the samples that belong to pre-roll. The comparison is signed so that a negative
        // origin counts no unit instead of all of them.
        if (static_cast<int64_t>(j) < origin) beforeOrigin += samples;
        m_AudioPosition += samples;
    }
    for (TrackInfo* record : audio) {
        // Unit 0's element key, which every sound read is checked against.
        if (!record->SampleMap.empty()) {
            record->ElementKeyKnown = m_Tracks->ReadKey(record->SampleMap.front()->KeyOffset, &record->ElementKey);
        }
        // Both totals are the same for all sound tracks, because one count per unit was used for
        // all.
        record->AudioFormat.SamplesBeforeOrigin = beforeOrigin;
        record->AudioFormat.AudioSampleCount = m_AudioPosition;
    }
}

// The mask leaves byte 12 open, so the sound type 0x16 has to be asked for separately.
bool IsSoundElementKey(const KLVKey& key) { return MaskedLabel(key, kGCEssenceMask) && key.bytes[12] == 0x16; }

bool IsDataElementKey(const KLVKey& key) {
    // Two item types count as data: 0x17 of the generic container and 0x07 of the older content
    // package.
    return MaskedLabel(key, kGCEssenceMask) && (key.bytes[12] == 0x17 || key.bytes[12] == 0x07);
}

// Keeps picture and sound values from being delivered during the essence pass; only data elements
// reach dataElement. The buffer argument is left as it came.
bool CMXFFileParserTrelkit::wantsEssence(const KLVKey& key, uint64_t, unsigned char*&) { return IsDataElementKey(key); }

unsigned MXFANCPacket::bitsPerSample() const {
    // The coding numbers come in two groups, 8-bit and 10-bit samples. parseANCAcquisitionMetadata
    // uses this to pass over the 10-bit packets; any other number fails the check.
    switch (payloadSampleCoding) {
    case 4: case 5: case 6: case 10: case 11: case 12: return 8;
    case 7: case 8: case 9: return 10;
    default: util::assertion_check(false, "valid payloadSampleCoding"); return 0;
    }
}

namespace {

// Reads an unsigned number, most significant byte first, independent of the machine's byte order:
// 01 02 as 16 bits gives 258. A value cut short fails the check before its bytes are used.
template <typename T>
T ReadBigEndian(std::istream& in) {
    unsigned char bytes[sizeof(T)];
    in.read(reinterpret_cast<char*>(bytes), sizeof(T));
    util::assertion_check(in.gcount() == std::streamsize(sizeof(T)), "successful get()");
    T value = 0;
    for (unsigned char byte : bytes) value = static_cast<T>(value << 8 | byte);
    return value;
}

}  // namespace

template <>
void mxfutil::internalize<MXFANCFrameValue>(const std::vector<unsigned char>& bytes, MXFANCFrameValue& value) {
    // Cleared first, so a reused value never keeps packets of an earlier element. An empty input
    // is valid and leaves no packets.
    value.packets.clear();
    if (bytes.empty()) return;
    util::vector_istream in(bytes);
    // The value starts with a 2-byte packet count. Each packet has 6 bytes of its own fields, then
    // a 4-byte element count and a 4-byte element size, then the elements.
    const uint16_t count = ReadBigEndian<uint16_t>(in);
    for (uint16_t n = 0; n < count; ++n) {
        MXFANCPacket packet;
        packet.lineNumber = ReadBigEndian<uint16_t>(in);
        packet.wrappingType = ReadBigEndian<uint8_t>(in);
        packet.payloadSampleCoding = ReadBigEndian<uint8_t>(in);
        packet.payloadSampleCount = ReadBigEndian<uint16_t>(in);
        const uint32_t elements = ReadBigEndian<uint32_t>(in);
        const uint32_t elementSize = ReadBigEndian<uint32_t>(in);
        // Each element takes at least a byte of the value, so the count allocates nothing itself.
        for (uint32_t e = 0; e < elements; ++e) {
            util::assertion_check(elementSize > 0, "successful seekg()");
            // Only the first byte of each element is kept. With elements of 2 bytes, the second is
            // skipped, so the payload always has one byte per element.
            packet.payload.push_back(ReadBigEndian<uint8_t>(in));
            if (elementSize > 1) {
                in.seekg(std::streamoff(elementSize - 1), std::ios_base::cur);
                util::assertion_check(bool(in), "successful seekg()");
            }
        }
        value.packets.push_back(std::move(packet));
    }
    // eof turns true only after a read has met the end, hence the peek. Bytes left over after the
    // last packet fail the check.
    in.peek();
    util::assertion_check(in.eof(), "valid external length");
}

// Joins the metadata that was split over several ancillary packets and parses it as one item.
// Other packets of the frame are skipped without counting, so they may stand between the parts.
AcquisitionMetadataObjects parseANCAcquisitionMetadata(const MXFANCFrameValue& value,
                                                       MXFAcquisitionMetadataModelParser& parser) {
    std::vector<unsigned char> joined;
    uint8_t sequence = 0;
    for (const MXFANCPacket& packet : value.packets) {
        const std::vector<unsigned char>& payload = packet.payload;
        // A payload begins with the packet's two identifying bytes, its data count and a sequence
        // number. One of 4 bytes or fewer carries nothing behind these, and a data count of 0
        // would put the end of the copy before its start.
        if (packet.bitsPerSample() != 8 || payload.size() <= 4 || payload[0] != 0x43 || payload[1] != 0x05 ||
            payload[2] == 0) {
            continue;
        }
        // The parts are numbered from 1 and must arrive in order with none left out, since the
        // joined bytes would otherwise be out of place.
        ++sequence;
        util::assertion_check(sequence == payload[3], "correct packet sequence number");
        const size_t dataCount = payload[2];
        util::assertion_check(payload.size() >= dataCount + 3, "correct dataCount");
        // The data count includes the sequence byte, which is not copied. A count of 5 covers
        // bytes 3 to 7, so bytes 4 to 7 are joined and the payload must hold at least 8 bytes.
        joined.insert(joined.end(), payload.begin() + 4, payload.begin() + long(dataCount) + 3);
    }
    // Frames without such packets are normal; they give no objects instead of an empty item for
    // the parser.
    if (joined.empty()) return {};
    return parser.parse(MXFMetadataItems{{136, joined}});
}

// Finds where unit 0 begins and how long the file is. The first partition with the segment's
// BodySID is taken, or the first of all when none has it.
FixedUnitsBody FixedUnitsBodyOf(const std::vector<std::pair<MXFPartitionValue, uint64_t>>& partitions,
                                const MXFIndexTableSegment& segment, int descriptor) {
    // The unit size is a divisor for the callers, so zero is refused before anything is worked
    // out.
    if (segment.EditUnitByteCount == 0 || partitions.empty()) NotSupported();
    const std::pair<MXFPartitionValue, uint64_t>* partition = &partitions.front();
    for (const auto& candidate : partitions) {
        if (candidate.first.BodySID == segment.BodySID) {
            partition = &candidate;
            break;
        }
    }
    // The essence follows the pack, the header metadata and the index bytes. A pack of 512 bytes
    // at byte 0 with 15872 header bytes and no index puts unit 0 at 16384.
    const uint64_t bodyStart = partition->first.ThisPartition + partition->first.HeaderByteCount +
                               partition->first.IndexByteCount + partition->second;
    struct stat info;
    if (descriptor == -1 || fstat(descriptor, &info) != 0) NotSupported();
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    // Keeps fileSize - start from wrapping; callers subtract the two without testing again. A body
    // starting exactly at the end passes and simply has no units.
    if (bodyStart > fileSize) NotSupported();
    return {bodyStart, fileSize};
}

namespace {

using KeyBytes = std::array<uint8_t, kKeyLength>;

// Any item's key, a partition pack's and fill's included.
bool KlvKey(const KeyBytes& key) {
    // Zeros and bytes that form no key are the two things turned down. Callers that must not
    // accept a partition pack or fill test for them separately.
    const Vesk::KeyFound found = Vesk::ClassifyKey(key.data());
    return found != Vesk::KeyFound::kZeros && found != Vesk::KeyFound::kNoKey;
}

// What the file holds where a key should begin, in words.
std::string KeyFound(const KeyBytes& key) { return Vesk::KeyFoundText(Vesk::ClassifyKey(key.data())); }

}  // namespace

// Counts how many of the first `count` units begin with unit 0's element keys and are followed by
// a KLV key. It looks at unit 0 and the last one first and halves the range between them only if
// the last one fails, so a long clip costs few reads.
KeyedUnits KeyedUnitsOf(const FixedUnitsBody& body, const MXFIndexTableSegment& segment, uint64_t count,
                        int descriptor) {
    const uint64_t eubc = segment.EditUnitByteCount;
    // An index without delta entries still has one element to check, at the unit's start.
    const size_t elements = std::max<size_t>(segment.DeltaEntryArray.size(), 1);
    // The 16 bytes at `at`, false when the file ends before them.
    const auto read = [&](uint64_t at, KeyBytes& key) {
        if (at > body.fileSize || body.fileSize - at < kKeyLength) return false;
        return pread(descriptor, key.data(), kKeyLength, static_cast<off_t>(at)) == ssize_t(kKeyLength);
    };
    KeyedUnits result;
    std::vector<KeyBytes> expected(elements);
    // Answers whether unit j begins as unit 0 does; when not, says where in `result`.
    const auto keyed = [&](uint64_t j) {
        const uint64_t unit = body.start + j * eubc;
        KeyBytes key{};
        for (size_t k = 0; k < elements; ++k) {
            const uint64_t at = unit + Delta(segment, k);
            const bool held = read(at, key);
            // Unit 0's elements are told by their kind; every later unit's by unit 0's keys.
            if (held && (j == 0 ? Vesk::ClassifyKey(key.data()) == Vesk::KeyFound::kOtherKey : key == expected[k])) {
                if (j == 0) expected[k] = key;
                continue;
            }
            // The place and the words are kept for the message. `found` stays empty when the file
            // ends before the key, by which ReadFixedIndex tells a cut file from wrong bytes.
            result.at = at;
            result.key = "its element " + std::to_string(k) + " of " + std::to_string(elements);
            result.found = held ? KeyFound(key) : std::string();
            return false;
        }
        // What follows the unit shows whether its size is right. It may be the next unit, fill or
        // a partition pack, and a file that ends there is accepted too.
        const uint64_t next = unit + eubc;
        if (!read(next, key) || KlvKey(key)) return true;
        result.at = next;
        result.key = "the KLV item after it";
        result.found = KeyFound(key);
        return false;
    };
    // Unit 0 has to be tested first, because that call stores the keys all the other units are
    // compared with.
    if (count == 0 || !keyed(0)) return result;
    if (keyed(count - 1)) {
        result.units = count;
        return result;
    }
    // Unit 0 begins as itself and unit count - 1 does not: the first unit that does not lies between.
    uint64_t good = 1, bad = count - 1;
    // The first failing unit is kept within good to bad. For 9 units with damage from unit 6 on:
    // unit 8 has failed, 4 passes, 6 fails, 5 passes, and both ends meet at 6, so units 0 to 5 are
    // good.
    while (good < bad) {
        const uint64_t middle = good + (bad - good) / 2;
        if (keyed(middle)) {
            good = middle + 1;
        } else {
            bad = middle;
        }
    }
    keyed(bad);  // where it fails, for the words
    result.units = bad;
    return result;
}

// Used only when something was found at the wrong place; the sentence needs keyed.found to be
// filled.
std::string KeyedUnitsProblem(const KeyedUnits& keyed, uint64_t announced) {
    return "edit unit " + std::to_string(keyed.units) + " of the " + std::to_string(announced) +
           " its header announces is not whole: at byte " + std::to_string(keyed.at) + ", where " + keyed.key +
           " should begin, the file holds " + keyed.found;
}

// Measures unit 0 by walking the KLV items in the file until its first key comes again,
// independent of the unit size the index gives. 0 means that it could not be told, as when the
// file ends or a partition pack comes first.
uint64_t UnitZeroSize(const FixedUnitsBody& body, const MXFIndexTableSegment& segment, int descriptor) {
    const size_t elements = std::max<size_t>(segment.DeltaEntryArray.size(), 1);
    uint8_t head[kKeyLength + 9];
    // The key and length at `at`; false when they cannot be read or begin no KLV item.
    const auto read = [&](uint64_t at, KeyBytes& key, uint64_t& next) {
        if (at >= body.fileSize || body.fileSize - at < kKeyLength + 1) return false;
        const ssize_t got = pread(descriptor, head, sizeof head, static_cast<off_t>(at));
        if (got < ssize_t(kKeyLength + 1)) return false;
        std::copy(head, head + kKeyLength, key.begin());
        // A partition pack has a valid key but ends the body, so no further unit of it follows and
        // the walk stops.
        if (!KlvKey(key) || Vesk::IsPartitionPackKey(key.data())) return false;
        uint64_t length = 0;
        try {
            length = CScClipEngineBase::GetRealDataLength(head, size_t(got));
        } catch (int) {
            return false;
        }
        const uint8_t ber = head[kKeyLength];
        // The next item begins after key, length field and value. Limiting it to the file size
        // stops the walk at an item that is cut or has a damaged length.
        next = at + kKeyLength + 1 + (ber < 0x80 ? 0 : ber & 0x7F) + length;
        return next <= body.fileSize;
    };
    KeyBytes first{}, key{};
    // The walk starts at the last element the index places, so that the earlier ones need not be
    // stepped through; only fill should stand between it and the next unit.
    uint64_t at = body.start + Delta(segment, elements - 1), next = 0;
    if (!read(body.start + Delta(segment, 0), first, next) || !read(at, key, next)) return 0;
    // A unit holds a few elements and fill items.
    for (int items = 0; items < 64; ++items) {
        at = next;
        if (!read(at, key, next)) return 0;
        // With the body at 16384 and the first key found again at 516384, unit 0 takes 500000
        // bytes.
        if (key == first) return at - body.start;
    }
    return 0;
}

std::string UnitSizeProblem(const FixedUnitsBody& body, uint64_t indexBytes, uint64_t unitBytes, uint64_t announced) {
    return "edit unit 1 of the " + std::to_string(announced) +
           " its header announces is not where its index puts it: the index gives edit units of " +
           std::to_string(indexBytes) + " bytes, but edit unit 0 takes " + std::to_string(unitBytes) +
           " (the next unit's first key is at byte " + std::to_string(body.start + unitBytes) + ")";
}

// Returns why the segment cannot place the units, or an empty text when it can. Damage is asked
// first because the other fields of a damaged segment say nothing.
std::string IndexSegmentProblem(const MXFIndexTableSegment& segment, size_t sounds) {
    // A negative position means the segment's place is not known, and the text then leaves the
    // byte out.
    const std::string at = segment.Position >= 0 ? " at byte " + std::to_string(segment.Position) : std::string();
    if (!segment.Damage.empty()) return "its index table segment" + at + " is damaged: " + segment.Damage;
    if (segment.EditUnitByteCount == 0) {
        return "its index table segment" + at + " gives no size of its edit units (an EditUnitByteCount of 0)";
    }
    // Entry 0 is the system item's, 1 the picture's, then one for each sound track's element: a
    // track without one would be read from another element.
    const size_t needed = 2 + sounds;
    // With 4 sound tracks 6 entries are needed. A clip without sound is not tested here:
    // ReadFixedIndex copes with fewer than three entries.
    if (sounds > 0 && segment.DeltaEntryArray.size() < needed) {
        return "its index table segment" + at + " places " + std::to_string(segment.DeltaEntryArray.size()) +
               " elements in an edit unit, where its system item, picture and " + std::to_string(sounds) +
               " sound tracks take " + std::to_string(needed);
    }
    return std::string();
}

// Says how many units the index stands for: by its own duration if it gives one, otherwise by the
// length of the body divided by the unit size. 0 means that neither tells.
uint64_t IndexPlacedUnits(const std::vector<std::pair<MXFPartitionValue, uint64_t>>& partitions,
                          const FixedUnitsBody& body, const MXFIndexTableSegment& segment) {
    uint64_t placed = 0;
    if (segment.IndexDuration > 0) {
        // A segment starting at unit 0 with a duration of 1500 places 1500 units. A negative start
        // is counted as 0, so it cannot wrap.
        placed = uint64_t(std::max<int64_t>(segment.IndexStartPosition, 0)) + uint64_t(segment.IndexDuration);
    } else if (segment.EditUnitByteCount != 0) {
        // Looks for the nearest partition behind the body start. The footer offset named in each
        // pack is tried as well, since the footer itself may not be among the partitions read.
        // From 16384 to 15016384 with units of 500000 bytes gives 30.
        uint64_t end = body.fileSize;
        for (const auto& partition : partitions) {
            for (uint64_t at : {partition.first.ThisPartition, partition.first.FooterPartition}) {
                if (at > body.start && at < end) end = at;
            }
        }
        // Without a partition after the body, its end is the file's: a cut copy's says nothing.
        if (end < body.fileSize) placed = (end - body.start) / segment.EditUnitByteCount;
    }
    return placed;
}

namespace {

// "its index" or "its index table segment at byte N".
std::string IndexWords(const MXFIndexTableSegment& segment) {
    return segment.Position >= 0 ? "its index table segment at byte " + std::to_string(segment.Position) : "its index";
}

}  // namespace

std::string HeaderZeroNote(const MXFIndexTableSegment& segment, uint64_t placed) {
    return "its header announces 0 edit units where " + IndexWords(segment) + " places " + std::to_string(placed) +
           ": the index's " + std::to_string(placed) + " are listed";
}

std::string HeaderCountNote(const std::vector<std::pair<MXFPartitionValue, uint64_t>>& partitions,
                            const FixedUnitsBody& body, const MXFIndexTableSegment& segment, uint64_t announced) {
    // The note appears only when the index places more units than the header announces. Unlike a
    // header count of 0, which gives way to the index, a count above 0 is the one that is used.
    const uint64_t placed = IndexPlacedUnits(partitions, body, segment);
    if (placed <= announced) return std::string();
    return "its header announces " + std::to_string(announced) + " edit units where " + IndexWords(segment) + " places " +
           std::to_string(placed) + ": the header's " + std::to_string(announced) + " are listed";
}

namespace {

// A generic-container (or content-package) item's type, its system item's (a pack) included; 0
// for any other key.
uint8_t EssenceItemType(const KeyBytes& key) {
    // Bytes 8 to 11 mark essence container items, and byte 12 is then the item type. Type 0 is not
    // used by any caller's list, so it can stand for "something else".
    const bool container = Vesk::HasLabelPrefix(key.data(), key.size()) && key[8] == 0x0D && key[9] == 0x01 &&
                           key[10] == 0x03 && key[11] == 0x01;
    return container ? key[12] : 0;
}

// What a key is, in the words of an element record: "a system item's key", "a sound element's
// key"; the shared words for anything else.
std::string ElementKeyWords(const KeyBytes& key) {
    // The lower number of each pair belongs to the content package, the higher to the generic
    // container. The picture and sound types here must stay in step with the lists
    // UnitZeroElementsProblem passes.
    switch (EssenceItemType(key)) {
    case 0x04: case 0x14: return "a system item's key";
    case 0x05: case 0x15: case 0x18: return "a picture element's key";
    case 0x06: case 0x16: return "a sound element's key";
    case 0x07: case 0x17: return "a data element's key";
    default: return Vesk::KeyFoundText(Vesk::ClassifyKey(key.data()));
    }
}

}  // namespace

// Checks that the index's entries for unit 0 lead to elements of the right kind, and that no two
// sound tracks share one. Returns the first mismatch in words, or an empty text.
std::string UnitZeroElementsProblem(const FixedUnitsBody& body, const MXFIndexTableSegment& segment, bool picture,
                                    size_t sounds, uint32_t essenceKind, int descriptor) {
    // The same element's key reads as itself at every unit: only its kind tells a track's element
    // from a neighbour's its delta entry was moved onto.
    const auto keyAt = [&](uint64_t at, KeyBytes& key) {
        // Cleared before each read, so that a read which fails does not leave the previous
        // element's key to be judged.
        key.fill(0);
        return at <= body.fileSize && body.fileSize - at >= kKeyLength &&
               pread(descriptor, key.data(), kKeyLength, static_cast<off_t>(at)) == ssize_t(kKeyLength);
    };
    // Zeros, fill, a partition pack or the file's end there are a cut or zero-filled unit, which
    // the unit checks name as such; another item's key is a misplaced element.
    const auto misplaced = [&](uint64_t at, KeyBytes& key, std::initializer_list<uint8_t> types) {
        if (!keyAt(at, key) || Vesk::ClassifyKey(key.data()) != Vesk::KeyFound::kOtherKey) return false;
        return std::find(types.begin(), types.end(), EssenceItemType(key)) == types.end();
    };
    const auto wrong = [&](const std::string& element, uint64_t at, const KeyBytes& key) {
        return IndexWords(segment) + " places " + element + " at byte " + std::to_string(at) +
               ", where the file holds " + ElementKeyWords(key);
    };
    KeyBytes key{};
    // With fewer than two entries the picture's delta would read as 0 and point at the first
    // element of the unit, which need not be the picture.
    if (picture && segment.DeltaEntryArray.size() >= 2) {
        const uint64_t at = body.start + Delta(segment, 1);
        if (misplaced(at, key, {0x05, 0x15, 0x18})) return wrong("its picture element", at, key);
    }
    // A D-10 unit's sound is read 4 bytes past its delta, where no whole key stands to be told.
    if (essenceKind == 0) return std::string();
    // Sound track k is placed by entry k + 2, behind the system item's and the picture's: the
    // first track by entry 2, the third by entry 4.
    for (size_t k = 0; k < sounds; ++k) {
        const uint64_t at = body.start + Delta(segment, k + 2);
        if (misplaced(at, key, {0x06, 0x16})) return wrong("sound track " + std::to_string(k + 1) + "'s element", at, key);
        // Two tracks on one element would serve one track's sound as both.
        for (size_t other = 0; other < k; ++other) {
            // Comparing the offsets is needed on top of the kind test, since a second track moved
            // onto the first one's element still finds a sound key there.
            if (Delta(segment, other + 2) == Delta(segment, k + 2)) {
                return IndexWords(segment) + " places sound tracks " + std::to_string(other + 1) + " and " +
                       std::to_string(k + 1) + " at one element, at byte " + std::to_string(at);
            }
        }
    }
    return std::string();
}

UserDefinedValues ReadCameraUserValues(const UserDefinedAcquisitionMetadata& set) {
    // Reads one numbered item into the field, in the form the field's type calls for. An item the
    // set does not have leaves the field at its starting value, so absent items come out as zeros.
    const auto item = [&](uint8_t n, auto& field) {
        const KLVKey key = CameraItemKey(n);
        if (set.hasDarkProperty(key)) mxfutil::internalize(set.getDarkProperty(key), field);
    };
    MXFRational coverage{0, 0}, aspect{0, 0};
    bool rotary = false;
    uint16_t black = 0, gray = 0, white = 0;
    item(0x01, coverage);
    item(0x02, aspect);
    item(0x04, rotary);
    item(0x05, black);
    item(0x06, gray);
    item(0x07, white);
    UserDefinedValues values;
    values.MarkerCoverage[0] = coverage.numerator, values.MarkerCoverage[1] = coverage.denominator;
    values.MarkerAspectRatio[0] = aspect.numerator, values.MarkerAspectRatio[1] = aspect.denominator;
    values.RotaryShutterMode = rotary ? 1 : 0;
    values.RawBlackCodeValue = black;
    values.RawGrayCodeValue = gray;
    values.RawWhiteCodeValue = white;
    return values;
}

// Handles one data element of the essence pass. wantsEssence lets all data elements through, so
// others than frame-wrapped ancillary data are dropped here before anything is decoded.
void CMXFFileParserTrelkit::dataElement(const KLVKey& key, const unsigned char* bytes, uint64_t length) {
    if (!SameLabel(key, kANCFrameWrapElement)) return;
    MXFANCFrameValue value;
    mxfutil::internalize(std::vector<unsigned char>(bytes, bytes + length), value);
    if (value.packets.empty()) return;
    // Made when the first packets turn up, then kept for the rest of the clip; a clip without
    // ancillary packets never creates one.
    if (!m_AcquisitionParser) m_AcquisitionParser = createMXFAcquisitionMetadataModelParser();
    GetCameraMetadata(parseANCAcquisitionMetadata(value, *m_AcquisitionParser));
}

// Passes one frame's camera objects to the engine: the camera unit's values and the maker's
// user-defined values go in by separate calls. Values the camera does not give are marked, with -1
// for the signed numbers and 255 for the codes.
void CMXFFileParserTrelkit::GetCameraMetadata(const AcquisitionMetadataObjects& objects) {
    // The count already includes the unit being read, so the first unit, with a count of 1, gives
    // frame 0. At least one unit must have been counted before this runs.
    const uint64_t frame = uint64_t(m_EditUnitCount) - 1;
    for (const boost::shared_ptr<AcquisitionMetadataObject>& object : objects) {
        if (auto camera = boost::dynamic_pointer_cast<const CameraUnitMetadata>(object)) {
            CAMERA_METADATA values;
            values.IsoSensitivity = camera->hasISOSensitivity() ? int16_t(camera->getISOSensitivity()) : -1;
            values.ExposureIndex =
                camera->hasExposureIndexOfPhotoMeter() ? int16_t(camera->getExposureIndexOfPhotoMeter()) : -1;
            values.WhiteBalance = camera->hasWhiteBalance() ? int16_t(camera->getWhiteBalance()) : -1;
            values.CdlGamma = camera->hasGammaForCDL() ? camera->getGammaForCDL() : 255;
            if (camera->hasASCCDL()) {
                // Each half-precision number is kept as its sign, mantissa and exponent instead of
                // being turned into a float here. Without a CDL the list gets no entries.
                for (const Binary16& half : camera->getASCCDL()) {
                    values.AscCdl.push_back({half.sign, half.mantissa, half.exponent});
                }
            }
            if (camera->hasCameraAttributes()) values.CameraAttributes = camera->getCameraAttributes();
            values.CaptureFrameRate[0] = camera->hasCaptureFrameRate() ? camera->getCaptureFrameRate().numerator : -1;
            values.CaptureFrameRate[1] =
                camera->hasCaptureFrameRate() ? camera->getCaptureFrameRate().denominator : -1;
            values.AutoWhiteBalanceMode = camera->hasAutoWhiteBalanceMode() ? camera->getAutoWhiteBalanceMode() : 255;
            if (!camera->hasCaptureGammaEquation()) {
                // 255 says that the camera gives no gamma equation, while the 0 set below says
                // that it gives one which is not known here.
                values.GammaCode[0] = values.GammaCode[1] = 255;
            } else {
                const KLVKey& gamma = camera->getCaptureGammaEquation();
                std::copy(gamma.bytes, gamma.bytes + 16, values.CaptureGammaEquation);
                uint8_t code[2] = {0, 0};
                // In the maker's range the curve is named by the label itself, so its last two
                // bytes become the code. The standard gammas have no such bytes and get fixed
                // pairs.
                if (MaskedLabel(gamma, kMakerCaptureGamma, {14, 15})) {
                    code[0] = gamma.bytes[14], code[1] = gamma.bytes[15];
                } else if (SameLabel(gamma, kGammaStd4)) {
                    code[0] = 1, code[1] = 4;
                } else if (SameLabel(gamma, kGammaStd5)) {
                    code[0] = 1, code[1] = 5;
                } else if (SameLabel(gamma, kGammaOthers5)) {
                    code[0] = 5, code[1] = 5;
                }
                values.GammaCode[0] = code[0], values.GammaCode[1] = code[1];
            }
            m_Engine->SetCameraMetadata(frame, values);
        } else if (auto user = boost::dynamic_pointer_cast<const UserDefinedAcquisitionMetadata>(object)) {
            const KLVKey& identifier = user->getUDAMSetIdentifier();
            // User-defined sets of other origin may use the same mechanism for other values, so
            // only the three known identifiers are read.
            if (std::none_of(std::begin(kCameraSetIdentifiers), std::end(kCameraSetIdentifiers),
                             [&](const Label& label) { return SameLabel(identifier, label); })) {
                continue;
            }
            CAMERA_METADATA values;
            // Only the user-defined base part of the record is filled; the camera unit's fields
            // keep their initial values, and the separate engine call below is the one for this
            // part.
            static_cast<UserDefinedValues&>(values) = ReadCameraUserValues(*user);
            m_Engine->SetUserDefinedMetadata(frame, values);
        }
    }
}
