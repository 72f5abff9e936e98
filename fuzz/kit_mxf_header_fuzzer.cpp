// The kit MXF library's header-side entry points on a file of the input's bytes, opened by path as
// their callers open it: the header-only reader, the in-place header edits (the material package
// UMID by path and through the stream file, a one-file clip's XML and thumbnail) and the OP-Atom
// salvager. Beyond no crash: the header region handed out is the file's first bytes; a failed edit
// leaves the file byte-identical and a successful one changes only its header window (the file's
// length stays); a salvaged file opens with the reader of its kind.
//
// Input: a choice byte, a parameter byte, then the file. Choice bits 0-1: 0 the header reader,
// 1 the UMID edit (bit 2: through the stream file), 2 the clip XML edit (bit 2: the thumbnail
// edit, bit 3: of a wrong size), 3 the salvager (bit 2: a sound file, else bit 3 picks DV 25 at
// 525/60 or AVC-Intra 100 at 720p50; bit 4: the unreliable tail dropped). The parameter byte sets
// the new XML's length or the thumbnail's position.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "kit_quiet.h"
#include "kit_stream.h"
#include "vardo/modify_mxf_header.h"
#include "vardo/read_mxf_audio.h"
#include "vardo/read_mxf_header.h"
#include "vardo/read_mxf_video.h"
#include "vardo/salvage_mxf.h"
#include "wendal/file_io.h"

namespace {

using vesk_fuzz::Require;
using Bytes = std::vector<uint8_t>;

Bytes ReadBack(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

MXFUMIDTag ShotUmid() {
    MXFUMIDTag umid{};
    const uint8_t prefix[16] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                                0x01, 0x01, 0x0D, 0x20, 0x13, 0x00, 0x00, 0x00};
    std::copy(prefix, prefix + 16, umid.data);
    for (int i = 16; i < 32; ++i) umid.data[i] = static_cast<uint8_t>(0xA0 + i);
    return umid;
}

// A failed edit leaves the file as it was; a successful one changes bytes in [first, end) only.
void CheckEdit(long result, const Bytes& before, const std::string& path, size_t first, size_t end) {
    const Bytes after = ReadBack(path);
    if (result != 0) {
        Require(after == before);
        return;
    }
    Require(after.size() == before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] != before[i]) Require(i >= first && i < end);
    }
}

void Header(const std::string& path, const Bytes& file) {
    CReadMXFHeader reader;
    if (reader.ReadHeader(path.c_str()) != 0) {
        Require(!reader.IsReadHeader() || reader.GetHeaderSize() == 0);
        return;
    }
    reader.GetOperationalPattern();
    reader.IsConsumerDV();
    reader.IsValidDMS();
    const unsigned int size = reader.GetHeaderSize();
    Require(size > 0 && size <= file.size() && size <= CReadMXFHeader::kMaxHeaderSize);
    // Exact size: a copy running past the region is caught.
    std::unique_ptr<uint8_t[]> region(new uint8_t[size]);
    Require(reader.GetHeaderData(region.get()) == 1);
    Require(std::equal(region.get(), region.get() + size, file.begin()));
}

void UmidEdit(const std::string& path, const Bytes& file, bool throughStream) {
    long result;
    if (throughStream) {
        CModifyMXFHeader edit;
        Require(edit.SetFilename(path.c_str()) == 0);
        edit.SetShotUMID(ShotUmid());
        result = edit.Save(vesk_fuzz::KitStream::Get());
    } else {
        CModifyMXFHeaderData edit;
        edit.SetShotUMID(ShotUmid());
        result = edit.Save(path.c_str());
    }
    CheckEdit(result, file, path, 0, CModifyMXFHeaderData::kOpAtomWindow);
}

void ClipEdit(const std::string& path, const Bytes& file, uint8_t choice, uint8_t parameter) {
    CModifyMXFHeaderData edit;
    if ((choice & 4) == 0) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KivoMain><ClipContent><Memo>";
        xml += std::string(size_t{parameter} * 347, 'm');
        xml += "</Memo></ClipContent></KivoMain>\n";
        const auto size = static_cast<unsigned short>(std::min<size_t>(xml.size(), 0xFFFF));
        const long result = edit.ModifyXMLData(path.c_str(), reinterpret_cast<const uint8_t*>(xml.data()), size);
        CheckEdit(result, file, path, CModifyMXFHeaderData::kStaticAreaStart, CModifyMXFHeaderData::kStaticAreaEnd);
        return;
    }
    // An exact-size picture, so a read past the size given is caught.
    const unsigned short size = (choice & 8) != 0 ? static_cast<unsigned short>(CModifyMXFHeaderData::kThumbnailSize -
                                                                                1 - parameter)
                                                  : CModifyMXFHeaderData::kThumbnailSize;
    std::unique_ptr<uint8_t[]> bmp(new uint8_t[size]);
    for (unsigned short i = 0; i < size; ++i) bmp[i] = static_cast<uint8_t>(i * 7);
    const long result = edit.ModifyThumbnailData(path.c_str(), bmp.get(), static_cast<long long>(parameter) * 1001, size);
    CheckEdit(result, file, path, CModifyMXFHeaderData::kEventAreaStart, CModifyMXFHeaderData::kOneFileHeaderSize);
}

template <class Reader>
void Opens(const std::string& path) {
    Reader reader;
    Require(reader.SetFilename(path.c_str()) == 0);
    Require(reader.Open(vesk_fuzz::KitStream::Get(), true) == 0);
    reader.Close();
}

void Salvage(const std::string& path, uint8_t choice) {
    CSalvageMXF salvage((choice & 16) == 0);
    Require(salvage.SetFilename(path.c_str()) == 0);
    const bool sound = (choice & 4) != 0;
    const bool avci = (choice & 8) != 0;
    salvage.SetVideoStandard(avci && !sound ? 0x020000B2 : 0x0100007C);
    salvage.SetClipType(avci && !sound ? 0x104 : 0x102);
    salvage.SetUMID(ShotUmid());
    salvage.SetPackageName("Salvaged");
    if (sound) {
        salvage.SetChannel(1);
        salvage.SetBytesPerSample(3);
        salvage.SetFileType(CReadMXFBase::kFileTypeAudio);
    } else {
        salvage.SetCompType(avci ? 0xCE00 : 0x400);
        salvage.SetFileType(CReadMXFBase::kFileTypeVideo);
    }
    unsigned long frames = 0;
    salvage.GetDuration(&frames);
    salvage.IsCompletedFile();
    if (salvage.Salvage() != 0) return;
    Require(salvage.GetDataSize() > 0);
    if (sound) {
        Opens<CReadMXFAudio>(path);
    } else {
        Opens<CReadMXFVideo>(path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vesk_fuzz::QuietKitLog::Install();
    vesk_fuzz::Input input(data, size);
    const uint8_t choice = input.Byte();
    const uint8_t parameter = input.Byte();
    const Bytes file(input.Data(), input.Data() + input.Size());
    const std::string path = vesk_fuzz::Scratch::Get().Write("C0001.MXF", file.data(), file.size());
    switch (choice & 3) {
        case 0:
            Header(path, file);
            break;
        case 1:
            UmidEdit(path, file, (choice & 4) != 0);
            break;
        case 2:
            ClipEdit(path, file, choice, parameter);
            break;
        default:
            Salvage(path, choice);
            break;
    }
    return 0;
}
