// Repair of an interrupted OP-Atom recording: the essence behind the 32,768-byte header area
// reached the file, the final header and the footer did not. The essence length comes from the
// file length, less an unreliable tail unless told to keep it, trimmed to whole frames; start
// timecode, user bits and UMIDs are read from the first and last frame; a rebuilt header and
// footer go around the kept essence and the file ends with the footer.
#pragma once

#include "vardo/create_mxf.h"

class CUsersBit;

class CSalvageMXF : public CCreateMXFBase {
public:
    explicit CSalvageMXF(bool keepTail);
    ~CSalvageMXF() override;

    int GetOpenFlag() override;
    // Keeps the salvage parameters when the file is opened.
    long ResetParam() override;
    // Frames the file length allows, 0 on failure.
    unsigned long long GetDuration() override;
    // 0xFFF8FFFE null; 0xFFF8FFFC type, standard, name or (video) compression type not set;
    // 0xFFF8FFFF audio duration not derivable.
    long GetDuration(unsigned long* out);

    long SetFileType(unsigned int type);  // CReadMXFBase::kFileTypeVideo or kFileTypeAudio
    long SetCompType(unsigned int code);
    long SetDVType(unsigned int code) { return SetCompType(code); }
    long SetWide(bool wide);
    long SetBytesPerSample(unsigned short bytes);  // 2 or 3, else 2
    long SetSamplesPerSec(unsigned int rate);      // 48000 or 96000, else 48000
    long SetMaterialDuration(unsigned int frames);

    // 0; 0xFFF8FFF9 no whole frame ("No Data."); 0xFFF8FFFB a read or write failure; the
    // base's or the layout's code otherwise.
    long Salvage();

    static unsigned long GetCutSize(unsigned int fileType, unsigned int clipType);

    long GetDataOffset(unsigned long* out);
    unsigned long GetDataOffset() const { return 0x8000; }
    long GetDataSize(long long* out);
    long long GetDataSize() const { return mx_dataSize; }
    long GetStartTimecode(CTimecode* out);
    long GetStartUsersBit(CUsersBit* out);
    long GetStartUMID(unsigned char* out64);
    long GetEndUMID(unsigned char* out64);
    long GetStartDIFUMID(unsigned char* out64) { return GetStartUMID(out64); }
    long GetEndDIFUMID(unsigned char* out64) { return GetEndUMID(out64); }
    // True when the named file's header partition names a footer partition.
    bool IsCompletedFile();

private:
    long GetVideoParam();
    long BuildLayout();
    long long FileLength();

    unsigned int mx_fileType = 0x20000;
    unsigned int mx_compType = 0x0400;
    bool mx_consumerDV = false;
    bool mx_wide = false;
    unsigned short mx_bytesPerSample = 2;
    unsigned int mx_samplingRate = 48000;
    bool mx_avci = false;
    unsigned int mx_materialDuration = 0;
    long long mx_dataSize = 0;
    unsigned char mx_startTC[4] = {};
    unsigned char mx_startUB[4] = {};
    unsigned char mx_startUMID[64] = {};
    unsigned char mx_endUMID[64] = {};
    bool mx_keepTail;
};
