// The structure coder, validator, partition filter and muxer: packs on the KAG grid, ffmpeg's files
// rebuilt through the muxer and read back by ffprobe, and the validator's reports on ffmpeg's
// files and on altered copies of their partition events.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iomanip>
#include <sstream>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "mxf_file_support.h"
#include "trelkit/klv/util.h"
#include "trelkit/klv/writer.h"
#include "trelkit/mxf/muxer.h"
#include "trelkit/mxf/structure_coding.h"
#include "trelkit/mxf/writer.h"

namespace {

using namespace klv_test;

// The value has two essence containers, so it codes to 88 fixed bytes plus 2 * 16, that is 120
// bytes. With a 16-byte key and a 4-byte length the pack takes 140 bytes. The tests below slice
// packs at +20 and +140 on that basis, so adding or removing a container here moves those numbers.
MXFPartitionValue Value(uint32_t kag, uint64_t headerBytes = 0) {
    MXFPartitionValue value;
    value.majorVersion = 1;
    value.minorVersion = 3;
    value.KAGSize = kag;
    value.HeaderByteCount = headerBytes;
    value.EssenceContainers = {Key({0x06, 0x0E, 0x2B, 0x34, 0x04}), Key({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01})};
    return value;
}

// Reads octets bytes from offset at, most significant first: 00 01 60 gives 352. A read past the
// end throws from Bytes::at instead of returning garbage. More than eight octets would push the
// leading ones out of the result.
uint64_t BigEndian(const Bytes& bytes, size_t at, int octets) {
    uint64_t value = 0;
    for (int i = 0; i < octets; ++i) value = value << 8 | bytes.at(at + i);
    return value;
}

// Copies through iterators, so zero bytes inside the stream are kept and the size is the number of
// bytes written.
Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A muxer writing into memory.
struct Output {
    // The members depend on their declaration order: the writer holds a reference to the stream,
    // the muxer is given the writer, and the coder is reached through the muxer. Reordering them
    // would initialize one from another that does not exist yet.
    std::ostringstream out;
    GenericKLVWriter writer{out};
    MXFMuxer muxer{&writer};
    MXFStructureCoder& coder = *muxer.getStructureCoder();
    Bytes Written() const { return Of(out.str()); }
};

// Writes header, body and footer partitions and a random index pack into one stream, checking the
// running size after each step. The parts end at 512 (header pack), 1536 (header metadata), 2560
// (body pack), 3072 (footer pack) and 3132 (random index), and later offsets in the test are built
// from these sums.
TEST(MXFStructureCoder, PacksAndFillOnTheGrid) {
    Output o;
    o.coder.startStream();
    // A pack size of 0 leaves the size to the coder, which fills up to the next KAG boundary: 140
    // bytes of pack and 372 of fill make 512. The 1024 is the header byte count that the padder
    // has to reach further down.
    o.coder.startPartition(mxfkeys::HEADER_CLOSED_COMPLETE, Value(512, 1024), 0);
    Bytes bytes = o.Written();
    ASSERT_EQ(bytes.size(), 512u);
    std::vector<Packet> packets = Walk(bytes);
    ASSERT_EQ(packets.size(), 2u);
    // 16 bytes of key, 4 of length, 88 of fixed fields and two 16-byte container labels.
    EXPECT_EQ(packets[0].size, 140u);
    // The byte after the key is the first length octet. 0x83 is the long form with three more
    // octets, so the value starts 20 bytes into the packet.
    EXPECT_EQ(bytes[16], 0x83);
    EXPECT_TRUE(mxfutil::isFillItemKey(packets[1].key));
    EXPECT_EQ(packets[1].size, 372u);
    // The three length octets follow the 0x83 at offset 16. The fill's value is its 372 bytes less
    // the 20 of key and length.
    EXPECT_EQ(BigEndian(bytes, packets[1].offset + 17, 3), 352u);

    // The header metadata padder fills the partition's header byte count.
    KLVStreamPadder& padder = *o.muxer.getMetadataPadder();
    padder.startStream(true);
    padder.changeBERLengthForm(0x83);
    // The item takes 16 + 4 + 100 = 120 bytes, which leaves 904 of the 1024 header bytes for the
    // padder to fill.
    const Bytes set(100, 0xAB);
    klvutil::codeIndividualItem(padder, mxfkeys::PRIMER_PACK, set.data(), set.size());
    // Ending the padder's stream is what brings the section up to its byte count. The coder's own
    // stream stays open, and more partitions follow.
    padder.endStream(false);
    EXPECT_EQ(o.Written().size(), 512u + 1024u);

    // A body partition records where it went and where the previous one was.
    MXFPartitionValue body = Value(512);
    body.ThisPartition = 77;  // replaced
    body.FooterPartition = 5000;
    body.BodySID = 1;
    // An explicit pack size asks for more than the next boundary: 140 bytes would fit in one KAG
    // of 512, but pack and fill take 1024 here, so the next partition starts at 1536 + 1024 =
    // 2560.
    o.coder.startPartition(mxfkeys::BODY_CLOSED_COMPLETE, body, 1024);
    bytes = o.Written();
    ASSERT_EQ(bytes.size(), 512u + 1024u + 1024u);
    MXFPartitionValue back;
    // Skips the 20 bytes of key and length and reads the 120-byte value back, so the checks look
    // at what was written and not at the struct passed in.
    mxfutil::internalize(Bytes(bytes.begin() + 1536 + 20, bytes.begin() + 1536 + 140), back);
    EXPECT_EQ(back.ThisPartition, 1536u);
    // The previous partition is the header, which starts at offset 0. The footer below expects
    // 1536 in the same field, so the coder moves this on with each pack.
    EXPECT_EQ(back.PreviousPartition, 0u);
    // A footer offset that lies beyond the body partition is written as given, even though no
    // footer exists yet.
    EXPECT_EQ(back.FooterPartition, 5000u);
    EXPECT_EQ(back.BodySID, 1u);

    MXFPartitionValue footer = Value(512);
    // The footer's value names no footer partition. The coder puts in the pack's own offset, 2560,
    // as the check on FooterPartition shows.
    o.coder.startPartition(mxfkeys::FOOTER_CLOSED_COMPLETE, footer, 0);
    bytes = o.Written();
    mxfutil::internalize(Bytes(bytes.begin() + 2560 + 20, bytes.begin() + 2560 + 140), back);
    EXPECT_EQ(back.ThisPartition, 2560u);
    EXPECT_EQ(back.PreviousPartition, 1536u);
    EXPECT_EQ(back.FooterPartition, 2560u);

    // The random index pack lists the three partitions written, whatever it is given.
    MXFRandomIndex given;
    given.entries = {{9, 9}};
    o.coder.randomIndex(given);
    o.coder.endStream(false);
    bytes = o.Written();
    // The pack takes 16 + 4 bytes of key and length, three entries of 12 bytes and a closing
    // 4-byte total. No fill is added after it, although 60 is not a multiple of the KAG size.
    ASSERT_EQ(bytes.size(), 3072u + 60u);
    packets = Walk(Bytes(bytes.begin() + 3072, bytes.end()));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_TRUE(packets[0].key == mxfkeys::RANDOM_INDEX_PACK);
    // The value length counts the entries and the closing total, 3 * 12 + 4 = 40, but not the key
    // and length.
    EXPECT_EQ(BigEndian(bytes, 3072 + 17, 3), 40u);
    // Pairs of BodySID and partition offset in the order written. Only the body partition was
    // given a BodySID, so the header and the footer are listed with 0.
    const uint64_t expected[][2] = {{0, 0}, {1, 1536}, {0, 2560}};
    for (int i = 0; i < 3; ++i) {
        // Entry i starts at 20 + 12 * i within the pack: four octets of BodySID, then eight of
        // offset. For i = 1 these are read at 32 and 36.
        EXPECT_EQ(BigEndian(bytes, 3072 + 20 + 12 * i, 4), expected[i][0]);
        EXPECT_EQ(BigEndian(bytes, 3072 + 24 + 12 * i, 8), expected[i][1]);
    }
    // The last four octets hold the size of the whole pack, key and length included, so a reader
    // can find its start from the end of the file.
    EXPECT_EQ(BigEndian(bytes, 3072 + 56, 4), 60u);
}

// Each case breaks one rule that startPartition checks and compares the text of the assertion it
// raises. Each gets a fresh Output, so a refused pack cannot affect the next case.
TEST(MXFStructureCoder, Refusals) {
    struct Case {
        const char* name;
        KLVKey key;
        MXFPartitionValue value;
        uint64_t packSize;
        uint64_t before;  // bytes written ahead of the pack
        const char* failure;
    };
    // Neither 1000 nor the 100 index bytes below is a multiple of 512, so the section could not
    // end on the grid.
    MXFPartitionValue odd = Value(512, 1000);
    MXFPartitionValue oddIndex = Value(512);
    oddIndex.IndexByteCount = 100;
    MXFPartitionValue early = Value(512);
    // With 200 bytes already written, a footer at 100 would lie before the body partition that
    // names it.
    early.FooterPartition = 100;
    // A footer may leave this offset at 0, as the grid test does, but one that is set has to be
    // the footer's own position, here 200 and not 100.
    MXFPartitionValue footerElsewhere = Value(0);
    footerElsewhere.FooterPartition = 100;
    const Case cases[] = {
        {"pack size off the grid", mxfkeys::HEADER_CLOSED_COMPLETE, Value(512), 1000, 0, "padded length is multiple of alignment"},
        {"header bytes off the grid", mxfkeys::HEADER_CLOSED_COMPLETE, odd, 0, 0, "header byte count is a multiple of KAG size"},
        {"index bytes off the grid", mxfkeys::HEADER_CLOSED_COMPLETE, oddIndex, 0, 0, "index byte count is a multiple of KAG size"},
        {"footer before the body", mxfkeys::BODY_CLOSED_COMPLETE, early, 0, 200, "valid footer partition offset"},
        {"footer elsewhere", mxfkeys::FOOTER_CLOSED_COMPLETE, footerElsewhere, 0, 200, "valid footer partition offset"},
        {"not a partition key", mxfkeys::PRIMER_PACK, Value(512), 0, 0, "valid partition key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Output o;
        o.coder.startStream();
        // The test for zero also protects the subtraction below: c.before is unsigned, so 0 - 20
        // would wrap to a huge filler size.
        if (c.before) {
            const Bytes filler(c.before - 20, 0);
            // The four-byte length form makes key and length exactly 20 bytes, so a filler of 180
            // bytes puts the pack at 200. A shorter form would miss the size asserted below.
            o.muxer.getStreamFilter()->changeBERLengthForm(0x83);
            klvutil::codeIndividualItem(*o.muxer.getStreamFilter(), Key({1}), filler.data(), filler.size());
            ASSERT_EQ(o.Written().size(), c.before);
        }
        EXPECT_EQ(Failure([&] { o.coder.startPartition(c.key, c.value, c.packSize); }),
                  std::string("assertion failure: ") + c.failure);
    }
    // A pack size that leaves no room for a fill item between the pack and the grid.
    Output o;
    o.coder.startStream();
    // The pack takes 140 of the 145 bytes. The 5 left over cannot hold a fill item, which needs a
    // 16-byte key and at least one length byte.
    EXPECT_EQ(Failure([&] { o.coder.startPartition(mxfkeys::HEADER_CLOSED_COMPLETE, Value(0), 145); }),
              "assertion failure: achievable padded length");
}

// ---- ffmpeg's files: partition events from a plain scan ------------------------------------------

struct Section {
    // One partition as found in the file. The packets are kept as offsets and sizes, not as
    // copies, so they can be used only together with the bytes that were scanned.
    KLVKey key;
    MXFPartitionValue value;
    size_t packOffset = 0;
    size_t packSize = 0;  // pack and its fill
    // A packet goes into one of these by where it starts, measured against the byte counts in the
    // partition pack. Fill items are kept along with the rest.
    std::vector<Packet> header, index, essence;
};

struct Layout {
    std::vector<Section> partitions;
    Bytes randomIndex;  // the value; empty without one
    // The first length octet for a long form, 0x01 for a short form, and 0 when the file has no
    // random index pack.
    unsigned char randomIndexForm = 0;
    size_t randomIndexOffset = 0;
};

MXFRandomIndex RandomIndex(const Layout& layout) {
    MXFRandomIndex index;
    mxfutil::internalize(layout.randomIndex, index, layout.randomIndexForm);
    return index;
}

// Groups the flat list of packets into partitions. The outer loop reacts to partition packs and
// the random index pack; the inner one takes everything up to the next of either. Packets ahead of
// the first partition pack, or after the random index, belong to no section and are passed over.
Layout Scan(const Bytes& file) {
    Layout layout;
    const std::vector<Packet> packets = Walk(file);
    for (size_t i = 0; i < packets.size(); ++i) {
        const Packet& p = packets[i];
        if (mxfutil::isPartitionPackKey(p.key)) {
            Section s;
            s.key = p.key;
            s.packOffset = p.offset;
            mxfutil::internalize(Bytes(file.begin() + p.valueOffset, file.begin() + p.offset + p.size), s.value);
            // One fill item right after the pack counts as part of the pack. The distance to the
            // next packet, or to the end of the file, then gives the size that startPartition
            // expects.
            size_t next = i + 1;
            if (next < packets.size() && mxfutil::isFillItemKey(packets[next].key)) ++next;
            s.packSize = (next < packets.size() ? packets[next].offset : file.size()) - p.offset;
            // The header byte count is measured from the end of the pack's fill, and the index
            // bytes follow the header bytes. With a pack size of 512 and 1024 header bytes in a
            // partition at 0, packets from 1536 on are index or essence.
            const size_t headerEnd = p.offset + s.packSize + s.value.HeaderByteCount;
            const size_t indexEnd = headerEnd + s.value.IndexByteCount;
            // Goes on with the outer loop's counter, so packets taken into this section are not
            // looked at again.
            for (i = next; i < packets.size() && !mxfutil::isPartitionPackKey(packets[i].key) &&
                           !(packets[i].key == mxfkeys::RANDOM_INDEX_PACK);
                 ++i) {
                const Packet& q = packets[i];
                (q.offset < headerEnd ? s.header : q.offset < indexEnd ? s.index : s.essence).push_back(q);
            }
            // The inner loop stops on the packet that ends the section, or one past the last.
            // Stepping back cancels the outer loop's increment; without it the next partition pack
            // would be skipped.
            --i;
            layout.partitions.push_back(s);
        } else if (p.key == mxfkeys::RANDOM_INDEX_PACK) {
            layout.randomIndex.assign(file.begin() + p.valueOffset, file.begin() + p.offset + p.size);
            layout.randomIndexOffset = p.offset;
            // With the high bit set, this octet announces a long form and is itself the form.
            // Otherwise it is the length, so 0x01 is recorded to stand for the short form.
            const unsigned char first = file[p.offset + 16];
            layout.randomIndexForm = first & 0x80 ? first : 0x01;
        }
    }
    return layout;
}

// Codes one packet of the file again through a handler. The length form is taken from the source
// packet first: a different number of length octets would shift everything after it and break the
// comparison by offset.
void Send(KLVHandler& handler, const Bytes& file, const Packet& p) {
    const unsigned char first = file[p.offset + 16];
    handler.changeBERLengthForm(first & 0x80 ? first : 0x01);
    klvutil::codeIndividualItem(handler, p.key, &file[p.valueOffset], p.offset + p.size - p.valueOffset);
}

// The entries asked for do not include the file name, so the text for two copies of a file under
// different paths can be compared directly.
std::string Probe(const std::string& path) {
    return vesk_test::Run("ffprobe -v error -show_entries stream=index,codec_name,width,height,sample_rate,duration_ts:"
                          "format=duration:format_tags=timecode -of compact " +
                          vesk_test::ShellQuote(path))
        .output;
}

// With -c copy the packets are hashed as stored, without decoding, and -map 0 takes in all
// streams. Equal text means equal packets and timing. -nostdin keeps ffmpeg from reading the
// test's input.
std::string FrameMD5(const std::string& path) {
    return vesk_test::Run("ffmpeg -v error -nostdin -i " + vesk_test::ShellQuote(path) + " -map 0 -c copy -f framemd5 -")
        .output;
}

// Header sets, index segments and essence copied packet by packet into the writer's entry points (the closing fill items of the
// header and index sections left to the padders) through the muxer: partition packs and
// the random index pack are the coder's own.
TEST(MXFStructureCoder, FfmpegFilesRebuiltThroughTheWriter) {
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string dir = vesk_test::ScratchDir();
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.name);
        const std::string in = SampleFile(sample);
        const Bytes file = FileBytes(in);
        const Layout layout = Scan(file);
        // A header and a footer partition at least; with fewer the rebuild would hardly exercise
        // the coder.
        ASSERT_GE(layout.partitions.size(), 2u);

        const std::string out = dir + "/rebuilt_" + sample.name + ".mxf";
        {
            // The stream lives in a block of its own, so it is flushed and closed before the
            // rebuilt file is scanned and probed. It is declared ahead of the writer that refers
            // to it and is destroyed after it.
            std::ofstream stream(out, std::ios::binary);
            MXFWriter writer(stream);
            MXFStructureHandler& coder = *writer.getStructureHandler();
            coder.startStream();
            for (const Section& s : layout.partitions) {
                // The source's pack size is passed on, so pack and fill take as much room as they
                // did in the file and the sections behind them keep their offsets.
                coder.startPartition(s.key, s.value, s.packSize);
                // Header before index, the order in which Scan assumes the two sections lie. Each
                // has its own padder, which is not started at all for an empty section.
                for (auto [padder, packets] : {std::pair{writer.getMetadataHandler(), &s.header}, std::pair{writer.getIndexHandler(), &s.index}}) {
                    if (packets->empty()) continue;
                    padder->startStream(true);
                    // The section's closing fill is the padder's.
                    size_t end = packets->size();
                    while (end > 0 && mxfutil::isFillItemKey((*packets)[end - 1].key)) --end;
                    // Fill items inside the section are sent like any other packet; just the
                    // trailing run cut off above is left out.
                    for (size_t k = 0; k < end; ++k) Send(*padder, file, (*packets)[k]);
                    // This has to come after the loop, since Send sets the form anew for each
                    // packet.
                    padder->changeBERLengthForm(0x83);  // the closing fill's form, as ffmpeg's
                    padder->endStream(false);
                }
                // Essence goes through no padder, so its fill items are copied as they stand,
                // including those at the end of the partition.
                for (const Packet& p : s.essence) Send(*writer.getEssenceHandler(), file, p);
                coder.endPartition(s.key);
            }
            // The empty index passed in shows that the entries compared below come from the
            // coder's own record of the partitions. Files without a random index get none.
            if (!layout.randomIndex.empty()) coder.randomIndex(MXFRandomIndex());
            coder.endStream(false);
        }
        // Each pack and its fill fill whole KAGs.
        for (const Section& s : Scan(FileBytes(out)).partitions) {
            // A KAG size of 0 or 1 sets no grid, and the guard also keeps the remainder from
            // dividing by zero.
            if (s.value.KAGSize > 1) {
                EXPECT_EQ(s.packSize % s.value.KAGSize, 0u);
            }
        }
        const Bytes rebuilt = FileBytes(out);
        // The random index pack comes last, with a four-byte length where ffmpeg may use the short form.
        const Layout again = Scan(rebuilt);
        // An equal offset means that everything ahead of the random index adds up to the same
        // number of bytes as in the source.
        ASSERT_EQ(again.randomIndexOffset, layout.randomIndexOffset);
        EXPECT_EQ(again.randomIndexForm, 0x83);
        EXPECT_EQ(again.randomIndex.size(), layout.randomIndex.size());
        const MXFRandomIndex ours = RandomIndex(again), theirs = RandomIndex(layout);
        ASSERT_EQ(ours.entries.size(), theirs.entries.size());
        for (size_t i = 0; i < ours.entries.size(); ++i) {
            EXPECT_EQ(ours.entries[i].BodySID, theirs.entries[i].BodySID);
            EXPECT_EQ(ours.entries[i].ByteOffset, theirs.entries[i].ByteOffset);
        }
        // Every packet but the fill items where the file has them, byte for byte.
        const std::vector<Packet> original = Walk(file), copy = Walk(rebuilt);
        size_t compared = 0;
        // i runs over the source and j over the copy. Each steps over fill items by itself, so the
        // two files may divide their fill differently as long as the other packets stay in place.
        // The random index is left out because its length form may differ; its entries were
        // compared above.
        for (size_t i = 0, j = 0; i < original.size(); ++i) {
            if (mxfutil::isFillItemKey(original[i].key) || original[i].key == mxfkeys::RANDOM_INDEX_PACK) continue;
            while (j < copy.size() && mxfutil::isFillItemKey(copy[j].key)) ++j;
            ASSERT_LT(j, copy.size());
            ASSERT_EQ(copy[j].offset, original[i].offset) << i;
            // The range starts at the packet's key, so key, length octets and value are all
            // compared.
            ASSERT_TRUE(std::equal(file.begin() + original[i].offset, file.begin() + original[i].offset + original[i].size,
                                   rebuilt.begin() + copy[j].offset))
                << "packet " << i << " at " << original[i].offset;
            ++j;
            ++compared;
        }
        // Keeps the loop from passing on a file in which nearly everything was skipped.
        EXPECT_GT(compared, 10u);
        EXPECT_EQ(Probe(out), Probe(in));
        EXPECT_EQ(FrameMD5(out), FrameMD5(in));
        // Unlike the hashes above, this decodes the streams. With -v error a clean run prints
        // nothing.
        EXPECT_EQ(vesk_test::Run("ffmpeg -v error -nostdin -i " + vesk_test::ShellQuote(out) + " -f null -").output, "");
    }
}

// ---- The validator -----------------------------------------------------------------------------

struct Replay {
    // What Validate changes while it replays a file's events. The defaults replay the file as
    // scanned; a non-zero run-in is announced before the stream starts and added to each locator
    // position.
    uint64_t runIn = 0;
    bool aborted = false;
    bool dropRandomIndex = false;
    size_t skipFirst = 0;  // partitions left out at the start
    // Called for each replayed partition with its index in the file and a copy of its value. The
    // index still counts partitions left out by skipFirst, so 1 is the same partition with or
    // without them.
    std::function<void(size_t, MXFPartitionValue&)> alter;
    std::function<void(MXFRandomIndex&)> alterIndex;
};

// The scan's partition events through a validator whose locator stands where a reader's would.
std::vector<Report> Validate(const Bytes& file, const Replay& replay, std::vector<std::string>* forwarded = nullptr) {
    // Stands behind the validator and notes what comes through. The events list may be null, in
    // which case the notes are dropped and just the reports matter.
    struct Forwarded : DullMXFStructureHandler {
        std::vector<std::string>* events;
        void Note(const std::string& e) {
            if (events) events->push_back(e);
        }
        void runIn(uint64_t n) override { Note("runIn " + std::to_string(n)); }
        void startStream() override { Note("start"); }
        void endStream(bool aborted) override { Note(aborted ? "end aborted" : "end"); }
        void startPartition(const KLVKey&, const MXFPartitionValue& v, uint64_t size) override {
            Note("partition " + std::to_string(v.ThisPartition) + " " + std::to_string(size));
        }
        void endPartition(const KLVKey&) override { Note("/partition"); }
        void randomIndex(const MXFRandomIndex& index) override { Note("rip " + std::to_string(index.entries.size())); }
    } sink;
    // The pointer has no initial value, so it has to be set before the validator forwards its
    // first event.
    sink.events = forwarded;
    ErrorRecorder errors;
    MXFStructureValidator validator(&sink);
    validator.setErrorHandler(&errors);
    InputLocator locator;
    validator.setLocator(&locator);
    const Layout layout = Scan(file);
    if (replay.runIn) validator.runIn(replay.runIn);
    // At the start of the stream the locator must stand right behind the run-in; the EventOrder
    // test shows the assertion raised otherwise.
    locator.setPosition(std::streamoff(replay.runIn));
    validator.startStream();
    for (size_t i = replay.skipFirst; i < layout.partitions.size(); ++i) {
        const Section& s = layout.partitions[i];
        // A copy, so the alteration does not reach the scanned layout.
        MXFPartitionValue value = s.value;
        if (replay.alter) replay.alter(i, value);
        // A reader has consumed the pack and its fill by the time it reports the partition. The
        // pack's own offset is therefore this position less the pack size and the run-in: with a
        // run-in of 8 and a 512-byte pack at 0, the locator stands at 520.
        locator.setPosition(std::streamoff(replay.runIn + s.packOffset + s.packSize));
        validator.startPartition(s.key, value, s.packSize);
        validator.endPartition(s.key);
    }
    if (!layout.randomIndex.empty() && !replay.dropRandomIndex) {
        MXFRandomIndex index = RandomIndex(layout);
        if (replay.alterIndex) replay.alterIndex(index);
        validator.randomIndex(index);
    }
    validator.endStream(replay.aborted);
    return errors.reports;
}

TEST(MXFStructureValidator, FfmpegFilesPassAndTheirEventsAreForwarded) {
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.name);
        const Bytes file = FileBytes(SampleFile(sample));
        std::vector<std::string> events;
        EXPECT_EQ(ReportText(Validate(file, Replay(), &events)), "");
        const Layout layout = Scan(file);
        // Start, random index and end make three events, and each partition adds its start and its
        // end. The count thus also requires each sample to have a random index.
        ASSERT_EQ(events.size(), 2 * layout.partitions.size() + 3);
        EXPECT_EQ(events[1], "partition 0 " + std::to_string(layout.partitions[0].packSize));
        EXPECT_EQ(events.back(), "end");
        // A run-in moves the locator, not the offsets; OP1a (generalized) files may not have one.
        Replay withRunIn;
        withRunIn.runIn = 8;
        // Byte 12 of the operational pattern label tells the generalized patterns, up to 3, from
        // the specialized ones. The finding is made for each partition, so the expected text is
        // repeated once per partition below, going by the header's pattern.
        const std::string expected = layout.partitions[0].value.OperationalPattern[12] <= 3
                                         ? "error 4c4c0002 generalized operational pattern with run-in;"
                                         : "";
        std::string all;
        for (size_t i = 0; i < layout.partitions.size(); ++i) all += expected;
        EXPECT_EQ(ReportText(Validate(file, withRunIn)), all);
    }
}

// Each case changes the events of one and the same file and expects the exact list of reports, so
// a finding too many fails as well as a missing one.
TEST(MXFStructureValidator, FindingsOnAlteredPartitions) {
    const Bytes file = FileBytes(SampleFile(kSamples[0]));
    // Limits a change to the first partition. The returned function holds its own copy of change,
    // since the parameter is gone by the time the replay calls it.
    const auto header = [](std::function<void(MXFPartitionValue&)> change) {
        return [change](size_t i, MXFPartitionValue& v) {
            if (i == 0) change(v);
        };
    };
    struct Case {
        const char* name;
        Replay replay;
        std::string reports;
    };
    Replay v11, v14, v20, v300, thisOff, previous, missingHeader, noRip, noRipAborted, badRip, kagOff, indexSid, bodyOffset,
        genRunIn, footerBody, footerDiffers;
    v11.alter = header([](MXFPartitionValue& v) { v.minorVersion = 1; });
    v14.alter = header([](MXFPartitionValue& v) { v.minorVersion = 4; });
    v20.alter = header([](MXFPartitionValue& v) { v.majorVersion = 2, v.minorVersion = 0; });
    v300.alter = header([](MXFPartitionValue& v) { v.minorVersion = 300; });
    // The scanned offset is one too high for partition 1 while the locator still gives the true
    // position, so the two disagree.
    thisOff.alter = [](size_t i, MXFPartitionValue& v) {
        if (i == 1) ++v.ThisPartition;
    };
    previous.alter = [](size_t i, MXFPartitionValue& v) {
        if (i == 1) v.PreviousPartition = 512;
    };
    missingHeader.skipFirst = 1;
    // The case removes the random index and also the footer offset in the header, so neither leads
    // a reader to the partitions. The other partitions keep their footer offsets, and a single
    // error is still expected.
    noRip.dropRandomIndex = true;
    noRip.alter = header([](MXFPartitionValue& v) { v.FooterPartition = 0; });
    // The same defects in a stream that ends aborted: the end-of-file finding is then not
    // reported.
    noRipAborted = noRip;
    noRipAborted.aborted = true;
    // Moves the last entry one byte off the partition it stands for; the partitions themselves are
    // unchanged.
    badRip.alterIndex = [](MXFRandomIndex& index) { index.entries.back().ByteOffset += 1; };
    kagOff.alter = header([](MXFPartitionValue& v) { v.HeaderByteCount += 1; });
    indexSid.alter = header([](MXFPartitionValue& v) { v.IndexSID = 7; });
    bodyOffset.alter = header([](MXFPartitionValue& v) { v.BodySID = 0, v.BodyOffset = 5; });
    genRunIn.runIn = 8;
    genRunIn.alter = [](size_t i, MXFPartitionValue& v) {
        // Just the header keeps a generalized pattern. As the finding is made per partition,
        // switching the others to a specialized one brings it down to a single report.
        if (i == 0) v.OperationalPattern[12] = 2, v.OperationalPattern[13] = 3;
        if (i > 0) v.OperationalPattern[12] = 0x10;  // a specialized pattern
    };
    footerBody.alter = [](size_t i, MXFPartitionValue& v) {
        // The footer is recognized by naming itself as the footer partition, so the change needs
        // no fixed index. The random index still lists the footer with its old BodySID, which is
        // why a second finding follows.
        if (v.FooterPartition == v.ThisPartition && i > 0) v.BodySID = 3;
    };
    footerDiffers.alter = [](size_t i, MXFPartitionValue& v) {
        // Only partition 1 is changed; the other partitions keep their footer offsets. This one
        // value draws two findings, listed in the last case below.
        if (i == 1) v.FooterPartition += 512;
    };
    const Case cases[] = {
        {"version 1.1", v11, "error 4c4c0202 earlier version - 1.1 (implemented 1.2-1.3);"},
        {"version 1.4", v14, "warning 4c4c0202 later version - 1.4 (implemented 1.2-1.3);"},
        {"version 2.0", v20, "error 4c4c0201 incompatible version - 2.0 (implemented 1.2-1.3);"},
        {"version 1.300", v300, "error 4c4c0201 invalid version - 1.300 (implemented 1.2-1.3);"},
        {"thisPartition", thisOff, "warning 4c4c0104 incorrect thisPartition;"},
        {"previousPartition", previous, "warning 4c4c0105 incorrect previousPartition;"},
        // The body partition is taken for the first, so its previousPartition 0 passes; the index lists the header.
        {"missing header", missingHeader, "error 4c4c0103 missing header partition;warning 4c4c0006 incorrect random index value;"},
        {"no random index, no footer named", noRip,
         "error 4c4c0003 missing random index or non-zero footerPartition in the header partition pack;"},
        {"aborted", noRipAborted, ""},
        {"random index", badRip, "warning 4c4c0006 incorrect random index value;"},
        {"header bytes off the KAG", kagOff, "warning 4c4c0004 headerByteCount is not a multiple of kagSize;"},
        {"index SID without index bytes", indexSid, "warning 4c4c0107 inconsistent indexSID and indexByteCount;"},
        {"body offset without body", bodyOffset, "warning 4c4c0108 inconsistent bodySID and bodyOffset;"},
        {"generalized pattern with run-in", genRunIn, "error 4c4c0002 generalized operational pattern with run-in;"},
        {"footer with a body", footerBody,
         "warning 4c4c0108 non-zero bodySID in footer;warning 4c4c0006 incorrect random index value;"},
        {"footer offsets differ", footerDiffers, "warning 4c4c0106 inconsistent footerPartition;"
                                                 "warning 4c4c0106 incorrect previous footerPartition;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReportText(Validate(file, c.replay)), c.reports);
    }
}

// Calls out of order raise an assertion when they break the event protocol, but are reported as
// errors when they are a fault of the file's structure, such as a partition after the footer. The
// first validator covers what comes before the stream starts, the second what comes after.
TEST(MXFStructureValidator, EventOrder) {
    DullMXFStructureHandler sink;
    ErrorRecorder errors;
    MXFStructureValidator v(&sink);
    v.setErrorHandler(&errors);
    const KLVKey header = mxfkeys::HEADER_CLOSED_COMPLETE, footer = mxfkeys::FOOTER_CLOSED_COMPLETE;
    MXFPartitionValue value = Value(0);
    EXPECT_EQ(Failure([&] { v.startPartition(header, value, 0); }), "assertion failure: before partition");
    EXPECT_EQ(Failure([&] { v.randomIndex(MXFRandomIndex()); }), "assertion failure: before random index");
    v.runIn(4);
    EXPECT_EQ(Failure([&] { v.runIn(4); }), "assertion failure: before run-in");
    InputLocator locator;
    // The run-in was announced as 4 bytes, so a stream that starts at 3 contradicts it.
    locator.setPosition(3);
    v.setLocator(&locator);
    EXPECT_EQ(Failure([&] { v.startStream(); }), "assertion failure: correct runIn");
    // The locator is declared after the validator and so is destroyed before it; detaching it
    // leaves no pointer to a dead object.
    v.setLocator(nullptr);
    DullMXFStructureHandler sink2;
    MXFStructureValidator w(&sink2);
    w.setErrorHandler(&errors);
    // This validator is given no locator, and the stream starts without one.
    w.startStream();
    EXPECT_EQ(Failure([&] { w.startPartition(mxfkeys::PRIMER_PACK, value, 0); }), "assertion failure: is partition");
    w.startPartition(header, value, 0);
    // The refused call leaves the header partition open, so the matching end on the next line
    // still succeeds.
    EXPECT_EQ(Failure([&] { w.endPartition(footer); }), "assertion failure: is header or body partition");
    w.endPartition(header);
    EXPECT_EQ(Failure([&] { w.endPartition(header); }), "assertion failure: in partition");
    w.startPartition(footer, value, 0);
    EXPECT_EQ(Failure([&] { w.endPartition(header); }), "assertion failure: is footer partition");
    w.endPartition(footer);
    // Drops whatever the bare test values caused so far, so that the final comparison covers just
    // the findings on order.
    errors.reports.clear();
    // A body partition after the footer gives the first expected error, 4c4c0103.
    w.startPartition(mxfkeys::BODY_CLOSED_COMPLETE, value, 0);
    w.endPartition(mxfkeys::BODY_CLOSED_COMPLETE);
    // The first random index is accepted and the second is reported. The partition after it is
    // reported under 4c4c0003, the random index's code, and not under 4c4c0103 as the one after
    // the footer was.
    w.randomIndex(MXFRandomIndex());
    w.randomIndex(MXFRandomIndex());
    w.startPartition(header, value, 0);
    w.endPartition(header);
    w.endStream(false);
    EXPECT_EQ(ReportText(errors.reports),
              "error 4c4c0103 unexpected partition;error 4c4c0003 unexpected random index;"
              "error 4c4c0003 unexpected partition;");
}

// ---- The partition filter ----------------------------------------------------------------------

TEST(MXFPartitionFilter, StopsAtThePositionOrAPartitionPack) {
    struct Case {
        const char* name;
        // Compared with the locator's position at the start of the stream and of each top-level
        // item; -1 means no stop.
        std::streamoff stop;
        std::streamoff startAt;
        bool partitionPack;  // a partition pack after the two items
        const char* events;
        const char* thrown;  // "stop", "partition" or ""
    };
    // Each case replays the same events: an item from startAt to +20, a local set from there to
    // +50 and, where asked for, a partition pack. When the filter ends a stream it had forwarded,
    // the delegate gets endStream before the exception leaves the filter, so it sees a complete
    // stream. Stopping at the very start forwards nothing at all.
    const Case cases[] = {
        {"no stop, to the end", -1, 0, false, "startStream(1) item 1 value /item lset litem value /litem /lset endStream(0)", ""},
        {"no stop, partition pack", -1, 0, true,
         "startStream(1) item 1 value /item lset litem value /litem /lset endStream(0)", "partition"},
        {"stop at start", 100, 100, false, "", "stop"},
        // The second item starts one byte before the stop: passed whole; the pack after it is not.
        {"item before the stop", 140, 100, true,
         "startStream(1) item 1 value /item lset litem value /litem /lset endStream(0)", "stop"},
        {"stop at the second item", 120, 100, false, "startStream(1) item 1 value /item endStream(0)", "stop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Names : DullKLVHandler {
            std::string events;
            void Note(const std::string& e) { events += (events.empty() ? "" : " ") + e; }
            void startStream(bool a) override { Note(std::string("startStream(") + (a ? "1" : "0") + ")"); }
            void endStream(bool a) override { Note(std::string("endStream(") + (a ? "1" : "0") + ")"); }
            bool startIndividualItem(const KLVKey&, uint64_t, unsigned char*&) override { return Note("item 1"), true; }
            void endIndividualItem(const KLVKey&) override { Note("/item"); }
            bool startLocalSet(const KLVKey&, uint64_t, uint32_t, uint32_t) override { return Note("lset"), true; }
            void endLocalSet(const KLVKey&) override { Note("/lset"); }
            bool startLocalItem(uint32_t, uint64_t, unsigned char*&) override { return Note("litem"), true; }
            void endLocalItem(uint32_t) override { Note("/litem"); }
            // None of the expected event strings contains "pack", so a partition pack let through
            // to the delegate would fail the comparison.
            bool startFixedLengthPack(const KLVKey&, uint64_t, unsigned char*&) override { return Note("pack"), true; }
            void value(const unsigned char*, uint64_t) override { Note("value"); }
        } delegate;
        MXFPartitionFilter filter(&delegate, std::streampos(c.stop));
        InputLocator locator;
        filter.setLocator(&locator);
        std::string thrown;
        const unsigned char byte = 0;
        unsigned char* buffer = nullptr;
        try {
            // The filter looks at the position as early as startStream, so the locator has to be
            // set before the call.
            locator.setPosition(c.startAt);
            filter.startStream(true);
            filter.startIndividualItem(Key({1}), 1, buffer);
            filter.value(&byte, 1);
            // The locator is moved before the end event, as it would be by a reader that has
            // consumed the value. The local set that follows is judged by this position: 120 with
            // a start at 100, which meets a stop at 120 but not one at 140.
            locator.setPosition(c.startAt + 20);  // the first item's end
            filter.endIndividualItem(Key({1}));
            filter.startLocalSet(Key({2}), 30, 1, 2);
            filter.startLocalItem(1, 1, buffer);
            // In the case with the stop at 140 the position is now 145, past the stop, yet the
            // rest of the set must still be forwarded.
            locator.setPosition(c.startAt + 45);  // nested events are not compared with the stop
            filter.value(&byte, 1);
            filter.endLocalItem(1);
            locator.setPosition(c.startAt + 50);
            filter.endLocalSet(Key({2}));
            // In that same case the position is 150 by now, and the stop is expected to win over
            // the partition pack: the exception is StopPosition and not EndPartition.
            if (c.partitionPack) filter.startFixedLengthPack(mxfkeys::BODY_OPEN_COMPLETE, 120, buffer);
            filter.endStream(false);
        } catch (const MXFPartitionFilter::StopPosition&) {
            thrown = "stop";
        } catch (const MXFPartitionFilter::EndPartition&) {
            thrown = "partition";
        }
        EXPECT_EQ(delegate.events, c.events);
        EXPECT_EQ(thrown, c.thrown);
    }
    // endStream without a started stream is not forwarded; startStream needs a locator and accurate lengths.
    Recorder delegate;
    MXFPartitionFilter filter(&delegate, std::streampos(std::streamoff(-1)));
    // The check on the delegate at the end covers this call and the two refused starts together:
    // nothing may have reached it.
    filter.endStream(false);
    EXPECT_EQ(Failure([&] { filter.startStream(true); }), "assertion failure: has locator");
    InputLocator locator;
    filter.setLocator(&locator);
    EXPECT_EQ(Failure([&] { filter.startStream(false); }), "assertion failure: has accurate lengths");
    EXPECT_EQ(delegate.Joined(), "");
}

TEST(MXFMuxer, ChainAndHandler) {
    // A muxer can be built without an output. Asking for the handler then fails an assertion
    // instead of returning null, and the output can be set later.
    MXFMuxer empty;
    EXPECT_EQ(Failure([&] { empty.getHandler(); }), "assertion failure: handler is present");
    std::ostringstream out;
    GenericKLVWriter writer(out);
    empty.setHandler(&writer);
    EXPECT_EQ(empty.getHandler(), &writer);
    // The padders' and the stream filter's own stream events never reach the output, which the
    // coder starts and ends once.
    MXFStructureCoder& coder = *empty.getStructureCoder();
    coder.startStream();
    empty.getStreamFilter()->startStream(true);
    empty.getStreamFilter()->endStream(false);
    // No partition was started and no random index asked for, so ending the stream must not add
    // any bytes of its own.
    coder.endStream(false);
    EXPECT_EQ(out.str(), "");
}

TEST(MXFWriter, EntryPointsShareOneStream) {
    std::ostringstream out;
    MXFWriter writer(out);
    KLVHandler* stream = writer.getHandler();
    ASSERT_NE(dynamic_cast<GenericKLVWriter*>(stream), nullptr);
    MXFStructureHandler& structure = *writer.getStructureHandler();
    structure.startStream();
    // The pack and its fill take 512 bytes and announce 512 bytes of header metadata, so the
    // partition is complete at 1024.
    structure.startPartition(mxfkeys::HEADER_CLOSED_COMPLETE, Value(512, 512), 0);
    // Header metadata between the partition events: no second stream start reaches the output.
    KLVHandler& metadata = *writer.getMetadataHandler();
    metadata.startStream(true);
    metadata.changeBERLengthForm(0x83);
    const Bytes set(100, 1);
    klvutil::codeIndividualItem(metadata, mxfkeys::PRIMER_PACK, set.data(), set.size());
    // The item takes 120 bytes, and ending the padder's stream adds the other 392 to reach the 512
    // announced.
    metadata.endStream(false);
    EXPECT_EQ(out.str().size(), 1024u);
    EXPECT_EQ(std::streamoff(writer.getLocator()->getPosition()), 1024);
    // Redirected essence goes elsewhere but is counted.
    Recorder elsewhere;
    // From here on output goes to the recorder while the muxing chain in front of it stays the
    // same.
    writer.setHandler(&elsewhere);
    EXPECT_EQ(writer.getHandler(), &elsewhere);
    KLVHandler& essence = *writer.getEssenceHandler();
    // The essence entry point is fetched once and used both before and after resetHandler, so it
    // must follow the change of output by itself.
    klvutil::codeIndividualItem(essence, Key({1}), set.data(), set.size());
    EXPECT_EQ(elsewhere.Joined(), "item(" + Text(Key({1})) + ",100) value(100) /item");
    writer.resetHandler();
    EXPECT_EQ(writer.getHandler(), stream);
    klvutil::codeIndividualItem(essence, Key({2}), set.data(), set.size());
    // Only the second item of 16 + 4 + 100 bytes reached the stream.
    EXPECT_EQ(out.str().size(), 1024u + 120u);
    // The locator has counted both items, 2 * 120 bytes, and so stands 120 ahead of the size of
    // the stream. After a redirection its position is no longer an offset into the output file.
    EXPECT_EQ(std::streamoff(writer.getLocator()->getPosition()), 1024 + 240);
    structure.endStream(false);
}

}  // namespace
