#include "trelkit/mxf/index_coding.h"

#include <algorithm>

#include "trelkit/klv/writer.h"
#include "trelkit/metadata/value_coding.h"

using util::assertion_check;

namespace {

// Reports go to the parser's handler, which the parser does not own.
boost::shared_ptr<ErrorHandler> unowned(ErrorHandler* errors) {
    return boost::shared_ptr<ErrorHandler>(errors, [](ErrorHandler*) {});
}

bool isZero(const MXFUID& uid) {
    return std::all_of(uid.bytes, uid.bytes + 16, [](unsigned char byte) { return byte == 0; });
}

}  // namespace

// ---- MXFIndexParser ----------------------------------------------------------------------------

void MXFIndexParser::startStream(bool accurateLengths) {
    MXFPrimedSetParser::startStream(accurateLengths);
    m_State = 3;  // no primer: the static one serves
    m_Handler->startIndex();
}

void MXFIndexParser::endStream(bool aborted) {
    MXFPrimedSetParser::endStream(aborted);
    m_Handler->endIndex();
}

const std::map<uint16_t, KLVKey>& MXFIndexParser::getPrimer() { return mxfprimers::defaultPrimerByTag(); }

bool MXFIndexParser::wantsSet(const KLVKey& key) { return key == mxfkeys::INDEX_TABLE_SEGMENT; }

void MXFIndexParser::handleSet(const MXFPrimedSet& set) {
    using namespace mxfkeys::indexSegment;
    const boost::shared_ptr<ErrorHandler> errors = unowned(getErrorHandler());
    const MXFPropertyMap& p = set.properties;
    MXFIndexTableSegment segment;
    mxfutil::readProperty(mxfkeys::metadataRoot::instanceUID.key, true, p, segment.InstanceUID, errors, "instanceUID");
    mxfutil::readProperty(indexEditRate.key, true, p, segment.IndexEditRate, errors, "indexEditRate");
    mxfutil::readProperty(indexStartPosition.key, true, p, segment.IndexStartPosition, errors, "indexStartPosition");
    mxfutil::readProperty(indexDuration.key, true, p, segment.IndexDuration, errors, "indexDuration");
    mxfutil::readProperty(editUnitByteCount.key, false, p, segment.EditUnitByteCount, errors, "editUnitByteCount");
    mxfutil::readProperty(indexSID.key, false, p, segment.IndexSID, errors, "indexSID");
    mxfutil::readProperty(bodySID.key, true, p, segment.BodySID, errors, "bodySID");
    mxfutil::readProperty(sliceCount.key, false, p, segment.SliceCount, errors, "sliceCount");
    mxfutil::readProperty(posTableCount.key, false, p, segment.PosTableCount, errors, "posTableCount");
    mxfutil::readProperty(deltaEntryArray.key, false, p, segment.DeltaEntryArray, errors, "deltaEntryArray");
    const auto entries = p.find(indexEntryArray.key);
    if (entries != p.end()) {
        // Bytes after the last entry are not looked at.
        try {
            mxfutil::index_entries_t decoded;
            util::vector_istream in(entries->second);
            mxfutil::internalize(in, decoded, segment.SliceCount, segment.PosTableCount);
            segment.IndexEntryArray.swap(decoded);
        } catch (const util::assertion_failure& failure) {
            report(true, mxf_conditions::INVALID_PROPERTY,
                   std::string("invalid indexEntryArray value - ") + failure.what());
        }
    }

    const bool hasEntries = !segment.IndexEntryArray.empty();
    if (segment.IndexDuration == 0 && segment.EditUnitByteCount == 0) {
        report(false, mxf_conditions::INCONSISTENT_INDEX, "inconsistent indexDuration and editUnitByteCount");
    }
    if (hasEntries && static_cast<long long>(segment.IndexEntryArray.size()) != segment.IndexDuration) {
        report(false, mxf_conditions::INCONSISTENT_INDEX, "inconsistent indexDuration and indexEntryArray");
    }
    if (segment.EditUnitByteCount != 0 && segment.IndexStartPosition != 0) {
        report(false, mxf_conditions::INCONSISTENT_INDEX, "inconsistent editUnitByteCount and indexStartPosition");
    }
    if ((segment.EditUnitByteCount == 0) != hasEntries) {
        report(false, mxf_conditions::INCONSISTENT_INDEX, "inconsistent editUnitByteCount and indexEntryArray");
    }
    const auto& array = segment.IndexEntryArray;
    assertion_check(mxfutil::findSliceCountMismatch(array.begin(), array.end(), segment.SliceCount) == array.end(),
                    "valid sliceOffsets");
    assertion_check(mxfutil::findPosTableCountMismatch(array.begin(), array.end(), segment.PosTableCount) == array.end(),
                    "valid posTables");
    m_Handler->handle(segment);
}

// ---- MXFIndexCoder -----------------------------------------------------------------------------

MXFIndexCoder::MXFIndexCoder(KLVHandler* output)
    : m_Monitor(new KLVMonitor(output)), m_Filler(new KLVFiller(m_Monitor.get())) {}

MXFIndexCoder::~MXFIndexCoder() = default;

void MXFIndexCoder::startIndex() {
    assertion_check(!m_Started, "before start");
    m_Started = true;
    m_Filler->setLocator(m_Monitor->getLocator());
    m_Filler->startStream(true);
    m_Filler->changeBERLengthForm(0x83);
    m_Filler->setFilling(0, m_Alignment, 0);
    m_Filler->startFilledItem();
}

void MXFIndexCoder::handle(const MXFIndexTableSegment& segment) {
    using namespace mxfkeys::indexSegment;
    assertion_check(m_Started, "before index table segment");
    m_Filler->endFilledItem();
    m_Filler->startFilledItem();

    const bool all = codesDefaultProperties();
    MXFLocalItems items;
    mxfutil::appendProperty(0x3C0A, true, items, isZero(segment.InstanceUID) ? util::create_uuid() : segment.InstanceUID);
    mxfutil::appendProperty(indexEditRate.tag, true, items, segment.IndexEditRate);
    mxfutil::appendProperty(indexStartPosition.tag, true, items, segment.IndexStartPosition);
    mxfutil::appendProperty(indexDuration.tag, true, items, segment.IndexDuration);
    mxfutil::appendProperty(editUnitByteCount.tag, all || segment.EditUnitByteCount != 0, items,
                            segment.EditUnitByteCount);
    mxfutil::appendProperty(indexSID.tag, all || segment.IndexSID != 0, items, segment.IndexSID);
    mxfutil::appendProperty(bodySID.tag, true, items, segment.BodySID);
    mxfutil::appendProperty(sliceCount.tag, all || segment.SliceCount != 0, items, segment.SliceCount);
    mxfutil::appendProperty(posTableCount.tag, segment.PosTableCount != 0, items, segment.PosTableCount);
    mxfutil::appendProperty(deltaEntryArray.tag, !segment.DeltaEntryArray.empty(), items, segment.DeltaEntryArray);
    mxfutil::appendProperty(indexEntryArray.tag, all || !segment.IndexEntryArray.empty(), items,
                            segment.IndexEntryArray);

    klvutil::local_items_t coded;
    coded.reserve(items.size());
    for (MXFLocalItem& item : items) coded.emplace_back(item.tag, std::move(item.value));
    klvutil::codeLocalSet(*m_Filler, mxfkeys::INDEX_TABLE_SEGMENT, coded, 0x83);
}

void MXFIndexCoder::endIndex() {
    m_Filler->setFilling(0, 0, 0);
    m_Filler->endFilledItem();
    m_Started = false;
    m_Filler->endStream(false);
}
