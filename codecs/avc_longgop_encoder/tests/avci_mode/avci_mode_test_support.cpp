/*
 * Runs the AVC-Intra mode with two hooks in place and collects what the tests compare. ModeSession
 * opens an encoder, replaces its frame fit with WatchedFit and attaches Observe to every slice, so
 * that one Encode call records the fit attempts and fills the reconstruction while the unit is
 * being coded. Each call then appends the unit, its QP and the reconstructed picture to the
 * session. The free functions prepare sources in the encoder's layouts, read user data back
 * through the project's decoder and measure the reconstruction against the source.
 */
#include "avci_mode_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "coding_pass_bench.h"
#include "mb_setup.h"
#include "picture_test_support.h"
#include "vesk_test/support.h"

namespace avci_test {
namespace {

// The fit hook has no user-data argument, so it finds its session here. Encode sets the pointer
// only around avcuEncodeStream, which means that the fit has to run on the calling thread.
thread_local ModeSession* tSession = nullptr;

// The real fit runs first even when a scripted answer replaces its result, so the destination is
// filled either way. Each call uses up one script entry; once the script is empty the real answer
// goes back.
int32_t WatchedFit(EncFrame* frame, uint8_t* destination, int32_t qp, int32_t watched, uint64_t frameNumber) {
    const int32_t real = longg::pass2_terminate_frame(frame, destination, qp, watched, frameNumber);
    ModeSession& s = *tSession;
    int32_t answer = real;
    if (!s.script.empty()) {
        answer = s.script.front();
        s.script.erase(s.script.begin());
    }
    const size_t bytes = static_cast<size_t>(frame->frameSize) + (frameNumber == 0 ? 512 : 0);
    s.calls.push_back({destination, qp, watched, real, answer, std::vector<uint8_t>(destination, destination + bytes)});
    return answer;
}

// Runs from the slices during coding and copies the current macroblock into the session's picture.
// In 4:2:0 the chroma planes have half the luma height, hence the separate height argument.
void Observe(void* data, const EncSlice* slice) {
    auto& s = *static_cast<ModeSession*>(data);
    const auto* mb = reinterpret_cast<const MacroblockInfo*>(slice->mbInfo) + slice->mb_addr;
    kelvar_test::StoreReconstruction(slice, mb->field_flag != 0, s.info.is420 ? s.info.height / 2 : s.info.height,
                                     s.recon.data());
}

}  // namespace

// If the open fails, the constructor returns before touching the mode, so callers must check
// encoder first. The slices keep a pointer to this object, which must therefore stay at its
// address while the encoder lives.
ModeSession::ModeSession(uint32_t code, int threads) {
    AvcuEncInfo open{static_cast<int8_t>(threads), code};
    if (avcuOpenEncoder(&open, &encoder) != AVCU_ENC_OK) return;
    longg::AvciMode* mode = encoder->avci;
    info = mode->info;
    mode->frame_fit = WatchedFit;
    const size_t chroma = static_cast<size_t>(info.width / 2) * (info.is420 ? info.height / 2 : info.height);
    // For code 3 this is 1440 x 1088 luma samples plus two planes of 720 x 544, 2350080 in all.
    recon.assign(static_cast<size_t>(info.width) * info.height + 2 * chroma, 0);
    for (int i = 0; i < mode->pool.thread_count; ++i) {
        mode->pool.slices[i]->observer = Observe;
        mode->pool.slices[i]->observer_data = this;
    }
}

ModeSession::~ModeSession() {
    if (encoder) avcuCloseEncoder(encoder);
}

int ModeSession::SourceWidth(uint32_t sourceFormat) const {
    if (sourceFormat & 0x100) return info.width;
    return info.height == 1088 ? 1920 : 1280;
}

int32_t ModeSession::Encode(const std::vector<uint8_t>& source, uint32_t sourceFormat, AvcuEncOutput* out) {
    const kelvar_test::Aligned picture(source);
    const size_t unitBytes = static_cast<size_t>(info.frameSize) + 512;
    kelvar_test::Aligned destination(unitBytes + 64, 0xEE);
    *out = {};
    out->p_destination = destination.data;
    AvcuEncInput in{encoder, picture.data, sourceFormat};
    // Cleared for each picture, so that its size afterwards is the number of fit attempts for this
    // picture alone.
    calls.clear();
    tSession = this;
    const int32_t result = avcuEncodeStream(&in, out);
    tSession = nullptr;
    // The 64 bytes behind the largest possible unit must keep their 0xEE fill. The flag is sticky,
    // so one check after the last frame covers them all.
    overrun = overrun || !std::all_of(destination.data + unitBytes, destination.data + unitBytes + 64,
                                      [](uint8_t b) { return b == 0xEE; });
    // The clamp keeps the copy inside the buffer even if the reported size is too large.
    units.emplace_back(destination.data, destination.data + std::min<size_t>(out->stream_size, unitBytes));
    stream.insert(stream.end(), units.back().begin(), units.back().end());
    attempts.push_back(static_cast<int>(calls.size()));
    qps.push_back(encoder->avci->frame.frame->frameQp);
    // The next picture overwrites recon, so it is converted and appended now. The first one is
    // assigned whole to bring its format fields along.
    const avc_e2e::RawVideo frame = kelvar_test::RawPicture(info, recon.data());
    if (expected.bytes.empty()) expected = frame;
    else expected.bytes.insert(expected.bytes.end(), frame.bytes.begin(), frame.bytes.end());
    return result;
}

std::string ModeSession::Record() const {
    std::string text;
    for (size_t k = 0; k < qps.size(); ++k) text += " [QP " + std::to_string(qps[k]) + ", fits " + std::to_string(attempts[k]) + "]";
    return text;
}

kelvar_test::SourceRequest SourceWanted(const std::string& lavfi, int width, int height, int frames, uint32_t kind) {
    return {lavfi, width, height, frames, kind == AVCU_SOURCE_V210 ? "yuv422p10le" : "yuv422p"};
}

std::vector<std::vector<uint8_t>> PackSources(const std::vector<uint8_t>& bytes, const kelvar_test::SourceRequest& r, uint32_t kind,
                                              std::vector<kelvar_test::Planes>* planes) {
    const bool v210 = kind == AVCU_SOURCE_V210;
    const int width = r.width, height = r.height, frames = r.frames;
    // A 4:2:2 picture has twice as many samples as luma alone, two bytes each for 10-bit input. At
    // 1280 x 720 that is 3686400 bytes, or 1843200 for 8-bit.
    const size_t luma = static_cast<size_t>(width) * height, frameBytes = 2 * luma * (v210 ? 2 : 1);
    std::vector<std::vector<uint8_t>> out;
    for (size_t f = 0; f < bytes.size() / frameBytes && static_cast<int>(f) < frames; ++f) {
        const uint8_t* at = bytes.data() + f * frameBytes;
        kelvar_test::Planes p;
        p.width = width;
        p.height = height;
        // Both depths end on the 10-bit scale of the reconstruction: 8-bit 128 becomes 512.
        auto sample = [&](size_t i) { return v210 ? at[2 * i] | at[2 * i + 1] << 8 : at[i] << 2; };
        for (size_t i = 0; i < luma; ++i) p.y.push_back(sample(i));
        for (size_t i = 0; i < luma / 2; ++i) {
            p.cb.push_back(sample(luma + i));
            p.cr.push_back(sample(luma + luma / 2 + i));
        }
        if (v210) out.push_back(kelvar_test::PackV210(p));
        else out.emplace_back(at, at + frameBytes);
        if (planes) planes->push_back(std::move(p));
    }
    return out;
}

std::vector<std::vector<uint8_t>> Sources(const std::string& lavfi, int width, int height, int frames, uint32_t kind,
                                          std::vector<kelvar_test::Planes>* planes) {
    const kelvar_test::SourceRequest wanted = SourceWanted(lavfi, width, height, frames, kind);
    return PackSources(kelvar_test::DrawSources({wanted})[0], wanted, kind, planes);
}

// Any failure to open returns an empty list, which the caller's count check catches.
std::vector<AvcuUserData> DecodedUserData(const std::vector<uint8_t>& stream) {
    std::vector<AvcuUserData> out;
    AvcuStreamBuffer first{nullptr, stream.data(), static_cast<uint32_t>(stream.size()), 0, 0};
    AvcuStreamInfo info{};
    AvcuDecoder* decoder = nullptr;
    if (avcuGetStreamInfo(&first, &info) != 0) return out;
    info.thread_count = 2;
    if (avcuOpenDecoder(&info, &decoder) != 0) return out;
    std::vector<uint8_t> picture(static_cast<size_t>(info.width) * info.height * 8);
    AvcuUserData data{};
    AvcuPicture output{picture.data(), &data, 0};
    size_t offset = 0;
    // Bounded by progress: a decoder that times out three calls in a row is stuck.
    for (int calls = 0, timeouts = 0; calls < 1000 && timeouts < 3; ++calls) {
        AvcuStreamBuffer buffer{decoder, stream.data() + offset, static_cast<uint32_t>(stream.size() - offset), 1, 0};
        const uint32_t word = avcuDecodeStream(&buffer, &output);
        // Unless the buffer was refused, the whole stream counts as taken, and later calls pass
        // zero bytes to draw out the remaining pictures.
        if ((word & avcuMsgBufferRefused) == 0) offset = stream.size();
        if (word & avcuMsgPictureReady) out.push_back(data);
        timeouts = (word & avcuMsgError) && avcuGetErrorCode(decoder) == AVCU_ERR_TIMEOUT ? timeouts + 1 : 0;
        if (word & avcuMsgEndOfStream) break;
    }
    avcuCloseDecoder(decoder);
    return out;
}

// Expects 4:2:2 and a source of the coded width. Only the source's rows are compared, so the 8
// padding lines of a 1088-line picture do not count, while the plane offsets still use the coded
// height.
std::array<double, 3> ReconstructionPsnr(const ModeSession& session, const kelvar_test::Planes& source) {
    const EncInfo& info = session.info;
    const size_t w = static_cast<size_t>(info.width), cw = w / 2, rows = static_cast<size_t>(source.height);
    const uint16_t* planes[3] = {session.recon.data(), session.recon.data() + w * info.height,
                                 session.recon.data() + w * info.height + cw * info.height};
    const std::vector<int>* sources[3] = {&source.y, &source.cb, &source.cr};
    std::array<double, 3> psnr{};
    for (int p = 0; p < 3; ++p) {
        const size_t pw = p ? cw : w;
        double sum = 0;
        for (size_t y = 0; y < rows; ++y)
            for (size_t x = 0; x < pw; ++x) {
                const double d = static_cast<double>(planes[p][y * pw + x]) - (*sources[p])[y * pw + x];
                sum += d * d;
            }
        const double mse = sum / static_cast<double>(pw * rows);
        // Identical planes would divide by zero, so they score a fixed 99.
        psnr[p] = mse == 0 ? 99 : 10 * std::log10(1023.0 * 1023.0 / mse);
    }
    return psnr;
}

}  // namespace avci_test
