// The text of a clip's XML.
#include "hollin/xml/clip_document.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <functional>
#include <list>

#include <hollin/clip_status.h>
#include <hollin/config.h>
#include <hollin/file_mapper.h>
#include <hollin/items.h>
#include <hollin/memo.h>
#include <hollin/proxy.h>
#include <hollin/video.h>
#include <mostel/codec.h>
#include <mostel/datetime.h>

#include "ClipImp.h"
#include "ClipLog.h"
#include "EssenceDocument.h"
#include "RelationDocument.h"
#include "SaveErrorDecider.h"

namespace kivo_middle_clip_manager {

namespace {

using Clip = CXMLConvertClip;

// The standard XML Schema instance namespace name. Readers compare it character by character, so
// it must stay exactly as it is; RootAttributes binds it to the "xsi" prefix.
const char kSchemaInstance[] = "http://www.w3.org/2001/XMLSchema-instance";

// Whether a getter's status says the value is there to be looked at.
bool readable(long status) { return status == CLIP_SUCCESS; }

// Leaves a step with the code of a failed document.
void raise(long code) {
    // Turns the status codes of the relation and essence writers into the exception that SetClip
    // catches. Success passes through, so a call can be wrapped without a test of its own.
    if (code != CLIP_SUCCESS) throw DocException{code};
}

// The clip's video item, the empty placeholder counting as one.
bool bindVideo(CClipImp& clip, CVideoGetting& video) {
    const long status = clip.GetVideoGetting(video);
    return status == CLIP_SUCCESS || status == CLIP_ERR_EMPTY_VIDEO;
}

// A date that can't be given as local time goes to DOC_INTERNAL as an invalid argument, so no
// element is written from a failed conversion.
std::string dateText(const CDateTime& date) {
    std::string text;
    if (date.GetLocalTimeString(text) != 0) DOC_INTERNAL(CLIP_ERR_INVALID_ARG);
    return text;
}

// "E"/"W" (or "N"/"S") and the absolute value to five places; -0.0 counts as zero.
std::string coordinateText(double value, char positive, char negative) {
    // With 'E' and 'W', 139.75 gives "E139.75000" and -0.5 gives "W0.50000". The sign is taken
    // before rounding, so -0.000001 still gives "W0.00000". snprintf cuts an absurdly large value
    // at the buffer's end instead of writing past it.
    char text[64];
    std::snprintf(text, sizeof text, "%c%.5f", value < 0 ? negative : positive, std::fabs(value));
    return text;
}

}  // namespace

// The existence of the second document is the switch for dual saving: SetClip tests the pointer,
// not a flag. The blank-serial choice governs the first document only, since SaveClipDual passes
// true for the second.
CClipDocument::CClipDocument(bool blankSerial, bool dual)
    : mx_pDocument(new CXMLDocument), mx_bBlankSerial(blankSerial) {
    if (dual) mx_pSubDocument.reset(new CXMLDocument);
}

CClipDocument::~CClipDocument() = default;

// Returns a reference, so without a second document it needs an empty string that outlives the
// call; the static one serves for that.
const std::string& CClipDocument::GetXMLSubString() const {
    static const std::string kNone;
    return mx_pSubDocument ? mx_pSubDocument->GetString() : kNone;
}

// Leaves `position` untouched when it returns false. The position is an offset into the first
// document's text; in a dual save the second text can differ in length before the user area, so
// the offset must not be applied there.
bool CClipDocument::GetUserAreaPosition(unsigned long& position) const {
    if (!mx_bUserArea) return false;
    position = mx_ulUserAreaPos;
    return true;
}

// The boundary for DocException: the save steps below throw it and callers see only its code.
// After a failure the first document keeps whatever was written up to that point, so its text is
// usable only after CLIP_SUCCESS. The next call starts by clearing it.
long CClipDocument::SetClip(CClipImp& clip, bool complete) {
    mx_bComplete = complete;
    mx_bUserArea = false;
    try {
        if (mx_pSubDocument) {
            SaveClipDual(clip);
        } else {
            SaveClip(clip);
        }
    } catch (const DocException& e) {
        // A failed save must not report a user area position, whichever step it stopped in.
        mx_bUserArea = false;
        return e.code;
    }
    return CLIP_SUCCESS;
}

// ---- version

bool CClipDocument::isVersion3_2(CClipImp& clip) {
    // Looks at the proxy alone, so a clip without one is never 3.2. A value that can't be read is
    // passed over and does not raise the version; one readable value outside the older range is
    // enough to return true.
    CProxy proxy;
    if (clip.GetProxy(proxy) != CLIP_SUCCESS) return false;
    unsigned long value = 0;
    if (readable(proxy.GetFileFormat(value)) && value == 1) return true;
    unsigned long channels = 0;
    // An unreadable count is taken as zero, which skips the channel loop but still lets the proxy
    // video be examined.
    if (!readable(proxy.GetAudioChannel(channels))) channels = 0;
    if (channels > 2) return true;
    for (unsigned long channel = 0; channel < channels; ++channel) {
        CProxyAudio audio;
        if (proxy.GetAudio(channel, audio) != CLIP_SUCCESS) continue;
        if (readable(audio.GetCodec(value)) && value == 1) return true;
        // 32000 and 64000 are the two bit rates the older versions can hold; 48000, for example,
        // makes the clip 3.2.
        if (readable(audio.GetBitRate(value)) && value != 32000 && value != 64000) return true;
        if (readable(audio.GetSamplingRate(value)) && value != 24000) return true;
    }
    CProxyVideo video;
    if (proxy.GetVideo(video) != CLIP_SUCCESS) return false;
    if (readable(video.GetCodec(value)) && value == 1) return true;
    // Both limits belong to the older range: 192000 and 2000000 don't raise the version, 191999
    // and 2000001 do.
    if (readable(video.GetBitRate(value)) && (value < 192000 || value > 2000000)) return true;
    if (readable(video.GetFrameRate(value)) && (value == 6 || value == 7)) return true;
    unsigned long width = 0, height = 0;
    // The resolution table holds width and height packed in one number, width in the upper 16
    // bits: 320 by 240 becomes 0x014000F0. A height of 65536 or more would run into the width. A
    // resolution that can't be read leaves the answer at false.
    return readable(video.GetResolution(width, height)) &&
           !CXMLConvert::IsValid(Clip::mx_pProxyResolution, 3, (width << 16) | height);
}

// Two independent reasons: a proxy frame rate code of 2 or 5, or AVC-Intra as the clip's own video
// codec. The && chain reads the proxy video only after the proxy itself was obtained.
bool CClipDocument::isVersion3_1(CClipImp& clip) {
    CProxy proxy;
    CProxyVideo proxyVideo;
    unsigned long rate = 0;
    if (clip.GetProxy(proxy) == CLIP_SUCCESS && proxy.GetVideo(proxyVideo) == CLIP_SUCCESS &&
        readable(proxyVideo.GetFrameRate(rate)) && (rate == 2 || rate == 5)) {
        return true;
    }
    // Reached without a proxy too, so a clip that has none can still be 3.1 through its codec.
    CVideoGetting video;
    CCodec codec;
    return bindVideo(clip, video) && readable(video.GetCodec(codec)) &&
           codec.GetType() == CCodec::KIND_AVC_INTRA;
}

// Tries the video first, then the user area, then the relation, and stops at the first hit. An
// empty video placeholder takes part as well, since bindVideo accepts it.
bool CClipDocument::isVersion3_0(CClipImp& clip) {
    CVideoGetting video;
    if (bindVideo(clip, video)) {
        CCodec codec;
        if (readable(video.GetCodec(codec)) && codec == CCodec::DVCPROHD) return true;
        unsigned long value = 0, other = 0, state = 0;
        if (readable(video.GetFrameRate(value))) {
            // The whole code must match. A frame rate outside this list doesn't end the search;
            // the ratio, pulldown, user area and relation are still asked.
            for (unsigned long code : {0x02000058UL, 0x02000099UL, 0x020000B2UL, 0x4200005EUL,
                                       0x4200007CUL, 0x8200005EUL, 0x8200007CUL}) {
                if (value == code) return true;
            }
        }
        // That a ratio can be read is what counts; the three numbers themselves are not looked at.
        if (readable(video.GetVFRRatio(value, other, state))) return true;
        if (readable(video.GetPulldown(value)) && value == 0x140000) return true;
    }
    long position = 0;
    std::string area;
    // State 1 (in the file) answers the position; state 2 (held) answers the text itself.
    if (clip.GetUserAreaPos(position) == CLIP_SUCCESS) return true;
    if (clip.GetUserArea(area) == CLIP_SUCCESS) return true;
    CRelation relation;
    bool flag = false;
    // The presence of the flag decides, not its value: a readable false also makes the clip 3.0.
    return clip.GetRelation(relation) == CLIP_SUCCESS &&
           readable(relation.GetPrevContinuousFlag(flag));
}

bool CClipDocument::isVersion2_0(CClipImp& clip) {
    CProxy proxy;
    return clip.GetProxy(proxy) == CLIP_SUCCESS;
}

XML_VERSION CClipDocument::GetVersion(CClipImp& clip) {
    if (isVersion3_2(clip)) return XML_VERSION_3_2;
    if (isVersion3_1(clip)) return XML_VERSION_3_1;
    if (isVersion3_0(clip)) return XML_VERSION_3_0;
    if (isVersion2_0(clip)) return XML_VERSION_2_0;
    return XML_VERSION_1_0;
}

// ---- document frame

std::vector<std::string> CClipDocument::RootAttributes(const Config& config, CClipImp& clip) {
    // Indexed by the XML_VERSION value, so the order here must follow the enumeration; a new
    // version needs its entry in the same place.
    static const char* const kVersions[] = {"1.0", "2.0", "3.0", "3.1", "3.2"};
    std::vector<std::string> attributes = {"xmlns:xsi", kSchemaInstance};
    // A fixed-version configuration gets the 1.0 namespace whatever the clip contains, and
    // GetVersion is not asked at all.
    if (config.IsVersionFixed()) {
        attributes.insert(attributes.end(), {"xmlns", std::string(config.GetUrn()) + "1.0"});
        return attributes;
    }
    const XML_VERSION version = GetVersion(clip);
    // Outside the fixed case a 1.0 document carries no default namespace; only "xmlns:xsi" is
    // returned. From 2.0 on, the URN is followed by the version, such as "3.1".
    if (version != XML_VERSION_1_0) {
        attributes.insert(attributes.end(),
                          {"xmlns", std::string(config.GetUrn()) + kVersions[version]});
    }
    return attributes;
}

// The steps append to one text, so their order is the element order. SaveClipHead leaves KivoMain
// and ClipContent open; the end call after the metadata closes the inner one, and SaveUserArea
// finishes the root. A step that left an element open would make these closings hit the wrong
// element.
void CClipDocument::SaveClip(CClipImp& clip) {
    mx_pDocument->Clear();
    const FormatConfig format(clip);
    Config* config = format.GetConfiguration();
    assert(config != 0 && "config != 0");
    if (!config) DOC_INTERNAL(CLIP_ERR_NULL_POINTER);
    // One-file formats are written without "ClipName"; the same property selects the essence
    // writer two steps below.
    SaveClipHead(*mx_pDocument, clip, !config->IsOneFile(), RootAttributes(*config, clip));
    SaveRelation(*mx_pDocument, clip, mx_bBlankSerial);
    SaveEssenceList(clip, config->IsOneFile());
    SaveClipMetadata(clip);
    mx_pDocument->SetEndElement();  // ClipContent
    SaveUserArea(clip);
}

// Writes two texts that differ only in the relation, where the second has the serial blanked
// whatever the constructor was told. Configurations with a fixed version are refused here, before
// anything is appended.
void CClipDocument::SaveClipDual(CClipImp& clip) {
    mx_pDocument->Clear();
    mx_pSubDocument->Clear();
    const FormatConfig format(clip);
    Config* config = format.GetConfiguration();
    if (!config || config->IsVersionFixed()) {
        HOLLIN_LOG_ERROR("Hollin module error occurred.");
        throw DocException{CLIP_ERR_INTERNAL};
    }
    // Computed once and used for both heads, so the two documents declare the same version.
    const std::vector<std::string> root = RootAttributes(*config, clip);
    SaveClipHead(*mx_pDocument, clip, true, root);
    SaveClipHead(*mx_pSubDocument, clip, true, root);
    SaveRelation(*mx_pDocument, clip, mx_bBlankSerial);
    SaveRelation(*mx_pSubDocument, clip, true);
    // The rest is the same in both: built once, copied into the second.
    const std::size_t tail = mx_pDocument->GetString().size();
    // From here on only the first document is written. `tail` was taken right after its relation:
    // if that text was 900 characters long then, the copy starts at 900, however long the second
    // text is.
    SaveEssenceList(clip, false);
    SaveClipMetadata(clip);
    mx_pDocument->SetEndElement();  // ClipContent
    SaveUserArea(clip);
    // Must come after SaveUserArea, because the copied part has to contain the closing tags of
    // ClipContent and KivoMain, which are still open in the second document. CopyLastString then
    // forgets those open elements.
    mx_pSubDocument->CopyLastString(*mx_pDocument, tail);
}

// Opens KivoMain and ClipContent and returns with both still open; the caller has to close them.
// The name, when wanted, and the UMID must be obtainable even in an incomplete save, since their
// statuses don't go through the decider.
void CClipDocument::SaveClipHead(CXMLDocument& document, CClipImp& clip, bool clipName,
                                 const std::vector<std::string>& root) {
    document.SetStartElement("KivoMain", root);
    document.SetStartElement("ClipContent");
    std::string text;
    if (clipName) {
        const long status = clip.GetName(text);
        if (status != CLIP_SUCCESS) DOC_INTERNAL(status);
        DOC_TEXT(document, "ClipName", text);
    }
    const long status = clip.GetUMID(text);
    if (status != CLIP_SUCCESS) DOC_INTERNAL(status);
    DOC_TEXT(document, "GlobalClipID", text);
    const SaveErrorDecider decider(mx_bComplete);
    unsigned long value = 0;
    // An incomplete save writes a duration of 0 without asking the clip, so whatever length the
    // clip has so far doesn't reach the text.
    if (!mx_bComplete) {
        document.SetElement("Duration", 0UL);
    } else if (DOC_REQUIRED(decider, clip.GetDuration(value), "Duration")) {
        document.SetElement("Duration", value);
    }
    if (DOC_REQUIRED(decider, clip.GetEditUnit(value), "EditUnit")) {
        document.SetElement("EditUnit", CXMLConvert::CodeToStr(Clip::mx_pEditUnit, 6, value));
    }
}

// Takes the document as a parameter, unlike the later steps, because a dual save writes a
// different relation into each text.
void CClipDocument::SaveRelation(CXMLDocument& document, CClipImp& clip, bool blankSerial) {
    raise(CRelationDocument(document, blankSerial).SetClip(clip));
}

// Both writers append to the first document and share one interface; the format alone decides
// which is used. A failure code leaves through raise, and the unique_ptr frees the writer on that
// path too.
void CClipDocument::SaveEssenceList(CClipImp& clip, bool oneFile) {
    std::unique_ptr<CEssenceDocument> essence;
    if (oneFile) {
        essence.reset(new CGopDocument(*mx_pDocument, mx_bComplete));
    } else {
        essence.reset(new CIntraDocument(*mx_pDocument, mx_bComplete));
    }
    raise(essence->SetClip(clip));
}

// Ends the document in one of two ways. Without a user area the root is closed here; with one, the
// area's own text must bring the closing of KivoMain, so no end element may follow it.
void CClipDocument::SaveUserArea(CClipImp& clip) {
    std::string area;
    const long status = clip.GetUserArea(area);
    if (status == CLIP_ERR_NOT_SET) {
        mx_pDocument->SetEndElement();  // KivoMain
        return;
    }
    if (status != CLIP_SUCCESS) throw DocException{status};
    mx_bUserArea = true;
    // Has to be measured before the area is appended, so that it is the offset of the area's first
    // character.
    mx_ulUserAreaPos = mx_pDocument->GetString().size();
    mx_pDocument->SetLastString(area);
}

// ---- clip metadata

void CClipDocument::SaveClipMetadata(CClipImp& clip) {
    // Each step below closes what it opens, so the last end call meets ClipMetadata again. The
    // order of the calls is the order of the elements in the text.
    CXMLDocument& d = *mx_pDocument;
    const SaveErrorDecider decider(mx_bComplete);
    d.SetStartElement("ClipMetadata");
    std::string text;
    if (DOC_OPTIONAL(decider, clip.GetUserClipName(text))) DOC_TEXT(d, "UserClipName", text);
    unsigned long dataSource = 1;
    if (DOC_REQUIRED(decider, clip.GetDataSource(dataSource), "DataSource")) {
        d.SetElement("DataSource", CXMLConvert::CodeToStr(Clip::mx_pDataSource, 2, dataSource));
    } else {
        // Drops whatever a failed getter may have left in the variable. Of the data source values,
        // only 0 makes SaveShoot ask for dates by itself.
        dataSource = 1;  // not shooting, for the rules of "Shoot"
    }
    bool mark = false;
    if (DOC_OPTIONAL(decider, clip.GetShotMark(mark))) {
        d.SetElement("ShotMark", CXMLConvert::BoolToStr(mark));
    }
    SaveAccess(clip);
    SaveDevice(clip);
    SaveShoot(clip, dataSource);
    SaveScenario(clip);
    SaveNews(clip);
    SaveMemo(clip);
    SaveThumbnail(clip);
    SaveProxy(clip);
    d.SetEndElement();
}

// The element is opened before anything is read, so "Access" appears even when an incomplete save
// has none of its members. `text` and `date` are reused, so each must be written before the next
// getter runs.
void CClipDocument::SaveAccess(CClipImp& clip) {
    CXMLDocument& d = *mx_pDocument;
    const SaveErrorDecider decider(mx_bComplete);
    d.SetStartElement("Access");
    std::string text;
    CDateTime date;
    if (DOC_OPTIONAL(decider, clip.GetCreator(text))) DOC_TEXT(d, "Creator", text);
    if (DOC_REQUIRED(decider, clip.GetCreationDate(date), "CreationDate")) {
        d.SetElement("CreationDate", dateText(date));
    }
    if (DOC_OPTIONAL(decider, clip.GetUpdatePersonImp(text))) DOC_TEXT(d, "LastUpdatePerson", text);
    if (DOC_REQUIRED(decider, clip.GetUpdateDate(date), "LastUpdateDate")) {
        d.SetElement("LastUpdateDate", dateText(date));
    }
    d.SetEndElement();
}

namespace {

using TextGetter = std::function<long(std::string&)>;

// A group of three optional texts of which a complete save needs at least one.
void saveGroup(CXMLDocument& d, bool complete, const char* element, const char* missing,
               const std::array<std::pair<const char*, TextGetter>, 3>& members) {
    // Works in two passes: all three getters run first and the texts are kept, then the element is
    // written. That way a group with nothing in it is noticed before its start tag is in the text.
    // An incomplete save with no member still writes the element, empty.
    const SaveErrorDecider decider(complete);
    std::array<std::string, 3> texts;
    std::array<bool, 3> present{};
    for (std::size_t i = 0; i < members.size(); ++i) {
        present[i] = DOC_OPTIONAL(decider, members[i].second(texts[i]));
    }
    if (complete && !present[0] && !present[1] && !present[2]) DOC_MISSING(missing);
    d.SetStartElement(element);
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (present[i]) DOC_TEXT(d, members[i].first, texts[i]);
    }
    d.SetEndElement();
}

}  // namespace

void CClipDocument::SaveDevice(CClipImp& clip) {
    CDevice device;
    // No device means no element at all; the rule of at least one text applies only once a device
    // exists.
    if (!DOC_OPTIONAL(SaveErrorDecider(mx_bComplete), clip.GetDevice(device))) return;
    // The lambdas hold `device` by reference. saveGroup calls them before it returns and keeps
    // none of them, so the reference stays valid.
    saveGroup(*mx_pDocument, mx_bComplete, "Device", "Manufacturer or SerialNo or ModelName",
              {{{"Manufacturer", [&](std::string& t) { return device.GetManufacturer(t); }},
                {"SerialNo.", [&](std::string& t) { return device.GetSerialNo(t); }},
                {"ModelName", [&](std::string& t) { return device.GetModelName(t); }}}});
}

void CClipDocument::SaveShoot(CClipImp& clip, unsigned long dataSource) {
    CXMLDocument& d = *mx_pDocument;
    // Shooter and location are read leniently because their presence is itself an input to the
    // rule for the dates.
    const SaveErrorDecider lenient(false);
    std::string shooter;
    CDateTime start, end;
    CShootingLocation location;
    const bool hasShooter = DOC_OPTIONAL(lenient, clip.GetShooter(shooter));
    // The two date statuses are only stored here and judged below, once it is known whether dates
    // are required.
    const long startStatus = clip.GetStartDate(start);
    const long endStatus = clip.GetEndDate(end);
    const bool hasLocation = DOC_OPTIONAL(lenient, clip.GetShootingLocation(location));
    // A rendered clip with neither shooter nor location needs no dates.
    const bool datesRequired = mx_bComplete && (dataSource == 0 || hasShooter || hasLocation);
    // In a complete save, data source 1 with a shooter requires both dates, data source 1 with
    // neither shooter nor location requires none, and data source 0 requires them in any case. An
    // incomplete save never requires them.
    const SaveErrorDecider decider(datesRequired);
    const bool hasStart = DOC_REQUIRED(decider, startStatus, "StartDate");
    const bool hasEnd = DOC_REQUIRED(decider, endStatus, "EndDate");
    // With none of the four parts present, "Shoot" is left out rather than written empty.
    if (!hasShooter && !hasStart && !hasEnd && !hasLocation) return;
    d.SetStartElement("Shoot");
    if (hasShooter) DOC_TEXT(d, "Shooter", shooter);
    if (hasStart) d.SetElement("StartDate", dateText(start));
    if (hasEnd) d.SetElement("EndDate", dateText(end));
    if (hasLocation) SaveLocation(location);
    d.SetEndElement();
}

// Statuses are stored and judged twice. The first pass treats each value as optional, to learn
// whether there is any GPS information; if there is, longitude, latitude and source are judged
// again as required. A location with just an altitude therefore fails the longitude check in a
// complete save, while one with just a place name is fine.
void CClipDocument::SaveLocation(IShootingLocation& location) {
    CXMLDocument& d = *mx_pDocument;
    const SaveErrorDecider decider(mx_bComplete);
    long altitude = 0;
    double longitude = 0, latitude = 0;
    unsigned long source = 0;
    std::string place;
    const long altitudeStatus = location.GetAltitude(altitude);
    const long longitudeStatus = location.GetLongitude(longitude);
    const long latitudeStatus = location.GetLatitude(latitude);
    const long sourceStatus = location.GetSource(source);
    const bool hasAltitude = DOC_OPTIONAL(decider, altitudeStatus);
    const bool hasLongitude = DOC_OPTIONAL(decider, longitudeStatus);
    const bool hasLatitude = DOC_OPTIONAL(decider, latitudeStatus);
    const bool hasSource = DOC_OPTIONAL(decider, sourceStatus);
    const bool hasPlace = DOC_OPTIONAL(decider, location.GetPlaceName(place));
    const bool gps = hasAltitude || hasLongitude || hasLatitude || hasSource;
    if (mx_bComplete && !gps && !hasPlace) DOC_MISSING("GPS Info or PlaceName");
    d.SetStartElement("Location");
    if (gps) {
        if (hasAltitude) {
            char text[32];
            // The sign is written for positive values and zero too: 120 gives "+120", 0 gives
            // "+0", -5 gives "-5". A 64-bit value needs at most 20 characters and the terminator.
            std::snprintf(text, sizeof text, "%+ld", altitude);
            d.SetElement("Altitude", text);
        }
        if (DOC_REQUIRED(decider, longitudeStatus, "Longitude")) {
            d.SetElement("Longitude", coordinateText(longitude, 'E', 'W'));
        }
        if (DOC_REQUIRED(decider, latitudeStatus, "Latitude")) {
            d.SetElement("Latitude", coordinateText(latitude, 'N', 'S'));
        }
        if (DOC_REQUIRED(decider, sourceStatus, "Source")) {
            d.SetElement("Source", CXMLConvert::CodeToStr(Clip::mx_pSource, 3, source));
        }
    }
    if (hasPlace) DOC_TEXT(d, "PlaceName", place);
    d.SetEndElement();
}

// A scenario is optional, but one that exists needs its program name in a complete save. Scene and
// take may each be absent, and `number` is written before it is read again.
void CClipDocument::SaveScenario(CClipImp& clip) {
    CXMLDocument& d = *mx_pDocument;
    const SaveErrorDecider decider(mx_bComplete);
    CScenario scenario;
    if (!DOC_OPTIONAL(decider, clip.GetScenario(scenario))) return;
    d.SetStartElement("Scenario");
    std::string program;
    if (DOC_REQUIRED(decider, scenario.GetProgramName(program), "ProgramName")) {
        DOC_TEXT(d, "ProgramName", program);
    }
    unsigned long number = 0;
    if (DOC_OPTIONAL(decider, scenario.GetSceneNo(number))) d.SetElement("SceneNo.", number);
    if (DOC_OPTIONAL(decider, scenario.GetTakeNo(number))) d.SetElement("TakeNo.", number);
    d.SetEndElement();
}

// Follows the same rule as the device: no element without news, and at least one of the three
// texts in a complete save.
void CClipDocument::SaveNews(CClipImp& clip) {
    CNews news;
    if (!DOC_OPTIONAL(SaveErrorDecider(mx_bComplete), clip.GetNews(news))) return;
    saveGroup(*mx_pDocument, mx_bComplete, "News", "Reporter or Purpose or Object",
              {{{"Reporter", [&](std::string& t) { return news.GetReporter(t); }},
                {"Purpose", [&](std::string& t) { return news.GetPurpose(t); }},
                {"Object", [&](std::string& t) { return news.GetObject(t); }}}});
}

namespace {

// "Memo" with its identifier, offset and person; the caller adds the text or voice and ends it.
void startMemo(CXMLDocument& d, IMemo& memo, unsigned long id, const SaveErrorDecider& decider) {
    d.SetStartElement("Memo", {"MemoID", CXMLConvert::ToStr(id)});
    unsigned long offset = 0;
    if (DOC_OPTIONAL(decider, memo.GetOffset(offset))) d.SetElement("Offset", offset);
    std::string person;
    if (DOC_OPTIONAL(decider, memo.GetPerson(person))) DOC_TEXT(d, "Person", person);
}

}  // namespace

// Collects both kinds of memo before opening "MemoList", so the list is opened only when it will
// have an entry. Text memos are written first, then voice memos, each in the order of its ID list.
void CClipDocument::SaveMemo(CClipImp& clip) {
    CXMLDocument& d = *mx_pDocument;
    const SaveErrorDecider decider(mx_bComplete);
    std::list<unsigned long> textIDs, voiceIDs;
    // The ID list is fetched only when there are text memos; any failure of it then counts as an
    // error.
    if (clip.GetTextMemoCount() > 0) {
        const long status = clip.GetTextMemoIDList(textIDs);
        if (status != CLIP_SUCCESS) DOC_INTERNAL(status);
    }
    const long voiceStatus = clip.GetVoiceMemoIDList(voiceIDs);
    // For voice memos "not set" simply means there are none, and the list stays empty.
    if (voiceStatus != CLIP_SUCCESS && voiceStatus != CLIP_ERR_NOT_SET) DOC_INTERNAL(voiceStatus);
    // Voice memos still being recorded are not in the clip's XML yet.
    std::list<CVoiceMemoImp*> voices;
    // The pointers kept in `voices` are borrowed from the clip: nothing here frees them, and they
    // must stay valid until the second loop below is done.
    for (unsigned long id : voiceIDs) {
        CVoiceMemoImp* voice = nullptr;
        const long status = clip.GetVoiceMemoImp(id, voice);
        if (status != CLIP_SUCCESS) DOC_INTERNAL(status);
        if (!voice->IsBeingCreated()) voices.push_back(voice);
    }
    // Tests the filtered voices, not the IDs: a clip whose only voice memo is still being recorded
    // gets no list.
    if (textIDs.empty() && voices.empty()) return;
    d.SetStartElement("MemoList");
    for (unsigned long id : textIDs) {
        CTextMemo memo;
        const long status = clip.GetTextMemo(id, memo);
        if (status != CLIP_SUCCESS) DOC_INTERNAL(status);
        startMemo(d, memo, id, decider);
        std::string text;
        if (DOC_REQUIRED(decider, memo.GetText(text), "Text")) DOC_TEXT(d, "Text", text);
        d.SetEndElement();
    }
    for (CVoiceMemoImp* voice : voices) {
        unsigned long id = 0;
        const long idStatus = voice->GetMemoID(id);
        if (idStatus != CLIP_SUCCESS) DOC_INTERNAL(idStatus);
        startMemo(d, *voice, id, decider);
        d.SetStartElement("Voice");
        d.SetElement("VoiceFormat", "WAV");
        unsigned long value = 0;
        if (DOC_REQUIRED(decider, voice->GetSamplingRate(value), "VoiceSamplingRate")) {
            d.SetElement("VoiceSamplingRate",
                         CXMLConvert::CodeToStr(Clip::mx_pVoiceSamplingRate, 1, value));
        }
        if (DOC_REQUIRED(decider, voice->GetBitsPerSample(value), "VoiceBitsPerSample")) {
            d.SetElement("VoiceBitsPerSample",
                         CXMLConvert::CodeToStr(Clip::mx_pVoiceBitsPerSample, 1, value));
        }
        if (DOC_OPTIONAL(decider, voice->GetRecCondition(value))) {
            d.SetElement("RecCondition", CXMLConvert::CodeToStr(Clip::mx_pRecCondition, 2, value));
        }
        // Closes "Voice", then "Memo", which startMemo left open.
        d.SetEndElement();
        d.SetEndElement();
    }
    d.SetEndElement();
}

// Having no thumbnail is accepted and writes nothing. Once there is one, offset, width and height
// are required in a complete save; the format is the constant "BMP" and is not read from the clip.
void CClipDocument::SaveThumbnail(CClipImp& clip) {
    CXMLDocument& d = *mx_pDocument;
    const SaveErrorDecider decider(mx_bComplete);
    CThumbnail thumbnail;
    if (!DOC_OPTIONAL(decider, clip.GetThumbnailImp(thumbnail))) return;
    d.SetStartElement("Thumbnail");
    unsigned long value = 0;
    if (DOC_REQUIRED(decider, thumbnail.GetFrameOffset(value), "FrameOffset")) {
        d.SetElement("FrameOffset", value);
    }
    d.SetElement("ThumbnailFormat", "BMP");
    if (DOC_REQUIRED(decider, thumbnail.GetWidth(value), "Width")) d.SetElement("Width", value);
    if (DOC_REQUIRED(decider, thumbnail.GetHeight(value), "Height")) d.SetElement("Height", value);
    d.SetEndElement();
}

// ---- proxy: its failures never fail the save

namespace {

// Every proxy value but the aspect ratio must be readable.
void needProxyValue(long status) {
    // Throws away the whole proxy, not the save: SaveProxy catches the exception. The
    // SaveErrorDecider is not asked, so the rule is the same for complete and incomplete saves.
    if (status != CLIP_SUCCESS) DOC_INTERNAL(status);
}

}  // namespace

void CClipDocument::SaveProxy(CClipImp& clip) {
    CXMLDocument& d = *mx_pDocument;
    CProxy proxy;
    if (clip.GetProxy(proxy) != CLIP_SUCCESS) return;
    // A proxy that fails half-way is cut out whole, so the text stays well formed.
    const CXMLDocument::Mark before = d.GetMark();
    try {
        unsigned long format = 0, channels = 0;
        // The format and channel count are read before the first tag, as the channel count drives
        // the audio loop below.
        needProxyValue(proxy.GetFileFormat(format));
        needProxyValue(proxy.GetAudioChannel(channels));
        d.SetStartElement("Proxy");
        d.SetElement("ProxyFormat", CXMLConvert::CodeToStr(Clip::mx_pProxyFileFormat, 2, format));
        d.SetStartElement("ProxyElementList");
        CProxyVideo video;
        needProxyValue(proxy.GetVideo(video));
        SaveProxyVideo(video);
        for (unsigned long channel = 0; channel < channels; ++channel) {
            CProxyAudio audio;
            needProxyValue(proxy.GetAudio(channel, audio));
            SaveProxyAudio(audio);
        }
        d.SetEndElement();
        d.SetEndElement();
    } catch (const DocException&) {
        // Cuts both the text and the stack of open elements. With KivoMain, ClipContent and
        // ClipMetadata open, the mark has depth 3; an audio channel that fails inside
        // "ProxyElementList" does so at depth 5, and without the cut the closing tags that follow
        // would end the wrong elements.
        d.RollBack(before);
    }
}

void CClipDocument::SaveProxyVideo(IProxyVideo& video) {
    CXMLDocument& d = *mx_pDocument;
    unsigned long codec = 0, bitRate = 0, frameRate = 0, width = 0, height = 0, aspect = 0;
    bool onScreen = false;
    needProxyValue(video.GetCodec(codec));
    needProxyValue(video.GetBitRate(bitRate));
    needProxyValue(video.GetFrameRate(frameRate));
    needProxyValue(video.GetResolution(width, height));
    // Judged with a lenient decider whatever the save, so a missing ratio only drops its element
    // while the other values must be there.
    const bool hasAspect = DOC_OPTIONAL(SaveErrorDecider(false), video.GetAspectRatio(aspect));
    needProxyValue(video.GetOnScreenTimecode(onScreen));
    d.SetStartElement("ProxyVideo");
    d.SetElement("ProxyVideoCodec", CXMLConvert::CodeToStr(Clip::mx_pProxyVideoCodec, 2, codec));
    d.SetElement("ProxyVideoBitRate", bitRate);
    d.SetElement("ProxyFrameRate", CXMLConvert::CodeToStr(Clip::mx_pProxyFrameRate, 8, frameRate));
    d.SetElement("ProxyResolution", Clip::CodeToStrProxyResolution(width, height));
    if (hasAspect) {
        d.SetElement("AspectRatio", CXMLConvert::CodeToStr(Clip::mx_pProxyAspectRatio, 2, aspect));
    }
    d.SetElement("OnScreenTimecode", onScreen ? "ON" : "OFF");
    d.SetEndElement();
}

// Called once per proxy channel. All values are read before "ProxyAudio" is opened, and a failure
// is passed on to SaveProxy, which removes the video and the earlier channels as well.
void CClipDocument::SaveProxyAudio(IProxyAudio& audio) {
    CXMLDocument& d = *mx_pDocument;
    unsigned long codec = 0, bitRate = 0, rate = 0;
    std::vector<unsigned long> channels;
    needProxyValue(audio.GetCodec(codec));
    needProxyValue(audio.GetBitRate(bitRate));
    needProxyValue(audio.GetSamplingRate(rate));
    needProxyValue(audio.GetOriginalChannel(channels));
    std::string original;
    for (unsigned long channel : channels) {
        // A blank goes before each number except the first: channels 1 and 2 give "1 2". An empty
        // list gives an empty text, which SetElement writes as a self-closing element.
        if (!original.empty()) original += ' ';
        original += CXMLConvert::ToStr(channel);
    }
    d.SetStartElement("ProxyAudio");
    d.SetElement("ProxyAudioCodec", CXMLConvert::CodeToStr(Clip::mx_pProxyAudioCodec, 2, codec));
    d.SetElement("ProxyAudioBitRate", bitRate);
    d.SetElement("ProxySamplingRate",
                 CXMLConvert::CodeToStr(Clip::mx_pProxyAudioSamplingRate, 3, rate));
    d.SetElement("OriginalChannel", original);
    d.SetEndElement();
}

}  // namespace kivo_middle_clip_manager
