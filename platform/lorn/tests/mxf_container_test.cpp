// The host's generic MXF container driven the way a plug-in's container hands it an OP-Atom file:
// created by component id, given the path, asked for its sample mapping and whether it serves the
// file. Sample places are checked against ffprobe's packets and the bytes ffmpeg extracts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "frame/vesk_interfaces.h"
#include "kit_fixtures.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "vesk_test/support.h"

namespace {

using namespace lorn::id;
using vesk_test::ShellQuote;

// `pts` is compared below as a picture number, which works because these streams step it by one
// per picture.
struct Packet {
    long long pts = 0;
    uint64_t size = 0;
    bool key = false;
};

// The first stream's packets as ffprobe reads them, in file order.
std::vector<Packet> Packets(const std::string& path) {
    // The compact writer with p=0 prints one packet per line, without a section name, such as
    // "pts=0|size=1200|flags=K__".
    const auto run = vesk_test::Run("ffprobe -v error -select_streams 0 -show_entries packet=pts,size,flags "
                                    "-of compact=p=0 " + ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<Packet> packets;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> fields;
        std::istringstream parts(line);
        std::string part;
        while (std::getline(parts, part, '|')) {
            const size_t eq = part.find('=');
            // Pieces without "=" are skipped, so they cannot create an empty field.
            if (eq != std::string::npos) {
                fields[part.substr(0, eq)] = part.substr(eq + 1);
            }
        }
        // A line without a size does not describe a packet, and counting it would shift the later
        // indexes.
        if (fields.count("size") == 0) {
            continue;
        }
        // The letter K in the flags marks a key frame.
        packets.push_back(Packet{std::stoll(fields["pts"]), std::stoull(fields["size"]),
                                 fields["flags"].find('K') != std::string::npos});
    }
    return packets;
}

// A reference held by a test, released at the end of the scope.
template <class T>
struct Held {
    T* p = nullptr;
    Held() = default;
    // Two holders of one pointer would release the same reference twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { Reset(); }
    // The pointer is cleared after the release, so a second Reset, or the destructor after a
    // Reset, does nothing.
    void Reset() {
        if (p != nullptr) {
            p->Release();
            p = nullptr;
        }
    }
    T* operator->() const { return p; }
    // The callee writes straight over `p` and nothing is released first. Use it on an empty
    // holder, or call Reset before.
    void** Out() { return reinterpret_cast<void**>(&p); }
};

// Holds one host, one container and a scratch folder per test. The two Expect helpers open the
// file themselves, so a test that calls them, or Open, more than once must reset container_ in
// between.
class GenericMXF : public ::testing::Test {
protected:
    void SetUp() override { dir_ = vesk_test::ScratchDir(); }

    // A container for `path`, set up as a plug-in does it.
    void Open(const std::string& path) {
        // A failed ASSERT in this helper leaves the helper, not the test that called it.
        ASSERT_EQ(host_.Factory()->CreateInstance(CompID_GenericMXFContainer, nullptr, IID_IMediaContainer,
                                                  container_.Out()),
                  LORN_OK);
        Held<ILornString> text;
        ASSERT_EQ(lorn::CreateString(&text.p), LORN_OK);
        ASSERT_EQ(text->SetText(kLornUTF8, path.c_str(), -1), LORN_OK);
        ASSERT_EQ(container_->SetFilePath(text.p), LORN_OK);
        EXPECT_EQ(container_->SetFilePath(text.p), LORN_E_FAIL);  // one file per container
    }

    std::string Make(const std::string& name, const std::string& args) {
        // The output path is added last, so `args` has to carry the inputs, the codec options and
        // the output format.
        const std::string path = dir_ + "/" + name;
        const auto run = vesk_test::Run("ffmpeg -v error -y " + args + " " + ShellQuote(path));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return path;
    }

    // The bytes of the file's `kind` ("v" or "a") stream as ffmpeg copies them out.
    std::vector<uint8_t> Copied(const std::string& path, const char* kind) {
        // A stream copy with the "data" format writes the packet payloads back to back with no
        // container around them. The same file name is overwritten on later calls, so the bytes
        // are read in before returning.
        const std::string raw = dir_ + "/copied.raw";
        const auto run = vesk_test::Run("ffmpeg -v error -y -i " + ShellQuote(path) + " -map 0:" + kind +
                                        " -c copy -f data " + ShellQuote(raw));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return vesk_test::ReadFileBytes(raw);
    }

    // The picture samples hold the bytes ffmpeg copies out, cut as ffprobe's packets (exact) or
    // only covering the same bytes.
    void ExpectPictures(const std::string& path, bool exact) {
        Open(path);
        Held<Vesk::ISampleMapping> mapping;
        ASSERT_EQ(container_->GetSampleMapping(&mapping.p), LORN_OK);
        EXPECT_EQ(container_->IsContainerSupported(), 1);
        const std::vector<Packet> packets = Packets(path);
        ASSERT_FALSE(packets.empty());
        ASSERT_EQ(mapping->GetNumberOfTracks(), 1u);
        uint32_t channels = 0;
        ASSERT_EQ(mapping->GetNumberOfChannels(0, &channels), LORN_OK);
        EXPECT_EQ(channels, 1u);
        uint64_t count = 0;
        ASSERT_EQ(mapping->GetNumberOfSamples(0, &count), LORN_OK);
        // Fatal because the loop uses the sample index to read `packets`.
        ASSERT_EQ(count, packets.size());
        const std::vector<uint8_t> file = vesk_test::ReadFileBytes(path);
        std::vector<uint8_t> stream;  // every sample's bytes, in order
        uint64_t total = 0;
        uint64_t packetTotal = 0;
        for (uint64_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            uint64_t position = 0;
            uint64_t size = 0;
            uint64_t properties = 0;
            // 7 is neither of the two expected values, so a call that leaves the flags unwritten
            // is caught.
            uint32_t flags = 7;
            ASSERT_EQ(mapping->GetSamplePosition(0, i, &position), LORN_OK);
            ASSERT_EQ(mapping->GetSampleSize(0, i, &size), LORN_OK);
            ASSERT_EQ(mapping->GetSampleProperties(0, i, &properties, &flags), LORN_OK);
            if (exact) {
                EXPECT_EQ(size, packets[i].size);
            }
            // Keeps the iterators below inside the file's bytes when a mapping gives a wrong
            // place.
            ASSERT_LE(position + size, file.size());
            stream.insert(stream.end(), file.begin() + static_cast<long>(position),
                          file.begin() + static_cast<long>(position + size));
            total += size;
            packetTotal += packets[i].size;
            // Key frames stand alone; the others depend on their neighbours.
            EXPECT_EQ((properties & 0x400) != 0, packets[i].key);
            EXPECT_EQ(flags, packets[i].key ? 0u : 2u);
            // The picture shown at place i is stored at i + its temporal offset.
            uint64_t offset = 0;
            ASSERT_EQ(mapping->GetSampleTemporalOffset(0, i, &offset), LORN_OK);
            // The offset arrives unsigned but can stand for a negative number, hence the signed
            // cast. Take pictures shown as I B B P and stored as I P B B: place 1 has offset 1 and
            // is stored at 2, while place 3 has offset -2 and is stored at 1, where the packet's
            // pts is 3 above the first.
            const long long stored = static_cast<long long>(i) + static_cast<int64_t>(offset);
            ASSERT_GE(stored, 0);
            ASSERT_LT(stored, static_cast<long long>(count));
            EXPECT_EQ(packets[static_cast<size_t>(stored)].pts - packets[0].pts, static_cast<long long>(i));
        }
        EXPECT_EQ(total, packetTotal);
        EXPECT_TRUE(stream == Copied(path, "v"));
        uint64_t none = 0;
        // Sample numbers start at 0, so `count` is the first one past the end. A missing track and
        // a null output give a different result from a sample out of range.
        EXPECT_EQ(mapping->GetSamplePosition(0, count, &none), LORN_E_BOUNDS);
        EXPECT_EQ(mapping->GetSampleSize(1, 0, &none), LORN_E_INVALIDARG);
        EXPECT_EQ(mapping->GetSampleSize(0, 0, nullptr), LORN_E_INVALIDARG);
    }

    // The sound samples, read one by one from the file, are the bytes ffmpeg copies out.
    void ExpectSound(const std::string& path, uint32_t bytesPerSample) {
        Open(path);
        EXPECT_EQ(container_->IsContainerSupported(), 1);
        Held<Vesk::ISampleMapping> mapping;
        ASSERT_EQ(container_->GetSampleMapping(&mapping.p), LORN_OK);
        const std::vector<uint8_t> expected = Copied(path, "a");
        const std::vector<uint8_t> file = vesk_test::ReadFileBytes(path);
        uint32_t channels = 0;
        ASSERT_EQ(mapping->GetNumberOfChannels(0, &channels), LORN_OK);
        EXPECT_EQ(channels, 1u);
        uint64_t count = 0;
        ASSERT_EQ(mapping->GetNumberOfSamples(0, &count), LORN_OK);
        // Ties the sample count to the stream length, so a mapping that drops or adds samples
        // fails before the loop.
        ASSERT_EQ(count * bytesPerSample, expected.size());
        std::vector<uint8_t> samples;
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t position = 0;
            uint64_t size = 0;
            ASSERT_EQ(mapping->GetSamplePosition(0, i, &position), LORN_OK);
            ASSERT_EQ(mapping->GetSampleSize(0, i, &size), LORN_OK);
            ASSERT_EQ(size, bytesPerSample);
            ASSERT_LE(position + size, file.size());
            samples.insert(samples.end(), file.begin() + static_cast<long>(position),
                           file.begin() + static_cast<long>(position + size));
        }
        EXPECT_TRUE(samples == expected);
        uint64_t contiguous = 0;
        ASSERT_EQ(mapping->GetNumberOfContiguousSamples(0, 1, &contiguous), LORN_OK);
        // Counting from sample 1, the run must reach the end of the track, so 2400 samples would
        // give 2399.
        EXPECT_EQ(contiguous, count - 1);
        uint64_t properties = 0;
        // The flags output may be null when the caller wants the properties alone.
        ASSERT_EQ(mapping->GetSampleProperties(0, count - 1, &properties, nullptr), LORN_OK);
        EXPECT_EQ(properties, 0x401u);
        EXPECT_EQ(mapping->GetSampleProperties(0, count, &properties, nullptr), LORN_E_BOUNDS);
    }

    // Members are destroyed in reverse order, so container_ gives up its reference while the host
    // still exists.
    lorn::Host host_;
    Held<Vesk::IMediaContainer> container_;
    std::string dir_;
};

TEST_F(GenericMXF, KitPictureFilesMapEveryFrame) {
    VESK_REQUIRE_TOOL("ffprobe");
    const kitfixtures::KitFile dv = kitfixtures::WriteDV(dir_);
    // WriteDV reports failure by an empty path, with the reason in `error`.
    ASSERT_FALSE(dv.path.empty()) << dv.error;
    ExpectPictures(dv.path, true);
}

// The kit's first AVC-Intra edit unit carries the parameter-set block ahead of the picture;
// ffprobe's parser cuts the pictures a few bytes apart, so only the covered bytes are compared.
TEST_F(GenericMXF, KitAVCIntraFileMapsItsEditUnits) {
    VESK_REQUIRE_TOOL("ffprobe");
    const kitfixtures::KitFile avci = kitfixtures::WriteAVCIntra(dir_);
    ASSERT_FALSE(avci.path.empty()) << avci.error;
    ExpectPictures(avci.path, false);
    // The container opened inside ExpectPictures is still held, so a second mapping can be taken
    // from it without opening the file again.
    Held<Vesk::ISampleMapping> mapping;
    ASSERT_EQ(container_->GetSampleMapping(&mapping.p), LORN_OK);
    uint64_t first = 0;
    uint64_t second = 0;
    ASSERT_EQ(mapping->GetSampleSize(0, 0, &first), LORN_OK);
    ASSERT_EQ(mapping->GetSampleSize(0, 1, &second), LORN_OK);
    // The picture parts are equal in size, so the whole difference is the 512 bytes ahead of the
    // first one.
    EXPECT_EQ(first, second + 512);
    uint64_t contiguous = 0;
    ASSERT_EQ(mapping->GetNumberOfContiguousBytes(0, 0, &contiguous), LORN_OK);
    // The run from sample 0 covers both edit units, which shows that they lie next to each other
    // in the file.
    EXPECT_EQ(contiguous, first + second);
}

TEST_F(GenericMXF, KitSoundFileMapsEverySample) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const kitfixtures::KitFile pcm = kitfixtures::WritePCM(dir_);
    ASSERT_FALSE(pcm.path.empty()) << pcm.error;
    // The kit's sound samples take 3 bytes each.
    ExpectSound(pcm.path, 3);
}

TEST_F(GenericMXF, FfmpegFilesMapLikeFfprobe) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    // The second file's 7 pictures with up to two B pictures in a row exercise the temporal
    // offsets. The first goes through the same checks with frames of one size.
    const struct {
        const char* name;
        const char* args;
    } cases[] = {
        // Clip-wrapped frames of one size.
        {"atom_v.mxf",
         "-f lavfi -i testsrc=size=1280x720:rate=25 -frames:v 3 -c:v dnxhd -b:v 60M -pix_fmt yuv422p -f mxf_opatom"},
        // Frame-wrapped pictures of a long group, stored out of display order.
        {"gop.mxf", "-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 7 -c:v mpeg2video -g 6 -bf 2 -f mxf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectPictures(Make(c.name, c.args), true);
        // Open writes over the holder, so the old container has to be released before the next
        // round.
        container_.Reset();
    }
}

TEST_F(GenericMXF, FfmpegSoundFileMapsEverySample) {
    VESK_REQUIRE_TOOL("ffmpeg");
    // 0.05 seconds at 48000 Hz gives 2400 samples, or 4800 bytes at 2 bytes each.
    ExpectSound(Make("atom_a.mxf", "-f lavfi -i sine=r=48000 -t 0.05 -ac 1 -c:a pcm_s16le -f mxf_opatom"), 2);
}

// Files the container cannot serve are refused with a result, never mapped wrongly.
TEST_F(GenericMXF, UnservedFilesAreRefused) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string good =
        Make("good.mxf", "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 2 -c:v mpeg2video -f mxf_opatom");
    const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(good);
    // Keeps the first two thirds, so the start of the file is intact but its end is gone.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * 2 / 3));
    vesk_test::WriteFileBytes(dir_ + "/cut.mxf", cut);
    vesk_test::WriteFileBytes(dir_ + "/text.mxf", std::vector<uint8_t>(4000, 'x'));
    const std::string both = Make("both.mxf",
                                  "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=r=48000 -frames:v 2 "
                                  "-t 0.08 -c:v mpeg2video -c:a pcm_s16le -f mxf");
    // Damaged body items of a frame-wrapped file with an index.
    const std::string gop = Make("gop.mxf", "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 4 -c:v mpeg2video "
                                            "-g 3 -bf 1 -f mxf");
    const std::vector<uint8_t> original = vesk_test::ReadFileBytes(gop);
    // Returns the offset of the first match at or after `from`, or the file size when there is
    // none. That is why the checks below compare against the size.
    const auto find = [&](std::initializer_list<uint8_t> what, size_t from) {
        const std::vector<uint8_t> pattern(what);
        return static_cast<size_t>(std::search(original.begin() + static_cast<long>(from), original.end(),
                                               pattern.begin(), pattern.end()) -
                                   original.begin());
    };
    const size_t index = find({0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x10}, 0);
    // The search starts 16 bytes on, past the whole key, so bytes inside the key cannot match.
    const size_t entries = find({0x3f, 0x0a}, index + 16);
    const size_t element = find({0x06, 0x0e, 0x2b, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x15}, 0);
    ASSERT_LT(entries + 8, original.size());
    ASSERT_LT(element, original.size());
    Open(gop);
    // Both damaged copies differ from this file by a single byte, so their refusal can be put down
    // to that byte.
    EXPECT_EQ(container_->IsContainerSupported(), 1);  // the file as written is served
    std::vector<uint8_t> absurd = original;
    // Adding 4 skips a two-byte tag and a two-byte length and lands on the count's highest byte.
    // With 0x7f there, even a small count becomes more than 2.1 billion.
    absurd[entries + 4] = 0x7f;  // an entry count far beyond the segment's bytes
    vesk_test::WriteFileBytes(dir_ + "/absurd_index.mxf", absurd);
    std::vector<uint8_t> longLength = original;
    // Adding 16 skips the key and lands on the first length byte. Its high bit selects the long
    // form and the low bits give the number of bytes that follow: 0x8f - 0x80 = 15.
    longLength[element + 16] = 0x8f;  // a length of 15 bytes
    vesk_test::WriteFileBytes(dir_ + "/long_length.mxf", longLength);

    for (const std::string& path : {dir_ + "/missing.mxf", dir_ + "/cut.mxf", dir_ + "/text.mxf", both,
                                    dir_ + "/absurd_index.mxf", dir_ + "/long_length.mxf"}) {
        SCOPED_TRACE(path);
        container_.Reset();
        // Open expects SetFilePath to succeed even for the missing file, so a bad file first shows
        // up in GetSampleMapping.
        Open(path);
        Held<Vesk::ISampleMapping> mapping;
        // Failure results are negative. The exact code is left open because the six files fail for
        // different reasons.
        EXPECT_LT(container_->GetSampleMapping(&mapping.p), 0);
        EXPECT_EQ(mapping.p, nullptr);
        EXPECT_EQ(container_->IsContainerSupported(), 0);
    }
}

// Checks the calls made without a file, and the arguments and interfaces the container turns down.
TEST_F(GenericMXF, ContainerSurface) {
    ASSERT_EQ(host_.Factory()->CreateInstance(CompID_GenericMXFContainer, nullptr, IID_IMediaContainer,
                                              container_.Out()),
              LORN_OK);
    Held<Vesk::ISampleMapping> mapping;
    EXPECT_EQ(container_->GetSampleMapping(&mapping.p), LORN_E_UNEXPECTED);  // no file yet
    EXPECT_EQ(container_->GetSampleMapping(nullptr), LORN_E_INVALIDARG);
    EXPECT_EQ(container_->IsContainerSupported(), 0);
    EXPECT_EQ(container_->SetFilePath(nullptr), LORN_E_POINTER);
    EXPECT_EQ(container_->GetAAFMasterClips(nullptr), LORN_E_NOTIMPL);
    // A null callback is accepted, unlike the null path above.
    EXPECT_EQ(container_->SetAttributeCallback(nullptr), LORN_OK);
    Held<ILornUnknown> other;
    // The mapping is not another face of the container: it has to be fetched with
    // GetSampleMapping.
    EXPECT_EQ(container_->QueryInterface(IID_ISampleMapping, other.Out()), LORN_E_NOINTERFACE);
    void* aggregated = nullptr;
    // A non-null outer object asks for aggregation, which this component refuses just as the
    // host's definitions do.
    EXPECT_EQ(host_.Factory()->CreateInstance(CompID_GenericMXFContainer, host_.Unknown(), IID_ILornUnknown,
                                              &aggregated),
              LORN_E_NOAGGREGATION);
}

}  // namespace
