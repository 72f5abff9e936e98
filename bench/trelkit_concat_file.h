// The long ffmpeg OP1a files of the Trelkit reader benchmarks: copies of one 250-frame 64x64 MPEG-2
// file (a GOP of 25) joined by ffmpeg's concat demuxer, made in a folder of this process that goes
// at exit, and read once so that the runs read from the page cache.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace trelkit_bench {

// TMPDIR (else /tmp) / `name`.<pid>.
inline std::string ProcessFolder(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

inline long long FileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<long long>(in.tellg()) : 0;
}

// Makes `path` inside `folder` (removed at exit); false when a step failed.
inline bool MakeConcatFile(const std::string& folder, const std::string& path, int copies) {
    static std::string removed;
    removed = folder;
    std::atexit([] { std::system(("rm -rf " + removed).c_str()); });
    if (std::system(("mkdir -p " + folder).c_str()) != 0) return false;
    const std::string small = folder + "/small.mxf";
    if (std::system(("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 250 -g 25 "
                     "-c:v mpeg2video -q:v 8 -f mxf " + small).c_str()) != 0) {
        return false;
    }
    {
        std::ofstream list(folder + "/list.txt");
        for (int i = 0; i < copies; ++i) list << "file '" << small << "'\n";
    }
    return std::system(("ffmpeg -v error -nostdin -y -f concat -safe 0 -i " + folder + "/list.txt -c copy -f mxf " + path)
                           .c_str()) == 0 &&
           std::system(("cat " + path + " > /dev/null").c_str()) == 0;
}

}  // namespace trelkit_bench
