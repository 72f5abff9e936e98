/*
 * Supplies the create functions, destructors and factories for the MPEG video and audio
 * descriptors and for the AVC and MPEG-4 video sub-descriptors, and gathers the factories in one
 * model factory. Parsing and coding are not written out by hand; a shared macro takes a row list
 * and a key scope for each factory. The two descriptors build on the picture and sound descriptor
 * factories, the two sub-descriptors on SubDescriptorFactory.
 */
#include "trelkit/metadata/mpeg_descriptors.h"

#include <boost/make_shared.hpp>

#include "trelkit/metadata/value_coding.h"

boost::shared_ptr<MPEGVideoDescriptor> MPEGVideoDescriptor::create() {
    return boost::make_shared<MPEGVideoDescriptor>();
}
boost::shared_ptr<MPEGAudioDescriptor> MPEGAudioDescriptor::create() {
    return boost::make_shared<MPEGAudioDescriptor>();
}
boost::shared_ptr<AVCVideoSubDescriptor> AVCVideoSubDescriptor::create() {
    return boost::make_shared<AVCVideoSubDescriptor>();
}
boost::shared_ptr<MPEG4VideoSubDescriptor> MPEG4VideoSubDescriptor::create() {
    return boost::make_shared<MPEG4VideoSubDescriptor>();
}
MPEGVideoDescriptor::~MPEGVideoDescriptor() = default;
MPEGAudioDescriptor::~MPEGAudioDescriptor() = default;
AVCVideoSubDescriptor::~AVCVideoSubDescriptor() = default;
MPEG4VideoSubDescriptor::~MPEG4VideoSubDescriptor() = default;

// The arguments are the factory, its base factory, the set class, the row list, the scope of the
// property keys and the key of the set. The last four must describe the same set, so change them
// together.
TRELKIT_ROW_SET_FACTORY_DEFINITION(MPEGVideoDescriptorFactory, CDCIPictureDescriptorFactory, MPEGVideoDescriptor,
                                   TRELKIT_MPEG_VIDEO_ROWS, mxfkeys::mpegVideoDescriptor,
                                   mxfkeys::sets::MPEGVideoDescriptor)
TRELKIT_ROW_SET_FACTORY_DEFINITION(MPEGAudioDescriptorFactory, SoundDescriptorFactory, MPEGAudioDescriptor,
                                   TRELKIT_MPEG_AUDIO_ROWS, mxfkeys::mpegAudioDescriptor,
                                   mxfkeys::sets::MPEGAudioDescriptor)
TRELKIT_ROW_SET_FACTORY_DEFINITION(AVCVideoSubDescriptorFactory, SubDescriptorFactory, AVCVideoSubDescriptor,
                                   TRELKIT_AVC_VIDEO_ROWS, mxfkeys::avcVideoSubDescriptor,
                                   mxfkeys::sets::AVCVideoSubDescriptor)
TRELKIT_ROW_SET_FACTORY_DEFINITION(MPEG4VideoSubDescriptorFactory, SubDescriptorFactory, MPEG4VideoSubDescriptor,
                                   TRELKIT_MPEG4_VIDEO_ROWS, mxfkeys::mpeg4VideoSubDescriptor,
                                   mxfkeys::sets::MPEG4VideoSubDescriptor)

MXFMPEGMetadataModelFactory::MXFMPEGMetadataModelFactory() {
    // One slot for each factory pushed below. Defining a factory above does not register it with
    // this model; the push does.
    m_Factories.reserve(4);
    m_Factories.push_back(boost::make_shared<MPEGVideoDescriptorFactory>());
    m_Factories.push_back(boost::make_shared<MPEG4VideoSubDescriptorFactory>());
    m_Factories.push_back(boost::make_shared<MPEGAudioDescriptorFactory>());
    m_Factories.push_back(boost::make_shared<AVCVideoSubDescriptorFactory>());
}
