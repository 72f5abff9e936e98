// Sample Kivo cards recorded at test time: DV 100 and AVC-Intra 100 clips exported through the
// clip-writer library (loaded by name, as the bundle loads it) with ffmpeg, x264 and sox essence,
// and a one-file long-GOP clip written by the kit's OP1b writer into CONTENTS/AVCLIP.
#pragma once

#include <dlfcn.h>
#include <tovrin/tovrin.h>

#include <filesystem>
#include <string>
#include <vector>

#include "macos/loader.h"
#include "one_file_fixtures.h"
#include "one_file_xml.h"
#include "vesk_test/support.h"

namespace kivo_card {

using Bytes = std::vector<uint8_t>;

struct Tovrin {
    decltype(&::TvrSetIdentification) SetIdentification = nullptr;
    decltype(&::TvrGetNewHandle) GetNewHandle = nullptr;
    decltype(&::TvrSetFormat) SetFormat = nullptr;
    decltype(&::TvrSetChannel) SetChannel = nullptr;
    decltype(&::TvrSetBitsPerSample) SetBitsPerSample = nullptr;
    decltype(&::TvrSetUserClipName) SetUserClipName = nullptr;
    decltype(&::TvrSetTextMemo) SetTextMemo = nullptr;
    decltype(&::TvrSetStartTimecode) SetStartTimecode = nullptr;
    decltype(&::TvrOpen) Open = nullptr;
    decltype(&::TvrWriteVideo) WriteVideo = nullptr;
    decltype(&::TvrWriteAudio) WriteAudio = nullptr;
    decltype(&::TvrSetThumbnailOffset) SetThumbnailOffset = nullptr;
    decltype(&::TvrClose) Close = nullptr;
    decltype(&::TvrNextClip) NextClip = nullptr;  // spanning only: not needed to load
    bool loaded = false;
};

inline const Tovrin& TovrinLibrary() {
    static const Tovrin api = [] {
        Tovrin t;
        void* library = macos_dlopen("@rpath/Tovrin.dylib", RTLD_LAZY);
        if (library == nullptr) return t;
#define KIVO_CARD_RESOLVE(member, name) t.member = reinterpret_cast<decltype(t.member)>(dlsym(library, #name));
        KIVO_CARD_RESOLVE(SetIdentification, TvrSetIdentification)
        KIVO_CARD_RESOLVE(GetNewHandle, TvrGetNewHandle)
        KIVO_CARD_RESOLVE(SetFormat, TvrSetFormat)
        KIVO_CARD_RESOLVE(SetChannel, TvrSetChannel)
        KIVO_CARD_RESOLVE(SetBitsPerSample, TvrSetBitsPerSample)
        KIVO_CARD_RESOLVE(SetUserClipName, TvrSetUserClipName)
        KIVO_CARD_RESOLVE(SetTextMemo, TvrSetTextMemo)
        KIVO_CARD_RESOLVE(SetStartTimecode, TvrSetStartTimecode)
        KIVO_CARD_RESOLVE(Open, TvrOpen)
        KIVO_CARD_RESOLVE(WriteVideo, TvrWriteVideo)
        KIVO_CARD_RESOLVE(WriteAudio, TvrWriteAudio)
        KIVO_CARD_RESOLVE(SetThumbnailOffset, TvrSetThumbnailOffset)
        KIVO_CARD_RESOLVE(Close, TvrClose)
        KIVO_CARD_RESOLVE(NextClip, TvrNextClip)
#undef KIVO_CARD_RESOLVE
        t.loaded = t.SetIdentification && t.GetNewHandle && t.SetFormat && t.SetChannel && t.SetBitsPerSample &&
                   t.SetUserClipName && t.SetTextMemo && t.SetStartTimecode && t.Open && t.WriteVideo &&
                   t.WriteAudio && t.SetThumbnailOffset && t.Close;
        return t;
    }();
    return api;
}

// One clip exported through the library.
struct Export {
    const char* name;          // user clip name
    int32_t compression;       // 3 DV 100, 7 AVC-Intra 100
    unsigned channels, bits;
    uint8_t timecode[4];       // BCD frames, seconds, minutes, hours
    int32_t rate = 0;          // 0 1080i/59.94 (drop-frame timecode), 1 1080i/50
};

// 1080-line interlaced pictures of the export's family at its rate (0 59.94i, 1 50i), one piece
// of bytes each.
inline std::vector<Bytes> Pictures(const std::string& work, int32_t compression, unsigned frames, std::string* error,
                                   int32_t rate = 0) {
    std::filesystem::create_directories(work);
    const std::string n = std::to_string(frames);
    const std::string fps = rate == 1 ? "25" : "30000/1001";
    std::string command;
    std::size_t lead = 0, size = 0;
    if (compression == 3) {
        command = "ffmpeg -y -v error -f lavfi -i testsrc=size=" + std::string(rate == 1 ? "1440" : "1280") +
                  "x1080:rate=" + fps + " -frames:v " + n + " -pix_fmt yuv422p -c:v dvvideo -threads 2 -f dv " + work +
                  "/v.bin";
        size = rate == 1 ? 576000 : 480000;
    } else {
        command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=1920x1080:rate=" + fps + " -frames:v " + n +
                  " -pix_fmt yuv422p10le -f rawvideo " + work + "/in.yuv && x264 --quiet --avcintra-class 100 "
                  "--aud --threads 2 --input-res 1920x1080 --input-csp i422 --input-depth 10 --output-csp i422 "
                  "--output-depth 10 --fps " + fps + " --interlaced --tff -o " + work + "/v.bin " + work +
                  "/in.yuv 2>&1 && rm " + work + "/in.yuv";
        // x264's frames lead with the parameter sets the card keeps once per file.
        lead = 512;
        size = rate == 1 ? 568320 : 472064;
    }
    const auto run = vesk_test::Run(command);
    if (run.exitCode != 0) {
        *error = command + "\n" + run.output;
        return {};
    }
    const Bytes stream = vesk_test::ReadFileBytes(work + "/v.bin");
    std::vector<Bytes> pictures;
    for (std::size_t at = 0; at + lead + size <= stream.size(); at += lead + size) {
        pictures.emplace_back(stream.begin() + at + lead, stream.begin() + at + lead + size);
    }
    if (pictures.size() != frames) *error = "the encoder gave " + std::to_string(pictures.size()) + " pictures";
    return pictures;
}

// Exports `clip` onto the card at `root`, making its essence in `scratch`/essence-N (beside the
// card when `scratch` is empty); empty, or what went wrong.
inline std::string ExportClip(const std::string& root, const Export& clip, unsigned frames,
                              const std::string& scratch = std::string()) {
    const Tovrin& t = TovrinLibrary();
    if (!t.loaded) return "the clip-writer library did not load";
    const std::string work =
        (scratch.empty() ? root + "/.." : scratch) + "/essence-" + std::to_string(clip.compression);
    std::string error;
    const std::vector<Bytes> pictures = Pictures(work, clip.compression, frames, &error, clip.rate);
    if (!error.empty()) return error;
    // 8008 samples every five 59.94i frames, 1920 a 50i frame.
    const unsigned long samples = clip.rate == 1 ? 1920UL * frames : 8008UL * frames / 5;
    std::vector<Bytes> sound;
    for (unsigned c = 0; c < clip.channels; ++c) {
        const std::string file = work + "/a" + std::to_string(c) + ".raw";
        const auto run = vesk_test::Run("sox -n -r 48000 -b " + std::to_string(clip.bits) +
                                        " -e signed-integer -c 1 -L -t raw " + file + " synth " +
                                        std::to_string(samples) + "s sine " + std::to_string(300 * (c + 1)));
        if (run.exitCode != 0) return run.output;
        sound.push_back(vesk_test::ReadFileBytes(file));
    }
    static const uint8_t kProduct[16] = {0x6E, 0xC0, 0xB7, 0xD0, 0x3D, 0xCD, 0xD7, 0x4A,
                                         0xAC, 0xFB, 0xF0, 0x3A, 0x4F, 0x42, 0xA2, 0x31};
    if (t.SetIdentification("Varnel", "Kivo", "4.0", kProduct) != 0) return "TvrSetIdentification failed";
    TvrHandleTag* h = t.GetNewHandle();
    if (h == nullptr) return "no handle";
    if (t.SetUserClipName(h, clip.name) != 0 || t.SetTextMemo(h, "gull on the pier") != 0 ||
        t.SetBitsPerSample(h, static_cast<int32_t>(clip.bits)) != 0 ||
        t.SetFormat(h, clip.rate, clip.rate == 1 ? 1 : 0, clip.compression) != 0 ||
        t.SetChannel(h, clip.channels) != 0 || t.SetStartTimecode(h, clip.timecode) != 0 ||
        t.Open(h, root.c_str(), "SERIAL0001") != 0) {
        return "setting up the export failed";
    }
    for (const Bytes& picture : pictures) {
        if (t.WriteVideo(h, picture.data(), static_cast<uint32_t>(picture.size())) != 0) return "TvrWriteVideo failed";
    }
    for (uint32_t c = 0; c < sound.size(); ++c) {
        if (t.WriteAudio(h, c, sound[c].data(), static_cast<uint32_t>(sound[c].size())) != 0) {
            return "TvrWriteAudio failed";
        }
    }
    if (t.SetThumbnailOffset(h, 0) != 0 || t.Close(h) != 0) return "closing the export failed";
    return std::string();
}

inline const char kOneFileClipId[] = "060A2B340101010501010D43130000007A6B5C4D3E2F10010203040506070809";

// Writes a four-frame one-file long-GOP clip (29.97p, two channels) as CONTENTS/AVCLIP/`name`.MXF.
// The file's material package and timecode track carry the id and start timecode of its clip XML.
inline std::string WriteOneFileClip(const std::string& root, const std::string& name) {
    one_file_test::ClipXmlSpec xml;
    xml.clipId = kOneFileClipId;
    xml.offset = "";
    xml.shotId = "";
    xml.duration = "4";
    xml.editUnit = "1001/30000";
    xml.startTimecode = "00:10:00:00";
    one_file_test::ClipSpec spec = one_file_test::Progressive420(4, 2, one_file_test::ClipXml(xml));
    spec.umid = kOneFileClipId;
    spec.startTimecode = 10 * 60 * 30;  // 00:10:00:00 counting 30 frames a second, without drop
    const one_file_test::Essence essence = one_file_test::Encode(spec);
    const std::string folder = root + "/CONTENTS/AVCLIP";
    std::filesystem::create_directories(folder);
    return one_file_test::WriteClip(folder + "/" + name + ".MXF", spec, essence) == 0 ? std::string()
                                                                                      : "the one-file writer failed";
}

// The sample card: a DV 100 clip of two channels and an AVC-Intra 100 clip of four (three frames
// each), and a one-file long-GOP clip; essence is made in `scratch` (beside the card when empty).
// Empty, or what went wrong.
inline std::string MakeSampleCard(const std::string& root, unsigned frames = 3,
                                  const std::string& scratch = std::string()) {
    std::filesystem::create_directories(root);
    const Export exports[] = {
        {"harbour dv", 3, 2, 16, {0x04, 0x03, 0x02, 0x01}},
        {"harbour avci", 7, 4, 24, {0x10, 0x00, 0x00, 0x02}},
    };
    for (const Export& clip : exports) {
        if (std::string error = ExportClip(root, clip, frames, scratch); !error.empty()) return error;
    }
    return WriteOneFileClip(root, "LONGGOP1");
}

}  // namespace kivo_card
