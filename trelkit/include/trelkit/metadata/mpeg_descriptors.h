// MPEG-coded essence: the MPEG video descriptor (a CDCI descriptor with the MPEG-2 coding
// parameters), the MPEG audio descriptor, the AVC and MPEG-4 Visual sub-descriptors that hang on
// a picture descriptor, their factories and the model factory of the four.
//
// The video sets share local tags from 0x8000 up; a model holding two keys of one tag still codes,
// the model coder giving the later key a dynamic tag.
#pragma once

#include <vector>

#include "trelkit/metadata/descriptors.h"
#include "trelkit/metadata/locators.h"
#include "trelkit/metadata/model_factory.h"
#include "trelkit/metadata/property_rows.h"

// Describes MPEG-coded picture and sound by four sets whose properties are each written once, as a
// row, and derives keys, accessors and members from those rows. The macro passed as X decides what
// a row becomes, so each list is expanded three times: at namespace scope for the keys, then in
// the public and the private part of its class. The factories mirror the class hierarchy, create()
// making the object and the constructor chain filling the primer from the base set down. The model
// factory at the end holds the four set factories for lookup by set key or type.
#define TRELKIT_MPEG_VIDEO_KEY(b) (0x04, 0x01, 0x06, 0x02, 0x01, b, 0x00, 0x00)
// The key bytes stay in parentheses so that their commas do not split them into several macro
// arguments: TRELKIT_MPEG_VIDEO_KEY(0x02) passes (04 01 06 02 01 02 00 00) as one. In the first
// eight rows the varying byte is the low tag byte plus 2, as in 0x8007 with 0x09. The last two are
// crossed, 0x8008 with 0x0B and 0x8009 with 0x0A, so a key cannot be computed from its tag.
#define TRELKIT_MPEG_VIDEO_ROWS(X)                                                                                   \
    X(MPEGVideoDescriptor, bool, SingleSequence, singleSequence, OPTIONAL, 0x8000, 0x05, TRELKIT_MPEG_VIDEO_KEY(0x02)) \
    X(MPEGVideoDescriptor, bool, ConstantBFrames, constantBFrames, OPTIONAL, 0x8001, 0x05,                            \
      TRELKIT_MPEG_VIDEO_KEY(0x03))                                                                                   \
    X(MPEGVideoDescriptor, unsigned char, CodedContentType, codedContentType, OPTIONAL, 0x8002, 0x05,                 \
      TRELKIT_MPEG_VIDEO_KEY(0x04))                                                                                   \
    X(MPEGVideoDescriptor, bool, LowDelay, lowDelay, OPTIONAL, 0x8003, 0x05, TRELKIT_MPEG_VIDEO_KEY(0x05))            \
    X(MPEGVideoDescriptor, bool, ClosedGOP, closedGOP, OPTIONAL, 0x8004, 0x05, TRELKIT_MPEG_VIDEO_KEY(0x06))          \
    X(MPEGVideoDescriptor, bool, IdenticalGOP, identicalGOP, OPTIONAL, 0x8005, 0x05, TRELKIT_MPEG_VIDEO_KEY(0x07))    \
    X(MPEGVideoDescriptor, unsigned short, MaxGOP, maxGOP, OPTIONAL, 0x8006, 0x05, TRELKIT_MPEG_VIDEO_KEY(0x08))      \
    X(MPEGVideoDescriptor, unsigned short, BPictureCount, bPictureCount, OPTIONAL, 0x8007, 0x05,                      \
      TRELKIT_MPEG_VIDEO_KEY(0x09))                                                                                   \
    X(MPEGVideoDescriptor, unsigned int, BitRate, bitRate, OPTIONAL, 0x8008, 0x05, TRELKIT_MPEG_VIDEO_KEY(0x0B))      \
    X(MPEGVideoDescriptor, unsigned char, ProfileAndLevel, profileAndLevel, OPTIONAL, 0x8009, 0x05,                   \
      TRELKIT_MPEG_VIDEO_KEY(0x0A))

// The only row here with tag 0; the video lists give each property a tag from 0x8000 up. The key
// bytes are written out because a single row needs no helper macro.
#define TRELKIT_MPEG_AUDIO_ROWS(X)                                                                                   \
    X(MPEGAudioDescriptor, unsigned int, BitRate, bitRate, OPTIONAL, 0, 0x0A, (0x04, 0x02, 0x04, 0x03, 0x01, 0x02, 0x00, 0x00))

#define TRELKIT_AVC_KEY(b) (0x04, 0x01, 0x06, 0x06, 0x01, b, 0x00, 0x00)
// DecodingDelay is the only REQUIRED row in these lists. The tags leave out 0x8000 and 0x8003,
// which the other two video lists use for SingleSequence and LowDelay, and AverageBitRate stands
// out of tag order at 0x8012, beside MaximumBitRate. Where a tag is shared the key still differs:
// 0x8004 is ClosedGOP both here and in the MPEG video list, but the key bytes begin 04 01 06 06
// here and 04 01 06 02 there. Properties must therefore be told apart by key, not by tag.
#define TRELKIT_AVC_VIDEO_ROWS(X)                                                                                    \
    X(AVCVideoSubDescriptor, bool, ConstantBPicture, constantBPicture, OPTIONAL, 0x8001, 0x0E, TRELKIT_AVC_KEY(0x03)) \
    X(AVCVideoSubDescriptor, unsigned char, CodedContentKind, codedContentKind, OPTIONAL, 0x8002, 0x0E,               \
      TRELKIT_AVC_KEY(0x04))                                                                                          \
    X(AVCVideoSubDescriptor, bool, ClosedGOP, closedGOP, OPTIONAL, 0x8004, 0x0E, TRELKIT_AVC_KEY(0x06))               \
    X(AVCVideoSubDescriptor, bool, IdenticalGOP, identicalGOP, OPTIONAL, 0x8005, 0x0E, TRELKIT_AVC_KEY(0x07))         \
    X(AVCVideoSubDescriptor, unsigned short, MaxGOP, maxGOP, OPTIONAL, 0x8006, 0x0E, TRELKIT_AVC_KEY(0x08))           \
    X(AVCVideoSubDescriptor, unsigned short, BPictureCount, bPictureCount, OPTIONAL, 0x8007, 0x0E,                    \
      TRELKIT_AVC_KEY(0x09))                                                                                          \
    X(AVCVideoSubDescriptor, unsigned int, MaximumBitRate, maximumBitRate, OPTIONAL, 0x8008, 0x0E,                    \
      TRELKIT_AVC_KEY(0x0B))                                                                                          \
    X(AVCVideoSubDescriptor, unsigned int, AverageBitRate, averageBitRate, OPTIONAL, 0x8012, 0x0E,                    \
      TRELKIT_AVC_KEY(0x14))                                                                                          \
    X(AVCVideoSubDescriptor, unsigned char, Profile, profile, OPTIONAL, 0x8009, 0x0E, TRELKIT_AVC_KEY(0x0A))          \
    X(AVCVideoSubDescriptor, unsigned char, ProfileConstraint, profileConstraint, OPTIONAL, 0x800A, 0x0E,             \
      TRELKIT_AVC_KEY(0x0C))                                                                                          \
    X(AVCVideoSubDescriptor, unsigned char, Level, level, OPTIONAL, 0x800B, 0x0E, TRELKIT_AVC_KEY(0x0D))              \
    X(AVCVideoSubDescriptor, unsigned char, DecodingDelay, decodingDelay, REQUIRED, 0x800C, 0x0E,                     \
      TRELKIT_AVC_KEY(0x0E))                                                                                          \
    X(AVCVideoSubDescriptor, unsigned char, MaximumRefFrames, maximumRefFrames, OPTIONAL, 0x800D, 0x0E,               \
      TRELKIT_AVC_KEY(0x0F))                                                                                          \
    X(AVCVideoSubDescriptor, unsigned char, SequenceParameterSetFlag, sequenceParameterSetFlag, OPTIONAL, 0x800E,     \
      0x0E, TRELKIT_AVC_KEY(0x10))                                                                                    \
    X(AVCVideoSubDescriptor, unsigned char, PictureParameterSetFlag, pictureParameterSetFlag, OPTIONAL, 0x800F,       \
      0x0E, TRELKIT_AVC_KEY(0x11))

#define TRELKIT_MPEG4_KEY(b) (0x04, 0x01, 0x06, 0x02, 0x02, b, 0x00, 0x00)
// Runs parallel to the MPEG video list: the same ten tags with the same varying bytes, including
// the crossed pair at 0x8008 and 0x8009. The fifth of the eight key bytes separates the two, 02
// here and 01 there, so copying a row from one list to the other needs the matching key macro as
// well as the class name.
#define TRELKIT_MPEG4_VIDEO_ROWS(X)                                                                                  \
    X(MPEG4VideoSubDescriptor, bool, SingleSequence, singleSequence, OPTIONAL, 0x8000, 0x0D, TRELKIT_MPEG4_KEY(0x02)) \
    X(MPEG4VideoSubDescriptor, bool, ConstantBVOPs, constantBVOPs, OPTIONAL, 0x8001, 0x0D, TRELKIT_MPEG4_KEY(0x03))   \
    X(MPEG4VideoSubDescriptor, unsigned char, CodedContentType, codedContentType, OPTIONAL, 0x8002, 0x0D,             \
      TRELKIT_MPEG4_KEY(0x04))                                                                                        \
    X(MPEG4VideoSubDescriptor, bool, LowDelay, lowDelay, OPTIONAL, 0x8003, 0x0D, TRELKIT_MPEG4_KEY(0x05))             \
    X(MPEG4VideoSubDescriptor, bool, ClosedGOV, closedGOV, OPTIONAL, 0x8004, 0x0D, TRELKIT_MPEG4_KEY(0x06))           \
    X(MPEG4VideoSubDescriptor, bool, IdenticalGOV, identicalGOV, OPTIONAL, 0x8005, 0x0D, TRELKIT_MPEG4_KEY(0x07))     \
    X(MPEG4VideoSubDescriptor, unsigned short, MaxGOV, maxGOV, OPTIONAL, 0x8006, 0x0D, TRELKIT_MPEG4_KEY(0x08))       \
    X(MPEG4VideoSubDescriptor, unsigned short, BVOPCount, bVOPCount, OPTIONAL, 0x8007, 0x0D, TRELKIT_MPEG4_KEY(0x09)) \
    X(MPEG4VideoSubDescriptor, unsigned int, BitRate, bitRate, OPTIONAL, 0x8008, 0x0D, TRELKIT_MPEG4_KEY(0x0B))       \
    X(MPEG4VideoSubDescriptor, unsigned char, ProfileAndLevel, profileAndLevel, OPTIONAL, 0x8009, 0x0D,               \
      TRELKIT_MPEG4_KEY(0x0A))

namespace mxfkeys {
namespace sets {
// These constants have the same names as the classes below; the sets namespace keeps the two
// apart. Being inline, they can be defined in a header that many source files include.
inline constexpr KLVKey MPEGVideoDescriptor = setKey(0x51);
inline constexpr KLVKey MPEGAudioDescriptor = setKey(0x5E);
inline constexpr KLVKey MPEG4VideoSubDescriptor = setKey(0x68);
inline constexpr KLVKey AVCVideoSubDescriptor = setKey(0x6E);
}  // namespace sets
namespace mpegVideoDescriptor {
// Each list is expanded in a namespace of its own because names recur between sets: BitRate and
// ProfileAndLevel, for example, occur in both the MPEG video and the MPEG-4 list. The classes
// named in the rows are declared further down, so the key form of a row cannot rely on a complete
// class.
TRELKIT_MPEG_VIDEO_ROWS(TRELKIT_ROW_KEY)
}  // namespace mpegVideoDescriptor
namespace mpegAudioDescriptor {
TRELKIT_MPEG_AUDIO_ROWS(TRELKIT_ROW_KEY)
}  // namespace mpegAudioDescriptor
namespace avcVideoSubDescriptor {
TRELKIT_AVC_VIDEO_ROWS(TRELKIT_ROW_KEY)
}  // namespace avcVideoSubDescriptor
namespace mpeg4VideoSubDescriptor {
TRELKIT_MPEG4_VIDEO_ROWS(TRELKIT_ROW_KEY)
}  // namespace mpeg4VideoSubDescriptor
}  // namespace mxfkeys

// Adds ten properties to those inherited from the CDCI picture descriptor. A new row in the list
// brings its key, accessors and member with it, and its key and tag must also reach the primer
// through the factory constructor.
class MPEGVideoDescriptor : public CDCIPictureDescriptor {
public:
    static boost::shared_ptr<MPEGVideoDescriptor> create();
    ~MPEGVideoDescriptor() override;

    TRELKIT_MPEG_VIDEO_ROWS(TRELKIT_ROW_ACCESSORS)

private:
    // The same list as above, so accessors and members cannot drift apart. The members are
    // declared in row order, which is also the order in which they are initialized.
    TRELKIT_MPEG_VIDEO_ROWS(TRELKIT_ROW_MEMBER)
};

class MPEGAudioDescriptor : public SoundDescriptor {
public:
    static boost::shared_ptr<MPEGAudioDescriptor> create();
    ~MPEGAudioDescriptor() override;

    TRELKIT_MPEG_AUDIO_ROWS(TRELKIT_ROW_ACCESSORS)

private:
    TRELKIT_MPEG_AUDIO_ROWS(TRELKIT_ROW_MEMBER)
};

// A sub-descriptor rather than a picture descriptor, so it holds only the AVC parameters; the
// general picture properties stay with the descriptor it hangs on.
class AVCVideoSubDescriptor : public SubDescriptor {
public:
    static boost::shared_ptr<AVCVideoSubDescriptor> create();
    ~AVCVideoSubDescriptor() override;

    TRELKIT_AVC_VIDEO_ROWS(TRELKIT_ROW_ACCESSORS)

private:
    TRELKIT_AVC_VIDEO_ROWS(TRELKIT_ROW_MEMBER)
};

class MPEG4VideoSubDescriptor : public SubDescriptor {
public:
    static boost::shared_ptr<MPEG4VideoSubDescriptor> create();
    ~MPEG4VideoSubDescriptor() override;

    TRELKIT_MPEG4_VIDEO_ROWS(TRELKIT_ROW_ACCESSORS)

private:
    TRELKIT_MPEG4_VIDEO_ROWS(TRELKIT_ROW_MEMBER)
};

class MPEGVideoDescriptorFactory : public CDCIPictureDescriptorFactory {
public:
    // The base constructors have already entered the inherited properties, so only the ten of this
    // set remain to be added. The primer is indexed by key: entering a key twice replaces its tag,
    // while two keys with the same tag both remain.
    MPEGVideoDescriptorFactory();
    boost::shared_ptr<MetadataRoot> create() override { return MPEGVideoDescriptor::create(); }
    // Names the exact class. Without this override the factory would report the type of its base,
    // the CDCI picture descriptor, and lookup by type would go wrong.
    const std::type_info& getType() const override { return typeid(MPEGVideoDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

class MPEGAudioDescriptorFactory : public SoundDescriptorFactory {
public:
    MPEGAudioDescriptorFactory();
    boost::shared_ptr<MetadataRoot> create() override { return MPEGAudioDescriptor::create(); }
    const std::type_info& getType() const override { return typeid(MPEGAudioDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

class AVCVideoSubDescriptorFactory : public SubDescriptorFactory {
public:
    AVCVideoSubDescriptorFactory();
    // The new object is returned as a MetadataRoot pointer, and shared ownership passes to the
    // caller.
    boost::shared_ptr<MetadataRoot> create() override { return AVCVideoSubDescriptor::create(); }
    const std::type_info& getType() const override { return typeid(AVCVideoSubDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

class MPEG4VideoSubDescriptorFactory : public SubDescriptorFactory {
public:
    MPEG4VideoSubDescriptorFactory();
    boost::shared_ptr<MetadataRoot> create() override { return MPEG4VideoSubDescriptor::create(); }
    const std::type_info& getType() const override { return typeid(MPEG4VideoSubDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

// The MPEG video, MPEG-4 sub-descriptor, MPEG audio and AVC sub-descriptor factories, in this order.
class MXFMPEGMetadataModelFactory : public MXFMetadataModelFactory {
public:
    MXFMPEGMetadataModelFactory();
    // The base class searches this list in order, and the caller gets the list itself, not a copy.
    // As the base remembers its choices, a factory inserted later does not take over a set key or
    // type that has already been looked up.
    std::vector<boost::shared_ptr<MXFMetadataFactory>>& getFactories() override { return m_Factories; }

private:
    // Shares ownership of the set factories, which therefore live at least as long as their
    // entries here.
    std::vector<boost::shared_ptr<MXFMetadataFactory>> m_Factories;
};
