// The API's random and sequential readers over any bytes taken as a whole file, every handler and
// an error handler set: partitions, the header metadata with its XML packet and the master
// metadata of each model, the index, all edit units and one edit unit; then the package metadata
// and essence marks of the system items, and the input itself read as essence-mark KLV. The kit
// may refuse the input with its exceptions, never crash or hang; the error handler's documents
// stay balanced.
//
// Input: an MXF file (or essence-mark KLV bytes).
#include <cstdint>
#include <exception>
#include <vector>

#include <boost/make_shared.hpp>

#include "fuzz_common.h"
#include "klv_test_support.h"
#include "trelkit/api/master_metadata.h"
#include "trelkit/api/readers.h"
#include "trelkit/api/system.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/proxy_system.h"
#include "trelkit/mxf/reader.h"
#include "trelkit/mxf/sdti_cp.h"
#include "trelkit/mxf/structure_coding.h"

namespace {

using vesk_fuzz::Completes;
using vesk_fuzz::Require;

// Takes every event; reads the package metadata of each system item as a caller would.
class Everything : public DullMXFStructureHandler,
                   public TrelkitMetadataHandler,
                   public DullIndexHandler,
                   public DullGCStructureHandler,
                   public MXFGCEssenceHandler,
                   public MXFSDTICPSystemHandler,
                   public MXFPDProxySystemHandler {
public:
    void startMetadata() override {}
    void endMetadata() override {}
    void model(const std::vector<boost::shared_ptr<MetadataRoot>>& objects) override {
        Require(!objects.empty());
        // As the plug-ins do next: the clip's master metadata from the model.
        Completes<std::exception>(
            [&] { createTrelkitMasterMetadata(boost::dynamic_pointer_cast<Preface>(objects.front())); });
    }
    void xmlMetadata(const unsigned char* data, uint64_t size) override {
        Require(size == 0 || data != nullptr);
        Completes<std::exception>([&] { parseTrelkitPackageKLVMetadata(std::vector<unsigned char>(data, data + size)); });
    }


    bool wantsEssence(const KLVKey&, uint64_t, unsigned char*&) override { return true; }
    void pictureElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void soundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void dataElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void compoundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void changeBERLengthForm(uint8_t) override {}

    void systemMetadata(const MXFSDTICPSystemMetadata&) override {}
    void packageMetadata(const klvutil::local_items_t& items) override {
        Completes<std::exception>([&] {
            const auto parsed = parseTrelkitPackageMetadata(items);
            Require(parsed.first.size() == 32 || parsed.first.size() == 64);
            parseTrelkitPackageKLVMetadata(parsed.second);
        });
    }
    void pictureMetadata(const klvutil::local_items_t&) override {}
    void soundMetadata(const klvutil::local_items_t&) override {}
    void dataMetadata(const klvutil::local_items_t&) override {}
    void controlData(uint32_t, const std::vector<unsigned char>&) override {}
    void systemItem(uint32_t, const std::vector<MXFProxyTimecode>&) override {}
};

template <typename Reader>
void SetAll(Reader& reader, const boost::shared_ptr<Everything>& handlers,
            const boost::shared_ptr<klv_test::ErrorRecorder>& errors) {
    reader.setStructureHandler(handlers);
    reader.setMetadataHandler(handlers);
    reader.setIndexHandler(handlers);
    reader.setGCStructureHandler(handlers);
    reader.setGCEssenceHandler(handlers);
    reader.setSDTICPSystemHandler(handlers);
    reader.setPDProxySystemHandler(handlers);
    reader.setErrorHandler(errors);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<unsigned char> bytes(data, data + size);
    const auto handlers = boost::make_shared<Everything>();
    const auto errors = boost::make_shared<klv_test::ErrorRecorder>();

    const auto random = createTrelkitRandomReader(boost::make_shared<klv_test::MemoryStream>(bytes, true));
    SetAll(*random, handlers, errors);
    Completes<std::exception>([&] { random->initialize(true); });
    Completes<std::exception>([&] { random->initialize(); });
    Completes<std::exception>([&] { random->readMetadata(-1); });
    Completes<std::exception>([&] { random->readIndex(0, true); });
    Completes<std::exception>([&] { random->readEssence(0); });
    Completes<std::exception>([&] { random->readEssence(0, 1); });
    Require(errors->starts == errors->ends);

    const auto sequential = createTrelkitReader(boost::make_shared<klv_test::MemoryStream>(bytes, false));
    SetAll(*sequential, handlers, errors);
    Completes<std::exception>([&] { sequential->read(); });

    Completes<std::exception>([&] { parseTrelkitPackageKLVMetadata(bytes); });
    return 0;
}
