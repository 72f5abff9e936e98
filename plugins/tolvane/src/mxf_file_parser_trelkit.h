// CMXFFileParserTrelkit: reads one clip file's layout into its engine, once, on the caller's
// thread. It hands itself to the kit's random reader as every handler it needs, walks the header
// metadata into track records, turns one constant-size index table segment into the frame map and
// the audio element lists, and takes the camera values of frame 0 from the first edit unit's ANC
// element.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "frame_map_list.h"
#include "sc_string.h"
#include "trelkit/acquisition/model.h"
#include "trelkit/api/interfaces.h"
#include "trelkit/klv/value_coding.h"
#include "trelkit/metadata/descriptors.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/packs.h"
#include "trelkit/mxf/structure_coding.h"
#include "trelkit_parse_handlers.h"

class AES3AudioDescriptor;
class GenericPackage;
class Preface;
class AutoResetEvent;
class CScClipEngineBase;
class CScMXFFileTrelkit;
struct TrackInfo;

// One packet of an ANC frame element: of each payload element only its first byte is kept.
struct MXFANCPacket {
    uint16_t lineNumber = 0;
    uint8_t wrappingType = 0;
    uint8_t payloadSampleCoding = 0;
    uint16_t payloadSampleCount = 0;
    std::vector<unsigned char> payload;

    // 8 for codings 4, 5, 6, 10, 11 and 12, 10 for 7, 8 and 9; any other coding fails
    // "valid payloadSampleCoding".
    unsigned bitsPerSample() const;
};

// The value of an ANC frame element: a 16-bit packet count and the packets, big-endian.
struct MXFANCFrameValue {
    std::vector<MXFANCPacket> packets;
};

namespace mxfutil {
// An empty value holds no packets; bytes left after the last packet fail "valid external length".
template <> void internalize<MXFANCFrameValue>(const std::vector<unsigned char>& bytes, MXFANCFrameValue& value);
}  // namespace mxfutil

// The acquisition metadata carried by the packets of data identifier 0x43/0x05 with 8-bit
// samples: their payloads (after identifier, count and sequence number) joined in packet order and
// parsed as one item. Fails "correct packet sequence number" when the packets' numbers do not run
// 1, 2, 3, ..., and "correct dataCount" when a payload is shorter than its count says.
AcquisitionMetadataObjects parseANCAcquisitionMetadata(const MXFANCFrameValue& value,
                                                       MXFAcquisitionMetadataModelParser& parser);

// The maker's user-defined camera values of a set, decoded from its dark properties
// 9C.EF.38.E7.D8.04.25.C1.C3.D1.E1.nn.9C.AD.11.E0 (nn 01, 02, 04, 05, 06, 07); 0 where absent.
UserDefinedValues ReadCameraUserValues(const UserDefinedAcquisitionMetadata& set);

// Where the fixed-size edit units of `segment`'s body start (its partition's, or the first
// partition when none carries its body), and the size of the file open at `descriptor`; throws 6
// when the body starts past the end of the file or the file's size cannot be had.
struct FixedUnitsBody {
    uint64_t start = 0;
    uint64_t fileSize = 0;
};
FixedUnitsBody FixedUnitsBodyOf(const std::vector<std::pair<MXFPartitionValue, uint64_t>>& partitions,
                                const MXFIndexTableSegment& segment, int descriptor);

// How far the edit units of a body of fixed-size units begin as unit 0 does: each element's key
// where the index puts it is the key unit 0 has there, and the bytes after the unit begin a KLV
// key (unless they lie past the file's end, which the cut checks weigh). A zero-filled tail, as a
// crashed recorder's preallocated file leaves it, or a header announcing more units than the body
// holds (its footer partition where a unit should begin) ends them. Only the keys of the last of
// `count` units are read and, when they fail, those of a binary search's few: a damaged tail is
// looked for, not gaps inside.
struct KeyedUnits {
    uint64_t units = 0;  // the leading units that begin as unit 0 does
    // Where the first unit that does not fails, when one of the `count` does not: the byte, which
    // key ("its element 2 of 5", "the KLV item after it") and what the file holds there instead;
    // `found` is empty when the file ends before the key's 16 bytes.
    uint64_t at = 0;
    std::string key;
    std::string found;
};
KeyedUnits KeyedUnitsOf(const FixedUnitsBody& body, const MXFIndexTableSegment& segment, uint64_t count,
                        int descriptor);
// "edit unit 3 of the 7 its header announces is not whole: at byte 318976, where its element 3
// of 5 should begin, the file holds zeros (a zero-filled copy?)", for a failed unit that the file
// holds the key bytes of.
std::string KeyedUnitsProblem(const KeyedUnits& keyed, uint64_t announced);

// Edit unit 0's size as the file has it: from its last indexed element on, past elements and
// fill, to the first key of the next unit (unit 0's first element key again); 0 when no next unit
// follows (a one-unit body, a partition, bytes that begin no key). A few reads of unit 0 only.
uint64_t UnitZeroSize(const FixedUnitsBody& body, const MXFIndexTableSegment& segment, int descriptor);
// "edit unit 1 of the 7 its header announces is not where its index puts it: the index gives edit
// units of 40192 bytes, but edit unit 0 takes 80384 (the next unit's first key is at byte 88576)".
std::string UnitSizeProblem(const FixedUnitsBody& body, uint64_t indexBytes, uint64_t unitBytes,
                            uint64_t announced);
// Why `segment` is no layout of fixed-size edit units to serve by, in words naming its byte: a
// property whose bytes do not hold what it counts (the kit's Damage), edit units of no size, or
// fewer delta entries than a system item, a picture and `sounds` sound elements take (each sound
// track would be read from another element). Empty when it is one.
std::string IndexSegmentProblem(const MXFIndexTableSegment& segment, size_t sounds);
// Why unit 0's elements are not where `segment`'s delta entries put each track: the key there is
// not of the track's kind (a picture or sound element; a sound track moved onto the system item or
// the picture), or two sound tracks share one element. Names the segment's byte and the
// element's. D-10 sound, read 4 bytes past its delta, is not told. Empty when each is its own.
std::string UnitZeroElementsProblem(const FixedUnitsBody& body, const MXFIndexTableSegment& segment, bool picture,
                                    size_t sounds, uint32_t essenceKind, int descriptor);
// The edit units the index places: its own count from its start, or, without one, the whole units
// of its size between the body's start and the partition after it (none without a partition after
// the body: a cut copy's end says nothing).
uint64_t IndexPlacedUnits(const std::vector<std::pair<MXFPartitionValue, uint64_t>>& partitions,
                          const FixedUnitsBody& body, const MXFIndexTableSegment& segment);
// "its header announces 0 edit units where its index table segment at byte 7168 places 7: the
// index's 7 are listed".
std::string HeaderZeroNote(const MXFIndexTableSegment& segment, uint64_t placed);
// "its header announces 6 edit units where its index table segment at byte 7168 places 7: the
// header's 6 are listed", when
// the index places more units than the header announces (its own count, or, without one, the
// whole units of its size between the body's start and the partition after it); else empty.
std::string HeaderCountNote(const std::vector<std::pair<MXFPartitionValue, uint64_t>>& partitions,
                            const FixedUnitsBody& body, const MXFIndexTableSegment& segment, uint64_t announced);

// A generic-container sound element's key (item type 0x16).
bool IsSoundElementKey(const KLVKey& key);
// A generic-container data element's key (item type 0x17 or 0x07), a maker's private ones included.
bool IsDataElementKey(const KLVKey& key);

// The kit's random reader over the clip file at `path` with `handlers` as its structure,
// metadata, index and generic-container handlers; none when the file cannot be opened as a stream.
// `opened`, when given, receives the stream it reads.
boost::shared_ptr<TrelkitRandomReader> OpenClipReader(const CScString& path,
                                                      const boost::shared_ptr<TrelkitParseHandlers>& handlers,
                                                      boost::shared_ptr<std::istream>* opened = nullptr);
// "its header metadata or index cannot be read (<failure>): the reading stopped at byte N", N the
// stream's place when the kit gave up (no further than the file's end).
std::string UnreadLayout(const std::string& failure, std::istream& stream, uint64_t fileSize);
// "it holds no index table of its edit units: none is read from its partitions at bytes 0, 9216",
// the partitions read that lie in the file.
std::string NoIndexProblem(const std::vector<std::pair<MXFPartitionValue, uint64_t>>& partitions, uint64_t fileSize);

class CMXFFileParserTrelkit : public boost::enable_shared_from_this<CMXFFileParserTrelkit>,
                              public TrelkitParseHandlers {
public:
    static constexpr uint32_t kUnsetKind = 0xFFFFFFFFu;
    static constexpr int kNotSupported = 6;
    static constexpr int kNoStream = 1;

    CMXFFileParserTrelkit() = default;
    ~CMXFFileParserTrelkit() override;

    void Init(CScMXFFileTrelkit* engine);
    // 0 parsed, 1 the file cannot be read as a stream, 6 not a supported clip; other exceptions
    // pass. The index-ready event is set when the parse ends, whatever the result.
    int ParseTrelkit(CScMXFFileTrelkit* engine);

    // Opens the file for reading as a buffered seekable stream; a failed open throws the file
    // device's std::ios_base::failure ("bad open").
    static boost::shared_ptr<std::istream> GetTrelkitStreamPtr(const std::string& path);

    // MXFStructureHandler
    void startPartition(const KLVKey& key, const MXFPartitionValue& value, uint64_t packSize) override;
    // TrelkitMetadataHandler
    void model(const std::vector<boost::shared_ptr<MetadataRoot>>& roots) override;
    // MXFIndexHandler
    void endIndex() override;
    void handle(const MXFIndexTableSegment& segment) override;
    // MXFGCStructureHandler
    void startEditUnit() override { ++m_EditUnitCount; }
    // MXFGCEssenceHandler
    bool wantsEssence(const KLVKey& key, uint64_t length, unsigned char*& buffer) override;
    void dataElement(const KLVKey& key, const unsigned char* bytes, uint64_t length) override;

    int InsertVideoFormat(const PictureDescriptor& descriptor, uint32_t index, TrackInfo& record);
    int InsertAudioFormat(const AES3AudioDescriptor& descriptor, uint32_t index, TrackInfo& record);

    // Reading the sound elements of `tracks` alone (another engine's parser uses this): from
    // ReadSoundUnits on, with m_Duration, m_EssenceKind and m_OperationalPattern set.
    void InitSound(CScClipEngineBase* tracks);
    // The sound elements of a body of fixed-size edit units, after the essence header length of
    // the operational pattern (24 OP-Atom, else 20): on every sound track one element record a
    // unit, each unit's samples read from the first sound track's element (once for the
    // five-unit cadence unless it varies); counts each track's samples. A unit whose element a
    // count is read from is damaged: m_Duration becomes the units before it (0 for unit 0), and
    // m_ParseProblem says why.
    void ReadSoundUnits(const MXFIndexTableSegment& segment, uint64_t bodyStart);
    // ReadSoundUnits's walk over m_Duration units; throws SoundUnitDamage for a unit whose sound
    // element a length was to be read from does not begin with unit 0's key.
    void ReadSoundElements(const MXFIndexTableSegment& segment, uint64_t bodyStart, TrackInfo* picture,
                           const std::vector<TrackInfo*>& audio);
    struct SoundUnitDamage {
        uint64_t unit;
        std::string problem;  // what the file holds where its key should be, and the byte
    };

    // Samples of edit unit `unit` of the first audio track: read from its element's length (key
    // at `keyOffset`) with `readEach`, else the count of unit `unit` mod 5, read once.
    uint64_t GetSamplesInFrame(uint64_t unit, uint64_t keyOffset, uint32_t audioIndex, bool readEach);

    // The essence kind of a picture essence-container label; kUnsetKind when it is none of them.
    static uint32_t EssenceKindOf(const KLVKey& label);

    // Stores the camera-unit and the maker's user-defined sets on the frame of the edit unit
    // being read; other sets are passed over.
    void GetCameraMetadata(const AcquisitionMetadataObjects& objects);

    CScMXFFileTrelkit* m_Engine = nullptr;
    CScClipEngineBase* m_Tracks = nullptr;  // m_Engine, or the engine whose sound is read
    boost::shared_ptr<const PictureDescriptor> m_PictureDescriptor;
    std::vector<boost::shared_ptr<const AES3AudioDescriptor>> m_SoundDescriptors;
    boost::shared_ptr<MXFAcquisitionMetadataModelParser> m_AcquisitionParser;
    uint32_t m_EssenceKind = kUnsetKind;
    KLVKey m_OperationalPattern;
    uint64_t m_Duration = 0;
    // The units the header announces, for the words of a shortened listing.
    uint64_t m_AnnouncedUnits = 0;
    std::vector<std::pair<MXFPartitionValue, uint64_t>> m_Partitions;
    uint64_t m_AudioPosition = 0;
    AutoResetEvent* m_IndexReadyEvent = nullptr;
    std::array<uint64_t, 5> m_AudioFrameSamples{};
    // Unit 0's first sound element key: a length is read only from an element that has it.
    std::array<uint8_t, 16> m_SoundKey{};
    bool m_SoundKeyKnown = false;
    uint32_t m_EditUnitCount = 0;

private:
    void ReadFixedIndex(const MXFIndexTableSegment& segment);
    // The leading edit units of the body whose every element lies whole in the file: all
    // m_Duration of them unless the file is cut inside its body.
    uint64_t WholeUnits(const MXFIndexTableSegment& segment, const FixedUnitsBody& body, uint64_t frameSize);
    bool CadenceVaries(uint64_t bodyStart, const MXFIndexTableSegment& segment);
    void ModelPicture(const boost::shared_ptr<const Preface>& preface,
                      const boost::shared_ptr<const GenericPackage>& package);

    std::vector<uint32_t> m_IndexedBodies;  // body SIDs whose first segment was taken
    bool m_IndexHandled = false;
};
