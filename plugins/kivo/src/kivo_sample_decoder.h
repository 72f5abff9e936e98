// The AVC decoder driven for one one-file clip: set up from the clip's first access unit, then one
// batch of the reader's read queue per Decode step, every picture decoded straight into a new host
// buffer that becomes a cache entry of the reader.
#pragma once

#include <cstdint>
#include <memory>

#include "avcu/avcu_decoder.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "kivo_file.h"
#include "lorn/lorn_factory.h"

namespace Vesk::Impl {

class DecoderThread;
class KivoSampleReader;
struct CompSamples_s;

inline constexpr uint32_t kDecoderOpenFlags = AVCU_FLAG_NO_DEBLOCKING | AVCU_FLAG_WHOLE_NAL_UNITS;
inline constexpr uint32_t kDecoderTimeoutMs = 5000;

class KivoSampleDecoder {
public:
    KivoSampleDecoder(ILornComponentFactory* factory, ISampleMapping* mapping, KivoSampleReader* reader,
                      uint32_t partitionPackLength);
    ~KivoSampleDecoder();
    KivoSampleDecoder(const KivoSampleDecoder&) = delete;
    KivoSampleDecoder& operator=(const KivoSampleDecoder&) = delete;

    // Opens the decoder for the stream of `file`'s first access unit; the frame size. Failures
    // are thrown (0x80000005 without a mapping, the mapping's result when it gives no first
    // unit, 0x8000FFFF for a first unit that is not whole in its partition and in the file as it
    // is now, or a decoder that does not open); each but the first is logged naming the file and
    // the cause. Nothing is allocated for the unit before its length is found inside the file.
    uint64_t Setup(KivoFile& file);
    // Decodes the front batch of the reader's read queue.
    void Decode();

    std::unique_ptr<DecoderThread> m_DecoderThread;

    uint32_t OutputFourCC() const { return m_Info.output_fourcc; }

private:
    void DecodeRun(CompSamples_s& batch, uint64_t flags);
    void NewOutputBuffer(uint32_t track);
    void ReleaseOutputBuffer();
    void Cache(uint32_t track);
    // The pictures `batch` and the batches of the decoding queue were to give fail.
    void FailUndecoded(const CompSamples_s& batch);
    // Forgets the stream after a batch that failed: no later batch continues it.
    void Restart();
    // Removes the batch whose data is `data` from the decoding queue and frees its data.
    void DropBatch(const uint8_t* data);
    void DropCarried();
    // Frees the carried batch (the decoding queue's front, not `current`) once all its pictures
    // are out.
    void DropCarriedIfDone(const uint8_t* current);
    bool ContinuesInReadQueue(uint64_t end);

    uint64_t m_CurrentSample = 0;
    uint64_t m_PreviousFlags = 99;
    bool m_Restart = false;
    uint64_t m_Carried = 0;
    ISampleMapping* m_Mapping;  // the provider's own, held without a reference like the reader's
    LornPtr<ILornComponentFactory> m_Factory;
    KivoSampleReader* m_Reader;
    uint32_t m_PartitionPackLength;
    IAVBuffer* m_Output = nullptr;
    AvcuStreamInfo m_Info{};
    AvcuStreamBuffer m_Stream{};
    AvcuPicture m_Picture{};
    uint32_t m_LastResult = 0;
    uint64_t m_FrameSize = 0;
};

}  // namespace Vesk::Impl
