/*
 * Makes and cuts up the H.264 byte streams that the loss tests damage. ffmpeg renders raw 4:2:2
 * pictures to a file, which is read back into memory and fed picture by picture to the encoder,
 * whose output is joined into one Annex B stream. The two cutting functions work on such bytes by
 * scanning for start codes, and need neither the encoder nor a decoder. Making a stream reports
 * failure as an empty vector, so callers check for that before cutting.
 */
#include "longgop_streams.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "avcu/avcu_encoder.h"
#include "vesk_test/support.h"

namespace avc_test {

namespace {

struct AlignedFree {
    void operator()(uint8_t* p) const { std::free(p); }
};
using AlignedBytes = std::unique_ptr<uint8_t[], AlignedFree>;

AlignedBytes Aligned(size_t bytes) {
    // aligned_alloc wants a size that is a multiple of the alignment, so 17 bytes become 32; the
    // memory must go back through free, not delete[].
    return AlignedBytes(static_cast<uint8_t*>(std::aligned_alloc(16, (bytes + 15) / 16 * 16)));
}

}  // namespace

std::vector<uint8_t> LongGopSource(const std::string& directory, const std::string& size, int frames) {
    const std::string path = directory + "/source_" + size + ".yuv";
    const vesk_test::CommandResult made =
        vesk_test::Run("ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
                       std::to_string(frames) + " -pix_fmt yuv422p -f rawvideo -y " + vesk_test::ShellQuote(path));
    if (made.exitCode != 0) return {};
    return vesk_test::ReadFileBytes(path);
}

std::vector<uint8_t> EncodeLongGop(uint32_t code, const std::vector<uint8_t>& source, size_t frame_bytes, int frames) {
    if (source.size() < frame_bytes * static_cast<size_t>(frames)) return {};
    AvcuEncInfo info{3, code};
    AvcuEncoder* encoder = nullptr;
    if (avcuOpenEncoder(&info, &encoder) != 0) return {};
    AlignedBytes picture = Aligned(frame_bytes);
    AlignedBytes unit = Aligned(4u << 20);
    std::vector<uint8_t> stream;
    for (int i = 0; i < frames + 16; ++i) {
        // Once the source is used up, null pictures drain the units the encoder still holds. An
        // empty output ends the loop only then; while pictures are going in it just adds nothing.
        const bool flush = i >= frames;
        if (!flush) std::memcpy(picture.get(), source.data() + static_cast<size_t>(i) * frame_bytes, frame_bytes);
        AvcuEncInput in{encoder, flush ? nullptr : picture.get(), AVCU_SOURCE_YV16};
        AvcuEncOutput out{unit.get(), 0, 0, 0, 0};
        // 12: a work step ran late (a loaded machine); the unit is still whole.
        const int32_t coded = avcuEncodeStream(&in, &out);
        if (coded != AVCU_ENC_OK && coded != AVCU_ENC_ERR_TIMEOUT) {
            // Units already collected are dropped, so a failure never looks like a short stream;
            // the break still reaches the close call.
            stream.clear();
            break;
        }
        if (flush && out.stream_size == 0) break;
        stream.insert(stream.end(), unit.get(), unit.get() + out.stream_size);
    }
    avcuCloseEncoder(encoder);
    return stream;
}

std::vector<std::vector<uint8_t>> SplitAtDelimiters(const std::vector<uint8_t>& stream) {
    std::vector<std::vector<uint8_t>> units;
    size_t begin = 0;
    for (size_t i = 0; i + 4 <= stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1 || (stream[i + 3] & 0x1F) != 9) continue;
        // A four-byte start code keeps its leading zero with its own unit: in 00 00 00 01 09 the
        // match is at 1 and the cut at 0. Joined again, the units give back the stream exactly.
        const size_t cut = i > 0 && stream[i - 1] == 0 ? i - 1 : i;
        if (cut > begin) units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(begin),
                                            stream.begin() + static_cast<std::ptrdiff_t>(cut));
        begin = cut;
    }
    units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(begin), stream.end());
    return units;
}

std::vector<uint8_t> WithoutSei(const std::vector<uint8_t>& unit) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) starts.push_back(i > 0 && unit[i - 1] == 0 ? i - 1 : i);
    }
    // The end of the unit closes the last NAL unit; with no start code at all it is the only
    // entry, and everything is kept.
    starts.push_back(unit.size());
    std::vector<uint8_t> kept(unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(starts[0]));
    for (size_t n = 0; n + 1 < starts.size(); ++n) {
        size_t header = starts[n];
        while (unit[header] == 0) ++header;
        // The skipped zeros leave header on the 01 byte, so the NAL type is in the byte after it;
        // type 6 is SEI.
        if ((unit[header + 1] & 0x1F) == 6) continue;
        kept.insert(kept.end(), unit.begin() + static_cast<std::ptrdiff_t>(starts[n]), unit.begin() + static_cast<std::ptrdiff_t>(starts[n + 1]));
    }
    return kept;
}

}  // namespace avc_test
