// A MOV or MP4 file as the host's QuickTime container sees it, over libavformat and libavcodec:
// the picture stream and the sound streams, the demuxer's index of every stream, and decoders that
// turn index entries into 8-bit planar 4:2:0 pictures or 16-bit PCM.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecParameters;

namespace lorn::qt {

// One index entry of a stream: one packet as the demuxer would hand it out.
struct Entry {
    uint64_t position = 0;
    uint32_t size = 0;
    bool key = false;
    bool discard = false;  // decoded for its state only; its output is dropped
};

struct Track {
    int stream = -1;       // the demuxer's stream index
    bool picture = false;
    uint32_t channels = 1;
    uint32_t sampleRate = 0;  // sound
    std::string codec;        // the codec's long name
    bool intraOnly = false;   // every packet decodes on its own (lossless intra-only codecs)
    std::vector<Entry> entries;
    std::shared_ptr<const AVCodecParameters> parameters;  // what the decoder needs
};

struct Facts {
    std::string path;
    bool quickTimeBrand = false;  // "qt  " brand: a QuickTime movie, else an MPEG-4 file
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t rateNumerator = 0;  // of the picture stream
    int32_t rateDenominator = 1;
    std::string timecode;       // the file's or picture stream's timecode tag, empty without one
    std::vector<Track> tracks;  // the picture first, then every sound stream in stream order
};

// Opens the file with the MOV/MP4 demuxer alone and bounded probing, and reads its index. 0, or
// LORN_E_UNEXPECTED for a file that is not such a movie, holds no picture stream, or whose index
// points outside the file.
int32_t ReadFacts(const std::string& path, Facts* out);

// Bytes of one picture in the delivered form.
uint64_t PictureBytes(const Facts& facts);

class DecoderState;

// Decodes one track; keeps its decoder between calls so that playback forward stays cheap.
class Decoder {
public:
    Decoder(std::shared_ptr<const Facts> facts, uint32_t track);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Pictures: the pictures `first` .. `first + count - 1` in presentation order, one after the
    // other. Sound: the PCM of packets `first` .. `first + count - 1`, channels interleaved, at the
    // track's channel count whatever count each packet carries.
    // 0, LORN_E_BOUNDS past the end, LORN_E_UNEXPECTED when decoding fails.
    int32_t Decode(uint64_t first, uint64_t count, std::vector<uint8_t>* out);
    // Drops the decoder; the next call starts afresh.
    void Reset();

private:
    // The first picture a fresh decoder can start from to reach `picture`: the closest key frame
    // at or before it that starts a closed group, else the stream's start.
    uint64_t CleanStart(uint64_t picture);
    bool IsCleanStart(uint64_t key);
    int32_t DecodePictures(DecoderState& state, uint64_t first, uint64_t count, std::vector<uint8_t>* out);
    int32_t DecodeSound(DecoderState& state, uint64_t first, uint64_t count, std::vector<uint8_t>* out);

    std::shared_ptr<const Facts> m_Facts;
    uint32_t m_Track;
    std::unique_ptr<DecoderState> m_State;
    std::vector<int8_t> m_Clean;  // per key frame: 0 not known yet, 1 starts a closed group, -1 not
};

}  // namespace lorn::qt
