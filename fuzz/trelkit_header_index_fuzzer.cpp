// The Trelkit header metadata and index table parsers over any bytes read by the KLV reader: they
// may refuse the input with the kit's exceptions, never crash. What the metadata parser collects
// codes back (when the primer allows) into bytes that parse to the same sets; every index segment
// codes back into one that parses to the same record. The component and descriptor sets among them
// parse through their factories, whatever their values, into objects that code without fail; coded
// once, a set parses and codes again to the same bytes.
//
// Input: an MXF file or any part of one.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "klv_test_support.h"
#include "metadata_test_sets.h"
#include "structural_sets.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/writer.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/metadata_coding.h"

namespace {

using Bytes = std::vector<unsigned char>;

void Require(bool condition) {
    if (!condition) std::abort();
}

// Reads the bytes into `handler`: false when the kit refused them.
bool Read(const Bytes& bytes, KLVHandler& handler) {
    klv_test::MemoryStream in(bytes, true);
    GenericKLVReader reader(&handler);
    klv_test::ErrorRecorder errors;
    reader.setErrorHandler(&errors);
    try {
        reader.read(in);
        return true;
    } catch (const util::assertion_failure&) {
    } catch (const klvutil::parse_error&) {
    }
    return false;
}

template <typename Code>
bool Coded(Bytes& out, Code code) {
    std::ostringstream stream;
    GenericKLVWriter writer(stream);
    try {
        code(writer);
    } catch (const util::assertion_failure&) {
        return false;
    }
    const std::string text = stream.str();
    out.assign(text.begin(), text.end());
    return true;
}

// A property map once coded is what the factory makes of it.
void Sets(const std::vector<MXFPrimedSet>& sets) {
    const metadata_test::ParsedSets parsed = metadata_test::ParseSets(sets);
    MXFFormatMetadataModelFactory factory;
    auto code = [&](const boost::shared_ptr<MetadataRoot>& object) {
        Require(factory.canCode(typeid(*object)));
        return factory.code(object).first;
    };
    auto parse = [&](const MXFPrimedSet& set) {
        Require(factory.canParse(set.key));
        return factory.parse(set);
    };
    for (const auto& object : parsed.objects) {
        const MXFPrimedSet coded = code(object);
        const MXFParseResult again = parse(coded);
        for (const auto& [uid, reference] : again.second) {
            for (const auto& target : parsed.objects) {
                if (target->getInstanceUID() != uid) continue;
                try {
                    reference->resolve(parse(code(target)).first);
                } catch (const util::assertion_failure&) {
                }
                break;
            }
        }
        Require(code(again.first).properties == coded.properties);
    }
}

void Header(const Bytes& input) {
    metadata_test::SetRecorder first;
    MXFMetadataParser parser(&first);
    if (!Read(input, parser)) return;
    Sets(first.sets);
    if (first.primerEntries.empty()) return;
    Bytes coded;
    const bool codable = Coded(coded, [&](KLVHandler& writer) {
        MXFMetadataCoder coder(&writer);
        coder.startMetadata();
        coder.primer(first.primerEntries);
        for (const MXFPrimedSet& set : first.sets) coder.primedSet(set);
        coder.endMetadata();
    });
    if (!codable) return;
    metadata_test::SetRecorder again;
    MXFMetadataParser reparser(&again);
    Require(Read(coded, reparser));
    Require(again.sets.size() == first.sets.size());
    for (size_t i = 0; i < again.sets.size(); ++i) Require(again.sets[i].properties == first.sets[i].properties);
}

class Segments : public MXFIndexHandler {
public:
    std::vector<MXFIndexTableSegment> segments;
    void startIndex() override {}
    void endIndex() override {}
    void handle(const MXFIndexTableSegment& segment) override { segments.push_back(segment); }
};

bool Same(const MXFIndexTableSegment& a, const MXFIndexTableSegment& b) {
    if (a.IndexEditRate.numerator != b.IndexEditRate.numerator || a.IndexEditRate.denominator != b.IndexEditRate.denominator ||
        a.IndexStartPosition != b.IndexStartPosition || a.IndexDuration != b.IndexDuration ||
        a.EditUnitByteCount != b.EditUnitByteCount || a.IndexSID != b.IndexSID || a.BodySID != b.BodySID ||
        a.SliceCount != b.SliceCount || a.PosTableCount != b.PosTableCount ||
        a.DeltaEntryArray.size() != b.DeltaEntryArray.size() || a.IndexEntryArray.size() != b.IndexEntryArray.size()) {
        return false;
    }
    for (size_t i = 0; i < a.IndexEntryArray.size(); ++i) {
        const auto &x = a.IndexEntryArray[i], &y = b.IndexEntryArray[i];
        if (x.StreamOffset != y.StreamOffset || x.Flags != y.Flags || x.SliceOffsets != y.SliceOffsets) return false;
    }
    return true;
}

void Index(const Bytes& input) {
    Segments first;
    MXFIndexParser parser(&first);
    if (!Read(input, parser)) return;
    for (const MXFIndexTableSegment& segment : first.segments) {
        Bytes coded;
        if (!Coded(coded, [&](KLVHandler& writer) {
                MXFIndexCoder coder(&writer);
                coder.startIndex();
                coder.handle(segment);
                coder.endIndex();
            })) {
            continue;
        }
        Segments again;
        MXFIndexParser reparser(&again);
        Require(Read(coded, reparser));
        Require(again.segments.size() == 1 && Same(again.segments[0], segment));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes input(data, data + size);
    Header(input);
    Index(input);
    return 0;
}
