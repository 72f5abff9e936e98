// The long-GOP thumbnail: the clip's first five frames handed to the library's AVC decoder at once,
// its first picture scaled to 80x45. Ten-bit streams come out as v210; the decoder has no v210 for
// 8-bit streams, which come out in its 8-bit planar form instead (samples x 4 on the 10-bit scale).
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <new>
#include <vector>

#include "avc_bmp_pixels.h"
#include "avc_icon_files.h"
#include "avcu/avcu_decoder.h"
#include "galdor/avc_create_icon.h"
#include "galdor/bitmap_generator.h"
#include "galdor_log.h"
#include "vardo/modify_mxf_header.h"
#include "vardo/read_mxf_op1b.h"
#include "wendal/file_io.h"

namespace kivo_middle_bitmap {
namespace {

constexpr unsigned int kFirstFrames = 5;
constexpr uint32_t kTimeoutMs = 5000;
// Calls after the first before a decoder that neither gives a picture nor ends is given up.
constexpr int kMaxDrainCalls = 256;

uint32_t Ceil16(uint32_t value) { return (value + 15) & ~15u; }

// Where the decoded picture's samples are, by output form.
struct DecodedPicture {
    bool eightBit = false;
    int width = 0;
    int height = 0;
    int chromaFormat = 1;
    std::vector<unsigned char> bytes;

    size_t Bytes() const
    {
        const size_t w = static_cast<size_t>(width);
        const size_t h = static_cast<size_t>(height);
        if (!eightBit) {
            return h * 64 * ((2 * w + 47) / 48);
        }
        const size_t chromaRows = chromaFormat == 1 ? h / 2 : h;
        return Ceil16(width) * h + 2 * Ceil16(width / 2) * chromaRows;
    }
};

// The 8-bit planar form: Y, Cb, Cr planes, rows padded to 16 bytes; 4:2:0 chroma row r / 2.
void Planar8ToBmp(const DecodedPicture& p, unsigned char* out)
{
    const size_t yStride = Ceil16(p.width);
    const size_t cStride = Ceil16(p.width / 2);
    const size_t chromaRows = p.chromaFormat == 1 ? p.height / 2 : p.height;
    const unsigned char* y = p.bytes.data();
    const unsigned char* cb = y + yStride * p.height;
    const unsigned char* cr = cb + cStride * chromaRows;
    auto pairAt = [&](int row, int pair) {
        const size_t c = (p.chromaFormat == 1 ? row / 2 : row) * cStride + pair;
        const unsigned char* luma = y + row * yStride + 2 * pair;
        return UyvyPair{4 * cb[c], 4 * luma[0], 4 * cr[c], 4 * luma[1]};
    };
    ScaleTo80x45(p.width, p.height, 44, pairAt, out);
}

bool ConvertV210ToBmpData(const DecodedPicture& p, unsigned char* out)
{
    std::vector<uint16_t> samples;
    try {
        samples.resize(2 * static_cast<size_t>(p.width) * p.height);
    } catch (const std::bad_alloc&) {
        GALDOR_LOG_ALLOCATION("ConvertV210ToBmpData");
        return false;
    }
    ConvertV210ToUYVY(p.bytes.data(), p.width, p.height, samples.data());
    auto pairAt = [&](int row, int pair) {
        const uint16_t* s = samples.data() + 2 * static_cast<size_t>(p.width) * row + 4 * pair;
        return UyvyPair{s[0], s[1], s[2], s[3]};
    };
    ScaleTo80x45(p.width, p.height, 44, pairAt, out);
    return true;
}

// A picture once the decoder gives one; an error word ends the wait only when the stream ended or
// the wait timed out (pictures after the first may fail where the first decoded).
bool DecodeFirstPicture(AvcuStreamBuffer* buffer, AvcuPicture* picture)
{
    for (int call = 0; call <= kMaxDrainCalls; ++call) {
        const uint32_t result = avcuDecodeStream(buffer, picture);
        if (result & avcuMsgPictureReady) {
            return true;
        }
        const bool timedOut = (result & avcuMsgError) && avcuGetErrorCode(buffer->decoder) == AVCU_ERR_TIMEOUT;
        if ((result & avcuMsgEndOfStream) || timedOut) {
            break;
        }
        buffer->size = 0;
        buffer->end_of_stream = 1;
    }
    GALDOR_LOG("DecodeStream Error.");
    return false;
}

// The first five frames' essence bytes in stored order; empty when the index names bytes past the
// file or a read fails.
std::vector<unsigned char> ReadFirstFrames(const char* path)
{
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    if (factory == nullptr) {
        GALDOR_LOG_NULL("factory");
        return {};
    }
    std::vector<unsigned char> stream;
    VIDEOFRAMEINFOTag frames[kFirstFrames];
    bool indexed = false;
    if (IStreamFileIO* io = factory->GetStreamFileIO(0)) {
        CReadMXFOp1b reader;
        indexed = reader.Open(path, io) == 0;
        for (unsigned int i = 0; indexed && i < kFirstFrames; ++i) {
            indexed = reader.GetVideoInfo(i, frames[i]) == 0;
        }
        reader.Close();
        io->Release();
    }
    IFileIO* file = indexed ? factory->GetFileIO(true) : nullptr;
    struct stat info {};
    if (file != nullptr && file->Open(path, O_RDONLY) && file->Stat(&info)) {
        // Sizes and offsets from the file's index are checked against the file before use.
        const uint64_t fileSize = static_cast<uint64_t>(info.st_size);
        uint64_t total = 0;
        bool inside = true;
        for (const VIDEOFRAMEINFOTag& f : frames) {
            inside = inside && f.offset <= fileSize && f.size <= fileSize - f.offset;
            total += f.size;
        }
        if (!inside || total > 0xFFFFFFFFu) {
            GALDOR_LOG("Frame index Error.");
        } else {
            try {
                stream.resize(total);
            } catch (const std::bad_alloc&) {
                GALDOR_LOG_ALLOCATION("ReadFirstFrames");
            }
            size_t at = 0;
            for (const VIDEOFRAMEINFOTag& f : frames) {
                if (stream.empty() || file->Seek(f.offset, SEEK_SET) != static_cast<long long>(f.offset) ||
                    file->Read(stream.data() + at, f.size) != static_cast<long>(f.size)) {
                    GALDOR_LOG("Read Error.");
                    stream.clear();
                    break;
                }
                at += f.size;
            }
        }
        file->Close();
    }
    if (file != nullptr) {
        file->Release();
    }
    factory->Release();
    return stream;
}

}  // namespace

bool CAvcgCreateIcon::CreateIcon(const ICON_INFO_Tag& info)
{
    if (info.frameOffset != 0) {
        return false;  // a long-GOP thumbnail is always the first picture
    }
    const std::vector<unsigned char> stream = ReadFirstFrames(info.videoPath.c_str());
    if (stream.empty()) {
        return false;
    }
    unsigned char out[kAvcgPixelBytes];
    return CreateBmpData(stream.data(), stream.size(), out) == 0 && CreateBmpFile(info.bmpPath.c_str(), out) &&
           ModifyMXFThumbnail(info.videoPath.c_str(), info.bmpPath.c_str(), info.frameOffset);
}

int CAvcgCreateIcon::CreateBmpData(const unsigned char* stream, unsigned long size, unsigned char* out)
{
    if (stream == nullptr || out == nullptr) {
        return 0;
    }
    AvcuStreamBuffer buffer{};
    buffer.data = stream;
    buffer.size = static_cast<uint32_t>(size);
    AvcuStreamInfo info{};  // facts stay zero when the stream has no sequence parameter set
    avcuGetStreamInfo(&buffer, &info);
    if (info.width == 0 || info.height == 0 || info.width > kMaxPictureWidth || info.height > kMaxPictureHeight) {
        GALDOR_LOG("Picture size Error.");
        return -1;
    }
    DecodedPicture picture;
    picture.eightBit = info.bit_depth_luma_minus8 == 0;
    picture.width = info.width;
    picture.height = info.height;
    picture.chromaFormat = info.chroma_format_idc;
    info.thread_count = 0;
    info.output_fourcc = picture.eightBit ? 0 : AVCU_FOURCC_V210;
    info.flags = AVCU_FLAG_NO_DEBLOCKING | AVCU_FLAG_WHOLE_NAL_UNITS;
    info.timeout_ms = kTimeoutMs;
    avcuOpenDecoder(&info, &buffer.decoder);
    if (buffer.decoder == nullptr) {
        GALDOR_LOG("Load decoder library Error.");
        return -1;
    }
    mx_width = picture.width;
    mx_height = picture.height;
    try {
        picture.bytes.resize(picture.Bytes());
    } catch (const std::bad_alloc&) {
        GALDOR_LOG_ALLOCATION("CreateBmpData");
        avcuCloseDecoder(buffer.decoder);
        return -1;
    }
    AvcuPicture output{};
    output.data = picture.bytes.data();
    output.user_data = nullptr;
    const bool decoded = DecodeFirstPicture(&buffer, &output);
    avcuCloseDecoder(buffer.decoder);
    if (!decoded) {
        return -1;
    }
    std::memset(out, 0, kAvcgPixelBytes);
    if (picture.eightBit) {
        Planar8ToBmp(picture, out);
    } else if (!ConvertV210ToBmpData(picture, out)) {
        GALDOR_LOG("ConvertUYVYToBmpData Error.");
        return -1;
    }
    return 0;
}

bool CAvcgCreateIcon::CreateBmpFile(const char* path, const unsigned char* pixels)
{
    return WriteAvcBmpFile(path, pixels, kThumbWideHeight);
}

bool CAvcgCreateIcon::ModifyMXFThumbnail(const char* mxfPath, const char* bmpPath, uint32_t frameOffset)
{
    const std::vector<unsigned char> bmp = ReadFileStart(bmpPath, kThumbWideFileSize);
    if (bmp.empty()) {
        return false;
    }
    CModifyMXFHeaderData modify;
    return modify.ModifyThumbnailData(mxfPath, bmp.data(), frameOffset, static_cast<unsigned short>(bmp.size())) == 0;
}

}  // namespace kivo_middle_bitmap
