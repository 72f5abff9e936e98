/*
 * Turns pictures into packed 10-bit 4:2:2 (v210) at a target raster. PictureConverter takes
 * delivered buffers, whose form is recognised by byte count alone, while StoredPictureDecoder
 * reads a file and decodes it with FFmpeg. Both hand planes to a Scaler, which scales into 10-bit
 * 4:2:2 planes and packs them. Scaler and planes live in each object's State and are reused from
 * picture to picture. StoredPictureDecoder needs a successful Open before Next.
 */
#include "picture_forms.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace veskhost {

namespace {

// A 10-bit 4:2:2 picture in planes: Y width x height, Cb and Cr width/2 x height.
struct Planes {
    uint32_t width = 0, height = 0;
    std::vector<uint16_t> y, cb, cr;
    // Chroma width rounds up, so a line of 5 luma samples has 3 of each chroma. The same rounding
    // is repeated wherever these planes are addressed.
    void Resize(uint32_t w, uint32_t h) {
        width = w;
        height = h;
        y.assign(size_t{w} * h, 0);
        cb.assign(size_t{(w + 1) / 2} * h, 0);
        cr.assign(size_t{(w + 1) / 2} * h, 0);
    }
};

// v210: per 6 samples of a line four little-endian words, each three 10-bit samples from bit 0:
// Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5. A line's last group repeats its last samples.
void PackV210(const Planes& p, std::vector<uint8_t>& out) {
    const uint64_t line = PackedLineBytes(p.width);
    // A line can be longer than its groups, and the zero fill covers the rest: 1280 samples take
    // 214 groups or 3424 bytes of a 3456-byte line.
    out.assign(line * p.height, 0);
    const uint32_t chromaWidth = (p.width + 1) / 2;
    for (uint32_t row = 0; row < p.height; ++row) {
        const uint16_t* y = &p.y[size_t{row} * p.width];
        const uint16_t* cb = &p.cb[size_t{row} * chromaWidth];
        const uint16_t* cr = &p.cr[size_t{row} * chromaWidth];
        // Clamping the index keeps the last group inside the line. At width 1280 it starts at x =
        // 1278, so positions 1280 to 1283 repeat sample 1279. The mask stops stray high bits from
        // spilling into the neighbouring sample of the word.
        auto Y = [&](uint32_t i) -> uint32_t { return y[std::min(i, p.width - 1)] & 0x3FF; };
        auto B = [&](uint32_t i) -> uint32_t { return cb[std::min(i, chromaWidth - 1)] & 0x3FF; };
        auto R = [&](uint32_t i) -> uint32_t { return cr[std::min(i, chromaWidth - 1)] & 0x3FF; };
        uint8_t* at = out.data() + line * row;
        for (uint32_t x = 0; x < p.width; x += 6, at += 16) {
            const uint32_t c = x / 2;
            const uint32_t words[4] = {B(c) | Y(x) << 10 | R(c) << 20, Y(x + 1) | B(c + 1) << 10 | Y(x + 2) << 20,
                                       R(c + 1) | Y(x + 3) << 10 | B(c + 2) << 20,
                                       Y(x + 4) | R(c + 2) << 10 | Y(x + 5) << 20};
            for (int w = 0; w < 4; ++w) {
                // Writing byte by byte, lowest first, gives little-endian words whatever the
                // host's byte order.
                for (int b = 0; b < 4; ++b) at[4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
            }
        }
    }
}

// Reverses PackV210. `in` must hold PackedLineBytes(width) x height bytes, which is not checked
// here; Convert has matched the size before it calls.
void UnpackV210(const uint8_t* in, uint32_t width, uint32_t height, Planes& p) {
    p.Resize(width, height);
    const uint64_t line = PackedLineBytes(width);
    const uint32_t chromaWidth = (width + 1) / 2;
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* at = in + line * row;
        uint16_t* y = &p.y[size_t{row} * width];
        uint16_t* cb = &p.cb[size_t{row} * chromaWidth];
        uint16_t* cr = &p.cr[size_t{row} * chromaWidth];
        for (uint32_t x = 0; x < width; x += 6, at += 16) {
            uint16_t s[12];
            for (int w = 0; w < 4; ++w) {
                const uint32_t word = uint32_t{at[4 * w]} | uint32_t{at[4 * w + 1]} << 8 |
                                      uint32_t{at[4 * w + 2]} << 16 | uint32_t{at[4 * w + 3]} << 24;
                for (int k = 0; k < 3; ++k) s[3 * w + k] = static_cast<uint16_t>(word >> (10 * k) & 0x3FF);
            }
            // Sample order of a group: Cb Y Cr Y Cb Y Cr Y Cb Y Cr Y.
            for (uint32_t k = 0; k < 6 && x + k < width; ++k) y[x + k] = s[2 * k + 1];
            // Cb sits at s[0], s[4], s[8] and Cr at s[2], s[6], s[10]. The bounds drop the padding
            // of the last group: at width 1280 it yields two luma samples and one chroma pair.
            for (uint32_t k = 0; k < 3 && x / 2 + k < chromaWidth; ++k) {
                cb[x / 2 + k] = s[4 * k];
                cr[x / 2 + k] = s[4 * k + 2];
            }
        }
    }
}

// One scaler from a source format and size to 10-bit 4:2:2 planes at the target raster.
class Scaler {
public:
    Scaler(uint32_t toWidth, uint32_t toHeight) : m_ToWidth(toWidth), m_ToHeight(toHeight) {}
    ~Scaler() { sws_freeContext(m_Context); }
    // The context is a raw pointer freed by the destructor, so a copy would free it twice.
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;
    bool Scale(AVPixelFormat format, int width, int height, const uint8_t* const planes[], const int strides[],
               std::vector<uint8_t>& out) {
        // The context is reused while source format and size stay the same; otherwise swscale
        // frees it and returns another. The result must therefore replace m_Context, even when it
        // is null. This also lets a stream change size between pictures.
        m_Context = sws_getCachedContext(m_Context, width, height, format, static_cast<int>(m_ToWidth),
                                         static_cast<int>(m_ToHeight), AV_PIX_FMT_YUV422P10LE, SWS_BICUBIC, nullptr,
                                         nullptr, nullptr);
        if (m_Context == nullptr) return false;
        m_Planes.Resize(m_ToWidth, m_ToHeight);
        uint8_t* const to[4] = {reinterpret_cast<uint8_t*>(m_Planes.y.data()),
                                reinterpret_cast<uint8_t*>(m_Planes.cb.data()),
                                reinterpret_cast<uint8_t*>(m_Planes.cr.data()), nullptr};
        // Strides are in bytes at two per sample. A target width of 5 gives 10 for luma and 6 for
        // each chroma plane.
        const int chroma = static_cast<int>((m_ToWidth + 1) / 2 * 2);
        const int toStrides[4] = {static_cast<int>(m_ToWidth * 2), chroma, chroma, 0};
        // swscale returns the number of lines it wrote. Anything but the full height fails before
        // packing, so `out` is left as it was.
        if (sws_scale(m_Context, planes, strides, 0, height, to, toStrides) != static_cast<int>(m_ToHeight)) {
            return false;
        }
        PackV210(m_Planes, out);
        return true;
    }

private:
    uint32_t m_ToWidth, m_ToHeight;
    SwsContext* m_Context = nullptr;
    Planes m_Planes;
};

}  // namespace

// Rounds a line up to whole 64-byte blocks, each holding 24 samples in four groups: 1920 gives 80
// blocks or 5120 bytes, 1280 gives 54 or 3456.
uint64_t PackedLineBytes(uint32_t width) { return (uint64_t{2} * width + 47) / 48 * 64; }

// The size must match exactly. At 1920x1080, 3110400 bytes mean YV12 and 5529600 mean v210. The
// two cannot coincide, since v210 takes at least 8/3 bytes per pixel against 1.5. `*out` is
// untouched on false.
bool DeliveryOf(uint64_t bytes, uint32_t width, uint32_t height, Delivery* out) {
    if (width == 0 || height == 0) return false;
    // The decoder's YV12 frame size is width x 1.5 x height, truncated.
    if (bytes == uint64_t{width} * height * 3 / 2) {
        *out = Delivery::kYV12;
        return true;
    }
    if (bytes == PackedLineBytes(width) * height) {
        *out = Delivery::kV210;
        return true;
    }
    return false;
}

std::string DeliveryName(Delivery form, uint32_t width, uint32_t height) {
    return std::string(form == Delivery::kYV12 ? "8-bit YCbCr 4:2:0 " : "10-bit YCbCr 4:2:2 ") +
           std::to_string(width) + "x" + std::to_string(height);
}

// Reads the size from the stream's parameters without decoding to a buffer. Both outputs keep
// their values when false is returned.
bool StreamPictureSize(const std::string& file, uint32_t* width, uint32_t* height) {
    AVFormatContext* format = nullptr;
    // On failure FFmpeg leaves no context behind, so this return has nothing to close.
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return false;
    bool found = false;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index >= 0 && format->streams[index]->codecpar->width > 0 && format->streams[index]->codecpar->height > 0) {
            *width = static_cast<uint32_t>(format->streams[index]->codecpar->width);
            *height = static_cast<uint32_t>(format->streams[index]->codecpar->height);
            found = true;
        }
    }
    avformat_close_input(&format);
    return found;
}

struct PictureConverter::State {
    State(uint32_t toWidth, uint32_t toHeight) : scaler(toWidth, toHeight) {}
    Delivery from = Delivery::kV210;
    uint32_t width = 0, height = 0;
    Scaler scaler;
    // Holds the unpacked source of v210 input only; YV12 is scaled straight from the caller's
    // buffer.
    Planes planes;
};

PictureConverter::PictureConverter(Delivery from, uint32_t width, uint32_t height, uint32_t toWidth, uint32_t toHeight)
    : m_State(std::make_unique<State>(toWidth, toHeight)) {
    m_State->from = from;
    m_State->width = width;
    m_State->height = height;
}

// Defined here because the unique_ptr needs the complete State to delete it.
PictureConverter::~PictureConverter() = default;

// Refuses a buffer whose size does not fit the source raster, or whose form differs from the one
// given at construction. That check is what keeps the plane pointers below inside `in`.
bool PictureConverter::Convert(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    State& s = *m_State;
    Delivery form{};
    if (!DeliveryOf(in.size(), s.width, s.height, &form) || form != s.from) return false;
    const int w = static_cast<int>(s.width), h = static_cast<int>(s.height);
    if (form == Delivery::kYV12) {
        // YV12 holds V before U.
        const uint8_t* y = in.data();
        // At 1920x1080 V starts at byte 2073600 and U at 2592000. The plane list then names U
        // before V, the order AV_PIX_FMT_YUV420P expects.
        const uint8_t* v = y + size_t{s.width} * s.height;
        const uint8_t* u = v + size_t{s.width / 2} * (s.height / 2);
        const uint8_t* const planes[4] = {y, u, v, nullptr};
        const int strides[4] = {w, w / 2, w / 2, 0};
        return s.scaler.Scale(AV_PIX_FMT_YUV420P, w, h, planes, strides, out);
    }
    // swscale has no pixel format for v210, so the groups are spread into planes first.
    UnpackV210(in.data(), s.width, s.height, s.planes);
    const uint8_t* const planes[4] = {reinterpret_cast<const uint8_t*>(s.planes.y.data()),
                                      reinterpret_cast<const uint8_t*>(s.planes.cb.data()),
                                      reinterpret_cast<const uint8_t*>(s.planes.cr.data()), nullptr};
    const int chroma = static_cast<int>((s.width + 1) / 2 * 2);
    const int strides[4] = {w * 2, chroma, chroma, 0};
    return s.scaler.Scale(AV_PIX_FMT_YUV422P10LE, w, h, planes, strides, out);
}

struct StoredPictureDecoder::State {
    State(uint32_t toWidth, uint32_t toHeight) : scaler(toWidth, toHeight) {}
    // These FFmpeg calls accept null pointers, so a State that Open left half filled is released
    // the same way.
    ~State() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
    Scaler scaler;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    // Set once the end of the file has been passed to the decoder, so that it is signalled only
    // once.
    bool drained = false;
};

StoredPictureDecoder::StoredPictureDecoder(uint32_t toWidth, uint32_t toHeight)
    : m_State(std::make_unique<State>(toWidth, toHeight)) {}

StoredPictureDecoder::~StoredPictureDecoder() = default;

// An empty string means success; otherwise it is the message. What was acquired before a failure
// stays in State until destruction. Call it once per object, as the members are assigned without
// releasing earlier values.
std::string StoredPictureDecoder::Open(const std::string& file) {
    State& s = *m_State;
    if (avformat_open_input(&s.format, file.c_str(), nullptr, nullptr) < 0) return "the host cannot read " + file;
    if (avformat_find_stream_info(s.format, nullptr) < 0) return "the host finds no pictures in " + file;
    const AVCodec* decoder = nullptr;
    // Asking for the decoder here as well makes FFmpeg choose among the video streams it can
    // decode.
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s.stream < 0 || decoder == nullptr) return "the host has no decoder for the pictures of " + file;
    s.codec = avcodec_alloc_context3(decoder);
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (s.codec == nullptr || s.packet == nullptr || s.frame == nullptr ||
        avcodec_parameters_to_context(s.codec, s.format->streams[s.stream]->codecpar) < 0 ||
        avcodec_open2(s.codec, decoder, nullptr) < 0) {
        return "the host cannot open its decoder for " + file;
    }
    return std::string();
}

// Gives one picture per call. The end of the stream, a decoding error and a failed scale all
// return false alike.
bool StoredPictureDecoder::Next(std::vector<uint8_t>& out) {
    State& s = *m_State;
    if (s.codec == nullptr) return false;
    for (;;) {
        // The decoder is asked before it is fed, because one packet may yield several frames or
        // none.
        const int received = avcodec_receive_frame(s.codec, s.frame);
        if (received == 0) {
            // Format and size come from the frame itself rather than the file's header. The frame
            // is released only after scaling, which reads its planes in place.
            const bool scaled = s.scaler.Scale(static_cast<AVPixelFormat>(s.frame->format), s.frame->width,
                                               s.frame->height, s.frame->data, s.frame->linesize, out);
            av_frame_unref(s.frame);
            return scaled;
        }
        // Only a request for more input continues the loop, and not once the decoder has been
        // drained.
        if (received != AVERROR(EAGAIN) || s.drained) return false;
        // Feed the next packet of the picture stream; at the end, drain the decoder.
        int read = 0;
        // Packets of other streams, such as sound, are released one by one, since each read fills
        // the same packet anew.
        while ((read = av_read_frame(s.format, s.packet)) >= 0 && s.packet->stream_index != s.stream) {
            av_packet_unref(s.packet);
        }
        // A null packet tells the decoder to hand out the frames it still holds. Any failed read
        // counts as the end of the file.
        const int sent = read >= 0 ? avcodec_send_packet(s.codec, s.packet) : avcodec_send_packet(s.codec, nullptr);
        if (read >= 0) av_packet_unref(s.packet);
        if (read < 0) s.drained = true;
        // AVERROR_EOF is let through so that the next receive decides whether frames remain.
        if (sent < 0 && sent != AVERROR_EOF) return false;
    }
}

}  // namespace veskhost
