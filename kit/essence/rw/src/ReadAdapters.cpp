// Reader adapters: OP-Atom video and audio forward to the library's readers; the OP1b video
// reader translates display frames into coding positions.
#include <cstring>

#include "mostel/log.h"
#include "tevish/av_rw_mxf.h"
#include "vardo/read_mxf_audio.h"
#include "vardo/read_mxf_op1b.h"
#include "vardo/read_mxf_video.h"

namespace {

// Both codes are held in a long. Where long is 64 bits wide they are positive numbers, so a caller
// has to test for a result other than 0 rather than for one below 0.
constexpr long kInvalidArgument = 0xFFF8FFFE;
constexpr long kNothing = 0xFFF8FFF9;

// Keeps the low 32 bits, the width the library's readers take. Where unsigned long is 64 bits
// wide, 0x100000001 would arrive as 1.
unsigned int Narrow(unsigned long value) { return static_cast<unsigned int>(value); }

// One error record: the caller asked an OP1b reader for something only DV files hold.
void LogNotForOp1b(const char* function) {
    // The name comes from the caller because __LINE__ gives this same line for each of the
    // operations that log here; the function name is what tells the records apart.
    kivo_middle_common::Log log("", function, "ReadAdapters.cpp", __LINE__, kivo_middle_common::LOG_ERROR);
    log.SetMessage("%s is not available for OP1b files.", function);
}

}  // namespace

// ---- OP-Atom video ----

IReadMXFVideo::IReadMXFVideo() : mx_reader(std::make_unique<CReadMXFVideo>()) {}
// Defined where the reader's header is included, since std::unique_ptr needs the complete type to
// delete the reader.
IReadMXFVideo::~IReadMXFVideo() = default;

long IReadMXFVideo::SetFilename(const char* path) { return mx_reader->SetFilename(path); }
long IReadMXFVideo::Open(IStreamFileIO* io, bool readHeader) {
    // Going through a CReadMXFBase reference makes the compiler look Open up in the base class, so
    // a function of the same name declared in the derived class cannot be picked instead. Close
    // below does the same.
    CReadMXFBase& base = *mx_reader;
    return base.Open(io, readHeader);
}
long IReadMXFVideo::Close() {
    CReadMXFBase& base = *mx_reader;
    return base.Close();
}
long IReadMXFVideo::GetDVType(unsigned long* out) { return mx_reader->GetDVType(out); }
long IReadMXFVideo::GetFrameDataSize(unsigned long* out) { return mx_reader->GetFrameDataSize(out); }
long IReadMXFVideo::GetStartTimecode(CTimecode* out) { return mx_reader->GetStartTimecode(out); }
long IReadMXFVideo::GetStartUsersBit(CUsersBit* out, eSEIDataType kind) {
    return mx_reader->GetStartUsersBit(out, kind);
}
long IReadMXFVideo::GetDIFData(unsigned long frame, unsigned char** out) {
    return mx_reader->GetDIFData(Narrow(frame), out);
}
long IReadMXFVideo::ReleaseDIFData(unsigned char* data) { return mx_reader->ReleaseDIFData(data); }
long IReadMXFVideo::GetTimecode(unsigned long frame, CTimecode* out) {
    return mx_reader->GetTimecode(Narrow(frame), out);
}
long IReadMXFVideo::ShallRepairFile() { return 0; }
bool IReadMXFVideo::IsConsumerDV() { return mx_reader->IsConsumerDV(); }
long IReadMXFVideo::GetEndTimecode(CTimecode* out) { return mx_reader->GetEndTimecode(out); }
long IReadMXFVideo::GetEndUsersBit(CUsersBit* out, eSEIDataType kind) { return mx_reader->GetEndUsersBit(out, kind); }
long IReadMXFVideo::GetEndCLF(unsigned char* out) { return mx_reader->GetEndCLF(out); }
// Takes a count of frames, not an index: after SetEndPosition(3) the end timecode is that of frame
// 2.
long IReadMXFVideo::SetEndPosition(unsigned long frames) { return mx_reader->SetEndPosition(Narrow(frames)); }

long long IReadMXFVideo::Read(StreamPiece* piece) { return mx_reader->Read(piece); }
long IReadMXFVideo::ReadHeader() { return mx_reader->ReadHeader(); }
long IReadMXFVideo::SetFrameDataSize(unsigned long size) {
    // The interface wants a result, so the adapter answers 0 itself; the same goes for
    // SetDataOffset.
    mx_reader->SetFrameDataSize(Narrow(size));
    return 0;
}
long IReadMXFVideo::SetDataOffset(unsigned long offset) {
    mx_reader->SetDataOffset(Narrow(offset));
    return 0;
}
long IReadMXFVideo::GetAVCIHeaderSize(unsigned long* out) { return mx_reader->GetAVCIHeaderSize(out); }
long IReadMXFVideo::GetSEIData(unsigned long frame, unsigned char** out) {
    return mx_reader->GetSEIData(Narrow(frame), out);
}
long IReadMXFVideo::ReleaseSEIData(unsigned char* data) { return mx_reader->ReleaseSEIData(data); }
long IReadMXFVideo::GetFrameData(unsigned long frame, unsigned char** out) {
    return mx_reader->GetFrameData(Narrow(frame), out);
}
long IReadMXFVideo::ReleaseFrameData(unsigned char* data) { return mx_reader->ReleaseFrameData(data); }
long IReadMXFVideo::GetDIFDataSize(unsigned long* out) { return mx_reader->GetDIFDataSize(out); }
long IReadMXFVideo::GetStartUMID(unsigned char* out64) { return mx_reader->GetStartUMID(out64); }
long IReadMXFVideo::GetEndUMID(unsigned char* out64) { return mx_reader->GetEndUMID(out64); }
long IReadMXFVideo::GetVideoStandard(unsigned long* out) { return mx_reader->GetVideoStandard(out); }
long IReadMXFVideo::GetTotalFrame(unsigned long* out) { return mx_reader->GetTotalFrame(out); }
long IReadMXFVideo::Seek(unsigned long frame) { return mx_reader->Seek(Narrow(frame)); }
bool IReadMXFVideo::IsOpened() { return mx_reader->IsOpened(); }
bool IReadMXFVideo::IsReadHeader() { return mx_reader->IsReadHeader(); }
bool IReadMXFVideo::IsValidDMS() { return mx_reader->IsValidDMS(); }
long IReadMXFVideo::ReadMetadata(MXFKEYTag key, unsigned short tag, void* buffer, unsigned long* length,
                                 long long* offset) {
    return mx_reader->ReadMetadata(key, tag, buffer, length, offset);
}
long IReadMXFVideo::GetFileOffset(long long* out) { return mx_reader->GetFileOffset(out); }
long IReadMXFVideo::GetFileType(unsigned long* out) { return mx_reader->GetFileType(out); }
long IReadMXFVideo::GetFileSize(long long* out) { return mx_reader->GetFileSize(out); }
long IReadMXFVideo::GetDataSize(long long* out) { return mx_reader->GetDataSize(out); }
long IReadMXFVideo::GetDataOffset(unsigned long* out) { return mx_reader->GetDataOffset(out); }

// ---- OP1b video ----

IReadMXFVideo1b::IReadMXFVideo1b() : mx_reader(std::make_unique<CReadMXFOp1b>()) {}
IReadMXFVideo1b::~IReadMXFVideo1b() = default;

long IReadMXFVideo1b::SetFilename(const char* path) {
    // Assigning a null pointer to a std::string is undefined, so null is refused here. A path is
    // merely stored, so a missing file first shows up in Open.
    if (!path) return -1;
    mx_filename = path;
    return 0;
}
// The readHeader argument is ignored. The library's OP1b reader takes path and stream in one call,
// which is why SetFilename has to come before Open.
long IReadMXFVideo1b::Open(IStreamFileIO* io, bool) { return mx_reader->Open(mx_filename.c_str(), io); }
long IReadMXFVideo1b::Close() { return mx_reader->Close(); }

// Turns a display frame into the position at which that frame is stored. The origin is added
// first, then the entry at that index supplies the temporal offset. With origin 2, frame 1 looks
// up entry 3; if its offset is 1, the answer is 4. A failure is answered as -1, so callers test
// the sign before they use the value.
long long IReadMXFVideo1b::GetCodingPosition(unsigned long frame) {
    // The origin is widened before the addition, so a 32-bit sum cannot wrap: origin 2 plus frame
    // 0xFFFFFFFF gives 0x100000001, which the next line refuses, instead of a false hit on entry
    // 1.
    const unsigned long long position = static_cast<unsigned long long>(mx_reader->GetOrigin()) + frame;
    if (position > 0xFFFFFFFFull) return -1;
    VIDEOFRAMEINFOTag info{};
    if (mx_reader->GetVideoInfo(static_cast<unsigned int>(position), info) != 0) return -1;
    // The position is made signed before the offset is added, because temporal offsets in an MXF
    // index can be negative and then move the result back.
    return static_cast<long long>(position) + info.temporalOffset;
}

long IReadMXFVideo1b::GetTimecode(unsigned long frame, CTimecode* out) {
    if (!out) return -1;
    const long long coding = GetCodingPosition(frame);
    // Without this test the cast below would turn -1 into frame 0xFFFFFFFF. Returning here also
    // leaves the caller's timecode as it was.
    if (coding < 0) return -1;
    return mx_reader->GetTimecode(static_cast<unsigned int>(coding), *out, SEI_DATA_SUBCODE);
}
// Display frame 0 goes through the translation as well, since pre-roll frames or reordering can
// put it somewhere other than stored position 0.
long IReadMXFVideo1b::GetStartTimecode(CTimecode* out) { return GetTimecode(0, out); }
// Depends on mx_lastFrame, so SetEndPosition has to be called first for the answer to belong to
// the clip's end.
long IReadMXFVideo1b::GetEndTimecode(CTimecode* out) { return GetTimecode(mx_lastFrame, out); }

// Follows the same path as GetTimecode, except that the caller chooses which kind of data the user
// bits are read from.
long IReadMXFVideo1b::UsersBitAt(unsigned long frame, CUsersBit* out, eSEIDataType kind) {
    if (!out) return -1;
    const long long coding = GetCodingPosition(frame);
    if (coding < 0) return -1;
    return mx_reader->GetUsersBit(static_cast<unsigned int>(coding), *out, kind);
}
long IReadMXFVideo1b::GetStartUsersBit(CUsersBit* out, eSEIDataType kind) { return UsersBitAt(0, out, kind); }
long IReadMXFVideo1b::GetEndUsersBit(CUsersBit* out, eSEIDataType kind) {
    return UsersBitAt(mx_lastFrame, out, kind);
}

long IReadMXFVideo1b::SetEndPosition(unsigned long frames) {
    // Turns a count into the last index: 8 frames give 7. A count of 0 stays at 0, as subtracting
    // 1 would wrap to the largest unsigned value. The count is not compared with the clip's length
    // here; one that is too large makes the end getters answer -1.
    mx_lastFrame = frames ? frames - 1 : 0;
    return 0;
}
bool IReadMXFVideo1b::IsConsumerDV() { return false; }
long IReadMXFVideo1b::GetEndCLF(unsigned char*) { return kNothing; }
long IReadMXFVideo1b::ShallRepairFile() { return 0; }

// DV-only operations: a caller's mistake, answered instead of stopping the host.
long IReadMXFVideo1b::GetDVType(unsigned long*) {
    LogNotForOp1b("GetDVType");
    return kInvalidArgument;
}
long IReadMXFVideo1b::GetFrameDataSize(unsigned long*) {
    LogNotForOp1b("GetFrameDataSize");
    return kInvalidArgument;
}
long IReadMXFVideo1b::GetDIFData(unsigned long, unsigned char**) {
    // The output pointer is not written, so a caller that set it to null beforehand still finds
    // null.
    LogNotForOp1b("GetDIFData");
    return kInvalidArgument;
}
long IReadMXFVideo1b::ReleaseDIFData(unsigned char*) {
    LogNotForOp1b("ReleaseDIFData");
    return kInvalidArgument;
}

// ---- OP-Atom audio ----

IReadMXFAudio::IReadMXFAudio() : mx_reader(std::make_unique<CReadMXFAudio>()) {}
IReadMXFAudio::~IReadMXFAudio() = default;

long IReadMXFAudio::SetFilename(const char* path) { return mx_reader->SetFilename(path); }
long IReadMXFAudio::Open(IStreamFileIO* io, bool readHeader) { return mx_reader->Open(io, readHeader); }
long long IReadMXFAudio::Read(StreamPiece* piece) { return mx_reader->Read(piece); }
long long IReadMXFAudio::Seek(long long position, int whence) {
    // The position counts from the start of the file, header included: with sound data at 0x8000,
    // sample byte 300 is reached by 0x8000 + 300 and SEEK_SET. A negative position is passed on as
    // its 64-bit unsigned equivalent.
    return mx_reader->Seek(static_cast<unsigned long long>(position), whence);
}
long IReadMXFAudio::Close() { return mx_reader->Close(); }
bool IReadMXFAudio::IsOpened() { return mx_reader->IsOpened(); }
long IReadMXFAudio::GetDataOffset(unsigned long* out) { return mx_reader->GetDataOffset(out); }
long IReadMXFAudio::GetDataSize(long long* out) { return mx_reader->GetDataSize(out); }
long IReadMXFAudio::GetFileSize(long long* out) { return mx_reader->GetFileSize(out); }
long IReadMXFAudio::GetFileOffset(long long* out) { return mx_reader->GetFileOffset(out); }
long IReadMXFAudio::ShallRepairFile() { return 0; }
long IReadMXFAudio::GetFileType(unsigned long* out) { return mx_reader->GetFileType(out); }
bool IReadMXFAudio::IsReadHeader() { return mx_reader->IsReadHeader(); }
long IReadMXFAudio::ReadHeader() { return mx_reader->ReadHeader(); }
long IReadMXFAudio::ReadMetadata(MXFKEYTag key, unsigned short tag, void* buffer, unsigned long* size) {
    // The audio interface has no parameter for the value's file offset, so null is passed in its
    // place.
    return mx_reader->ReadMetadata(key, tag, buffer, size, nullptr);
}
bool IReadMXFAudio::IsValidDMS() { return mx_reader->IsValidDMS(); }
