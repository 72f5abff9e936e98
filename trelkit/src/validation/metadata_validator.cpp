/*
 * Walks a metadata model from its first object, reports where it departs from the layout expected
 * for its essence container, and then forwards the model to the next handler. The walk starts at
 * the Preface, goes on to the identifications and the content storage, and reads the source
 * package before the material package, because the source's first track supplies the reference
 * origin, edit rate and duration. The source package's descriptors come last and are matched
 * against a list of its tracks that shrinks as descriptors claim them. Findings go to the error
 * handler, and some values are handed to the cross validator.
 */
#include "trelkit/validation/metadata_validator.h"

#include <cstring>
#include <optional>
#include <string>

#include <boost/pointer_cast.hpp>

#include "trelkit/api/labels.h"
#include "trelkit/api/master_metadata.h"
#include "trelkit/api/picture_tables.h"
#include "trelkit/klv/util.h"
#include "trelkit/metadata/audio_descriptors.h"
#include "trelkit/metadata/content_storage.h"
#include "trelkit/metadata/data_descriptors.h"
#include "trelkit/metadata/events.h"
#include "trelkit/metadata/mpeg_descriptors.h"
#include "trelkit/metadata/preface.h"
#include "trelkit/metadata/text_based.h"
#include "trelkit/nrt/classifier_names.h"
#include "trelkit/nrt/rates.h"

using boost::dynamic_pointer_cast;
using namespace trelkit;

namespace {

// Both denominators zero, or both non-zero with equal 64-bit cross products.
bool sameRate(const MXFRational& a, const MXFRational& b) { return equalRationals(a, b); }

// Serves as the package ID expected in the source package's own clips, and as the value isZero
// compares with to recognise that case. Both the flag and the bytes are set, so no part of the
// result is left uninitialised.
UMID zeroUMID() {
    UMID umid;
    umid.extended = false;
    std::memset(umid.bytes, 0, sizeof umid.bytes);
    return umid;
}

bool isZero(const UMID& umid) { return umid == zeroUMID(); }

// The cross validator's own reports point at the set whose value it was given.
template <typename Call>
void withOverride(TrelkitOverridableLocator* locator, const MetadataRoot* object, Call call) {
    // The pin has to outlive the call: whatever is reported inside it gets the position of the
    // object, and the destructor clears the override on return.
    StreamposOverride pin(locator, object);
    call();
}

// Frame layouts 1 to 4 (separate, single, mixed fields, segmented frame).
bool isFieldBased(uint8_t frameLayout) { return frameLayout >= 1 && frameLayout <= 4; }

// These labels are compared one by one with ==, while classify recognises AVC through a mask that
// can cover a family of labels.
bool isMPEG4Coding(const KLVKey& coding) {
    const KLVKey codings[] = {PC_MPEG4_SSTP_L2, PC_MPEG4_SSTP_L3, PC_MPEG4_SSTP_L4, PC_MPEG4_SSTP_L5,
                              PC_MPEG4_SSTP_L6};
    for (const KLVKey& label : codings)
        if (label == coding) return true;
    return false;
}

// Decides which video descriptors a picture must have and where its coding parameters are read
// from.
enum class Coding { Other, MPEG4, AVC };

// A picture without a coding label counts as Other, the same as one with an unlisted label. Other
// is not a free pass: validateMPEGPictureDescriptor then demands an MPEGVideoDescriptor.
Coding classify(const PictureDescriptor& descriptor) {
    if (!descriptor.hasPictureEssenceCoding()) return Coding::Other;
    const KLVKey& coding = descriptor.getPictureEssenceCoding();
    if (isMPEG4Coding(coding)) return Coding::MPEG4;
    if (MASK_PC_AVC.matches(coding)) return Coding::AVC;
    return Coding::Other;
}

// A "missing" report for an optional property, by its presence.
#define TRELKIT_MISSING_WARNING(object, Name, text) \
    missingWarning((object)->has##Name(), text, errors, locator, (object).get())

}  // namespace

// ---- The handler ----

TrelkitMetadataValidator::TrelkitMetadataValidator(TrelkitMetadataHandler* next, TrelkitCrossValidator* cross)
    : m_Next(next), m_Cross(cross) {
    // Both pointers are used later without a null check, so they are asserted once here. The error
    // handler and the locator are set separately and may be absent, which the report helpers allow
    // for.
    util::assertion_check(next != nullptr, "has next handler");
    util::assertion_check(cross != nullptr, "has cross validator");
}

TrelkitMetadataValidator::~TrelkitMetadataValidator() = default;

void TrelkitMetadataValidator::startMetadata() { m_Next->startMetadata(); }
void TrelkitMetadataValidator::endMetadata() { m_Next->endMetadata(); }

// The checks hand back no result, so the model moves on to the next handler even after errors were
// reported, unless something throws on the way.
void TrelkitMetadataValidator::model(const std::vector<boost::shared_ptr<MetadataRoot>>& objects) {
    validateMetadataModel(objects, *m_Cross, m_Errors, m_Locator.get());
    m_Next->model(objects);
}

// XML metadata is passed through without a check.
void TrelkitMetadataValidator::xmlMetadata(const unsigned char* data, uint64_t size) {
    m_Next->xmlMetadata(data, size);
}

void TrelkitMetadataValidator::setErrorHandler(ErrorHandler* errors) { m_Errors = errors; }
// Positions pinned on this locator reach a report only if the error handler reads its positions
// from the same object.
void TrelkitMetadataValidator::setLocator(boost::shared_ptr<TrelkitOverridableLocator> locator) {
    m_Locator = std::move(locator);
}

// ---- Model walk ----

namespace {

// Counts the tracks expected beside the timecode and picture tracks, so a source package should
// hold sound + data + 2 tracks.
struct TrackCounts {
    uint64_t sound = 0, data = 0;
};

// For D10, DV and Proxy the counts are fixed. For MPEG, Raw and AVC they are derived from the
// source package's own track count, so the source package has to be looked up before this is
// called; it may be null.
TrackCounts countsByKind(TrelkitEssenceKind kind, const boost::shared_ptr<const SourcePackage>& source) {
    switch (kind) {
    case TrelkitEssenceKind::D10: return {1, 0};
    case TrelkitEssenceKind::DV: return {4, 1};
    case TrelkitEssenceKind::Proxy: return {4, 0};
    case TrelkitEssenceKind::MPEG:
    case TrelkitEssenceKind::Raw:
    case TrelkitEssenceKind::AVC: {
        // Without a source package, as for an unexpected track count.
        const uint64_t n = source ? source->getTrackCount() : 0;
        // The first two tracks are taken as timecode and picture, and the rest is split into sound
        // pairs with an odd one left as data. Eleven tracks leave 9, which gives 2 * (9 / 2) = 8
        // sound and 9 % 2 = 1 data; ten leave 8 sound and no data. As sound + data + 2 equals n
        // again, the source package's track count always fits in this range, and it is in effect
        // the material package that is measured against it.
        if (n >= 2 && n <= 19) return {2 * ((n - 2) / 2), (n - 2) % 2};
        // Any other count falls back to two sound tracks, so four tracks are then expected and the
        // count warning fires for the source package.
        return {2, 0};
    }
    case TrelkitEssenceKind::None: break;
    }
    return {0, 0};
}

// Needs a non-null multiple descriptor. The first sound descriptor found decides whether there is
// anything to check; after that each kind has its own rules for how many descriptors must be met
// and of which type.
void validateSound(TrelkitEssenceKind kind, const boost::shared_ptr<const MultipleDescriptor>& multiple,
                   uint64_t soundCount, const TrelkitReferenceTrack& reference, const KLVKey& companion,
                   TrelkitSourceTrackList& sourceTracks, ErrorHandler* errors, TrelkitOverridableLocator* locator) {
    const auto sound = findSubDescriptor<SoundDescriptor>(multiple);
    if (!missingError(sound != nullptr, "SoundDescriptor", errors, locator, multiple.get())) return;
    const unsigned long count = multiple->getSubDescriptorCount();
    switch (kind) {
    case TrelkitEssenceKind::D10:
        // D10 expects a single sound track, so only the first sound descriptor is examined.
        validateD10SoundDescriptor(sound, reference.editRate, companion, DD_SOUND, sourceTracks, errors, locator);
        break;
    case TrelkitEssenceKind::DV:
    case TrelkitEssenceKind::MPEG:
    case TrelkitEssenceKind::Raw:
    case TrelkitEssenceKind::AVC: {
        // The depth of the first sound descriptor becomes the depth that each AES3 descriptor
        // below must have, so mixed depths are reported even where the kind itself sets no depth.
        const uint32_t bits = sound->getQuantizationBits();
        bool expected = true;
        // DV wants 16 bits, Raw 24, and MPEG either of the two. None of these lines applies to
        // AVC, so expected stays true and only the agreement among the descriptors is checked.
        if (kind == TrelkitEssenceKind::DV) expected = bits == 16;
        if (kind == TrelkitEssenceKind::Raw) expected = bits == 24;
        if (kind == TrelkitEssenceKind::MPEG) expected = bits == 16 || bits == 24;
        unexpectedValueError(expected, "SoundDescriptor.quantizationBits", errors, locator, sound.get());
        uint64_t met = 0;
        // Descriptors of other types are skipped without counting. The loop ends once enough were
        // met, so surplus ones are not examined here and show up only in the sub-descriptor count
        // warning. With 8 expected and 6 present, met ends at 6 and one missing error follows.
        for (unsigned long i = 0; i < count && met < soundCount; ++i) {
            const auto aes3 = dynamic_pointer_cast<const AES3AudioDescriptor>(multiple->getSubDescriptorAt(i));
            if (!aes3) continue;
            validateAES3SoundDescriptor(aes3, reference.editRate, companion, bits, DD_SOUND, sourceTracks, errors,
                                        locator);
            ++met;
        }
        missingError(met == soundCount, "AES3AudioDescriptor", errors, locator, multiple.get());
        break;
    }
    case TrelkitEssenceKind::Proxy: {
        uint64_t met = 0;
        // Proxy sound is matched through the general sound type, so a descriptor of a derived type
        // counts as well. As above, the search ends at the expected number.
        for (unsigned long i = 0; i < count && met < soundCount; ++i) {
            const auto proxy = dynamic_pointer_cast<const SoundDescriptor>(multiple->getSubDescriptorAt(i));
            if (!proxy) continue;
            validateProxySoundDescriptor(proxy, reference.editRate, companion, DD_SOUND, sourceTracks, errors,
                                         locator);
            ++met;
        }
        missingError(met == soundCount, "SoundDescriptor", errors, locator, multiple.get());
        break;
    }
    case TrelkitEssenceKind::None: break;
    }
}

// The source package's descriptors: the multiple descriptor, the picture, the sound and the data.
void validateDescriptors(const boost::shared_ptr<const SourcePackage>& source, TrelkitEssenceKind kind,
                         const TrackCounts& counts, const TrelkitReferenceTrack& reference, const KLVKey& primary,
                         const KLVKey& companion, TrelkitSourceTrackList& sourceTracks, ErrorHandler* errors,
                         TrelkitOverridableLocator* locator) {
    const auto descriptor = source->getDescriptor();
    const auto multiple = dynamic_pointer_cast<const MultipleDescriptor>(descriptor);
    const bool generic =
        kind == TrelkitEssenceKind::MPEG || kind == TrelkitEssenceKind::Raw || kind == TrelkitEssenceKind::AVC;
    boost::shared_ptr<const PictureDescriptor> picture;
    if (multiple) {
        // One picture descriptor is expected plus one for each sound track, and data descriptors
        // are counted for the generic kinds alone. MPEG with 8 sound and 1 data track expects 8 +
        // 1 + 1 = 10. DV has a data track in its counts too, but expects 4 + 0 + 1 = 5.
        const uint64_t expected = counts.sound + (generic ? counts.data : 0) + 1;
        unexpectedCountWarning(multiple->getSubDescriptorCount() == expected, "MultipleDescriptor.subDescriptors",
                               errors, locator, multiple.get());
        // The default key turns off the linked track lookup, because the multiple descriptor
        // stands for the whole package and not for one track. D10 carries the primary container
        // label here, where the other kinds carry the multiple wrappings label.
        validateFileDescriptor(multiple, reference.editRate,
                               kind == TrelkitEssenceKind::D10 ? primary : EC_MULTIPLE_WRAPPINGS, KLVKey(),
                               sourceTracks, errors, locator);
        picture = findSubDescriptor<PictureDescriptor>(multiple);
    } else {
        picture = dynamic_pointer_cast<const PictureDescriptor>(descriptor);
    }
    // A missing picture is reported at the multiple descriptor that should have held it, or at the
    // source package when there is no multiple descriptor. This keeps a position available even if
    // the package has no descriptor at all.
    const MetadataRoot* holder = multiple ? static_cast<const MetadataRoot*>(multiple.get()) : source.get();
    if (missingError(picture != nullptr, "PictureDescriptor", errors, locator, holder)) {
        // The track list goes in by address, so a track claimed by the picture is gone by the time
        // the sound and data descriptors look for theirs.
        const TrelkitPictureContext context{reference, primary, DD_PICTURE, &sourceTracks, errors, locator};
        // Raw belongs to the generic kinds for counting but has no MPEG or AVC coding parameters
        // to examine, so it takes the plain picture check like D10, DV and Proxy.
        if (kind == TrelkitEssenceKind::MPEG || kind == TrelkitEssenceKind::AVC)
            validateMPEGPictureDescriptor(picture, context);
        else
            validatePictureDescriptor(picture, context);
    }
    // Sound and data descriptors are searched for only inside a multiple descriptor. A package
    // with a single picture descriptor ends here, whatever the counts expect.
    if (!multiple) return;
    if (counts.sound != 0)
        validateSound(kind, multiple, counts.sound, reference, companion, sourceTracks, errors, locator);
    // DV is left out although it counts a data track, in line with the sub-descriptor count above.
    if (counts.data != 0 && generic) {
        const auto anc = findSubDescriptor<ANCDataDescriptor>(multiple);
        if (missingError(anc != nullptr, "ANCDataDescriptor", errors, locator, multiple.get()))
            validateFileDescriptor(anc, reference.editRate, EC_ANC, DD_DATA, sourceTracks, errors, locator);
    }
}

}  // namespace

// Stops early only where nothing below can be reached: without a Preface, without a content
// storage, or, after the material package was checked, without a source package. Other findings
// are reported and the walk goes on. Both errors and locator may be null, in which case reports or
// positions are dropped.
void validateMetadataModel(const std::vector<boost::shared_ptr<MetadataRoot>>& model, TrelkitCrossValidator& cross,
                           ErrorHandler* errors, TrelkitOverridableLocator* locator) {
    // An empty model has no first object: the Preface is missing, with no position to give.
    const MetadataRoot* first = model.empty() ? nullptr : model.front().get();
    const auto preface = model.empty() ? nullptr : dynamic_pointer_cast<const Preface>(model.front());
    if (!missingError(preface != nullptr, "Preface", errors, locator, first)) return;
    const uint16_t version = preface->getVersion();
    // Another version is reported but does not end the walk. The value is used again further down,
    // where versions from 0x0103 on get an extra check of the material package's track numbers.
    unexpectedValueError(version == 0x0102 || version == 0x0103, "Preface.version", errors, locator, preface.get());
    withOverride(locator, preface.get(), [&] {
        cross.checkVersion(version);
        cross.checkEssenceContainers(preface->getEssenceContainers());
    });
    // The container labels must have been handed to the cross validator before its answer is read
    // here. That answer selects the kind, and the kind in turn selects the expected track counts,
    // the descriptor checks and the container labels they compare with.
    const KLVKey primary = cross.getEssenceContainer();
    const KLVKey companion = cross.getCompanionEssenceContainer();
    const TrelkitEssenceKind kind = trelkitEssenceKind(primary);
    withOverride(locator, preface.get(), [&] { cross.checkOperationalPattern(preface->getOperationalPattern()); });

    const unsigned long identifications = preface->getIdentificationCount();
    if (missingError(identifications != 0, "Preface.identifications", errors, locator, preface.get())) {
        // More than one identification draws a warning, and the last one is then examined. Being
        // inside the non-zero branch, identifications - 1 cannot wrap around: one entry gives
        // index 0, three give index 2.
        unexpectedCountWarning(identifications == 1, "Preface.identifications", errors, locator, preface.get());
        const auto last = preface->getIdentificationAt(identifications - 1);
        if (unexpectedValueWarning(last != nullptr, "Preface.identifications[ IdentificationCount - 1 ]", errors,
                                   locator, preface.get())) {
            unexpectedValueWarning(!(last->getProductUID() == MXFUID::fromBytes(KLVKey().bytes)),
                                   "Identification.ProductUID", errors, locator, last.get());
        }
    }

    const auto storage = preface->getContentStorage();
    // Packages, tracks and descriptors are all reached through the content storage, so nothing is
    // left to check without it.
    if (!missingError(storage != nullptr, "Preface.contentStorage", errors, locator, preface.get())) return;
    unexpectedCountWarning(storage->getPackageCount() == 2, "ContentStorage.packages", errors, locator,
                           storage.get());
    // An absent essence container data list counts as an empty one.
    const unsigned long containerData =
        storage->hasEssenceContainerData() ? storage->getEssenceContainerDataCount() : 0;
    // The count helper only warns, while a wrong count is an error here, so the handler is called
    // directly under a pin. The null test on errors replaces the one that report would have made.
    if (containerData != 1 && errors != nullptr) {
        withOverride(locator, storage.get(), [&] {
            errors->error(DIAG_UNEXPECTED_VALUE, "unexpected ContentStorage.essenceContainerData count");
        });
    }

    // Filled from the source package's first track and then used for both packages. Without a
    // source package or a timeline track in first place it keeps its initial values.
    TrelkitReferenceTrack reference;
    UMID expectedSourceUID;  // a fresh one, which no package bears
    const auto source = findPackage<SourcePackage>(storage);
    if (missingError(source != nullptr, "SourcePackage", errors, locator, storage.get())) {
        expectedSourceUID = source->getPackageUID();
        // Guards the access to entry 0. With several entries the count error was already reported,
        // and the first entry is still checked.
        if (containerData != 0) {
            const auto data = storage->getEssenceContainerDataAt(0);
            if (missingError(data != nullptr, "ContentStorage.essenceContainerData", errors, locator,
                             storage.get())) {
                withOverride(locator, data.get(), [&] {
                    // The essence container data has to point at the package that describes the
                    // essence. The position is pinned already, so the handler is called directly;
                    // a null handler skips the message but not the body SID check that follows.
                    if (!(data->getLinkedPackageUID() == source->getPackageUID()) && errors != nullptr)
                        errors->warning(DIAG_UNEXPECTED_VALUE,
                                        "inconsistent EssenceContainerData.linkedPackageUID and "
                                        "SourcePackage.packageUID");
                    cross.checkBodySID(data->getBodySID());
                });
                // The index SID is optional, so it is read only when present; a missing one draws
                // a warning and the cross validator is not asked.
                if (missingWarning(data->hasIndexSID(), "EssenceContainerData.indexSID", errors, locator,
                                   data.get()))
                    withOverride(locator, data.get(), [&] { cross.checkIndexSID(data->getIndexSID()); });
            }
        }
        if (source->getTrackCount() != 0) {
            // The first track sets the reference for all others. If it is of another type nothing
            // is said here, because validatePackageTracks reports the missing TimelineTrack when
            // it reaches index 0 of the source package.
            if (const auto track = dynamic_pointer_cast<const TimelineTrack>(source->getTrackAt(0))) {
                // The reference must be filled before its edit rate is passed to the cross
                // validator.
                readReferenceTrack(track, reference, errors, locator);
                withOverride(locator, track.get(), [&] { cross.checkEditRate(reference.editRate); });
            }
        }
    }

    // Computed after the source package was looked up, since for the generic kinds the counts come
    // from its track list.
    const TrackCounts counts = countsByKind(kind, source);
    const auto material = findPackage<MaterialPackage>(storage);
    if (missingError(material != nullptr, "MaterialPackage", errors, locator, storage.get())) {
        const uint64_t schemes = preface->getDMSchemes().size();
        if (material->getPackageUID() == expectedSourceUID && errors != nullptr) {
            withOverride(locator, material.get(), [&] {
                errors->warning(DIAG_UNEXPECTED_VALUE,
                                "SourcePackage.packageUID should be different from MaterialPackage.packageUID");
            });
        }
        // Each descriptive metadata scheme adds one static track at the end. With 8 sound tracks,
        // 1 data track and 1 scheme, 8 + 1 + 2 + 1 = 12 tracks are expected. Material tracks
        // should have origin 0 and clips that refer to the source package, whatever origin the
        // source tracks use.
        validatePackageTracks(material, counts.sound + counts.data + 2 + schemes, counts.sound, schemes,
                              expectedSourceUID, reference, 0, cross, errors, locator);
        if (version >= 0x0103) {
            for (unsigned long i = 0; i < material->getTrackCount(); ++i) {
                const auto track = material->getTrackAt(i);
                // The number is optional: a track without one passes, and only a number that is
                // present and not zero draws the warning. Empty slots are skipped.
                if (track && track->hasTrackNumber())
                    unexpectedValueWarning(track->getTrackNumber() == 0, "Track.trackNumber", errors, locator,
                                           track.get());
            }
        }
    }

    if (!source) return;
    // The source package has no descriptive metadata tracks to expect, and its clips refer to no
    // further package, hence the zero UMID. The expected origin comes from its own first track, so
    // a warning means that a track disagrees with the first one.
    validatePackageTracks(source, counts.sound + counts.data + 2, counts.sound, 0, zeroUMID(), reference,
                          reference.origin, cross, errors, locator);
    // Pairs of data definition and track ID, filled before the descriptors are checked. A
    // descriptor must find its linked track here under the right definition, and
    // validateFileDescriptor removes the entry it matched.
    TrelkitSourceTrackList sourceTracks;
    for (unsigned long i = 0; i < source->getTrackCount(); ++i) {
        const auto track = source->getTrackAt(i);
        if (!track) continue;
        // A track without a segment has no data definition to offer and stays out of the list, so
        // a descriptor linked to it is reported as having an unexpected track ID.
        if (const auto segment = track->getSegment())
            sourceTracks.emplace_back(segment->getDataDefinition(), track->getTrackID());
    }
    validateDescriptors(source, kind, counts, reference, primary, companion, sourceTracks, errors, locator);
}

// Origin and edit rate are stored before the segment is looked at, so they are usable even if the
// segment is missing. The duration is stored only when the segment has one and otherwise keeps the
// value the caller passed in.
void readReferenceTrack(const boost::shared_ptr<const TimelineTrack>& track, TrelkitReferenceTrack& reference,
                        ErrorHandler* errors, TrelkitOverridableLocator* locator) {
    util::assertion_check(track != nullptr, "is not null");
    reference.origin = track->getOrigin();
    reference.editRate = track->getEditRate();
    const auto segment = track->getSegment();
    if (!missingError(segment != nullptr, "Track.segment", errors, locator, track.get())) return;
    if (missingWarning(segment->hasDuration(), "Component.duration", errors, locator, segment.get()))
        reference.duration = segment->getDuration();
}

// Expects a fixed order of tracks: timecode, picture, sound, data and then descriptive metadata.
// With expectedCount 12, soundCount 8 and dmCount 1, index 0 is timecode, 1 picture, 2 to 9 sound,
// 10 data and 11 a static track. The position alone decides what a track should be, so one
// misplaced track can cause reports for those after it.
void validatePackageTracks(const boost::shared_ptr<const GenericPackage>& package, uint64_t expectedCount,
                           uint64_t soundCount, uint64_t dmCount, const UMID& expectedSourceUID,
                           const TrelkitReferenceTrack& reference, int64_t expectedOrigin,
                           TrelkitCrossValidator& cross, ErrorHandler* errors, TrelkitOverridableLocator* locator) {
    util::assertion_check(package != nullptr, "is not null");
    const uint64_t count = package->getTrackCount();
    unexpectedCountWarning(count == expectedCount, "GenericPackage.tracks", errors, locator, package.get());
    // Both limits are needed: the first keeps getTrackAt in range, the second stops at tracks that
    // have no expected role. The count warning above stands for the missing or surplus ones.
    for (uint64_t i = 0; i < count && i < expectedCount; ++i) {
        const auto track = package->getTrackAt(i);
        // An empty slot in the track list has no ID to match.
        unexpectedValueWarning(track && track->getTrackID() == i + 1, "Track.trackID", errors, locator,
                               track.get());
        // The subtraction is unsigned, so expectedCount must include dmCount. Both calls from
        // validateMetadataModel keep to this: the material package adds the schemes to its count,
        // and the source package passes 0.
        if (i < expectedCount - dmCount) {
            const auto timeline = dynamic_pointer_cast<const TimelineTrack>(track);
            if (!missingError(timeline != nullptr, "TimelineTrack", errors, locator, timeline.get())) continue;
            // Data is the default for timeline tracks behind the sound tracks. The sound range
            // ends before index soundCount + 2 because timecode and picture take the first two
            // places.
            KLVKey dataDefinition = DD_DATA;
            if (i == 0)
                dataDefinition = DD_TIMECODE_12M;
            else if (i == 1)
                dataDefinition = DD_PICTURE;
            else if (i < soundCount + 2)
                dataDefinition = DD_SOUND;
            validateTimelineTrack(timeline, dataDefinition, reference, expectedOrigin, expectedSourceUID, cross,
                                  errors, locator);
        } else {
            // The tracks behind the timeline ones should be static. A track of another type gives
            // one error at the package and is not examined further.
            const auto stat = dynamic_pointer_cast<const StaticTrack>(track);
            if (missingError(stat != nullptr, "StaticTrack", errors, locator, package.get()))
                validateStaticTrack(stat, DD_DESCRIPTIVE_METADATA, errors, locator);
        }
    }
}

// ---- Tracks, sequences and components ----

namespace {

// Data definition and duration of the track's segment; the sequence when there is one.
boost::shared_ptr<const Sequence> checkSegment(const boost::shared_ptr<const Segment>& segment,
                                               const KLVKey& dataDefinition, std::optional<int64_t> duration,
                                               ErrorHandler* errors, TrelkitOverridableLocator* locator) {
    // A wrong data definition is an error, while the duration findings below are warnings. Neither
    // ends the check, so the sequence is still looked at.
    unexpectedValueError(segment->getDataDefinition() == dataDefinition, "Component.dataDefinition", errors,
                         locator, segment.get());
    // Timeline tracks pass the reference duration, which the segment should have and match. Static
    // tracks pass no duration, and for them a segment that has one is the unexpected case.
    if (duration) {
        if (missingWarning(segment->hasDuration(), "Component.duration", errors, locator, segment.get()))
            unexpectedValueWarning(segment->getDuration() == *duration, "Component.duration", errors, locator,
                                   segment.get());
    } else {
        unexpectedWarning(!segment->hasDuration(), "Component.duration", errors, locator, segment.get());
    }
    const auto sequence = dynamic_pointer_cast<const Sequence>(segment);
    // A segment that is not a sequence, such as a bare clip, is an error, and the empty pointer
    // returned tells the callers to stop.
    if (!missingError(sequence != nullptr, "Sequence", errors, locator, segment.get())) return {};
    // The sequence is returned whatever its component count, even zero. Callers must therefore
    // test for an empty sequence before they take component 0.
    unexpectedCountWarning(sequence->getComponentCount() == 1, "Sequence.component", errors, locator,
                           sequence.get());
    return sequence;
}

}  // namespace

// Checks one timeline track from the outside in: the track's own values, its segment, and then the
// first component of the sequence. A missing level ends the check, as the inner ones cannot be
// reached. The reference supplies the expected edit rate and duration, and the origin is passed
// separately because it differs between the two packages.
void validateTimelineTrack(const boost::shared_ptr<const TimelineTrack>& track, const KLVKey& dataDefinition,
                           const TrelkitReferenceTrack& reference, int64_t expectedOrigin,
                           const UMID& expectedSourceUID, TrelkitCrossValidator& cross, ErrorHandler* errors,
                           TrelkitOverridableLocator* locator) {
    util::assertion_check(track != nullptr, "is not null");
    unexpectedValueWarning(track->getOrigin() == expectedOrigin, "TimelineTrack.origin", errors, locator,
                           track.get());
    // Rates are compared as ratios and not term by term, so 50/2 matches 25/1.
    unexpectedValueWarning(sameRate(track->getEditRate(), reference.editRate), "TimelineTrack.editRate", errors,
                           locator, track.get());
    const auto segment = track->getSegment();
    if (!missingError(segment != nullptr, "Track.segment", errors, locator, track.get())) return;
    const auto sequence = checkSegment(segment, dataDefinition, reference.duration, errors, locator);
    // Covers both a missing sequence, already reported by checkSegment, and an empty one, for
    // which the count warning was given. Only the first component is examined in a longer
    // sequence.
    if (!sequence || sequence->getComponentCount() == 0) return;
    const auto component = sequence->getComponentAt(0);
    // The expected definition, not the component's own type, decides what is required. A timecode
    // component on a picture track is thus reported as a missing SourceClip.
    if (!(dataDefinition == DD_TIMECODE_12M)) {
        const auto clip = dynamic_pointer_cast<const SourceClip>(component);
        if (missingError(clip != nullptr, "SourceClip", errors, locator, sequence.get()))
            validateSourceClip(clip, dataDefinition, track->getTrackID(), reference.duration, expectedSourceUID,
                               errors, locator);
    } else {
        const auto timecode = dynamic_pointer_cast<const TimecodeComponent>(component);
        if (missingError(timecode != nullptr, "TimecodeComponent", errors, locator, sequence.get()))
            validateTimecodeComponent(timecode, dataDefinition, reference, expectedOrigin, cross, errors, locator);
    }
}

// Follows the chain from track to sequence, segment, framework and text object, and stops at the
// first missing link, so a broken chain gives one missing error instead of a series.
void validateStaticTrack(const boost::shared_ptr<const StaticTrack>& track, const KLVKey& dataDefinition,
                         ErrorHandler* errors, TrelkitOverridableLocator* locator) {
    util::assertion_check(track != nullptr, "is not null");
    const auto segment = track->getSegment();
    if (!missingError(segment != nullptr, "Track.segment", errors, locator, track.get())) return;
    // With no duration passed, a segment that carries one draws a warning.
    const auto sequence = checkSegment(segment, dataDefinition, std::nullopt, errors, locator);
    if (!sequence || sequence->getComponentCount() == 0 || !(dataDefinition == DD_DESCRIPTIVE_METADATA)) return;
    const auto dm = dynamic_pointer_cast<const DMSegment>(sequence->getComponentAt(0));
    if (!missingError(dm != nullptr, "DMSegment", errors, locator, sequence.get())) return;
    // The presence test has to come before getDMFramework. The check after the cast uses the same
    // message, so that one report covers both an absent framework and one of another type.
    if (!missingError(dm->hasDMFramework(), "DMFramework", errors, locator, dm.get())) return;
    const auto framework = dynamic_pointer_cast<const TextBasedDMFramework>(dm->getDMFramework());
    if (!missingError(framework != nullptr, "DMFramework", errors, locator, dm.get())) return;
    // The cast yields null for an absent object as well as for one of another type, so both end in
    // the same error at the framework.
    missingError(dynamic_pointer_cast<const UTF8TextBasedSet>(framework->getTextBasedObject()) != nullptr,
                 "TextBasedObject", errors, locator, framework.get());
}

// Adds the frame rate and start timecode checks to those common to all components. The reference
// must hold a usable edit rate by the time this runs.
void validateTimecodeComponent(const boost::shared_ptr<const TimecodeComponent>& component,
                               const KLVKey& dataDefinition, const TrelkitReferenceTrack& reference,
                               int64_t expectedOrigin, TrelkitCrossValidator& cross, ErrorHandler* errors,
                               TrelkitOverridableLocator* locator) {
    util::assertion_check(component != nullptr, "is not null");
    validateComponent(component, dataDefinition, reference.duration, errors, locator);
    // Asserted ahead of the division below, which needs a non-zero denominator.
    util::assertion_check(reference.editRate.denominator != 0, "non-zero edit rate denominator");
    const double rate = static_cast<double>(reference.editRate.numerator) / reference.editRate.denominator;
    // Adding 0.5 before the cast cuts off the fraction rounds a positive rate to the nearest whole
    // number: 24000/1001 is about 23.976, becomes 24.476 and gives 24, while 25/1 gives 25.
    const auto base = static_cast<int64_t>(rate + 0.5);
    unexpectedValueError(static_cast<uint16_t>(base) == component->getRoundedTimecodeBase(),
                         "TimecodeComponent.roundedTimecodeBase", errors, locator, component.get());
    // The start timecode is judged together with the origin, the duration and the drop frame flag,
    // and a finding of the cross validator is placed at this component.
    withOverride(locator, component.get(), [&] {
        cross.checkStartTimecode(component->getStartTimecode(), expectedOrigin, reference.duration,
                                 component->getDropFrame());
    });
}

// Serves the clips of both packages; the expected package ID tells them apart. A zero UMID means a
// clip of the source package, any other value a clip of the material package.
void validateSourceClip(const boost::shared_ptr<const SourceClip>& clip, const KLVKey& dataDefinition,
                        uint32_t trackID, int64_t referenceDuration, const UMID& expectedSourceUID,
                        ErrorHandler* errors, TrelkitOverridableLocator* locator) {
    util::assertion_check(clip != nullptr, "is not null");
    validateComponent(clip, dataDefinition, referenceDuration, errors, locator);
    unexpectedValueWarning(clip->getSourcePackageID() == expectedSourceUID, "SourceReference.sourcePackageID",
                           errors, locator, clip.get());
    // A source package's clip ends the reference chain; material track k refers to source track k.
    const uint32_t expectedTrack = isZero(expectedSourceUID) ? 0 : trackID;
    // For the material package the two track lists are expected to run in parallel, so a clip on
    // track 3 should name source track 3. In the source package the same clip should name track 0.
    unexpectedValueWarning(clip->getSourceTrackID() == expectedTrack, "SourceReference.sourceTrackID", errors,
                           locator, clip.get());
    unexpectedValueWarning(clip->getStartPosition() == 0, "SourceClip.startPosition", errors, locator, clip.get());
}

// The checks shared by clips and timecode components. A missing duration gives one warning only,
// because the comparison runs just when there is a value to compare.
void validateComponent(const boost::shared_ptr<const Component>& component, const KLVKey& dataDefinition,
                       int64_t referenceDuration, ErrorHandler* errors, TrelkitOverridableLocator* locator) {
    util::assertion_check(component != nullptr, "is not null");
    unexpectedValueError(component->getDataDefinition() == dataDefinition, "Component.dataDefinition", errors,
                         locator, component.get());
    if (missingWarning(component->hasDuration(), "Component.duration", errors, locator, component.get()))
        unexpectedValueWarning(component->getDuration() == referenceDuration, "Component.duration", errors,
                               locator, component.get());
}

// ---- Picture descriptors ----

void validatePictureDescriptor(const boost::shared_ptr<const PictureDescriptor>& descriptor,
                               const TrelkitPictureContext& context) {
    util::assertion_check(descriptor != nullptr, "is not null");
    // TRELKIT_MISSING_WARNING uses the names errors and locator directly, so locals with exactly
    // these names must be in scope wherever it is used.
    ErrorHandler* errors = context.errors;
    TrelkitOverridableLocator* locator = context.locator;
    // The picture's container, sample rate and linked track are checked for all kinds, and the
    // matched track is taken off the shared list.
    validateFileDescriptor(descriptor, context.reference.editRate, context.essenceContainer,
                           context.trackDataDefinition, *context.sourceTracks, errors, locator);
    TRELKIT_MISSING_WARNING(descriptor, PictureEssenceCoding, "PictureDescriptor.pictureEssenceCoding");
    // Proxy pictures need no more than the file descriptor values and a coding label; the geometry
    // and component checks below do not apply to them.
    if (context.essenceContainer == EC_PROXY_SUBSTREAM) return;
    // Raw pictures keep the geometry checks but are spared the signal, gamma and image alignment
    // properties and the CDCI descriptor.
    const bool raw = context.essenceContainer == EC_ORVANE_RAW;
    // The offsets of the second field and the field dominance make sense only for pictures made of
    // fields, so a frame layout outside 1 to 4 does not need them.
    const bool fields = isFieldBased(descriptor->getFrameLayout());
    if (!raw) TRELKIT_MISSING_WARNING(descriptor, SignalStandard, "PictureDescriptor.signalStandard");
    if (fields) TRELKIT_MISSING_WARNING(descriptor, StoredF2Offset, "PictureDescriptor.storedF2Offset");
    TRELKIT_MISSING_WARNING(descriptor, SampledWidth, "PictureDescriptor.sampledWidth");
    TRELKIT_MISSING_WARNING(descriptor, SampledHeight, "PictureDescriptor.sampledHeight");
    TRELKIT_MISSING_WARNING(descriptor, SampledXOffset, "PictureDescriptor.sampledXOffset");
    TRELKIT_MISSING_WARNING(descriptor, SampledYOffset, "PictureDescriptor.sampledYOffset");
    TRELKIT_MISSING_WARNING(descriptor, DisplayHeight, "PictureDescriptor.displayHeight");
    TRELKIT_MISSING_WARNING(descriptor, DisplayWidth, "PictureDescriptor.displayWidth");
    TRELKIT_MISSING_WARNING(descriptor, DisplayXOffset, "PictureDescriptor.displayXOffset");
    TRELKIT_MISSING_WARNING(descriptor, DisplayYOffset, "PictureDescriptor.displayYOffset");
    if (fields) TRELKIT_MISSING_WARNING(descriptor, DisplayF2Offset, "PictureDescriptor.displayF2Offset");
    if (!raw) {
        TRELKIT_MISSING_WARNING(descriptor, CaptureGamma, "PictureDescriptor.captureGamma");
        TRELKIT_MISSING_WARNING(descriptor, ImageAlignmentOffset, "PictureDescriptor.imageAlignmentOffset");
        TRELKIT_MISSING_WARNING(descriptor, ImageStartOffset, "PictureDescriptor.imageStartOffset");
        TRELKIT_MISSING_WARNING(descriptor, ImageEndOffset, "PictureDescriptor.imageEndOffset");
    }
    if (fields) TRELKIT_MISSING_WARNING(descriptor, FieldDominance, "PictureDescriptor.fieldDominance");

    const Coding coding = classify(*descriptor);
    // An MPEG-4 picture may be described by either a CDCI or an RGBA descriptor, which
    // checkMPEG4SubDescriptor tests, so CDCI is not demanded here.
    if (coding != Coding::MPEG4 && !raw) {
        const auto cdci = dynamic_pointer_cast<const CDCIPictureDescriptor>(descriptor);
        if (missingError(cdci != nullptr, "CDCIPictureDescriptor", errors, locator, descriptor.get())) {
            TRELKIT_MISSING_WARNING(cdci, ColourSiting, "CDCIPictureDescriptor.colourSiting");
            TRELKIT_MISSING_WARNING(cdci, ReversedByteOrder, "CDCIPictureDescriptor.reversedByteOrder");
            TRELKIT_MISSING_WARNING(cdci, PaddingBits, "CDCIPictureDescriptor.paddingBits");
            // 10-bit AVC pictures use the studio levels.
            const bool levels = coding == Coding::AVC && cdci->getComponentDepth() == 10;
            // The macro gives back whether the property is present, so the getter runs only on a
            // present value. The condition starts with !levels, so for pictures other than 10-bit
            // AVC any level passes and only the absence is reported. The same pattern holds for
            // the white level and the colour range.
            if (TRELKIT_MISSING_WARNING(cdci, BlackReferenceLevel, "CDCIPictureDescriptor.blackReferenceLevel"))
                unexpectedValueWarning(!levels || cdci->getBlackReferenceLevel() == 64,
                                       "CDCIPictureDescriptor.blackReferenceLevel", errors, locator, cdci.get());
            if (TRELKIT_MISSING_WARNING(cdci, WhiteReferenceLevel, "CDCIPictureDescriptor.whiteReferenceLevel"))
                unexpectedValueWarning(!levels || cdci->getWhiteReferenceLevel() == 940,
                                       "CDCIPictureDescriptor.whiteReferenceLevel", errors, locator, cdci.get());
            if (TRELKIT_MISSING_WARNING(cdci, ColourRange, "CDCIPictureDescriptor.colourRange"))
                unexpectedValueWarning(!levels || cdci->getColourRange() == 897, "CDCIPictureDescriptor.colourRange",
                                       errors, locator, cdci.get());
        }
    }

    // Full frames at the double rates come in pairs: an odd count or start splits one.
    if (descriptor->getFrameLayout() == 0 && lookupEditRate(context.reference.editRate) && errors != nullptr) {
        const int64_t duration = context.reference.duration;
        // A duration of -1 is left out first; otherwise -1 % 2 gives -1, which is not zero, and it
        // would be reported as odd. Testing for != 0 rather than == 1 also catches negative odd
        // values, which matters for the origin below.
        if (duration != -1 && duration % 2 != 0) errors->error(DIAG_ODD_POSITION, "unexpected odd duration");
        if (context.reference.origin % 2 != 0) errors->error(DIAG_ODD_POSITION, "unexpected odd origin");
    }
}

// Needs a non-null descriptor, which its caller ensures by testing the cast. The components must
// have equal depth and one of two orders, and one of these brings further demands.
void validateRGBAPictureDescriptor(const boost::shared_ptr<const RGBAPictureDescriptor>& descriptor,
                                   ErrorHandler* errors, TrelkitOverridableLocator* locator) {
    const RGBALayout& layout = descriptor->getPixelLayout();
    const auto& c = layout.components;
    // Only the first three components are compared, as both accepted orders leave the fourth
    // unused.
    unexpectedValueError(c[0].depth == c[1].depth && c[0].depth == c[2].depth,
                         "RGBAPictureDescriptor.pixelLayout.components.size", errors, locator, descriptor.get());
    // Order counts as well as content: the three components in the order R, G, B match neither
    // pattern. A fourth component with a non-zero code also fails both.
    const bool gbr = c[0].code == 0x47 && c[1].code == 0x42 && c[2].code == 0x52 && c[3].code == 0;
    const bool xyz = c[0].code == 0xd9 && c[1].code == 0xda && c[2].code == 0xd8 && c[3].code == 0;
    unexpectedValueError(gbr || xyz, "RGBAPictureDescriptor.pixelLayout.components.code", errors, locator,
                         descriptor.get());
    // The signal standard and the transfer characteristic are tied to the xyz layout alone. There
    // they must have the given value if present, but their absence is not reported at this point.
    if (!xyz) return;
    if (descriptor->hasSignalStandard())
        unexpectedValueError(descriptor->getSignalStandard() == 7, "RGBAPictureDescriptor.signalStandard", errors,
                             locator, descriptor.get());
    if (descriptor->hasCaptureGamma())
        unexpectedValueError(descriptor->getCaptureGamma() == TC_DCDM, "RGBAPictureDescriptor.captureGamma", errors,
                             locator, descriptor.get());
}

namespace {

// What the MPEG picture checks gather as they go.
struct Gathered {
    // The optional fields keep a value that was absent apart from one that is zero. The table
    // lookups at the end of validateMPEGPictureDescriptor run only when the values they need were
    // found.
    std::optional<uint32_t> bitRate;
    std::optional<uint8_t> profileAndLevel;
    std::optional<uint32_t> horizontalSubsampling, verticalSubsampling, componentDepth;
    std::optional<uint8_t> avcProfile, profileConstraint;
    bool intra = false;
    std::string name;  // of the last video descriptor examined
    // A plain pointer to an object owned elsewhere, so the descriptors must stay alive while the
    // gathered values are in use.
    const MetadataRoot* named = nullptr;

    // Overwrites what an earlier descriptor supplied, except that an absent vertical subsampling
    // leaves the former value in place. If none is ever found, the lookup later takes 1.
    void takeComponents(const CDCIPictureDescriptor& cdci) {
        horizontalSubsampling = cdci.getHorizontalSubsampling();
        if (cdci.hasVerticalSubsampling()) verticalSubsampling = cdci.getVerticalSubsampling();
        componentDepth = cdci.getComponentDepth();
    }
};

// Both the raster and the GOP length must fit: 1920 x 1080 with a maximum GOP of 1 is true, while
// the same raster with 15 is false. The heights of 540 cover pictures whose height is given for
// one field. An absent size arrives as 0 and matches no entry.
bool isIntraHDRaster(uint32_t width, uint32_t height, uint32_t maxGOP) {
    const std::pair<uint32_t, uint32_t> rasters[] = {{1920, 1080}, {1920, 540}, {1440, 1080},
                                                     {1440, 540},  {1280, 720}, {960, 720}};
    for (const auto& raster : rasters)
        if (raster.first == width && raster.second == height) return maxGOP == 1;
    return false;
}

void checkMPEGVideoDescriptor(const boost::shared_ptr<const MPEGVideoDescriptor>& mpeg, Coding coding,
                              Gathered& gathered, ErrorHandler* errors, TrelkitOverridableLocator* locator) {
    gathered.name = "MPEGVideoDescriptor";
    gathered.named = mpeg.get();
    // Pairs each presence flag with its message text, so that one loop can judge them all in
    // either direction.
    const std::pair<bool, const char*> properties[] = {
        {mpeg->hasSingleSequence(), "MPEGVideoDescriptor.singleSequence"},
        {mpeg->hasConstantBFrames(), "MPEGVideoDescriptor.constantBFrames"},
        {mpeg->hasCodedContentType(), "MPEGVideoDescriptor.codedContentType"},
        {mpeg->hasLowDelay(), "MPEGVideoDescriptor.lowDelay"},
        {mpeg->hasClosedGOP(), "MPEGVideoDescriptor.closedGOP"},
        {mpeg->hasIdenticalGOP(), "MPEGVideoDescriptor.identicalGOP"},
        {mpeg->hasMaxGOP(), "MPEGVideoDescriptor.maxGOP"},
        {mpeg->hasBPictureCount(), "MPEGVideoDescriptor.bPictureCount"},
        {mpeg->hasBitRate(), "MPEGVideoDescriptor.bitRate"},
        {mpeg->hasProfileAndLevel(), "MPEGVideoDescriptor.profileAndLevel"},
    };
    // An AVC picture keeps its coding parameters in the AVC sub-descriptor.
    for (const auto& [present, name] : properties) {
        // For AVC the sense is reversed: a property that is present is the one reported.
        if (coding == Coding::AVC)
            unexpectedWarning(!present, name, errors, locator, mpeg.get());
        else
            missingWarning(present, name, errors, locator, mpeg.get());
    }
    // An AVC picture leaves the bit rate and the profile unset here, so the values of this
    // descriptor do not enter the lookup of the AVC label.
    if (coding != Coding::AVC) {
        if (mpeg->hasBitRate()) gathered.bitRate = mpeg->getBitRate();
        if (mpeg->hasProfileAndLevel()) gathered.profileAndLevel = mpeg->getProfileAndLevel();
    }
    // The component values are taken for AVC as well, since the rule about coding parameters does
    // not cover them.
    gathered.takeComponents(*mpeg);
}

// The coding parameters come from the sub-descriptor, but subsampling and depth belong to the
// picture descriptor it hangs from, which is why both are passed in.
void checkMPEG4SubDescriptor(const boost::shared_ptr<const MPEG4VideoSubDescriptor>& mpeg4,
                             const boost::shared_ptr<const PictureDescriptor>& descriptor, Gathered& gathered,
                             ErrorHandler* errors, TrelkitOverridableLocator* locator) {
    gathered.name = "MPEG4VideoSubDescriptor";
    gathered.named = mpeg4.get();
    const std::pair<bool, const char*> properties[] = {
        {mpeg4->hasSingleSequence(), "MPEG4VideoSubDescriptor.singleSequence"},
        {mpeg4->hasConstantBVOPs(), "MPEG4VideoSubDescriptor.constantBVOPs"},
        {mpeg4->hasCodedContentType(), "MPEG4VideoSubDescriptor.codedContentType"},
        {mpeg4->hasLowDelay(), "MPEG4VideoSubDescriptor.lowDelay"},
        {mpeg4->hasClosedGOV(), "MPEG4VideoSubDescriptor.closedGOV"},
        {mpeg4->hasIdenticalGOV(), "MPEG4VideoSubDescriptor.identicalGOV"},
        {mpeg4->hasMaxGOV(), "MPEG4VideoSubDescriptor.maxGOV"},
        {mpeg4->hasBVOPCount(), "MPEG4VideoSubDescriptor.bVOPCount"},
        {mpeg4->hasBitRate(), "MPEG4VideoSubDescriptor.bitRate"},
        {mpeg4->hasProfileAndLevel(), "MPEG4VideoSubDescriptor.profileAndLevel"},
    };
    for (const auto& [present, name] : properties) missingWarning(present, name, errors, locator, mpeg4.get());
    if (mpeg4->hasBitRate()) gathered.bitRate = mpeg4->getBitRate();
    if (mpeg4->hasProfileAndLevel()) gathered.profileAndLevel = mpeg4->getProfileAndLevel();
    const auto cdci = dynamic_pointer_cast<const CDCIPictureDescriptor>(descriptor);
    const auto rgba = dynamic_pointer_cast<const RGBAPictureDescriptor>(descriptor);
    // Either type will do. With neither, the component depth may stay unset, and the studio
    // profile comparison is then skipped.
    missingError(cdci || rgba, "CDCIPictureDescriptor or RGBAPictureDescriptor", errors, locator, descriptor.get());
    if (cdci) gathered.takeComponents(*cdci);
    if (rgba) {
        // The depth of the first component stands for all, which validateRGBAPictureDescriptor
        // checks for the first three. RGBA has no subsampled components, so both factors are 1.
        gathered.componentDepth = rgba->getPixelLayout().components[0].depth;
        gathered.horizontalSubsampling = 1;
        gathered.verticalSubsampling = 1;
        validateRGBAPictureDescriptor(rgba, errors, locator);
    }
}

// Reads the intra flag first, because it decides what most of the later properties should hold.
// Each property is checked for presence and then for its value, and the profile data is stored for
// the label comparison.
void checkAVCSubDescriptor(const boost::shared_ptr<const AVCVideoSubDescriptor>& avc,
                           const boost::shared_ptr<const PictureDescriptor>& descriptor, bool progressive,
                           Gathered& gathered, ErrorHandler* errors, TrelkitOverridableLocator* locator) {
    gathered.name = "AVCVideoSubDescriptor";
    gathered.named = avc.get();
    if (TRELKIT_MISSING_WARNING(avc, ProfileConstraint, "AVCVideoSubDescriptor.profileConstraint")) {
        gathered.profileConstraint = avc->getProfileConstraint();
        // The bit 0x10 is taken as the intra flag, so 0x11 sets it and 0x01 does not. If the
        // property is absent the flag stays false, and the non-intra expectations apply.
        gathered.intra = (avc->getProfileConstraint() & 0x10) != 0;
    }
    const bool intra = gathered.intra;
    // A property the table leaves free under the current intra flag always meets it.
    auto check = [&](bool present, const char* name, bool meets) {
        // An absent property gives only the missing warning, never a value warning on top of it.
        if (missingWarning(present, name, errors, locator, avc.get()))
            unexpectedValueWarning(meets, name, errors, locator, avc.get());
    };
    // The third argument is evaluated before check runs, so it must test the presence itself; the
    // leading negated test keeps the getter from being called on an absent property. The middle
    // test, !intra, lets any value pass for pictures that are not intra.
    check(avc->hasConstantBPicture(), "AVCVideoSubDescriptor.constantBPicture",
          !avc->hasConstantBPicture() || !intra || avc->getConstantBPicture());
    // This one does not depend on the intra flag: progressive pictures should have 1 and
    // field-based ones 3.
    check(avc->hasCodedContentKind(), "AVCVideoSubDescriptor.codedContentKind",
          !avc->hasCodedContentKind() || avc->getCodedContentKind() == (progressive ? 1 : 3));
    check(avc->hasClosedGOP(), "AVCVideoSubDescriptor.closedGOP",
          !avc->hasClosedGOP() || !intra || avc->getClosedGOP());
    check(avc->hasIdenticalGOP(), "AVCVideoSubDescriptor.identicalGOP",
          !avc->hasIdenticalGOP() || !intra || avc->getIdenticalGOP());
    check(avc->hasMaxGOP(), "AVCVideoSubDescriptor.maxGOP", !avc->hasMaxGOP() || !intra || avc->getMaxGOP() == 1);
    check(avc->hasBPictureCount(), "AVCVideoSubDescriptor.bPictureCount",
          !avc->hasBPictureCount() || !intra || avc->getBPictureCount() == 0);
    TRELKIT_MISSING_WARNING(avc, MaximumBitRate, "AVCVideoSubDescriptor.maximumBitRate");
    if (TRELKIT_MISSING_WARNING(avc, Profile, "AVCVideoSubDescriptor.profile")) gathered.avcProfile = avc->getProfile();
    TRELKIT_MISSING_WARNING(avc, Level, "AVCVideoSubDescriptor.level");
    // Compared without a presence check, in contrast to its neighbours: 0 is expected for intra
    // and 1 otherwise.
    unexpectedValueWarning(avc->getDecodingDelay() == (intra ? 0 : 1), "AVCVideoSubDescriptor.decodingDelay", errors,
                           locator, avc.get());
    check(avc->hasMaximumRefFrames(), "AVCVideoSubDescriptor.maximumRefFrames",
          !avc->hasMaximumRefFrames() || avc->getMaximumRefFrames() == (intra ? 0 : 2));
    // Both parameter set flags follow one rule. Intra accepts 0x20 or 0xa0, and anything else must
    // be 0x30, so 0x30 on an intra picture draws a warning.
    auto parameterSetFlag = [&](uint8_t flag) { return intra ? (flag == 0x20 || flag == 0xa0) : flag == 0x30; };
    check(avc->hasSequenceParameterSetFlag(), "AVCVideoSubDescriptor.sequenceParameterSetFlag",
          !avc->hasSequenceParameterSetFlag() || parameterSetFlag(avc->getSequenceParameterSetFlag()));
    check(avc->hasPictureParameterSetFlag(), "AVCVideoSubDescriptor.pictureParameterSetFlag",
          !avc->hasPictureParameterSetFlag() || parameterSetFlag(avc->getPictureParameterSetFlag()));
    missingError(dynamic_pointer_cast<const CDCIPictureDescriptor>(descriptor) != nullptr, "CDCIPictureDescriptor",
                 errors, locator, avc.get());
}

}  // namespace

// Runs the plain picture checks, then works in three steps: which video descriptors must exist,
// what each one holds, and whether the gathered values agree with the profile and the coding
// label. The parts found are checked even if a required one is missing.
void validateMPEGPictureDescriptor(const boost::shared_ptr<const PictureDescriptor>& descriptor,
                                   const TrelkitPictureContext& context) {
    util::assertion_check(descriptor != nullptr, "is not null");
    validatePictureDescriptor(descriptor, context);
    ErrorHandler* errors = context.errors;
    TrelkitOverridableLocator* locator = context.locator;
    const Coding coding = classify(*descriptor);
    const bool progressive = !isFieldBased(descriptor->getFrameLayout());
    const auto mpeg = dynamic_pointer_cast<const MPEGVideoDescriptor>(descriptor);
    const auto mpeg4 = findGenericSubDescriptor<MPEG4VideoSubDescriptor>(descriptor);
    const auto avc = findGenericSubDescriptor<AVCVideoSubDescriptor>(descriptor);
    // An absent size becomes 0 so that the raster test can run, and it fails there. The lookups
    // for other codings test the presence of the size themselves.
    const uint32_t width = descriptor->hasDisplayWidth() ? descriptor->getDisplayWidth() : 0;
    const uint32_t height = descriptor->hasDisplayHeight() ? descriptor->getDisplayHeight() : 0;

    if (coding == Coding::AVC) {
        // The picture's own MPEG descriptor is asked first, then the AVC sub-descriptor. If
        // neither gives a value, 1 is assumed, so a picture with a listed raster is treated as
        // intra.
        uint32_t maxGOP = 1;
        if (mpeg && mpeg->hasMaxGOP())
            maxGOP = mpeg->getMaxGOP();
        else if (avc && avc->hasMaxGOP())
            maxGOP = avc->getMaxGOP();
        // Decides which descriptor an AVC picture must have. At 1920 x 1080 with a maximum GOP of
        // 1 it is the MPEGVideoDescriptor; with a longer GOP, or with a raster not listed, it is
        // the AVCVideoSubDescriptor. Exactly one of the two checks below can fail for a given
        // picture.
        const bool intraRaster = isIntraHDRaster(width, height, maxGOP);
        missingError(!intraRaster || mpeg != nullptr, "MPEGVideoDescriptor", errors, locator, descriptor.get());
        missingError(intraRaster || avc != nullptr, "AVCVideoSubDescriptor", errors, locator, descriptor.get());
    } else {
        // The two checks exclude each other through the coding: Other must have an
        // MPEGVideoDescriptor, while MPEG-4 may have that or its own sub-descriptor.
        missingError(coding == Coding::MPEG4 || mpeg != nullptr, "MPEGVideoDescriptor", errors, locator,
                     descriptor.get());
        missingError(mpeg || mpeg4 || coding != Coding::MPEG4, "MPEGVideoDescriptor or MPEG4VideoSubDescriptor",
                     errors, locator, descriptor.get());
    }

    Gathered gathered;
    gathered.named = descriptor.get();
    // The order matters, as each step overwrites name and named. The last descriptor found, with
    // AVC after MPEG-4 after MPEG, is the one that the profile reports below refer to.
    if (mpeg) checkMPEGVideoDescriptor(mpeg, coding, gathered, errors, locator);
    if (mpeg4) checkMPEG4SubDescriptor(mpeg4, descriptor, gathered, errors, locator);
    if (avc) checkAVCSubDescriptor(avc, descriptor, progressive, gathered, errors, locator);

    const MXFRational& editRate = context.reference.editRate;
    // All inputs of the table lookup must be known. A missing one was already reported where it
    // was looked for, so the comparison is just left out.
    if (coding == Coding::MPEG4 && gathered.profileAndLevel && gathered.bitRate && gathered.horizontalSubsampling &&
        gathered.componentDepth && descriptor->hasDisplayWidth() && descriptor->hasDisplayHeight()) {
        const uint8_t expected = mpeg4StudioProfileLevel(width, height, progressive, *gathered.horizontalSubsampling,
                                                         gathered.verticalSubsampling.value_or(1),
                                                         *gathered.componentDepth, editRate, *gathered.bitRate);
        // A result of 0 is taken to mean that there is no level to compare with, so it passes
        // without a warning.
        unexpectedValueWarning(expected == 0 || expected == *gathered.profileAndLevel,
                               gathered.name + ".profileAndLevel", errors, locator, gathered.named);
    }

    if (!descriptor->hasPictureEssenceCoding()) return;
    // Stays empty when too little was gathered to derive a label, and nothing is compared in that
    // case.
    std::optional<KLVKey> expected;
    if (coding == Coding::AVC) {
        if (gathered.avcProfile && gathered.profileConstraint) {
            const KLVKey& label = descriptor->getPictureEssenceCoding();
            uint32_t bitRate = 0;
            // A gathered bit rate comes first. Without one, the label itself tells the class:
            // Class 50 stands for 50000000 and Class 100 for 100000000. For other labels 0 is
            // passed on.
            if (gathered.bitRate)
                bitRate = *gathered.bitRate;
            else if (MASK_PC_AVC_INTRA_CLASS50.matches(label))
                bitRate = 50000000;
            else if (MASK_PC_AVC_INTRA_CLASS100.matches(label))
                bitRate = 100000000;
            expected = avcPictureEssenceCoding(*gathered.avcProfile, *gathered.profileConstraint, width, height,
                                               progressive, editRate, bitRate);
        }
    } else if (gathered.profileAndLevel && descriptor->hasDisplayHeight()) {
        // The kit's private codings stand for 540-line pictures (270 lines a field).
        const bool half = coding != Coding::MPEG4 && height == (progressive ? 540u : 270u);
        // The half flag is set for 540 progressive lines or 270 lines in a field-based picture;
        // 540 lines in a field-based one do not set it, and MPEG-4 never does.
        expected = mpegPictureEssenceCoding(coding == Coding::MPEG4, *gathered.profileAndLevel, half);
    }
    if (expected)
        unexpectedValueWarning(descriptor->getPictureEssenceCoding() == *expected, gathered.name + ".profileAndLevel",
                               errors, locator, gathered.named);
}

// ---- Sound descriptors ----

namespace {

// Multiplying instead of dividing keeps the test exact and accepts unreduced rates: 96000/2 equals
// 48000, since 48000 * 2 = 96000. A zero denominator never matches.
bool is(const MXFRational& rate, int64_t hertz) {
    return rate.denominator != 0 && rate.numerator == hertz * rate.denominator;
}

// Sample rate against the edit rate or the sampling rate, the sampling rate, the reference level.
void checkSoundRates(const SoundDescriptor& sound, const MXFRational& editRate, bool allow96k, ErrorHandler* errors,
                     TrelkitOverridableLocator* locator) {
    // Sound may count its samples in edit units or in audio samples, so either rate is accepted.
    // This is why the D10 and AES3 checks switch off the stricter comparison in
    // validateFileDescriptor.
    unexpectedValueWarning(
        sameRate(sound.getSampleRate(), editRate) || sameRate(sound.getSampleRate(), sound.getAudioSamplingRate()),
        "FileDescriptor.sampleRate", errors, locator, &sound);
    const MXFRational& sampling = sound.getAudioSamplingRate();
    // Only callers that pass allow96k accept 96000 Hz: AES3 does, D10 does not.
    unexpectedValueError(is(sampling, 48000) || (allow96k && is(sampling, 96000)), "SoundDescriptor.audioSamplingRate",
                         errors, locator, &sound);
    missingWarning(sound.hasAudioReferenceLevel(), "SoundDescriptor.audioReferenceLevel", errors, locator, &sound);
}

}  // namespace

void validateD10SoundDescriptor(const boost::shared_ptr<const SoundDescriptor>& descriptor,
                                const MXFRational& editRate, const KLVKey& companionContainer,
                                const KLVKey& trackDataDefinition, TrelkitSourceTrackList& sourceTracks,
                                ErrorHandler* errors, TrelkitOverridableLocator* locator) {
    util::assertion_check(descriptor != nullptr, "is not null");
    // The {0, 0} rate skips the sample rate comparison, which checkSoundRates makes in its own
    // way.
    validateFileDescriptor(descriptor, MXFRational{0, 0}, companionContainer, trackDataDefinition, sourceTracks,
                           errors, locator);
    checkSoundRates(*descriptor, editRate, false, errors, locator);
    const uint32_t channels = descriptor->getChannelCount();
    const uint32_t bits = descriptor->getQuantizationBits();
    unexpectedValueError(channels == 4 || channels == 8, "SoundDescriptor.channelCount", errors, locator,
                         descriptor.get());
    // Four channels go with 24 bits, and eight channels must have 16. With any other channel count
    // only the count itself is reported, since there is no depth to hold it to.
    if (channels == 4 && bits != 24) {
        // 16 bits in four channels is tolerated with a warning.
        if (bits == 16)
            unexpectedValueWarning(false, "SoundDescriptor.quantizationBits", errors, locator, descriptor.get());
        else
            unexpectedValueError(false, "SoundDescriptor.quantizationBits", errors, locator, descriptor.get());
    } else if (channels == 8) {
        unexpectedValueError(bits == 16, "SoundDescriptor.quantizationBits", errors, locator, descriptor.get());
    }
}

// Checks one mono AES3 track. The expected depth is passed in by validateSound, which takes it
// from the first sound descriptor, so all tracks of a package are held to one value.
void validateAES3SoundDescriptor(const boost::shared_ptr<const AES3AudioDescriptor>& descriptor,
                                 const MXFRational& editRate, const KLVKey& companionContainer,
                                 uint32_t quantizationBits, const KLVKey& trackDataDefinition,
                                 TrelkitSourceTrackList& sourceTracks, ErrorHandler* errors,
                                 TrelkitOverridableLocator* locator) {
    util::assertion_check(descriptor != nullptr, "is not null");
    validateFileDescriptor(descriptor, MXFRational{0, 0}, companionContainer, trackDataDefinition, sourceTracks,
                           errors, locator);
    checkSoundRates(*descriptor, editRate, true, errors, locator);
    unexpectedValueError(descriptor->getChannelCount() == 1, "SoundDescriptor.channelCount", errors, locator,
                         descriptor.get());
    unexpectedValueError(descriptor->getQuantizationBits() == quantizationBits, "SoundDescriptor.quantizationBits",
                         errors, locator, descriptor.get());
    if (TRELKIT_MISSING_WARNING(descriptor, ChannelStatusDataMode, "AES3AudioDescriptor.channelStatusDataMode")) {
        const std::vector<unsigned char>& modes = descriptor->getChannelStatusDataMode();
        // One mode is expected for each channel, which together with the channel check above means
        // a single entry.
        unexpectedValueError(modes.size() == descriptor->getChannelCount(), "AES3AudioDescriptor.channelStatusDataMode",
                             errors, locator, descriptor.get());
        // The size check only reports, so an empty list still gets this far and must be kept from
        // modes[0].
        if (!modes.empty())
            unexpectedValueError(modes[0] != 0, "AES3AudioDescriptor.channelStatusDataMode", errors, locator,
                                 descriptor.get());
    }
    TRELKIT_MISSING_WARNING(descriptor, FixedChannelStatusData, "AES3AudioDescriptor.fixedChannelStatusData");
}

void validateProxySoundDescriptor(const boost::shared_ptr<const SoundDescriptor>& descriptor,
                                  const MXFRational& editRate, const KLVKey& companionContainer,
                                  const KLVKey& trackDataDefinition, TrelkitSourceTrackList& sourceTracks,
                                  ErrorHandler* errors, TrelkitOverridableLocator* locator) {
    util::assertion_check(descriptor != nullptr, "is not null");
    // In contrast to the other two sound checks, the edit rate is passed on, so proxy sound must
    // have it as its sample rate; the audio sampling rate is not accepted instead.
    validateFileDescriptor(descriptor, editRate, companionContainer, trackDataDefinition, sourceTracks, errors,
                           locator);
    // The format is fixed at 8000 Hz, two channels and 8 bits, and each departure from it is a
    // separate error.
    unexpectedValueError(is(descriptor->getAudioSamplingRate(), 8000), "SoundDescriptor.audioSamplingRate", errors,
                         locator, descriptor.get());
    unexpectedValueError(descriptor->getChannelCount() == 2, "SoundDescriptor.channelCount", errors, locator,
                         descriptor.get());
    unexpectedValueError(descriptor->getQuantizationBits() == 8, "SoundDescriptor.quantizationBits", errors, locator,
                         descriptor.get());
}
