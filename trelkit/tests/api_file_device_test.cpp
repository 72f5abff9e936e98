// The file device: open modes against missing and existing files, bytes through buffered streams
// equal the file, the hint word and small reads, lazy seeking (the descriptor's offset watched
// through /proc), sizes from the end, truncation, UTF-8 paths, partial opens, closed devices.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <boost/iostreams/stream.hpp>

#include "ffmpeg_samples.h"
#include "macos/fcntl.h"
#include "trelkit/api/file_device.h"
#include "trelkit/api/utf8.h"
#include "vesk_test/support.h"

namespace {

using trelkit::file_device;
// Drives file_device directly and through boost streams, and checks it against facts gathered
// without it: bytes read back from disk, sizes from stat and descriptor offsets from /proc. The
// fixture gives each test a fresh folder with a 100000-byte file of known content. FailureOf turns
// the device's exceptions into text, so refusals can be listed in tables beside successes. Copies
// of a device share one open file with one position, which both the stream tests and the copy
// tests depend on.
const std::ios_base::openmode kIn = std::ios_base::in | std::ios_base::binary;
const std::ios_base::openmode kOut = std::ios_base::out | std::ios_base::binary;
const std::ios_base::openmode kInOut = std::ios_base::in | std::ios_base::out;

// The standard fixes the output of mt19937 for a given seed, so the same seed yields the same
// bytes on each run.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// The device's failure text ("bad open" ...).
std::string FailureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::ios_base::failure& e) {
        return e.what();
    }
    return "no failure";
}

off_t SizeOnDisk(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// The offset of this process's descriptor on `path`, read without moving it; -1 when none is open.
off_t DescriptorOffset(const std::string& path) {
    DIR* folder = ::opendir("/proc/self/fd");
    off_t offset = -1;
    char target[4096];
    while (dirent* entry = ::readdir(folder)) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminating null, so one byte of the buffer is held back for the one
        // written below.
        const ssize_t size = ::readlink(link.c_str(), target, sizeof(target) - 1);
        // The entries "." and ".." are not links; readlink fails on them and they are skipped.
        if (size <= 0) continue;
        target[size] = 0;
        // Seeking by 0 from the current position reports the offset and leaves it alone. If
        // several descriptors had the path open, the last one listed would count.
        if (path == target) offset = ::lseek(std::stoi(entry->d_name), 0, SEEK_CUR);
    }
    ::closedir(folder);
    return offset;
}

class FileDevice : public ::testing::Test {
protected:
    void SetUp() override {
        m_Folder = vesk_test::ScratchDir();
        char resolved[4096];
        // The links under /proc hold resolved paths, so DescriptorOffset would find no match if
        // the folder's name still contained a symbolic link.
        ASSERT_NE(::realpath(m_Folder.c_str(), resolved), nullptr);
        m_Folder = resolved;
        m_Existing = m_Folder + "/existing.bin";
        // 100000 bytes is more than the larger stream buffer of 65536, so a full read has to
        // refill either buffer.
        m_Bytes = Pattern(100000, 7);
        vesk_test::WriteFileBytes(m_Existing, m_Bytes);
    }

    std::string m_Folder;
    std::string m_Existing;
    std::vector<uint8_t> m_Bytes;
};

TEST_F(FileDevice, OpenModesOnMissingAndExistingFiles) {
    struct Case {
        std::ios_base::openmode mode;
        bool existing;
        const char* failure;    // or "no failure"
        off_t sizeAfter;        // -1: no file
    };
    // A mode with neither in nor out is refused before the file is touched: the missing file is
    // not created and the existing one keeps its size. Plain out creates or empties the file, and
    // adding app does not prevent the emptying. Together, in and out need an existing file and
    // keep its content.
    const Case cases[] = {
        {std::ios_base::binary, false, "bad openmode", -1},
        {std::ios_base::binary | std::ios_base::app, true, "bad openmode", 100000},
        {kIn, false, "bad open", -1},
        {kInOut, false, "bad open", -1},
        {kOut, false, "no failure", 0},
        {kIn, true, "no failure", 100000},
        {kInOut, true, "no failure", 100000},
        {kOut, true, "no failure", 0},
        {kOut | std::ios_base::app, true, "no failure", 0},
    };
    for (const Case& c : cases) {
        const std::string path = m_Folder + (c.existing ? "/existing.bin" : "/missing.bin");
        // Written again for each case because the out modes leave the file empty.
        if (c.existing) vesk_test::WriteFileBytes(path, m_Bytes);
        file_device device;
        EXPECT_EQ(FailureOf([&] { device.open(path, c.mode, 0); }), c.failure) << c.mode << " " << c.existing;
        EXPECT_EQ(device.is_open(), std::string(c.failure) == "no failure");
        EXPECT_EQ(SizeOnDisk(path), c.sizeAfter) << c.mode << " " << c.existing;
        // Also runs after a refused open, so close has to accept a device that holds no file.
        device.close();
        ::unlink((m_Folder + "/missing.bin").c_str());
    }
}

TEST_F(FileDevice, BytesThroughBufferedStreamsEqualTheFile) {
    for (std::streamsize bufferSize : {std::streamsize(4096), std::streamsize(65536)}) {
        file_device device;
        device.open(m_Existing, kIn, 16);
        boost::iostreams::stream<ostrel::fam_source> in(ostrel::fam_source(device), bufferSize);
        std::vector<uint8_t> read(m_Bytes.size() + 10);
        // Asks for 10 bytes more than the file has, which sets the stream's end and fail bits;
        // they must be cleared before the seek below can work.
        in.read(reinterpret_cast<char*>(read.data()), std::streamsize(read.size()));
        EXPECT_EQ(in.gcount(), std::streamsize(m_Bytes.size()));
        read.resize(size_t(in.gcount()));
        EXPECT_EQ(read, m_Bytes);
        // Seeking through the stream lands where the file says.
        in.clear();
        in.seekg(77777);
        EXPECT_EQ(in.get(), m_Bytes[77777]);
        in.seekg(-3, std::ios_base::end);
        EXPECT_EQ(in.get(), m_Bytes[m_Bytes.size() - 3]);
    }
    // Writing through the output stream, with a seek back to patch a byte.
    const std::string written = m_Folder + "/written.bin";
    {
        file_device device;
        device.open(written, kOut, 16);
        // Leaving this block destroys the stream and flushes its buffer, which must happen before
        // the file is read back for comparison.
        boost::iostreams::stream<ostrel::fam_sink> out(ostrel::fam_sink(device), 4096);
        out.write(reinterpret_cast<const char*>(m_Bytes.data()), std::streamsize(m_Bytes.size()));
        out.seekp(5000);
        // Flipping every bit ensures that the new byte differs from the old one, so a lost patch
        // cannot pass.
        out.put(char(m_Bytes[5000] ^ 0xFF));
        out.seekp(0, std::ios_base::end);
        EXPECT_EQ(std::streamoff(out.tellp()), std::streamoff(m_Bytes.size()));
    }
    auto expected = m_Bytes;
    expected[5000] ^= 0xFF;
    EXPECT_EQ(vesk_test::ReadFileBytes(written), expected);
}

// ffmpeg's 1080-line MXF file read whole through the streams the readers build, with small reads
// switched on halfway as a random reader's scan does.
TEST_F(FileDevice, AnFfmpegFileThroughTheInputStream) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string& path = klv_test::SampleFile(klv_test::kSamples[0]);
    const std::vector<uint8_t> expected = vesk_test::ReadFileBytes(path);
    // Each half is then at least 10000 bytes, so both halves need several refills of the 4096-byte
    // buffer.
    ASSERT_GT(expected.size(), 20000u);
    for (std::streamsize bufferSize : {std::streamsize(4096), std::streamsize(65536)}) {
        file_device device;
        device.open(path, kIn, 16);
        boost::iostreams::stream<ostrel::fam_source> in(ostrel::fam_source(device), bufferSize);
        std::vector<uint8_t> read(expected.size());
        const std::streamsize half = std::streamsize(expected.size() / 2);
        in.read(reinterpret_cast<char*>(read.data()), half);
        // Reaches the device inside the stream and sets bit 0 alone, as the second argument is a
        // mask. From here one device read gives at most 512 bytes, so the stream has to join many
        // short reads to fill the second half.
        in->device().hints(1, 1);
        in.read(reinterpret_cast<char*>(read.data()) + half, std::streamsize(read.size()) - half);
        EXPECT_EQ(in.gcount(), std::streamsize(read.size()) - half);
        EXPECT_EQ(in.get(), EOF);
        // A plain truth check avoids printing both files in full when they differ.
        EXPECT_TRUE(read == expected) << bufferSize;
    }
}

TEST_F(FileDevice, ReadsSeeksAndTheHintWord) {
    file_device device;
    device.open(m_Existing, kIn, 0x10);
    std::vector<char> buffer(200000);
    EXPECT_EQ(device.hints(), 0x10u);
    // Hint bit 0 caps a read at 512 bytes; without it one read takes what the system gives.
    EXPECT_EQ(device.hints(0x0E | 0x01 | 0x300), 0x10u);
    // The argument was 0x30F. Bit 0 and bits 8 and 9 are taken from it, its bits 1 to 3 are
    // ignored, and the earlier 0x10 stays: 0x301 | 0x10 = 0x311.
    EXPECT_EQ(device.hints(), 0x311u);  // bits 1 to 7 keep what they had
    EXPECT_EQ(device.read(buffer.data(), 100000), 512);
    // With a mask, just the masked bits change. The return value is the word as it was before the
    // call.
    EXPECT_EQ(device.hints(0, 1), 0x311u);
    EXPECT_EQ(device.hints(), 0x310u);
    EXPECT_EQ(device.hints(1), 0x310u);  // bit 0 set, bits 8 to 31 cleared
    EXPECT_EQ(device.hints(), 0x11u);
    device.hints(0, 1);
    EXPECT_EQ(device.read(buffer.data(), 100000), 100000 - 512);
    EXPECT_EQ(std::memcmp(buffer.data(), m_Bytes.data() + 512, 100000 - 512), 0);
    // At the end: -1; a read of nothing answers 0 there too.
    EXPECT_EQ(device.read(buffer.data(), 10), -1);
    EXPECT_EQ(device.read(buffer.data(), 0), 0);
    // The descriptor moves only when a read needs it.
    EXPECT_EQ(std::streamoff(device.seek(10, std::ios_base::beg)), 10);
    // The seek to 10 has only been noted; the descriptor still stands where the last read left it.
    EXPECT_EQ(DescriptorOffset(m_Existing), 100000);
    EXPECT_EQ(device.read(buffer.data(), 5), 5);
    EXPECT_EQ(DescriptorOffset(m_Existing), 15);
    EXPECT_EQ(std::memcmp(buffer.data(), m_Bytes.data() + 10, 5), 0);
    // Relative seeks count from the noted position, 15 after the read, and not from the start of
    // that read.
    EXPECT_EQ(std::streamoff(device.seek(-5, std::ios_base::cur)), 10);
    EXPECT_EQ(std::streamoff(device.seek(-1, std::ios_base::end)), 99999);
    // One byte is left from 99999, so the count comes back short and not as a failure.
    EXPECT_EQ(device.read(buffer.data(), 100), 1);
    EXPECT_EQ(uint8_t(buffer[0]), m_Bytes.back());
    // A negative position is kept and fails every read until the next valid seek.
    EXPECT_EQ(FailureOf([&] { device.seek(-1, std::ios_base::beg); }), "bad seek");
    EXPECT_EQ(FailureOf([&] { device.read(buffer.data(), 1); }), "bad seek");
    device.seek(0, std::ios_base::beg);
    EXPECT_EQ(device.read(buffer.data(), 1), 1);
    EXPECT_EQ(device.optimal_buffer_size(), 65536);
    EXPECT_EQ(device.alignment(), 0);
}

TEST_F(FileDevice, SizeFromTheEndAndTruncation) {
    const std::string path = m_Folder + "/out.bin";
    file_device device;
    device.open(path, kOut, 0);
    EXPECT_EQ(device.write(reinterpret_cast<const char*>(m_Bytes.data()), 100), 100);
    // Another writer grows the file; output alone counts from the greatest position written.
    {
        std::ofstream other(path, std::ios_base::app | std::ios_base::binary);
        other << std::string(50, 'x');
    }
    EXPECT_EQ(SizeOnDisk(path), 150);
    // The file now has 150 bytes, but the device answers from its own record of 100 and does not
    // ask the system.
    EXPECT_EQ(std::streamoff(device.seek(0, std::ios_base::end)), 100);
    // Truncation cuts the file at the position and the end follows it.
    device.seek(40, std::ios_base::beg);
    EXPECT_EQ(device.truncate(), 0);
    EXPECT_EQ(SizeOnDisk(path), 40);
    EXPECT_EQ(std::streamoff(device.seek(0, std::ios_base::end)), 40);
    // Writing past the end: the gap reads as zeros, the end is the new high-water mark.
    device.seek(60, std::ios_base::beg);
    EXPECT_EQ(device.write("abc", 3), 3);
    EXPECT_EQ(std::streamoff(device.seek(0, std::ios_base::end)), 63);
    EXPECT_EQ(device.write("", 0), 0);
    device.close();
    const auto bytes = vesk_test::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 63u);
    // Bytes 40 to 59 were cut off by the truncation and then skipped by the seek to 60, and the
    // system fills such a gap with zeros.
    EXPECT_EQ(bytes[45], 0);
    EXPECT_EQ(bytes[62], 'c');
    // Read-write opening: the end is the size on disk.
    device.open(path, kInOut, 0);
    // The same object is used again after close, and the 100 it once recorded must not survive
    // into the new file.
    EXPECT_EQ(std::streamoff(device.seek(0, std::ios_base::end)), 63);
    EXPECT_EQ(std::streamoff(device.seek(-63, std::ios_base::end)), 0);
}

TEST_F(FileDevice, ADirectoryOpensButCannotBeRead) {
    file_device device;
    device.open(m_Folder, kIn, 0);
    char byte;
    // The system lets a directory be opened for reading and refuses the read itself, so the
    // failure appears here and not at open.
    EXPECT_EQ(FailureOf([&] { device.read(&byte, 1); }), "bad read");
    file_device writer;
    // Opening a directory for writing is refused by the system at once.
    EXPECT_EQ(FailureOf([&] { writer.open(m_Folder, kOut, 0); }), "bad open");
}

TEST_F(FileDevice, ClosedAndEmptyDevices) {
    file_device never;
    EXPECT_FALSE(never.is_open());
    never.close();
    char byte = 0;
    // Each call takes the device as a parameter so that one list serves the never-opened device,
    // the closed one and its copy. A read of 0 bytes is included because it succeeds at the end of
    // an open file but must still fail here.
    const std::vector<std::pair<const char*, std::function<void(file_device&)>>> calls = {
        {"read", [&](file_device& d) { d.read(&byte, 1); }},
        {"read 0", [&](file_device& d) { d.read(&byte, 0); }},
        {"write", [&](file_device& d) { d.write(&byte, 1); }},
        {"seek", [](file_device& d) { d.seek(0, std::ios_base::beg); }},
        {"hints", [](file_device& d) { d.hints(); }},
        {"hints(1)", [](file_device& d) { d.hints(1); }},
        {"hints(1, 1)", [](file_device& d) { d.hints(1, 1); }},
        {"optimal_buffer_size", [](file_device& d) { d.optimal_buffer_size(); }},
        {"alignment", [](file_device& d) { d.alignment(); }},
        {"truncate", [](file_device& d) { d.truncate(); }},
    };
    file_device closed;
    closed.open(m_Existing, kIn, 0);
    file_device copy = closed;  // shares the file: closing one closes both
    closed.close();
    EXPECT_FALSE(closed.is_open());
    EXPECT_FALSE(copy.is_open());
    for (const auto& call : calls) {
        EXPECT_EQ(FailureOf([&] { call.second(never); }), "not open") << call.first;
        EXPECT_EQ(FailureOf([&] { call.second(closed); }), "not open") << call.first;
        EXPECT_EQ(FailureOf([&] { call.second(copy); }), "not open") << call.first;
    }
}

TEST_F(FileDevice, CopiesShareOneFileAndAFailedOpenKeepsTheEarlierFile) {
    file_device device;
    device.open(m_Existing, kIn, 0);
    file_device copy = device;
    char buffer[4];
    EXPECT_EQ(copy.read(buffer, 4), 4);
    EXPECT_EQ(std::streamoff(device.seek(0, std::ios_base::cur)), 4);  // one position
    // A failed open must leave both the earlier file and its position alone, so the next read
    // continues at byte 4.
    EXPECT_EQ(FailureOf([&] { device.open(m_Folder + "/missing.bin", kIn, 0); }), "bad open");
    EXPECT_EQ(FailureOf([&] { device.open(m_Existing, std::ios_base::binary, 0); }), "bad openmode");
    ASSERT_TRUE(device.is_open());
    EXPECT_EQ(device.read(buffer, 4), 4);
    EXPECT_EQ(std::memcmp(buffer, m_Bytes.data() + 4, 4), 0);
    // Opening another file replaces it for this device only; the copy keeps the old file.
    const std::string other = m_Folder + "/other.bin";
    vesk_test::WriteFileBytes(other, {'o', 't'});
    device.open(other, kIn, 0);
    EXPECT_EQ(device.read(buffer, 4), 2);
    // The copy had reached 8 through the shared position, and the replacement in the other device
    // does not move it.
    EXPECT_EQ(copy.read(buffer, 4), 4);
    EXPECT_EQ(std::memcmp(buffer, m_Bytes.data() + 8, 4), 0);
}

TEST_F(FileDevice, WidePathsAreUTF8) {
    // Two-, three- and four-byte characters.
    const std::wstring name = L"caf\u00e9-\u6587-\U0001F3AC.bin";
    // The characters take c3 a9, e6 96 87 and f0 9f 8e ac. The dash or dot after each one also
    // ends the last hex escape.
    const std::string utf8Name = "caf\xc3\xa9-\xe6\x96\x87-\xf0\x9f\x8e\xac.bin";
    EXPECT_EQ(util::utf8::from_wide(name), utf8Name);
    vesk_test::WriteFileBytes(m_Folder + "/" + utf8Name, {1, 2, 3});
    // Widens byte by byte, which is right only while the folder's path is plain ASCII.
    std::wstring folder(m_Folder.begin(), m_Folder.end());
    file_device device;
    device.open(folder + L"/" + name, kIn, 0);
    char buffer[8];
    EXPECT_EQ(device.read(buffer, 8), 3);

    // The first and last surrogate, and the first value above the Unicode limit of 0x10FFFF.
    for (wchar_t bad : {wchar_t(0xD800), wchar_t(0xDFFF), wchar_t(0x110000)}) {
        std::wstring path = folder + L"/x";
        path += bad;
        // Caught by hand because the test also needs the code point, which FailureOf would not
        // pass on.
        try {
            device.open(path, kIn, 0);
            ADD_FAILURE() << "no failure for " << uint32_t(bad);
        } catch (const util::utf8::invalid_code_point& e) {
            EXPECT_STREQ(e.what(), "Invalid code point");
            EXPECT_EQ(e.code_point(), uint32_t(bad));
        }
        EXPECT_TRUE(device.is_open());  // still on the earlier file
    }
    EXPECT_EQ(util::utf8::from_wide(std::wstring(1, wchar_t(0x10FFFF))), "\xf4\x8f\xbf\xbf");
    // The mode is checked before the path is converted.
    EXPECT_EQ(FailureOf([&] { device.open(std::wstring(1, wchar_t(0xD800)), std::ios_base::binary, 0); }),
              "bad openmode");
}

TEST_F(FileDevice, PartialOpens) {
    file_device device;
    device.open(m_Existing, kIn, 0);
    const std::string other = m_Folder + "/other.bin";
    vesk_test::WriteFileBytes(other, {'o'});
    // Partial requests are not accepted at this point, so the open fails although the file exists
    // and could be read.
    EXPECT_EQ(FailureOf([&] { device.open(10, 20, other, kIn, 0x10); }), "bad partial offset/duration");
    EXPECT_EQ(device.hints(), 0u);  // still the earlier file
    char byte;
    EXPECT_EQ(device.read(&byte, 1), 1);
    EXPECT_EQ(uint8_t(byte), m_Bytes[0]);
    EXPECT_EQ(DescriptorOffset(other), -1);  // the refused file was closed again

    macos::AcceptPartialFileRequestsForTesting(true);
    // The offset needs 64 bits and its two halves differ, so a cut to 32 bits or a swap of halves
    // would show.
    device.open(0x1122334455667788ULL, 99, std::wstring(other.begin(), other.end()), kIn, 0x10);
    // An accepted partial open adds 0x40 to the 0x10 that was passed in.
    EXPECT_EQ(device.hints(), 0x50u);
    EXPECT_EQ(device.read(&byte, 1), 1);
    // Reading still begins at the first byte of the file; the large offset is passed on with the
    // request and does not move the position.
    EXPECT_EQ(byte, 'o');
    const auto requests = macos::PartialFileRequestsForTesting();
    // Switched off before the assertions, since a failing ASSERT returns at once and would leave
    // it on for later tests in the process.
    macos::AcceptPartialFileRequestsForTesting(false);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, other);
    EXPECT_EQ(requests[0].offset, 0x1122334455667788ULL);
    EXPECT_EQ(requests[0].duration, 99u);
}

TEST_F(FileDevice, CacheAndReadAheadHintsStillReadTheFile) {
    // Covers bits 1, 2 and 3 alone and two combinations. Bit 0 is left out because its 512-byte
    // cap would break the single full read below.
    for (unsigned hints : {0x02u, 0x04u, 0x08u, 0x0Cu, 0x0Eu}) {
        file_device device;
        device.open(m_Existing, kIn, hints);
        std::vector<char> buffer(m_Bytes.size());
        EXPECT_EQ(device.read(buffer.data(), std::streamsize(buffer.size())), std::streamsize(m_Bytes.size()));
        EXPECT_EQ(std::memcmp(buffer.data(), m_Bytes.data(), buffer.size()), 0);
        // Open stores these bits as given, whereas a later hints call cannot change them.
        EXPECT_EQ(device.hints(), hints);
    }
}

}  // namespace
