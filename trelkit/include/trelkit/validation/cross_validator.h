// What the validators of one reader learn about a file, held against the rest of it: the essence
// containers of every partition pack and system item, the MXF version, the operational pattern,
// the stream identifiers, the timeline's and the index tables' edit rates, and the system items'
// user stamps against the timeline's start timecode. Findings go to the error handler (not owned)
// and the reading goes on; only malformed timecode data throws.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "trelkit/api/timecode.h"
#include "trelkit/klv/handler.h"
#include "trelkit/klv/types.h"

// The kind of essence a primary essence container stands for.
enum class TrelkitEssenceKind { None, D10, DV, MPEG, Proxy, Raw, AVC };

TrelkitEssenceKind trelkitEssenceKind(const KLVKey& container);

class TrelkitCrossValidator {
public:
    TrelkitCrossValidator();
    virtual ~TrelkitCrossValidator();

    virtual void setErrorHandler(ErrorHandler* errors);
    virtual void checkEssenceContainers(const std::vector<KLVKey>& batch);
    virtual void checkSystemEssenceContainer(const KLVKey& container);
    virtual void checkVersion(uint16_t version);
    virtual void checkOperationalPattern(const KLVKey& pattern);
    virtual void checkBodySID(uint32_t sid);
    virtual void checkIndexSID(uint32_t sid);
    virtual void checkEditRate(const MXFRational& rate);
    virtual void checkIndexEditRate(const MXFRational& rate);
    virtual void checkUserStamp(const std::array<unsigned char, 17>& stamp, int64_t position);
    virtual void checkStartTimecode(int64_t startTimecode, int64_t origin, int64_t duration, bool dropFrame);
    virtual KLVKey getEssenceContainer();
    virtual KLVKey getCompanionEssenceContainer();
    virtual void reset();

    // "HH:MM:SS:FF" of four stamp bytes (frames, seconds, minutes, hours) under the edit rate.
    std::string formatTimecodeStamp(const unsigned char* bytes) const;

private:
    void warning(const MXFUID& id, const std::string& message);
    void error(const MXFUID& id, const std::string& message);
    void checkSystemAgainstContainers();
    bool isProxyIndexRate(const MXFRational& rate) const;
    uint8_t timecodeBase() const;
    bool isHighRate() const;

    ErrorHandler* m_Errors = nullptr;
    std::set<KLVKey> m_Containers;
    KLVKey m_SystemContainer;
    uint16_t m_Version = 0;
    uint32_t m_BodySID = 0;
    uint32_t m_IndexSID = 0;
    MXFRational m_EditRate;
    KLVKey m_Primary;
    KLVKey m_Companion;
    int64_t m_StartTimecode = 0;
    int64_t m_Origin = 0;
    int64_t m_Duration = -1;
    bool m_DropFrame = false;
    std::unique_ptr<TimecodeCalculator> m_Calculator;
    bool m_StampReported = false;
};
