// ffmpeg's trace_headers bitstream filter as an outside reference: every syntax element of every
// NAL unit of a raw H.264 stream, with its coded bits and value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trace_headers {

struct Element {
    std::string name;   // as printed, array subscripts included
    int64_t value;
    uint64_t position;  // bit position in the unit's RBSP, the header byte included
    std::string bits;   // the coded bits
};

struct TracedUnit {
    std::string kind;                    // "Sequence Parameter Set", "Slice Header", ...
    std::vector<std::string> sections;   // SEI messages: "Picture Timing", ...
    std::vector<Element> elements;
    int nal_unit_type = -1;
    // The value of the first element called `name`; `missing` when absent.
    int64_t Value(const std::string& name, int64_t missing = -1) const;
    bool Has(const std::string& name) const;
};

// The units of the file in stream order (the copies of the parameter sets that ffmpeg reports as
// extradata are left out). Empty when ffmpeg fails.
std::vector<TracedUnit> Trace(const std::string& path);

}  // namespace trace_headers
