// Long-GOP units as a recorder's encoder hands them over: x264 access units with the kit's user
// data, for the tests that record them through the clip writer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "op1b_source.h"
#include "vesk_test/support.h"

namespace op1b_test {

// x264 units at `fps` of `width` x `height` (closed GOPs of 15, two B pictures, delimiters), in
// stored order with their index values, each carrying the kit's user data of its stored position.
inline std::vector<Frame> LongGopUnits(const std::string& work, const std::string& fps, int width, int height,
                                       unsigned frames) {
    std::filesystem::create_directories(work);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string out = work + "/lg.264";
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=" + fps +
                                " -frames:v " + std::to_string(frames) +
                                " -pix_fmt yuv420p -f yuv4mpegpipe - | x264 --quiet --demuxer y4m "
                                "--preset superfast --keyint 15 --min-keyint 15 --no-scenecut --bframes 2 "
                                "--b-pyramid none --b-adapt 0 --aud --threads 3 -o " +
                                vesk_test::ShellQuote(out) + " - 2>/dev/null";
    const auto made = vesk_test::Run(command);
    EXPECT_EQ(made.exitCode, 0) << command << "\n" << made.output;
    const Bytes stream = vesk_test::ReadFileBytes(out);
    const auto listing = vesk_test::Run("ffprobe -v error -show_entries frame=coded_picture_number,pict_type "
                                        "-of csv=p=0 " + vesk_test::ShellQuote(out));
    std::vector<unsigned> display;
    std::vector<Frame> units = FramesWithUserData(
        stream, listing.output, frames, [](unsigned stored, unsigned) { return UserData(stored); }, &display);
    // The frame parser reads the user data at byte 64 of every frame, key frames included.
    for (unsigned j = 0; j < units.size(); ++j) {
        if (units[j].keyFrameOffset != 0) continue;
        const Bytes area = UserData(j);
        const std::size_t placed = 6 + UserDataSEI(area, 2112).size();
        Bytes bytes(units[j].bytes.begin(), units[j].bytes.begin() + 6);
        const Bytes sei = UserDataSEI(area, 64);
        bytes.insert(bytes.end(), sei.begin(), sei.end());
        bytes.insert(bytes.end(), units[j].bytes.begin() + static_cast<long>(placed), units[j].bytes.end());
        units[j].bytes = bytes;
    }
    return units;
}

}  // namespace op1b_test
