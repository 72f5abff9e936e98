// The raw engine's reader handler: reads one raw clip file's layout into its engine, once, on the
// caller's thread. It drives the kit's random reader through the header metadata of partition 0,
// the index of the first essence container and the first edit unit, keeps the raw picture facts
// and the raw format, and turns one constant-size index table segment into the frame map.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "trelkit/acquisition/model.h"
#include "trelkit/api/interfaces.h"
#include "trelkit/metadata/descriptors.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/packs.h"
#include "trelkit/mxf/structure_coding.h"
#include "trelkit_parse_handlers.h"

class AES3AudioDescriptor;
class AutoResetEvent;
class GenericPackage;
class Preface;
struct TrackInfo;

namespace vantor {

class CScMXFFileTrelkit;

using Label = std::array<uint8_t, 16>;

// Labels only the raw build has.
constexpr Label VANTORRAW_FRAME_WRAP = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06,
                                        0x0E, 0x06, 0x0D, 0x03, 0x02, 0x01, 0x01, 0x00};
constexpr Label VANTORRAW_SQ_ESSENCE_CODING = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06,
                                               0x0E, 0x06, 0x04, 0x01, 0x02, 0x03, 0x02, 0x01};
constexpr Label VANTORRAW_SQ_HFR_ESSENCE_CODING = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06,
                                                   0x0E, 0x06, 0x04, 0x01, 0x02, 0x03, 0x02, 0x02};
constexpr Label VANTORRAW_LITE_ESSENCE_CODING = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06,
                                                 0x0E, 0x06, 0x04, 0x01, 0x02, 0x03, 0x03, 0x01};
constexpr Label VANTORRAW_LITE_HFR_ESSENCE_CODING = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06,
                                                     0x0E, 0x06, 0x04, 0x01, 0x02, 0x03, 0x03, 0x02};
constexpr Label SALTORRAW_SQ_ESSENCE_CODING = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06,
                                               0x0E, 0x06, 0x04, 0x01, 0x02, 0x04, 0x02, 0x01};
constexpr Label SALTORRAW_LITE_ESSENCE_CODING = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06,
                                                 0x0E, 0x06, 0x04, 0x01, 0x02, 0x04, 0x03, 0x01};
constexpr Label TARNIC2_GAMMA_ID = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06,
                                    0x0E, 0x06, 0x04, 0x01, 0x01, 0x01, 0x05, 0x08};
constexpr Label VANTOR_CAMERA_METADATA = {0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C,
                                          0x20, 0x50, 0x00, 0x00, 0xF0, 0xC0, 0x11, 0x81};
constexpr Label QUILLET_CAMERA_METADATA = {0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C,
                                           0x20, 0x50, 0x00, 0x01, 0xF0, 0xC0, 0x11, 0x81};
constexpr Label SALTOR_CAMERA_METADATA = {0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C,
                                          0x20, 0x50, 0x00, 0x02, 0xF0, 0xC0, 0x11, 0x81};
constexpr Label KESTROW_CAMERA_METADATA = {0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C,
                                           0x20, 0x50, 0x00, 0x03, 0xF0, 0xC0, 0x11, 0x81};

// Bytes 0 to 6 and 8 to 15 equal.
bool SameLabel(const uint8_t* bytes, const Label& label);

// What a picture essence coding makes of a clip whose format is still unknown.
struct RawFormat {
    uint32_t VidFormat;   // 0: not a raw coding
    uint32_t CameraModelCode;
    uint32_t CameraKind;
    bool HighFrameRate;   // also resets the resolution sub-code
};
RawFormat RawFormatOf(const KLVKey& coding, uint32_t displayWidth);

class CMXFFileParserTrelkit : public boost::enable_shared_from_this<CMXFFileParserTrelkit>,
                              public TrelkitParseHandlers {
public:
    static constexpr int kNotSupported = 6;
    static constexpr int kNoStream = 1;

    // 0 parsed, 1 the file cannot be read as a stream, 6 not a supported raw clip (no index
    // included); a handler's int passes as the result. The index-ready event is set whatever the
    // result.
    int ParseTrelkit(CScMXFFileTrelkit* engine);
    bool IndexHandled() const { return m_IndexHandled; }

    // MXFStructureHandler
    void startPartition(const KLVKey& key, const MXFPartitionValue& value, uint64_t packSize) override;
    // TrelkitMetadataHandler
    void model(const std::vector<boost::shared_ptr<MetadataRoot>>& roots) override;
    // MXFIndexHandler
    void endIndex() override;
    void handle(const MXFIndexTableSegment& segment) override;
    // MXFGCStructureHandler
    void startEditUnit() override { ++m_EditUnitCount; }
    virtual void setKAGSize(uint32_t) {}
    // MXFGCEssenceHandler: only data elements are wanted; the ANC element's acquisition sets
    // give frame 0's camera values.
    bool wantsEssence(const KLVKey& key, uint64_t length, unsigned char*& buffer) override;
    void dataElement(const KLVKey& key, const unsigned char* bytes, uint64_t length) override;

    AutoResetEvent* m_IndexReadyEvent = nullptr;

private:
    void ModelPicture(const boost::shared_ptr<const Preface>& preface,
                      const boost::shared_ptr<const GenericPackage>& package);
    void ReadFixedIndex(const MXFIndexTableSegment& segment);
    void GetCameraMetadata(const AcquisitionMetadataObjects& objects);

    CScMXFFileTrelkit* m_Engine = nullptr;
    boost::shared_ptr<const PictureDescriptor> m_PictureDescriptor;
    std::vector<boost::shared_ptr<const AES3AudioDescriptor>> m_SoundDescriptors;
    uint64_t m_Duration = 0;
    KLVKey m_OperationalPattern{};
    uint32_t m_IndexSID = 0;
    std::vector<std::pair<MXFPartitionValue, uint64_t>> m_Partitions;
    uint32_t m_EditUnitCount = 0;
    bool m_IndexHandled = false;
};

}  // namespace vantor
