// The system item of an SDTI-CP compatible generic container: a 57-byte system metadata pack
// opening every content package, then package, picture, sound and data metadata sets and a
// control data set. The coder writes them through a generic-container system coder; the parser
// takes them from the generic-container splitter, checks their order and counts and hands the
// decoded values on.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "trelkit/klv/handler.h"
#include "trelkit/klv/types.h"
#include "trelkit/klv/writer.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/structure.h"

typedef std::array<unsigned char, 17> MXFSDTICPStamp;  // a raw time stamp

struct MXFSDTICPSystemMetadata {
    uint8_t bitmap = 0;  // bit 0: a control data set follows in the content package
    uint8_t contentPackageRate = 0;
    uint8_t contentPackageType = 0;
    uint16_t channelHandle = 0;
    uint16_t continuityCount = 0;
    KLVKey essenceContainer;
    MXFSDTICPStamp creationStamp = {};
    MXFSDTICPStamp userStamp = {};
};

class MXFSDTICPSystemHandler {
public:
    virtual ~MXFSDTICPSystemHandler() = default;
    virtual void systemMetadata(const MXFSDTICPSystemMetadata& metadata) = 0;
    virtual void packageMetadata(const klvutil::local_items_t& items) = 0;
    virtual void pictureMetadata(const klvutil::local_items_t& items) = 0;
    virtual void soundMetadata(const klvutil::local_items_t& items) = 0;
    virtual void dataMetadata(const klvutil::local_items_t& items) = 0;
    virtual void controlData(uint32_t tag, const std::vector<unsigned char>& bytes) = 0;
};

class MXFSDTICPSystemCoder : public MXFSDTICPSystemHandler {
public:
    explicit MXFSDTICPSystemCoder(MXFGCSystemHandler* systemCoder) : m_SystemCoder(systemCoder) {}

    void systemMetadata(const MXFSDTICPSystemMetadata& metadata) override;
    void packageMetadata(const klvutil::local_items_t& items) override;
    void pictureMetadata(const klvutil::local_items_t& items) override;
    void soundMetadata(const klvutil::local_items_t& items) override;
    void dataMetadata(const klvutil::local_items_t& items) override;
    void controlData(uint32_t tag, const std::vector<unsigned char>& bytes) override;

private:
    void metadataSet(unsigned char kind, const klvutil::local_items_t& items);

    MXFGCSystemHandler* m_SystemCoder;
};

// Deviations in the element sequence are reported as warnings (block counts included) and reading
// goes on; one parser serves one essence stream.
class MXFSDTICPSystemParser : public MXFGCSystemHandler {
public:
    explicit MXFSDTICPSystemParser(MXFSDTICPSystemHandler* handler) : m_Handler(handler) {}

    bool wantsSystemElement(const KLVKey& key) override;
    void systemLocalSet(const KLVKey& key, const klvutil::local_items_t& items) override;
    void systemFixedLengthPack(const KLVKey& key, const std::vector<unsigned char>& bytes) override;
    void systemVariableLengthPack(const KLVKey& key, const klvutil::pack_items_t& items) override;
    void setErrorHandler(ErrorHandler* errors) { m_Errors = errors; }

private:
    enum State { EXPECT_PACK = 0, EXPECT_CONTROL = 1, IN_PACKAGE = 2 };

    void warn(uint32_t condition, const std::string& text);

    MXFSDTICPSystemHandler* m_Handler;
    ErrorHandler* m_Errors = nullptr;
    State m_State = EXPECT_PACK;
    bool m_Seen[4] = {};  // package, picture, sound, data metadata since the last pack
};

// Keys: mxfkeys::SYSTEM_METADATA_PACK, SDTI_PACKAGE_METADATA_2BYTE and _4BYTE (structure.h); conditions
// mxf_conditions::INVALID_SDTI_ELEMENT to SDTI_BLOCK_COUNT.
