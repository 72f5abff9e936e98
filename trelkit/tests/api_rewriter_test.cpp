// The API's in-place rewriter on files the driver wrote (D-10, version 1.2; long-GOP AVC, version
// 1.3), learnt through a random reader: the fill key version each file's header sets, a new
// product name in the header metadata (same size, mediainfo shows it, the file still decodes), a
// model too long for its section refused with the file untouched, one edit unit's picture
// replaced without touching the others, a partition without header metadata, and an index entry
// that points into an element.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <boost/make_shared.hpp>

#include "driver_test_support.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/readers.h"
#include "trelkit/api/rewriter.h"
#include "trelkit/api/writers.h"
#include "trelkit/klv/ber.h"
#include "trelkit/metadata/preface.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/structure_coding.h"

namespace {

using namespace driver_test;
using boost::shared_ptr;
using klv_test::Failure;

std::string Scratch() {
    static const std::string folder = vesk_test::ScratchDir();
    return folder;
}

// The flat GOP of 15 pictures at 1080 lines, repeated; or two D-10 frames of ffmpeg's.
shared_ptr<ClipSource> LongGOPSource() {
    const std::string path = Scratch() + "/gop.264";
    static const Bytes stream = [&] {
        RunOk("ffmpeg -v error -nostdin -y -f lavfi -i color=gray:size=1920x1080:rate=60000/1001 -frames:v 15 "
              "-c:v libx264 -preset veryfast -bf 2 -g 15 -pix_fmt yuv420p -x264-params aud=1 -f h264 " + Quote(path));
        return vesk_test::ReadFileBytes(path);
    }();
    auto source = boost::make_shared<ClipSource>();
    source->metadata = LongGOP(30);
    source->pictures = AccessUnits(stream);
    source->count = 30;
    return source;
}

shared_ptr<ClipSource> D10Source() {
    auto source = boost::make_shared<ClipSource>();
    source->metadata = D10(3);
    const std::string path = Scratch() + "/d10.m2v";
    static const Bytes stream = [&] {
        RunOk("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x608:rate=25 -frames:v 3 -c:v mpeg2video "
              FFMPEG_MPEG2_SLICES "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -g 1 "
              "-flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -qmax 12 -ps 1 -f mpeg2video " + Quote(path));
        return vesk_test::ReadFileBytes(path);
    }();
    source->pictures = Pictures(stream);
    source->secondElements = {Bytes(1920 * 32 + 4, 0)};  // eight silent AES3 channels
    source->count = 3;
    return source;
}

std::string Written(const shared_ptr<ClipSource>& source, const std::string& name) {
    const std::string path = Scratch() + "/" + name;
    auto file = boost::make_shared<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    createTrelkitDriver(source)->drive(createTrelkitWriter(file));
    file->close();
    return path;
}

std::string Md5(const std::string& path) { return RunOk("md5sum " + Quote(path) + " | cut -c1-32"); }

// Packet MD5s of both kinds of stream in file order.
std::vector<std::string> FrameMd5(const std::string& path) { return PacketMd5s("-i " + Quote(path), "v:0"); }

class ModelKeeper : public TrelkitMetadataHandler {
public:
    shared_ptr<Preface> preface;
    void startMetadata() override {}
    void endMetadata() override {}
    void model(const std::vector<shared_ptr<MetadataRoot>>& objects) override {
        preface = boost::dynamic_pointer_cast<Preface>(objects.at(0));
    }
    void xmlMetadata(const unsigned char*, uint64_t) override {}
};

// Index segments on their way to the rewriter, with one entry's offset moved.
class ShiftingIndex : public MXFIndexHandler {
public:
    MXFIndexHandler* next = nullptr;
    size_t entry = 0;
    int64_t shift = 0;
    void startIndex() override { next->startIndex(); }
    void endIndex() override { next->endIndex(); }
    void handle(const MXFIndexTableSegment& segment) override {
        MXFIndexTableSegment copy = segment;
        const int64_t first = copy.IndexStartPosition;
        if (int64_t(entry) >= first && int64_t(entry) < first + int64_t(copy.IndexEntryArray.size())) {
            copy.IndexEntryArray[entry - first].StreamOffset += shift;
        }
        next->handle(copy);
    }
};

template <typename T>
shared_ptr<T> Borrowed(T* object) {
    return shared_ptr<T>(object, [](T*) {});
}

// A rewriter over the file, taught its partitions and index through a random reader.
struct Rewriting {
    shared_ptr<std::fstream> file;
    shared_ptr<TrelkitRewriter> rewriter;
    ShiftingIndex index;

    explicit Rewriting(const std::string& path, int64_t shift = 0) {
        file = boost::make_shared<std::fstream>(path, std::ios::in | std::ios::out | std::ios::binary);
        rewriter = createTrelkitRewriter(file);
        index.next = rewriter->getInitializingIndexHandler();
        index.entry = 1;
        index.shift = shift;
        auto reader = createTrelkitRandomReader(boost::make_shared<std::ifstream>(path, std::ios::binary));
        reader->setStructureHandler(Borrowed(rewriter->getInitializingStructureHandler()));
        reader->setIndexHandler(Borrowed<MXFIndexHandler>(&index));
        reader->initialize();
        reader->readIndex(0, false);
    }
    ~Rewriting() { file->close(); }
};

shared_ptr<Preface> ReadModel(const std::string& path) {
    auto keeper = boost::make_shared<ModelKeeper>();
    auto reader = createTrelkitRandomReader(boost::make_shared<std::ifstream>(path, std::ios::binary));
    reader->setMetadataHandler(keeper);
    reader->readMetadata(0);
    return keeper->preface;
}

void Code(TrelkitMetadataHandler* handler, const shared_ptr<Preface>& preface) {
    handler->startMetadata();
    handler->model({preface});
    handler->endMetadata();
}

TEST(TrelkitRewriter, LearningTheFileSetsTheFillKeyVersionOfItsHeader) {
    const std::string d10 = Written(D10Source(), "learn_d10.mxf"), avc = Written(LongGOPSource(), "learn_avc.mxf");
    EXPECT_EQ(klvutil::stream_word(*Rewriting(d10).file), 0);
    EXPECT_EQ(klvutil::stream_word(*Rewriting(avc).file), 2);
}

TEST(TrelkitRewriter, ProductNameInPlaceAndAModelTooLongForItsSection) {
    const std::string path = Written(D10Source(), "name.mxf");
    const auto size = std::filesystem::file_size(path);
    const std::vector<std::string> pictures = FrameMd5(path);
    shared_ptr<Preface> preface = ReadModel(path);
    ASSERT_TRUE(preface);
    {
        Rewriting r(path);
        preface->getIdentificationAt(0)->setProductName(L"Renamed in place");
        r.rewriter->selectMetadataPartition(0, false);
        EXPECT_EQ(r.rewriter->getMetadataHandler(), r.rewriter->getMetadataHandler());
        Code(r.rewriter->getMetadataHandler(), preface);
    }
    EXPECT_EQ(std::filesystem::file_size(path), size);
    EXPECT_EQ(RunOk("mediainfo --Inform='General;%Encoded_Application_Name%' " + Quote(path)), "Renamed in place\n");
    EXPECT_EQ(FrameMd5(path), pictures);
    EXPECT_EQ(RunOk("ffmpeg -v error -nostdin -i " + Quote(path) + " -f null -"), "");

    const std::string before = Md5(path);
    Rewriting r(path);
    preface->getIdentificationAt(0)->setProductName(std::wstring(20000, L'x'));
    r.rewriter->selectMetadataPartition(0, false);
    EXPECT_EQ(Failure([&] { Code(r.rewriter->getMetadataHandler(), preface); }),
              "assertion failure: correct headerByteCount");
    r.file->flush();
    EXPECT_EQ(Md5(path), before);
    // The footer of a file of known duration holds no header metadata.
    EXPECT_EQ(Failure([&] { r.rewriter->selectMetadataPartition(1, false); }), "assertion failure: has space for metadata");
}

TEST(TrelkitRewriter, OneEditUnitsPictureReplaced) {
    const std::string path = Written(D10Source(), "unit.mxf");
    const std::vector<std::string> before = FrameMd5(path);
    ASSERT_EQ(before.size(), 3u);
    // Edit unit 1 gets the picture of edit unit 2 (ffmpeg's hash of the first packet is not that of its bytes).
    const Bytes picture = D10Source()->pictures.at(2);
    {
        Rewriting r(path);
        r.rewriter->selectEssence(0, 1, false);
        r.rewriter->getGCStructureHandler()->startEditUnit();
        r.rewriter->getGCEssenceHandler()->pictureElement(trelkit::EK_D10_PICTURE, picture.data(), picture.size());
        r.rewriter->getGCStructureHandler()->endEditUnit();
    }
    std::vector<std::string> expected = before;
    expected[1] = before[2];
    EXPECT_EQ(FrameMd5(path), expected);
    EXPECT_NE(before[1], before[2]);
}

TEST(TrelkitRewriter, AnIndexEntryPointingIntoAnElementIsRefused) {
    const std::string path = Written(LongGOPSource(), "index.mxf");
    const std::string before = Md5(path);
    const Bytes picture = LongGOPSource()->pictures.at(1);
    Rewriting r(path, 40);
    r.rewriter->selectEssence(0, 1, false);
    const std::string failure = Failure([&] {
        r.rewriter->getGCStructureHandler()->startEditUnit();
        r.rewriter->getGCEssenceHandler()->pictureElement(trelkit::EK_MPEG_PICTURE_FRAME, picture.data(), picture.size());
        r.rewriter->getGCStructureHandler()->endEditUnit();
    });
    // The edit unit is read where the entry points: no key starts there.
    EXPECT_EQ(failure.substr(0, 17), "invalid SMPTE key") << failure;
    r.file->flush();
    EXPECT_EQ(Md5(path), before);
}

}  // namespace
