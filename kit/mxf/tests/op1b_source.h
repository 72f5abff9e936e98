// Essence for one-file clip fixtures: long-GOP AVC from x264 (closed GOPs of four frames, two B
// pictures, access-unit delimiters) carrying the kit's user data at the places the reader looks
// for it, two sox sound channels, ANC payloads, a clip XML and a thumbnail.
#pragma once

#include <cctype>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "op1b_fixture.h"
#include "vesk_test/support.h"

namespace op1b_test {

constexpr unsigned int kFrames = 10;
constexpr unsigned int kFramesPerBlock = 4;
constexpr unsigned int kSamples = 1920 * kFrames;  // 25p
constexpr unsigned int kUserDataSize = 512;

// What the source frames carry, by stored position.
inline std::vector<uint8_t> Timecode1(unsigned int stored) { return {static_cast<uint8_t>(stored), 0x12, 0x34, 0x10}; }
inline std::vector<uint8_t> Timecode2(unsigned int stored) { return {static_cast<uint8_t>(stored), 0x45, 0x23, 0x01}; }
inline std::vector<uint8_t> UserBits1(unsigned int stored) {
    return {static_cast<uint8_t>(0xA0 + stored), 0xB1, 0xC2, 0xD3};
}

// The kit's 512-byte user data: units of 8 bytes from byte 28 (id, then data in bytes 2, 3, 5, 6);
// unused bytes 0xFF so the SEI payload never holds a start code.
inline Bytes UserData(unsigned int stored) {
    Bytes area(kUserDataSize, 0xFF);
    uint8_t* units = area.data() + 28;
    mxf_test::PutUserDataUnit(units, 0, 0x13, Timecode1(stored));
    mxf_test::PutUserDataUnit(units, 1, 0x14, UserBits1(stored));
    mxf_test::PutUserDataUnit(units, 3, 0x63, Timecode2(stored));  // the VAUX-style user bits (unit 4) stay empty
    return area;
}

// An unregistered-user-data SEI NAL unit that, placed behind a 6-byte access-unit delimiter,
// puts `area` at byte `at` of the frame.
inline Bytes UserDataSEI(const Bytes& area, unsigned int at) {
    // NAL: start code (4), type (1), payload type 5 (1), size bytes, UUID (16), lead, area, tail,
    // stop bit.
    const unsigned int tail = 8;
    unsigned int sizeBytes = 1;
    unsigned int lead = 0;
    unsigned int payload = 0;
    for (int round = 0; round < 4; ++round) {
        lead = at - 6 - 6 - sizeBytes - 16;
        payload = 16 + lead + static_cast<unsigned int>(area.size()) + tail;
        sizeBytes = payload / 255 + 1;
    }
    Bytes nal = {0x00, 0x00, 0x00, 0x01, 0x06, 0x05};
    for (unsigned int left = payload; ; left -= 255) {
        if (left < 255) {
            nal.push_back(static_cast<uint8_t>(left));
            break;
        }
        nal.push_back(0xFF);
    }
    for (int i = 0; i < 16; ++i) nal.push_back(static_cast<uint8_t>(0x51 + 7 * i));
    nal.insert(nal.end(), lead, 0xFF);
    nal.insert(nal.end(), area.begin(), area.end());
    nal.insert(nal.end(), tail, 0xFF);
    nal.push_back(0x80);
    EXPECT_EQ(6 + 6 + sizeBytes + 16 + lead, at);
    return nal;
}

struct Op1bSource {
    std::vector<Frame> frames;         // stored order, with the user data in place
    std::vector<unsigned int> display; // display position of each stored frame
    Bytes stream;                      // the frames back to back (a raw AVC stream)
    Bytes x264Stream;                  // x264's own output
    std::vector<Bytes> channels;
};

inline std::string Quote(const std::string& s) { return vesk_test::ShellQuote(s); }

// Runs a command in a folder of its own beside the tests' folders and hands back named outputs.
inline std::vector<Bytes> RunInFolder(const std::string& commands, const std::vector<std::string>& outputs,
                                      std::string* text = nullptr) {
    const std::string dir = mxf_test::ProcessFolder("op1b-source");
    std::string line = commands;
    for (size_t at; (at = line.find("%D")) != std::string::npos;) line.replace(at, 2, Quote(dir));
    const auto run = vesk_test::Run(line);
    EXPECT_EQ(run.exitCode, 0) << line << "\n" << run.output;
    if (text) *text = run.output;
    std::vector<Bytes> files;
    for (const std::string& name : outputs) files.push_back(vesk_test::ReadFileBytes(dir + "/" + name));
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return files;
}

// ffmpeg's per-frame picture hashes for `input` (its input and mapping arguments), in output order.
inline std::vector<std::string> PictureHashes(const std::string& input) {
    const auto run = vesk_test::Run("ffmpeg -v error " + input + " -f framemd5 -");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> hashes;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#' || line[0] == '[') continue;  // comments, demuxer notes
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

// x264's access units (each begins with its delimiter 00 00 00 01 09) as clip frames in stored order,
// given ffprobe's display-order listing, one "<type>,<coded number>" line per displayed frame: flags,
// temporal and key-frame offsets, and behind the delimiter the user-data SEI of
// user_data(stored position, display position). `display` receives the display position of each stored
// frame. Empty when the listing does not hold `count` frames.
inline std::vector<Frame> FramesWithUserData(const Bytes& s, const std::string& listing, unsigned int count,
                                             const std::function<Bytes(unsigned int, unsigned int)>& user_data,
                                             std::vector<unsigned int>* display) {
    std::vector<unsigned int> storedOf;  // stored position of each displayed frame
    std::vector<char> typeOfStored(count, '?');
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 3 || !std::isalpha(static_cast<unsigned char>(line[0])) || line[1] != ',' ||
            !std::isdigit(static_cast<unsigned char>(line[2]))) {
            continue;
        }
        const unsigned int coded = static_cast<unsigned int>(std::stoul(line.substr(2)));
        storedOf.push_back(coded);
        if (coded < count) typeOfStored[coded] = line[0];
    }
    EXPECT_EQ(storedOf.size(), count) << listing;
    if (storedOf.size() != count) return {};
    display->assign(count, 0);
    for (unsigned int d = 0; d < count; ++d) (*display)[storedOf[d]] = d;

    std::vector<size_t> starts;
    for (size_t i = 0; i + 5 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1 && s[i + 4] == 0x09) starts.push_back(i);
    }
    EXPECT_EQ(starts.size(), count);
    starts.push_back(s.size());
    std::vector<Frame> frames;
    for (unsigned int j = 0; j + 1 < starts.size() && j < count; ++j) {
        Frame frame;
        const bool key = typeOfStored[j] == 'I';
        frame.flags = key ? 0xC4 : typeOfStored[j] == 'P' ? 0x26 : 0x33;
        // Entry j describes display position j: where it is stored, and its key frame.
        frame.temporalOffset = static_cast<int8_t>(static_cast<int>(storedOf[j]) - static_cast<int>(j));
        unsigned int keyStored = j;
        while (keyStored > 0 && typeOfStored[keyStored] != 'I') --keyStored;
        frame.keyFrameOffset = static_cast<int8_t>(static_cast<int>(keyStored) - static_cast<int>(j));
        const Bytes unit(s.begin() + static_cast<long long>(starts[j]), s.begin() + static_cast<long long>(starts[j + 1]));
        frame.bytes.assign(unit.begin(), unit.begin() + 6);  // the delimiter
        const Bytes sei = UserDataSEI(user_data(j, (*display)[j]), key ? 2112 : 64);
        frame.bytes.insert(frame.bytes.end(), sei.begin(), sei.end());
        frame.bytes.insert(frame.bytes.end(), unit.begin() + 6, unit.end());
        frames.push_back(frame);
    }
    return frames;
}

inline Op1bSource MakeSource() {
    Op1bSource source;
    std::string listing;
    const auto files = RunInFolder(
        "ffmpeg -v error -f lavfi -i testsrc2=size=160x96:rate=25 -frames:v 10 -pix_fmt yuv420p -f rawvideo "
        "%D/src.yuv && x264 --quiet --input-res 160x96 --fps 25 --keyint 4 --min-keyint 4 --no-scenecut "
        "--bframes 2 --b-pyramid none --b-adapt 0 --aud -o %D/lg.264 %D/src.yuv 2>/dev/null && "
        "sox -n -r 48000 -b 24 -e signed-integer -c 1 -L -t raw %D/ch0.raw synth 19200s sine 440 && "
        "sox -n -r 48000 -b 24 -e signed-integer -c 1 -L -t raw %D/ch1.raw synth 19200s sine 1000 && "
        "ffprobe -v error -show_entries frame=coded_picture_number,pict_type -of csv=p=0 %D/lg.264",
        {"lg.264", "ch0.raw", "ch1.raw"}, &listing);
    source.x264Stream = files[0];
    source.channels = {files[1], files[2]};

    source.frames = FramesWithUserData(source.x264Stream, listing, kFrames,
                                       [](unsigned int stored, unsigned int) { return UserData(stored); }, &source.display);
    for (const Frame& frame : source.frames) source.stream.insert(source.stream.end(), frame.bytes.begin(), frame.bytes.end());
    return source;
}

// The source made once per process.
inline const Op1bSource& Source() {
    static const Op1bSource source = MakeSource();
    return source;
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The clip of the fixture: the source frames and sound, ANC payloads on frames 1 and 6, a clip
// XML and a thumbnail.
inline Op1bClip ClipOf(const std::vector<Frame>& frames, const std::vector<Bytes>& channels) {
    Op1bClip clip;
    clip.frames = frames;
    clip.channels = channels;
    clip.framesPerBlock = kFramesPerBlock;
    clip.anc.resize(frames.size());
    clip.anc[1] = Text("ANC packet of frame 1");
    if (clip.anc.size() > 6) clip.anc[6] = Text("ANC packet 6");
    clip.xml = Text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NonRealTimeMeta><Duration value=\"10\"/>"
                    "</NonRealTimeMeta>\n");
    for (int i = 0; i < 300; ++i) clip.thumbnail.push_back(static_cast<uint8_t>(i * 7));
    for (int i = 0; i < 32; ++i) clip.umid.data[i] = static_cast<uint8_t>(0x20 + i);
    return clip;
}

// Frames that are no picture, for the tests that only look at the file's structure.
inline std::vector<Frame> PlainFrames(unsigned int count) {
    std::vector<Frame> frames;
    for (unsigned int i = 0; i < count; ++i) {
        Frame f;
        f.bytes.assign(100 + 37 * i, static_cast<uint8_t>(i));
        f.flags = i % kFramesPerBlock == 0 ? 0xC4 : 0x22;
        f.keyFrameOffset = static_cast<int8_t>(-static_cast<int>(i % kFramesPerBlock));
        frames.push_back(f);
    }
    return frames;
}

inline std::vector<Bytes> PlainChannels(unsigned int frames) {
    std::vector<Bytes> channels(2);
    for (unsigned int c = 0; c < 2; ++c) {
        for (unsigned int i = 0; i < 1920 * frames * 3; ++i) channels[c].push_back(static_cast<uint8_t>(i * (c + 3)));
    }
    return channels;
}

}  // namespace op1b_test
