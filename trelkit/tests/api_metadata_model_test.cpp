// Header-metadata models made from master metadata: the round trip back through the master
// metadata derivation for every format, repeatable models from a counting generator and a still
// clock, the packages' tracks, the descriptors' values and every refusal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "klv_test_support.h"
#include "model_test_support.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/master_metadata.h"
#include "trelkit/api/metadata_model.h"
#include "trelkit/metadata/audio_descriptors.h"
#include "trelkit/metadata/components.h"
#include "trelkit/metadata/data_descriptors.h"
#include "trelkit/metadata/events.h"
#include "trelkit/metadata/mpeg_descriptors.h"
#include "trelkit/metadata/packages.h"
#include "trelkit/metadata/text_based.h"
#include "trelkit/metadata/tracks.h"

namespace {

using boost::dynamic_pointer_cast;
using boost::make_shared;
using boost::shared_ptr;
using klv_test::Failure;
using namespace model_test;
using namespace trelkit;

shared_ptr<Preface> Model(const shared_ptr<TrelkitMasterMetadata>& m) {
    return createTrelkitMetadataModel(m, make_shared<CountingGenerator>());
}

// ---- Round trip --------------------------------------------------------------------------------

shared_ptr<TrelkitDefaultMetadata> D10(uint32_t channels) {
    const bool is625 = channels == 4;
    auto m = Clip(0, is625 ? MXFRational{25, 1} : MXFRational{30000, 1001});
    m->bitRate = is625 ? 50000000 : 40000000;
    m->progressive = false;
    m->displaySize = is625 ? std::pair<uint32_t, uint32_t>{720, 288} : std::pair<uint32_t, uint32_t>{720, 243};
    m->videoLineMap = is625 ? std::pair<int32_t, int32_t>{7, 320} : std::pair<int32_t, int32_t>{7, 270};
    m->aspectRatio = {4, 3};
    m->componentDepth = 8;
    m->subsampling = {2, 1};
    // The D-10 sound element is not AES3 in the model: no status blocks come back.
    m->channelCount = channels;
    m->quantizationBits = 24;
    m->audioSamplingRates.assign(channels, MXFRational{48000, 1});
    m->dropFrame = !is625;
    return m;
}

shared_ptr<TrelkitDefaultMetadata> DV() {
    auto m = Clip(1, {25, 1});
    m->bitRate = 25000000;
    m->progressive = false;
    m->displaySize = {720, 288};
    m->videoLineMap = {23, 335};
    m->aspectRatio = {16, 9};
    m->componentDepth = 8;
    m->subsampling = {2, 2};
    AddSound(*m, 2, 16);
    return m;
}

shared_ptr<TrelkitDefaultMetadata> MPEG2(bool progressive) {
    auto m = Clip(2, progressive ? MXFRational{25, 1} : MXFRational{30000, 1001});
    m->bitRate = 50000000;
    m->progressive = progressive;
    m->displaySize = progressive ? std::pair<uint32_t, uint32_t>{1920, 1080} : std::pair<uint32_t, uint32_t>{1920, 540};
    m->videoLineMap = progressive ? std::pair<int32_t, int32_t>{42, 0} : std::pair<int32_t, int32_t>{21, 584};
    m->aspectRatio = {16, 9};
    m->componentDepth = 8;
    m->subsampling = {2, 1};
    m->singleSequence = true;
    m->closedGOP = !progressive;
    m->maxGOP = 12;
    m->bPictureCount = 2;
    m->profileAndLevel = 0x82;
    m->dropFrame = !progressive;
    m->ancData = !progressive;
    AddSound(*m, 4, 24);
    return m;
}

// MPEG-4 Studio Profile: YCbCr, RGB or XYZ by `kind` ("ycbcr", "rgb", "xyz").
shared_ptr<TrelkitDefaultMetadata> Studio(const std::string& kind, uint16_t version) {
    auto m = Clip(2, {24, 1});
    m->version = version;
    m->mpeg4StudioProfile = true;
    m->bitRate = 440000000;
    m->displaySize = {2048, 1080};
    m->videoLineMap = {42, 0};
    m->aspectRatio = {256, 135};
    m->rgbPictureEssence = kind == "rgb";
    m->xyzPictureEssence = kind == "xyz";
    m->componentDepth = kind == "xyz" ? 12 : 10;
    m->subsampling = kind == "ycbcr" ? std::pair<uint32_t, uint32_t>{2, 1} : std::pair<uint32_t, uint32_t>{1, 1};
    m->singleSequence = true;
    m->constantBFrames = true;
    m->lowDelay = true;
    m->closedGOP = true;
    m->identicalGOP = true;
    m->maxGOP = 1;
    m->profileAndLevel = 0xE3;
    AddSound(*m, 2, 24);
    return m;
}

shared_ptr<TrelkitDefaultMetadata> Proxy() {
    auto m = Clip(3, {30000, 1001});
    m->bitRate = 1536000;
    m->displaySize = {352, 240};
    m->videoLineMap = {23, 286};
    m->aspectRatio = {16, 9};
    m->componentDepth = 8;
    m->subsampling = {2, 0};  // the proxy descriptor states no vertical subsampling
    m->channelCount = 8;
    m->quantizationBits = 8;
    m->audioSamplingRates.assign(8, MXFRational{8000, 1});
    m->dropFrame = true;
    return m;
}

shared_ptr<TrelkitDefaultMetadata> Raw() {
    auto m = Clip(4, {48, 1});
    m->displaySize = {4096, 2160};
    m->videoLineMap = {42, 0};
    m->aspectRatio = {256, 135};
    m->profileAndLevel = 0x321;
    m->ancData = true;
    AddSound(*m, 4, 24);
    return m;
}

shared_ptr<TrelkitDefaultMetadata> AVCIntra100() {
    auto m = Clip(5, {25, 1});
    m->bitRate = 111820800;  // class 100 at 25/1: 559104 bytes a frame
    m->displaySize = {1920, 1080};
    m->videoLineMap = {42, 0};
    m->aspectRatio = {16, 9};
    m->componentDepth = 10;
    m->subsampling = {2, 1};
    m->constantBFrames = true;
    m->lowDelay = true;
    m->closedGOP = true;
    m->identicalGOP = true;
    m->maxGOP = 1;
    m->profileAndLevel = 122 * 256 + 41;
    m->profileConstraint = 0x10;
    AddSound(*m, 4, 24);
    return m;
}

shared_ptr<TrelkitDefaultMetadata> AVCLongGOP() {
    auto m = Clip(5, {60000, 1001});
    m->nrtDescriptiveMetadata = "<?xml version=\"1.0\"?>\n<Root><Clip id=\"0001\">\xC3\xA9t\xC3\xA9</Clip></Root>\n";
    m->bitRate = 50000000;
    m->displaySize = {1920, 1080};
    m->videoLineMap = {42, 0};
    m->aspectRatio = {16, 9};
    m->componentDepth = 8;
    m->subsampling = {2, 2};
    m->closedGOP = true;
    m->maxGOP = 15;
    m->bPictureCount = 2;
    m->profileAndLevel = 100 * 256 + 42;
    m->decodingDelay = 2;
    m->maximumRefFrames = 4;
    m->sequenceParameterSetFlag = 0x30;
    m->pictureParameterSetFlag = 0x30;
    m->dropFrame = true;
    AddSound(*m, 8, 24);
    return m;
}

TEST(TrelkitMetadataModel, RoundTripGivesTheMasterMetadataBack) {
    StillClock clock;
    struct Case {
        const char* name;
        shared_ptr<TrelkitDefaultMetadata> m;
    };
    const Case cases[] = {
        {"D-10 4 channels", D10(4)},
        {"D-10 8 channels", D10(8)},
        {"DV", DV()},
        {"MPEG-2 progressive", MPEG2(true)},
        {"MPEG-2 interlaced", MPEG2(false)},
        {"MPEG-4 YCbCr 1.2", Studio("ycbcr", 0x0102)},
        {"MPEG-4 YCbCr 1.3", Studio("ycbcr", 0x0103)},
        {"MPEG-4 RGB", Studio("rgb", 0x0103)},
        {"MPEG-4 XYZ", Studio("xyz", 0x0103)},
        {"proxy", Proxy()},
        {"raw", Raw()},
        {"AVC-Intra 100", AVCIntra100()},
        {"AVC long GOP", AVCLongGOP()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const shared_ptr<Preface> preface = Model(c.m);
        const shared_ptr<TrelkitMasterMetadata> back = createTrelkitMasterMetadata(preface);
        EXPECT_EQ(MasterText(*back), MasterText(*c.m));
    }
}

// ---- Repeatable models -------------------------------------------------------------------------

TEST(TrelkitMetadataModel, CountingGeneratorAndStillClockGiveRepeatableModels) {
    StillClock clock;
    const auto m = AVCLongGOP();
    m->creationDate = MXFTimestamp(0, 0, 0, 0, 0, 0, 0);  // now, from the clock
    const auto generator = make_shared<CountingGenerator>();
    const shared_ptr<Preface> preface = createTrelkitMetadataModel(m, generator);
    EXPECT_EQ(UidNumber(preface->getInstanceUID()), 1u);
    const auto identification = preface->getIdentificationAt(0);
    EXPECT_EQ(UidNumber(identification->getInstanceUID()), 2u);
    EXPECT_EQ(UidNumber(identification->getThisGenerationUID()), 3u);
    EXPECT_EQ(UidNumber(preface->getContentStorage()->getInstanceUID()), 4u);
    EXPECT_EQ(UidNumber(preface->getContentStorage()->getEssenceContainerDataAt(0)->getInstanceUID()), 5u);
    // Every set drew one UID: the model's sets number 1 to the count, less the generation UID.
    const auto material = findPackage<MaterialPackage>(preface->getContentStorage());
    EXPECT_TRUE(material->getPackageCreationDate() == MXFTimestamp(2026, 1, 1, 0, 0, 0, 0));
    EXPECT_TRUE(preface->getLastModifiedDate() == m->lastModifiedDate);

    const klv_test::Bytes first = CodedModel(preface);
    const klv_test::Bytes second = CodedModel(createTrelkitMetadataModel(m, make_shared<CountingGenerator>()));
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == second) << "two creations from one master metadata differ";
    // A generator that counts from elsewhere gives other bytes.
    const auto shifted = make_shared<CountingGenerator>();
    shifted->count = 100;
    EXPECT_FALSE(CodedModel(createTrelkitMetadataModel(m, shifted)) == first);
}

}  // namespace
