/*
 * Turns the nested groups of the clip XML into calls on the clip's objects. Constructors wire the
 * elements into a tree and mark the required ones; after that StartLoader fetches or creates the
 * target object, ProcValue converts mx_strText by element id, and ErrorNoElement or EndLoader
 * deals with what is absent. A text that cannot be converted sets a flag in mx_error and is
 * reported while loading goes on, whereas an unexpected failure of the clip's objects goes to
 * XML_FATAL. The memo loader differs in holding its values until EndLoader, because the kind of
 * memo is known only then.
 */
#include "XMLLoaderItems.h"

#include "ClipImp.h"
#include "MemoImp.h"
#include "ProxyImp.h"
#include "hollin/config.h"

namespace kivo_middle_clip_manager {

namespace {

// Result of GetThumbnailImp that the thumbnail loader reports as an absent file; its other nonzero
// results are fatal.
constexpr long kNotSet = 0xFFFCFFFA;
// This result and kMaxCount are the two refusals of CreateTextMemoImp that endLoaderText records
// as a MemoID clash instead of stopping.
constexpr long kExists = 0xFFFCFFF8;
constexpr long kMaxCount = 0xFFFCFFED;

// The four white space characters of XML. Comparing them directly keeps the locale out of it and
// is valid for negative char values too.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Relation

CXMLLoaderRelation::CXMLLoaderRelation(Argument& argument)
    : CXMLLoader(argument, &mx_elRelation),
      mx_elTopSerial(7, Configuration::GetKivoSerialNo()),
      mx_elPrevSerial(11, Configuration::GetKivoSerialNo()),
      mx_elNextSerial(15, Configuration::GetKivoSerialNo()) {
    // SetChild goes one level down and SetNext adds a sibling, so the order of the calls is the
    // shape of the tree.
    RelationBuilder builder(mx_elRelation);
    builder.SetChild(mx_elOffsetInShot).SetNext(mx_elGlobalShotID).SetNext(mx_elConnection);
    // Holds references, so the loop below changes the loader's own elements and not copies.
    struct Group {
        Element& parent;
        Element& name;
        Element& umid;
        Element& serial;
    };
    const Group groups[] = {
        {mx_elTop, mx_elTopClipName, mx_elTopUMID, mx_elTopSerial},
        {mx_elPrevious, mx_elPrevClipName, mx_elPrevUMID, mx_elPrevSerial},
        {mx_elNext, mx_elNextClipName, mx_elNextUMID, mx_elNextSerial},
    };
    for (const Group& group : groups) {
        // Top is the first child of Connection; Previous and Next follow as its siblings.
        if (&group.parent == &mx_elTop) {
            builder.SetChild(group.parent);
        } else {
            builder.SetNext(group.parent);
        }
        // For long GOP clips the group consists of the UMID alone; clip name and serial number are
        // not linked into the tree.
        if (isLongGop()) {
            builder.SetChild(group.umid);
        } else {
            builder.SetChild(group.name).SetNext(group.umid).SetNext(group.serial);
        }
        // Climbs back from the children to the group, so that the next SetNext adds a sibling of
        // the group and not of its last child.
        builder.Pop();
        group.name.required = group.umid.required = group.serial.required = true;
    }
    // Previous and Next are not in this list: their children are marked as required, the two
    // groups themselves are not.
    for (Element* e : {&mx_elOffsetInShot, &mx_elGlobalShotID, &mx_elConnection, &mx_elTop}) {
        e->required = true;
    }
    // ContinuousFlag is an attribute of Previous that is read from versions above 2.0.
    mx_elPrevious.attributes = mx_iVersion > XML_VERSION_2_0;
}

// Fills mx_relation, on which the setters of this loader work, so it has to run before the other
// elements are handled. Returns false after reporting a fatal error.
bool CXMLLoaderRelation::CreateRelation(unsigned long offset) {
    const long result = mx_clip.CreateRelation(offset, mx_relation);
    if (result != 0) XML_FATAL(result);
    return result == 0;
}

void CXMLLoaderRelation::ProcOffsetInShot() {
    unsigned long offset = 0;
    if (!CXMLConvert::StrTo(mx_strText, offset)) {
        mx_error.relation = 1;
        XML_INVALID("OffsetInShot", mx_strText);
        // An unreadable offset still creates the relation, with 0, because the elements that
        // follow need it to store their texts.
        offset = 0;
    }
    CreateRelation(offset);
}

// Shared path of the plain text elements: the setter judges the text, and a refusal sets the
// relation flag but does not end the loading.
void CXMLLoaderRelation::ProcText(long (CRelation::*setter)(const std::string&), const char* name) {
    if (XML_REFUSED_TEXT((mx_relation.*setter)(mx_strText), name, mx_strText)) {
        mx_error.relation = 1;
    }
}

void CXMLLoaderRelation::ProcValue(int id) {
    // The serial number element takes its name from the configuration, so the messages must ask
    // for it as well.
    const char* serial = Configuration::GetKivoSerialNo();
    // Groups start at 4, 8 and 12, followed by clip name, UMID and serial number: id 10 is 8 + 2,
    // the UMID of Previous. Ids of pure containers fall through to the default.
    switch (id) {
        case 1: ProcOffsetInShot(); break;
        case 2: ProcText(&CRelation::SetShotUMID, "GlobalShotID"); break;
        case 5: ProcText(&CRelation::SetTopClipName, "ClipName"); break;
        case 6: ProcText(&CRelation::SetTopUMID, "GlobalClipID"); break;
        case 7: ProcText(&CRelation::SetTopKivoSerialNo, serial); break;
        case 9: ProcText(&CRelation::SetPrevClipName, "ClipName"); break;
        case 10: ProcText(&CRelation::SetPrevUMID, "GlobalClipID"); break;
        case 11: ProcText(&CRelation::SetPrevKivoSerialNo, serial); break;
        case 13: ProcText(&CRelation::SetNextClipName, "ClipName"); break;
        case 14: ProcText(&CRelation::SetNextUMID, "GlobalClipID"); break;
        case 15: ProcText(&CRelation::SetNextKivoSerialNo, serial); break;
        default: break;
    }
}

void CXMLLoaderRelation::ProcAttrValue(int id, const char** ppAtts) {
    if (id != 8) return;
    std::string text;
    // An absent attribute is accepted and leaves the flag of the relation as it is.
    if (!GetAttrValue(ppAtts, "ContinuousFlag", text)) return;
    bool flag = false;
    if (!CXMLConvert::StrToBool(text, flag)) {
        mx_error.relation = 1;
        XML_INVALID("ContinuousFlag", text);
        return;
    }
    const long result = mx_relation.SetPrevContinuousFlag(flag);
    if (result != 0) XML_FATAL(result);
}

void CXMLLoaderRelation::ErrorNoElement(int id) {
    // Without OffsetInShot the relation is created here with offset 0, so that later elements have
    // a target. If that fails, the fatal error is already reported and nothing more is added.
    if (id == 1 && !CreateRelation(0)) return;
    mx_error.relation = 1;
    const char* name = nullptr;
    switch (id) {
        case 1: name = "OffsetInShot"; break;
        case 2: name = "GlobalShotID"; break;
        case 5: case 9: case 13: name = "ClipName"; break;
        case 6: case 10: case 14: name = "GlobalClipID"; break;
        case 7: case 11: case 15: name = Configuration::GetKivoSerialNo(); break;
        // An absent container such as Top has set the flag above but gets no message here.
        default: return;
    }
    XML_MISSING(name);
}

// ---------------------------------------------------------------------------------------------
// Thumbnail

CXMLLoaderThumbnail::CXMLLoaderThumbnail(Argument& argument)
    : CXMLLoaderLeaves(argument, &mx_elThumbnail) {
    RelationBuilder(mx_elThumbnail).SetChild(mx_elFrameOffset).SetNext(mx_elThumbnailFormat)
        .SetNext(mx_elWidth).SetNext(mx_elHeight);
    for (Element* e : {&mx_elFrameOffset, &mx_elThumbnailFormat, &mx_elWidth, &mx_elHeight}) {
        e->required = true;
    }
}

void CXMLLoaderThumbnail::StartLoader() {
    // mx_bActive stays false unless the thumbnail was obtained, and ProcValue then skips the
    // numbers.
    const long result = mx_clip.GetThumbnailImp(mx_thumbnail);
    if (result == 0) {
        mx_bActive = true;
    } else if (result == kNotSet) {
        mx_error.thumbnailFile = 1;
        XML_CONTENT_ERROR("Thumbnail file doesn't exist.");
    } else {
        XML_FATAL(result);
    }
}

void CXMLLoaderThumbnail::ProcValue(int id) {
    // The format is checked even without a thumbnail, and is compared only: nothing is stored for
    // it.
    if (id == 2) {
        if (mx_strText != "BMP") {
            mx_error.thumbnailValue = 1;
            XML_INVALID("ThumbnailFormat", mx_strText);
        }
        return;
    }
    if (!mx_bActive || id < 1 || id > 4) return;
    // Id 2 has already returned, so what is left is 1, 3 or 4.
    const char* name = id == 1 ? "FrameOffset" : id == 3 ? "Width" : "Height";
    unsigned long value = 0;
    if (!CXMLConvert::StrTo(mx_strText, value)) {
        mx_error.thumbnailValue = 1;
        XML_INVALID(name, mx_strText);
        return;
    }
    // A refused frame offset is fatal, while a refused width or height below counts as a bad value
    // in the XML.
    if (id == 1) {
        const long result = mx_thumbnail.SetFrameOffset(value);
        if (result != 0) XML_FATAL(result);
        return;
    }
    const long result = id == 3 ? mx_thumbnail.SetWidth(value) : mx_thumbnail.SetHeight(value);
    if (XML_REFUSED_NUMBER(result, name, value)) mx_error.thumbnailValue = 1;
}

void CXMLLoaderThumbnail::ErrorNoElement(int id) {
    // Set before the id is tested, so an id without a name here still marks the thumbnail values
    // as faulty.
    mx_error.thumbnailValue = 1;
    static const char* const names[] = {nullptr, "FrameOffset", "ThumbnailFormat", "Width",
                                        "Height"};
    if (id >= 1 && id <= 4) XML_MISSING(names[id]);
}

// ---------------------------------------------------------------------------------------------
// Proxy

CXMLLoaderProxy::CXMLLoaderProxy(Argument& argument) : CXMLLoaderLeaves(argument, &mx_elProxy) {
    // ProxyFormat and ProxyElementList are siblings; the second SetChild puts Video and Audio
    // inside the list.
    RelationBuilder(mx_elProxy).SetChild(mx_elProxyFormat).SetNext(mx_elProxyElementList)
        .SetChild(mx_elProxyVideo).SetNext(mx_elProxyAudio);
    for (Element* e : {&mx_elProxyFormat, &mx_elProxyElementList, &mx_elProxyVideo}) {
        e->required = true;
    }
    mx_elProxyVideo.childLoader = mx_elProxyAudio.childLoader = true;
    // The number of Audio elements allowed: two before version 3.2, four from 3.2 on.
    mx_elProxyAudio.count = mx_iVersion < XML_VERSION_3_2 ? 2 : 4;
}

void CXMLLoaderProxy::StartLoader() {
    if (mx_clip.GetProxyImp(mx_pProxy) != 0) {
        // A null pointer stands for the absent proxy. It is passed on to the video and audio
        // loaders, which then store nothing but can still report absent elements.
        mx_pProxy = nullptr;
        mx_error.proxy = 1;
        XML_CONTENT_ERROR("Proxy file doesn't exist.");
    }
}

void CXMLLoaderProxy::ProcValue(int id) {
    if (id != 1 || !mx_pProxy) return;
    unsigned long code = 0;
    // Up to version 3.1 only code 0 of the table is valid; code 1 needs a later version, so a
    // known text can still be refused.
    if (CXMLConvert::StrToCode(CXMLConvertClip::mx_pProxyFileFormat, 2, mx_strText, code) &&
        (mx_iVersion > XML_VERSION_3_1 || code == 0)) {
        mx_pProxy->SetFileFormat(code);
        return;
    }
    mx_error.proxy = 1;
    XML_INVALID("ProxyFormat", mx_strText);
}

// An absent element list or video sets the flag without a message from here.
void CXMLLoaderProxy::ErrorNoElement(int id) {
    mx_error.proxy = 1;
    if (id == 1) XML_MISSING("ProxyFormat");
}

CXMLLoader* CXMLLoaderProxy::CreateLoader(int id) {
    try {
        // The cast gives newLoader the exact interface type that the video loader's constructor
        // takes; the audio loader needs the implementation class for CreateAudio.
        if (id == 3) return newLoader<CXMLLoaderProxyVideo>(static_cast<IProxy*>(mx_pProxy));
        if (id == 4) return newLoader<CXMLLoaderProxyAudio>(mx_pProxy);
    } catch (const std::bad_alloc&) {
    }
    // Reached for an id without a loader and also when memory runs out, so the caller cannot tell
    // the two apart by the result.
    return nullptr;
}

CXMLLoaderProxyVideo::CXMLLoaderProxyVideo(Argument& argument, IProxy* proxy)
    : CXMLLoaderLeaves(argument, &mx_elProxyVideo), mx_pProxy(proxy) {
    RelationBuilder(mx_elProxyVideo).SetChild(mx_elCodec).SetNext(mx_elBitRate)
        .SetNext(mx_elFrameRate).SetNext(mx_elResolution).SetNext(mx_elAspectRatio)
        .SetNext(mx_elOnScreenTimecode);
    // AspectRatio is left out and may be absent, which matches the null entry for id 5 in
    // ErrorNoElement.
    for (Element* e : {&mx_elProxyVideo, &mx_elCodec, &mx_elBitRate, &mx_elFrameRate,
                       &mx_elResolution, &mx_elOnScreenTimecode}) {
        e->required = true;
    }
}

void CXMLLoaderProxyVideo::StartLoader() {
    if (!mx_pProxy) return;
    // mx_video is usable only after this succeeds, hence mx_bActive is set last.
    const long result = mx_pProxy->GetVideo(mx_video);
    if (result != 0) {
        XML_FATAL(result);
        return;
    }
    mx_bActive = true;
}

void CXMLLoaderProxyVideo::ProcValue(int id) {
    if (!mx_bActive) return;
    const bool v32 = mx_iVersion >= XML_VERSION_3_2;
    // Takes either a table code or, for the bit rate, the number itself.
    unsigned long code = 0;
    long result = 0;
    switch (id) {
        case 1:
            // Code 1 is a known codec but is admitted from version 3.2 on.
            if (!CXMLConvert::StrToCode(CXMLConvertClip::mx_pProxyVideoCodec, 2, mx_strText,
                                        code) ||
                (code != 0 && !v32)) {
                return invalid("ProxyVideoCodec");
            }
            result = mx_video.SetCodec(code);
            break;
        case 2: {
            // Before 3.2 the rate must lie between 192000 and 2000000, both included: 128000 is
            // invalid in 3.1, while in 3.2 the setter alone decides.
            if (!CXMLConvert::StrTo(mx_strText, code) ||
                (!v32 && (code < 192000 || code > 2000000))) {
                return invalid("ProxyVideoBitRate");
            }
            if (XML_REFUSED_NUMBER(mx_video.SetBitRate(code), "ProxyVideoBitRate", code)) {
                mx_error.proxy = 1;
            }
            return;
        }
        case 3: {
            const bool known = CXMLConvert::StrToCode(CXMLConvertClip::mx_pProxyFrameRate, 8,
                                                      mx_strText, code);
            // Codes 2 and 5 need version 3.1, codes 6 and 7 need 3.2, the others pass in any
            // version. So code 5 in a 3.1 file is admitted and code 6 is not.
            const bool admitted = (code != 2 && code != 5 && code != 6 && code != 7) ||
                                  ((code == 2 || code == 5) && mx_iVersion >= XML_VERSION_3_1) ||
                                  v32;
            if (!known || !admitted) return invalid("ProxyFrameRate");
            result = mx_video.SetFrameRate(code);
            break;
        }
        case 4: {
            unsigned long width = 0, height = 0;
            // The version is passed along because the conversion of a resolution text depends on
            // it.
            if (!CXMLConvertClip::StrToCodeProxyResolution(static_cast<XML_VERSION>(mx_iVersion),
                                                           mx_strText, width, height)) {
                return invalid("ProxyResolution");
            }
            result = mx_video.SetResolution(width, height);
            break;
        }
        case 5:
            if (!CXMLConvert::StrToCode(CXMLConvertClip::mx_pProxyAspectRatio, 2, mx_strText,
                                        code)) {
                return invalid("AspectRatio");
            }
            result = mx_video.SetAspectRatio(code);
            break;
        case 6:
            if (!CXMLConvert::StrToCode(CXMLConvertClip::mx_pOnScreenTimecode, 2, mx_strText,
                                        code)) {
                return invalid("OnScreenTimecode");
            }
            result = mx_video.SetOnScreenTimecode(code != 0);
            break;
        default: return;
    }
    // The values that get here have passed their conversion, so a refusal is not blamed on the XML
    // but treated as fatal. The bit rate returned earlier, since its setter may refuse a number as
    // a content error.
    if (result != 0) XML_FATAL(result);
}

void CXMLLoaderProxyVideo::ErrorNoElement(int id) {
    mx_error.proxy = 1;
    static const char* const names[] = {nullptr,           "ProxyVideoCodec", "ProxyVideoBitRate",
                                        "ProxyFrameRate",  "ProxyResolution", nullptr,
                                        "OnScreenTimecode"};
    // The test for null skips id 5, the optional aspect ratio.
    if (id >= 1 && id <= 6 && names[id]) XML_MISSING(names[id]);
}

CXMLLoaderProxyAudio::CXMLLoaderProxyAudio(Argument& argument, CProxyImp* proxy)
    : CXMLLoaderLeaves(argument, &mx_elProxyAudio), mx_pProxy(proxy) {
    RelationBuilder(mx_elProxyAudio).SetChild(mx_elCodec).SetNext(mx_elBitRate)
        .SetNext(mx_elSamplingRate).SetNext(mx_elOriginalChannel);
    for (Element* e : {&mx_elProxyAudio, &mx_elCodec, &mx_elBitRate, &mx_elSamplingRate,
                       &mx_elOriginalChannel}) {
        e->required = true;
    }
}

void CXMLLoaderProxyAudio::StartLoader() {
    if (!mx_pProxy) return;
    // Each audio loader creates an entry of its own, unlike the video loader, which gets the one
    // the proxy has.
    const long result = mx_pProxy->CreateAudio(mx_audio);
    if (result != 0) {
        XML_FATAL(result);
        return;
    }
    mx_bActive = true;
}

// Finds the next word at or after start and gives its position and length. It returns false, with
// both outputs untouched, when nothing but blanks is left; a start beyond the end of the text is
// allowed.
bool CXMLLoaderProxyAudio::GetItem(const std::string& text, std::size_t start,
                                   std::size_t& position, std::size_t& length) {
    std::size_t at = start;
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at >= text.size()) return false;
    std::size_t end = at;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    position = at;
    length = end - at;
    return true;
}

void CXMLLoaderProxyAudio::ProcValue(int id) {
    if (!mx_bActive) return;
    const bool v32 = mx_iVersion >= XML_VERSION_3_2;
    unsigned long code = 0;
    long result = 0;
    const char* name = nullptr;
    // A case that leaves by break has an invalid text and ends in the common report below; a case
    // that is finished returns.
    switch (id) {
        case 1:
            name = "ProxyAudioCodec";
            if (!CXMLConvert::StrToCode(CXMLConvertClip::mx_pProxyAudioCodec, 2, mx_strText,
                                        code) ||
                (code != 0 && !v32)) {
                break;
            }
            result = mx_audio.SetCodec(code);
            if (result != 0) XML_FATAL(result);
            return;
        case 2:
            name = "ProxyAudioBitRate";
            // Before 3.2 exactly two rates are allowed, 32000 and 64000.
            if (!CXMLConvert::StrTo(mx_strText, code) || (!v32 && code != 32000 && code != 64000)) {
                break;
            }
            if (XML_REFUSED_NUMBER(mx_audio.SetBitRate(code), name, code)) mx_error.proxy = 1;
            return;
        case 3:
            name = "ProxySamplingRate";
            // This table yields the rate itself as the code, so it can be compared with 24000, the
            // one rate allowed before 3.2.
            if (!CXMLConvert::StrToCode(CXMLConvertClip::mx_pProxyAudioSamplingRate, 3,
                                        mx_strText, code) ||
                (!v32 && code != 24000)) {
                break;
            }
            result = mx_audio.SetSamplingRate(code);
            if (result != 0) XML_FATAL(result);
            return;
        case 4: ProcOriginalChannel(); return;
        default: return;
    }
    mx_error.proxy = 1;
    XML_INVALID(name, mx_strText);
}

void CXMLLoaderProxyAudio::ProcOriginalChannel() {
    std::vector<unsigned long> channels;
    std::size_t start = 0, position = 0, length = 0;
    // The list is cut at 17 entries, so a text with 40 numbers hands 17 to the setter and the rest
    // is not looked at.
    while (channels.size() < 17 && GetItem(mx_strText, start, position, length)) {
        unsigned long channel = 0;
        // One unreadable entry rejects the whole list; the entries before it are not stored.
        if (!CXMLConvert::StrTo(mx_strText.substr(position, length), channel)) {
            mx_error.proxy = 1;
            XML_INVALID("OriginalChannel", mx_strText);
            return;
        }
        channels.push_back(channel);
        // Steps over the blank that ended the word. In " 1 2" the first word is at 1, the next
        // search starts at 3 and finds the 2, and the last starts at 5, past the end.
        start = position + length + 1;
    }
    // An empty list comes here as well, so whether it is acceptable is up to the setter.
    if (XML_REFUSED_TEXT(mx_audio.SetOriginalChannel(channels), "OriginalChannel", mx_strText)) {
        mx_error.proxy = 1;
    }
}

void CXMLLoaderProxyAudio::ErrorNoElement(int id) {
    mx_error.proxy = 1;
    static const char* const names[] = {nullptr, "ProxyAudioCodec", "ProxyAudioBitRate",
                                        "ProxySamplingRate", "OriginalChannel"};
    if (id >= 1 && id <= 4) XML_MISSING(names[id]);
}

// ---------------------------------------------------------------------------------------------
// Shooting location

CXMLLoaderLocation::CXMLLoaderLocation(Argument& argument)
    : CXMLLoaderLeaves(argument, &mx_elLocation) {
    // No child is marked as required, because what must be present depends on the combination,
    // which EndLoader checks.
    RelationBuilder(mx_elLocation).SetChild(mx_elAltitude).SetNext(mx_elLongitude)
        .SetNext(mx_elLatitude).SetNext(mx_elSource).SetNext(mx_elPlaceName);
}

// Reads a sign letter, a whole part and exactly the given number of decimals into one scaled
// integer. With 'E', 'W', 180 and 5, the text "W12.50000" becomes 12, then 1250000, and is stored
// as -1250000. On failure value is left alone.
bool CXMLLoaderLocation::StringToNumber(const std::string& text, long& value, char plus,
                                        char minus, long maximum, unsigned long decimals) {
    auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    // The sign is mandatory: a bare "12" is refused.
    if (text.empty() || (text[0] != plus && text[0] != minus)) return false;
    if (!digit(1)) return false;
    long number = 0;
    std::size_t at = 1;
    // A leading zero must stand alone. "+0" is accepted, while in "+05" the 5 is left over and
    // fails the test for the end of the text.
    if (text[1] == '0') {
        at = 2;
    } else {
        while (digit(at)) {
            number = number * 10 + (text[at] - '0');
            // Testing after each digit also keeps a long row of digits from overflowing the
            // number.
            if (number > maximum) return false;
            ++at;
        }
    }
    // At the maximum the decimals must all be zero: E180.00000 is valid, E180.00001 is not. It has
    // to be noted before the decimals are added to the number.
    const bool atMaximum = number == maximum;
    if (decimals > 0) {
        if (at >= text.size() || text[at] != '.') return false;
        ++at;
        for (unsigned long i = 0; i < decimals; ++i, ++at) {
            if (!digit(at)) return false;
            if (atMaximum && text[at] != '0') return false;
            number = number * 10 + (text[at] - '0');
        }
    }
    // Anything left over, such as a sixth decimal or a trailing blank, makes the text invalid.
    if (at != text.size()) return false;
    value = text[0] == minus ? -number : number;
    return true;
}

void CXMLLoaderLocation::StartLoader() {
    // The setters in ProcValue work on mx_location, so it is obtained before any child is read.
    const long result = mx_clip.CreateShootingLocation(mx_location);
    if (result != 0) XML_FATAL(result);
}

void CXMLLoaderLocation::ProcValue(int id) {
    long number = 0;
    long result = 0;
    const char* name = nullptr;
    switch (id) {
        case 1:
            name = "Altitude";
            // Whole numbers from -999999 to +999999, without a decimal point.
            if (!StringToNumber(mx_strText, number, '+', '-', 999999, 0)) break;
            result = mx_location.SetAltitude(number);
            if (result != 0) XML_FATAL(result);
            return;
        case 2:
            name = "Longitude";
            if (!StringToNumber(mx_strText, number, 'E', 'W', 180, 5)) break;
            // Undoes the scaling by five decimals: -1250000 becomes -12.5.
            result = mx_location.SetLongitude(static_cast<double>(number) / 100000.0);
            if (result != 0) XML_FATAL(result);
            return;
        case 3:
            name = "Latitude";
            if (!StringToNumber(mx_strText, number, 'N', 'S', 90, 5)) break;
            result = mx_location.SetLatitude(static_cast<double>(number) / 100000.0);
            if (result != 0) XML_FATAL(result);
            return;
        case 4: {
            name = "Source";
            unsigned long code = 0;
            if (!CXMLConvert::StrToCode(CXMLConvertClip::mx_pSource, 3, mx_strText, code)) break;
            result = mx_location.SetSource(code);
            if (result != 0) XML_FATAL(result);
            return;
        }
        case 5:
            if (XML_REFUSED_TEXT(mx_location.SetPlaceName(mx_strText), "PlaceName", mx_strText)) {
                mx_error.location = 1;
            }
            return;
        default: return;
    }
    mx_error.location = 1;
    XML_INVALID(name, mx_strText);
}

void CXMLLoaderLocation::EndLoader() {
    // A location is given by GPS data or by a place name. One of these four elements is enough to
    // make it a GPS location.
    const bool gps = mx_elLongitude.open || mx_elAltitude.open || mx_elLatitude.open ||
                     mx_elSource.open;
    if (!gps) {
        if (!mx_elPlaceName.open) {
            mx_error.location = 1;
            XML_MISSING("GPS info or PlaceName");
        }
        return;
    }
    // GPS data needs longitude, latitude and source together; altitude is optional. An altitude
    // alone therefore gives three messages.
    for (const Element* e : {&mx_elLongitude, &mx_elLatitude, &mx_elSource}) {
        if (e->open) continue;
        mx_error.location = 1;
        XML_MISSING(e->name);
    }
}

// ---------------------------------------------------------------------------------------------
// Scenario and news

CXMLLoaderScenario::CXMLLoaderScenario(Argument& argument)
    : CXMLLoaderLeaves(argument, &mx_elScenario) {
    RelationBuilder(mx_elScenario).SetChild(mx_elProgramName).SetNext(mx_elSceneNo)
        .SetNext(mx_elTakeNo);
    // Scene and take number may be absent, the program name may not.
    mx_elProgramName.required = true;
}

void CXMLLoaderScenario::StartLoader() {
    const long result = mx_clip.CreateScenario(mx_scenario);
    if (result != 0) XML_FATAL(result);
}

void CXMLLoaderScenario::ProcValue(int id) {
    if (id == 1) {
        if (XML_REFUSED_TEXT(mx_scenario.SetProgramName(mx_strText), "ProgramName", mx_strText)) {
            mx_error.scenario = 1;
        }
        return;
    }
    if (id != 2 && id != 3) return;
    const char* name = id == 2 ? "SceneNo." : "TakeNo.";
    unsigned long value = 0;
    if (!CXMLConvert::StrTo(mx_strText, value)) {
        mx_error.scenario = 1;
        XML_INVALID(name, mx_strText);
        return;
    }
    // The setter may refuse a number that was read correctly; that is a fault of the XML and not
    // fatal.
    const long result = id == 2 ? mx_scenario.SetSceneNo(value) : mx_scenario.SetTakeNo(value);
    if (XML_REFUSED_NUMBER(result, name, value)) mx_error.scenario = 1;
}

void CXMLLoaderScenario::ErrorNoElement(int id) {
    if (id != 1) return;
    mx_error.scenario = 1;
    XML_MISSING("ProgramName");
}

CXMLLoaderNews::CXMLLoaderNews(Argument& argument) : CXMLLoaderLeaves(argument, &mx_elNews) {
    // None of the three is required by itself; EndLoader asks for at least one.
    RelationBuilder(mx_elNews).SetChild(mx_elReporter).SetNext(mx_elPurpose).SetNext(mx_elObject);
}

void CXMLLoaderNews::StartLoader() {
    const long result = mx_clip.CreateNews(mx_news);
    if (result != 0) XML_FATAL(result);
}

void CXMLLoaderNews::ProcValue(int id) {
    long result = 0;
    switch (id) {
        case 1: result = mx_news.SetReporter(mx_strText); break;
        case 2: result = mx_news.SetPurpose(mx_strText); break;
        case 3: result = mx_news.SetObject(mx_strText); break;
        default: return;
    }
    static const char* const names[] = {nullptr, "Reporter", "Purpose", "Object"};
    // Other ids have returned by now, so the index is between 1 and 3.
    if (XML_REFUSED_TEXT(result, names[id], mx_strText)) mx_error.news = 1;
}

void CXMLLoaderNews::EndLoader() {
    if (mx_elReporter.open || mx_elPurpose.open || mx_elObject.open) return;
    mx_error.news = 1;
    XML_MISSING("Reporter or Purpose or Object");
}

// ---------------------------------------------------------------------------------------------
// Memo

CXMLLoaderMemo::CXMLLoaderMemo(Argument& argument, std::set<unsigned long>& memoIDs)
    : CXMLLoader(argument, &mx_elMemo), mx_setMemoID(memoIDs) {
    // Text and Voice are siblings, and the second SetChild places the four voice elements inside
    // Voice. That exactly one of the two is present is checked in EndLoader.
    RelationBuilder(mx_elMemo).SetChild(mx_elOffset).SetNext(mx_elPerson).SetNext(mx_elText)
        .SetNext(mx_elVoice).SetChild(mx_elVoiceFormat).SetNext(mx_elVoiceSamplingRate)
        .SetNext(mx_elVoiceBitsPerSample).SetNext(mx_elRecCondition);
    for (Element* e : {&mx_elMemo, &mx_elVoiceFormat, &mx_elVoiceSamplingRate,
                       &mx_elVoiceBitsPerSample}) {
        e->required = true;
    }
    mx_elMemo.attributes = true;
}

void CXMLLoaderMemo::ProcAttrValue(int id, const char** ppAtts) {
    if (id == 0) ProcAttrMemo(ppAtts);
}

void CXMLLoaderMemo::ProcAttrMemo(const char** ppAtts) {
    std::string text;
    unsigned long id = 0;
    const bool found = GetAttrValue(ppAtts, "MemoID", text);
    const bool decimal = found && CXMLConvert::StrTo(text, id);
    // An id is accepted from 0 to 99 if no earlier Memo used it. It is entered in the shared set
    // at once, so a later Memo with the same id is refused even if this one ends in an error.
    if (decimal && id <= 99 && !mx_setMemoID.count(id)) {
        mx_setMemoID.insert(id);
        mx_ulMemoID = id;
        mx_bMemoIDValid = true;
        return;
    }
    // Not loaded: its elements are still checked, nothing is created or recorded for it.
    mx_error.memo = 1;
    // The tests run in the same order as the condition above: absent, not a number, too large, and
    // what remains is a repeated id. "100" is reported as an invalid number, a second "7" as a
    // duplicate.
    if (!found) {
        XML_MISSING("MemoID");
    } else if (!decimal) {
        XML_INVALID("MemoID", text);
    } else if (id > 99) {
        XML_INVALID_NUMBER("MemoID", id);
    } else {
        XML_CONTENT_ERROR("Same MemoID exists(MemoID = %lu).", id);
    }
}

// Converts the text but only holds the code, since the voice memo is not looked up before
// EndLoader. On failure stored keeps its value, so the setter is later skipped and the memo
// retains what it had.
void CXMLLoaderMemo::holdCode(const CXMLConvert::Pair* table, unsigned long count,
                              const char* name, unsigned long& code, bool& stored) {
    if (CXMLConvert::StrToCode(table, count, mx_strText, code)) {
        stored = true;
        return;
    }
    mx_memoError.invalidValue = 1;
    XML_INVALID(name, mx_strText);
}

// Nothing is written to a memo here; the values wait in members. Faults go to mx_memoError, which
// belongs to this memo alone.
void CXMLLoaderMemo::ProcValue(int id) {
    switch (id) {
        case 1:
            if (CXMLConvert::StrTo(mx_strText, mx_ulOffset)) {
                mx_bOffsetStored = true;
            } else {
                mx_memoError.invalidValue = 1;
                XML_INVALID("Offset", mx_strText);
            }
            break;
        case 2: mx_strPerson = mx_strText; break;
        // A separate copy, because mx_strText is reused by the elements that follow.
        case 3: mx_strText2 = mx_strText; break;
        case 5:
            if (mx_strText != "WAV") {
                mx_memoError.invalidValue = 1;
                XML_INVALID("VoiceFormat", mx_strText);
            }
            break;
        case 6:
            holdCode(CXMLConvertClip::mx_pVoiceSamplingRate, 1, "VoiceSamplingRate",
                     mx_ulSamplingRate, mx_bSamplingRateStored);
            break;
        case 7:
            holdCode(CXMLConvertClip::mx_pVoiceBitsPerSample, 1, "VoiceBitsPerSample",
                     mx_ulBitsPerSample, mx_bBitsPerSampleStored);
            break;
        case 8:
            holdCode(CXMLConvertClip::mx_pRecCondition, 2, "RecCondition", mx_ulRecCondition,
                     mx_bRecConditionStored);
            break;
        default: break;
    }
}

void CXMLLoaderMemo::ErrorNoElement(int id) {
    mx_memoError.invalidValue = 1;
    if (id == 5) XML_MISSING("VoiceFormat");
    if (id == 6) XML_MISSING("VoiceSamplingRate");
    if (id == 7) XML_MISSING("VoiceBitsPerSample");
}

void CXMLLoaderMemo::EndLoader() {
    // Without an accepted id there is neither a memo to fill nor a key under which to record
    // errors.
    if (!mx_bMemoIDValid) return;
    CMemoImp* memo = nullptr;
    // An element's open flag tells that it occurred. The helper sets memo only if there is an
    // object to fill; otherwise it stays null and the common part is skipped.
    if (mx_elText.open) {
        endLoaderText(memo);
    } else {
        endLoaderVoice(memo);
    }
    // After a fatal error nothing more is applied or recorded.
    if (isStopped()) return;
    if (memo) endLoaderCommon(memo);
    if (isStopped()) return;
    // Recorded last, so that faults found by the helpers are included, and only if there are any:
    // a memo without faults gets no entry in the map.
    if (mx_memoError.IsError()) mx_error.memoErrors[mx_ulMemoID] = mx_memoError;
}

void CXMLLoaderMemo::endLoaderText(CMemoImp*& memo) {
    // With both present neither is used, and no text memo is created.
    if (mx_elVoice.open) {
        mx_memoError.textAndVoice = 1;
        XML_CONTENT_ERROR("Both text and voice exist(MemoID = %lu).", mx_ulMemoID);
        return;
    }
    CTextMemoImp* text = nullptr;
    const long result = mx_clip.CreateTextMemoImp(mx_ulMemoID, text);
    // Repeated ids within the XML were turned away by ProcAttrMemo, so a clash here is attributed
    // to a voice memo. A full list is recorded the same way.
    if (result == kExists || result == kMaxCount) {
        mx_memoError.sameMemoID = 1;
        XML_CONTENT_ERROR("MemoID of voice memo file and text memo are equal(MemoID = %lu).",
                          mx_ulMemoID);
        return;
    }
    if (result != 0 || !text) {
        XML_NO_MEMORY();
        return;
    }
    // A refused text is an error of this memo, but the memo remains and still receives its offset
    // and person.
    if (text->SetTextImp(mx_strText2) != 0) {
        mx_memoError.invalidValue = 1;
        XML_INVALID("Text", mx_strText2);
    }
    memo = text;
}

void CXMLLoaderMemo::endLoaderVoice(CMemoImp*& memo) {
    if (!mx_elVoice.open) {
        mx_memoError.noTextNoVoice = 1;
        XML_CONTENT_ERROR("Neither text nor voice exist(MemoID = %lu).", mx_ulMemoID);
        return;
    }
    CVoiceMemoImp* voice = nullptr;
    // A voice memo is looked up and not created, as it stands for a file of the clip; without the
    // file there is nothing to describe.
    if (mx_clip.GetVoiceMemoImp(mx_ulMemoID, voice) != 0 || !voice) {
        mx_memoError.voiceFileMissing = 1;
        XML_CONTENT_ERROR("Voice memo file doesn't exist(MemoID = %lu).", mx_ulMemoID);
        return;
    }
    long result = 0;
    // Values that were absent or unreadable are skipped, and the first failing setter stops the
    // ones after it.
    if (mx_bSamplingRateStored) result = voice->SetSamplingRate(mx_ulSamplingRate);
    if (result == 0 && mx_bBitsPerSampleStored) result = voice->SetBitsPerSample(mx_ulBitsPerSample);
    if (result == 0 && mx_bRecConditionStored) result = voice->SetRecCondition(mx_ulRecCondition);
    if (result != 0) {
        XML_FATAL(result);
        return;
    }
    // Handed out last, so the caller does not go on with a voice memo whose settings failed.
    memo = voice;
}

void CXMLLoaderMemo::endLoaderCommon(CMemoImp* memo) {
    // An absent or unreadable offset leaves the memo with the one it has, instead of overwriting
    // it with a default.
    if (mx_bOffsetStored) {
        const long result = memo->SetOffset(mx_ulOffset);
        if (result != 0) {
            XML_FATAL(result);
            return;
        }
    }
    // The open flag separates an absent Person, which is skipped, from an empty one, which is
    // passed to the setter.
    if (mx_elPerson.open && memo->SetPersonImp(mx_strPerson) != 0) {
        mx_memoError.invalidValue = 1;
        XML_INVALID("Person", mx_strPerson);
    }
}

}  // namespace kivo_middle_clip_manager
