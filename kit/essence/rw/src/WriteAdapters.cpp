// Writer adapters over the OP-Atom writers. Open always asks for the header rewrite at close;
// the modified date, the total data size, the interval-record flag, the header-rewrite switch
// and the write retry are settings the writers do not take.
#include "tevish/av_rw_mxf.h"
#include "vardo/create_mxf.h"

namespace {

// The writers take 32-bit codes and counts, so values from the interface's unsigned long are cut
// to their low 32 bits.
unsigned int Narrow(unsigned long value) { return static_cast<unsigned int>(value); }

// Shared by the video and audio adapters through the writers' common base. The writer reports a
// 64-bit offset and the interface holds an unsigned long, which may be narrower, so the value
// passes through a local variable instead of a cast pointer.
long DataOffset(CCreateMXFBase& writer, unsigned long* out) {
    unsigned long long offset = 0;
    // A null output is handed on as null, so the writer itself decides how to answer it and the
    // adapter adds no error code of its own.
    const long result = writer.GetDataOffset(out ? &offset : nullptr);
    // Written on success alone; after a failure the caller's variable keeps its earlier value.
    if (out && result == 0) *out = static_cast<unsigned long>(offset);
    return result;
}

}  // namespace

// ---- Video ----

ICreateMXFVideo::ICreateMXFVideo() : mx_writer(std::make_unique<CCreateMXFVideo>()) {}
ICreateMXFVideo::~ICreateMXFVideo() = default;

long ICreateMXFVideo::SetFilename(const char* path) { return mx_writer->SetFilename(path); }
long ICreateMXFVideo::SetVideoStandard(unsigned long code) { return mx_writer->SetVideoStandard(Narrow(code)); }
// Settings such as standard, clip type and UMID are given before this call. The creation date may
// follow it, as long as it comes before Close.
long ICreateMXFVideo::Open(IStreamFileIO* io) { return mx_writer->Open(io, true); }
bool ICreateMXFVideo::IsOpened() const { return mx_writer->IsOpened(); }
// Returns the number of bytes taken. A caller has to compare it with the size of the piece, since
// a smaller number means that the piece was not written whole.
long long ICreateMXFVideo::Write(StreamPiece* piece, int unused) { return mx_writer->Write(piece, unused); }
// The header is rewritten during this call, so its result matters as much as those of the writes:
// a file is finished only when Close answers 0.
long ICreateMXFVideo::Close() { return mx_writer->Close(); }
long ICreateMXFVideo::RegisterCallback(IFileIOCallback* callback) { return mx_writer->RegisterCallback(callback); }
long ICreateMXFVideo::GetDataOffset(unsigned long* out) { return DataOffset(*mx_writer, out); }
// Has the effect of the writer's own SetCompType: the code 0x400 given either way leads to the
// same bytes in the file.
long ICreateMXFVideo::SetDVType(unsigned long code) { return mx_writer->SetDVType(Narrow(code)); }
long ICreateMXFVideo::SetConsumerDV(bool consumer) { return mx_writer->SetConsumerDV(consumer); }
long ICreateMXFVideo::SetWide(bool wide) { return mx_writer->SetWide(wide); }
long ICreateMXFVideo::SetUnusedOutOffset(unsigned long frames) {
    return mx_writer->SetUnusedOutOffset(Narrow(frames));
}
long ICreateMXFVideo::SetClipType(unsigned long clipType) { return mx_writer->SetClipType(Narrow(clipType)); }
long ICreateMXFVideo::SetUMID(MXFUMIDTag umid) { return mx_writer->SetUMID(umid); }
long ICreateMXFVideo::SetShotUMID(MXFUMIDTag umid) { return mx_writer->SetShotUMID(umid); }
long ICreateMXFVideo::SetPrevDuration(long long frames) { return mx_writer->SetPrevDuration(frames); }
// Counts the start in frames from midnight. 01:02:03:04 without drop frame at 30 frames a second
// is 3723 seconds times 30, plus 4, which makes 111694.
long ICreateMXFVideo::SetStartTimecode(long long frames, bool drop) { return mx_writer->SetStartTimecode(frames, drop); }
long ICreateMXFVideo::SetStartTimecode(CTimecode& timecode) { return mx_writer->SetStartTimecode(timecode); }
long ICreateMXFVideo::SetCreationDate(MXFTIMESTAMPTag date) { return mx_writer->SetCreationDate(date); }
long long ICreateMXFVideo::Read(StreamPiece* piece) { return mx_writer->Read(piece); }
long ICreateMXFVideo::DataSync() { return mx_writer->DataSync(); }
// The name is taken by non-const reference, so callers need a std::string variable; a literal or a
// temporary does not bind.
long ICreateMXFVideo::SetPackageName(std::string& name) { return mx_writer->SetPackageName(name); }
long ICreateMXFVideo::SetDescriptiveMetadata(CDescriptiveMetadata& dms) {
    return mx_writer->SetDescriptiveMetadata(dms);
}
long ICreateMXFVideo::SetChannel(unsigned long channel) { return mx_writer->SetChannel(Narrow(channel)); }

// ---- Audio ----

ICreateMXFAudio::ICreateMXFAudio() : mx_writer(std::make_unique<CCreateMXFAudio>()) {}
ICreateMXFAudio::~ICreateMXFAudio() = default;

long ICreateMXFAudio::SetFilename(const char* path) { return mx_writer->SetFilename(path); }
long ICreateMXFAudio::Open(IStreamFileIO* io) { return mx_writer->Open(io, true); }
bool ICreateMXFAudio::IsOpened() const { return mx_writer->IsOpened(); }
long long ICreateMXFAudio::Write(StreamPiece* piece, int unused) { return mx_writer->Write(piece, unused); }
long ICreateMXFAudio::Close() { return mx_writer->Close(); }
long ICreateMXFAudio::RegisterCallback(IFileIOCallback* callback) { return mx_writer->RegisterCallback(callback); }
// Uses the same helper as the video adapter, so null and failure are treated alike for both kinds
// of file.
long ICreateMXFAudio::GetDataOffset(unsigned long* out) { return DataOffset(*mx_writer, out); }
long ICreateMXFAudio::SetVideoStandard(unsigned long code) { return mx_writer->SetVideoStandard(Narrow(code)); }
long ICreateMXFAudio::SetClipType(unsigned long clipType) { return mx_writer->SetClipType(Narrow(clipType)); }
long ICreateMXFAudio::SetUMID(MXFUMIDTag umid) { return mx_writer->SetUMID(umid); }
// Takes the UMID that ties the sound to its shot; for a clip with pictures, the tests pass the
// UMID of the picture file.
long ICreateMXFAudio::SetShotUMID(MXFUMIDTag umid) { return mx_writer->SetShotUMID(umid); }
long ICreateMXFAudio::SetPrevDuration(long long frames) { return mx_writer->SetPrevDuration(frames); }
long ICreateMXFAudio::SetStartTimecode(long long frames, bool drop) { return mx_writer->SetStartTimecode(frames, drop); }
long ICreateMXFAudio::SetStartTimecode(CTimecode& timecode) { return mx_writer->SetStartTimecode(timecode); }
long ICreateMXFAudio::SetCreationDate(MXFTIMESTAMPTag date) { return mx_writer->SetCreationDate(date); }
long long ICreateMXFAudio::Read(StreamPiece* piece) { return mx_writer->Read(piece); }
long ICreateMXFAudio::DataSync() { return mx_writer->DataSync(); }
long ICreateMXFAudio::SetPackageName(std::string& name) { return mx_writer->SetPackageName(name); }
long ICreateMXFAudio::SetDescriptiveMetadata(CDescriptiveMetadata& dms) {
    return mx_writer->SetDescriptiveMetadata(dms);
}
long ICreateMXFAudio::SetChannel(unsigned long channel) { return mx_writer->SetChannel(Narrow(channel)); }
long ICreateMXFAudio::SetBytesPerSample(unsigned long bytes) {
    // The audio writer takes 16 bits here, hence the cast to unsigned short. The value is in
    // bytes, so 3 stands for 24-bit samples.
    return mx_writer->SetBytesPerSample(static_cast<unsigned short>(bytes));
}
