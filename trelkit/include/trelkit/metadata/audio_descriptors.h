// Wave-style PCM sound descriptors: the wave descriptor (block alignment, byte rate, channel
// assignment, peak envelope) and the AES3 descriptor over it (emphasis, block start, auxiliary
// bits, channel status), their factories and the model factory of both.
#pragma once

#include <vector>

#include "trelkit/metadata/descriptors.h"
#include "trelkit/metadata/model_factory.h"
#include "trelkit/metadata/property_rows.h"

// Declares two PCM sound descriptor classes from row tables, together with the keys and factories
// that belong to them. Each table takes a macro X and applies it to every property, so the key
// constants, public accessors and private members all come from the same rows and a new row
// reaches all three. The AES3 class derives from the wave class, so its table holds only what it
// adds. The factories follow the same inheritance and create their descriptor behind a
// MetadataRoot pointer; the model factory hands out the list of factories.
#define TRELKIT_WAVE_AUDIO_ROWS(X)                                                                                   \
    X(WaveAudioDescriptor, unsigned short, BlockAlign, blockAlign, REQUIRED, 0x3D0A, 0x05,                            \
      (0x04, 0x02, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00))                                                               \
    X(WaveAudioDescriptor, unsigned char, SequenceOffset, sequenceOffset, OPTIONAL, 0x3D0B, 0x05,                     \
      (0x04, 0x02, 0x03, 0x02, 0x02, 0x00, 0x00, 0x00))                                                               \
    X(WaveAudioDescriptor, unsigned int, AverageBytesPerSecond, averageBytesPerSecond, REQUIRED, 0x3D09, 0x05,        \
      (0x04, 0x02, 0x03, 0x03, 0x05, 0x00, 0x00, 0x00))                                                               \
    X(WaveAudioDescriptor, KLVKey, ChannelAssignment, channelAssignment, OPTIONAL, 0x3D32, 0x07,                      \
      (0x04, 0x02, 0x01, 0x01, 0x05, 0x00, 0x00, 0x00))                                                               \
    X(WaveAudioDescriptor, unsigned int, PeakEnvelopeVersion, peakEnvelopeVersion, OPTIONAL, 0x3D29, 0x08,            \
      (0x04, 0x02, 0x03, 0x01, 0x06, 0x00, 0x00, 0x00))                                                               \
    X(WaveAudioDescriptor, unsigned int, PeakEnvelopeFormat, peakEnvelopeFormat, OPTIONAL, 0x3D2A, 0x08,              \
      (0x04, 0x02, 0x03, 0x01, 0x07, 0x00, 0x00, 0x00))                                                               \
    X(WaveAudioDescriptor, unsigned int, PointsPerPeakValue, pointsPerPeakValue, OPTIONAL, 0x3D2B, 0x08,              \
      (0x04, 0x02, 0x03, 0x01, 0x08, 0x00, 0x00, 0x00))                                                               \
    X(WaveAudioDescriptor, unsigned int, PeakEnvelopeBlockSize, peakEnvelopeBlockSize, OPTIONAL, 0x3D2C, 0x08,        \
      (0x04, 0x02, 0x03, 0x01, 0x09, 0x00, 0x00, 0x00))                                                               \
    X(WaveAudioDescriptor, unsigned int, PeakChannels, peakChannels, OPTIONAL, 0x3D2D, 0x08,                          \
      (0x04, 0x02, 0x03, 0x01, 0x0A, 0x00, 0x00, 0x00))                                                               \
    X(WaveAudioDescriptor, unsigned int, PeakFrames, peakFrames, OPTIONAL, 0x3D2E, 0x08,                              \
      (0x04, 0x02, 0x03, 0x01, 0x0B, 0x00, 0x00, 0x00))                                                               \
    X(WaveAudioDescriptor, long long, PeakOfPeaksPosition, peakOfPeaksPosition, OPTIONAL, 0x3D2F, 0x08,               \
      (0x04, 0x02, 0x03, 0x01, 0x0C, 0x00, 0x00, 0x00))                                                               \
    X(WaveAudioDescriptor, MXFTimestamp, PeakEnvelopeTimestamp, peakEnvelopeTimestamp, OPTIONAL, 0x3D30, 0x08,        \
      (0x04, 0x02, 0x03, 0x01, 0x0D, 0x00, 0x00, 0x00))                                                               \
    X(WaveAudioDescriptor, std::vector<unsigned char>, PeakEnvelopeDataStream, peakEnvelopeDataStream, OPTIONAL,      \
      0x3D31, 0x08, (0x04, 0x02, 0x03, 0x01, 0x0E, 0x00, 0x00, 0x00))

// A row is split at its top-level commas: the eight bytes stay one argument thanks to their
// parentheses, while a type such as std::map<int, int> would need a typedef first. Every line but
// the last needs its trailing backslash, and a // comment inside would swallow the rows after it,
// because lines are joined before comments are removed. Number these rows apart from the wave
// rows, since an AES3 descriptor carries both groups.
#define TRELKIT_AES3_AUDIO_ROWS(X)                                                                                   \
    X(AES3AudioDescriptor, unsigned char, Emphasis, emphasis, OPTIONAL, 0x3D0D, 0x05,                                 \
      (0x04, 0x02, 0x05, 0x01, 0x06, 0x00, 0x00, 0x00))                                                               \
    X(AES3AudioDescriptor, unsigned short, BlockStartOffset, blockStartOffset, OPTIONAL, 0x3D0F, 0x05,                \
      (0x04, 0x02, 0x03, 0x02, 0x03, 0x00, 0x00, 0x00))                                                               \
    X(AES3AudioDescriptor, unsigned char, AuxiliaryBitsMode, auxiliaryBitsMode, OPTIONAL, 0x3D08, 0x05,               \
      (0x04, 0x02, 0x05, 0x01, 0x01, 0x00, 0x00, 0x00))                                                               \
    X(AES3AudioDescriptor, std::vector<unsigned char>, ChannelStatusDataMode, channelStatusDataMode, OPTIONAL,        \
      0x3D10, 0x05, (0x04, 0x02, 0x05, 0x01, 0x02, 0x00, 0x00, 0x00))                                                 \
    X(AES3AudioDescriptor, std::vector<AES3ChannelStatusData>, FixedChannelStatusData, fixedChannelStatusData,        \
      OPTIONAL, 0x3D11, 0x05, (0x04, 0x02, 0x05, 0x01, 0x03, 0x00, 0x00, 0x00))

namespace mxfkeys {
namespace sets {
// Key equality ignores byte 7, so set keys have to differ in some other byte to be told apart in a
// map.
inline constexpr KLVKey AES3AudioDescriptor = setKey(0x47);
inline constexpr KLVKey WaveAudioDescriptor = setKey(0x48);
}  // namespace sets
namespace waveAudioDescriptor {
// The enclosing namespace keeps these names apart from equal property names of other sets.
TRELKIT_WAVE_AUDIO_ROWS(TRELKIT_ROW_KEY)
}  // namespace waveAudioDescriptor
namespace aes3AudioDescriptor {
TRELKIT_AES3_AUDIO_ROWS(TRELKIT_ROW_KEY)
}  // namespace aes3AudioDescriptor
}  // namespace mxfkeys

class WaveAudioDescriptor : public SoundDescriptor {
public:
    static boost::shared_ptr<WaveAudioDescriptor> create();
    ~WaveAudioDescriptor() override;

    // No semicolon follows, here or at the other expansions: the row macro ends its own
    // declarations.
    TRELKIT_WAVE_AUDIO_ROWS(TRELKIT_ROW_ACCESSORS)

private:
    // Members are declared, and therefore initialized, in row order, so moving a row also changes
    // the layout. They are private even to AES3AudioDescriptor, which has to use the accessors.
    TRELKIT_WAVE_AUDIO_ROWS(TRELKIT_ROW_MEMBER)
};

class AES3AudioDescriptor : public WaveAudioDescriptor {
public:
    // Hides the static create of the wave class. The choice is made by the class named at the
    // call, not by an object's dynamic type; code that holds only a factory gets the right type
    // from the factory's virtual create.
    static boost::shared_ptr<AES3AudioDescriptor> create();
    ~AES3AudioDescriptor() override;

    TRELKIT_AES3_AUDIO_ROWS(TRELKIT_ROW_ACCESSORS)

private:
    TRELKIT_AES3_AUDIO_ROWS(TRELKIT_ROW_MEMBER)
};

class WaveAudioDescriptorFactory : public SoundDescriptorFactory {
public:
    WaveAudioDescriptorFactory();
    // Returns the root type because shared_ptr results cannot be covariant in an override; the new
    // descriptor converts to it and shares the same ownership.
    boost::shared_ptr<MetadataRoot> create() override { return WaveAudioDescriptor::create(); }
    // Has to name the same class that create makes. typeid of a class name needs no object, and
    // the reference stays valid until the program ends.
    const std::type_info& getType() const override { return typeid(WaveAudioDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

class AES3AudioDescriptorFactory : public WaveAudioDescriptorFactory {
public:
    AES3AudioDescriptorFactory();
    // Without this override and the one of getType, the factory would inherit the wave versions
    // and produce plain wave descriptors.
    boost::shared_ptr<MetadataRoot> create() override { return AES3AudioDescriptor::create(); }
    const std::type_info& getType() const override { return typeid(AES3AudioDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

// The wave factory, then the AES3 factory.
class MXFAES3MetadataModelFactory : public MXFMetadataModelFactory {
public:
    MXFAES3MetadataModelFactory();
    // Hands out the member itself, not a copy: changes by a caller persist in this model factory,
    // and the reference must not outlive it.
    std::vector<boost::shared_ptr<MXFMetadataFactory>>& getFactories() override { return m_Factories; }

private:
    std::vector<boost::shared_ptr<MXFMetadataFactory>> m_Factories;
};
