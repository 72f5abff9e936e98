// The AVC decoder through its public entry points, the way a caller drives it: the stream's facts,
// open, then the stream four times over with a reset before each pass, then close. The passes hand
// the bytes over as one buffer, in the fuzzed buffer sizes, and one byte a buffer (one NAL unit a
// buffer when whole units are promised) with the end of the stream in a call of its own; each goes
// on after errors, as avcdec does, to the end of the stream. All three must give the same pictures
// and the same count of pictures lost: how the bytes are split is not the stream's business, but for
// a picture written at the end of a buffer before a later unit could fail it (see
// WrittenBeforeALaterUnitFailedIt). The fourth pass takes the fuzzed sizes with one seek or reset
// after the first picture, and only has to be answered.
//
// Input: 4 choice bytes, then the Annex B stream.
//   0  worker count (1-4; 2-4 in the several-workers build)
//   1  bit 0 whole NAL units, 1 decode-order output, 2 field output, 3 skip B, 4 no deblocking,
//      bits 5-6 the output format (planar, yv12, v210, uyvy)
//   2  buffer sizes of the split passes
//   3  bit 7: reset and start again; else a seek by the signed low 7 bits
// A call that waits out the time-out, or calls that neither take a buffer, give a picture nor end
// for long, are a hang and abort. A decoder that refuses the stream until it is reset (a unit kind
// without a decoding path) answers every call with an error and nothing else: that pass stops there
// and is not compared. A stream that does not begin with a sequence parameter set is opened with
// its first one and, as avcdec does, still fed whole: the units before it are lost.
//
// Under libFuzzer a structure-aware mutation works on whole NAL units of the stream half the time
// (drop one, repeat one, swap two neighbours, cut one short), as lost or damaged transmission does;
// byte mutations do the rest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "api/output_formats.h"
#include "avcu/avcu_decoder.h"
#include "fuzz_common.h"

namespace {

// Bigger pictures only make the runs slower; the parsers are the same.
constexpr uint32_t kMaxArea = 1920u * 1088u;
constexpr uint32_t kTimeoutMs = 30000;
// Calls in a row without progress: a decoder that refuses the stream answers each with an error;
// one that answers this many calls with nothing at all is stuck.
constexpr unsigned kRefusedCalls = 64;
constexpr unsigned kStuckCalls = 10000;

void CheckNotHung(uint32_t code) {
    if (code == AVCU_ERR_TIMEOUT) {
        std::fprintf(stderr, "avc_decoder_fuzzer: the decoder did not answer within %u ms\n", kTimeoutMs);
        std::abort();
    }
}

// How the bytes of a pass are handed over.
enum class Split { kWhole, kFuzzed, kSmallest };

// What a pass delivered: a digest of every picture in order, and the pictures lost.
struct PassResult {
    bool ended = false;  // the decoder reported the end of the stream
    std::vector<uint64_t> pictures;
    uint32_t lost = 0;

    bool operator==(const PassResult& other) const { return pictures == other.pictures && lost == other.lost; }
};

uint64_t Digest(const uint8_t* bytes, size_t size) {
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// Hands the stream over in buffers and collects pictures until the end of the stream, going on
// after errors. After the first picture `action` runs once (0xFF: none).
class Feeder {
public:
    Feeder(AvcuDecoder* decoder, const uint8_t* stream, size_t size, uint8_t* picture, size_t picture_size,
           bool whole_nal_units)
        : m_Decoder(decoder),
          m_Stream(stream),
          m_Size(size),
          m_Picture(picture),
          m_PictureSize(picture_size),
          m_WholeNalUnits(whole_nal_units) {}

    PassResult Run(Split split, uint32_t sizes, uint8_t action) {
        CheckNotHung(avcuResetDecoder(m_Decoder));
        m_Position = 0;
        m_Buffers = 0;
        m_EndSent = false;
        m_HaveBuffer = false;
        m_SplitKind = split;
        m_Sizes = sizes;
        bool acted = action == 0xFF;
        PassResult result;
        Prepare();
        AvcuUserData user_data;
        AvcuPicture picture{m_Picture, &user_data, 0};
        unsigned idle = 0;
        unsigned refused = 0;
        for (;;) {
            AvcuStreamBuffer call{m_Decoder, nullptr, 0, 0, 0};
            if (m_HaveBuffer) call = m_Pending;
            const uint32_t word = avcuDecodeStream(&call, &picture);
            bool progress = false;
            if (word & avcuMsgError) CheckNotHung(avcuGetErrorCode(m_Decoder));
            if (m_HaveBuffer && !(word & avcuMsgBufferRefused)) {
                m_HaveBuffer = false;
                if (call.end_of_stream) m_EndSent = true;
                progress = true;
            }
            if (word & avcuMsgPictureReady) {
                progress = true;
                result.pictures.push_back(Digest(m_Picture, m_PictureSize));
                if (!acted) {
                    acted = true;
                    Act(action);
                }
            }
            if (word & avcuMsgEndOfStream) {
                result.ended = true;
                break;
            }
            if ((word & avcuMsgEmptyStreamBuffer) && !m_HaveBuffer) progress |= Prepare();
            idle = progress ? 0 : idle + 1;
            refused = !progress && (word & avcuMsgError) ? refused + 1 : 0;
            if (refused >= kRefusedCalls) break;
            if (idle >= kStuckCalls) {
                std::fprintf(stderr, "avc_decoder_fuzzer: no progress in %u calls\n", kStuckCalls);
                std::abort();
            }
        }
        result.lost = avcuGetLostPictures(m_Decoder);
        return result;
    }

private:
    void Act(uint8_t action) {
        if (action & 0x80) {
            CheckNotHung(avcuResetDecoder(m_Decoder));
            m_Position = 0;
            m_EndSent = false;
            m_HaveBuffer = false;
            Prepare();
            return;
        }
        const int32_t count = static_cast<int8_t>(action << 1) >> 1;
        CheckNotHung(avcuSeekStream(m_Decoder, count));
    }

    // The end of the NAL unit that begins at or after `from` (the next start code after it).
    size_t UnitEnd(size_t from, unsigned units) const {
        for (size_t i = from + 3; i + 3 <= m_Size; ++i) {
            if (m_Stream[i] == 0 && m_Stream[i + 1] == 0 && m_Stream[i + 2] == 1) {
                size_t cut = i;
                if (cut > from && m_Stream[cut - 1] == 0) --cut;  // four-byte start code
                if (cut > from && --units == 0) return cut;
            }
        }
        return m_Size;
    }

    // The size of the next buffer from the current position.
    size_t NextSize() {
        const size_t left = m_Size - m_Position;
        if (m_SplitKind == Split::kWhole) return left;
        // Whole NAL units promised: cut at a start code after a number of units.
        if (m_WholeNalUnits) {
            const unsigned units = m_SplitKind == Split::kSmallest ? 1 : m_Sizes % 4 + 1;
            return UnitEnd(m_Position, units) - m_Position;
        }
        if (m_SplitKind == Split::kSmallest) return 1;
        const size_t size = (m_Buffers & 1) ? m_Sizes * 3 + 1 : m_Sizes;
        return size < left ? size : left;
    }

    bool Prepare() {
        if (m_Position < m_Size) {
            const size_t size = NextSize();
            ++m_Buffers;
            m_Pending = AvcuStreamBuffer{m_Decoder, m_Stream + m_Position, static_cast<uint32_t>(size), 0, m_Buffers};
            m_Position += size;
            // One byte or unit a buffer: the end of the stream comes in a call of its own.
            m_Pending.end_of_stream = m_Position == m_Size && m_SplitKind != Split::kSmallest ? 1 : 0;
            m_HaveBuffer = true;
            return true;
        }
        if (!m_EndSent) {
            m_Pending = AvcuStreamBuffer{m_Decoder, nullptr, 0, 1, ++m_Buffers};
            m_HaveBuffer = true;
            return true;
        }
        return false;
    }

    AvcuDecoder* m_Decoder;
    const uint8_t* m_Stream;
    size_t m_Size;
    uint8_t* m_Picture;
    size_t m_PictureSize;
    bool m_WholeNalUnits;
    Split m_SplitKind = Split::kWhole;
    uint32_t m_Sizes = 0;
    size_t m_Position = 0;
    uint64_t m_Buffers = 0;
    bool m_EndSent = false;
    bool m_HaveBuffer = false;
    AvcuStreamBuffer m_Pending{};
};

// A picture goes out once the caller's buffer is read to its end, so a unit in a later buffer that
// would fail it (a slice of it that overlaps another) comes too late: split there, the picture is
// delivered; whole, it fails and is counted lost. That is the one difference allowed: every picture
// of the whole pass comes, in order, and each one more is one fewer counted lost.
bool WrittenBeforeALaterUnitFailedIt(const PassResult& whole, const PassResult& other) {
    if (other.pictures.size() <= whole.pictures.size()) return false;
    const size_t more = other.pictures.size() - whole.pictures.size();
    if (whole.lost != other.lost + more) return false;
    size_t matched = 0;
    for (size_t i = 0; i < other.pictures.size() && matched < whole.pictures.size(); ++i) {
        if (other.pictures[i] == whole.pictures[matched]) ++matched;
    }
    return matched == whole.pictures.size();
}

// Passes that both reached the end must agree; one that was refused and one that was not must not
// happen either, as the refusal comes from the stream.
void RequireSame(const PassResult& whole, const PassResult& other, const char* how) {
    if (whole.ended == other.ended && (!whole.ended || whole == other)) return;
    if (whole.ended && other.ended && WrittenBeforeALaterUnitFailedIt(whole, other)) return;
    std::fprintf(stderr,
                 "avc_decoder_fuzzer: %s: %zu pictures, %u lost%s; whole: %zu pictures, %u lost%s\n", how,
                 other.pictures.size(), other.lost, other.ended ? "" : " (refused)", whole.pictures.size(), whole.lost,
                 whole.ended ? "" : " (refused)");
    for (size_t i = 0; i < whole.pictures.size() && i < other.pictures.size(); ++i) {
        if (whole.pictures[i] != other.pictures[i]) {
            std::fprintf(stderr, "avc_decoder_fuzzer: picture %zu differs\n", i);
            break;
        }
    }
    std::abort();
}

// Offset of the first sequence parameter set's start code, or `size` when there is none.
size_t FirstSpsOffset(const uint8_t* stream, size_t size) {
    for (size_t i = 0; i + 3 < size; ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && (stream[i + 3] & 0x1F) == 7) return i;
    }
    return size;
}

constexpr size_t kChoiceBytes = 4;

// Where the NAL units of the stream part of a fuzz input begin (at the zero bytes of their start
// codes); the last entry is the end.
std::vector<size_t> UnitStarts(const uint8_t* data, size_t size) {
    std::vector<size_t> starts;
    for (size_t i = kChoiceBytes; i + 3 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            starts.push_back(i > kChoiceBytes && data[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    starts.push_back(size);
    return starts;
}

// One unit-level change; 0 when the input has too few units or the result would not fit.
size_t MutateUnits(uint8_t* data, size_t size, size_t max_size, std::minstd_rand& random) {
    const std::vector<size_t> starts = UnitStarts(data, size);
    const size_t units = starts.size() - 1;
    if (units < 2) return 0;
    const size_t k = random() % units;
    const size_t begin = starts[k];
    const size_t end = starts[k + 1];
    std::vector<uint8_t> out(data, data + begin);
    switch (random() % 4) {
    case 0:  // drop
        break;
    case 1:  // repeat
        if (size + (end - begin) > max_size) return 0;
        out.insert(out.end(), data + begin, data + end);
        out.insert(out.end(), data + begin, data + end);
        break;
    case 2: {  // swap with the next unit
        if (k + 1 >= units) return 0;
        const size_t after = starts[k + 2];
        out.insert(out.end(), data + end, data + after);
        out.insert(out.end(), data + begin, data + end);
        out.insert(out.end(), data + after, data + size);
        std::memcpy(data, out.data(), out.size());
        return out.size();
    }
    default: {  // cut short, keeping the start code and header byte
        const size_t length = end - begin;
        if (length <= 5) return 0;
        out.insert(out.end(), data + begin, data + begin + 5 + random() % (length - 5));
        break;
    }
    }
    out.insert(out.end(), data + end, data + size);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

}  // namespace

// Present only when linked with libFuzzer.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size) __attribute__((weak));

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    std::minstd_rand random(seed);
    if (random() % 2 == 0) {
        const size_t mutated = MutateUnits(data, size, max_size, random);
        if (mutated != 0) return mutated;
    }
    return LLVMFuzzerMutate != nullptr ? LLVMFuzzerMutate(data, size, max_size) : size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::Input input(data, size);
    const uint8_t workers = input.Byte();
    const uint8_t options = input.Byte();
    const uint8_t split = input.Byte();
    const uint8_t action = input.Byte();
    if (input.Size() == 0 || input.Size() > 0xFFFFFFFFu) return 0;
    // An exact-size copy, so a read past the stream is caught.
    const size_t stream_size = input.Size();
    std::unique_ptr<uint8_t[]> stream(new uint8_t[stream_size]);
    std::memcpy(stream.get(), input.Data(), stream_size);

    AvcuStreamBuffer first{nullptr, stream.get(), static_cast<uint32_t>(stream_size), 0, 0};
    AvcuStreamInfo info{};
    size_t start = 0;
    if (avcuGetStreamInfo(&first, &info) != AVCU_OK) {
        start = FirstSpsOffset(stream.get(), stream_size);
        if (start == 0 || start == stream_size) return 0;
        first = AvcuStreamBuffer{nullptr, stream.get() + start, static_cast<uint32_t>(stream_size - start), 0, 0};
        if (avcuGetStreamInfo(&first, &info) != AVCU_OK) return 0;
    }
    if (info.width == 0 || info.height == 0 || uint32_t(info.width) * info.height > kMaxArea) return 0;
#ifdef FUZZ_SEVERAL_WORKERS
    info.thread_count = static_cast<uint8_t>(2 + workers % 3);
#else
    info.thread_count = static_cast<uint8_t>(1 + workers % 4);
#endif
    static const uint32_t kFormats[4] = {0, AVCU_FOURCC_YV12, AVCU_FOURCC_V210, AVCU_FOURCC_UYVY};
    info.output_fourcc = kFormats[(options >> 5) & 3];
    info.flags = ((options & 1) ? AVCU_FLAG_WHOLE_NAL_UNITS : 0) | ((options & 2) ? AVCU_FLAG_DECODE_ORDER_OUTPUT : 0) |
                 ((options & 4) ? AVCU_FLAG_FIELD_OUTPUT : 0) | ((options & 8) ? AVCU_FLAG_SKIP_B_SLICES : 0) |
                 ((options & 16) ? AVCU_FLAG_NO_DEBLOCKING : 0);
    info.timeout_ms = kTimeoutMs;

    AvcuDecoder* decoder = nullptr;
    const uint32_t opened = avcuOpenDecoder(&info, &decoder);
    CheckNotHung(opened);
    if (opened != AVCU_OK) return 0;

    uint32_t width[3];
    uint32_t height[3];
    OutputPlaneSizes(info.output_fourcc, info.chroma_format_idc, info.width, info.height, width, height);
    const uint64_t picture_size = OutputPictureBytes(info.output_fourcc, info.bit_depth_luma_minus8, width, height);
    // Exact size too: a writer running past the picture is caught.
    std::unique_ptr<uint8_t[]> picture(new uint8_t[picture_size]);

    Feeder feeder(decoder, stream.get(), stream_size, picture.get(), picture_size, (options & 1) != 0);
    const uint32_t sizes = 1u + split * 7u;
    const PassResult whole = feeder.Run(Split::kWhole, 0, 0xFF);
    RequireSame(whole, feeder.Run(Split::kFuzzed, sizes, 0xFF), "in the fuzzed buffers");
    RequireSame(whole, feeder.Run(Split::kSmallest, 0, 0xFF), (options & 1) ? "one unit a buffer" : "one byte a buffer");
    feeder.Run(Split::kFuzzed, sizes, action);
    CheckNotHung(avcuCloseDecoder(decoder));
    return 0;
}
