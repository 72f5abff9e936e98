/*
 * Creates wave and AES3 audio descriptors and defines the factories for them. The macro ties each
 * descriptor class to another factory class, a list of rows and its keys, and
 * MXFAES3MetadataModelFactory holds one instance of each of the two factories.
 */
#include "trelkit/metadata/audio_descriptors.h"

#include <boost/make_shared.hpp>

#include "trelkit/metadata/value_coding.h"

boost::shared_ptr<WaveAudioDescriptor> WaveAudioDescriptor::create() {
    return boost::make_shared<WaveAudioDescriptor>();
}
boost::shared_ptr<AES3AudioDescriptor> AES3AudioDescriptor::create() {
    return boost::make_shared<AES3AudioDescriptor>();
}
WaveAudioDescriptor::~WaveAudioDescriptor() = default;
AES3AudioDescriptor::~AES3AudioDescriptor() = default;

TRELKIT_ROW_SET_FACTORY_DEFINITION(WaveAudioDescriptorFactory, SoundDescriptorFactory, WaveAudioDescriptor,
                                   TRELKIT_WAVE_AUDIO_ROWS, mxfkeys::waveAudioDescriptor,
                                   mxfkeys::sets::WaveAudioDescriptor)
TRELKIT_ROW_SET_FACTORY_DEFINITION(AES3AudioDescriptorFactory, WaveAudioDescriptorFactory, AES3AudioDescriptor,
                                   TRELKIT_AES3_AUDIO_ROWS, mxfkeys::aes3AudioDescriptor,
                                   mxfkeys::sets::AES3AudioDescriptor)

MXFAES3MetadataModelFactory::MXFAES3MetadataModelFactory() {
    // Matches the two push_back calls and only saves a reallocation. A further descriptor factory
    // takes effect in this model by being pushed here as well.
    m_Factories.reserve(2);
    m_Factories.push_back(boost::make_shared<WaveAudioDescriptorFactory>());
    m_Factories.push_back(boost::make_shared<AES3AudioDescriptorFactory>());
}
