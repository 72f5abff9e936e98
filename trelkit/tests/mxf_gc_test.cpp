// The generic-container splitter on ffmpeg's essence and on made-up streams, the kit's essence
// splitter with and without a key filter, and system elements coded and split back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iomanip>
#include <sstream>

#include <boost/make_shared.hpp>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "mxf_file_support.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/util.h"
#include "trelkit/klv/writer.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/gc_coding.h"
#include "trelkit/mxf/proxy_system.h"

namespace {

using namespace klv_test;

// Records the three handlers' events as text.
class GCRecorder : public DullGCStructureHandler, public MXFGCSystemHandler, public MXFGCEssenceHandler {
public:
    // The structure, system and essence callbacks share this one list, so a test can check the
    // order between the three handlers and not just within one.
    std::vector<std::string> events;
    std::vector<uint64_t> pictureSizes;
    // Picture data of successive calls is joined without boundaries; pictureSizes keeps the sizes
    // needed to tell the elements apart.
    Bytes pictureBytes;
    // When set, wantsEssence lends the splitter a buffer of the recorder's own; otherwise the
    // splitter has to find one itself.
    bool offerBuffer = false;
    // Storage behind the lent pointer. It is a member because the splitter still writes through
    // the pointer after wantsEssence has returned, and the next lent element overwrites it.
    std::vector<unsigned char> offered;
    // The last system payload of each form is kept whole, since the event text holds just its item
    // or byte count and a round-trip test has to compare contents.
    klvutil::local_items_t localItems;
    Bytes fixedPack;
    klvutil::pack_items_t packItems;

    void startEssence(uint64_t kag) override { Note("essence " + std::to_string(kag)); }
    void endEssence() override { Note("/essence"); }
    void startEditUnit() override { Note("eu"); }
    void endEditUnit() override { Note("/eu"); }

    bool wantsSystemElement(const KLVKey&) override { return true; }
    void systemLocalSet(const KLVKey&, const klvutil::local_items_t& items) override {
        localItems = items;
        Note("lset " + std::to_string(items.size()));
    }
    void systemFixedLengthPack(const KLVKey&, const std::vector<unsigned char>& bytes) override {
        fixedPack = bytes;
        Note("fpack " + std::to_string(bytes.size()));
    }
    void systemVariableLengthPack(const KLVKey&, const klvutil::pack_items_t& items) override {
        packItems = items;
        Note("vpack " + std::to_string(items.size()));
    }

    // The buffer parameter is a reference to the caller's pointer. Without an offer it is left as
    // it came in, and the element is still accepted, so both ways of buffering run through the
    // same recorder.
    bool wantsEssence(const KLVKey&, uint64_t length, unsigned char*& buffer) override {
        if (offerBuffer) {
            // The size is exactly the announced length, so a single byte more overruns it. The
            // pointer is taken after assign because assign may move the storage.
            offered.assign(length, 0);
            buffer = offered.data();
        }
        return true;
    }
    void pictureElement(const KLVKey&, const unsigned char* data, uint64_t size) override {
        // The size is recorded even for null data, so the sizes stay in step with the calls; the
        // bytes are copied just when there are some, and the text marks the other case with
        // "null".
        pictureSizes.push_back(size);
        if (data) pictureBytes.insert(pictureBytes.end(), data, data + size);
        Note(std::string("picture ") + (data ? "" : "null ") + std::to_string(size));
    }
    void soundElement(const KLVKey&, const unsigned char*, uint64_t size) override { Note("sound " + std::to_string(size)); }
    void dataElement(const KLVKey&, const unsigned char*, uint64_t size) override { Note("data " + std::to_string(size)); }
    void compoundElement(const KLVKey&, const unsigned char*, uint64_t size) override {
        Note("compound " + std::to_string(size));
    }
    // The form is written in decimal, so 0x84 reads as "form 132" and 0x83 as "form 131" in the
    // expected texts.
    void changeBERLengthForm(uint8_t form) override { Note("form " + std::to_string(form)); }

    std::string Joined() const {
        std::string out;
        // The separator goes in front of later events, so the text neither starts nor ends with ";
        // " and no events give an empty string.
        for (const auto& e : events) out += (out.empty() ? "" : "; ") + e;
        return out;
    }

protected:
    void Note(const std::string& e) { events.push_back(e); }
};

// Adds the chunked interface to the plain recorder. Tests pass it on as a GCRecorder, so the
// splitter can learn of the extra interface just from the object itself at run time; with a plain
// GCRecorder a very long element is refused instead.
class ChunkedRecorder : public GCRecorder, public MXFGCChunkedEssenceHandler {
public:
    bool startChunkedEssence(const KLVKey&, uint64_t length) override {
        Note("chunks " + std::to_string(length));
        return true;
    }
    void endChunkedEssence(const KLVKey&) override { Note("/chunks"); }
};

// Reads the given number of bytes as an unsigned number, most significant first: 01 00 00 gives
// 65536. Eight octets are the most that fit, and at() throws if the text ends early.
uint64_t BigEndianOf(const std::string& text, size_t at, int octets) {
    uint64_t value = 0;
    // The cast to uint8_t matters where char is signed: a byte such as 0xFF would otherwise widen
    // to all ones and spoil the higher octets.
    for (int i = 0; i < octets; ++i) value = value << 8 | uint8_t(text.at(at + i));
    return value;
}

// Builds an essence element key in which the item type is the byte at index 12 and the element
// byte is at index 14. The tests use 0x05 and 0x15 for picture, 0x16 for sound and 0x18 for
// compound.
KLVKey Essence(unsigned char itemType, unsigned char element = 0x01) {
    return makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, itemType, 0x01, element, 0x01});
}

// The essence of every body partition through the reader into the splitter, one stream each.
void SplitEssence(const Bytes& file, MXFGCSplitter& splitter) {
    // The packets are walked once for the whole file; the partition packs among them then mark
    // where each run of essence begins and ends.
    const std::vector<Packet> packets = Walk(file);
    for (size_t i = 0; i < packets.size(); ++i) {
        if (!mxfutil::isPartitionPackKey(packets[i].key)) continue;
        MXFPartitionValue value;
        // Packet sizes count from the key, so the value ends at offset plus size, not at
        // valueOffset plus size.
        mxfutil::internalize(Bytes(file.begin() + packets[i].valueOffset, file.begin() + packets[i].offset + packets[i].size),
                             value);
        // A BodySID of zero means that the partition carries no essence, so there is nothing to
        // feed to the splitter.
        if (value.BodySID == 0) continue;
        // Fill right after the partition pack is not part of HeaderByteCount, so it must be passed
        // over before the byte counts are added.
        size_t first = i + 1;
        while (first < packets.size() && mxfutil::isFillItemKey(packets[first].key)) ++first;
        // Metadata and index segments lie ahead of the essence. With the first packet after the
        // fill at 1024, a HeaderByteCount of 4096 and an IndexByteCount of 512, the essence starts
        // at 5632.
        const size_t start = packets[first].offset + value.HeaderByteCount + value.IndexByteCount;
        // Starting from an empty range means that a partition pack followed directly by another
        // one yields no bytes.
        size_t end = start;
        for (size_t j = first; j < packets.size() && !mxfutil::isPartitionPackKey(packets[j].key) &&
                               !(packets[j].key == mxfkeys::RANDOM_INDEX_PACK);
             ++j) {
            // The loop also passes over metadata and index packets, which does no harm: each later
            // packet replaces the end, so the last one before the next partition pack or the
            // random index pack decides.
            end = packets[j].offset + packets[j].size;
        }
        MemoryStream in(file.data() + start, end - start, true);
        // Each partition gets a reader of its own, while the splitter goes through start and end
        // of stream again, so its handlers see one essence start and end per partition.
        GenericKLVReader reader(&splitter);
        reader.read(in);
    }
}

// What ffprobe counts in a file, as an independent measure for the splitter's results.
struct FfprobePackets {
    std::vector<uint64_t> videoSizes;
    size_t audio = 0;
};

// Reads lines such as "0,12345", a stream index and a packet size. Stream 0 is taken as the video,
// which fits files with the picture as their first stream; packets of all other streams are
// counted as audio.
FfprobePackets Probe(const std::string& path) {
    FfprobePackets result;
    std::istringstream lines(
        vesk_test::Run("ffprobe -v error -show_entries packet=stream_index,size -of csv=p=0 " + vesk_test::ShellQuote(path)).output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        // A line without a comma, such as an empty one, holds no packet and would make the number
        // conversion below throw.
        if (comma == std::string::npos) continue;
        if (line.substr(0, comma) == "0") {
            result.videoSizes.push_back(std::stoull(line.substr(comma + 1)));
        } else {
            ++result.audio;
        }
    }
    return result;
}

TEST(MXFGCSplitter, FfmpegEssenceSplitsIntoItsFrames) {
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string d10 = SampleFile(kSamples[1]);  // its folder is the scratch folder of the process's first sample
    const std::string dir = d10.substr(0, d10.rfind('/'));
    // Several frames of picture and sound behind ffmpeg's system items, in OP1a and D-10.
    const std::string op1a = dir + "/gc_op1a.mxf";
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
                             "sine=sample_rate=48000:duration=0.4 -frames:v 10 -c:v mpeg2video -bf 0 -c:a pcm_s16le -f mxf " +
                             vesk_test::ShellQuote(op1a))
                  .exitCode,
              0);
    // One file with the error reports expected from splitting it, and whether system elements must
    // turn up.
    struct Case {
        std::string path;
        std::string reports;
        bool systemItems;
    };
    const Case cases[] = {
        {op1a, "", true},
        {d10, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FfprobePackets probe = Probe(c.path);
        // Guards against an empty probe, for example when ffprobe fails: with no expected packets
        // the comparisons below would prove little.
        ASSERT_GE(probe.videoSizes.size(), 1u);
        GCRecorder recorder;
        ErrorRecorder errors;
        MXFGCSplitter splitter(&recorder, &recorder, &recorder);
        splitter.setErrorHandler(&errors);
        SplitEssence(FileBytes(c.path), splitter);
        // Compares sizes in order, so a frame that is lost, split in two or out of place shows up
        // even if the total agrees.
        EXPECT_EQ(recorder.pictureSizes, probe.videoSizes);
        size_t editUnits = 0, ends = 0, sounds = 0, system = 0;
        for (const std::string& e : recorder.events) {
            // The comparisons add 0 or 1. The rfind calls with position 0 test for a prefix,
            // because those events carry a size or count after the name.
            editUnits += e == "eu";
            ends += e == "/eu";
            sounds += e.rfind("sound", 0) == 0;
            system += e.rfind("lset", 0) == 0 || e.rfind("fpack", 0) == 0;
        }
        // Each edit unit holds one video frame here, so the number of units must match ffprobe's
        // video packets, and each unit opened must also be closed.
        EXPECT_EQ(editUnits, probe.videoSizes.size());
        EXPECT_EQ(ends, editUnits);
        EXPECT_EQ(sounds, probe.audio);
        EXPECT_EQ(system > 0, c.systemItems);
        EXPECT_EQ(ReportText(errors.reports), c.reports);
    }
}

TEST(MXFGCSplitter, MadeUpStreams) {
    const KLVKey picture = Essence(0x15), sound = Essence(0x16), odd = Essence(0x19);
    // A fixed-length pack key with item type 0x04; arriving first, it is what opens the edit units
    // in the "system item first" case.
    const KLVKey system = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00});
    // Differs from the Essence keys at indexes 8 and 9, yet has item type 0x17 at index 12. The
    // case using it shows that this still reaches dataElement when no filter is given.
    const KLVKey ownData = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0E, 0x06, 0x03, 0x01, 0x17, 0x01, 0x40, 0x00});
    const Bytes three = {1, 2, 3};
    // Sends one element as a reader would. The announced length and the number of three-byte
    // values are independent, so 20,000,000 bytes can be announced without being supplied. The end
    // call is made even if the start was refused, because the splitter expects the pair.
    const auto item = [&](MXFGCSplitter& s, const KLVKey& key, uint64_t length, int values) {
        unsigned char* buffer = nullptr;
        if (s.startIndividualItem(key, length, buffer)) {
            for (int v = 0; v < values; ++v) s.value(three.data(), three.size());
        }
        s.endIndividualItem(key);
    };
    // A case is a run of splitter calls made between the start and end of the stream, with the
    // joined events and reports it must produce.
    struct Case {
        const char* name;
        std::function<void(MXFGCSplitter&)> events;
        const char* expected;
        const char* reports;
        bool chunked;
    };
    const Case cases[] = {
        {"empty stream", [](MXFGCSplitter&) {}, "essence 0; /essence", "", false},
        {"two kinds without a system item",
         [&](MXFGCSplitter& s) {
             // The picture key comes first in the stream, so its return opens the second edit
             // unit. Without a system item the sound element draws a warning, but just once: the
             // second unit repeats a key already reported.
             for (int i = 0; i < 2; ++i) item(s, picture, 3, 1), item(s, sound, 3, 1);
         },
         "essence 0; eu; picture 3; sound 3; /eu; eu; picture 3; sound 3; /eu; /essence",
         "warning 4c4d0003 unexpected GC essence element - 06.0E.2B.34.01.02.01.01.0D.01.03.01.16.01.01.01;", false},
        {"a system item first",
         [&](MXFGCSplitter& s) {
             // The same elements behind a system pack: the pack's return now starts the unit, and
             // the sound element passes without a warning.
             for (int i = 0; i < 2; ++i) {
                 unsigned char* buffer = nullptr;
                 if (s.startFixedLengthPack(system, 3, buffer)) s.value(three.data(), 3);
                 s.endFixedLengthPack(system);
                 item(s, picture, 3, 1), item(s, sound, 3, 1);
             }
         },
         "essence 0; eu; fpack 3; picture 3; sound 3; /eu; eu; fpack 3; picture 3; sound 3; /eu; /essence", "", false},
        {"item type 0x19", [&](MXFGCSplitter& s) { item(s, odd, 3, 0), item(s, picture, 3, 1); },
         "essence 0; eu; picture 3; /eu; /essence",
         "warning 4c4d0001 invalid GC essence element - 06.0E.2B.34.01.02.01.01.0D.01.03.01.19.01.01.01;", false},
        // Skipped elements still open and close their edit units.
        {"foreign elements only", [&](MXFGCSplitter& s) { item(s, odd, 3, 0), item(s, odd, 3, 0); },
         "essence 0; eu; /eu; eu; /eu; /essence",
         "warning 4c4d0001 invalid GC essence element - 06.0E.2B.34.01.02.01.01.0D.01.03.01.19.01.01.01;"
         "warning 4c4d0001 invalid GC essence element - 06.0E.2B.34.01.02.01.01.0D.01.03.01.19.01.01.01;", false},
        {"20,000,000 bytes without a chunked view", [&](MXFGCSplitter& s) { item(s, picture, 20000000, 0); },
         "essence 0; eu; /eu; /essence", "warning 4c4d0004 unsupported GC essence element length - 0x1312D00;",
         false},
        {"20,000,000 bytes in chunks", [&](MXFGCSplitter& s) { item(s, picture, 20000000, 2); },
         "essence 0; eu; chunks 20000000; picture 3; picture 3; /chunks; /eu; /essence", "", true},
        {"BER form 0x84", [&](MXFGCSplitter& s) { s.changeBERLengthForm(0x84), item(s, picture, 3, 1); },
         "essence 0; eu; form 132; picture 3; /eu; /essence", "warning 4c4d0002 non-standard BER length form - 0x84;", false},
        {"private data key without a filter", [&](MXFGCSplitter& s) { item(s, ownData, 3, 1); },
         "essence 0; eu; data 3; /eu; /essence", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkedRecorder chunked;
        GCRecorder plain;
        // Both objects are lvalues, so the conditional binds a reference to the chosen one and
        // nothing is sliced; the chunked interface stays reachable behind the GCRecorder
        // reference.
        GCRecorder& recorder = c.chunked ? chunked : plain;
        ErrorRecorder errors;
        // Made without a key filter, so these cases show the built-in key rules alone.
        TrelkitEssenceSplitter splitter(&recorder, &recorder, &recorder);
        splitter.setErrorHandler(&errors);
        splitter.startStream(true);
        c.events(splitter);
        // Closing the stream also closes the edit unit still open, which is why the expected texts
        // end in "/eu; /essence" whenever an element was sent.
        splitter.endStream(false);
        EXPECT_EQ(recorder.Joined(), c.expected);
        EXPECT_EQ(ReportText(errors.reports), c.reports);
    }
}

TEST(MXFGCSplitter, BuffersAndProtocol) {
    const KLVKey picture = Essence(0x15);
    const Bytes bytes = {9, 8, 7, 6, 5};
    // Runs the same calls with the splitter's own buffer and with one lent by the handler; both
    // must deliver the same five bytes.
    for (bool offer : {false, true}) {
        SCOPED_TRACE(offer);
        GCRecorder recorder;
        recorder.offerBuffer = offer;
        MXFGCSplitter splitter(&recorder, nullptr, &recorder);
        splitter.startStream(true);
        unsigned char* buffer = nullptr;
        ASSERT_TRUE(splitter.startIndividualItem(picture, 5, buffer));
        // Even when the handler offers nothing, the caller gets a buffer to fill, here the
        // splitter's own.
        ASSERT_NE(buffer, nullptr);
        // In place, then appended.
        std::memcpy(buffer, bytes.data(), 2);
        // Passing the buffer itself back says that the two bytes are already in place; the three
        // after it come from elsewhere and are copied in behind them, which makes the announced
        // five.
        splitter.value(buffer, 2);
        splitter.value(bytes.data() + 2, 3);
        // A sixth byte is refused in both runs, and the message tells whose buffer was full. The
        // element can still be ended afterwards with its five bytes intact.
        EXPECT_EQ(Failure([&] { splitter.value(bytes.data(), 1); }),
                  offer ? "assertion failure: valid essence buffer size" : "assertion failure: valid range to append");
        splitter.endIndividualItem(picture);
        EXPECT_EQ(recorder.pictureBytes, bytes);
        splitter.endStream(false);
    }
    // With no handlers at all, this splitter shows the call order checks and the getters' refusal
    // to return a missing handler.
    MXFGCSplitter splitter(nullptr, nullptr, nullptr);
    // The splitter accepts just streams whose lengths are accurate. The refused start leaves it
    // unstarted, so the proper start further down still works.
    EXPECT_EQ(Failure([&] { splitter.startStream(false); }), "assertion failure: has accurate lengths");
    EXPECT_EQ(Failure([&] { splitter.value(bytes.data(), 1); }), "assertion failure: expected value");
    unsigned char* buffer = nullptr;
    EXPECT_EQ(Failure([&] { splitter.startIndividualItem(picture, 1, buffer); }), "assertion failure: expected individual item");
    EXPECT_EQ(Failure([&] { splitter.getStructureHandler(); }), "assertion failure: structure handler is present");
    EXPECT_EQ(Failure([&] { splitter.getEssenceHandler(); }), "assertion failure: essence handler is present");
    EXPECT_EQ(Failure([&] { splitter.getSystemHandler(); }), "assertion failure: system handler is present");
    splitter.startStream(true);
    EXPECT_EQ(Failure([&] { splitter.startStream(true); }), "assertion failure: before start");
    // A local item needs an open local set; a started stream alone is not enough.
    EXPECT_EQ(Failure([&] { splitter.startLocalItem(1, 1, buffer); }), "assertion failure: expected local item");
    // Without an essence handler elements are skipped.
    EXPECT_FALSE(splitter.startIndividualItem(picture, 1, buffer));
    splitter.endIndividualItem(picture);
}

TEST(MXFGCSplitter, KeyFilterIsAskedLast) {
    // Knows a single key of its own and calls it sound. That key does not follow the pattern of
    // the Essence keys, so the built-in rules cannot recognize it.
    struct Filter : EssenceKeyFilter {
        KLVKey sound = Key({0x06, 0x0E, 0x2B, 0x34, 0x7F});
        bool isEssenceElementKey(const KLVKey& key) override { return key == sound; }
        bool isPictureElementKey(const KLVKey&) override { return false; }
        bool isSoundElementKey(const KLVKey& key) override { return key == sound; }
        bool isDataElementKey(const KLVKey&) override { return false; }
        bool isCompoundElementKey(const KLVKey&) override { return false; }
    };
    // Held by shared pointer, so the test can go on reading filter->sound after handing the filter
    // to the splitter.
    auto filter = boost::make_shared<Filter>();
    TrelkitEssenceSplitter with(nullptr, nullptr, nullptr, filter), without(nullptr, nullptr, nullptr);
    EXPECT_TRUE(with.isEssenceElementKey(filter->sound));
    EXPECT_TRUE(with.isSoundElementKey(filter->sound));
    // The same key is foreign without the filter, so the two results above come from the filter
    // and not from the built-in rules.
    EXPECT_FALSE(without.isEssenceElementKey(filter->sound));
    EXPECT_TRUE(without.isPictureElementKey(Essence(0x05)));
    EXPECT_TRUE(without.isCompoundElementKey(Essence(0x18)));
    EXPECT_FALSE(without.isSoundElementKey(Essence(0x18)));
}

TEST(MXFGCSystemCoder, SystemElementsSplitBack) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    // The writer's stream has to be open before the coder writes its first element.
    writer.startStream(true);
    MXFGCSystemCoder coder(&writer);
    EXPECT_TRUE(coder.wantsSystemElement(Essence(0x04)));
    // The byte at index 5 sets the three element forms apart: 0x53 for the local set, 0x05 for the
    // fixed-length pack and 0x44 for the variable-length pack.
    const KLVKey localSet = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x14, 0x02, 0x01, 0x00});
    const KLVKey fixed = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00});
    const KLVKey variable = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x44, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x02, 0x00});
    // Covers an empty item and one of 300 bytes, whose length no longer fits in a single byte.
    const klvutil::local_items_t items = {{0x0102, {1, 2, 3}}, {0x0304, {}}, {0x0506, Bytes(300, 7)}};
    const Bytes pack = {1, 2, 3, 4, 5, 6, 7, 8};
    const klvutil::pack_items_t packItems = {{1}, {2, 3}, Bytes(200, 4)};
    coder.systemLocalSet(localSet, items);
    coder.systemFixedLengthPack(fixed, pack);
    coder.systemVariableLengthPack(variable, packItems);
    writer.endStream(false);
    const std::string text = out.str();
    const Bytes bytes(text.begin(), text.end());
    // Every length field in the four-byte form.
    for (const Packet& p : Walk(bytes)) EXPECT_EQ(bytes[p.offset + 16], 0x83);

    GCRecorder recorder;
    MXFGCSplitter splitter(&recorder, &recorder, &recorder);
    MemoryStream in(bytes, true);
    GenericKLVReader reader(&splitter);
    reader.read(in);
    // The three elements have different keys, so none of them starts a new edit unit and all share
    // one.
    EXPECT_EQ(recorder.Joined(), "essence 0; eu; lset 3; fpack 8; vpack 3; /eu; /essence");
    EXPECT_EQ(recorder.localItems, items);
    EXPECT_EQ(recorder.fixedPack, pack);
    EXPECT_EQ(recorder.packItems, packItems);
}

// ---- The write side ----------------------------------------------------------------------------

struct GCOutput {
    // The order of these members matters: the writer refers to the stream and the muxer to the
    // writer, and members are constructed in the order they are declared.
    std::ostringstream out;
    GenericKLVWriter writer{out};
    MXFGCMuxer muxer{&writer};
    // Copies what has been written so far, so it can be called between steps to watch the output
    // grow.
    Bytes Written() const { return Of(out.str()); }
    static Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }
};

TEST(MXFGCEssenceCoder, LengthFormsAndChunks) {
    const KLVKey picture = Essence(0x15);
    // The automatic form by size.
    for (uint64_t size : {uint64_t(16777215), uint64_t(16777216)}) {
        SCOPED_TRACE(size);
        std::ostringstream out;
        GenericKLVWriter writer(out);
        writer.startStream(true);
        MXFGCEssenceCoder coder(&writer);
        const Bytes value(size, 0x5A);
        coder.pictureElement(picture, value.data(), value.size());
        const std::string text = out.str();
        const int octets = size < 16777216 ? 3 : 7;
        // The key takes 16 bytes and the first length byte one, so the totals are 16777235 and
        // 16777240 bytes.
        ASSERT_EQ(text.size(), 17 + octets + size);
        EXPECT_EQ(uint8_t(text[16]), 0x80 | octets);
        EXPECT_EQ(BigEndianOf(text, 17, octets), size);
    }
    // A chunked element with its announced length, the sizes of the parts sent, and the failure
    // expected from the whole sequence.
    struct Case {
        const char* name;
        uint64_t announced;
        std::vector<uint64_t> parts;
        bool otherKey;
        const char* failure;  // at the part that fails, or at the close
    };
    const Case cases[] = {
        {"600 + 400 of 1000", 1000, {600, 400}, false, ""},
        {"600 + 500 of 1000", 1000, {600, 500}, false, "assertion failure: correct chunked length"},
        {"closing at 600 of 1000", 1000, {600}, false, "assertion failure: correct chunked length"},
        {"another key", 1000, {600}, true, "assertion failure: correct chunked essence key"},
        {"length not announced", MXFGCEssenceCoder::UNANNOUNCED, {}, false, "assertion failure: correct chunked length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        GenericKLVWriter writer(out);
        writer.startStream(true);
        MXFGCEssenceCoder coder(&writer);
        const Bytes bytes(1000, 0x33);
        // One Failure call spans opening, parts and closing, because the cases fail at different
        // steps: 600 + 500 already at the second part, 600 alone not until the close.
        const std::string failure = Failure([&] {
            coder.startChunkedEssence(picture, c.announced);
            for (uint64_t part : c.parts) coder.pictureElement(c.otherKey ? Essence(0x16) : picture, bytes.data(), part);
            coder.endChunkedEssence(picture);
        });
        EXPECT_EQ(failure, c.failure);
        const std::string text = out.str();
        if (c.announced == MXFGCEssenceCoder::UNANNOUNCED) {
            EXPECT_EQ(text, "");  // refused before anything was written
        } else if (failure.empty()) {
            const Bytes written(text.begin(), text.end());
            const std::vector<Packet> packets = Walk(written);
            ASSERT_EQ(packets.size(), 1u);
            // 16 key bytes and a four-byte length field come before the value; the two parts form
            // one packet, not two.
            EXPECT_EQ(packets[0].size, 20u + 1000u);
            EXPECT_EQ(written[16], 0x83);
        }
    }
    std::ostringstream out;
    GenericKLVWriter writer(out);
    writer.startStream(true);
    MXFGCEssenceCoder coder(&writer);
    // Closing without opening is refused and leaves the coder ready, since the opening that
    // follows succeeds; opening again before the close is refused in turn.
    EXPECT_EQ(Failure([&] { coder.endChunkedEssence(picture); }), "assertion failure: in chunked essence");
    coder.startChunkedEssence(picture, 10);
    EXPECT_EQ(Failure([&] { coder.startChunkedEssence(picture, 10); }), "assertion failure: not in chunked essence");
}

TEST(MXFGCStructurePadder, ConstantAndVariableSizes) {
    const KLVKey picture = Essence(0x15);
    // Coded with its key and four-byte length field this makes 120 bytes, the figure behind the
    // sizes below.
    const Bytes value(100, 1);
    GCOutput o;
    MXFGCStructureHandler& structure = *o.muxer.getStructureHandler();
    MXFGCEssenceHandler& essence = *o.muxer.getEssenceHandler();
    // 512 is the KAG size that the later alignments are checked against.
    structure.startEssence(512);
    // A constant-size region: whatever is written in it is filled up to 1024 bytes, here from 120.
    structure.startCBEDelta(1024);
    essence.pictureElement(picture, value.data(), value.size());
    structure.endCBEDelta();
    EXPECT_EQ(o.Written().size(), 1024u);
    // Zero falls back to the KAG size: 1024 + 120 = 1144 goes up to 1536.
    structure.startVBEDelta(0);
    essence.pictureElement(picture, value.data(), value.size());
    structure.endVBEDelta();
    EXPECT_EQ(o.Written().size(), 1536u);
    // The 120 bytes become 1024 counted from the region's start, giving 1536 + 1024 = 2560.
    // Rounding the absolute position instead would have stopped at 2048.
    structure.startVBEDelta(1024);
    essence.pictureElement(picture, value.data(), value.size());
    structure.endVBEDelta();
    // The region (from 1536) rounds up to a multiple of the alignment.
    EXPECT_EQ(o.Written().size(), 2560u);
    EXPECT_EQ(std::streamoff(o.muxer.getLocator()->getPosition()), 2560);
    // Neither 256 nor 1000 is a multiple of 512, so both are refused. Neither attempt leaves a
    // region open, as the next one can still be started.
    EXPECT_EQ(Failure([&] { structure.startVBEDelta(256); }), "assertion failure: alignment is multiple of KAG size");
    EXPECT_EQ(Failure([&] { structure.startCBEDelta(1000); }), "assertion failure: padded length is multiple of alignment");
    structure.startCBEDelta(512);
    EXPECT_EQ(Failure([&] { structure.startCBEDelta(512); }), "assertion failure: not in filled item");
    // More than the constant size cannot be padded back to it.
    const Bytes big(600, 2);
    // 600 bytes plus 20 of key and length make 620, more than the region's 512. The excess is not
    // noticed until the region is closed.
    essence.pictureElement(picture, big.data(), big.size());
    EXPECT_EQ(Failure([&] { structure.endCBEDelta(); }), "assertion failure: achievable padded length");
    MXFGCMuxer empty;
    EXPECT_EQ(Failure([&] { empty.getHandler(); }), "assertion failure: handler is present");
}

// Edit units of a system pack, a variable-size picture and constant-size sound written through the
// muxer, then split back.
TEST(MXFGCMuxer, CodedEditUnitsSplitBack) {
    const KLVKey picture = Essence(0x15), sound = Essence(0x16);
    const KLVKey system = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00});
    GCOutput o;
    MXFGCStructureHandler& structure = *o.muxer.getStructureHandler();
    std::vector<Bytes> pictures;
    structure.startEssence(512);
    for (int unit = 0; unit < 4; ++unit) {
        structure.startEditUnit();
        o.muxer.getSystemHandler()->systemFixedLengthPack(system, Bytes(57, uint8_t(unit)));
        // The pictures grow from 1000 to 3100 bytes in steps of 700, so a boundary lost between
        // units would change the sizes seen on the way back.
        pictures.push_back(Bytes(1000 + 700 * unit, uint8_t(0x40 + unit)));
        structure.startVBEDelta(0);
        o.muxer.getEssenceHandler()->pictureElement(picture, pictures.back().data(), pictures.back().size());
        structure.endVBEDelta();
        // The sound packet takes 3840 + 20 = 3860 bytes, which leaves 236 to fill in its 4096.
        structure.startCBEDelta(4096);
        const Bytes samples(3840, uint8_t(unit));
        o.muxer.getEssenceHandler()->soundElement(sound, samples.data(), samples.size());
        structure.endCBEDelta();
        structure.endEditUnit();
    }
    structure.endEssence();
    const Bytes bytes = o.Written();

    GCRecorder recorder;
    ErrorRecorder errors;
    MXFGCSplitter splitter(&recorder, &recorder, &recorder);
    splitter.setErrorHandler(&errors);
    MemoryStream in(bytes, true);
    GenericKLVReader reader(&splitter);
    reader.read(in);
    std::string expected = "essence 0";
    Bytes allPictures;
    // The expected text has no entries for the padding, so fill between elements must not reach
    // the handlers. The loop takes references because the first picture is recognized by its
    // address.
    for (const Bytes& p : pictures) {
        // The essence handler hears of the four-byte form before the first element.
        expected += std::string("; eu; fpack 57") + (&p == &pictures[0] ? "; form 131" : "") + "; picture " + std::to_string(p.size()) + "; sound 3840; /eu";
        allPictures.insert(allPictures.end(), p.begin(), p.end());
    }
    EXPECT_EQ(recorder.Joined(), expected + "; /essence");
    EXPECT_EQ(recorder.pictureBytes, allPictures);
    EXPECT_EQ(ReportText(errors.reports), "");
}

TEST(MXFGCIndexer, EditUnitPositionsAndSliceOffsets) {
    // Overrides the indexer's one callback to collect what it reports for each edit unit.
    struct Indexer : MXFGCIndexer {
        using MXFGCIndexer::MXFGCIndexer;
        std::vector<std::pair<uint64_t, std::vector<uint32_t>>> units;
        void indexEditUnit(uint64_t position, const std::vector<uint32_t>& slices) override { units.emplace_back(position, slices); }
    };
    GCRecorder next;
    // Set by hand in place of a real stream, so the test chooses the positions that the indexer
    // reads.
    InputLocator locator;
    Indexer indexer(&next, &locator);
    indexer.startEssence(0);
    for (const auto& slices : std::vector<std::vector<std::streamoff>>{{100}, {300, 350, 430}}) {
        // The position has to be in place before the edit unit starts, as it would be when the
        // unit's first byte is about to be written.
        locator.setPosition(slices[0]);
        indexer.startEditUnit();
        for (std::streamoff at : slices) {
            locator.setPosition(at);
            indexer.startSlice();
            indexer.endSlice();
        }
        indexer.endEditUnit();
    }
    indexer.endEssence();
    ASSERT_EQ(indexer.units.size(), 2u);
    EXPECT_EQ(indexer.units[0].first, 100u);
    // The first slice begins where the unit does, so its offset is not listed and a unit with one
    // slice gives an empty list.
    EXPECT_TRUE(indexer.units[0].second.empty());
    EXPECT_EQ(indexer.units[1].first, 300u);
    // Offsets count from the start of the unit: 350 - 300 = 50 and 430 - 300 = 130.
    EXPECT_EQ(indexer.units[1].second, (std::vector<uint32_t>{50, 130}));
    // The indexer also passes the structure events on, so it can sit in front of another handler.
    EXPECT_EQ(next.Joined(), "essence 0; eu; /eu; eu; /eu; /essence");
}

// ---- The proxy system item ---------------------------------------------------------------------

struct ProxyValues : MXFLissendraProxySystemHandler {
    std::vector<std::pair<uint32_t, std::vector<MXFProxyTimecode>>> items;
    void systemItem(uint32_t frameCount, const std::vector<MXFProxyTimecode>& timecodes) override {
        items.emplace_back(frameCount, timecodes);
    }
};

TEST(MXFProxySystemItem, CodedAndSplitBack) {
    const MXFProxyTimecode t1 = {1, 2, 3, 4, 5, 6, 7, 8}, t2 = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    std::ostringstream out;
    GenericKLVWriter writer(out);
    writer.startStream(true);
    MXFGCSystemCoder system(&writer);
    // The proxy coder writes through the general system coder, which in turn writes to the KLV
    // writer.
    MXFLissendraProxySystemCoder coder(&system);
    coder.systemItem(2, {t1, t2});
    coder.systemItem(1, {t2});
    writer.endStream(false);
    const std::string text = out.str();
    const Bytes bytes(text.begin(), text.end());
    Bytes expected;
    Append(expected, mxfkeys::PROXY_SYSTEM_ITEM);
    // The length 36 covers two items: tag 0x0101 with 2 + 2 + 4 = 8 bytes for the frame count, and
    // tag 0x0102 with 2 + 2 + 24 = 28. Those 24 bytes are an entry count of 2, an entry size of 8
    // and the two timecodes.
    Append(expected, {0x83, 0, 0, 36, 0x01, 0x01, 0, 4, 0, 0, 0, 2, 0x01, 0x02, 0, 24, 0, 0, 0, 2, 0, 0, 0, 8});
    expected.insert(expected.end(), t1.begin(), t1.end());
    expected.insert(expected.end(), t2.begin(), t2.end());
    // Checked first because the range built on the next line would otherwise run past the end of a
    // short output.
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + expected.size()), expected);

    ProxyValues values;
    MXFLissendraProxySystemParser parser(&values);
    ErrorRecorder errors;
    parser.setErrorHandler(&errors);
    // Just the system handler is given; the splitter runs without structure and essence handlers
    // as long as nothing needs them.
    TrelkitEssenceSplitter splitter(nullptr, &parser, nullptr);
    MemoryStream in(bytes, true);
    GenericKLVReader reader(&splitter);
    reader.read(in);
    ASSERT_EQ(values.items.size(), 2u);
    EXPECT_EQ(values.items[0].first, 2u);
    EXPECT_EQ(values.items[0].second, (std::vector<MXFProxyTimecode>{t1, t2}));
    EXPECT_EQ(values.items[1].first, 1u);
    EXPECT_EQ(values.items[1].second, (std::vector<MXFProxyTimecode>{t2}));
    EXPECT_EQ(ReportText(errors.reports), "");
    EXPECT_EQ(mxfutil::defaultBitRate(), 1536000u);
}

TEST(MXFProxySystemItem, ParserFindings) {
    const Bytes t = {1, 2, 3, 4, 5, 6, 7, 8};
    // Builds a batch value whose header is independent of its contents: batch(2, 8, 1, 8)
    // announces two entries of eight bytes but holds one. Count and size must stay below 256, as
    // just their lowest byte is written.
    const auto batch = [&](uint32_t count, uint32_t size, size_t entries, size_t entryBytes) {
        Bytes b = {0, 0, 0, uint8_t(count), 0, 0, 0, uint8_t(size)};
        for (size_t i = 0; i < entries; ++i) {
            for (size_t j = 0; j < entryBytes; ++j) b.push_back(uint8_t(i * 16 + j));
        }
        return b;
    };
    const Bytes two = {0, 0, 0, 2};
    // The items go straight to the parser, so a case can hold repeated, missing or malformed items
    // that a proper coder would not produce.
    struct Case {
        const char* name;
        klvutil::local_items_t items;
        uint32_t frameCount;
        size_t timecodes;
        const char* reports;
    };
    // Entries longer than eight bytes are accepted, shorter ones are not. A repeated tag keeps its
    // first value, so the second frame count of 9 is ignored. A missing frame count is reported as
    // missing and not also as inconsistent with the two timecodes.
    const Case cases[] = {
        {"entry size 12", {{0x0101, two}, {0x0102, batch(2, 12, 2, 12)}}, 2, 2, ""},
        {"entry size 4", {{0x0101, two}, {0x0102, batch(2, 4, 2, 4)}}, 2, 1,
         "error 4c510005 invalid timecodes value - assertion failure: valid external length;"
         "warning 4c510005 inconsistent frameCount and timecodes;"},
        {"frame count of 3 bytes", {{0x0101, {0, 0, 2}}, {0x0102, batch(0, 8, 0, 8)}}, 0, 0,
         "error 4c510005 invalid frameCount value - assertion failure: successful get();"},
        {"frame count of 5 bytes", {{0x0101, {0, 0, 0, 0, 2}}, {0x0102, batch(0, 8, 0, 8)}}, 0, 0,
         "error 4c510005 invalid frameCount value - assertion failure: valid external length;"},
        {"no frame count", {{0x0102, batch(2, 8, 2, 8)}}, 0, 2, "error 4c510004 missing frameCount;"},
        {"no timecodes", {{0x0101, two}}, 2, 0, "error 4c510004 missing timecodes;"},
        {"three frames, two timecodes", {{0x0101, {0, 0, 0, 3}}, {0x0102, batch(2, 8, 2, 8)}}, 3, 2,
         "warning 4c510005 inconsistent frameCount and timecodes;"},
        {"tag 0x0103", {{0x0101, two}, {0x0103, t}, {0x0102, batch(2, 8, 2, 8)}}, 2, 2,
         "warning 4c510003 unrecognized LissendraProxy metadata item - 01.03;"},
        {"repeated", {{0x0101, two}, {0x0101, {0, 0, 0, 9}}, {0x0102, batch(2, 8, 2, 8)}, {0x0102, batch(1, 8, 1, 8)}}, 2, 2,
         "error 4c510002 unexpected repeated frameCount;error 4c510002 unexpected repeated timecodes;"},
        {"entries missing", {{0x0101, two}, {0x0102, batch(2, 8, 1, 8)}}, 2, 1,
         "error 4c510005 invalid timecodes value - assertion failure: successful read();"
         "warning 4c510005 inconsistent frameCount and timecodes;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyValues values;
        ErrorRecorder errors;
        MXFLissendraProxySystemParser parser(&values);
        parser.setErrorHandler(&errors);
        parser.systemLocalSet(mxfkeys::PROXY_SYSTEM_ITEM, c.items);
        // Bad input is reported but does not hold the item back: one systemItem call arrives in
        // each case, with whatever could be read.
        ASSERT_EQ(values.items.size(), 1u);
        EXPECT_EQ(values.items[0].first, c.frameCount);
        EXPECT_EQ(values.items[0].second.size(), c.timecodes);
        EXPECT_EQ(ReportText(errors.reports), c.reports);
        // Without an error handler the values still arrive.
        MXFLissendraProxySystemParser silent(&values);
        silent.systemLocalSet(mxfkeys::PROXY_SYSTEM_ITEM, c.items);
        EXPECT_EQ(values.items.size(), 2u);
    }
    ProxyValues values;
    ErrorRecorder errors;
    MXFLissendraProxySystemParser parser(&values);
    parser.setErrorHandler(&errors);
    KLVKey otherVersion = mxfkeys::PROXY_SYSTEM_ITEM;
    // The byte at index 7 is the key's version. A key that differs in this byte alone is still
    // accepted, and no report comes of it.
    otherVersion[7] = 0x05;
    EXPECT_TRUE(parser.wantsSystemElement(otherVersion));
    EXPECT_FALSE(parser.wantsSystemElement(Essence(0x04)));
    EXPECT_EQ(ReportText(errors.reports), "error 4c510001 invalid LissendraProxy system element - 06.0E.2B.34.01.02.01.01.0D.01.03.01.04.01.01.01;");
    // Asking about a foreign key gives a report and false, but handing over its contents anyway is
    // a caller's error and fails an assertion. So does either pack form, even under the parser's
    // own key.
    EXPECT_EQ(Failure([&] { parser.systemLocalSet(Essence(0x04), {}); }), "assertion failure: valid LissendraProxy local set");
    EXPECT_EQ(Failure([&] { parser.systemFixedLengthPack(mxfkeys::PROXY_SYSTEM_ITEM, {}); }),
              "assertion failure: valid LissendraProxy fixed length pack");
    EXPECT_EQ(Failure([&] { parser.systemVariableLengthPack(mxfkeys::PROXY_SYSTEM_ITEM, {}); }),
              "assertion failure: valid LissendraProxy variable length pack");
}

}  // namespace
