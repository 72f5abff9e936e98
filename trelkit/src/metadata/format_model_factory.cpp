/*
 * Fills a list with the set factories for the structural metadata kinds, from preface to
 * sub-descriptor. A set kind can be read or written through this list only if its factory is added
 * here.
 */
#include "trelkit/metadata/format_model_factory.h"

#include <boost/make_shared.hpp>

#include "trelkit/metadata/components.h"
#include "trelkit/metadata/content_storage.h"
#include "trelkit/metadata/descriptors.h"
#include "trelkit/metadata/events.h"
#include "trelkit/metadata/locators.h"
#include "trelkit/metadata/packages.h"
#include "trelkit/metadata/preface.h"
#include "trelkit/metadata/tracks.h"

MXFFormatMetadataModelFactory::MXFFormatMetadataModelFactory() {
    // Matches the 24 entries below, so the list grows without reallocating; adjust it when adding
    // one.
    m_Factories.reserve(24);
    m_Factories.push_back(boost::make_shared<PrefaceFactory>());
    m_Factories.push_back(boost::make_shared<IdentificationFactory>());
    m_Factories.push_back(boost::make_shared<ContentStorageFactory>(false));
    m_Factories.push_back(boost::make_shared<EssenceContainerDataFactory>());
    // Concrete kinds are listed, not their bases: GenericLocatorFactory has no entry, and its
    // property handling is reached through the two locator factories.
    m_Factories.push_back(boost::make_shared<NetworkLocatorFactory>());
    m_Factories.push_back(boost::make_shared<TextLocatorFactory>());
    m_Factories.push_back(boost::make_shared<SequenceFactory>());
    m_Factories.push_back(boost::make_shared<SourceClipFactory>());
    m_Factories.push_back(boost::make_shared<TimelineTrackFactory>());
    m_Factories.push_back(boost::make_shared<EventTrackFactory>());
    m_Factories.push_back(boost::make_shared<StaticTrackFactory>());
    m_Factories.push_back(boost::make_shared<TimecodeComponentFactory>());
    m_Factories.push_back(boost::make_shared<CommentMarkerFactory>());
    // The list has no factory for descriptive frameworks, so this entry alone does not make a
    // segment's framework set readable.
    m_Factories.push_back(boost::make_shared<DMSegmentFactory>());
    m_Factories.push_back(boost::make_shared<DMSourceClipFactory>());
    m_Factories.push_back(boost::make_shared<MaterialPackageFactory>());
    m_Factories.push_back(boost::make_shared<SourcePackageFactory>(false));
    m_Factories.push_back(boost::make_shared<MultipleDescriptorFactory>());
    m_Factories.push_back(boost::make_shared<PictureDescriptorFactory>());
    m_Factories.push_back(boost::make_shared<CDCIPictureDescriptorFactory>());
    m_Factories.push_back(boost::make_shared<RGBAPictureDescriptorFactory>());
    m_Factories.push_back(boost::make_shared<SoundDescriptorFactory>());
    m_Factories.push_back(boost::make_shared<DataDescriptorFactory>());
    // SubDescriptorFactory is likewise left out and works only as the base of this one.
    m_Factories.push_back(boost::make_shared<ContainerConstraintsSubDescriptorFactory>());
}
