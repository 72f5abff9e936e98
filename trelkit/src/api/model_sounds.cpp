// The multiple, sound and ANC data descriptors of a created model, and the descriptor its source
// package holds.
#include "model_build.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/metadata_coding.h"
#include "trelkit/klv/util.h"

using boost::shared_ptr;

namespace trelkit::model {
namespace {

void check(bool condition, const char* text) { util::assertion_check(condition, text); }

// Under MXF 1.2 a sound descriptor's sample rate is the edit rate.
MXFRational soundSampleRate(const ModelBuild& build, const MXFRational& audioSamplingRate) {
    // With an edit rate of 25/1 and audio at 48000/1, a set versionSwitch yields 48000/1 and a
    // clear one 25/1.
    return build.versionSwitch ? audioSamplingRate : build.metadata.getEditRate();
}

// Sets the values shared by the three kinds of sound descriptor. Channel count, quantization bits
// and any compression label are left to the caller.
void fillSoundValues(ModelBuild& build, SoundDescriptor& sound, uint32_t trackID, const KLVKey& container,
                     const MXFRational& audioSamplingRate) {
    build.identify(sound);
    sound.setLinkedTrackID(trackID);
    sound.setSampleRate(soundSampleRate(build, audioSamplingRate));
    sound.setEssenceContainer(container);
    sound.setAudioSamplingRate(audioSamplingRate);
    sound.setLocked(true);
}

// One descriptor covers all the channels, so it links to the first sound track ID, and at least
// one must exist. It uses the model's own container label, as the multiple descriptor does for
// D-10.
void fillD10Sound(ModelBuild& build, SoundDescriptor& sound) {
    TrelkitMasterMetadata& m = build.metadata;
    fillSoundValues(build, sound, build.soundTrackIDs.at(0), build.container,
                    defaultAudioSamplingRate(build.format, {0, 1}));
    sound.setAudioReferenceLevel(0);
    const uint32_t channels = m.getChannelCount();
    // The D-10 sound descriptor is created whatever the channel count, so a count of 0 reaches
    // this check and does not meet it.
    check(channels == 4 || channels == 8, "valid audioChannels count");
    sound.setChannelCount(channels);
    sound.setQuantizationBits(m.getQuantizationBits());
}

// Channel count, bit depth and compression are constants here; the metadata's audio settings are
// not consulted.
void fillProxySound(ModelBuild& build, SoundDescriptor& sound, uint32_t trackID) {
    fillSoundValues(build, sound, trackID, EC_ALAW_CUSTOM, defaultAudioSamplingRate(build.format, {0, 1}));
    sound.setChannelCount(2);
    sound.setQuantizationBits(8);
    sound.setSoundEssenceCompression(SC_ALAW);
}

// Describes one mono track. The index k selects both the track ID and the per-channel metadata, so
// it must be valid for both.
void fillAES3Sound(ModelBuild& build, AES3AudioDescriptor& sound, uint32_t k) {
    TrelkitMasterMetadata& m = build.metadata;
    const MXFRational rate = defaultAudioSamplingRate(build.format, m.getAudioSamplingRate(k));
    fillSoundValues(build, sound, build.soundTrackIDs.at(k), EC_AES3_FRAME, rate);
    sound.setAudioReferenceLevel(0);
    sound.setChannelCount(1);
    const uint32_t bits = m.getQuantizationBits();
    sound.setQuantizationBits(bits);
    if (build.format == kAVC) sound.setSoundEssenceCompression(SC_UNCOMPRESSED);
    // Rounds the bits up to whole bytes: 16 gives 2, while 20 and 24 give 3. The 64-bit sum keeps
    // a huge bit count from wrapping.
    const uint16_t blockAlign = static_cast<uint16_t>((uint64_t(bits) + 7) / 8);
    // With one channel, a block is one sample. For 24 bits at 48000/1 the average below is 3 *
    // 48000 / 1 = 144000 bytes per second.
    sound.setBlockAlign(blockAlign);
    // The default rate never has a zero denominator; 64 bits keep the product defined.
    sound.setAverageBytesPerSecond(static_cast<uint32_t>(int64_t(blockAlign) * rate.numerator / rate.denominator));
    // Both channel status lists hold a single entry, matching the channel count of 1.
    sound.setChannelStatusDataMode({1});
    sound.setFixedChannelStatusData({m.getFixedChannelStatusData(k)});
}

void fillANCDescriptor(ModelBuild& build, ANCDataDescriptor& anc) {
    build.identify(anc);
    anc.setLinkedTrackID(build.dataTrackID);
    anc.setSampleRate(build.metadata.getEditRate());
    anc.setEssenceContainer(EC_ANC);
}

}  // namespace

// Decides which descriptors exist. The fill functions and sourcePackageDescriptor go by which
// pointers are set, so this must run before them, and once per build, because the lists are
// appended to.
void createSoundAndDataDescriptors(ModelBuild& build) {
    const bool ancDescriptor = build.isANCCapableFormat() && build.metadata.hasANCData();
    // Without sound channels or an ANC descriptor there is nothing to combine, and the picture
    // descriptor stands alone.
    if (build.metadata.getChannelCount() != 0 || ancDescriptor) build.multiple = MultipleDescriptor::create();
    if (build.format == kD10) build.d10Sound = SoundDescriptor::create();
    if (build.format == kProxy) {
        for (uint32_t k = 0; k < build.soundTracks; ++k) build.proxySounds.push_back(SoundDescriptor::create());
    }
    if (build.isGCSoundFormat()) {
        for (uint32_t k = 0; k < build.soundTracks; ++k) build.aes3Sounds.push_back(AES3AudioDescriptor::create());
    }
    if (ancDescriptor) build.anc = ANCDataDescriptor::create();
}

void fillMultipleDescriptor(ModelBuild& build) {
    if (!build.multiple) return;
    MultipleDescriptor& multiple = *build.multiple;
    build.identify(multiple);
    if (build.constraints) multiple.addGenericSubDescriptor(build.constraints);
    multiple.setSampleRate(build.metadata.getEditRate());
    multiple.setEssenceContainer(build.format == kD10 ? build.container : EC_MULTIPLE_WRAPPINGS);
    // The D-10 sound sits in this list too, after the pictures. Unset pointers are skipped, and
    // sub-descriptors are added in the order picture, sound, ANC.
    const shared_ptr<FileDescriptor> pictures[] = {build.cdci, build.mpeg, build.rgba, build.raw, build.d10Sound};
    for (const auto& descriptor : pictures)
        if (descriptor) multiple.addSubDescriptor(descriptor);
    for (const auto& sound : build.proxySounds) multiple.addSubDescriptor(sound);
    for (const auto& sound : build.aes3Sounds) multiple.addSubDescriptor(sound);
    if (build.anc) multiple.addSubDescriptor(build.anc);
}

void fillSoundAndDataDescriptors(ModelBuild& build) {
    if (build.d10Sound) fillD10Sound(build, *build.d10Sound);
    // List position is the track index: element k takes sound track ID k, so there must be at
    // least as many IDs as descriptors.
    for (size_t k = 0; k < build.proxySounds.size(); ++k)
        fillProxySound(build, *build.proxySounds[k], build.soundTrackIDs.at(k));
    for (size_t k = 0; k < build.aes3Sounds.size(); ++k) fillAES3Sound(build, *build.aes3Sounds[k], uint32_t(k));
    if (build.anc) fillANCDescriptor(build, *build.anc);
}

// The multiple descriptor takes precedence because it refers to the others. If no earlier pointer
// is set, raw is returned as it is, so the result can be null.
shared_ptr<GenericDescriptor> sourcePackageDescriptor(const ModelBuild& build) {
    if (build.multiple) return build.multiple;
    if (build.cdci) return build.cdci;
    if (build.mpeg) return build.mpeg;
    if (build.rgba) return build.rgba;
    return build.raw;
}

}  // namespace trelkit::model
