/*
 * Makes altered copies of an H.264 byte stream by pairing two views of it: the units ffmpeg's
 * trace reports, and the byte ranges found by scanning for start codes. The trace gives a delay's
 * bit position inside its unescaped unit, and the range says where that unit lies in the stream. A
 * changed unit is unescaped, patched, escaped again and spliced between the untouched bytes around
 * it. Removing an SEI unit needs the byte ranges alone.
 */
#include "timing_damage.h"

#include "avc_test_writer.h"
#include "trace_headers.h"

namespace timing_damage {

namespace {

struct NalRange {
    size_t begin;   // its start code
    size_t header;  // its header byte
    size_t end;
};

// Each unit runs up to the next start code, and the last one to the end of the stream. The loop
// bound guarantees that a header byte follows every start code found.
std::vector<NalRange> NalRanges(const std::vector<uint8_t>& stream) {
    std::vector<NalRange> ranges;
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
        // One zero before 00 00 01 counts as part of the start code. For 00 00 00 01 67 the match
        // is at i = 1, begin is 0 and header is 4.
        const size_t begin = i > 0 && stream[i - 1] == 0 ? i - 1 : i;
        if (!ranges.empty()) ranges.back().end = begin;
        ranges.push_back({begin, i + 3, stream.size()});
        i += 2;
    }
    return ranges;
}

// Writes the low count bits of value, most significant first, and leaves neighbouring bits alone.
// Value 5 in 3 bits at position 10 touches masks 0x20, 0x10 and 0x08 of byte 1, as 1, 0, 1. The
// bytes must already exist.
void SetBits(std::vector<uint8_t>* rbsp, uint64_t position, size_t count, uint64_t value) {
    for (size_t k = 0; k < count; ++k) {
        const uint64_t bit = position + k;
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
        if ((value >> (count - 1 - k)) & 1) {
            (*rbsp)[bit / 8] |= mask;
        } else {
            (*rbsp)[bit / 8] &= static_cast<uint8_t>(~mask);
        }
    }
}

}  // namespace

std::vector<Copy> DelayCopies(const std::string& path, const std::vector<uint8_t>& stream, const std::vector<int>& bits) {
    std::vector<Copy> copies;
    const std::vector<trace_headers::TracedUnit> units = trace_headers::Trace(path);
    const std::vector<NalRange> ranges = NalRanges(stream);
    // Units and ranges are matched by index, so a differing count would patch the wrong bytes.
    // This also covers a failed trace, which yields no units.
    if (units.size() != ranges.size()) return copies;
    for (size_t u = 0; u < units.size(); ++u) {
        for (const trace_headers::Element& element : units[u].elements) {
            if (element.name != "cpb_removal_delay" && element.name != "dpb_output_delay") continue;
            const size_t width = element.bits.size();
            // SetBits needs the exact coded width, which is known only from the traced bit string;
            // an element printed without one is left out.
            if (width == 0 || width > 32) continue;
            const uint64_t mask = (uint64_t{1} << width) - 1;
            const uint64_t value = static_cast<uint64_t>(element.value);
            // The sum wraps within the field: 31 in 5 bits becomes 33 & 31 = 1. Different changes
            // may meet in one value, as when 2 is set to 0 and has bit 1 flipped, and each still
            // gets its own copy.
            std::vector<std::pair<std::string, uint64_t>> changes = {{"0", 0}, {"+2", (value + 2) & mask}};
            for (size_t bit = 0; bit < width; ++bit) {
                bool wanted = bits.empty();
                // Bit 0 is the least significant. Numbers outside the field's width match nothing
                // and add no copy.
                for (int b : bits) wanted = wanted || static_cast<size_t>(b) == bit;
                if (wanted) changes.push_back({"bit " + std::to_string(bit) + " flipped", value ^ (uint64_t{1} << bit)});
            }
            const NalRange& range = ranges[u];
            // Starts at the header byte because traced positions count it. Emulation prevention
            // bytes have to go first, since those positions do not count them.
            const std::vector<uint8_t> rbsp =
                avc_test::Unescape(std::vector<uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(range.header),
                                                        stream.begin() + static_cast<std::ptrdiff_t>(range.end)));
            for (const auto& [label, changed] : changes) {
                if (changed == value) continue;
                std::vector<uint8_t> damaged = rbsp;
                SetBits(&damaged, element.position, width, changed);
                Copy copy;
                copy.what = "unit " + std::to_string(u) + ": " + element.name + " " + std::to_string(value) + " " + label +
                            " (" + std::to_string(changed) + ")";
                copy.stream.assign(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(range.header));
                // The new value may create or remove a pattern that needs escaping, so the unit
                // can change length. That is why the copy is joined from three parts and not
                // patched in place.
                const std::vector<uint8_t> escaped = avc_test::Escape(damaged);
                copy.stream.insert(copy.stream.end(), escaped.begin(), escaped.end());
                copy.stream.insert(copy.stream.end(), stream.begin() + static_cast<std::ptrdiff_t>(range.end), stream.end());
                copies.push_back(std::move(copy));
            }
        }
    }
    return copies;
}

std::vector<Copy> SeiRemovals(const std::vector<uint8_t>& stream) {
    std::vector<Copy> copies;
    for (const NalRange& range : NalRanges(stream)) {
        // The low five bits of the header byte are nal_unit_type, and 6 is SEI: 0x06 matches,
        // while 0x67 gives 7.
        if ((stream[range.header] & 0x1F) != 6) continue;
        Copy copy;
        copy.what = "the SEI unit at byte " + std::to_string(range.begin) + " removed";
        // Cutting from begin takes the start code out with the unit, so no empty unit is left
        // behind.
        copy.stream.assign(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(range.begin));
        copy.stream.insert(copy.stream.end(), stream.begin() + static_cast<std::ptrdiff_t>(range.end), stream.end());
        copies.push_back(std::move(copy));
    }
    return copies;
}

}  // namespace timing_damage
