// One-file (OP1b) clips for the Kivo one-file tests, written at test time by the kit's OP1b
// writer: x264 long-GOP pictures encoded as the decoder's tests encode them (access-unit
// delimiters, HRD, no weighted prediction), sox sound channels, and a clip XML inside. The
// pictures are split into the writer's frames with the index entries of their display order. The
// encoders' outputs are kept in the test folder for the other test processes of the run.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "op1b_recorder.h"
#include "op1b_source.h"
#include "vesk_test/support.h"

namespace one_file_test {

// The options every fixture passes x264 (those of the decoder's long-GOP tests).
inline constexpr const char* kBase =
    "--aud --nal-hrd vbr --pic-struct --vbv-maxrate 4000 --vbv-bufsize 4000 --weightp 0 --no-weightb "
    "--direct spatial --partitions i4x4,i8x8 ";

inline constexpr unsigned int k50i = 0x010000B2;   // 1080i at 25 frames a second
inline constexpr unsigned int k25p = 0x02000099;
inline constexpr unsigned int k2997p = 0x0200005E;
inline constexpr unsigned int kLongGOP = 0x1000C100;  // 1080-line long GOP, 25 Mbit/s

struct ClipSpec {
    std::string name;
    std::string size;        // "1920x1080"
    unsigned int frames = 8;
    std::string rate;        // ffmpeg's source rate: "25", "30000/1001"
    std::string pixelFormat; // "yuv422p10le", "yuv420p"
    std::string x264;        // options beyond kBase
    unsigned int standard = k50i;
    unsigned int channels = 2;
    long long samples = 0;   // per channel at 48 kHz
    unsigned int bytesPerSample = 3;
    std::string xml;         // the clip XML written into the file
    std::string umid;        // the material package's UMID in 64 hexadecimal digits; empty: a fixed one
    long long startTimecode = 90000;  // the timecode track's first frame
};

// 10-bit 4:2:2 1080i coded as interlaced frames, four channels.
inline ClipSpec Interlaced1080(unsigned int frames, unsigned int channels, const std::string& xml) {
    ClipSpec spec;
    spec.name = "i422";
    spec.size = "1920x1080";
    spec.frames = frames;
    spec.rate = "25";
    spec.pixelFormat = "yuv422p10le";
    spec.x264 = "--profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 "
                "--fake-interlaced --keyint 4 --min-keyint 4 --no-scenecut --bframes 2 --b-pyramid none --b-adapt 0";
    spec.standard = k50i;
    spec.channels = channels;
    spec.samples = 1920LL * frames;
    spec.xml = xml;
    return spec;
}

// 8-bit 4:2:0 29.97p, small pictures, two channels.
inline ClipSpec Progressive420(unsigned int frames, unsigned int channels, const std::string& xml) {
    ClipSpec spec;
    spec.name = "p420";
    spec.size = "320x176";
    spec.frames = frames;
    spec.rate = "30000/1001";
    spec.pixelFormat = "yuv420p";
    spec.x264 = "--keyint 12 --min-keyint 12 --no-scenecut --bframes 2 --b-pyramid none --b-adapt 0";
    spec.standard = k2997p;
    spec.channels = channels;
    spec.samples = DurationToAudioSample(k2997p, frames, 48000);
    spec.xml = xml;
    return spec;
}

// The x264 stream's frames (stored order, index entries) and the sox channels of a spec.
struct Essence {
    std::vector<op1b_test::Frame> frames;
    std::vector<op1b_test::Bytes> channels;
};

// The outside tools' outputs for `commands`, made once per build tree and kept under a name of the
// commands' hash, so that the test processes of one run encode each source once.
inline std::vector<op1b_test::Bytes> CachedOutputs(const std::string& commands, const std::vector<std::string>& outputs,
                                                   std::string& listing) {
    const char* root = std::getenv("VESK_TEST_TMP");
    const std::filesystem::path base =
        (root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path() / "vesk-tests") /
        "kivo-one-file-essence";
    const std::filesystem::path cached = base / std::to_string(std::hash<std::string>{}(commands));
    std::error_code ignored;
    if (!std::filesystem::exists(cached / "listing.txt")) {
        const std::filesystem::path made = mxf_test::ProcessFolder("kivo-one-file-encode");
        std::string line = commands;
        for (size_t at; (at = line.find("%D")) != std::string::npos;) {
            line.replace(at, 2, vesk_test::ShellQuote(made.string()));
        }
        const auto run = vesk_test::Run(line);
        EXPECT_EQ(run.exitCode, 0) << line << "\n" << run.output;
        if (run.exitCode == 0) {
            vesk_test::WriteFileBytes((made / "listing.txt").string(),
                                      op1b_test::Bytes(run.output.begin(), run.output.end()));
            std::filesystem::create_directories(base);
            // Another process may have finished the same outputs first; either copy serves.
            std::filesystem::rename(made, cached, ignored);
        }
        std::filesystem::remove_all(made, ignored);
    }
    const op1b_test::Bytes text = vesk_test::ReadFileBytes((cached / "listing.txt").string());
    listing.assign(text.begin(), text.end());
    std::vector<op1b_test::Bytes> files;
    for (const std::string& name : outputs) {
        files.push_back(vesk_test::ReadFileBytes((cached / name).string()));
    }
    return files;
}

inline Essence Encode(const ClipSpec& spec) {
    std::string commands = "ffmpeg -v error -f lavfi -i testsrc2=size=" + spec.size + ":rate=" + spec.rate +
                           " -frames:v " + std::to_string(spec.frames) + " -pix_fmt " + spec.pixelFormat +
                           " -f rawvideo %D/src.yuv && x264 --quiet " + kBase + spec.x264 + " --input-res " +
                           spec.size + " --fps " + spec.rate + " -o %D/lg.264 %D/src.yuv 2>/dev/null && rm %D/src.yuv";
    std::vector<std::string> outputs = {"lg.264"};
    for (unsigned int c = 0; c < spec.channels; ++c) {
        const std::string name = "ch" + std::to_string(c) + ".raw";
        commands += " && sox -n -r 48000 -b " + std::to_string(8 * spec.bytesPerSample) +
                    " -e signed-integer -c 1 -L -t raw %D/" + name + " synth " +
                    std::to_string(spec.samples) + "s sine " + std::to_string(300 + 200 * c);
        outputs.push_back(name);
    }
    commands += " && ffprobe -v error -show_entries frame=coded_picture_number,pict_type -of csv=p=0 %D/lg.264";
    std::string listing;
    const auto files = CachedOutputs(commands, outputs, listing);
    Essence essence;
    std::vector<unsigned int> display;
    essence.frames = op1b_test::FramesWithUserData(
        files[0], listing, spec.frames, [](unsigned int stored, unsigned int) { return op1b_test::UserData(stored); },
        &display);
    essence.channels.assign(files.begin() + 1, files.end());
    return essence;
}

// Writes the clip to `path`; the writer's Close result (0 on success).
inline long WriteClip(const std::string& path, const ClipSpec& spec, const Essence& essence) {
    op1b_test::Recording recording;
    recording.standard = spec.standard;
    recording.compType = kLongGOP;
    recording.clipType = 0x100 + spec.channels;
    recording.bytesPerSample = static_cast<unsigned char>(spec.bytesPerSample);
    for (int i = 0; i < 32; ++i) {
        recording.umid.data[i] = static_cast<uint8_t>(0x40 + 3 * i);
    }
    recording.umid.data[0] = 0x06;
    recording.umid.data[1] = 0x0A;
    recording.umid.data[2] = 0x2B;
    recording.umid.data[3] = 0x34;
    if (spec.umid.size() == 64) {
        for (int i = 0; i < 32; ++i) {
            recording.umid.data[i] = static_cast<uint8_t>(std::stoi(spec.umid.substr(2 * i, 2), nullptr, 16));
        }
    }
    recording.startTimecode = spec.startTimecode;
    recording.packageName = spec.name;
    recording.xml = spec.xml;
    recording.frames = essence.frames;
    recording.channels = essence.channels;
    return op1b_test::Record(path, recording, true);
}

}  // namespace one_file_test
