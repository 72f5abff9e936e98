// The container writer's encoder set-up (bit rate, depth, control record and mode of the picture)
// and the encoding of one picture through the encoder object's slots.
#include "mxf_export_writer.h"
#include "tolvane_container_writer.h"
#include "trelkit/klv/util.h"

namespace Vesk::Impl {

namespace {

using orvane_halden_brenncodec::mp4metadata;

// Bits per second of the picture at a quality level; 0 where the level has no rate.
uint32_t BitRateOf(const mp4metadata& m, uint32_t level) {
    const bool interlaced = (m.progressive & 1) == 0;
    const uint32_t row = level == 0 ? 0 : level == 1 ? 1 : 2;
    static const uint32_t k24[] = {180000000u, 360000000u, 720000000u};
    static const uint32_t k25[] = {187500000u, 375000000u, 750000000u};
    static const uint32_t k30[] = {225000000u, 450000000u, 900000000u};
    switch (m.frame_rate) {
        case 1: case 2: return k24[row];
        case 3: return k25[row];
        case 4: case 5: return k30[row];
        case 6:
            if (interlaced) return k25[row];
            if (m.height < 1080) return row == 2 ? 0 : k25[row];
            return 2 * k25[row];
        case 7: case 8:
            if (interlaced) return k30[row];
            if (m.height < 1080) return row == 2 ? 0 : k30[row];
            return 2 * k30[row];
        default: return 0;
    }
}

}  // namespace

void TolvaneContainerWriter::InitEncoder(mp4metadata metadata) {
    m_PictureMetadata.width = metadata.width;
    m_PictureMetadata.height = metadata.height;
    m_PictureMetadata.progressive = metadata.progressive;
    m_PictureMetadata.frame_rate = metadata.frame_rate;
    m_PictureMetadata.rgb444 = 0;
    if (m_pWriter) {
        m_pWriter->m_BitRateQuality = m_QualityLevel;
        m_pWriter->m_PictureFormat = m_bYCbCr422;
    }
    // 4:2:2 has no HQ at 10 bits and RGB no Lite: both take SQ.
    if ((m_bYCbCr422 == 1 && m_QualityLevel == 2) || (m_bYCbCr422 == 0 && m_QualityLevel == 0)) {
        m_QualityLevel = 1;
        if (m_pWriter) m_pWriter->m_BitRateQuality = 1;
    }
    if (m_bYCbCr422 == 0) m_PictureMetadata.rgb444 = 1;
    // An edit rate without a frame-rate code has no bit rate and no mode.
    util::assertion_check(m_PictureMetadata.frame_rate >= 1 && m_PictureMetadata.frame_rate <= 8, "valid frame_rate");
    m_PictureMetadata.bit_rate = BitRateOf(m_PictureMetadata, m_QualityLevel);
    m_PictureMetadata.bit_depth = m_QualityLevel == 3 ? 12 : 10;

    const bool ycbcr = m_bYCbCr422 != 0;
    m_EncoderControl = orvane_halden_mp4stp_encoder::publicBasicCtrl;
    int32_t* c = m_EncoderControl.c;
    c[0] = 16;
    c[1] = 0;
    c[2] = 16;
    c[3] = -1;
    c[4] = ycbcr ? 2 : 3;
    c[5] = ycbcr ? 4 : 3;
    c[6] = 1;
    c[7] = ycbcr ? 0 : 2;
    c[8] = ycbcr ? 2 : 0;
    for (uint64_t& word : m_EncoderControl.words) word = 0;
    m_EncoderMode = orvane_halden_brenncodec::BrennEncoderMode::getMode(m_PictureMetadata).mode;
}

void TolvaneContainerWriter::EncodeFrame(const char* input, uint64_t inputSize, char* output, uint64_t outputSize) {
    if (!m_Encoder.IsInitialized()) {
        const int32_t result = m_Encoder.Initialize(m_EncoderMode, &m_EncoderControl, 0);
        if (result != 0) (void)m_Encoder.GetErrorText();
        util::assertion_check(result == 0, "encoder initialized successfully");
        util::assertion_check(m_Encoder.IsInitialized(), "encoder IsInitialized successfully");
    }
    const uint64_t expected =
        uint64_t{m_PictureMetadata.width} * m_PictureMetadata.height * (m_PictureMetadata.rgb444 & 1 ? 6 : 4);
    util::assertion_check(input != nullptr && inputSize >= expected, "correct input buffer size");
    uint32_t size = static_cast<uint32_t>(outputSize);
    const int32_t result = m_Encoder.EncodeFrame(reinterpret_cast<const uint8_t*>(input), static_cast<uint32_t>(expected),
                                                 0, 0, 0, 0, reinterpret_cast<uint8_t*>(output), &size, 0, 0, 0);
    util::assertion_check(result == 0, "encoded frame successfully");
}

}  // namespace Vesk::Impl
