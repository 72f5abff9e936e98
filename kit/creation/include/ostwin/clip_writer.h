// The clip creator's entry class: records one clip being recorded as MXF files through the
// writer family its codec needs (one OP1b file through the clip's compound writer for AVC-LongG,
// OP-Atom files otherwise), with the frame hook and thumbnail, moves the clip's facts into the
// clip model and its files when the clip ends, and continues a recording in the next clip when
// it spans cards.
//
// Calling order: construct; write through the writers; optionally SetDuration, dates, end or
// spanned timecode; Close (which runs PreFileClose if the caller did not); then destroy or
// SetNextClip and repeat. Cancel may come at any time while a clip is set. Failures throw
// kivo_middle_common::Exception; SetNextClip answers false instead. One thread at a time.
#pragma once

#include <vardo/mxf_types.h>

#include <memory>
#include <string>

class CTimecode;
class CUsersBit;

namespace kivo_middle_clip_manager {
class CCreatingClip;
class IClip;
}  // namespace kivo_middle_clip_manager

namespace kivo_middle_creator {

class BitmapWriter;
class EssenceWriter;
class Identification;
class MxfManager;
class MxfWriter;
class WriteHook;

class ClipWriter {
public:
    // Opens the essence of `clip`; `identification` may be null (one with an empty company name
    // counts as none). Throws on failure, leaving nothing behind.
    ClipWriter(kivo_middle_clip_manager::CCreatingClip& clip, bool dms1, Identification* identification);
    // Cancels a clip still being recorded in the clip model.
    ~ClipWriter();
    ClipWriter(const ClipWriter&) = delete;
    ClipWriter& operator=(const ClipWriter&) = delete;

    // The 32-byte UMID of a 64-digit hexadecimal text; anything else throws "UMID is invalid".
    static MXFUMIDTag getBinaryUmid(const std::string& text);

    MxfWriter* GetVideoWriter();
    EssenceWriter* GetAudioWriter(unsigned long channel);
    BitmapWriter* GetBitmapWriter() { return mx_bitmapWriter.get(); }
    unsigned long long GetDuration();
    bool IsLongGop();

    // The end-of-clip metadata step (shot UMID, start timecode, GPS, DMS-1), once per clip and
    // only while a clip is being recorded.
    void PreFileClose();
    // Settles duration and sizes, closes the files and registers the clip; `registered` (may be
    // null) is bound to the registered clip. Nothing without clip or manager.
    void Close(kivo_middle_clip_manager::IClip* registered);
    void Cancel();
    // Continues the recording in `next`; false when a clip is still set, when `next` does not
    // follow the clip closed last, or when its essence cannot be opened.
    bool SetNextClip(kivo_middle_clip_manager::CCreatingClip& next);
    void clearManager();

    // Announces the duration and sets it on the clip: throws "Duration is 0", "Clip is not set".
    void SetDuration(unsigned long frames);
    // Settles the clip's duration from the writers and adds it to the previous duration.
    void setDuration();
    void setSize();
    void setDataSize();
    void SetStartDate();
    void SetEndDate();
    void SetEndTimecode(const CTimecode& timecode);
    void SetSpannedTimecode(CTimecode& timecode);
    // Null before the first frame or without hook.
    CTimecode* GetStartTimecode() const;
    CUsersBit* GetStartUsersBit() const;
    void SetIntervalRec(bool) {}

private:
    void openEssence();
    void makeBitmapWriter();
    void makeHook();
    void makeManager();
    bool isWide();
    void registerClip(kivo_middle_clip_manager::IClip* registered);
    void setShotUmidToPrevClip();
    void setShotUMID();
    void setStartTimecode();
    void setGPS();
    void setDms1();

    unsigned long long mx_videoStandard = 0;
    unsigned long long mx_requestedDuration = 0;
    unsigned long long mx_prevDuration = 0;
    kivo_middle_clip_manager::CCreatingClip* mx_clip;
    std::unique_ptr<Identification> mx_identification;
    std::unique_ptr<BitmapWriter> mx_bitmapWriter;
    std::unique_ptr<WriteHook> mx_hook;
    bool mx_dms1;
    std::unique_ptr<MxfManager> mx_manager;
    std::string mx_prevClipUmid;
    bool mx_metadataDone = false;
};

}  // namespace kivo_middle_creator
