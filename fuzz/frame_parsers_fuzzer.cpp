// The frame parsers on one frame held in the caller's memory: DV DIF frames, AVC-Intra and
// long-GOP AVC frames with their user data, the acquisition-metadata block, and the NAL form
// conversions. The parsers are given the frame's size (the sized forms), so nothing outside it
// may be touched.
//
// Input: 1 byte choosing the parser (and, for DIF, the picture and format of the offset table),
// then the frame.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_common.h"
#include "kit_quiet.h"
#include "pirrow/avc_frame.h"
#include "pirrow/avc_sei_type2.h"
#include "pirrow/dif_frame.h"

namespace {

// Turns one fuzz input into calls on a single parser. The first byte, modulo 7, picks a driver,
// and the remaining bytes go into a buffer that the driver may change. The DIF, AVC and user-data
// drivers first hand over the buffer with its size and stop if it is refused; otherwise they call
// the getters and write a timecode into it. Results are dropped, since the run looks for crashes
// and bad memory accesses, not wrong answers.
void DIF(unsigned char* frame, size_t size, uint8_t choice) {
    CDIFFrame dif;
    if (dif.SetDIFData(frame, size) != FRAME_OK) return;
    unsigned long system = 0, comp = 0;
    bool consumer = false;
    dif.GetVideoFormat(&system, &comp, &consumer);
    dif.GetDIFDataSize();
    dif.GetSecondFrameOffset();
    unsigned char out[64];
    bool flag = false;
    for (unsigned long picture = 1; picture <= 2; ++picture) {
        dif.GetTimecode(out, picture);
        dif.GetUsersBit(out, SEI_DATA_SUBCODE, picture);
        dif.GetUsersBit(out, SEI_DATA_VAUX, picture);
        dif.GetRecDate(out, picture);
        dif.GetRecTime(out, picture);
        dif.GetCLF(out, picture);
    }
    dif.Get2332PulldownFlag(&flag);
    dif.GetPulldownFrameRate(out);
    dif.GetUMID(out);
    dif.IsValidUMID();
    std::vector<unsigned long> offsets;
    static const unsigned long kComps[] = {CDIFFrame::kCompDV25, CDIFFrame::kCompDV50, CDIFFrame::kCompHD1080,
                                           CDIFFrame::kCompHD720};
    // System and compression come from the choice, not from the frame, so pairs that do not fit
    // the frame are tried too. An input byte of 77 gives 77 % 7 = 0, so DIF runs with choice 77 >>
    // 3 = 9 (binary 1001): bit 0 picks 50 Hz, bits 1-2 give index 0, DV25, and bit 3 makes
    // SetTimecode below take picture 2.
    dif.GetTimecodeOffset((choice & 1) ? CDIFFrame::kSystem50Hz : CDIFFrame::kSystem60Hz, kComps[(choice >> 1) & 3],
                          offsets);
    const unsigned char timecode[4] = {0x12, 0x34, 0x56, 0x01};
    // Comes after the getters so that they read the input's own bytes, not a timecode written
    // here.
    dif.SetTimecode(timecode, (choice & 8) ? 2 : 1);
    dif.ResetDIFData();
}

// Serves both AVC frame classes, needing only that their method names match. Call it after
// SetFrameData has returned FRAME_OK. Its timecode write comes last, so any getters the caller
// runs afterwards see the frame after that write.
template <class Frame>
void CommonGetters(Frame& frame) {
    unsigned char out[64];
    unsigned long standard = 0, codec = 0;
    frame.GetUMID(out);
    frame.GetRecTime(out);
    frame.GetRecDate(out);
    frame.GetFormat(standard, codec);
    frame.GetUsersBit(out, SEI_DATA_SUBCODE);
    frame.GetUsersBit(out, SEI_DATA_VAUX);
    frame.GetTimecode(out, SEI_DATA_SUBCODE);
    frame.GetTimecode(out, SEI_DATA_VAUX);
    frame.GetGPSUMID(out);
    const unsigned char timecode[4] = {0x12, 0x34, 0x56, 0x01};
    frame.SetTimecode(timecode);
}

void AVCIntra(unsigned char* data, size_t size) {
    CAVCIFrame frame;
    if (frame.SetFrameData(data, size) != FRAME_OK) return;
    CommonGetters(frame);
    std::vector<unsigned long> offsets;
    frame.GetTimecodeOffset(offsets);
    frame.GetPictureIDOffset(offsets);
    frame.GetPictureID();
    unsigned long standard = 0, codec = 0;
    frame.GetFormat(standard, codec);
    frame.GetAVCIFrameDataSize(standard, codec);
    frame.GetPicIDOffsetFromSlice(standard, codec);
    frame.ResetFrameData();
}

void AVCLongGop(unsigned char* data, size_t size) {
    CAVCGFrame frame;
    if (frame.SetFrameData(data, size) != FRAME_OK) return;
    CommonGetters(frame);
    ENCID_PACKTag pack;
    frame.GetEncID(pack);
    // Just four bytes, against 64 in UserData, so a longer pack would overrun the array where a
    // memory checker can report it.
    unsigned char out[4];
    frame.GetSourcePack(out);
}

void UserData(unsigned char* data, size_t size, bool intra) {
    CAVCSEIData sei;
    if (sei.SetSEIData(data, intra, size) != FRAME_OK) return;
    unsigned char out[64];
    unsigned long standard = 0, codec = 0;
    ENCID_PACKTag pack;
    std::vector<unsigned long> offsets;
    sei.GetTimecode(out, SEI_DATA_SUBCODE);
    sei.GetTimecode(out, SEI_DATA_VAUX);
    sei.GetUsersBit(out, SEI_DATA_SUBCODE);
    sei.GetUsersBit(out, SEI_DATA_VAUX);
    sei.GetSourcePack(out);
    sei.GetRecDate(out);
    sei.GetRecTime(out);
    sei.GetFormat(standard, codec);
    sei.GetEncID(pack);
    sei.GetUMID(out);
    sei.GetDummyUMID(out);
    sei.GetTimecodeOffset(offsets);
    const unsigned char timecode[4] = {0x12, 0x34, 0x56, 0x01};
    sei.SetTimecode(timecode);
}

void AcquisitionBlock(unsigned char* data, size_t size) {
    // The block takes an unsigned length: without this check a size of 0x100000010 would be cut to
    // 0x10 by the cast.
    if (size > 0xFFFFFFFFu) return;
    const unsigned length = static_cast<unsigned>(size);
    CAVCSEIType2 block;
    block.SetSEIData(data, length);
    // Sizes first, then exact-size buffers for the copies.
    std::vector<unsigned char> lens(block.GetLensMetadataSize());
    // A size of 0 gives an empty vector, whose data() may be null, so the copy is skipped.
    if (!lens.empty()) block.GetLensMetadata(lens.data());
    std::vector<unsigned char> camera(block.GetCameraMetadataSize());
    if (!camera.empty()) block.GetCameraMetadata(camera.data());
    LENS_METATag lensValues;
    CAMERA_METATag cameraValues;
    block.GetLensMetaParam(lensValues);
    block.GetCameraMetaParam(cameraValues);
    // The item walkers straight on the input too.
    block.GetLensParam(data, length);
    block.GetCameraParam(data, length);
    unsigned char altitude[4], longitude[4], latitude[4], umid[64];
    block.GetGPSParam();
    block.GetGPSData(altitude, longitude, latitude);
    block.CreateDummyUMID();
    block.GetDummyUMID(umid);
}

void NalForms(unsigned char* data, size_t size) {
    StartcodeToSize(data, size);
    // Each conversion works in place on what the one before left, so the second of these two calls
    // gets bytes that have already been through SizeToStartCode.
    SizeToStartCode(data, size);
    SizeToStartCode(data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::QuietKitLog::Install();
    vesk_fuzz::Input input(data, size);
    const uint8_t choice = input.Byte();
    // The parsers write into the frame (timecodes, NAL forms): an exact-size copy of it.
    std::vector<unsigned char> frame(input.Data(), input.Data() + input.Size());
    unsigned char* bytes = frame.empty() ? nullptr : frame.data();
    // An empty input yields choice 0, which is DIF with a null frame of size 0. A byte of 10 gives
    // 10 % 7 = 3, user data as intra; a remainder of 6 falls to the default.
    switch (choice % 7) {
    case 0: DIF(bytes, frame.size(), choice >> 3); break;
    case 1: AVCIntra(bytes, frame.size()); break;
    case 2: AVCLongGop(bytes, frame.size()); break;
    case 3: UserData(bytes, frame.size(), true); break;
    case 4: UserData(bytes, frame.size(), false); break;
    case 5: AcquisitionBlock(bytes, frame.size()); break;
    default: NalForms(bytes, frame.size()); break;
    }
    return 0;
}
