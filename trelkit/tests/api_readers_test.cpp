// The API's random and sequential readers on ffmpeg's OP1a files (MPEG-2 4:2:2 long GOP over
// several body partitions, DV, 1080 lines; mono PCM tracks) and D-10 files: index offsets start
// edit units, each edit unit's picture is the packet ffprobe finds there and hashes as ffmpeg's
// framemd5, system items carry rising continuity counts and the file package's UMID, and both
// readers deliver the same. Then the reader's own behaviour: small reads while scanning, scans
// that are not repeated, the initializing views, the kit's private element keys, and bad files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <boost/iostreams/stream.hpp>
#include <boost/make_shared.hpp>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "mxf_file_support.h"
#include "trelkit/api/file_device.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/readers.h"
#include "trelkit/api/system.h"
#include "trelkit/metadata/content_storage.h"
#include "trelkit/metadata/preface.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/sdti_cp.h"
#include "trelkit/mxf/structure_coding.h"
#include "vesk_test/support.h"

namespace {

using namespace klv_test;
// The fam_source wraps a trelkit::file_device, so (*stream)->device() goes through the stream's
// own arrow operator to the device. The tests read and set its hints that way while a reader holds
// the stream.
typedef boost::iostreams::stream<ostrel::fam_source> FileStream;

// Everything a reader delivers, as counts, events and copies.
class ClipRecorder : public MXFStructureHandler,
                     public TrelkitMetadataHandler,
                     public MXFIndexHandler,
                     public DullGCStructureHandler,
                     public MXFGCEssenceHandler,
                     public MXFSDTICPSystemHandler {
public:
    // Not owned: it points into the FileStream, which has to live as long as scans may call
    // startPartition. Left null, scanHints stays empty.
    trelkit::file_device* device = nullptr;  // asked for its hints during a scan
    int partitions = 0, streams = 0, essenceStarts = 0, essenceEnds = 0, editUnits = 0, models = 0;
    std::vector<unsigned> scanHints;
    std::vector<MXFIndexTableSegment> segments;
    std::vector<Bytes> pictures, sounds, data, compounds;
    std::vector<MXFSDTICPSystemMetadata> packs;
    std::vector<TrelkitPackageMetadata> packages;
    boost::shared_ptr<Preface> preface;
    std::vector<Bytes> xml;

    void runIn(uint64_t) override {}
    void startStream() override { ++streams; }
    void endStream(bool) override {}
    void startPartition(const KLVKey&, const MXFPartitionValue&, uint64_t) override {
        ++partitions;
        // The hints are sampled inside the callback because only then is the scan still running;
        // once initialize() has returned, the small-read bit is expected to be clear again.
        if (device != nullptr) scanHints.push_back(device->hints());
    }
    void endPartition(const KLVKey&) override {}
    void randomIndex(const MXFRandomIndex&) override {}

    void startMetadata() override {}
    void endMetadata() override {}
    void model(const std::vector<boost::shared_ptr<MetadataRoot>>& objects) override {
        ++models;
        // An empty vector makes at() throw, and a first object of another type leaves preface
        // null, so tests check it before they follow it.
        preface = boost::dynamic_pointer_cast<Preface>(objects.at(0));
    }
    void xmlMetadata(const unsigned char* bytes, uint64_t size) override { xml.emplace_back(bytes, bytes + size); }

    void startIndex() override {}
    void endIndex() override {}
    void handle(const MXFIndexTableSegment& segment) override { segments.push_back(segment); }

    void startEssence(uint64_t) override { ++essenceStarts; }
    void endEssence() override { ++essenceEnds; }
    void startEditUnit() override { ++editUnits; }

    // Accepts each element whatever its key and length, and leaves the buffer argument as it came.
    bool wantsEssence(const KLVKey&, uint64_t, unsigned char*&) override { return true; }
    void pictureElement(const KLVKey&, const unsigned char* d, uint64_t n) override { pictures.emplace_back(d, d + n); }
    void soundElement(const KLVKey&, const unsigned char* d, uint64_t n) override { sounds.emplace_back(d, d + n); }
    void dataElement(const KLVKey&, const unsigned char* d, uint64_t n) override { data.emplace_back(d, d + n); }
    void compoundElement(const KLVKey&, const unsigned char* d, uint64_t n) override { compounds.emplace_back(d, d + n); }
    void changeBERLengthForm(uint8_t) override {}

    void systemMetadata(const MXFSDTICPSystemMetadata& metadata) override { packs.push_back(metadata); }
    void packageMetadata(const klvutil::local_items_t& items) override { packages.push_back(items); }
    void pictureMetadata(const klvutil::local_items_t&) override {}
    void soundMetadata(const klvutil::local_items_t&) override {}
    void dataMetadata(const klvutil::local_items_t&) override {}
    void controlData(uint32_t, const std::vector<unsigned char>&) override {}

    // The DV picture is a compound element.
    const std::vector<Bytes>& frames() const { return pictures.empty() ? compounds : pictures; }
};

// One recorder stands behind six interfaces, so its counts can be compared across kinds of event.
// The error handler is not among them and is set separately where a test needs it.
template <typename Reader>
void SetAll(Reader& reader, const boost::shared_ptr<ClipRecorder>& recorder) {
    reader.setStructureHandler(recorder);
    reader.setMetadataHandler(recorder);
    reader.setIndexHandler(recorder);
    reader.setGCStructureHandler(recorder);
    reader.setGCEssenceHandler(recorder);
    reader.setSDTICPSystemHandler(recorder);
}

// The local device is gone when the function returns, so the source has to hold the open file for
// the stream. 4096 is the size of the stream's buffer.
boost::shared_ptr<FileStream> OpenFile(const std::string& path) {
    trelkit::file_device device;
    device.open(path, std::ios_base::in, 0);
    return boost::make_shared<FileStream>(ostrel::fam_source(device), 4096);
}

// Tests pick entries by position, [1] for DV and [2] for 1080 lines, so new samples belong at the
// end. The durations fix the frame counts at 25 frames a second: 10.4 s is 260 frames, 0.12 s is 3
// and 0.2 s is 5.
const Sample kReaderSamples[] = {
    {"reader_mpeg2_parts", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=256x144:rate=25 -f lavfi -i sine=sample_rate=48000 "
                    "-map 0:v -map 1:a -map 1:a -t 10.4 -c:v mpeg2video -pix_fmt yuv422p -profile:v 0 -g 10 -bf 2 "
                    "-c:a pcm_s16le -ac 1 -f mxf %F"},
    {"reader_dv", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 "
           "-map 0:v -map 1:a -t 0.12 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 1 -f mxf %F"},
    {"reader_mpeg2_1080", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi -i sine=sample_rate=48000 "
                   "-map 0:v -map 1:a -t 0.2 -c:v mpeg2video -pix_fmt yuv422p -profile:v 0 -g 3 -bf 1 -b:v 50M "
                   "-c:a pcm_s16le -ac 1 -f mxf %F"},
    {"reader_d10", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=sample_rate=48000 "
            "-t 0.12 -c:v mpeg2video " FFMPEG_MPEG2_SLICES "-pix_fmt yuv422p -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200000 "
            "-rc_init_occupancy 1200000 -g 1 -flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -qmax 12 -ps 1 "
            "-c:a pcm_s16le -ar 48000 -ac 2 -f mxf_d10 %F"},
};

// What outside tools say about a file, as the yardstick for the readers. videoPositions and md5s
// run in parallel, one entry per video packet in file order.
struct Probed {
    std::vector<uint64_t> videoPositions;
    std::vector<std::string> md5s;
    std::string linkedMaterial;  // the file package's material number, 32 hexadecimal digits
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Dropping empty lines keeps the number of entries equal to the number of records the tool
        // printed.
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

Probed Probe(const std::string& path) {
    Probed probed;
    const std::string quoted = vesk_test::ShellQuote(path);
    // Each line must be a bare number: stoull throws on text that does not start with one, which
    // ends the test instead of shifting the list.
    for (const std::string& line : Lines(vesk_test::Run("ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 " + quoted).output)) {
        probed.videoPositions.push_back(std::stoull(line));
    }
    // With -c copy the hash is over the packet as stored, not over a decoded picture, so it can be
    // compared with the element's bytes. The header lines start with # and are dropped; the sixth
    // column is the hash.
    probed.md5s = Lines(vesk_test::Run("ffmpeg -v error -nostdin -i " + quoted +
                                       " -map 0:v -c copy -f framemd5 - | grep -v '^#' | awk -F', *' '{print $6}'")
                            .output);
    // Only the first LinkedPackageUID in the output counts. When there is none, linkedMaterial
    // stays empty and the caller's check for 32 digits fails.
    const std::string details = vesk_test::Run("mediainfo --Details=1 " + quoted + " | grep 'LinkedPackageUID - '").output;
    const size_t at = details.find("LinkedPackageUID - ");
    if (at != std::string::npos) {
        // 19 is the length of "LinkedPackageUID - ". The number ends at the next space; dashes go
        // and letters become small, so "0A1B-2C" turns into "0a1b2c", the form Hex() writes.
        for (size_t i = at + 19; i < details.size() && details[i] != ' '; ++i) {
            if (details[i] != '-') probed.linkedMaterial += static_cast<char>(std::tolower(details[i]));
        }
    }
    return probed;
}

// Beside the sample files (a new scratch folder would take them away).
std::vector<std::string> Md5s(const std::vector<Bytes>& elements, const std::string& beside) {
    // For a sample at /tmp/x/a.mxf the elements go to /tmp/x/elements, so `beside` needs a slash
    // in it.
    const std::string folder = beside.substr(0, beside.rfind('/')) + "/elements";
    vesk_test::Run("rm -rf " + vesk_test::ShellQuote(folder) + " && mkdir -p " + vesk_test::ShellQuote(folder));
    std::string names;
    for (size_t i = 0; i < elements.size(); ++i) {
        char name[32];
        // The file name is the element's index in six digits. The names go to md5sum in that
        // order, so hash i belongs to element i.
        std::snprintf(name, sizeof name, "/%06zu", i);
        vesk_test::WriteFileBytes(folder + name, elements[i]);
        names += " " + vesk_test::ShellQuote(folder + name);
    }
    // An MD5 is 32 hexadecimal digits; the cut removes the file name md5sum prints after it.
    return Lines(vesk_test::Run("md5sum" + names + " | cut -c1-32").output);
}

// High half of each byte first, in small letters: 0x3F becomes "3f". Probe() lowers its digits to
// match.
std::string Hex(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The value of the KLV packet whose key is at `at`.
Bytes ValueAt(const Bytes& file, uint64_t at) {
    // Only a check that a packet can be parsed here: 32 bytes hold the key and its length field.
    // The length itself is decoded below, apart from the kit's own code.
    const std::vector<Packet> one = Walk(Bytes(file.begin() + at, file.begin() + std::min<uint64_t>(file.size(), at + 32)));
    EXPECT_FALSE(one.empty());
    uint64_t length = file[at + 16];
    uint64_t value = at + 17;
    // A set high bit means the low seven bits count the length octets that follow. 83 00 01 02
    // gives three octets, a length of 258 and a value that starts at at + 20.
    if (length & 0x80) {
        const unsigned octets = length & 0x7F;
        length = 0;
        for (unsigned i = 0; i < octets; ++i) length = length << 8 | file[value++];
    }
    // A packet that runs past the end of the file gives the bytes there are, so a wrong position
    // shows as a mismatch and not as a read outside the vector.
    return Bytes(file.begin() + value, file.begin() + std::min<uint64_t>(file.size(), value + length));
}

// Checks the random reader against ffprobe, ffmpeg and mediainfo, then the sequential reader
// against the random one. The steps depend on each other: the metadata gives the UMID that the
// system items must repeat, and ffprobe's positions give the edit unit count for the index and the
// essence.
TEST(TrelkitReaders, FfmpegFilesEditUnitByEditUnit) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("mediainfo");
    for (const Sample& sample : kReaderSamples) {
        SCOPED_TRACE(sample.name);
        const std::string path = SampleFile(sample);
        const Bytes file = FileBytes(path);
        const Probed probed = Probe(path);
        ASSERT_GE(probed.videoPositions.size(), 3u);
        ASSERT_EQ(probed.md5s.size(), probed.videoPositions.size());
        ASSERT_EQ(probed.linkedMaterial.size(), 32u);

        // As the plug-ins read a clip: partitions, header metadata, index, then edit units.
        const auto stream = OpenFile(path);
        auto recorder = boost::make_shared<ClipRecorder>();
        // Has to be set before initialize(), or the scan leaves no hints to look at.
        recorder->device = &(*stream)->device();
        const auto reader = createTrelkitRandomReader(stream);
        SetAll(*reader, recorder);
        reader->initialize(true);
        // Also keeps the next loop from passing on an empty list, since each partition reported
        // during the scan adds one entry to scanHints.
        EXPECT_GE(recorder->partitions, 2);
        for (unsigned hints : recorder->scanHints) EXPECT_EQ(hints & 1, 1u);
        EXPECT_EQ((*stream)->device().hints() & 1, 0u);
        reader->readMetadata(-1);
        ASSERT_EQ(recorder->models, 1);
        // Stops the test here when there is no preface or content storage; the next line follows
        // both pointers.
        ASSERT_TRUE(recorder->preface && recorder->preface->getContentStorage());
        const UMID filePackage = recorder->preface->getContentStorage()->getEssenceContainerDataAt(0)->getLinkedPackageUID();
        // The second 16 bytes of the 32-byte UMID are the material number, the only part that
        // Probe() extracts.
        EXPECT_EQ(Hex(filePackage.bytes + 16, 16), probed.linkedMaterial);

        // Each edit unit starts with its system item where the index puts it (a constant edit unit
        // size counts from the first).
        reader->readIndex(0, true);
        std::vector<uint64_t> offsets;
        for (const MXFIndexTableSegment& segment : recorder->segments) {
            for (const auto& entry : segment.IndexEntryArray) offsets.push_back(entry.StreamOffset);
            // A segment with a constant edit unit size carries no entries, so the offsets are
            // worked out. With the first system item at 1000 and 500 bytes a unit, unit 2 starts
            // at 2000.
            if (segment.EditUnitByteCount != 0 && segment.IndexEntryArray.empty()) {
                uint64_t first = 0;
                for (const Packet& packet : Walk(file)) {
                    if (packet.key == mxfkeys::SYSTEM_METADATA_PACK) {
                        first = packet.offset;
                        break;
                    }
                }
                for (size_t n = 0; n < probed.videoPositions.size(); ++n) offsets.push_back(first + n * segment.EditUnitByteCount);
            }
        }
        // A segment delivered twice would make the list too long, so this also checks that the
        // index arrives without repeats.
        EXPECT_EQ(offsets.size(), probed.videoPositions.size());
        // The offsets are used directly as positions in the file, with no partition or stream
        // offset added, and a system item's key must stand at each one.
        for (uint64_t offset : offsets) {
            ASSERT_LT(offset + 16, file.size());
            KLVKey key;
            std::memcpy(key.bytes, &file[offset], 16);
            EXPECT_TRUE(key == mxfkeys::SYSTEM_METADATA_PACK) << offset;
        }

        // One edit unit at a time: the picture ffprobe finds at that edit unit's packet.
        const size_t count = probed.videoPositions.size();
        // First, second, middle and last. With three frames this gives 0, 1, 1 and 2, so unit 1 is
        // read twice, which must make no difference.
        for (size_t n : {size_t(0), size_t(1), count / 2, count - 1}) {
            // Both lists have to be emptied: frames() falls back to the compounds only when there
            // are no pictures, and a frame left from the previous round would break the count of
            // one.
            recorder->pictures.clear();
            recorder->compounds.clear();
            reader->readEssence(0, int64_t(n));
            ASSERT_EQ(recorder->frames().size(), 1u) << n;
            // ffprobe's position is that of the packet's key, which is what ValueAt() expects.
            EXPECT_EQ(recorder->frames()[0], ValueAt(file, probed.videoPositions[n])) << n;
        }

        // The whole essence: one stream over every body partition, ffmpeg's hashes, system items.
        auto whole = boost::make_shared<ClipRecorder>();
        // A new recorder starts the counts from zero. The index handler stays on the first
        // recorder, whose segments are compared with the sequential reader's at the end.
        reader->setStructureHandler(whole);
        reader->setMetadataHandler(whole);
        reader->setGCStructureHandler(whole);
        reader->setGCEssenceHandler(whole);
        reader->setSDTICPSystemHandler(whole);
        reader->readEssence(0);
        EXPECT_EQ(whole->essenceStarts, 1);
        EXPECT_EQ(whole->essenceEnds, 1);
        EXPECT_EQ(whole->editUnits, int(count));
        EXPECT_EQ(whole->partitions, 0);  // no scan, no structure events
        EXPECT_EQ(Md5s(whole->frames(), path), probed.md5s);
        ASSERT_EQ(whole->packs.size(), count);
        ASSERT_EQ(whole->packages.size(), count);
        for (size_t i = 0; i < count; ++i) {
            if (i > 0) {
                // The sum is an int, so the cast is needed for the count to wrap: after 65535
                // comes 0, not 65536.
                EXPECT_EQ(whole->packs[i].continuityCount, uint16_t(whole->packs[i - 1].continuityCount + 1)) << i;
            }
            EXPECT_TRUE(parseTrelkitPackageMetadata(whole->packages[i]).first == filePackage) << i;
        }

        // The sequential reader delivers the same.
        auto sequential = boost::make_shared<ClipRecorder>();
        // A plain ifstream rather than a FileStream: this reader gets by without the kit's file
        // device and its hints.
        const auto reader2 = createTrelkitReader(boost::make_shared<std::ifstream>(path, std::ios::binary));
        SetAll(*reader2, sequential);
        reader2->read();
        EXPECT_EQ(sequential->streams, 1);
        EXPECT_EQ(sequential->models, 1);
        EXPECT_EQ(sequential->essenceStarts, 1);
        EXPECT_EQ(sequential->essenceEnds, 1);
        EXPECT_TRUE(sequential->frames() == whole->frames());
        EXPECT_EQ(sequential->sounds.size(), whole->sounds.size());
        EXPECT_EQ(sequential->packs.size(), count);
        // The sequential reader takes index segments as it meets them, so it may deliver more than
        // the random reader, but not fewer.
        EXPECT_GE(sequential->segments.size(), recorder->segments.size());
        // Fewer partitions would mean the sample no longer spreads its essence, and the check for
        // one essence stream over several of them would prove nothing.
        if (sample.name == std::string("reader_mpeg2_parts")) { EXPECT_GE(recorder->partitions, 4); }
    }
}

// An in-memory input whose buffer counts seeks, which the tests use as the sign that a reader
// touched its stream.
class CountingStream : public std::istream {
public:
    // The base is built before the member `buffer`, so it starts with a null buffer, which sets
    // badbit. The rdbuf() call in the body puts the real buffer in and clears that state.
    explicit CountingStream(const Bytes& bytes) : std::istream(nullptr), buffer(bytes.data(), bytes.size(), true) {
        rdbuf(&buffer);
    }
    CountingBuffer buffer;
};

template <typename T>
boost::shared_ptr<T> Borrowed(T* object) {
    // The deleter does nothing, so the object must outlive every copy of the pointer. It serves
    // the initializing views, which a reader hands out as plain pointers.
    return boost::shared_ptr<T>(object, [](T*) {});
}

const Sample& Sample1080() { return kReaderSamples[2]; }

// The partitions are looked for once; initialize() replays them, initialize(search) looks again,
// and a read on a reader never initialized scans without telling the structure handler.
TEST(TrelkitRandomReader, ScansOnceAndLearnsFromItsInitializingViews) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Bytes file = FileBytes(SampleFile(Sample1080()));
    auto in = boost::make_shared<CountingStream>(file);
    auto recorder = boost::make_shared<ClipRecorder>();
    const auto reader = createTrelkitRandomReader(in);
    SetAll(*reader, recorder);
    reader->initialize(true);
    const int partitions = recorder->partitions;
    // The exact number matters: the recorder is not reset, so the later checks expect its
    // multiples, 6 after the replay and 9 after the second scan.
    ASSERT_EQ(partitions, 3);
    const uint64_t seeks = in->buffer.seeks;
    EXPECT_GT(seeks, 0u);
    reader->initialize();
    EXPECT_EQ(in->buffer.seeks, seeks);  // nothing read
    EXPECT_EQ(recorder->partitions, 2 * partitions);
    EXPECT_EQ(recorder->streams, 2);
    // The argument's presence asks for the new scan, not its value: false searches again too,
    // while the call without one only replays.
    reader->initialize(false);
    EXPECT_GT(in->buffer.seeks, seeks);
    EXPECT_EQ(recorder->partitions, 3 * partitions);

    auto lazyIn = boost::make_shared<CountingStream>(file);
    auto lazy = boost::make_shared<ClipRecorder>();
    const auto lazyReader = createTrelkitRandomReader(lazyIn);
    SetAll(*lazyReader, lazy);
    lazyReader->readIndex(0, false);
    EXPECT_EQ(lazy->partitions, 0);
    EXPECT_EQ(lazy->streams, 0);
    EXPECT_FALSE(lazy->segments.empty());
    const uint64_t lazySeeks = lazyIn->buffer.seeks;
    lazyReader->readIndex(0, false);  // known now
    // An unchanged seek count shows that the second call was answered from what the first one
    // kept.
    EXPECT_EQ(lazyIn->buffer.seeks, lazySeeks);

    // A reader fed through its initializing views by another reader's pass never scans.
    auto fedIn = boost::make_shared<CountingStream>(file);
    auto fed = boost::make_shared<ClipRecorder>();
    const auto fedReader = createTrelkitRandomReader(fedIn);
    SetAll(*fedReader, fed);
    // The feeder reads its own stream over the same bytes and passes its events to the views, so
    // partitions and index reach fedReader without a read on fedIn. fedReader is declared first
    // and so outlives the feeder that borrows from it.
    const auto feeder = createTrelkitRandomReader(boost::make_shared<MemoryStream>(file, true));
    feeder->setStructureHandler(Borrowed(fedReader->getInitializingStructureHandler()));
    feeder->setIndexHandler(Borrowed(fedReader->getInitializingIndexHandler()));
    // Both calls must give the same object, or events sent through separately fetched pointers
    // would end up in different places.
    EXPECT_EQ(static_cast<void*>(fedReader->getInitializingStructureHandler()),
              static_cast<void*>(fedReader->getInitializingStructureHandler()));
    // Both feeder calls must come before fedReader is used: the first supplies the partitions, the
    // second the index that finding edit unit 1 relies on.
    feeder->initialize(true);
    feeder->readIndex(0, false);
    EXPECT_EQ(fedIn->buffer.seeks, 0u);
    fedReader->initialize();
    EXPECT_EQ(fedIn->buffer.seeks, 0u);
    EXPECT_EQ(fed->partitions, partitions);
    fedReader->readEssence(0, 1);
    EXPECT_EQ(fed->pictures.size(), 1u);
}

TEST(TrelkitRandomReader, SmallReadsOnlyWhileScanning) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string path = SampleFile(Sample1080());
    const auto stream = OpenFile(path);
    (*stream)->device().hints(1, 1);
    const auto reader = createTrelkitRandomReader(stream);
    reader->initialize(true);
    // The bit was switched on by hand before the scan, so the reader is seen to clear it at the
    // end and not to restore the earlier state.
    EXPECT_EQ((*stream)->device().hints() & 1, 0u);

    // Also when the scan fails.
    const std::string empty = path + ".empty";
    vesk_test::WriteFileBytes(empty, {});
    const auto emptyStream = OpenFile(empty);
    auto recorder = boost::make_shared<ClipRecorder>();
    const auto emptyReader = createTrelkitRandomReader(emptyStream);
    emptyReader->setStructureHandler(recorder);
    EXPECT_NE(Failure([&] { emptyReader->initialize(true); }), "");
    // The exception must not leave the hint on, or later reads on the same device would go on in
    // small pieces.
    EXPECT_EQ((*emptyStream)->device().hints() & 1, 0u);

    // A device that is not open fails before anything is read.
    const auto closed = boost::make_shared<FileStream>(ostrel::fam_source(trelkit::file_device()), 4096);
    EXPECT_NE(Failure([&] { createTrelkitRandomReader(closed)->initialize(true); }).find("not open"), std::string::npos);

    // Creating a reader on a null stream succeeds; the failure comes with the first call that
    // needs the stream. The texts are compared whole, so a change of the assertion's wording shows
    // here.
    EXPECT_EQ(Failure([] { createTrelkitRandomReader(nullptr)->initialize(true); }), "assertion failure: has stream");
    EXPECT_EQ(Failure([] { createTrelkitRandomReader(nullptr)->readIndex(0, true); }), "assertion failure: has stream");
    EXPECT_EQ(Failure([] { createTrelkitReader(nullptr)->read(); }), "assertion failure: has stream");
}

// Elements under the kit's own keys are pictures and data without a key filter.
TEST(TrelkitReaders, PrivateElementKeysWithoutAFilter) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Bytes original = FileBytes(SampleFile(kReaderSamples[1]));  // DV
    for (const KLVKey& pictureKey : {trelkit::EK_ORVANE_RAW_PICTURE, trelkit::EK_ORVANE_PICTURE_40}) {
        Bytes file = original;
        size_t frames = 0;
        // Walks the untouched original while the copy is patched. The new keys are 16 bytes like
        // the old ones, so no offset or length in the file moves.
        for (const Packet& packet : Walk(original)) {
            if (!trelkit::MASK_ESSENCE_ELEMENT_KEY.matches(packet.key)) continue;
            // 0x18 in byte 12 marks the DV compound elements, which become pictures; the remaining
            // essence elements, here the sound, become data.
            const KLVKey& key = packet.key[12] == 0x18 ? pictureKey : trelkit::EK_ORVANE_DATA_40;
            std::memcpy(&file[packet.offset], key.bytes, 16);
            if (packet.key[12] == 0x18) ++frames;
        }
        ASSERT_EQ(frames, 3u);
        auto random = boost::make_shared<ClipRecorder>();
        const auto reader = createTrelkitRandomReader(boost::make_shared<MemoryStream>(file, true));
        SetAll(*reader, random);
        // No initialize() first: the read has to find the partitions by itself.
        reader->readEssence(0);
        auto sequential = boost::make_shared<ClipRecorder>();
        const auto reader2 = createTrelkitReader(boost::make_shared<MemoryStream>(file, true));
        SetAll(*reader2, sequential);
        reader2->read();
        // The sample has one sound element a frame, hence as many data elements as pictures. Empty
        // sounds and compounds show that the new keys decide the kind, not what the bytes hold.
        for (const ClipRecorder* seen : {random.get(), sequential.get()}) {
            EXPECT_EQ(seen->pictures.size(), frames);
            EXPECT_EQ(seen->data.size(), frames);
            EXPECT_TRUE(seen->sounds.empty());
            EXPECT_TRUE(seen->compounds.empty());
        }
    }
}

// An XML packet put in the header metadata's fill reaches xmlMetadata once through either reader.
TEST(TrelkitReaders, XMLPacketInTheHeaderMetadata) {
    VESK_REQUIRE_TOOL("ffmpeg");
    Bytes file = FileBytes(SampleFile(Sample1080()));
    const std::vector<Packet> packets = Walk(file);
    MXFPartitionValue header;
    mxfutil::internalize(Bytes(file.begin() + packets[0].valueOffset, file.begin() + packets[0].offset + packets[0].size), header);
    // The header metadata is measured from the primer pack's key, for HeaderByteCount bytes; a
    // fill item beyond that end belongs to something else and must not be used.
    size_t primer = 0;
    while (!(packets[primer].key == mxfkeys::PRIMER_PACK)) ++primer;
    const size_t end = packets[primer].offset + header.HeaderByteCount;
    const Packet* fill = nullptr;
    for (const Packet& packet : packets) {
        // There is no break, so the last fill item inside the header metadata is the one used.
        if (packet.offset > packets[primer].offset && packet.offset < end && mxfutil::isFillItemKey(packet.key)) fill = &packet;
    }
    const std::string xml = "<NonRealTimeMeta lastUpdate=\"2026-12-15\"/>";
    ASSERT_TRUE(fill != nullptr);
    // Room for two packet heads of 20 bytes each, a 16-byte key and a 4-byte length field, and the
    // XML between them. Without it the subtraction for `rest` would wrap around.
    ASSERT_GE(fill->size, 20 + xml.size() + 20);
    Bytes patch(trelkit::KEY_NRT_XML_METADATA.bytes, trelkit::KEY_NRT_XML_METADATA.bytes + 16);
    // A length in three octets of which only the last is filled, so the text must stay under 256
    // bytes; it has 42.
    patch.insert(patch.end(), {0x83, 0x00, 0x00, static_cast<unsigned char>(xml.size())});
    patch.insert(patch.end(), xml.begin(), xml.end());
    // What remains for the new fill item's value. A fill of 1000 bytes less the 62 of the XML
    // packet and 20 for the new head leaves 918, written as 00 03 96.
    const size_t rest = fill->size - patch.size() - 20;
    patch.insert(patch.end(), file.begin() + fill->offset, file.begin() + fill->offset + 16);
    patch.insert(patch.end(), {0x83, static_cast<unsigned char>(rest >> 16), static_cast<unsigned char>(rest >> 8),
                               static_cast<unsigned char>(rest)});
    patch.resize(fill->size, 0);
    // The patch is exactly as long as the old fill, so HeaderByteCount and every offset after it
    // still hold.
    std::copy(patch.begin(), patch.end(), file.begin() + fill->offset);

    auto random = boost::make_shared<ClipRecorder>();
    const auto reader = createTrelkitRandomReader(boost::make_shared<MemoryStream>(file, true));
    reader->setMetadataHandler(random);
    reader->readMetadata(-1);
    auto sequential = boost::make_shared<ClipRecorder>();
    const auto reader2 = createTrelkitReader(boost::make_shared<MemoryStream>(file, true));
    reader2->setMetadataHandler(sequential);
    reader2->read();
    for (const ClipRecorder* seen : {random.get(), sequential.get()}) {
        // The random reader was asked for the metadata once. The sequential reader delivers it as
        // often as it meets it, so its XML count is tied to its model count.
        ASSERT_EQ(seen->xml.size(), seen == random.get() ? 1u : size_t(seen->models));
        EXPECT_EQ(std::string(seen->xml[0].begin(), seen->xml[0].end()), xml);
        EXPECT_GE(seen->models, 1);
    }
}

// Files cut short or empty: every call ends in a clear exception (never a crash or a hang), except
// on a file cut in its random index pack, which the random reader reads whole with a report; the
// error handler's documents stay balanced, a second round of calls fares as the first, and the
// sequential reader hands over the header metadata that precedes the cut.
TEST(TrelkitReaders, BadFiles) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Bytes whole = FileBytes(SampleFile(Sample1080()));
    size_t body = 0;
    for (const Packet& packet : Walk(whole)) {
        // Keeps the first partition pack after the header; later ones are passed over because
        // `body` is no longer 0.
        if (packet.offset > 0 && mxfutil::isPartitionPackKey(packet.key) && body == 0) body = packet.offset;
    }
    // Makes sure that the cut at 1000 bytes falls inside the header partition.
    ASSERT_GT(body, 1000u);
    // The essence cut lies halfway between the first body partition and the end: with those at
    // 4000 and 10000, at 7000. The last cut takes 60 bytes off the end, after the footer partition
    // has begun.
    struct Case {
        const char* name;
        size_t size;
        int models;  // the sequential reader's
        // Whether the random reader gets through all four calls in spite of the cut. The
        // sequential reader is expected to fail in each case.
        bool randomReads;
    } cases[] = {
        {"empty", 0, 0, false},
        {"cut in header", 1000, 0, false},
        {"cut in essence", (body + whole.size()) / 2, 1, false},
        {"cut in footer", whole.size() - 60, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file(whole.begin(), whole.begin() + c.size);
        auto recorder = boost::make_shared<ClipRecorder>();
        auto errors = boost::make_shared<ErrorRecorder>();
        const auto reader = createTrelkitRandomReader(boost::make_shared<MemoryStream>(file, true));
        SetAll(*reader, recorder);
        reader->setErrorHandler(errors);
        const std::function<void()> calls[] = {
            [&] { reader->initialize(true); }, [&] { reader->readMetadata(-1); }, [&] { reader->readIndex(0, true); },
            [&] { reader->readEssence(0); }};
        std::string rounds[2];
        for (std::string& outcome : rounds) {
            // Failure() gives an empty text when nothing is thrown, so four successful calls read
            // ";;;;". A failed call does not stop the round; the later ones still run on the same
            // reader.
            for (const auto& call : calls) outcome += Failure(call) + ";";
        }
        // Both rounds use one reader, so a failed scan may not leave half-built state that turns a
        // later error into a false success or another message.
        EXPECT_EQ(rounds[0], rounds[1]);
        if (c.randomReads) {
            EXPECT_EQ(rounds[0], ";;;;");
            EXPECT_FALSE(errors->reports.empty());
        } else {
            EXPECT_NE(rounds[0], ";;;;");
        }
        // A document opened for reports must be closed even when the call ends in an exception.
        EXPECT_EQ(errors->starts, errors->ends);

        auto sequential = boost::make_shared<ClipRecorder>();
        auto sequentialErrors = boost::make_shared<ErrorRecorder>();
        const auto reader2 = createTrelkitReader(boost::make_shared<MemoryStream>(file, true));
        SetAll(*reader2, sequential);
        reader2->setErrorHandler(sequentialErrors);
        EXPECT_NE(Failure([&] { reader2->read(); }), "");
        EXPECT_EQ(sequential->models, c.models);
        EXPECT_FALSE(sequentialErrors->reports.empty());
    }
}

}  // namespace
