// The non-real-time metadata coder: writes one record as the document's XML content events to a
// content handler (typically an XML writer). One coder writes any number of documents, one call to
// nonRealTimeMetadata each. Failures are util::assertion_failure from the value syntaxes; a
// failure leaves the handler with the events sent so far (an unfinished document).
#pragma once

#include <boost/shared_ptr.hpp>

#include "trelkit/nrt/document.h"

// `handler` must not be null.
boost::shared_ptr<NonRealTimeMetadataHandler> createNonRealTimeMetadataCoder(
    const boost::shared_ptr<XMLContentHandler>& handler);
