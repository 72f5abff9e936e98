// The AVC-Intra thumbnail: one frame of the OP-Atom file decoded by the AVC-Intra decoder library
// into 8-bit UYVY, scaled to 80x45 and placed in stored rows 8 to 52 of an 80x60 BMP.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "avc_bmp_pixels.h"
#include "avc_icon_files.h"
#include "galdor/avc_create_icon.h"
#include "galdor/bitmap_generator.h"
#include "galdor_log.h"
#include "pruvin/avc_intra_decoder.h"
#include "vardo/mxf_utility.h"
#include "vardo/read_mxf_video.h"
#include "wendal/file_io.h"

namespace kivo_middle_bitmap {
namespace {

// Eight-bit UYVY takes two bytes a pixel, so 1920 x 1080 needs 4147200 bytes. The output buffer
// has this fixed size because the picture's dimensions are asked for only after decoding.
constexpr size_t kUyvyBytes = 1920 * 1080 * 2;

// The decoder takes the frame's extent from the format its bytes name, not from the file, so the
// frame is read into a buffer of the largest extent any format has (zeros behind the frame).
size_t LargestFrameExtent()
{
    static const unsigned int kStandards[] = {0x0100007C, 0x010000B2, 0x0200007C, 0x020000B2,
                                              0x0200005E, 0x02000099, 0x02000058};
    static const unsigned int kCodecs[] = {0xC900, 0xCA00, 0xCD00, 0xCE00, 0xD100, 0xD200};
    unsigned int largest = 0;
    // Each standard is tried with each codec, 7 x 6 = 42 pairs, and only the largest size is kept.
    for (unsigned int standard : kStandards) {
        for (unsigned int codec : kCodecs) {
            const unsigned int size = GetFrameDataSize(standard, codec);
            largest = size > largest ? size : largest;
        }
    }
    // The header size is the same for each pair, so it is added once, after the maximum is known.
    return CReadMXFVideo::kAVCIHeaderSize + largest;
}

// The frame's bytes, or empty.
std::vector<unsigned char> ReadFrame(const ICON_INFO_Tag& info)
{
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    if (factory == nullptr) {
        GALDOR_LOG_NULL("factory");
        return {};
    }
    std::vector<unsigned char> frame;
    IStreamFileIO* io = factory->GetStreamFileIO(0);
    if (io != nullptr) {
        // The reader goes before the I/O it reads through.
        CReadMXFVideo reader;
        if (reader.SetFilename(info.videoPath.c_str()) == 0 && reader.Open(io, true) == 0) {
            const unsigned int size = reader.GetFrameDataSize();
            try {
                // The file's own frame size wins if it is larger than the table's maximum, so the
                // read below always fits. Only size bytes are read; what lies behind them stays
                // zero.
                frame.assign(std::max<size_t>(LargestFrameExtent(), size), 0);
            } catch (const std::bad_alloc&) {
                GALDOR_LOG_ALLOCATION("ReadFrame");
            }
            // The piece borrows frame's storage, so the vector must not be resized or cleared
            // until the piece is freed. After a failed allocation frame is empty, and the null
            // piece skips both Seek and Read.
            StreamPiece* piece = frame.empty() ? nullptr : wendal::BorrowStreamPiece(frame.data(), size);
            const bool read = piece != nullptr && reader.Seek(info.frameOffset) == 0 &&
                              reader.Read(piece) == static_cast<long long>(size);
            wendal::FreeBorrowedPiece(piece);
            reader.Close();
            if (!read) {
                GALDOR_LOG("Read Error.");
                // An empty vector is the failure signal CreateIcon stops on; without this a zeroed
                // or half-filled buffer would reach the decoder.
                frame.clear();
            }
        }
    }
    if (io != nullptr) {
        io->Release();
    }
    factory->Release();
    return frame;
}

}  // namespace

bool CAvciCreateIcon::CreateIcon(const ICON_INFO_Tag& info)
{
    const std::vector<unsigned char> frame = ReadFrame(info);
    if (frame.empty()) {
        return false;
    }
    unsigned char out[kAvciPixelBytes];
    // The BMP file is only opened once decoding and scaling have succeeded, so a failed decode
    // leaves a file already at the path as it was.
    return CreateBmpData(frame.data(), out) == 0 && CreateBmpFile(info.bmpPath.c_str(), out);
}

// Returns the decoder library's own code when one of its checked calls fails, and -1 for failures
// found here. Once the decoder is open, each way out closes it exactly once.
int CAvciCreateIcon::CreateBmpData(const unsigned char* frame, unsigned char* out)
{
    if (frame == nullptr || out == nullptr) {
        return 0;
    }
    // Scaling fills just 45 of the 60 stored rows, so the clearing is what makes rows 0 to 7 and
    // 53 to 59 black.
    std::memset(out, 0, kAvciPixelBytes);
    uint32_t stype = 0;
    const int32_t typed = AVCIntraGetStype(frame, &stype);
    if (typed != 0) {
        return typed;
    }
    AVCIntraDecoder* decoder = AVCIntraOpenDecoder(stype, AVCINTRA_OPEN_FRAMES);
    if (decoder == nullptr) {
        GALDOR_LOG("AVCIntraOpenDecoder Error.");
        return -1;
    }
    std::vector<unsigned char> uyvy;
    try {
        uyvy.resize(kUyvyBytes);
    } catch (const std::bad_alloc&) {
        GALDOR_LOG_ALLOCATION("CreateBmpData");
        AVCIntraCloseDecoder(decoder);
        return -1;
    }
    const int32_t decoded = AVCIntraDecodeAFrame(decoder, frame, uyvy.data(), AVCINTRA_OUTPUT_UYVY, AVCINTRA_OUTPUT_DEPTH);
    if (decoded != 0) {
        GALDOR_LOG("AVCIntraDecodeAFrame Error.");
        AVCIntraCloseDecoder(decoder);
        return decoded;
    }
    int32_t width = 0;
    int32_t height = 0;
    AVCIntraGetPictureWidth(decoder, &width);
    AVCIntraGetPictureHeight(decoder, &height);
    // The dimensions have to be fetched before this call. The samples are in uyvy, which belongs
    // to this method and outlives the decoder.
    const int32_t closed = AVCIntraCloseDecoder(decoder);
    if (closed != 0) {
        return closed;
    }
    // Below 80 columns or 45 rows the integer steps in ScaleTo80x45 would become 0, and it would
    // sample the same column or row over and over.
    if (width < 80 || height < 45 || width > kMaxPictureWidth || height > kMaxPictureHeight) {
        GALDOR_LOG("ConvertUYVYToBmpData Error.");
        return -1;
    }
    mx_width = width;
    mx_height = height;
    auto pairAt = [&](int row, int pair) {
        // Four bytes hold two pixels, so a row is 2 * width bytes: at width 1920, row 24 and pair
        // 12 start at 3840 * 24 + 48 = 92208.
        const unsigned char* s = uyvy.data() + 2 * static_cast<size_t>(width) * row + 4 * pair;
        // PairToBgr expects 10-bit samples, so the 8-bit ones are multiplied by 4; 235 becomes
        // 940.
        return UyvyPair{4 * s[0], 4 * s[1], 4 * s[2], 4 * s[3]};
    };
    // BMP rows run bottom-up, so the top output row lands in stored row 52 and the last in 52 - 44
    // = 8. At 1920 x 1080 both sampling steps are 24.
    ScaleTo80x45(width, height, 52, pairAt, out);
    return 0;
}

bool CAvciCreateIcon::CreateBmpFile(const char* path, const unsigned char* pixels)
{
    return WriteAvcBmpFile(path, pixels, kThumbHeight);
}

}  // namespace kivo_middle_bitmap
