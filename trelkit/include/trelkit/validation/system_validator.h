// Checks the system items edit unit by edit unit: continuity count, user stamp, element order,
// system and package metadata in every edit unit, the UMID first in the package metadata. It
// stands in the SDTI-CP, generic-container structure and proxy system item events and passes
// every call on unchanged; all findings are warnings. Handlers are borrowed.
#pragma once

#include <cstdint>
#include <optional>

#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/proxy_system.h"
#include "trelkit/mxf/sdti_cp.h"
#include "trelkit/validation/cross_validator.h"

class TrelkitSystemValidator : public MXFSDTICPSystemHandler,
                               public MXFGCStructureHandler,
                               public MXFLissendraProxySystemHandler {
public:
    // `position`: the first edit unit the reading delivers.
    TrelkitSystemValidator(MXFSDTICPSystemHandler* next, TrelkitCrossValidator* cross, uint64_t position);
    ~TrelkitSystemValidator() override;

    void systemMetadata(const MXFSDTICPSystemMetadata& metadata) override;
    void packageMetadata(const klvutil::local_items_t& items) override;
    void pictureMetadata(const klvutil::local_items_t& items) override;
    void soundMetadata(const klvutil::local_items_t& items) override;
    void dataMetadata(const klvutil::local_items_t& items) override;
    void controlData(uint32_t tag, const std::vector<unsigned char>& bytes) override;
    virtual void setGCStructureHandler(MXFGCStructureHandler* handler);
    virtual void setPDProxySystemHandler(MXFLissendraProxySystemHandler* handler);
    virtual void setErrorHandler(ErrorHandler* errors);

    void startEssence(uint64_t kagSize) override;
    void endEssence() override;
    void startEditUnit() override;
    void endEditUnit() override;
    void startSlice() override;
    void endSlice() override;
    void startCBEDelta(uint64_t elementSize) override;
    void endCBEDelta() override;
    void startVBEDelta(uint64_t elementSize) override;
    void endVBEDelta() override;

    void systemItem(uint32_t frameCount, const std::vector<MXFProxyTimecode>& timecodes) override;

private:
    enum State {
        OUTSIDE_ESSENCE, IN_ESSENCE, EDIT_UNIT_STARTED, SYSTEM_METADATA, PACKAGE_METADATA, PICTURE_METADATA,
        SOUND_METADATA, DATA_METADATA, CONTROL_ELEMENT, PROXY_SYSTEM_ITEM, EDIT_UNIT_ENDED
    };

    void warning(const MXFUID& id, const char* message);
    // Warns when an element of `state` comes at or after it, then moves there.
    void enter(State state, const char* message);

    MXFSDTICPSystemHandler* m_Next;
    TrelkitCrossValidator* m_Cross;
    MXFGCStructureHandler* m_NextStructure = nullptr;
    MXFLissendraProxySystemHandler* m_NextProxy = nullptr;
    ErrorHandler* m_Errors = nullptr;
    uint64_t m_Position;
    std::optional<uint16_t> m_ExpectedContinuity;
    bool m_ContinuityReported = false;
    bool m_UserStampReported = false;
    State m_State = OUTSIDE_ESSENCE;
    bool m_SystemSeen = true;
    bool m_PackageSeen = true;
};
