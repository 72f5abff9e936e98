// The Kivo bundle's export component: the host's media-access volume writer that writes master
// clips to mounted Kivo cards, or to a folder, through the clip-writer library. This header holds
// the object, its settings and its card list; the export run (BeginWrite .. CancelWrite, the image
// format and the timecode split) lives in its own source file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drusk/vesk_string.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"
#include "lorn/lorn_console.h"
#include "lorn/lorn_parameters.h"
#include "lorn/lorn_value.h"
#include "tovrin/tovrin.h"

namespace Vesk {

// The parameter ids of the six card slots, in slot order (written by every writer's constructor).
extern lornUID CARD_UID[6];

// What the export reads of one clip's AAF description, under the clip's index.
struct ClipExportMetadata {
    int64_t duration = 0;
    uint32_t pictureSlotId = 0;
    // Sound slot id minus 1 -> position among the master mob's sound slots.
    std::map<uint32_t, uint64_t> soundTracks;
    uint32_t soundTrackLength[8] = {};
    uint16_t bitsPerSample = 0;
    int64_t startPosition = 0;
    uint16_t timecodeFps = 0;
    std::string clipName;
    bool dropFrame = false;
};

namespace Impl {

class KivoMediaVolumeWriter final : public IMediaVolumeWriter2,
                                    public ILornParametersXML,
                                    public IUncompressedImageConsumer,
                                    public IParametersHandler,
                                    public CLornUnknown {
public:
    // Bytes kept free on every card.
    static constexpr uint64_t kCardReserve = 0x32000000;
    // Cards that can be chosen (one parameter slot each).
    static constexpr size_t kCardSlots = 6;

    struct _KivoCardInfo {
        std::string path;      // mount point of the card's volume
        std::string serial;    // the card's serial text
        std::string sizeText;  // free space for display, "%.1f GB"
        uint64_t available = 0;  // free bytes less the reserve, never below 0
        uint32_t frames = 0;     // frames of the current clip the card can take
        lornUID uid{};           // the slot's parameter id; null past the sixth card
        bool selected = false;
    };

    explicit KivoMediaVolumeWriter(ILornUnknown* outer);
    ~KivoMediaVolumeWriter() override;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN

    // The export run (defined with the run's source).
    int32_t BeginWrite() override;
    int32_t BeginClip(uint32_t index, ISampleConsumer** out) override;
    int32_t FinishWrite() override;
    int32_t CancelWrite() override;
    int32_t AddAAFClips(IAAFClips* clips) override;
    int32_t GetImageFormat(IUncompressedImageProvider::_PixelFormat* pixelFormat,
                           IUncompressedImageProvider::_ChromaSubSampling* chroma,
                           IUncompressedImageProvider::_ComponentType* componentType,
                           IUncompressedImageProvider::_ComponentRangeType* range,
                           IUncompressedImageProvider::_ColorSpace* colorSpace,
                           IUncompressedImageProvider::_TemporalFieldOrder* fieldOrder,
                           IUncompressedImageProvider::_FrameBufferLayout* layout,
                           IUncompressedImageProvider::_BufferLineOrientation* orientation) override;
    int32_t InitWriteBack();
    static void ConvertTimcode(uint32_t frames, uint16_t fps, bool drop, uint8_t* hours, uint8_t* minutes,
                               uint8_t* seconds, uint8_t* frame);

    // Host parameter queries and the parameter document.
    int32_t GetMediaWriterParameter(lornUID parameterId, ILornValue** out) override;
    int32_t GetValues(ILornString** out) override;
    int32_t GetParameterInfos(ILornString** out) override;
    int32_t GetPresets(ILornString**) override { return LORN_OK; }
    int32_t SetValues(const ILornString* values) override;
    int32_t LoadValues(const ILornString*) override { return LORN_OK; }
    int32_t ResetValues() override { return LORN_OK; }
    int32_t WriteValues(IParametersWriter* writer);

    // The reader's callbacks with the values the user chose.
    int32_t Start() override;
    int32_t Component(lornUID componentId) override;
    int32_t Track(uint32_t) override { return LORN_OK; }
    int32_t ParameterSet(lornUID, ILornString*, float, int32_t) override { return LORN_OK; }
    int32_t Parameter(lornUID parameterId, ILornValue* value) override;
    int32_t End() override { return LORN_OK; }

    // Operations with fixed answers.
    int32_t SetMediaWriterParameter(lornUID, ILornValue*) override { return LORN_E_NOTIMPL; }
    int32_t ValidateWrite() override { return LORN_E_NOTIMPL; }
    int32_t GetProgress(float*, int32_t*) override { return LORN_E_NOTIMPL; }
    int32_t SetInteractor(IWriterInteractor*) override { return LORN_E_NOTIMPL; }
    int32_t InteractorResponse(uint32_t) override { return LORN_E_NOTIMPL; }
    int32_t GetVolumeCapabilities(uint64_t*) override { return LORN_E_NOTIMPL; }
    int32_t SetVolumeName(ILornString*) override { return LORN_E_NOTIMPL; }
    int32_t SetVolumeSerialNumber(uint32_t) override { return LORN_E_NOTIMPL; }
    int32_t SetDeviceSerialNumber(ILornString*) override { return LORN_E_NOTIMPL; }
    int32_t AddClips(IClips*) override { return LORN_E_NOTIMPL; }
    int32_t AddSequences(ISequences*) override { return LORN_E_NOTIMPL; }
    int32_t DeleteClips(IClips*) override { return LORN_E_NOTIMPL; }
    int32_t DeleteSequences(ISequences*) override { return LORN_E_NOTIMPL; }
    int32_t DeleteAAFClips(IAAFClips*) override { return LORN_E_NOTIMPL; }
    int32_t DeleteAAFSequences(IAAFSequences*) override { return LORN_E_NOTIMPL; }
    int32_t GetPartnerContainerWriterGUID(lornUID*) override { return LORN_E_NOTIMPL; }
    int32_t GetWriterCapabilities(uint64_t* out) override;
    int32_t GetWriterShortName(ILornString** out) override;
    int32_t GetWriterDescription(ILornString** out) override;
    int32_t AddAAFSequences(IAAFSequences* sequences) override;
    int32_t AddFullAAFSequences(IAAFSequences* sequences) override;

    // Export targets.
    int32_t SetVolumePath(ILornString* path) override;
    int32_t GetVolumePathCount(uint32_t* out) override;
    int32_t GetVolumePath(uint32_t index, ILornString** out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // Free bytes of the volume holding `path`; false (out unchanged) when they cannot be had.
    static bool GetAvailableSpace(const char* path, uint64_t* out);
    // Refreshes the card list from the card drives and the mounted volumes; selections are
    // cleared unless kept. Always 1.
    int BuildKivoCardList(bool keepSelection);

    // Read-outs for the run's source and the tests.
    const std::vector<std::unique_ptr<_KivoCardInfo>>& Cards() const { return m_Cards; }
    uint32_t FileFormat() const { return m_FileFormat; }
    uint32_t VideoFormat() const { return m_VideoFormat; }
    uint32_t AudioBitDepth() const { return m_AudioBitDepth; }
    uint32_t CardSize() const { return m_CardSize; }
    uint32_t ExportToFolder() const { return m_ExportToFolder; }
    const VeskString& Folder() const { return m_Folder; }

    // The one open clip-writer session of the process; null when none is open.
    static TvrHandleTag* _handle;

private:
    // Writes `text` on the host console at level 1.
    void Report(const char* text);
    // Whether the host's parameters writer offers its fourth interface.
    bool HostOffersWriter4();
    int32_t WriteParameterInfos(IParametersWriter3* writer);
    int32_t NewValue(const lornUID& typeId, const void* data, uint32_t size, LornPtr<ILornValue>& out);

    LornPtr<ILornComponentFactory> m_Factory;
    VeskString m_Folder;
    IAAFClips* m_Clips = nullptr;  // not counted
    bool m_WriteBegun = false;
    int32_t m_HostVideoFormat = 0;
    std::vector<std::unique_ptr<_KivoCardInfo>> m_Cards;
    bool m_ComponentMatches = false;
    uint32_t m_FileFormat = 0;
    uint32_t m_VideoFormat = 0;
    uint32_t m_AudioBitDepth = 0;
    uint32_t m_CardSize = 0;
    uint32_t m_ExportToFolder = 0;  // 0 cards, 1 folder
    std::map<uint32_t, ClipExportMetadata> m_ClipMetadata;
    lornUID m_EssenceCoding{};
    TvrCompression m_Compression = 0;
    TvrFrameRate m_FrameRate = 0;
    uint32_t m_DropArgument = 0;
    LornPtr<ILornConsole> m_Console;
    // This writer counted itself among the binding's users (its initialisation got that far).
    bool m_UsesBinding = false;
};

}  // namespace Impl
}  // namespace Vesk
