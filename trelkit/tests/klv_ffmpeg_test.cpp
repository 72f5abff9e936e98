// MXF files from ffmpeg, made at test time, through the KLV reader: copied byte for byte by a
// writer from a file and from a pipe, verified against themselves, and cut at every length.
#include <gtest/gtest.h>

#include <ext/stdio_filebuf.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "trelkit/klv/elements.h"
#include "trelkit/klv/errors.h"
#include "trelkit/klv/filters.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/writer.h"
#include "vesk_test/support.h"

namespace {

using namespace klv_test;
using vesk_test::ShellQuote;

// A non-seekable stream from `cat` through a pipe.
class PipeStream {
public:
    // Members are initialised in the order they are declared, so the FILE exists before the buffer
    // wraps it and the buffer before the stream uses it. The shell runs the command, which is why
    // the path is quoted.
    explicit PipeStream(const std::string& path)
        : m_File(popen(("cat " + ShellQuote(path)).c_str(), "r")), m_Buffer(m_File, std::ios_base::in), m_In(&m_Buffer) {}
    // A stdio_filebuf does not close a FILE it was handed, so this is the one close. pclose also
    // waits for `cat` to end, so no child process is left behind.
    ~PipeStream() { pclose(m_File); }
    std::istream& in() { return m_In; }

private:
    FILE* m_File;
    __gnu_cxx::stdio_filebuf<char> m_Buffer;
    std::istream m_In;
};

// A writer behind a recorder: the recorder sees the events and positions, the writer copies.
struct Copy : Recorder {
    std::ostream& out;
    GenericKLVWriter writer;
    explicit Copy(std::ostream& o) : out(o), writer(o) { answer = true; }
    // The comma runs the recorder first, so an event is noted even when the writer then throws on
    // it.
    void startStream(bool a) override { Recorder::startStream(a), writer.startStream(a); }
    void endStream(bool a) override { Recorder::endStream(a), writer.endStream(a); }
    void changeBERLengthForm(uint8_t f) override { Recorder::changeBERLengthForm(f), writer.changeBERLengthForm(f); }
    // Both handlers get the same buffer reference. The writer is called last, so the buffer it
    // chooses and its answer are what the reader acts on; the recorder's answer is dropped. The
    // other start methods follow the same order.
    bool startIndividualItem(const KLVKey& k, uint64_t l, unsigned char*& b) override {
        Recorder::startIndividualItem(k, l, b);
        return writer.startIndividualItem(k, l, b);
    }
    void endIndividualItem(const KLVKey& k) override { Recorder::endIndividualItem(k), writer.endIndividualItem(k); }
    bool startLocalSet(const KLVKey& k, uint64_t l, uint32_t t, uint32_t lt) override {
        Recorder::startLocalSet(k, l, t, lt);
        return writer.startLocalSet(k, l, t, lt);
    }
    void endLocalSet(const KLVKey& k) override { Recorder::endLocalSet(k), writer.endLocalSet(k); }
    bool startLocalItem(uint32_t t, uint64_t l, unsigned char*& b) override {
        Recorder::startLocalItem(t, l, b);
        return writer.startLocalItem(t, l, b);
    }
    void endLocalItem(uint32_t t) override { Recorder::endLocalItem(t), writer.endLocalItem(t); }
    bool startFixedLengthPack(const KLVKey& k, uint64_t l, unsigned char*& b) override {
        Recorder::startFixedLengthPack(k, l, b);
        return writer.startFixedLengthPack(k, l, b);
    }
    void endFixedLengthPack(const KLVKey& k) override { Recorder::endFixedLengthPack(k), writer.endFixedLengthPack(k); }
    bool startVariableLengthPack(const KLVKey& k, uint64_t l, uint32_t lt) override {
        Recorder::startVariableLengthPack(k, l, lt);
        return writer.startVariableLengthPack(k, l, lt);
    }
    void endVariableLengthPack(const KLVKey& k) override { Recorder::endVariableLengthPack(k), writer.endVariableLengthPack(k); }
    bool startPackItem(uint64_t l, unsigned char*& b) override {
        Recorder::startPackItem(l, b);
        return writer.startPackItem(l, b);
    }
    void endPackItem() override { Recorder::endPackItem(), writer.endPackItem(); }
    bool startUniversalSet(const KLVKey& k, uint64_t l) override {
        Recorder::startUniversalSet(k, l);
        return writer.startUniversalSet(k, l);
    }
    void endUniversalSet(const KLVKey& k) override { Recorder::endUniversalSet(k), writer.endUniversalSet(k); }
    bool startWrapper(const KLVKey& k, uint64_t l, bool s, unsigned char*& b) override {
        Recorder::startWrapper(k, l, s, b);
        return writer.startWrapper(k, l, s, b);
    }
    void endWrapper(const KLVKey& k) override { Recorder::endWrapper(k), writer.endWrapper(k); }
    bool startLabel(const KLVKey& k) override {
        Recorder::startLabel(k);
        return writer.startLabel(k);
    }
    void endLabel(const KLVKey& k) override { Recorder::endLabel(k), writer.endLabel(k); }
    void value(const unsigned char* d, uint64_t s) override { Recorder::value(d, s), writer.value(d, s); }
};

// The two vectors run in parallel: positions[i] belongs to events[i].
struct CopyResult {
    std::vector<std::string> events;
    std::vector<std::streamoff> positions;
};

// Reading starts wherever the input stands, which lets a caller skip a run-in first. The output is
// closed before returning so that its bytes are on disk when the caller compares the files.
CopyResult CopyStream(std::istream& in, const std::string& outPath) {
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    Copy copy(out);
    GenericKLVReader reader(&copy);
    reader.read(in);
    out.close();
    return {copy.events, copy.positions};
}

TEST(KLVFfmpegFiles, ReaderIntoWriterCopiesFilesAndPipesUnchanged) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("cmp");
    const std::string dir = vesk_test::ScratchDir();
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.name);
        const std::string& path = SampleFile(sample);
        std::ifstream file(path, std::ios::binary);
        const CopyResult fromFile = CopyStream(file, dir + "/file.mxf");
        EXPECT_TRUE(file.eof());
        auto run = vesk_test::Run("cmp " + ShellQuote(path) + " " + ShellQuote(dir + "/file.mxf"));
        EXPECT_EQ(run.exitCode, 0) << run.output;

        PipeStream pipe(path);
        // Were the pipe seekable, the second copy would take the same route through the reader as
        // the first and prove nothing new.
        ASSERT_FALSE(klvutil::isSeekable(pipe.in()));
        const CopyResult fromPipe = CopyStream(pipe.in(), dir + "/pipe.mxf");
        run = vesk_test::Run("cmp " + ShellQuote(path) + " " + ShellQuote(dir + "/pipe.mxf"));
        EXPECT_EQ(run.exitCode, 0) << run.output;

        // The teller (file) and the monitor (pipe) agree on every event and on the position of
        // each; a form change has no position of its own (the teller has read the length by then).
        EXPECT_EQ(fromFile.events, fromPipe.events);
        // The loop indexes both position lists with one counter, so a difference in length must
        // stop the test here.
        ASSERT_EQ(fromFile.positions.size(), fromPipe.positions.size());
        size_t compared = 0;
        for (size_t i = 0; i < fromFile.events.size(); ++i) {
            if (fromFile.events[i].rfind("form(", 0) == 0) continue;
            EXPECT_EQ(fromFile.positions[i], fromPipe.positions[i]) << i << " " << fromFile.events[i];
            ++compared;
        }
        // Keeps the skipped form changes from hollowing out the comparison: of 200 events more
        // than 180 must be compared, so at most 19 may be form changes.
        EXPECT_GT(compared, fromFile.events.size() * 9 / 10);
        EXPECT_GT(fromFile.events.size(), 50u);
        // The last event stands at the end of the file, so no trailing bytes went unread.
        EXPECT_EQ(fromFile.positions.back(), static_cast<std::streamoff>(vesk_test::ReadFileBytes(path).size()));
    }
}

// A run-in before the first key is passed with the key prefix search; the copy starts at the key.
TEST(KLVFfmpegFiles, RunInIsPassedBeforeReading) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string& path = SampleFile(kSamples[2]);
    // The run-in holds near misses of the key prefix 06 0E 2B 34: every byte but one is 06, and
    // bytes 49 and 50 read 06 0E before breaking off. The search also has to cope with a 06
    // directly before the real key.
    Bytes withRunIn(100, 0x06);
    withRunIn[50] = 0x0E;
    const Bytes file = vesk_test::ReadFileBytes(path);
    withRunIn.insert(withRunIn.end(), file.begin(), file.end());
    const std::string dir = vesk_test::ScratchDir();
    vesk_test::WriteFileBytes(dir + "/runin.mxf", withRunIn);
    for (bool pipe : {false, true}) {
        std::ifstream fileIn(dir + "/runin.mxf", std::ios::binary);
        PipeStream pipeIn(dir + "/runin.mxf");
        std::istream& in = pipe ? pipeIn.in() : fileIn;
        // A pipe cannot be rewound after a failed search, so the limits are tried on the file
        // alone.
        if (pipe) {
            ASSERT_TRUE(klvutil::findKeyPrefix(in, -1));
        } else {
            // The limit counts the bytes that may precede the key: with a run-in of 100, a limit
            // of 99 fails and 100 succeeds.
            EXPECT_FALSE(klvutil::findKeyPrefix(in, 99)) << "a limit below the run-in";
            // The failed search may leave error flags set, and seekg does nothing on a stream in a
            // failed state, so the flags are cleared first.
            in.clear();
            in.seekg(0);
            ASSERT_TRUE(klvutil::findKeyPrefix(in, 100));
        }
        CopyStream(in, dir + "/copy.mxf");
        // Equality with the whole file shows that the search did not swallow the prefix it found.
        EXPECT_EQ(vesk_test::ReadFileBytes(dir + "/copy.mxf"), file) << (pipe ? "pipe" : "file");
    }
}

TEST(KLVFfmpegFiles, VerifyingHandlerPassesOwnFileAndNamesEdits) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Bytes original = vesk_test::ReadFileBytes(SampleFile(kSamples[2]));
    ASSERT_GT(original.size(), 100u);
    // 83 is the BER long form with three length bytes, at offsets 17 to 19, so the value starts at
    // 20. With 83 00 00 78 the pack is 120 bytes long and the next key is at 140.
    ASSERT_EQ(original[16], 0x83) << "ffmpeg's partition pack length form";
    const uint64_t packLength = (uint64_t(original[17]) << 16) | (uint64_t(original[18]) << 8) | original[19];
    const size_t second = 20 + packLength;  // the key after the header partition pack

    // Reads the original while the verifier compares it with the checked bytes, and returns the
    // failure text, or an empty string when they agree. The original supplies the "expected" half
    // of each message and the checked bytes the "actual" half.
    auto verify = [&](const Bytes& checked) -> std::string {
        MemoryStream source(original, true);
        MemoryStream against(checked, true);
        Recorder inner;
        VerifyingKLVHandler verifier(against, &inner);
        GenericKLVReader reader(&verifier);
        try {
            reader.read(source);
        } catch (const std::exception& failure) {
            // A mismatch is thrown through the reader, and the inner handler must still be told
            // that the stream was aborted.
            EXPECT_EQ(inner.events.back(), "endStream(1)");
            return failure.what();
        }
        // Matching packets are not passed on: the inner handler sees just the start and the end.
        // The position check after it shows that the checked stream was consumed to its last byte.
        EXPECT_EQ(inner.Joined(), "startStream(1) endStream(0)");
        EXPECT_EQ(against.rdbuf()->pubseekoff(0, std::ios_base::cur), std::streampos(std::streamoff(checked.size())));
        return "";
    };
    EXPECT_EQ(verify(original), "");

    Bytes length = original;
    // Raises the low length byte by one. The expected text relies on that byte being below FF,
    // since FF would wrap to 00.
    length[19] = static_cast<unsigned char>(length[19] + 1);
    EXPECT_EQ(verify(length), "Unexpected KLV length, expected " + std::to_string(packLength) + ", actual " +
                                  std::to_string(packLength + 1));

    Bytes key = original;
    // Byte 13 lies outside the version byte at index 7, so the change counts as a different key.
    key[second + 13] ^= 0xFF;
    KLVKey expected, actual;
    std::copy(original.begin() + static_cast<long>(second), original.begin() + static_cast<long>(second) + 16, expected.bytes);
    std::copy(key.begin() + static_cast<long>(second), key.begin() + static_cast<long>(second) + 16, actual.bytes);
    EXPECT_EQ(verify(key), "Unexpected KLV Key, expected " + Text(expected) + ", actual " + Text(actual));

    // Writes the same length in four bytes instead of three, for example 84 00 00 00 78 for 83 00
    // 00 78, so that only the form differs.
    Bytes form(original.begin(), original.begin() + 16);
    Append(form, {0x84, 0x00});
    form.insert(form.end(), original.begin() + 17, original.end());
    EXPECT_EQ(verify(form), "Unexpected BER length form");

    Bytes version = original;
    version[second + 7] ^= 0x7F;  // version bytes are not compared
    EXPECT_EQ(verify(version), "");
}

// The id has a meaning only when failed is true; written holds whatever reached the writer before
// the end or the failure.
struct CutOutcome {
    bool failed = false;
    MXFUID id;
    std::vector<Report> reports;
    std::string lastEvent;
    Bytes written;
};

// A writer that notes how its stream ended.
struct EndNoting : DullKLVFilter {
    using DullKLVFilter::DullKLVFilter;
    std::string last;
    void endStream(bool aborted) override {
        last = aborted ? "endStream(1)" : "endStream(0)";
        DullKLVFilter::endStream(aborted);
    }
};

// Runs the reader through the noting filter into a writer on a string. Only parse_error is caught,
// so another kind of exception escapes and fails the calling test.
CutOutcome ReadCut(std::istream& in) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    EndNoting copy(&writer);
    ErrorRecorder errors;
    GenericKLVReader reader(&copy);
    reader.setErrorHandler(&errors);
    CutOutcome outcome;
    try {
        reader.read(in);
    } catch (const klvutil::parse_error& failure) {
        outcome.failed = true;
        outcome.id = failure.id();
    }
    outcome.reports = errors.reports;
    outcome.lastEvent = copy.last;
    const std::string s = out.str();
    outcome.written.assign(s.begin(), s.end());
    return outcome;
}

// At a boundary the read must succeed and copy every byte. Elsewhere it must fail with exactly one
// fatal report and an aborted stream. Zero is not among the boundaries, which are packet ends, so
// an empty stream counts as a failure.
void ExpectCutOutcome(const CutOutcome& outcome, const Bytes& file, size_t cut, const std::set<size_t>& boundaries,
                      const char* how) {
    SCOPED_TRACE(testing::Message() << how << " cut at " << cut);
    if (boundaries.count(cut)) {
        EXPECT_FALSE(outcome.failed);
        EXPECT_EQ(outcome.lastEvent, "endStream(0)");
        EXPECT_EQ(outcome.written.size(), cut);
        EXPECT_TRUE(std::equal(outcome.written.begin(), outcome.written.end(), file.begin()));
        return;
    }
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.id, klvutil::STREAM_FAILED);
    ASSERT_EQ(outcome.reports.size(), 1u);
    EXPECT_EQ(outcome.reports[0].kind, "fatalError");
    EXPECT_EQ(outcome.reports[0].id, klvutil::STREAM_FAILED);
    EXPECT_EQ(outcome.lastEvent, "endStream(1)");
    // What was written before the failure may be shorter than the cut but must be a true prefix of
    // the file. The size is asserted first to keep the comparison inside the file.
    ASSERT_LE(outcome.written.size(), cut);
    EXPECT_TRUE(std::equal(outcome.written.begin(), outcome.written.end(), file.begin()));
}

// Every cut of a small file ends at a packet boundary or in a stream failure, seekable or not;
// a few cuts also through real files and pipes.
TEST(KLVFfmpegFiles, EveryCutEndsAtAPacketOrInAStreamFailure) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string& path = SampleFile(kSamples[2]);
    const Bytes file = vesk_test::ReadFileBytes(path);
    ASSERT_GT(file.size(), 1000u);

    std::set<size_t> boundaries;
    {
        MemoryStream in(file, true);
        // Collects the reader's position at the end of each packet, which is the offset of the
        // first byte after it. The items and sets are declined at their start, since only where
        // they end matters.
        struct Ends : DullKLVHandler {
            Locator* locator = nullptr;
            int depth = 0;
            std::set<size_t>* ends;
            void setLocator(Locator* l) override { locator = l; }
            bool startIndividualItem(const KLVKey&, uint64_t, unsigned char*&) override { return false; }
            void endIndividualItem(const KLVKey&) override { Note(); }
            bool startLocalSet(const KLVKey&, uint64_t, uint32_t, uint32_t) override { return false; }
            void endLocalSet(const KLVKey&) override { Note(); }
            void endFixedLengthPack(const KLVKey&) override { Note(); }
            void Note() { ends->insert(static_cast<size_t>(std::streamoff(locator->getPosition()))); }
        } ends;
        // The handler writes through this pointer at each end event, so it must be set before the
        // read.
        ends.ends = &boundaries;
        GenericKLVReader reader(&ends);
        reader.read(in);
    }
    ASSERT_GT(boundaries.size(), 10u);
    // The file's own end has to be a boundary; otherwise a packet kind went unnoted and the
    // complete file would be expected to fail.
    ASSERT_TRUE(boundaries.count(file.size()));

    // Includes both the empty stream and the uncut file.
    for (size_t cut = 0; cut <= file.size(); ++cut) {
        for (bool seekable : {true, false}) {
            MemoryStream in(file.data(), cut, seekable);
            ExpectCutOutcome(ReadCut(in), file, cut, boundaries, seekable ? "seekable" : "non-seekable");
        }
        // An ASSERT in the helper leaves only the helper, so the loop has to look for failures
        // itself.
        if (HasFailure()) return;  // one report is enough
    }

    const std::string dir = vesk_test::ScratchDir();
    // Cuts inside the first key, after it, after the first length byte and within the length. The
    // first boundary past 30 is the end of the header partition pack: one byte short of it,
    // exactly on it, and five bytes into the next key. With a pack ending at 140 these are 139,
    // 140 and 145.
    const size_t cuts[] = {1, 16, 17, 19, *boundaries.upper_bound(30) - 1, *boundaries.upper_bound(30),
                           *boundaries.upper_bound(30) + 5, file.size() - 1};
    for (size_t cut : cuts) {
        const std::string cutPath = dir + "/cut.mxf";
        vesk_test::WriteFileBytes(cutPath, Bytes(file.begin(), file.begin() + static_cast<long>(cut)));
        std::ifstream in(cutPath, std::ios::binary);
        ExpectCutOutcome(ReadCut(in), file, cut, boundaries, "file");
        // The pipe reads the same cut file; both streams are gone before the next round overwrites
        // it.
        PipeStream pipe(cutPath);
        ExpectCutOutcome(ReadCut(pipe.in()), file, cut, boundaries, "pipe");
    }
}

}  // namespace
