// The whole decoder through its API, with stand-in slice loops and reconstruction: the parsing
// stages are the real ones; a slice "decodes" by counting its macroblocks and "reconstructs" by
// filling its macroblocks' luma with a value of its picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/decoder_context.h"
#include "avc_test_writer.h"

namespace avc_test {

// The luma value a picture's macroblocks get: 10 + its decode index (mod 200).
uint8_t PictureValue(const AvcuPictureStore* picture);

struct StageCall {
    char stage;  // 'I', 'C' (CAVLC I), 'P', 'B' for slice data; 'r' reconstruction start, 'R' its end
    uint32_t decode_index;
    int16_t first_mb_addr;
};

struct StageOptions {
    // Slice data of test streams is ue(macroblock count) after alignment; streams of the outside
    // encoder are taken to have one slice per picture.
    bool counted_slices = true;
    // Milliseconds a reconstruction of the picture with this decode index takes (-1: none).
    int slow_picture = -1;
    int slow_ms = 0;
    // Reconstructions wait for a pseudo-random 0 to 3 ms, so slices finish in any order.
    bool jitter = false;
    // The reconstruction of the picture with decode index `hold_picture` (of a session of several
    // workers) waits until the other workers are all idle with nothing ready: as far as the decoder
    // goes without that picture.
    int hold_picture = -1;
};

// The default services plus the stand-in stages; the calls are logged.
AvcuDecoderServices StageServices(const StageOptions& options);
std::vector<StageCall> StageCalls();
void ClearStageCalls();
int DeblockCount();

struct SessionResult {
    std::vector<int> pictures;             // Y sample 0 of every picture written, in order
    std::vector<AvcuUserData> user_data;   // with each picture
    std::vector<uint32_t> errors;          // error codes of calls that reported an error
    bool ended = false;                    // end of stream was reported
};

class DecodeSession {
public:
    DecodeSession(const AvcuStreamInfo& info, const AvcuDecoderServices& services);
    ~DecodeSession();
    DecodeSession(const DecodeSession&) = delete;
    DecodeSession& operator=(const DecodeSession&) = delete;
    // Hands the stream over in buffers of `buffer_size` (0: one buffer), the last with end of stream,
    // and collects pictures until the end of the stream. Keeps calling after errors; waits `pause_ms`
    // between calls, so the workers can finish work while no call is inside.
    SessionResult Run(const Bytes& stream, size_t buffer_size = 0, uint32_t pause_ms = 0);
    AvcuDecoder* decoder() { return decoder_; }

private:
    AvcuDecoderServices services_;
    AvcuDecoder* decoder_ = nullptr;
    std::vector<uint8_t> picture_;
};

// Decodes a 64x64 stream of the outside encoder (MBAFF: as field pairs) through `services` with
// two threads, and expects it to end without errors.
void ExpectOutsideStreamDecodes(const std::string& path, const AvcuDecoderServices& services,
                                uint8_t chroma_format_idc, uint8_t bit_depth_minus8, bool mbaff);

}  // namespace avc_test
