// Implementations of the clip's single-value metadata items: relation, device, thumbnail, news,
// scenario and shooting location. The clip makes them with its own count as owner and cuts them
// off (ForbidAccess) when it unloads or deletes them.
#pragma once

#include <hollin/items.h>

#include <memory>
#include <string>

class IFileIOFactory;

namespace kivo_middle_clip_manager {

class IThumbnailData;

// Keeps the shot's UMID plus three groups of clip name, UMID and serial number: top, previous and
// next. The previous and next groups can each be cleared as a whole; the top group and the shot
// UMID have setters only, so through this interface they can be replaced but not taken away.
class CRelationImp : public IRelation, public CComponentImp {
public:
    // clipNameLength 0 marks the relation of a long-GOP clip: it holds no clip names and no card
    // serial numbers.
    CRelationImp(unsigned long offsetInShot, CRefer& clip, unsigned long clipNameLength);
    ~CRelationImp() override;

    bool SetImp(IRelation* imp, CRefer* refer) override;
    // There is no matching setter: the offset is a property of the clip's place in its shot and
    // comes in through the constructor.
    long GetOffsetInShot(unsigned long& offset) override;
    long GetShotUMID(std::string& umid) override;
    long SetShotUMID(const std::string& umid) override;
    long GetTopClipName(std::string& name) override;
    long SetTopClipName(const std::string& name) override;
    long GetTopUMID(std::string& umid) override;
    long SetTopUMID(const std::string& umid) override;
    long GetTopKivoSerialNo(std::string& serial) override;
    long SetTopKivoSerialNo(const std::string& serial) override;
    long GetPrevClipName(std::string& name) override;
    long SetPrevClipName(const std::string& name) override;
    long GetPrevUMID(std::string& umid) override;
    long SetPrevUMID(const std::string& umid) override;
    long GetPrevKivoSerialNo(std::string& serial) override;
    long SetPrevKivoSerialNo(const std::string& serial) override;
    // Only the previous side has a continuity flag; the next side has no counterpart.
    long GetPrevContinuousFlag(bool& flag) override;
    long SetPrevContinuousFlag(bool flag) override;
    long ClearPrev() override;
    long GetNextClipName(std::string& name) override;
    long SetNextClipName(const std::string& name) override;
    long GetNextUMID(std::string& umid) override;
    long SetNextUMID(const std::string& umid) override;
    long GetNextKivoSerialNo(std::string& serial) override;
    long SetNextKivoSerialNo(const std::string& serial) override;
    long ClearNext() override;

private:
    // The field to write comes in by reference, so this one routine can serve the shot, top,
    // previous and next UMIDs. The two helpers below have the same shape for their own kind of
    // text.
    long setUMID(CValue<std::string>& field, const std::string& umid, const char* function);
    long setClipName(CValue<std::string>& field, const std::string& name, const char* function);
    long setSerialNo(CValue<std::string>& field, const std::string& serial,
                     const char* function);

    // A plain number, unlike the CValue fields below.
    unsigned long mx_ulOffsetInShot;
    CValue<std::string> mx_shotUMID;
    CValue<std::string> mx_topClipName;
    CValue<std::string> mx_topUMID;
    CValue<std::string> mx_topSerialNo;
    CValue<std::string> mx_prevClipName;
    CValue<std::string> mx_prevUMID;
    CValue<std::string> mx_prevSerialNo;
    CValue<bool> mx_prevContinuous;
    CValue<std::string> mx_nextClipName;
    CValue<std::string> mx_nextUMID;
    CValue<std::string> mx_nextSerialNo;
    // 0 is the long-GOP case described at the constructor, where clip names and serial numbers
    // have no place.
    unsigned long mx_ulClipNameLength;
};

// Three independent texts without clear methods: once set, a value can be overwritten through this
// interface but not removed.
class CDeviceImp : public IDevice, public CComponentImp {
public:
    explicit CDeviceImp(CRefer& clip);
    ~CDeviceImp() override;

    bool SetImp(IDevice* imp, CRefer* refer) override;
    long GetManufacturer(std::string& value) override;
    long SetManufacturer(const std::string& value) override;
    long GetSerialNo(std::string& value) override;
    long SetSerialNo(const std::string& value) override;
    long GetModelName(std::string& value) override;
    long SetModelName(const std::string& value) override;

private:
    CValue<std::string> mx_manufacturer;
    CValue<std::string> mx_serialNo;
    CValue<std::string> mx_modelName;
};

// Mixes three kinds of storage: a CValue for the frame offset, plain numbers for the picture size,
// and a separately owned object for the bitmap. The unique_ptr makes the class non-copyable.
class CThumbnailImp : public IThumbnail, public CComponentImp {
public:
    // fileName: the location's thumbnail file of the clip (empty when it has none); oneFilePath:
    // in a one-file location, the clip file itself, else empty.
    CThumbnailImp(const std::string& fileName, const std::string& oneFilePath, CRefer& clip,
                  IFileIOFactory* factory);
    // Must be defined where IThumbnailData is a complete type. Here it is only forward-declared,
    // and destroying mx_pData needs the full definition, so an inline default in this header would
    // not compile for its users.
    ~CThumbnailImp() override;

    bool SetImp(IThumbnail* imp, CRefer* refer) override;
    long GetFileName(std::string& name) override;
    long GetFrameOffset(unsigned long& offset) override;
    long SetFrameOffset(unsigned long offset) override;
    long GetWidth(unsigned long& width) override;
    long SetWidth(unsigned long width) override;
    long GetHeight(unsigned long& height) override;
    long SetHeight(unsigned long height) override;
    // The bitmap stays reachable after access is forbidden: these three do not ask.
    unsigned long GetDataSize() override;
    // No buffer length is passed, so the caller has to provide enough room beforehand; GetDataSize
    // is the call that tells how much.
    long GetData(unsigned char* buffer) override;
    // No length travels with the pointer either, so the caller must supply the full bitmap the
    // item expects.
    long SetData(const unsigned char* bytes) override;

    // The clip renames the item's file along with its own; no checks.
    void SetFileName(const std::string& name) { mx_strFileName = name; }

private:
    CValue<unsigned long> mx_frameOffset;
    // Width and height are plain members, so they carry no "not set" mark of their own as
    // mx_frameOffset can.
    unsigned long mx_ulWidth;
    unsigned long mx_ulHeight;
    std::string mx_strFileName;
    std::unique_ptr<IThumbnailData> mx_pData;
};

// Each of the three texts has its own clear method, so one can be removed without touching the
// other two.
class CNewsImp : public INews, public CComponentImp {
public:
    explicit CNewsImp(CRefer& clip);
    ~CNewsImp() override;

    bool SetImp(INews* imp, CRefer* refer) override;
    long GetReporter(std::string& value) override;
    long SetReporter(const std::string& value) override;
    long ClearReporter() override;
    long GetPurpose(std::string& value) override;
    long SetPurpose(const std::string& value) override;
    long ClearPurpose() override;
    long GetObject(std::string& value) override;
    long SetObject(const std::string& value) override;
    long ClearObject() override;

private:
    CValue<std::string> mx_reporter;
    CValue<std::string> mx_purpose;
    CValue<std::string> mx_object;
};

// The scene and take numbers can be cleared, which keeps "no number" apart from any number a
// caller might store, 0 included. The program name has no clear method.
class CScenarioImp : public IScenario, public CComponentImp {
public:
    explicit CScenarioImp(CRefer& clip);
    ~CScenarioImp() override;

    bool SetImp(IScenario* imp, CRefer* refer) override;
    long GetProgramName(std::string& value) override;
    long SetProgramName(const std::string& value) override;
    long GetSceneNo(unsigned long& value) override;
    long SetSceneNo(unsigned long value) override;
    long ClearSceneNo() override;
    long GetTakeNo(unsigned long& value) override;
    long SetTakeNo(unsigned long value) override;
    long ClearTakeNo() override;

private:
    CValue<std::string> mx_programName;
    CValue<unsigned long> mx_sceneNo;
    CValue<unsigned long> mx_takeNo;
};

// Altitude, position, source and place name are separate values with separate setters, so a reader
// must be ready to find some present and others absent, for example a place name without
// coordinates.
class CShootingLocationImp : public IShootingLocation, public CComponentImp {
public:
    explicit CShootingLocationImp(CRefer& clip);
    ~CShootingLocationImp() override;

    bool SetImp(IShootingLocation* imp, CRefer* refer) override;
    // The stored bits have to be turned back into a signed long. An altitude of -12 lies in
    // mx_altitude as 4294967284 where unsigned long has 32 bits; read as it stands, it would be a
    // huge height.
    long GetAltitude(long& value) override;
    long SetAltitude(long value) override;
    long GetLongitude(double& value) override;
    long SetLongitude(double value) override;
    long GetLatitude(double& value) override;
    long SetLatitude(double value) override;
    long GetSource(unsigned long& value) override;
    long SetSource(unsigned long value) override;
    long GetPlaceName(std::string& value) override;
    long SetPlaceName(const std::string& value) override;

private:
    CValue<unsigned long> mx_altitude;  // the long's bits; CSubstitute has no signed slot
    CValue<double> mx_longitude;
    CValue<double> mx_latitude;
    CValue<unsigned long> mx_source;
    CValue<std::string> mx_placeName;
};

}  // namespace kivo_middle_clip_manager
