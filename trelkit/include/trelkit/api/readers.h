// The kit's two readers over a caller's stream: the random reader (partitions once, then header
// metadata, index tables or runs of edit units on request) and the sequential reader (one pass
// from start to end). Each read wires the file layer to the caller's handlers for that call alone:
// header metadata through the metadata parser, essence through the kit's splitter and the system
// parser. Neither reads anything when made. A caller's error handler gets one document a call,
// open around every report of that call, and a locator that stays valid until the call returns.
#pragma once

#include <istream>

#include <boost/shared_ptr.hpp>

#include "trelkit/api/interfaces.h"
#include "trelkit/klv/filters.h"

// An empty stream pointer is accepted; the first scan then fails with "has stream".
boost::shared_ptr<TrelkitRandomReader> createTrelkitRandomReader(boost::shared_ptr<std::istream> stream);
boost::shared_ptr<TrelkitReader> createTrelkitReader(boost::shared_ptr<std::istream> stream);

// Makes the per-partition KLV passes over one body stream look like one stream to its handler: the
// first start is passed on, later starts and every end are dropped, and `finish` sends the one end
// (not early) when a start went through. Locators of the passes are not passed on.
class TrelkitEssenceStreamFilter : public DullKLVFilter {
public:
    explicit TrelkitEssenceStreamFilter(KLVHandler* handler) : DullKLVFilter(handler) {}

    void setLocator(Locator*) override {}
    void startStream(bool accurateLengths) override;
    void endStream(bool aborted) override;
    void finish();

private:
    bool m_Started = false;
};
