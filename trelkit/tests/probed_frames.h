// ffprobe's decoded pictures of a file in display order: the position of the packet each came
// from, its picture type and key-frame mark.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "vesk_test/support.h"

namespace klv_test {

struct ProbedFrame {
    uint64_t position;
    char type;
    bool key;
};

inline std::vector<ProbedFrame> ProbeFrames(const std::string& path) {
    std::vector<ProbedFrame> frames;
    std::istringstream lines(vesk_test::Run("ffprobe -v error -show_entries frame=key_frame,pkt_pos,pict_type -of csv=p=0 " +
                                            vesk_test::ShellQuote(path))
                                 .output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string key, position, type;
        std::getline(fields, key, ',');
        std::getline(fields, position, ',');
        std::getline(fields, type, ',');
        if (position.empty() || type.empty()) continue;
        frames.push_back({std::stoull(position), type[0], key == "1"});
    }
    return frames;
}

}  // namespace klv_test
