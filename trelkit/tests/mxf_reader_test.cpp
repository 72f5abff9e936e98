// The MXF readers on ffmpeg files: partitions found from the random index pack, the partition chain
// and a backward search alike; index entries and essence against ffprobe's packet positions and
// framemd5; header metadata sections by their byte counts; run-in limits; hostile files.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "mxf_file_support.h"
#include "trelkit/klv/util.h"
#include "trelkit/mxf/reader.h"

namespace klv_test {
namespace {

// 600 frames in GOPs of 25 with four PCM channels: ffmpeg cuts three body partitions with index
// segments and a footer; over 6 MiB.
const Sample kBodies = {"op1a_bodies",
                        "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=64x64:rate=25 -f lavfi -i sine=sample_rate=48000 "
                        "-frames:v 600 -g 25 -c:v mpeg2video -c:a pcm_s16le -ac 4 -shortest -f mxf %F"};
// D-10 of three edit units (the shared sample holds one).
const Sample kD10 = {"d10_three",
                     "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=sample_rate=48000 "
                     "-frames:v 3 -c:v mpeg2video " FFMPEG_MPEG2_SLICES "-pix_fmt yuv422p -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200000 "
                     "-rc_init_occupancy 1200000 -g 1 -flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -qmax 12 -ps 1 "
                     "-c:a pcm_s16le -ar 48000 -ac 2 -t 0.12 -f mxf_d10 %F"};
// At an edit rate of 25, 0.12 seconds make three edit units.
const Sample kOpAtom = {"opatom_three", "ffmpeg -v error -nostdin -y -f lavfi -i sine=sample_rate=48000:duration=0.12 -c:a pcm_s16le "
                                        "-f mxf_opatom -mxf_audio_edit_rate 25 %F"};

// Reads `size` bytes from `at`, most significant first; at most eight fit the result. The bytes 02
// 00 give 512.
uint64_t BigEndian(const Bytes& bytes, size_t at, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | bytes[at + size_t(i)];
    return value;
}
// Overwrites a field in place, from its last byte to its first, so the length of the file stays
// the same. 4096 in four bytes becomes 00 00 10 00.
void PutBigEndian(Bytes& bytes, size_t at, int size, uint64_t value) {
    for (int i = size - 1; i >= 0; --i, value >>= 8) bytes[at + size_t(i)] = static_cast<unsigned char>(value);
}

// The partition packs of a file by walking its packets.
std::vector<Packet> PartitionPackets(const Bytes& file) {
    // This list comes from the packets alone, without the reader's partition search, so the tests
    // can hold the reader's results against it.
    std::vector<Packet> packs;
    for (const Packet& p : Walk(file)) {
        if (mxfutil::isPartitionPackKey(p.key)) packs.push_back(p);
    }
    return packs;
}

// Value field offsets in a partition pack.
constexpr size_t kPrevious = 16, kFooter = 24, kHeaderByteCount = 32;

// The offsets stay in the order of the reader's table, so comparing them checks the sorting too.
std::vector<uint64_t> Offsets(const MXFRandomReader& reader) {
    std::vector<uint64_t> offsets;
    for (const MXFPartitionInfo& p : reader.getPartitions().partitions) offsets.push_back(p.offset);
    return offsets;
}

// Essence items as read: key position, key and value.
class ElementRecorder : public DullKLVHandler {
public:
    // The value gets its full size when the item is announced; the reader then writes the bytes
    // into it.
    struct Element {
        uint64_t position;
        KLVKey key;
        Bytes value;
    };
    std::vector<Element> elements;
    int streams = 0;

    void setLocator(Locator* l) override { m_Locator = l; }
    void startStream(bool) override { ++streams; }
    // Form 1 means a single length byte. A long form has its first byte plus the number in the low
    // seven bits, so 0x83 makes 4.
    void changeBERLengthForm(uint8_t form) override { m_FieldSize = form == 1 ? 1 : 1 + (form & 0x7F); }
    bool startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) override {
        // Returning false turns down whatever is not an essence element, such as system items and
        // fill.
        if (!mxfkeys::GC_ESSENCE_ELEMENT.matches(key)) return false;
        // At this call the locator stands at the start of the value. Going back over the length
        // field and the 16-byte key gives the position of the key, which is what ffprobe reports:
        // a value at 6164 with a 4-byte field belongs to a key at 6144.
        const uint64_t at = uint64_t(std::streamoff(m_Locator->getPosition())) - m_FieldSize - 16;
        elements.push_back({at, key, Bytes(length)});
        // The reader fills the recorded vector directly. An empty element is recorded as well, but
        // there is nothing to read, so it gets no buffer and the item is declined.
        buffer = length != 0 ? elements.back().value.data() : nullptr;
        return length != 0;
    }

private:
    Locator* m_Locator = nullptr;
    // Four bytes, as for form 0x83, hold until a change of form is announced.
    unsigned m_FieldSize = 4;
};

// Keeps a copy of each index segment handed over, so that a test can go through them after the
// read.
class SegmentRecorder : public MXFIndexHandler {
public:
    std::vector<MXFIndexTableSegment> segments;
    int starts = 0, ends = 0;
    void startIndex() override { ++starts; }
    void endIndex() override { ++ends; }
    void handle(const MXFIndexTableSegment& s) override { segments.push_back(s); }
};

// Turns the structure callbacks into short texts, so that two ways of reading a file can be
// compared as one string.
class StructureRecorder : public MXFStructureHandler {
public:
    std::vector<std::string> events;
    void runIn(uint64_t length) override { events.push_back("runIn(" + std::to_string(length) + ")"); }
    void startStream() override { events.push_back("startStream"); }
    void endStream(bool aborted) override { events.push_back(std::string("endStream(") + (aborted ? "1" : "0") + ")"); }
    void startPartition(const KLVKey& key, const MXFPartitionValue& v, uint64_t packSize) override {
        // The three numbers are byte 13 of the pack key, which is 2 for a header partition, the
        // ThisPartition field, and the size of the pack with its fill.
        events.push_back("partition(" + std::to_string(int(key[13])) + "," + std::to_string(v.ThisPartition) + "," +
                         std::to_string(packSize) + ")");
    }
    void endPartition(const KLVKey&) override { events.push_back("/partition"); }
    void randomIndex(const MXFRandomIndex& index) override {
        std::string text = "rip(";
        // Entries appear as BodySID:ByteOffset, for example "0:0 1:6144 ".
        for (const auto& e : index.entries) text += std::to_string(e.BodySID) + ":" + std::to_string(e.ByteOffset) + " ";
        events.push_back(text + ")");
    }
    std::string Joined() const {
        std::string out;
        for (const auto& e : events) out += e + ";";
        return out;
    }
};

std::string WriteScratch(const std::string& name, const Bytes& bytes) {
    // The folder is made at the first call and shared by later ones, so using a name twice
    // overwrites the earlier file.
    static const std::string folder = vesk_test::ScratchDir();
    const std::string path = folder + "/" + name;
    vesk_test::WriteFileBytes(path, bytes);
    return path;
}

// The file without its random index pack (the last packet).
Bytes WithoutRandomIndex(const Bytes& file) {
    const std::vector<Packet> packets = Walk(file);
    // Cutting at the last packet is right only if that packet is the random index pack, which this
    // checks.
    EXPECT_TRUE(packets.back().key == mxfkeys::RANDOM_INDEX_PACK);
    return Bytes(file.begin(), file.begin() + std::ptrdiff_t(packets.back().offset));
}

// What one search produced: the partition offsets, the structure events as text and the reported
// errors as text.
struct Located {
    std::vector<uint64_t> offsets;
    std::string events;
    std::string reports;
};

// Runs a fresh reader over the bytes, so nothing found in one search can help the next. The
// handlers are set before the search starts, as the events and errors come during it.
Located Locate(const Bytes& bytes, bool scanForFooter) {
    MemoryStream in(bytes, true);
    MXFRandomReader reader;
    StructureRecorder structure;
    ErrorRecorder errors;
    reader.setStructureHandler(&structure);
    reader.setErrorHandler(&errors);
    reader.setStream(in);
    reader.locatePartitions(scanForFooter);
    EXPECT_EQ(errors.starts, errors.ends);
    return {Offsets(reader), structure.Joined(), ReportText(errors.reports)};
}

// Takes away one aid after another, first the random index pack and then the header's footer
// offset, and expects the same partitions as long as some way to them remains.
TEST(MXFRandomReader, FindsThePartitionsAlikeFromTheRandomIndexTheChainAndABackwardSearch) {
    const Bytes file = FileBytes(SampleFile(kBodies));
    // The size makes the backward search cross megabytes of essence, far more than its first
    // window covers.
    ASSERT_GT(file.size(), 6u << 20);
    const std::vector<Packet> packs = PartitionPackets(file);
    ASSERT_EQ(packs.size(), 5u) << "header, three bodies, footer";
    std::vector<uint64_t> expected;
    for (const Packet& p : packs) expected.push_back(p.offset);

    const Located withRip = Locate(file, false);
    EXPECT_EQ(withRip.offsets, expected);
    const Bytes noRip = WithoutRandomIndex(file);
    // Without the random index the header still names the footer, and from there each pack's
    // previousPartition leads back to the one before.
    const Located chain = Locate(noRip, false);
    EXPECT_EQ(chain.offsets, expected);
    // Equal events mean that a structure handler cannot tell which way the partitions were found.
    EXPECT_EQ(chain.events, withRip.events);

    // A header that names no footer, and no random index: only a backward search finds the rest.
    Bytes unnamed = noRip;
    // A footer offset of 0 in the header means that the footer's place is not known.
    PutBigEndian(unnamed, packs[0].valueOffset + kFooter, 8, 0);
    const Located headerOnly = Locate(unnamed, false);
    // The header's byte counts lead on to the partition right behind it. A body pack gives no
    // length for its essence, so the search ends there.
    EXPECT_EQ(headerOnly.offsets, (std::vector<uint64_t>{0, expected[1]}));
    const Located searched = Locate(unnamed, true);
    EXPECT_EQ(searched.offsets, expected);

    // Each pack size covers the pack and its fill, up to the 512-byte grid.
    MemoryStream in(file, true);
    MXFRandomReader reader;
    reader.open(in);
    for (const MXFPartitionInfo& p : reader.getPartitions().partitions) {
        const std::vector<Packet> packets = Walk(Bytes(file.begin() + std::ptrdiff_t(p.offset), file.end()));
        // Only the one fill item directly behind the pack counts towards packSize.
        EXPECT_EQ(p.packSize, packets[0].size + (mxfutil::isFillItemKey(packets[1].key) ? packets[1].size : 0));
        EXPECT_TRUE(mxfutil::isFillItemKey(packets[1].key));
        EXPECT_EQ((p.offset + p.packSize) % 512, 0u) << p.offset;
    }
}

TEST(MXFRandomReader, BackwardSearchReadsARunOfItemsInFrontOfDamageOnce) {
    // The header partition naming no footer, a run of empty fill items, an item whose length field
    // is broken, then a footer partition pack: all inside the search's first window. Every key in
    // the run starts a read that ends at the damage; reading the run again from each would take
    // the square of its length.
    const Bytes file = FileBytes(SampleFile(kOpAtom));
    const std::vector<Packet> packs = PartitionPackets(file);
    ASSERT_GE(packs.size(), 3u);
    Bytes damaged(file.begin(), file.begin() + std::ptrdiff_t(packs[1].offset));
    // With no footer named and no random index, the footer can be found only by searching back
    // from the end.
    PutBigEndian(damaged, packs[0].valueOffset + kFooter, 8, 0);
    constexpr size_t kRun = 500;
    for (size_t i = 0; i < kRun; ++i) {
        damaged.insert(damaged.end(), KLVFillItemKey.bytes, KLVFillItemKey.bytes + 16);
        // A short-form length of 0 makes an item of 17 bytes, so the run takes 500 x 17 = 8500
        // bytes.
        damaged.push_back(0x00);
    }
    // After a 16-byte key comes 0x89, a length field with nine more bytes, one more than a 64-bit
    // length can hold.
    const Bytes broken = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x16, 0x01, 0x01, 0x00, 0x89};
    damaged.insert(damaged.end(), broken.begin(), broken.end());
    damaged.insert(damaged.end(), 9, 0x00);
    const uint64_t footer = damaged.size();
    const Packet& pack = packs.back();
    damaged.insert(damaged.end(), file.begin() + std::ptrdiff_t(pack.offset), file.begin() + std::ptrdiff_t(pack.offset + pack.size));
    // The footer pack was copied from another place, so its value begins as far behind the new
    // start as it did behind the old one.
    const size_t value = footer + (pack.valueOffset - pack.offset);
    // The copied pack must describe its new place, or the reader would not accept it: its own
    // offset, the header at 0 as the partition before it, and itself as the footer.
    PutBigEndian(damaged, value + 8, 8, footer);   // this partition
    PutBigEndian(damaged, value + kPrevious, 8, 0);
    PutBigEndian(damaged, value + kFooter, 8, footer);
    // The metadata and index behind the original pack were not copied, so both byte counts have to
    // be 0.
    PutBigEndian(damaged, value + kHeaderByteCount, 8, 0);
    PutBigEndian(damaged, value + kHeaderByteCount + 8, 8, 0);  // index byte count
    // Measured from the start of the run to the end of the data: 8500 bytes of fill, 26 of the
    // broken item and the pack.
    ASSERT_LT(damaged.size() - packs[1].offset, 10240u) << "the run lies in the first window";

    CountingBuffer buffer(damaged.data(), damaged.size(), true);
    std::istream in(&buffer);
    MXFRandomReader reader;
    ErrorRecorder errors;
    reader.setErrorHandler(&errors);
    reader.setStream(in);
    reader.locatePartitions(true);
    EXPECT_EQ(Offsets(reader), (std::vector<uint64_t>{0, footer}));
    // The limit is 10000 seeks. Reading the rest of the run again from each key would take about
    // 500 x 500 / 2 = 125000 item reads.
    EXPECT_LT(buffer.seeks, 20 * kRun) << "each item of the run read a bounded number of times";
}

// Checks the index and the essence against ffmpeg's own tools: the entries lead to the picture
// positions ffprobe prints, and the picture bytes have the hashes of framemd5.
TEST(MXFRandomReader, IndexPositionsAndEssenceMatchFfprobeAndFramemd5AcrossPartitions) {
    const std::string path = SampleFile(kBodies);
    const Bytes file = FileBytes(path);
    const auto probe = vesk_test::Run("ffprobe -v error -select_streams v -show_entries packet=pos -of csv=p=0 " +
                                      vesk_test::ShellQuote(path));
    ASSERT_EQ(probe.exitCode, 0);
    std::vector<uint64_t> positions;
    std::istringstream lines(probe.output);
    for (std::string line; std::getline(lines, line);) positions.push_back(std::stoull(line));
    ASSERT_GT(positions.size(), 580u);
    // The framemd5 lines hold stream, dts, pts, duration, size and hash, so the sixth field is the
    // hash. The grep drops the header lines, which start with '#'.
    const auto md5 = vesk_test::Run("ffmpeg -v error -nostdin -i " + vesk_test::ShellQuote(path) +
                                    " -map 0:v -c copy -f framemd5 - | grep -v '^#' | awk -F', *' '{print $6}'");
    ASSERT_EQ(md5.exitCode, 0);
    std::vector<std::string> hashes;
    std::istringstream md5Lines(md5.output);
    for (std::string line; std::getline(md5Lines, line);) hashes.push_back(line);
    ASSERT_EQ(hashes.size(), positions.size());

    MemoryStream in(file, true);
    MXFRandomReader reader;
    SegmentRecorder index;
    ElementRecorder essence;
    reader.setIndexHandler(&index);
    reader.setEssenceHandler(&essence);
    reader.open(in);
    // The index has an ID of its own. It is looked up from the segments that open() found, by the
    // body ID they refer to.
    const uint32_t indexSID = MXFRandomReader::indexSIDOfBody(reader.getSegments(), 1);
    reader.readIndex(indexSID, true);
    const std::vector<Packet> packets = Walk(file);
    // Leads from a file offset to the packet there, so that an entry pointing into the middle of a
    // packet is caught.
    std::map<uint64_t, size_t> packetAt;
    for (size_t i = 0; i < packets.size(); ++i) packetAt[packets[i].offset] = i;
    size_t entries = 0;
    for (const MXFIndexTableSegment& s : index.segments) {
        for (const auto& e : s.IndexEntryArray) {
            // Each edit unit begins with its system item; its picture element follows the system
            // elements and a fill.
            ASSERT_LT(entries, positions.size());
            // StreamOffset is looked up among offsets counted from the start of the file, so it
            // must arrive here in that form and not relative to the essence container.
            ASSERT_EQ(packetAt.count(e.StreamOffset), 1u) << "edit unit " << entries;
            size_t i = packetAt[e.StreamOffset];
            EXPECT_TRUE(packets[i].key == mxfkeys::SYSTEM_METADATA_PACK) << entries;
            // The loop steps before it tests, so the system item itself is left at once. The
            // right-hand test looks at the same packet as the left one, as `i` has already moved
            // when it runs.
            while (mxfutil::isFillItemKey(packets[++i].key) || !mxfkeys::GC_ESSENCE_ELEMENT.matches(packets[i].key)) {
            }
            EXPECT_EQ(packets[i].offset, positions[entries]) << "edit unit " << entries;
            ++entries;
        }
    }
    // Together with the check inside the loop this makes entries and ffprobe packets match one to
    // one.
    EXPECT_EQ(entries, positions.size());

    const long long last = (long long)positions.size() - 1;
    const std::vector<long long> units = {0, 1, 2, 186, 187, 188, 373, 374, 375, last};
    std::string files;
    for (long long n : units) {
        // The recorder adds up over reads, so it is emptied to leave just this edit unit.
        essence.elements.clear();
        reader.readEssence(1, n, 1);
        ASSERT_EQ(essence.elements.size(), 2u) << "picture and sound of edit unit " << n;
        EXPECT_EQ(essence.elements[0].position, positions[size_t(n)]) << n;
        const std::string name = WriteScratch("unit" + std::to_string(n), essence.elements[0].value);
        files += " " + vesk_test::ShellQuote(name);
        EXPECT_EQ(essence.elements[0].key[12], 0x15) << "picture item";
    }
    // md5sum prints its results in the order of its arguments, so the lines come back in the order
    // of `units`.
    const auto sums = vesk_test::Run("md5sum" + files + " | cut -d' ' -f1");
    std::istringstream sumLines(sums.output);
    for (long long n : units) {
        std::string line;
        std::getline(sumLines, line);
        EXPECT_EQ(line, hashes[size_t(n)]) << n;
    }

    // The whole essence: every picture, across the three body partitions; a range past the index
    // reads to the end.
    essence.elements.clear();
    reader.readEssence(0);
    // Two elements per edit unit, one picture and one sound.
    EXPECT_EQ(essence.elements.size(), 2 * positions.size());
    essence.elements.clear();
    // Ten edit units are asked for from the last but one, two are left, and two elements each make
    // four.
    reader.readEssence(1, last - 1, 10);
    EXPECT_EQ(essence.elements.size(), 4u);
}

// A reader that searches again after the file has grown must add the new partitions and keep the
// records it already has.
TEST(MXFRandomReader, BodyPartitionsWithoutTheirEssenceOrIndexAreNotReadAgain) {
    const Bytes file = FileBytes(SampleFile(kBodies));
    const std::vector<Packet> packs = PartitionPackets(file);
    // The file as it stood before its third body partition: the header names no footer.
    Bytes early(file.begin(), file.begin() + std::ptrdiff_t(packs[3].offset));
    // Without the footer offset the reader cannot be led to a place that the shortened file does
    // not reach.
    PutBigEndian(early, packs[0].valueOffset + kFooter, 8, 0);
    const std::string path = WriteScratch("growing.mxf", early);
    std::fstream in(path, std::ios::in | std::ios::binary);
    MXFRandomReader reader;
    reader.setStream(in);
    reader.locatePartitions(true);
    EXPECT_EQ(Offsets(reader), (std::vector<uint64_t>{packs[0].offset, packs[1].offset, packs[2].offset}));

    // Grown to the whole file; the first body pack now says something else, which a second read
    // would take in.
    Bytes grown = file;
    PutBigEndian(grown, packs[0].valueOffset + kFooter, 8, 0);
    // Bytes 4 to 7 of the value hold KAGSize. Changing 512 to 4096 marks the pack in the file, so
    // the table shows whether it was read a second time.
    PutBigEndian(grown, packs[1].valueOffset + 4, 4, 4096);
    // The same stream object is closed and opened again because the reader still works on it. A
    // successful open() also clears the end-of-file state the first search may have left.
    in.close();
    vesk_test::WriteFileBytes(path, grown);
    in.open(path, std::ios::in | std::ios::binary);
    reader.locatePartitions(true);
    std::vector<uint64_t> all;
    for (const Packet& p : packs) all.push_back(p.offset);
    EXPECT_EQ(Offsets(reader), all);
    EXPECT_EQ(reader.getPartitions().partitions[1].value.KAGSize, 512u) << "known partition read again";
    EXPECT_EQ(reader.getPartitions().partitions[3].value.KAGSize, 512u);

    // A fresh reader takes in the changed pack.
    in.seekg(0);
    // The counterpart to the checks above: it finds 4096, so the change was really in the file and
    // the old reader's 512 came from its own table.
    MXFRandomReader fresh;
    fresh.open(in);
    EXPECT_EQ(fresh.getPartitions().partitions[1].value.KAGSize, 4096u);
}

// A closed header is used even if the footer has metadata too. With an open header the footer's
// metadata goes first, and the header serves only when the footer has none. If neither has
// metadata, the read fails.
TEST(MXFRandomReader, ChoosesThePartitionForHeaderMetadata) {
    const Bytes file = FileBytes(SampleFile(kBodies));
    const std::vector<Packet> packs = PartitionPackets(file);
    struct Case {
        const char* name;
        unsigned char headerStatus;
        bool footerMetadata;
        bool headerMetadata;
        const char* expected;  // "header", "footer" or the failure
    };
    const Case cases[] = {
        {"closed header", mxfkeys::CLOSED_COMPLETE, true, true, "header"},
        {"open header, footer with metadata", mxfkeys::OPEN_COMPLETE, true, true, "footer"},
        {"open header, footer without", mxfkeys::OPEN_INCOMPLETE, false, true, "header"},
        {"no metadata at all", mxfkeys::OPEN_COMPLETE, false, false, "assertion failure: found partition"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream in(file, true);
        MXFRandomReader reader;
        Recorder metadata;
        reader.setMetadataHandler(&metadata);
        reader.open(in);
        // The records stand for what the file's packs would say.
        MXFPartitionTable& table = const_cast<MXFPartitionTable&>(reader.getPartitions());
        // Byte 14 of a partition pack key holds its status, open or closed and complete or
        // incomplete.
        table.partitions.front().key[14] = c.headerStatus;
        if (!c.headerMetadata) table.partitions.front().value.HeaderByteCount = 0;
        // A byte count other than 0 is what marks a partition as having header metadata, so the
        // header's count is borrowed for the footer.
        if (c.footerMetadata) table.partitions.back().value.HeaderByteCount = table.partitions.front().value.HeaderByteCount;
        const std::string failure = Failure([&] { reader.readMetadata(-1); });
        if (std::string(c.expected) == "header" || std::string(c.expected) == "footer") {
            ASSERT_EQ(failure, "");
            const MXFPartitionInfo& p = std::string(c.expected) == "header" ? table.partitions.front() : table.partitions.back();
            ASSERT_FALSE(metadata.positions.empty());
            // The first event must come right behind the chosen partition's pack and fill.
            EXPECT_EQ(metadata.positions[0], std::streamoff(p.offset + p.packSize));
        } else {
            EXPECT_EQ(failure, c.expected);
        }
    }
}

// Reads three kinds of file from front to back and checks where the metadata and index streams
// begin and end against the byte counts in the partition packs.
TEST(MXFReader, HeaderMetadataStartsWithThePrimerAndEachSectionEndsAtItsByteCount) {
    for (const Sample* sample : {&kBodies, &kD10, &kOpAtom}) {
        SCOPED_TRACE(sample->name);
        const std::string path = SampleFile(*sample);
        const Bytes file = FileBytes(path);
        std::ifstream in(path, std::ios::binary);
        MXFReader reader;
        Recorder metadata;
        metadata.answer = false;
        Recorder index;
        index.answer = false;
        ElementRecorder essence;
        StructureRecorder structure;
        ErrorRecorder errors;
        MXFRandomReader random;
        // The random reader's own structure handler listens to the sequential read. This fills its
        // partition table in the same pass, without giving it a stream.
        reader.setStructureHandler(random.getInitializingStructureHandler());
        reader.setMetadataHandler(&metadata);
        reader.setIndexHandler(&index);
        reader.setEssenceHandler(&essence);
        reader.setErrorHandler(&errors);
        reader.read(in);
        EXPECT_EQ(ReportText(errors.reports), "");
        const auto& partitions = random.getPartitions().partitions;
        ASSERT_EQ(partitions.size(), PartitionPackets(file).size());
        // The first metadata item is the primer pack, right behind the header's pack and fill.
        ASSERT_GE(metadata.events.size(), 2u);
        EXPECT_EQ(metadata.events[0], "startStream(1)");
        // Events for a change of length form may come between the start of the stream and its
        // first item, so they are stepped over.
        size_t first = 1;
        while (metadata.events[first].rfind("form", 0) == 0) ++first;
        // The header partition starts at 0, so the size of its pack and fill is also the offset of
        // the first metadata packet. Walking from there makes valueOffset relative to that point.
        const Packet primer = Walk(Bytes(file.begin() + std::ptrdiff_t(partitions[0].packSize), file.end()))[0];
        EXPECT_TRUE(primer.key == mxfkeys::PRIMER_PACK);
        EXPECT_EQ(metadata.positions[first], std::streamoff(partitions[0].packSize + primer.valueOffset));
        // Every metadata and index stream ends at its byte count.
        std::vector<std::streamoff> ends, expected;
        // The ends are gathered with all metadata streams first and the index streams after them.
        // The expected list is built in two loops to follow that order.
        for (size_t i = 0; i < metadata.events.size(); ++i) {
            if (metadata.events[i] == "endStream(0)") ends.push_back(metadata.positions[i]);
        }
        for (size_t i = 0; i < index.events.size(); ++i) {
            if (index.events[i] == "endStream(0)") ends.push_back(index.positions[i]);
        }
        for (const MXFPartitionInfo& p : partitions) {
            // A partition with a byte count of 0 opens no stream, so it must not add an end.
            if (p.value.HeaderByteCount) expected.push_back(std::streamoff(p.offset + p.packSize + p.value.HeaderByteCount));
        }
        for (const MXFPartitionInfo& p : partitions) {
            if (p.value.IndexByteCount) {
                // The index segments follow the header metadata, so both byte counts go into the
                // end of the index.
                expected.push_back(std::streamoff(p.offset + p.packSize + p.value.HeaderByteCount + p.value.IndexByteCount));
            }
        }
        EXPECT_EQ(ends, expected);
        EXPECT_FALSE(essence.elements.empty());
        for (const MXFPartitionInfo& p : partitions) EXPECT_EQ((p.offset + p.packSize) % 512, 0u) << p.offset;
    }
}

// Puts filler in front of a file at both ends of the allowed range and one byte beyond it. Up to
// the limit, the random and the sequential reader must both find the header partition behind it.
TEST(MXFReader, RunInUpTo65535BytesIsSkipped) {
    const Bytes file = FileBytes(SampleFile(kD10));
    std::vector<Bytes> baseline;
    for (size_t runIn : {size_t(0), size_t(65535), size_t(65536)}) {
        SCOPED_TRACE(runIn);
        // 0x06 is also the first byte of the partition pack key, so each filler byte looks like a
        // possible start and one matching byte must not be taken for the key.
        Bytes bytes(runIn, 0x06);
        bytes.insert(bytes.end(), file.begin(), file.end());
        MemoryStream in(bytes, true);
        MXFRandomReader random;
        StructureRecorder structure;
        random.setStructureHandler(&structure);
        const std::string failure = Failure([&] { random.open(in); });
        MemoryStream again(bytes, true);
        MXFReader reader;
        StructureRecorder sequential;
        reader.setStructureHandler(&sequential);
        const std::string sequentialFailure = Failure([&] { reader.read(again); });
        if (runIn > 65535) {
            EXPECT_EQ(failure, "invalid run-in");
            EXPECT_EQ(sequentialFailure, "invalid run-in");
            continue;
        }
        EXPECT_EQ(failure, "");
        EXPECT_EQ(sequentialFailure, "");
        EXPECT_EQ(structure.events.at(0), "runIn(" + std::to_string(runIn) + ")");
        // The random reader reports a run-in of 0 as well, while the sequential one says nothing
        // about it and begins with startStream.
        EXPECT_EQ(sequential.events.at(0), runIn ? "runIn(" + std::to_string(runIn) + ")" : "startStream");
        EXPECT_EQ(random.getPartitions().runIn, runIn);
        ElementRecorder essence;
        random.setEssenceHandler(&essence);
        random.readEssence(0, 1, 1);
        ASSERT_FALSE(essence.elements.empty());
        std::vector<Bytes> values;
        for (const auto& e : essence.elements) values.push_back(e.value);
        // The pass without a run-in comes first and sets the values that the pass with 65535 bytes
        // must reproduce.
        if (baseline.empty()) baseline = values;
        EXPECT_EQ(values, baseline);
        // Positions count the run-in: less it, the element is one of the file's packets.
        bool onPacket = false;
        // The packets are walked in the file without the run-in, so its length is added before
        // comparing.
        for (const Packet& p : Walk(file)) onPacket |= p.offset + runIn == essence.elements[0].position;
        EXPECT_TRUE(onPacket);
    }
}

// A header pack, its fill, a second fill and a set as header metadata, then essence.
TEST(MXFSplitter, OneFillBehindThePackBelongsToItAndASecondIsWarnedOf) {
    MXFPartitionValue value;
    value.majorVersion = 1;
    value.minorVersion = 3;
    value.KAGSize = 1;
    Bytes packValue;
    // The second fill takes 20 + 4 bytes and the set 20 + 10, where 20 is a key with a 4-byte
    // length field. The first fill is left out because it belongs to the pack, so the count is 54.
    value.HeaderByteCount = 20 + 4 + 20 + 10;
    mxfutil::externalize(packValue, value, true);
    Bytes bytes;
    Append(bytes, mxfkeys::HEADER_CLOSED_COMPLETE);
    // The pack value has 80 bytes of fixed fields and 8 for an empty label list. These 88 bytes
    // fit the last of the three length bytes.
    Append(bytes, {0x83, 0, 0, int(packValue.size())});
    bytes.insert(bytes.end(), packValue.begin(), packValue.end());
    for (int fill = 0; fill < 2; ++fill) {
        Append(bytes, mxfkeys::FILL_ITEM);
        Append(bytes, {0x83, 0, 0, 4});
        AppendZeros(bytes, 4);
    }
    Append(bytes, Key({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01}));
    Append(bytes, {0x83, 0, 0, 10});
    AppendZeros(bytes, 10);
    Append(bytes, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00});
    Append(bytes, {0x83, 0, 0, 3, 1, 2, 3});
    MemoryStream in(bytes, true);
    MXFReader reader;
    StructureRecorder structure;
    Recorder metadata, essence;
    ErrorRecorder errors;
    reader.setStructureHandler(&structure);
    reader.setMetadataHandler(&metadata);
    reader.setEssenceHandler(&essence);
    reader.setErrorHandler(&errors);
    reader.read(in);
    // Key and length field, the value, and one fill item of 24 bytes: 20 + 88 + 24 = 132.
    const uint64_t packSize = 20 + packValue.size() + 24;
    EXPECT_EQ(structure.events.at(1), "partition(2,0," + std::to_string(packSize) + ")");
    EXPECT_NE(ReportText(errors.reports).find("warning 4c4c000a adjacent fill items should be concatenated;"),
              std::string::npos);
    EXPECT_EQ(metadata.events.at(0), "startStream(1)");
    EXPECT_EQ(metadata.events.back(), "endStream(0)");
    // The metadata ends at 132 + 54 = 186. Had the second fill been counted with the pack, the end
    // would lie 24 bytes further on, inside the essence element.
    EXPECT_EQ(metadata.positions.back(), std::streamoff(packSize + value.HeaderByteCount));
    EXPECT_NE(essence.Joined().find("value(3)"), std::string::npos);
}

// Damages a good file in one way after another and checks the exact text of the failure, together
// with what the reader reported or kept up to then.
TEST(MXFReader, HostileFilesGetTheirText) {
    const Bytes file = FileBytes(SampleFile(kBodies));
    const std::vector<Packet> packs = PartitionPackets(file);

    // An essence element first.
    Bytes element;
    Append(element, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00});
    // A length of 1 and a single value byte, so 18 bytes stand in front of the header partition.
    Append(element, {0x01, 0x00});
    element.insert(element.end(), file.begin(), file.end());
    {
        MemoryStream in(element, true);
        MXFReader reader;
        // With skipping off, these 18 bytes cannot be passed over as a run-in and the element is
        // met as the first item.
        reader.setSkipRunIn(false);
        ErrorRecorder errors;
        reader.setErrorHandler(&errors);
        EXPECT_EQ(Failure([&] { reader.read(in); }),
                  "unexpected individual item - 06.0E.2B.34.01.02.01.01.0D.01.03.01.15.01.05.00");
        EXPECT_EQ(ReportText(errors.reports),
                  "fatalError 4c4c0001 unexpected individual item - 06.0E.2B.34.01.02.01.01.0D.01.03.01.15.01.05.00;");
    }
    // Header metadata running past its byte count.
    {
        Bytes shorter = file;
        // The count is 512 too small, so it runs out while header metadata is still being read.
        PutBigEndian(shorter, packs[0].valueOffset + kHeaderByteCount, 8,
                     BigEndian(file, packs[0].valueOffset + kHeaderByteCount, 8) - 512);
        MemoryStream in(shorter, true);
        MXFReader reader;
        ErrorRecorder errors;
        reader.setErrorHandler(&errors);
        EXPECT_EQ(Failure([&] { reader.read(in); }), "incorrect headerByteCount");
        EXPECT_NE(ReportText(errors.reports).find("fatalError 4c4c0101 incorrect headerByteCount;"), std::string::npos);
    }
    // A random index pack that cannot be decoded: one report, then the chain.
    {
        Bytes bad = WithoutRandomIndex(file);
        const Packet rip = Walk(file).back();
        // The entries without the closing overall length, which is the last four bytes of the
        // file. The extra byte added next makes the whole value 12n + 5 bytes long, where 12n + 4
        // would be valid.
        Bytes value(file.begin() + std::ptrdiff_t(rip.valueOffset), file.end() - 4);
        value.push_back(0);
        Append(bad, mxfkeys::RANDOM_INDEX_PACK);
        Append(bad, {0x83, 0x00, int((value.size() + 4) >> 8), int((value.size() + 4) & 0xFF)});
        bad.insert(bad.end(), value.begin(), value.end());
        // The overall length is made to fit the longer value, so the size of the value is the only
        // thing wrong.
        const uint32_t overall = uint32_t(16 + 4 + value.size() + 4);
        Append(bad, {int(overall >> 24), int(overall >> 16 & 0xFF), int(overall >> 8 & 0xFF), int(overall & 0xFF)});
        const Located located = Locate(bad, false);
        std::vector<uint64_t> expected;
        for (const Packet& p : packs) expected.push_back(p.offset);
        EXPECT_EQ(located.offsets, expected);
        // The reports are split at the first semicolon. The bad pack accounts for the first one,
        // and the rest must equal those of a file that has no random index at all.
        EXPECT_EQ(located.reports.substr(0, located.reports.find(';') + 1),
                  "error 4c4c0006 invalid random index value - assertion failure: valid external length;");
        EXPECT_EQ(located.reports.substr(located.reports.find(';') + 1), Locate(WithoutRandomIndex(file), false).reports);
    }
    // A partition pack whose length would claim 2^56 bytes, on a stream whose end is not known
    // beforehand: its buffer grows only as bytes come.
    {
        Bytes huge;
        Append(huge, mxfkeys::HEADER_CLOSED_COMPLETE);
        // 0x88 announces eight length bytes, and a 1 followed by seven zero bytes is 2^56. Only
        // 100 bytes of value follow.
        Append(huge, {0x88, 0x01, 0, 0, 0, 0, 0, 0, 0});
        AppendZeros(huge, 100);
        MemoryStream in(huge, false);
        MXFReader reader;
        EXPECT_EQ(Failure([&] { reader.read(in); }), "unsuccessful read()");
    }
    // A previousPartition that does not go back.
    {
        Bytes loop = WithoutRandomIndex(file);
        // The second body partition names itself as the one before it, so following the chain
        // would never end. An offset that is not lower than the pack's own is refused.
        PutBigEndian(loop, packs[2].valueOffset + kPrevious, 8, packs[2].offset);
        MemoryStream in(loop, true);
        MXFRandomReader reader;
        EXPECT_EQ(Failure([&] { reader.open(in); }), "assertion failure: valid previousPartition");
        // The failure must leave no partial table behind, although some partitions had been read
        // by then.
        EXPECT_TRUE(reader.getPartitions().partitions.empty());
    }
    // A file cut inside the essence: whole elements, then the failed read.
    {
        const size_t cut = packs[1].offset + 100000;
        Bytes cutFile(file.begin(), file.begin() + std::ptrdiff_t(cut));
        MemoryStream in(cutFile, true);
        MXFReader reader;
        ElementRecorder essence;
        reader.setEssenceHandler(&essence);
        EXPECT_EQ(Failure([&] { reader.read(in); }), "unsuccessful read()");
        ASSERT_FALSE(essence.elements.empty());
        const auto& last = essence.elements.back();
        // The 20 bytes are the key and a 4-byte length field. The recorder adds an element as soon
        // as it is announced, so the reader must not announce the one the cut goes through;
        // otherwise it would be the last here and reach past the cut.
        EXPECT_LE(last.position + 20 + last.value.size(), cut);
        EXPECT_TRUE(std::equal(last.value.begin(), last.value.end(), file.begin() + std::ptrdiff_t(last.position + 20)));
    }
}

}  // namespace
}  // namespace klv_test
