// Kivo cards and the lengths inside their files, through veskhost. Valid cards recorded through
// the clip-writer library (DV 100 and AVC-Intra 100 at 59.94i and 50i, two or four channels of 16
// or 24 bits) and the kit's one-file writer list every clip whole without a record and deliver the
// bytes ffprobe finds. Whole files whose lengths or counts do not hold (an element's length running
// into the footer, a footer index segment or partition pack whose length does not end where a key
// begins, an index with edit units of 0 bytes, a footer place the header partition pack misnames)
// are refused when listed and when read, each with a record naming the file, the byte and the
// cause, never a bare failure code and never a byte the file does not hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kivo_card_maker.h"
#include "mxf_test_util.h"
#include "vesk_test/mxf_damage.h"
#include "vesk_test/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A card of four exported clips and a one-file clip, recorded once per test process.
const std::string& RecordedCard() {
    static const std::string card = [] {
        const std::string root = mxf_test::ProcessFolder("kivo-lengths") + "/card";
        std::filesystem::remove_all(root);
        const kivo_card::Export exports[] = {
            {"dv 59.94", 3, 2, 16, {0x04, 0x03, 0x02, 0x01}, 0},
            {"dv 50", 3, 4, 24, {0x00, 0x00, 0x00, 0x01}, 1},
            {"avci 59.94", 7, 4, 24, {0x10, 0x00, 0x00, 0x02}, 0},
            {"avci 50", 7, 2, 16, {0x00, 0x30, 0x00, 0x03}, 1},
        };
        const std::string scratch = mxf_test::ProcessFolder("kivo-lengths") + "/essence";
        for (const kivo_card::Export& clip : exports) {
            const std::string error = kivo_card::ExportClip(root, clip, 3, scratch);
            EXPECT_EQ(error, "") << clip.name;
            if (!error.empty()) return std::string();
        }
        const std::string error = kivo_card::WriteOneFileClip(root, "LONGGOP1");
        EXPECT_EQ(error, "");
        std::filesystem::remove_all(scratch);
        return error.empty() ? root : std::string();
    }();
    return card;
}

class RemoveRecordedCard : public ::testing::Environment {
public:
    void TearDown() override { std::filesystem::remove_all(mxf_test::ProcessFolder("kivo-lengths")); }
};
::testing::Environment* const kRemoveRecordedCard = ::testing::AddGlobalTestEnvironment(new RemoveRecordedCard);

vesk_test::CommandResult Veskhost(const std::string& arguments) {
    return vesk_test::Run(std::string(VESK_VESKHOST) + " " + arguments.substr(0, arguments.find(' ')) + " " +
                          vesk_test::ShellQuote(VESK_BRANNIC) + arguments.substr(arguments.find(' ')));
}

// The files of a card folder, sorted.
std::vector<std::string> FilesOf(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// ffprobe's packets of a clip-wrapped file: where each lies in the file and its size.
std::vector<std::pair<uint64_t, uint64_t>> PacketsOf(const std::string& path) {
    std::vector<std::pair<uint64_t, uint64_t>> packets;
    std::istringstream probe(vesk_test::Run("ffprobe -v error -show_packets -of csv=p=0 -show_entries packet=pos,size " +
                                            vesk_test::ShellQuote(path))
                                 .output);
    for (std::string line; std::getline(probe, line);) {
        unsigned long long size = 0, pos = 0;
        if (std::sscanf(line.c_str(), "%llu,%llu", &size, &pos) == 2) packets.emplace_back(pos, size);
    }
    return packets;
}

// A KLV item of a file: where its key stands, its value and its length.
struct Item {
    uint64_t at = 0, value = 0, length = 0;
    uint8_t key[16] = {};
};

// The items of a whole file, in order, stepping over each by its BER length.
std::vector<Item> ItemsOf(const Bytes& bytes) {
    std::vector<Item> items;
    for (uint64_t at = 0; at + 17 <= bytes.size();) {
        Item item;
        item.at = at;
        std::memcpy(item.key, &bytes[at], 16);
        const uint8_t first = bytes[at + 16];
        const unsigned count = first >= 0x80 ? first & 0x7Fu : 0;
        for (unsigned i = 0; i < count; ++i) item.length = item.length << 8 | bytes[at + 17 + i];
        if (count == 0) item.length = first;
        item.value = at + 17 + count;
        items.push_back(item);
        at = item.value + item.length;
    }
    return items;
}

bool IsFooterPack(const Item& item) { return item.key[5] == 0x05 && item.key[13] == 0x04; }
bool IsIndexSegment(const Item& item) { return item.key[5] == 0x53 && item.key[13] == 0x10; }
bool IsElement(const Item& item) { return item.key[4] == 0x01 && item.key[5] == 0x02 && item.key[10] == 0x03; }

const Item& Last(const std::vector<Item>& items, const std::function<bool(const Item&)>& is) {
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (is(*it)) return *it;
    }
    ADD_FAILURE() << "no such item";
    return items.front();
}

TEST(KivoCardLengths, ValidCardsListWholeAndDeliverTheBytesFfprobeFinds) {
    for (const char* tool : {"ffmpeg", "ffprobe", "x264", "sox"}) VESK_REQUIRE_TOOL(tool);
    const std::string card = RecordedCard();
    ASSERT_FALSE(card.empty());
    const auto listing = Veskhost("clips " + vesk_test::ShellQuote(card) + " --json");
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    EXPECT_EQ(listing.output.find("recorded"), std::string::npos) << listing.output;
    const std::string out = vesk_test::ScratchDir();
    // Four exported clips of three pictures, the one-file clip of four.
    int pictures[5] = {};
    for (int i = 0; i < 5; ++i) {
        const vesk_test::ListedClip clip = vesk_test::ListedClipOf(listing.output, i);
        EXPECT_EQ(clip.result, "0x00000000") << i << "\n" << listing.output;
        pictures[i] = static_cast<int>(clip.pictureLength);
        // The exported clips' sound tracks run at the picture rate.
        if (clip.pictureLength == 3) {
            EXPECT_EQ(clip.soundLength, 3) << i << "\n" << listing.output;
        }
    }
    std::sort(std::begin(pictures), std::end(pictures));
    EXPECT_EQ(std::vector<int>(std::begin(pictures), std::end(pictures)), (std::vector<int>{3, 3, 3, 3, 4}));

    // Every OP-Atom file delivers exactly the bytes of ffprobe's packets, in order.
    std::vector<std::string> files = FilesOf(card + "/CONTENTS/VIDEO");
    for (const std::string& sound : FilesOf(card + "/CONTENTS/AUDIO")) files.push_back(sound);
    ASSERT_EQ(files.size(), 4u + 2 + 4 + 4 + 2);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const Bytes bytes = vesk_test::ReadFileBytes(file);
        // The bytes of ffprobe's packets from its first on (its parser of AVC pictures gives each
        // picture's access unit delimiter to the one before, so its packets are not cut apart).
        const std::vector<std::pair<uint64_t, uint64_t>> packets = PacketsOf(file);
        ASSERT_FALSE(packets.empty());
        uint64_t end = packets.front().first;
        for (const auto& packet : packets) end += packet.second;
        const uint64_t first = packets.front().first;
        ASSERT_LE(end, bytes.size());
        const Bytes probed(bytes.begin() + int64_t(first), bytes.begin() + int64_t(end));
        const std::string delivered = out + "/" + std::filesystem::path(file).filename().string();
        const auto samples = Veskhost("samples " + vesk_test::ShellQuote(file) + " " + vesk_test::ShellQuote(delivered));
        ASSERT_EQ(samples.exitCode, 0) << samples.output;
        EXPECT_EQ(samples.output.find("recorded"), std::string::npos) << samples.output;
        EXPECT_TRUE(vesk_test::ReadFileBytes(delivered + "/track0.raw") == probed) << samples.output;
        // As many pictures as ffprobe finds; sound as many samples as its packets hold.
        const std::string codec = vesk_test::Run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " +
                                                 vesk_test::ShellQuote(file))
                                      .output;
        const uint64_t sampleBytes = codec.find("pcm_s24le") != std::string::npos   ? 3
                                     : codec.find("pcm_s16le") != std::string::npos ? 2
                                                                                     : 0;
        const uint64_t units = file.find("/AUDIO/") == std::string::npos ? packets.size()
                               : sampleBytes != 0                        ? probed.size() / sampleBytes
                                                                         : 0;
        EXPECT_NE(samples.output.find("Track 0: properties 1025, " + std::to_string(units) + " samples, "),
                  std::string::npos)
            << samples.output;
    }

    // The one-file clip: its four pictures, as many as ffprobe finds, are delivered.
    const std::string oneFile = card + "/CONTENTS/AVCLIP/LONGGOP1.MXF";
    const auto pictureCount = vesk_test::Run("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                             "stream=nb_read_packets -of csv=p=0 " + vesk_test::ShellQuote(oneFile));
    EXPECT_EQ(pictureCount.output.substr(pictureCount.output.rfind('\n', pictureCount.output.size() - 2) + 1), "4\n")
        << pictureCount.output;
    const auto frames = Veskhost("frames " + vesk_test::ShellQuote(oneFile) + " " +
                                 vesk_test::ShellQuote(out + "/frames.yv12") + " 0 1 2 3");
    ASSERT_EQ(frames.exitCode, 0) << frames.output;
    EXPECT_EQ(vesk_test::ReadFileBytes(out + "/frames.yv12").size(), 4u * 320 * 176 * 3 / 2);
}

// Lengths inside whole files of the recorded card, one changed at a time: each is refused when the
// card is listed (the clip fails, the others are listed as they were) and when the file is read,
// with the bundle's record naming the file, the byte and the cause.
TEST(KivoCardLengths, LengthsThatDoNotHoldAreRefusedNamingByteAndCause) {
    for (const char* tool : {"ffmpeg", "ffprobe", "x264", "sox"}) VESK_REQUIRE_TOOL(tool);
    const std::string source = RecordedCard();
    ASSERT_FALSE(source.empty());
    // The DV clip at 59.94i and the AVC-Intra clip at 50i (16-bit sound each): the first and the
    // last exported, as ffprobe reads them.
    const std::vector<std::string> videos = FilesOf(source + "/CONTENTS/VIDEO");
    ASSERT_EQ(videos.size(), 4u);
    const auto probe = [](const std::string& file) {
        return vesk_test::Run("ffprobe -v error -show_entries stream=codec_name,width,r_frame_rate -of csv=p=0 " +
                              vesk_test::ShellQuote(file))
            .output;
    };
    ASSERT_EQ(probe(videos.front()).rfind("dvvideo,1280,30000/1001", 0), 0u) << probe(videos.front());
    ASSERT_EQ(probe(videos.back()).rfind("h264,1920,25/1", 0), 0u) << probe(videos.back());
    const std::string dv = std::filesystem::path(videos.front()).filename().string();
    const std::string avci = std::filesystem::path(videos.back()).filename().string();
    ASSERT_FALSE(dv.empty());
    ASSERT_FALSE(avci.empty());
    const auto soundOf = [](const std::string& video) { return video.substr(0, video.size() - 4) + "00.MXF"; };
    const std::string oneFile = "AVCLIP/LONGGOP1.MXF";

    struct Case {
        const char* name;
        std::string file;  // in CONTENTS
        // Changes the file's bytes; answers the cause the records give after the file's path and
        // "cannot be listed: " / "cannot be read: ".
        std::function<std::string(Bytes&)> damage;
    };
    const auto lengthBy = [](std::function<bool(const Item&)> is, int64_t by) {
        return [is, by](Bytes& bytes) {
            const Item item = Last(ItemsOf(bytes), is);
            bytes = vesk_test::LengthChanged(bytes, item.at, by);
            return std::to_string(item.at) + "|" + std::to_string(item.length + uint64_t(by));
        };
    };
    // Causes, with the places the damage changed: the shared sentence for a length that does not
    // end where a key begins, the bytes there being the footer partition pack's or the file's end.
    const auto lengthEnd = [](const std::string& item, const Item& changed, int64_t by, const Bytes& bytes) {
        const uint64_t length = changed.length + uint64_t(by), end = changed.value + length;
        const std::string what = end + 16 > bytes.size()
                                     ? "its end (byte " + std::to_string(bytes.size()) + ")"
                                     : std::string("bytes that begin no key");
        return "its " + item + " at byte " + std::to_string(changed.at) + " gives a length of " + std::to_string(length) +
               " bytes, but the file holds " + what + " where the next item's key should be" +
               (end > bytes.size() ? std::string() : ", at byte " + std::to_string(end)) + ": its length is damaged";
    };
    const auto crossing = [lengthBy, lengthEnd](const char* what, int64_t by) {
        return [what, by, lengthBy, lengthEnd](Bytes& bytes) {
            const Item element = Last(ItemsOf(bytes), IsElement);
            lengthBy(IsElement, by)(bytes);
            return lengthEnd(what, element, by, bytes);
        };
    };
    const auto footerIndex = [lengthBy, lengthEnd](int64_t by) {
        return [by, lengthBy, lengthEnd](Bytes& bytes) {
            const std::vector<Item> items = ItemsOf(bytes);
            const Item segment = Last(items, IsIndexSegment), footer = Last(items, IsFooterPack);
            lengthBy(IsIndexSegment, by)(bytes);
            return lengthEnd("index table segment", segment, by, bytes) + " (in its footer partition at byte " +
                   std::to_string(footer.at) + ")";
        };
    };
    const auto footerPackShort = [lengthBy](Bytes& bytes) {
        const Item footer = Last(ItemsOf(bytes), IsFooterPack);
        lengthBy(IsFooterPack, -1)(bytes);
        return "its footer partition pack at byte " + std::to_string(footer.at) + " is damaged: its length at byte " +
               std::to_string(footer.at + 16) + " gives " + std::to_string(footer.length - 1) + " bytes, its items take " +
               std::to_string(footer.length);
    };
    const auto zeroEditUnits = [](Bytes& bytes) {
        const std::vector<vesk_test::IndexSegmentPlaces> places = vesk_test::IndexSegmentsOf(bytes);
        const std::vector<Item> items = ItemsOf(bytes);
        EXPECT_GT(vesk_test::ChangeEditUnitByteCounts(bytes, [](int64_t) { return 0; }), 0);
        const Item first = *std::find_if(items.begin(), items.end(), IsIndexSegment);
        return "its index table segment at byte " + std::to_string(first.at) + " gives edit units of 0 bytes (at byte " +
               std::to_string(places.front().editUnitByteCount) + ") and indexes no edit unit: no picture of its "
               "essence element at byte " + std::to_string(Last(items, IsElement).value) + " can be placed";
    };
    const auto footerField = [](uint64_t (*field)(uint64_t)) {
        return [field](Bytes& bytes) {
            const Item footer = Last(ItemsOf(bytes), IsFooterPack);
            const uint64_t named = field(footer.at);
            for (int i = 0; i < 8; ++i) bytes[44 + size_t(i)] = uint8_t(named >> (56 - 8 * i));
            const std::string names = named < bytes.size()
                                          ? "byte " + std::to_string(named) + ", where no partition pack stands"
                                          : std::string("a byte past the end of the file");
            return "its header partition pack is damaged: its footer partition field at byte 44 names " + names +
                   "; its footer partition pack stands at byte " + std::to_string(footer.at);
        };
    };
    const auto oneFileSound = [lengthEnd](int64_t by) {
        return [by, lengthEnd](Bytes& bytes) {
            const std::vector<Item> items = ItemsOf(bytes);
            const Item element = *std::find_if(items.begin(), items.end(), [](const Item& i) {
                return IsElement(i) && i.key[12] == 0x16;
            });
            bytes = vesk_test::LengthChanged(bytes, element.at, by);
            // "its sound element" as the one-file check words it.
            return "the" + lengthEnd("sound element of sound channel 1", element, by, bytes).substr(3);
        };
    };
    const Case cases[] = {
        // A sound element a few bytes longer would serve the footer partition pack's first bytes as sound.
        {"DV sound element 2 longer", "AUDIO/" + soundOf(dv), crossing("sound element", 2)},
        {"DV sound element 16 longer", "AUDIO/" + soundOf(dv), crossing("sound element", 16)},
        {"AVC-Intra sound element 1 longer", "AUDIO/" + soundOf(avci), crossing("sound element", 1)},
        {"DV picture element 1 longer", "VIDEO/" + dv, crossing("picture 0 essence element", 1)},
        {"DV footer index segment 1 longer", "VIDEO/" + dv, footerIndex(1)},
        {"AVC-Intra footer index segment 16 shorter", "VIDEO/" + avci, footerIndex(-16)},
        {"DV sound footer index segment 1 shorter", "AUDIO/" + soundOf(dv), footerIndex(-1)},
        {"AVC-Intra footer partition pack 1 short", "VIDEO/" + avci, footerPackShort},
        {"DV sound footer partition pack 1 short", "AUDIO/" + soundOf(dv), footerPackShort},
        {"DV index edit units of 0 bytes", "VIDEO/" + dv, zeroEditUnits},
        {"AVC-Intra index edit units of 0 bytes", "VIDEO/" + avci, zeroEditUnits},
        {"DV footer field 16 on", "VIDEO/" + dv, footerField([](uint64_t at) { return at + 16; })},
        {"AVC-Intra footer field all ones", "VIDEO/" + avci, footerField([](uint64_t) { return ~uint64_t{0}; })},
        {"one-file sound element 1 longer", oneFile, oneFileSound(1)},
        {"one-file sound element 16 shorter", oneFile, oneFileSound(-16)},
    };
    const std::string scratch = vesk_test::ScratchDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string card = scratch + "/" + std::to_string(&c - cases);
        std::filesystem::copy(source, card, std::filesystem::copy_options::recursive);
        const std::string path = card + "/CONTENTS/" + c.file;
        Bytes bytes = vesk_test::ReadFileBytes(path);
        const Bytes whole = bytes;
        const std::string cause = c.damage(bytes);
        ASSERT_NE(bytes, whole);
        vesk_test::WriteFileBytes(path, bytes);

        const auto listing = Veskhost("clips " + vesk_test::ShellQuote(card) + " --json");
        const auto samples = Veskhost("samples " + vesk_test::ShellQuote(path) + " " + vesk_test::ShellQuote(card + "-out"));
        EXPECT_EQ(listing.exitCode, 4) << listing.output;
        int failed = 0;
        for (int i = 0; i < 5; ++i) failed += vesk_test::ListedClipOf(listing.output, i).result != "0x00000000";
        EXPECT_EQ(failed, 1) << listing.output;
        EXPECT_NE(samples.exitCode, 0) << samples.output;
        EXPECT_EQ(samples.output.find("Track 0: "), std::string::npos) << samples.output;
        if (c.file == oneFile) {
            const std::string record = "Kivo Plugin: cannot read the MXF file " + path + ": " + cause + ".";
            EXPECT_NE(listing.output.find(record), std::string::npos) << record << "\n" << listing.output;
            EXPECT_NE(samples.output.find(record), std::string::npos) << record << "\n" << samples.output;
            continue;
        }
        EXPECT_NE(listing.output.find(path + " cannot be listed: " + cause + ", "), std::string::npos)
            << cause << "\n" << listing.output;
        EXPECT_NE(samples.output.find(path + " cannot be read: " + cause + ", "), std::string::npos)
            << cause << "\n" << samples.output;
        EXPECT_EQ(listing.output.find("(a cut copy?)"), std::string::npos) << listing.output;
    }
}

}  // namespace
