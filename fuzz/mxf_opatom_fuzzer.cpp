// The OP-Atom readers on files from outside, opened by path through the kit's stream file as
// their callers do: the picture reader (frames, DIF and user data, timecodes, user bits, UMIDs),
// the sound reader (samples piece by piece, seeks), the read-write layer's picture reader, and
// the clip probe.
//
// Input: 1 byte: bits 0-1 the reader, bits 3-7 the read-piece size; then the file. With bits 0-2
// all set the probe gets a picture file and a sound file: 4 bytes of the picture file's length,
// then the two files.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "kit_quiet.h"
#include "kit_stream.h"
#include "tevish/av_rw_factory.h"
#include "vardo/extract_meta_data.h"
#include "vardo/mxf_labels.h"
#include "vardo/read_mxf_audio.h"
#include "vardo/read_mxf_video.h"
#include "yorrin/timecode.h"

namespace {

// Frames asked for: the first ones, the last ones and one past the end.
std::vector<unsigned int> FramesOf(unsigned int duration) {
    // Frames 0 and 1 go in whatever the duration, so a clip of no frames or one frame is also
    // asked for frames it lacks. A duration of 10 gives 0, 1, 9, 10 and 0xFFFFFFFF; a duration of
    // 0 gives 0, 1, 0 and 0xFFFFFFFF.
    std::vector<unsigned int> frames = {0, 1};
    // Without the test, a duration of 0 would wrap to 0xFFFFFFFF and a duration of 1 would repeat
    // frame 0.
    if (duration > 1) frames.push_back(duration - 1);
    frames.push_back(duration);
    frames.push_back(0xFFFFFFFFu);
    return frames;
}

// Picture and Sound both run these after a successful Open. The answers are thrown away; only the
// length from ReadMetadata steers anything.
void HeaderQueries(CReadMXFBase& reader) {
    long long value = 0;
    unsigned long number = 0;
    reader.GetFileOffset(&value);
    reader.GetFileType(&number);
    reader.GetDataSize(&value);
    reader.GetDataOffset(&number);
    reader.IsValidDMS();
    // Items a caller asks for: the package name, the descriptor's sample rate, a framework item.
    struct Item {
        MXFKEYTag key;
        unsigned short tag;
    };
    static const Item kItems[] = {{KEY_MATERIAL_PACKAGE, 0x4402}, {KEY_CDCI_ESSENCE_DESCRIPTOR, 0x3001},
                                  {KEY_AES_ESSENCE_DESCRIPTOR, 0x3D03}, {KEYCLIPFRAMEWORK, 0x8001},
                                  {KEY_IDENTIFICATION, 0x3C0A}};
    for (const Item& item : kItems) {
        unsigned long length = 0;
        long long offset = 0;
        // The first call passes no buffer and only learns the item's length. That length comes
        // from reading the input file, so it is limited before it sizes an allocation: an empty
        // item or one of 65536 bytes and more is not fetched.
        if (reader.ReadMetadata(item.key, item.tag, nullptr, &length, &offset) == 0 && length > 0 && length < 65536) {
            std::vector<unsigned char> value(length);
            reader.ReadMetadata(item.key, item.tag, value.data(), &length, nullptr);
        }
    }
    reader.GetFileSize(&value);
}

// Reads on from wherever the caller left the reader, so each caller seeks first.
void ReadPieces(CReadMXFBase& reader, unsigned long size) {
    vesk_fuzz::Piece piece(size);
    if (piece.Get() == nullptr) return;
    // Stops at the first Read that returns zero or less, and after 16 pieces in any case, which
    // bounds the time one input can take with a tiny piece size.
    for (int i = 0; i < 16 && reader.Read(piece.Get()) > 0; ++i) {
    }
}

void Picture(const std::string& path, unsigned long pieceSize) {
    CReadMXFVideo reader;
    if (reader.SetFilename(path.c_str()) != 0) return;
    const long opened = reader.Open(vesk_fuzz::KitStream::Get(), true);
    // Close is called after a failed Open too, so the reader's clean-up is also run from a
    // half-opened state.
    if (opened != 0) {
        reader.Close();
        return;
    }
    HeaderQueries(reader);
    unsigned long number = 0;
    reader.GetVideoStandard(&number);
    reader.GetCompType(&number);
    reader.GetDVType(&number);
    reader.GetFrameDataSize(&number);
    reader.GetTotalFrame(&number);
    reader.GetAVCIHeaderSize(&number);
    reader.GetDIFDataSize(&number);
    CTimecode timecode;
    CUsersBit usersBit;
    unsigned char umid[64];
    unsigned char clf = 0;
    reader.GetStartTimecode(&timecode);
    reader.GetEndTimecode(&timecode);
    reader.GetStartUsersBit(&usersBit, SEI_DATA_SUBCODE);
    reader.GetEndUsersBit(&usersBit, SEI_DATA_VAUX);
    reader.GetStartUMID(umid);
    reader.GetEndUMID(umid);
    reader.GetEndCLF(&clf);
    // The duration is asked once, before the loop. The frames past the end are deliberate: the
    // reader has to turn them down itself, as nothing here filters them.
    for (unsigned int frame : FramesOf(reader.GetDuration())) {
        // A buffer is released only when its getter returned 0, and by the release call of the
        // same kind. The pointer is cleared between getters so that no released address is passed
        // into the next one.
        unsigned char* bytes = nullptr;
        if (reader.GetFrameData(frame, &bytes) == 0) reader.ReleaseFrameData(bytes);
        bytes = nullptr;
        if (reader.GetDIFData(frame, &bytes) == 0) reader.ReleaseDIFData(bytes);
        bytes = nullptr;
        if (reader.GetSEIData(frame, &bytes) == 0) reader.ReleaseSEIData(bytes);
        reader.GetTimecode(frame, &timecode);
        // The DIF and AVCI getters are both called whatever the picture type, so each family also
        // meets files of the other kind.
        reader.GetDIFUsersBit(frame, &usersBit, SEI_DATA_SUBCODE);
        reader.GetAVCIUsersBit(frame, &usersBit, SEI_DATA_SUBCODE);
        reader.GetDIFUMID(frame, umid);
        reader.GetAVCIUMID(frame, umid);
        reader.GetDIFCLF(frame, &clf);
    }
    // The piecewise read comes after the frame getters and restarts from position 0, and is
    // skipped if that seek fails.
    if (reader.Seek(0) == 0) ReadPieces(reader, pieceSize);
    reader.Close();
}

void Sound(const std::string& path, unsigned long pieceSize) {
    CReadMXFAudio reader;
    if (reader.SetFilename(path.c_str()) != 0) return;
    if (reader.Open(vesk_fuzz::KitStream::Get(), true) != 0) {
        reader.Close();
        return;
    }
    HeaderQueries(reader);
    reader.GetBitsPerSample();
    reader.GetSamplingRate();
    // Starts at 0, so if GetDataOffset fails without writing to it, the seek below goes to the
    // start.
    unsigned long offset = 0;
    reader.GetDataOffset(&offset);
    reader.Seek(offset, SEEK_SET);
    ReadPieces(reader, pieceSize);
    // The second round starts at the very end, to try reads with nothing left. The results of both
    // seeks are ignored, so the reads run even after a refused seek.
    reader.Seek(0, SEEK_END);
    ReadPieces(reader, pieceSize);
    reader.Close();
}

// Takes the picture reader through the factory's interface. The instance belongs to this function,
// and both Close and delete are reached even when SetFilename or Open fails.
void LayerPicture(const std::string& path) {
    IReadVideo* reader = CAVRWFactory::CreateReadVideoInstance(CAVRWFactory::kOpAtom);
    if (reader == nullptr) return;
    if (reader->SetFilename(path.c_str()) == 0 && reader->Open(vesk_fuzz::KitStream::Get(), true) == 0) {
        unsigned long number = 0;
        reader->GetDVType(&number);
        reader->GetFrameDataSize(&number);
        CTimecode timecode;
        CUsersBit usersBit;
        unsigned char clf = 0;
        reader->GetStartTimecode(&timecode);
        reader->GetStartUsersBit(&usersBit, SEI_DATA_SUBCODE);
        reader->GetEndTimecode(&timecode);
        reader->GetEndUsersBit(&usersBit, SEI_DATA_VAUX);
        reader->GetEndCLF(&clf);
        reader->IsConsumerDV();
        reader->ShallRepairFile();
        // The frames are fixed here, not taken from the duration, so in a clip of one frame 1 and
        // 2 are already past the end.
        for (unsigned long frame : {0ul, 1ul, 2ul, 0xFFFFFFFFul}) {
            unsigned char* bytes = nullptr;
            if (reader->GetDIFData(frame, &bytes) == 0) reader->ReleaseDIFData(bytes);
            reader->GetTimecode(frame, &timecode);
        }
    }
    reader->Close();
    delete reader;
}

// The getters answer whatever the extraction left, so they run after a failure too.
void Probe(const std::string& picture, const std::vector<std::string>& sounds) {
    CMXFExtractMetaData probe;
    // The result is dropped on purpose, and the variables below start with set values because a
    // getter may leave them untouched after a failure.
    probe.ExtractMetaData(picture, sounds);
    unsigned int number = 0;
    bool flag = false;
    unsigned long long count = 0;
    long long size = 0;
    std::string text;
    MXFUMIDTag umid;
    MXFTIMESTAMPTag stamp;
    CTimecode timecode;
    probe.GetVideoStandard(&number);
    probe.GetDVType(&number);
    probe.GetConsumerDVFlag(&flag);
    probe.GetWideFlag(&flag);
    probe.GetVideoDuration(&count);
    probe.GetVideoDataOffset(&count);
    probe.GetVideoDataSize(&size);
    probe.GetVideoFileSize(&size);
    probe.GetVideoStartTimecode(&timecode);
    probe.GetVideoClipName(&text);
    probe.GetClipName(&text);
    probe.GetVideoFileUMID(&umid);
    probe.GetVideoMaterialUMID(&umid);
    probe.GetVideoCreationDate(&stamp);
    probe.GetDIFVideoStandard(&number);
    probe.GetDIFDVType(&number);
    unsigned char difUmid[64];
    CUsersBit usersBit;
    probe.GetDIFStartTimecode(&timecode);
    probe.GetDIFStartUsersBit(&usersBit);
    probe.GetDIFStartUMID(difUmid);
    probe.GetDIFEndUMID(difUmid);
    probe.GetDIFPulldownFrameRate(&number);
    probe.GetDIF2332PulldownFlag(&flag);
    // Sound index 0 is asked for even when the list of sounds is empty, as it is for a single-file
    // input, so the probe also meets an index it has no file for.
    probe.GetAudioClipName(0, &text);
    probe.GetAudioStartTimecode(0, &timecode);
    probe.GetAudioDataSize(0, &size);
    probe.GetAudioSamplingRate(0, &number);
    probe.GetAudioDuration(0, &number);
    probe.GetAudioMaterialUMID(0, &umid);
    probe.GetPackageName(&text);
    probe.GetSceneNumber(&text);
    probe.GetProjectName(&text);
    probe.GetFamilyName(&text);
    unsigned short take = 0;
    probe.GetTakeNumber(&take);
    probe.GetClipKind(&text);
    probe.GetMXFStartTimecode(&timecode);
    probe.GetClipDuration(&count);
}

}  // namespace

// No answer is compared with an expected one: an input counts as a finding only when it crashes,
// hangs or trips a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::QuietKitLog::Install();
    vesk_fuzz::Input input(data, size);
    const uint8_t choice = input.Byte();
    // The added 1 keeps the size above zero. The top five bits give 0 to 31, so sizes run from 1
    // to 31962; a choice of 9 picks Sound with pieces of 1032.
    const unsigned long pieceSize = 1 + (choice >> 3) * 1031ul;
    const auto& scratch = vesk_fuzz::Scratch::Get();
    // Has to come before the switch, since 7 also has bits 0-1 set and would otherwise go to the
    // single-file probe. In the other cases bit 2 changes nothing: 4 picks Picture just as 0 does.
    if ((choice & 7) == 7) {
        // A clip of two files: the picture file's length, the picture file, the sound file.
        const size_t length = std::min<size_t>(input.U32(), input.Size());
        const std::string picture = scratch.Write("C0001V01.MXF", input.Data(), length);
        const std::string sound = scratch.Write("C0001A01.MXF", input.Data() + length, input.Size() - length);
        Probe(picture, {sound});
        return 0;
    }
    const std::string path = scratch.Write("C0001V01.MXF", input.Data(), input.Size());
    switch (choice & 3) {
    case 0: Picture(path, pieceSize); break;
    case 1: Sound(path, pieceSize); break;
    case 2: LayerPicture(path); break;
    default: Probe(path, {}); break;
    }
    return 0;
}
