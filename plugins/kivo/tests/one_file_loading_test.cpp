// Loading a one-file clip's layout for the sample provider, and its audio length for the AAF view,
// over clips the kit's OP1b writer made from x264 and sox: the partition entries against the
// packets ffprobe lists, the sample counts, and hostile files (wrong key, packs and counts that
// do not fit, truncated partitions) refused with 0x8000FFFF and no allocation sized by them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

#include "kivo_op1b_aaf.h"
#include "kivo_op1b_layout.h"
#include "lorn/host.h"
#include "one_file_fixtures.h"
#include "one_file_xml.h"

namespace {

using Vesk::Impl::KivoOp1BLayout;
using namespace one_file_test;

constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);

struct Packet {
    int stream = 0;
    uint64_t pos = 0;
    uint64_t size = 0;
};

std::vector<Packet> Packets(const std::string& path) {
    const auto run = vesk_test::Run("ffprobe -v error -show_entries packet=stream_index,pos,size -of csv=p=0 " +
                                    vesk_test::ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<Packet> packets;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        Packet p;
        if (std::sscanf(line.c_str(), "%d,%lu,%lu", &p.stream, &p.size, &p.pos) == 3) {
            packets.push_back(p);
        }
    }
    return packets;
}

// ffprobe's per-stream "<codec>,<frames or samples>" lines.
std::string Streams(const std::string& path) {
    const auto run = vesk_test::Run("ffprobe -v error -count_packets -show_entries "
                                    "stream=codec_name,nb_read_packets,duration_ts -of csv=p=0 " +
                                    vesk_test::ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

// The clips of these tests, written once per process: 120 frames at 29.97p in two periods with two
// channels, and eight 1080i frames with four channels.
const std::string& ClipPath(bool interlaced) {
    static std::string paths[2];
    std::string& path = paths[interlaced ? 1 : 0];
    if (path.empty()) {
        ClipXmlSpec xml;
        xml.duration = interlaced ? "8" : "120";
        xml.editUnit = interlaced ? "1/25" : "1001/30000";
        xml.channels = interlaced ? "4" : "2";
        const ClipSpec spec = interlaced ? Interlaced1080(8, 4, ClipXml(xml)) : Progressive420(120, 2, ClipXml(xml));
        path = mxf_test::ProcessFolder("kivo-one-file") + (interlaced ? "/i422.mxf" : "/p420.mxf");
        EXPECT_EQ(WriteClip(path, spec, Encode(spec)), 0);
    }
    return path;
}

class OneFileLoading : public ::testing::TestWithParam<bool> {
protected:
    lorn::Host m_Host;
};

TEST_P(OneFileLoading, EntriesSpanThePacketsFfprobeLists) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("sox");
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string& path = ClipPath(GetParam());
    const unsigned int frames = GetParam() ? 8 : 120;
    const unsigned int channels = GetParam() ? 4 : 2;
    KivoOp1BLayout layout;
    ASSERT_EQ(layout.LoadMXF(m_Host.Factory(), VeskString(path.c_str())), 0);
    EXPECT_EQ(layout.totalVideoSamples, frames);
    ASSERT_TRUE(layout.parser);
    EXPECT_EQ(layout.parser->duration, frames);
    EXPECT_TRUE(layout.header.empty());

    const std::string streams = Streams(path);
    EXPECT_NE(streams.find("h264," + std::to_string(frames)), std::string::npos) << streams;

    // Each entry holds whole packets of its stream, and every packet lies in exactly one entry.
    const std::vector<Packet> packets = Packets(path);
    ASSERT_FALSE(packets.empty());
    size_t placed = 0;
    auto inside = [](const Packet& p, const Vesk::Impl::KivoPartitionEntry& e) {
        return p.pos >= e.dataOffset && p.pos + p.size <= e.dataOffset + e.dataSize;
    };
    for (const Packet& p : packets) {
        int holders = 0;
        for (const auto& e : layout.videoList) {
            holders += inside(p, e) && p.stream == 0;
        }
        for (const auto& e : layout.audioList) {
            // ffprobe numbers the streams picture, ANC, then the channels.
            holders += inside(p, e) && p.stream == static_cast<int>(e.track) + 1;
        }
        if (p.stream == 1) {
            EXPECT_EQ(holders, 0) << p.pos;
        } else {
            EXPECT_EQ(holders, 1) << "stream " << p.stream << " at " << p.pos;
            ++placed;
        }
    }
    EXPECT_GT(placed, 0u);
    const size_t periods = GetParam() ? 1 : 2;
    EXPECT_EQ(layout.videoList.size(), periods);
    ASSERT_EQ(layout.audioList.size(), periods * channels);
    for (size_t i = 0; i < layout.audioList.size(); ++i) {
        const auto& e = layout.audioList[i];
        EXPECT_EQ(e.track, i % channels + 1) << i;
        EXPECT_EQ(e.bodySID, e.track + 2) << i;
        // The sound of one period begins right at the entry's data offset and fills it.
        uint64_t first = UINT64_MAX, end = 0;
        for (const Packet& p : packets) {
            if (p.stream == static_cast<int>(e.track) + 1 && inside(p, e)) {
                first = std::min(first, p.pos);
                end = std::max(end, p.pos + p.size);
            }
        }
        EXPECT_EQ(first, e.dataOffset) << i;
        EXPECT_EQ(end, e.dataOffset + e.dataSize) << i;
        ASSERT_TRUE(e.index);
        EXPECT_EQ(e.index->GetEditUnitByteCount(), 3u) << i;
    }
}

// The view's audio length: the samples of the first channel over its index segments.
TEST_P(OneFileLoading, AudioSamplesAreFfprobesCount) {
    const std::string& path = ClipPath(GetParam());
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    uint32_t samples = 7;
    uint16_t bytes = 0;
    EXPECT_EQ(Vesk::Impl::GetAudioNSamples(file, &samples, &bytes), 0);
    std::fclose(file);
    const long long expected = GetParam() ? 8 * 1920 : DurationToAudioSample(k2997p, 120, 48000);
    EXPECT_EQ(samples, expected);
    EXPECT_EQ(bytes, 3);
    EXPECT_NE(Streams(path).find("pcm_s24le," + std::to_string(expected)), std::string::npos) << Streams(path);
    EXPECT_EQ(Vesk::Impl::GetAudioNSamples(nullptr, &samples, &bytes), static_cast<int32_t>(0x80000003u));
}

INSTANTIATE_TEST_SUITE_P(Clips, OneFileLoading, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Interlaced1080") : std::string("Progressive420");
                         });

// Byte patches of a written clip, each a file of its own.
struct Hostile {
    const char* name;
    std::function<void(op1b_test::Bytes&)> change;
    bool loads;  // LoadMXF answers 0 (with no entries)
};

// The cases whose sound index tables stay readable.
bool SoundReadable(const std::string& name) {
    return name == "WrongKey" || name == "XMLPastTheEnd" || name == "VideoIndexBeforeItsBody" ||
           name == "SoundIndexInsideItsLead";
}

// The index partition behind the first (or last) body partition of `bodySID`.
uint64_t IndexPartition(const op1b_test::Bytes& file, uint32_t bodySID, bool last) {
    const auto entries = op1b_test::RandomIndex(file);
    uint64_t found = 0;
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].second == 0 && entries[i - 1].second == bodySID) {
            found = entries[i].first;
            if (!last) {
                break;
            }
        }
    }
    EXPECT_NE(found, 0u) << "no index partition";
    return found;
}

void PutBigEndian(op1b_test::Bytes& bytes, size_t at, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
    }
}

// Sets the offset of the random index pack's entry behind the first body partition of `bodySID`.
void MoveIndexEntry(op1b_test::Bytes& file, uint32_t bodySID, uint64_t offset) {
    const uint64_t length = mxf_test::BigEndian(file.data() + file.size() - 4, 4);
    const size_t pack = file.size() - length;
    for (size_t at = pack + 20 + 12; at + 12 <= file.size() - 4; at += 12) {
        if (mxf_test::BigEndian(file.data() + at, 4) == 0 && mxf_test::BigEndian(file.data() + at - 12, 4) == bodySID) {
            PutBigEndian(file, at + 4, offset, 8);
            return;
        }
    }
    ADD_FAILURE() << "no entry behind " << bodySID;
}

// The first body partition of `bodySID`.
uint64_t BodyPartition(const op1b_test::Bytes& file, uint32_t bodySID) {
    for (const auto& entry : op1b_test::RandomIndex(file)) {
        if (entry.second == bodySID) {
            return entry.first;
        }
    }
    ADD_FAILURE() << "no body " << bodySID;
    return 0;
}

// The file up to `keep` bytes, then its own random index pack again.
void CutKeepingPack(op1b_test::Bytes& file, size_t keep) {
    const uint64_t length = mxf_test::BigEndian(file.data() + file.size() - 4, 4);
    const op1b_test::Bytes pack(file.end() - static_cast<long>(length), file.end());
    file.resize(keep);
    file.insert(file.end(), pack.begin(), pack.end());
}

const Hostile kHostile[] = {
    {"WrongKey", [](op1b_test::Bytes& f) { f[33012 + 15] ^= 0x01; }, false},
    {"XMLPastTheEnd", [](op1b_test::Bytes& f) {
         f.resize(40000);
         PutBigEndian(f, 33059, 0xFFFF, 2);
     }, false},
    {"PackLength0", [](op1b_test::Bytes& f) { PutBigEndian(f, f.size() - 4, 0, 4); }, false},
    {"PackLength23", [](op1b_test::Bytes& f) { PutBigEndian(f, f.size() - 4, 23, 4); }, false},
    {"PackLength2To31", [](op1b_test::Bytes& f) { PutBigEndian(f, f.size() - 4, 1ull << 31, 4); }, false},
    {"IndexByteCount2To40",
     [](op1b_test::Bytes& f) { PutBigEndian(f, IndexPartition(f, 3, false) + 60, 1ull << 40, 8); }, false},
    // The pack claims 4 MiB more than it holds (zeros in front of it, inside the file).
    {"PackLengthPast4MiB", [](op1b_test::Bytes& f) {
         const uint64_t length = mxf_test::BigEndian(f.data() + f.size() - 4, 4);
         f.insert(f.end() - static_cast<long>(length), 4u << 20, 0);
         PutBigEndian(f, f.size() - 4, length + (4u << 20), 4);
     }, false},
    // An index partition in front of its body partition, or inside the sound's lead: the data
    // sizes would be negative.
    {"VideoIndexBeforeItsBody", [](op1b_test::Bytes& f) { MoveIndexEntry(f, 1, BodyPartition(f, 1) - 1024); }, false},
    {"SoundIndexInsideItsLead", [](op1b_test::Bytes& f) { MoveIndexEntry(f, 3, BodyPartition(f, 3)); }, false},
    // The last video index segment runs past the end; the second period's sound is gone.
    {"TruncatedPartition", [](op1b_test::Bytes& f) { CutKeepingPack(f, IndexPartition(f, 1, true) + 170); }, false},
    {"EmptyPack", [](op1b_test::Bytes& f) {
         const op1b_test::Bytes empty = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01,
                                         0x01, 0x11, 0x01, 0x00, 0x83, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x18};
         f.resize(0x20000);
         f.insert(f.end(), empty.begin(), empty.end());
     }, true},
};

class OneFileHostile : public ::testing::TestWithParam<Hostile> {};

TEST_P(OneFileHostile, RefusedWithoutLargeAllocations) {
    op1b_test::Bytes file = vesk_test::ReadFileBytes(ClipPath(false));
    GetParam().change(file);
    const std::string path = vesk_test::ScratchDir() + "/hostile.mxf";
    vesk_test::WriteFileBytes(path, file);
    lorn::Host host;
    KivoOp1BLayout layout;
    const int32_t loaded = layout.LoadMXF(host.Factory(), VeskString(path.c_str()));
    EXPECT_TRUE(layout.file);
    if (GetParam().loads) {
        EXPECT_EQ(loaded, 0);
        EXPECT_TRUE(layout.parser);
        EXPECT_EQ(layout.parser->duration, 120u);
    } else {
        EXPECT_EQ(loaded, kUnexpected);
        EXPECT_FALSE(layout.parser);
    }
    EXPECT_TRUE(layout.videoList.empty() || loaded == kUnexpected);
    if (std::string(GetParam().name) == "WrongKey" || GetParam().loads) {
        EXPECT_TRUE(layout.videoList.empty());
        EXPECT_TRUE(layout.audioList.empty());
    }
    // A second load changes nothing.
    EXPECT_EQ(layout.LoadMXF(host.Factory(), VeskString(path.c_str())), 0);

    FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    uint32_t samples = 99;
    uint16_t bytes = 0;
    const int32_t counted = Vesk::Impl::GetAudioNSamples(stream, &samples, &bytes);
    std::fclose(stream);
    if (GetParam().loads) {
        EXPECT_EQ(counted, 0);
        EXPECT_EQ(samples, 0u);
        EXPECT_EQ(bytes, 0);
    } else if (!SoundReadable(GetParam().name)) {
        EXPECT_EQ(counted, kUnexpected);
        EXPECT_EQ(samples, 99u);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, OneFileHostile, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

// The file package's UMID is looked for only within the header bytes held.
TEST(OneFilePackage, UIDWithinTheHeaderBytesHeld) {
    const op1b_test::Bytes file = vesk_test::ReadFileBytes(ClipPath(false));
    const op1b_test::Bytes header(file.begin(), file.begin() + 0x20000);
    uint32_t position = 0;
    const MXFUMIDTag umid = Vesk::Impl::GetFilePackageUIDFromHeader(position, header.data(), 0x20000);
    const MXFUMIDTag none{};
    ASSERT_NE(std::memcmp(umid.data, none.data, 32), 0);
    ASSERT_GT(position, 0u);
    EXPECT_EQ(std::memcmp(header.data() + position, umid.data, 32), 0);
    // The same bytes cut just before the UMID's end, held in a buffer of exactly that size.
    const op1b_test::Bytes cut(header.begin(), header.begin() + position + 31);
    uint32_t from = 0;
    EXPECT_EQ(std::memcmp(Vesk::Impl::GetFilePackageUIDFromHeader(from, cut.data(), static_cast<uint32_t>(cut.size())).data,
                          none.data, 32), 0);
    EXPECT_EQ(from, 0u);
    from = 0x20000;
    EXPECT_EQ(std::memcmp(Vesk::Impl::GetFilePackageUIDFromHeader(from, header.data(), 0x20000).data, none.data, 32), 0);
    from = 0;
    EXPECT_EQ(std::memcmp(Vesk::Impl::GetFilePackageUIDFromHeader(from, nullptr, 0x20000).data, none.data, 32), 0);
}

}  // namespace
