#include "qt_media.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "lorn/lorn_types.h"

namespace lorn::qt {

namespace {

constexpr size_t kMaxEntries = 1u << 24;
constexpr uint32_t kMaxDimension = 16384;

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

std::string CodecName(AVCodecID id) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
    if (descriptor == nullptr) {
        return "unknown";
    }
    return descriptor->long_name != nullptr ? descriptor->long_name : descriptor->name;
}

std::string Tag(AVDictionary* metadata, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry != nullptr && entry->value != nullptr ? entry->value : "";
}

std::shared_ptr<const AVCodecParameters> CopyParameters(const AVCodecParameters* from) {
    AVCodecParameters* copy = avcodec_parameters_alloc();
    if (copy == nullptr || avcodec_parameters_copy(copy, from) < 0) {
        avcodec_parameters_free(&copy);
        return nullptr;
    }
    return std::shared_ptr<const AVCodecParameters>(copy, [](const AVCodecParameters* p) {
        auto* owned = const_cast<AVCodecParameters*>(p);
        avcodec_parameters_free(&owned);
    });
}

// The stream's index as the demuxer built it from the file's tables; false when an entry points
// outside the file (a cut file) or the index is absurd.
bool ReadIndex(AVStream* stream, uint64_t fileSize, Track* track) {
    const int count = avformat_index_get_entries_count(stream);
    if (count <= 0 || static_cast<size_t>(count) > kMaxEntries) {
        return false;
    }
    track->entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (entry == nullptr || entry->pos < 0 || entry->size <= 0 ||
            static_cast<uint64_t>(entry->pos) > fileSize ||
            static_cast<uint64_t>(entry->size) > fileSize - static_cast<uint64_t>(entry->pos)) {
            return false;
        }
        track->entries.push_back(Entry{static_cast<uint64_t>(entry->pos), static_cast<uint32_t>(entry->size),
                                       (entry->flags & AVINDEX_KEYFRAME) != 0,
                                       (entry->flags & AVINDEX_DISCARD_FRAME) != 0});
    }
    return true;
}

bool ReadTrack(AVStream* stream, uint64_t fileSize, Track* track) {
    const AVCodecParameters* parameters = stream->codecpar;
    if (avcodec_find_decoder(parameters->codec_id) == nullptr) {
        return false;
    }
    track->stream = stream->index;
    track->picture = parameters->codec_type == AVMEDIA_TYPE_VIDEO;
    track->codec = CodecName(parameters->codec_id);
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id);
    // Lossy sound codecs are marked intra-only too, yet overlap each packet with the one before.
    const int independent = AV_CODEC_PROP_INTRA_ONLY | AV_CODEC_PROP_LOSSLESS;
    track->intraOnly = descriptor != nullptr && (descriptor->props & independent) == independent;
    if (!track->picture) {
        if (parameters->ch_layout.nb_channels <= 0 || parameters->ch_layout.nb_channels > 64 ||
            parameters->sample_rate <= 0) {
            return false;
        }
        track->channels = static_cast<uint32_t>(parameters->ch_layout.nb_channels);
        track->sampleRate = static_cast<uint32_t>(parameters->sample_rate);
    }
    track->parameters = CopyParameters(parameters);
    return track->parameters != nullptr && ReadIndex(stream, fileSize, track);
}

// The picture rate: the stream's average rate as the demuxer worked it out from its table of
// sample durations.
bool ReadRate(AVStream* stream, Facts* facts) {
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) {
        rate = stream->r_frame_rate;
    }
    if (rate.num <= 0 || rate.den <= 0) {
        return false;
    }
    av_reduce(&rate.num, &rate.den, rate.num, rate.den, 1 << 30);
    facts->rateNumerator = rate.num;
    facts->rateDenominator = rate.den;
    return true;
}

int32_t Read(const std::string& path, Facts* out) {
    // The container answers for the files it refuses; the libraries' own messages are noise.
    av_log_set_level(AV_LOG_QUIET);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return LORN_E_UNEXPECTED;
    }
    const auto fileSize = static_cast<uint64_t>(info.st_size);
    const AVInputFormat* format = av_find_input_format("mov");
    if (format == nullptr) {
        return LORN_E_UNEXPECTED;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        return LORN_E_OUTOFMEMORY;
    }
    // Only the demuxer's own reading of the movie's tables: no probing of other formats, no
    // references to other files.
    raw->probesize = 1 << 20;
    raw->max_analyze_duration = 0;
    if (avformat_open_input(&raw, path.c_str(), format, nullptr) < 0) {
        return LORN_E_UNEXPECTED;  // the context is freed on failure
    }
    std::unique_ptr<AVFormatContext, FormatCloser> context(raw);
    Facts facts;
    facts.path = path;
    facts.quickTimeBrand = Tag(context->metadata, "major_brand") == "qt  ";
    facts.timecode = Tag(context->metadata, "timecode");
    Track picture;
    std::vector<Track> sounds;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream* stream = context->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        const bool cover = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        if (type == AVMEDIA_TYPE_VIDEO && picture.stream < 0 && !cover) {
            const AVCodecParameters* parameters = stream->codecpar;
            if (parameters->width <= 0 || parameters->height <= 0 ||
                static_cast<uint32_t>(parameters->width) > kMaxDimension ||
                static_cast<uint32_t>(parameters->height) > kMaxDimension || !ReadRate(stream, &facts) ||
                !ReadTrack(stream, fileSize, &picture)) {
                return LORN_E_UNEXPECTED;
            }
            facts.width = static_cast<uint32_t>(parameters->width);
            facts.height = static_cast<uint32_t>(parameters->height);
            if (const std::string tag = Tag(stream->metadata, "timecode"); !tag.empty()) {
                facts.timecode = tag;
            }
        } else if (type == AVMEDIA_TYPE_AUDIO) {
            Track sound;
            if (!ReadTrack(stream, fileSize, &sound)) {
                return LORN_E_UNEXPECTED;
            }
            sounds.push_back(std::move(sound));
        } else if (facts.timecode.empty()) {
            facts.timecode = Tag(stream->metadata, "timecode");  // a timecode track's own tag
        }
    }
    if (picture.stream < 0) {
        return LORN_E_UNEXPECTED;
    }
    facts.tracks.push_back(std::move(picture));
    for (Track& sound : sounds) {
        facts.tracks.push_back(std::move(sound));
    }
    *out = std::move(facts);
    return LORN_OK;
}

// The layouts a frame of `frame`'s layout is converted between to come out at the track's
// channel count: as it is when the counts match, else from the frame's layout to the track's.
// Layouts that only give a count are taken as that count's usual layout, so that the channels
// can be mixed. False when a layout cannot be had.
bool ConversionLayouts(const AVChannelLayout& frame, const Track& track, AVChannelLayout* from, AVChannelLayout* to) {
    auto usable = [](const AVChannelLayout& layout, AVChannelLayout* out) {
        if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(out, layout.nb_channels);
            return true;
        }
        return av_channel_layout_copy(out, &layout) >= 0;
    };
    if (!usable(frame, from)) {
        return false;
    }
    // The track's count is its parameters' layout's.
    return frame.nb_channels == track.parameters->ch_layout.nb_channels ? av_channel_layout_copy(to, from) >= 0
                                                                         : usable(track.parameters->ch_layout, to);
}

}  // namespace

int32_t ReadFacts(const std::string& path, Facts* out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    try {
        return Read(path, out);
    } catch (const std::bad_alloc&) {
        return LORN_E_OUTOFMEMORY;
    }
}

uint64_t PictureBytes(const Facts& facts) {
    const uint64_t luma = uint64_t{facts.width} * facts.height;
    const uint64_t chroma = uint64_t{(facts.width + 1) / 2} * ((facts.height + 1) / 2);
    return luma + 2 * chroma;
}

// One open decoder with the file it reads packets from, and where in the track it stands.
class DecoderState {
public:
    ~DecoderState() {
        if (m_File >= 0) {
            ::close(m_File);
        }
        avcodec_free_context(&m_Codec);
        av_frame_free(&m_Frame);
        av_packet_free(&m_Packet);
        sws_freeContext(m_Scaler);
        av_frame_free(&m_Scaled);
        swr_free(&m_Resampler);
        av_channel_layout_uninit(&m_ResamplerLayout);
    }

    bool Open(const Facts& facts, const Track& track) {
        m_File = ::open(facts.path.c_str(), O_RDONLY | O_CLOEXEC);
        const AVCodec* codec = avcodec_find_decoder(track.parameters->codec_id);
        m_Codec = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
        m_Frame = av_frame_alloc();
        m_Packet = av_packet_alloc();
        if (m_File < 0 || m_Codec == nullptr || m_Frame == nullptr || m_Packet == nullptr ||
            avcodec_parameters_to_context(m_Codec, track.parameters.get()) < 0) {
            return false;
        }
        m_Codec->thread_count = 1;
        return avcodec_open2(m_Codec, codec, nullptr) >= 0;
    }

    // Hands the decoder the entry's packet; a packet the decoder refuses as damaged is skipped.
    bool Send(const Entry& entry, uint64_t number) {
        av_packet_unref(m_Packet);
        if (av_new_packet(m_Packet, static_cast<int>(entry.size)) < 0) {
            return false;
        }
        size_t done = 0;
        while (done < entry.size) {
            const ssize_t n = ::pread(m_File, m_Packet->data + done, entry.size - done,
                                      static_cast<off_t>(entry.position + done));
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        m_Packet->flags = (entry.key ? AV_PKT_FLAG_KEY : 0) | (entry.discard ? AV_PKT_FLAG_DISCARD : 0);
        // The packet's number comes back with the picture decoded from it.
        m_Packet->pts = static_cast<int64_t>(number);
        m_Packet->dts = static_cast<int64_t>(number);
        const int result = avcodec_send_packet(m_Codec, m_Packet);
        return result >= 0 || result == AVERROR_INVALIDDATA;
    }
    bool Drain() { return avcodec_send_packet(m_Codec, nullptr) >= 0; }
    int Receive() { return avcodec_receive_frame(m_Codec, m_Frame); }
    // The number of the packet the received picture was decoded from.
    int64_t ReceivedNumber() const { return m_Frame->pts; }

    // The received picture as planar 4:2:0 at the stream's size, appended.
    bool AppendPicture(const Facts& facts, std::vector<uint8_t>* out) {
        const int width = static_cast<int>(facts.width);
        const int height = static_cast<int>(facts.height);
        const AVFrame* from = m_Frame;
        if (m_Frame->format != AV_PIX_FMT_YUV420P || m_Frame->width != width || m_Frame->height != height) {
            // The converter stores whole vectors: on rows narrower than its widest store it writes
            // past the row's end (into the next plane, or past the last). So it writes into a frame
            // laid out as libavutil lays one out, with rows and buffer padded, and the picture is
            // copied from there.
            if (m_Scaled == nullptr || m_Scaled->width != width || m_Scaled->height != height) {
                av_frame_free(&m_Scaled);
                m_Scaled = av_frame_alloc();
                if (m_Scaled == nullptr) {
                    return false;
                }
                m_Scaled->format = AV_PIX_FMT_YUV420P;
                m_Scaled->width = width;
                m_Scaled->height = height;
                if (av_frame_get_buffer(m_Scaled, 0) < 0) {
                    av_frame_free(&m_Scaled);
                    return false;
                }
            }
            m_Scaler = sws_getCachedContext(m_Scaler, m_Frame->width, m_Frame->height,
                                            static_cast<AVPixelFormat>(m_Frame->format), width, height,
                                            AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (m_Scaler == nullptr || sws_scale(m_Scaler, m_Frame->data, m_Frame->linesize, 0, m_Frame->height,
                                                 m_Scaled->data, m_Scaled->linesize) != height) {
                return false;
            }
            from = m_Scaled;
        }
        const size_t at = out->size();
        out->resize(at + PictureBytes(facts));
        uint8_t* to = out->data() + at;
        for (int p = 0; p < 3; ++p) {
            const int columns = p == 0 ? width : (width + 1) / 2;
            const int rows = p == 0 ? height : (height + 1) / 2;
            for (int y = 0; y < rows; ++y) {
                std::memcpy(to, from->data[p] + ptrdiff_t(y) * from->linesize[p], static_cast<size_t>(columns));
                to += columns;
            }
        }
        return true;
    }

    // The received sound as interleaved 16-bit samples at the track's channel count, appended. A
    // stream may change its channel count from packet to packet (MPEG audio frames each carry their
    // own mode); such packets are widened or folded down to the count the track announces, which
    // is what callers size their buffers by.
    bool AppendSound(const Track& track, std::vector<uint8_t>* out) {
        const int samples = m_Frame->nb_samples;
        const int channels = static_cast<int>(track.channels);
        if (m_Frame->ch_layout.nb_channels <= 0 || samples < 0) {
            return false;
        }
        if (m_Frame->format == AV_SAMPLE_FMT_S16 && m_Frame->ch_layout.nb_channels == channels) {
            const size_t bytes = size_t(samples) * channels * 2;
            out->insert(out->end(), m_Frame->data[0], m_Frame->data[0] + bytes);
            return true;
        }
        // The resampler is made for one input layout: a frame of another layout would have it read
        // planes the frame does not have.
        if (m_Resampler == nullptr || m_ResamplerFormat != m_Frame->format ||
            m_ResamplerRate != m_Frame->sample_rate ||
            av_channel_layout_compare(&m_ResamplerLayout, &m_Frame->ch_layout) != 0) {
            swr_free(&m_Resampler);
            av_channel_layout_uninit(&m_ResamplerLayout);
            AVChannelLayout from{};
            AVChannelLayout to{};
            const bool made = ConversionLayouts(m_Frame->ch_layout, track, &from, &to) &&
                              swr_alloc_set_opts2(&m_Resampler, &to, AV_SAMPLE_FMT_S16, m_Frame->sample_rate, &from,
                                                  static_cast<AVSampleFormat>(m_Frame->format), m_Frame->sample_rate,
                                                  0, nullptr) >= 0 &&
                              swr_init(m_Resampler) >= 0 &&
                              av_channel_layout_copy(&m_ResamplerLayout, &m_Frame->ch_layout) >= 0;
            av_channel_layout_uninit(&from);
            av_channel_layout_uninit(&to);
            if (!made) {
                swr_free(&m_Resampler);
                return false;
            }
            m_ResamplerFormat = m_Frame->format;
            m_ResamplerRate = m_Frame->sample_rate;
        }
        const size_t at = out->size();
        out->resize(at + size_t(samples) * channels * 2);
        uint8_t* target = out->data() + at;
        return swr_convert(m_Resampler, &target, samples, const_cast<const uint8_t**>(m_Frame->extended_data),
                           samples) == samples;
    }

    uint64_t nextEntry = 0;   // the next packet to send
    uint64_t nextOutput = 0;  // pictures: the presentation number of the next picture out
    bool drained = false;

private:
    int m_File = -1;
    AVCodecContext* m_Codec = nullptr;
    AVFrame* m_Frame = nullptr;
    AVPacket* m_Packet = nullptr;
    SwsContext* m_Scaler = nullptr;
    AVFrame* m_Scaled = nullptr;  // the converter's output
    SwrContext* m_Resampler = nullptr;
    int m_ResamplerFormat = -1;
    int m_ResamplerRate = 0;
    AVChannelLayout m_ResamplerLayout{};  // the input layout the resampler was made for
};

Decoder::Decoder(std::shared_ptr<const Facts> facts, uint32_t track) : m_Facts(std::move(facts)), m_Track(track) {}
Decoder::~Decoder() = default;

void Decoder::Reset() { m_State.reset(); }

int32_t Decoder::Decode(uint64_t first, uint64_t count, std::vector<uint8_t>* out) {
    const Track& track = m_Facts->tracks.at(m_Track);
    const std::vector<Entry>& entries = track.entries;
    if (count == 0 || first >= entries.size() || count > entries.size() - first) {
        return LORN_E_BOUNDS;
    }
    out->clear();
    try {
        // Where a fresh decoder would start: pictures at the key frame at or before the first
        // picture (closed groups: the key frame's number is also its presentation number); sound
        // of intra-only codecs at the first packet, other sound at the stream's start, as codecs
        // that carry state from packet to packet decode exactly only from there.
        uint64_t start = first;
        if (track.picture) {
            start = CleanStart(first);
        } else if (!track.intraOnly) {
            start = 0;
        }
        bool carryOn = m_State != nullptr && !m_State->drained;
        if (carryOn && track.picture) {
            carryOn = m_State->nextOutput <= first && start <= m_State->nextEntry;
        } else if (carryOn) {
            carryOn = m_State->nextEntry <= first && (!track.intraOnly || m_State->nextEntry == first);
        }
        if (!carryOn) {
            m_State.reset();
            auto state = std::make_unique<DecoderState>();
            if (!state->Open(*m_Facts, track)) {
                return LORN_E_UNEXPECTED;
            }
            state->nextEntry = start;
            state->nextOutput = start;
            m_State = std::move(state);
        }
        DecoderState& state = *m_State;
        const int32_t result =
            track.picture ? DecodePictures(state, first, count, out) : DecodeSound(state, first, count, out);
        if (result != LORN_OK) {
            m_State.reset();
        }
        return result;
    } catch (const std::bad_alloc&) {
        m_State.reset();
        return LORN_E_OUTOFMEMORY;
    }
}

uint64_t Decoder::CleanStart(uint64_t picture) {
    const std::vector<Entry>& entries = m_Facts->tracks[m_Track].entries;
    if (m_Clean.size() != entries.size()) {
        m_Clean.assign(entries.size(), 0);
    }
    uint64_t key = picture;
    while (key > 0) {
        while (key > 0 && !entries[key].key) {
            --key;
        }
        if (key == 0) {
            break;
        }
        if (m_Clean[key] == 0) {
            m_Clean[key] = IsCleanStart(key) ? 1 : -1;
        }
        if (m_Clean[key] > 0) {
            return key;
        }
        --key;
    }
    return 0;
}

// A key frame starts a closed group when a decoder started there gives that very picture first
// and, before any other, every picture of the packets up to the next key frame: then the pictures
// before it in the file are all shown before it, and its number is its presentation number. Key
// frames of open groups (pictures after them in the file shown before them) are not.
bool Decoder::IsCleanStart(uint64_t key) {
    const std::vector<Entry>& entries = m_Facts->tracks[m_Track].entries;
    uint64_t end = key + 1;
    while (end < entries.size() && !entries[end].key) {
        ++end;
    }
    DecoderState probe;
    if (!probe.Open(*m_Facts, m_Facts->tracks[m_Track])) {
        return false;
    }
    std::vector<bool> seen(static_cast<size_t>(end - key), false);
    uint64_t next = key;
    for (uint64_t received = 0; received < end - key;) {
        const int result = probe.Receive();
        if (result == 0) {
            const int64_t number = probe.ReceivedNumber();
            if (number < static_cast<int64_t>(key) || number >= static_cast<int64_t>(end) ||
                (received == 0 && number != static_cast<int64_t>(key)) || seen[static_cast<size_t>(number - key)]) {
                return false;
            }
            seen[static_cast<size_t>(number - key)] = true;
            ++received;
        } else if (result == AVERROR(EAGAIN)) {
            if (next < entries.size()) {
                if (!probe.Send(entries[next], next)) {
                    return false;
                }
                ++next;
            } else if (!probe.Drain()) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

int32_t Decoder::DecodePictures(DecoderState& state, uint64_t first, uint64_t count, std::vector<uint8_t>* out) {
    const std::vector<Entry>& entries = m_Facts->tracks[m_Track].entries;
    uint64_t delivered = 0;
    while (delivered < count) {
        const int received = state.Receive();
        if (received == 0) {
            const uint64_t number = state.nextOutput++;
            if (number >= first) {
                if (!state.AppendPicture(*m_Facts, out)) {
                    return LORN_E_UNEXPECTED;
                }
                ++delivered;
            }
        } else if (received == AVERROR(EAGAIN)) {
            if (state.nextEntry < entries.size()) {
                if (!state.Send(entries[state.nextEntry], state.nextEntry)) {
                    return LORN_E_UNEXPECTED;
                }
                ++state.nextEntry;
            } else if (!state.Drain()) {
                return LORN_E_UNEXPECTED;
            } else {
                state.drained = true;
            }
        } else {
            return LORN_E_UNEXPECTED;  // the stream ended before the picture, or decoding failed
        }
    }
    return LORN_OK;
}

int32_t Decoder::DecodeSound(DecoderState& state, uint64_t first, uint64_t count, std::vector<uint8_t>* out) {
    const std::vector<Entry>& entries = m_Facts->tracks[m_Track].entries;
    while (state.nextEntry < first + count) {
        const uint64_t number = state.nextEntry++;
        if (!state.Send(entries[number], number)) {
            return LORN_E_UNEXPECTED;
        }
        int received = 0;
        while ((received = state.Receive()) == 0) {
            if (number >= first && !state.AppendSound(m_Facts->tracks[m_Track], out)) {
                return LORN_E_UNEXPECTED;
            }
        }
        if (received != AVERROR(EAGAIN)) {
            return LORN_E_UNEXPECTED;
        }
    }
    return LORN_OK;
}

}  // namespace lorn::qt
