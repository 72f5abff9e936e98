// Master metadata derived from a parsed header-metadata model (the Preface and what it reaches),
// and the searches the derivation shares with the metadata validator. The model is only read; a
// model the kit cannot describe throws util::assertion_failure naming what it lacks.
#pragma once

#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>

#include "trelkit/api/interfaces.h"
#include "trelkit/metadata/content_storage.h"
#include "trelkit/metadata/descriptors.h"
#include "trelkit/metadata/preface.h"

boost::shared_ptr<TrelkitMasterMetadata> createTrelkitMasterMetadata(boost::shared_ptr<const Preface> preface);

namespace trelkit {

// The first package of class T in content-storage order, or empty.
template <typename T>
boost::shared_ptr<const T> findPackage(const boost::shared_ptr<const ContentStorage>& storage) {
    for (unsigned long i = 0; i < storage->getPackageCount(); ++i)
        if (auto package = boost::dynamic_pointer_cast<const T>(storage->getPackageAt(i))) return package;
    return {};
}

// The first sub-descriptor of class T, or empty.
template <typename T>
boost::shared_ptr<const T> findSubDescriptor(const boost::shared_ptr<const MultipleDescriptor>& descriptor) {
    for (unsigned long i = 0; i < descriptor->getSubDescriptorCount(); ++i)
        if (auto found = boost::dynamic_pointer_cast<const T>(descriptor->getSubDescriptorAt(i))) return found;
    return {};
}

// The first generic sub-descriptor of class T, or empty (also when the descriptor has none).
template <typename T>
boost::shared_ptr<const T> findGenericSubDescriptor(const boost::shared_ptr<const GenericDescriptor>& descriptor) {
    if (!descriptor->hasGenericSubDescriptors()) return {};
    for (unsigned long i = 0; i < descriptor->getGenericSubDescriptorCount(); ++i)
        if (auto found = boost::dynamic_pointer_cast<const T>(descriptor->getGenericSubDescriptorAt(i))) return found;
    return {};
}

}  // namespace trelkit
