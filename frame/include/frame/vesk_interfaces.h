// The media-access interface catalogue: every interface the plug-in bundles implement and the host
// calls, each an ILornUnknown extension whose operations keep the order given here (the host
// calls them by position). An extension repeats its base's operations and appends its own; one
// implementation answers every id of its chain with one interface part.
//
// Interface ids (lorn_ids.inc): IID_IMediaVolume, IID_IMediaVolume2, IID_IVolumeInfo,
// IID_IVolumeInfo2, IID_IVolumeInfo3, IID_IMediaFormat, IID_IClips, IID_ISequences, IID_IAAFClips,
// IID_IAAFClips2, IID_IMediaContainer, IID_IMediaContainer2, IID_IMediaContainer3,
// IID_ISampleMapping, IID_ISampleProvider, IID_ISampleProvider2, IID_IUncompressedImageProvider,
// IID_IUncompressedAudioProvider, IID_IUncompressedImageConsumer, IID_ISampleConsumer,
// IID_ISampleConsumer2, IID_IMediaWriter, IID_IMediaContainerWriter, IID_IMediaVolumeWriter,
// IID_IMediaVolumeWriter2, IID_ILornParametersXML, IID_IParametersHandler,
// IID_ILornSaxDocumentHandler, IID_ILornSaxErrorHandler. IAAFSequences and IStorageCallback have
// no id of their own. The XML handler interfaces are declared with the host's parsers
// (lorn/lorn_xml.h), IParametersHandler with its parameter documents (lorn/lorn_parameters.h),
// IAVBuffer with its buffers (lorn/lorn_buffer.h).
//
// Flags answer 1 for yes and 0 for no; counts are unsigned; every other operation answers a
// 32-bit result (0 success, negative failure). Out parameters receive one reference.
#pragma once

#include "lorn/lorn_buffer.h"
#include "lorn/lorn_parameters.h"
#include "lorn/lorn_string.h"
#include "lorn/lorn_value.h"
#include "lorn/lorn_xml.h"
#include "lorn/vesk_types.h"

// AAF interfaces of the host's AAF runtime.
class IAAFFile;

namespace Vesk {

class IVolumeInfo;
class IMediaFormat;
class IClips;
class ISequences;
class IAAFClips;
class IAAFSequences;
class ISampleMapping;
class IStorageCallback;
class ISampleConsumer;

// Host objects handed to components; the bundles store them and never call them.
class IAttributeCallback : public ILornUnknown {
protected:
    ~IAttributeCallback() = default;
};
class IWriterInteractor : public ILornUnknown {
protected:
    ~IWriterInteractor() = default;
};

class IMediaVolume : public ILornUnknown {
public:
    virtual int32_t IsVolumeSupported(ILornString* volumePath) = 0;  // flag
    virtual int32_t GetVolumeInfo(ILornString* volumePath, IVolumeInfo** out) = 0;
    virtual int32_t GetMediaFormat(ILornString* volumePath, IMediaFormat** out) = 0;
    // The component id of the container that reads the volume's files.
    virtual int32_t GetPartnerMSPGUID(lornUID* out) = 0;

protected:
    ~IMediaVolume() = default;
};

class IMediaVolume2 : public IMediaVolume {
public:
    virtual int32_t GetPartnerMediaVolumeWriterGUID(lornUID* out) = 0;

protected:
    ~IMediaVolume2() = default;
};

class IVolumeInfo : public ILornUnknown {
public:
    virtual int32_t GetVolumeSerialNumber(uint32_t* out) = 0;
    virtual int32_t GetVolumeName(ILornString** out) = 0;
    virtual int32_t GetVolumeType(_VeskVolumeType* out) = 0;
    virtual int32_t GetAssetModifiedTime(uint32_t* out) = 0;  // time of the last change to the media
    virtual int32_t GetDeviceSerialNumber(ILornString** out) = 0;

protected:
    ~IVolumeInfo() = default;
};

class IVolumeInfo2 : public IVolumeInfo {
public:
    virtual int32_t SupportsSpanning() = 0;            // flag
    virtual int32_t UnlimitedStreams() = 0;            // flag
    virtual uint32_t GetSupportedStreamCount() = 0;    // count
    virtual int32_t GetVolumeRootFolder(ILornString** out) = 0;

protected:
    ~IVolumeInfo2() = default;
};

class IVolumeInfo3 : public IVolumeInfo2 {
public:
    virtual int32_t HasUID() = 0;  // flag
    virtual int32_t GetUID(lornUID* out) = 0;

protected:
    ~IVolumeInfo3() = default;
};

class IMediaFormat : public ILornUnknown {
public:
    virtual int32_t SupportUMIDs() = 0;    // flag
    virtual int32_t SupportEDLs() = 0;     // flag
    virtual int32_t HasEDLs() = 0;         // flag, or a failed host call's result
    virtual int32_t IsAAFSupported() = 0;  // flag
    virtual int32_t GetSequences(ISequences** out) = 0;
    virtual int32_t GetMasterClips(IClips** out) = 0;
    virtual int32_t GetAAFMasterClips(IAAFClips** out) = 0;

protected:
    ~IMediaFormat() = default;
};

class IClips : public ILornUnknown {
public:
    virtual uint32_t Count() = 0;
    virtual int32_t GetMetadata(uint32_t index, UTIL::ILornXmlParser** out) = 0;

protected:
    ~IClips() = default;
};

class ISequences : public ILornUnknown {
public:
    virtual uint32_t Count() = 0;
    virtual int32_t GetMetadata(uint32_t index, UTIL::ILornXmlParser** out) = 0;

protected:
    ~ISequences() = default;
};

class IAAFClips : public ILornUnknown {
public:
    virtual uint32_t Count() = 0;
    // A new AAF file the caller owns.
    virtual int32_t GetMetadata(uint32_t index, IAAFFile** out) = 0;

protected:
    ~IAAFClips() = default;
};

class IAAFSequences : public ILornUnknown {
public:
    virtual uint32_t Count() = 0;
    virtual int32_t GetMetadata(uint32_t index, IAAFFile** out) = 0;

protected:
    ~IAAFSequences() = default;
};

class IAAFClips2 : public IAAFClips {
public:
    using IAAFClips::GetMetadata;
    // The clip named by the host instead of by index.
    virtual int32_t GetMetadata(ILornString* root, ILornString* name, IAAFFile** out) = 0;

protected:
    ~IAAFClips2() = default;
};

// The container of one media file.
class IMediaContainer : public ILornUnknown {
public:
    virtual int32_t IsContainerSupported() = 0;  // flag, asked after SetFilePath
    virtual int32_t IsAAFSupported() = 0;        // flag
    virtual int32_t GetMasterClips(ILornString* path, IClips** out) = 0;
    virtual int32_t GetAAFMasterClips(IAAFClips** out) = 0;
    virtual int32_t SetFilePath(ILornString* path) = 0;
    virtual int32_t GetSampleMapping(ISampleMapping** out) = 0;
    virtual int32_t SetAttributeCallback(IAttributeCallback* callback) = 0;

protected:
    ~IMediaContainer() = default;
};

class IMediaContainer2 : public IMediaContainer {
public:
    virtual int32_t GetCapabilities(uint32_t* out) = 0;

protected:
    ~IMediaContainer2() = default;
};

class IMediaContainer3 : public IMediaContainer2 {
public:
    virtual uint32_t GetFileExtensionCount() = 0;  // count
    virtual int32_t GetFileExtension(uint32_t index, ILornString** extension, ILornString** shortName,
                                     ILornString** description) = 0;

protected:
    ~IMediaContainer3() = default;
};

// The sample index of a container; every operation but the first takes the track number first.
class ISampleMapping : public ILornUnknown {
public:
    virtual uint32_t GetNumberOfTracks() = 0;  // count
    virtual int32_t GetNumberOfChannels(uint32_t track, uint32_t* out) = 0;
    virtual int32_t GetNumberOfSamples(uint32_t track, uint64_t* out) = 0;
    virtual int32_t GetSampleStride(uint32_t track, uint64_t* out) = 0;
    virtual int32_t GetSampleSize(uint32_t track, uint64_t sample, uint64_t* out) = 0;
    virtual int32_t GetSamplePosition(uint32_t track, uint64_t sample, uint64_t* out) = 0;
    virtual int32_t GetSampleTemporalOffset(uint32_t track, uint64_t sample, uint64_t* out) = 0;
    virtual int32_t GetSampleProperties(uint32_t track, uint64_t sample, uint64_t* properties, uint32_t* flags) = 0;
    virtual int32_t GetSampleDependency(uint32_t track, uint64_t sample, uint32_t kind, uint64_t* out) = 0;
    virtual int32_t GetNumberOfEncodedUnits(uint32_t track, uint64_t* out) = 0;
    virtual int32_t GetEncodedUnitStride(uint32_t track, uint64_t* out) = 0;
    virtual int32_t GetEncodedUnitPosition(uint32_t track, uint64_t unit, uint64_t* out) = 0;
    virtual int32_t GetEncodedUnitSizeInBytes(uint32_t track, uint64_t unit, uint64_t* out) = 0;
    virtual int32_t GetEncodedUnitSizeInSamples(uint32_t track, uint64_t unit, uint64_t* out) = 0;
    virtual int32_t GetEncodedUnitFirstSample(uint32_t track, uint64_t unit, uint64_t* out) = 0;
    virtual int32_t GetEncodedUnitContainingSample(uint32_t track, uint64_t sample, uint64_t* out) = 0;
    virtual int32_t GetNumberOfContiguousSamples(uint32_t track, uint64_t sample, uint64_t* out) = 0;
    virtual int32_t GetNumberOfContiguousBytes(uint32_t track, uint64_t sample, uint64_t* out) = 0;
    virtual int32_t GetNumberOfContiguousEncodedUnits(uint32_t track, uint64_t unit, uint64_t* out) = 0;
    virtual int32_t RegisterSampleRangeHint(uint32_t track, uint64_t first, uint64_t count, uint32_t* hintId) = 0;
    virtual int32_t UnregisterSampleRangeHint(uint32_t hintId) = 0;
    virtual int32_t SetStorageCallback(IStorageCallback* callback) = 0;

protected:
    ~ISampleMapping() = default;
};

// Reads the bytes of the file a sample mapping describes.
class IStorageCallback : public ILornUnknown {
public:
    virtual int32_t GetLength(uint64_t* out) = 0;
    virtual int32_t Read(uint64_t offset, uint8_t* buffer, uint32_t size) = 0;

protected:
    ~IStorageCallback() = default;
};

class ISampleProvider : public ILornUnknown {
public:
    virtual int32_t Setup(uint32_t track) = 0;
    virtual int32_t PrefetchSampleRange(uint32_t track, uint64_t first, uint64_t count, uint32_t flags) = 0;
    // Fills a buffer the host owns; the buffer names the track and samples it stands for.
    virtual int32_t ProvideSampleRange(IAVBuffer* buffer, uint32_t track) = 0;
    virtual int32_t CancelSampleRange(uint32_t track, uint64_t first, uint64_t count, uint32_t flags) = 0;
    virtual int32_t CancelAllRanges() = 0;
    virtual int32_t Cleanup(uint32_t track) = 0;

protected:
    ~ISampleProvider() = default;
};

class ISampleProvider2 : public ISampleProvider {
public:
    virtual int32_t SetupWithFlags(uint32_t track, uint64_t flags) = 0;
    virtual int32_t SetSampleProviderParameter(lornUID parameterId, ILornValue* value) = 0;
    virtual int32_t PrefetchSampleRangeWithPlayRate(uint32_t track, uint64_t first, uint64_t count, uint32_t flags,
                                                    float rate) = 0;

protected:
    ~ISampleProvider2() = default;
};

// The uncompressed picture forms a provider offers, described by the host's enumerations (each a
// 32-bit value; the named values are those the plug-ins use).
class IUncompressedImageProvider : public ILornUnknown {
public:
    enum _PixelFormat : int32_t { kPixelFormat_Unknown = 0, kPixelFormat_YCbCr = 2, kPixelFormat_RGB = 64 };
    enum _ChromaSubSampling : int32_t {
        kChromaSubSampling_None = 0,
        kChromaSubSampling_422 = 1,
        kChromaSubSampling_444 = 2,
    };
    enum _ComponentType : int32_t {
        kComponentType_Unknown = 0,
        kComponentType_UInt16 = 4,
        kComponentType_10BitPacked = 0x400,
    };
    enum _ComponentRangeType : int32_t {
        kComponentRange_Unknown = 0,
        kComponentRange_Full = 1,
        kComponentRange_Video = 2,
    };
    enum _ColorSpace : int32_t { kColorSpace_Unknown = 0, kColorSpace_2 = 2, kColorSpace_4 = 4, kColorSpace_8 = 8 };
    enum _TemporalFieldOrder : int32_t {
        kFieldOrder_Unknown = 0,
        kFieldOrder_Progressive = 0x100,
        kFieldOrder_Interlaced = 0x200,
    };
    enum _FrameBufferLayout : int32_t { kFrameBufferLayout_Unknown = 0, kFrameBufferLayout_Frame = 0x100 };
    enum _BufferLineOrientation : int32_t { kLineOrientation_Unknown = 0, kLineOrientation_TopDown = 1 };

    virtual int32_t GetNumberOfImageFormats(uint32_t track, uint32_t* out) = 0;
    virtual int32_t GetImageFormat(uint32_t track, uint32_t index, _PixelFormat* pixelFormat,
                                   _ChromaSubSampling* chroma, _ComponentType* componentType,
                                   _ComponentRangeType* range, _ColorSpace* colorSpace,
                                   _TemporalFieldOrder* fieldOrder, _FrameBufferLayout* layout,
                                   _BufferLineOrientation* orientation, lornUID* formatId) = 0;
    virtual int32_t GetImageFormatAttribute(uint32_t track, uint32_t index, lornUID attributeId,
                                            ILornValue** out) = 0;
    virtual int32_t SetWorkingImageFormat(uint32_t track, uint32_t index) = 0;
    virtual int32_t SetWorkingImageQuality(uint32_t track, uint32_t quality) = 0;
    virtual int32_t SetWorkingImageScale(uint32_t track, float scale) = 0;
    virtual int32_t GetWorkingImageSize(uint32_t track, uint32_t* width, uint32_t* height) = 0;
    virtual int32_t GetWorkingImageBufferRequirements(uint32_t track, uint16_t* alignment, uint64_t* size) = 0;

protected:
    ~IUncompressedImageProvider() = default;
};

class IUncompressedAudioProvider : public ILornUnknown {
public:
    // Four-character codes "A2CB" and "A2CL".
    enum _AudioSampleFormat : int32_t {
        kAudioSampleFormat_Unknown = 0,
        kAudioSampleFormat_A2CB = 0x41324342,
        kAudioSampleFormat_A2CL = 0x4132434C,
    };

    virtual int32_t GetNumberOfAudioFormats(uint32_t track, uint32_t* out) = 0;
    virtual int32_t GetAudioFormat(uint32_t track, uint32_t index, _AudioSampleFormat* format, uint16_t* first,
                                   uint16_t* second) = 0;
    virtual int32_t GetAudioFormatAttribute(uint32_t track, uint32_t index, lornUID attributeId,
                                            ILornValue** out) = 0;
    virtual int32_t SetWorkingAudioFormat(uint32_t track, uint32_t index) = 0;

protected:
    ~IUncompressedAudioProvider() = default;
};

class IMediaWriter : public ILornUnknown {
public:
    virtual int32_t BeginWrite() = 0;
    virtual int32_t GetMediaWriterParameter(lornUID parameterId, ILornValue** out) = 0;
    virtual int32_t SetMediaWriterParameter(lornUID parameterId, ILornValue* value) = 0;
    virtual int32_t ValidateWrite() = 0;
    virtual int32_t BeginClip(uint32_t index, ISampleConsumer** out) = 0;
    virtual int32_t GetProgress(float* progress, int32_t* state) = 0;
    virtual int32_t FinishWrite() = 0;
    virtual int32_t CancelWrite() = 0;
    virtual int32_t SetInteractor(IWriterInteractor* interactor) = 0;
    virtual int32_t InteractorResponse(uint32_t response) = 0;
    virtual int32_t GetWriterCapabilities(uint64_t* out) = 0;
    virtual int32_t GetWriterShortName(ILornString** out) = 0;
    virtual int32_t GetWriterDescription(ILornString** out) = 0;

protected:
    ~IMediaWriter() = default;
};

class IMediaContainerWriter : public IMediaWriter {
public:
    virtual int32_t GetContainerCapabilities(uint64_t* out) = 0;
    virtual int32_t SetContainerPath(ILornString* path) = 0;
    virtual int32_t AddClips(IClips* clips) = 0;
    virtual int32_t AddAAFClips(IAAFClips* clips) = 0;

protected:
    ~IMediaContainerWriter() = default;
};

class IMediaVolumeWriter : public IMediaWriter {
public:
    virtual int32_t GetVolumeCapabilities(uint64_t* out) = 0;
    virtual int32_t SetVolumePath(ILornString* path) = 0;
    virtual int32_t SetVolumeName(ILornString* name) = 0;
    virtual int32_t SetVolumeSerialNumber(uint32_t serial) = 0;
    virtual int32_t SetDeviceSerialNumber(ILornString* serial) = 0;
    virtual int32_t AddClips(IClips* clips) = 0;
    virtual int32_t AddSequences(ISequences* sequences) = 0;
    virtual int32_t AddAAFClips(IAAFClips* clips) = 0;
    virtual int32_t AddAAFSequences(IAAFSequences* sequences) = 0;
    virtual int32_t AddFullAAFSequences(IAAFSequences* sequences) = 0;
    virtual int32_t DeleteClips(IClips* clips) = 0;
    virtual int32_t DeleteSequences(ISequences* sequences) = 0;
    virtual int32_t DeleteAAFClips(IAAFClips* clips) = 0;
    virtual int32_t DeleteAAFSequences(IAAFSequences* sequences) = 0;

protected:
    ~IMediaVolumeWriter() = default;
};

class IMediaVolumeWriter2 : public IMediaVolumeWriter {
public:
    virtual int32_t GetPartnerContainerWriterGUID(lornUID* out) = 0;
    virtual int32_t GetVolumePathCount(uint32_t* out) = 0;
    virtual int32_t GetVolumePath(uint32_t index, ILornString** out) = 0;

protected:
    ~IMediaVolumeWriter2() = default;
};

class ISampleConsumer : public ILornUnknown {
public:
    virtual int32_t Setup(uint32_t track, uint64_t flags) = 0;
    virtual int32_t ConsumeSample(IAVBuffer* buffer) = 0;
    virtual int32_t ConsumeSampleEx(IAVBuffer* buffer, uint64_t first, uint64_t second) = 0;
    virtual int32_t Cleanup(uint32_t track) = 0;

protected:
    ~ISampleConsumer() = default;
};

class ISampleConsumer2 : public ISampleConsumer {
public:
    virtual int32_t NotifyFrameIsComplete(uint64_t frame) = 0;

protected:
    ~ISampleConsumer2() = default;
};

class IUncompressedImageConsumer : public ILornUnknown {
public:
    virtual int32_t GetImageFormat(IUncompressedImageProvider::_PixelFormat* pixelFormat,
                                   IUncompressedImageProvider::_ChromaSubSampling* chroma,
                                   IUncompressedImageProvider::_ComponentType* componentType,
                                   IUncompressedImageProvider::_ComponentRangeType* range,
                                   IUncompressedImageProvider::_ColorSpace* colorSpace,
                                   IUncompressedImageProvider::_TemporalFieldOrder* fieldOrder,
                                   IUncompressedImageProvider::_FrameBufferLayout* layout,
                                   IUncompressedImageProvider::_BufferLineOrientation* orientation) = 0;

protected:
    ~IUncompressedImageConsumer() = default;
};

}  // namespace Vesk

// A component's parameters as documents of the host's parameters writer (XML text in host
// strings); the values come back through the component's Vesk::IParametersHandler.
class ILornParametersXML : public ILornUnknown {
public:
    virtual int32_t GetValues(ILornString** out) = 0;
    virtual int32_t GetParameterInfos(ILornString** out) = 0;
    virtual int32_t GetPresets(ILornString** out) = 0;
    virtual int32_t SetValues(const ILornString* values) = 0;
    virtual int32_t LoadValues(const ILornString* values) = 0;
    virtual int32_t ResetValues() = 0;

protected:
    ~ILornParametersXML() = default;
};
