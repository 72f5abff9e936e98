// The one-file OP1b reader on files from outside, by path through the kit's stream file: the
// reader class (header values, frameworks, frames, sound, ANC, user data), the plain entry
// points that loaders of the library call, the read-write layer's OP1b picture reader, and the
// salvager of interrupted recordings, whose every salvaged file must open in the reader.
//
// Input: 1 byte choosing the way in (choice % 4) and the frames asked for, then the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "kit_quiet.h"
#include "kit_stream.h"
#include "tevish/av_rw_factory.h"
#include "vardo/read_mxf_op1b.h"
#include "vardo/readop1b.h"
#include "vardo/salvage_mxf_op1b.h"
#include "yorrin/timecode.h"

namespace {

std::vector<unsigned int> FramesOf(unsigned int duration, uint8_t pick) {
    std::vector<unsigned int> frames = {0, pick % 16u};
    if (duration > 1) frames.push_back(duration - 1);
    frames.push_back(duration);
    frames.push_back(0xFFFFFFFFu);
    return frames;
}

void Reader(const std::string& path, uint8_t pick) {
    CReadMXFOp1b reader;
    reader.GetHeaderSize();
    if (reader.Open(path.c_str(), vesk_fuzz::KitStream::Get()) != 0) return;
    std::vector<unsigned char> header(reader.GetHeaderSize());
    if (reader.GetHeldHeaderSize() <= header.size() && !header.empty()) reader.GetHeaderData(header.data());
    reader.GetStartTimecode();
    MXFUMIDTag umid;
    reader.GetMaterialUID(umid);
    std::vector<unsigned char> xml(reader.GetXMLDataSize());
    if (!xml.empty()) reader.GetXMLData(xml.data());
    std::vector<unsigned char> thumbnail(reader.GetThumbnailDataSize());
    if (!thumbnail.empty()) reader.GetThumbnailData(thumbnail.data());
    reader.GetThumbnailWidth();
    reader.GetThumbnailHeight();
    reader.GetThumbnailType();
    reader.IsValidDMS();
    for (unsigned int kind = 0; kind < 3; ++kind) reader.GetBERLength(kind);
    for (unsigned int frame : FramesOf(reader.GetDuration(), pick)) {
        VIDEOFRAMEINFOTag video;
        MXFINDEXENTRYTag entry;
        AUDIODATAINFOTag audio;
        ANCDATAINFOTag anc;
        CTimecode timecode;
        CUsersBit usersBit;
        unsigned char userData[512];
        reader.GetVideoInfo(frame, video);
        reader.GetVideoInfoFiller(frame, video);
        reader.GetVideoIndexEntry(frame, entry);
        reader.GetCodingPosition(frame);
        for (unsigned char channel = 0; channel <= reader.GetAudioCh() && channel < 8; ++channel) {
            reader.GetAudioInfo(frame, channel, audio);
        }
        reader.GetANCInfo(frame, anc);
        reader.GetSEIType1(frame, userData);
        reader.GetTimecode(frame, timecode, SEI_DATA_SUBCODE);
        reader.GetUsersBit(frame, usersBit, SEI_DATA_VAUX);
    }
    reader.Close();
}

void EntryPoints(const std::string& path, uint8_t pick) {
    Op1bReadRequest request{};
    request.path = path.c_str();
    request.spacing = pick & 1;
    VIDEOFRAMEINFOTag info{};
    if (Readop1b(&request, &info, 1) != 1) return;
    std::vector<unsigned char> header(Readop1bHeaderSize());
    if (!header.empty()) Readop1bHeader(header.data());
    for (uint64_t frame : {uint64_t{0}, uint64_t{pick % 16u}, uint64_t{1} << 40}) {
        request.frame = frame;
        if (Readop1b(&request, &info, 2) != 2) break;  // a failed query may have closed the file
        Readop1b(&request, &info, 3);
    }
    Readop1b(&request, &info, 4);
}

void LayerPicture(const std::string& path) {
    IReadVideo* reader = CAVRWFactory::CreateReadVideoInstance(CAVRWFactory::kOp1b);
    if (reader == nullptr) return;
    if (reader->SetFilename(path.c_str()) == 0 && reader->Open(vesk_fuzz::KitStream::Get(), true) == 0) {
        unsigned long number = 0;
        CTimecode timecode;
        CUsersBit usersBit;
        reader->GetDVType(&number);
        reader->GetFrameDataSize(&number);
        reader->GetStartTimecode(&timecode);
        reader->GetStartUsersBit(&usersBit, SEI_DATA_SUBCODE);
        for (unsigned long frame : {0ul, 1ul, 0xFFFFFFFFul}) {
            unsigned char* bytes = nullptr;
            if (reader->GetDIFData(frame, &bytes) == 0) reader->ReleaseDIFData(bytes);
            reader->GetTimecode(frame, &timecode);
        }
    }
    reader->Close();
    delete reader;
}

class Outcome final : public ISalvageMXFNotify {
public:
    void Notify(unsigned long kind, long value) override {
        if (kind == CSalvageMXFOp1b::kNotifyFinish) finish = value;
    }
    long finish = 1;  // no finish notification yet
};

void Salvage(const std::string& path) {
    CSalvageMXFOp1b salvager;
    if (!salvager.SetFilename(path.c_str())) return;
    salvager.IsCompletedFile();
    Outcome outcome;
    if (salvager.Salvage(&outcome) != 0 || outcome.finish != 0) return;
    // Salvaged: the file must now be a clip the reader takes.
    CReadMXFOp1b reader;
    const long opened = reader.Open(path.c_str(), vesk_fuzz::KitStream::Get());
    if (opened != 0 && opened != long(0xFFF8FFF9)) {  // an empty clip is a clip
        std::fprintf(stderr, "mxf_op1b_fuzzer: a salvaged file does not open (0x%lX)\n", opened);
        std::abort();
    }
    reader.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::QuietKitLog::Install();
    vesk_fuzz::Input input(data, size);
    const uint8_t choice = input.Byte();
    // The salvager takes the package name from the file name: 8 characters and an extension.
    const std::string path = vesk_fuzz::Scratch::Get().Write("CLIP0001.MXF", input.Data(), input.Size());
    switch (choice % 4) {
    case 0: Reader(path, choice / 4); break;
    case 1: EntryPoints(path, choice / 4); break;
    case 2: LayerPicture(path); break;
    default: Salvage(path); break;
    }
    return 0;
}
