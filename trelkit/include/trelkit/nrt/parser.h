// The non-real-time metadata parser: reads the document from XML content events (fed by an XML
// reader, one document at a time) and hands the record it built to a handler at endDocument.
// Elements are known by their path of local names, attributes by qualified name. Failures are
// util::assertion_failure (the timecode calculator's std::runtime_error passes through); no handler
// call follows a failed document, and the next startDocument starts afresh.
#pragma once

#include <boost/shared_ptr.hpp>

#include "trelkit/nrt/document.h"

// `handler` must not be null. The record handed over stays valid until the next startDocument.
boost::shared_ptr<XMLContentHandler> createNonRealTimeMetadataParser(
    const boost::shared_ptr<NonRealTimeMetadataHandler>& handler);
