// Cross-check against timecodes that ffmpeg stamps into DV files: each frame's subcode time-code packs
// must read back as the start timecode ffprobe reports plus the frame's index.
#include "yorrin/timecode.h"

#include "vesk_test/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kDifBlockSize = 80;
constexpr int kSubcodeSection = 1;       // section type in the top 3 bits of a DIF block's first byte
constexpr std::size_t kSyncBlocks = 6;   // SSYBs per subcode block, 8 bytes each after the 3-byte block id
constexpr std::size_t kSyncBlockSize = 8;
constexpr std::size_t kPackInSyncBlock = 3;  // 2 id bytes and one reserved byte precede the 5-byte pack
constexpr unsigned char kTimecodePack = 0x13;

using Pack = std::array<unsigned char, 4>;

// The time-code packs (without the pack id) of every subcode sync block of one DV frame.
std::vector<Pack> TimecodePacks(const uint8_t* frame, std::size_t frameSize) {
    std::vector<Pack> packs;
    for (std::size_t block = 0; block + kDifBlockSize <= frameSize; block += kDifBlockSize) {
        if ((frame[block] >> 5) != kSubcodeSection) continue;
        for (std::size_t k = 0; k < kSyncBlocks; ++k) {
            // Three id bytes, 8 bytes per sync block, then 3 more: the first pack starts at byte 6
            // and the last at byte 46, so the reads end inside the 80 bytes that the loop
            // condition guarantees.
            const uint8_t* pack = frame + block + 3 + k * kSyncBlockSize + kPackInSyncBlock;
            // The four bytes after the pack id are already in the order SetData takes.
            if (pack[0] == kTimecodePack) packs.push_back({pack[1], pack[2], pack[3], pack[4]});
        }
    }
    return packs;
}

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

struct DvCase {
    const char* name;
    const char* input;      // lavfi source
    const char* pixFmt;
    std::size_t frameSize;  // 525/60: 10 DIF sequences, 625/50: 12
    unsigned long videoStd;
    bool drop;
    const char* start;  // as given to ffmpeg
    int frames;
};

void PrintTo(const DvCase& c, std::ostream* os) { *os << c.name; }

// Each row crosses a minute. Drop-frame 00:00:59;20 reaches 00:01:00;02 at index 10, whereas
// 00:09:59;25 reaches 00:10:00;00 at index 5, since tenth minutes skip nothing. The midnight rows
// run past the end of the day to zero.
const DvCase kCases[] = {
    {"ntsc_minute", "testsrc=size=720x480:rate=30000/1001", "yuv411p", 120000, 0x0100007C, true, "00:00:59;20", 16},
    {"ntsc_tenth_minute", "testsrc=size=720x480:rate=30000/1001", "yuv411p", 120000, 0x0100007C, true,
     "00:09:59;25", 10},
    {"ntsc_midnight", "testsrc=size=720x480:rate=30000/1001", "yuv411p", 120000, 0x0100007C, true, "23:59:59;25",
     10},
    {"pal_minute", "testsrc=size=720x576:rate=25", "yuv420p", 144000, 0x010000B2, false, "00:00:59:20", 10},
    {"pal_midnight", "testsrc=size=720x576:rate=25", "yuv420p", 144000, 0x010000B2, false, "23:59:59:20", 10},
};

class DvTimecodeTest : public ::testing::TestWithParam<DvCase> {};

// Compares three routes to the same label for each frame: the packs ffmpeg wrote, Increment from
// the start, and SetTotalFrame on the start count plus the index.
TEST_P(DvTimecodeTest, SubcodePacksCountOnFromStart) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const DvCase& c = GetParam();
    const std::string path = vesk_test::ScratchDir() + "/clip.dv";

    // The start goes through ShellQuote because the drop-frame rows contain ';', which separates
    // commands in a shell.
    const auto made = vesk_test::Run("ffmpeg -nostdin -v error -y -f lavfi -i " + std::string(c.input) +
                                     " -frames:v " + std::to_string(c.frames) + " -timecode " +
                                     vesk_test::ShellQuote(c.start) + " -c:v dvvideo -pix_fmt " + c.pixFmt +
                                     " -f dv " + vesk_test::ShellQuote(path));
    ASSERT_EQ(0, made.exitCode) << made.output;

    const auto probed = vesk_test::Run("ffprobe -v error -show_entries format_tags=timecode:stream_tags=timecode "
                                       "-of default=nw=1:nk=1 " +
                                       vesk_test::ShellQuote(path));
    ASSERT_EQ(0, probed.exitCode) << probed.output;
    std::string reported = Trim(probed.output);
    // The query asks for both the container's and the stream's tag, so several lines can come
    // back; the first is kept. With one line, find returns npos and substr keeps it whole.
    reported = reported.substr(0, reported.find('\n'));
    ASSERT_EQ(std::string(c.start), reported);

    // ffprobe writes ';' before drop-frame frames; this library's text form uses '.'.
    std::replace(reported.begin(), reported.end(), ';', '.');
    CTimecode start;
    // The base must come before SetString, which fails at base 0. The drop flag is set by its own
    // call because '.' in the text does not set it.
    ASSERT_EQ(0, start.SetVideoStd(c.videoStd));
    ASSERT_EQ(0, start.SetDropFlag(c.drop ? 1 : 0, false));
    ASSERT_EQ(0, start.SetString(reported));
    const unsigned long startCount = start.GetTotalFrame();

    const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(path);
    // Raw DV is frames back to back, so an exact size keeps the slices at frameSize * i in bounds.
    ASSERT_EQ(c.frameSize * static_cast<std::size_t>(c.frames), bytes.size());

    bool crossedMinute = false;
    for (int i = 0; i < c.frames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const std::vector<Pack> packs = TimecodePacks(bytes.data() + c.frameSize * i, c.frameSize);
        // Keeps packs.front() valid and the comparison below from passing on an empty list.
        ASSERT_GE(packs.size(), 10u);
        for (const Pack& p : packs) ASSERT_EQ(packs.front(), p);  // every copy in the frame agrees

        CTimecode read;
        // The bytes go in first, so at base 30 the drop flag checked below comes from the pack; a
        // base 25 code clears it.
        ASSERT_EQ(0, read.SetData(packs.front().data()));
        ASSERT_EQ(0, read.SetVideoStd(c.videoStd));
        EXPECT_EQ(c.drop, read.IsDrop());
        EXPECT_TRUE(read.IsValidValue());

        CTimecode stepped(start);
        ASSERT_EQ(0, stepped.Increment(i));
        CTimecode counted(start);
        // In the drop-frame midnight row this sum passes the end of the day: 2589403 + 5 is
        // 2589408, which SetTotalFrame wraps to 0.
        ASSERT_EQ(0, counted.SetTotalFrame(startCount + static_cast<unsigned long>(i)));

        std::string readText, steppedText, countedText;
        read.GetString(readText, true);
        stepped.GetString(steppedText, true);
        counted.GetString(countedText, true);
        EXPECT_EQ(steppedText, readText);
        EXPECT_EQ(countedText, readText);
        EXPECT_EQ(counted.GetTotalFrame(), read.GetTotalFrame());
        // Comparing with the start's minute also catches midnight, where 59 turns into 0.
        if (read.GetSeconds() == 0 && read.GetMinutes() != start.GetMinutes()) crossedMinute = true;
    }
    EXPECT_TRUE(crossedMinute) << "the fixture should cross a minute boundary";
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, DvTimecodeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
