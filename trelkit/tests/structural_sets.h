// A header's sets parsed through a model factory set by set, with the references among them
// resolved (sets it does not parse are left out, so references to them stay pending), and helpers
// that code a model and parse header bytes into one.
#pragma once

#include <boost/make_shared.hpp>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "klv_test_support.h"
#include "trelkit/metadata/format_model_factory.h"
#include "trelkit/metadata/keys.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/writer.h"
#include "trelkit/metadata/model.h"
#include "trelkit/metadata/values.h"
#include "trelkit/metadata/model_factory.h"
#include "trelkit/mxf/metadata_coding.h"

namespace metadata_test {


// The sets that the factory parses, in the order given, each with its object.
struct ParsedSets {
    std::vector<MXFPrimedSet> sets;
    std::vector<boost::shared_ptr<MetadataRoot>> objects;
    boost::shared_ptr<klv_test::ErrorRecorder> errors = boost::make_shared<klv_test::ErrorRecorder>();
    size_t unresolved = 0;  // references to objects not among them
    size_t refused = 0;     // references whose target could not be installed

    template <typename T>
    std::vector<boost::shared_ptr<T>> all() const {
        std::vector<boost::shared_ptr<T>> found;
        for (const auto& object : objects) {
            if (auto cast = boost::dynamic_pointer_cast<T>(object)) found.push_back(cast);
        }
        return found;
    }
};

template <typename Factory = MXFFormatMetadataModelFactory>
ParsedSets ParseSets(const std::vector<MXFPrimedSet>& sets) {
    ParsedSets parsed;
    Factory factory;
    factory.setErrorHandler(parsed.errors);
    dangling_refs_t pending;
    std::map<MXFUID, boost::shared_ptr<MetadataRoot>> byUID;
    for (const MXFPrimedSet& set : sets) {
        if (!factory.canParse(set.key)) continue;
        MXFParseResult result = factory.parse(set);
        parsed.sets.push_back(set);
        parsed.objects.push_back(result.first);
        byUID.emplace(result.first->getInstanceUID(), result.first);
        pending.insert(result.second.begin(), result.second.end());
    }
    for (const auto& [uid, reference] : pending) {
        const auto target = byUID.find(uid);
        if (target == byUID.end()) {
            ++parsed.unresolved;
            continue;
        }
        try {
            reference->resolve(target->second);
        } catch (const util::assertion_failure&) {
            ++parsed.refused;
        }
    }
    return parsed;
}

// What a set factory codes the object to.
inline MXFPropertyMap Coded(MetadataRootFactory& factory, boost::shared_ptr<MetadataRoot const> object,
                            MXFCodedChildren* children = nullptr) {
    MXFPropertyMap properties;
    MXFCodedChildren ignored;
    factory.codeProperties(object, properties, children ? *children : ignored);
    return properties;
}

// One set parsed by its factory: the object, its pending references and the reports.
struct ParsedSet {
    boost::shared_ptr<MetadataRoot> object;
    dangling_refs_t references;
    std::vector<std::string> reports;
};

inline ParsedSet ParseWith(MetadataRootFactory& factory, const MXFPropertyMap& properties) {
    auto errors = boost::make_shared<klv_test::ErrorRecorder>();
    factory.setErrorHandler(errors);
    MXFPrimedSet set;
    set.key = factory.getSetKey();
    set.properties = properties;
    MXFParseResult result = factory.parse(set);
    ParsedSet parsed{result.first, result.second, {}};
    for (const klv_test::Report& report : errors->reports) parsed.reports.push_back(report.message);
    return parsed;
}

// The tree under `root` through the model coder and the header metadata coder.
inline klv_test::Bytes ModelBytes(MXFMetadataFactory& factory, boost::shared_ptr<MetadataRoot> root) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    MXFMetadataCoder coder(&writer);
    MXFMetadataModelCoder modelCoder(&coder, &factory);
    modelCoder.startMetadata();
    modelCoder.model({root});
    modelCoder.endMetadata();
    const std::string text = out.str();
    return klv_test::Bytes(text.begin(), text.end());
}

// Header metadata bytes through the header metadata parser and the model parser into `models`;
// both parsers report to `errors`.
inline void ParseModelBytes(const klv_test::Bytes& bytes, MXFMetadataFactory& factory,
                            MXFMetadataModelHandler& models, klv_test::ErrorRecorder& errors) {
    MXFMetadataModelParser modelParser(&models, &factory);
    modelParser.setErrorHandler(&errors);
    MXFMetadataParser parser(&modelParser);
    parser.setErrorHandler(&errors);
    klv_test::MemoryStream in(bytes, true);
    GenericKLVReader reader(&parser);
    reader.read(in);
}

// ffmpeg writes its empty DM scheme batch with element size 0 where the kit writes 16: a preface
// set's properties as the kit codes them; false when the file's batch was not that empty one.
inline bool AsTheKitCodesIt(MXFPropertyMap& preface) {
    auto schemes = preface.find(mxfkeys::preface::dmSchemes.key);
    if (schemes == preface.end() || schemes->second != Bytes(8, 0)) return false;
    schemes->second = Bytes{0, 0, 0, 0, 0, 0, 0, 16};
    return true;
}

// A UMID as ffprobe prints it: "0x" and upper-case hexadecimal digits.
inline std::string FfprobeUMID(const UMID& umid) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (size_t i = 0; i < umid.size(); ++i) {
        text += digits[umid.bytes[i] >> 4];
        text += digits[umid.bytes[i] & 15];
    }
    return text;
}

}  // namespace metadata_test
