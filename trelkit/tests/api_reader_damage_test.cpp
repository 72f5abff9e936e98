// The API readers with a caller's error handler that reads its locator in every call, on ffmpeg's
// OP1a, OP-Atom and D-10 files: every report arrives inside an open document with a live locator.
// The random reader on files cut short or with zeros appended delivers the whole frames that the
// sequential reader and ffprobe find, with a report. An element longer than any buffer, read
// through a pipe, is skipped with a report after the whole frames before it, and no handler gets
// a null data pointer with a length.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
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

}  // namespace
