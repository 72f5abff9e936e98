// The essence list ("EssenceList") of a clip XML: CIntraDocument for clips whose essences lie in
// files of their own, CGopDocument for one-file long-GOP clips. Built by the clip document on its
// main text for one save.
#pragma once

#include <string>
#include <vector>

#include "SaveErrorDecider.h"

class CXMLDocument;

namespace kivo_middle_clip_manager {

class CClipImp;
class IAudioGetting;
class IVideoGetting;

class CEssenceDocument {
public:
    CEssenceDocument(CXMLDocument& document, bool complete)
        : mx_document(document), mx_bComplete(complete), mx_decider(complete) {}
    virtual ~CEssenceDocument() = default;

    // Writes "EssenceList"; 0, or the code of the first failure (the list is ended either way).
    long SetClip(CClipImp& clip);

protected:
    virtual void SaveOther(CClipImp& clip) = 0;
    virtual void SaveVideo(CClipImp& clip) = 0;
    virtual void SaveAudio(CClipImp& clip) = 0;
    virtual void SaveData(CClipImp& clip) = 0;

    void SaveStartTimecode(IVideoGetting& video);
    void SaveStartBinaryGroup(IVideoGetting& video);
    void SavePulldown(IVideoGetting& video);
    void SaveUnusedOffset(IVideoGetting& video);
    void SaveVFR(IVideoGetting& video);
    void SaveSamplingRate(IAudioGetting& audio);
    void SaveBitsPerSample(IAudioGetting& audio);

    CXMLDocument& mx_document;
    bool mx_bComplete;
    SaveErrorDecider mx_decider;
};

class CIntraDocument : public CEssenceDocument {
public:
    using CEssenceDocument::CEssenceDocument;

    // The "Codec" text and attributes of a video; 0 or the code of the codec or frame rate.
    static long GetCodec(IVideoGetting& video, std::string& text,
                         std::vector<std::string>& attributes);

protected:
    void SaveOther(CClipImp&) override {}
    void SaveVideo(CClipImp& clip) override;
    void SaveAudio(CClipImp& clip) override;
    void SaveData(CClipImp&) override {}

private:
    void SaveVideo(IVideoGetting& video, bool placeholder);
    void SaveFrameRate(IVideoGetting& video);
    void SaveAspectRatio(IVideoGetting& video);
    void SaveIndex(IVideoGetting& video);
    void SaveAudio(IAudioGetting& audio);
    void SaveIndex(IAudioGetting& audio);
};

class CGopDocument : public CEssenceDocument {
public:
    using CEssenceDocument::CEssenceDocument;

protected:
    void SaveOther(CClipImp& clip) override;
    void SaveVideo(CClipImp& clip) override;
    void SaveAudio(CClipImp& clip) override;
    void SaveData(CClipImp& clip) override;

private:
    void SaveCodec(IVideoGetting& video);
    void SaveActiveLine(IVideoGetting& video);
    void SaveFrameRate(IVideoGetting& video);
    void SaveTimecodeType(IVideoGetting& video);
    void SaveEndTimecode(IVideoGetting& video);
};

}  // namespace kivo_middle_clip_manager
