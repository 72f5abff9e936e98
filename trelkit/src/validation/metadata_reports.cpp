/*
 * Turns failed metadata checks into error handler messages that carry the file position of the
 * object concerned. A check helper hands its condition to report, which pins the locator to the
 * object's position with a StreamposOverride, sends the message and lets the pin go on return. The
 * error handler wrapper gives the next handler an overridable locator, so a pinned position is
 * what that handler reads. The file descriptor check at the end is built on these helpers.
 */
#include "trelkit/validation/metadata_reports.h"

#include "trelkit/api/labels.h"
#include "trelkit/klv/util.h"

using namespace trelkit;

std::streampos TrelkitOverridableLocator::getPosition() const {
    // An override wins even when no inner locator was set, so the assertion guards only the plain
    // case.
    if (m_Override) return m_Position;
    util::assertion_check(m_Inner != nullptr, "has locator");
    return m_Inner->getPosition();
}

TrelkitOverridableLocator::ErrorHandler::ErrorHandler(boost::shared_ptr<::ErrorHandler> next,
                                                      boost::shared_ptr<TrelkitOverridableLocator> locator)
    : m_Next(std::move(next)), m_Locator(std::move(locator)) {}

void TrelkitOverridableLocator::ErrorHandler::setLocator(Locator* locator) {
    // The incoming locator becomes the inner one, and the next handler is given the overridable
    // locator in its place. Passing the incoming one straight on would hide the overrides from it.
    m_Locator->setLocator(locator);
    m_Next->setLocator(m_Locator.get());
}
void TrelkitOverridableLocator::ErrorHandler::startDocument() { m_Next->startDocument(); }
void TrelkitOverridableLocator::ErrorHandler::endDocument() { m_Next->endDocument(); }
void TrelkitOverridableLocator::ErrorHandler::warning(const MXFUID& id, const std::string& message) {
    m_Next->warning(id, message);
}
void TrelkitOverridableLocator::ErrorHandler::error(const MXFUID& id, const std::string& message) {
    m_Next->error(id, message);
}
void TrelkitOverridableLocator::ErrorHandler::fatalError(const MXFUID& id, const std::string& message) {
    m_Next->fatalError(id, message);
}

StreamposOverride::StreamposOverride(TrelkitOverridableLocator* locator, const MetadataRoot* object) {
    if (locator == nullptr || object == nullptr || !object->hasStreampos()) return;
    locator->setOverride(object->getStreampos());
    // Assigned only after an override was set, which tells the destructor whether there is one to
    // clear.
    m_Locator = locator;
}

StreamposOverride::~StreamposOverride() {
    if (m_Locator != nullptr) m_Locator->clearOverride();
}

namespace {

enum class Weight { Warning, Error };

bool report(bool condition, Weight weight, const MXFUID& id, const std::string& message, ErrorHandler* errors,
            TrelkitOverridableLocator* locator, const MetadataRoot* object) {
    // The pin must stay in scope until the message is sent, since its destructor clears the
    // override.
    StreamposOverride pin(locator, object);
    if (!condition && errors != nullptr) {
        if (weight == Weight::Error)
            errors->error(id, message);
        else
            errors->warning(id, message);
    }
    // The condition comes back even without an error handler, so callers can branch on it to skip
    // steps that need the value.
    return condition;
}

}  // namespace

bool missingError(bool condition, const std::string& property, ErrorHandler* errors,
                  TrelkitOverridableLocator* locator, const MetadataRoot* object) {
    return report(condition, Weight::Error, DIAG_MISSING_PROPERTY, "missing " + property, errors, locator, object);
}

bool missingWarning(bool condition, const std::string& property, ErrorHandler* errors,
                    TrelkitOverridableLocator* locator, const MetadataRoot* object) {
    return report(condition, Weight::Warning, DIAG_MISSING_PROPERTY, "missing " + property, errors, locator, object);
}

bool unexpectedValueError(bool condition, const std::string& property, ErrorHandler* errors,
                          TrelkitOverridableLocator* locator, const MetadataRoot* object) {
    return report(condition, Weight::Error, DIAG_UNEXPECTED_VALUE, "unexpected " + property + " value", errors,
                  locator, object);
}

bool unexpectedValueWarning(bool condition, const std::string& property, ErrorHandler* errors,
                            TrelkitOverridableLocator* locator, const MetadataRoot* object) {
    return report(condition, Weight::Warning, DIAG_UNEXPECTED_VALUE, "unexpected " + property + " value", errors,
                  locator, object);
}

bool unexpectedCountWarning(bool condition, const std::string& property, ErrorHandler* errors,
                            TrelkitOverridableLocator* locator, const MetadataRoot* object) {
    return report(condition, Weight::Warning, DIAG_UNEXPECTED_VALUE, "unexpected " + property + " count", errors,
                  locator, object);
}

bool unexpectedWarning(bool condition, const std::string& property, ErrorHandler* errors,
                       TrelkitOverridableLocator* locator, const MetadataRoot* object) {
    return report(condition, Weight::Warning, DIAG_UNEXPECTED_PROPERTY, "unexpected " + property, errors, locator,
                  object);
}

void validateFileDescriptor(const boost::shared_ptr<const FileDescriptor>& descriptor, const MXFRational& editRate,
                            const KLVKey& expectedContainer, const KLVKey& trackDataDefinition,
                            TrelkitSourceTrackList& sourceTracks, ErrorHandler* errors,
                            TrelkitOverridableLocator* locator) {
    util::assertion_check(descriptor != nullptr, "is not null");
    const MetadataRoot* set = descriptor.get();
    // A zero denominator, as in the {0, 0} passed by some sound checks, turns the sample rate
    // check off.
    if (editRate.denominator != 0) {
        // Cross products avoid a division: 50/2 against 25/1 gives 50 * 1 and 25 * 2, which are
        // equal. The casts make the products 64-bit.
        const MXFRational& rate = descriptor->getSampleRate();
        bool equal = rate.denominator != 0 && static_cast<int64_t>(rate.numerator) * editRate.denominator ==
                                                  static_cast<int64_t>(editRate.numerator) * rate.denominator;
        unexpectedValueWarning(equal, "FileDescriptor.sampleRate", errors, locator, set);
    }
    unexpectedValueError(descriptor->getEssenceContainer() == expectedContainer, "FileDescriptor.essenceContainer",
                         errors, locator, set);
    // A default key marks a descriptor without a track of its own to look up, such as the multiple
    // descriptor.
    if (trackDataDefinition == KLVKey()) return;
    if (!missingWarning(descriptor->hasLinkedTrackID(), "FileDescriptor.linkedTrackID", errors, locator, set))
        return;
    uint32_t linked = descriptor->getLinkedTrackID();
    auto entry = sourceTracks.begin();
    while (entry != sourceTracks.end() && !(entry->first == trackDataDefinition && entry->second == linked)) ++entry;
    // The claimed track leaves the list, so a second descriptor linked to it finds the entry gone
    // and draws a warning.
    if (unexpectedValueWarning(entry != sourceTracks.end(), "FileDescriptor.linkedTrackID", errors, locator, set))
        sourceTracks.erase(entry);
}
