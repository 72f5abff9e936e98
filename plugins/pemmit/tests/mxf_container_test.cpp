// The Pemmit MXF container over files ffmpeg writes: recognition by operational pattern and
// identification (with the product id patched in place to the accepted one), the paths it takes,
// its fixed answers, and the one-clip set it builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <sstream>

#include "aaf/Cravel.h"
#include "drusk/log_sink.h"
#include "frame/ids_selvik.h"
#include "frame/lornids.h"
#include "frame/vesk_interfaces.h"
#include "pemmit_mxf_container.h"
#include "pemmit_mxf_writer.h"
#include "selvik_host.h"
#include "vesk_test/support.h"

namespace {

using pemmit_test::HostString;
using pemmit_test::SelvikHost;

// A null string reads as empty text, so a getter that left its output unset shows up as a failed
// comparison and not as a crash.
std::string Text(ILornString* string) {
    return string == nullptr ? std::string() : VeskString(kLornUTF8, string).GetUTF8String();
}

class PemmitContainer : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so no test sees the host, the container state or
    // the files of another.
    void SetUp() override {
        // A fatal failure inside Load only returns from Load. The macro passes it on, and gtest
        // then skips the test body instead of running it without a host.
        ASSERT_NO_FATAL_FAILURE(m_Loaded.Load());
        m_Scratch = vesk_test::ScratchDir();
    }
    std::string Make(const std::string& name, const std::string& args) {
        const std::string path = m_Scratch + "/" + name;
        // `args` goes to the shell as written, so it can hold many options, while the output path
        // is quoted. The check is EXPECT because gtest's ASSERT macros need a function that
        // returns void; after a failed ffmpeg run the path still comes back.
        EXPECT_EQ(vesk_test::Run("ffmpeg -v error -y " + args + " " + vesk_test::ShellQuote(path)).exitCode, 0);
        return path;
    }
    LornPtr<Vesk::IMediaContainer3> Container(const std::string& path) {
        LornPtr<Vesk::IMediaContainer3> container =
            m_Loaded.Create<Vesk::IMediaContainer3>(CompID_PemmitMXFContainer, IID_IMediaContainer3);
        EXPECT_TRUE(container);
        // An empty path means that SetFilePath isn't called at all, which is how the tests get a
        // container in its state before any path. Callers assert the returned pointer themselves,
        // since the checks here don't stop the test.
        if (container && !path.empty()) {
            EXPECT_EQ(container->SetFilePath(HostString(path).get()), LORN_OK);
        }
        return container;
    }

    // `source` (an ffmpeg MPEG-2 file) rebuilt in the camera's layout at `path`: tracks at 25000/1000
    // as a camera writes 25 frames a second (ffmpeg writes 25/1), and the header metadata grown so
    // that the essence, starting with its sequence header, begins at 0x10000.
    void WritePemmitLayout(const std::string& source, const std::string& path) {
        std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(source);
        // Local tag 0x4b01, length 8, then the rational 25/1 as two big-endian 32-bit numbers. The
        // replacement is 0x61a8 = 25000 over 0x03e8 = 1000. A source at another rate, such as
        // 24000/1001, has no match and keeps its rate.
        const uint8_t rate25[12] = {0x4b, 0x01, 0x00, 0x08, 0, 0, 0, 25, 0, 0, 0, 1};
        const uint8_t rate25000[8] = {0, 0, 0x61, 0xa8, 0, 0, 0x03, 0xe8};
        // The first condition keeps the 12-byte compare inside the buffer, the second limits the
        // patch to matches that start in the first 64 KiB. The replacement is as long as what it
        // overwrites, so the packet positions ffprobe reports for `source` still hold for `bytes`.
        for (size_t i = 0; i + 12 <= bytes.size() && i < 0x10000; ++i) {
            if (std::memcmp(bytes.data() + i, rate25, sizeof rate25) == 0) {
                // The 4 skips the tag and the length, leaving just the numerator and denominator
                // to overwrite.
                std::memcpy(bytes.data() + i + 4, rate25000, sizeof rate25000);
            }
        }
        // ffprobe prints the fields in its own order, size before pos, whatever order the request
        // names them in. The parsing below relies on that: "1000,8192" is a packet of 1000 bytes
        // at offset 8192.
        const auto probe = vesk_test::Run("ffprobe -v error -show_packets -of csv=p=0 -show_entries "
                                          "packet=pos,size " + vesk_test::ShellQuote(source));
        std::vector<uint8_t> essence;
        std::vector<pemmit_test::Entry> entries;  // one an edit unit, as a card's index has
        std::istringstream lines(probe.output);
        for (std::string line; std::getline(lines, line);) {
            const size_t comma = line.find(',');
            if (comma == std::string::npos) {
                continue;
            }
            const size_t size = std::stoull(line.substr(0, comma));
            const size_t pos = std::stoull(line.substr(comma + 1));
            // The entry is made before the packet is appended, so it holds the offset where the
            // packet starts in the joined essence: packets of 1000 and 800 bytes get offsets 0 and
            // 1000. Swapping these two statements would make each entry point at the end of its
            // packet.
            entries.push_back({0, 0, 0xC0, essence.size()});
            // Copies the packet's payload alone, so the source's wrapping between packets stays
            // behind and the essence becomes one unbroken run.
            essence.insert(essence.end(), bytes.begin() + static_cast<ptrdiff_t>(pos),
                           bytes.begin() + static_cast<ptrdiff_t>(pos + size));
        }
        // The size check comes first because the next line indexes the vector. 00 00 01 B3 is the
        // MPEG-2 sequence header start code, so a fourth byte of B3 shows that the essence opens
        // with the header from which the bit rate is read.
        ASSERT_GE(essence.size(), 12u);
        ASSERT_EQ(essence[3], 0xB3);
        // The header metadata comes from the patched `bytes`, the essence and its index from the
        // lists built above. The last argument is 65536 - 124 - 148 = 65264.
        const std::vector<uint8_t> file = pemmit_test::PemmitFile(bytes, essence, entries, 1000,
                                                                  pemmit_test::kVideoContainer, 0x10000 - 124 - 148);
        // Checks the finished layout and not only the arithmetic: if the sizes put around the
        // metadata change, the start code moves off 0x10000 and this fails before a misplaced file
        // reaches the container.
        ASSERT_EQ(std::vector<uint8_t>(file.begin() + 0x10000, file.begin() + 0x10004),
                  (std::vector<uint8_t>{0x00, 0x00, 0x01, 0xB3}));
        vesk_test::WriteFileBytes(path, file);
    }

    // The essence descriptor of the file mob in the one-clip set the container builds for `path`.
    void FileDescriptor(const std::string& path, LornPtr<IAAFEssenceDescriptor>& out) {
        // The descriptor comes back through `out` because the ASSERT macros need a void function.
        // Each step asserts since the next one dereferences what it returned, and callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE so that they don't go on with an empty `out`.
        LornPtr<Vesk::IMediaContainer3> container = Container(path);
        ASSERT_TRUE(container);
        LornPtr<Vesk::IAAFClips> clips;
        ASSERT_EQ(container->GetAAFMasterClips(&clips), LORN_OK);
        LornPtr<IAAFFile> aaf;
        ASSERT_EQ(clips->GetMetadata(0, &aaf), LORN_OK);
        LornPtr<IAAFHeader> header;
        ASSERT_EQ(aaf->GetHeader(&header), 0);
        aafSearchCrit_t criterion{};
        // The tag says which member of the `tags` union is read, so it has to agree with the
        // member set on the next line.
        criterion.searchTag = kAAFByMobKind;
        criterion.tags.mobKind = kAAFFileMob;
        LornPtr<IEnumAAFMobs> mobs;
        ASSERT_EQ(header->GetMobs(&criterion, &mobs), 0);
        LornPtr<IAAFMob> mob;
        // Takes the first file mob and looks no further, which is enough for a set with one clip.
        ASSERT_EQ(mobs->NextOne(&mob), 0);
        LornPtr<IAAFSourceMob> sourceMob;
        // The essence descriptor is reached through the source mob interface; the general mob
        // interface from the enumerator doesn't offer it.
        ASSERT_EQ(mob->QueryInterface(IID_IAAFSourceMob, sourceMob.OutArg()), 0);
        ASSERT_EQ(sourceMob->GetEssenceDescriptor(&out), 0);
    }

    // Outlives the interface pointers a test body holds, because gtest destroys the fixture only
    // after the body has returned.
    SelvikHost m_Loaded;
    std::string m_Scratch;
};

// Replaces the Identification's product id (local tag 0x3c05) in place.
void PatchProductId(std::vector<uint8_t>& bytes, const uint8_t ul[16]) {
    // Matches the tag together with its length 0x0010, which makes a chance hit less likely than
    // the tag alone would. The 20 in the bound is 4 bytes of tag and length plus the 16-byte
    // value. The first match is patched and the search ends; no length changes, so nothing else in
    // the file needs adjusting.
    for (size_t i = 0; i + 20 <= bytes.size(); ++i) {
        if (bytes[i] == 0x3c && bytes[i + 1] == 0x05 && bytes[i + 2] == 0x00 && bytes[i + 3] == 0x10) {
            std::memcpy(bytes.data() + i + 4, ul, 16);
            return;
        }
    }
    // Fails the test without stopping it, and leaves `bytes` as they were.
    ADD_FAILURE() << "no product id";
}

// The file with its Identification's company and product names replaced (UTF-16BE values);
// the set and the header byte count grow or shrink with them.
std::vector<uint8_t> WithNames(const std::vector<uint8_t>& file, const std::string& company, const std::string& product) {
    // The key of the Identification set. Its items follow as two bytes of tag, two bytes of length
    // and the value, which is the form the loop below walks.
    const uint8_t key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                             0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, 0x30, 0x00};
    const auto at = std::search(file.begin(), file.end(), key, key + 16);
    EXPECT_NE(at, file.end());
    if (at == file.end()) {
        return file;
    }
    const size_t start = static_cast<size_t>(at - file.begin()) + 16;
    // The length is in BER form: a first byte below 0x80 is the length itself, otherwise its low
    // seven bits count the length bytes that follow. So 83 00 01 20 gives berSize 4 and length
    // 0x120 = 288.
    size_t berSize = 1;
    size_t length = file[start];
    if (length >= 0x80) {
        berSize = 1 + (length & 0x7f);
        length = 0;
        for (size_t i = 1; i < berSize; ++i) {
            length = length << 8 | file[start + i];
        }
    }
    std::vector<uint8_t> items;
    // Walks the items of the old set and rebuilds each one, so that changed values get the right
    // lengths. An item 3c 01 00 0e holds 14 bytes of value and moves `i` on by 18.
    for (size_t i = start + berSize; i + 4 <= start + berSize + length;) {
        const uint16_t tag = static_cast<uint16_t>(file[i] << 8 | file[i + 1]);
        const size_t size = static_cast<size_t>(file[i + 2] << 8 | file[i + 3]);
        std::vector<uint8_t> value(file.begin() + static_cast<ptrdiff_t>(i + 4),
                                   file.begin() + static_cast<ptrdiff_t>(i + 4 + size));
        // 0x3c01 is the company name and 0x3c02 the product name. Items with other tags, the
        // product id 0x3c05 among them, are copied as they are, so a file made here is told apart
        // by its names alone.
        if (tag == 0x3c01 || tag == 0x3c02) {
            value.clear();
            for (char c : tag == 0x3c01 ? company : product) {
                // A zero high byte followed by the character is UTF-16BE for ASCII text only, so
                // the names passed in have to be ASCII. No terminator is added: "Dunmoor" becomes
                // 14 bytes.
                value.push_back(0);
                value.push_back(static_cast<uint8_t>(c));
            }
        }
        items.push_back(static_cast<uint8_t>(tag >> 8));
        items.push_back(static_cast<uint8_t>(tag));
        // The length comes from the new value and not from `size`, which still describes the old
        // one and is needed below to step through the input.
        items.push_back(static_cast<uint8_t>(value.size() >> 8));
        items.push_back(static_cast<uint8_t>(value.size()));
        items.insert(items.end(), value.begin(), value.end());
        i += 4 + size;
    }
    std::vector<uint8_t> out(file.begin(), file.begin() + static_cast<ptrdiff_t>(start));
    // The new length takes the four-byte form whatever form the old one had. `delta` is measured
    // on whole files, so it also covers a change in the size of the length field itself.
    out.push_back(0x83);
    out.push_back(static_cast<uint8_t>(items.size() >> 16));
    out.push_back(static_cast<uint8_t>(items.size() >> 8));
    out.push_back(static_cast<uint8_t>(items.size()));
    out.insert(out.end(), items.begin(), items.end());
    out.insert(out.end(), file.begin() + static_cast<ptrdiff_t>(start + berSize + length), file.end());
    // Signed, because shorter names shrink the file: a company value going from 14 bytes to 10
    // gives -4 if nothing else changes.
    const int64_t delta = static_cast<int64_t>(out.size()) - static_cast<int64_t>(file.size());
    uint64_t headerBytes = 0;
    for (int i = 0; i < 8; ++i) {
        // Offset 52 is the header byte count of a partition pack at the very start of the file: 16
        // bytes of key, 4 of length, then 32 bytes of version, KAG size and the three partition
        // offsets. A reader uses the count to find the end of the header metadata, so it has to
        // follow the new set size.
        headerBytes = headerBytes << 8 | out[52 + i];
    }
    headerBytes = static_cast<uint64_t>(static_cast<int64_t>(headerBytes) + delta);
    for (int i = 0; i < 8; ++i) {
        // Big-endian, most significant byte first: i = 0 shifts by 56 and i = 7 by 0.
        out[52 + i] = static_cast<uint8_t>(headerBytes >> (8 * (7 - i)));
    }
    return out;
}

TEST_F(PemmitContainer, RecognisesByPatternAndIdentification) {
    VESK_REQUIRE_TOOL("ffmpeg");
    // The same picture encoding goes through both muxers, so the OP1a and OP-Atom cases differ in
    // their wrapping and not in their essence.
    const std::string video = "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 2 -c:v mpeg2video";
    const std::string op1a = Make("op1a.mxf", video + " -f mxf");
    const std::string atom = Make("atom.mxf", video + " -f mxf_opatom");
    // The accepted product id, as the label the file stores it as.
    const uint8_t accepted[16] = {0xb5, 0x19, 0x08, 0xe6, 0xea, 0x1c, 0x49, 0x13,
                                  0x9c, 0x18, 0xad, 0x6d, 0x1e, 0x58, 0x2d, 0xaf};
    std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(atom);
    // The names in this file stay ffmpeg's, which are refused on their own in the case before, so
    // acceptance here can only come from the id.
    PatchProductId(bytes, accepted);
    // A POSIX path keeps its ':'.
    const std::string pemmit = m_Scratch + "/C:0001.MXF";
    vesk_test::WriteFileBytes(pemmit, bytes);
    const std::string dunmoor = m_Scratch + "/dunmoor.mxf";
    // The reverse of the patched file: the product id stays ffmpeg's and only the names are the
    // accepted ones. The Pemmix2 file then shows that the product name has to match whole and not
    // just by its beginning.
    vesk_test::WriteFileBytes(dunmoor, WithNames(vesk_test::ReadFileBytes(atom), "Dunmoor", "Pemmix"));
    const std::string pemmix2 = m_Scratch + "/pemmix2.mxf";
    vesk_test::WriteFileBytes(pemmix2, WithNames(vesk_test::ReadFileBytes(atom), "Dunmoor", "Pemmix2"));
    const std::string text = m_Scratch + "/text.mxf";
    vesk_test::WriteFileBytes(text, std::vector<uint8_t>(4000, 'x'));
    struct Case {
        const char* name;
        std::string path;
        int32_t supported;
        const char* record;
    };
    // `record` is text that has to occur in some log record of the case. A null means that the log
    // isn't checked, not that it has to be empty.
    const Case cases[] = {
        {"OP1a", op1a, 0, "That isn't OP1a or OP_Atom."},
        {"OP-Atom of another company", atom, 0, "Unsupported Company Name found in MXF file header."},
        {"accepted product id", pemmit, 1, nullptr},
        {"Dunmoor and Pemmix", dunmoor, 1, nullptr},
        {"Pemmix2", pemmix2, 0, "Unsupported Product Name found in MXF file header.Expected: 'Pemmix' , Found:'Pemmix2'"},
        {"not MXF", text, 0, "Can not open AAF file object."},
        {"missing", m_Scratch + "/none.mxf", 0, "Can not open AAF file object."},
        {"no path", "", 0, "The file path is not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts before the container is created, so that records from creation, SetFilePath and
        // the check itself are all caught, and is new for each case, so that a record from an
        // earlier case can't satisfy a later one.
        drusk::LogCapture capture;
        LornPtr<Vesk::IMediaContainer3> container = Container(c.path);
        ASSERT_TRUE(container);
        EXPECT_EQ(container->IsContainerSupported(), c.supported);
        bool found = c.record == nullptr;
        for (const drusk::LogRecord& record : capture.Records()) {
            found = found || record.text.find(c.record) != std::string::npos;
        }
        // gtest evaluates the streamed text only on failure. With a null record `found` is already
        // true, so the null pointer is never streamed.
        EXPECT_TRUE(found) << c.record;
        if (c.record != nullptr && std::string(c.record).find("Company") != std::string::npos) {
            bool names = false;
            for (const drusk::LogRecord& record : capture.Records()) {
                // Both pieces have to stand in the same record: the company name read from the
                // file and the path it was read from.
                names = names || (record.text.find("Found: 'FFmpeg'") != std::string::npos &&
                                  record.text.find(c.path) != std::string::npos);
            }
            EXPECT_TRUE(names);
        }
    }
}

TEST_F(PemmitContainer, FixedAnswersAndPaths) {
    LornPtr<Vesk::IMediaContainer3> container = Container("");
    ASSERT_TRUE(container);
    EXPECT_EQ(container->IsAAFSupported(), 1);
    uint32_t capabilities = 0;
    EXPECT_EQ(container->GetCapabilities(&capabilities), LORN_OK);
    EXPECT_EQ(capabilities, 1u);
    EXPECT_EQ(container->GetFileExtensionCount(), 1u);
    LornPtr<ILornString> extension, shortName, description;
    // There is one extension, so index 1 is the first out of range and index 0 the only valid one.
    EXPECT_EQ(container->GetFileExtension(1, &extension, &shortName, &description), LORN_E_BOUNDS);
    ASSERT_EQ(container->GetFileExtension(0, &extension, &shortName, &description), LORN_OK);
    EXPECT_EQ(Text(extension.get()), "MXF");
    EXPECT_EQ(Text(shortName.get()), "MXF");
    EXPECT_EQ(Text(description.get()), "Material eXchange Format");
    LornPtr<Vesk::IAAFClips> clips;
    // Asked before any path is set, so this has to stay ahead of the SetFilePath calls. The cast
    // is needed because the code has its top bit set and results are signed 32-bit values.
    EXPECT_EQ(container->GetAAFMasterClips(&clips), static_cast<int32_t>(0xA0000068u));
    // The path is taken without the file having to exist.
    EXPECT_EQ(container->SetFilePath(HostString("Card:CLIP:C0001.MXF").get()), LORN_OK);
    // A path can be set once for each container. Absolute paths of absent files are accepted on a
    // fresh container, as the "missing" case above shows, so the refusal comes from the path
    // already held.
    EXPECT_EQ(container->SetFilePath(HostString("/other.mxf").get()), static_cast<int32_t>(0xA0000066u));
    EXPECT_EQ(container->GetMasterClips(nullptr, nullptr), LORN_E_NOTIMPL);

    // Compression by bit rate and rate.
    struct Case {
        uint32_t megabits;
        aafRational_t rate;
        uint8_t last;  // the label's last byte; 0 with an all-zero label
    };
    const Case cases[] = {
        {50, {25000, 1000}, 0x01}, {50, {30000, 1001}, 0x02}, {40, {25000, 1000}, 0x03}, {30, {60000, 1001}, 0x06},
        {50, {24000, 1001}, 0x00}, {102, {24000, 1001}, 0x00}, {104, {25000, 1000}, 0x00},
    };
    for (const Case& c : cases) {
        // The low byte of Data3 is the label's last byte because the conversion puts the label's
        // second half first, as the MakeAAFUIDfromMXFUL check below shows.
        const aafUID_t label = Vesk::Impl::PictureCompression(c.megabits, c.rate);
        EXPECT_EQ(label.Data3 & 0xff, c.last) << c.megabits << " " << c.rate.numerator;
    }
    // The I-frame and DV labels, whole.
    const aafUID_t intra = Vesk::Impl::PictureCompression(100, {24000, 1001});
    EXPECT_EQ(intra.Data1, 0x04010202u);
    EXPECT_EQ(intra.Data2, 0x0104);
    EXPECT_EQ(intra.Data3, 0x0200);
    EXPECT_EQ(Vesk::Impl::PictureCompression(50, {24000, 1001}).Data1, 0u);
    const uint8_t label[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x02,
                               0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x02};
    // The last eight bytes become Data1 to Data3, read big-endian, and the first eight become
    // Data4: 0d 01 03 01 gives 0x0d010301, 02 04 gives 0x0204 and 60 02 gives 0x6002. The struct
    // has no padding, so memcmp compares exactly these 16 bytes.
    const aafUID_t id = Vesk::Impl::MakeAAFUIDfromMXFUL(label);
    const aafUID_t expected{0x0d010301, 0x0204, 0x6002, {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x02}};
    EXPECT_EQ(std::memcmp(&id, &expected, sizeof id), 0);
}

TEST_F(PemmitContainer, BuildsTheOneClipSet) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string source = Make("source.mxf", "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 3 "
                                                   "-c:v mpeg2video -threads 1 -slices 2 -g 1 -f mxf_opatom");
    const std::string path = m_Scratch + "/C0001V01.MXF";
    WritePemmitLayout(source, path);
    LornPtr<Vesk::IMediaContainer3> container = Container(path);
    ASSERT_TRUE(container);
    LornPtr<Vesk::IAAFClips> clips;
    ASSERT_EQ(container->GetAAFMasterClips(&clips), LORN_OK);
    ASSERT_TRUE(clips);
    EXPECT_EQ(clips->Count(), 1u);
    LornPtr<Vesk::ISampleMapping> mapping;
    ASSERT_EQ(container->GetSampleMapping(&mapping), LORN_OK);
    EXPECT_TRUE(mapping);
    LornPtr<IAAFFile> file;
    const int32_t got = clips->GetMetadata(0, &file);
    ASSERT_EQ(got, LORN_OK);
    std::string dump;
    cravel::DumpOptions options;
    // Leaves the time stamps out of the dump, as they differ from run to run.
    options.timestamps = false;
    // The searches below include the closing quote, so the match for "C0001V01" can't be satisfied
    // by "C0001V01.MXF" and each name has to be present by itself.
    ASSERT_EQ(cravel::DumpFile(file.get(), options, &dump), 0);
    // The master mob is named after the file, the file mob locates it, its format is the
    // header partition's essence container.
    EXPECT_NE(dump.find("Name: \"C0001V01\""), std::string::npos) << dump;
    // The unnamed file mob takes the file's caption.
    EXPECT_NE(dump.find("Name: \"C0001V01.MXF\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("URLString: \"file://" + path + "\""), std::string::npos) << dump;
    // Only the start of the label is matched. It is the second half of the stored label, which
    // comes first once converted.
    EXPECT_NE(dump.find("{0d010301-0204-"), std::string::npos) << dump;
}

TEST_F(PemmitContainer, PictureCompressionFromTheSequenceHeader) {
    VESK_REQUIRE_TOOL("ffmpeg");
    // WritePemmitLayout takes the packet positions from ffprobe, so ffmpeg alone isn't enough
    // here.
    VESK_REQUIRE_TOOL("ffprobe");
    struct Case {
        const char* rate;
        aafUID_t expected;
    };
    const Case cases[] = {
        // D-10 50 Mbit/s 625 lines; at 23.98 no label applies.
        {"25", {0x04010202, 0x0102, 0x0101, {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01}}},
        {"24000/1001", aafUID_t{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // Target, minimum and maximum rate are all 50M, so the sequence header states 50 Mbit/s.
        // With the size and bit rate the same in both cases, only the frame rate decides whether a
        // label applies. The expected label picks the file names, which keeps the two cases apart
        // in the scratch directory.
        const std::string source =
            Make(std::string("source") + (c.expected.Data1 == 0 ? "24" : "25") + ".mxf",
                 std::string("-f lavfi -i testsrc=size=720x576:rate=") + c.rate +
                     " -frames:v 2 -c:v mpeg2video -threads 1 -slices 2 -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 8M -f mxf_opatom");
        const std::string path = m_Scratch + "/PEMMIT" + (c.expected.Data1 == 0 ? "24" : "25") + ".MXF";
        ASSERT_NO_FATAL_FAILURE(WritePemmitLayout(source, path));
        LornPtr<IAAFEssenceDescriptor> essenceDescriptor;
        ASSERT_NO_FATAL_FAILURE(FileDescriptor(path, essenceDescriptor));
        LornPtr<IAAFDigitalImageDescriptor> picture;
        ASSERT_EQ(essenceDescriptor->QueryInterface(IID_IAAFDigitalImageDescriptor, picture.OutArg()), 0);
        // Starts as all zeros, which is also the expected value at 24000/1001. In that case it is
        // the ASSERT on GetCompression that shows a value was really there to read.
        aafUID_t compression{};
        ASSERT_EQ(picture->GetCompression(&compression), 0);
        EXPECT_EQ(std::memcmp(&compression, &c.expected, sizeof compression), 0)
            << std::hex << compression.Data1 << "-" << compression.Data2 << "-" << compression.Data3;
    }
}

// Long GOP keeps the file's compression label and gets the MPEG coding values: the bit rate
// from the sequence header, the scanning from the frame layout.
TEST_F(PemmitContainer, LongGopGetsItsMpegCoding) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const aafUID_t longGop{0x04010202, 0x0104, 0x0300, {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x03}};
    struct Case {
        const char* name;
        const char* flags;
        aafContentScanningType_t scanning;
    };
    // Both cases share size, rate and bit rate. The flags turn on interlaced DCT and motion
    // estimation with the top field first, and the scanning is the one expected value that
    // differs.
    const Case cases[] = {
        {"progressive", "", kAAFContentScanning_Progressive},
        {"interlaced", "-flags +ildct+ilme -top 1", kAAFContentScanning_Interlace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A GOP of 12 with two B-frames makes this long GOP, unlike the -g 1 sources in the other
        // tests, where each frame is an I-frame.
        const std::string source = Make(std::string(c.name) + ".mxf",
                                        std::string("-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 6 "
                                                    "-c:v mpeg2video -threads 1 -slices 2 -pix_fmt yuv422p -g 12 -bf 2 ") +
                                            c.flags + " -b:v 50M -minrate 50M -maxrate 50M -bufsize 8M -f mxf_opatom");
        const std::string path = m_Scratch + "/LONG_" + c.name + ".MXF";
        ASSERT_NO_FATAL_FAILURE(WritePemmitLayout(source, path));
        LornPtr<IAAFEssenceDescriptor> essence;
        ASSERT_NO_FATAL_FAILURE(FileDescriptor(path, essence));
        LornPtr<IAAFMPEGVideoDescriptor> mpeg;
        // One descriptor object is asked for two interfaces: the MPEG one for the coding values,
        // the digital image one for the compression label.
        ASSERT_EQ(essence->QueryInterface(IID_IAAFMPEGVideoDescriptor, mpeg.OutArg()), 0);
        LornPtr<IAAFDigitalImageDescriptor> picture;
        ASSERT_EQ(essence->QueryInterface(IID_IAAFDigitalImageDescriptor, picture.OutArg()), 0);
        aafUID_t compression{};
        ASSERT_EQ(picture->GetCompression(&compression), 0);
        EXPECT_EQ(std::memcmp(&compression, &longGop, sizeof compression), 0);
        aafUInt16 maxGOP = 0;
        EXPECT_EQ(mpeg->GetMaxGOP(&maxGOP), 0);
        // The source is encoded with -g 12, so 15 isn't the GOP length of the essence.
        EXPECT_EQ(maxGOP, 15);
        aafUInt32 bitRate = 0;
        EXPECT_EQ(mpeg->GetBitRate(&bitRate), 0);
        EXPECT_EQ(bitRate, 50000000u);
        // This and the scanning below start at a value other than the expected one, so a getter
        // that succeeds without writing would be caught.
        aafBoolean_t closed = kAAFFalse;
        EXPECT_EQ(mpeg->GetClosedGOP(&closed), 0);
        EXPECT_EQ(closed, kAAFTrue);
        aafContentScanningType_t scanning = kAAFContentScanning_NotKnown;
        EXPECT_EQ(mpeg->GetCodedContentScanning(&scanning), 0);
        EXPECT_EQ(scanning, c.scanning);
    }
}

// The older build's container, from Ebbot: the first container interface only, no console.
class EbbotContainer : public PemmitContainer {
protected:
    // Doesn't call the base SetUp, which would load the default build into the same host first.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(m_Loaded.Load(true, true, VESK_EBBOT));
        m_Scratch = vesk_test::ScratchDir();
    }
    // The counterpart of Container() for this build: the same component id, asked for through the
    // first interface. An empty path again leaves the container without one.
    LornPtr<Vesk::IMediaContainer> Plain(const std::string& path) {
        LornPtr<Vesk::IMediaContainer> container =
            m_Loaded.Create<Vesk::IMediaContainer>(CompID_PemmitMXFContainer, IID_IMediaContainer);
        EXPECT_TRUE(container);
        if (container && !path.empty()) {
            EXPECT_EQ(container->SetFilePath(HostString(path).get()), LORN_OK);
        }
        return container;
    }
    std::string Dump(IAAFFile* file) {
        std::string dump;
        cravel::DumpOptions options;
        options.timestamps = false;
        EXPECT_EQ(cravel::DumpFile(file, options, &dump), 0);
        return dump;
    }
};

// Moves on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Three product ids accepted whatever the names, else the names; OP1a and unreadable files are
// refused without a record, a file that names nothing known with the one record.
TEST_F(EbbotContainer, RecognisesThreeProductIdsOrTheNames) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string video = "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 2 -c:v mpeg2video";
    const std::string op1a = Make("op1a.mxf", video + " -f mxf");
    const std::string atom = Make("atom.mxf", video + " -f mxf_opatom");
    // Each id as the label the file stores: its last eight bytes, then its first three members.
    const uint8_t ids[3][16] = {
        {0xb5, 0x19, 0x08, 0xe6, 0xea, 0x1c, 0x49, 0x13, 0x9c, 0x18, 0xad, 0x6d, 0x1e, 0x58, 0x2d, 0xaf},
        {0xdc, 0xa3, 0x80, 0x1c, 0x30, 0x9b, 0x42, 0x88, 0x8c, 0xec, 0x34, 0x73, 0xb3, 0xa6, 0x41, 0xcc},
        {0xad, 0x70, 0x39, 0xe4, 0x11, 0x29, 0x4c, 0x17, 0xad, 0xfd, 0xca, 0x3b, 0x01, 0xba, 0x49, 0xf6},
    };
    struct Case {
        std::string name;
        // Cases with bytes get their path in the loop below, when the file is written, which is
        // why `cases` isn't const.
        std::vector<uint8_t> bytes;  // empty: `path` as it is
        std::string path;
        int32_t supported;
        bool record;  // the "did not recognize" record
    };
    std::vector<Case> cases = {
        {"OP1a", {}, op1a, 0, false},
        {"FFmpeg OP-Atom", {}, atom, 0, true},
        {"Sandrel Pemmix", WithNames(vesk_test::ReadFileBytes(atom), "Sandrel", "Pemmix"), "", 1, false},
        {"Dunmoor Pemmix", WithNames(vesk_test::ReadFileBytes(atom), "Dunmoor", "Pemmix"), "", 1, false},
        {"sandrel Pemmix", WithNames(vesk_test::ReadFileBytes(atom), "sandrel", "Pemmix"), "", 0, true},
        {"Sandrel Pemmix2", WithNames(vesk_test::ReadFileBytes(atom), "Sandrel", "Pemmix2"), "", 0, true},
        {"not MXF", std::vector<uint8_t>(4000, 'x'), "", 0, false},
        {"no path", {}, "", 0, false},
    };
    for (int i = 0; i < 3; ++i) {
        // The names are set to ones the container doesn't know before the id is patched, so each
        // of these cases passes on its id alone.
        std::vector<uint8_t> bytes = WithNames(vesk_test::ReadFileBytes(atom), "Other", "Camera");
        PatchProductId(bytes, ids[i]);
        cases.push_back({"product id " + std::to_string(i), bytes, "", 1, false});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty()) {
            // The position in the vector makes the file name unique, so the third case is written
            // to 2.mxf. This relies on `cases` no longer growing once the loop runs.
            c.path = m_Scratch + "/" + std::to_string(&c - cases.data()) + ".mxf";
            vesk_test::WriteFileBytes(c.path, c.bytes);
        }
        drusk::LogCapture capture;
        LornPtr<Vesk::IMediaContainer> container = Plain(c.path);
        ASSERT_TRUE(container);
        EXPECT_EQ(container->IsContainerSupported(), c.supported);
        bool recorded = false;
        for (const drusk::LogRecord& record : capture.Records()) {
            // rfind with position 0 tests whether the record starts with this text; a record that
            // merely contains it doesn't count.
            recorded = recorded || record.text.rfind("Vesk PEMMAT Plug-in did not recognize the ProductID/CompanyName/"
                                                     "ProductName in the MXF file PemmitMXFContainer(", 0) == 0;
        }
        // Checked in both directions: the record has to be present when expected and absent
        // otherwise.
        EXPECT_EQ(recorded, c.record);
        // These two cases must log nothing at all. For the others only the one record is checked,
        // so an unreadable file may still log something else.
        if (c.name == "OP1a" || c.name == "no path") {
            EXPECT_TRUE(capture.Records().empty());
        }
    }
    LornPtr<Vesk::IMediaContainer> unset = Plain("");
    LornPtr<Vesk::IAAFClips> clips;
    EXPECT_EQ(unset->GetAAFMasterClips(&clips), static_cast<int32_t>(0xA0000068u));
}

// The clip set names the master mob and locates the file, leaves the file mob's name and format
// as read, and each further call adds one more locator; the picture label comes from the sequence
// header's bit rate and the edit rate.
TEST_F(EbbotContainer, BuildsTheClipSetAsTheOlderBuild) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::string source = Make("source25.mxf", "-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 2 -c:v "
                                                    "mpeg2video -threads 1 -slices 2 -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 8M "
                                                    "-f mxf_opatom");
    // Confirms the premise before the container is involved: if ffmpeg didn't produce constant 50
    // Mbit/s at 25 frames, the label expected below would be the wrong one. The single quotes keep
    // the shell from taking '|' as a pipe.
    EXPECT_EQ(vesk_test::Run("mediainfo --Inform='Video;%BitRate%|%BitRate_Mode%|%FrameRate%' " +
                             vesk_test::ShellQuote(source))
                  .output,
              "50000000|CBR|25.000\n");
    const std::string path = m_Scratch + "/C0001V01.MXF";
    ASSERT_NO_FATAL_FAILURE(WritePemmitLayout(source, path));
    LornPtr<Vesk::IMediaContainer> container = Plain(path);
    ASSERT_TRUE(container);
    // Both rounds use the same container, since the growing locator count is what is being tested:
    // one after the first call, two after the second.
    for (size_t call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        LornPtr<Vesk::IAAFClips> clips;
        ASSERT_EQ(container->GetAAFMasterClips(&clips), LORN_OK);
        LornPtr<IAAFFile> file;
        ASSERT_EQ(clips->GetMetadata(0, &file), LORN_OK);
        const std::string dump = Dump(file.get());
        EXPECT_NE(dump.find("Name: \"C0001V01\""), std::string::npos) << dump;
        // In this build the file mob stays unnamed, where the Selvik container gives it the file's
        // caption.
        EXPECT_EQ(dump.find("Name: \"C0001V01.MXF\""), std::string::npos) << dump;
        EXPECT_EQ(Occurrences(dump, "URLString: \"file://" + path + "\""), call) << dump;
        // D-10 50 Mbit/s 625 lines.
        EXPECT_NE(dump.find("{04010202-0102-0101-060e-2b3404010101}"), std::string::npos) << dump;
    }
}

// The lines of `a` that `b` lacks, counted as many times as they stand.
std::vector<std::string> LinesNotIn(const std::string& a, const std::string& b) {
    // A multiset, so that repeats matter: if `a` has a line twice and `b` once, one copy is
    // reported as missing. Order is ignored.
    std::multiset<std::string> others;
    std::istringstream bLines(b);
    for (std::string line; std::getline(bLines, line);) {
        others.insert(line);
    }
    std::vector<std::string> missing;
    std::istringstream aLines(a);
    for (std::string line; std::getline(aLines, line);) {
        const auto at = others.find(line);
        if (at == others.end()) {
            // Lines are compared with their indentation but reported without it, so the expected
            // lists don't depend on how deep the dump nests them.
            missing.push_back(line.substr(line.find_first_not_of(' ')));
        } else {
            // Erasing by iterator uses up one copy; erasing by value would remove all equal lines
            // and hide a difference in their number.
            others.erase(at);
        }
    }
    return missing;
}

// One card file through Selvik and through Ebbot: the clip sets differ only in the file mob's
// name and the container definition that the combined plug-in adds.
TEST_F(EbbotContainer, DiffersFromSelvikOnlyWhereTheBuildsPart) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string source = Make("source.mxf", "-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 2 -c:v "
                                                  "mpeg2video -threads 1 -slices 2 -g 1 -b:v 30M -minrate 30M -maxrate 30M -bufsize 8M "
                                                  "-f mxf_opatom");
    const std::string path = m_Scratch + "/C0001V01.MXF";
    ASSERT_NO_FATAL_FAILURE(WritePemmitLayout(source, path));
    // A second host next to the fixture's, so both builds are loaded at once and read the same
    // file.
    SelvikHost selvik;
    ASSERT_NO_FATAL_FAILURE(selvik.Load());
    std::string dumps[2];
    for (int build = 0; build < 2; ++build) {
        // Both builds are asked for the first interface, the one Ebbot has. Each gets its own
        // container and a single GetAAFMasterClips call, because a repeated call adds a locator in
        // Ebbot and would show up as a difference.
        LornPtr<Vesk::IMediaContainer> container =
            (build == 0 ? selvik : m_Loaded).Create<Vesk::IMediaContainer>(CompID_PemmitMXFContainer,
                                                                           IID_IMediaContainer);
        ASSERT_TRUE(container);
        ASSERT_EQ(container->SetFilePath(HostString(path).get()), LORN_OK);
        LornPtr<Vesk::IAAFClips> clips;
        ASSERT_EQ(container->GetAAFMasterClips(&clips), LORN_OK);
        LornPtr<IAAFFile> file;
        ASSERT_EQ(clips->GetMetadata(0, &file), LORN_OK);
        dumps[build] = Dump(file.get());
    }
    // Compared both ways, since LinesNotIn sees only what its second argument lacks: Ebbot may
    // have nothing of its own, and Selvik has exactly the two lines below, in the order of its
    // dump.
    EXPECT_EQ(LinesNotIn(dumps[1], dumps[0]), std::vector<std::string>{}) << dumps[1];
    EXPECT_EQ(LinesNotIn(dumps[0], dumps[1]),
              (std::vector<std::string>{"Name: \"C0001V01.MXF\"",
                                        "ContainerFormat: {0d010301-0204-6002-060e-2b3404010102}"}))
        << dumps[0];
}

}  // namespace
