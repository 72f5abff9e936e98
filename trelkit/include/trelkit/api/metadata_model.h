// The complete header-metadata model of one clip file made from its master metadata: Preface,
// Identification, ContentStorage, EssenceContainerData, the material and file source packages
// with their timecode, picture, sound, data and (long-GOP AVC) descriptive-metadata tracks, and
// the essence descriptors of every format. Instance UIDs are drawn from the generator in one fixed
// order and "now" comes from the kit's clock, so a repeatable generator and clock give a
// repeatable model. Every failure throws (util::assertion_failure with the check's text, or what a
// getter or the generator threw); no partial model is ever returned.
#pragma once

#include <boost/shared_ptr.hpp>

#include "trelkit/api/interfaces.h"
#include "trelkit/metadata/preface.h"

// Both arguments required ("metadata is present", "instanceUID generator is present"). The model
// keeps only copied values of the master metadata.
boost::shared_ptr<Preface> createTrelkitMetadataModel(boost::shared_ptr<TrelkitMasterMetadata> metadata,
                                                      boost::shared_ptr<MXFUIDGenerator> generator);

// With a TrelkitDefaultUIDGenerator: every instance UID a new UUID.
boost::shared_ptr<Preface> createTrelkitMetadataModel(boost::shared_ptr<TrelkitMasterMetadata> metadata);
