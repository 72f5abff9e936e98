// The API readers with a caller's error handler that reads its locator in every call, on ffmpeg's
// OP1a, OP-Atom and D-10 files: every report arrives inside an open document with a live locator.
// The random reader on files cut short or with zeros appended delivers the whole frames that the
// sequential reader and ffprobe find, and reports what the damage costs it beyond the whole file's
// reports: the footer partition a cut leaves unread, the search for a footer no index leads to;
// zeros after the random index pack cost it nothing, and add no report. An element longer than any buffer, read
// through a pipe, is skipped with a report after the whole frames before it, and no handler gets
// a null data pointer with a length.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <boost/iostreams/device/file_descriptor.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/make_shared.hpp>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "mxf_file_support.h"
#include "trelkit/api/readers.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/sdti_cp.h"
#include "trelkit/mxf/structure_coding.h"
#include "vesk_test/support.h"

namespace {

using namespace klv_test;

// Reads its locator in every call it receives (a locator that has gone is a fault ASan shows) and
// notes reports that come while no document is open.
class LocatorReadingErrors : public ErrorHandler {
public:
    Locator* locator = nullptr;
    int open = 0, documents = 0, outside = 0, missingLocator = 0;
    std::vector<Report> reports;

    void setLocator(Locator* l) override {
        locator = l;
        touch();
    }
    void startDocument() override {
        touch();
        ++open;
        ++documents;
    }
    void endDocument() override {
        touch();
        --open;
    }
    void warning(const MXFUID& id, const std::string& m) override { note("warning", id, m); }
    void error(const MXFUID& id, const std::string& m) override { note("error", id, m); }
    void fatalError(const MXFUID& id, const std::string& m) override { note("fatalError", id, m); }

    bool any(const std::string& kind) const {
        for (const Report& r : reports) {
            if (r.kind == kind) return true;
        }
        return false;
    }

private:
    void touch() {
        if (locator == nullptr) {
            ++missingLocator;
            return;
        }
        volatile std::streamoff position = std::streamoff(locator->getPosition());
        (void)position;
    }
    void note(const char* kind, const MXFUID& id, const std::string& m) {
        touch();
        if (open <= 0) ++outside;
        reports.push_back({kind, id, m});
    }
};

// The frames and events a reader delivers.
class FrameRecorder : public MXFStructureHandler,
                      public TrelkitMetadataHandler,
                      public MXFIndexHandler,
                      public DullGCStructureHandler,
                      public MXFGCEssenceHandler,
                      public MXFSDTICPSystemHandler {
public:
    int models = 0, editUnits = 0, nullData = 0;
    std::vector<Bytes> pictures, sounds, compounds;

    void runIn(uint64_t) override {}
    void startStream() override {}
    void endStream(bool) override {}
    void startPartition(const KLVKey&, const MXFPartitionValue&, uint64_t) override {}
    void endPartition(const KLVKey&) override {}
    void randomIndex(const MXFRandomIndex&) override {}

    void startMetadata() override {}
    void endMetadata() override {}
    void model(const std::vector<boost::shared_ptr<MetadataRoot>>&) override { ++models; }
    void xmlMetadata(const unsigned char*, uint64_t) override {}

    void startIndex() override {}
    void endIndex() override {}
    void handle(const MXFIndexTableSegment&) override {}

    void startEditUnit() override { ++editUnits; }

    bool wantsEssence(const KLVKey&, uint64_t, unsigned char*&) override { return true; }
    void pictureElement(const KLVKey&, const unsigned char* d, uint64_t n) override { keep(pictures, d, n); }
    void soundElement(const KLVKey&, const unsigned char* d, uint64_t n) override { keep(sounds, d, n); }
    void dataElement(const KLVKey&, const unsigned char* d, uint64_t n) override { keep(data, d, n); }
    void compoundElement(const KLVKey&, const unsigned char* d, uint64_t n) override { keep(compounds, d, n); }
    void changeBERLengthForm(uint8_t) override {}

    void systemMetadata(const MXFSDTICPSystemMetadata&) override {}
    void packageMetadata(const klvutil::local_items_t&) override {}
    void pictureMetadata(const klvutil::local_items_t&) override {}
    void soundMetadata(const klvutil::local_items_t&) override {}
    void dataMetadata(const klvutil::local_items_t&) override {}
    void controlData(uint32_t, const std::vector<unsigned char>&) override {}

    // Pictures, else DV's compound elements, else sound (OP-Atom PCM).
    const std::vector<Bytes>& frames() const {
        return !pictures.empty() ? pictures : !compounds.empty() ? compounds : sounds;
    }

private:
    std::vector<Bytes> data;
    void keep(std::vector<Bytes>& into, const unsigned char* d, uint64_t n) {
        // Reading the bytes is what a handler does; a null pointer with a length would fault here.
        if (d == nullptr && n != 0) {
            ++nullData;
            return;
        }
        into.emplace_back(d, d + n);
    }
};

template <typename Reader>
void SetAll(Reader& reader, const boost::shared_ptr<FrameRecorder>& recorder) {
    reader.setStructureHandler(recorder);
    reader.setMetadataHandler(recorder);
    reader.setIndexHandler(recorder);
    reader.setGCStructureHandler(recorder);
    reader.setGCEssenceHandler(recorder);
    reader.setSDTICPSystemHandler(recorder);
}

boost::shared_ptr<std::istream> Memory(const Bytes& bytes) {
    return boost::make_shared<std::stringstream>(std::string(bytes.begin(), bytes.end()));
}

TEST(TrelkitReaderReports, EveryReportInsideAnOpenDocumentWithALiveLocator) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Sample* samples[] = {&kSamples[0], &kSamples[1], &kSamples[2], &kOpAtomDV, &kOp1aDV};
    for (const Sample* sample : samples) {
        SCOPED_TRACE(sample->name);
        const Bytes file = FileBytes(SampleFile(*sample));
        ASSERT_GT(file.size(), 1000u);

        auto recorder = boost::make_shared<FrameRecorder>();
        auto errors = boost::make_shared<LocatorReadingErrors>();
        const auto random = createTrelkitRandomReader(Memory(file));
        SetAll(*random, recorder);
        random->setErrorHandler(errors);
        random->initialize(true);
        random->initialize();
        random->readMetadata(-1);
        random->readIndex(0, true);
        random->readEssence(0, 0);
        random->readEssence(0);
        EXPECT_EQ(errors->outside, 0);
        EXPECT_EQ(errors->missingLocator, 0);
        EXPECT_EQ(errors->open, 0);
        EXPECT_LE(errors->documents, 6);  // at most one a call
        EXPECT_EQ(recorder->models, 1);
        const std::vector<Bytes> randomFrames = recorder->frames();

        auto sequential = boost::make_shared<FrameRecorder>();
        auto sequentialErrors = boost::make_shared<LocatorReadingErrors>();
        const auto reader = createTrelkitReader(Memory(file));
        SetAll(*reader, sequential);
        reader->setErrorHandler(sequentialErrors);
        reader->read();
        EXPECT_EQ(sequentialErrors->outside, 0);
        EXPECT_EQ(sequentialErrors->missingLocator, 0);
        EXPECT_EQ(sequentialErrors->open, 0);
        EXPECT_EQ(sequentialErrors->documents, 1);
        EXPECT_EQ(sequential->models, 1);
        ASSERT_FALSE(sequential->frames().empty());
        // The single edit unit first, then the whole essence.
        ASSERT_EQ(randomFrames.size(), sequential->frames().size() + 1);
        EXPECT_TRUE(std::vector<Bytes>(randomFrames.begin() + 1, randomFrames.end()) == sequential->frames());
    }
}

// The bytes of a file as a pipe's read end, written by a thread of its own.
class PipeStream {
public:
    explicit PipeStream(const Bytes& bytes) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        m_Writer = std::thread([fd = ends[1], bytes] {
            size_t at = 0;
            while (at < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0) break;  // the reader has gone
                at += size_t(n);
            }
            ::close(fd);
        });
        stream = boost::make_shared<boost::iostreams::stream<boost::iostreams::file_descriptor_source>>(
            ends[0], boost::iostreams::close_handle);
    }
    ~PipeStream() {
        stream.reset();  // closes the read end, so a writer still blocked ends
        m_Writer.join();
    }
    boost::shared_ptr<std::istream> stream;

private:
    std::thread m_Writer;
};

const Sample kTenFrames = {
    "damage_op1a_10", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
                      "sine=sample_rate=48000 -frames:v 10 -c:v mpeg2video -bf 0 -c:a pcm_s16le -shortest -f mxf %F"};

// The positions of the picture elements' keys, in file order.
std::vector<size_t> PictureKeys(const Bytes& file) {
    std::vector<size_t> at;
    for (const Packet& packet : Walk(file)) {
        if (packet.key[12] == 0x15 && packet.key[8] == 0x0D && packet.key[9] == 0x01 && packet.key[10] == 0x03) {
            at.push_back(packet.offset);
        }
    }
    return at;
}

TEST(TrelkitReaderReports, AnElementOfTwoToTheSixtyBytesThroughAPipe) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Bytes file = FileBytes(SampleFile(kTenFrames));
    auto whole = boost::make_shared<FrameRecorder>();
    const auto plain = createTrelkitReader(Memory(file));
    SetAll(*plain, whole);
    plain->read();
    const std::vector<size_t> pictures = PictureKeys(file);
    ASSERT_GE(pictures.size(), 6u);
    ASSERT_EQ(whole->pictures.size(), pictures.size());

    for (size_t k : {size_t(0), size_t(5)}) {
        SCOPED_TRACE(k);
        // The k-th picture's length field becomes 2^60 in eight octets.
        Bytes damaged(file.begin(), file.begin() + std::ptrdiff_t(pictures[k] + 16));
        Append(damaged, {0x88, 0x10, 0, 0, 0, 0, 0, 0, 0});
        const size_t oldField = (file[pictures[k] + 16] & 0x80) ? 1 + (file[pictures[k] + 16] & 0x7F) : 1;
        damaged.insert(damaged.end(), file.begin() + std::ptrdiff_t(pictures[k] + 16 + oldField), file.end());

        auto recorder = boost::make_shared<FrameRecorder>();
        auto errors = boost::make_shared<LocatorReadingErrors>();
        PipeStream pipe(damaged);
        const auto reader = createTrelkitReader(pipe.stream);
        SetAll(*reader, recorder);
        reader->setErrorHandler(errors);
        EXPECT_NE(Failure([&] { reader->read(); }), "");
        EXPECT_EQ(recorder->nullData, 0);
        EXPECT_EQ(recorder->models, 1);
        ASSERT_EQ(recorder->pictures.size(), k);
        EXPECT_TRUE(std::equal(recorder->pictures.begin(), recorder->pictures.end(), whole->pictures.begin()));
        const std::string reports = ReportText(errors->reports);
        EXPECT_NE(reports.find("warning 4c4d0004 unsupported GC essence element length - 0x1000000000000000;"),
                  std::string::npos)
            << reports;
        EXPECT_EQ(errors->outside, 0);
        EXPECT_EQ(errors->missingLocator, 0);
        EXPECT_EQ(errors->open, 0);
    }
}

// ffprobe's video packets that lie whole in the file: their values, in order.
std::vector<Bytes> WholePackets(const std::string& path, const Bytes& file) {
    std::vector<Bytes> values;
    std::istringstream lines(
        vesk_test::Run("ffprobe -v quiet -select_streams v:0 -show_entries packet=pos,size -of csv=p=0 " +
                       vesk_test::ShellQuote(path))
            .output);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        const uint64_t size = std::stoull(line.substr(0, comma)), pos = std::stoull(line.substr(comma + 1));
        // The packet's key is at pos; ffprobe gives a packet cut by the file's end the bytes there are.
        if (pos + 17 > file.size()) continue;
        const unsigned char first = file[pos + 16];
        const unsigned octets = (first & 0x80) ? (first & 0x7F) : 0;
        const uint64_t value = pos + 17 + octets;
        if (value > file.size()) continue;
        uint64_t length = octets == 0 ? first : 0;
        for (unsigned i = 0; i < octets; ++i) length = length << 8 | file[pos + 17 + i];
        if (length != size || value + size > file.size()) continue;
        values.emplace_back(file.begin() + std::ptrdiff_t(value), file.begin() + std::ptrdiff_t(value + size));
    }
    return values;
}

const Sample kPartitioned = {
    "damage_op1a_gops", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
                        "sine=sample_rate=48000 -map 0:v -map 1:a -t 1.2 -c:v mpeg2video -g 6 -bf 2 -c:a pcm_s16le "
                        "-f mxf %F"};

// The random reader as the plug-ins use it, then its whole essence; failures are allowed where
// the damage reaches, the frames delivered before them are what counts.
std::vector<Bytes> RandomFrames(const Bytes& file, LocatorReadingErrors& errors, std::string& failures) {
    auto recorder = boost::make_shared<FrameRecorder>();
    auto handler = boost::shared_ptr<LocatorReadingErrors>(&errors, [](LocatorReadingErrors*) {});
    const auto reader = createTrelkitRandomReader(Memory(file));
    SetAll(*reader, recorder);
    reader->setErrorHandler(handler);
    failures += Failure([&] { reader->initialize(true); }) + ";";
    failures += Failure([&] { reader->readMetadata(-1); }) + ";";
    failures += Failure([&] { reader->readIndex(0, true); }) + ";";
    failures += Failure([&] { reader->readEssence(0); });
    EXPECT_EQ(recorder->nullData, 0);
    return recorder->frames();
}

// The reports of `damaged` that `whole` does not hold (as many times as they are more), as text.
std::vector<std::string> AddedReports(const std::vector<Report>& damaged, const std::vector<Report>& whole) {
    std::multiset<std::string> before;
    for (const Report& r : whole) before.insert(ReportText({r}));
    std::vector<std::string> added;
    for (const Report& r : damaged) {
        const std::string text = ReportText({r});
        const auto found = before.find(text);
        if (found != before.end()) {
            before.erase(found);
        } else {
            added.push_back(text);
        }
    }
    return added;
}

std::vector<Bytes> SequentialFrames(const Bytes& file) {
    auto recorder = boost::make_shared<FrameRecorder>();
    const auto reader = createTrelkitReader(Memory(file));
    SetAll(*reader, recorder);
    Failure([&] { reader->read(); });
    return recorder->frames();
}

TEST(TrelkitReaderDamage, CutOrPaddedFilesGiveTheWholeFramesOfTheSequentialReaderAndFfprobe) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string dir = vesk_test::ScratchDir();
    for (const Sample* sample : {&kPartitioned, &kSamples[0], &kSamples[1]}) {
        SCOPED_TRACE(sample->name);
        const std::string path = SampleFile(*sample);
        const Bytes file = FileBytes(path);
        const std::vector<Packet> packets = Walk(file);
        ASSERT_FALSE(packets.empty());
        ASSERT_TRUE(packets.back().key == mxfkeys::RANDOM_INDEX_PACK);
        // The header partition pack's footerPartition; the files have no run-in.
        uint64_t footer = 0;
        for (size_t i = 24; i < 32; ++i) footer = footer << 8 | file[packets[0].valueOffset + i];
        ASSERT_NE(footer, 0u);
        // The whole file has reports of its own (ffmpeg's BER lengths, missing optional properties):
        // a damage is seen only in the reports it adds.
        LocatorReadingErrors wholeErrors;
        std::string wholeFailures;
        ASSERT_EQ(RandomFrames(file, wholeErrors, wholeFailures).size(), SequentialFrames(file).size());
        ASSERT_EQ(wholeFailures, ";;;");

        struct Case {
            std::string name;
            Bytes bytes;
            std::string added;  // the start of a report the damage adds; none added when empty
        };
        std::vector<Case> cases;
        const std::string footerUnread = "warning 4c4c0009 partition not read at offset " + std::to_string(footer) + " - ";
        for (int percent : {3, 10, 20, 35, 50, 65, 80, 92, 97, 99}) {
            const size_t size = file.size() * size_t(percent) / 100;
            cases.push_back({"cut at " + std::to_string(percent) + "%", Bytes(file.begin(), file.begin() + std::ptrdiff_t(size)),
                             footerUnread});
        }
        // The last 4 bytes lead to no random index pack, which a file need not have: the footer is
        // found through the header as in a file without one.
        Bytes padded = file;
        AppendZeros(padded, 12288);
        cases.push_back({"12 KiB of zeros appended", padded, ""});
        // No random index pack, a header that does not say where the footer is, zeros after it.
        Bytes lost(file.begin(), file.begin() + std::ptrdiff_t(packets.back().offset));
        std::fill(lost.begin() + std::ptrdiff_t(packets[0].valueOffset + 24), lost.begin() + std::ptrdiff_t(packets[0].valueOffset + 32), 0);
        AppendZeros(lost, 12288);
        cases.push_back({"random index pack lost, footer offset 0, zeros appended", lost,
                         "warning 4c4c0009 partition pack not found in chunk"});

        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string damaged = dir + "/" + sample->name + ".mxf";
            vesk_test::WriteFileBytes(damaged, c.bytes);
            const std::vector<Bytes> probed = WholePackets(damaged, c.bytes);
            const std::vector<Bytes> sequential = SequentialFrames(c.bytes);
            LocatorReadingErrors errors;
            std::string failures;
            const std::vector<Bytes> random = RandomFrames(c.bytes, errors, failures);
            EXPECT_EQ(random.size(), sequential.size()) << failures << "\n" << ReportText(errors.reports);
            EXPECT_TRUE(random == sequential) << failures;
            EXPECT_EQ(random.size(), probed.size()) << failures;
            EXPECT_TRUE(random == probed) << failures;
            const std::vector<std::string> added = AddedReports(errors.reports, wholeErrors.reports);
            std::string addedText;
            for (const std::string& text : added) addedText += text + "\n";
            if (c.added.empty()) {
                EXPECT_EQ(ReportText(errors.reports), ReportText(wholeErrors.reports)) << failures;
            } else {
                EXPECT_TRUE(std::any_of(added.begin(), added.end(),
                                        [&](const std::string& text) { return text.rfind(c.added, 0) == 0; }))
                    << "expected " << c.added << "...\nadded:\n" << addedText << failures;
            }
            EXPECT_EQ(errors.outside, 0);
            EXPECT_EQ(errors.open, 0);
        }
    }
}

}  // namespace
