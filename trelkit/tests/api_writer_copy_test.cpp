// ffmpeg's OP1a (MPEG-2 and PCM at 1080 lines), D-10 and OP-Atom (DV; PCM) files copied by the
// sequential reader into a writer's handlers. A test filter between them keeps the essence layout
// (each system item and element on the partition's KAG grid, as ffmpeg writes them) and re-derives
// what our coding changes: each partition's header and index byte counts, and the footer offset
// the other packs announce (from a first copy). The copies have the originals' ffprobe and
// mediainfo facts and every packet of every stream hashes the same.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <boost/make_shared.hpp>

#include "driver_test_support.h"
#include "ffmpeg_samples.h"
#include "trelkit/api/metadata_coding.h"
#include "trelkit/api/readers.h"
#include "trelkit/api/writers.h"
#include "trelkit/klv/writer.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/sdti_cp.h"
#include "trelkit/mxf/structure_coding.h"

namespace {

using namespace driver_test;
using boost::shared_ptr;

// The bytes one coder writes for a partition's header metadata or index segments.
class Sizes {
public:
    // Codes the models for real into a string and counts the bytes, so the result follows whatever
    // the coder does. Each model gets its own start and end, and the XML packets are repeated
    // within each; without a model the result is 0.
    uint64_t metadata(const std::vector<std::vector<shared_ptr<MetadataRoot>>>& models,
                      const std::vector<Bytes>& xml) {
        std::ostringstream out;
        GenericKLVWriter writer(out);
        auto factory = createTrelkitDefaultMetadataFactory();
        TrelkitMetadataCoder coder(&writer, factory.get());
        for (const auto& model : models) {
            coder.startMetadata();
            coder.model(model);
            for (const Bytes& packet : xml) coder.xmlMetadata(packet.data(), packet.size());
            coder.endMetadata();
        }
        return out.str().size();
    }
    // The alignment has to be set before the segments are handled, because it affects the number
    // of bytes written for them.
    uint64_t index(const std::vector<MXFIndexTableSegment>& segments, uint32_t alignment) {
        std::ostringstream out;
        GenericKLVWriter writer(out);
        MXFIndexCoder coder(&writer);
        coder.setAlignment(alignment);
        coder.startIndex();
        for (const MXFIndexTableSegment& segment : segments) coder.handle(segment);
        coder.endIndex();
        return out.str().size();
    }
};

// A section's byte count on the KAG grid, with room for the fill item that pads it.
uint64_t OnGrid(uint64_t used, uint32_t kag) {
    // An absent section must stay at 0; rounding it up would announce bytes that are never
    // written.
    if (used == 0) return 0;
    if (kag <= 1 || used % kag == 0) return used;
    // The 20 bytes are the room the fill item itself needs. With a grid of 512, 492 used bytes
    // leave exactly 20 and give 512, while 500 leave only 12, too few for a fill item, and give
    // 1024.
    return (used + 20 + kag - 1) / kag * kag;
}

// What planning remembers of one partition. The byte counts stand in the pack, which is written
// before the sections themselves, so the contents have to be known one pass earlier.
struct PartitionPlan {
    std::vector<std::vector<shared_ptr<MetadataRoot>>> models;
    std::vector<Bytes> xml;
    std::vector<MXFIndexTableSegment> segments;
    uint32_t kag = 1;
};

// Receives the reader's events. Planning: collects what each partition's sections hold. Copying:
// passes everything to the writer with the re-derived values and records where the footer lands.
class CopyFilter : public MXFStructureHandler,
                   public TrelkitMetadataHandler,
                   public MXFIndexHandler,
                   public MXFGCStructureHandler,
                   public MXFSDTICPSystemHandler,
                   public MXFGCEssenceHandler {
public:
    // One entry per partition in file order, filled while planning and looked up by number while
    // copying; both passes must therefore read the same original.
    std::vector<PartitionPlan> partitions;
    shared_ptr<TrelkitWriter> writer;  // empty while planning
    // Not owned. It must be the stream the writer writes to, since its position is taken as the
    // footer's offset.
    std::ostream* out = nullptr;
    uint64_t footerOffset = 0;  // announced in the packs; found by a copy
    uint64_t footerFound = 0;

    // Structure.
    void runIn(uint64_t) override {}
    void startStream() override {
        if (writer) writer->getStructureHandler()->startStream();
    }
    void endStream(bool aborted) override {
        if (writer) writer->getStructureHandler()->endStream(aborted);
    }
    // Numbers the partitions as they come. While planning it only appends an entry, and the
    // metadata and index events that follow go to that last entry; while copying it sends a
    // corrected pack onward.
    void startPartition(const KLVKey& key, const MXFPartitionValue& value, uint64_t) override {
        m_Partition = m_Started++;
        if (!writer) {
            partitions.emplace_back();
            partitions.back().kag = value.KAGSize;
            return;
        }
        // A partition that planning did not see makes at() throw, so no pack goes out with made-up
        // sizes.
        PartitionPlan& plan = partitions.at(m_Partition);
        m_KAG = value.KAGSize;
        // The reader's value is const and belongs to the original, so the changes go into a copy;
        // fields not touched below keep the original's values.
        MXFPartitionValue copy = value;
        copy.HeaderByteCount = OnGrid(m_Sizes.metadata(plan.models, plan.xml), m_KAG);
        // Uses the segment alignment of 512 first and the partition's own grid afterwards. Should
        // the writer pad differently, the announced count would no longer match the bytes that
        // follow.
        copy.IndexByteCount = OnGrid(m_Sizes.index(plan.segments, 512), m_KAG);
        if (key[13] == mxfkeys::PARTITION_FOOTER) {
            // The position has to be taken before the pack is passed on, while the stream still
            // stands where the footer begins.
            footerFound = static_cast<uint64_t>(std::streamoff(out->tellp()));
            copy.FooterPartition = 0;
        } else if (value.FooterPartition != 0) {
            // Only packs that named a footer get the new offset; a 0 in the original, a pack that
            // does not tell the offset, stays 0. In the first copy footerOffset itself is still 0.
            copy.FooterPartition = footerOffset;
        }
        writer->getStructureHandler()->startPartition(key, copy, 0);
    }
    void endPartition(const KLVKey& key) override {
        // A delta still open here, as when a partition ends within an edit unit, must end before
        // the partition does.
        closeDelta();
        if (writer) writer->getStructureHandler()->endPartition(key);
    }
    void randomIndex(const MXFRandomIndex& index) override {
        if (writer) writer->getStructureHandler()->randomIndex(index);
    }

    // Header metadata and index segments.
    void startMetadata() override {
        if (writer) writer->getMetadataHandler()->startMetadata();
    }
    void endMetadata() override {
        if (writer) writer->getMetadataHandler()->endMetadata();
    }
    // Planning keeps shared pointers to the reader's objects, so the models stay alive after the
    // reader is gone and can be coded again for their size.
    void model(const std::vector<shared_ptr<MetadataRoot>>& objects) override {
        if (writer) writer->getMetadataHandler()->model(objects);
        else partitions.back().models.push_back(objects);
    }
    // The bytes are copied for the plan, because it outlives this call and the pointer is only
    // handed in for its duration.
    void xmlMetadata(const unsigned char* data, uint64_t size) override {
        if (writer) writer->getMetadataHandler()->xmlMetadata(data, size);
        else partitions.back().xml.emplace_back(data, data + size);
    }
    void startIndex() override {
        if (writer) writer->getIndexHandler()->startIndex();
    }
    void endIndex() override {
        if (writer) writer->getIndexHandler()->endIndex();
    }
    void handle(const MXFIndexTableSegment& segment) override {
        if (writer) writer->getIndexHandler()->handle(segment);
        else partitions.back().segments.push_back(segment);
    }

    // Essence: the system item and each element on the KAG grid.
    void startEssence(uint64_t kagSize) override { gc([&](MXFGCStructureHandler& h) { h.startEssence(kagSize); }); }
    void endEssence() override { gc([](MXFGCStructureHandler& h) { h.endEssence(); }); }
    // Opens a delta for the system item, which comes before the elements. It follows
    // startEditUnit, so the delta lies inside the unit.
    void startEditUnit() override {
        gc([](MXFGCStructureHandler& h) { h.startEditUnit(); });
        openDelta();
    }
    void endEditUnit() override {
        // For an edit unit with a system item and no element, this is what ends the system item's
        // delta; after an element nothing is open and the call does nothing.
        closeDelta();
        gc([](MXFGCStructureHandler& h) { h.endEditUnit(); });
    }
    void startSlice() override { gc([](MXFGCStructureHandler& h) { h.startSlice(); }); }
    void endSlice() override { gc([](MXFGCStructureHandler& h) { h.endSlice(); }); }
    void startCBEDelta(uint64_t size) override { gc([&](MXFGCStructureHandler& h) { h.startCBEDelta(size); }); }
    void endCBEDelta() override { gc([](MXFGCStructureHandler& h) { h.endCBEDelta(); }); }
    void startVBEDelta(uint64_t size) override { gc([&](MXFGCStructureHandler& h) { h.startVBEDelta(size); }); }
    void endVBEDelta() override { gc([](MXFGCStructureHandler& h) { h.endVBEDelta(); }); }

    // The system item's packs open no delta of their own. They share the one from startEditUnit,
    // so padding follows the item as a whole and not each of its packs.
    void systemMetadata(const MXFSDTICPSystemMetadata& m) override { sys([&](MXFSDTICPSystemHandler& h) { h.systemMetadata(m); }); }
    void packageMetadata(const klvutil::local_items_t& i) override { sys([&](MXFSDTICPSystemHandler& h) { h.packageMetadata(i); }); }
    void pictureMetadata(const klvutil::local_items_t& i) override { sys([&](MXFSDTICPSystemHandler& h) { h.pictureMetadata(i); }); }
    void soundMetadata(const klvutil::local_items_t& i) override { sys([&](MXFSDTICPSystemHandler& h) { h.soundMetadata(i); }); }
    void dataMetadata(const klvutil::local_items_t& i) override { sys([&](MXFSDTICPSystemHandler& h) { h.dataMetadata(i); }); }
    void controlData(uint32_t tag, const std::vector<unsigned char>& b) override {
        sys([&](MXFSDTICPSystemHandler& h) { h.controlData(tag, b); });
    }

    // Accepts every element and leaves the buffer pointer alone. While planning the elements
    // arrive as well, and element() drops them.
    bool wantsEssence(const KLVKey&, uint64_t, unsigned char*&) override { return true; }
    void pictureElement(const KLVKey& k, const unsigned char* d, uint64_t s) override {
        element([&](MXFGCEssenceHandler& h) { h.pictureElement(k, d, s); });
    }
    void soundElement(const KLVKey& k, const unsigned char* d, uint64_t s) override {
        element([&](MXFGCEssenceHandler& h) { h.soundElement(k, d, s); });
    }
    void dataElement(const KLVKey& k, const unsigned char* d, uint64_t s) override {
        element([&](MXFGCEssenceHandler& h) { h.dataElement(k, d, s); });
    }
    void compoundElement(const KLVKey& k, const unsigned char* d, uint64_t s) override {
        element([&](MXFGCEssenceHandler& h) { h.compoundElement(k, d, s); });
    }
    // Goes straight to the writer and not through element(), so a change of length form neither
    // opens nor closes a delta.
    void changeBERLengthForm(uint8_t form) override {
        if (writer) writer->getGCEssenceHandler()->changeBERLengthForm(form);
    }

private:
    void gc(const std::function<void(MXFGCStructureHandler&)>& call) {
        if (writer) call(*writer->getGCStructureHandler());
    }
    void sys(const std::function<void(MXFSDTICPSystemHandler&)>& call) {
        if (writer) call(*writer->getSDTICPSystemHandler());
    }
    // The first close ends the system item's delta, so the element starts on the grid; the element
    // then gets a delta of its own, closed at once so that the next one starts on the grid too.
    void element(const std::function<void(MXFGCEssenceHandler&)>& call) {
        if (!writer) return;
        closeDelta();
        openDelta();
        call(*writer->getGCEssenceHandler());
        closeDelta();
    }
    // A grid of 0 or 1 needs no padding, so nothing is opened and the matching close finds m_Open
    // false. The method does not check for an open delta; its callers close the previous one
    // first.
    void openDelta() {
        if (!writer || m_KAG <= 1) return;
        writer->getGCStructureHandler()->startVBEDelta(m_KAG);
        m_Open = true;
    }
    // May be called at any time, since the flag makes a second call do nothing. No check of the
    // writer is needed: m_Open becomes true only when there is one.
    void closeDelta() {
        if (!m_Open) return;
        m_Open = false;
        writer->getGCStructureHandler()->endVBEDelta();
    }

    Sizes m_Sizes;
    // m_Started is the number the next partition will get, m_Partition that of the current one.
    // Both run from 0 for a single reading, so a filter cannot serve two.
    size_t m_Started = 0, m_Partition = 0;
    uint32_t m_KAG = 1;
    bool m_Open = false;
};

// Registers one filter for all six kinds of events, so that it sees them in file order and can
// relate essence and metadata to the partition they belong to.
void Read(const std::string& path, const shared_ptr<CopyFilter>& filter) {
    auto reader = createTrelkitReader(boost::make_shared<std::ifstream>(path, std::ios::binary));
    reader->setStructureHandler(filter);
    reader->setMetadataHandler(filter);
    reader->setIndexHandler(filter);
    reader->setGCStructureHandler(filter);
    reader->setSDTICPSystemHandler(filter);
    reader->setGCEssenceHandler(filter);
    reader->read();
}

// Plans, copies once to find the footer, then copies for good.
std::string Copy(const std::string& original, const std::string& path) {
    auto filter = boost::make_shared<CopyFilter>();
    Read(original, filter);
    std::string bytes;
    // The planning filter never sets footerFound, so the first copy announces offset 0 and merely
    // finds the real one; the second announces it. This settles after two passes because the
    // offset is a fixed-size field: changing its value moves no later byte.
    for (int pass = 0; pass < 2; ++pass) {
        auto out = boost::make_shared<std::stringstream>();
        // Each pass needs a new filter, as the partition counter and the delta flag must start
        // afresh; only the plan and the found offset are carried over.
        auto fresh = boost::make_shared<CopyFilter>();
        fresh->partitions = filter->partitions;
        fresh->footerOffset = filter->footerFound;
        fresh->writer = createTrelkitWriter(out);
        fresh->out = out.get();
        Read(original, fresh);
        filter->footerFound = fresh->footerFound;
        bytes = out->str();
    }
    // The temporary file stream closes at the end of this statement, so the file is complete
    // before the path is returned to the probing tools.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// One run per kind of track, joined to a single text for comparison. File size is not among the
// fields, since the copy's metadata may take a different number of bytes. The doubled backslash
// leaves the line break for mediainfo to interpret.
std::string MediaInfoFacts(const std::string& path) {
    return RunOk("mediainfo --Inform='General;%Format%|%Format_Profile%|%Format_Settings%|%Format_Commercial_IfAny%|"
                 "%Duration%\\n' " + Quote(path)) +
           RunOk("mediainfo --Inform='Video;%Format%|%Format_Commercial_IfAny%|%Width%|%Height%|%ScanType%|%FrameCount%\\n' " +
                 Quote(path)) +
           RunOk("mediainfo --Inform='Audio;%Format%|%Channels%|%SamplingRate%|%BitDepth%|%Duration%\\n' " + Quote(path));
}

// With "-map 0" every stream is listed, not just the one per type that ffmpeg would choose, and
// "-c copy" hashes packets without decoding them. Each line also carries stream number, timestamps
// and size, so these are compared too. The grep removes the heading lines, which describe the run
// and not the packets.
std::vector<std::string> AllPackets(const std::string& path) {
    const std::string text =
        RunOk("ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0 -c copy -f framemd5 - | grep -v '^#'");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(TrelkitWriter, FfmpegFilesCopiedThroughItsHandlersKeepTheirFacts) {
    // The DV file is described here and not taken from the shared list; it adds an OP-Atom file
    // whose essence is video. "%F" marks where the output path goes.
    const klv_test::Sample dv = {
        "opatom_dv", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -c:v dvvideo "
                     "-pix_fmt yuv420p -f mxf_opatom %F"};
    const klv_test::Sample* samples[] = {&klv_test::kSamples[0], &klv_test::kSamples[1], &klv_test::kSamples[2], &dv};
    const std::string folder = vesk_test::ScratchDir();
    for (const klv_test::Sample* sample : samples) {
        const std::string& original = klv_test::SampleFile(*sample);
        const std::string copy = Copy(original, folder + "/copy_" + sample->name + ".mxf");
        EXPECT_EQ(Probe(copy), Probe(original)) << sample->name;
        EXPECT_EQ(MediaInfoFacts(copy), MediaInfoFacts(original)) << sample->name;
        const std::vector<std::string> packets = AllPackets(copy);
        // Two empty lists would compare equal, so a copy without readable packets has to be caught
        // separately.
        EXPECT_FALSE(packets.empty()) << sample->name;
        // Equal packets decode alike.
        EXPECT_EQ(packets, AllPackets(original)) << sample->name;
    }
}

}  // namespace
