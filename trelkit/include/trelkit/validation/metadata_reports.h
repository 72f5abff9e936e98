// The pieces every header-metadata check shares: a locator whose position a check may pin to the
// stream position of the set it reports on, the error-handler wrapper that hands that locator to
// the caller, the report functions, and the file descriptor's rate, container and linked-track check.
#pragma once

#include <cstdint>
#include <ios>
#include <list>
#include <string>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "trelkit/klv/handler.h"
#include "trelkit/klv/types.h"
#include "trelkit/metadata/descriptors.h"
#include "trelkit/metadata/root.h"

// Answers the pinned position while an override is active, the inner locator's otherwise.
class TrelkitOverridableLocator : public Locator {
public:
    std::streampos getPosition() const override;

    void setLocator(Locator* inner) { m_Inner = inner; }
    void setOverride(std::streampos position) {
        m_Position = position;
        m_Override = true;
    }
    void clearOverride() { m_Override = false; }
    bool isOverridden() const { return m_Override; }

    // Gives the caller's handler the overridable locator in place of the reader's own.
    class ErrorHandler : public ::ErrorHandler {
    public:
        ErrorHandler(boost::shared_ptr<::ErrorHandler> next, boost::shared_ptr<TrelkitOverridableLocator> locator);

        void setLocator(Locator* locator) override;
        void startDocument() override;
        void endDocument() override;
        void warning(const MXFUID& id, const std::string& message) override;
        void error(const MXFUID& id, const std::string& message) override;
        void fatalError(const MXFUID& id, const std::string& message) override;

    private:
        boost::shared_ptr<::ErrorHandler> m_Next;
        boost::shared_ptr<TrelkitOverridableLocator> m_Locator;
    };

private:
    Locator* m_Inner = nullptr;
    std::streampos m_Position = std::streampos(std::streamoff(0));
    bool m_Override = false;
};

// While alive, pins the locator to the checked set's stream position (when the set, its position
// and the locator are all there); its end clears the override it set, also on an exception.
class StreamposOverride {
public:
    StreamposOverride(TrelkitOverridableLocator* locator, const MetadataRoot* object);
    ~StreamposOverride();
    StreamposOverride(const StreamposOverride&) = delete;
    StreamposOverride& operator=(const StreamposOverride&) = delete;

private:
    TrelkitOverridableLocator* m_Locator = nullptr;
};

// Each reports when `condition` is false and answers `condition`; the report points at `object`.
bool missingError(bool condition, const std::string& property, ErrorHandler* errors,
                  TrelkitOverridableLocator* locator, const MetadataRoot* object);
bool missingWarning(bool condition, const std::string& property, ErrorHandler* errors,
                    TrelkitOverridableLocator* locator, const MetadataRoot* object);
bool unexpectedValueError(bool condition, const std::string& property, ErrorHandler* errors,
                          TrelkitOverridableLocator* locator, const MetadataRoot* object);
bool unexpectedValueWarning(bool condition, const std::string& property, ErrorHandler* errors,
                            TrelkitOverridableLocator* locator, const MetadataRoot* object);
bool unexpectedCountWarning(bool condition, const std::string& property, ErrorHandler* errors,
                            TrelkitOverridableLocator* locator, const MetadataRoot* object);
bool unexpectedWarning(bool condition, const std::string& property, ErrorHandler* errors,
                       TrelkitOverridableLocator* locator, const MetadataRoot* object);

// The source package's tracks not yet claimed by a descriptor: (data definition, track ID).
typedef std::list<std::pair<KLVKey, uint32_t>> TrelkitSourceTrackList;

// Sample rate against the edit rate (skipped while the edit rate's denominator is 0), essence
// container against the expected label, and, for a non-zero track data definition, the linked
// track, which is taken off `sourceTracks` so no two descriptors claim the same track.
void validateFileDescriptor(const boost::shared_ptr<const FileDescriptor>& descriptor, const MXFRational& editRate,
                            const KLVKey& expectedContainer, const KLVKey& trackDataDefinition,
                            TrelkitSourceTrackList& sourceTracks, ErrorHandler* errors,
                            TrelkitOverridableLocator* locator);
