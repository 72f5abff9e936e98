// What the driver's and the rewriter's tests share: a TrelkitSource over essence held in memory
// (pictures cycled up to a count, one PCM buffer per channel cut into edit units), essence made by
// ffmpeg and x264 at test time and cut into access units or pictures, and ffprobe/ffmpeg facts of
// a file: stream properties, every picture's MD5 and each sound channel's MD5.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "model_test_support.h"
#include "trelkit/api/driver.h"
#include "trelkit/api/system.h"
#include "trelkit/metadata/default_metadata.h"
#include "trelkit/mxf/gc.h"
#include "vesk_test/support.h"

namespace driver_test {

using klv_test::Bytes;

class MemoryBuffer : public TrelkitSourceBuffer {
public:
    explicit MemoryBuffer(Bytes bytes) : m_Bytes(std::move(bytes)) {}
    const unsigned char* get() const override { return m_Bytes.data(); }
    uint64_t size() const override { return m_Bytes.size(); }

private:
    Bytes m_Bytes;
};

// Edit units 0 .. count-1: pictures[i % pictures.size()], and for each channel the next
// samplesPerEditUnit samples of its PCM (zeros past its end).
class ClipSource : public TrelkitSource {
public:
    boost::shared_ptr<TrelkitDefaultMetadata> metadata;
    boost::shared_ptr<model_test::CountingGenerator> generator = boost::make_shared<model_test::CountingGenerator>();
    std::vector<Bytes> pictures;
    std::vector<Bytes> secondElements;  // D-10 sound elements, cycled like the pictures
    std::vector<Bytes> channels;        // PCM per channel
    uint32_t bytesPerEditUnit = 0;      // of each channel's PCM
    int64_t count = 0;
    bool cbeVideo = false;
    bool singleBodyPartition = false;
    int64_t current = -1;
    int pictureFetches = 0;

    boost::shared_ptr<TrelkitMasterMetadata> getMasterMetadata() override { return metadata; }
    boost::shared_ptr<MXFUIDGenerator> getInstanceUIDGenerator() override { return generator; }
    bool hasPictureMetadata() override { return false; }
    bool useSingleBodyPartition() override { return singleBodyPartition; }
    bool isCBEVideoEssence() override { return cbeVideo; }
    bool isSeekable() override { return false; }
    void seekEditUnit(int64_t) override {}
    bool nextEditUnit() override { return ++current < count; }
    std::array<unsigned char, 17> getUserStamp() override { return {}; }
    MXFLocalItems getPackageMetadata() override {
        MXFLocalItems items;
        for (const auto& [tag, bytes] : createTrelkitPackageMetadata(metadata->sourcePackageUID, {})) {
            items.push_back({tag, bytes});
        }
        return items;
    }
    MXFLocalItems getPictureMetadata() override { return {}; }
    boost::shared_ptr<TrelkitSourceBuffer> getD10PictureElement() override { return picture(); }
    boost::shared_ptr<TrelkitSourceBuffer> getD10SoundElement() override {
        return boost::make_shared<MemoryBuffer>(secondElements.at(current % secondElements.size()));
    }
    boost::shared_ptr<TrelkitSourceBuffer> getDVCompoundElement() override { return picture(); }
    boost::shared_ptr<TrelkitSourceBuffer> getMPEGHDPictureElement() override { return picture(); }
    boost::shared_ptr<TrelkitSourceBuffer> getOrvaneRawPictureElement() override { return picture(); }
    boost::shared_ptr<TrelkitSourceBuffer> getAVCPictureElement() override { return picture(); }
    boost::shared_ptr<TrelkitSourceBuffer> getAES3SoundElement(uint32_t channel) override {
        const Bytes& pcm = channels.at(channel);
        Bytes bytes(bytesPerEditUnit, 0);
        const size_t from = static_cast<size_t>(current) * bytesPerEditUnit;
        if (from < pcm.size()) {
            std::copy_n(pcm.begin() + from, std::min<size_t>(bytesPerEditUnit, pcm.size() - from), bytes.begin());
        }
        return boost::make_shared<MemoryBuffer>(bytes);
    }
    boost::shared_ptr<TrelkitSourceBuffer> getANCDataElement() override { return boost::make_shared<MemoryBuffer>(Bytes(16, 0)); }

private:
    boost::shared_ptr<TrelkitSourceBuffer> picture() {
        ++pictureFetches;
        return boost::make_shared<MemoryBuffer>(pictures.at(current % pictures.size()));
    }
};

// Master metadata of the model tests' clips as the driver tests write them: no sound unless a test
// adds it, the duration given, and the driver's default version (1.2) for D-10 and DV.
inline boost::shared_ptr<TrelkitDefaultMetadata> WithoutSound(boost::shared_ptr<TrelkitDefaultMetadata> m,
                                                              int64_t duration) {
    model_test::AddSound(*m, 0, 0);
    m->duration = duration;
    return m;
}
// AVC as the driver takes it: essence in body stream 2 indexed as stream 1; a long GOP signalled
// with decoding delay 1 and 2 reference frames.
inline boost::shared_ptr<TrelkitDefaultMetadata> LongGOP(int64_t duration) {
    auto m = WithoutSound(model_test::AVCLongGOP(), duration);
    m->bodySID = 2;
    m->indexSID = 1;
    m->decodingDelay = 1;
    m->maximumRefFrames = 2;
    m->nrtDescriptiveMetadata.clear();
    m->startTimecode = 108000;  // 00:30:01;48 at 59.94 drop-frame
    return m;
}
inline boost::shared_ptr<TrelkitDefaultMetadata> AVCIntra100(int64_t duration) {
    auto m = WithoutSound(model_test::AVCIntra100(), duration);
    m->bodySID = 2;
    m->indexSID = 1;
    return m;
}
inline boost::shared_ptr<TrelkitDefaultMetadata> MPEG2Interlaced(int64_t duration) {
    auto m = WithoutSound(model_test::MPEG2(false), duration);
    m->ancData = false;
    m->startTimecode = 107892;  // 01:00:00;00
    return m;
}
// ffmpeg's D-10 pictures have 608 lines.
inline boost::shared_ptr<TrelkitDefaultMetadata> D10(int64_t duration) {
    auto m = model_test::D10(4);
    m->version = 0;
    m->displaySize = {720, 304};
    m->duration = duration;
    return m;
}
inline boost::shared_ptr<TrelkitDefaultMetadata> DV(int64_t duration) {
    auto m = WithoutSound(model_test::DV(), duration);
    m->version = 0;
    return m;
}

inline std::string Quote(const std::string& text) { return vesk_test::ShellQuote(text); }

inline std::string RunOk(const std::string& command) {
    const auto run = vesk_test::Run(command);
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
    return run.output;
}

// Offsets of the start codes (00 00 01) in the bytes.
inline std::vector<size_t> StartCodes(const Bytes& bytes) {
    std::vector<size_t> found;
    for (size_t i = 0; i + 3 <= bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) found.push_back(i);
    }
    return found;
}

// An Annex B stream written with access unit delimiters, cut before each delimiter (its four-byte
// start code included).
inline std::vector<Bytes> AccessUnits(const Bytes& stream) {
    std::vector<size_t> cuts;
    for (size_t at : StartCodes(stream)) {
        if (at + 3 < stream.size() && (stream[at + 3] & 0x1F) == 9) cuts.push_back(at > 0 && stream[at - 1] == 0 ? at - 1 : at);
    }
    cuts.push_back(stream.size());
    std::vector<Bytes> units;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) units.emplace_back(stream.begin() + cuts[i], stream.begin() + cuts[i + 1]);
    return units;
}

// An MPEG-2 video stream cut into pictures, each with the sequence and GOP headers before it.
inline std::vector<Bytes> Pictures(const Bytes& stream) {
    std::vector<size_t> cuts{0};
    bool picture = false;
    for (size_t at : StartCodes(stream)) {
        const unsigned char code = stream[at + 3];
        if (code == 0xB3 || code == 0xB8 || code == 0x00) {
            if (picture) {
                cuts.push_back(at);
                picture = false;
            }
            if (code == 0x00) picture = true;
        }
    }
    cuts.push_back(stream.size());
    std::vector<Bytes> pictures;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) pictures.emplace_back(stream.begin() + cuts[i], stream.begin() + cuts[i + 1]);
    return pictures;
}

// The last field (the MD5) of each packet line of ffmpeg's framemd5 of one stream, copied.
inline std::vector<std::string> PacketMd5s(const std::string& input, const std::string& stream) {
    const std::string text = RunOk("ffmpeg -v error -nostdin " + input + " -map 0:" + stream +
                                   " -c copy -f framemd5 - | grep -v '^#'");
    std::vector<std::string> md5s;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) md5s.push_back(line.substr(line.rfind(',') + 2));
    return md5s;
}

// The decoded sound of one stream as 24-bit PCM, hashed.
inline std::string SoundMd5(const std::string& input, const std::string& stream) {
    return RunOk("ffmpeg -v error -nostdin " + input + " -map 0:" + stream + " -c:a pcm_s24le -f md5 -");
}

// ffprobe's view of a file: "key=value" lines for the streams, their timecodes and packet counts.
inline std::string Probe(const std::string& path) {
    return RunOk("ffprobe -v error -count_packets -show_entries "
                 "stream=codec_name,profile,width,height,field_order,r_frame_rate,channels,nb_read_packets:"
                 "stream_tags=timecode:format_tags=timecode -of default=nw=1 " +
                 Quote(path));
}

// One mediainfo general field, e.g. "Format_Profile", "Format_Settings".
inline std::string MediaInfo(const std::string& path, const std::string& field) {
    std::string text = RunOk("mediainfo --Inform='General;%" + field + "%' " + Quote(path));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The folder the driver tests share for essence and files, one per process.
inline const std::string& Scratch() {
    static const std::string folder = vesk_test::ScratchDir();
    return folder;
}

// Each essence made once per process in the scratch folder; %F in the command is its file. A
// command that fails or writes nothing fails the test and throws, so no case reads an empty essence.
inline const Bytes& Essence(const std::string& name, const std::string& command) {
    static std::map<std::string, Bytes> made;
    auto found = made.find(name);
    if (found != made.end()) return found->second;
    const std::string path = Scratch() + "/" + name;
    std::string line = command;
    line.replace(line.find("%F"), 2, Quote(path));
    const auto run = vesk_test::Run(line);
    Bytes bytes = run.exitCode == 0 ? vesk_test::ReadFileBytes(path) : Bytes();
    if (bytes.empty()) {
        ADD_FAILURE() << "no essence " << name << ": " << line << "\n" << run.output;
        throw std::runtime_error("no essence " + name);
    }
    return made[name] = std::move(bytes);
}

// ffmpeg's D-10 file, top field first with its timecode: the source of D-10 pictures and sound.
inline const char* const kD10Command =
    "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=sample_rate=48000 "
    "-frames:v 3 -t 0.12 -c:v mpeg2video " FFMPEG_MPEG2_SLICES "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 "
    "-rc_init_occupancy 2000000 -g 1 -flags +ildct+ilme+low_delay -top 1 -intra_vlc 1 -non_linear_quant 1 -qmax 12 -ps 1 "
    "-c:a pcm_s24le -ar 48000 -ac 4 -timecode 01:00:00:00 -f mxf_d10 %F";

// Pictures and sound elements of a D-10 file, as the sequential reader hands them out.
class ElementCollector : public DullGCStructureHandler, public MXFGCEssenceHandler {
public:
    std::vector<Bytes> pictures, sounds;
    bool wantsEssence(const KLVKey&, uint64_t, unsigned char*&) override { return true; }
    void pictureElement(const KLVKey&, const unsigned char* data, uint64_t size) override {
        pictures.emplace_back(data, data + size);
    }
    void soundElement(const KLVKey&, const unsigned char* data, uint64_t size) override {
        sounds.emplace_back(data, data + size);
    }
    void dataElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void compoundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void changeBERLengthForm(uint8_t) override {}
};

// A stream of fixed-size frames cut up; a short tail is dropped.
inline std::vector<Bytes> FixedFrames(const Bytes& stream, size_t size) {
    std::vector<Bytes> frames;
    for (size_t at = 0; at + size <= stream.size(); at += size) frames.emplace_back(stream.begin() + at, stream.begin() + at + size);
    return frames;
}

}  // namespace driver_test
