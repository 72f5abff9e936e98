// One-file OP1b clips written through the library's writer the way a recorder writes them: every
// frame, and after each period's last frame that period's samples of every channel; the random
// index pack that ends a written file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "op1b_fixture.h"
#include "test_files.h"
#include "vardo/create_mxf_op1b.h"
#include "vardo/mxf_utility.h"

namespace op1b_test {

struct Recording {
    unsigned int standard = 0x02000099;  // 25p
    unsigned int compType = 0x1000C100;
    unsigned int clipType = 0x102;
    unsigned char bytesPerSample = 3;
    MXFUMIDTag umid{};
    long long startTimecode = 0;
    std::string packageName;
    std::string xml;               // handed over after Open unless empty
    std::vector<Frame> frames;     // stored order
    std::vector<Bytes> channels;   // whole channels, cut per period here
};

// Writes the recording. With `close` the last, short period's samples follow the last frame and
// Close's result is answered. Without, the writer goes away without closing the file: the header
// region is the one written at the start and nothing follows the last piece written, as when the
// power fails. Open's result when it fails; -1 once a piece is refused. `results` receives every
// WriteVideo result.
inline long Record(const std::string& path, const Recording& rec, bool close,
                   std::vector<long long>* results = nullptr) {
    mxf_test::Stream stream;
    CCreateMXFOp1b writer;
    writer.SetVideoStandard(rec.standard);
    writer.SetCompType(rec.compType);
    writer.SetBytesPerSample(rec.bytesPerSample);
    writer.SetClipType(rec.clipType);
    writer.SetUMID(rec.umid);
    writer.SetStartTimecode(rec.startTimecode, false);
    writer.SetPackageName(rec.packageName);
    const long opened = writer.Open(path.c_str(), stream.io);
    if (opened != 0) return opened;
    if (!rec.xml.empty()) {
        writer.SetXMLData(reinterpret_cast<const unsigned char*>(rec.xml.data()),
                          static_cast<unsigned short>(rec.xml.size()));
    }
    const unsigned int period = writer.GetPartitionFrame();
    const unsigned int total = static_cast<unsigned int>(rec.frames.size());
    const size_t b = rec.bytesPerSample;
    for (unsigned int i = 0; i < total; ++i) {
        const Frame& f = rec.frames[i];
        const long long n = mxf_test::Put(stream.io, f.bytes, [&](StreamPiece* p) {
            return writer.WriteVideo(p, f.temporalOffset, f.keyFrameOffset, f.flags);
        });
        if (results) results->push_back(n);
        if (n < 0) return -1;
        if ((i + 1) % period != 0 && !(close && i + 1 == total)) continue;
        const long long first = DurationToAudioSample(rec.standard, i / period * period, 48000);
        const long long last = DurationToAudioSample(rec.standard, i + 1, 48000);
        for (unsigned char c = 0; c < rec.channels.size(); ++c) {
            const Bytes& ch = rec.channels[c];
            const size_t from = std::min(ch.size(), static_cast<size_t>(first) * b);
            const size_t to = std::min(ch.size(), static_cast<size_t>(last) * b);
            const Bytes part(ch.begin() + static_cast<long long>(from), ch.begin() + static_cast<long long>(to));
            if (mxf_test::Put(stream.io, part, [&](StreamPiece* p) { return writer.WriteAudio(p, c); }) !=
                static_cast<long long>(part.size())) {
                return -1;
            }
        }
    }
    return close ? writer.Close() : 0;
}

// The random index pack at the end of a file: (offset, body SID) pairs; empty when the file does
// not end with one.
inline std::vector<std::pair<uint64_t, uint32_t>> RandomIndex(const Bytes& file) {
    std::vector<std::pair<uint64_t, uint32_t>> entries;
    if (file.size() < 24) return entries;
    const uint64_t length = mxf_test::BigEndian(file.data() + file.size() - 4, 4);
    if (length > file.size() || length < 24) return entries;
    const uint8_t* pack = file.data() + file.size() - length;
    if (mxf_test::ToHex(pack, 13) != "06 0E 2B 34 02 05 01 01 0D 01 02 01 01") return entries;
    for (uint64_t at = 20; at + 12 <= length - 4; at += 12) {
        entries.emplace_back(mxf_test::BigEndian(pack + at + 4, 8),
                             static_cast<uint32_t>(mxf_test::BigEndian(pack + at, 4)));
    }
    return entries;
}

}  // namespace op1b_test
