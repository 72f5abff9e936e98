// MXF files from ffmpeg, made at test time once per process: MPEG-2 and PCM at 1080 lines, D-10, OP-Atom.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "vesk_test/support.h"

// Slice contexts for ffmpeg's MPEG-2 encoder in constant-rate (D-10) commands. It makes one per
// thread unless told, threads as many as the cores it sees, and with a single context it cannot
// write the stuffing a constant-rate picture needs ("stuffing too large"): on one core those
// commands fail. One thread and two slice contexts code the same way on any machine.
#define FFMPEG_MPEG2_SLICES "-threads 1 -slices 2 "

namespace klv_test {

struct Sample {
    const char* name;
    const char* command;  // %F is the output file
};

inline const Sample kSamples[] = {
    // 1080 lines: MPEG-2 pictures and PCM sound in one file.
    {"op1a_1080", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi -i sine=sample_rate=48000 "
                  "-frames:v 2 -c:v mpeg2video -c:a pcm_s16le -shortest -f mxf %F"},
    {"d10", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=sample_rate=48000 "
            "-frames:v 2 -c:v mpeg2video " FFMPEG_MPEG2_SLICES "-pix_fmt yuv422p -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200000 "
            "-rc_init_occupancy 1200000 -g 1 -flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -qmax 12 -ps 1 "
            "-c:a pcm_s16le -ar 48000 -ac 2 -shortest -f mxf_d10 %F"},
    {"opatom_pcm", "ffmpeg -v error -nostdin -y -f lavfi -i sine=sample_rate=48000:duration=0.04 -c:a pcm_s16le "
                   "-f mxf_opatom -mxf_audio_edit_rate 25 %F"},
};

// ffmpeg's DV in OP-Atom and in OP1a with sound, and H.264 in OP1a.
inline const Sample kOpAtomDV = {
    "opatom_dv", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 2 -c:v dvvideo "
                 "-pix_fmt yuv420p -f mxf_opatom %F"};
inline const Sample kOp1aDV = {
    "op1a_dv", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 "
               "-frames:v 2 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -shortest -f mxf %F"};
inline const Sample kOp1aH264 = {
    "op1a_h264", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 3 -c:v libx264 "
                 "-preset veryfast -pix_fmt yuv420p -f mxf %F"};

// The samples' folder, one per process as processes of one binary run side by side; not a case's
// scratch folder, which the case empties when it asks for it. Removed at exit.
struct SampleFolder {
    std::filesystem::path path;
    SampleFolder() {
        const char* root = std::getenv("VESK_TEST_TMP");
        const std::filesystem::path base =
            root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path() / "vesk-tests";
        path = base / ("ffmpeg_samples." + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~SampleFolder() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

// The sample's file, made once per process. A command that fails or writes nothing fails the test
// and throws, so no case goes on to read a file that is not there.
inline const std::string& SampleFile(const Sample& sample) {
    static std::map<std::string, std::string> made;
    static const SampleFolder samples;
    const std::string folder = samples.path.string();
    auto found = made.find(sample.name);
    if (found != made.end()) return found->second;
    const std::string path = folder + "/" + sample.name + ".mxf";
    std::string command = sample.command;
    command.replace(command.find("%F"), 2, vesk_test::ShellQuote(path));
    const auto run = vesk_test::Run(command);
    std::error_code error;
    const bool written = std::filesystem::file_size(path, error) > 0 && !error;
    if (run.exitCode != 0 || !written) {
        ADD_FAILURE() << "no sample " << sample.name << ": " << command << "\n" << run.output;
        throw std::runtime_error(std::string("no sample ") + sample.name);
    }
    return made[sample.name] = path;
}

}  // namespace klv_test
