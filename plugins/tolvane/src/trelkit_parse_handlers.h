/*
 * Gives clip parsers a single base class for structure, metadata, index and essence events, so one
 * object can serve as the handler for all five interfaces. The bodies are empty and keep no state,
 * so an event that a parser does not override is dropped without an error.
 */
#pragma once

// The kit's parse handler interfaces with every event the clip parsers ignore answered by
// nothing; a parser overrides the events it reads.

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "trelkit/api/interfaces.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/packs.h"
#include "trelkit/mxf/structure_coding.h"

// startPartition, which belongs to MXFStructureHandler, gets no empty body here, so a parser has
// to deal with partitions itself. When overriding an event, repeat its exact parameter list and
// mark it override; otherwise the empty body stays in force and the event is lost silently.
class TrelkitParseHandlers : public MXFStructureHandler,
                             public TrelkitMetadataHandler,
                             public MXFIndexHandler,
                             public MXFGCStructureHandler,
                             public MXFGCEssenceHandler {
public:
    // MXFStructureHandler
    void runIn(uint64_t) override {}
    void startStream() override {}
    void endStream(bool) override {}
    void endPartition(const KLVKey&) override {}
    void randomIndex(const MXFRandomIndex&) override {}
    // TrelkitMetadataHandler
    void startMetadata() override {}
    void endMetadata() override {}
    void xmlMetadata(const unsigned char*, uint64_t) override {}
    // MXFIndexHandler
    void startIndex() override {}
    // MXFGCStructureHandler
    void startEssence(uint64_t) override {}
    void endEssence() override {}
    void endEditUnit() override {}
    void startSlice() override {}
    void endSlice() override {}
    void startCBEDelta(uint64_t) override {}
    void endCBEDelta() override {}
    void startVBEDelta(uint64_t) override {}
    void endVBEDelta() override {}
    // MXFGCEssenceHandler
    void pictureElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void soundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void compoundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void changeBERLengthForm(uint8_t) override {}
};
