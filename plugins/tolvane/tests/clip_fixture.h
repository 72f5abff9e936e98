// Tolvane clips written at test time by the kit's driver: MPEG-4 Studio Profile pictures on the
// constant-bytes path, each a stand-in codec frame numbered by its edit unit, patterned 24-bit PCM
// per channel with 48 kHz cadences (1601/1602 at 30000/1001), and optional ANC bytes per edit unit
// (AncFrameValue and CameraAnc code acquisition sets as a camera carries them).
#pragma once

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "driver_test_support.h"
#include "rudvek/stand_in_frame.h"
#include "trelkit/acquisition/model.h"
#include "trelkit/api/writers.h"

namespace tolvane_test {

using driver_test::Bytes;

struct ClipSpec {
    MXFRational editRate{25, 1};
    uint32_t width = 1280;
    uint32_t height = 720;  // whole frame; interlaced clips store half per field
    bool progressive = true;
    uint32_t channels = 0;
    uint32_t soundBits = 24;  // 16 or 24
    int64_t frames = 3;
    int64_t origin = 0;
    uint16_t kind = orvane_halden_stand_in::kKindYCbCr422;
    // Optional: the file package's name and the start timecode's frame count.
    std::wstring packageName;
    int64_t startTimecode = -1;
    // Optional: the channel whose status marks its track as not audio.
    int nonAudioChannel = -1;
    // Optional: the ANC element of each edit unit; samples of a unit (defaults to the cadence).
    std::function<Bytes(int64_t unit)> anc;
    std::function<uint32_t(int64_t unit)> samples;
};

// Samples of edit unit j at 48 kHz: the whole part of the running count.
inline uint32_t CadenceSamples(const MXFRational& rate, int64_t j) {
    const auto upTo = [&](int64_t n) { return n * 48000 * rate.denominator / rate.numerator; };
    return static_cast<uint32_t>(upTo(j + 1) - upTo(j));
}

// A stand-in frame of the picture, numbered `number`; sample (i, j) holds (number, i, j) in its
// three words.
inline Bytes StandInFrame(uint16_t kind, uint32_t width, uint32_t height, uint32_t number) {
    namespace f = orvane_halden_stand_in;
    Bytes frame(f::kHeaderSize);
    for (uint32_t j = 0; j < (height + 3) / 4; ++j) {
        for (uint32_t i = 0; i < (width + 3) / 4; ++i) {
            for (uint32_t word : {number & 0x3FF, i & 0x3FF, j & 0x3FF}) {
                frame.push_back(uint8_t(word));
                frame.push_back(uint8_t(word >> 8));
            }
        }
    }
    const f::FrameHeader header{kind, uint16_t(width), uint16_t(height), number,
                                f::Checksum(frame.data() + f::kHeaderSize, frame.size() - f::kHeaderSize)};
    f::WriteHeader(frame.data(), header);
    frame.resize(frame.size() + 4);  // never given to the decoder
    return frame;
}

// One packet of an ANC frame element, its samples one byte each.
struct AncPacket {
    uint16_t line = 9;
    uint8_t coding = 4;  // 8-bit luma samples
    Bytes payload;
};

// The element's value: packet count, then each packet's line, wrapping, coding, sample count and
// its samples as an array of one-byte elements, big-endian.
inline Bytes AncFrameValue(const std::vector<AncPacket>& packets) {
    Bytes out;
    const auto put = [&out](uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
    };
    put(packets.size(), 2);
    for (const AncPacket& p : packets) {
        put(p.line, 2);
        put(1, 1);  // frame wrapped
        put(p.coding, 1);
        put(p.payload.size(), 2);
        put(p.payload.size(), 4);
        put(1, 4);
        out.insert(out.end(), p.payload.begin(), p.payload.end());
    }
    return out;
}

// Acquisition packets (identifiers 0x43 and 0x05) carrying `data` in pieces of at most `piece`
// bytes (1 to 254), numbered from `firstNumber` on; each payload ends with its checksum byte.
inline std::vector<AncPacket> AcquisitionPackets(const Bytes& data, size_t piece = 254, uint8_t firstNumber = 1) {
    std::vector<AncPacket> packets;
    uint8_t number = firstNumber;
    for (size_t at = 0; at < data.size(); at += piece) {
        const size_t n = std::min(piece, data.size() - at);
        AncPacket p;
        p.payload = {0x43, 0x05, uint8_t(n + 1), number++};
        p.payload.insert(p.payload.end(), data.begin() + long(at), data.begin() + long(at + n));
        uint8_t sum = 0;
        for (uint8_t b : p.payload) sum = uint8_t(sum + b);
        p.payload.push_back(sum);
        packets.push_back(p);
    }
    return packets;
}

// The sets as the kit's acquisition coder writes them, one after the other.
inline Bytes CodedSets(const AcquisitionMetadataObjects& objects) {
    Bytes data;
    for (const auto& item : createMXFAcquisitionMetadataModelCoder()->code(objects)) {
        data.insert(data.end(), item.second.begin(), item.second.end());
    }
    return data;
}

// An ANC element value carrying the sets in acquisition packets.
inline Bytes CameraAnc(const AcquisitionMetadataObjects& objects, size_t piece = 254) {
    return AncFrameValue(AcquisitionPackets(CodedSets(objects), piece));
}

inline uint8_t PcmByte(uint32_t channel, int64_t unit, size_t i) {
    return static_cast<uint8_t>(channel * 37 + unit * 11 + i);
}

class TolvaneClipSource : public driver_test::ClipSource {
public:
    ClipSpec spec;

    boost::shared_ptr<TrelkitSourceBuffer> getAES3SoundElement(uint32_t channel) override {
        const uint32_t n = spec.samples ? spec.samples(current) : CadenceSamples(spec.editRate, current);
        Bytes bytes(size_t(n) * (spec.soundBits / 8));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = PcmByte(channel, current, i);
        return boost::make_shared<driver_test::MemoryBuffer>(bytes);
    }
    boost::shared_ptr<TrelkitSourceBuffer> getANCDataElement() override {
        return boost::make_shared<driver_test::MemoryBuffer>(spec.anc ? spec.anc(current) : Bytes());
    }
};

inline boost::shared_ptr<TrelkitDefaultMetadata> ClipMetadata(const ClipSpec& spec) {
    auto m = model_test::Studio(spec.kind == orvane_halden_stand_in::kKindRGB444 ? "rgb" : "ycbcr", 0x0102);
    m->editRate = spec.editRate;
    m->progressive = spec.progressive;
    m->displaySize = {spec.width, spec.progressive ? spec.height : spec.height / 2};
    m->videoLineMap = spec.progressive ? std::pair<int32_t, int32_t>{42, 0} : std::pair<int32_t, int32_t>{21, 584};
    m->aspectRatio = {16, 9};
    // Room for the largest stand-in frame at any rate.
    const uint64_t frameBytes = StandInFrame(spec.kind, spec.width, spec.height, 0).size();
    m->bitRate = static_cast<uint32_t>((frameBytes + 64) * 8 * 60);
    model_test::AddSound(*m, spec.channels, spec.soundBits);
    if (spec.nonAudioChannel >= 0) m->fixedChannelStatusData.at(size_t(spec.nonAudioChannel)).bytes[0] |= 0x02;
    m->ancData = bool(spec.anc);
    m->dropFrame = false;
    m->origin = spec.origin;
    if (!spec.packageName.empty()) m->sourcePackageName = spec.packageName;
    if (spec.startTimecode >= 0) m->startTimecode = spec.startTimecode;
    m->duration = spec.frames;
    return m;
}

// Writes the clip to `path` and answers its pictures.
inline std::vector<Bytes> WriteTolvaneClip(const ClipSpec& spec, const std::string& path) {
    auto source = boost::make_shared<TolvaneClipSource>();
    source->spec = spec;
    source->metadata = ClipMetadata(spec);
    source->count = spec.frames;
    source->cbeVideo = true;
    for (int64_t j = 0; j < spec.frames; ++j) {
        source->pictures.push_back(StandInFrame(spec.kind, spec.width, spec.height, uint32_t(j)));
    }
    auto file = boost::make_shared<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    createTrelkitDriver(source)->drive(createTrelkitWriter(file));
    file->close();
    return source->pictures;
}

}  // namespace tolvane_test
