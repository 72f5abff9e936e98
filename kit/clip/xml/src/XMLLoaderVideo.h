// The loaders of "Video": CXMLLoaderVideo stores each leaf into the clip's video item as it
// ends; CXMLLoaderVideoNoAV, for a clip loaded without its essence files, keeps the texts and
// decides at the end of "Video" whether the clip gets a real or an empty video item.
#pragma once

#include <string>

#include "XMLLoader.h"
#include "hollin/video.h"
#include "mostel/codec.h"

namespace kivo_middle_clip_manager {

class CXMLLoaderVideo : public CXMLLoader {
public:
    CXMLLoaderVideo(Argument& argument, bool init);

protected:
    void ProcValue(int id) override;
    void ProcAttrValue(int id, const char** ppAtts) override;
    void ErrorNoElement(int id) override;
    CXMLLoader* CreateLoader(int) override { return nullptr; }
    void StartLoader() override {}
    void EndLoader() override;

    virtual void ProcAttrVideo(const char** ppAtts);
    virtual void ProcCodec() { setCodec(); }
    virtual void ProcFrameRate() { setFrameRate(); }
    virtual void ProcVFRRatio() { setVFRRatio(); }
    virtual void ProcStartTimecode() { setStartTimecode(); }
    virtual void ProcStartBinaryGroup() { setStartBinaryGroup(); }
    virtual void ProcPulldown() { setPulldown(); }
    virtual void ProcAspectRatio() { setAspectRatio(); }
    virtual void ProcUnusedOffset() { setUnusedOffset(); }
    virtual void ProcStartByteOffset() { setStartByteOffset(); }
    virtual void ProcDataSize() { setDataSize(); }
    virtual void ProcActiveLine() { setActiveLine(); }
    virtual void ProcEndTimecode() { setEndTimecode(); }
    virtual void ProcTimecodeType() { setTimecodeType(); }

    // The conversions of the text buffer into the video item.
    void setCodec();
    void setFrameRate();
    void setVFRRatio();
    void setStartTimecode();
    void setEndTimecode();
    void setStartBinaryGroup();
    void setPulldown();
    void setAspectRatio();
    void setUnusedOffset();
    void setStartByteOffset();
    void setDataSize();
    void setActiveLine();
    void setTimecodeType();
    void setValidAudioFlag(const std::string& text);

    void init();
    // Cuts the table down to what an empty video keeps.
    void cutToEmptyVideo();
    static CCodec ConvertCodec(const std::string& text);
    bool IsValidVersion(const CCodec& codec) const;
    // Answers the flag value to write back (the item's flag stays set once set).
    bool ProcTimecode(long (CVideoSetting::*setter)(const CTimecode&), const char* name);
    bool failed() const { return mx_lStatus != 0 && mx_lStatus != XML_LOAD_CONTENT_ERROR; }

    Element mx_elVideo{0, "Video"};
    Element mx_elVideoFormat{1, "VideoFormat"};
    Element mx_elCodec{2, "Codec"};
    Element mx_elActiveLine{3, "ActiveLine"};
    Element mx_elFrameRate{4, "FrameRate"};
    Element mx_elVFRRatio{5, "VFRRatio"};
    Element mx_elStartTimecode{6, "StartTimecode"};
    Element mx_elEndTimecode{7, "EndTimecode"};
    Element mx_elTimecodeType{8, "TimecodeType"};
    Element mx_elStartBinaryGroup{9, "StartBinaryGroup"};
    Element mx_elPulldown{10, "Pulldown"};
    Element mx_elAspectRatio{11, "AspectRatio"};
    Element mx_elUnusedOffset{12, "UnusedOffset"};
    Element mx_elVideoIndex{13, "VideoIndex"};
    Element mx_elStartByteOffset{14, "StartByteOffset"};
    Element mx_elDataSize{15, "DataSize"};

    CVideoSetting mx_video;
    bool mx_bDropFrameSeen = false;
    bool mx_bDropFrame = false;
    bool mx_bFrameRateStored = false;
    unsigned long mx_ulFrameRate = 0;
    bool mx_bVRFRStateRead = false;
    unsigned long mx_ulVRFRState = 0;
    bool mx_bRatioStored = false;
    std::string mx_strRatioHead;
    bool mx_bPulldownStored = false;
    unsigned long mx_ulPulldown = 0;
    unsigned char mx_ucCodecClass = 0;
};

class CXMLLoaderVideoNoAV : public CXMLLoaderVideo {
public:
    explicit CXMLLoaderVideoNoAV(Argument& argument);

protected:
    void ErrorNoElement(int) override {}
    void EndLoader() override;
    void ProcAttrVideo(const char** ppAtts) override;
    void ProcCodec() override { mx_strCodec = mx_strText; }
    void ProcFrameRate() override { mx_strFrameRate = mx_strText; }
    void ProcVFRRatio() override { mx_strVFRRatio = mx_strText; }
    void ProcStartTimecode() override { mx_strStartTimecode = mx_strText; }
    void ProcStartBinaryGroup() override { mx_strStartBinaryGroup = mx_strText; }
    void ProcPulldown() override { mx_strPulldown = mx_strText; }
    void ProcAspectRatio() override { mx_strAspectRatio = mx_strText; }
    void ProcUnusedOffset() override { mx_strUnusedOffset = mx_strText; }
    void ProcStartByteOffset() override { mx_strStartByteOffset = mx_strText; }
    void ProcDataSize() override { mx_strDataSize = mx_strText; }
    // Kept too: the video item does not exist until "Video" ends.
    void ProcActiveLine() override { mx_strActiveLine = mx_strText; }
    void ProcEndTimecode() override { mx_strEndTimecode = mx_strText; }
    void ProcTimecodeType() override { mx_strTimecodeType = mx_strText; }

private:
    bool isEmptyVideo() const;
    // Runs one conversion on a kept text; false once a fatal fault ended the end processing.
    bool apply(const Element& element, void (CXMLLoaderVideo::*handler)(),
               const std::string& text, int missingId);

    bool mx_bValidAudioFlagSeen = false;
    std::string mx_strValidAudioFlag;
    std::string mx_strCodec;
    std::string mx_strFrameRate;
    std::string mx_strVFRRatio;
    std::string mx_strStartTimecode;
    std::string mx_strStartBinaryGroup;
    std::string mx_strPulldown;
    std::string mx_strAspectRatio;
    std::string mx_strUnusedOffset;
    std::string mx_strStartByteOffset;
    std::string mx_strDataSize;
    std::string mx_strActiveLine;
    std::string mx_strEndTimecode;
    std::string mx_strTimecodeType;
};

}  // namespace kivo_middle_clip_manager
