// Objects of the tests' set classes made in a shared object of their own, whose type records are
// its own copies (hidden visibility), as a library that made them would hold them.
#include "metadata_test_sets.h"

__attribute__((visibility("default"))) boost::shared_ptr<MetadataRoot> MakeItemInLibrary(uint32_t count) {
    auto item = boost::make_shared<metadata_test::Item>();
    item->count = count;
    return item;
}

__attribute__((visibility("default"))) const std::type_info& ItemTypeInLibrary() { return typeid(metadata_test::Item); }
