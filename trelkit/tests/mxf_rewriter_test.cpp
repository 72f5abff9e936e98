// The in-place rewriter on copies of an ffmpeg OP1a file (three body partitions): header metadata,
// index sections, partition packs, system items and essence elements replaced in their old space,
// checked with ffprobe, framemd5 and our readers; refusals leave the file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "mxf_file_support.h"
#include "trelkit/klv/ber.h"
#include "trelkit/klv/util.h"
#include "trelkit/klv/writer.h"
#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/model.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/metadata_coding.h"
#include "trelkit/mxf/reader.h"
#include "trelkit/mxf/rewriter.h"

namespace klv_test {
namespace {

// 600 frames in GOPs of 25 with one PCM channel (3 MB; the sound is most of it, and every case
// copies and reads the whole file), a header without index, three body partitions and a footer.
// Every element is followed by a fill item up to the 512-byte grid.
const Sample kBodies = {"op1a_bodies_mono",
                        "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=64x64:rate=25 -f lavfi -i sine=sample_rate=48000 "
                        "-frames:v 600 -g 25 -c:v mpeg2video -c:a pcm_s16le -ac 1 -shortest -f mxf %F"};

// Byte 12 is what the tests change to get another kind of element: 0x15 here for the picture, 0x16
// in the sample's sound elements, 0x17 for an element the sample lacks.
const KLVKey kPictureKey =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00});

// The sample's folder: ScratchDir empties the folder of the running test each time it is asked.
std::string Scratch() {
    // The path up to its last slash, so the copies lie beside the shared sample and no new
    // ScratchDir call empties the folder under it.
    const std::string& sample = SampleFile(kBodies);
    return sample.substr(0, sample.rfind('/'));
}

// The bytes go through a numbered file, so a second call in one process does not overwrite the
// first. `cut` drops the file name that md5sum prints, `substr` the line end.
std::string Md5(const Bytes& bytes) {
    static int count = 0;
    const std::string path = Scratch() + "/md5_input_" + std::to_string(count++);
    vesk_test::WriteFileBytes(path, bytes);
    const auto run = vesk_test::Run("md5sum " + vesk_test::ShellQuote(path) + " | cut -c1-32");
    return run.output.substr(0, 32);
}

// framemd5 of both streams, copied: "stream, dts, pts, duration, size, md5" per packet.
std::vector<std::string> FrameMd5(const std::string& path) {
    // A pipeline by default exits with the status of its last command, here grep, which is nonzero
    // when no packet line is left to print.
    const auto run = vesk_test::Run("ffmpeg -v error -nostdin -i " + vesk_test::ShellQuote(path) +
                                    " -map 0 -c copy -f framemd5 - | grep -v '^#'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> lines;
    std::istringstream text(run.output);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// File offsets of the video packets, in file order. The tests walk KLV from these offsets and find
// the picture's key there, so they point at the start of the element and not at its value. A line
// that does not begin with a number makes stoull throw.
std::vector<uint64_t> VideoPositions(const std::string& path) {
    const auto run = vesk_test::Run("ffprobe -v error -select_streams v -show_entries packet=pos -of csv=p=0 " +
                                    vesk_test::ShellQuote(path));
    std::vector<uint64_t> positions;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) positions.push_back(std::stoull(line));
    return positions;
}

// The lines that differ, by number.
std::vector<size_t> Changed(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // EXPECT does not leave the function, so the loop below stops at the shorter list by itself.
    EXPECT_EQ(a.size(), b.size());
    std::vector<size_t> changed;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) changed.push_back(i);
    }
    return changed;
}

// Fields count from 0 and lose their leading blanks: of "0, 12, 12, 1, 345, abc" index 4 gives
// "345" and index 5 gives "abc". An empty or blank field throws, since substr is then asked to
// start at npos.
std::string Field(const std::string& line, int index) {
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i <= index; ++i) std::getline(fields, field, ',');
    return field.substr(field.find_first_not_of(' '));
}

// mediainfo's picture count, and the line that names the writing application.
std::string Mediainfo(const std::string& path) {
    // Both answers end up in one string, so a single comparison covers the picture count and the
    // application. The product name is part of the second, which is why the product name test can
    // swap it in the expected text.
    const std::string file = vesk_test::ShellQuote(path);
    return vesk_test::Run("mediainfo --Inform='Video;%FrameCount%' " + file + "; mediainfo " + file +
                          " | grep 'Writing application' | sed 's/.*: //'")
        .output;
}

// What ffmpeg, ffprobe and mediainfo say of the untouched sample, asked once per process.
const std::vector<std::string>& SampleFrameMd5() {
    // Run at the first call and kept to the end of the process, so tests can hold the reference
    // while they rewrite their copies.
    static const std::vector<std::string> lines = FrameMd5(SampleFile(kBodies));
    return lines;
}
const std::vector<uint64_t>& SampleVideoPositions() {
    static const std::vector<uint64_t> positions = VideoPositions(SampleFile(kBodies));
    return positions;
}
const std::string& SampleMediainfo() {
    static const std::string text = Mediainfo(SampleFile(kBodies));
    return text;
}

// A scratch copy of the sample and a rewriter over it, fed by a random reader's read.
struct Rewriting {
    std::string path;
    std::fstream file;
    // The rewriter is given the address of `file`, so `file` has to be declared before it and
    // outlive it.
    MXFRewriter rewriter{&file};

    // A Rewriting is ready for use after construction: the rewriter then knows the partitions and
    // the index segments of the copy, and no test needs to feed it again unless it wants another
    // index.
    explicit Rewriting(const std::string& name) : path(Scratch() + "/" + name + ".mxf") {
        std::filesystem::copy_file(SampleFile(kBodies), path, std::filesystem::copy_options::overwrite_existing);
        // Opened for input and output together, which keeps the contents; output alone would
        // truncate the copy.
        file.open(path, std::ios::in | std::ios::out | std::ios::binary);
        EXPECT_TRUE(file.is_open());
        MXFRandomReader reader;
        // Both handlers are set before open and readIndex, so that what the reader finds goes
        // straight into the rewriter. The reader itself is gone after the constructor.
        reader.setStructureHandler(rewriter.getInitializingStructureHandler());
        reader.setIndexHandler(rewriter.getInitializingIndexHandler());
        reader.open(file);
        reader.readIndex(0, false);
    }
    // The stream is closed first, so nothing buffered is written to a file that is already
    // removed.
    ~Rewriting() {
        file.close();
        std::remove(path.c_str());
    }
    // The file is read again by its path, so bytes still in the stream's buffer have to be flushed
    // first. The same call makes the changes visible to ffprobe and the other tools, which is why
    // tests call it before they run them.
    Bytes Now() {
        file.flush();
        return FileBytes(path);
    }
};

// The header metadata of the first partition, set by set.
struct HeaderSets : public MXFMetadataHandler {
    MXFMetadataPrimer primerEntries;
    std::vector<MXFPrimedSet> sets;
    void startMetadata() override {}
    void endMetadata() override {}
    void primer(const MXFMetadataPrimer& entries) override { primerEntries = entries; }
    // Accepts whatever set comes, known or not: code() writes just what is in `sets`, so a set
    // declined here would be missing from the rewritten header.
    bool wantsPrimedSet(const KLVKey&) override { return true; }
    void primedSet(const MXFPrimedSet& set) override { sets.push_back(set); }

    // A reference into the first set that carries the property, so a change made through it is
    // what code() writes later.
    Bytes& productName() {
        for (MXFPrimedSet& set : sets) {
            const auto found = set.properties.find(mxfkeys::identification::productName.key);
            if (found != set.properties.end()) return found->second;
        }
        throw std::runtime_error("no product name");
    }
    // Two bytes per character, high byte first and zero, without a terminator: "Short" becomes 10
    // bytes, 00 53 00 68 and so on. This is UTF-16 for plain ASCII names.
    void setProductName(const std::string& name) {
        Bytes& value = productName();
        value.clear();
        for (char c : name) value.insert(value.end(), {0, static_cast<unsigned char>(c)});
    }
    // Coded again, with the primer as read.
    void code(KLVHandler* output) const {
        MXFMetadataCoder coder(output);
        coder.startMetadata();
        // The primer goes first, then the sets in the order they were read. The primer as read is
        // enough because changing a name brings in no new property.
        coder.primer(primerEntries);
        for (const MXFPrimedSet& set : sets) coder.primedSet(set);
        coder.endMetadata();
    }
};

// Reads the header through the caller's stream, so with a Rewriting the position of the rewriter's
// own file moves. The parser points at the local `sets`, which is filled by the time readMetadata
// returns.
HeaderSets ReadSets(std::iostream& file) {
    HeaderSets sets;
    MXFMetadataParser parser(&sets);
    MXFRandomReader reader;
    reader.setMetadataHandler(&parser);
    reader.open(file);
    reader.readMetadata(0);
    return sets;
}

// The text keeps ffprobe's line end, so expected names are written with "\n".
std::string ProductName(const std::string& path) {
    return vesk_test::Run("ffprobe -v error -show_entries format_tags=product_name -of default=nw=1:nk=1 " +
                          vesk_test::ShellQuote(path))
        .output;
}

TEST(MXFRewriter, HeaderMetadataWithAShorterProductNameDirectlyOrBuffered) {
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::vector<std::string>& before = SampleFrameMd5();
    // 600 pictures and about as many sound packets; a sample cut short would make the comparisons
    // below weak.
    ASSERT_GT(before.size(), 1150u);
    ASSERT_EQ(ProductName(SampleFile(kBodies)), "OP1a Muxer\n");
    std::vector<Bytes> results;
    // Direct and buffered writing take the same input, and the resulting files are compared byte
    // by byte after the loop.
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "buffered");
        Rewriting r(direct ? "name_direct" : "name_buffered");
        const Bytes original = r.Now();
        // The sets are read before a section is selected, as reading and writing share one stream.
        HeaderSets sets = ReadSets(r.file);
        ASSERT_GT(sets.sets.size(), 20u);
        sets.setProductName("Rewritten");
        // Selecting the partition comes before anything is sent to the metadata handler; it tells
        // the rewriter which section the sets go to and whether they are held back until complete.
        r.rewriter.selectMetadataPartition(0, direct);
        sets.code(r.rewriter.getMetadataHandler());
        const Bytes now = r.Now();
        ASSERT_EQ(now.size(), original.size());
        EXPECT_EQ(ProductName(r.path), "Rewritten\n");
        // A copy, since replace changes the string in place. 10 is the length of "OP1a Muxer".
        std::string expected = SampleMediainfo();
        ASSERT_NE(expected.find("OP1a Muxer"), std::string::npos) << expected;
        EXPECT_EQ(Mediainfo(r.path), expected.replace(expected.find("OP1a Muxer"), 10, "Rewritten"));
        EXPECT_EQ(FrameMd5(r.path), before);
        // Only the header metadata section changed; it starts with the primer and ends with one fill.
        const MXFPartitionInfo& header = r.rewriter.getPartitions().partitions[0];
        // packSize covers the partition pack together with the fill behind it, so the metadata
        // starts right after it, and HeaderByteCount bytes further on it ends.
        const size_t start = header.offset + header.packSize, end = start + header.value.HeaderByteCount;
        EXPECT_TRUE(std::equal(now.begin(), now.begin() + std::ptrdiff_t(start), original.begin()));
        EXPECT_TRUE(std::equal(now.begin() + std::ptrdiff_t(end), now.end(), original.begin() + std::ptrdiff_t(end)));
        const std::vector<Packet> section = Walk(Bytes(now.begin() + std::ptrdiff_t(start), now.begin() + std::ptrdiff_t(end)));
        EXPECT_TRUE(section.front().key == mxfkeys::PRIMER_PACK);
        EXPECT_TRUE(mxfutil::isFillItemKey(section.back().key));
        // The last fill reaches exactly to the end of the section, so no stale bytes of the longer
        // old metadata are left between the two.
        EXPECT_EQ(section.back().offset + section.back().size, header.value.HeaderByteCount);
        // Read back: every set, the new name.
        HeaderSets reread = ReadSets(r.file);
        EXPECT_EQ(reread.sets.size(), sets.sets.size());
        EXPECT_TRUE(reread.productName() == sets.productName());
        results.push_back(now);
    }
    // The way of writing must not show in the file.
    EXPECT_TRUE(results[0] == results[1]);
}

TEST(MXFRewriter, MetadataLongerThanItsSectionIsRefusedWithoutTouchingWhatFollows) {
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "buffered");
        Rewriting r(direct ? "long_direct" : "long_buffered");
        const Bytes original = r.Now();
        HeaderSets sets = ReadSets(r.file);
        const MXFPartitionInfo& header = r.rewriter.getPartitions().partitions[0];
        // Two bytes per character make this one value about as long as the whole section. With
        // 1000 bytes of header metadata it has 500 characters, so 1000 bytes, and the other sets
        // no longer fit.
        sets.setProductName(std::string(header.value.HeaderByteCount / 2, 'x'));
        r.rewriter.selectMetadataPartition(0, direct);
        // The whole coding runs inside Failure, because direct mode can refuse at a set and
        // buffered mode at the end of the section.
        EXPECT_EQ(Failure([&] { sets.code(r.rewriter.getMetadataHandler()); }), "assertion failure: correct headerByteCount");
        const Bytes now = r.Now();
        ASSERT_EQ(now.size(), original.size());
        // Buffered, the section is held back until its size is known, so a refusal leaves the file
        // byte for byte as it was.
        if (!direct) {
            EXPECT_TRUE(now == original);
            continue;
        }
        // Written as it came up to the set that would not fit; nothing past the section.
        const size_t end = header.offset + header.packSize + header.value.HeaderByteCount;
        EXPECT_TRUE(std::equal(now.begin() + std::ptrdiff_t(end), now.end(), original.begin() + std::ptrdiff_t(end)));
        // The rewriter takes the next section all the same.
        sets.setProductName("Short");
        // A new selection starts the section afresh, so the sets half written by the refused
        // attempt are overwritten from the start of the section.
        r.rewriter.selectMetadataPartition(0, false);
        sets.code(r.rewriter.getMetadataHandler());
        EXPECT_EQ(ProductName(r.path), "Short\n");
    }
}

TEST(MXFRewriter, AFillItemEndingTheMetadataIsDroppedAndInnerOnesComeWithZeroBytes) {
    Rewriting r("fills");
    const Bytes original = r.Now();
    // A copy, as the section's place and size are needed after the rewriting for the checks.
    const MXFPartitionInfo header = r.rewriter.getPartitions().partitions[0];
    const size_t start = header.offset + header.packSize;
    // Walk counts offsets from the start of the bytes it is given, so `start` is added back
    // wherever they are used on the whole file.
    const std::vector<Packet> old = Walk(Bytes(original.begin() + std::ptrdiff_t(start), original.end()));
    const Bytes primer(original.begin() + std::ptrdiff_t(old[0].valueOffset + start),
                       original.begin() + std::ptrdiff_t(old[0].offset + old[0].size + start));
    // Nonzero on purpose: if the fill's contents were copied through, the check for zero bytes
    // below would find 0xAB.
    const Bytes junk(100, 0xAB);
    KLVHandler& out = *r.rewriter.getMetadataHandler();
    // Buffered: the section is coded on a stream of the rewriter's own, which takes the fill key
    // version of the file's.
    klvutil::set_stream_word(r.file, 2);
    r.rewriter.selectMetadataPartition(0, false);
    out.startStream(true);
    // 0x83 announces three length bytes, so a header takes 16 + 4 = 20 bytes and the fill of 100
    // bytes comes to the 120 checked below.
    out.changeBERLengthForm(0x83);
    klvutil::codeFixedLengthPack(out, mxfkeys::PRIMER_PACK, primer);
    // An empty fill directly before one of 100 bytes. The walk finds a single fill of 120 bytes in
    // this place, so the empty one leaves no trace of its own.
    klvutil::codeIndividualItem(out, KLVFillItemKey, nullptr, 0);
    klvutil::codeIndividualItem(out, KLVFillItemKey, junk.data(), junk.size());
    klvutil::codeFixedLengthPack(out, mxfkeys::PRIMER_PACK, primer);
    // This fill ends the stream. The section's own fill takes its place and runs to the end of the
    // section, where a 70-byte fill would have left a hole.
    klvutil::codeIndividualItem(out, KLVFillItemKey, junk.data(), 50);
    out.endStream(false);

    const Bytes now = r.Now();
    const std::vector<Packet> section =
        Walk(Bytes(now.begin() + std::ptrdiff_t(start), now.begin() + std::ptrdiff_t(start + header.value.HeaderByteCount)));
    ASSERT_EQ(section.size(), 4u) << "primer, the inner fill, primer, the section's own fill";
    EXPECT_TRUE(mxfutil::isFillItemKey(section[1].key));
    EXPECT_EQ(section[1].size, 120u);
    EXPECT_TRUE(std::all_of(now.begin() + std::ptrdiff_t(start + section[1].valueOffset),
                            now.begin() + std::ptrdiff_t(start + section[1].offset + section[1].size),
                            [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(section[3].offset + section[3].size, header.value.HeaderByteCount);
    // Byte 7 of the key is the version. The 2 set on the file's stream has to show in the inner
    // fill and in the one the rewriter adds.
    EXPECT_EQ(now[start + section[1].offset + 7], 2);
    EXPECT_EQ(now[start + section[3].offset + 7], 2);
}

// Steps on one edit unit's picture; `gap` is what the new element leaves of the space that the
// old picture and the fill behind it took.
struct ElementStep {
    const char* name;
    // -2 stands for an element one byte larger than the space.
    long long gap;  // -1: the fill's own size
    // Empty when the step is to succeed, otherwise the exact message.
    const char* failure;
};

// Keeps the values of the essence elements in the order they are read and declines the other
// items.
class EssenceCollector : public DullKLVHandler {
public:
    std::vector<Bytes> values;
    bool startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) override {
        if (!mxfkeys::GC_ESSENCE_ELEMENT.matches(key)) return false;
        // Sized before the pointer is handed out, since the value is written into this buffer
        // after the return. Growth of the outer vector moves the inner ones without moving their
        // bytes.
        values.emplace_back(length);
        buffer = values.back().data();
        return true;
    }
};

TEST(MXFRewriter, EssenceElementsTakeTheSpaceOfTheOldOnesAndItsFill) {
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::vector<std::string>& before = SampleFrameMd5();
    const std::vector<uint64_t>& positions = SampleVideoPositions();
    ASSERT_GT(positions.size(), 580u);
    const Bytes original = FileBytes(SampleFile(kBodies));
    // Edit unit 400 lies in the second body partition; its picture is followed by a fill.
    const size_t unit = 400;
    // The walk starts at the picture, so its offset is 0 and its size is also the distance to the
    // fill.
    const Packet picture = Walk(Bytes(original.begin() + std::ptrdiff_t(positions[unit]), original.end()))[0];
    const Packet fill = Walk(Bytes(original.begin() + std::ptrdiff_t(positions[unit] + picture.size), original.end()))[0];
    ASSERT_TRUE(picture.key == kPictureKey);
    ASSERT_TRUE(mxfutil::isFillItemKey(fill.key));
    // 16 bytes of key and 4 of length. The step sizes below count on this.
    ASSERT_EQ(picture.valueOffset - picture.offset, 20u);
    // The new element and its fill share these bytes. What is left over has to be 0 or at least
    // 20, the smallest fill there is; 1 to 19 bytes cannot be filled.
    const uint64_t room = picture.size + fill.size;
    // The steps run one after another on the same file. After the second one the element has no
    // fill behind it, so the later ones measure against the full room taken by the element alone.
    const std::vector<ElementStep> steps = {
        {"same size", -1, ""},
        {"into the whole fill", 0, ""},
        {"then 10 bytes smaller", 10, "assertion failure: achievable padded length"},
        {"19 bytes smaller", 19, "assertion failure: achievable padded length"},
        {"20 bytes smaller", 20, ""},
        {"one byte too many", -2, "assertion failure: achievable padded length"},
    };
    Rewriting r("element");
    std::vector<std::string> expected = before;
    // framemd5 lists the pictures in file order.
    size_t line = 0;
    // Looks for the framemd5 line of the picture at `unit`. Sound lines raise `line` but not
    // `pictures`, because the stream number is tested first; for unit 400 it stops at the 401st
    // line of stream 0.
    for (size_t pictures = 0;; ++line) {
        ASSERT_LT(line, before.size());
        if (Field(before[line], 0) == "0" && pictures++ == unit) break;
    }
    for (const ElementStep& step : steps) {
        SCOPED_TRACE(step.name);
        // Turns the gap into a value size. With a room of 1536 bytes, gap 20 gives a value of
        // 1496, an element of 1516 and a fill of 20; -2 gives 1517 bytes, so an element of 1537.
        const uint64_t size = step.gap == -1 ? picture.size - 20 : step.gap == -2 ? room - 19 : room - 20 - uint64_t(step.gap);
        Bytes bytes(size);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + size);
        const Bytes was = r.Now();
        // The order for each element: seek, startEditUnit, the element, endEditUnit.
        r.rewriter.seekEditUnit(0, (long long)unit, false);
        r.rewriter.getEssenceRewriter()->startEditUnit();
        EXPECT_EQ(Failure([&] { r.rewriter.getElementRewriter()->pictureElement(kPictureKey, bytes.data(), bytes.size()); }),
                  step.failure);
        // Called after a refusal too. The edit unit stays open when an element is refused, and a
        // seek inside an open edit unit fails.
        r.rewriter.getEssenceRewriter()->endEditUnit();
        if (*step.failure) {
            // The size is checked before anything is written, so the next step finds the file of
            // the last success.
            EXPECT_TRUE(r.Now() == was);
            continue;
        }
        const std::vector<std::string> after = FrameMd5(r.path);
        // One packet differs from the previous state and no other. The new bytes are no valid
        // picture, which does not matter as ffmpeg copies the packets without decoding them.
        EXPECT_EQ(Changed(expected, after), std::vector<size_t>{line});
        EXPECT_EQ(Field(after[line], 4), std::to_string(bytes.size()));
        EXPECT_EQ(Field(after[line], 5), Md5(bytes));
        // The next step is compared with this state and not with the sample.
        expected = after;
        // The elements keep their places, so the index in the file still holds.
        EXPECT_EQ(VideoPositions(r.path), positions);
        EXPECT_EQ(Mediainfo(r.path), SampleMediainfo());
        // Our reader finds the new bytes, and the sound behind them.
        MXFRandomReader reader;
        EssenceCollector collect;
        reader.setEssenceHandler(&collect);
        reader.open(r.file);
        reader.readEssence(0, (long long)unit, 1);
        // The picture and the one sound element of the edit unit. A wrong length or fill behind
        // the picture would make the reader miss the second.
        ASSERT_EQ(collect.values.size(), 2u);
        EXPECT_TRUE(collect.values[0] == bytes);
        const Bytes now = r.Now();
        EXPECT_TRUE(std::equal(now.begin() + std::ptrdiff_t(positions[unit] + room), now.end(),
                               original.begin() + std::ptrdiff_t(positions[unit] + room)));
    }
}

TEST(MXFRewriter, AnEssenceElementTheEditUnitLacksIsRefused) {
    Rewriting r("no_track");
    const Bytes original = r.Now();
    KLVKey data = kPictureKey;
    // The sample has no element with 0x17 in this byte, so the key matches no track of the edit
    // unit.
    data[12] = 0x17;
    const Bytes bytes(10, 1);
    r.rewriter.seekEditUnit(1, 3, true);
    r.rewriter.getEssenceRewriter()->startEditUnit();
    EXPECT_EQ(Failure([&] { r.rewriter.getElementRewriter()->dataElement(data, bytes.data(), bytes.size()); }),
              "assertion failure: track exists");
    // The refused element has left the edit unit open, and the rewriter does not let itself be
    // moved out of it.
    EXPECT_EQ(Failure([&] { r.rewriter.seekEditUnit(1, 4, true); }), "assertion failure: not in edit unit");
    r.rewriter.getEssenceRewriter()->endEditUnit();
    // The edit unit was closed one line above, so there is none to end.
    EXPECT_EQ(Failure([&] { r.rewriter.getEssenceRewriter()->endEditUnit(); }), "assertion failure: in edit unit");
    EXPECT_TRUE(r.Now() == original);
}

TEST(MXFRewriter, TheSystemItemIsRewrittenWithinItsAreaDirectlyOrBuffered) {
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::vector<std::string>& before = SampleFrameMd5();
    const std::vector<uint64_t>& positions = SampleVideoPositions();
    const Bytes original = FileBytes(SampleFile(kBodies));
    const std::vector<Packet> packets = Walk(original);
    // Edit unit 200: the system metadata pack, the package metadata set, a fill, then the picture.
    size_t i = 0;
    while (packets[i].offset != positions[200]) ++i;
    while (!(packets[i].key == mxfkeys::SYSTEM_METADATA_PACK)) --i;
    const Packet pack = packets[i];
    ASSERT_TRUE(mxfutil::isFillItemKey(packets[i + 2].key));
    // From the system pack to the start of the picture: the pack, the package set and the fill.
    // The rewritten system item may use these bytes and has to fill them.
    const uint64_t area = packets[i + 3].offset - pack.offset;
    Bytes value(original.begin() + std::ptrdiff_t(pack.valueOffset), original.begin() + std::ptrdiff_t(pack.offset + pack.size));
    // One bit changes and the length does not, so the new pack takes exactly the place of the old
    // one.
    value[1] ^= 0x01;
    std::vector<Bytes> results;
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "buffered");
        Rewriting r(direct ? "system_direct" : "system_buffered");
        r.rewriter.seekEditUnit(0, 200, direct);
        r.rewriter.getEssenceRewriter()->startEditUnit();
        ASSERT_TRUE(r.rewriter.getSystemRewriter()->wantsSystemElement(mxfkeys::SYSTEM_METADATA_PACK));
        r.rewriter.getSystemRewriter()->systemFixedLengthPack(mxfkeys::SYSTEM_METADATA_PACK, value);
        // Ending the edit unit completes the system item: the rest of the area becomes fill, and
        // in buffered mode the file is complete after this call.
        r.rewriter.getEssenceRewriter()->endEditUnit();
        const Bytes now = r.Now();
        ASSERT_EQ(now.size(), original.size());
        // The pack, then one fill over the rest of the area (the package set is gone).
        const std::vector<Packet> items = Walk(Bytes(now.begin() + std::ptrdiff_t(pack.offset), now.end()));
        // The value lies at the old offset, so key and length take as many bytes as before.
        EXPECT_TRUE(std::equal(value.begin(), value.end(), now.begin() + std::ptrdiff_t(pack.valueOffset)));
        EXPECT_EQ(items[0].size, pack.size);
        EXPECT_TRUE(mxfutil::isFillItemKey(items[1].key));
        EXPECT_EQ(items[0].size + items[1].size, area);
        EXPECT_TRUE(std::equal(now.begin() + std::ptrdiff_t(pack.offset + area), now.end(),
                               original.begin() + std::ptrdiff_t(pack.offset + area)));
        EXPECT_EQ(FrameMd5(r.path), before);
        // A system item larger than the area is refused, and in direct mode nothing passes its end.
        r.rewriter.getEssenceRewriter()->startEditUnit();
        // The value alone is as long as edit unit 200's area, so key and length push the pack
        // beyond that size.
        const Bytes large(area, 0);
        EXPECT_EQ(Failure([&] {
                      r.rewriter.getSystemRewriter()->systemFixedLengthPack(mxfkeys::SYSTEM_METADATA_PACK, large);
                  }),
                  "assertion failure: achievable padded length");
        const Bytes refused = r.Now();
        EXPECT_TRUE(std::equal(now.begin() + std::ptrdiff_t(pack.offset + area), now.end(),
                               refused.begin() + std::ptrdiff_t(pack.offset + area)));
        // `now` was taken before the refusal, so the two modes are compared on the successful
        // rewrite.
        results.push_back(now);
    }
    EXPECT_TRUE(results[0] == results[1]);
}

TEST(MXFRewriter, AnEditUnitWhoseSystemItemDoesNotLeadIsRefused) {
    Rewriting r("system_late");
    const Bytes original = r.Now();
    // An index that points edit unit 5 at its picture element: the next edit unit's system item
    // comes after it.
    std::vector<MXFIndexTableSegment> segments = r.rewriter.getSegments();
    const std::vector<uint64_t>& positions = SampleVideoPositions();
    const std::vector<Packet> packets = Walk(original);
    bool moved = false;
    for (MXFIndexTableSegment& s : segments) {
        // Picks the segment whose range includes position 5. The end is exclusive: start 0 with
        // duration 5 covers 0 to 4 and is skipped.
        if (s.BodySID != 1 || s.IndexStartPosition > 5 || s.IndexStartPosition + s.IndexDuration <= 5) continue;
        // The array starts at the segment's own position, so a segment starting at 3 has the entry
        // for 5 at index 2.
        auto& entry = s.IndexEntryArray.at(size_t(5 - s.IndexStartPosition));
        size_t i = 0;
        while (packets[i].offset != positions[5]) ++i;
        while (!(packets[i].key == mxfkeys::SYSTEM_METADATA_PACK)) --i;
        // Pack and picture lie in the same partition, so their distance in the file is also their
        // distance in the essence stream.
        entry.StreamOffset += positions[5] - packets[i].offset;
        moved = true;
    }
    // Without a moved entry the refusal expected below would not be put to the test.
    ASSERT_TRUE(moved);
    // The full list goes through the handler that took the reader's segments in the constructor,
    // framed by startIndex and endIndex, so the rewriter seeks by the moved entry.
    MXFIndexHandler* index = r.rewriter.getInitializingIndexHandler();
    index->startIndex();
    for (const MXFIndexTableSegment& s : segments) index->handle(s);
    index->endIndex();
    // The seek itself goes through. The items are looked at when the edit unit is started, and
    // that is where the refusal comes.
    r.rewriter.seekEditUnit(0, 5, true);
    EXPECT_EQ(Failure([&] { r.rewriter.getEssenceRewriter()->startEditUnit(); }),
              "assertion failure: system item at start of edit unit");
    EXPECT_TRUE(r.Now() == original);
}

TEST(MXFRewriter, AnEditUnitWithTwoElementsOfOneKeyIsRefused) {
    // The sound element of edit unit 7 given the picture's key with another version byte.
    const std::vector<uint64_t>& positions = SampleVideoPositions();
    Bytes bytes = FileBytes(SampleFile(kBodies));
    size_t at = positions[7];
    const std::vector<Packet> after = Walk(Bytes(bytes.begin() + std::ptrdiff_t(at), bytes.end()));
    ASSERT_TRUE(mxfutil::isFillItemKey(after[1].key));
    // Past the picture and its fill to the sound element.
    at += after[0].size + after[1].size;
    ASSERT_EQ(bytes[at + 12], 0x16) << "a sound element";
    std::copy(kPictureKey.bytes, kPictureKey.bytes + 16, bytes.begin() + std::ptrdiff_t(at));
    // The version byte differs from the picture's, so a plain comparison of the 16 bytes would
    // call the two keys different; the refusal shows that versions do not count here.
    bytes[at + 7] = 0x7F;
    const std::string path = Scratch() + "/two_pictures.mxf";
    vesk_test::WriteFileBytes(path, bytes);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // Set up by hand, since Rewriting copies the unaltered sample.
    MXFRewriter rewriter(&file);
    MXFRandomReader reader;
    reader.setStructureHandler(rewriter.getInitializingStructureHandler());
    reader.setIndexHandler(rewriter.getInitializingIndexHandler());
    reader.open(file);
    reader.readIndex(0, false);
    // Edit unit 6 is intact and passes. Its end moves the rewriter on to 7, which has the doubled
    // key, so the second start fails without another seek.
    rewriter.seekEditUnit(0, 6, true);
    rewriter.getEssenceRewriter()->startEditUnit();
    rewriter.getEssenceRewriter()->endEditUnit();
    EXPECT_EQ(Failure([&] { rewriter.getEssenceRewriter()->startEditUnit(); }), "assertion failure: unique essence keys");
    file.close();
    EXPECT_TRUE(FileBytes(path) == bytes);
    std::remove(path.c_str());
}

// One rewrite of a partition pack, each on a fresh copy of the file.
struct PackCase {
    const char* name;
    size_t partition;
    int extraLabels;  // -1: as many as make a gap of 1 to 19 bytes
    unsigned char kind;
    unsigned char status;
    uint64_t thisPartition;  // 0: the partition's own
    // Empty when the pack is to be written.
    const char* failure;
};

TEST(MXFRewriter, PartitionPacksAreRewrittenInTheirSpaceOrRefusedBeforeWriting) {
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::vector<std::string>& before = SampleFrameMd5();
    const std::vector<PackCase> cases = {
        {"header closed incomplete", 0, 0, 0x02, 0x02, 0, ""},
        {"a body with one label more", 2, 1, 0x03, 0x04, 0, ""},
        {"more labels than the space holds", 0, 40, 0x02, 0x04, 0, "assertion failure: achievable padded length"},
        {"a gap smaller than a fill item", 1, -1, 0x03, 0x04, 0, "assertion failure: achievable padded length"},
        {"no partition there", 1, 0, 0x03, 0x04, 12345, "assertion failure: partition exists"},
        {"a footer key for a body", 1, 0, 0x04, 0x04, 0, "assertion failure: is start of partition"},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        // `c` has to be a reference into `cases`: the number in the file name is its distance from
        // the first case.
        Rewriting r(std::string("pack_") + std::to_string(&c - cases.data()));
        const Bytes original = r.Now();
        const MXFPartitionInfo old = r.rewriter.getPartitions().partitions.at(c.partition);
        MXFPartitionValue value = old.value;
        // The size of the pack without fill: 20 bytes of key and length, 88 of fixed fields and 16
        // for each label. Three labels give 156 bytes.
        const uint64_t packBytes = 20 + 88 + 16 * value.EssenceContainers.size();
        int labels = c.extraLabels;
        // Adds labels until the gap is too small for a fill. With packSize 512 and 3 labels the
        // gap is 356; 21 more leave 20, which a fill can still take, and 22 leave 4, where the
        // loop stops.
        if (labels < 0) {
            for (labels = 0; old.packSize - (packBytes + 16 * uint64_t(labels)) >= 20 ||
                             old.packSize == packBytes + 16 * uint64_t(labels);
                 ++labels) {
            }
            // Checks that the loop stopped below the space and not beyond it, so the case is
            // refused for its gap and not for its length.
            ASSERT_LT(packBytes + 16 * uint64_t(labels), old.packSize);
        }
        // Repeats a label the pack already has, which changes the length without naming a new kind
        // of essence.
        for (int i = 0; i < labels; ++i) value.EssenceContainers.push_back(value.EssenceContainers.front());
        if (c.thisPartition != 0) value.ThisPartition = c.thisPartition;
        const KLVKey key = mxfkeys::packKey(c.kind, c.status);
        // The place to write comes from ThisPartition in the value, not from an index, which is
        // why 12345 finds no partition.
        EXPECT_EQ(Failure([&] { r.rewriter.getStructureRewriter()->startPartition(key, value, 0); }), c.failure);
        const Bytes now = r.Now();
        if (*c.failure) {
            EXPECT_TRUE(now == original);
            continue;
        }
        // The rewriter's own list follows the file, so later calls see the new key.
        EXPECT_TRUE(r.rewriter.getPartitions().partitions[c.partition].key == key);
        EXPECT_EQ(FrameMd5(r.path), before);
        EXPECT_EQ(Mediainfo(r.path), SampleMediainfo());
        MXFRandomReader reader;
        reader.open(r.file);
        const MXFPartitionInfo& read = reader.getPartitions().partitions.at(c.partition);
        EXPECT_TRUE(read.key == key);
        EXPECT_EQ(read.value.EssenceContainers.size(), value.EssenceContainers.size());
        // The space of a partition stays the same: a label more takes 16 bytes from the fill
        // behind the pack.
        EXPECT_EQ(read.packSize, old.packSize);
        EXPECT_TRUE(std::equal(now.begin() + std::ptrdiff_t(old.offset + old.packSize), now.end(),
                               original.begin() + std::ptrdiff_t(old.offset + old.packSize)));
    }
}

// Index table segments of each partition, as a sequential read hands them over.
class PartitionSegments : public MXFIndexHandler {
public:
    std::vector<std::vector<MXFIndexTableSegment>> byRun;
    // Opens a run. It has to come before handle, which adds to the last run.
    void startIndex() override { byRun.emplace_back(); }
    void endIndex() override {}
    void handle(const MXFIndexTableSegment& s) override { byRun.back().push_back(s); }
};

// Separates the segments by the stream they come in, so that a section can be compared with the
// one it replaces.
class IndexRuns : public MXFIndexParser {
public:
    explicit IndexRuns(PartitionSegments* target) : MXFIndexParser(target), m_Target(target) {}
    // Opens the run before the base class can pass on a segment. Streams that bring none leave an
    // empty run, which SegmentsOf removes.
    void startStream(bool accurate) override {
        m_Target->startIndex();
        MXFIndexParser::startStream(accurate);
    }

private:
    PartitionSegments* m_Target;
};

// Reads with the sequential reader, so the rewritten sections are checked by other means than the
// random reader that set up the rewriter.
PartitionSegments SegmentsOf(const std::string& path) {
    PartitionSegments segments;
    IndexRuns parser(&segments);
    MXFReader reader;
    reader.setIndexHandler(&parser);
    std::ifstream in(path, std::ios::binary);
    reader.read(in);
    // Partitions without index give empty runs.
    segments.byRun.erase(std::remove_if(segments.byRun.begin(), segments.byRun.end(),
                                        [](const std::vector<MXFIndexTableSegment>& run) { return run.empty(); }),
                         segments.byRun.end());
    return segments;
}

// Compares the segments in order by position, duration and the offset and flags of their entries.
// A difference in another field, such as BodySID, passes.
bool SameEntries(const std::vector<MXFIndexTableSegment>& a, const std::vector<MXFIndexTableSegment>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].IndexStartPosition != b[i].IndexStartPosition || a[i].IndexDuration != b[i].IndexDuration ||
            a[i].IndexEntryArray.size() != b[i].IndexEntryArray.size()) {
            return false;
        }
        for (size_t e = 0; e < a[i].IndexEntryArray.size(); ++e) {
            if (a[i].IndexEntryArray[e].StreamOffset != b[i].IndexEntryArray[e].StreamOffset ||
                a[i].IndexEntryArray[e].Flags != b[i].IndexEntryArray[e].Flags) {
                return false;
            }
        }
    }
    return true;
}

TEST(MXFRewriter, IndexSectionsAreRecodedInPlace) {
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::vector<std::string>& before = SampleFrameMd5();
    const PartitionSegments original = SegmentsOf(SampleFile(kBodies));
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "buffered");
        Rewriting r(direct ? "index_direct" : "index_buffered");
        const Bytes bytes = r.Now();
        // A copy, so the loop and the checks behind it use the layout as it was before the first
        // section was written.
        const std::vector<MXFPartitionInfo> partitions = r.rewriter.getPartitions().partitions;
        size_t run = 0;
        for (unsigned p = 0; p < partitions.size(); ++p) {
            // A partition without index space is refused at selection and does not advance `run`.
            // If partition 0 has none and partition 1 does, partition 1 gets run 0.
            if (partitions[p].value.IndexByteCount == 0) {
                EXPECT_EQ(Failure([&] { r.rewriter.selectIndexPartition(p, direct); }), "assertion failure: has space for index");
                continue;
            }
            ASSERT_LT(run, original.byRun.size());
            r.rewriter.selectIndexPartition(p, direct);
            MXFIndexHandler* index = r.rewriter.getIndexRewriter();
            index->startIndex();
            for (const MXFIndexTableSegment& s : original.byRun[run]) index->handle(s);
            index->endIndex();
            ++run;
        }
        // No index section of the file was left out.
        EXPECT_EQ(run, original.byRun.size());
        const PartitionSegments rewritten = SegmentsOf(r.path);
        ASSERT_EQ(rewritten.byRun.size(), original.byRun.size());
        for (size_t i = 0; i < run; ++i) EXPECT_TRUE(SameEntries(rewritten.byRun[i], original.byRun[i])) << i;
        EXPECT_EQ(FrameMd5(r.path), before);
        EXPECT_EQ(Mediainfo(r.path), SampleMediainfo());
        ASSERT_EQ(r.Now().size(), bytes.size());

        // Too many segments for the section: refused; buffered, the file stays as it was.
        const Bytes kept = r.Now();
        const unsigned footer = unsigned(partitions.size() - 1);
        r.rewriter.selectIndexPartition(footer, direct);
        MXFIndexHandler* index = r.rewriter.getIndexRewriter();
        // The three calls stand in one Failure, as the refusal may come at a segment that no
        // longer fits or at the end.
        EXPECT_EQ(Failure([&] {
                      index->startIndex();
                      for (int i = 0; i < 50; ++i) index->handle(original.byRun.back().front());
                      index->endIndex();
                  }),
                  "assertion failure: correct indexByteCount");
        const Bytes now = r.Now();
        const MXFPartitionInfo& last = partitions.back();
        // The index section follows the pack and the header metadata, so both sizes are added
        // before its own.
        const size_t end = last.offset + last.packSize + last.value.HeaderByteCount + last.value.IndexByteCount;
        if (!direct) {
            EXPECT_TRUE(now == kept);
        }
        // Holds in both modes: direct writing may have changed the section itself, but not what
        // follows it.
        EXPECT_TRUE(std::equal(now.begin() + std::ptrdiff_t(end), now.end(), kept.begin() + std::ptrdiff_t(end)));
    }
}

TEST(MXFRewriter, ReadyMadeSectionsMustHaveTheSectionsSize) {
    Rewriting r("blocks");
    const Bytes original = r.Now();
    const MXFPartitionInfo header = r.rewriter.getPartitions().partitions[0];
    const size_t start = header.offset + header.packSize;
    const Bytes section(original.begin() + std::ptrdiff_t(start),
                        original.begin() + std::ptrdiff_t(start + header.value.HeaderByteCount));
    // One byte short; a ready-made section has to bring its own fill up to the exact size.
    EXPECT_EQ(Failure([&] { r.rewriter.writeMetadata(0, Bytes(section.begin(), section.end() - 1)); }),
              "assertion failure: correct headerByteCount");
    // The header partition has no index section, so a block of this size cannot match.
    EXPECT_EQ(Failure([&] { r.rewriter.writeIndex(0, section); }), "assertion failure: correct indexByteCount");
    // The file has five partitions, with indexes 0 to 4.
    EXPECT_EQ(Failure([&] { r.rewriter.writeMetadata(9, section); }), "assertion failure: valid partition index");
    // Writing the section's own bytes back has to give the same file, which also shows that the
    // three refusals wrote nothing.
    r.rewriter.writeMetadata(0, section);
    EXPECT_TRUE(r.Now() == original);
}

TEST(MXFRandomReader, WarnsOfASearchWindowWithoutAPartitionPack) {
    // No random index pack, a header that names no footer, and a fill item of 12 KiB at the end:
    // the first backward window holds no pack, the next one finds the footer.
    const Bytes file = FileBytes(SampleFile(kBodies));
    const std::vector<Packet> packets = Walk(file);
    // Everything before the last packet, which is the random index pack.
    Bytes bytes(file.begin(), file.begin() + std::ptrdiff_t(packets.back().offset));
    // The footer offset in the header's pack: it comes after 2 + 2 bytes of version, 4 of grid
    // size and 8 each for this and the previous partition, so at byte 24.
    for (size_t at = 24; at < 32; ++at) bytes[packets[0].valueOffset + at] = 0;
    // The key, then a length in three bytes: 00 30 00 is 0x3000, or 12288, the number of zeros
    // added below.
    const Bytes fill{0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00,
                     0x83, 0x00, 0x30, 0x00};
    bytes.insert(bytes.end(), fill.begin(), fill.end());
    bytes.resize(bytes.size() + 0x3000, 0);
    MemoryStream in(bytes, true);
    MXFRandomReader reader;
    ErrorRecorder errors;
    reader.setErrorHandler(&errors);
    reader.setStream(in);
    reader.locatePartitions(true);
    std::vector<uint64_t> found, expected;
    for (const MXFPartitionInfo& p : reader.getPartitions().partitions) found.push_back(p.offset);
    // Only the end of the file was changed, so the offsets of the packs in the untouched sample
    // still hold.
    for (const Packet& p : packets) {
        if (mxfutil::isPartitionPackKey(p.key)) expected.push_back(p.offset);
    }
    // The search runs backward, but the list has to come out in file order and without the fill
    // getting in the way.
    EXPECT_EQ(found, expected);
    EXPECT_NE(ReportText(errors.reports).find("warning 4c4c0009 partition pack not found in chunk;"), std::string::npos)
        << ReportText(errors.reports);
}

}  // namespace
}  // namespace klv_test
