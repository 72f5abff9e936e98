/*
 * Presents a list of set factories as one factory by passing each call to the member that handles
 * the given set key or object type. canParse and canCode search the list and remember the match in
 * two caches; the other calls read only those caches, so one of the two must have succeeded first.
 * Parsing can also turn chosen dark properties into references.
 */
#include "trelkit/metadata/model_factory.h"

#include <sstream>

using util::assertion_check;

void MXFMetadataModelFactory::setErrorHandler(boost::shared_ptr<ErrorHandler> handler) {
    // Held weakly, as the lock call further down shows, so the caller must keep the handler alive
    // for reports to arrive.
    m_ErrorHandler = handler;
    for (const auto& factory : getFactories()) {
        if (factory) factory->setErrorHandler(handler);
    }
}

bool MXFMetadataModelFactory::canParse(const KLVKey& setKey) {
    if (m_SetKeyCache.count(setKey)) return true;
    for (const auto& factory : getFactories()) {
        assertion_check(factory != nullptr, "factory is present");
        // The first factory that accepts the key wins, so list order matters if two would.
        // Failures are not cached, and an unknown key searches the whole list again.
        if (factory->canParse(setKey)) {
            m_SetKeyCache[setKey] = factory;
            // The emplace leaves an existing entry alone, as when the normal and BER forms of a
            // key lead to the same type.
            m_TypeCache.emplace(std::type_index(factory->getType(setKey)), factory);
            return true;
        }
    }
    return false;
}

bool MXFMetadataModelFactory::canCode(const std::type_info& type) {
    if (m_TypeCache.count(std::type_index(type))) return true;
    for (const auto& factory : getFactories()) {
        assertion_check(factory != nullptr, "factory is present");
        if (factory->canCode(type)) {
            m_TypeCache[std::type_index(type)] = factory;
            // Fills the other cache too, so a type found for coding can afterwards be looked up by
            // its set key.
            m_SetKeyCache.emplace(factory->getSetKey(type), factory);
            return true;
        }
    }
    return false;
}

MXFMetadataFactory& MXFMetadataModelFactory::forKey(const KLVKey& setKey) {
    const auto found = m_SetKeyCache.find(setKey);
    // No search happens here: a key that canParse has not accepted fails the assertion even if a
    // listed factory could handle it.
    assertion_check(found != m_SetKeyCache.end(), "can handle set key");
    return *found->second;
}

MXFMetadataFactory& MXFMetadataModelFactory::forType(const std::type_info& type) {
    const auto found = m_TypeCache.find(std::type_index(type));
    assertion_check(found != m_TypeCache.end(), "can handle type");
    return *found->second;
}

const std::type_info& MXFMetadataModelFactory::getType(const KLVKey& setKey) { return forKey(setKey).getType(setKey); }

MXFCodeResult MXFMetadataModelFactory::code(boost::shared_ptr<MetadataRoot const> object) {
    // The typeid of the dereferenced object gives its dynamic type, so the most derived factory is
    // chosen although the pointer is to the base.
    return forType(typeid(*object)).code(object);
}

const MXFSetPrimer& MXFMetadataModelFactory::getSetPrimer(const std::type_info& type) {
    return forType(type).getSetPrimer(type);
}

const KLVKey& MXFMetadataModelFactory::getSetKey(const std::type_info& type) { return forType(type).getSetKey(type); }

MXFParseResult MXFMetadataModelFactory::parse(const MXFPrimedSet& set) {
    MXFParseResult result = forKey(set.key).parse(set);
    assertion_check(result.first != nullptr, "factory has created object");
    const boost::shared_ptr<MetadataRoot>& object = result.first;
    for (const KLVKey& key : object->getDarkPropertyKeys()) {
        assertion_check(object->hasDarkProperty(key), "property is present");
        // Properties already marked as references are left alone, and the rest are converted only
        // if the virtual hook says so for this set and property.
        if (object->isReferenceDarkProperty(key) || !isReferenceDarkProperty(set.key, key)) continue;
        try {
            MXFUID uid;
            mxfutil::internalize(object->getDarkProperty(key), uid);
            // Joins the references the set's own factory found, so the parser resolves both kinds
            // in the same way.
            result.second.insert(std::make_pair(
                uid, boost::shared_ptr<dangling_ref_base>(new dangling_dark_ref_t<MetadataRoot>(object, key))));
        } catch (const util::assertion_failure& failure) {
            // A value that cannot be read as a UID is reported and skipped; the object and its
            // other references are still returned.
            fireReferenceDarkPropertyInternalizeError(key, failure);
        }
    }
    return result;
}

// By default no dark property is a reference. A derived class overrides this, taking the set key
// first and the property key second.
bool MXFMetadataModelFactory::isReferenceDarkProperty(const KLVKey&, const KLVKey&) { return false; }

void MXFMetadataModelFactory::fireReferenceDarkPropertyInternalizeError(const KLVKey& propertyKey,
                                                                       const std::exception& exception) {
    if (boost::shared_ptr<ErrorHandler> handler = m_ErrorHandler.lock()) {
        std::ostringstream text;
        text << "invalid reference dark property (" << propertyKey << ") value - " << exception.what();
        handler->error(metadata_errors::INVALID_PROPERTY, text.str());
    }
}
