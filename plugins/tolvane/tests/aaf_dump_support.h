// What the master-clip tests of both bundles read AAF with: a clip set's one clip dumped by the AAF
// runtime, the count of a text in a dump, and the hex digits of a printed identifier.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "frame/vesk_interfaces.h"

namespace aaf_dump_test {

// The dump (time stamps as "-") of the clip set's one clip.
inline void DumpClipSet(Vesk::IAAFClips* clips, std::string* dump) {
    EXPECT_EQ(clips->Count(), 1u);
    IAAFFile* file = nullptr;
    ASSERT_EQ(clips->GetMetadata(0, &file), 0);
    cravel::DumpOptions options;
    options.timestamps = false;
    EXPECT_EQ(cravel::DumpFile(file, options, dump), 0);
    file->Release();
}

inline size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The hex digits of `text`, in lower case.
inline std::string HexOnly(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) out += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace aaf_dump_test
