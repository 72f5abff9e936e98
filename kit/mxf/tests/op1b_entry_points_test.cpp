// The plain OP1b entry points as a caller that loads "Vardo.dylib" by name uses them: symbols
// through dlopen / dlsym, open, header, frame positions against ffprobe, decoding an asked frame
// from its key frame with ffmpeg, the errors, and two threads with their own open-read-close
// sequences.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mostel/log.h"
#include "op1b_source.h"
#include "vardo/readop1b.h"
#include "vesk_test/support.h"

using namespace op1b_test;
using kivo_middle_common::LogCapture;
using mxf_test::Slice;
using vesk_test::ShellQuote;

namespace {

// The three functions as the plug-in binds them.
struct EntryPoints {
    EntryPoints() {
        handle = ::dlopen(VARDO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        read = reinterpret_cast<Readop1bFunction>(::dlsym(handle, "Readop1b"));
        headerSize = reinterpret_cast<Readop1bHeaderSizeFunction>(::dlsym(handle, "Readop1bHeaderSize"));
        header = reinterpret_cast<Readop1bHeaderFunction>(::dlsym(handle, "Readop1bHeader"));
    }
    ~EntryPoints() {
        if (handle) ::dlclose(handle);
    }
    EntryPoints(const EntryPoints&) = delete;
    EntryPoints& operator=(const EntryPoints&) = delete;

    bool Loaded() const { return handle && read && headerSize && header; }
    int32_t Open(const std::string& path) {
        Op1bReadRequest request{};
        request.path = path.c_str();
        VIDEOFRAMEINFOTag info{};
        return read(&request, &info, 1);
    }
    int32_t Close() {
        Op1bReadRequest request{};
        VIDEOFRAMEINFOTag info{};
        return read(&request, &info, 4);
    }

    void* handle = nullptr;
    Readop1bFunction read = nullptr;
    Readop1bHeaderSizeFunction headerSize = nullptr;
    Readop1bHeaderFunction header = nullptr;
};

// ffmpeg's per-frame hashes of a raw AVC stream, in output order.
std::vector<std::string> DecodedHashes(const std::string& path) {
    return PictureHashes("-f h264 -i " + ShellQuote(path) + " -fps_mode passthrough");
}

class Op1bEntryPoints : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(entry_.Loaded()) << ::dlerror();
        dir_ = vesk_test::ScratchDir();
    }
    void TearDown() override { entry_.Close(); }

    std::string Write(const Bytes& bytes, const std::string& name) const {
        const std::string path = dir_ + "/" + name;
        vesk_test::WriteFileBytes(path, bytes);
        return path;
    }

    EntryPoints entry_;
    std::string dir_;
};

TEST_F(Op1bEntryPoints, OpenHeaderAndFramePositionsAgreeWithFfprobe) {
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("sox");
    const Op1bFile file = BuildOp1bFile(ClipOf(Source().frames, Source().channels));
    const std::string path = Write(file.bytes, "clip.mxf");

    EXPECT_EQ(entry_.headerSize(), 0u);  // nothing open yet
    ASSERT_EQ(entry_.Open(path), 1);
    ASSERT_EQ(entry_.headerSize(), kHeaderRegion);
    Bytes header(kHeaderRegion);
    EXPECT_EQ(entry_.header(nullptr), 0);
    ASSERT_EQ(entry_.header(header.data()), 1);
    EXPECT_EQ(header, Slice(file.bytes, 0, kHeaderRegion));

    const auto probe = vesk_test::Run("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size "
                                      "-of csv=p=0 " + ShellQuote(path));
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    std::istringstream lines(probe.output);
    std::string line;
    unsigned int frame = 0;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        Op1bReadRequest request{};
        request.frame = frame;
        VIDEOFRAMEINFOTag info{};
        ASSERT_EQ(entry_.read(&request, &info, 3), 3) << frame;
        EXPECT_EQ(info.size, std::stoull(line.substr(0, comma))) << frame;
        EXPECT_EQ(info.offset - 20, std::stoull(line.substr(comma + 1))) << frame;
        EXPECT_EQ(info.flags, Source().frames[frame].flags);
        ++frame;
    }
    EXPECT_EQ(frame, kFrames);

    ASSERT_EQ(entry_.Close(), 4);
    EXPECT_EQ(entry_.headerSize(), 0u);
    EXPECT_EQ(entry_.header(header.data()), 0);  // no file open: nothing copied
}

TEST_F(Op1bEntryPoints, AskedFrameDecodesFromItsKeyFrame) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("sox");
    const Op1bSource& source = Source();
    const Op1bFile file = BuildOp1bFile(ClipOf(source.frames, source.channels));
    const std::string path = Write(file.bytes, "clip.mxf");

    // The whole stream decodes as x264's own output does: the user data changes no picture.
    const std::vector<std::string> full = DecodedHashes(Write(source.stream, "full.264"));
    ASSERT_EQ(full.size(), kFrames);
    EXPECT_EQ(DecodedHashes(Write(source.x264Stream, "x264.264")), full);

    ASSERT_EQ(entry_.Open(path), 1);
    // B and P pictures of the first block, the second block's key frame and a B picture behind
    // it, the P picture of the last, short block.
    const std::vector<unsigned int> decoded = {1, 3, 4, 6, 9};
    for (unsigned int asked = 0; asked < kFrames; ++asked) {
        Op1bReadRequest request{};
        request.frame = asked;
        VIDEOFRAMEINFOTag coded{};
        ASSERT_EQ(entry_.read(&request, &coded, 2), 2) << asked;
        EXPECT_EQ(request.duration, kFrames);
        const unsigned int stored = asked + source.frames[asked].temporalOffset;
        EXPECT_EQ(coded.offset, static_cast<uint64_t>(file.frameElements[stored]) + 20);
        EXPECT_EQ(request.keyFramePosition, stored / kFramesPerBlock * kFramesPerBlock) << asked;
        EXPECT_EQ(request.readEnd, 3 * (stored / 3 + 1)) << asked;
        if (std::find(decoded.begin(), decoded.end(), asked) == decoded.end()) continue;

        // The frames from the key frame up to the read end, as the plug-in feeds its decoder.
        Bytes partial;
        std::vector<unsigned int> displayed;
        for (uint64_t j = request.keyFramePosition; j < request.readEnd && j < kFrames; ++j) {
            Op1bReadRequest frame{};
            frame.frame = j;
            VIDEOFRAMEINFOTag info{};
            ASSERT_EQ(entry_.read(&frame, &info, 3), 3);
            const Bytes bytes = Slice(file.bytes, info.offset, info.size);
            partial.insert(partial.end(), bytes.begin(), bytes.end());
            displayed.push_back(source.display[j]);
        }
        // The asked picture comes out after the pictures displayed before it.
        unsigned int before = 0;
        for (unsigned int d : displayed) before += d < asked ? 1 : 0;
        const std::vector<std::string> hashes = DecodedHashes(Write(partial, "partial.264"));
        ASSERT_EQ(hashes.size(), displayed.size()) << asked;
        EXPECT_EQ(hashes[before], full[asked]) << asked;
    }

    // With the spacing flag the read end follows a spacing of four.
    Op1bReadRequest request{};
    request.frame = 5;
    request.spacing = 1;
    VIDEOFRAMEINFOTag info{};
    ASSERT_EQ(entry_.read(&request, &info, 2), 2);
    EXPECT_EQ(request.readEnd, 8u);
}

TEST_F(Op1bEntryPoints, Errors) {
    Op1bClip clip = ClipOf(PlainFrames(kFrames), PlainChannels(kFrames));
    clip.pattern = LABEL_OP1A;
    const std::string op1a = Write(BuildOp1bFile(clip).bytes, "op1a.mxf");
    clip.pattern = LABEL_OP1B;
    const std::string op1b = Write(BuildOp1bFile(clip).bytes, "op1b.mxf");
    {
        LogCapture log;
        EXPECT_EQ(entry_.Open(op1a), -1);
        EXPECT_TRUE(log.HasMessage("No Op1b. HeaderSize: 131072.")) << log.Count();
        EXPECT_TRUE(log.HasMessage("*** CReadMXFOp1b Debug Info ***"));
        EXPECT_TRUE(log.HasMessage("0x06 0x0e 0x2b 0x34 0x04 0x01 0x01 0x01"));
        EXPECT_TRUE(log.HasMessage("0x0d 0x01 0x02 0x01 0x01 0x01 0x09 0x00"));
    }
    EXPECT_EQ(entry_.Open(dir_ + "/missing.mxf"), -1);

    ASSERT_EQ(entry_.Open(op1b), 1);
    EXPECT_EQ(entry_.Open(op1b), -1);  // one file at a time
    EXPECT_EQ(entry_.headerSize(), kHeaderRegion);  // the open one is still usable
    Op1bReadRequest request{};
    VIDEOFRAMEINFOTag info{};
    for (uint32_t command : {0u, 7u}) EXPECT_EQ(entry_.read(&request, &info, command), 5);
    request.frame = kFrames;  // the duration itself passes the range check, then has no entry
    EXPECT_EQ(entry_.read(&request, &info, 2), -21);
    EXPECT_EQ(entry_.read(&request, &info, 3), -3);
    request.frame = kFrames + 1;  // past the duration: the reader closes
    EXPECT_EQ(entry_.read(&request, &info, 2), -20);
    EXPECT_EQ(request.duration, kFrames);
    EXPECT_EQ(entry_.headerSize(), 0u);
    EXPECT_EQ(entry_.read(nullptr, &info, 1), -1);
    EXPECT_EQ(entry_.read(&request, nullptr, 3), -3);

    // A leading B picture whose key frame lies before the clip decodes from frame 0.
    clip.frames[0].keyFrameOffset = -2;
    ASSERT_EQ(entry_.Open(Write(BuildOp1bFile(clip).bytes, "leading.mxf")), 1);
    request = Op1bReadRequest{};
    ASSERT_EQ(entry_.read(&request, &info, 2), 2);
    EXPECT_EQ(info.keyFrameOffset, -2);
    EXPECT_EQ(request.keyFramePosition, 0u);
    EXPECT_EQ(request.readEnd, 3u);
}

TEST_F(Op1bEntryPoints, ThreadsNeverInterleaveTheirSequences) {
    // Two clips whose header regions differ (their XML), each read by its own thread.
    std::vector<std::string> paths;
    std::vector<Bytes> headers;
    for (int i = 0; i < 2; ++i) {
        Op1bClip clip = ClipOf(PlainFrames(kFrames), PlainChannels(kFrames));
        clip.xml = Text("<clip number=\"" + std::to_string(i) + "\"/>");
        const Op1bFile file = BuildOp1bFile(clip);
        paths.push_back(Write(file.bytes, "clip" + std::to_string(i) + ".mxf"));
        headers.push_back(Slice(file.bytes, 0, kHeaderRegion));
    }
    std::atomic<int> wrong{0};
    std::atomic<int> done{0};
    auto reader = [&](int which) {
        Bytes header(kHeaderRegion);
        for (int round = 0; round < 25; ++round) {
            if (entry_.Open(paths[which]) != 1) {
                ++wrong;
                continue;
            }
            if (entry_.headerSize() != kHeaderRegion || entry_.header(header.data()) != 1 ||
                header != headers[which]) {
                ++wrong;
            }
            Op1bReadRequest request{};
            request.frame = 5;
            VIDEOFRAMEINFOTag info{};
            if (entry_.read(&request, &info, 2) != 2) ++wrong;
            if (entry_.Close() != 4) ++wrong;
            ++done;
        }
    };
    std::thread first(reader, 0);
    std::thread second(reader, 1);
    first.join();
    second.join();
    EXPECT_EQ(done.load(), 50);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
