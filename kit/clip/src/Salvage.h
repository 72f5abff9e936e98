// CSalvage: restores the clip object of an interrupted recording from what the essence service
// finds in its files (offsets, sizes, timecode, duration, shooting date and place), salvages its
// voice memos, drops its proxy and rebuilds its thumbnail; it also gives a clip's essence files
// a new duration. Built on the caller's stack for one job.
#pragma once

#include <string>
#include <vector>

class CDateTime;
class IFileIOFactory;

namespace kivo_middle_clip_manager {

class CClipImp;
class CMxfData;
class IEssence;
class IThumbnail;
class IVoiceMemo;

class CSalvage {
public:
    explicit CSalvage(IFileIOFactory* factory);
    virtual ~CSalvage();
    CSalvage(const CSalvage&) = delete;
    CSalvage& operator=(const CSalvage&) = delete;

    // 0, or 0xFFFCFFE1 after its records.
    long SalvageRecError(CClipImp& clip);
    // False when an interrupted OP-Atom recording's files are known to hold no whole frame
    // before the tail the salvage drops, so the salvage could only answer "No Data.".
    bool KeepsAFrame(CClipImp& clip);
    long SalvageThumbnail(CClipImp& clip, bool wide);
    // 0, or 0xFFFCFFDB after its records.
    long ResetDuration(CClipImp& clip, unsigned long duration);

    // The end of `frames` frames at `standard` after the local time `start`.
    static long GetEndDateTime(const CDateTime& start, unsigned long long frames,
                               long long standard, CClipImp& clip, CDateTime& end);

private:
    bool binaryUMID(CClipImp& clip, CMxfData& record);
    bool SalvageMxf(CClipImp& clip, CMxfData& record);
    bool GetParameter(CClipImp& clip, std::string& videoFile, std::vector<std::string>& audioFiles,
                      std::vector<unsigned long>& channels, CMxfData& record);
    bool GetEssenceInfo(CClipImp& clip, std::string& videoFile, CMxfData& record);
    bool SetVideo(CClipImp& clip, const CMxfData& record);
    bool SetAudio(CClipImp& clip, const CMxfData& record);
    bool SetShootingLocation(CClipImp& clip, const unsigned char* extendedUmid);
    bool SetShootingDate(CClipImp& clip, const CMxfData& record);
    long SalvageOthers(CClipImp& clip);
    long SalvageVoiceMemo(IVoiceMemo& memo);
    bool FileRepair(const std::string& path);
    long salvageThumbnail(const std::string& videoFile, IThumbnail& thumbnail, bool wide,
                          bool longGop);

    IFileIOFactory* mx_pFactory;
    IEssence* mx_pEssence;
};

}  // namespace kivo_middle_clip_manager
