// For the Trelkit header fuzz targets: bytes through the KLV reader, coding into bytes, and a
// header's model through a model factory and back.
#pragma once

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "klv_test_support.h"
#include "metadata_test_sets.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/writer.h"
#include "trelkit/mxf/metadata_coding.h"

namespace header_fuzz {

using Bytes = std::vector<unsigned char>;

using vesk_fuzz::Require;

// Reads the bytes into `handler`: false when the kit refused them.
inline bool Read(const Bytes& bytes, KLVHandler& handler) {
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

// What `code` writes: false when the kit refused to code.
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

// The coded header's sets by instance UID (the order may follow a set-order property that does not
// survive coding).
inline std::map<std::string, MXFPrimedSet> SetsByUid(const Bytes& coded) {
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

// Header metadata bytes into a model: the objects handed on, and whether anything was reported.
template <typename Factory>
std::vector<boost::shared_ptr<MetadataRoot>> ModelOf(const Bytes& bytes, Factory& factory, bool& reported, bool& read) {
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

// The root coded: false when the model coder refused it.
template <typename Factory>
bool CodeModel(const boost::shared_ptr<MetadataRoot>& root, Factory& factory, Bytes& coded) {
    return Coded(coded, [&](KLVHandler& writer) {
        MXFMetadataCoder coder(&writer);
        MXFMetadataModelCoder modelCoder(&coder, &factory);
        modelCoder.startMetadata();
        modelCoder.model({root});
        modelCoder.endMetadata();
    });
}

// The bytes whole through the header metadata parser and the model parser: only reports, no
// crash; a model root that codes gives sets that parse again, and when that parse reports
// nothing, code again to the same sets.
template <typename Factory>
void ModelRoundTrip(const Bytes& input) {
    Factory factory;
    bool reported = false, read = false;
    const auto objects = ModelOf(input, factory, reported, read);
    if (!read || objects.empty()) return;
    Bytes coded;
    if (!CodeModel(objects.front(), factory, coded)) return;
    Factory again;
    const auto back = ModelOf(coded, again, reported, read);
    Require(read && !back.empty());
    if (reported) return;  // a weak reference out of the tree, for one
    Require(back.size() == 1);
    Bytes recoded;
    Require(CodeModel(back.front(), again, recoded));
    const auto first = SetsByUid(coded), second = SetsByUid(recoded);
    Require(first.size() == second.size());
    for (const auto& [uid, set] : first) {
        const auto other = second.find(uid);
        Require(other != second.end() && other->second.key == set.key && other->second.properties == set.properties);
    }
}

}  // namespace header_fuzz
