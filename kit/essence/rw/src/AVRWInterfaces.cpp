// Default answers of the interfaces, for the operations an essence kind does not have.
#include "tevish/av_rw_interfaces.h"

// Deleting an adapter through its interface pointer reaches the adapter's own destructor, and so
// frees the library object it holds, only because this destructor is virtual.
IReadVideo::~IReadVideo() = default;
// A reader of anything but consumer DV has to override this, as the OP1b reader does.
bool IReadVideo::IsConsumerDV() { return true; }
// The 0 reads as success although the output is left untouched, so a caller should initialise its
// variable first; the same holds for the next two getters.
long IReadVideo::GetEndTimecode(CTimecode*) { return 0; }
long IReadVideo::GetEndUsersBit(CUsersBit*, eSEIDataType) { return 0; }
long IReadVideo::GetEndCLF(unsigned char*) { return 0; }
long IReadVideo::SetEndPosition(unsigned long) { return 0; }

IReadAudio::~IReadAudio() = default;
long IReadAudio::GetFileType(unsigned long* out) {
    // A null pointer skips the store, and the answer is 0 either way.
    if (out) *out = 0x20002;
    return 0;
}
// Goes with ReadHeader below: a reader without a separate header step reports the header as
// already read, and asking for it again succeeds.
bool IReadAudio::IsReadHeader() { return true; }
long IReadAudio::ReadHeader() { return 0; }
// Neither the buffer nor the size is written, so a 0 from this default does not mean that metadata
// arrived.
long IReadAudio::ReadMetadata(MXFKEYTag, unsigned short, void*, unsigned long*) { return 0; }
bool IReadAudio::IsValidDMS() { return false; }

IWriteVideo::~IWriteVideo() = default;
// ICreateMXFVideo does not override this, nor SetTotalDataSize, SetModifiedDate,
// DisableRewriteHeader or SetWriteRetry, so on the factory's video writer those calls end in these
// defaults.
void IWriteVideo::SetIntervalRec(bool) {}
long IWriteVideo::SetDVType(unsigned long) { return 0; }
long IWriteVideo::SetConsumerDV(bool) { return 0; }
long IWriteVideo::SetWide(bool) { return 0; }
long IWriteVideo::SetUnusedOutOffset(unsigned long) { return 0; }
long IWriteVideo::SetTotalDataSize(long long) { return 0; }
long IWriteVideo::SetClipType(unsigned long) { return 0; }
long IWriteVideo::SetUMID(MXFUMIDTag) { return 0; }
long IWriteVideo::SetShotUMID(MXFUMIDTag) { return 0; }
long IWriteVideo::SetPrevDuration(long long) { return 0; }
long IWriteVideo::SetStartTimecode(long long, bool) { return 0; }
long IWriteVideo::SetStartTimecode(CTimecode&) { return 0; }
long IWriteVideo::SetCreationDate(MXFTIMESTAMPTag) { return 0; }
long IWriteVideo::SetModifiedDate(MXFTIMESTAMPTag) { return 0; }
long long IWriteVideo::Read(StreamPiece*) { return 0; }
long IWriteVideo::DataSync() { return 0; }
long IWriteVideo::SetPackageName(std::string&) { return 0; }
long IWriteVideo::SetDescriptiveMetadata(CDescriptiveMetadata&) { return 0; }
void IWriteVideo::DisableRewriteHeader() {}
void IWriteVideo::SetWriteRetry(CMXFWriteStatus*) {}
long IWriteVideo::SetChannel(unsigned long) { return 0; }

IWriteAudio::~IWriteAudio() = default;
// Optional for audio, whereas IWriteVideo makes the same setter pure.
long IWriteAudio::SetVideoStandard(unsigned long) { return 0; }
long IWriteAudio::SetClipType(unsigned long) { return 0; }
long IWriteAudio::SetUMID(MXFUMIDTag) { return 0; }
long IWriteAudio::SetShotUMID(MXFUMIDTag) { return 0; }
long IWriteAudio::SetPrevDuration(long long) { return 0; }
long IWriteAudio::SetStartTimecode(long long, bool) { return 0; }
long IWriteAudio::SetStartTimecode(CTimecode&) { return 0; }
long IWriteAudio::SetCreationDate(MXFTIMESTAMPTag) { return 0; }
// The factory's audio writer inherits this, as well as DisableRewriteHeader, SetWriteRetry and
// SetTotalDataSize; a 0 from them does not show that a value was stored.
long IWriteAudio::SetModifiedDate(MXFTIMESTAMPTag) { return 0; }
long long IWriteAudio::Read(StreamPiece*) { return 0; }
long IWriteAudio::DataSync() { return 0; }
long IWriteAudio::SetPackageName(std::string&) { return 0; }
long IWriteAudio::SetDescriptiveMetadata(CDescriptiveMetadata&) { return 0; }
void IWriteAudio::DisableRewriteHeader() {}
void IWriteAudio::SetWriteRetry(CMXFWriteStatus*) {}
long IWriteAudio::SetChannel(unsigned long) { return 0; }
long IWriteAudio::SetBytesPerSample(unsigned long) { return 0; }
long IWriteAudio::SetTotalDataSize(long long) { return 0; }

ISalvage::~ISalvage() = default;
// An override may give 0 another meaning: the OP1b salvager answers 0 when it did not take the
// file, and -1 when it did.
long ISalvage::SetFilename(const char*) { return 0; }
long ISalvage::SetVideoStandard(unsigned long) { return 0; }
long ISalvage::SetChannel(unsigned long) { return 0; }
// The OP-Atom salvager overrides this form and the OP1b salvager the one taking a notify object.
// Calling the form that a salvager lacks repairs nothing and still answers 0.
long ISalvage::Salvage() { return 0; }
// The getters with an output pointer belong to the OP-Atom salvager; on an OP1b salvager they land
// here and leave the output unchanged.
long ISalvage::GetDuration(unsigned long*) { return 0; }
long ISalvage::GetDataOffset(unsigned long*) { return 0; }
long ISalvage::GetDataSize(long long*) { return 0; }
long ISalvage::GetStartTimecode(CTimecode*) { return 0; }
long ISalvage::GetStartUsersBit(CUsersBit*) { return 0; }
long ISalvage::SetVideoFilename(const char*) { return 0; }
long ISalvage::SetFileType(unsigned long) { return 0; }
long ISalvage::SetClipType(unsigned long) { return 0; }
long ISalvage::SetUMID(MXFUMIDTag) { return 0; }
long ISalvage::SetDVType(unsigned long) { return 0; }
long ISalvage::SetWide(bool) { return 0; }
long ISalvage::SetStartTimecode(CTimecode&) { return 0; }
long ISalvage::SetPackageName(std::string&) { return 0; }
long ISalvage::SetMaterialDuration(unsigned long) { return 0; }
// Unlike the neighbouring defaults this one fails, which tells the caller that its 64-byte buffer
// was not filled.
long ISalvage::GetStartDIFUMID(unsigned char*) { return -1; }
long ISalvage::GetEndDIFUMID(unsigned char*) { return -1; }
long ISalvage::SetBytesPerSample(unsigned long) { return 0; }
void ISalvage::IsResetDuration() {}
bool ISalvage::IsCompletedFile() { return false; }
long ISalvage::Salvage(ISalvageMXFNotify*) { return 0; }
// The getters that return their value belong to the OP1b salvager. On an OP-Atom salvager they
// answer 0, which cannot be told from a real zero, so its duration has to be read through the
// pointer form.
unsigned long long ISalvage::GetDuration() { return 0; }
unsigned long long ISalvage::GetVideoDataSize() { return 0; }
unsigned long long ISalvage::GetAudioDataSize() { return 0; }
unsigned long ISalvage::GetVideoStandard() { return 0; }
unsigned long ISalvage::GetCompType() { return 0; }
unsigned char ISalvage::GetBytesPerSample() { return 0; }
unsigned long ISalvage::GetClipType() { return 0; }
unsigned long long ISalvage::GetDataOffset() { return 0; }
unsigned long ISalvage::GetOrigin() { return 0; }
// The empty braces value-initialise the structure, which is what makes the answer all zero.
MXFUMIDTag ISalvage::GetUMID() { return MXFUMIDTag{}; }
MXFTIMESTAMPTag ISalvage::GetCreationDate() { return MXFTIMESTAMPTag{}; }
CTimecode ISalvage::GetStartTimecode() { return CTimecode(); }
CUsersBit ISalvage::GetStartUsersBit() { return CUsersBit(); }
MXFUMIDTag ISalvage::GetStartUMID() { return MXFUMIDTag{}; }
