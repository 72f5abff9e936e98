// A file's header metadata read the way the plug-ins read it: through the file device and the
// random reader, partitions located first.
#pragma once

#include <string>
#include <vector>

#include <boost/iostreams/stream.hpp>
#include <boost/make_shared.hpp>

#include "trelkit/api/file_device.h"
#include "trelkit/api/readers.h"
#include "trelkit/metadata/preface.h"

namespace model_test {

class ModelRecorder : public TrelkitMetadataHandler {
public:
    boost::shared_ptr<Preface> preface;
    void startMetadata() override {}
    void endMetadata() override {}
    void model(const std::vector<boost::shared_ptr<MetadataRoot>>& objects) override {
        preface = boost::dynamic_pointer_cast<Preface>(objects.at(0));
    }
    void xmlMetadata(const unsigned char*, uint64_t) override {}
};

typedef boost::iostreams::stream<ostrel::fam_source> FileStream;

// The header metadata as the plug-ins read it: partitions located, then the metadata.
inline boost::shared_ptr<Preface> ReadModel(const std::string& path) {
    trelkit::file_device device;
    device.open(path, std::ios_base::in, 0);
    const auto stream = boost::make_shared<FileStream>(ostrel::fam_source(device), 4096);
    const auto reader = createTrelkitRandomReader(stream);
    const auto recorder = boost::make_shared<ModelRecorder>();
    reader->setMetadataHandler(recorder);
    reader->initialize(true);
    reader->readMetadata(-1);
    return recorder->preface;
}

}  // namespace model_test
