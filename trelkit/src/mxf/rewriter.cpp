/*
 * Overwrites partition packs, header metadata, index tables, system items and essence elements of
 * an MXF file in place; the new bytes take exactly the space of the old, and fill items absorb the
 * difference. The partition table and index segments must be loaded first, since file positions
 * are computed from them. The caller then selects a partition or edit unit and sends events, which
 * pass through fillers to the file. Sections and system items go through a size guard, either
 * directly or into a buffer copied over at the end. Essence elements are written directly, after a
 * scan of the edit unit has noted the old layout.
 */
#include "trelkit/mxf/rewriter.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "trelkit/klv/ber.h"
#include "trelkit/klv/errors.h"
#include "trelkit/klv/positions.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/util.h"
#include "trelkit/klv/writer.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/packs.h"

using util::assertion_check;
using klvutil::berFieldSize;

namespace {

// Smallest fill item the rewriter writes: key and a four-byte length.
constexpr uint64_t kSmallestFill = 20;

// ---- scanning one edit unit ----------------------------------------------------------------------

class EndEditUnitThrower : public DullGCStructureHandler {
public:
    // Carries no data; it is thrown to leave the reader from inside a callback and is caught in
    // scan().
    struct exception {};
    // Stops the scan after one edit unit, so that positions and keys of the next one are not mixed
    // into the same lists.
    void endEditUnit() override { throw exception(); }
};

// Converts to unsigned for the size arithmetic here; the count is relative to where the monitor
// started, not to the start of the file.
uint64_t positionOf(const Locator* locator) { return uint64_t(std::streamoff(locator->getPosition())); }

typedef std::vector<std::pair<uint64_t, uint64_t>> fills_t;  // (start, size of the whole item)

// Notes each fill item's start and size; the locator counts from the read's start.
class KLVFillItemOffsetGrabber : public DullKLVFilter {
public:
    KLVFillItemOffsetGrabber(KLVHandler* handler, Locator* locator, fills_t* fills)
        : DullKLVFilter(handler), m_Locator(locator), m_Fills(fills) {}

    // The locator from the constructor stays in use. One handed down the chain is ignored, because
    // offsets must count from the start of the edit unit.
    void setLocator(Locator*) override {}
    void changeBERLengthForm(uint8_t form) override {
        DullKLVFilter::changeBERLengthForm(form);
        // The width of the length field is needed later to step back from the start of a value to
        // the start of its key.
        m_LengthFieldSize = uint8_t(berFieldSize(form));
    }
    bool startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) override {
        // The event is passed on before the position is read: the monitor further down the chain
        // must have counted key and length field by then. With a four-byte length field and the
        // locator at 120, the item starts at 120 - 4 - 16 = 100; a value of 480 bytes makes its
        // whole size 500.
        const bool wanted = DullKLVFilter::startIndividualItem(key, length, buffer);
        if (mxfutil::isFillItemKey(key)) {
            m_Fills->emplace_back(positionOf(m_Locator) - m_LengthFieldSize - 16, length + m_LengthFieldSize + 16);
        }
        return wanted;
    }

private:
    Locator* m_Locator;
    uint8_t m_LengthFieldSize = 0;
    fills_t* m_Fills;
};

struct SystemElementPlace {
    uint64_t start;
    uint64_t size;
};

// Notes where each system element starts and how long it is; stands first in the read's chain to
// learn the length forms.
class MXFGCSystemOffsetGrabber : public MXFGCSystemHandler, public DullKLVFilter {
public:
    MXFGCSystemOffsetGrabber(Locator* locator, std::vector<SystemElementPlace>* elements)
        : m_Locator(locator), m_Elements(elements) {}

    void setLocator(Locator*) override {}
    void changeBERLengthForm(uint8_t form) override {
        DullKLVFilter::changeBERLengthForm(form);
        m_LengthFieldSize = uint8_t(berFieldSize(form));
    }
    bool wantsSystemElement(const KLVKey&) override {
        // The splitter asks this after the monitor has counted key and length field, so stepping
        // back over both gives the start of the key. The result is kept until the element has been
        // delivered and add() can measure it.
        m_CurrentStart = positionOf(m_Locator) - m_LengthFieldSize - 16;
        return true;
    }
    void systemLocalSet(const KLVKey&, const klvutil::local_items_t&) override { add(); }
    void systemFixedLengthPack(const KLVKey&, const std::vector<unsigned char>&) override { add(); }
    void systemVariableLengthPack(const KLVKey&, const klvutil::pack_items_t&) override { add(); }

private:
    // Runs once the value has been read, so the locator stands at the element's end and the
    // difference covers key, length field and value.
    void add() { m_Elements->push_back({m_CurrentStart, positionOf(m_Locator) - m_CurrentStart}); }

    Locator* m_Locator;
    uint8_t m_LengthFieldSize = 0;
    std::vector<SystemElementPlace>* m_Elements;
    uint64_t m_CurrentStart = 0;
};

}  // namespace

// ElementPlace, TrailingFillItemFilter, SectionGuard and SectionOutput are outside the anonymous
// namespace: the parts of MXFRewriter, which has linkage, hold them as members.
struct ElementPlace {
    uint64_t offset;  // of the key, within the edit unit
    uint64_t length;  // of the value
    uint8_t form;     // of the length field
};
// Keyed by element key, so an edit unit can hold one element per key; the essence rewriter finds
// the old element by this key alone.
typedef std::map<KLVKey, ElementPlace> element_places_t;

namespace {

// Notes each essence element's key offset, length and length form, and skips its bytes.
class MXFGCKeyOffetGrabber : public MXFGCEssenceHandler {
public:
    MXFGCKeyOffetGrabber(Locator* locator, element_places_t* elements) : m_Locator(locator), m_Elements(elements) {}

    void changeBERLengthForm(uint8_t form) override {
        // The form itself is kept as well as its width, because a rewritten element takes over the
        // old form unless another one is chosen.
        m_LengthForm = form;
        m_LengthFieldSize = uint8_t(berFieldSize(form));
    }
    bool wantsEssence(const KLVKey& key, uint64_t length, unsigned char*&) override {
        // emplace() leaves an existing entry alone and reports false. A second element with the
        // same key is refused, since a rewrite could not tell which of the two is meant.
        const bool fresh =
            m_Elements->emplace(key, ElementPlace{positionOf(m_Locator) - m_LengthFieldSize - 16, length, m_LengthForm}).second;
        assertion_check(fresh, "unique essence keys");
        return false;
    }
    void pictureElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void soundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void dataElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void compoundElement(const KLVKey&, const unsigned char*, uint64_t) override {}

private:
    Locator* m_Locator;
    uint8_t m_LengthForm = 0;
    uint8_t m_LengthFieldSize = 0;
    element_places_t* m_Elements;
};

}  // namespace

// Holds a fill item back until another item follows, which is then preceded by a fill item of the
// same key and length with zero bytes; a fill item that ends the stream is dropped.
class TrailingFillItemFilter : public DullKLVFilter {
public:
    explicit TrailingFillItemFilter(KLVHandler* handler) : DullKLVFilter(handler) {}

    void startStream(bool accurateLengths) override {
        // A fill item held back in an earlier stream must not turn up in front of the first item
        // of this one.
        m_PendingLength = 0;
        DullKLVFilter::startStream(accurateLengths);
    }
    bool startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) override {
        if (!mxfutil::isFillItemKey(key)) return DullKLVFilter::startIndividualItem(key, length, buffer);
        m_PendingKey = key;
        m_PendingLength = length;
        // Declines the value, so no fill bytes are delivered; key and length are enough to produce
        // the item again later.
        return false;
    }
    void endIndividualItem(const KLVKey& key) override {
        // The start of a fill item was not passed on, so its end must not be either, or the next
        // handler would see an end without a start.
        if (!mxfutil::isFillItemKey(key)) DullKLVFilter::endIndividualItem(key);
    }
    bool startLabel(const KLVKey& key) override {
        flush();
        return DullKLVFilter::startLabel(key);
    }
    bool startUniversalSet(const KLVKey& key, uint64_t length) override {
        flush();
        return DullKLVFilter::startUniversalSet(key, length);
    }
    bool startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) override {
        flush();
        return DullKLVFilter::startLocalSet(key, length, tagType, lengthType);
    }
    bool startFixedLengthPack(const KLVKey& key, uint64_t length, unsigned char*& buffer) override {
        flush();
        return DullKLVFilter::startFixedLengthPack(key, length, buffer);
    }
    bool startVariableLengthPack(const KLVKey& key, uint64_t length, uint32_t lengthType) override {
        flush();
        return DullKLVFilter::startVariableLengthPack(key, length, lengthType);
    }
    bool startPackItem(uint64_t length, unsigned char*& buffer) override {
        flush();
        return DullKLVFilter::startPackItem(length, buffer);
    }
    bool startWrapper(const KLVKey& key, uint64_t length, bool simple, unsigned char*& buffer) override {
        flush();
        return DullKLVFilter::startWrapper(key, length, simple, buffer);
    }
    // Sends the held item on with zero bytes in pieces of up to 4096: a length of 10000 goes out
    // as 4096, 4096 and 1808. The calls name DullKLVFilter explicitly, because going through this
    // class's own startIndividualItem() would hold the item back again. If the next handler
    // declines the value, start and end are still sent as a pair.
    virtual void flushPendingFill() {
        static const unsigned char kZeros[4096] = {};
        unsigned char* buffer = nullptr;
        if (DullKLVFilter::startIndividualItem(m_PendingKey, m_PendingLength, buffer)) {
            for (uint64_t left = m_PendingLength; left > 0;) {
                const uint64_t piece = std::min<uint64_t>(left, sizeof kZeros);
                DullKLVFilter::value(kZeros, piece);
                left -= piece;
            }
        }
        DullKLVFilter::endIndividualItem(m_PendingKey);
        m_PendingLength = 0;
    }

private:
    void flush() {
        if (m_PendingLength != 0) flushPendingFill();
    }

    KLVKey m_PendingKey;
    // Zero stands for nothing pending.
    uint64_t m_PendingLength = 0;
};

// ---- writing into a section of fixed size ------------------------------------------------------

// Refuses, with `check`, any top-level packet that would end past the section's size, before it
// reaches the writer: a direct write never spills into what follows the section.
class SectionGuard : public DullKLVFilter {
public:
    SectionGuard(KLVHandler* handler, KLVMonitor* monitor, uint64_t size, const char* check)
        : DullKLVFilter(handler), m_Monitor(monitor), m_Size(size), m_Check(check) {}

    void changeBERLengthForm(uint8_t form) override {
        // Kept before the form is passed on, so that the packet sizes computed here match the
        // length fields the writer will produce.
        m_FieldSize = berFieldSize(form);
        DullKLVFilter::changeBERLengthForm(form);
    }
    bool startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) override {
        // A packet takes a 16-byte key, the length field in its current form and the value. The
        // test comes before the event is passed on, so a refused packet has not put even its key
        // into the output.
        fits(16 + m_FieldSize + length);
        return DullKLVFilter::startIndividualItem(key, length, buffer);
    }
    bool startLabel(const KLVKey& key) override {
        // A label is a bare key without length field or value.
        fits(16);
        return DullKLVFilter::startLabel(key);
    }
    bool startUniversalSet(const KLVKey& key, uint64_t length) override {
        fits(16 + m_FieldSize + length);
        return DullKLVFilter::startUniversalSet(key, length);
    }
    bool startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) override {
        fits(16 + m_FieldSize + length);
        return DullKLVFilter::startLocalSet(key, length, tagType, lengthType);
    }
    bool startFixedLengthPack(const KLVKey& key, uint64_t length, unsigned char*& buffer) override {
        fits(16 + m_FieldSize + length);
        return DullKLVFilter::startFixedLengthPack(key, length, buffer);
    }
    bool startVariableLengthPack(const KLVKey& key, uint64_t length, uint32_t lengthType) override {
        fits(16 + m_FieldSize + length);
        return DullKLVFilter::startVariableLengthPack(key, length, lengthType);
    }
    bool startWrapper(const KLVKey& key, uint64_t length, bool simple, unsigned char*& buffer) override {
        fits(16 + m_FieldSize + length);
        return DullKLVFilter::startWrapper(key, length, simple, buffer);
    }

private:
    // The monitor has not yet counted the packet at this point, so its position is the space
    // already used. Testing used <= m_Size first keeps the subtraction from wrapping around. With
    // a size of 1000 and 900 used, a packet of 100 bytes passes and one of 101 is refused.
    void fits(uint64_t packet) const {
        const uint64_t used = positionOf(m_Monitor->getLocator());
        assertion_check(used <= m_Size && packet <= m_Size - used, m_Check);
    }

    KLVMonitor* m_Monitor;
    uint64_t m_Size;
    const char* m_Check;
    // Matches the 0x83 form until another form is announced.
    unsigned m_FieldSize = 4;
};

// The output of one section: the file at its write position (direct; the caller seeks there) or a
// buffer; made fresh for every section, so that a refused section leaves nothing behind.
class SectionOutput {
public:
    SectionOutput(std::iostream& file, bool direct, uint64_t size, const char* check)
        : m_Direct(direct), m_Writer(direct ? static_cast<std::ostream&>(file) : m_Buffer), m_Monitor(&m_Writer),
          m_Guard(&m_Monitor, &m_Monitor, size, check) {
        // Fill items keep the key version of the file.
        klvutil::set_stream_word(m_Buffer, klvutil::stream_word(file));
    }

    // Events enter at the guard and go on through the monitor to the writer, so the size test runs
    // before the count and the write.
    KLVHandler* input() { return &m_Guard; }
    Locator* locator() { return m_Monitor.getLocator(); }
    // Counts from the start of the section in both modes, so it can be compared with the section
    // size even when the file position is far larger.
    uint64_t written() { return positionOf(m_Monitor.getLocator()); }
    bool direct() const { return m_Direct; }
    // Stays empty for a direct output, whose bytes go to the file instead.
    std::string gathered() const { return m_Buffer.str(); }

private:
    // The order of the members matters: the writer is bound to the buffer, the monitor points to
    // the writer and the guard to the monitor, so each must be built after the one it uses and
    // destroyed before it.
    bool m_Direct;
    std::stringstream m_Buffer;
    GenericKLVWriter m_Writer;
    KLVMonitor m_Monitor;
    SectionGuard m_Guard;
};

namespace {

void seekWrite(std::iostream& file, uint64_t position, const char* check) {
    // An earlier read may have left the stream in a failed state, in which seekp() does nothing;
    // clearing it lets the check below judge this seek alone.
    file.clear();
    file.seekp(std::streamoff(position));
    assertion_check(!file.fail(), check);
}

void writeAt(std::iostream& file, uint64_t position, const std::string& bytes, const char* seekCheck,
             const char* writeCheck) {
    seekWrite(file, position, seekCheck);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // Flushing before the check brings out errors that would otherwise stay hidden in the stream's
    // buffer until a later call.
    file.flush();
    assertion_check(file.good(), writeCheck);
}

KLVKey readKeyAt(std::iostream& file, uint64_t position) {
    file.clear();
    file.seekg(std::streamoff(position));
    assertion_check(!file.fail(), "successful seekg()");
    KLVKey key;
    file.read(reinterpret_cast<char*>(key.bytes), 16);
    // A short read near the end of the file sets the failure bits. They are cleared before
    // throwing so that the caller can go on using the stream, and the error is a parse_error
    // rather than a failed assertion.
    if (file.gcount() != 16) {
        file.clear();
        throw klvutil::parse_error("unsuccessful read()", klvutil::STREAM_FAILED);
    }
    assertion_check(!file.fail(), "successful read()");
    return key;
}

// The 16 bytes where a section starts must be its first item's key or a fill item key.
void checkPlace(std::iostream& file, uint64_t position, const KLVKey& first, const char* check) {
    const KLVKey key = readKeyAt(file, position);
    // Guards against stale or wrong table offsets: overwriting at a place that starts with
    // something else would destroy unrelated data.
    assertion_check(key == first || mxfutil::isFillItemKey(key), check);
    file.seekg(std::streamoff(position));
    assertion_check(!file.fail(), "successful seekg()");
}

// A partition section's output; direct, the old section's first key is checked and the file
// positioned there.
std::unique_ptr<SectionOutput> openSection(std::iostream& file, uint64_t start, bool direct, uint64_t size,
                                           const KLVKey& first, const char* sizeCheck, const char* placeCheck) {
    // A buffered section does not touch the file here; finishSection() checks the place just
    // before it writes.
    if (direct) {
        checkPlace(file, start, first, placeCheck);
        // checkPlace() set the read position. Streams such as a stringstream keep a separate write
        // position, so it must be set too before the first event is written.
        seekWrite(file, start, "successful seekg()");
    }
    return std::make_unique<SectionOutput>(file, direct, size, sizeCheck);
}

// Direct, the bytes are in the file already; buffered, they are written over the old section.
void finishSection(std::iostream& file, SectionOutput& out, uint64_t start, uint64_t size, const KLVKey& first,
                   const char* sizeCheck, const char* placeCheck) {
    // The padder should have filled the section to the last byte. A shorter one would leave old
    // bytes at its end, which a parser would read as the next item.
    assertion_check(out.written() == size, sizeCheck);
    if (out.direct()) {
        file.flush();
        assertion_check(file.good(), "successful write()");
        return;
    }
    const std::string bytes = out.gathered();
    assertion_check(bytes.size() == size, sizeCheck);
    // In buffered mode this is the first look at the old section, and nothing has been written yet
    // if it fails.
    checkPlace(file, start, first, placeCheck);
    writeAt(file, start, bytes, "successful seekg()", "successful write()");
}

}  // namespace

// ---- MXFRewriter::MXFStructureRewriter ------------------------------------------------------------

class MXFRewriter::MXFStructureRewriter : public MXFStructureHandler {
public:
    explicit MXFStructureRewriter(MXFRewriter* rewriter) : m_Rewriter(rewriter) {}

    // Of the structure events, startPartition() alone causes a write; the others are accepted so
    // that a parser's whole event stream can be sent here.
    void runIn(uint64_t) override {}
    void startStream() override {}
    void endStream(bool) override {}
    void endPartition(const KLVKey&) override {}
    void randomIndex(const MXFRandomIndex&) override {}

    // The pack size given is that of the new pack alone; the stored one, which covers the old pack
    // and its fill item, stays.
    void startPartition(const KLVKey& key, const MXFPartitionValue& value, uint64_t) override {
        // The binary search relies on the partitions being sorted by offset. The pack to replace
        // is found by ThisPartition, so a new value must carry the offset of an existing
        // partition.
        std::vector<MXFPartitionInfo>& partitions = m_Rewriter->m_Table.partitions;
        const auto found = std::lower_bound(partitions.begin(), partitions.end(), value.ThisPartition,
                                            [](const MXFPartitionInfo& p, uint64_t offset) { return p.offset < offset; });
        assertion_check(found != partitions.end() && found->offset == value.ThisPartition, "partition exists");
        std::iostream& file = m_Rewriter->stream();
        // Partition offsets do not include the run-in, so it is added to get a position in the
        // file.
        const uint64_t position = m_Rewriter->runIn() + found->offset;
        const KLVKey old = readKeyAt(file, position);
        // Byte 13 tells header, body and footer partitions apart. A pack can replace one of the
        // same kind only, while other key bytes, such as the open or closed status, may change.
        assertion_check(mxfutil::isPartitionPackKey(old) && mxfutil::isPartitionPackKey(key) && old[13] == key[13],
                        "is start of partition");

        // Coded in memory first: a pack that does not fit is refused before anything is written.
        SectionOutput out(file, false, found->packSize, "achievable padded length");
        KLVFiller filler(out.input());
        filler.setLocator(out.locator());
        filler.startStream(true);
        filler.changeBERLengthForm(0x83);
        // Pads the new pack to the space of the old one. Metadata and index are located by adding
        // packSize to the offset, so what follows must not move.
        filler.setFilling(1, 0, found->packSize);
        filler.startFilledItem();
        std::vector<unsigned char> bytes;
        mxfutil::externalize(bytes, value, true);
        klvutil::codeFixedLengthPack(filler, key, bytes);
        filler.endFilledItem();
        filler.endStream(false);
        writeAt(file, position, out.gathered(), "successful seekg()", "successful write()");

        // The table is changed after the write has succeeded, so a refused pack leaves it
        // describing what is in the file. Offset and packSize stay as they were.
        found->key = key;
        found->value = value;
        // The calculator locates essence by values such as BodySID and BodyOffset, which may just
        // have changed, so it is given the table again.
        m_Rewriter->m_Calculator.setPartitions(&m_Rewriter->m_Table);
    }

private:
    MXFRewriter* m_Rewriter;
};

// ---- MXFRewriter::MXFMetadataRewriter -------------------------------------------------------------

// The caller's events pass the trailing-fill filter, then this padder, which fills the section to
// HeaderByteCount, then the section's output.
class MXFRewriter::MXFMetadataRewriter : public KLVStreamPadder {
public:
    // The filter feeds this object, whose base class is already built when the member is
    // initialized.
    explicit MXFMetadataRewriter(MXFRewriter* rewriter) : m_Rewriter(rewriter), m_Filter(this) {}

    // Callers enter through the filter, not the padder itself. A final fill item in their events
    // is dropped there, which leaves its space to the padder: with a HeaderByteCount of 8192 and
    // 5000 bytes of sets, 3192 bytes remain to be filled.
    KLVHandler* input() { return &m_Filter; }

    // Notes the choice without writing; it stays for later streams until changed. Do not select
    // another partition between startStream() and endStream(): both look up the noted position, so
    // the section would be checked and placed by the wrong partition's values.
    void select(unsigned position, bool direct) {
        assertion_check(m_Rewriter->selectPartition(position).value.HeaderByteCount != 0, "has space for metadata");
        m_Position = int(position);
        m_Direct = direct;
    }

    // The padder must count from the start of the section, so it takes the locator of the current
    // output in startStream() and ignores one offered from outside.
    void setLocator(Locator*) override {}

    void startStream(bool accurateLengths) override {
        if (m_Open) {
            // A refused section may have left the padder's item open: closed without fill.
            setFilling(0, 0, 0);
            // The handler still belongs to the old output, so the item is closed before m_Out is
            // replaced. Closing may trip another check of the refused section; that failure is
            // swallowed because the purpose is to reset the padder.
            try {
                endFilledItem();
            } catch (const util::assertion_failure&) {
            }
            m_Open = false;
        }
        const uint64_t size = partition().value.HeaderByteCount;
        m_Out = openSection(m_Rewriter->stream(), m_Rewriter->metadataStart(partition()), m_Direct, size,
                            mxfkeys::PRIMER_PACK, "correct headerByteCount", "is start of metadata");
        // Handler, filling and locator are set before the stream starts, because the padder begins
        // its work on the new section with startStream().
        setHandler(m_Out->input());
        setFilling(1, partition().value.KAGSize, size);
        KLVFiller::setLocator(m_Out->locator());
        m_Open = true;
        KLVStreamPadder::startStream(accurateLengths);
    }

    void endStream(bool aborted) override {
        assertion_check(m_Out != nullptr, "partitions set");
        const uint64_t size = partition().value.HeaderByteCount;
        // Tested before the padder closes the section: fill can make up missing bytes but cannot
        // take back surplus ones.
        assertion_check(m_Out->written() <= size, "correct headerByteCount");
        KLVStreamPadder::endStream(aborted);
        m_Open = false;
        // Moved to a local so that the output is released even if finishing fails; another
        // endStream() without a new start is then refused by the null check.
        std::unique_ptr<SectionOutput> out = std::move(m_Out);
        finishSection(m_Rewriter->stream(), *out, m_Rewriter->metadataStart(partition()), size, mxfkeys::PRIMER_PACK,
                      "correct headerByteCount", "is start of metadata");
    }

private:
    MXFRewriter* m_Rewriter;
    // Looked up at each use: the table may have been read again since the selection.
    MXFPartitionInfo& partition() {
        assertion_check(m_Position >= 0, "partitions set");
        return m_Rewriter->selectPartition(unsigned(m_Position));
    }

    // -1 until a partition has been selected; partition() refuses to work before that.
    int m_Position = -1;
    bool m_Direct = false;
    bool m_Open = false;
    std::unique_ptr<SectionOutput> m_Out;
    TrailingFillItemFilter m_Filter;
};

// ---- MXFRewriter::MXFIndexRewriter ----------------------------------------------------------------

class MXFRewriter::MXFIndexRewriter : public MXFIndexHandler {
public:
    explicit MXFIndexRewriter(MXFRewriter* rewriter) : m_Rewriter(rewriter) {}

    // The choice holds for later index sections too, and must not change between startIndex() and
    // endIndex(), which both look it up again. A partition without index bytes has no room to
    // write into and is refused.
    void select(unsigned position, bool direct) {
        assertion_check(m_Rewriter->selectPartition(position).value.IndexByteCount != 0, "has space for index");
        m_Position = int(position);
        m_Direct = direct;
    }

    void startIndex() override {
        const uint64_t size = partition().value.IndexByteCount;
        // Fresh coder and padder: a refused section leaves no state behind.
        m_Coder.reset();
        m_Out = openSection(m_Rewriter->stream(), m_Rewriter->indexStart(partition()), m_Direct, size,
                            mxfkeys::INDEX_TABLE_SEGMENT, "correct indexByteCount", "is start of index");
        m_Padder = std::make_unique<KLVStreamPadder>(m_Out->input());
        // Fills the section to IndexByteCount and keeps to the partition's own KAGSize.
        m_Padder->setFilling(1, partition().value.KAGSize, size);
        m_Coder = std::make_unique<MXFIndexCoder>(m_Padder.get());
        m_Coder->setAlignment(512);
        m_Coder->startIndex();
    }

    void handle(const MXFIndexTableSegment& segment) override {
        // The coder exists from startIndex() to endIndex(), so a segment outside that span is
        // refused.
        assertion_check(m_Coder != nullptr, "before index table segment");
        m_Coder->handle(segment);
    }

    void endIndex() override {
        assertion_check(m_Coder != nullptr, "before index table segment");
        const uint64_t size = partition().value.IndexByteCount;
        m_Coder->endIndex();
        std::unique_ptr<SectionOutput> out = std::move(m_Out);
        // Coder and padder are released before the output they write to, which lives on in the
        // local until the bytes are placed. A failure in finishSection() therefore leaves no
        // half-open section behind.
        m_Coder.reset();
        m_Padder.reset();
        finishSection(m_Rewriter->stream(), *out, m_Rewriter->indexStart(partition()), size,
                      mxfkeys::INDEX_TABLE_SEGMENT, "correct indexByteCount", "is start of index");
    }

private:
    MXFRewriter* m_Rewriter;
    // Looked up at each use: the table may have been read again since the selection.
    MXFPartitionInfo& partition() {
        assertion_check(m_Position >= 0, "partitions set");
        return m_Rewriter->selectPartition(unsigned(m_Position));
    }

    int m_Position = -1;
    bool m_Direct = false;
    // Declared in reverse destruction order.
    std::unique_ptr<SectionOutput> m_Out;
    std::unique_ptr<KLVStreamPadder> m_Padder;
    std::unique_ptr<MXFIndexCoder> m_Coder;
};

// ---- MXFRewriter::MXFEssenceRewriter --------------------------------------------------------------

class MXFRewriter::MXFEssenceRewriter : public DullGCStructureHandler, public MXFGCSystemHandler, public MXFGCEssenceHandler {
public:
    explicit MXFEssenceRewriter(MXFRewriter* rewriter) : m_Rewriter(rewriter) {}

    // Notes the target; the file is first read in startEditUnit(). A change in the middle of an
    // edit unit is refused because the scanned offsets belong to the old target.
    void seek(uint32_t bodySID, long long editUnit, bool direct) {
        assertion_check(!m_InEditUnit, "not in edit unit");
        m_BodySID = bodySID;
        m_EditUnit = editUnit;
        m_Direct = direct;
    }


    void startEditUnit() override {
        assertion_check(!m_InEditUnit, "not in edit unit");
        const MXFPartitionTable& table = m_Rewriter->m_Table;
        // A BodySID of 0 picks the first partition that carries essence. The result replaces the
        // 0, so following edit units stay in the same stream until the next seek().
        if (m_BodySID == 0) {
            for (const MXFPartitionInfo& p : table.partitions) {
                if (p.value.BodySID != 0) {
                    m_BodySID = p.value.BodySID;
                    break;
                }
            }
            assertion_check(m_BodySID != 0, "found partition with essence (non-zero bodySID)");
        }
        const MXFIndexCalculator& calculator = m_Rewriter->m_Calculator;
        const uint64_t streamOffset = calculator.streamOffsetOfEditUnit(m_BodySID, m_EditUnit);
        assertion_check(calculator.getPartitions() != nullptr, "partitions set");
        const MXFPartitionInfo& p = calculator.partitionForStreamOffset(m_BodySID, streamOffset);
        // Essence begins after pack, metadata and index, and BodyOffset is the stream offset at
        // which this partition's essence begins. With no run-in, stream offset 50000, partition
        // offset 100000, packSize 512, no metadata, 1024 index bytes and BodyOffset 40000, the
        // essence starts at 101536 and the edit unit 10000 bytes further, at 111536.
        m_Position = streamOffset + m_Rewriter->runIn() + p.offset + p.packSize + p.value.HeaderByteCount +
                     p.value.IndexByteCount - p.value.BodyOffset;
        // A form chosen with changeBERLengthForm() lasts for one edit unit, so it has to be set
        // after startEditUnit().
        m_Form = 0x80;
        m_Elements.clear();
        m_Fills.clear();
        m_SystemSize = 0;
        m_System.reset();
        scan(m_Rewriter->partitionEnd(p));
        // Set after the scan, so a scan that fails leaves the rewriter outside an edit unit and
        // free to seek again.
        m_InEditUnit = true;
    }

    void endEditUnit() override {
        assertion_check(m_InEditUnit, "in edit unit");
        // Cleared before the system item is written, so that a failed write does not block the
        // next seek().
        m_InEditUnit = false;
        // Needed when no essence element followed the system item; otherwise it has been closed
        // already and this does nothing.
        closeSystem();
        // The next startEditUnit() goes on with the following edit unit without another seek().
        ++m_EditUnit;
        assertion_check(m_Rewriter->stream().good(), "write ok");
    }

    bool wantsSystemElement(const KLVKey&) override {
        assertion_check(m_InEditUnit, "in edit unit");
        // A system item can be replaced but not added: without an old one there is no space for
        // it.
        assertion_check(m_SystemSize != 0, "system item exists");
        return true;
    }
    void systemLocalSet(const KLVKey& key, const klvutil::local_items_t& items) override {
        openSystem().coder.systemLocalSet(key, items);
    }
    void systemFixedLengthPack(const KLVKey& key, const std::vector<unsigned char>& bytes) override {
        openSystem().coder.systemFixedLengthPack(key, bytes);
    }
    void systemVariableLengthPack(const KLVKey& key, const klvutil::pack_items_t& items) override {
        openSystem().coder.systemVariableLengthPack(key, items);
    }

    bool wantsEssence(const KLVKey& key, uint64_t length, unsigned char*&) override {
        // The first essence element ends the system item, whose padding and write must be finished
        // before the file position moves elsewhere.
        closeSystem();
        // Called for its checks alone: an unknown key or an unsuitable length is refused before
        // the caller delivers the value.
        space(key, length);
        return true;
    }
    void pictureElement(const KLVKey& key, const unsigned char* data, uint64_t size) override { element(key, data, size); }
    void soundElement(const KLVKey& key, const unsigned char* data, uint64_t size) override { element(key, data, size); }
    void dataElement(const KLVKey& key, const unsigned char* data, uint64_t size) override { element(key, data, size); }
    void compoundElement(const KLVKey& key, const unsigned char* data, uint64_t size) override { element(key, data, size); }
    void changeBERLengthForm(uint8_t form) override { m_Form = form; }

private:
    // System coder -> filler -> the section's output, for one edit unit's system item.
    struct SystemRewrite {
        SystemRewrite(std::iostream& file, uint64_t position, bool direct, uint64_t size)
            : out(file, direct, size, "achievable padded length"), filler(out.input()), coder(&filler) {
            // A direct output writes from the stream's current position, so the seek must come
            // before the first event.
            if (direct) seekWrite(file, position, "seek ok");
            filler.setLocator(out.locator());
            filler.startStream(true);
            filler.changeBERLengthForm(0x83);
            // The size includes the fill item after the old system item, so the new one may grow
            // into that space.
            filler.setFilling(1, 0, size);
            filler.startFilledItem();
        }
        // Built in this order and destroyed in reverse, because the filler writes to the output
        // and the coder to the filler.
        SectionOutput out;
        KLVFiller filler;
        MXFGCSystemCoder coder;
    };

    // Reads one edit unit and notes its layout relative to its start. Items run from the reader
    // through systemGrabber and fillGrabber to the monitor and the splitter, which then calls the
    // system and key grabbers. The system grabber thus stands in two places: it learns length
    // forms at the head of the chain and element positions behind the splitter.
    void scan(std::streamoff end) {
        std::unique_ptr<MXFGCSplitter> splitter = m_Rewriter->createGCSplitter();
        std::vector<SystemElementPlace> system;
        KLVMonitor monitor(splitter.get());
        EndEditUnitThrower thrower;
        MXFGCSystemOffsetGrabber systemGrabber(monitor.getLocator(), &system);
        MXFGCKeyOffetGrabber keyGrabber(monitor.getLocator(), &m_Elements);
        KLVFillItemOffsetGrabber fillGrabber(&monitor, monitor.getLocator(), &m_Fills);
        systemGrabber.setHandler(&fillGrabber);
        splitter->setStructureHandler(&thrower);
        splitter->setSystemHandler(&systemGrabber);
        splitter->setEssenceHandler(&keyGrabber);
        std::iostream& file = m_Rewriter->stream();
        file.clear();
        file.seekg(std::streamoff(m_Position));
        assertion_check(!file.fail(), "seek ok");
        GenericKLVReader reader(static_cast<DullKLVFilter*>(&systemGrabber));
        try {
            // Normally left by the exception at the end of the edit unit. The end position keeps
            // the last edit unit of a partition from running into the next partition pack.
            reader.read(file, std::streampos(end));
        } catch (const EndEditUnitThrower::exception&) {
        }
        // Reading up to the end of the file can set the failure bits, which would spoil later
        // operations.
        file.clear();
        if (!system.empty()) {
            // The system item is rewritten from the start of the edit unit, so an old one that
            // began later would be written over the wrong bytes.
            assertion_check(system.front().start == 0, "system item at start of edit unit");
            // Reaches from the first element to the end of the last one, plus the fill item
            // directly behind it. A last element at 200 with 100 bytes ends at 300; a fill item of
            // 212 bytes there brings the size to 512.
            m_SystemSize = system.back().start + system.back().size;
            for (const auto& fill : m_Fills) {
                if (fill.first == m_SystemSize) {
                    m_SystemSize += fill.second;
                    break;
                }
            }
        }
    }

    SystemRewrite& openSystem() {
        // Opened by the first system element that arrives, so an edit unit for which none is sent
        // keeps its old system item untouched.
        if (!m_System) {
            m_System = std::make_unique<SystemRewrite>(m_Rewriter->stream(), m_Position, m_Direct, m_SystemSize);
        }
        return *m_System;
    }

    void closeSystem() {
        if (!m_System) return;
        // Taken out of the member first, so a failed write does not leave an unfinished item to be
        // closed a second time.
        std::unique_ptr<SystemRewrite> system = std::move(m_System);
        // Writes the fill item that brings the system item up to its full size; a buffered item is
        // not complete before this.
        system->filler.endFilledItem();
        system->filler.endStream(false);
        std::iostream& file = m_Rewriter->stream();
        if (system->out.direct()) {
            file.flush();
            assertion_check(file.good(), "write ok");
        } else {
            writeAt(file, m_Position, system->out.gathered(), "seek ok", "write ok");
        }
    }

    // The element's length form and the space it must fill exactly: "track exists",
    // "achievable padded length".
    std::pair<uint8_t, uint64_t> space(const KLVKey& key, uint64_t length) const {
        const auto found = m_Elements.find(key);
        assertion_check(found != m_Elements.end(), "track exists");
        const ElementPlace& old = found->second;
        // An old value of 1000 bytes with a four-byte length field takes 1020 bytes; a fill item
        // of 516 bytes right behind it makes the room 1536. Fill elsewhere in the edit unit does
        // not count, since other elements lie in between.
        uint64_t room = 16 + berFieldSize(old.form) + old.length;
        for (const auto& fill : m_Fills) {
            if (fill.first == old.offset + room) {
                room += fill.second;
                break;
            }
        }
        const uint8_t form = m_Form != 0x80 ? m_Form : old.form;
        const uint64_t needed = 16 + berFieldSize(form) + length;
        // The rest must be nothing or at least one whole fill item. In a room of 1536 with a
        // four-byte length field, 1516 bytes fit exactly and 1496 leave 20 for fill, but 1500
        // would leave 16, too few for key and length, and are refused.
        assertion_check(needed == room || (needed < room && room - needed >= kSmallestFill), "achievable padded length");
        return {form, room};
    }

    // Writes straight to the file whatever mode was chosen, once space() has accepted the size.
    // The scanned places are not changed by this: start and room stay the same, so an element can
    // be rewritten again within the edit unit.
    void element(const KLVKey& key, const unsigned char* data, uint64_t size) {
        closeSystem();
        const std::pair<uint8_t, uint64_t> place = space(key, size);
        std::iostream& file = m_Rewriter->stream();
        seekWrite(file, m_Position + m_Elements.at(key).offset, "seek ok");
        // The fresh monitor counts from the start of this element, which lets the filler measure
        // against the room.
        GenericKLVWriter writer(file);
        KLVMonitor monitor(&writer);
        KLVFiller filler(&monitor);
        filler.setLocator(monitor.getLocator());
        filler.startStream(true);
        filler.setFilling(1, 0, place.second);
        filler.startFilledItem();
        filler.changeBERLengthForm(place.first);
        klvutil::codeIndividualItem(filler, key, data, size);
        // The fill item gets a four-byte length whatever form the element used; kSmallestFill is
        // reckoned with that width.
        filler.changeBERLengthForm(0x83);
        filler.endFilledItem();
        filler.endStream(false);
        file.flush();
        assertion_check(file.good(), "write ok");
    }

    MXFRewriter* m_Rewriter;
    uint64_t m_Position = 0;  // of the edit unit in the file
    uint32_t m_BodySID = 0;
    long long m_EditUnit = 0;
    // Applies to the system item alone.
    bool m_Direct = false;
    element_places_t m_Elements;
    fills_t m_Fills;
    uint64_t m_SystemSize = 0;  // 0: no system item
    uint8_t m_Form = 0x80;      // of rewritten elements; 0x80: each old element's
    bool m_InEditUnit = false;
    std::unique_ptr<SystemRewrite> m_System;  // while a system item is being rewritten
};

// ---- MXFRewriter ----------------------------------------------------------------------------------

MXFRewriter::MXFRewriter(std::iostream* stream)
    : m_Stream(stream),
      m_Calculator(&m_Table, &m_Segments),
      m_StructureRewriter(std::make_unique<MXFStructureRewriter>(this)),
      m_MetadataRewriter(std::make_unique<MXFMetadataRewriter>(this)),
      m_IndexRewriter(std::make_unique<MXFIndexRewriter>(this)),
      m_EssenceRewriter(std::make_unique<MXFEssenceRewriter>(this)) {}

// The rewriters hold a pointer back to this object, so they go first, while its other members
// still exist. Their classes are complete at this point, as deleting them requires.
MXFRewriter::~MXFRewriter() {
    m_EssenceRewriter.reset();
    m_IndexRewriter.reset();
    m_MetadataRewriter.reset();
    m_StructureRewriter.reset();
}

std::iostream& MXFRewriter::stream() {
    // A null stream is accepted by the constructor and refused at the first use.
    assertion_check(m_Stream != nullptr, "has stream");
    return *m_Stream;
}

uint64_t MXFRewriter::runIn() const { return m_Table.runIn; }

MXFStructureHandler* MXFRewriter::getInitializingStructureHandler() {
    // Made on first request and kept, so repeated calls return the same handler and it lives as
    // long as the rewriter.
    if (!m_InitializingStructure) {
        m_InitializingStructure = std::make_unique<MXFIndexCalculator::InitializingStructureHandler>(&m_Table, &m_Calculator);
    }
    return m_InitializingStructure.get();
}

MXFIndexHandler* MXFRewriter::getInitializingIndexHandler() {
    if (!m_InitializingIndex) {
        m_InitializingIndex = std::make_unique<MXFIndexCalculator::InitializingIndexHandler>(&m_Segments, &m_Calculator);
    }
    return m_InitializingIndex.get();
}

MXFStructureHandler* MXFRewriter::getStructureRewriter() { return m_StructureRewriter.get(); }

// Hands out the filter in front of the padder, so that final fill in the caller's events is
// replaced by newly computed fill.
KLVHandler* MXFRewriter::getMetadataHandler() { return m_MetadataRewriter->input(); }

MXFIndexHandler* MXFRewriter::getIndexRewriter() { return m_IndexRewriter.get(); }

// This and the next two getters return the same object, because structure, system and essence
// events of an edit unit share its position and scanned layout. System and essence events need a
// preceding startEditUnit().
MXFGCStructureHandler* MXFRewriter::getEssenceRewriter() { return m_EssenceRewriter.get(); }

MXFGCSystemHandler* MXFRewriter::getSystemRewriter() { return m_EssenceRewriter.get(); }

MXFGCEssenceHandler* MXFRewriter::getElementRewriter() { return m_EssenceRewriter.get(); }

std::unique_ptr<MXFGCSplitter> MXFRewriter::createGCSplitter() {
    // Made without handlers; scan() attaches its own before reading.
    return std::make_unique<MXFGCSplitter>(nullptr, nullptr, nullptr);
}

MXFPartitionInfo& MXFRewriter::selectPartition(unsigned position) {
    // A run-in of all one bits marks a table that has not been read yet. The reference returned
    // points into the table, so it must not be kept across a reload.
    assertion_check(!m_Table.partitions.empty() && m_Table.runIn != ~uint64_t(0), "has partitions");
    assertion_check(position < m_Table.partitions.size(), "valid partition index");
    assertion_check(m_Calculator.getPartitions() != nullptr, "partitions set");
    return m_Table.partitions[position];
}

// A partition is laid out as pack with its fill, metadata, then index. With no run-in, offset 0,
// packSize 512 and a HeaderByteCount of 8192, metadata starts at 512 and the index at 8704.
uint64_t MXFRewriter::metadataStart(const MXFPartitionInfo& p) const { return runIn() + p.offset + p.packSize; }

uint64_t MXFRewriter::indexStart(const MXFPartitionInfo& p) const { return metadataStart(p) + p.value.HeaderByteCount; }

std::streamoff MXFRewriter::partitionEnd(const MXFPartitionInfo& partition) const {
    // Takes the smallest offset beyond this partition's, whatever the order of the table. With no
    // later partition the result is -1, which scan() hands to the reader as its end position.
    uint64_t end = ~uint64_t(0);
    for (const MXFPartitionInfo& p : m_Table.partitions) {
        if (p.offset > partition.offset) end = std::min(end, p.offset);
    }
    return end == ~uint64_t(0) ? std::streamoff(-1) : std::streamoff(runIn() + end);
}

void MXFRewriter::selectMetadataPartition(unsigned position, bool direct) { m_MetadataRewriter->select(position, direct); }

void MXFRewriter::selectIndexPartition(unsigned position, bool direct) { m_IndexRewriter->select(position, direct); }

void MXFRewriter::seekEditUnit(uint32_t bodySID, long long editUnit, bool direct) {
    m_EssenceRewriter->seek(bodySID, editUnit, direct);
}

// Places a section that is already coded, independent of the selected partition. No fill is added,
// so the caller must supply exactly HeaderByteCount bytes; size and old place are both checked
// before the write.
void MXFRewriter::writeMetadata(unsigned position, const std::vector<unsigned char>& section) {
    const MXFPartitionInfo& p = selectPartition(position);
    assertion_check(section.size() == p.value.HeaderByteCount, "correct headerByteCount");
    checkPlace(stream(), metadataStart(p), mxfkeys::PRIMER_PACK, "is start of metadata");
    writeAt(stream(), metadataStart(p), std::string(section.begin(), section.end()), "successful seekg()",
            "successful write()");
}

void MXFRewriter::writeIndex(unsigned position, const std::vector<unsigned char>& section) {
    const MXFPartitionInfo& p = selectPartition(position);
    // Must match to the byte, as for metadata: the essence position is computed from
    // IndexByteCount, so the section can neither grow nor shrink.
    assertion_check(section.size() == p.value.IndexByteCount, "correct indexByteCount");
    checkPlace(stream(), indexStart(p), mxfkeys::INDEX_TABLE_SEGMENT, "is start of index");
    writeAt(stream(), indexStart(p), std::string(section.begin(), section.end()), "successful seekg()",
            "successful write()");
}
