// TolvaneContainerWriter: the Tolvane bundle's export component. The host gives it a list of AAF
// clips and an output path, asks which picture and sound forms to deliver and feeds the first
// clip's frames and sound; each picture is encoded by the studio-profile encoder and handed with
// the sound to the MXF export writer, which writes "<path>.mxf". One instance exports one clip.
// The parameter side (documents, the reader's callbacks, host settings and the host's export
// queries) lives in tolvane_writer_parameters.cpp, the encoder set-up in tolvane_writer_encoding.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "aaf/AAFTypes.h"
#include "brenn_encoder_mode.h"
#include "drusk/vesk_string.h"
#include "frame/lornptr.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"
#include "lorn/lorn_buffer.h"
#include "lorn/lorn_factory.h"
#include "lorn/lorn_parameters.h"
#include "lorn/lorn_value.h"
#include "rudmar/encoder_mp4.h"

class CScMXFFileTrelkitWrite;
class IAAFFile;
class IAAFMob;

namespace Vesk::Impl {

// The first master mob and the first file source mob of the file; a failed AAF call, an empty
// enumeration included, is thrown as its result.
LornPtr<IAAFMob> firstMasterMob(IAAFFile* file);
LornPtr<IAAFMob> firstSourceMob(IAAFFile* file);

class TolvaneContainerWriter final : public IMediaContainerWriter,
                                     public ISampleConsumer2,
                                     public IUncompressedImageConsumer,
                                     public ILornParametersXML,
                                     public IParametersHandler,
                                     public CLornUnknown {
public:
    explicit TolvaneContainerWriter(ILornUnknown* outer);
    ~TolvaneContainerWriter() override;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN

    // Vesk::IMediaContainerWriter
    int32_t BeginWrite() override;
    int32_t GetMediaWriterParameter(lornUID id, ILornValue** out) override;
    int32_t SetMediaWriterParameter(lornUID id, ILornValue* value) override;
    int32_t ValidateWrite() override { return LORN_OK; }
    int32_t BeginClip(uint32_t index, ISampleConsumer** out) override;
    int32_t GetProgress(float*, int32_t*) override { return LORN_OK; }
    int32_t FinishWrite() override;
    int32_t CancelWrite() override;
    int32_t SetInteractor(IWriterInteractor*) override { return LORN_OK; }
    int32_t InteractorResponse(uint32_t) override { return LORN_OK; }
    int32_t GetWriterCapabilities(uint64_t*) override { return LORN_OK; }
    int32_t GetWriterShortName(ILornString** out) override;
    int32_t GetWriterDescription(ILornString** out) override;
    int32_t GetContainerCapabilities(uint64_t* out) override;
    int32_t SetContainerPath(ILornString* path) override;
    int32_t AddClips(IClips*) override { return LORN_OK; }
    int32_t AddAAFClips(IAAFClips* clips) override;

    // Vesk::ISampleConsumer2
    int32_t Setup(uint32_t track, uint64_t flags) override;
    int32_t ConsumeSample(IAVBuffer* buffer) override;
    int32_t ConsumeSampleEx(IAVBuffer*, uint64_t, uint64_t) override { return LORN_OK; }
    int32_t Cleanup(uint32_t track) override;
    int32_t NotifyFrameIsComplete(uint64_t sample) override;

    // Vesk::IUncompressedImageConsumer; null outs are skipped.
    int32_t GetImageFormat(IUncompressedImageProvider::_PixelFormat* pixelFormat,
                           IUncompressedImageProvider::_ChromaSubSampling* chroma,
                           IUncompressedImageProvider::_ComponentType* componentType,
                           IUncompressedImageProvider::_ComponentRangeType* range,
                           IUncompressedImageProvider::_ColorSpace* colorSpace,
                           IUncompressedImageProvider::_TemporalFieldOrder* fieldOrder,
                           IUncompressedImageProvider::_FrameBufferLayout* layout,
                           IUncompressedImageProvider::_BufferLineOrientation* orientation) override;

    // ILornParametersXML
    int32_t GetValues(ILornString** out) override;
    int32_t GetParameterInfos(ILornString** out) override;
    int32_t GetPresets(ILornString** out) override;
    int32_t SetValues(const ILornString* values) override;
    int32_t LoadValues(const ILornString*) override { return LORN_OK; }
    int32_t ResetValues() override;

    // Vesk::IParametersHandler
    int32_t Start() override;
    int32_t Component(lornUID id) override;
    int32_t Track(uint32_t number) override;
    int32_t ParameterSet(lornUID, ILornString*, float, int32_t) override { return LORN_OK; }
    int32_t Parameter(lornUID id, ILornValue* value) override;
    int32_t End() override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // The encoder set-up of the picture track and the encoding of one picture; failures throw.
    void InitEncoder(orvane_halden_brenncodec::mp4metadata metadata);
    void EncodeFrame(const char* input, uint64_t inputSize, char* output, uint64_t outputSize);

    // Applies a quality value (0..4; others change nothing).
    void ApplyQuality(uint32_t value);
    // Reads the project's picture height, scan and edit rate from the host.
    int32_t ReadHostSettings();

    // Read-outs for tests.
    uint32_t QualityLevel() const { return m_QualityLevel; }
    uint32_t IsYCbCr422() const { return m_bYCbCr422; }
    int32_t EncoderMode() const { return m_EncoderMode; }
    const orvane_halden_brenncodec::mp4metadata& PictureMetadata() const { return m_PictureMetadata; }
    const orvane_halden_mp4stp_encoder::BasicControl& EncoderControl() const { return m_EncoderControl; }
    const CScMXFFileTrelkitWrite* ExportWriter() const { return m_pWriter.get(); }

private:
    // Makes the export writer and fills it from the first clip's AAF file; throws on failure.
    void InitializeTrelkitWrite();
    int32_t NewValue(const lornUID& type, const void* data, uint32_t size, LornPtr<ILornValue>& out);

    LornPtr<ILornComponentFactory> m_ComponentFactory;
    LornPtr<IAAFClips> m_pClips;
    std::unique_ptr<CScMXFFileTrelkitWrite> m_pWriter;
    VeskString m_ContainerPath;
    bool m_bClipOpen = false;
    orvane_halden_mp4stp_encoder::CEncoderMP4_API m_Encoder;
    orvane_halden_mp4stp_encoder::BasicControl m_EncoderControl = orvane_halden_mp4stp_encoder::publicBasicCtrl;
    int32_t m_EncoderMode = 0;
    orvane_halden_brenncodec::mp4metadata m_PictureMetadata;
    uint32_t m_bYCbCr422 = 1;
    uint32_t m_QualityLevel = 1;
    bool m_bWritingStarted = false;
    // The failure of the export writer's preparation or start, answered by every later Setup.
    int32_t m_SetupFailure = LORN_OK;
    uint64_t m_FrameCount = 0;
    bool m_bOwnComponent = false;
    int32_t m_HostImageHeight = -1;
    int32_t m_HostIsProgressive = -1;
    int32_t m_HostEditRate[2] = {-1, -1};
    bool m_bHostSettingsRead = false;
};

}  // namespace Vesk::Impl
