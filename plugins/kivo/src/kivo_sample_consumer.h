// The component that receives one clip's frames and sound during an export ("KivoSampleConsumer")
// and hands them to the clip writer: AVC-Intra frames coded by Kelvar (loaded by name), AVC-LongG
// pictures coded by the long-GOP encoder and labelled for the writer, DV-family frames as they
// come. Sound is gathered per channel and written at each span's end (long-GOP: in runs behind
// the pictures). A clip longer than a card continues on the next span's card.
#pragma once

#include <avcu/avcu_encoder.h>
#include <kelvar/avc_intra_encoder.h>

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "frame/lornptr.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"
#include "kivo_export_formats.h"
#include "kivo_media_volume_writer.h"
#include "lorn/lorn_buffer.h"
#include "lorn/lorn_factory.h"

namespace Vesk {

// One part of a clip: its frames and the card (or folder) it goes to.
struct KivoSpannedClipInfo_s {
    uint32_t duration = 0;
    std::string path;
    std::string secondPath;
};

// The library file the consumer binds AVC-Intra coding from ("@rpath/Kelvar.dylib" unless a test
// names another; null restores it).
void SetKelvarLibraryForTesting(const char* path);

namespace Impl {

// Frees what ::operator new[] gave with 16-byte alignment.
struct KivoAlignedDelete {
    void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{16}); }
};
using KivoAlignedBytes = std::unique_ptr<uint8_t[], KivoAlignedDelete>;

struct KivoAudioCache_s {
    uint32_t capacity = 0;
    uint32_t used = 0;
    std::unique_ptr<uint8_t[]> data;
};

class KivoSampleConsumer final : public ISampleConsumer2, public CLornUnknown {
public:
    static constexpr uint32_t kLongGChannels = 16;
    // Room of each long-GOP sound buffer.
    static constexpr uint32_t kLongGAudioBytes = 0xFFFFFF;
    static constexpr uint32_t kLongGOutputBytes = 4u << 20;

    explicit KivoSampleConsumer(ILornUnknown* outer) : CLornUnknown(outer) {}
    ~KivoSampleConsumer() override;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // The writer's set-up calls.
    int32_t Initialize(TvrHandleTag* handle, TvrCompression compression, TvrFrameRate rate);
    int32_t SetMetadataForTrack(const ClipExportMetadata& metadata);
    int32_t AddSpannedClipInfo(uint32_t index, const KivoSpannedClipInfo_s& info);

    // ISampleConsumer2
    int32_t Setup(uint32_t track, uint64_t flags) override;
    int32_t ConsumeSample(IAVBuffer* buffer) override;
    int32_t ConsumeSampleEx(IAVBuffer* buffer, uint64_t first, uint64_t count) override;
    int32_t Cleanup(uint32_t track) override;
    int32_t NotifyFrameIsComplete(uint64_t sample) override;

    // The export codes' choices (the format tables).
    bool NeedAVCIEncoder(CompressionType* out) const { return m_Format.NeedAVCIEncoder(out); }
    bool NeedAVCGEncoder(AvcuEncType* out) const { return m_Format.NeedAVCGEncoder(out); }
    uint32_t MaxSpandDuration_4_longg(AvcuEncType* mode) const { return Impl::MaxSpandDuration_4_longg(mode); }
    uint32_t GetFrameSize() const { return m_Format.GetFrameSize(); }
    uint32_t GetAudioSize(uint32_t frameSize, uint32_t bitsPerSample, uint32_t frames) const {
        return m_Format.GetAudioSize(frameSize, bitsPerSample, frames);
    }

    // Read-outs for the writer and the tests.
    const std::map<uint32_t, KivoSpannedClipInfo_s>& Spans() const { return m_Spans; }
    const ClipExportMetadata& Metadata() const { return m_Metadata; }
    uint32_t ThreadCount() const { return m_ThreadCount; }

private:
    struct LongGAudio {
        std::vector<uint8_t> output;
        std::vector<uint8_t> stages[3];
        uint64_t frames = 0;
    };
    // The labels the clip writer records with a long-GOP picture.
    struct LongGPicture {
        int8_t temporalOffset = 0;
        int8_t keyFrameOffset = 0;
        uint8_t frameType = 0;
    };

    uint32_t VideoTrack() const { return m_Metadata.pictureSlotId - 1; }
    uint32_t BytesPerSample() const { return m_Metadata.bitsPerSample / 8u; }
    uint32_t ChannelOf(uint32_t track) const;
    KivoAudioCache_s& CacheOf(uint32_t track);
    const KivoSpannedClipInfo_s& CurrentSpan() const;
    uint32_t CurrentSpanEnd() const;

    void SetupVideo();
    void SetupAudio(uint32_t track);
    void OpenLongGEncoder(AvcuEncType mode);
    // The GOP length and the sound period of the rate code.
    void SetLongGCadence();
    void EncodeIntra(const uint8_t* data, uint64_t sample);
    void WritePassThrough(const uint8_t* data, uint64_t length, uint64_t sample);
    void ConsumeAudio(uint32_t track, const uint8_t* data, uint64_t length);
    void ConsumeLongGAudio(uint32_t channel, const uint8_t* data, uint64_t length);
    // One encoder step with `source` (null flushes); false when it gave no picture.
    bool LongGStep(const void* source, bool flushing);
    LongGPicture LongGLabels(bool flushing) const;
    void WriteLongGAudio(uint32_t channel, std::vector<uint8_t>& output);
    void AddRateZeroCadence(std::vector<uint8_t>& output) const;
    void FlushLongGAudio(uint64_t flushed);
    void WriteSpanAudio();
    void CloseEncoders();

    LornPtr<ILornComponentFactory> m_Factory;
    uint32_t m_ThreadCount = 1;
    void* m_Kelvar = nullptr;
    decltype(&::AVCIntraGetStreamSize) m_GetStreamSize = nullptr;
    decltype(&::AVCIntraOpenEncoder) m_OpenEncoder = nullptr;
    decltype(&::AVCIntraEncodeAFrame) m_EncodeAFrame = nullptr;
    decltype(&::AVCIntraCloseEncoder) m_CloseEncoder = nullptr;

    TvrHandleTag* m_Session = nullptr;
    KivoExportFormat m_Format;
    ClipExportMetadata m_Metadata;
    std::map<uint32_t, KivoSpannedClipInfo_s> m_Spans;
    uint32_t m_SpanIndex = 0;
    uint64_t m_SpanEnd = 0;
    std::map<uint32_t, KivoAudioCache_s> m_AudioCaches;

    AVCIntraEncoder* m_IntraEncoder = nullptr;
    uint32_t m_IntraFrameBytes = 0;

    AvcuEncoder* m_LongGEncoder = nullptr;
    AvcuEncInfo m_EncInfo{};
    AvcuEncInput m_EncInput{};
    AvcuEncOutput m_EncOutput{};
    KivoAlignedBytes m_OutputBuffer;
    int32_t m_AvcuResult = 0;
    uint64_t m_FrameCnt = 0;
    uint64_t m_TypeFrameCnt = 0;
    uint64_t m_TypeFrameCntMirror = 0;
    uint64_t m_PicturesGiven = 0;  // to the long-GOP encoder
    uint32_t m_Gop = 0;
    uint32_t m_AudioPeriod = 0;
    std::vector<LongGAudio> m_LongGAudio;
};

}  // namespace Impl
}  // namespace Vesk
