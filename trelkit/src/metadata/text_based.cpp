/*
 * Provides the text-based descriptive metadata sets: a framework that owns one text-based object,
 * the general object, and its generic stream, UTF-8 and UTF-16 forms. The framework's factory is
 * written out because its property is a link to another object; the remaining factories come from
 * the row macro. A model factory at the end collects them all.
 */
#include "trelkit/metadata/text_based.h"

#include <boost/make_shared.hpp>

#include "trelkit/metadata/value_coding.h"

// The framework becomes the owner of its text-based object, which calls shared_from_this(), so it
// has to be held by a shared_ptr.
boost::shared_ptr<TextBasedDMFramework> TextBasedDMFramework::create() {
    return boost::make_shared<TextBasedDMFramework>();
}
boost::shared_ptr<TextBasedObject> TextBasedObject::create() { return boost::make_shared<TextBasedObject>(); }
boost::shared_ptr<GenericStreamTextBasedSet> GenericStreamTextBasedSet::create() {
    return boost::make_shared<GenericStreamTextBasedSet>();
}
boost::shared_ptr<UTF8TextBasedSet> UTF8TextBasedSet::create() { return boost::make_shared<UTF8TextBasedSet>(); }
boost::shared_ptr<UTF16TextBasedSet> UTF16TextBasedSet::create() { return boost::make_shared<UTF16TextBasedSet>(); }
TextBasedDMFramework::~TextBasedDMFramework() = default;
TextBasedObject::~TextBasedObject() = default;
GenericStreamTextBasedSet::~GenericStreamTextBasedSet() = default;
UTF8TextBasedSet::~UTF8TextBasedSet() = default;
UTF16TextBasedSet::~UTF16TextBasedSet() = default;

TextBasedDMFrameworkFactory::TextBasedDMFrameworkFactory() {
    // Registers the framework's own property; those of the descriptive framework are left to the
    // base factory.
    addToPrimer(mxfkeys::textBasedDMFramework::textBasedObject);
}

const KLVKey& TextBasedDMFrameworkFactory::getSetKey() const { return mxfkeys::sets::TextBasedDMFramework; }

void TextBasedDMFrameworkFactory::parseProperties(const MXFPropertyMap& properties,
                                                  boost::shared_ptr<MetadataRoot> object,
                                                  dangling_refs_t& references) {
    auto set = castTo<TextBasedDMFramework>(object, "object is a TextBasedDMFramework");
    // The two true flags make the object required and owned. It is recorded here and set through
    // setTextBasedObject once the reference can be resolved.
    recordReference(properties, mxfkeys::textBasedDMFramework::textBasedObject.key,
                    "TextBasedDMFramework.textBasedObject", set, &TextBasedDMFramework::setTextBasedObject, true,
                    references, true);
    DescriptiveMetadataFrameworkFactory::parseProperties(properties, object, references);
}

void TextBasedDMFrameworkFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object,
                                                 MXFPropertyMap& properties, MXFCodedChildren& children) {
    auto set = castTo<TextBasedDMFramework>(object, "object is a TextBasedDMFramework");
    // Comes first so that children added by the base factories precede the text-based object in
    // the list.
    DescriptiveMetadataFrameworkFactory::codeProperties(object, properties, children);
    // Queues the object as a child and stores its instance UID. A framework without one fails the
    // target check rather than being coded incomplete.
    codeStrongReference(properties, mxfkeys::textBasedDMFramework::textBasedObject.key,
                        "TextBasedDMFramework.textBasedObject", set->getTextBasedObject(), children);
}

// This factory serves twice: for plain TextBasedObject sets, and as the base of the three
// factories below. A row added to TRELKIT_TEXT_BASED_OBJECT_ROWS therefore reaches the stream,
// UTF-8 and UTF-16 sets too.
TRELKIT_ROW_SET_FACTORY_DEFINITION(TextBasedObjectFactory, DescriptiveMetadataObjectFactory, TextBasedObject,
                                   TRELKIT_TEXT_BASED_OBJECT_ROWS, mxfkeys::textBasedObject,
                                   mxfkeys::sets::TextBasedObject)
TRELKIT_ROW_SET_FACTORY_DEFINITION(GenericStreamTextBasedSetFactory, TextBasedObjectFactory, GenericStreamTextBasedSet,
                                   TRELKIT_GENERIC_STREAM_TEXT_ROWS, mxfkeys::genericStreamTextBasedSet,
                                   mxfkeys::sets::GenericStreamTextBasedSet)
TRELKIT_ROW_SET_FACTORY_DEFINITION(UTF8TextBasedSetFactory, TextBasedObjectFactory, UTF8TextBasedSet,
                                   TRELKIT_UTF8_TEXT_ROWS, mxfkeys::utf8TextBasedSet, mxfkeys::sets::UTF8TextBasedSet)
TRELKIT_ROW_SET_FACTORY_DEFINITION(UTF16TextBasedSetFactory, TextBasedObjectFactory, UTF16TextBasedSet,
                                   TRELKIT_UTF16_TEXT_ROWS, mxfkeys::utf16TextBasedSet,
                                   mxfkeys::sets::UTF16TextBasedSet)

MXFTextBasedDMModelFactory::MXFTextBasedDMModelFactory() {
    // Matches the number of pushes below; raise it along with them. A new text-based set has to be
    // pushed here to be part of this model.
    m_Factories.reserve(5);
    m_Factories.push_back(boost::make_shared<TextBasedDMFrameworkFactory>());
    m_Factories.push_back(boost::make_shared<TextBasedObjectFactory>());
    m_Factories.push_back(boost::make_shared<GenericStreamTextBasedSetFactory>());
    m_Factories.push_back(boost::make_shared<UTF8TextBasedSetFactory>());
    m_Factories.push_back(boost::make_shared<UTF16TextBasedSetFactory>());
}
