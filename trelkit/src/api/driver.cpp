/*
 * Drives an export from a source to a writer, producing the partitions, header metadata, index
 * tables, system items and essence elements of an MXF file. start comes first, then run or
 * repeated writeEditUnit calls, then finish; drive does all three. isVBE chooses between two
 * paths. Edit units of constant size follow a single index segment in the header partition, while
 * those of variable size pass through an indexer that fills segments for body partitions or the
 * footer. m_PartitionValue and m_IndexSegment are shared by the steps and changed in place, so the
 * order of assignments and handler calls matters.
 */
#include "trelkit/api/driver.h"

#include <cstring>
#include <memory>
#include <streambuf>
#include <vector>

#include <boost/make_shared.hpp>

#include "trelkit/api/edit_unit_layout.h"
#include "trelkit/api/essence_rates.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/metadata_model.h"
#include "trelkit/api/timecode.h"
#include "trelkit/api/writers.h"
#include "trelkit/klv/errors.h"
#include "trelkit/klv/positions.h"
#include "trelkit/klv/writer.h"
#include "trelkit/mxf/avc_indexer.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/mpeg_indexer.h"
#include "trelkit/mxf/sdti_cp.h"
#include "trelkit/mxf/structure.h"
#include "trelkit/mxf/structure_coding.h"
#include "trelkit/nrt/rates.h"

using util::assertion_check;

namespace {

// The format codes the driver tells apart. 3 has no constant and ends in isVBE's default branch.
constexpr int kD10 = 0, kDV = 1, kMPEG = 2, kRaw = 4, kAVC = 5;
// The system item fills exactly one step of the KAG grid, so the element after it starts on the
// grid again.
constexpr uint32_t kKAG = 512, kSystemItemPlace = 512;
// Chosen sizes come out round once a 512-byte partition pack is added: 15872 + 512 = 16384 and
// 523776 + 512 = 524288. The AVC intra size also leaves 512 bytes for the index that follows the
// metadata: 523264 + 512 + 512 = 524288.
constexpr uint64_t kD10DVHeaderBytes = 15872, kAVCIntraHeaderBytes = 523264, kAVCLongGOPHeaderBytes = 523776;
constexpr uint64_t kAVCFooterIndexBytes = 524288;

const KLVKey kPictureKey = trelkit::EK_MPEG_PICTURE_FRAME;

// The path of a format: constant or variable bytes per edit unit; "valid essence format" for the
// proxy sub-stream and unknown codes.
bool isVBE(TrelkitMasterMetadata& metadata, TrelkitSource& source) {
    switch (metadata.getEssenceFormat()) {
        case kD10:
        case kDV:
        case kRaw:
            return false;
        case kMPEG:
            // The format code alone doesn't settle the path: studio profile edit units have a
            // constant size, other MPEG ones do not.
            return !metadata.isMPEG4StudioProfile();
        case kAVC:
            // For AVC the answer comes from the source rather than from the metadata.
            return !source.isCBEVideoEssence();
        default:
            assertion_check(false, "valid essence format");
            return false;
    }
}

// Byte 14 of an MXF partition key is its status: 2 is closed and incomplete, 4 closed and
// complete, while 1 and 3 are the open ones. A closed header means that its metadata is final,
// which decides what the footer has to repeat.
bool isClosed(const KLVKey& partitionKey) { return partitionKey.bytes[14] == 2 || partitionKey.bytes[14] == 4; }

// A date counts as unset just when all seven fields are zero; a year alone is enough to keep it.
bool isZeroTimestamp(const MXFTimestamp& t) {
    return t.year == 0 && t.month == 0 && t.day == 0 && t.hour == 0 && t.minute == 0 && t.second == 0 &&
           t.quarterMilliseconds == 0;
}

klvutil::local_items_t localItems(const MXFLocalItems& items) {
    klvutil::local_items_t coded;
    coded.reserve(items.size());
    for (const MXFLocalItem& item : items) coded.emplace_back(item.tag, item.value);
    return coded;
}

// Counts what goes through it and keeps nothing.
class CountingBuffer : public std::streambuf {
public:
    uint64_t count = 0;

protected:
    // No put area is set up, so single characters arrive here. not_eof makes sure that the return
    // value is never eof, which the stream would take for a failed write.
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) ++count;
        return traits_type::not_eof(c);
    }
    // Reports all n bytes as taken, which keeps the stream in a good state.
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<uint64_t>(n);
        return n;
    }
};

// Bytes the index coder writes for these segments at this alignment: each segment starts on the
// grid, the last one is not filled.
uint64_t codedIndexBytes(const std::vector<MXFIndexTableSegment>& segments, uint32_t alignment) {
    // The size is found by running the coder into a counting stream, not by a formula. finishVBE
    // needs it before the index is written, because the footer's partition pack comes first and
    // has to state it.
    CountingBuffer counter;
    std::ostream out(&counter);
    GenericKLVWriter writer(out);
    MXFIndexCoder coder(&writer);
    coder.setAlignment(alignment);
    coder.startIndex();  // starts and ends the writer's stream
    for (const MXFIndexTableSegment& segment : segments) coder.handle(segment);
    coder.endIndex();
    // Flushed before the count is read, so that nothing still on its way is missed.
    out.flush();
    return counter.count;
}

}  // namespace

// Holds the state of one run between start and finish. The path is not stored: isVBE is asked
// again for each edit unit and at the end, so the format, the studio profile flag and the source's
// answer on constant size must not change during a run.
class TrelkitDriverImpl : public TrelkitDriver {
public:
    // The master metadata as the driver uses it: the version, and dates left all zero, given
    // values of the run.
    class MetadataFilter : public DullMetadataFilter {
    public:
        // Both dates come from one clock reading, so a new file shows the same time twice.
        // lastModifiedDate copies creationDate, which works because creationDate is declared first
        // and is therefore initialised first.
        explicit MetadataFilter(boost::shared_ptr<TrelkitMasterMetadata> inner)
            : DullMetadataFilter(inner), creationDate(util::utc_now()), lastModifiedDate(creationDate) {}

        // A version of 0 counts as not set.
        uint16_t getVersion() override {
            const uint16_t version = DullMetadataFilter::getVersion();
            return version != 0 ? version : defaultVersion;
        }
        MXFTimestamp getCreationDate() override {
            const MXFTimestamp date = DullMetadataFilter::getCreationDate();
            return isZeroTimestamp(date) ? creationDate : date;
        }
        MXFTimestamp getLastModifiedDate() override {
            const MXFTimestamp date = DullMetadataFilter::getLastModifiedDate();
            return isZeroTimestamp(date) ? lastModifiedDate : date;
        }

        // The major version is in the high byte, so 0x0103 is 1.3. start lowers this to 0x0102 for
        // D-10 and DV.
        uint16_t defaultVersion = 0x0103;
        MXFTimestamp creationDate;
        MXFTimestamp lastModifiedDate;
    };

    // The version set here lasts until startPartitionValue puts in the one from the metadata. The
    // source may still be null at this point; start checks it.
    explicit TrelkitDriverImpl(boost::shared_ptr<TrelkitSource> source) : m_Source(source) {
        m_PartitionValue.majorVersion = 1;
        m_PartitionValue.minorVersion = 2;
        std::memset(&m_SystemMetadataPack.userStamp, 0, sizeof m_SystemMetadataPack.userStamp);
    }

    void drive(boost::shared_ptr<TrelkitWriter> writer) override {
        start(writer);
        run();
        finish();
    }

    void start(boost::shared_ptr<TrelkitWriter> writer) override;

    // nextEditUnit is called before the first unit too, so the source has to begin in front of it.
    // writeEditUnit does not advance the source: a caller that uses it directly has to do that
    // itself.
    void run() override {
        checkStarted();
        while (m_Source->nextEditUnit()) writeEditUnit();
    }

    void writeEditUnit() override {
        checkStarted();
        if (isVBE(*m_Metadata, *m_Source)) {
            writeVBEEditUnit();
        } else {
            writeCBEEditUnit();
        }
        // Raised after the unit is written, so that during writing it is the unit's index from 0.
        // The timecode stamp and the tests for the first unit depend on this.
        ++m_EditUnitCount;
    }

    void finish() override {
        checkStarted();
        if (isVBE(*m_Metadata, *m_Source)) {
            finishVBE();
        } else {
            finishCBE();
        }
        // With the writer and metadata gone, checkStarted refuses further edit units until start
        // is called again. The source is kept.
        m_Metadata.reset();
        m_Writer.reset();
        m_UIDGenerator.reset();
        m_TimecodeCalculator.reset();
        m_MPEGIndexer.reset();
        m_AVCIndexer.reset();
        m_FooterSegments.clear();
    }

private:
    // Guards the steps that need a run in progress; start makes its own checks because it sets two
    // of these three.
    void checkStarted() {
        assertion_check(m_Writer != nullptr, "writer is present");
        assertion_check(m_Source != nullptr, "source is present");
        assertion_check(m_Metadata != nullptr, "master metadata is present");
    }

    void startPartitionValue(bool anc);
    void startCBE();
    void startVBE();
    void finishCBE();
    void finishVBE();
    void writeCBEEditUnit();
    void writeVBEEditUnit();
    void writeSystemItem(MXFGCStructureHandler& structure);
    void setSystemMetadata(bool anc);
    void refuseSettingsValidatorsReject(TrelkitMasterMetadata& metadata, int format, bool vbe);
    uint64_t headerByteCount(bool footer);
    uint64_t footerPartition();
    void writeModel(bool footer);
    MXFGCIndexer* indexer() const;
    MXFGCEssenceHandler* indexerEssence() const;

    boost::shared_ptr<TrelkitSource> m_Source;
    boost::shared_ptr<MetadataFilter> m_Metadata;
    boost::shared_ptr<TrelkitWriter> m_Writer;
    // Edit units written since start.
    uint64_t m_EditUnitCount = 0;
    bool m_HasPictureMetadata = false;
    // The pack of the current partition. It is reused for the next one with some fields changed,
    // so a field left alone carries over.
    MXFPartitionValue m_PartitionValue;
    // On the constant path one segment describes the whole file. On the variable path the indexer
    // is built on this segment, and the driver reads its duration, hands it on and empties it at
    // each boundary.
    MXFIndexTableSegment m_IndexSegment;
    MXFSDTICPSystemMetadata m_SystemMetadataPack;
    boost::shared_ptr<MXFUIDGenerator> m_UIDGenerator;
    std::unique_ptr<TimecodeCalculator> m_TimecodeCalculator;
    // Kept for the whole run: whether it is closed or open decides at the end what the footer
    // repeats.
    KLVKey m_HeaderPartitionKey;
    KLVKey m_BodyPartitionKey;
    // The number of edit units between boundaries that the variable path aims for.
    uint32_t m_PartitionInterval = 0;
    // Edit units since the last boundary; 0 makes the next unit start a new one.
    uint64_t m_PartitionEditUnits = 0;
    // startVBE sets one of these two and clears the other; startCBE sets neither.
    boost::shared_ptr<MXFMPEGIndexer> m_MPEGIndexer;
    boost::shared_ptr<MXFAVCIndexer> m_AVCIndexer;
    bool m_SingleBodyPartition = false;
    // Segments collected for the index table in the footer, in the order of their start positions.
    std::vector<MXFIndexTableSegment> m_FooterSegments;
};

// ---- start, finish ---------------------------------------------------------------------------------

void TrelkitDriverImpl::start(boost::shared_ptr<TrelkitWriter> writer) {
    assertion_check(writer != nullptr, "writer is present");
    assertion_check(m_Source != nullptr, "source is present");
    boost::shared_ptr<TrelkitMasterMetadata> master = m_Source->getMasterMetadata();
    assertion_check(master != nullptr, "master metadata is present");
    m_Writer = writer;
    // Everything after this line reads the filtered metadata, so unset versions and dates are
    // already filled in.
    m_Metadata = boost::make_shared<MetadataFilter>(master);
    TrelkitMasterMetadata& metadata = *m_Metadata;

    const MXFRational editRate = metadata.getEditRate();
    assertion_check(editRate.denominator != 0, "non-zero edit rate denominator");
    const bool doubled = lookupEditRate(editRate);
    // Rounds to the nearest whole rate: 30000/1001 is 29.97, plus 0.5 is 30.47, cut to 30. For a
    // rate that lookupEditRate reports as doubled, the base is halved, so 60 becomes 30.
    uint8_t base = static_cast<uint8_t>(double(editRate.numerator) / double(editRate.denominator) + 0.5);
    if (doubled) base /= 2;
    m_TimecodeCalculator.reset(createTimecodeCalculator(base, metadata.isDropFrame(), doubled));

    const bool vbe = isVBE(metadata, *m_Source);
    const int format = metadata.getEssenceFormat();
    // Has to come before startCBE, which reads the version for the partition pack and for the size
    // of the header metadata.
    if (format == kD10 || format == kDV) m_Metadata->defaultVersion = 0x0102;
    // Sound element keys and descriptors carry the count in one byte: refused before anything is written.
    if (format != kD10) assertion_check(metadata.getChannelCount() <= 255, "valid channelCount");
    refuseSettingsValidatorsReject(metadata, format, vbe);
    if (vbe) {
        startVBE();
    } else {
        startCBE();
    }
    m_EditUnitCount = 0;
}

// Settings whose files the kit's own validators reject, refused before anything is written: DV
// carries no sound or four channels of 16 bits; AVC essence is body stream 2 indexed as stream 0
// or 1; a long GOP is signalled with decoding delay 1 and 2 reference frames.
void TrelkitDriverImpl::refuseSettingsValidatorsReject(TrelkitMasterMetadata& metadata, int format, bool vbe) {
    // With no channels the sample size isn't looked at, so it may have another value.
    if (format == kDV && metadata.getChannelCount() != 0) {
        assertion_check(metadata.getChannelCount() == 4, "DV sound in 4 channels");
        assertion_check(metadata.getQuantizationBits() == 16, "DV sound of 16 bits");
    }
    if (format == kAVC) {
        assertion_check(metadata.getBodySID() == 2, "AVC essence in bodySID 2");
        assertion_check(metadata.getIndexSID() <= 1, "AVC index in indexSID 0 or 1");
    }
    // AVC on the constant path is not held to these two settings.
    if (format == kAVC && vbe) {
        assertion_check(metadata.getDecodingDelay() == 1, "AVC long GOP decoding delay 1");
        assertion_check(metadata.getMaximumRefFrames() == 2, "AVC long GOP of 2 reference frames");
    }
}

// Fills the parts of the system item that stay the same for the run. The bitmap starts at 0x58;
// sound adds 0x04 and ancillary data 0x02, so a file with both has 0x5E. Whether there is picture
// metadata is also asked once here, so the source's answer has to hold for all edit units.
void TrelkitDriverImpl::setSystemMetadata(bool anc) {
    TrelkitMasterMetadata& metadata = *m_Metadata;
    const bool sound = metadata.getChannelCount() != 0;
    m_SystemMetadataPack.bitmap = static_cast<uint8_t>(0x58 | (sound ? 0x04 : 0) | (anc ? 0x02 : 0));
    m_SystemMetadataPack.contentPackageRate = trelkit::contentPackageRate(metadata.getEditRate());
    m_SystemMetadataPack.essenceContainer = trelkit::systemItemEssenceContainer(
        metadata.getEssenceFormat(), metadata.getBitRate(), metadata.getEditRate(), sound, anc);
    m_HasPictureMetadata = m_Source->hasPictureMetadata();
}

// Gives the header metadata size that the partition pack states before the metadata is written.
// With footer set it is the size of the repeat, where 0 means no repeat because a closed header is
// already final. Raw and studio profile files have no such case and repeat their metadata
// regardless.
uint64_t TrelkitDriverImpl::headerByteCount(bool footer) {
    TrelkitMasterMetadata& metadata = *m_Metadata;
    const int format = metadata.getEssenceFormat();
    const bool closed = isClosed(m_HeaderPartitionKey);
    const uint64_t channels = metadata.getChannelCount(), anc = metadata.hasANCData() ? 1 : 0;
    const uint64_t less = metadata.getVersion() < 0x0103 ? 512 : 0;
    if (format == kD10 || format == kDV) return footer && closed ? 0 : kD10DVHeaderBytes;
    if (format == kRaw) {
        // The size grows by 1024 bytes per sound channel. Four channels without ancillary data
        // take 15 * 1024 + 512 = 15872 bytes in this case and 9 * 1024 = 9216 in the other.
        if ((metadata.getProfileAndLevel() & 0x0f00) == 0x0400) return (channels + 11 + anc) * 1024 + 512;
        return (channels + 5 + anc) * 1024;
    }
    if (format == kMPEG && metadata.isMPEG4StudioProfile()) return (channels + 5 + anc) * 1024 - less;
    // The D-10 and DV size is the lower limit. At version 0x0103 without ancillary data, 8
    // channels come to 13312 and are raised to 15872, while 16 channels take 21504. Versions below
    // 0x0103 take 512 less before the limit is applied.
    if (format == kMPEG) return footer && closed ? 0 : std::max<uint64_t>((channels + 5 + anc) * 1024 - less, kD10DVHeaderBytes);
    if (m_Source->isCBEVideoEssence()) return footer && closed ? 0 : kAVCIntraHeaderBytes;
    return footer && closed ? 0 : kAVCLongGOPHeaderBytes;
}

// Adds up what stands before the footer: pack, header metadata, index and essence. With 15872
// bytes of metadata, a 512-byte index and 10 units of 200000 bytes, the result is 2016896.
// m_PartitionValue must still hold the header partition's sizes when this is called. An unknown
// duration, -1, gives 0, which in MXF means that the position is not known.
uint64_t TrelkitDriverImpl::footerPartition() {
    assertion_check(m_IndexSegment.EditUnitByteCount != 0, "non-zero editUnitByteCount");
    const int64_t duration = m_Metadata->getDuration();
    if (duration == -1) return 0;
    return m_PartitionValue.HeaderByteCount + 512 + m_PartitionValue.IndexByteCount +
           static_cast<uint64_t>(duration) * m_IndexSegment.EditUnitByteCount;
}

// The model in the header or, renewed, in the footer of an open file.
void TrelkitDriverImpl::writeModel(bool footer) {
    TrelkitMetadataHandler& handler = *m_Writer->getMetadataHandler();
    handler.startMetadata();
    if (footer) {
        trelkit::checkPartitionKey(m_HeaderPartitionKey);
        // In a closed file the footer's copy, if there is one, keeps the modification date of the
        // header.
        if (!isClosed(m_HeaderPartitionKey)) m_Metadata->lastModifiedDate = util::utc_now();
    }
    // Built anew on each call, so the footer's copy is made from the metadata as it stands by
    // then.
    std::vector<boost::shared_ptr<MetadataRoot>> model{createTrelkitMetadataModel(m_Metadata, m_UIDGenerator)};
    handler.model(model);
    handler.endMetadata();
}

// What both paths' packs share: version, KAG, pattern and container labels; and the UID generator.
void TrelkitDriverImpl::startPartitionValue(bool anc) {
    TrelkitMasterMetadata& metadata = *m_Metadata;
    const uint16_t version = metadata.getVersion();
    // Version 0x0103 is split into major 1 and minor 3.
    m_PartitionValue.majorVersion = version >> 8;
    m_PartitionValue.minorVersion = version & 0xff;
    m_PartitionValue.KAGSize = kKAG;
    m_PartitionValue.OperationalPattern = trelkit::OP_1A_MULTI_TRACK;
    m_PartitionValue.EssenceContainers = trelkit::essenceContainerBatch(
        metadata.getEssenceFormat(), metadata.getBitRate(), metadata.getEditRate(), metadata.getChannelCount() != 0, anc);
    // The source may bring its own generator; a null one is replaced by the default.
    m_UIDGenerator = m_Source->getInstanceUIDGenerator();
    if (!m_UIDGenerator) m_UIDGenerator = boost::make_shared<TrelkitDefaultUIDGenerator>();
}

// Writes the front of the file in its physical order: pack, metadata, index, then the start of the
// essence. All sizes are known beforehand, so the pack can state them and, when the duration is
// known, the footer's position as well.
void TrelkitDriverImpl::startCBE() {
    TrelkitMasterMetadata& metadata = *m_Metadata;
    const int format = metadata.getEssenceFormat();
    const MXFRational editRate = metadata.getEditRate();
    // D-10 and DV never carry ancillary data here, whatever the metadata says.
    const bool anc = (format == kMPEG || format == kRaw || format == kAVC) && metadata.hasANCData();
    startPartitionValue(anc);

    const trelkit::CBEEditUnitLayout layout = trelkit::cbeEditUnitLayout(metadata);
    m_IndexSegment = MXFIndexTableSegment();
    // Zeros stand in until the segment is about to be written and gets its real UID.
    m_IndexSegment.InstanceUID = MXFUID::fromBytes(std::vector<unsigned char>(16, 0).data());
    m_IndexSegment.IndexEditRate = editRate;
    // One size serves all edit units: unit n starts at n times this value, so the index needs no
    // entry per unit.
    m_IndexSegment.EditUnitByteCount = layout.editUnitByteCount;
    m_IndexSegment.DeltaEntryArray = layout.deltaEntries;
    m_IndexSegment.SliceCount = 0;
    m_IndexSegment.IndexSID = metadata.getIndexSID();
    m_IndexSegment.BodySID = metadata.getBodySID();

    m_Writer->setIndexSegmentAlignment(512);
    MXFStructureHandler& structure = *m_Writer->getStructureHandler();
    MXFIndexHandler& index = *m_Writer->getIndexHandler();
    MXFGCStructureHandler& gc = *m_Writer->getGCStructureHandler();
    structure.startStream();

    m_PartitionValue.BodySID = m_IndexSegment.BodySID;
    m_PartitionValue.IndexSID = m_IndexSegment.IndexSID;
    // The same 512 bytes as the segment alignment set above.
    m_PartitionValue.IndexByteCount = 512;
    // A known duration lets the header be final from the start; otherwise it stays open and the
    // footer carries the finished metadata.
    m_HeaderPartitionKey =
        metadata.getDuration() != -1 ? mxfkeys::HEADER_CLOSED_COMPLETE : mxfkeys::HEADER_OPEN_INCOMPLETE;
    m_PartitionValue.HeaderByteCount = headerByteCount(false);
    // Comes after the header and index byte counts because it adds them up.
    m_PartitionValue.FooterPartition = footerPartition();
    // The pack and its fill take exactly 512 bytes.
    structure.startPartition(m_HeaderPartitionKey, m_PartitionValue, 512);
    writeModel(false);
    index.startIndex();
    // Drawn after the model has been built, so a generator that hands out UIDs in sequence serves
    // the metadata sets first.
    m_IndexSegment.InstanceUID = m_UIDGenerator->create();
    index.handle(m_IndexSegment);
    index.endIndex();
    gc.startEssence(0);
    setSystemMetadata(anc);
}

// Writes the header partition and prepares the indexer. No essence is started here:
// writeVBEEditUnit does that when it meets the first boundary, since m_PartitionEditUnits is left
// at 0.
void TrelkitDriverImpl::startVBE() {
    TrelkitMasterMetadata& metadata = *m_Metadata;
    const int format = metadata.getEssenceFormat();
    const MXFRational editRate = metadata.getEditRate();
    const bool anc = metadata.hasANCData();
    startPartitionValue(anc);
    // AVC essence has no body partition of its own, so the header's pack names its stream. MPEG-2
    // essence goes to body partitions, and its header has 0.
    m_PartitionValue.BodySID = format == kAVC ? metadata.getBodySID() : 0;
    m_SingleBodyPartition = m_Source->useSingleBodyPartition();
    m_FooterSegments.clear();

    m_IndexSegment = MXFIndexTableSegment();
    m_IndexSegment.InstanceUID = MXFUID::fromBytes(std::vector<unsigned char>(16, 0).data());
    m_IndexSegment.IndexEditRate = editRate;
    // Counts the slices after the first. Sound and data form a second slice, because their offset
    // depends on the size of the picture before them.
    m_IndexSegment.SliceCount = 1;
    m_IndexSegment.IndexSID = metadata.getIndexSID();
    m_IndexSegment.BodySID = metadata.getBodySID();
    m_IndexSegment.DeltaEntryArray = trelkit::vbeDeltaEntries(metadata);

    MXFStructureHandler& structure = *m_Writer->getStructureHandler();
    Locator& locator = *m_Writer->getEssenceLocator(metadata.getBodySID());
    if (format == kAVC) {
        // The indexer takes the structure and essence calls in the writer's place, which lets it
        // follow positions and fill m_IndexSegment.
        m_AVCIndexer = boost::make_shared<MXFAVCIndexer>(*m_Writer->getGCStructureHandler(),
                                                         *m_Writer->getGCEssenceHandler(), locator, m_IndexSegment);
        // indexer() looks at the AVC pointer first, so the one not in use has to be empty.
        m_MPEGIndexer.reset();
        m_Writer->setIndexSegmentAlignment(trelkit::avcIndexSegmentAlignment(editRate));
    } else {
        m_MPEGIndexer = boost::make_shared<MXFMPEGIndexer>(*m_Writer->getGCStructureHandler(),
                                                           *m_Writer->getGCEssenceHandler(), locator, m_IndexSegment);
        m_AVCIndexer.reset();
        m_Writer->setIndexSegmentAlignment(trelkit::mpegIndexSegmentAlignment(editRate));
    }
    structure.startStream();

    m_PartitionValue.FooterPartition = 0;
    // The header partition has no index, as there are no entries before the first edit unit.
    m_PartitionValue.IndexByteCount = 0;
    m_PartitionValue.IndexSID = 0;
    m_PartitionValue.BodyOffset = 0;
    const bool known = metadata.getDuration() != -1;
    m_HeaderPartitionKey = known ? mxfkeys::HEADER_CLOSED_COMPLETE : mxfkeys::HEADER_OPEN_INCOMPLETE;
    m_BodyPartitionKey = known ? mxfkeys::BODY_CLOSED_COMPLETE : mxfkeys::BODY_OPEN_COMPLETE;
    m_PartitionValue.HeaderByteCount = headerByteCount(false);
    structure.startPartition(m_HeaderPartitionKey, m_PartitionValue, 0);
    writeModel(false);
    structure.endPartition(m_HeaderPartitionKey);
    // From here on the pack describes partitions with essence and without metadata.
    m_PartitionValue.BodySID = m_IndexSegment.BodySID;
    m_PartitionValue.HeaderByteCount = 0;
    setSystemMetadata(anc);

    // Ten seconds of edit units; AVC in whole multiples of 30.
    const uint64_t numerator = static_cast<uint64_t>(editRate.numerator) * 10,
                   denominator = static_cast<uint64_t>(editRate.denominator);
    // Rounds up: 30000/1001 gives 300000/1001 = 299.7, so 300, and 25/1 gives 250. AVC then drops
    // to a multiple of 30, which makes 240 out of 250.
    m_PartitionInterval = static_cast<uint32_t>((numerator + denominator - 1) / denominator);
    if (format == kAVC) m_PartitionInterval -= m_PartitionInterval % 30;
    m_PartitionEditUnits = 0;
}

// Ends the essence, then writes the footer partition. Its contents depend on the format and on
// whether the header was left open.
void TrelkitDriverImpl::finishCBE() {
    TrelkitMasterMetadata& metadata = *m_Metadata;
    const int format = metadata.getEssenceFormat();
    MXFStructureHandler& structure = *m_Writer->getStructureHandler();
    MXFIndexHandler& index = *m_Writer->getIndexHandler();
    MXFGCStructureHandler& gc = *m_Writer->getGCStructureHandler();
    gc.endEssence();
    structure.endPartition(m_HeaderPartitionKey);

    // Has to be computed before the lines below replace the header partition's byte counts, which
    // it adds up.
    m_PartitionValue.FooterPartition = footerPartition();
    m_PartitionValue.BodyOffset = 0;
    m_PartitionValue.BodySID = 0;
    const bool d10OrDV = format == kD10 || format == kDV;
    // These formats repeat the metadata in the footer even when the header is closed, and never
    // repeat the index.
    const bool ownFooterKey = format == kRaw || (format == kMPEG && metadata.isMPEG4StudioProfile());
    if (ownFooterKey) {
        m_PartitionValue.HeaderByteCount = headerByteCount(true);
        m_PartitionValue.IndexByteCount = 0;
        m_PartitionValue.IndexSID = 0;
    } else {
        trelkit::checkPartitionKey(m_HeaderPartitionKey);
        const bool closed = isClosed(m_HeaderPartitionKey);
        m_PartitionValue.HeaderByteCount = headerByteCount(true);
        // An open D-10 or DV file repeats its index segment in the footer; with a closed header
        // the one at the front is enough.
        m_PartitionValue.IndexByteCount = d10OrDV && !closed ? 512 : 0;
        m_PartitionValue.IndexSID = d10OrDV && !closed ? m_IndexSegment.IndexSID : 0;
    }
    // The footer is marked incomplete when the duration is still unknown at the end, except for
    // D-10 and DV, which always get the complete key.
    const KLVKey footerKey = !d10OrDV && metadata.getDuration() == -1 ? mxfkeys::FOOTER_CLOSED_INCOMPLETE
                                                                      : mxfkeys::FOOTER_CLOSED_COMPLETE;
    structure.startPartition(footerKey, m_PartitionValue, 0);
    // The pack has already stated both sizes, so metadata and index are written exactly when
    // theirs is not 0.
    if (m_PartitionValue.HeaderByteCount != 0) writeModel(true);
    if (m_PartitionValue.IndexByteCount != 0) {
        index.startIndex();
        index.handle(m_IndexSegment);
        index.endIndex();
    }
    structure.endPartition(footerKey);
    bool randomIndexPack = true;
    if (d10OrDV) {
        trelkit::checkPartitionKey(m_HeaderPartitionKey);
        // D-10 and DV files with a closed header end without a random index pack; all others get
        // one.
        randomIndexPack = !isClosed(m_HeaderPartitionKey);
    }
    if (randomIndexPack) structure.randomIndex(MXFRandomIndex());
    structure.endStream(false);
}

void TrelkitDriverImpl::finishVBE() {
    TrelkitMasterMetadata& metadata = *m_Metadata;
    const bool avc = metadata.getEssenceFormat() == kAVC;
    MXFStructureHandler& structure = *m_Writer->getStructureHandler();
    MXFIndexHandler& index = *m_Writer->getIndexHandler();
    // Not 0 once an edit unit has been written, in which case the essence and its partition are
    // still open. A run without edit units has nothing to end here.
    if (m_PartitionEditUnits != 0) {
        indexer()->endEssence();
        structure.endPartition(avc ? m_HeaderPartitionKey : m_BodyPartitionKey);
        m_PartitionEditUnits = 0;
    }
    // Comes before the duration is read, so that what the indexer still holds back reaches the
    // last segment.
    if (avc) m_AVCIndexer->flush();
    // The last segment has no later body partition to go into, so it goes to the footer for all
    // variable formats.
    if (m_IndexSegment.IndexDuration != 0) m_FooterSegments.push_back(m_IndexSegment);

    m_PartitionValue.BodyOffset = 0;
    m_PartitionValue.BodySID = 0;
    // At least the fixed size (AVC) or one grid place per segment (MPEG-2), and never less than
    // the segments take: a long export has more segments than the fixed size holds.
    const MXFRational editRate = metadata.getEditRate();
    const uint32_t alignment =
        avc ? trelkit::avcIndexSegmentAlignment(editRate) : trelkit::mpegIndexSegmentAlignment(editRate);
    const uint64_t least = avc ? kAVCFooterIndexBytes : m_FooterSegments.size() * uint64_t(alignment);
    const uint64_t coded = codedIndexBytes(m_FooterSegments, alignment);
    // Rounds up to the grid: where the minimum is smaller, 1000 coded bytes become 1024. For 1020
    // the 4 bytes left over can't hold a fill item, whose key and length take 16 + 4 bytes, so the
    // step below makes it 1536.
    uint64_t indexBytes = std::max(least, (coded + kKAG - 1) / kKAG * kKAG);
    // The padder's fill item needs room for its key and length.
    if (indexBytes != coded && indexBytes - coded < klvutil::fillItemOverhead(0x83)) indexBytes += kKAG;
    m_PartitionValue.IndexByteCount = indexBytes;
    // An index stream is named just when there are segments to write.
    m_PartitionValue.IndexSID = m_FooterSegments.empty() ? 0 : m_IndexSegment.IndexSID;
    trelkit::checkPartitionKey(m_HeaderPartitionKey);
    m_PartitionValue.HeaderByteCount = headerByteCount(true);
    structure.startPartition(mxfkeys::FOOTER_CLOSED_COMPLETE, m_PartitionValue, 0);
    if (m_PartitionValue.HeaderByteCount != 0) writeModel(true);
    if (m_PartitionValue.IndexByteCount != 0) {
        index.startIndex();
        for (const MXFIndexTableSegment& segment : m_FooterSegments) index.handle(segment);
        index.endIndex();
    }
    structure.endPartition(mxfkeys::FOOTER_CLOSED_COMPLETE);
    structure.randomIndex(MXFRandomIndex());
    structure.endStream(false);
}

// ---- edit units ------------------------------------------------------------------------------------

namespace {

// A pointer to one of the handler's element methods, so that picture, sound, data and compound
// elements share one write function.
typedef void (MXFGCEssenceHandler::*ElementOperation)(const KLVKey&, const unsigned char*, uint64_t);

// Hands the buffer's bytes on by pointer, or copied into the place the handler offers.
void writeElement(MXFGCEssenceHandler& handler, ElementOperation operation, const KLVKey& key,
                  const boost::shared_ptr<TrelkitSourceBuffer>& buffer) {
    assertion_check(buffer != nullptr, "element is present");
    const uint64_t length = buffer->size();
    unsigned char* place = nullptr;
    // The handler may decline an element, and then the buffer's bytes are never asked for.
    if (!handler.wantsEssence(key, length, place)) return;
    const unsigned char* data = length != 0 ? buffer->get() : nullptr;
    if (place != nullptr) {
        // The length test keeps memcpy from being called with the null data pointer of an empty
        // element.
        if (length != 0) std::memcpy(place, data, length);
        data = place;
    }
    (handler.*operation)(key, data, length);
}

}  // namespace

// Writes the item at the head of each edit unit, on both paths. It always takes a fixed place,
// even in edit units of variable size.
void TrelkitDriverImpl::writeSystemItem(MXFGCStructureHandler& structure) {
    structure.startCBEDelta(kSystemItemPlace);
    MXFSDTICPSystemHandler& system = *m_Writer->getSDTICPSystemHandler();
    m_SystemMetadataPack.userStamp = m_Source->getUserStamp();
    // A stamp from the source wins. A first byte of 0 means that it has none, and a timecode stamp
    // is made from the index of the edit unit.
    if (m_SystemMetadataPack.userStamp[0] == 0) {
        m_SystemMetadataPack.userStamp =
            trelkit::buildTimecodeStamp(*m_TimecodeCalculator, *m_Metadata, static_cast<uint32_t>(m_EditUnitCount));
    }
    system.systemMetadata(m_SystemMetadataPack);
    ++m_SystemMetadataPack.continuityCount;  // wraps at 65536
    system.packageMetadata(localItems(m_Source->getPackageMetadata()));
    if (m_HasPictureMetadata) system.pictureMetadata(localItems(m_Source->getPictureMetadata()));
    structure.endCBEDelta();
}

void TrelkitDriverImpl::writeCBEEditUnit() {
    TrelkitMasterMetadata& metadata = *m_Metadata;
    const int format = metadata.getEssenceFormat();
    // The same layout startCBE put into the index segment; the elements have to fill these places
    // exactly or the index would point to wrong offsets.
    const trelkit::CBEEditUnitLayout layout = trelkit::cbeEditUnitLayout(metadata);
    MXFGCStructureHandler& structure = *m_Writer->getGCStructureHandler();
    MXFGCEssenceHandler& essence = *m_Writer->getGCEssenceHandler();
    structure.startEditUnit();
    structure.startSlice();
    writeSystemItem(structure);
    // Place 0 belongs to the system item, which has been written already.
    size_t place = 1;
    // Each call takes the next place of the layout, so the calls below have to keep the layout's
    // order. at() throws if there are more elements than places.
    const auto element = [&](ElementOperation operation, const KLVKey& key,
                             const boost::shared_ptr<TrelkitSourceBuffer>& buffer) {
        structure.startCBEDelta(layout.places.at(place++));
        writeElement(essence, operation, key, buffer);
        structure.endCBEDelta();
    };
    const uint32_t channels = metadata.getChannelCount();
    // Channels first, then ancillary data. DV leaves the data element out even if the metadata
    // reports some, in line with startCBE; D-10 doesn't use this step at all.
    const auto sound = [&] {
        for (uint32_t n = 0; n < channels; ++n) {
            element(&MXFGCEssenceHandler::soundElement, trelkit::aes3SoundElementKey(channels, n),
                    m_Source->getAES3SoundElement(n));
        }
        if (format != kDV && metadata.hasANCData()) {
            element(&MXFGCEssenceHandler::dataElement, trelkit::EK_ANC_DATA, m_Source->getANCDataElement());
        }
    };
    switch (format) {
        case kD10:
            element(&MXFGCEssenceHandler::pictureElement, trelkit::EK_D10_PICTURE, m_Source->getD10PictureElement());
            element(&MXFGCEssenceHandler::soundElement, trelkit::EK_D10_SOUND, m_Source->getD10SoundElement());
            break;
        case kDV:
            element(&MXFGCEssenceHandler::compoundElement, trelkit::EK_DV_DIF, m_Source->getDVCompoundElement());
            sound();
            break;
        case kMPEG:
            element(&MXFGCEssenceHandler::pictureElement, kPictureKey, m_Source->getMPEGHDPictureElement());
            sound();
            break;
        case kRaw:
            // The raw picture's length is written in 8 bytes, 0x87 and seven more. The 4-byte
            // form, 0x83 and three more, ends at 16777215. It is set again before the sound
            // elements, whose places count on the short form.
            essence.changeBERLengthForm(0x87);
            element(&MXFGCEssenceHandler::pictureElement, trelkit::EK_ORVANE_RAW_PICTURE,
                    m_Source->getOrvaneRawPictureElement());
            essence.changeBERLengthForm(0x83);
            sound();
            break;
        // AVC with constant size ends up here; isVBE has already refused unknown formats.
        default:
            element(&MXFGCEssenceHandler::pictureElement, kPictureKey, m_Source->getAVCPictureElement());
            sound();
            break;
    }
    structure.endSlice();
    structure.endEditUnit();
}

// This and indexerEssence return the same object, seen once as the receiver of structure calls and
// once as the receiver of elements. Both ask for AVC first and have to agree.
MXFGCIndexer* TrelkitDriverImpl::indexer() const {
    if (m_AVCIndexer) return m_AVCIndexer.get();
    return m_MPEGIndexer.get();
}

MXFGCEssenceHandler* TrelkitDriverImpl::indexerEssence() const {
    if (m_AVCIndexer) return m_AVCIndexer.get();
    return m_MPEGIndexer.get();
}

// Writes one edit unit of variable size, after deciding whether a new index segment, and for
// MPEG-2 perhaps a new body partition, starts with it. A boundary falls on the first unit and
// later on a random access picture near the end of the interval.
void TrelkitDriverImpl::writeVBEEditUnit() {
    TrelkitMasterMetadata& metadata = *m_Metadata;
    const bool avc = metadata.getEssenceFormat() == kAVC;
    const MXFRational editRate = metadata.getEditRate();
    MXFGCIndexer& structure = *indexer();
    MXFGCEssenceHandler& essence = *indexerEssence();
    // Only MPEG-2 without the single partition setting gets a body partition per boundary, each
    // with the index segment of the units before it.
    const bool splitBodies = !avc && !m_SingleBodyPartition;
    // Segments that no body partition carries have to be kept for the footer. With a profile and
    // level of 0x82 they may appear in both places.
    const bool keepSegment = avc || m_SingleBodyPartition || metadata.getProfileAndLevel() == 0x82;

    bool boundary = m_PartitionEditUnits == 0;
    // Starts looking once another full GOP might overrun the interval. With an interval of 300 and
    // GOPs of up to 15, that is from 286 units on, as 286 + 15 exceeds 300. Without a random
    // access picture the segment simply grows longer.
    if (m_PartitionInterval < m_PartitionEditUnits + metadata.getMaxGOP()) {
        // The picture is fetched here and again when it is written, so the source has to return
        // the same one for repeated calls within an edit unit.
        const boost::shared_ptr<TrelkitSourceBuffer> picture =
            avc ? m_Source->getAVCPictureElement() : m_Source->getMPEGHDPictureElement();
        assertion_check(picture != nullptr, "element is present");
        const unsigned char* begin = picture->get();
        const unsigned char* end = begin + picture->size();
        const bool randomAccess = avc ? trelkit::isAVCRandomAccessUnit(begin, end)
                                      : MXFMPEGIndexer::parsePictureHeaders(begin, end).pictureCodingType == 1;
        if (randomAccess) {
            // The old partition has to be ended before the new one is started below.
            if (splitBodies) {
                structure.endEssence();
                m_Writer->getStructureHandler()->endPartition(m_BodyPartitionKey);
            }
            m_PartitionEditUnits = 0;
            boundary = true;
        }
    }
    if (boundary) {
        // Completes the current segment before its duration is tested and its entries are handed
        // on.
        if (avc) m_AVCIndexer->flush();
        // The essence bytes written before this partition, as counted by the locator of the body
        // stream.
        m_PartitionValue.BodyOffset =
            static_cast<uint64_t>(std::streamoff(m_Writer->getEssenceLocator(metadata.getBodySID())->getPosition()));
        // The index announced here covers the units before the boundary, so the first partition
        // has none.
        if (m_IndexSegment.IndexDuration != 0) {
            m_PartitionValue.IndexByteCount =
                avc ? trelkit::avcIndexSegmentAlignment(editRate) : trelkit::mpegIndexSegmentAlignment(editRate);
            m_PartitionValue.IndexSID = m_IndexSegment.IndexSID;
        } else {
            m_PartitionValue.IndexByteCount = 0;
            m_PartitionValue.IndexSID = 0;
        }
        // AVC never opens a body partition, and the single partition setting opens one for the
        // first unit alone.
        if (!avc && (!m_SingleBodyPartition || m_EditUnitCount == 0)) {
            m_Writer->getStructureHandler()->startPartition(m_BodyPartitionKey, m_PartitionValue, 0);
        }
        if (m_PartitionValue.IndexByteCount != 0) {
            MXFIndexHandler& index = *m_Writer->getIndexHandler();
            if (splitBodies) {
                index.startIndex();
                index.handle(m_IndexSegment);
            }
            // The segment is copied to the list before the lines below empty it for reuse.
            if (keepSegment) m_FooterSegments.push_back(m_IndexSegment);
            m_IndexSegment.InstanceUID = MXFUID::fromBytes(std::vector<unsigned char>(16, 0).data());
            // The next segment starts where this one ended: after 300 units from position 0 it
            // starts at 300. This has to happen before the duration is set to 0.
            m_IndexSegment.IndexStartPosition += m_IndexSegment.IndexDuration;
            m_IndexSegment.IndexDuration = 0;
            m_IndexSegment.IndexEntryArray.clear();
            if (splitBodies) index.endIndex();
        }
        // Each segment gets a UID of its own, the first one included.
        m_IndexSegment.InstanceUID = m_UIDGenerator->create();
        // Where the partitions are not split the essence runs on through all boundaries and is
        // started once.
        if (splitBodies || m_EditUnitCount == 0) structure.startEssence(0);
    }

    structure.startEditUnit();
    structure.startSlice();
    writeSystemItem(structure);
    structure.startVBEDelta(avc ? 512 : 2048);
    writeElement(essence, &MXFGCEssenceHandler::pictureElement, kPictureKey,
                 avc ? m_Source->getAVCPictureElement() : m_Source->getMPEGHDPictureElement());
    structure.endVBEDelta();
    structure.endSlice();
    // A new slice after the picture: from its start the sound elements have fixed offsets again,
    // however large the picture was.
    structure.startSlice();
    const uint32_t channels = metadata.getChannelCount();
    // The bytes of one channel in an edit unit, with sample bits rounded up to whole bytes. At 25
    // units per second there are 48000 / 25 = 1920 samples; 24 bits take 3 bytes each, which makes
    // 5760.
    const uint32_t soundBytes = trelkit::soundSamplesPerEditUnit(editRate, MXFRational{48000, 1}) *
                                ((metadata.getQuantizationBits() + 7) / 8);
    const uint32_t soundPlace = trelkit::cbeElementPlace(soundBytes, trelkit::kElementHeaderSize, kKAG);
    for (uint32_t n = 0; n < channels; ++n) {
        structure.startCBEDelta(soundPlace);
        writeElement(essence, &MXFGCEssenceHandler::soundElement, trelkit::aes3SoundElementKey(channels, n),
                     m_Source->getAES3SoundElement(n));
        structure.endCBEDelta();
    }
    // Ancillary data varies in size, so it comes last, where it can't shift the sound elements.
    if (metadata.hasANCData()) {
        structure.startVBEDelta(avc ? (metadata.isProgressive() ? 2560 : 5632) : 512);
        writeElement(essence, &MXFGCEssenceHandler::dataElement, trelkit::EK_ANC_DATA, m_Source->getANCDataElement());
        structure.endVBEDelta();
    }
    structure.endSlice();
    structure.endEditUnit();
    // Raised at the very end, so the count is above 0 from the first unit on and finishVBE knows
    // that there is essence to close.
    ++m_PartitionEditUnits;
}

// ---- random access units ---------------------------------------------------------------------------

namespace trelkit {

// Looks for start codes, the bytes 00 00 01, and lets the first slice found decide. Unit type 5,
// an IDR slice, is a random access point; type 1 depends on its slice type. Other units, such as
// parameter sets, are passed over. An access unit without either slice type fails the last check.
bool isAVCRandomAccessUnit(const unsigned char* begin, const unsigned char* end) {
    // The window of the two bytes before the current one starts non-zero.
    unsigned char before = 0xFF, last = 0xFF;
    for (const unsigned char* p = begin; p < end;) {
        const unsigned char byte = *p++;
        if (byte == 0x01 && before == 0x00 && last == 0x00) {
            assertion_check(p < end, "valid AVC NAL");
            AVCByteSource source{p, end, false};
            AVCBitReader in(source);
            in.setNAL(true);
            // The unit's header byte is a zero bit, two reference bits and five type bits: 0x65
            // gives type 5 and 0x41 gives type 1.
            assertion_check(in.read(1) == 0, "valid AVC NAL");
            in.read(2);
            const uint64_t type = in.read(5);
            assertion_check(!in.ended(), "successful read()");
            if (type == 5) return true;
            if (type == 1) {
                in.readUE();  // first_mb_in_slice
                const uint64_t sliceType = in.readUE();
                // Past the end the reader yields zeros, which could make up an I slice type.
                assertion_check(!in.ended(), "successful read()");
                return sliceType == 2 || sliceType == 4 || sliceType == 7 || sliceType == 9;
            }
        }
        // Shifts the window by one byte, so that start codes are found at whatever offset they
        // begin.
        before = last;
        last = byte;
    }
    assertion_check(false, "valid AVC access unit");
    return false;
}

}  // namespace trelkit

// A null source is accepted here and refused by start.
boost::shared_ptr<TrelkitDriver> createTrelkitDriver(boost::shared_ptr<TrelkitSource> source) {
    return boost::make_shared<TrelkitDriverImpl>(source);
}
