// The Trelkit MXF value codings over any bytes: the input's top-level KLV packets by their BER
// lengths; partition, primer and random index pack values decode and, when they do, code back to
// values that decode equal; index table segment items go through the property readers and writers.
// The whole input is also tried as each of those values.
//
// Input: an MXF file or any part of one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "fuzz_common.h"
#include "trelkit/klv/util.h"
#include "trelkit/mxf/index_values.h"
#include "trelkit/mxf/packs.h"

namespace {

using Bytes = std::vector<unsigned char>;

using vesk_fuzz::Require;

template <typename F>
bool Try(F f) {
    return vesk_fuzz::Completes<util::assertion_failure>(f);
}

// A value that decodes codes back to bytes that decode and code again to the same bytes.
template <typename T>
void CodeBack(const Bytes& value) {
    T decoded;
    if (!Try([&] { mxfutil::internalize(value, decoded); })) return;
    Bytes coded, again;
    mxfutil::externalize(coded, decoded, true);
    T back;
    Require(Try([&] { mxfutil::internalize(coded, back); }));
    mxfutil::externalize(again, back, true);
    Require(again == coded);
}

void Partition(const Bytes& value) { CodeBack<MXFPartitionValue>(value); }
void Primer(const Bytes& value) { CodeBack<std::vector<MXFPrimerEntry>>(value); }

void RandomIndex(const Bytes& value, unsigned char form) {
    MXFRandomIndex index;
    if (!Try([&] { mxfutil::internalize(value, index, form); })) return;
    if (form == 0 || form == 0x80) return;
    Bytes coded;
    if (!Try([&] { mxfutil::externalize(coded, index, form); })) return;
    Require(coded == value);
}

void IndexSegment(const Bytes& value) {
    std::map<KLVKey, Bytes> properties;
    for (size_t p = 0; p + 4 <= value.size();) {
        const uint16_t tag = uint16_t(value[p] << 8 | value[p + 1]);
        const size_t length = size_t(value[p + 2] << 8 | value[p + 3]);
        if (p + 4 + length > value.size()) break;
        const auto key = mxfprimers::indexPrimer().find(tag);
        if (key != mxfprimers::indexPrimer().end()) properties[key->second].assign(&value[p + 4], &value[p + 4 + length]);
        p += 4 + length;
    }
    using namespace mxfkeys::indexSegment;
    MXFIndexTableSegment segment;
    const boost::shared_ptr<ErrorHandler> none;
    mxfutil::readProperty(indexEditRate.key, true, properties, segment.IndexEditRate, none, "indexEditRate");
    mxfutil::readProperty(indexDuration.key, true, properties, segment.IndexDuration, none, "indexDuration");
    mxfutil::readProperty(sliceCount.key, false, properties, segment.SliceCount, none, "sliceCount");
    mxfutil::readProperty(posTableCount.key, false, properties, segment.PosTableCount, none, "posTableCount");
    mxfutil::readProperty(deltaEntryArray.key, false, properties, segment.DeltaEntryArray, none, "deltaEntryArray");
    const auto entries = properties.find(indexEntryArray.key);
    if (entries != properties.end()) {
        util::vector_istream in(entries->second);
        Try([&] { mxfutil::internalize(in, segment.IndexEntryArray, segment.SliceCount, segment.PosTableCount); });
    }
    MXFLocalItems items;
    mxfutil::appendProperty(indexDuration.tag, true, items, segment.IndexDuration);
    mxfutil::appendProperty(deltaEntryArray.tag, true, items, segment.DeltaEntryArray);
    Try([&] { mxfutil::appendProperty(indexEntryArray.tag, true, items, segment.IndexEntryArray); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes input(data, data + size);
    Partition(input);
    Primer(input);
    RandomIndex(input, 0x83);
    IndexSegment(input);
    for (size_t at = 0; at + 17 <= size;) {
        KLVKey key;
        std::memcpy(key.bytes, data + at, 16);
        const unsigned char form = data[at + 16];
        uint64_t length = form;
        size_t p = at + 17;
        if (form & 0x80) {
            if ((form & 0x7F) > 8 || p + (form & 0x7F) > size) break;
            length = 0;
            for (int i = 0; i < (form & 0x7F); ++i) length = length << 8 | data[p++];
        }
        if (length > size - p) break;
        const Bytes value(data + p, data + p + length);
        if (mxfutil::isPartitionPackKey(key)) Partition(value);
        else if (key == mxfkeys::PRIMER_PACK) Primer(value);
        else if (key == mxfkeys::RANDOM_INDEX_PACK) RandomIndex(value, form < 0x80 ? 1 : form);
        else if (key == mxfkeys::INDEX_TABLE_SEGMENT) IndexSegment(value);
        at = p + length;
    }
    return 0;
}
