// The essence list of a clip XML.
#include "EssenceDocument.h"

#include <cassert>
#include <cstdio>

#include <hollin/audio.h>
#include <hollin/clip_status.h>
#include <hollin/config.h>
#include <hollin/video.h>
#include <hollin/xml/xml_convert.h>
#include <hollin/xml/xml_document.h>
#include <mostel/codec.h>
#include <yorrin/timecode.h>

#include "ClipImp.h"

namespace kivo_middle_clip_manager {

namespace {

using Clip = CXMLConvertClip;

// The frame rate as a code and as a CFrameRate, with the status of reading it.
long readFrameRate(IVideoGetting& video, unsigned long& code) { return video.GetFrameRate(code); }

// Splits the rates into two families for the codec names: 60 leads to a name with 59.94, while 50
// or 25 returns false and leads to the 50 or 25 name.
bool isNominal24To60(const CFrameRate& rate) {
    return rate.GetRate() == 24 || rate.GetRate() == 30 || rate.GetRate() == 60;
}

}  // namespace

// Fixes the order of the list and leaves the content to the subclasses. The Save methods return
// nothing; a failure that must stop the save arrives here as a DocException, and its code becomes
// the result.
long CEssenceDocument::SetClip(CClipImp& clip) {
    mx_document.SetStartElement("EssenceList");
    long result = CLIP_SUCCESS;
    try {
        // The call order is the element order in the XML. For a long-GOP clip it gives
        // UnusedOffset, Video, Data, then Audio; an intra clip has nothing to add in the first and
        // third steps.
        SaveOther(clip);
        SaveVideo(clip);
        SaveData(clip);
        SaveAudio(clip);
    } catch (const DocException& e) {
        result = e.code;
    }
    mx_document.SetEndElement();
    return result;
}

void CEssenceDocument::SaveStartTimecode(IVideoGetting& video) {
    CTimecode timecode;
    // When the check yields false the element is left out. What an absent value means is judged by
    // mx_decider, which is built from the complete flag, so the Save methods need no test of their
    // own for partial saves.
    if (!DOC_REQUIRED(mx_decider, video.GetStartTimecode(timecode), "StartTimecode")) return;
    std::string text;
    // The clip model holds only timecodes that have a text form.
    if (!CXMLConvert::TCToStr(timecode, text)) DOC_INTERNAL(CLIP_ERR_INVALID_ARG);
    mx_document.SetElement("StartTimecode", text);
}

void CEssenceDocument::SaveStartBinaryGroup(IVideoGetting& video) {
    unsigned long bits = 0;
    if (!DOC_OPTIONAL(mx_decider, video.GetStartBinaryGroup(bits))) return;
    char text[9];
    // Eight digits and the terminator fill the buffer exactly: 0x1A2B becomes "00001A2B". The mask
    // matters where unsigned long has 64 bits, since a larger value would be cut to its leading
    // digits.
    std::snprintf(text, sizeof text, "%08lX", bits & 0xFFFFFFFFUL);
    mx_document.SetElement("StartBinaryGroup", text);
}

void CEssenceDocument::SavePulldown(IVideoGetting& video) {
    unsigned long pulldown = 0;
    if (!DOC_OPTIONAL(mx_decider, video.GetPulldown(pulldown))) return;
    mx_document.SetElement("Pulldown", CXMLConvert::CodeToStr(Clip::mx_pPulldown, 4, pulldown));
}

void CEssenceDocument::SaveUnusedOffset(IVideoGetting& video) {
    unsigned long offset = 0;
    if (!DOC_OPTIONAL(mx_decider, video.GetUnusedOffset(offset))) return;
    mx_document.SetElement("UnusedOffset", offset);
}

// The ratio is optional, but once it is present it must agree with the frame rate and pulldown, or
// the save is refused. All checks come before the element is written.
void CEssenceDocument::SaveVFR(IVideoGetting& video) {
    unsigned long denominator = 0, numerator = 0, state = 0;
    if (!DOC_OPTIONAL(mx_decider, video.GetVFRRatio(denominator, numerator, state))) return;
    unsigned long frameRate = 0;
    const long rateStatus = readFrameRate(video, frameRate);
    // The status is examined directly instead of through mx_decider, because a ratio cannot be
    // checked without the rate. An unset rate is therefore reported as missing even where
    // SaveFrameRate might let it pass.
    if (rateStatus == CLIP_ERR_NOT_SET) DOC_MISSING("FrameRate");
    if (rateStatus != CLIP_SUCCESS) DOC_INTERNAL(rateStatus);
    unsigned long pulldown = 0;
    // An absent pulldown is a valid case and is passed on as a null pointer, distinct from a
    // pulldown whose code is 0.
    const bool hasPulldown = DOC_OPTIONAL(mx_decider, video.GetPulldown(pulldown));
    std::string play;
    if (!Clip::CodeToStrVFRPlayFrameRate(frameRate, hasPulldown ? &pulldown : nullptr, play)) {
        DOC_REFUSED("Fail to save because pulldown is invalid.");
    }
    // An empty play text sets no limit on the ratio. Otherwise it must equal the numerator as
    // text: with "60" a numerator of 60 passes and 48 is refused.
    if (!play.empty() && play != CXMLConvert::ToStr(numerator)) {
        DOC_REFUSED("Fail to save because VFR Play frame rate is invalid.");
    }
    // The getter hands over the denominator first, but the text puts the numerator first:
    // numerator 24 and denominator 60 give "24/60".
    mx_document.SetElement("VFRRatio",
                           CXMLConvert::ToStr(numerator) + "/" + CXMLConvert::ToStr(denominator),
                           {"VRFRState", CXMLConvert::CodeToStr(Clip::mx_pVRFRState, 2, state)});
}

void CEssenceDocument::SaveSamplingRate(IAudioGetting& audio) {
    unsigned long rate = 0;
    if (!DOC_REQUIRED(mx_decider, audio.GetSamplingRate(rate), "SamplingRate")) return;
    mx_document.SetElement("SamplingRate", CXMLConvert::CodeToStr(Clip::mx_pSamplingRate, 1, rate));
}

void CEssenceDocument::SaveBitsPerSample(IAudioGetting& audio) {
    unsigned long bits = 0;
    if (!DOC_REQUIRED(mx_decider, audio.GetBitsPerSample(bits), "BitsPerSample")) return;
    mx_document.SetElement("BitsPerSample",
                           CXMLConvert::CodeToStr(Clip::mx_pBitsPerSample, 2, bits));
}

// ---- intra

void CIntraDocument::SaveVideo(CClipImp& clip) {
    CVideoGetting video;
    const long status = clip.GetVideoGetting(video);
    // A clip without video is valid for this list, which then has no Video element.
    // CLIP_ERR_EMPTY_VIDEO is different: the item exists and is written as a placeholder. Other
    // failures end the save.
    if (status == CLIP_ERR_NOT_SET) return;
    if (status == CLIP_SUCCESS || status == CLIP_ERR_EMPTY_VIDEO) {
        SaveVideo(video, status == CLIP_ERR_EMPTY_VIDEO);
        return;
    }
    DOC_INTERNAL(status);
}

void CIntraDocument::SaveVideo(IVideoGetting& video, bool placeholder) {
    // A placeholder carries only the timing values, without ValidAudioFlag, format, codec or
    // index.
    if (placeholder) {
        mx_document.SetStartElement("Video");
        SaveFrameRate(video);
        SaveStartTimecode(video);
        SaveStartBinaryGroup(video);
        mx_document.SetEndElement();
        return;
    }
    bool validAudio = false;
    const long flagStatus = video.GetValidAudioFlag(validAudio);
    // The flag has no optional case: even an unset one is an internal failure. It is read before
    // the element starts because it is written as an attribute of it.
    if (flagStatus != CLIP_SUCCESS) DOC_INTERNAL(flagStatus);
    mx_document.SetStartElement("Video", {"ValidAudioFlag", CXMLConvert::BoolToStr(validAudio)});
    mx_document.SetElement("VideoFormat", Configuration::GetVideoFile());
    std::string codec;
    std::vector<std::string> attributes;
    // GetCodec also needs the frame rate, so a missing rate counts as a missing "Codec" here,
    // before SaveFrameRate looks at it.
    if (DOC_REQUIRED(mx_decider, GetCodec(video, codec, attributes), "Codec")) {
        mx_document.SetElement("Codec", codec, attributes);
    }
    SaveFrameRate(video);
    SaveVFR(video);
    SaveStartTimecode(video);
    SaveStartBinaryGroup(video);
    // SaveVFR reads the pulldown only to check the ratio; the element itself is written here, with
    // or without a ratio.
    SavePulldown(video);
    SaveAspectRatio(video);
    SaveUnusedOffset(video);
    SaveIndex(video);
    mx_document.SetEndElement();
}

// The name combines codec, rate family and scan: DVCPROHD at a progressive rate of 60 gives
// "DV100_720/59.94p". On failure neither output is changed, so callers must test the status before
// using them.
long CIntraDocument::GetCodec(IVideoGetting& video, std::string& text,
                              std::vector<std::string>& attributes) {
    CCodec codec;
    unsigned long code = 0;
    long status = video.GetCodec(codec);
    // The rate is asked for only after the codec succeeds, so the status returned is that of the
    // first failure.
    if (status == CLIP_SUCCESS) status = video.GetFrameRate(code);
    if (status != CLIP_SUCCESS) return status;
    const CFrameRate rate(code);
    const bool ntsc = isNominal24To60(rate);
    const bool progressive = rate.IsProgressive();
    // Consumer DV changes its sampling with the rate family, whereas DVCPRO25 is 4:1:1 at every
    // rate.
    if (codec == CCodec::CONSUMER_DV) {
        text = ntsc ? "DV25_411" : "DV25_420";
    } else if (codec == CCodec::DVCPRO25) {
        text = "DV25_411";
    } else if (codec == CCodec::DVCPRO50) {
        text = "DV50_422";
    } else if (codec == CCodec::DVCPROHD) {
        // For this codec the scan alone decides the picture size in the name: progressive means
        // 720 and interlaced means 1080.
        if (progressive) {
            text = ntsc ? "DV100_720/59.94p" : "DV100_720/50p";
        } else {
            text = ntsc ? "DV100_1080/59.94i" : "DV100_1080/50i";
        }
    } else if (codec.IsSubType(CCodec::AVCI_1080)) {
        // Unlike DVCPROHD, the size stays 1080 for both scans, and progressive takes the halved
        // rate: 29.97p beside 59.94i, 25p beside 50i. The 720 subtype below has only progressive
        // names, so it does not look at the scan.
        if (progressive) {
            text = ntsc ? "AVC-I_1080/29.97p" : "AVC-I_1080/25p";
        } else {
            text = ntsc ? "AVC-I_1080/59.94i" : "AVC-I_1080/50i";
        }
    } else if (codec.IsSubType(CCodec::AVCI_720)) {
        text = ntsc ? "AVC-I_720/59.94p" : "AVC-I_720/50p";
    } else {
        // The clip model admits no other codec for an intra clip.
        assert(!"Unknown codec");
        // Reached only where assertions are disabled; the caller then gets an error and no name.
        return CLIP_ERR_INTERNAL;
    }
    // Attributes are a flat list of name and value. Clearing first keeps a caller's earlier
    // "Class" from staying on a DV codec, which has none.
    attributes.clear();
    if (codec.GetType() == CCodec::KIND_AVC_INTRA || codec.GetType() == CCodec::KIND_AVC_LONGG) {
        attributes = {"Class", CXMLConvert::ToStr(codec.GetClass())};
    }
    return CLIP_SUCCESS;
}

void CIntraDocument::SaveFrameRate(IVideoGetting& video) {
    unsigned long code = 0;
    if (!DOC_REQUIRED(mx_decider, readFrameRate(video, code), "FrameRate")) return;
    std::string drop;
    const char* text = Clip::CodeToStrFrameRate(code, drop);
    // An empty drop text means the flag does not apply to this rate, so the attribute is omitted
    // instead of written empty.
    if (drop.empty()) {
        mx_document.SetElement("FrameRate", text);
    } else {
        mx_document.SetElement("FrameRate", text, {"DropFrameFlag", drop});
    }
}

void CIntraDocument::SaveAspectRatio(IVideoGetting& video) {
    unsigned long aspect = 0;
    if (!DOC_OPTIONAL(mx_decider, video.GetAspectRatio(aspect))) return;
    mx_document.SetElement("AspectRatio", CXMLConvert::CodeToStr(Clip::mx_pAspectRatio, 2, aspect));
}

namespace {

// "VideoIndex" or "AudioIndex": where the essence lies in its file.
template <class Item>
void saveIndex(CXMLDocument& document, const SaveErrorDecider& decider, const char* element,
               Item& item) {
    // The element is written even if both values turn out to be absent; it is then empty.
    document.SetStartElement(element);
    unsigned long offset = 0;
    if (DOC_REQUIRED(decider, item.GetStartByteOffset(offset), "StartByteOffset")) {
        document.SetElement("StartByteOffset", offset);
    }
    unsigned long long size = 0;
    if (DOC_REQUIRED(decider, item.GetDataSize(size), "DataSize")) {
        document.SetElement("DataSize", CXMLConvert::ToStr(size));
    }
    document.SetEndElement();
}

}  // namespace

void CIntraDocument::SaveIndex(IVideoGetting& video) {
    saveIndex(mx_document, mx_decider, "VideoIndex", video);
}

void CIntraDocument::SaveAudio(CClipImp& clip) {
    const unsigned long channels = clip.GetAudioChannel();
    for (unsigned long channel = 0; channel < channels; ++channel) {
        CAudioGetting audio;
        const long status = clip.GetAudioGetting(channel, audio);
        // A channel without audio still gets an empty element, because a reader can tell channels
        // only by their order. With three channels and none in the second, the list holds Audio,
        // an empty Audio, then Audio.
        if (status == CLIP_ERR_NO_AUDIO) {
            mx_document.SetElement("Audio", "");
            continue;
        }
        if (status != CLIP_SUCCESS) DOC_INTERNAL(status);
        SaveAudio(audio);
    }
}

void CIntraDocument::SaveAudio(IAudioGetting& audio) {
    mx_document.SetStartElement("Audio");
    mx_document.SetElement("AudioFormat", Configuration::GetAudioFile());
    SaveSamplingRate(audio);
    SaveBitsPerSample(audio);
    SaveIndex(audio);
    mx_document.SetEndElement();
}

void CIntraDocument::SaveIndex(IAudioGetting& audio) {
    saveIndex(mx_document, mx_decider, "AudioIndex", audio);
}

// ---- long GOP

namespace {

// The video item of a long-GOP clip; any failure, absence too, is internal.
void bindVideo(CClipImp& clip, CVideoGetting& video) {
    const long status = clip.GetVideoGetting(video);
    if (status != CLIP_SUCCESS) DOC_INTERNAL(status);
}

}  // namespace

// Here UnusedOffset stands directly in the list ahead of Video, while an intra clip has it inside
// Video.
void CGopDocument::SaveOther(CClipImp& clip) {
    CVideoGetting video;
    bindVideo(clip, video);
    SaveUnusedOffset(video);
}

void CGopDocument::SaveVideo(CClipImp& clip) {
    CVideoGetting video;
    bindVideo(clip, video);
    mx_document.SetStartElement("Video");
    SaveCodec(video);
    SaveActiveLine(video);
    SaveFrameRate(video);
    SaveVFR(video);
    SaveTimecodeType(video);
    SaveStartTimecode(video);
    SaveEndTimecode(video);
    SaveStartBinaryGroup(video);
    SavePulldown(video);
    mx_document.SetEndElement();
}

void CGopDocument::SaveCodec(IVideoGetting& video) {
    CCodec codec;
    if (!DOC_REQUIRED(mx_decider, video.GetCodec(codec), "Codec")) return;
    // This document serves one codec kind only, so another kind is a contradiction in the clip and
    // stops the save, in partial saves too.
    if (codec.GetType() != CCodec::KIND_AVC_LONGG) DOC_INTERNAL(CLIP_ERR_INVALID_ARG);
    unsigned long code = 0;
    // The sampling in the name depends on the rate as well as the codec, so a missing rate is
    // reported under the name of the element being built. SaveActiveLine does the same.
    if (!DOC_REQUIRED(mx_decider, readFrameRate(video, code), "Codec")) return;
    const char* text =
        GetSubSampling(codec, CFrameRate(code)) == 420 ? "AVC-LongG420" : "AVC-LongG422";
    mx_document.SetElement("Codec", text, {"Class", CXMLConvert::ToStr(codec.GetClass())});
}

void CGopDocument::SaveActiveLine(IVideoGetting& video) {
    CCodec codec;
    if (!DOC_REQUIRED(mx_decider, video.GetCodec(codec), "ActiveLine")) return;
    unsigned long code = 0;
    if (!DOC_REQUIRED(mx_decider, readFrameRate(video, code), "ActiveLine")) return;
    // The line count is not stored in the clip; it is worked out from codec and rate.
    mx_document.SetElement("ActiveLine", GetScanLine(codec, CFrameRate(code)));
}

void CGopDocument::SaveFrameRate(IVideoGetting& video) {
    unsigned long code = 0;
    if (!DOC_REQUIRED(mx_decider, readFrameRate(video, code), "FrameRate")) return;
    std::string drop;
    // The drop text is required by the call but not used: SaveTimecodeType writes that fact as an
    // element of its own.
    mx_document.SetElement("FrameRate", Clip::CodeToStrFrameRate(code, drop));
}

void CGopDocument::SaveTimecodeType(IVideoGetting& video) {
    unsigned long code = 0;
    if (!DOC_REQUIRED(mx_decider, readFrameRate(video, code), "TimecodeType")) return;
    mx_document.SetElement("TimecodeType", CFrameRate(code).IsDrop() ? "Drop" : "NonDrop");
}

// More lenient than SaveStartTimecode: an end timecode that is absent or has no text form is left
// out without an error, even in a complete save.
void CGopDocument::SaveEndTimecode(IVideoGetting& video) {
    CTimecode timecode;
    std::string text;
    if (video.GetEndTimecode(timecode) != CLIP_SUCCESS) return;
    if (!CXMLConvert::TCToStr(timecode, text)) return;
    mx_document.SetElement("EndTimecode", text);
}

void CGopDocument::SaveData(CClipImp& clip) {
    unsigned long data = 0;
    // Any failure, not just an unset value, leaves the element out.
    if (clip.GetRealTimeData(data) != CLIP_SUCCESS) return;
    mx_document.SetElement("Data", CXMLConvert::CodeToStr(Clip::mx_pData, 2, data));
}

// One element stands for all channels, with the values of channel 0: four channels give a single
// Audio with Channel 4. This holds only while all channels share one sampling rate and sample
// size.
void CGopDocument::SaveAudio(CClipImp& clip) {
    const unsigned long channels = clip.GetAudioChannel();
    // Without this return, asking for channel 0 of a clip that has no audio would be an internal
    // failure.
    if (channels == 0) return;
    CAudioGetting audio;
    const long status = clip.GetAudioGetting(0, audio);
    // CLIP_ERR_NO_AUDIO gets no exception here, unlike in the intra list, since the channel count
    // has already promised audio.
    if (status != CLIP_SUCCESS) DOC_INTERNAL(status);
    mx_document.SetStartElement("Audio");
    mx_document.SetElement("Channel", channels);
    SaveSamplingRate(audio);
    SaveBitsPerSample(audio);
    mx_document.SetEndElement();
}

}  // namespace kivo_middle_clip_manager
