// The proxy item, its sub-items and handles, the proxy format record and the proxy's texts.
#include <hollin/clip_status.h>
#include <hollin/proxy.h>
#include <hollin/xml/xml_convert.h>

#include <algorithm>
#include <iterator>

#include "ClipLog.h"
#include "ProxyImp.h"

namespace kivo_middle_clip_manager {

namespace {

using Table = CXMLConvertClip;

// The table's length is deduced from the array itself, so a call cannot pass a count that
// disagrees with the table.
template <size_t N>
bool isCode(const CXMLConvert::Pair (&table)[N], unsigned long code) {
    return CXMLConvert::IsValid(table, N, code);
}

// A code without an entry comes back as a null pointer, and building a std::string from null is
// undefined, so it becomes an empty text.
template <size_t N>
std::string codeText(const CXMLConvert::Pair (&table)[N], unsigned long code) {
    const char* text = CXMLConvert::CodeToStr(table, N, code);
    return text ? text : "";
}

// The upper limit also keeps each dimension within 16 bits, which the packed resolution in
// CProxyFormat relies on.
bool isSize(unsigned long value) { return value >= 100 && value <= 9999; }

// The refusal every proxy value setter shares: one record naming the value, nothing changed.
#define HOLLIN_PROXY_REFUSE_IF(refused, value) \
    HOLLIN_REFUSE_IF(refused, CLIP_ERR_INVALID_ARG, "Invalid argument(arg = %lu).", (value))

// The flag tells "never given" apart from a default-built record; once true, nothing here resets
// it.
struct ProxyFormatState {
    CProxyFormat format;
    bool set = false;
};

// A function-local static is built on first use, so SetFormat and GetFormat share one record and
// do not depend on the order in which global objects are initialised.
ProxyFormatState& classFormat() {
    static ProxyFormatState state;
    return state;
}

// Stands in for the item when a handle is bound to nothing. Each getter reports CLIP_ERR_UNBOUND
// and leaves the caller's variables untouched, so the handle methods can forward without testing
// for null.
class CNullProxy : public IProxy {
public:
    long GetAVFileName(std::string&) override { return CLIP_ERR_UNBOUND; }
    long GetRTMFileName(std::string&) override { return CLIP_ERR_UNBOUND; }
    long GetVideo(IProxyVideo&) override { return CLIP_ERR_UNBOUND; }
    long GetAudioChannel(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetAudio(unsigned long, IProxyAudio&) override { return CLIP_ERR_UNBOUND; }
    long GetFileFormat(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    bool SetImp(IProxy*, CRefer*) override { return false; }
};

// Setters answer CLIP_ERR_UNBOUND too, without looking at the value: on an unbound handle even an
// invalid codec is reported as unbound, not as an invalid argument.
class CNullProxyVideo : public IProxyVideo {
public:
    long GetCodec(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetBitRate(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetFrameRate(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetResolution(unsigned long&, unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetAspectRatio(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetOnScreenTimecode(bool&) override { return CLIP_ERR_UNBOUND; }
    long SetCodec(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long SetBitRate(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long SetFrameRate(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long SetResolution(unsigned long, unsigned long) override { return CLIP_ERR_UNBOUND; }
    long SetAspectRatio(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long SetOnScreenTimecode(bool) override { return CLIP_ERR_UNBOUND; }
    bool SetImp(IProxyVideo*, CRefer*) override { return false; }
};

class CNullProxyAudio : public IProxyAudio {
public:
    long GetCodec(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetBitRate(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetSamplingRate(unsigned long&) override { return CLIP_ERR_UNBOUND; }
    long GetOriginalChannel(std::vector<unsigned long>&) override { return CLIP_ERR_UNBOUND; }
    long SetCodec(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long SetBitRate(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long SetSamplingRate(unsigned long) override { return CLIP_ERR_UNBOUND; }
    long SetOriginalChannel(std::vector<unsigned long>&) override { return CLIP_ERR_UNBOUND; }
    bool SetImp(IProxyAudio*, CRefer*) override { return false; }
};

}  // namespace

// ---- format record

long CProxyFormat::SetFileFormat(unsigned long code) {
    // The refusal returns from the setter, so the assignment below is reached only with a code
    // from the table. The other code setters of this record work the same way.
    HOLLIN_PROXY_REFUSE_IF(!isCode(Table::mx_pProxyFileFormat, code), code);
    mx_ulFileFormat = code;
    return CLIP_SUCCESS;
}

long CProxyFormat::SetVideoCodec(unsigned long code) {
    HOLLIN_PROXY_REFUSE_IF(!isCode(Table::mx_pProxyVideoCodec, code), code);
    mx_ulVideoCodec = code;
    return CLIP_SUCCESS;
}

long CProxyFormat::SetAudioCodec(unsigned long code) {
    HOLLIN_PROXY_REFUSE_IF(!isCode(Table::mx_pProxyAudioCodec, code), code);
    mx_ulAudioCodec = code;
    return CLIP_SUCCESS;
}

// Both rates are checked before either is stored, so a call with a good video rate and an audio
// rate of 0 changes neither.
long CProxyFormat::SetBitRate(unsigned long video, unsigned long audio) {
    HOLLIN_PROXY_REFUSE_IF(video == 0, video);
    HOLLIN_PROXY_REFUSE_IF(audio == 0, audio);
    mx_videoBitRate.Set(video);
    mx_audioBitRate.Set(audio);
    return CLIP_SUCCESS;
}

long CProxyFormat::SetFrameRate(unsigned long code) {
    HOLLIN_PROXY_REFUSE_IF(!isCode(Table::mx_pProxyFrameRate, code), code);
    mx_frameRate.Set(code);
    return CLIP_SUCCESS;
}

// The table code goes into the same slot as the packed pair of the overload below, and
// GetResolution splits both in the same way. Whichever overload was called last wins.
long CProxyFormat::SetResolution(unsigned long code) {
    HOLLIN_PROXY_REFUSE_IF(!isCode(Table::mx_pProxyResolution, code), code);
    mx_resolution.Set(code);
    return CLIP_SUCCESS;
}

// Packs the width into the upper and the height into the lower 16 bits: 640 by 480 becomes
// 0x028001E0.
long CProxyFormat::SetResolution(unsigned long width, unsigned long height) {
    HOLLIN_PROXY_REFUSE_IF(!isSize(width), width);
    HOLLIN_PROXY_REFUSE_IF(!isSize(height), height);
    mx_resolution.Set(width << 16 | height);
    return CLIP_SUCCESS;
}

// The aspect ratio is optional: IsValid does not ask for it, and ApplyFormat skips it when it is
// absent.
long CProxyFormat::SetAspectRatio(unsigned long code) {
    HOLLIN_PROXY_REFUSE_IF(!isCode(Table::mx_pProxyAspectRatio, code), code);
    mx_aspectRatio.Set(code);
    return CLIP_SUCCESS;
}

long CProxyFormat::SetOnScreenTimecode(bool on) {
    mx_onScreenTimecode.Set(on);
    return CLIP_SUCCESS;
}

// 0 is accepted and means a proxy without audio items. The upper limit matches the one CreateAudio
// enforces, so a new proxy has room for every item a record asks for.
long CProxyFormat::SetAudioChannel(unsigned long count) {
    HOLLIN_PROXY_REFUSE_IF(count > CProxyImp::MAX_AUDIO, count);
    mx_audioChannel.Set(count);
    return CLIP_SUCCESS;
}

long CProxyFormat::SetSamplingRate(unsigned long code) {
    HOLLIN_PROXY_REFUSE_IF(!isCode(Table::mx_pProxyAudioSamplingRate, code), code);
    mx_ulSamplingRate = code;
    return CLIP_SUCCESS;
}

// Asks only for the values that have a set mark and are mandatory. File format, codecs and
// sampling rate are plain numbers and are not checked here, nor is the optional aspect ratio.
bool CProxyFormat::IsValid() const {
    return mx_videoBitRate.IsSet() && mx_audioBitRate.IsSet() && mx_frameRate.IsSet() &&
           mx_resolution.IsSet() && mx_onScreenTimecode.IsSet() && mx_audioChannel.IsSet();
}

// Reverses the packing: 0x028001E0 gives 640 and 480. The shift binds tighter than the mask, so
// the width is moved down first and then cut to 16 bits.
void CProxyFormat::GetResolution(unsigned long& width, unsigned long& height) const {
    width = mx_resolution.Get() >> 16 & 0xFFFF;
    height = mx_resolution.Get() & 0xFFFF;
}

// ---- video item

CProxyVideoImp::CProxyVideoImp(CRefer& proxy) : CComponentImp(proxy) {}
CProxyVideoImp::~CProxyVideoImp() = default;
// Binding is for handles. An item is itself the bound object, so it refuses, and a caller who
// passes an item where a handle belongs gets an error from GetVideo.
bool CProxyVideoImp::SetImp(IProxyVideo*, CRefer*) { return false; }

long CProxyVideoImp::GetCodec(unsigned long& codec) { return get(mx_codec, codec); }
long CProxyVideoImp::GetBitRate(unsigned long& rate) { return get(mx_bitRate, rate); }
long CProxyVideoImp::GetFrameRate(unsigned long& rate) { return get(mx_frameRate, rate); }
long CProxyVideoImp::GetAspectRatio(unsigned long& aspect) {
    return get(mx_aspectRatio, aspect);
}
long CProxyVideoImp::GetOnScreenTimecode(bool& on) { return get(mx_onScreenTimecode, on); }

// The width's status speaks for the pair, as SetResolution stores both together. On failure the
// caller's height is left alone.
long CProxyVideoImp::GetResolution(unsigned long& width, unsigned long& height) {
    const long status = get(mx_width, width);
    if (status == CLIP_SUCCESS) height = mx_ulHeight;
    return status;
}

// Permission is tested before the value, so an item that may not be set answers CLIP_ERR_ACCESS
// even for a code that is also invalid. The other checking setters keep this order.
long CProxyVideoImp::SetCodec(unsigned long codec) {
    if (!isPermittedToSet()) return CLIP_ERR_ACCESS;
    HOLLIN_PROXY_REFUSE_IF(!isCode(Table::mx_pProxyVideoCodec, codec), codec);
    return set(mx_codec, codec);
}

// Bit rates are free numbers rather than table codes; only 0 is refused.
long CProxyVideoImp::SetBitRate(unsigned long rate) {
    if (!isPermittedToSet()) return CLIP_ERR_ACCESS;
    HOLLIN_PROXY_REFUSE_IF(rate == 0, rate);
    return set(mx_bitRate, rate);
}

long CProxyVideoImp::SetFrameRate(unsigned long rate) {
    if (!isPermittedToSet()) return CLIP_ERR_ACCESS;
    HOLLIN_PROXY_REFUSE_IF(!isCode(Table::mx_pProxyFrameRate, rate), rate);
    return set(mx_frameRate, rate);
}

// Both dimensions are checked before anything is written, so a bad height cannot leave a new width
// behind.
long CProxyVideoImp::SetResolution(unsigned long width, unsigned long height) {
    if (!isPermittedToSet()) return CLIP_ERR_ACCESS;
    HOLLIN_PROXY_REFUSE_IF(!isSize(width), width);
    HOLLIN_PROXY_REFUSE_IF(!isSize(height), height);
    // The height has no set state of its own; storing the width next is what makes the pair
    // readable through GetResolution.
    mx_ulHeight = height;
    return set(mx_width, width);
}

long CProxyVideoImp::SetAspectRatio(unsigned long aspect) {
    if (!isPermittedToSet()) return CLIP_ERR_ACCESS;
    HOLLIN_PROXY_REFUSE_IF(!isCode(Table::mx_pProxyAspectRatio, aspect), aspect);
    return set(mx_aspectRatio, aspect);
}

// Both bool values are acceptable, so there is nothing to validate before handing over to set.
long CProxyVideoImp::SetOnScreenTimecode(bool on) { return set(mx_onScreenTimecode, on); }

// ---- audio item

CProxyAudioImp::CProxyAudioImp(CRefer& proxy) : CComponentImp(proxy) {}
CProxyAudioImp::~CProxyAudioImp() = default;
// Refuses for the same reason as the video item: only handles can be bound.
bool CProxyAudioImp::SetImp(IProxyAudio*, CRefer*) { return false; }

long CProxyAudioImp::GetCodec(unsigned long& codec) { return get(mx_codec, codec); }
long CProxyAudioImp::GetBitRate(unsigned long& rate) { return get(mx_bitRate, rate); }
long CProxyAudioImp::GetSamplingRate(unsigned long& rate) { return get(mx_samplingRate, rate); }

// The list is a plain vector, so the permission and "not set" answers are given by hand here.
// Empty can stand for "not set" because the setter refuses an empty list.
long CProxyAudioImp::GetOriginalChannel(std::vector<unsigned long>& channels) {
    if (!isPermittedToGet()) return CLIP_ERR_ACCESS;
    if (mx_vOriginalChannels.empty()) return CLIP_ERR_NOT_SET;
    channels = mx_vOriginalChannels;
    return CLIP_SUCCESS;
}

long CProxyAudioImp::SetCodec(unsigned long codec) {
    if (!isPermittedToSet()) return CLIP_ERR_ACCESS;
    HOLLIN_PROXY_REFUSE_IF(!isCode(Table::mx_pProxyAudioCodec, codec), codec);
    return set(mx_codec, codec);
}

long CProxyAudioImp::SetBitRate(unsigned long rate) {
    if (!isPermittedToSet()) return CLIP_ERR_ACCESS;
    HOLLIN_PROXY_REFUSE_IF(rate == 0, rate);
    return set(mx_bitRate, rate);
}

long CProxyAudioImp::SetSamplingRate(unsigned long rate) {
    if (!isPermittedToSet()) return CLIP_ERR_ACCESS;
    HOLLIN_PROXY_REFUSE_IF(!isCode(Table::mx_pProxyAudioSamplingRate, rate), rate);
    return set(mx_samplingRate, rate);
}

// Accepts a non-empty set of distinct channel numbers from 0 to 15 and stores it in ascending
// order: {3, 1} is kept as {1, 3}, while {1, 1} and {16} are refused. A refusal leaves the former
// list in place.
long CProxyAudioImp::SetOriginalChannel(std::vector<unsigned long>& channels) {
    if (!isPermittedToSet()) return CLIP_ERR_ACCESS;
    // Must come before the range check, because back() on an empty vector is undefined.
    HOLLIN_REFUSE_IF(channels.empty(), CLIP_ERR_INVALID_ARG, "Invalid argument.");
    // Works on a copy, so the caller's list keeps its order although it is passed by non-const
    // reference.
    std::vector<unsigned long> sorted = channels;
    // Both checks below need the sorted order: it puts the largest number last, and adjacent_find
    // sees duplicates only when they are neighbours.
    std::sort(sorted.begin(), sorted.end());
    HOLLIN_REFUSE_IF(sorted.back() > 15, CLIP_ERR_INVALID_ARG, "Invalid argument.");
    HOLLIN_REFUSE_IF(std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end(),
                     CLIP_ERR_INVALID_ARG, "Invalid argument.");
    mx_vOriginalChannels = std::move(sorted);
    return CLIP_SUCCESS;
}

// ---- proxy item

CProxyImp::CProxyImp(const std::string& avFileName, const std::string& rtmFileName,
                     unsigned long fileFormat, CRefer& clip)
    : CComponentImp(clip),
      mx_strAVFileName(avFileName),
      mx_strRTMFileName(rtmFileName),
      mx_ulFileFormat(fileFormat),
      mx_pVideo(new CProxyVideoImp(*this)) {}

CProxyImp::~CProxyImp() {
    // Only reached when no handle holds a sub-item: theirs count on this proxy.
    mx_pVideo->ReleaseImp();
    for (CProxyAudioImp* audio : mx_vAudio) audio->ReleaseImp();
}

bool CProxyImp::SetImp(IProxy*, CRefer*) { return false; }

// Passes the ban on to the sub-items, because callers may hold handles bound directly to them that
// never go through this proxy again. Items made later are covered in CreateAudio.
void CProxyImp::ForbidAccess() {
    CComponentImp::ForbidAccess();
    mx_pVideo->ForbidAccess();
    for (CProxyAudioImp* audio : mx_vAudio) audio->ForbidAccess();
}

// An empty name means the proxy has no such file: the answer is CLIP_ERR_NOT_SET, and the caller's
// string is not changed.
long CProxyImp::GetAVFileName(std::string& name) {
    HOLLIN_REFUSE_IF(!CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    if (mx_strAVFileName.empty()) return CLIP_ERR_NOT_SET;
    name = mx_strAVFileName;
    return CLIP_SUCCESS;
}

long CProxyImp::GetRTMFileName(std::string& name) {
    HOLLIN_REFUSE_IF(!CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    if (mx_strRTMFileName.empty()) return CLIP_ERR_NOT_SET;
    name = mx_strRTMFileName;
    return CLIP_SUCCESS;
}

// Binds the caller's handle to the proxy's one video item instead of copying values, so changes
// made through the handle act on the proxy itself. The item is passed twice, once as the interface
// and once as the count the handle refers to.
long CProxyImp::GetVideo(IProxyVideo& video) {
    HOLLIN_REFUSE_IF(!CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    HOLLIN_REFUSE_IF(!video.SetImp(mx_pVideo, mx_pVideo), CLIP_ERR_INVALID_ARG,
                     "Invalid argument.");
    return CLIP_SUCCESS;
}

// Counts the items created so far; 0 is a successful answer, not an error.
long CProxyImp::GetAudioChannel(unsigned long& count) {
    HOLLIN_REFUSE_IF(!CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    count = mx_vAudio.size();
    return CLIP_SUCCESS;
}

// The channel is a zero-based index in order of creation: with two items, 0 and 1 bind and 2 gives
// CLIP_ERR_NOT_SET.
long CProxyImp::GetAudio(unsigned long channel, IProxyAudio& audio) {
    HOLLIN_REFUSE_IF(!CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    HOLLIN_REFUSE_IF(channel >= mx_vAudio.size(), CLIP_ERR_NOT_SET,
                     "Proxy audio doesn't exist(ChannelNo = %lu).", channel);
    CProxyAudioImp* imp = mx_vAudio[channel];
    HOLLIN_REFUSE_IF(!audio.SetImp(imp, imp), CLIP_ERR_INVALID_ARG, "Invalid argument.");
    return CLIP_SUCCESS;
}

long CProxyImp::GetFileFormat(unsigned long& format) {
    HOLLIN_REFUSE_IF(!CanAccess(), CLIP_ERR_ACCESS, "Can't access object.");
    format = mx_ulFileFormat;
    return CLIP_SUCCESS;
}

// Appends a new audio item and binds the handle to it. Access is not a condition here, so it also
// works on a proxy that is already cut off.
long CProxyImp::CreateAudio(IProxyAudio& audio) {
    HOLLIN_REFUSE_IF(mx_vAudio.size() >= MAX_AUDIO, CLIP_ERR_MAX_COUNT,
                     "Can't create exceeding max.");
    auto* imp = new CProxyAudioImp(*this);
    // A late item takes over the proxy's state; otherwise it would stay open while its siblings
    // are forbidden.
    if (!CanAccess()) imp->ForbidAccess();
    // The item joins the list before the binding is tried, so the proxy owns it in either case. If
    // the handle refuses, the item stays and counts toward MAX_AUDIO.
    mx_vAudio.push_back(imp);
    HOLLIN_REFUSE_IF(!audio.SetImp(imp, imp), CLIP_ERR_INVALID_ARG, "Invalid argument.");
    return CLIP_SUCCESS;
}

// Needs no access, unlike the getters. Handles already bound see the new names at their next call,
// since they forward to this object.
void CProxyImp::SetFileNames(const std::string& avFileName, const std::string& rtmFileName) {
    mx_strAVFileName = avFileName;
    mx_strRTMFileName = rtmFileName;
}

// Copies a record into the video item and then creates one audio item per channel of the record.
// The items are added to those already present, so a second call would append more rather than
// replace them. The file format is not taken from the record; it was fixed at construction.
long CProxyImp::ApplyFormat(const CProxyFormat& format) {
    unsigned long width = 0, height = 0;
    format.GetResolution(width, height);
    long status = CLIP_SUCCESS;
    // Every value comes from a valid record, so a refusal here is an internal fault.
    const auto keep = [&status](long result) {
        // Keeps the first failure: later video values are still applied, but their results cannot
        // hide the earlier error.
        if (status == CLIP_SUCCESS) status = result;
    };
    keep(mx_pVideo->SetCodec(format.GetVideoCodec()));
    keep(mx_pVideo->SetBitRate(format.GetVideoBitRate()));
    keep(mx_pVideo->SetFrameRate(format.GetFrameRate()));
    keep(mx_pVideo->SetResolution(width, height));
    if (format.HasAspectRatio()) keep(mx_pVideo->SetAspectRatio(format.GetAspectRatio()));
    keep(mx_pVideo->SetOnScreenTimecode(format.GetOnScreenTimecode()));
    const unsigned long count = format.GetAudioChannel();
    // Testing the status on each turn means that a failure in the video part creates no audio
    // items, and a failure in one audio item stops the next from being made.
    for (unsigned long i = 0; i < count && status == CLIP_SUCCESS; ++i) {
        // A fresh handle for each turn, used only to reach the new item; the item stays in
        // mx_vAudio after the handle is gone.
        CProxyAudio audio;
        const long created = CreateAudio(audio);
        HOLLIN_REFUSE_IF(created != CLIP_SUCCESS, created, "Fail to create audio proxy.");
        // A single audio item carries the original channels 0 and 1 together. With more items each
        // carries its own: a count of 4 gives {0}, {1}, {2} and {3}.
        std::vector<unsigned long> channels = count == 1 ? std::vector<unsigned long>{0, 1}
                                                         : std::vector<unsigned long>{i};
        keep(audio.SetCodec(format.GetAudioCodec()));
        keep(audio.SetBitRate(format.GetAudioBitRate()));
        keep(audio.SetSamplingRate(format.GetSamplingRate()));
        keep(audio.SetOriginalChannel(channels));
    }
    return status;
}

// ---- handles

IProxy* CProxy::getImp() {
    // A bound handle uses its item, and an unbound one falls through to the null object, so the
    // result is never null and the forwarding methods below can use it directly.
    if (IProxy* imp = CReferer<IProxy>::getImp()) return imp;
    // One shared instance is enough for all unbound handles, because the null object holds no
    // state.
    static CNullProxy null;
    return &null;
}

long CProxy::GetAVFileName(std::string& name) { return getImp()->GetAVFileName(name); }
long CProxy::GetRTMFileName(std::string& name) { return getImp()->GetRTMFileName(name); }
long CProxy::GetVideo(IProxyVideo& video) { return getImp()->GetVideo(video); }
long CProxy::GetAudioChannel(unsigned long& count) { return getImp()->GetAudioChannel(count); }
long CProxy::GetAudio(unsigned long channel, IProxyAudio& audio) {
    return getImp()->GetAudio(channel, audio);
}
long CProxy::GetFileFormat(unsigned long& format) { return getImp()->GetFileFormat(format); }

// Stores a format for the class as a whole, not for the proxy this handle may be bound to. An
// incomplete record is refused and the earlier one stays in force; a valid one replaces it
// entirely, so an aspect ratio missing from the new record is not carried over.
long CProxy::SetFormat(CProxyFormat& format) {
    HOLLIN_REFUSE_IF(!format.IsValid(), CLIP_ERR_INVALID_ARG, "Invalid proxy format.");
    classFormat().format = format;
    classFormat().set = true;
    return CLIP_SUCCESS;
}

// Hands out a copy, so changing it has no effect until it is passed to SetFormat again. Before the
// first successful SetFormat the caller's record is left as it is.
long CProxy::GetFormat(CProxyFormat& format) {
    if (!classFormat().set) return CLIP_ERR_NOT_SET;
    format = classFormat().format;
    return CLIP_SUCCESS;
}

// Follows the same rule as CProxy::getImp, with the null object for video.
IProxyVideo* CProxyVideo::getImp() {
    if (IProxyVideo* imp = CReferer<IProxyVideo>::getImp()) return imp;
    static CNullProxyVideo null;
    return &null;
}

long CProxyVideo::GetCodec(unsigned long& codec) { return getImp()->GetCodec(codec); }
long CProxyVideo::GetBitRate(unsigned long& rate) { return getImp()->GetBitRate(rate); }
long CProxyVideo::GetFrameRate(unsigned long& rate) { return getImp()->GetFrameRate(rate); }
long CProxyVideo::GetResolution(unsigned long& width, unsigned long& height) {
    return getImp()->GetResolution(width, height);
}
long CProxyVideo::GetAspectRatio(unsigned long& aspect) {
    return getImp()->GetAspectRatio(aspect);
}
long CProxyVideo::GetOnScreenTimecode(bool& on) { return getImp()->GetOnScreenTimecode(on); }
// The handle checks nothing itself; permission and value are judged by the item it forwards to.
long CProxyVideo::SetCodec(unsigned long codec) { return getImp()->SetCodec(codec); }
long CProxyVideo::SetBitRate(unsigned long rate) { return getImp()->SetBitRate(rate); }
long CProxyVideo::SetFrameRate(unsigned long rate) { return getImp()->SetFrameRate(rate); }
long CProxyVideo::SetResolution(unsigned long width, unsigned long height) {
    return getImp()->SetResolution(width, height);
}
long CProxyVideo::SetAspectRatio(unsigned long aspect) {
    return getImp()->SetAspectRatio(aspect);
}
long CProxyVideo::SetOnScreenTimecode(bool on) { return getImp()->SetOnScreenTimecode(on); }

// Unbound audio handles, such as one just declared and not yet given to GetAudio or CreateAudio,
// end up at this null object.
IProxyAudio* CProxyAudio::getImp() {
    if (IProxyAudio* imp = CReferer<IProxyAudio>::getImp()) return imp;
    static CNullProxyAudio null;
    return &null;
}

long CProxyAudio::GetCodec(unsigned long& codec) { return getImp()->GetCodec(codec); }
long CProxyAudio::GetBitRate(unsigned long& rate) { return getImp()->GetBitRate(rate); }
long CProxyAudio::GetSamplingRate(unsigned long& rate) { return getImp()->GetSamplingRate(rate); }
long CProxyAudio::GetOriginalChannel(std::vector<unsigned long>& channels) {
    return getImp()->GetOriginalChannel(channels);
}
long CProxyAudio::SetCodec(unsigned long codec) { return getImp()->SetCodec(codec); }
long CProxyAudio::SetBitRate(unsigned long rate) { return getImp()->SetBitRate(rate); }
long CProxyAudio::SetSamplingRate(unsigned long rate) { return getImp()->SetSamplingRate(rate); }
long CProxyAudio::SetOriginalChannel(std::vector<unsigned long>& channels) {
    return getImp()->SetOriginalChannel(channels);
}

// ---- texts

std::string CProxyString::GetFileFormat() {
    unsigned long code = 0;
    // A failed read gives an empty text, and so does a code missing from the table, so callers
    // cannot tell the two apart by the result.
    if (mx_proxy.GetFileFormat(code) != CLIP_SUCCESS) return "";
    return codeText(Table::mx_pProxyFileFormat, code);
}

// A proxy without audio gives "0"; the empty text is left for a failed call.
std::string CProxyString::GetAudioChannel() {
    unsigned long count = 0;
    if (mx_proxy.GetAudioChannel(count) != CLIP_SUCCESS) return "";
    return std::to_string(count);
}

namespace {

// Reads one value of the proxy's video or first audio item; false when any call fails.
template <class Read>
bool readVideo(IProxy& proxy, Read read) {
    CProxyVideo video;
    // The && order matters: the reader runs only after the handle has been bound to the video
    // item.
    return proxy.GetVideo(video) == CLIP_SUCCESS && read(video) == CLIP_SUCCESS;
}

// Looks at item 0 only. After ApplyFormat on a new proxy that is representative, since each item
// gets the same codec, bit rate and sampling rate. Without audio items GetAudio refuses, and the
// text becomes empty.
template <class Read>
bool readAudio(IProxy& proxy, Read read) {
    CProxyAudio audio;
    return proxy.GetAudio(0, audio) == CLIP_SUCCESS && read(audio) == CLIP_SUCCESS;
}

}  // namespace

// The lambda writes the code into the local variable by reference, so it is meaningful only when
// readVideo returns true. The other video and audio texts use the same pattern.
std::string CProxyString::GetVideoCodec() {
    unsigned long code = 0;
    if (!readVideo(mx_proxy, [&](CProxyVideo& v) { return v.GetCodec(code); })) return "";
    return codeText(Table::mx_pProxyVideoCodec, code);
}

// The stored number is written in decimal as it is, without a unit or scaling.
std::string CProxyString::GetVideoBitRate() {
    unsigned long rate = 0;
    if (!readVideo(mx_proxy, [&](CProxyVideo& v) { return v.GetBitRate(rate); })) return "";
    return std::to_string(rate);
}

std::string CProxyString::GetFrameRate() {
    unsigned long code = 0;
    if (!readVideo(mx_proxy, [&](CProxyVideo& v) { return v.GetFrameRate(code); })) return "";
    return codeText(Table::mx_pProxyFrameRate, code);
}

// Joins the two dimensions with an "x", for example "640x480", instead of looking up a table text,
// because SetResolution also accepts sizes that no table check has seen.
std::string CProxyString::GetResolution() {
    unsigned long width = 0, height = 0;
    if (!readVideo(mx_proxy, [&](CProxyVideo& v) { return v.GetResolution(width, height); })) {
        return "";
    }
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string CProxyString::GetAspectRatio() {
    unsigned long code = 0;
    if (!readVideo(mx_proxy, [&](CProxyVideo& v) { return v.GetAspectRatio(code); })) return "";
    return codeText(Table::mx_pProxyAspectRatio, code);
}

std::string CProxyString::GetOnScreenTimecode() {
    bool on = false;
    if (!readVideo(mx_proxy, [&](CProxyVideo& v) { return v.GetOnScreenTimecode(on); })) {
        return "";
    }
    // The table works with numeric codes, so the flag is turned into 1 or 0 for the lookup.
    return codeText(Table::mx_pOnScreenTimecode, on ? 1 : 0);
}

std::string CProxyString::GetAudioCodec() {
    unsigned long code = 0;
    if (!readAudio(mx_proxy, [&](CProxyAudio& a) { return a.GetCodec(code); })) return "";
    return codeText(Table::mx_pProxyAudioCodec, code);
}

// Gives the rate of the first audio item, not a sum over all of them.
std::string CProxyString::GetAudioBitRate() {
    unsigned long rate = 0;
    if (!readAudio(mx_proxy, [&](CProxyAudio& a) { return a.GetBitRate(rate); })) return "";
    return std::to_string(rate);
}

// Unlike the bit rate, the sampling rate is stored as a table code, so it has to be translated
// instead of printed as a number.
std::string CProxyString::GetSamplingRate() {
    unsigned long code = 0;
    if (!readAudio(mx_proxy, [&](CProxyAudio& a) { return a.GetSamplingRate(code); })) return "";
    return codeText(Table::mx_pProxyAudioSamplingRate, code);
}

}  // namespace kivo_middle_clip_manager
