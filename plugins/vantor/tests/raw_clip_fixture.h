// Raw clips written at test time by the kit's driver: frame-wrapped raw pictures, each a frame of
// the developer stand-in numbered by its edit unit, filling the element the coding's layout
// gives; the engine made over a stand-in host.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "driver_test_support.h"
#include "lorn/host.h"
#include "raw_engine.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/picture_tables.h"
#include "trelkit/api/writers.h"
#include "vesk_test/support.h"
#include "vostrel/raw_dev.h"

namespace vantor_test {

using driver_test::Bytes;

struct RawSpec {
    uint16_t profile = 0x431;  // Saltor raw Lite
    uint32_t width = 2048;
    uint32_t height = 1080;
    MXFRational editRate{24, 1};
    int64_t frames = 4;
    Bytes anc{};  // the ANC element's value in every edit unit; none when empty
    uint32_t channels = 0;  // mono 24-bit sound tracks at 48 kHz (RawClipPcm)
};

// Samples of one edit unit's sound element.
inline uint32_t UnitSamples(const RawSpec& spec) {
    return uint32_t(48000 * int64_t(spec.editRate.denominator) / spec.editRate.numerator);
}

// The PCM of sound track k (0, 1, ...): 24-bit little-endian samples whose low byte is k + 1 and
// whose upper bytes count the samples (modulo 65,536), so neighbouring samples and tracks differ.
inline Bytes RawClipPcm(const RawSpec& spec, uint32_t k) {
    Bytes pcm(size_t(UnitSamples(spec)) * 3 * size_t(spec.frames));
    for (size_t at = 0, n = 0; at < pcm.size(); at += 3, ++n) {
        pcm[at] = uint8_t(k + 1);
        pcm[at + 1] = uint8_t(n);
        pcm[at + 2] = uint8_t(n >> 8);
    }
    return pcm;
}

// Every edit unit's ANC element is `anc`.
class RawClipSource : public driver_test::ClipSource {
public:
    Bytes anc;
    boost::shared_ptr<TrelkitSourceBuffer> getANCDataElement() override {
        return boost::make_shared<driver_test::MemoryBuffer>(anc);
    }
};

inline std::string Scratch() {
    static const std::string folder = vesk_test::ScratchDir();
    return folder;
}

// Picture j of a clip the fixture writes: a stand-in frame numbered j filling the coding's element.
inline std::vector<uint8_t> RawFrame(const RawSpec& spec, uint32_t j) {
    const size_t element = trelkit::rawPictureElementSize(spec.profile, spec.width);
    return orvane_raw_dev::MakeFrame(j, spec.width, spec.height, element - orvane_raw_dev::kFrameHeaderSize);
}

// The seed the stand-in develops picture j from when it is handed that picture whole and `settings`.
inline uint32_t FrameSeed(const RawSpec& spec, uint32_t j, const vantor::DevelopmentSettings& settings) {
    const std::vector<uint8_t> frame = RawFrame(spec, j);
    return orvane_raw_dev::FrameSeed(frame.data(), frame.size(),
                                     orvane_raw_dev::SettingsChecksum(settings.Control, settings.ColorConv));
}

// Writes the clip to `path`.
inline void WriteRawClip(const RawSpec& spec, const std::string& path) {
    auto m = model_test::Raw();
    m->profileAndLevel = spec.profile;
    m->displaySize = {spec.width, spec.height};
    m->editRate = spec.editRate;
    m->aspectRatio = {0, 1};
    m->ancData = !spec.anc.empty();
    model_test::AddSound(*m, spec.channels, spec.channels != 0 ? 24 : 0);
    m->duration = spec.frames;
    auto source = boost::make_shared<RawClipSource>();
    source->bytesPerEditUnit = UnitSamples(spec) * 3;
    for (uint32_t k = 0; k < spec.channels; ++k) source->channels.push_back(RawClipPcm(spec, k));
    source->anc = spec.anc;
    source->metadata = m;
    source->count = spec.frames;
    source->cbeVideo = true;
    for (int64_t j = 0; j < spec.frames; ++j) {
        const std::vector<uint8_t> frame = RawFrame(spec, uint32_t(j));
        source->pictures.emplace_back(frame.begin(), frame.end());
    }
    auto file = boost::make_shared<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    createTrelkitDriver(source)->drive(createTrelkitWriter(file));
    file->close();
}

inline std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

struct Engine {
    lorn::Host host;
    std::unique_ptr<vantor::CScMXFFileTrelkit> engine;
    explicit Engine(const std::string& path, float scale = 1.0f)
        : engine(std::make_unique<vantor::CScMXFFileTrelkit>(Wide(path).c_str(), host.Factory(), nullptr, scale)) {}
    vantor::CScMXFFileTrelkit* operator->() { return engine.get(); }
};

// Polls until the frame is delivered; the bound is progress, not the machine's speed.
inline int32_t WaitFor(vantor::CScMXFFileTrelkit* engine, uint64_t sample, uint8_t** out, uint64_t* size) {
    int32_t result = vantor::CScMXFFileTrelkit::kNotReady;
    for (int i = 0; i < 120000 && result == vantor::CScMXFFileTrelkit::kNotReady; ++i) {
        result = engine->GetDecodedBuffer(out, size, 0, sample, 1);
        if (result == vantor::CScMXFFileTrelkit::kNotReady) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return result;
}

inline uint16_t SampleAt(const uint8_t* planes, uint64_t size, int plane, uint32_t columns, uint32_t x, uint32_t y) {
    const uint8_t* at = planes + size / 3 * plane + (uint64_t(y) * columns + x) * 2;
    return uint16_t(at[0] | at[1] << 8);
}

inline std::string ClipPath(const std::string& name, const RawSpec& spec) {
    const std::string path = Scratch() + "/" + name + ".mxf";
    struct stat info;
    if (stat(path.c_str(), &info) != 0) WriteRawClip(spec, path);
    return path;
}

}  // namespace vantor_test
