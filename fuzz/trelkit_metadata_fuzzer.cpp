// The Trelkit header-metadata value codings over any bytes, decoded as every value type; what
// decodes must code back to a value that decodes equal (and, for fixed layouts, to the same bytes).
// Then the bytes stand as every property of a set of the tests' set classes: the model parser must
// only report, and the model it hands on must code.
//
// Input: one property value, nothing else.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_common.h"
#include "metadata_test_sets.h"
#include "trelkit/klv/util.h"
#include "trelkit/metadata/value_coding.h"

namespace {

using Bytes = std::vector<unsigned char>;

template <typename T>
bool Decode(const Bytes& bytes, T& value) {
    try {
        mxfutil::internalize(bytes, value);
        return true;
    } catch (const util::assertion_failure&) {
        return false;
    }
}

using vesk_fuzz::Require;

// Decodes; when that works, codes and decodes again, and with `sameBytes` wants the input back.
template <typename T>
void RoundTrip(const Bytes& bytes, bool sameBytes) {
    T value{};
    if (!Decode(bytes, value)) return;
    Bytes coded;
    mxfutil::externalize(coded, value, true);
    if (sameBytes) Require(coded == bytes);
    T again{};
    Require(Decode(coded, again));
    Require(again == value);
}

template <typename T>
void DecodeOnly(const Bytes& bytes) {
    T value{};
    Decode(bytes, value);
}

bool BatchOfSize(const Bytes& bytes, unsigned size) {
    return bytes.size() >= 8 && bytes[4] == 0 && bytes[5] == 0 && bytes[6] == 0 && bytes[7] == size;
}

void ThroughTheModel(const Bytes& bytes) {
    using namespace metadata_test;
    ModelFactory factory;
    factory.attachmentIsReference = true;
    ModelRecorder models;
    auto errors = boost::make_shared<klv_test::ErrorRecorder>();
    factory.setErrorHandler(errors);
    MXFMetadataModelParser parser(&models, &factory);
    parser.setErrorHandler(errors.get());
    MXFPrimedSet folder = FolderSet(Uid(1));
    for (const KLVKey& key : {kName, kChild, kItems, kFavourite, kAttachment}) folder.properties[key] = bytes;
    MXFPrimedSet item = ItemSet(Uid(2), 0);
    item.properties[kCount] = bytes;
    item.properties[MetadataRootFactory::INSTANCE_UID_KEY] = bytes;
    parser.startMetadata();
    for (const MXFPrimedSet& set : {folder, item, ItemSet(Uid(3), 3)}) {
        if (parser.wantsPrimedSet(set.key)) parser.primedSet(set);
    }
    parser.endMetadata();
    for (const auto& report : errors->reports) Require(report.kind != "fatalError");
    Require(!models.objects.empty());
    SetRecorder target;
    MXFMetadataModelCoder coder(&target, &factory);
    coder.model({models.objects.front()});
    Require(!target.sets.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes bytes(data, data + size);
    RoundTrip<uint32_t>(bytes, true);
    RoundTrip<int32_t>(bytes, true);
    RoundTrip<long long>(bytes, true);
    RoundTrip<MXFTimestamp>(bytes, true);
    RoundTrip<MXFProductVersion>(bytes, true);
    RoundTrip<std::wstring>(bytes, true);
    RoundTrip<std::vector<MXFUID>>(bytes, BatchOfSize(bytes, 16));
    RoundTrip<std::vector<KLVKey>>(bytes, false);  // keys compare without byte 7
    RoundTrip<std::vector<unsigned char>>(bytes, BatchOfSize(bytes, 1));
    DecodeOnly<bool>(bytes);
    DecodeOnly<signed char>(bytes);
    DecodeOnly<uint8_t>(bytes);
    DecodeOnly<int16_t>(bytes);
    DecodeOnly<uint16_t>(bytes);
    DecodeOnly<MXFRational>(bytes);
    DecodeOnly<KLVKey>(bytes);
    DecodeOnly<MXFUID>(bytes);
    DecodeOnly<UMID>(bytes);
    DecodeOnly<RGBALayout>(bytes);
    DecodeOnly<std::vector<unsigned int>>(bytes);
    DecodeOnly<std::vector<int>>(bytes);
    ThroughTheModel(bytes);
    return 0;
}
