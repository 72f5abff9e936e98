// The clip implementation while a clip is recorded: essence items made from the location's new
// file names, interim and final saves of the clip XML, registration with the observers, and the
// second medium that takes a reservation beside the main one.
#pragma once

#include <hollin/xml/clip_writer.h>

#include "ClipImp.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager {

class CCreatingClipImp : public CClipImp {
public:
    // Takes ownership of `location` and of `sub` (null: one location only).
    CCreatingClipImp(const std::string& name, ILocation& location, ILocation* sub,
                     bool saveOnRegister, ICreatingClip* creating);
    ~CCreatingClipImp() override;

    long CreateVideo(unsigned long formatType);
    long CreateAudio(unsigned long count, unsigned long formatType);
    long CreateAudio(unsigned long formatType);
    void FinishCreatingToEssence();
    void saveOnRegister(bool save) { mx_bSaveOnRegister = save; }

    // With a second location the proxy and each voice memo get their twins there, and
    // deleting them removes the twins.
    long CreateProxy(IProxy& item) override;
    long DeleteProxy() override;
    long CreateVoiceMemo(IVoiceMemo& item) override;
    long DeleteMemo(unsigned long id) override;
    long GetSubVoiceMemo(unsigned long id, IVoiceMemo& item) override;
    long DeleteCreatingSubVoiceMemo() override;
    long GetSubProxy(IProxy& item) override;
    long DeleteSubProxy() override;
    // Also writes the second location's clip XML while voice memos are still recorded there.
    long Save(CDateTime* creationDate, CDateTime* updateDate, bool flag) override;
    void getComponents(std::vector<CComponentImp*>& components) override;

    bool copyThumbnail2SubMedia();
    static bool CopyFile(const std::string& source, const std::string& target);
    // The twin proxy's AV file, when it is a MOV file.
    bool getSubProxyMovFileName(std::string& path);
    void setXmlBmp2MovProxy() {}

    long Register(IClip& clip) override;
    long RegisterTemp() override;
    long Register3DRight(IClip& clip) override;
    long Cancel() override;
    long Unload() override;
    long Delete() override;
    IFileIOFactory* GetSubFileIOFactory() override;
    long Reinitialize(IClip& clip) override;
    ICompoundWriter* GetCompoundWriter() override;
    bool IsCreating() override { return mx_bCreating; }

private:
    long saveOnRegisterCommon(bool temporary, bool keepFileTime);
    long registerSubLocation(bool keepFileTime);
    long notifyClipAdded();
    void dropSubLocation();
    // One write of the clip XML on the second location (its second clip file for long GOP).
    long saveOnSub(bool asTemp, bool viaTempFile, bool changeFileTime);
    long createSubVoiceMemo(unsigned long id);
    void releaseSubVoiceMemo(unsigned long id);
    long releaseSubProxy();
    void releaseSubItems();
    // Kept ids whose voice memo has finished recording are let go; with none left the second
    // location is too.
    void dropFinishedKeptIDs();
    bool isBeingRecorded(unsigned long id);

    std::unique_ptr<ILocation> mx_pSubLocation;
    ICreatingClip* mx_pCreatingClip;
    bool mx_bSavedTemp = false;
    bool mx_bCreating = true;
    bool mx_bCancelled = false;
    // Register committed the clip in the main / the second location, and the observers took it:
    // a clip committed but never taken is not kept on either card.
    bool mx_bCommitted = false;
    bool mx_bSubCommitted = false;
    bool mx_bRegistered = false;
    std::unique_ptr<CClipWriter> mx_pCreatingWriter;
    bool mx_bSaveOnRegister;
    std::map<unsigned long, CSubVoiceMemoImp*> mx_mapSubVoiceMemo;
    CProxyImp* mx_pSubProxy = nullptr;
    // Twins left on the second location after registration while their memo still records.
    std::set<unsigned long> mx_setKeptSubMemoID;
};

}  // namespace kivo_middle_clip_manager
