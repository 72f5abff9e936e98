/*
 * Makes small MXF files for tests by running outside tools and feeding their output to the kit's
 * writers. Each public function checks its tools, has Encode run a command and load the essence,
 * sets up a writer and passes both to WriteThrough, which opens, fills and closes it. The path and
 * UMID of the result are filled in only after a clean close, so an empty path means failure. The
 * intermediate files have fixed names in the given folder and are overwritten from call to call.
 */
#include "kit_fixtures.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vardo/create_mxf.h"
#include "test_files.h"
#include "vardo/mxf_utility.h"
#include "vesk_test/support.h"
#include "wendal/file_io.h"

namespace kitfixtures {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr unsigned int k525i = 0x0100007C;
constexpr unsigned int k720p50 = 0x020000B2;
constexpr unsigned int kDV25 = 0x400;
constexpr unsigned int kAVCI100 = 0xCE00;
constexpr unsigned int k1080p25 = 0x02000099;
constexpr unsigned int kAVCI100_1080 = 0xCD00;

// Gives the same ID on every run. Bytes 16 to 30 follow a pattern, from 0x60 to 0x8a, and only the
// last byte tells the fixtures apart, so each fixture needs its own value.
MXFUMIDTag Umid(uint8_t last) {
    const uint8_t prefix[16] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05,
                                0x01, 0x01, 0x0d, 0x20, 0x13, 0x00, 0x00, 0x00};
    MXFUMIDTag umid{};
    std::memcpy(umid.data, prefix, sizeof prefix);
    for (int i = 16; i < 31; ++i) {
        umid.data[i] = static_cast<uint8_t>(0x30 + 3 * i);
    }
    umid.data[31] = last;
    return umid;
}

// Writes the high half of each byte first, so 0x0a becomes "0a" and the 32 bytes become 64 digits.
std::string Hex(const MXFUMIDTag& umid) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : umid.data) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Runs `command` (with %D standing for `folder`) and reads back `folder`/`name`.
bool Encode(const std::string& folder, const std::string& name, std::string command, Bytes* out, std::string* error) {
    // The command is a private copy, and each pass replaces one %D until none is left. Quoting the
    // folder keeps its special characters away from the shell.
    for (size_t at; (at = command.find("%D")) != std::string::npos;) {
        command.replace(at, 2, vesk_test::ShellQuote(folder));
    }
    const auto run = vesk_test::Run(command);
    if (run.exitCode != 0) {
        *error = command + ": " + run.output;
        return false;
    }
    *out = vesk_test::ReadFileBytes(folder + "/" + name);
    // An empty output file counts as a failure even when the tool reported success.
    return !out->empty();
}

using mxf_test::Stream;

// Opens the writer, hands it the essence in pieces of `chunk` bytes and closes it.
bool WriteThrough(CCreateMXFBase& writer, const Bytes& essence, size_t chunk, std::string* error) {
    Stream stream;
    // The callers finish all their setters before this call. Zero means success for Open and
    // Close.
    if (writer.Open(stream.io, true) != 0) {
        *error = "the writer did not open";
        return false;
    }
    IStreamPieceAllocator* allocator = stream.io->GetLocalStreamPieceAllocator();
    bool ok = true;
    // The last piece takes what is left. For the 24024 bytes of sound in pieces of 5001, that is
    // four full pieces and one of 4020.
    for (size_t at = 0; ok && at < essence.size(); at += chunk) {
        const size_t n = std::min(chunk, essence.size() - at);
        StreamPiece* piece = allocator->Allocate(n);
        std::memcpy(piece->GetPointer(), essence.data() + at, n);
        // A short write ends the loop, but only after the piece has gone back to the allocator.
        ok = writer.Write(piece) == static_cast<long long>(n);
        allocator->Deallocate(piece);
    }
    allocator->Release();
    // Close stands first in the condition so that it also runs after a failed write.
    if (writer.Close() != 0 || !ok) {
        *error = "the writer failed";
        return false;
    }
    return true;
}

}  // namespace

KitFile WriteDV(const std::string& folder) {
    KitFile file;
    if (!vesk_test::HaveTool("ffmpeg")) {
        file.error = "ffmpeg missing";
        return file;
    }
    Bytes dv;
    if (!Encode(folder, "kit_source.dv",
                "ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 3 -pix_fmt yuv411p "
                "-c:v dvvideo -f dv %D/kit_source.dv",
                &dv, &file.error)) {
        return file;
    }
    const MXFUMIDTag umid = Umid(0x11);
    const std::string path = folder + "/kit_dv.mxf";
    CCreateMXFVideo writer;
    writer.SetFilename(path.c_str());
    writer.SetVideoStandard(k525i);
    writer.SetClipType(0x102);
    writer.SetCompType(kDV25);
    writer.SetUMID(umid);
    // 108000 is one hour at 30 frames a second, 3600 * 30; false selects non-drop counting.
    writer.SetStartTimecode(108000, false);
    writer.SetPackageName("Harbour take 3");
    // Each piece is exactly one DV frame, its size taken from the writer's own table for this
    // standard and compression.
    if (WriteThrough(writer, dv, GetFrameDataSize(k525i, kDV25), &file.error)) {
        file.path = path;
        file.umidHex = Hex(umid);
    }
    return file;
}

namespace {

// Holds what differs between the AVC-Intra fixtures, so both share one function. The size text
// goes to the tools, while the standard and compression numbers must describe that same picture to
// the writer.
struct AVCIntraFormat {
    const char* size;       // "1280x720"
    int rate;               // pictures per second
    unsigned int standard;  // the writer's video standard
    unsigned int compression;
    uint8_t umidLast;
    const char* fileName;
    const char* packageName;
};

// Two AVC-Intra 100 pictures from x264 in the writer's OP-Atom file.
KitFile WriteAVCIntraFormat(const std::string& folder, const AVCIntraFormat& format) {
    KitFile file;
    if (!vesk_test::HaveTool("ffmpeg") || !vesk_test::HaveTool("x264")) {
        file.error = "ffmpeg or x264 missing";
        return file;
    }
    const std::string size = format.size;
    const std::string width = size.substr(0, size.find('x'));
    const std::string height = size.substr(size.find('x') + 1);
    const std::string rate = std::to_string(format.rate);
    Bytes coded;
    if (!Encode(folder, "kit_source.264",
                "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=" + rate +
                    " -frames:v 2 -pix_fmt yuv422p10le -f rawvideo %D/kit_source.yuv && x264 --quiet --avcintra-class "
                    "100 --input-res " + size + " --fps " + rate +
                    " --input-csp i422 --input-depth 10 --output-depth 10 --output-csp i422 -o %D/kit_source.264 "
                    "%D/kit_source.yuv",
                &coded, &file.error)) {
        return file;
    }
    // x264 leads every picture with the 512-byte parameter-set block; the writer adds its own.
    const unsigned int frame = GetFrameDataSize(format.standard, format.compression);
    // Checks for exactly two pictures with their header blocks before the slicing below relies on
    // fixed offsets.
    if (coded.size() != 2u * (frame + kAVCIHeaderSize)) {
        file.error = "unexpected AVC-Intra stream size";
        return file;
    }
    Bytes pictures;
    for (size_t i = 0; i < 2; ++i) {
        // Skips the header block of each picture: picture 0 starts after one header, picture 1
        // after one frame and two headers.
        const auto from = coded.begin() + static_cast<long>(i * (frame + kAVCIHeaderSize) + kAVCIHeaderSize);
        pictures.insert(pictures.end(), from, from + frame);
    }
    const MXFUMIDTag umid = Umid(format.umidLast);
    const std::string path = folder + "/" + format.fileName;
    CCreateMXFVideo writer;
    writer.SetFilename(path.c_str());
    writer.SetVideoStandard(format.standard);
    writer.SetClipType(0x104);
    writer.SetCompType(format.compression);
    writer.SetUMID(umid);
    // 90000 is one hour counted at 25 a second, 3600 * 25. The 50-picture format passes the same
    // number.
    writer.SetStartTimecode(90000, false);
    writer.SetPackageName(format.packageName);
    if (WriteThrough(writer, pictures, frame, &file.error)) {
        file.path = path;
        file.umidHex = Hex(umid);
    }
    return file;
}

}  // namespace

KitFile WriteAVCIntra(const std::string& folder) {
    return WriteAVCIntraFormat(folder, {"1280x720", 50, k720p50, kAVCI100, 0x22, "kit_avci.mxf", "Quay AVC-Intra"});
}

KitFile WriteAVCIntra1080(const std::string& folder) {
    return WriteAVCIntraFormat(folder,
                               {"1920x1080", 25, k1080p25, kAVCI100_1080, 0x44, "kit_avci1080.mxf", "Pier AVC-Intra"});
}

KitFile WritePCM(const std::string& folder) { return WritePCMTrack(folder, 0); }

// The index shifts both the name and the ID: 0 gives kit_a1.mxf with last byte 0x33. Index 17
// would reach 0x44, the byte used by WriteAVCIntra1080.
KitFile WritePCMTrack(const std::string& folder, int index) {
    KitFile file;
    if (!vesk_test::HaveTool("sox")) {
        file.error = "sox missing";
        return file;
    }
    Bytes pcm;
    // 8008 samples are five frames of 1601.6 samples, and at 3 bytes each they make 24024 bytes.
    if (!Encode(folder, "kit_source.raw",
                "sox -n -r 48000 -b 24 -e signed-integer -c 1 -L -t raw %D/kit_source.raw synth 8008s sine 440", &pcm,
                &file.error)) {
        return file;
    }
    const MXFUMIDTag umid = Umid(static_cast<uint8_t>(0x33 + index));
    const std::string path = folder + "/kit_a" + std::to_string(index + 1) + ".mxf";
    CCreateMXFAudio writer;
    writer.SetFilename(path.c_str());
    writer.SetVideoStandard(k525i);
    writer.SetClipType(0x102);
    writer.SetChannel(1);
    writer.SetBytesPerSample(3);
    writer.SetUMID(umid);
    writer.SetStartTimecode(108000, false);
    writer.SetPackageName("Sound take 7");
    // 5001 bytes are 1667 whole samples, so the pieces respect sample borders but not the 1601.6
    // samples of a video frame.
    if (WriteThrough(writer, pcm, 5001, &file.error)) {
        file.path = path;
        file.umidHex = Hex(umid);
    }
    return file;
}

}  // namespace kitfixtures
