// The Trelkit header metadata through the model factories of the descriptor and text-based
// families beside the structural sets': any bytes read by the KLV reader go through the header
// metadata parser and the model parser, which may only report. A model root that codes gives
// sets that parse again, and when that parse reports nothing, code again to the same sets. Every
// collected set the families' factories take codes once and parses back to the same properties.
//
// Input: an MXF file or any part of one.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "descriptor_families.h"
#include "klv_test_support.h"
#include "metadata_test_sets.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/writer.h"
#include "trelkit/mxf/metadata_coding.h"

namespace {

using Bytes = std::vector<unsigned char>;
using metadata_test::FamiliesModelFactory;

void Require(bool condition) {
    if (!condition) std::abort();
}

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

// Each set the families take, alone: coded, it parses to an object that codes the same map.
void Sets(const Bytes& input) {
    metadata_test::SetRecorder sets;
    MXFMetadataParser parser(&sets);
    if (!Read(input, parser)) return;
    FamiliesModelFactory factory;
    auto errors = boost::make_shared<klv_test::ErrorRecorder>();
    factory.setErrorHandler(errors);
    for (const MXFPrimedSet& set : sets.sets) {
        if (!factory.canParse(set.key)) continue;
        const auto object = factory.parse(set).first;
        Require(factory.canCode(typeid(*object)));
        MXFPrimedSet coded;
        try {
            coded = factory.code(object).first;
        } catch (const util::assertion_failure&) {
            continue;  // a framework whose text object is not there
        }
        Require(factory.canParse(coded.key));
        const auto again = factory.parse(coded).first;
        MXFPrimedSet recoded;
        try {
            recoded = factory.code(again).first;
        } catch (const util::assertion_failure&) {
            continue;
        }
        Require(recoded.key.identical(coded.key) && recoded.properties == coded.properties);
    }
}

std::vector<boost::shared_ptr<MetadataRoot>> ModelOf(const Bytes& bytes, FamiliesModelFactory& factory, bool& reported,
                                                     bool& read) {
    metadata_test::ModelRecorder models;
    auto errors = boost::make_shared<klv_test::ErrorRecorder>();
    factory.setErrorHandler(errors);
    MXFMetadataModelParser modelParser(&models, &factory);
    modelParser.setErrorHandler(errors.get());
    MXFMetadataParser parser(&modelParser);
    read = Read(bytes, parser);
    reported = !errors->reports.empty();
    return models.objects;
}

bool CodeModel(const boost::shared_ptr<MetadataRoot>& root, FamiliesModelFactory& factory, Bytes& coded) {
    std::ostringstream stream;
    GenericKLVWriter writer(stream);
    try {
        MXFMetadataCoder coder(&writer);
        MXFMetadataModelCoder modelCoder(&coder, &factory);
        modelCoder.startMetadata();
        modelCoder.model({root});
        modelCoder.endMetadata();
    } catch (const util::assertion_failure&) {
        return false;
    }
    const std::string text = stream.str();
    coded.assign(text.begin(), text.end());
    return true;
}

std::map<std::string, MXFPrimedSet> SetsByUid(const Bytes& coded) {
    metadata_test::SetRecorder sets;
    MXFMetadataParser parser(&sets);
    Require(Read(coded, parser));
    std::map<std::string, MXFPrimedSet> byUid;
    for (const MXFPrimedSet& set : sets.sets) {
        const auto uid = set.properties.find(MetadataRootFactory::INSTANCE_UID_KEY);
        Require(uid != set.properties.end());
        Require(byUid.emplace(std::string(uid->second.begin(), uid->second.end()), set).second);
    }
    return byUid;
}

void Model(const Bytes& input) {
    FamiliesModelFactory factory;
    bool reported = false, read = false;
    const auto objects = ModelOf(input, factory, reported, read);
    if (!read || objects.empty()) return;
    Bytes coded;
    if (!CodeModel(objects.front(), factory, coded)) return;
    FamiliesModelFactory again;
    const auto back = ModelOf(coded, again, reported, read);
    Require(read && !back.empty());
    if (reported) return;
    Require(back.size() == 1);
    Bytes recoded;
    Require(CodeModel(back.front(), again, recoded));
    const auto first = SetsByUid(coded), second = SetsByUid(recoded);
    Require(first.size() == second.size());
    for (const auto& [uid, set] : first) {
        const auto other = second.find(uid);
        Require(other != second.end() && other->second.key.identical(set.key) && other->second.properties == set.properties);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes input(data, data + size);
    Sets(input);
    Model(input);
    return 0;
}
