// The kit's public interfaces as callers see them: readers, writers, the rewriter and the driver;
// the caller's edit-unit source and its buffers; the master metadata; the UID generator; the
// handlers a reader delivers a file through; and the essence key filter. Every object crosses
// these interfaces by boost::shared_ptr; handler getters answer plain pointers to objects that
// stay owned by the object asked. Operations are declared in the order callers rely on (slot
// order), so none may be moved.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "trelkit/klv/handler.h"
#include "trelkit/klv/types.h"
#include "trelkit/metadata/factory.h"
#include "trelkit/metadata/model.h"
#include "trelkit/metadata/values.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/index_values.h"

// Handler types of the file layer's generic container and system items, and the AES3 channel
// status block, declared where they are built.
class MXFStructureHandler;
class MXFGCStructureHandler;
class MXFGCEssenceHandler;
class MXFSDTICPSystemHandler;
// The API's name of the file layer's proxy system item handler.
class MXFLissendraProxySystemHandler;
typedef MXFLissendraProxySystemHandler MXFPDProxySystemHandler;
struct AES3ChannelStatusData;

// Tells the kit about essence element keys it does not know itself; asked only after the kit's
// own tests answered false.
class EssenceKeyFilter {
public:
    virtual ~EssenceKeyFilter() = default;
    virtual bool isEssenceElementKey(const KLVKey& key) = 0;
    virtual bool isPictureElementKey(const KLVKey& key) = 0;
    virtual bool isSoundElementKey(const KLVKey& key) = 0;
    virtual bool isDataElementKey(const KLVKey& key) = 0;
    virtual bool isCompoundElementKey(const KLVKey& key) = 0;
};

// Header metadata as a model, plus the XML metadata packet that follows it.
class TrelkitMetadataHandler : public MXFMetadataModelHandler {
public:
    virtual void xmlMetadata(const unsigned char* data, uint64_t size) = 0;
};

class MXFUIDGenerator {
public:
    virtual ~MXFUIDGenerator() = default;
    virtual MXFUID create() = 0;
};

// Every UID a fresh UUID of the operating system's UUID service.
class TrelkitDefaultUIDGenerator : public MXFUIDGenerator {
public:
    MXFUID create() override;
};

struct TrelkitProductIdentification {
    std::wstring companyName;
    std::wstring productName;
    MXFProductVersion productVersion;
    std::wstring versionString;
    MXFUID productUID = MXFUID::fromBytes(std::array<unsigned char, 16>{}.data());
};

// The description of one clip from which a header-metadata model is made, and which is derived
// back from one. Zero values (dates of eight zero bytes, sizes, ratios) mean "not set".
class TrelkitMasterMetadata {
public:
    virtual ~TrelkitMasterMetadata() = default;
    virtual uint16_t getVersion() = 0;  // major << 8 | minor; 0: not set
    virtual TrelkitProductIdentification getProductIdentification() = 0;
    virtual MXFTimestamp getCreationDate() = 0;
    virtual MXFTimestamp getLastModifiedDate() = 0;
    virtual int getEssenceFormat() = 0;  // -1 not set, 0 D-10, 1 DV, 2 MPEG, 3 proxy, 4 raw, 5 AVC
    virtual UMID getMaterialPackageUID() = 0;
    virtual UMID getSourcePackageUID() = 0;
    virtual std::wstring getSourcePackageName() = 0;
    virtual MXFRational getEditRate() = 0;
    virtual std::string getNRTDescriptiveMetadata() = 0;
    virtual uint32_t getBitRate() = 0;
    virtual bool isProgressive() = 0;
    virtual std::pair<uint32_t, uint32_t> getDisplaySize() = 0;  // width, height
    virtual std::pair<int32_t, int32_t> getVideoLineMap() = 0;
    virtual MXFRational getAspectRatio() = 0;
    virtual bool isRGBPictureEssence() = 0;
    virtual bool isXYZPictureEssence() = 0;
    virtual uint32_t getComponentDepth() = 0;
    virtual std::pair<uint32_t, uint32_t> getSubsampling() = 0;  // horizontal, vertical
    virtual bool isMPEG4StudioProfile() = 0;
    virtual bool isSingleSequence() = 0;
    virtual bool isConstantBFrames() = 0;
    virtual bool isLowDelay() = 0;
    virtual bool isClosedGOP() = 0;
    virtual bool isIdenticalGOP() = 0;
    virtual uint16_t getMaxGOP() = 0;
    virtual uint16_t getBPictureCount() = 0;
    virtual uint16_t getProfileAndLevel() = 0;
    virtual uint8_t getProfileConstraint() = 0;
    virtual uint8_t getDecodingDelay() = 0;
    virtual uint8_t getMaximumRefFrames() = 0;
    virtual uint8_t getSequenceParameterSetFlag() = 0;
    virtual uint8_t getPictureParameterSetFlag() = 0;
    virtual bool isHalfVerticalResolution() = 0;
    virtual uint32_t getChannelCount() = 0;
    virtual uint32_t getQuantizationBits() = 0;
    virtual MXFRational getAudioSamplingRate(uint32_t channel) = 0;
    virtual AES3ChannelStatusData getFixedChannelStatusData(uint32_t channel) = 0;
    virtual bool hasANCData() = 0;
    virtual bool isDropFrame() = 0;
    virtual int64_t getStartTimecode() = 0;  // frame count
    virtual int64_t getOrigin() = 0;
    virtual int64_t getDuration() = 0;  // edit units; -1 unknown
    virtual uint32_t getIndexSID() = 0;
    virtual uint32_t getBodySID() = 0;
};

// One essence element handed out by a source.
class TrelkitSourceBuffer {
public:
    virtual ~TrelkitSourceBuffer() = default;
    virtual const unsigned char* get() const = 0;
    virtual uint64_t size() const = 0;
};

// The caller's edit units, pulled by the driver one at a time.
class TrelkitSource {
public:
    virtual ~TrelkitSource() = default;
    virtual boost::shared_ptr<TrelkitMasterMetadata> getMasterMetadata() = 0;
    virtual boost::shared_ptr<MXFUIDGenerator> getInstanceUIDGenerator() = 0;  // empty: the kit's own
    virtual bool hasPictureMetadata() = 0;
    virtual bool useSingleBodyPartition() = 0;
    virtual bool isCBEVideoEssence() = 0;
    virtual bool isSeekable() = 0;
    virtual void seekEditUnit(int64_t editUnit) = 0;
    virtual bool nextEditUnit() = 0;
    // A 17-byte system-item time stamp: a stamp type byte, then its data.
    virtual std::array<unsigned char, 17> getUserStamp() = 0;
    virtual MXFLocalItems getPackageMetadata() = 0;
    virtual MXFLocalItems getPictureMetadata() = 0;
    virtual boost::shared_ptr<TrelkitSourceBuffer> getD10PictureElement() = 0;
    virtual boost::shared_ptr<TrelkitSourceBuffer> getD10SoundElement() = 0;
    virtual boost::shared_ptr<TrelkitSourceBuffer> getDVCompoundElement() = 0;
    virtual boost::shared_ptr<TrelkitSourceBuffer> getMPEGHDPictureElement() = 0;
    virtual boost::shared_ptr<TrelkitSourceBuffer> getOrvaneRawPictureElement() = 0;
    virtual boost::shared_ptr<TrelkitSourceBuffer> getAVCPictureElement() = 0;
    virtual boost::shared_ptr<TrelkitSourceBuffer> getAES3SoundElement(uint32_t channel) = 0;
    virtual boost::shared_ptr<TrelkitSourceBuffer> getANCDataElement() = 0;
};

// Random access to one file. Setters store (an empty pointer clears); every read call wires the
// file layer for that call alone.
class TrelkitRandomReader {
public:
    virtual ~TrelkitRandomReader() = default;
    virtual void setMetadataFactory(boost::shared_ptr<MXFMetadataFactory> factory) = 0;
    virtual void setEssenceKeyFilter(boost::shared_ptr<EssenceKeyFilter> filter) = 0;
    virtual void setStructureHandler(boost::shared_ptr<MXFStructureHandler> handler) = 0;
    virtual void setMetadataHandler(boost::shared_ptr<TrelkitMetadataHandler> handler) = 0;
    virtual void setIndexHandler(boost::shared_ptr<MXFIndexHandler> handler) = 0;
    virtual void setGCStructureHandler(boost::shared_ptr<MXFGCStructureHandler> handler) = 0;
    virtual void setSDTICPSystemHandler(boost::shared_ptr<MXFSDTICPSystemHandler> handler) = 0;
    virtual void setPDProxySystemHandler(boost::shared_ptr<MXFPDProxySystemHandler> handler) = 0;
    virtual void setGCEssenceHandler(boost::shared_ptr<MXFGCEssenceHandler> handler) = 0;
    virtual void setErrorHandler(boost::shared_ptr<ErrorHandler> handler) = 0;
    virtual void initialize(bool search) = 0;
    virtual void initialize() = 0;
    virtual void readMetadata(int partitionIndex) = 0;  // -1: the file layer chooses
    virtual void readIndex(uint32_t indexSID, bool absoluteOffsets) = 0;  // SID 0: every table
    virtual void readEssence(uint32_t bodySID) = 0;
    virtual void readEssence(uint32_t bodySID, int64_t position) = 0;
    virtual void readEssence(uint32_t bodySID, int64_t position, int64_t count) = 0;  // count < 0: to the end
    virtual MXFStructureHandler* getInitializingStructureHandler() = 0;
    virtual MXFIndexHandler* getInitializingIndexHandler() = 0;
};

// One sequential pass over a stream.
class TrelkitReader {
public:
    virtual ~TrelkitReader() = default;
    virtual void setMetadataFactory(boost::shared_ptr<MXFMetadataFactory> factory) = 0;
    virtual void setEssenceKeyFilter(boost::shared_ptr<EssenceKeyFilter> filter) = 0;
    virtual void setStructureHandler(boost::shared_ptr<MXFStructureHandler> handler) = 0;
    virtual void setMetadataHandler(boost::shared_ptr<TrelkitMetadataHandler> handler) = 0;
    virtual void setIndexHandler(boost::shared_ptr<MXFIndexHandler> handler) = 0;
    virtual void setGCStructureHandler(boost::shared_ptr<MXFGCStructureHandler> handler) = 0;
    virtual void setSDTICPSystemHandler(boost::shared_ptr<MXFSDTICPSystemHandler> handler) = 0;
    virtual void setPDProxySystemHandler(boost::shared_ptr<MXFPDProxySystemHandler> handler) = 0;
    virtual void setGCEssenceHandler(boost::shared_ptr<MXFGCEssenceHandler> handler) = 0;
    virtual void setErrorHandler(boost::shared_ptr<ErrorHandler> handler) = 0;
    virtual void read() = 0;
};

// Receives a file as handler events and writes it. A caller may implement it around a kit writer
// and forward each operation.
class TrelkitWriter {
public:
    virtual ~TrelkitWriter() = default;
    virtual void setMetadataFactory(boost::shared_ptr<MXFMetadataFactory> factory) = 0;
    virtual void setIndexSegmentAlignment(uint32_t alignment) = 0;
    virtual MXFStructureHandler* getStructureHandler() = 0;
    virtual TrelkitMetadataHandler* getMetadataHandler() = 0;
    virtual MXFIndexHandler* getIndexHandler() = 0;
    virtual Locator* getEssenceLocator(uint32_t track) = 0;
    virtual MXFGCStructureHandler* getGCStructureHandler() = 0;
    virtual MXFSDTICPSystemHandler* getSDTICPSystemHandler() = 0;
    virtual MXFPDProxySystemHandler* getPDProxySystemHandler() = 0;
    virtual MXFGCEssenceHandler* getGCEssenceHandler() = 0;
};

class VerifyingTrelkitWriter : public TrelkitWriter {
public:
    virtual void setVerifying(bool verifying) = 0;
};

// Rewrites parts of an existing file in place.
class TrelkitRewriter {
public:
    virtual ~TrelkitRewriter() = default;
    virtual void setMetadataFactory(boost::shared_ptr<MXFMetadataFactory> factory) = 0;
    virtual void setEssenceKeyFilter(boost::shared_ptr<EssenceKeyFilter> filter) = 0;
    virtual MXFStructureHandler* getInitializingStructureHandler() = 0;
    virtual MXFIndexHandler* getInitializingIndexHandler() = 0;
    virtual MXFStructureHandler* getStructureHandler() = 0;
    virtual TrelkitMetadataHandler* getMetadataHandler() = 0;
    virtual void selectMetadataPartition(unsigned partitionIndex, bool direct) = 0;
    virtual MXFIndexHandler* getIndexHandler() = 0;
    virtual void selectIndexPartition(unsigned partitionIndex, bool direct) = 0;
    virtual MXFGCStructureHandler* getGCStructureHandler() = 0;
    virtual MXFSDTICPSystemHandler* getSDTICPSystemHandler() = 0;
    virtual MXFGCEssenceHandler* getGCEssenceHandler() = 0;
    virtual void selectEssence(unsigned bodySID, int64_t editUnit, bool direct) = 0;
};

// Writes a clip from a TrelkitSource through a TrelkitWriter.
class TrelkitDriver {
public:
    virtual ~TrelkitDriver() = default;
    virtual void drive(boost::shared_ptr<TrelkitWriter> writer) = 0;  // start, run, finish
    virtual void start(boost::shared_ptr<TrelkitWriter> writer) = 0;
    virtual void run() = 0;
    virtual void writeEditUnit() = 0;
    virtual void finish() = 0;
};
