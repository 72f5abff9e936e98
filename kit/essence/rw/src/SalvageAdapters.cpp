// Salvager adapters: the OP-Atom salvager (repair or duration reset) and the OP1b salvager.
#include <cstring>

#include "tevish/av_rw_mxf.h"
#include "vardo/salvage_mxf.h"
#include "vardo/salvage_mxf_op1b.h"

namespace {
// Lives in an unnamed namespace, so it does not clash with the helpers of the same name in the
// reader and writer adapters.
unsigned int Narrow(unsigned long value) { return static_cast<unsigned int>(value); }
}  // namespace

// ---- OP-Atom ----

ISalvageMXF::ISalvageMXF(bool resetDuration) : mx_salvager(std::make_unique<CSalvageMXF>(resetDuration)) {}
ISalvageMXF::~ISalvageMXF() = default;

long ISalvageMXF::SetFilename(const char* path) { return mx_salvager->SetFilename(path); }
long ISalvageMXF::SetVideoStandard(unsigned long code) { return mx_salvager->SetVideoStandard(Narrow(code)); }
long ISalvageMXF::SetChannel(unsigned long channel) { return mx_salvager->SetChannel(Narrow(channel)); }
// Which run this starts, repair or duration reset, was settled by the flag given to the
// constructor. The clip's settings have to be in place before the call.
long ISalvageMXF::Salvage() { return mx_salvager->Salvage(); }
// Can be asked before Salvage, once the file name is set; it then tells how many frames the
// present file length allows.
long ISalvageMXF::GetDuration(unsigned long* out) { return mx_salvager->GetDuration(out); }
long ISalvageMXF::GetDataOffset(unsigned long* out) { return mx_salvager->GetDataOffset(out); }
long ISalvageMXF::GetDataSize(long long* out) { return mx_salvager->GetDataSize(out); }
long ISalvageMXF::GetStartTimecode(CTimecode* out) { return mx_salvager->GetStartTimecode(out); }
long ISalvageMXF::GetStartUsersBit(CUsersBit* out) { return mx_salvager->GetStartUsersBit(out); }
long ISalvageMXF::SetFileType(unsigned long type) { return mx_salvager->SetFileType(Narrow(type)); }
long ISalvageMXF::SetClipType(unsigned long clipType) { return mx_salvager->SetClipType(Narrow(clipType)); }
long ISalvageMXF::SetUMID(MXFUMIDTag umid) { return mx_salvager->SetUMID(umid); }
long ISalvageMXF::SetDVType(unsigned long code) { return mx_salvager->SetDVType(Narrow(code)); }
long ISalvageMXF::SetWide(bool wide) { return mx_salvager->SetWide(wide); }
long ISalvageMXF::SetStartTimecode(CTimecode& timecode) {
    // The base reference makes the compiler choose the base class's SetStartTimecode, whatever the
    // derived salvager declares under that name.
    CCreateMXFBase& base = *mx_salvager;
    return base.SetStartTimecode(timecode);
}
long ISalvageMXF::SetPackageName(std::string& name) { return mx_salvager->SetPackageName(name); }
long ISalvageMXF::SetMaterialDuration(unsigned long frames) {
    return mx_salvager->SetMaterialDuration(Narrow(frames));
}
long ISalvageMXF::GetStartDIFUMID(unsigned char* out64) { return mx_salvager->GetStartDIFUMID(out64); }
long ISalvageMXF::GetEndDIFUMID(unsigned char* out64) { return mx_salvager->GetEndDIFUMID(out64); }
long ISalvageMXF::SetBytesPerSample(unsigned long bytes) {
    // The salvager takes 16 bits here, so the value is cut to unsigned short instead of going
    // through Narrow.
    return mx_salvager->SetBytesPerSample(static_cast<unsigned short>(bytes));
}

// ---- OP1b ----

ISalvageMXFOp1b::ISalvageMXFOp1b() : mx_salvager(std::make_unique<CSalvageMXFOp1b>()) {}
ISalvageMXFOp1b::~ISalvageMXFOp1b() = default;

// The library answers true for a file it accepts, and the interface expects -1 for that and 0 for
// a refusal. A caller must therefore not read 0 as success here, unlike in the OP-Atom adapter's
// setters.
long ISalvageMXFOp1b::SetFilename(const char* path) { return mx_salvager->SetFilename(path) ? -1 : 0; }
// The return value tells whether the run could be carried out; how the salvage ended reaches the
// caller through the notify object.
long ISalvageMXFOp1b::Salvage(ISalvageMXFNotify* notify) { return mx_salvager->Salvage(notify); }
void ISalvageMXFOp1b::Cancel() { mx_salvager->Cancel(); }
bool ISalvageMXFOp1b::IsCompletedFile() { return mx_salvager->IsCompletedFile(); }
unsigned long long ISalvageMXFOp1b::GetDuration() { return mx_salvager->GetDuration(); }
unsigned long long ISalvageMXFOp1b::GetVideoDataSize() {
    return static_cast<unsigned long long>(mx_salvager->GetVideoDataSize());
}
unsigned long long ISalvageMXFOp1b::GetAudioDataSize() {
    return static_cast<unsigned long long>(mx_salvager->GetAudioDataSize());
}
unsigned long ISalvageMXFOp1b::GetVideoStandard() { return mx_salvager->GetVideoStandard(); }
unsigned long ISalvageMXFOp1b::GetCompType() { return mx_salvager->GetCompType(); }
unsigned char ISalvageMXFOp1b::GetBytesPerSample() { return mx_salvager->GetBytesPerSample(); }
unsigned long ISalvageMXFOp1b::GetClipType() { return mx_salvager->GetClipType(); }
unsigned long long ISalvageMXFOp1b::GetDataOffset() { return mx_salvager->GetDataOffset(); }
unsigned long ISalvageMXFOp1b::GetOrigin() { return mx_salvager->GetOrigin(); }
MXFUMIDTag ISalvageMXFOp1b::GetUMID() { return mx_salvager->GetUMID(); }
MXFTIMESTAMPTag ISalvageMXFOp1b::GetCreationDate() { return mx_salvager->GetCreationDate(); }
CTimecode ISalvageMXFOp1b::GetStartTimecode() { return mx_salvager->GetStartTimecode(); }
CUsersBit ISalvageMXFOp1b::GetStartUsersBit() { return mx_salvager->GetStartUsersBit(); }
MXFUMIDTag ISalvageMXFOp1b::GetStartUMID() {
    // The salvager fills a 64-byte extended UMID, while the interface returns the basic one. The
    // buffer starts as zeros, so if the salvager writes nothing the caller gets a zero UMID
    // instead of stray stack bytes.
    unsigned char umid[64] = {};
    mx_salvager->GetStartUMID(umid);
    MXFUMIDTag basic{};
    // The basic UMID is the leading part of the extended one, so copying from the start and
    // stopping at the size of the target is enough.
    std::memcpy(basic.data, umid, sizeof basic.data);
    return basic;
}
