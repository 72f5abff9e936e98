// A card clip's sound as ffmpeg reads it: the sound files of the clip of a given name (a card clip's
// OP-Atom files, or the streams of its one-file clip), each channel's depth and samples, and the
// comparison of an exported clip's sound with its source's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vesk_test/support.h"

namespace kivo_test {

// One channel: a file and its sound stream.
struct SoundChannel {
    std::string file;
    int stream = 0;
};

inline bool FileHolds(const std::string& file, const std::string& text) {
    const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(file);
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

inline std::vector<std::string> CardFiles(const std::string& folder) {
    std::vector<std::string> files;
    if (!std::filesystem::is_directory(folder)) return files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Sound streams of the file in ffprobe's order.
inline int SoundStreams(const std::string& file) {
    const std::string out =
        vesk_test::Run("ffprobe -v quiet -select_streams a -show_entries stream=index -of csv=p=0 " +
                       vesk_test::ShellQuote(file))
            .output;
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

// The channels of the card's clip whose clip XML names it `name`: its sound files in CONTENTS/AUDIO,
// else the sound streams of its one-file clip in CONTENTS/AVCLIP. Empty when the card has no such clip.
inline std::vector<SoundChannel> ClipSound(const std::string& card, const std::string& name) {
    const std::string element = ">" + name + "<";
    std::vector<SoundChannel> channels;
    std::string oneFile;
    for (const std::string& xml : CardFiles(card + "/CONTENTS/CLIP")) {
        if (!FileHolds(xml, element)) continue;
        const std::string stem = std::filesystem::path(xml).stem().string();
        for (const std::string& audio : CardFiles(card + "/CONTENTS/AUDIO")) {
            if (std::filesystem::path(audio).filename().string().rfind(stem, 0) == 0) channels.push_back({audio, 0});
        }
        if (!channels.empty()) return channels;
        oneFile = card + "/CONTENTS/AVCLIP/" + stem + ".MXF";
    }
    if (oneFile.empty()) {
        for (const std::string& mxf : CardFiles(card + "/CONTENTS/AVCLIP")) {
            if (FileHolds(mxf, element)) oneFile = mxf;
        }
    }
    if (oneFile.empty() || !std::filesystem::exists(oneFile)) return channels;
    for (int s = 0, n = SoundStreams(oneFile); s < n; ++s) channels.push_back({oneFile, s});
    return channels;
}

// The channel's sample depth by ffprobe's codec name: 16, 24, or 0 for anything else.
inline int SoundDepth(const SoundChannel& channel) {
    const std::string codec =
        vesk_test::Run("ffprobe -v quiet -select_streams a:" + std::to_string(channel.stream) +
                       " -show_entries stream=codec_name -of csv=p=0 " + vesk_test::ShellQuote(channel.file))
            .output;
    return codec == "pcm_s16le\n" ? 16 : codec == "pcm_s24le\n" ? 24 : 0;
}

// The channel's samples as ffmpeg decodes them, on a 24-bit scale (16-bit samples times 256);
// `work` is a scratch file.
inline std::vector<int32_t> SoundSamples(const SoundChannel& channel, const std::string& work) {
    std::filesystem::remove(work);
    vesk_test::Run("ffmpeg -v error -nostdin -y -i " + vesk_test::ShellQuote(channel.file) + " -map 0:a:" +
                   std::to_string(channel.stream) + " -f s24le -c:a pcm_s24le " + vesk_test::ShellQuote(work));
    std::vector<int32_t> samples;
    if (!std::filesystem::exists(work)) return samples;
    const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(work);
    for (size_t at = 0; at + 3 <= bytes.size(); at += 3) {
        samples.push_back(bytes[at] | bytes[at + 1] << 8 | static_cast<int8_t>(bytes[at + 2]) * 65536);
    }
    return samples;
}

// The largest difference between two channels' samples over their common length (24-bit steps).
inline int32_t LargestDifference(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    int32_t largest = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

}  // namespace kivo_test
