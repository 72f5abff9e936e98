// The header-metadata validator: a walk from the Preface through the packages, their tracks,
// sequences and components down to the file descriptors, holding each against the structure the
// kit writes. Findings go to the error handler, each pointing at the stream position of the set it
// is about; the model is then passed on unchanged. Only a model that cannot be interpreted (a
// timecode track without a usable edit rate, a profile-and-level value the kit does not know)
// throws, and the model is then not passed on.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "trelkit/api/interfaces.h"
#include "trelkit/metadata/components.h"
#include "trelkit/metadata/descriptors.h"
#include "trelkit/metadata/packages.h"
#include "trelkit/metadata/tracks.h"
#include "trelkit/validation/cross_validator.h"
#include "trelkit/validation/metadata_reports.h"

class AES3AudioDescriptor;

class TrelkitMetadataValidator : public TrelkitMetadataHandler {
public:
    // Neither is owned; the reader keeps both alive while the validator lives.
    TrelkitMetadataValidator(TrelkitMetadataHandler* next, TrelkitCrossValidator* cross);
    ~TrelkitMetadataValidator() override;

    void startMetadata() override;
    void endMetadata() override;
    void model(const std::vector<boost::shared_ptr<MetadataRoot>>& objects) override;
    void xmlMetadata(const unsigned char* data, uint64_t size) override;
    virtual void setErrorHandler(ErrorHandler* errors);
    virtual void setLocator(boost::shared_ptr<TrelkitOverridableLocator> locator);

private:
    TrelkitMetadataHandler* m_Next;
    TrelkitCrossValidator* m_Cross;
    ErrorHandler* m_Errors = nullptr;
    boost::shared_ptr<TrelkitOverridableLocator> m_Locator;
};

// The whole walk of one model; `errors` and `locator` may be null.
void validateMetadataModel(const std::vector<boost::shared_ptr<MetadataRoot>>& model, TrelkitCrossValidator& cross,
                           ErrorHandler* errors, TrelkitOverridableLocator* locator);

// The values of the source package's first track that every other track is held against.
struct TrelkitReferenceTrack {
    MXFRational editRate;  // 0/0 until read
    int64_t origin = 0;
    int64_t duration = -1;  // -1: none
};

// Edit rate, origin and segment duration of `track` (not null).
void readReferenceTrack(const boost::shared_ptr<const TimelineTrack>& track, TrelkitReferenceTrack& reference,
                        ErrorHandler* errors, TrelkitOverridableLocator* locator);

// The first `expectedCount` tracks of a package: IDs 1, 2, ..., then timecode, picture,
// `soundCount` sound tracks, data tracks, and `dmCount` static descriptive-metadata tracks last.
void validatePackageTracks(const boost::shared_ptr<const GenericPackage>& package, uint64_t expectedCount,
                           uint64_t soundCount, uint64_t dmCount, const UMID& expectedSourceUID,
                           const TrelkitReferenceTrack& reference, int64_t expectedOrigin,
                           TrelkitCrossValidator& cross, ErrorHandler* errors, TrelkitOverridableLocator* locator);

void validateTimelineTrack(const boost::shared_ptr<const TimelineTrack>& track, const KLVKey& dataDefinition,
                           const TrelkitReferenceTrack& reference, int64_t expectedOrigin,
                           const UMID& expectedSourceUID, TrelkitCrossValidator& cross, ErrorHandler* errors,
                           TrelkitOverridableLocator* locator);
void validateStaticTrack(const boost::shared_ptr<const StaticTrack>& track, const KLVKey& dataDefinition,
                         ErrorHandler* errors, TrelkitOverridableLocator* locator);
// Throws "non-zero edit rate denominator" when the reference edit rate has none.
void validateTimecodeComponent(const boost::shared_ptr<const TimecodeComponent>& component,
                               const KLVKey& dataDefinition, const TrelkitReferenceTrack& reference,
                               int64_t expectedOrigin, TrelkitCrossValidator& cross, ErrorHandler* errors,
                               TrelkitOverridableLocator* locator);
void validateSourceClip(const boost::shared_ptr<const SourceClip>& clip, const KLVKey& dataDefinition,
                        uint32_t trackID, int64_t referenceDuration, const UMID& expectedSourceUID,
                        ErrorHandler* errors, TrelkitOverridableLocator* locator);
void validateComponent(const boost::shared_ptr<const Component>& component, const KLVKey& dataDefinition,
                       int64_t referenceDuration, ErrorHandler* errors, TrelkitOverridableLocator* locator);

// What the picture checks are given besides the descriptor.
struct TrelkitPictureContext {
    TrelkitReferenceTrack reference;
    KLVKey essenceContainer;  // the primary one
    KLVKey trackDataDefinition;
    TrelkitSourceTrackList* sourceTracks = nullptr;
    ErrorHandler* errors = nullptr;
    TrelkitOverridableLocator* locator = nullptr;
};

void validatePictureDescriptor(const boost::shared_ptr<const PictureDescriptor>& descriptor,
                               const TrelkitPictureContext& context);
void validateRGBAPictureDescriptor(const boost::shared_ptr<const RGBAPictureDescriptor>& descriptor,
                                   ErrorHandler* errors, TrelkitOverridableLocator* locator);
// Throws "recognized profileAndLevel" for an MPEG-2 or MPEG-4 value without a coding.
void validateMPEGPictureDescriptor(const boost::shared_ptr<const PictureDescriptor>& descriptor,
                                   const TrelkitPictureContext& context);

void validateD10SoundDescriptor(const boost::shared_ptr<const SoundDescriptor>& descriptor,
                                const MXFRational& editRate, const KLVKey& companionContainer,
                                const KLVKey& trackDataDefinition, TrelkitSourceTrackList& sourceTracks,
                                ErrorHandler* errors, TrelkitOverridableLocator* locator);
void validateAES3SoundDescriptor(const boost::shared_ptr<const AES3AudioDescriptor>& descriptor,
                                 const MXFRational& editRate, const KLVKey& companionContainer,
                                 uint32_t quantizationBits, const KLVKey& trackDataDefinition,
                                 TrelkitSourceTrackList& sourceTracks, ErrorHandler* errors,
                                 TrelkitOverridableLocator* locator);
void validateProxySoundDescriptor(const boost::shared_ptr<const SoundDescriptor>& descriptor,
                                  const MXFRational& editRate, const KLVKey& companionContainer,
                                  const KLVKey& trackDataDefinition, TrelkitSourceTrackList& sourceTracks,
                                  ErrorHandler* errors, TrelkitOverridableLocator* locator);
