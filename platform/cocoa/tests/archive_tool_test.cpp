// The archiving tool against outside cpio and bsdtar: what it writes they read, what they write it
// reads, and hostile archives change nothing outside the destination.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "cocoa/file_manager.h"
#include "vesk_test/support.h"

namespace cocoa {
namespace {

vesk_test::CommandResult Shell(const std::string& line) { return vesk_test::Run(line); }
using vesk_test::ShellQuote;

std::string Tool() {
    return ShellQuote(ArchivingToolPath());
}

void WriteText(const std::string& path, const std::string& text) {
    vesk_test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A small tree with a nested folder, an empty file, a larger random file, a link and unusual modes.
void MakeTree(const std::string& root, size_t bigSize) {
    ASSERT_EQ(Shell("mkdir -p " + ShellQuote(root + "/sub/deeper") + " " + ShellQuote(root + "/empty dir")).exitCode, 0);
    WriteText(root + "/a.txt", "alpha\n");
    WriteText(root + "/sub/empty", "");
    WriteText(root + "/sub/deeper/name with spaces", "gamma");
    std::mt19937 random(7);
    std::vector<uint8_t> big(bigSize);
    for (uint8_t& byte : big) byte = static_cast<uint8_t>(random());
    vesk_test::WriteFileBytes(root + "/sub/big.bin", big);
    ASSERT_EQ(::symlink("../a.txt", (root + "/sub/link").c_str()), 0);
    ::chmod((root + "/a.txt").c_str(), 0640);
    ::chmod((root + "/sub/deeper").c_str(), 0750);
}

unsigned ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(ArchiveToolTest, PackedTreeReadsWithOutsideToolsAndTheirArchivesUnpackAlike) {
    VESK_REQUIRE_TOOL("cpio");
    VESK_REQUIRE_TOOL("bsdtar");
    const std::string dir = vesk_test::ScratchDir();
    const std::string tree = dir + "/Payload";
    MakeTree(tree, 3 * 1024 * 1024 + 5);
    const std::string archive = dir + "/payload.cpgz";
    ASSERT_EQ(Shell(Tool() + " -c -z -rsrc --keepParent " + ShellQuote(tree) + " " + ShellQuote(archive)).exitCode, 0);

    const auto listing = Shell("bsdtar -tvzf " + ShellQuote(archive));
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    for (const char* name : {"Payload\n", "Payload/a.txt\n", "Payload/sub/big.bin\n", "Payload/sub/link -> ../a.txt\n",
                             "Payload/empty dir\n"}) {
        EXPECT_NE(listing.output.find(name), std::string::npos) << name << listing.output;
    }
    const std::string byCpio = dir + "/by-cpio";
    ASSERT_EQ(Shell("mkdir " + ShellQuote(byCpio) + " && cd " + ShellQuote(byCpio) + " && gzip -dc " + ShellQuote(archive) +
                  " | cpio -idm --quiet")
                  .exitCode,
              0);
    EXPECT_EQ(Shell("diff -r --no-dereference " + ShellQuote(tree) + " " + ShellQuote(byCpio + "/Payload")).exitCode, 0);
    EXPECT_EQ(ModeOf(byCpio + "/Payload/a.txt"), 0640u);
    EXPECT_EQ(ModeOf(byCpio + "/Payload/sub/deeper"), 0750u);

    const struct {
        const char* name;
        std::string make;
    } producers[] = {
        {"ours", Tool() + " -c -z -rsrc --keepParent Payload "},
        {"cpio", "find Payload | cpio -o -H odc --quiet | gzip -c > "},
        {"bsdtar", "bsdtar --format odc -cz -f "},
    };
    for (const auto& producer : producers) {
        SCOPED_TRACE(producer.name);
        const std::string made = dir + "/" + producer.name + ".cpgz";
        std::string command = "cd " + ShellQuote(dir) + " && " + producer.make + ShellQuote(made);
        if (std::string(producer.name) == "bsdtar") command += " Payload";
        ASSERT_EQ(Shell(command).exitCode, 0);
        const std::string out = dir + "/out-" + producer.name + "/nested";
        const auto unpacked = Shell(Tool() + " -x -z --rsrc " + ShellQuote(made) + " " + ShellQuote(out));
        ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
        EXPECT_EQ(Shell("diff -r --no-dereference " + ShellQuote(tree) + " " + ShellQuote(out + "/Payload")).exitCode, 0);
        EXPECT_EQ(ModeOf(out + "/Payload/a.txt"), 0640u);
        EXPECT_EQ(ModeOf(out + "/Payload/sub/deeper"), 0750u);
    }
}

TEST(ArchiveToolTest, RefusesOtherCommandLinesAndPacksNoSpecialFiles) {
    const std::string dir = vesk_test::ScratchDir();
    ASSERT_EQ(Shell("mkdir -p " + ShellQuote(dir + "/t") + " && mkfifo " + ShellQuote(dir + "/t/pipe")).exitCode, 0);
    EXPECT_EQ(Shell(Tool() + " -c " + ShellQuote(dir + "/t") + " " + ShellQuote(dir + "/a")).exitCode, 2);
    const auto packed = Shell(Tool() + " -c -z --keepParent " + ShellQuote(dir + "/t") + " " + ShellQuote(dir + "/a"));
    EXPECT_NE(packed.exitCode, 0);
    EXPECT_NE(packed.output.find("t/pipe: special files are not archived"), std::string::npos) << packed.output;
    EXPECT_FALSE(ItemExistsAtPath(dir + "/a"));  // no partial archive left
}

// Every path under the folder (links not followed), with file contents, to see what changed.
std::set<std::string> Snapshot(const std::string& root, const std::vector<std::string>& skip) {
    std::set<std::string> out;
    for (const std::string& relative : SubpathsOfDirectoryAtPath(root)) {
        if (std::any_of(skip.begin(), skip.end(), [&](const std::string& s) { return relative.rfind(s, 0) == 0; })) continue;
        struct stat info {};
        const std::string path = root + "/" + relative;
        ::lstat(path.c_str(), &info);
        out.insert(relative + (S_ISREG(info.st_mode) ? "=" + ReadText(path) : ""));
    }
    return out;
}

std::string Bytes(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(ArchiveToolTest, HostileArchivesChangeNothingOutsideTheDestination) {
    VESK_REQUIRE_TOOL("cpio");
    VESK_REQUIRE_TOOL("bsdtar");
    const std::string dir = vesk_test::ScratchDir();
    const std::string work = dir + "/work";
    ASSERT_EQ(Shell("mkdir -p " + ShellQuote(work + "/src/sub") + " " + ShellQuote(dir + "/canarydir")).exitCode, 0);
    WriteText(dir + "/canary", "canary");
    WriteText(dir + "/canarydir/inside", "inside");
    WriteText(work + "/f", "payload");
    WriteText(work + "/src/sub/data.bin", std::string(100000, 'd'));
    // Archives are made when their case runs: the mtree spec and the edited stream are files.
    const auto mtree = [&](const std::string& lines) {
        return "printf '%s' " + ShellQuote("#mtree\n" + lines) + " > spec.mtree && bsdtar --format odc -P -cz -f ARCHIVE @spec.mtree";
    };
    // An uncompressed odc stream of a small tree, edited below and compressed with gzip.
    ASSERT_EQ(Shell("cd " + ShellQuote(work + "/src") + " && find . | sort | cpio -o -H odc --quiet > ../plain.cpio").exitCode, 0);
    const std::string plain = Bytes(vesk_test::ReadFileBytes(work + "/plain.cpio"));
    const size_t dataHeader = plain.find("070707", plain.find("sub/data.bin") - 76);
    const size_t trailer = plain.rfind("070707");
    ASSERT_NE(dataHeader, std::string::npos);
    std::vector<std::string> streams;
    const auto gzipOf = [&](const std::string& stream) {
        streams.push_back(stream);
        return "gzip -c < edited" + std::to_string(streams.size() - 1) + ".cpio > ARCHIVE";
    };
    std::string hugeSize = plain;
    hugeSize.replace(dataHeader + 65, 11, "77777777777");
    std::string badDigit = plain;
    badDigit[dataHeader + 20] = '9';
    // data.bin declared 50000 bytes longer than it is: the archive ends inside it, after the
    // entries that follow and the trailer were read as its data.
    const size_t dataStart = dataHeader + 76 + std::stoul(plain.substr(dataHeader + 59, 6), nullptr, 8);
    std::string pastData = plain;
    pastData.replace(dataHeader + 65, 11, "00000444760");  // 150000
    const std::string heldPastData = std::to_string(plain.size() - dataStart);
    const std::string heldCut = std::to_string(dataHeader + 76 + 20 + 5000 - dataStart);

    const struct {
        const char* name;
        std::string make;
        std::string reason;
        bool cutInData = false;
    } cases[] = {
        {"dot-dot name", mtree("../x type=file contents=f\n"), "\"..\""},
        {"absolute name", "bsdtar --format odc -P -s ',^f$,/x,' -cz -f ARCHIVE f", "absolute"},
        {"climbing name", mtree("a/../../x type=file contents=f\n"), "\"..\""},
        {"link to the canary, then a file through it",
         mtree("c type=link link=../../canarydir\nc/inside type=file contents=f\n"), "point out"},
        {"absolute link", mtree("c type=link link=" + dir + "/canarydir\nc/inside type=file contents=f\n"), "absolute links"},
        {"in-tree link, then a file through it", mtree("./s type=dir\n./l type=link link=s\n./l/x type=file contents=f\n"),
         "through a link"},
        {"climbing link", mtree("l type=link link=../../x\n"), "point out"},
        // "s" climbs to the top legitimately; "s/.." through it would reach the folder above.
        {"link climbing after a name", mtree("./d type=dir\n./d/s type=link link=..\n./d/l type=link link=s/..\n"), "point out"},
        {"fifo", mtree("p type=fifo\n"), "fifos"},
        {"size field 77777777777", gzipOf(hugeSize), "", true},
        {"bad digit", gzipOf(badDigit), "corrupt header"},
        {"cut in a header", gzipOf(plain.substr(0, dataHeader + 30)), "header cut"},
        {"cut in data", gzipOf(plain.substr(0, dataHeader + 76 + 20 + 5000)),
         "sub/data.bin: data cut: declared 100000 bytes, the archive holds " + heldCut + "\n", true},
        {"declared past the data", gzipOf(pastData),
         "sub/data.bin: data cut: declared 150000 bytes, the archive holds " + heldPastData + "\n", true},
        {"cut before the trailer", gzipOf(plain.substr(0, trailer)), "before its trailer"},
        {"cut deflate data", "gzip -c plain.cpio | head -c 100 > ARCHIVE", "cut short"},
        {"cut gzip checksum", "gzip -c plain.cpio > whole.gz && head -c $(( $(wc -c < whole.gz) - 5 )) whole.gz > ARCHIVE",
         "cut short"},
        {"tar", "bsdtar -cz -f ARCHIVE f", "not an ASCII cpio"},
        {"newc", "bsdtar --format newc -cz -f ARCHIVE f", "only the ASCII"},
        {"not gzip", "cp " + ShellQuote(work + "/plain.cpio") + " ARCHIVE", "gzip"},
        {"empty file", ": > ARCHIVE", "empty"},
    };
    // The destination sits two levels down, so that climbing entries would land in watched folders.
    const std::string out = dir + "/a/b/dest";
    const std::vector<std::string> unwatched = {"work", "a/b/dest"};
    ASSERT_EQ(Shell("mkdir -p " + ShellQuote(dir + "/a/b")).exitCode, 0);
    for (size_t i = 0; i < streams.size(); ++i) {
        WriteText(work + "/edited" + std::to_string(i) + ".cpio", streams[i]);
    }
    const std::set<std::string> before = Snapshot(dir, unwatched);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = work + "/hostile.cpgz";
        std::string make = "cd " + ShellQuote(work) + " && " + c.make;
        make.replace(make.find("ARCHIVE"), 7, ShellQuote(archive));
        ASSERT_EQ(Shell(make).exitCode, 0) << make;
        Shell("rm -rf " + ShellQuote(out));
        const auto result = Shell(Tool() + " -x -z --rsrc " + ShellQuote(archive) + " " + ShellQuote(out));
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
        EXPECT_EQ(result.output.rfind("ditto: ", 0), 0u) << result.output;
        EXPECT_NE(result.output.find(c.reason), std::string::npos) << result.output;
        EXPECT_EQ(Snapshot(dir, unwatched), before);
        EXPECT_EQ(ReadText(dir + "/canary"), "canary");
        if (c.cutInData) {
            EXPECT_TRUE(ItemExistsAtPath(out + "/sub"));
            EXPECT_FALSE(ItemExistsAtPath(out + "/sub/data.bin"));  // no partial entry left
        }
    }
}

TEST(ArchiveToolTest, FlippedCompressedBytesAreRefused) {
    const std::string dir = vesk_test::ScratchDir();
    MakeTree(dir + "/Payload", 200000);
    const std::string archive = dir + "/a.cpgz";
    ASSERT_EQ(Shell(Tool() + " -c -z --keepParent " + ShellQuote(dir + "/Payload") + " " + ShellQuote(archive)).exitCode, 0);
    const std::vector<uint8_t> good = vesk_test::ReadFileBytes(archive);
    // Positions across the header, the deflate data and the checksum trailer.
    for (size_t position : {size_t{3}, size_t{40}, good.size() / 2, good.size() - 6, good.size() - 2}) {
        SCOPED_TRACE(position);
        std::vector<uint8_t> bad = good;
        bad[position] ^= 0x20;
        vesk_test::WriteFileBytes(dir + "/bad.cpgz", bad);
        const auto result = Shell(Tool() + " -x -z " + ShellQuote(dir + "/bad.cpgz") + " " + ShellQuote(dir + "/out"));
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
        Shell("rm -rf " + ShellQuote(dir + "/out"));
    }
}

}  // namespace
}  // namespace cocoa
