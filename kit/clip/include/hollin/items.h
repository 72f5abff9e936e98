// Interfaces of the clip's metadata items, in their slot order. Every operation answers a long
// status (0 for success) unless its declaration says otherwise. Handles and implementations come
// with the items.
#pragma once

#include <hollin/refer.h>

#include <string>
#include <vector>

namespace kivo_middle_clip_manager {

// Lets callers read and change a clip's metadata through two layers that share the same calls:
// abstract interfaces and, for the single-value items, handles that derive from CReferer over the
// same interface. SetImp joins the layers by giving an object its implementation and a CRefer, so
// code written against an interface accepts either one. Values travel through reference parameters
// while the return value carries the status, so a caller checks the status before using the value.
// Text and voice memos extend one common memo interface, and a proxy delivers its video and audio
// parts into objects the caller passes in.
class IRelation {
public:
    virtual ~IRelation() = default;
    // Answers bool, unlike the long status of the other operations: 0 means success there, but
    // here it is false.
    virtual bool SetImp(IRelation* imp, CRefer* refer) = 0;
    // The one value of this interface without a setter, so a caller cannot move a clip within its
    // shot through it.
    virtual long GetOffsetInShot(unsigned long& offset) = 0;
    virtual long GetShotUMID(std::string& umid) = 0;
    virtual long SetShotUMID(const std::string& umid) = 0;
    virtual long GetTopClipName(std::string& name) = 0;
    virtual long SetTopClipName(const std::string& name) = 0;
    virtual long GetTopUMID(std::string& umid) = 0;
    virtual long SetTopUMID(const std::string& umid) = 0;
    virtual long GetTopKivoSerialNo(std::string& serial) = 0;
    virtual long SetTopKivoSerialNo(const std::string& serial) = 0;
    virtual long GetPrevClipName(std::string& name) = 0;
    virtual long SetPrevClipName(const std::string& name) = 0;
    virtual long GetPrevUMID(std::string& umid) = 0;
    virtual long SetPrevUMID(const std::string& umid) = 0;
    virtual long GetPrevKivoSerialNo(std::string& serial) = 0;
    virtual long SetPrevKivoSerialNo(const std::string& serial) = 0;
    // Only the link to the previous clip carries this flag; the link to the next one has no
    // counterpart.
    virtual long GetPrevContinuousFlag(bool& flag) = 0;
    virtual long SetPrevContinuousFlag(bool flag) = 0;
    // The previous link is dropped with one call, as no single value of it has its own clear. The
    // next link works the same way through ClearNext, while the shot and top values have no clear
    // at all.
    virtual long ClearPrev() = 0;
    virtual long GetNextClipName(std::string& name) = 0;
    virtual long SetNextClipName(const std::string& name) = 0;
    virtual long GetNextUMID(std::string& umid) = 0;
    virtual long SetNextUMID(const std::string& umid) = 0;
    virtual long GetNextKivoSerialNo(std::string& serial) = 0;
    virtual long SetNextKivoSerialNo(const std::string& serial) = 0;
    virtual long ClearNext() = 0;
};

// Three independent strings without a clear call, so a value once set can be replaced here but not
// removed.
class IDevice {
public:
    virtual ~IDevice() = default;
    virtual bool SetImp(IDevice* imp, CRefer* refer) = 0;
    virtual long GetManufacturer(std::string& value) = 0;
    virtual long SetManufacturer(const std::string& value) = 0;
    virtual long GetSerialNo(std::string& value) = 0;
    virtual long SetSerialNo(const std::string& value) = 0;
    virtual long GetModelName(std::string& value) = 0;
    virtual long SetModelName(const std::string& value) = 0;
};

// Joins the place and size of the picture with its bytes. Frame offset, width and height are the
// values CThumbnailData keeps for making a thumbnail on another clip; it has no member for the
// bytes, which travel separately through GetData and SetData.
class IThumbnail {
public:
    virtual ~IThumbnail() = default;
    virtual bool SetImp(IThumbnail* imp, CRefer* refer) = 0;
    virtual long GetFileName(std::string& name) = 0;
    virtual long GetFrameOffset(unsigned long& offset) = 0;
    virtual long SetFrameOffset(unsigned long offset) = 0;
    virtual long GetWidth(unsigned long& width) = 0;
    virtual long SetWidth(unsigned long width) = 0;
    virtual long GetHeight(unsigned long& height) = 0;
    virtual long SetHeight(unsigned long height) = 0;
    // Returns the size itself and not a status, so 0 means there are no bytes to fetch rather than
    // success.
    virtual unsigned long GetDataSize() = 0;
    // No buffer length is passed, so the callee cannot check the room. The caller asks GetDataSize
    // first and allocates at least that much.
    virtual long GetData(unsigned char* buffer) = 0;
    // Takes a bare pointer without a length, so the number of bytes read from it has to be settled
    // before the call.
    virtual long SetData(const unsigned char* bytes) = 0;
};

// Each string has its own clear, so one can be dropped without passing an empty string and without
// touching the other two.
class INews {
public:
    virtual ~INews() = default;
    virtual bool SetImp(INews* imp, CRefer* refer) = 0;
    virtual long GetReporter(std::string& value) = 0;
    virtual long SetReporter(const std::string& value) = 0;
    virtual long ClearReporter() = 0;
    virtual long GetPurpose(std::string& value) = 0;
    virtual long SetPurpose(const std::string& value) = 0;
    virtual long ClearPurpose() = 0;
    virtual long GetObject(std::string& value) = 0;
    virtual long SetObject(const std::string& value) = 0;
    virtual long ClearObject() = 0;
};

// Scene and take numbers can be cleared because an unsigned long has no spare value for "none": 0
// is a number like any other. The program name has no clear.
class IScenario {
public:
    virtual ~IScenario() = default;
    virtual bool SetImp(IScenario* imp, CRefer* refer) = 0;
    virtual long GetProgramName(std::string& value) = 0;
    virtual long SetProgramName(const std::string& value) = 0;
    virtual long GetSceneNo(unsigned long& value) = 0;
    virtual long SetSceneNo(unsigned long value) = 0;
    virtual long ClearSceneNo() = 0;
    virtual long GetTakeNo(unsigned long& value) = 0;
    virtual long SetTakeNo(unsigned long value) = 0;
    virtual long ClearTakeNo() = 0;
};

class IShootingLocation {
public:
    virtual ~IShootingLocation() = default;
    virtual bool SetImp(IShootingLocation* imp, CRefer* refer) = 0;
    // Signed, unlike the other whole numbers of these items, so a height below zero can be
    // expressed.
    virtual long GetAltitude(long& value) = 0;
    virtual long SetAltitude(long value) = 0;
    virtual long GetLongitude(double& value) = 0;
    virtual long SetLongitude(double value) = 0;
    virtual long GetLatitude(double& value) = 0;
    virtual long SetLatitude(double value) = 0;
    virtual long GetSource(unsigned long& value) = 0;
    virtual long SetSource(unsigned long value) = 0;
    virtual long GetPlaceName(std::string& value) = 0;
    virtual long SetPlaceName(const std::string& value) = 0;
};

// Text and voice memos share one id space; their handles bind the memo part and their own part.
class IMemo {
public:
    virtual ~IMemo() = default;
    // There is no setter, so a memo keeps its id; CMemoData therefore holds the id beside the
    // values when a memo is to be made again on another clip.
    virtual long GetMemoID(unsigned long& id) = 0;
    // The offset is optional. CMemoData keeps a separate flag beside the number, so a memo at
    // offset 0 stays distinct from a memo with no offset.
    virtual long GetOffset(unsigned long& offset) = 0;
    virtual long SetOffset(unsigned long offset) = 0;
    virtual long ClearOffset() = 0;
    virtual long GetPerson(std::string& person) = 0;
    virtual long SetPerson(const std::string& person) = 0;
    virtual long ClearPerson() = 0;
    // True is the bad case here, the reverse of SetImp, and no failure status can be reported.
    virtual bool HasInvalidOffset() = 0;
};

// The base is virtual so that a class combining a memo part with a text part holds a single IMemo;
// with plain inheritance it would hold two, and calls such as GetMemoID would be ambiguous. It
// also means that going from IMemo back to ITextMemo takes a dynamic_cast, since static_cast
// cannot leave a virtual base.
class ITextMemo : public virtual IMemo {
public:
    // The parameter is the text interface and not IMemo, so the compiler refuses a voice memo
    // here.
    virtual bool SetTextImp(ITextMemo* imp, CRefer* refer) = 0;
    virtual long GetText(std::string& text) = 0;
    virtual long SetText(const std::string& text) = 0;
    virtual bool HasEmptyText() = 0;
};

// Shares IMemo virtually for the same reason as ITextMemo. The sound is described by a file name,
// which can only be read, and by sampling values, which can also be set.
class IVoiceMemo : public virtual IMemo {
public:
    virtual bool SetVoiceImp(IVoiceMemo* imp, CRefer* refer) = 0;
    virtual long GetFileName(std::string& name) = 0;
    virtual long GetSamplingRate(unsigned long& rate) = 0;
    virtual long SetSamplingRate(unsigned long rate) = 0;
    virtual long GetBitsPerSample(unsigned long& bits) = 0;
    virtual long SetBitsPerSample(unsigned long bits) = 0;
    // Optional like offset and person, so CMemoData pairs it with a presence flag and
    // ClearRecCondition removes it.
    virtual long GetRecCondition(unsigned long& condition) = 0;
    virtual long SetRecCondition(unsigned long condition) = 0;
    virtual long ClearRecCondition() = 0;
    // A closing step that text memos lack, so code holding only an IMemo has to find out the kind
    // before it can call this.
    virtual long FinishCreate() = 0;
};

// Declared ahead because IProxy takes references to both parts before their definitions; a
// reference needs no complete type.
class IProxyVideo;
class IProxyAudio;

// The proxy interfaces put their operations first and the destructor after them.
class IProxy {
public:
    virtual long GetAVFileName(std::string& name) = 0;
    virtual long GetRTMFileName(std::string& name) = 0;
    // The caller supplies and keeps the object; its SetImp gives the callee a way to bind it to
    // the proxy's video part.
    virtual long GetVideo(IProxyVideo& video) = 0;
    // Gives the count that limits the calls to GetAudio. CProxyData has room for the channel lists
    // of 4 proxy channels, so an index into it stays within 0 to 3.
    virtual long GetAudioChannel(unsigned long& count) = 0;
    virtual long GetAudio(unsigned long channel, IProxyAudio& audio) = 0;
    virtual long GetFileFormat(unsigned long& format) = 0;
    // Common ABIs lay out virtual functions in declaration order, so moving the destructor or an
    // operation requires rebuilding all code that uses the interface.
    virtual ~IProxy() = default;
    virtual bool SetImp(IProxy* imp, CRefer* refer) = 0;
};

// Unlike IProxy itself, this part has a setter for each value it can report.
class IProxyVideo {
public:
    virtual long GetCodec(unsigned long& codec) = 0;
    virtual long GetBitRate(unsigned long& rate) = 0;
    virtual long GetFrameRate(unsigned long& rate) = 0;
    // Width and height travel in one call, so a caller cannot change one and leave the other
    // behind.
    virtual long GetResolution(unsigned long& width, unsigned long& height) = 0;
    virtual long GetAspectRatio(unsigned long& aspect) = 0;
    // The answer is in `on`, not in the return value: used directly as a condition, the returned
    // status would be true on failure.
    virtual long GetOnScreenTimecode(bool& on) = 0;
    virtual long SetCodec(unsigned long codec) = 0;
    virtual long SetBitRate(unsigned long rate) = 0;
    virtual long SetFrameRate(unsigned long rate) = 0;
    virtual long SetResolution(unsigned long width, unsigned long height) = 0;
    virtual long SetAspectRatio(unsigned long aspect) = 0;
    virtual long SetOnScreenTimecode(bool on) = 0;
    virtual ~IProxyVideo() = default;
    virtual bool SetImp(IProxyVideo* imp, CRefer* refer) = 0;
};

// Describes one proxy channel, the one chosen by the number given to IProxy::GetAudio.
class IProxyAudio {
public:
    virtual long GetCodec(unsigned long& codec) = 0;
    virtual long GetBitRate(unsigned long& rate) = 0;
    virtual long GetSamplingRate(unsigned long& rate) = 0;
    // A list, because one proxy channel can name several original channels.
    virtual long GetOriginalChannel(std::vector<unsigned long>& channels) = 0;
    virtual long SetCodec(unsigned long codec) = 0;
    virtual long SetBitRate(unsigned long rate) = 0;
    virtual long SetSamplingRate(unsigned long rate) = 0;
    // The reference is not const, so neither a temporary nor a const list can be passed. Inside a
    // const method such as CProxyData::Create, a member list has to be copied to a local one
    // first.
    virtual long SetOriginalChannel(std::vector<unsigned long>& channels) = 0;
    virtual ~IProxyAudio() = default;
    virtual bool SetImp(IProxyAudio* imp, CRefer* refer) = 0;
};

// Handles of the single-value items. A handle bound to nothing answers 0xFFFCFFF6 (the
// thumbnail's GetDataSize answers 0).
class CRelation : public CReferer<IRelation> {
public:
    // Has to be stated, since declaring the copy constructor suppresses the implicit default
    // constructor.
    CRelation() = default;
    // Declaring this also suppresses the implicit move operations, so moving a handle copies it.
    CRelation(const CRelation& other) = default;
    // These overrides must keep step with IRelation: a pure virtual added there without one here
    // leaves the handle abstract, and variables of it stop compiling. As a long, 0xFFFCFFF6 is
    // -196618 where the type has 32 bits but positive where it has 64, so callers compare a status
    // with 0 and do not test its sign.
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
};

// Overrides the value calls of IDevice but not SetImp, which is left to the CReferer base, as in
// the other handles here.
class CDevice : public CReferer<IDevice> {
public:
    CDevice() = default;
    CDevice(const CDevice& other) = default;
    long GetManufacturer(std::string& value) override;
    long SetManufacturer(const std::string& value) override;
    long GetSerialNo(std::string& value) override;
    long SetSerialNo(const std::string& value) override;
    long GetModelName(std::string& value) override;
    long SetModelName(const std::string& value) override;
};

class CThumbnail : public CReferer<IThumbnail> {
public:
    CThumbnail() = default;
    CThumbnail(const CThumbnail& other) = default;
    long GetFileName(std::string& name) override;
    long GetFrameOffset(unsigned long& offset) override;
    long SetFrameOffset(unsigned long offset) override;
    long GetWidth(unsigned long& width) override;
    long SetWidth(unsigned long width) override;
    long GetHeight(unsigned long& height) override;
    long SetHeight(unsigned long height) override;
    // An unbound handle cannot give its usual error code here, because a caller would take
    // 0xFFFCFFF6 for a size of 4294770678 bytes; 0 leads to an empty buffer instead.
    unsigned long GetDataSize() override;
    long GetData(unsigned char* buffer) override;
    long SetData(const unsigned char* bytes) override;
};

class CNews : public CReferer<INews> {
public:
    CNews() = default;
    CNews(const CNews& other) = default;
    long GetReporter(std::string& value) override;
    long SetReporter(const std::string& value) override;
    // The clears answer a status too, so a caller can tell that an unbound handle removed nothing.
    long ClearReporter() override;
    long GetPurpose(std::string& value) override;
    long SetPurpose(const std::string& value) override;
    long ClearPurpose() override;
    long GetObject(std::string& value) override;
    long SetObject(const std::string& value) override;
    long ClearObject() override;
};

class CScenario : public CReferer<IScenario> {
public:
    CScenario() = default;
    CScenario(const CScenario& other) = default;
    long GetProgramName(std::string& value) override;
    long SetProgramName(const std::string& value) override;
    long GetSceneNo(unsigned long& value) override;
    long SetSceneNo(unsigned long value) override;
    long ClearSceneNo() override;
    long GetTakeNo(unsigned long& value) override;
    long SetTakeNo(unsigned long value) override;
    long ClearTakeNo() override;
};

// None of these values has a clear, so a position once set can be overwritten through the handle
// but not taken away.
class CShootingLocation : public CReferer<IShootingLocation> {
public:
    CShootingLocation() = default;
    CShootingLocation(const CShootingLocation& other) = default;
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
};

}  // namespace kivo_middle_clip_manager
