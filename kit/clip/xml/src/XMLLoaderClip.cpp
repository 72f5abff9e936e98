/*
 * Checks a clip's XML against what the clip already holds and stores the accepted values in the
 * clip model. Each constructor links its element table, ProcValue and ErrorNoElement choose the
 * handling by element id, and EndLoader methods compare or apply what can be judged only once a
 * subtree is complete. CXMLLoaderClip drives the document, reads the version from the root tag and
 * hands it to the loaders it creates for the subtrees. A bad value sets a flag in the error record
 * and the load goes on, while an unexpected answer from the clip model stops the parse, so later
 * steps check for a stop first.
 */
#include "XMLLoaderClip.h"

#include <cassert>
#include <cstring>
#include <list>

#include "ClipImp.h"
#include "XMLLoaderItems.h"
#include "XMLLoaderVideo.h"
#include "hollin/config.h"
#include "hollin/proxy.h"
#include "hollin/video.h"
#include "mostel/datetime.h"

namespace kivo_middle_clip_manager {

namespace {

// Clip-model answers that many callers handle instead of stopping: a refused value, something the
// clip does not have, and an empty audio channel. Where a value was already checked before the
// call, as in ProcDuration, even a refusal is fatal.
constexpr long kInvalidArg = 0xFFFCFFFE;
constexpr long kNotSet = 0xFFFCFFFA;
constexpr long kNoAudio = 0xFFFCFFF9;

// A decimal that fills the whole text and begins with a digit.
template <typename T>
bool Decimal(const std::string& text, T& value) {
    return CXMLConvert::StrTo(text, value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Root loader

CXMLLoaderClip::CXMLLoaderClip(XML_Parser parser, CClipImp& clip, CClipError& error,
                               unsigned long configuration)
    : CXMLLoader(parser, clip, error, configuration, &mx_elKivoMain) {
    // The order of linking is the order demanded of the document. The second SetChild descends
    // into ClipContent and the third into EssenceList, so the single Pop returns to EssenceList
    // and ClipMetadata becomes its sibling, not a sibling of Audio.
    RelationBuilder builder(mx_elKivoMain);
    builder.SetChild(mx_elClipContent);
    if (isLongGop()) {
        builder.SetChild(mx_elGlobalClipID);
    } else {
        builder.SetChild(mx_elClipName).SetNext(mx_elGlobalClipID);
    }
    builder.SetNext(mx_elDuration).SetNext(mx_elEditUnit).SetNext(mx_elRelation)
        .SetNext(mx_elEssenceList);
    if (isLongGop()) {
        builder.SetChild(mx_elUnusedOffset).SetNext(mx_elVideo).SetNext(mx_elData)
            .SetNext(mx_elAudio);
        mx_elEssenceList.attributes = true;  // accepts and ignores any
    } else {
        builder.SetChild(mx_elVideo).SetNext(mx_elAudio);
        // Up to 16 Audio elements may follow one another; one more is treated as unknown.
        mx_elAudio.count = 16;
    }
    builder.Pop().SetNext(mx_elClipMetadata);

    // Only linked elements are walked, so the mark on ClipName has no effect in the long-GOP
    // table, which leaves it out. Video and Audio are not marked here, because whether they are
    // missing depends on what the clip holds; EndLoader decides that.
    for (Element* e : {&mx_elKivoMain, &mx_elClipContent, &mx_elClipName, &mx_elGlobalClipID,
                       &mx_elDuration, &mx_elEditUnit, &mx_elEssenceList, &mx_elClipMetadata}) {
        e->required = true;
    }
    mx_elKivoMain.attributes = true;
    mx_elUserArea.attributes = true;
    for (Element* e : {&mx_elRelation, &mx_elVideo, &mx_elAudio, &mx_elClipMetadata}) {
        e->childLoader = true;
    }
}

// ClipContent already hangs under KivoMain, so SetNext gives UserArea the same parent. Without
// this link a UserArea tag counts as unknown.
void CXMLLoaderClip::linkUserArea() { mx_elClipContent.SetNext(mx_elUserArea); }

// Attributes of an element without a branch here are dropped silently, which is how EssenceList
// accepts them.
void CXMLLoaderClip::ProcAttrValue(int id, const char** ppAtts) {
    if (id == 0) ProcAttrKivoMain(ppAtts);
    if (id == 13) ProcAttrUserArea();
}

// Fewer than two attributes leave the version at its starting value of 1.0. With exactly two, the
// xmlns value must begin with the configured URN, and the rest names the version: the URN followed
// by 3.1 gives XML_VERSION_3_1. Under long GOP only 1.0 is accepted, and it selects
// XML_VERSION_3_2. Everything else sets invalidVersion and goes on with the 3.2 rules, which mutes
// the notices while flags are still collected.
void CXMLLoaderClip::ProcAttrKivoMain(const char** ppAtts) {
    assert(ppAtts != NULL && "ppAtts != NULL");
    int count = 0;
    while (ppAtts[2 * count]) ++count;
    if (count < 2) return;
    if (count == 2) {
        const std::string urn = getConfiguration()->GetUrn();
        const bool fixed = isLongGop();
        for (int pair : {1, 0}) {
            if (std::strcmp(ppAtts[2 * pair], "xmlns") != 0) continue;
            const std::string value = ppAtts[2 * pair + 1];
            if (value.compare(0, urn.size(), urn) != 0) continue;
            // The prefix has matched, so value is at least as long as urn and substr cannot throw.
            const std::string rest = value.substr(urn.size());
            int version = -1;
            if (fixed) {
                if (rest == "1.0") version = XML_VERSION_3_2;
            } else if (rest == "2.0") {
                version = XML_VERSION_2_0;
            } else if (rest == "3.0") {
                version = XML_VERSION_3_0;
            } else if (rest == "3.1") {
                version = XML_VERSION_3_1;
            } else if (rest == "3.2") {
                version = XML_VERSION_3_2;
            }
            if (version < 0) continue;
            // This runs at the start tag of KivoMain, before any child tag is matched, so the
            // table can still grow. The comparison relies on the version constants rising in
            // order.
            if (version >= XML_VERSION_3_0) linkUserArea();
            mx_iVersion = version;
            return;
        }
    }
    mx_error.invalidVersion = 1;
    mx_iVersion = XML_VERSION_3_2;
    linkUserArea();
}

// During a start event the byte index is that of the tag's first byte, so the saved position is
// where the UserArea start tag begins.
void CXMLLoaderClip::ProcAttrUserArea() {
    const long position = getCurrentByteIndex();
    mx_clip.SetUserAreaPos(position);
    // The end tag of "KivoMain" lies beyond the user area and is never seen.
    EndLoader();
    // A fatal fault in EndLoader has already stopped the parser. In the other cases it is stopped
    // here, and the contents of the user area produce no element events.
    if (mx_lStatus == 0 || mx_lStatus == XML_LOAD_CONTENT_ERROR) XML_StopParser(mx_parser, XML_FALSE);
}

void CXMLLoaderClip::ProcValue(int id) {
    switch (id) {
        case 2: ProcClipName(); break;
        case 3: ProcUMID(); break;
        case 4: ProcDuration(); break;
        case 5: ProcEditUnit(); break;
        case 8: ProcUnusedOffset(); break;
        case 10: ProcData(); break;
        default: break;
    }
}

// The text is only compared with the name the clip already has; nothing is stored.
void CXMLLoaderClip::ProcClipName() {
    std::string name;
    const long result = mx_clip.GetName(name);
    if (result != 0) {
        XML_FATAL(result);
        return;
    }
    if (name != mx_strText) {
        mx_error.clipName = 1;
        XML_INVALID("ClipName", mx_strText);
    }
}

void CXMLLoaderClip::ProcUMID() {
    const long result = mx_clip.SetUMID(mx_strText);
    if (result == kInvalidArg) {
        mx_error.globalClipID = 1;
        XML_INVALID("GlobalClipID", mx_strText);
    } else if (result != 0) {
        XML_FATAL(result);
    }
}

// A text of 0 is a valid number but is reported as a Rec error clip: it sets recError instead of
// duration and does not reach SetDuration.
void CXMLLoaderClip::ProcDuration() {
    unsigned long duration = 0;
    if (!Decimal(mx_strText, duration)) {
        mx_error.duration = 1;
        XML_INVALID("Duration", mx_strText);
        return;
    }
    if (duration == 0) {
        mx_error.recError = 1;
        XML_CONTENT_ERROR("Found Rec error clip.");
        return;
    }
    const long result = mx_clip.SetDuration(duration);
    if (result != 0) XML_FATAL(result);
}

// The conversion depends on the version read from KivoMain. The code is only kept here, for
// endLoaderEditUnit to compare with the clip's own. A bad text leaves mx_bEditUnit alone, so that
// comparison is not made on a code that was never read.
void CXMLLoaderClip::ProcEditUnit() {
    unsigned long code = 0;
    if (CXMLConvertClip::StrToCodeEditUnit(static_cast<XML_VERSION>(mx_iVersion), mx_strText,
                                           code)) {
        mx_ulEditUnit = code;
        mx_bEditUnit = true;
    } else {
        mx_error.editUnit = 1;
        XML_INVALID("EditUnit", mx_strText);
    }
}

// UnusedOffset comes before Video in the table, so its text is kept until endLoaderUnusedOffset
// can apply it to the video. Only an empty text is refused at once; a malformed number is found at
// the end.
void CXMLLoaderClip::ProcUnusedOffset() {
    if (mx_strText.empty()) {
        mx_error.videoError.unusedOffset = 1;
        XML_INVALID("UnusedOffset", mx_strText);
        return;
    }
    mx_strUnusedOffset = mx_strText;
    mx_bUnusedOffset = true;
}

void CXMLLoaderClip::ProcData() {
    unsigned long code = 0;
    if (!CXMLConvert::StrToCode(CXMLConvertClip::mx_pData, 2, mx_strText, code)) {
        mx_error.data = 1;
        XML_INVALID("Data", mx_strText);
        return;
    }
    const long result = mx_clip.SetRealTimeDataForLoad(code);
    if (result != 0) XML_FATAL(result);
}

void CXMLLoaderClip::ErrorNoElement(int id) {
    switch (id) {
        case 2: mx_error.clipName = 1; XML_MISSING("ClipName"); break;
        case 3: mx_error.globalClipID = 1; XML_MISSING("GlobalClipID"); break;
        case 4: mx_error.duration = 1; XML_MISSING("Duration"); break;
        case 5: mx_error.editUnit = 1; XML_MISSING("EditUnit"); break;
        default: break;
    }
}

// Callers take null for a memory failure, so each linked element flagged childLoader needs a case
// here. bad_alloc is turned into null so that it does not pass through the C parser that called
// the handler. The loader that asked owns the result and deletes it.
CXMLLoader* CXMLLoaderClip::CreateLoader(int id) {
    try {
        switch (id) {
            case 6: return newLoader<CXMLLoaderRelation>();
            case 9: return newLoader<CXMLLoaderVideo>(true);
            case 11:
                if (mx_clip.IsLongGop()) {
                    return newLoader<CXMLLoaderAudioOneFile>(audioChannelIndex());
                }
                return newLoader<CXMLLoaderAudio>(audioChannelIndex());
            case 12: return newLoader<CXMLLoaderClipMetadata>();
            default: return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Only video and audio get other loaders; the remaining ids fall through to the base method, which
// has its own handling of bad_alloc.
CXMLLoader* CXMLLoaderClipNoAV::CreateLoader(int id) {
    try {
        if (id == 9) return newLoader<CXMLLoaderVideoNoAV>();
        // A one-file clip's channels all come from its one "Audio" element, essence or not.
        if (id == 11 && !mx_clip.IsLongGop()) {
            return newLoader<CXMLLoaderAudioNoAV>(audioChannelIndex());
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return CXMLLoaderClip::CreateLoader(id);
}

// Runs when all elements have been seen, either at the end of KivoMain or from ProcAttrUserArea.
// If ClipMetadata occurred, its own loader has already made the memo, thumbnail and proxy checks.
// Otherwise they are made here, with an empty id set so that each voice memo of the clip is
// reported.
void CXMLLoaderClip::EndLoader() {
    if (mx_bEditUnit) endLoaderEditUnit();
    if (isStopped()) return;
    if (mx_bUnusedOffset) endLoaderUnusedOffset();
    if (isStopped()) return;
    if (!mx_elVideo.open) endLoaderVideo();
    if (isStopped()) return;
    endLoaderAudio();
    if (isStopped()) return;
    if (!mx_elClipMetadata.open) {
        endLoaderMemo(std::set<unsigned long>());
        if (isStopped()) return;
        endLoaderThumbnail();
        if (isStopped()) return;
        endLoaderProxy();
    }
}

void CXMLLoaderClip::endLoaderEditUnit() {
    unsigned long essence = 0;
    const long result = mx_clip.GetEditUnit(essence);
    if (result != 0 && result != kNotSet) {
        XML_FATAL(result);
        return;
    }
    // A clip that has no edit unit at all counts as different too.
    if (result == kNotSet || essence != mx_ulEditUnit) {
        mx_error.editUnit = 1;
        XML_CONTENT_ERROR("Edit Unit is different from Essence.");
    }
}

void CXMLLoaderClip::endLoaderUnusedOffset() {
    unsigned long offset = 0;
    if (!Decimal(mx_strUnusedOffset, offset)) {
        mx_error.videoError.unusedOffset = 1;
        XML_INVALID("UnusedOffset", mx_strUnusedOffset);
        return;
    }
    CVideoSetting video;
    long result = mx_clip.GetVideoSetting(video);
    // An empty video still gives a handle, so its code is accepted beside 0 and the offset is set
    // on it.
    if (result != 0 && result != XML_LOAD_EMPTY_VIDEO) {
        XML_FATAL(result);
        return;
    }
    result = video.SetUnusedOffset(offset);
    if (result == kInvalidArg) {
        mx_error.videoError.unusedOffset = 1;
        XML_INVALID_NUMBER("UnusedOffset", offset);
    } else if (result != 0) {
        XML_FATAL(result);
    }
}

// Reached only when no Video element occurred. That is right for a clip without video, which
// answers kNotSet; a clip with a video, even an empty one, needs the element.
void CXMLLoaderClip::endLoaderVideo() {
    CVideoGetting video;
    const long result = mx_clip.GetVideoGetting(video);
    if (result == kNotSet) return;
    if (result != 0 && result != XML_LOAD_EMPTY_VIDEO) {
        XML_FATAL(result);
        return;
    }
    mx_error.videoError.noElement = 1;
    XML_MISSING("Video");
}

// Channels from audioChannelIndex() upwards had no element. With 4 channels and an index of 2,
// channels 2 and 3 are reported. An empty channel needs an element as well, and its absence has a
// flag of its own. The new record replaces any earlier one for that channel.
void CXMLLoaderClip::endLoaderAudio() {
    const unsigned long channels = mx_clip.GetAudioChannel();
    for (unsigned long channel = audioChannelIndex(); channel < channels; ++channel) {
        CAudioGetting audio;
        const long result = mx_clip.GetAudioGetting(channel, audio);
        CAudioError record;
        if (result == 0) {
            record.noElement = 1;
            mx_error.audioErrors[channel] = record;
            XML_CONTENT_ERROR("Audio doesn't exist in XML file(ChannelNo = %lu).", channel);
        } else if (result == kNoAudio) {
            record.noEmptyElement = 1;
            mx_error.audioErrors[channel] = record;
            XML_CONTENT_ERROR("Empty audio doesn't exist in XML file(ChannelNo = %lu).", channel);
        } else {
            XML_FATAL(result);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// End checks shared by the root and clip-metadata loaders

void CXMLLoader::endLoaderMemo(const std::set<unsigned long>& ids) {
    // ids holds the memos known from the document. If the clip has voice memos 1, 2 and 3 and ids
    // contains only 2, then 1 and 3 are reported, each with a new record that replaces an earlier
    // one under the same id.
    std::list<unsigned long> voice;
    const long result = mx_clip.GetVoiceMemoIDList(voice);
    if (result != 0) {
        XML_FATAL(result);
        return;
    }
    for (unsigned long id : voice) {
        if (ids.count(id)) continue;
        CMemoError record;
        record.notInXml = 1;
        mx_error.memoErrors[id] = record;
        XML_CONTENT_ERROR("Voice memo doesn't exist in XML file(MemoID = %lu).", id);
    }
}

// Called when the document has no Thumbnail element. kNotSet means the clip has none either, so
// there is nothing to report; a thumbnail the clip can deliver makes the element missing.
void CXMLLoader::endLoaderThumbnail() {
    CThumbnail thumbnail;
    const long result = mx_clip.GetThumbnailImp(thumbnail);
    if (result == kNotSet) return;
    if (result != 0) {
        XML_FATAL(result);
        return;
    }
    mx_error.thumbnail = 1;
    XML_MISSING("Thumbnail");
}

// Follows the rule of the thumbnail check: a proxy that the clip can deliver must have its
// element.
void CXMLLoader::endLoaderProxy() {
    CProxy proxy;
    const long result = mx_clip.GetProxy(proxy);
    if (result == kNotSet) return;
    if (result != 0) {
        XML_FATAL(result);
        return;
    }
    mx_error.proxy = 1;
    XML_MISSING("Proxy");
}

// ---------------------------------------------------------------------------------------------
// Audio

CXMLLoaderAudio::CXMLLoaderAudio(Argument& argument, unsigned long channel)
    : CXMLLoader(argument, &mx_elAudio), mx_ulChannel(channel) {
    // The long-GOP form is a flat list, while the other form nests offset and size under
    // AudioIndex. Channel is not marked required, because CXMLLoaderAudioOneFile::EndLoader deals
    // with an absent or unusable count itself.
    RelationBuilder builder(mx_elAudio);
    if (isLongGop()) {
        builder.SetChild(mx_elChannel).SetNext(mx_elSamplingRate).SetNext(mx_elBitsPerSample);
    } else {
        builder.SetChild(mx_elAudioFormat).SetNext(mx_elSamplingRate).SetNext(mx_elBitsPerSample)
            .SetNext(mx_elAudioIndex).SetChild(mx_elStartByteOffset).SetNext(mx_elDataSize);
        for (Element* e : {&mx_elAudioFormat, &mx_elAudioIndex, &mx_elStartByteOffset,
                           &mx_elDataSize}) {
            e->required = true;
        }
    }
    mx_elSamplingRate.required = true;
    mx_elBitsPerSample.required = true;
}

// Binds mx_audio before any value is set on it. A channel beyond the clip's count, such as channel
// 2 of a clip with two, is first added as an empty one. For an empty channel the child list is
// dropped, which makes Audio a leaf before StartFitElement looks at it: nothing inside is reported
// as missing, and a nested tag counts as unknown.
void CXMLLoaderAudio::StartLoader() {
    long result = kNoAudio;
    if (mx_ulChannel < mx_clip.GetAudioChannel()) {
        result = mx_clip.GetAudioSetting(mx_ulChannel, mx_audio);
        if (result == 0) return;
    } else {
        result = mx_clip.CreateEmptyAudio();
        if (result == 0) result = kNoAudio;
    }
    if (result != kNoAudio) {
        XML_FATAL(result);
        return;
    }
    // An empty channel: its element is expected to be empty.
    mx_elAudio.child = nullptr;
}

void CXMLLoaderAudio::ProcValue(int id) {
    switch (id) {
        case 1: ProcChannel(); break;
        case 2: ProcAudioFormat(); break;
        case 3: ProcSamplingRate(); break;
        case 4: ProcBitsPerSample(); break;
        case 6: ProcStartByteOffset(); break;
        case 7: ProcDataSize(); break;
        default: break;
    }
}

// The text is only compared; nothing is stored in the clip.
void CXMLLoaderAudio::ProcAudioFormat() {
    if (mx_strText != Configuration::GetAudioFile()) {
        mx_audioError.audioFormat = 1;
        XML_INVALID("AudioFormat", mx_strText);
    }
}

// Like the three setters below, this reads mx_strText, so an EndLoader that works with saved texts
// must put each one back there first, and mx_audio must be bound to a channel. Text that is not in
// the table is a content error, but a code from the table that the clip still refuses is fatal.
void CXMLLoaderAudio::setSamplingRate() {
    unsigned long code = 0;
    if (!CXMLConvert::StrToCode(CXMLConvertClip::mx_pSamplingRate, 1, mx_strText, code)) {
        mx_audioError.samplingRate = 1;
        XML_INVALID("SamplingRate", mx_strText);
        return;
    }
    const long result = mx_audio.SetSamplingRate(code);
    if (result != 0) XML_FATAL(result);
}

void CXMLLoaderAudio::setBitsPerSample() {
    unsigned long code = 0;
    if (!CXMLConvert::StrToCode(CXMLConvertClip::mx_pBitsPerSample, 2, mx_strText, code)) {
        mx_audioError.bitsPerSample = 1;
        XML_INVALID("BitsPerSample", mx_strText);
        return;
    }
    const long result = mx_audio.SetBitsPerSample(code);
    if (result != 0) XML_FATAL(result);
}

// A well-formed number can still be refused by the clip, so kInvalidArg is a content error here,
// and the notice shows the number instead of the text.
void CXMLLoaderAudio::setStartByteOffset() {
    unsigned long offset = 0;
    if (!Decimal(mx_strText, offset)) {
        mx_audioError.startByteOffset = 1;
        XML_INVALID("StartByteOffset", mx_strText);
        return;
    }
    const long result = mx_audio.SetStartByteOffset(offset);
    if (result == kInvalidArg) {
        mx_audioError.startByteOffset = 1;
        XML_INVALID_NUMBER("StartByteOffset", offset);
    } else if (result != 0) {
        XML_FATAL(result);
    }
}

void CXMLLoaderAudio::setDataSize() {
    // The wider type keeps sizes above 4 GB even where unsigned long has 32 bits.
    unsigned long long size = 0;
    if (!Decimal(mx_strText, size)) {
        mx_audioError.dataSize = 1;
        XML_INVALID("DataSize", mx_strText);
        return;
    }
    const long result = mx_audio.SetDataSize(size);
    if (result == kInvalidArg) {
        mx_audioError.dataSize = 1;
        XML_INVALID_NUMBER64("DataSize", size);
    } else if (result != 0) {
        XML_FATAL(result);
    }
}

void CXMLLoaderAudio::ErrorNoElement(int id) {
    switch (id) {
        case 1: mx_audioError.channel = 1; XML_MISSING("Channel"); break;
        case 2: mx_audioError.audioFormat = 1; XML_MISSING("AudioFormat"); break;
        case 3: mx_audioError.samplingRate = 1; XML_MISSING("SamplingRate"); break;
        case 4: mx_audioError.bitsPerSample = 1; XML_MISSING("BitsPerSample"); break;
        case 6: mx_audioError.startByteOffset = 1; XML_MISSING("StartByteOffset"); break;
        case 7: mx_audioError.dataSize = 1; XML_MISSING("DataSize"); break;
        default: break;
    }
}

void CXMLLoaderAudio::EndLoader() { storeError(); }

// The record is written only when IsError() holds, so a channel without errors adds no entry to
// audioErrors.
void CXMLLoaderAudio::storeError() {
    if (mx_audioError.IsError()) mx_error.audioErrors[mx_ulChannel] = mx_audioError;
}

// The kind of channel is decided only at the end. open stays set on elements that occurred, so if
// none of the four did, an empty channel is created. Otherwise CreateAudioImp has to come before
// GetAudioSetting, which binds mx_audio for the setters used below.
void CXMLLoaderAudioNoAV::EndLoader() {
    const bool content = mx_elAudioFormat.open || mx_elSamplingRate.open ||
                         mx_elBitsPerSample.open || mx_elAudioIndex.open;
    if (!content) {
        const long result = mx_clip.CreateEmptyAudio();
        if (result != 0) {
            XML_FATAL(result);
            return;
        }
        storeError();
        return;
    }
    long result = mx_clip.CreateAudioImp();
    if (result == 0) result = mx_clip.GetAudioSetting(mx_ulChannel, mx_audio);
    if (result != 0) {
        XML_FATAL(result);
        return;
    }
    // The qualified call runs the base version of ErrorNoElement directly, without virtual
    // dispatch.
    if (!mx_elAudioFormat.open) CXMLLoaderAudio::ErrorNoElement(2);
    struct Step {
        const Element& element;
        void (CXMLLoaderAudio::*handler)();
        const std::string& text;
    };
    // Each step replays a saved text through mx_strText into the base setter. If BitsPerSample did
    // not occur, for instance, it is reported as missing and the loop goes on with
    // StartByteOffset.
    const Step steps[] = {
        {mx_elSamplingRate, &CXMLLoaderAudioNoAV::setSamplingRate, mx_strSamplingRate},
        {mx_elBitsPerSample, &CXMLLoaderAudioNoAV::setBitsPerSample, mx_strBitsPerSample},
        {mx_elStartByteOffset, &CXMLLoaderAudioNoAV::setStartByteOffset, mx_strStartByteOffset},
        {mx_elDataSize, &CXMLLoaderAudioNoAV::setDataSize, mx_strDataSize},
    };
    for (const Step& step : steps) {
        if (step.element.open) {
            mx_strText = step.text;
            (this->*step.handler)();
        } else {
            CXMLLoaderAudio::ErrorNoElement(step.element.id);
        }
        // Any status other than 0 or a content error means that the parser was stopped, so nothing
        // more is done for the channel.
        if (mx_lStatus != 0 && mx_lStatus != XML_LOAD_CONTENT_ERROR) return;
    }
    storeError();
}

// One element describes all channels, so they can be created only here, once the count is known. A
// text that is no number, or a count such as 0 or 17, is handled as a missing Channel and creates
// nothing.
void CXMLLoaderAudioOneFile::EndLoader() {
    unsigned long channels = 0;
    if (!Decimal(mx_strChannel, channels) || channels < 1 || channels > 16) {
        CXMLLoaderAudio::ErrorNoElement(1);
        return;
    }
    long result = mx_clip.CreateAudioImpOneFile(channels);
    if (result == static_cast<long>(0xFFFCFFED)) {
        // The schema admits 16 channels, the clip model holds at most 15: a content error.
        mx_audioError.channel = 1;
        XML_INVALID("Channel", mx_strChannel);
        storeError();
        return;
    }
    if (result != 0) {
        XML_FATAL(result);
        return;
    }
    // Missing items are reported once, before the loop, because they concern all channels alike.
    if (!mx_elSamplingRate.open) CXMLLoaderAudio::ErrorNoElement(3);
    if (!mx_elBitsPerSample.open) CXMLLoaderAudio::ErrorNoElement(4);
    // The same two texts are applied to each channel in turn, with mx_audio bound anew each time:
    // a Channel of 2 sets the rate and the bits on channels 0 and 1. The flags gather in a single
    // record that is stored after the loop.
    for (unsigned long channel = 0; channel < channels; ++channel) {
        result = mx_clip.GetAudioSetting(channel, mx_audio);
        if (result != 0) {
            XML_FATAL(result);
            return;
        }
        if (mx_elSamplingRate.open) {
            mx_strText = mx_strSamplingRate;
            setSamplingRate();
        }
        if (mx_lStatus != 0 && mx_lStatus != XML_LOAD_CONTENT_ERROR) return;
        if (mx_elBitsPerSample.open) {
            mx_strText = mx_strBitsPerSample;
            setBitsPerSample();
        }
        if (mx_lStatus != 0 && mx_lStatus != XML_LOAD_CONTENT_ERROR) return;
    }
    storeError();
}

// ---------------------------------------------------------------------------------------------
// Clip metadata

CXMLLoaderClipMetadata::CXMLLoaderClipMetadata(Argument& argument)
    : CXMLLoader(argument, &mx_elClipMetadata) {
    // Each SetChild after the first is paired with a Pop, so Access, Shoot and MemoList become
    // groups, and the element after each group is chained on the upper level again.
    RelationBuilder builder(mx_elClipMetadata);
    builder.SetChild(mx_elUserClipName).SetNext(mx_elDataSource).SetNext(mx_elShotMark)
        .SetNext(mx_elAccess)
        .SetChild(mx_elCreator).SetNext(mx_elCreationDate).SetNext(mx_elLastUpdatePerson)
        .SetNext(mx_elLastUpdateDate)
        .Pop().SetNext(mx_elDevice).SetNext(mx_elShoot)
        .SetChild(mx_elShooter).SetNext(mx_elStartDate).SetNext(mx_elEndDate)
        .SetNext(mx_elLocation)
        .Pop().SetNext(mx_elScenario).SetNext(mx_elNews).SetNext(mx_elMemoList)
        .SetChild(mx_elMemo)
        .Pop().SetNext(mx_elThumbnail);
    // In a document older than 2.0 a Proxy tag is left out of the table and counts as unknown.
    if (mx_iVersion >= XML_VERSION_2_0) builder.SetNext(mx_elProxy);

    // A required child matters only if its parent occurs or is required too. MemoList is optional,
    // but once it occurs it must hold a Memo; a missing Access is reported through CreationDate
    // and LastUpdateDate.
    for (Element* e : {&mx_elClipMetadata, &mx_elDataSource, &mx_elAccess, &mx_elCreationDate,
                       &mx_elLastUpdateDate, &mx_elShoot, &mx_elStartDate, &mx_elEndDate,
                       &mx_elMemo}) {
        e->required = true;
    }
    for (Element* e : {&mx_elDevice, &mx_elLocation, &mx_elScenario, &mx_elNews, &mx_elMemo,
                       &mx_elThumbnail, &mx_elProxy}) {
        e->childLoader = true;
    }
    // After the 100th Memo the table moves on, so another one is unknown.
    mx_elMemo.count = 100;
}

// The Memo loaders are all given the same mx_setMemoID, which EndLoader compares with the clip's
// voice memos.
CXMLLoader* CXMLLoaderClipMetadata::CreateLoader(int id) {
    try {
        switch (id) {
            case 9: return newLoader<CXMLLoaderDevice>();
            case 14: return newLoader<CXMLLoaderLocation>();
            case 15: return newLoader<CXMLLoaderScenario>();
            case 16: return newLoader<CXMLLoaderNews>();
            case 18: return newLoader<CXMLLoaderMemo>(mx_setMemoID);
            case 19: return newLoader<CXMLLoaderThumbnail>();
            case 20: return newLoader<CXMLLoaderProxy>();
            default: return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Cases that break go to the common check at the end, where a nonzero answer is fatal; cases that
// return have dealt with their result. kInvalidArg is caught earlier for the text setters and
// counts as a content error, and for LastUpdatePerson any nonzero answer does.
void CXMLLoaderClipMetadata::ProcValue(int id) {
    long result = 0;
    switch (id) {
        case 1:
            result = mx_clip.SetUserClipName(mx_strText);
            if (result == kInvalidArg) {
                mx_error.userClipName = 1;
                XML_INVALID("UserClipName", mx_strText);
                return;
            }
            break;
        case 2: ProcDataSource(); return;
        case 3: {
            bool mark = false;
            if (!CXMLConvert::StrToBool(mx_strText, mark)) {
                mx_error.shotMark = 1;
                XML_INVALID("ShotMark", mx_strText);
                return;
            }
            result = mx_clip.SetShotMark(mark);
            break;
        }
        case 5:
            result = mx_clip.SetCreator(mx_strText);
            if (result == kInvalidArg) {
                mx_error.creator = 1;
                XML_INVALID("Creator", mx_strText);
                return;
            }
            break;
        case 7:
            // Read from the file, not given by a caller: a save does not write it back.
            if (mx_clip.SetUpdatePersonForLoad(mx_strText) != 0) {
                mx_error.lastUpdatePerson = 1;
                XML_INVALID("LastUpdatePerson", mx_strText);
            }
            return;
        case 11:
            result = mx_clip.SetShooter(mx_strText);
            if (result == kInvalidArg) {
                mx_error.shooter = 1;
                XML_INVALID("Shooter", mx_strText);
                return;
            }
            break;
        case 6:
        case 8:
        case 12:
        case 13: ProcDate(id); return;
        default: return;
    }
    if (result != 0) XML_FATAL(result);
}

void CXMLLoaderClipMetadata::ProcDataSource() {
    unsigned long code = 0;
    if (!CXMLConvert::StrToCode(CXMLConvertClip::mx_pDataSource, 2, mx_strText, code)) {
        mx_error.dataSource = 1;
        XML_INVALID("DataSource", mx_strText);
        return;
    }
    const long result = mx_clip.SetDataSource(code);
    if (result != 0) {
        XML_FATAL(result);
        return;
    }
    // Code 1 makes Shoot optional. DataSource comes before Shoot in the table, so the mark is
    // cleared before Shoot can be judged missing. If Shoot does occur, its StartDate and EndDate
    // are still required.
    if (code == 1) {
        mx_elShoot.required = false;
        return;
    }
    CRelation relation;
    bool continuous = false;
    // Relation precedes ClipMetadata in the root table, so its element has been handled by now.
    // What counts is that the flag can be read at all; its value is not looked at.
    if (mx_clip.GetRelation(relation) == 0 && relation.GetPrevContinuousFlag(continuous) == 0) {
        mx_error.relation = 1;
        XML_CONTENT_ERROR("DataSource is SHOOTING, but ContinuousFlag exists.");
    }
}

// Serves four dates that differ only in flag, name and setter; id 6 uses the preset name. A text
// that cannot be read is a content error, but a readable date that the clip refuses is fatal.
void CXMLLoaderClipMetadata::ProcDate(int id) {
    CDateTime date;
    const char* name = "CreationDate";
    if (id == 8) name = "LastUpdateDate";
    if (id == 12) name = "StartDate";
    if (id == 13) name = "EndDate";
    if (date.SetLocalTimeString(mx_strText) != 0) {
        if (id == 6) mx_error.creationDate = 1;
        if (id == 8) mx_error.lastUpdateDate = 1;
        if (id == 12) mx_error.startDate = 1;
        if (id == 13) mx_error.endDate = 1;
        XML_INVALID(name, mx_strText);
        return;
    }
    long result = 0;
    if (id == 6) result = mx_clip.SetCreationDate(date);
    if (id == 8) result = mx_clip.SetUpdateDate(date);
    if (id == 12) result = mx_clip.SetStartDate(date);
    if (id == 13) result = mx_clip.SetEndDate(date);
    if (result != 0) XML_FATAL(result);
}

void CXMLLoaderClipMetadata::ErrorNoElement(int id) {
    switch (id) {
        case 2: mx_error.dataSource = 1; XML_MISSING("DataSource"); break;
        case 6: mx_error.creationDate = 1; XML_MISSING("CreationDate"); break;
        case 8: mx_error.lastUpdateDate = 1; XML_MISSING("LastUpdateDate"); break;
        case 12: mx_error.startDate = 1; XML_MISSING("StartDate"); break;
        case 13: mx_error.endDate = 1; XML_MISSING("EndDate"); break;
        default: break;
    }
}

// Because open shows whether an element occurred, only absent ones are checked against the clip.
// Before 2.0 Proxy is not linked and stays closed, so a clip that has a proxy is still reported.
void CXMLLoaderClipMetadata::EndLoader() {
    endLoaderMemo(mx_setMemoID);
    if (isStopped()) return;
    if (!mx_elThumbnail.open) endLoaderThumbnail();
    if (isStopped()) return;
    if (!mx_elProxy.open) endLoaderProxy();
}

// ---------------------------------------------------------------------------------------------
// Device

CXMLLoaderDevice::CXMLLoaderDevice(Argument& argument) : CXMLLoader(argument, &mx_elDevice) {
    // None of the three is marked required here; EndLoader applies the rule that at least one must
    // occur.
    RelationBuilder(mx_elDevice).SetChild(mx_elManufacturer).SetNext(mx_elSerialNo)
        .SetNext(mx_elModelName);
}

// The handle must be bound before ProcValue sets anything on it.
void CXMLLoaderDevice::StartLoader() {
    const long result = mx_clip.CreateDevice(mx_device);
    if (result != 0) XML_FATAL(result);
}

void CXMLLoaderDevice::ProcValue(int id) {
    long result = 0;
    const char* name = nullptr;
    switch (id) {
        case 1: result = mx_device.SetManufacturer(mx_strText); name = "Manufacturer"; break;
        case 2: result = mx_device.SetSerialNo(mx_strText); name = "SerialNo."; break;
        case 3: result = mx_device.SetModelName(mx_strText); name = "ModelName"; break;
        default: return;
    }
    // All three items share the one device flag; only the name in the notice tells them apart.
    if (result == kInvalidArg) {
        mx_error.device = 1;
        XML_INVALID(name, mx_strText);
    } else if (result != 0) {
        XML_FATAL(result);
    }
}

// open stays set when a value was refused, so a lone Manufacturer with a bad text gives an invalid
// notice and no missing one. An element spoiled by a nested tag has open cleared and counts as
// absent.
void CXMLLoaderDevice::EndLoader() {
    if (mx_elManufacturer.open || mx_elSerialNo.open || mx_elModelName.open) return;
    mx_error.device = 1;
    XML_MISSING("Manufacturer or SerialNo. or ModelName");
}

}  // namespace kivo_middle_clip_manager
