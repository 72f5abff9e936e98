// Acquisition metadata carried frame by frame: items of type 136 hold KLV-coded local sets, which
// the parser turns into acquisition set objects and the coder writes back, one set per item. Items
// no set knows are kept as dark properties under a key that holds their tag.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "trelkit/acquisition/sets.h"
#include "trelkit/metadata/model_factory.h"

// (item type, bytes); only type 136 is read or written.
typedef std::vector<std::pair<uint32_t, std::vector<unsigned char>>> MXFMetadataItems;
typedef std::vector<boost::shared_ptr<AcquisitionMetadataObject>> AcquisitionMetadataObjects;

namespace acquisition_errors {
// 4C.4C.04.01.95.D8.11.E1.BB.B2.10.9A.DD.4A.C6.8C and so on.
extern const MXFUID DUPLICATE_ITEM;        // 04.01
extern const MXFUID UNRECOGNIZED_ITEM;     // 04.02
extern const MXFUID UNSUPPORTED_DARK_KEY;  // 03.02
}  // namespace acquisition_errors

// The lens unit, camera unit and user-defined set factories, in that order.
class MXFAcquisitionMetadataModelFactory : public MXFMetadataModelFactory {
public:
    MXFAcquisitionMetadataModelFactory();
    std::vector<boost::shared_ptr<MXFMetadataFactory>>& getFactories() override { return m_Factories; }

private:
    std::vector<boost::shared_ptr<MXFMetadataFactory>> m_Factories;
};

class MXFAcquisitionMetadataModelParser {
public:
    virtual ~MXFAcquisitionMetadataModelParser() = default;
    // An empty pointer removes the handler.
    virtual void setErrorHandler(boost::shared_ptr<ErrorHandler> handler) = 0;
    // One object per acquisition set, in item and stream order. Broken KLV throws
    // klvutil::parse_error (after the handler's fatalError) and returns nothing.
    virtual AcquisitionMetadataObjects parse(const MXFMetadataItems& items) = 0;
};

class MXFAcquisitionMetadataModelCoder {
public:
    virtual ~MXFAcquisitionMetadataModelCoder() = default;
    virtual void setErrorHandler(boost::shared_ptr<ErrorHandler> handler) = 0;
    // One item of type 136 per object, in order; "valid acquisition metadata type" for others.
    virtual MXFMetadataItems code(const AcquisitionMetadataObjects& objects) = 0;
};

boost::shared_ptr<MXFAcquisitionMetadataModelParser> createMXFAcquisitionMetadataModelParser();
boost::shared_ptr<MXFAcquisitionMetadataModelCoder> createMXFAcquisitionMetadataModelCoder();
