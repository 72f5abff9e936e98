// Streams made at test time by the outside encoder, from ffmpeg's test sources.
#pragma once

#include <string>

namespace avc_test {

struct X264Stream {
    const char* size;      // "176x144"
    int fps;
    int frames;
    const char* pix_fmt;   // of the raw input: "yuv420p", "yuv422p10le", ...
    const char* options;   // encoder options (input format options included)
    const char* source = "testsrc";  // ffmpeg's test source of the pictures
};

// Encodes into `directory`/`name`.264 (with access unit delimiters) and returns the path; empty
// when the tools failed (the output is then in *log).
std::string MakeX264Stream(const std::string& directory, const std::string& name, const X264Stream& stream,
                           std::string* log);

}  // namespace avc_test
