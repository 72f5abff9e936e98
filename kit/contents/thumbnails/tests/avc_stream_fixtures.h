// Fixtures of the AVC thumbnail tests and benchmark: x264 streams cut into access units and stored
// as the kit's one-file (OP1b) clips.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vardo/create_mxf_op1b.h"
#include "wendal/file_io.h"

namespace avc_fixtures {

using Bytes = std::vector<uint8_t>;

// Access units of an Annex B stream, each starting at an access-unit delimiter.
inline std::vector<Bytes> AccessUnits(const Bytes& stream)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 5 <= stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1 && stream[i + 4] == 9) {
            starts.push_back(i);
        }
    }
    starts.push_back(stream.size());
    std::vector<Bytes> units;
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        units.emplace_back(stream.begin() + static_cast<long>(starts[i]), stream.begin() + static_cast<long>(starts[i + 1]));
    }
    return units;
}

// A stream file I/O with its factory and allocator; `Put` hands bytes over in a piece.
struct StreamFile {
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    IStreamFileIO* io = factory->GetStreamFileIO(0);
    IStreamPieceAllocator* allocator = io->GetLocalStreamPieceAllocator();
    ~StreamFile()
    {
        allocator->Release();
        io->Release();
        factory->Release();
    }
    template <typename WriteFn>
    long long Put(const Bytes& bytes, WriteFn write)
    {
        StreamPiece* piece = allocator->Allocate(bytes.size());
        piece->Write(0, bytes.data(), static_cast<long long>(bytes.size()));
        const long long n = write(piece);
        allocator->Deallocate(piece);
        return n;
    }
};

// A one-file clip of the access units (no sound) with an all-zero 80x45 thumbnail to be replaced;
// false when a step failed.
inline bool WriteOneFileClip(const std::string& path, unsigned int standard, unsigned int compType,
                             const std::vector<Bytes>& units)
{
    StreamFile file;
    CCreateMXFOp1b writer;
    writer.SetVideoStandard(standard);
    writer.SetCompType(compType);
    writer.SetBytesPerSample(3);
    writer.SetClipType(0x100);
    if (writer.Open(path.c_str(), file.io) != 0) return false;
    const Bytes zeros(10854, 0);
    bool ok = writer.SetThumbnailData(zeros.data(), 10854, 80, 45, 0) == 0;
    for (size_t i = 0; ok && i < units.size(); ++i) {
        ok = file.Put(units[i], [&](StreamPiece* p) { return writer.WriteVideo(p, 0, 0, i == 0 ? 0xC0 : 0); }) > 0;
    }
    return writer.Close() == 0 && ok;
}

}  // namespace avc_fixtures
