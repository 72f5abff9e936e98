// The Trelkit header metadata and index table parsers over any bytes read by the KLV reader: they
// may refuse the input with the kit's exceptions, never crash. What the metadata parser collects
// codes back (when the primer allows) into bytes that parse to the same sets; every index segment
// codes back into one that parses to the same record. The structural sets among them parse through
// the structural-set model factory, whatever their values, into objects that code without fail
// when nothing was reported; coded once, a set parses and codes again to the same bytes. The bytes also go whole through the
// header metadata parser and the model parser: only reports, no crash; a model root that codes gives
// sets that parse again, and when that parse reports nothing, code again to the same sets.
//
// Input: an MXF file or any part of one.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <stdexcept>
#include <vector>

#include "klv_test_support.h"
#include "metadata_test_sets.h"
#include "structural_sets.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/writer.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/metadata_coding.h"
#include "trelkit_header_model.h"

namespace {

using namespace header_fuzz;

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
    // A set that was reported, or a reference left out, may leave an object that does not code
    // (a source package without its descriptor, for one).
    const bool complete = parsed.errors->reports.empty() && parsed.unresolved == 0 && parsed.refused == 0;
    for (const auto& object : parsed.objects) {
        MXFPrimedSet coded;
        try {
            coded = code(object);
        } catch (const util::assertion_failure&) {
            Require(!complete);
            continue;
        }
        const MXFParseResult again = parse(coded);
        // The targets parsed afresh from their sets (their own children need not be there), kept
        // alive for weak references.
        std::vector<boost::shared_ptr<MetadataRoot>> targets;
        for (const auto& [uid, reference] : again.second) {
            for (size_t i = 0; i < parsed.objects.size(); ++i) {
                if (parsed.objects[i]->getInstanceUID() != uid) continue;
                targets.push_back(parse(parsed.sets[i]).first);
                try {
                    reference->resolve(targets.back());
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
    ModelRoundTrip<MXFFormatMetadataModelFactory>(input);
    Index(input);
    return 0;
}
