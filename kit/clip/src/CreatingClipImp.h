// The clip implementation while a clip is recorded: essence items made from the location's new
// file names, interim and final saves of the clip XML, registration with the observers, and the
// second medium that takes a reservation beside the main one.
#pragma once

#include <hollin/xml/clip_writer.h>

#include "ClipImp.h"

#include <memory>
#include <string>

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
    long registerSubLocation();
    long notifyClipAdded();
    void dropSubLocation();

    std::unique_ptr<ILocation> mx_pSubLocation;
    ICreatingClip* mx_pCreatingClip;
    bool mx_bSavedTemp = false;
    bool mx_bCreating = true;
    bool mx_bCancelled = false;
    std::unique_ptr<CClipWriter> mx_pCreatingWriter;
    bool mx_bSaveOnRegister;
};

}  // namespace kivo_middle_clip_manager
