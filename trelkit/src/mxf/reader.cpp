/*
 * Gives random access to an MXF stream: it finds the partition packs, keeps a table of partitions
 * and index segments, and later seeks through that table to read metadata, index or essence. The
 * table has to be filled first, by open() for instance; the reading methods check this where they
 * need it. Packs are located from the random index pack, else by walking the chain of offsets,
 * else by searching back from the end. Small handlers stop a read by throwing, and the function
 * that began the read catches that. Partition offsets exclude the run-in, stream positions include
 * it. MXFReader instead passes a stream once through a splitter.
 */
#include "trelkit/mxf/reader.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "trelkit/klv/errors.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/util.h"
#include "trelkit/klv/writer.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/packs.h"
#include "trelkit/mxf/muxer.h"

using util::assertion_check;

namespace {

constexpr uint32_t RUN_IN_LIMIT = 65535;
// searchBackwards() looks at the last 10240 bytes first and takes the larger windows only after
// that, so a pack close to the end is found without loading megabytes.
constexpr uint64_t FIRST_WINDOW = 10240;
constexpr uint64_t WINDOW = 6291456;

// Ends a read as soon as the splitter hands anything to it.
class StartStreamThrower : public DullKLVHandler {
public:
    struct exception {};
    void startStream(bool) override { throw exception(); }
};

// Segments are pushed one at a time into the caller's vector, so those decoded before a failure
// survive it. The throw at the end of the index stops the read before whatever follows.
class MXFIndexGrabber : public MXFIndexHandler {
public:
    struct exception {};
    explicit MXFIndexGrabber(MXFIndexCalculator::segments_t* segments) : m_Segments(segments) {}
    void startIndex() override {}
    void endIndex() override { throw exception(); }
    void handle(const MXFIndexTableSegment& segment) override { m_Segments->push_back(segment); }

private:
    MXFIndexCalculator::segments_t* m_Segments;
};

class MXFRandomIndexGrabber : public DullMXFStructureHandler {
public:
    explicit MXFRandomIndexGrabber(std::vector<MXFRandomIndex::Entry>* entries) : m_Entries(entries) {}
    void randomIndex(const MXFRandomIndex& index) override { *m_Entries = index.entries; }

private:
    std::vector<MXFRandomIndex::Entry>* m_Entries;
};

// Stores one partition pack into a record; the read ends there unless the partition's index is
// wanted.
class MXFPartitionGrabber : public DullMXFStructureHandler {
public:
    struct exception {};
    MXFPartitionGrabber(MXFPartitionInfo* record, bool stopAtPack, uint32_t skippedIndexSID)
        : m_Record(record), m_StopAtPack(stopAtPack), m_SkippedIndexSID(skippedIndexSID) {}

    void startPartition(const KLVKey& key, const MXFPartitionValue& value, uint64_t packSize) override {
        // The record is an element of the partition table, so nothing may be added to or removed
        // from that table while the read runs.
        assertion_check(m_Record != nullptr, "initializePartition() called");
        m_Record->key = key;
        m_Record->value = value;
        m_Record->packSize = packSize;
        // Set before the throw, because callers use found() to tell a pack that was read from a
        // read that ended without one.
        m_Found = true;
        // Reading goes on only for an index that is wanted. A skipped SID of 0 skips none; with
        // 129, a partition whose IndexSID is 129 ends at its pack while one with 130 is read on.
        if (!m_StopAtPack && value.IndexByteCount != 0 && (m_SkippedIndexSID == 0 || m_SkippedIndexSID != value.IndexSID)) {
            return;
        }
        throw exception();
    }
    void endPartition(const KLVKey&) override { throw exception(); }
    bool found() const { return m_Found; }

private:
    MXFPartitionInfo* m_Record;
    bool m_StopAtPack;
    uint32_t m_SkippedIndexSID;
    bool m_Found = false;
};

// Notes where each complete partition pack starts; the last one followed by a fill item, another
// item or the end of the read is committed. Also notes where each item read whole ends: the next
// item of the read starts there.
class PartitionPackOffsetGrabber : public DullKLVHandler {
public:
    uint64_t committed() const { return m_Committed; }
    const std::vector<uint64_t>& itemEnds() const { return m_Ends; }

    void setLocator(Locator* locator) override { m_Locator = locator; }
    void startStream(bool) override {
        m_Form = 0x80;
        m_State = 0;
        m_Committed = m_Pending = 0;
    }
    void endStream(bool) override {
        // A pack that ends exactly where the read ends has no following item to confirm it, so it
        // is committed here.
        if (m_State == 2) commit();
        m_State = 0;
        m_Locator = nullptr;
    }
    void changeBERLengthForm(uint8_t form) override { m_Form = form; }
    bool startFixedLengthPack(const KLVKey& key, uint64_t, unsigned char*&) override {
        // A pack directly after a complete partition pack confirms the earlier one before the
        // pending offset is overwritten.
        if (m_State == 2) commit();
        m_State = 0;
        if (mxfutil::isPartitionPackKey(key)) {
            assertion_check(m_Locator != nullptr, "has locator");
            // The locator already stands behind the key and the length field, so both are taken
            // off to get the start of the pack. At position 1020 with a four-byte length field
            // this gives 1020 - 16 - 4 = 1000.
            m_Pending = uint64_t(std::streamoff(m_Locator->getPosition())) - 16 - klvutil::berFieldSize(m_Form);
            m_State = 1;
        }
        return true;
    }
    void endFixedLengthPack(const KLVKey& key) override {
        noteEnd();
        if (m_State != 1) return;
        assertion_check(mxfutil::isPartitionPackKey(key), "expected fixed length pack");
        m_State = 2;
    }
    bool startIndividualItem(const KLVKey& key, uint64_t, unsigned char*&) override {
        if (m_State == 2 && mxfutil::isFillItemKey(key)) {
            // The commit waits until the fill item has been read whole; if the read fails inside
            // the fill, this pack stays uncommitted.
            m_State = 3;
        } else {
            if (m_State == 2) commit();
            m_State = 0;
        }
        return false;
    }
    void endIndividualItem(const KLVKey& key) override {
        noteEnd();
        if (m_State != 3) return;
        assertion_check(mxfutil::isFillItemKey(key), "expected individual item");
        commit();
        m_State = 0;
    }
    bool startLabel(const KLVKey&) override { return other(); }
    bool startUniversalSet(const KLVKey&, uint64_t) override { return other(); }
    bool startLocalSet(const KLVKey&, uint64_t, uint32_t, uint32_t) override { return other(); }
    bool startVariableLengthPack(const KLVKey&, uint64_t, uint32_t) override { return other(); }
    bool startWrapper(const KLVKey&, uint64_t, bool, unsigned char*&) override { return other(); }
    // Nothing inside these is read, so every end is of an item at the top.
    void endLabel(const KLVKey&) override { noteEnd(); }
    void endUniversalSet(const KLVKey&) override { noteEnd(); }
    void endLocalSet(const KLVKey&) override { noteEnd(); }
    void endVariableLengthPack(const KLVKey&) override { noteEnd(); }
    void endWrapper(const KLVKey&) override { noteEnd(); }

private:
    void commit() { m_Committed = m_Pending; }
    void noteEnd() {
        // endStream() clears the locator, so ends are noted only between setLocator() and the end
        // of the stream.
        if (m_Locator != nullptr) m_Ends.push_back(uint64_t(std::streamoff(m_Locator->getPosition())));
    }
    bool other() {
        if (m_State == 2) commit();
        m_State = 0;
        return false;
    }

    Locator* m_Locator = nullptr;
    uint8_t m_Form = 0x80;
    uint64_t m_Committed = 0;
    uint64_t m_Pending = 0;
    // 0: no pack pending; 1: inside a partition pack; 2: pack complete, waiting for what follows;
    // 3: inside the fill item behind it. m_Pending counts as a result only once commit() copies it
    // to m_Committed.
    int m_State = 0;
    std::vector<uint64_t> m_Ends;
};

// The structure events given to the caller's handler or to nothing; behind the validator when
// findings are to be reported.
class EffectiveStructureHandler {
public:
    // The validator is built while m_Target still names the caller's handler or m_Dull, and only
    // then does m_Target switch to the validator. Events thus pass through the validator to the
    // handler.
    EffectiveStructureHandler(MXFStructureHandler* handler, ErrorHandler* errors, Locator* locator)
        : m_Target(handler != nullptr ? handler : &m_Dull), m_Validator(m_Target) {
        if (errors != nullptr) {
            m_Validator.setErrorHandler(errors);
            m_Validator.setLocator(locator);
            m_Target = &m_Validator;
        }
    }
    MXFStructureHandler* get() { return m_Target; }

private:
    // Members are initialized in the order they are declared, so m_Target has to stay ahead of
    // m_Validator, which is constructed from it. m_Target may also point into this object, so a
    // copy would refer to the members of its source.
    DullMXFStructureHandler m_Dull;
    MXFStructureHandler* m_Target;
    MXFStructureValidator m_Validator;
};

bool isFooter(const KLVKey& key) { return key[13] == mxfkeys::PARTITION_FOOTER; }

// Takes an absolute stream position, run-in included. The state is cleared first because a read
// that hit the end leaves fail bits set, and seekg() does nothing on a failed stream.
void seekTo(std::istream& in, uint64_t position) {
    in.clear();
    in.seekg(std::streamoff(position));
    assertion_check(!in.fail(), "successful seekg()");
}

}  // namespace

// ---- MXFRandomReader -----------------------------------------------------------------------------

MXFRandomReader::MXFRandomReader() : m_Calculator(&m_Table, &m_Segments) {}

MXFRandomReader::~MXFRandomReader() = default;

// Created on the first call and kept, so later calls return the same handler, which this reader
// owns. It works on the same table and calculator as open(), so a read done elsewhere can fill
// them.
MXFStructureHandler* MXFRandomReader::getInitializingStructureHandler() {
    if (!m_InitializingStructure) {
        m_InitializingStructure = std::make_unique<MXFIndexCalculator::InitializingStructureHandler>(&m_Table, &m_Calculator);
    }
    return m_InitializingStructure.get();
}

MXFIndexHandler* MXFRandomReader::getInitializingIndexHandler() {
    if (!m_InitializingIndex) {
        m_InitializingIndex = std::make_unique<MXFIndexCalculator::InitializingIndexHandler>(&m_Segments, &m_Calculator);
    }
    return m_InitializingIndex.get();
}

// The first segment naming the body decides. A body without a segment throws instead of giving 0,
// so callers need no check of the result.
uint32_t MXFRandomReader::indexSIDOfBody(const segments_t& segments, uint32_t bodySID) {
    for (const MXFIndexTableSegment& segment : segments) {
        if (segment.BodySID == bodySID) return segment.IndexSID;
    }
    throw util::assertion_failure("found bodySID in index");
}

std::istream& MXFRandomReader::stream() {
    assertion_check(m_In != nullptr, "has stream");
    return *m_In;
}

// A run-in of ~0 means that it has not been measured yet. initialize() passes false because it
// works from the table alone.
void MXFRandomReader::checkInitialized(bool needStream) {
    assertion_check((!needStream || m_In != nullptr) && !m_Table.partitions.empty() && m_Table.runIn != ~uint64_t(0),
                    "is initialized");
}

// On failure both the stream and the table are dropped, so checkInitialized() rejects later reads
// instead of letting them work on half a table.
void MXFRandomReader::open(std::istream& in) {
    setStream(in);
    clearPartitions();
    try {
        locatePartitions(false);
    } catch (...) {
        resetStream();
        clearPartitions();
        throw;
    }
}

// Puts back the state in which locatePartitions() measures the run-in again and regards no
// partition as processed. The calculator is handed both containers again because their contents
// have changed.
void MXFRandomReader::clearPartitions() {
    m_Table.partitions.clear();
    m_Table.runIn = ~uint64_t(0);
    m_Segments.clear();
    m_Processed.clear();
    m_Calculator.setPartitions(&m_Table);
    m_Calculator.setSegments(&m_Segments);
}

// The pointer refers into the vector: appending, dropping or sorting partitions makes it invalid.
MXFPartitionInfo* MXFRandomReader::findPartition(uint64_t offset) {
    for (MXFPartitionInfo& record : m_Table.partitions) {
        if (record.offset == offset) return &record;
    }
    return nullptr;
}

// A record whose pack has not been read: version 1.2, zero elsewhere.
MXFPartitionInfo* MXFRandomReader::appendPartition(uint64_t offset) {
    // The key is left as constructed; reportPartitions() checks it to recognize a record whose
    // pack was never read.
    MXFPartitionInfo fresh;
    fresh.offset = offset;
    fresh.value.majorVersion = 1;
    fresh.value.minorVersion = 2;
    m_Table.partitions.push_back(fresh);
    return &m_Table.partitions.back();
}

void MXFRandomReader::readRandomIndex(work_t& work) {
    std::istream& in = stream();
    in.clear();
    in.seekg(-4, std::ios_base::end);
    // A stream of fewer than four bytes fails here, outside the try block below, and so ends the
    // whole location.
    assertion_check(!in.fail(), "successful seekg()");
    unsigned char word[4];
    in.read(reinterpret_cast<char*>(word), 4);
    assertion_check(in.gcount() == 4, "successful get()");
    // The pack closes with its own overall length, high byte first. The bytes 00 00 00 28 give 40,
    // so the pack is looked for 40 bytes before the end.
    const uint32_t overall = uint32_t(word[0]) << 24 | uint32_t(word[1]) << 16 | uint32_t(word[2]) << 8 | word[3];
    std::vector<MXFRandomIndex::Entry> entries;
    try {
        in.clear();
        in.seekg(-std::streamoff(overall), std::ios_base::end);
        KLVKey key;
        // Only a pack that is there is read, so that a file without one is not reported.
        if (in.good() && in.read(reinterpret_cast<char*>(key.bytes), 16) && key == mxfkeys::RANDOM_INDEX_PACK) {
            // Steps back over the key just compared, since the reader has to see the pack from its
            // first byte.
            in.seekg(-16, std::ios_base::cur);
            MXFRandomIndexGrabber grabber(&entries);
            StartStreamThrower thrower;
            MXFSplitter splitter(&grabber, &thrower, &thrower, &thrower, false);
            splitter.setErrorHandler(m_Errors);
            GenericKLVReader reader(&splitter);
            // Whatever this read throws is swallowed by the handler below. If no entries were
            // gathered, work stays empty and locate() walks the chain instead.
            reader.read(in);
        }
    } catch (...) {
    }
    in.clear();
    for (const MXFRandomIndex::Entry& entry : entries) work.push_back({entry.BodySID, entry.ByteOffset});
}

// Returns true when the offset is already in the table, without touching the stream; false means
// that the pack has just been read into a new record. If the read throws, the new record stays in
// the table and tryChainStep() deals with it.
bool MXFRandomReader::chainStep(uint64_t offset, MXFPartitionInfo*& record) {
    record = findPartition(offset);
    if (record != nullptr) return true;
    record = appendPartition(offset);
    std::istream& in = stream();
    seekTo(in, runIn() + offset);
    // Stops at the pack even if the partition has an index; reportPartitions() reads the index
    // later.
    MXFPartitionGrabber grabber(record, true, 0);
    StartStreamThrower thrower;
    MXFSplitter splitter(&grabber, &thrower, &thrower, &thrower, false);
    splitter.setErrorHandler(m_Errors);
    GenericKLVReader reader(&splitter);
    try {
        reader.read(in);
    } catch (const MXFPartitionGrabber::exception&) {
    } catch (const StartStreamThrower::exception&) {
    }
    // The thrower can end the read before a partition pack was seen, so reaching this line does
    // not prove that the record was filled.
    assertion_check(grabber.found(), "partition pack read successfully");
    return false;
}

// Issues a warning and returns, so the caller goes on with the partitions it has. The locator is
// moved first because the error handler may ask it for the position.
void MXFRandomReader::reportDamage(uint64_t offset, const std::string& what) {
    if (m_Errors == nullptr) return;
    m_Locator.setPosition(std::streampos(std::streamoff(runIn() + offset)));
    m_Errors->warning(mxf_conditions::conditionId(mxf_conditions::PARTITION_NOT_FOUND),
                      "partition not read at offset " + std::to_string(offset) + " - " + what);
}

// Erasing moves later records forward, so record pointers taken before this call must not be used
// after it.
void MXFRandomReader::dropPartition(uint64_t offset) {
    auto& partitions = m_Table.partitions;
    partitions.erase(std::remove_if(partitions.begin(), partitions.end(),
                                    [&](const MXFPartitionInfo& p) { return p.offset == offset; }),
                     partitions.end());
}

// The pack alone, when what follows it is cut off: its key, BER length and value, read whole.
bool MXFRandomReader::readPackAlone(uint64_t offset, MXFPartitionInfo& record) {
    std::istream& in = stream();
    in.clear();
    in.seekg(std::streamoff(runIn() + offset));
    KLVKey key;
    unsigned char first = 0;
    if (!in.read(reinterpret_cast<char*>(key.bytes), 16) || !mxfutil::isPartitionPackKey(key) ||
        !in.read(reinterpret_cast<char*>(&first), 1)) {
        in.clear();
        return false;
    }
    // A first byte below 0x80 is the length itself; otherwise its low seven bits tell how many
    // length bytes follow. For 83 00 00 78 there are 3 of them, the length is 120 and packSize
    // becomes 17 + 3 + 120 = 140.
    const unsigned octets = (first & 0x80) ? (first & 0x7F) : 0;
    uint64_t length = octets == 0 ? first : 0;
    for (unsigned i = 0; i < octets && octets <= 8; ++i) {
        unsigned char byte = 0;
        if (!in.read(reinterpret_cast<char*>(&byte), 1)) break;
        length = length << 8 | byte;
    }
    // The cap keeps a damaged length from causing a huge allocation. A length above 65536 then
    // fails the comparison with value.size() below, as does a field of more than eight bytes.
    std::vector<unsigned char> value(size_t(std::min<uint64_t>(length, 65536)));
    const bool whole = octets <= 8 && length <= value.size() && in &&
                       in.read(reinterpret_cast<char*>(value.data()), std::streamsize(value.size()));
    // A short read leaves the stream failed; it is cleared so that the caller can continue with
    // other partitions.
    in.clear();
    if (!whole) return false;
    try {
        mxfutil::internalize(value, record.value);
    } catch (const std::exception&) {
        return false;
    }
    // Set only after the value has been decoded, so a record that failed keeps the key that marks
    // it as unread.
    record.key = key;
    record.packSize = 17 + octets + length;
    return true;
}

// Returns false when the partition could not be read at all; the record has then been removed and
// the pointer must not be used. True covers a pack rescued by readPackAlone(), for which a warning
// is still given.
bool MXFRandomReader::tryChainStep(uint64_t offset, MXFPartitionInfo*& record, bool& known) {
    try {
        known = chainStep(offset, record);
        return true;
    } catch (const std::exception& failure) {
        // A pack beyond a cut, or damaged: the partitions found so far stand.
        if (offset == 0) throw;
        // chainStep() has added the record before its read failed, so the record is either
        // completed from the pack alone or dropped again.
        record = findPartition(offset);
        if (record != nullptr && readPackAlone(offset, *record)) {
            known = false;
            reportDamage(offset, failure.what());
            return true;
        }
        dropPartition(offset);
        reportDamage(offset, failure.what());
        return false;
    }
}

// Goes from the header to the footer it names and from there back through the previous partitions.
// With a header at 0 naming a footer at 9000, whose previous partition is 5000, whose previous is
// 0, work receives 0, 9000, 5000 and is turned into 0, 5000, 9000. Returns false if a step could
// not be read, which makes locate() search from the end.
bool MXFRandomReader::walkChain(uint64_t offset, work_t& work) {
    const size_t firstEntry = work.size();
    const size_t firstRecord = m_Table.partitions.size();
    bool whole = true;
    for (;;) {
        MXFPartitionInfo* record = nullptr;
        bool known = false;
        if (!tryChainStep(offset, record, known)) {
            whole = false;
            break;
        }
        // On a repeated call the walk meets a partition found earlier, and everything before it is
        // in the table too. The loop copies those records from this one down to index 1; the
        // header at index 0 is already in work.
        if (known && offset != 0) {
            const size_t at = size_t(record - m_Table.partitions.data());
            for (size_t i = at + 1; i-- > 1;) {
                work.push_back({m_Table.partitions[i].value.BodySID, m_Table.partitions[i].offset});
            }
            break;
        }
        assertion_check(!m_Table.partitions.empty(), "initializePartition() called");
        work.push_back({record->value.BodySID, offset});
        const uint64_t next = offset == 0 ? record->value.FooterPartition : record->value.PreviousPartition;
        // Previous offsets have to fall strictly, which rules out a cycle and guarantees that the
        // walk ends.
        if (offset != 0) assertion_check(next < offset, "valid previousPartition");
        if (next == 0) break;
        offset = next;
    }
    assertion_check(!work.empty(), "found partitions");
    // The walk went backwards from its second entry on.
    if (work.size() > firstEntry + 1) {
        // The lower bound of 1 keeps the header in front. A walk from the header has firstEntry 0
        // and must not move that entry; a second walk from a found footer has firstEntry 1 and
        // reverses just its own entries.
        std::reverse(work.begin() + std::ptrdiff_t(std::max<size_t>(firstEntry, 1)), work.end());
    }
    if (m_Table.partitions.size() > std::max<size_t>(firstRecord, 1)) {
        // New records were appended in the same backward order. Those known before the walk lie
        // below firstRecord and keep their places.
        std::reverse(m_Table.partitions.begin() + std::ptrdiff_t(std::max<size_t>(firstRecord, 1)), m_Table.partitions.end());
    }
    return whole;
}

// Returns the absolute position of the last partition pack confirmed between from and to, or 0 if
// there is none. Each place where a key could begin is tried as the start of a read up to the end
// of the window, until one read gets through.
uint64_t MXFRandomReader::searchWindow(uint64_t from, uint64_t to) {
    std::istream& in = stream();
    std::vector<char> bytes(size_t(to - from));
    seekTo(in, from);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    assertion_check(in.gcount() == std::streamsize(bytes.size()), "successful get()");
    // The four bytes with which SMPTE universal labels begin. They may also turn up inside a
    // value, so a hit is merely a candidate.
    static const char prefix[4] = {0x06, 0x0E, 0x2B, 0x34};
    uint64_t result = 0;
    size_t at = 0;
    // Items a failed read went through: a read from one of them would repeat that read's tail and
    // fail at the same place, so over a long run of items in front of damage the retries would
    // grow with the square of the run.
    std::set<uint64_t> failedItems;
    while (at + 4 <= bytes.size()) {
        const auto hit = std::search(bytes.begin() + std::ptrdiff_t(at), bytes.end(), prefix, prefix + 4);
        if (hit == bytes.end()) break;
        const uint64_t hitPosition = from + uint64_t(hit - bytes.begin());
        if (failedItems.count(hitPosition) != 0) {
            at = size_t(hitPosition - from) + 1;
            continue;
        }
        PartitionPackOffsetGrabber grabber;
        GenericKLVReader reader(&grabber);
        in.clear();
        in.seekg(std::streamoff(hitPosition));
        assertion_check(!in.fail(), "successful tellg()");
        try {
            reader.read(in, std::streampos(std::streamoff(to)));
            // Reaching the end of the window shows that the items line up from this hit onwards,
            // so no later hit is tried.
            result = std::max(result, grabber.committed());
            break;
        } catch (...) {
            // A later attempt that accepts nothing (it ran into damage) leaves an earlier find.
            result = std::max(result, grabber.committed());
            // If the stream itself failed, the search stops with what it has found so far.
            if (!in.good()) break;
            // If items start at 1000, 1200 and 1500 and the one at 1500 is damaged, the read from
            // 1000 notes the ends 1200 and 1500, and hits at those two positions are skipped
            // later.
            failedItems.insert(grabber.itemEnds().begin(), grabber.itemEnds().end());
        }
        at = size_t(hitPosition - from) + 1;
    }
    in.clear();
    return result;
}

// The result counts from the start of the stream, run-in included, so it compares with runIn()
// plus an offset. The read position is left at the end; readers seek before they read.
uint64_t MXFRandomReader::streamEnd() {
    std::istream& in = stream();
    in.clear();
    in.seekg(0, std::ios_base::end);
    const std::streamoff end = in.tellg();
    assertion_check(end >= 0, "successful tellg()");
    return uint64_t(end);
}

// Moves windows from the end down to the last partition in the table. For 10000000 bytes with only
// a header at 0, the windows start at 9989760, 3698304 and 0. The result is an absolute position,
// and 0 means that nothing was found.
uint64_t MXFRandomReader::searchBackwards() {
    assertion_check(!m_Table.partitions.empty() && m_Table.partitions.front().offset == 0,
                    "partition index contains header");
    const uint64_t lower = runIn() + m_Table.partitions.back().offset;
    uint64_t to = streamEnd();
    uint64_t size = FIRST_WINDOW;
    while (to > lower) {
        const uint64_t from = to - lower > size ? to - size : lower;
        const uint64_t found = searchWindow(from, to);
        if (found != 0) return found;
        if (m_Errors != nullptr) {
            m_Locator.setPosition(std::streampos(std::streamoff(from)));
            m_Errors->warning(mxf_conditions::conditionId(mxf_conditions::PARTITION_NOT_FOUND),
                              "partition pack not found in chunk");
        }
        to = from;
        size = WINDOW;
    }
    return 0;
}

// Reads the pack and, unless its IndexSID is the skipped one, the index segments behind it.
// Entries that came from the random index pack have no record yet, so one is added here.
void MXFRandomReader::readPartition(uint64_t offset, uint32_t skippedIndexSID, segments_t& segments) {
    MXFPartitionInfo* record = findPartition(offset);
    if (record == nullptr) record = appendPartition(offset);
    std::istream& in = stream();
    seekTo(in, runIn() + offset);
    MXFPartitionGrabber grabber(record, false, skippedIndexSID);
    MXFIndexGrabber indexGrabber(&segments);
    MXFIndexParser parser(&indexGrabber);
    // Header metadata lies between the pack and the index, so it has to be let through unused; a
    // thrower in this place would end the read before the index. Essence comes after the index and
    // does end it.
    DullKLVHandler metadata;
    StartStreamThrower thrower;
    MXFSplitter splitter(&grabber, &metadata, &parser, &thrower, false);
    splitter.setErrorHandler(m_Errors);
    GenericKLVReader reader(&splitter);
    try {
        reader.read(in);
    } catch (const MXFPartitionGrabber::exception&) {
    } catch (const MXFIndexGrabber::exception&) {
    } catch (const StartStreamThrower::exception&) {
    }
    assertion_check(grabber.found(), "partition pack read successfully");
}

// A failure becomes a warning, so one damaged partition does not stop the others from being read.
// Its record may stay behind without a valid key; reportPartitions() removes it.
bool MXFRandomReader::readPartitionOrReport(uint64_t offset, uint32_t skippedIndexSID, segments_t& segments) {
    try {
        readPartition(offset, skippedIndexSID, segments);
        return true;
    } catch (const std::exception& failure) {
        // Cut or damaged in its pack or index: the segments read whole stay.
        reportDamage(offset, failure.what());
        return false;
    }
}

// May be called again on a file that has grown: the run-in is measured once, and m_Processed tells
// which partitions were dealt with before. scanForFooter asks for the search from the end when the
// header names no footer.
void MXFRandomReader::locatePartitions(bool scanForFooter) {
    std::istream& in = stream();
    EffectiveStructureHandler effective(m_Structure, m_Errors, &m_Locator);
    MXFStructureHandler* handler = effective.get();
    if (m_Table.runIn == ~uint64_t(0)) {
        in.clear();
        in.seekg(0);
        MXFRunInSkipper skipper;
        skipper.setErrorHandler(m_Errors);
        m_Table.runIn = skipper.skip(in, RUN_IN_LIMIT);
    }
    handler->runIn(runIn());
    work_t work;
    readRandomIndex(work);
    if (m_Errors != nullptr) {
        m_Locator.setPosition(std::streampos(std::streamoff(-1)));
        m_Errors->setLocator(&m_Locator);
        m_Errors->startDocument();
    }
    std::vector<MXFPartitionInfo>& partitions = m_Table.partitions;
    // Partitions found later in a growing file, or first by the footer, take their place by offset.
    const auto byOffset = [](const MXFPartitionInfo& a, const MXFPartitionInfo& b) { return a.offset < b.offset; };
    try {
        locate(scanForFooter, handler, work);
        std::stable_sort(partitions.begin(), partitions.end(), byOffset);
    } catch (...) {
        // Records that were not processed may be half read, so only processed ones are kept. The
        // table is then in order for a later call, and the calculator is given it before the
        // exception goes on.
        partitions.erase(std::remove_if(partitions.begin(), partitions.end(),
                                        [&](const MXFPartitionInfo& p) { return m_Processed.count(p.offset) == 0; }),
                         partitions.end());
        std::stable_sort(partitions.begin(), partitions.end(), byOffset);
        m_Calculator.setPartitions(&m_Table);
        if (m_Errors != nullptr) m_Errors->endDocument();
        throw;
    }
    if (m_Errors != nullptr) m_Errors->endDocument();
    // Done after the sort, so that the calculator works with the final order and the segments
    // gathered on this call.
    m_Calculator.setPartitions(&m_Table);
    m_Calculator.setSegments(&m_Segments);
    assertion_check(!m_Table.partitions.empty(), "found partitions");
    checkSegments();
}

void MXFRandomReader::locate(bool scanForFooter, MXFStructureHandler* handler, work_t& work) {
    // A copy, because reportPartitions() adds to m_Processed while it still has to know what was
    // there before this call.
    const std::set<uint64_t> knownBefore = m_Processed;
    uint64_t lastProcessed = ~uint64_t(0);
    if (!m_Table.partitions.empty() && !m_Processed.empty()) {
        // The table is sorted by offset at the end of each location, so this ends with the highest
        // offset processed so far; ~0 stands for none.
        for (const MXFPartitionInfo& p : m_Table.partitions) {
            if (m_Processed.count(p.offset)) lastProcessed = p.offset;
        }
    }
    if (work.empty()) {
        // A chain broken by a cut or by damage is searched for from the end, as a missing footer is.
        const bool whole = walkChain(0, work);
        if ((scanForFooter || !whole) && work.size() == 1) {
            const uint64_t found = searchBackwards();
            // The search reaches down to the last known pack. If that is the header, a hit at the
            // end of the run-in is the header itself and adds nothing.
            if (found > runIn()) {
                walkChain(found - runIn(), work);
                assertion_check(work.back().offset == found - runIn(), "partition pack read successfully");
            }
        }
        // The header is the sole partition found and carries no essence, so the next pack is
        // expected right behind its metadata and index. With a pack of 140 bytes, 16244 bytes of
        // metadata and no index, that is offset 16384.
        if (work.size() == 1 && work.front().bodySID == 0) {
            const MXFPartitionInfo& header = m_Table.partitions.front();
            const uint64_t next = header.packSize + header.value.HeaderByteCount + header.value.IndexByteCount;
            // A file still being written may hold the header alone.
            MXFPartitionInfo* record = nullptr;
            bool known = false;
            if (runIn() + next < streamEnd() && tryChainStep(next, record, known)) {
                work.push_back({record->value.BodySID, next});
            }
        }
    }
    // On a repeated call the walk can give fewer entries than the table holds; the records past
    // that count are added so that they are reported as well.
    for (size_t i = work.size(); i < m_Table.partitions.size(); ++i) {
        work.push_back({m_Table.partitions[i].value.BodySID, m_Table.partitions[i].offset});
    }
    reportPartitions(work, handler, knownBefore, lastProcessed);
}

// Reads the index of the footer first, then goes through the partitions in the order of work,
// reads those that are new and hands their packs to the handler. The footer has to come first
// because its index may make the indexes in the body partitions superfluous.
void MXFRandomReader::reportPartitions(work_t& work, MXFStructureHandler* handler, const std::set<uint64_t>& knownBefore,
                                       uint64_t lastProcessed) {
    // The last of at least two entries counts as the footer if it carries no essence.
    const bool hasFooter = work.size() >= 2 && work.back().bodySID == 0;
    const uint64_t footerOffset = hasFooter ? work.back().offset : 0;
    const bool footerKnown = hasFooter && knownBefore.count(footerOffset) != 0;
    segments_t footerSegments;
    uint32_t completeIndexSID = 0;
    bool footerWhole = true;
    if (hasFooter && !footerKnown) {
        // Segments of a footer cut short are kept, but not as the complete index they may claim to be.
        footerWhole = readPartitionOrReport(footerOffset, 0, footerSegments);
        // Segments that begin at edit unit 0 under a non-zero SID are taken as the complete index
        // for that SID. They replace what m_Segments held for it, while segments of other SIDs are
        // kept, and completeIndexSID later makes the body partitions skip that index, so no
        // segment is entered twice.
        if (footerWhole && !footerSegments.empty() && footerSegments.front().IndexStartPosition == 0 &&
            footerSegments.front().IndexSID != 0) {
            completeIndexSID = footerSegments.front().IndexSID;
            segments_t rest;
            for (const MXFIndexTableSegment& s : m_Segments) {
                if (s.IndexSID != completeIndexSID) rest.push_back(s);
            }
            m_Segments = footerSegments;
            m_Segments.insert(m_Segments.end(), rest.begin(), rest.end());
        }
    }
    m_Locator.setPosition(std::streampos(std::streamoff(runIn())));
    handler->startStream();
    for (const WorkEntry& entry : work) {
        const bool isFooterEntry = hasFooter && &entry == &work.back();
        if (isFooterEntry) {
            // An incomplete footer index is appended after the segments of the partitions before
            // it. A complete one was already put in front above.
            if (!footerKnown && completeIndexSID == 0) {
                m_Segments.insert(m_Segments.end(), footerSegments.begin(), footerSegments.end());
            }
        } else if (footerKnown) {
            // Nothing is read on an unchanged file.
        } else {
            const MXFPartitionInfo* known = knownBefore.count(entry.offset) ? findPartition(entry.offset) : nullptr;
            // The last partition seen earlier is read again if its pack gave neither metadata nor
            // index bytes, since the pack of a partition still being written may have been filled
            // in meanwhile.
            const bool grown = known != nullptr && entry.offset == lastProcessed && known->value.HeaderByteCount == 0 &&
                               known->value.IndexByteCount == 0;
            if (known == nullptr || grown) readPartitionOrReport(entry.offset, completeIndexSID, m_Segments);
        }
        MXFPartitionInfo* record = findPartition(entry.offset);
        assertion_check(record != nullptr, "found partition");
        if (!mxfutil::isPartitionPackKey(record->key)) {
            // Its pack could not be read: the partition is left out.
            dropPartition(entry.offset);
            continue;
        }
        // From here on the partition survives a failure in locatePartitions(), which discards the
        // records not listed in this set.
        m_Processed.insert(entry.offset);
        m_Locator.setPosition(std::streampos(std::streamoff(runIn() + record->offset + record->packSize)));
        handler->startPartition(record->key, record->value, record->packSize);
        m_Locator.setPosition(std::streampos(std::streamoff(-1)));
        handler->endPartition(record->key);
    }
    MXFRandomIndex index;
    // The random index given to the handler is built from the entries whose partitions are still
    // in the table, so the handler gets one even if the stream has none.
    for (const WorkEntry& entry : work) {
        if (findPartition(entry.offset) != nullptr) index.entries.push_back({entry.bodySID, entry.offset});
    }
    handler->randomIndex(index);
    handler->endStream(false);
}

// Throws on the first segment that breaks a rule, which makes locatePartitions() fail after the
// table has been filled.
void MXFRandomReader::checkSegments() const {
    for (const MXFIndexTableSegment& segment : m_Segments) {
        // Edit units of constant size are located by calculation, so such a segment must not carry
        // an entry array.
        if (segment.EditUnitByteCount != 0) {
            assertion_check(segment.IndexStartPosition == 0 || segment.IndexStartPosition == 1,
                            "valid index start position");
            assertion_check(segment.IndexEntryArray.empty(), "valid index entry array");
        }
        // With an entry array there is one entry for each edit unit: a duration of 250 needs 250
        // entries. An empty array is accepted here.
        if (!segment.IndexEntryArray.empty()) {
            assertion_check(segment.IndexEntryArray.size() == uint64_t(segment.IndexDuration), "correct index duration");
        }
        for (const MXFIndexTableSegment::IndexEntry& entry : segment.IndexEntryArray) {
            assertion_check(entry.SliceOffsets.size() == segment.SliceCount, "valid index entry array slice offsets");
        }
    }
}

// Replays the table to the structure handler without touching the stream, for a handler set after
// the partitions were located. With neither a structure handler nor an error handler there is
// nobody to tell, so it returns at once.
void MXFRandomReader::initialize() {
    checkInitialized(false);
    if (m_Structure == nullptr && m_Errors == nullptr) return;
    EffectiveStructureHandler effective(m_Structure, m_Errors, &m_Locator);
    MXFStructureHandler* handler = effective.get();
    handler->runIn(runIn());
    if (m_Errors != nullptr) {
        m_Locator.setPosition(std::streampos(std::streamoff(-1)));
        m_Errors->setLocator(&m_Locator);
        m_Errors->startDocument();
    }
    try {
        m_Locator.setPosition(std::streampos(std::streamoff(runIn())));
        handler->startStream();
        MXFRandomIndex index;
        for (const MXFPartitionInfo& p : m_Table.partitions) {
            m_Locator.setPosition(std::streampos(std::streamoff(runIn() + p.offset + p.packSize)));
            handler->startPartition(p.key, p.value, p.packSize);
            m_Locator.setPosition(std::streampos(std::streamoff(-1)));
            handler->endPartition(p.key);
            index.entries.push_back({p.value.BodySID, p.offset});
        }
        handler->randomIndex(index);
        handler->endStream(false);
    } catch (...) {
        // Matches the startDocument() above, so the error handler sees a closed document even when
        // a handler throws.
        if (m_Errors != nullptr) m_Errors->endDocument();
        throw;
    }
    if (m_Errors != nullptr) m_Errors->endDocument();
}

// Reads the header metadata of the partition at this index in the table; -1 lets the method
// choose. The choice falls on a closed header with metadata, then on a footer with metadata, then
// on an open header, which must have metadata.
void MXFRandomReader::readMetadata(int position) {
    checkInitialized(true);
    const std::vector<MXFPartitionInfo>& partitions = m_Table.partitions;
    if (position == -1) {
        assertion_check(!partitions.empty(), "found partitions");
        const KLVKey& header = partitions.front().key;
        assertion_check(mxfutil::isPartitionPackKey(header), "valid partition key");
        // An open header may still be superseded by the copy in the footer, so it is used only if
        // the footer offers none.
        const bool closed = header[14] == mxfkeys::CLOSED_INCOMPLETE || header[14] == mxfkeys::CLOSED_COMPLETE;
        if (closed && partitions.front().value.HeaderByteCount != 0) {
            position = 0;
        } else {
            assertion_check(mxfutil::isPartitionPackKey(partitions.back().key), "valid partition key");
            if (isFooter(partitions.back().key) && partitions.back().value.HeaderByteCount != 0) {
                position = int(partitions.size() - 1);
            } else {
                assertion_check(partitions.front().value.HeaderByteCount != 0, "found partition");
                position = 0;
            }
        }
    }
    assertion_check(position >= 0 && size_t(position) < partitions.size(), "found partition");
    const MXFPartitionInfo& p = partitions[size_t(position)];
    // Metadata begins behind the pack and runs for HeaderByteCount bytes. With no run-in, offset
    // 0, a pack of 140 and 16244 bytes of metadata, the read covers 140 up to 16384, where the
    // filter ends it by throwing.
    const uint64_t start = runIn() + p.offset + p.packSize;
    const uint64_t stop = start + p.value.HeaderByteCount;
    DullKLVHandler dull;
    MXFPartitionFilter filter(m_Metadata != nullptr ? m_Metadata : &dull, std::streampos(std::streamoff(stop)));
    GenericKLVReader reader(&filter);
    if (m_Errors != nullptr) reader.setErrorHandler(m_Errors);
    std::istream& in = stream();
    seekTo(in, start);
    try {
        reader.read(in);
    } catch (const MXFPartitionFilter::exception&) {
    }
}

// An indexSID of 0 selects the segments of every index. If no segment matches, the handler gets no
// call at all, not even startIndex().
void MXFRandomReader::readIndex(uint32_t indexSID, bool toFilePositions) {
    DullIndexHandler dull;
    MXFIndexHandler* target = m_IndexHandler != nullptr ? m_IndexHandler : &dull;
    std::unique_ptr<MXFIndexOffsetter> offsetter;
    if (toFilePositions) {
        // Only the conversion to file positions needs the partition table; otherwise the stored
        // segments are passed on as they are.
        checkInitialized(true);
        offsetter = std::make_unique<MXFIndexOffsetter>(target, &m_Calculator);
        target = offsetter.get();
    }
    bool started = false;
    for (const MXFIndexTableSegment& segment : m_Segments) {
        if (indexSID != 0 && segment.IndexSID != indexSID) continue;
        if (!started) target->startIndex();
        started = true;
        target->handle(segment);
    }
    if (started) target->endIndex();
}

// Turns an offset in the essence stream into a file position. For a partition at 20000 with a pack
// of 140, an index of 860, BodyOffset 5000 and no run-in, essence begins at 21000, so stream
// offset 5300 lies at 21300. The offset has to belong to this partition.
uint64_t MXFRandomReader::filePosition(const MXFPartitionInfo& p, uint64_t streamOffset) const {
    return streamOffset + runIn() + p.offset + p.packSize + p.value.HeaderByteCount + p.value.IndexByteCount -
           p.value.BodyOffset;
}

// Passes count edit units from first to the essence handler, or all that follow if count is
// negative. A bodySID of 0 picks the first partition that carries essence.
void MXFRandomReader::readEssence(uint32_t bodySID, long long first, long long count) {
    checkInitialized(true);
    if (bodySID == 0) {
        for (const MXFPartitionInfo& p : m_Table.partitions) {
            if (p.value.BodySID != 0) {
                bodySID = p.value.BodySID;
                break;
            }
        }
        assertion_check(bodySID != 0, "found partition with essence (non-zero bodySID)");
    }
    uint64_t startOffset = 0;
    try {
        startOffset = m_Calculator.streamOffsetOfEditUnit(bodySID, first);
    } catch (const util::assertion_failure&) {
        // A body without any index (its footer cut off, say) still starts its first edit unit at 0.
        const bool indexed = std::any_of(m_Segments.begin(), m_Segments.end(),
                                         [&](const MXFIndexTableSegment& s) { return s.BodySID == bodySID; });
        if (first != 0 || indexed) throw;
    }
    assertion_check(m_Calculator.getPartitions() != nullptr, "partitions set");
    uint64_t start = filePosition(m_Calculator.partitionForStreamOffset(bodySID, startOffset), startOffset);
    std::streamoff stop = -1;
    if (count >= 0) {
        try {
            // This is the first edit unit no longer wanted: first 10 with count 5 stops at the
            // start of unit 15. If the index does not reach that far, stop stays at -1 and the
            // essence is read to its end.
            const uint64_t endOffset = m_Calculator.streamOffsetOfEditUnit(bodySID, first + count);
            stop = std::streamoff(filePosition(m_Calculator.partitionForStreamOffset(bodySID, endOffset), endOffset));
        } catch (const util::assertion_failure&) {
            stop = -1;
        }
    }
    DullKLVHandler dull;
    KLVHandler* essence = m_Essence != nullptr ? m_Essence : &dull;
    std::istream& in = stream();
    // One body may be spread over several partitions with others in between. Each pass reads until
    // the filter meets the stop position, a new partition or the end, and after a new partition
    // the next pass starts where the body continues.
    for (;;) {
        MXFPartitionFilter filter(essence, std::streampos(stop));
        GenericKLVReader reader(&filter);
        if (m_Errors != nullptr) reader.setErrorHandler(m_Errors);
        seekTo(in, start);
        try {
            reader.read(in);
            return;
        } catch (const MXFPartitionFilter::StopPosition&) {
            return;
        } catch (const MXFPartitionFilter::EndPartition&) {
            const uint64_t position = uint64_t(std::streamoff(filter.getPosition()));
            const MXFPartitionInfo& ending = m_Calculator.partitionForFileOffset(position);
            // The reverse of filePosition(): a partition at 20000 with a pack of 140, an index of
            // 860 and BodyOffset 5000, ending at 25000, has brought the stream to offset 9000.
            const uint64_t reached = position + ending.value.BodyOffset - ending.offset - ending.packSize -
                                     ending.value.HeaderByteCount - ending.value.IndexByteCount - runIn();
            uint64_t next = 0;
            try {
                next = filePosition(m_Calculator.partitionForStreamOffset(bodySID, reached), reached);
            } catch (const util::assertion_failure&) {
                // No partition holds the offset reached, so the body ends here.
                return;
            }
            // The next start must lie beyond the place reached; otherwise the loop would read the
            // same stretch again without end.
            if (next <= position) return;
            start = next;
        }
    }
}

// ---- MXFReader -----------------------------------------------------------------------------------

void MXFReader::read(std::istream& in) {
    // These stand in for handlers that were not set, so the splitter has a target for each kind of
    // content. They live on the stack and serve just this call.
    DullMXFStructureHandler dullStructure;
    DullKLVHandler dull;
    MXFSplitter splitter(m_Structure != nullptr ? m_Structure : &dullStructure, m_Metadata ? m_Metadata : &dull,
                         m_Index ? m_Index : &dull, m_Essence ? m_Essence : &dull, true);
    if (m_Errors != nullptr) splitter.setErrorHandler(m_Errors);
    if (m_SkipRunIn) {
        MXFRunInSkipper skipper;
        skipper.setErrorHandler(m_Errors);
        // Without this step the stream has to stand at the first key already. The splitter is told
        // of a run-in only if there was one.
        const uint32_t runIn = skipper.skip(in, RUN_IN_LIMIT);
        if (runIn != 0) splitter.runIn(runIn);
    }
    GenericKLVReader reader(&splitter);
    if (m_Errors != nullptr) reader.setErrorHandler(m_Errors);
    reader.read(in);
}
