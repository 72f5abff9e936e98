// What the three stages of header-metadata model creation share: the master metadata, the UID
// source, the values derived once per call, and every descriptor object with the source package's
// track IDs they link to. The descriptors are created in one pass (createDescriptors) and filled
// in another (fillDescriptors), so that instance UIDs are drawn in the model's fixed order.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "trelkit/api/interfaces.h"
#include "trelkit/metadata/audio_descriptors.h"
#include "trelkit/metadata/data_descriptors.h"
#include "trelkit/metadata/descriptors.h"
#include "trelkit/metadata/locators.h"
#include "trelkit/metadata/mpeg_descriptors.h"

namespace trelkit::model {

enum EssenceFormat { kD10 = 0, kDV = 1, kMPEG = 2, kProxy = 3, kRaw = 4, kAVC = 5 };

// The one CDCI picture descriptor a model may hold, by where its values come from.
enum class CDCIKind { kNone, kPreset, kProxy, kCoded };

struct ModelBuild {
    TrelkitMasterMetadata& metadata;
    MXFUIDGenerator& generator;

    int format = -1;
    bool intraAVC = false;
    bool longGOPAVC = false;
    bool versionSwitch = false;  // MXF 1.3 or later
    KLVKey container;            // the picture essence container label
    uint32_t soundTracks = 0;
    bool dataTrack = false;

    // Source package track IDs.
    uint32_t pictureTrackID = 0;
    std::vector<uint32_t> soundTrackIDs;
    uint32_t dataTrackID = 0;

    boost::shared_ptr<MultipleDescriptor> multiple;
    boost::shared_ptr<ContainerConstraintsSubDescriptor> constraints;
    CDCIKind cdciKind = CDCIKind::kNone;
    boost::shared_ptr<CDCIPictureDescriptor> cdci;
    boost::shared_ptr<MPEGVideoDescriptor> mpeg;
    boost::shared_ptr<RGBAPictureDescriptor> rgba;
    boost::shared_ptr<PictureDescriptor> raw;
    boost::shared_ptr<MPEG4VideoSubDescriptor> mpeg4;
    boost::shared_ptr<AVCVideoSubDescriptor> avc;
    boost::shared_ptr<SoundDescriptor> d10Sound;
    std::vector<boost::shared_ptr<SoundDescriptor>> proxySounds;
    std::vector<boost::shared_ptr<AES3AudioDescriptor>> aes3Sounds;
    boost::shared_ptr<ANCDataDescriptor> anc;

    ModelBuild(TrelkitMasterMetadata& m, MXFUIDGenerator& g) : metadata(m), generator(g) {}

    // Draws the next UID as the object's instance UID.
    void identify(MetadataRoot& object) { object.setInstanceUID(generator.create()); }
    bool isGCSoundFormat() const { return format == kDV || format == kMPEG || format == kRaw || format == kAVC; }
    bool isANCCapableFormat() const { return format == kMPEG || format == kRaw || format == kAVC; }
};

// Picture descriptors and their sub-descriptors.
void createPictureDescriptors(ModelBuild& build);
void fillPictureDescriptors(ModelBuild& build);

// The multiple, sound and ANC descriptors, and the descriptor the source package holds.
void createSoundAndDataDescriptors(ModelBuild& build);
void fillMultipleDescriptor(ModelBuild& build);
void fillSoundAndDataDescriptors(ModelBuild& build);
boost::shared_ptr<GenericDescriptor> sourcePackageDescriptor(const ModelBuild& build);

}  // namespace trelkit::model
