// The loaders of the upper part of the clip XML: the root loader ("KivoMain", "ClipContent": the
// version from the namespace, the stop at the user area and the end checks against the clip's
// essence), the three audio loaders, the clip-metadata loader and the device loader.
#pragma once

#include <set>
#include <string>

#include "XMLLoader.h"
#include "hollin/audio.h"
#include "hollin/clip_error.h"
#include "hollin/items.h"

namespace kivo_middle_clip_manager {

// Root loader whose children are read by the audio, metadata and other loaders. It keeps the edit
// unit and the unused offset in members, each beside a flag, because a default of 0 or an empty
// string could not show whether the element came. audioChannelIndex() counts upwards while
// mx_elAudio.count goes down: 16 gives channel 0, 13 gives channel 3.
class CXMLLoaderClip : public CXMLLoader {
public:
    CXMLLoaderClip(XML_Parser parser, CClipImp& clip, CClipError& error,
                   unsigned long configuration);

protected:
    void ProcValue(int id) override;
    void ProcAttrValue(int id, const char** ppAtts) override;
    void ErrorNoElement(int id) override;
    CXMLLoader* CreateLoader(int id) override;
    void StartLoader() override {}
    void EndLoader() override;

    // The channel the next "Audio" element describes.
    unsigned long audioChannelIndex() const { return 16 - mx_elAudio.count; }

private:
    void ProcAttrKivoMain(const char** ppAtts);
    void ProcAttrUserArea();
    void ProcClipName();
    void ProcUMID();
    void ProcDuration();
    void ProcEditUnit();
    void ProcUnusedOffset();
    void ProcData();
    void endLoaderEditUnit();
    void endLoaderUnusedOffset();
    void endLoaderVideo();
    void endLoaderAudio();
    void linkUserArea();

    // The first number is the id by which ProcValue, ErrorNoElement and CreateLoader know the
    // element, so changing one means changing the matching case in those methods.
    Element mx_elKivoMain{0, "KivoMain"};
    Element mx_elClipContent{1, "ClipContent"};
    Element mx_elClipName{2, "ClipName"};
    Element mx_elGlobalClipID{3, "GlobalClipID"};
    Element mx_elDuration{4, "Duration"};
    Element mx_elEditUnit{5, "EditUnit"};
    Element mx_elRelation{6, "Relation"};
    Element mx_elEssenceList{7, "EssenceList"};
    Element mx_elUnusedOffset{8, "UnusedOffset"};
    Element mx_elVideo{9, "Video"};
    Element mx_elData{10, "Data"};
    Element mx_elAudio{11, "Audio"};
    Element mx_elClipMetadata{12, "ClipMetadata"};
    Element mx_elUserArea{13, "UserArea"};

    // True once mx_ulEditUnit holds a value; the number alone cannot tell, as it starts at 0.
    bool mx_bEditUnit = false;
    unsigned long mx_ulEditUnit = 0;
    bool mx_bUnusedOffset = false;
    std::string mx_strUnusedOffset;
};

// The root loader of a clip built without its essence files.
class CXMLLoaderClipNoAV : public CXMLLoaderClip {
public:
    using CXMLLoaderClip::CXMLLoaderClip;

protected:
    // The choice of child loaders is the one thing that differs from the base; constructors,
    // element tree and end handling are inherited.
    CXMLLoader* CreateLoader(int id) override;
};

// Common part of the audio loaders. The virtual Proc methods decide when a text is converted: here
// at once, through the set methods, while a subclass may override them to keep the text and
// convert it in its EndLoader. Results collect in mx_audio and faults in mx_audioError until the
// element ends.
class CXMLLoaderAudio : public CXMLLoader {
public:
    CXMLLoaderAudio(Argument& argument, unsigned long channel);

protected:
    void ProcValue(int id) override;
    void ProcAttrValue(int, const char**) override {}
    void ErrorNoElement(int id) override;
    CXMLLoader* CreateLoader(int) override { return nullptr; }
    void StartLoader() override;
    void EndLoader() override;

    // Does nothing by default because the channel number is handed to the constructor; a subclass
    // that needs the text of the element overrides it.
    virtual void ProcChannel() {}
    virtual void ProcSamplingRate() { setSamplingRate(); }
    virtual void ProcBitsPerSample() { setBitsPerSample(); }
    virtual void ProcStartByteOffset() { setStartByteOffset(); }
    virtual void ProcDataSize() { setDataSize(); }
    void ProcAudioFormat();
    // The conversions of the text buffer into the channel, whatever the subclass keeps.
    void setSamplingRate();
    // These conversions are not virtual, so they stay available to a subclass that has overridden
    // the Proc method of the same name. They take no argument: a text kept for later has to be
    // back in mx_strText before the call.
    void setBitsPerSample();
    void setStartByteOffset();
    void setDataSize();
    void storeError();

    Element mx_elAudio{0, "Audio"};
    Element mx_elChannel{1, "Channel"};
    Element mx_elAudioFormat{2, "AudioFormat"};
    Element mx_elSamplingRate{3, "SamplingRate"};
    Element mx_elBitsPerSample{4, "BitsPerSample"};
    Element mx_elAudioIndex{5, "AudioIndex"};
    Element mx_elStartByteOffset{6, "StartByteOffset"};
    Element mx_elDataSize{7, "DataSize"};

    CAudioSetting mx_audio;
    CAudioError mx_audioError;
    unsigned long mx_ulChannel;
};

// Keeps four texts as they arrive and leaves their conversion to EndLoader. StartLoader is empty,
// so nothing is looked up when the element opens.
class CXMLLoaderAudioNoAV : public CXMLLoaderAudio {
public:
    using CXMLLoaderAudio::CXMLLoaderAudio;

protected:
    // An absent child raises no error at this point; its string simply stays empty.
    void ErrorNoElement(int) override {}
    void StartLoader() override {}
    void EndLoader() override;
    // The text must be copied, since mx_strText serves one element after the other.
    void ProcSamplingRate() override { mx_strSamplingRate = mx_strText; }
    void ProcBitsPerSample() override { mx_strBitsPerSample = mx_strText; }
    void ProcStartByteOffset() override { mx_strStartByteOffset = mx_strText; }
    void ProcDataSize() override { mx_strDataSize = mx_strText; }

private:
    // Empty both when the element did not come and when it came without text.
    std::string mx_strSamplingRate;
    std::string mx_strBitsPerSample;
    std::string mx_strStartByteOffset;
    std::string mx_strDataSize;
};

// Keeps channel, sampling rate and bits per sample as text until EndLoader. StartByteOffset and
// DataSize are not overridden, so those two still go through the immediate conversion of the base.
class CXMLLoaderAudioOneFile : public CXMLLoaderAudio {
public:
    using CXMLLoaderAudio::CXMLLoaderAudio;

protected:
    void ErrorNoElement(int) override {}
    void StartLoader() override {}
    void EndLoader() override;
    void ProcChannel() override { mx_strChannel = mx_strText; }
    void ProcSamplingRate() override { mx_strSamplingRate = mx_strText; }
    void ProcBitsPerSample() override { mx_strBitsPerSample = mx_strText; }

private:
    std::string mx_strChannel;
    std::string mx_strSamplingRate;
    std::string mx_strBitsPerSample;
};

// Reads the descriptive part of the clip and hands nested groups to loaders of their own through
// CreateLoader.
class CXMLLoaderClipMetadata : public CXMLLoader {
public:
    explicit CXMLLoaderClipMetadata(Argument& argument);

protected:
    void ProcValue(int id) override;
    void ProcAttrValue(int, const char**) override {}
    void ErrorNoElement(int id) override;
    CXMLLoader* CreateLoader(int id) override;
    void StartLoader() override {}
    void EndLoader() override;

private:
    void ProcDataSource();
    void ProcDate(int id);

    Element mx_elClipMetadata{0, "ClipMetadata"};
    Element mx_elUserClipName{1, "UserClipName"};
    Element mx_elDataSource{2, "DataSource"};
    Element mx_elShotMark{3, "ShotMark"};
    Element mx_elAccess{4, "Access"};
    Element mx_elCreator{5, "Creator"};
    Element mx_elCreationDate{6, "CreationDate"};
    Element mx_elLastUpdatePerson{7, "LastUpdatePerson"};
    Element mx_elLastUpdateDate{8, "LastUpdateDate"};
    Element mx_elDevice{9, "Device"};
    Element mx_elShoot{10, "Shoot"};
    Element mx_elShooter{11, "Shooter"};
    Element mx_elStartDate{12, "StartDate"};
    Element mx_elEndDate{13, "EndDate"};
    Element mx_elLocation{14, "Location"};
    Element mx_elScenario{15, "Scenario"};
    Element mx_elNews{16, "News"};
    Element mx_elMemoList{17, "MemoList"};
    Element mx_elMemo{18, "Memo"};
    Element mx_elThumbnail{19, "Thumbnail"};
    Element mx_elProxy{20, "Proxy"};

    // Memo ids accepted so far. CXMLLoaderMemo works on such a set by reference and adds to it,
    // which is how a second Memo with the same id is noticed, so the set must outlive the memo
    // loaders.
    std::set<unsigned long> mx_setMemoID;
};

// Gathers the texts in mx_device between StartLoader and EndLoader. ErrorNoElement is empty, so an
// absent child is not reported, and there are no nested loaders.
class CXMLLoaderDevice : public CXMLLoader {
public:
    explicit CXMLLoaderDevice(Argument& argument);

protected:
    void ProcValue(int id) override;
    void ProcAttrValue(int, const char**) override {}
    void ErrorNoElement(int) override {}
    CXMLLoader* CreateLoader(int) override { return nullptr; }
    void StartLoader() override;
    void EndLoader() override;

private:
    Element mx_elDevice{0, "Device"};
    Element mx_elManufacturer{1, "Manufacturer"};
    // The trailing dot belongs to the element name and must match the XML.
    Element mx_elSerialNo{2, "SerialNo."};
    Element mx_elModelName{3, "ModelName"};
    CDevice mx_device;
};

}  // namespace kivo_middle_clip_manager
