// The clip-writer library as the Kivo bundle uses it: loaded by name beside the test, driven
// through its entry points in the bundle's order with essence made by ffmpeg, x264 and sox, the
// card it writes read back by xmllint, ffprobe, mediainfo and identify.
#include <tovrin/tovrin.h>

#include <derrin/shot.h>
#include <derrin/shot_manager.h>
#include <hollin/clip_handle.h>
#include <hollin/items.h>
#include <hollin/memo.h>
#include <macos/loader.h>
#include <tarnel/root.h>
#include <tarnel/root_attribute.h>

#include "long_gop_units.h"
#include "op1b_source.h"

#include <gtest/gtest.h>
#include <vesk_test/support.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The one list of entry point names, applied three times with a different macro each time: to
// declare the members of Api, to look each one up by name, and to build the set of names the
// library should export. A new entry point is added here and in the count of 29 that the first
// test checks; the other uses follow by themselves.
#define TOVRIN_ENTRY_POINTS(X)                                                                                 \
    X(TvrSetIdentification) X(TvrGetNewHandle) X(TvrSetFormat) X(TvrSetChannel) X(TvrSetBitsPerSample)         \
    X(TvrSetShotMark) X(TvrSetPerson) X(TvrSetUserClipName) X(TvrSetReporter) X(TvrSetPurpose) X(TvrSetObject) \
    X(TvrSetProgramName) X(TvrSetSceneNo) X(TvrSetTakeNo) X(TvrSetManufacturer) X(TvrSetSerialNo)              \
    X(TvrSetModelName) X(TvrSetTextMemo) X(TvrSetStartTimecode) X(TvrOpen) X(TvrWriteVideo) X(TvrWriteAudio)   \
    X(TvrWriteVideo1b) X(TvrWriteAudio1b) X(TvrSetThumbnailOffset) X(TvrNextClip) X(TvrClose) X(TvrCancel)     \
    X(TvrSetLogDirectory)

// The library's entry points as the bundle's binding resolves them.
struct Api {
// The pointer's type is taken from the declaration in tovrin.h, so a changed signature shows up
// when the test is compiled. decltype does not evaluate its operand, so naming the function here
// does not make the test link against it; the address comes from dlsym at run time.
#define TOVRIN_MEMBER(name) decltype(&::name) name = nullptr;
    TOVRIN_ENTRY_POINTS(TOVRIN_MEMBER)
#undef TOVRIN_MEMBER
    void* library = nullptr;
    // Counts the names dlsym found. A name that is not found leaves its pointer null and this
    // count one short, which the first test reports as a number other than 29.
    int resolved = 0;
};

// Loads the library at the first call and hands the same table to every later one, since a
// function-local static is initialised once. The library is not closed again, so handles and
// settings kept inside it, such as the identification, last from one test to the next within a
// process.
const Api& Tovrin() {
    static const Api api = [] {
        Api a;
        a.library = macos_dlopen("@rpath/Tovrin.dylib", RTLD_LAZY);
        if (!a.library) return a;
// The macro argument does two jobs: as a token it names the member and its type, and with # it
// becomes the string dlsym looks up. The two therefore cannot drift apart through a typing slip.
#define TOVRIN_RESOLVE(name)                                                       \
    a.name = reinterpret_cast<decltype(&::name)>(dlsym(a.library, #name)); \
    if (a.name) ++a.resolved;
        TOVRIN_ENTRY_POINTS(TOVRIN_RESOLVE)
#undef TOVRIN_RESOLVE
        return a;
    }();
    return api;
}

// Sixteen bytes handed over with each identification the tests set. No test reads them back from a
// file.
const uint8_t kProductUid[16] = {0x6E, 0xC0, 0xB7, 0xD0, 0x3D, 0xCD, 0xD7, 0x4A,
                                 0xAC, 0xFB, 0xF0, 0x3A, 0x4F, 0x42, 0xA2, 0x31};

// A plain substring search. Callers that look for a number put the line end into the searched
// text, so that "duration_ts=5\n" is not satisfied by a line reading duration_ts=50.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs a command and returns the bytes of the file it was to make. The exit code is checked with
// EXPECT because ASSERT may stand only in functions that return void, so the read goes ahead after
// a failed command too; callers check the size of what they get. The commands use shell syntax
// such as 2>&1 and &&.
Bytes MadeBy(const std::string& command, const std::string& file) {
    const auto run = vesk_test::Run(command);
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
    return vesk_test::ReadFileBytes(file);
}

// The files under `folder` whose names end in `suffix`, sorted.
std::vector<std::string> FilesOf(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> files;
    // recursive_directory_iterator throws on a folder that does not exist. Tests ask for folders a
    // cancelled export should not have left, or a clip without sound may not have, and for those
    // the answer is an empty list.
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        if (entry.is_regular_file() && path.size() >= suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            files.push_back(path);
    }
    // Directory order is unspecified. Tests take the n-th sound file as channel n and compare its
    // samples with that channel's, so they depend on this order by name.
    std::sort(files.begin(), files.end());
    return files;
}

// Asks ffprobe for chosen entries, printed as bare key=value lines without section headings, which
// is the form the Has checks expect. The exit code is not looked at: when ffprobe cannot read the
// file the wanted line is absent and the caller's check fails, showing the output.
std::string Probe(const std::string& path, const std::string& arguments) {
    return vesk_test::Run("ffprobe -v error " + arguments + " -of default=noprint_wrappers=1 " +
                          vesk_test::ShellQuote(path))
        .output;
}

// Gives the text of the first element of that name in document order. Matching on local-name()
// ignores the XML namespace, which a plain path would have to declare. An element that is absent
// gives an empty string, and the line end xmllint adds is cut so that the result can be compared
// directly.
std::string XPath(const std::string& file, const std::string& name) {
    std::string text = vesk_test::Run("xmllint --xpath \"string(//*[local-name()='" + name + "'])\" " +
                                      vesk_test::ShellQuote(file))
                           .output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// One export's essence: `frames` video frames and each channel's PCM.
struct Essence {
    // Each entry is one picture in exactly the bytes TvrWriteVideo is given, Format::frameSize
    // long.
    std::vector<Bytes> frames;
    // One entry per channel, as little-endian signed samples without a header, covering the whole
    // run of frames. Feed cuts it into the share of the frames it is asked for.
    std::vector<Bytes> sound;
};

struct Format {
    const char* what;
    // The codes TvrSetFormat takes, though that call wants them as rate, drop, compression. In the
    // rows below rate 0 goes with 30000/1001 frames, 1 with 25, 2 with 60000/1001 and 3 with 50. A
    // drop of 0 gives the DV and AVC-Intra clips the drop-frame timecodes printed with a
    // semicolon, 1 the others.
    int32_t compression, rate, drop;
    const char* ffmpeg;  // size, rate and pixel format for ffmpeg's DV, or "" for x264's AVC-Intra
    int avcIntraClass;   // x264's class, size and chroma for AVC-Intra
    const char* avcIntraSize;
    const char* avcIntraChroma;
    // Bytes of one picture as handed to the library. For AVC-Intra this leaves out the 512 bytes
    // x264 puts in front, so the stream's stride is 512 larger than this.
    unsigned frameSize;
    const char* codecName;
    const char* frameRate;  // ffprobe's r_frame_rate
    // Counted over five frames because one frame at the 1000/1001 rates has no whole number of
    // samples: 48000 * 1001 / 30000 is 1601.6, and five times that is 8008. At 25 frames a second
    // it is 5 * 1920 = 9600, and for pictures at 60000/1001 it is 4004.
    unsigned long samplesPerFiveFrames;
};

const Format kDv25 = {"consumer DV 59.94i", 0, 0, 0, "720x480:rate=30000/1001 -pix_fmt yuv411p", 0, "", "",
                      120000, "dvvideo", "30000/1001", 8008};
const Format kDvcpro25 = {"DV 25 50i", 1, 1, 1, "720x576:rate=25 -pix_fmt yuv411p", 0, "", "", 144000, "dvvideo",
                          "25/1", 9600};
const Format kDv50 = {"DV 50 59.94i", 2, 0, 1, "720x480:rate=30000/1001 -pix_fmt yuv422p", 0, "", "", 240000,
                      "dvvideo", "30000/1001", 8008};
const Format kDv100 = {"DV 100 1080i 59.94", 3, 0, 0, "1280x1080:rate=30000/1001 -pix_fmt yuv422p", 0, "", "",
                       480000, "dvvideo", "30000/1001", 8008};
const Format kDvcproHd720p50 = {"DVCPRO HD 720p 50", 3, 3, 1, "960x720:rate=50 -pix_fmt yuv422p", 0, "", "", 288000,
                                "dvvideo", "50/1", 4800};
// A 720p picture is half the size of a 1080i frame of the same family, 240000 against 480000
// bytes, because twice as many come each second. Such pictures are stored in pairs, which is why
// tests with an odd number of them need care.
const Format kDvcproHd720p5994 = {"DVCPRO HD 720p 59.94", 3, 2, 0, "960x720:rate=60000/1001 -pix_fmt yuv422p", 0, "",
                                  "", 240000, "dvvideo", "60000/1001", 4004};
const Format kAvcIntra50 = {"AVC-Intra 50 1080i 59.94", 5, 0, 0, "", 50, "1440x1080", "420", 232448, "h264",
                            "30000/1001", 8008};
const Format kAvcIntra100 = {"AVC-Intra 100 1080i 59.94", 7, 0, 0, "", 100, "1920x1080", "422", 472064, "h264",
                             "30000/1001", 8008};

// Makes the pictures with ffmpeg's DV encoder or x264, cuts the stream into frames of fixed size,
// then makes one tone per channel with sox. Everything is returned in memory, so the work files
// may go when the scratch folder is next asked for, which empties it. Callers therefore make their
// essence first and their card folder afterwards.
Essence MakeEssence(const Format& f, unsigned frames, unsigned channels, unsigned bits) {
    const std::string work = vesk_test::ScratchDir() + "/essence";
    std::filesystem::create_directories(work);
    Essence e;
    Bytes stream;
    // A row that gives ffmpeg arguments is DV, whose raw stream is simply its frames one after
    // another. The AVC-Intra rows leave that field empty and take the longer way through
    // uncompressed pictures and x264.
    if (*f.ffmpeg) {
        stream = MadeBy("ffmpeg -y -v error -f lavfi -i testsrc=size=" + std::string(f.ffmpeg) + " -frames:v " +
                            std::to_string(frames) + " -c:v dvvideo -threads 3 -f dv " + work + "/v.dv",
                        work + "/v.dv");
    } else {
        const std::string size = f.avcIntraSize, chroma = f.avcIntraChroma;
        // The bytes returned here are dropped. The call is made for the file, which x264 reads
        // next, and for the check of ffmpeg's exit code.
        MadeBy("ffmpeg -y -v error -f lavfi -i testsrc=size=" + size + ":rate=30000/1001 -frames:v " +
                   std::to_string(frames) + " -pix_fmt yuv" + chroma + "p10le -f rawvideo " + work + "/in.yuv",
               work + "/in.yuv");
        stream = MadeBy("x264 --quiet --avcintra-class " + std::to_string(f.avcIntraClass) + " --aud --threads 3 "
                        "--input-res " + size + " --input-csp i" + chroma + " --input-depth 10 --output-csp i" +
                            chroma + " --output-depth 10 --fps 30000/1001 --interlaced --tff -o " + work + "/v.264 " +
                            work + "/in.yuv 2>&1",
                        work + "/v.264");
    }
    // x264's AVC-Intra frames lead with a 512-byte parameter-set block the card keeps once per
    // file: the frames handed over are the pictures without it.
    const std::size_t lead = *f.ffmpeg ? 0 : 512, unit = f.frameSize + lead;
    // A stream of another length means the encoder's frames are not the size the table gives, and
    // every cut after the first would be misplaced. The check does not end the function, which
    // returns a value, so the loop below guards its own reads and callers assert the number of
    // frames.
    EXPECT_EQ(stream.size(), std::size_t{frames} * unit);
    for (unsigned i = 0; i < frames && (i + 1) * unit <= stream.size(); ++i) {
        // Skips the lead and takes the rest of the unit. For AVC-Intra 50 the unit is 232448 + 512
        // = 232960 bytes, so frame 1 runs from 233472 to 465920 and is 232448 bytes long.
        e.frames.emplace_back(stream.begin() + i * unit + lead, stream.begin() + (i + 1) * unit);
        if (!lead) continue;
        // The kit's form names the frame's format in the source pack of its user data, as the
        // bundle's AVC-Intra encoder writes it: system 1 (1080i 59.94) and the class.
        const uint8_t pack[8] = {0x60, 0xFF, 0xFF, 0xFF, 0xFF, static_cast<uint8_t>(1 | (f.avcIntraClass / 100) << 5),
                                 0xFF, 0xFF};
        // Overwrites eight bytes in place, at offsets 50 to 57 of the frame, so the frame keeps
        // its size. The sixth of them is 0x01 for class 50, as 50 / 100 is 0, and 0x21 for class
        // 100, where 1 << 5 is added.
        std::copy(pack, pack + 8, e.frames.back().begin() + 34 + 16);
    }
    // Multiplies before dividing, so only the last fraction is lost: three frames at 29.97 give
    // 8008 * 3 / 5 = 4804 samples, where dividing first would give 1601 * 3 = 4803.
    const unsigned long samples = f.samplesPerFiveFrames * frames / 5;
    for (unsigned c = 0; c < channels; ++c) {
        const std::string file = work + "/a" + std::to_string(c) + ".raw";
        // Channel 0 is a tone of 300 Hz, channel 1 of 600 Hz and so on, so that no two channels
        // hold the same samples. Written as headerless little-endian PCM, the file can be handed
        // over byte for byte.
        e.sound.push_back(MadeBy("sox -n -r 48000 -b " + std::to_string(bits) +
                                     " -e signed-integer -c 1 -L -t raw " + file + " synth " +
                                     std::to_string(samples) + "s sine " + std::to_string(300 * (c + 1)),
                                 file));
    }
    return e;
}

// The bundle's calls up to TvrOpen for one clip; the handle, or null when a call failed.
TvrHandleTag* Begin(const Format& f, unsigned channels, unsigned bits, const uint8_t* bcd,
                    const std::string& path, const std::string& serial) {
    const Api& t = Tovrin();
    // Has to come before TvrGetNewHandle, since a session takes the identification in force when
    // it is made. Setting it in each Begin also undoes whatever an earlier test left behind.
    EXPECT_EQ(t.TvrSetIdentification("Varnel", "Kivo", "4.0", kProductUid), 0);
    TvrHandleTag* h = t.TvrGetNewHandle();
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(t.TvrSetUserClipName(h, "export one"), 0);
    EXPECT_EQ(t.TvrSetBitsPerSample(h, static_cast<int32_t>(bits)), 0);
    EXPECT_EQ(t.TvrSetFormat(h, f.rate, f.drop, f.compression), 0);
    EXPECT_EQ(t.TvrSetChannel(h, channels), 0);
    EXPECT_EQ(t.TvrSetStartTimecode(h, bcd), 0);
    // The setters above must all be done by now: a setter called on an open session is refused.
    // The format in particular has to be set, because opening without one is refused as well.
    EXPECT_EQ(t.TvrOpen(h, path.c_str(), serial.c_str()), 0);
    return h;
}

// Frames [from, to) and the sound of those frames in whole samples of `bytes` bytes.
void Feed(TvrHandleTag* h, const Essence& e, unsigned from, unsigned to, unsigned bytes) {
    // Writes all the pictures of the range first and their sound after. The ASSERTs leave only
    // this function, so a caller goes on after a failed write and finds the gap when it reads the
    // card back.
    const Api& t = Tovrin();
    for (unsigned i = from; i < to; ++i)
        ASSERT_EQ(t.TvrWriteVideo(h, e.frames[i].data(), static_cast<uint32_t>(e.frames[i].size())), 0) << i;
    for (uint32_t c = 0; c < e.sound.size(); ++c) {
        const std::size_t samples = e.sound[c].size() / bytes;
        // Works in samples and turns to bytes last, so no cut falls inside a sample. One call's
        // end is the next one's beginning: with 8008 samples over five frames at 16 bits, frames 0
        // to 2 take bytes 0 to 9608 and frames 3 and 4 take 9608 to 16016, with nothing lost or
        // given twice.
        const std::size_t begin = samples * from / e.frames.size() * bytes, end = samples * to / e.frames.size() * bytes;
        ASSERT_EQ(t.TvrWriteAudio(h, c, e.sound[c].data() + begin, static_cast<uint32_t>(end - begin)), 0);
    }
}

// Makes a folder for one export inside the scratch folder. Because asking for the scratch folder
// empties it, a loop that calls this gets a card without the files of its previous pass, and the
// checks for exactly one clip or one video file depend on that.
std::string MakeCard(const std::string& name) {
    const std::string card = vesk_test::ScratchDir() + "/" + name;
    std::filesystem::create_directories(card);
    return card;
}

TEST(Tovrin, ExportsExactlyTheEntryPointsAndTheyResolveByName) {
    VESK_REQUIRE_TOOL("nm");
    const Api& t = Tovrin();
    ASSERT_NE(t.library, nullptr) << dlerror();
    // The number of names in TOVRIN_ENTRY_POINTS, written out so that a name dropped from the list
    // by accident is noticed too.
    EXPECT_EQ(t.resolved, 29);
    // Reads the dynamic symbol table, leaving out names the library merely uses from elsewhere.
    // dlsym can only show that the wanted names are there; this shows whether others are exported
    // besides.
    const auto run = vesk_test::Run("nm -D --defined-only " + vesk_test::ShellQuote(std::string(TOVRIN_LIBRARY_DIR) + "/Tovrin.dylib"));
    ASSERT_EQ(run.exitCode, 0);
    std::set<std::string> exported;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        // The letters nm gives to code, weak symbols, data, zeroed data, weak objects and unique
        // globals. C++ templates and inline functions would come out as weak or unique, so a
        // helper exported by mistake is counted and breaks the comparison.
        if (kind == "T" || kind == "W" || kind == "D" || kind == "B" || kind == "V" || kind == "u") exported.insert(name);
    }
    // Compared as whole sets, so the test fails on a name too many just as on one too few.
    // Anything newly exported has to be entered in the list above.
    std::set<std::string> expected;
#define TOVRIN_NAME(name) expected.insert(#name);
    TOVRIN_ENTRY_POINTS(TOVRIN_NAME)
#undef TOVRIN_NAME
    EXPECT_EQ(exported, expected);
}

// Calls in the bundle's order for each family; the card's clip XML, essence files and thumbnail
// read back by outside tools.
TEST(Tovrin, ExportsInTheBundlesOrderWriteCardsOutsideToolsRead) {
    for (const char* tool : {"ffmpeg", "ffprobe", "x264", "sox", "xmllint", "mediainfo", "identify"})
        VESK_REQUIRE_TOOL(tool);
    struct Case {
        const Format& format;
        unsigned channels, bits;
        bool card;
        // Least significant part first, two decimal digits to a byte: {0x04, 0x03, 0x02, 0x01} is
        // 01:02:03 and frame 04. The rows use digits whose order would show if bytes were swapped.
        uint8_t bcd[4];  // frames, seconds, minutes, hours
        const char* timecode;  // as ffprobe prints it
    } cases[] = {
        {kDv25, 0, 16, true, {0x04, 0x03, 0x02, 0x01}, "01:02:03;04"},
        {kDvcpro25, 1, 24, false, {0x00, 0x00, 0x00, 0x10}, "10:00:00:00"},
        {kDv50, 2, 16, true, {0x29, 0x59, 0x59, 0x23}, "23:59:59:29"},
        {kDv100, 8, 24, true, {0x12, 0x34, 0x56, 0x07}, "07:56:34;12"},
        {kAvcIntra50, 1, 24, false, {0x15, 0x30, 0x45, 0x02}, "02:45:30;15"},
        {kAvcIntra100, 4, 16, true, {0x00, 0x00, 0x10, 0x00}, "00:10:00;00"},
    };
    // Five frames are the shortest run whose sound is a whole number of samples at 29.97, 8008 of
    // them, so no rounding enters the cases here. Other run lengths are tried in the tests of
    // sound further down.
    constexpr unsigned kFrames = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.what);
        // Comes before the card is made, because both ask for the scratch folder and each request
        // empties it. The frames and sound stay in memory.
        const Essence essence = MakeEssence(c.format, kFrames, c.channels, c.bits);
        ASSERT_EQ(essence.frames.size(), kFrames);
        const std::string card = MakeCard("card");
        TvrHandleTag* h = Begin(c.format, c.channels, c.bits, c.bcd, card, c.card ? "SERIAL0001" : "");
        Feed(h, essence, 0, kFrames, c.bits / 8);
        // Given after the frames, since an offset is accepted only for a frame already written.
        EXPECT_EQ(Tovrin().TvrSetThumbnailOffset(h, 0), 0);
        ASSERT_EQ(Tovrin().TvrClose(h), 0);
        EXPECT_LT(Tovrin().TvrClose(h), 0);  // ended: harmless

        const std::vector<std::string> xmls = FilesOf(card + "/CONTENTS/CLIP", ".XML");
        // One export onto one card makes one clip. The card was empty at the start of this pass,
        // so a second file here would come from this export.
        ASSERT_EQ(xmls.size(), 1u);
        const auto lint = vesk_test::Run("xmllint --noout " + vesk_test::ShellQuote(xmls[0]));
        EXPECT_EQ(lint.exitCode, 0) << lint.output;
        EXPECT_EQ(XPath(xmls[0], "Duration"), std::to_string(kFrames));
        EXPECT_EQ(XPath(xmls[0], "UserClipName"), "export one");
        // The clip's start timecode is read from the first frame written, which got the given one.
        std::string clipTimecode = c.timecode;
        // ffprobe prints a semicolon before the frames of a drop-frame timecode, while the clip
        // XML is expected to use colons throughout: 01:02:03;04 becomes 01:02:03:04. Non-drop
        // timecodes pass unchanged.
        std::replace(clipTimecode.begin(), clipTimecode.end(), ';', ':');
        EXPECT_EQ(XPath(xmls[0], "StartTimecode"), clipTimecode);

        const std::vector<std::string> video = FilesOf(card + "/CONTENTS/VIDEO", ".MXF");
        ASSERT_EQ(video.size(), 1u);
        const std::string v = Probe(video[0], "-show_entries stream=codec_name,r_frame_rate,duration_ts:format_tags=timecode");
        EXPECT_TRUE(Has(v, std::string("codec_name=") + c.format.codecName + "\n")) << v;
        EXPECT_TRUE(Has(v, std::string("r_frame_rate=") + c.format.frameRate + "\n")) << v;
        // The video stream counts its duration in frames, so five frames read as duration_ts=5 at
        // any of the rates.
        EXPECT_TRUE(Has(v, "duration_ts=" + std::to_string(kFrames) + "\n")) << v;
        EXPECT_TRUE(Has(v, std::string("timecode=") + c.timecode)) << v;
        const auto info = vesk_test::Run("mediainfo --Output='Video;%FrameCount%' " + vesk_test::ShellQuote(video[0]));
        EXPECT_TRUE(Has(info.output, std::to_string(kFrames))) << info.output;

        const std::vector<std::string> audio = FilesOf(card + "/CONTENTS/AUDIO", ".MXF");
        // On these cards each channel has an MXF file of its own. The first case has no channels
        // and must find none, whether or not the folder was made.
        ASSERT_EQ(audio.size(), c.channels);
        for (unsigned ch = 0; ch < c.channels; ++ch) {
            const std::string a = Probe(audio[ch], "-show_entries stream=codec_name,channels,duration_ts");
            // The sample format names the bit depth, pcm_s16le or pcm_s24le, so sound stored at
            // the wrong depth is caught here as well as by mediainfo below.
            EXPECT_TRUE(Has(a, "codec_name=pcm_s" + std::to_string(c.bits) + "le\n")) << a;
            EXPECT_TRUE(Has(a, "channels=1\n")) << a;
            const auto bits = vesk_test::Run("mediainfo --Output='Audio;%BitDepth%' " + vesk_test::ShellQuote(audio[ch]));
            EXPECT_TRUE(Has(bits.output, std::to_string(c.bits))) << bits.output;
        }
        const std::vector<std::string> icons = FilesOf(card + "/CONTENTS/ICON", ".BMP");
        ASSERT_EQ(icons.size(), 1u);
        const auto identify = vesk_test::Run("identify " + vesk_test::ShellQuote(icons[0]));
        // The spaces keep the match to the size field of identify's line, away from longer
        // numbers. These cards have 80x60 thumbnails; the one-file long-GOP clips have 80x45.
        EXPECT_TRUE(Has(identify.output, " 80x60 ")) << identify.output;
    }
}

using kivo_middle_clip_manager::CClip;
using kivo_middle_clip_manager::CClipIterator;
using kivo_middle_clip_manager::CKivoRootAttribute;
using kivo_middle_clip_manager::CNews;
using kivo_middle_clip_manager::CRelation;
using kivo_middle_clip_manager::CRoot;
using kivo_middle_clip_manager::CScenario;
using kivo_middle_clip_manager::CState;
using kivo_middle_clip_manager::IClip;
using kivo_middle_clip_manager::ROOT_2D;
using kivo_middle_shot_manager::CShot;
using kivo_middle_shot_manager::CShotManager;

// A card written by the library, loaded through a root of the shot manager.
struct LoadedCard {
    // The steps build on one another: InitRoot ties the root to the card described by the
    // attribute, Load reads its clips, and only then is there a list to walk. Each clip is cloned
    // into an object owned here, so tests can use it after the iterator is gone.
    LoadedCard(const std::string& path, const std::string& serial) : attribute(path, serial, 1, ROOT_2D, 32768) {
        EXPECT_EQ(CShotManager().InitRoot(attribute, root), 0);
        EXPECT_EQ(root.Load(CState()), 0);
        CClipIterator list;
        EXPECT_EQ(root.GetClipList(list), 0);
        for (; list.IsValid(); list.Next()) {
            clips.emplace_back(std::make_unique<CClip>());
            EXPECT_EQ(list.Get()->Clone(*clips.back()), 0);
        }
    }
    // The body of a destructor runs before the members are destroyed. Without the clear, the
    // cloned clips would still exist when the root is unloaded and would be destroyed only after
    // it.
    ~LoadedCard() {
        clips.clear();
        root.Unload();
    }
    // Declared ahead of root because the constructor hands it to InitRoot. Members are destroyed
    // in reverse order, so it also outlives the root.
    CKivoRootAttribute attribute;
    CRoot root;
    std::vector<std::unique_ptr<CClip>> clips;
};

// Calls any of the clip's text getters through a pointer to member, so that a comparison can be
// written on one line while the getter's status is still checked.
std::string Text(IClip& clip, long (IClip::*get)(std::string&)) {
    std::string text;
    EXPECT_EQ((clip.*get)(text), 0);
    return text;
}

// The same for the texts of a clip's relation. A clip without one gives a phrase that cannot equal
// a UMID, so the comparison in the test fails and shows the reason.
std::string RelationText(IClip& clip, long (CRelation::*get)(std::string&)) {
    CRelation relation;
    std::string text;
    if (clip.GetRelation(relation) != 0) return "no relation";
    EXPECT_EQ((relation.*get)(text), 0);
    return text;
}

// One export spanned over two cards: two clips, one per card, of one shot; the second names the
// first as previous, the shot UMID is in both clips' files, and the second's files start where
// the first's timecode ended.
TEST(Tovrin, AnExportSpannedOverTwoCardsGivesTwoClipsInOneShot) {
    for (const char* tool : {"ffmpeg", "ffprobe", "sox"}) VESK_REQUIRE_TOOL(tool);
    const Essence essence = MakeEssence(kDv50, 5, 2, 16);
    const std::string first = MakeCard("first"), second = MakeCard("second");
    const uint8_t bcd[4] = {0x28, 0x59, 0x00, 0x00};  // 00:00:59:28, non-drop
    TvrHandleTag* h = Begin(kDv50, 2, 16, bcd, first, "SN1");
    // Three of the five frames go to the first card, with 4804 of the 8008 samples. The next Feed
    // starts at frame 3 and at the sample where this one stopped.
    Feed(h, essence, 0, 3, 2);
    EXPECT_EQ(Tovrin().TvrSetThumbnailOffset(h, 0), 0);
    // Ends the clip on the first card and goes on with the same handle on the second. The format,
    // channels and texts are not set again.
    ASSERT_EQ(Tovrin().TvrNextClip(h, second.c_str(), "SN2"), 0);
    Feed(h, essence, 3, 5, 2);
    EXPECT_EQ(Tovrin().TvrSetThumbnailOffset(h, 0), 0);
    ASSERT_EQ(Tovrin().TvrClose(h), 0);

    // Each card is loaded through its own root, so what is learnt of the other clip has to come
    // from what is written on the card itself.
    LoadedCard one(first, "SN1"), two(second, "SN2");
    ASSERT_EQ(one.clips.size(), 1u);
    ASSERT_EQ(two.clips.size(), 1u);
    IClip& a = *one.clips[0];
    IClip& b = *two.clips[0];
    unsigned long duration[2] = {};
    EXPECT_EQ(a.GetDuration(duration[0]), 0);
    EXPECT_EQ(b.GetDuration(duration[1]), 0);
    EXPECT_EQ(duration[0], 3u);
    EXPECT_EQ(duration[1], 2u);
    CShot shotA, shotB;
    ASSERT_EQ(CShotManager().GetShotFromClip(shotA, a), 0);
    ASSERT_EQ(CShotManager().GetShotFromClip(shotB, b), 0);
    std::string shotUmid, other;
    ASSERT_EQ(shotA.GetUMID(shotUmid), 0);
    ASSERT_EQ(shotB.GetUMID(other), 0);
    EXPECT_EQ(shotUmid, other);
    // Asked of the shot as reached from the first card alone. It knows of two clips only if that
    // card's clip was told of the one that followed it.
    EXPECT_EQ(shotA.GetClipCount(), 2u);
    // The links are checked in both directions. The backward one needs only the finished first
    // clip, but the forward one means that the first card names a clip recorded on the second.
    EXPECT_EQ(RelationText(b, &CRelation::GetPrevUMID), Text(a, &IClip::GetUMID));
    EXPECT_EQ(RelationText(b, &CRelation::GetShotUMID), shotUmid);
    EXPECT_EQ(RelationText(a, &CRelation::GetNextUMID), Text(b, &IClip::GetUMID));

    // The three frames are 59:28, 59:29 and 1:00:00, so the next is 1:00:01. The clip is non-drop;
    // in drop-frame counting the labels 00 and 01 of that minute would be skipped and the result
    // would be another.
    const char* timecodes[2] = {"00:00:59:28", "00:01:00:01"};  // 59:28 + 3 frames
    const std::string cards[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cards[i]);
        const std::vector<std::string> files = FilesOf(cards[i] + "/CONTENTS", ".MXF");
        ASSERT_EQ(files.size(), 3u);  // video and two channels
        for (const std::string& file : files) {
            const std::string tags = Probe(file, "-show_entries format_tags=material_package_umid,timecode");
            EXPECT_TRUE(Has(tags, "0x" + shotUmid)) << file << "\n" << tags;
            EXPECT_TRUE(Has(tags, std::string("timecode=") + timecodes[i])) << file << "\n" << tags;
        }
        // Playable: ffmpeg decodes every frame of the video file.
        const auto decode = vesk_test::Run("ffmpeg -v error -i " +
                                           vesk_test::ShellQuote(FilesOf(cards[i] + "/CONTENTS/VIDEO", ".MXF")[0]) +
                                           " -f framecrc -");
        // framecrc makes ffmpeg decode the video and print one line per frame, with heading lines
        // that start with #. Counting the others gives the frames that could really be decoded,
        // which is more than the duration written in a header can prove.
        EXPECT_EQ(decode.exitCode, 0) << decode.output;
        std::istringstream lines(decode.output);
        unsigned decoded = 0;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#') ++decoded;
        EXPECT_EQ(decoded, duration[i]) << decode.output;
    }
}

// Refused calls answer negative and leave the clip as it was: the frames and sound accepted
// around them make exactly the clip written.
TEST(Tovrin, RefusalsAnswerNegativeAndWriteNothing) {
    for (const char* tool : {"ffmpeg", "ffprobe", "sox"}) VESK_REQUIRE_TOOL(tool);
    const Api& t = Tovrin();
    const Essence essence = MakeEssence(kDvcpro25, 2, 2, 16);
    const std::string card = MakeCard("card");
    const uint8_t bcd[4] = {0x00, 0x00, 0x00, 0x01};
    const uint8_t notBcd[4] = {0x0A, 0x00, 0x00, 0x01};

    // Before TvrOpen.
    TvrHandleTag* early = t.TvrGetNewHandle();
    ASSERT_NE(early, nullptr);
    // Each call is wrapped in a function so that it runs inside the checking loop and not while
    // the table is being built, and a failure names its row.
    struct Early {
        const char* what;
        std::function<int32_t()> call;
    } before[] = {
        {"compression 8", [&] { return t.TvrSetFormat(early, 0, 0, 8); }},
        {"compression 16", [&] { return t.TvrSetFormat(early, 0, 1, 16); }},
        {"rate 7", [&] { return t.TvrSetFormat(early, 7, 1, 3); }},
        {"drop frame at 50 fields", [&] { return t.TvrSetFormat(early, 1, 0, 3); }},
        {"consumer DV at 720p", [&] { return t.TvrSetFormat(early, 2, 1, 0); }},
        {"AVC-Intra 720 lines at 1080i", [&] { return t.TvrSetFormat(early, 0, 1, 4); }},
        {"3 channels", [&] { return t.TvrSetChannel(early, 3); }},
        {"16 channels", [&] { return t.TvrSetChannel(early, 16); }},
        {"20 bits", [&] { return t.TvrSetBitsPerSample(early, 20); }},
        {"timecode not BCD", [&] { return t.TvrSetStartTimecode(early, notBcd); }},
        {"null timecode", [&] { return t.TvrSetStartTimecode(early, nullptr); }},
        {"null text", [&] { return t.TvrSetReporter(early, nullptr); }},
        {"open without format", [&] { return t.TvrOpen(early, card.c_str(), ""); }},
        {"write before open", [&] { return t.TvrWriteVideo(early, essence.frames[0].data(), 144000); }},
        {"audio before open", [&] { return t.TvrWriteAudio(early, 0, essence.sound[0].data(), 2); }},
        {"thumbnail before open", [&] { return t.TvrSetThumbnailOffset(early, 0); }},
        {"next clip before open", [&] { return t.TvrNextClip(early, card.c_str(), ""); }},
        {"null handle", [&] { return t.TvrSetChannel(nullptr, 2); }},
        {"unknown handle", [&] { return t.TvrSetChannel(reinterpret_cast<TvrHandleTag*>(~std::uintptr_t{0}), 2); }},
        {"null identification", [&] { return t.TvrSetIdentification(nullptr, "Kivo", "4.0", kProductUid); }},
        {"company name too long", [&] { return t.TvrSetIdentification("Varnel Card Works", "Kivo", "4.0", kProductUid); }},
    };
    for (const Early& c : before) EXPECT_LT(c.call(), 0) << c.what;
    // Accepted on the very handle that has just refused a long row of calls, so those refusals did
    // not end it. With a format set, the two opens below can no longer be refused for lacking one
    // and must be refused for their paths.
    EXPECT_EQ(t.TvrSetFormat(early, 1, 1, 1), 0);
    EXPECT_LT(t.TvrOpen(early, "", ""), 0) << "empty path";
    EXPECT_LT(t.TvrOpen(early, nullptr, ""), 0) << "null path";
    EXPECT_TRUE(FilesOf(card, "").empty());
    // A handle that was never opened is ended by cancelling too. After that it is answered like
    // any unknown handle: a setter and a second cancel are both refused.
    EXPECT_EQ(t.TvrCancel(early), 0);
    EXPECT_LT(t.TvrSetChannel(early, 2), 0) << "ended handle";
    EXPECT_LT(t.TvrCancel(early), 0) << "ended handle";

    // While open: a refused call is no write, the next good one goes on.
    TvrHandleTag* h = Begin(kDvcpro25, 2, 16, bcd, card, "SN1");
    const Bytes& frame = essence.frames[0];
    const Bytes& sound = essence.sound[0];
    // An offset must be below the number of frames written, and that is still zero. The same rule
    // is tried from the other side after the two frames below.
    EXPECT_LT(t.TvrSetThumbnailOffset(h, 0), 0) << "no frame written yet";
    struct Open {
        const char* what;
        std::function<int32_t()> call;
    } open[] = {
        {"short frame", [&] { return t.TvrWriteVideo(h, frame.data(), 143999); }},
        {"empty frame", [&] { return t.TvrWriteVideo(h, frame.data(), 0); }},
        {"null video", [&] { return t.TvrWriteVideo(h, nullptr, 144000); }},
        {"odd audio bytes", [&] { return t.TvrWriteAudio(h, 0, sound.data(), 3); }},
        {"track 2 of two", [&] { return t.TvrWriteAudio(h, 2, sound.data(), 2); }},
        {"null audio", [&] { return t.TvrWriteAudio(h, 0, nullptr, 2); }},
        {"setter after open", [&] { return t.TvrSetChannel(h, 1); }},
        {"second open", [&] { return t.TvrOpen(h, card.c_str(), "SN1"); }},
        {"long-GOP unit", [&] { return t.TvrWriteVideo1b(h, frame.data(), 100, 0, 0, 0x13); }},
        {"long-GOP sound", [&] { return t.TvrWriteAudio1b(h, 0, sound.data(), 2); }},
        {"next clip without a frame", [&] { return t.TvrNextClip(h, card.c_str(), "SN1"); }},
    };
    // Runs every row against one open session without writing a valid frame in between. Should any
    // of these calls leave a picture or sound behind, the durations checked at the end would come
    // out too long.
    for (const Open& c : open) EXPECT_LT(c.call(), 0) << c.what;
    Feed(h, essence, 0, 2, 2);
    // Two frames have been written, numbered 0 and 1, so 2 is the first offset to be refused.
    EXPECT_LT(t.TvrSetThumbnailOffset(h, 2), 0) << "one beyond the frames written";
    // The path is refused before the running clip is ended: TvrClose on the next line still finds
    // it open and finishes it.
    EXPECT_LT(t.TvrNextClip(h, "", ""), 0) << "empty next path";
    ASSERT_EQ(t.TvrClose(h), 0);
    const std::vector<std::string> files = FilesOf(card + "/CONTENTS", ".MXF");
    ASSERT_EQ(files.size(), 3u);
    for (const std::string& file : files) {
        const std::string streams = Probe(file, "-show_entries stream=duration_ts");
        // Two frames at 25 a second carry 2 * 1920 = 3840 samples, which is what the essence holds
        // for each channel. The video file counts frames and the sound files samples, hence the
        // two expectations.
        const std::string expected = Has(file, "/VIDEO/") ? "2" : std::to_string(essence.sound[0].size() / 2);
        EXPECT_TRUE(Has(streams, "duration_ts=" + expected + "\n")) << file << "\n" << streams;
    }
}

// A cancelled export leaves no clip on the card.
TEST(Tovrin, CancelLeavesNoClipOnTheCard) {
    for (const char* tool : {"ffmpeg", "sox"}) VESK_REQUIRE_TOOL(tool);
    const Essence essence = MakeEssence(kDv50, 3, 1, 24);
    const std::string card = MakeCard("card");
    const uint8_t bcd[4] = {0x00, 0x00, 0x00, 0x01};
    TvrHandleTag* h = Begin(kDv50, 1, 24, bcd, card, "SN1");
    // All the essence is handed over before the cancel, so the export has had every chance to put
    // files on the card.
    Feed(h, essence, 0, 3, 3);
    ASSERT_EQ(Tovrin().TvrCancel(h), 0);
    EXPECT_LT(Tovrin().TvrClose(h), 0);
    EXPECT_TRUE(FilesOf(card + "/CONTENTS", ".MXF").empty());
    EXPECT_TRUE(FilesOf(card + "/CONTENTS", ".XML").empty());
    // Nor the card's folders, which the export made.
    EXPECT_TRUE(std::filesystem::is_empty(card));
}

// Every entry under `folder` with its bytes ("/" for a folder), by path below it.
std::map<std::string, Bytes> Snapshot(const std::string& folder) {
    // Folders are recorded as well as files, so an empty folder left behind makes a difference.
    // The key is the path with the card's own part cut off, such as /CONTENTS/CLIP, and the map
    // keeps the entries sorted whatever the order of the directory.
    std::map<std::string, Bytes> entries;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = e.path().string().substr(folder.size());
        entries[path] = e.is_directory() ? Bytes{'/'} : vesk_test::ReadFileBytes(e.path().string());
    }
    return entries;
}

// Paths and sizes only, for a failure message one can read. Bytes are compared separately through
// the maps.
std::string Listing(const std::map<std::string, Bytes>& entries) {
    std::string text;
    for (const auto& [path, bytes] : entries) text += path + " " + std::to_string(bytes.size()) + "\n";
    return text;
}

// A cancelled clip takes away all it wrote, thumbnail included, and only that: an empty folder
// stays empty, and a card holding a clip keeps its files, byte for byte.
TEST(Tovrin, ACancelledClipLeavesTheFolderAsItWas) {
    for (const char* tool : {"ffmpeg", "x264", "sox"}) VESK_REQUIRE_TOOL(tool);
    const Api& t = Tovrin();
    const Essence dv = MakeEssence(kDv50, 3, 1, 24);
    const std::vector<op1b_test::Frame> units =
        op1b_test::LongGopUnits(vesk_test::ScratchDir() + "/units", "30000/1001", 1280, 720, 3);
    ASSERT_EQ(units.size(), 3u);
    const uint8_t bcd[4] = {0x00, 0x00, 0x00, 0x01};
    // Four passes: each kind of writer, once into an empty folder and once beside a finished clip.
    // The second situation shows that a cancel does not remove folders or files the card held
    // before.
    for (const bool longGop : {false, true}) {
        for (const bool holdsClip : {false, true}) {
            SCOPED_TRACE(std::string(longGop ? "one-file long-GOP clip" : "DV 50 clip") +
                         (holdsClip ? " on a card holding a clip" : " into an empty folder"));
            // Asked for once in each pass, which also clears away the previous pass. The DV frames
            // and the long-GOP units were read into memory beforehand and are reused.
            const std::string scratch = vesk_test::ScratchDir(), card = scratch + "/card";
            std::filesystem::create_directories(card);
            // Puts a finished clip on the card first. It uses the same serial and essence as the
            // DV clip that is cancelled later, so the two differ in little but their own names.
            if (holdsClip) {
                TvrHandleTag* h = Begin(kDv50, 1, 24, bcd, card, "SN1");
                Feed(h, dv, 0, 3, 3);
                ASSERT_EQ(t.TvrClose(h), 0);
            }
            // Taken after the first clip is closed and before the handle under test exists, so it
            // holds exactly what the cancel must leave.
            const std::map<std::string, Bytes> before = Snapshot(card);
            TvrHandleTag* h = nullptr;
            if (longGop) {
                h = t.TvrGetNewHandle();
                ASSERT_EQ(t.TvrSetFormat(h, 0, 0, 17), 0);
                ASSERT_EQ(t.TvrSetChannel(h, 0), 0);
                ASSERT_EQ(t.TvrOpen(h, card.c_str(), ""), 0);
                for (const op1b_test::Frame& u : units) {
                    ASSERT_EQ(t.TvrWriteVideo1b(h, u.bytes.data(), static_cast<uint32_t>(u.bytes.size()),
                                                u.temporalOffset, u.keyFrameOffset, u.flags),
                              0);
                }
            } else {
                h = Begin(kDv50, 1, 24, bcd, card, "SN1");
                Feed(h, dv, 0, 3, 3);
            }
            // The thumbnail is made with the first frame.
            EXPECT_EQ(FilesOf(card + "/CONTENTS/ICON", ".BMP").size(), holdsClip ? 2u : 1u);
            ASSERT_EQ(t.TvrCancel(h), 0);
            const std::map<std::string, Bytes> after = Snapshot(card);
            // The listing is compared first because its failure names the stray path. The
            // comparison of the maps after it also catches a file that was rewritten at the same
            // size.
            EXPECT_EQ(Listing(after), Listing(before));
            EXPECT_TRUE(after == before);
        }
    }
}

// A next card asked for after a single 720p DVCPRO HD picture is refused (the clip cannot close
// with one picture of a pair) and leaves both cards as they were; a recorder that then closes
// without cancelling is refused too, and the clip it could not close takes its files with it.
TEST(Tovrin, AClipThatCannotCloseLeavesTheCardAsItWas) {
    // Uses a single picture of a format stored in pairs. The session holds such a picture back
    // until its partner comes, so there is nothing complete to close a clip with.
    VESK_REQUIRE_TOOL("ffmpeg");
    const Api& t = Tovrin();
    const Essence essence = MakeEssence(kDvcproHd720p5994, 1, 1, 16);
    ASSERT_EQ(essence.frames.size(), 1u);
    // The scratch folder is asked for once and both card folders are made from the same string. A
    // second request would empty it and take the first folder away.
    const std::string scratch = vesk_test::ScratchDir(), first = scratch + "/first", next = scratch + "/next";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(next);
    const uint8_t bcd[4] = {0x00, 0x00, 0x00, 0x01};
    TvrHandleTag* h = Begin(kDvcproHd720p5994, 1, 16, bcd, first, "SN1");
    ASSERT_NE(h, nullptr);
    // Answered with success although the picture cannot be stored yet. The refusal comes only when
    // the clip is to be ended.
    ASSERT_EQ(t.TvrWriteVideo(h, essence.frames[0].data(), static_cast<uint32_t>(essence.frames[0].size())), 0);
    // Must be refused before anything is put on the next card, which the following check finds
    // empty. The recording is still there afterwards, as the Close below has a clip to refuse.
    EXPECT_LT(t.TvrNextClip(h, next.c_str(), "SN2"), 0);
    EXPECT_TRUE(std::filesystem::is_empty(next)) << Listing(Snapshot(next));
    // Unlike a refused setter or write, a failed Close is expected to clear up: the first card is
    // empty afterwards without a call to TvrCancel.
    EXPECT_LT(t.TvrClose(h), 0);
    EXPECT_TRUE(std::filesystem::is_empty(first)) << Listing(Snapshot(first));
}

// Consumer DV (4:2:0) and DVCPRO 25 (4:1:1) frames of 576 lines have one size: each flavour is
// taken by its own format and refused by the other's at the first frame, which leaves no file.
// (At 480 lines both are 4:1:1: the consumer DV case of the export test above takes ffmpeg's.)
TEST(Tovrin, ADvFrameOfAnotherFlavourIsRefused) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Api& t = Tovrin();
    const Format kConsumer576 = {"consumer DV 50i", 0, 1, 1, "720x576:rate=25 -pix_fmt yuv420p", 0, "", "", 144000,
                                 "dvvideo", "25/1", 9600};
    const Essence consumer = MakeEssence(kConsumer576, 1, 0, 16);
    const Essence dvcpro = MakeEssence(kDvcpro25, 1, 0, 16);
    ASSERT_EQ(consumer.frames.size(), 1u);
    ASSERT_EQ(dvcpro.frames.size(), 1u);
    // A precondition of the test: with frames of one size, the size check cannot tell the flavours
    // apart, so a refusal below must come from the frame's contents.
    ASSERT_EQ(consumer.frames[0].size(), dvcpro.frames[0].size());
    struct Case {
        const char* what;
        int32_t compression;
        const Bytes& frame;
        bool taken;
    } cases[] = {{"DV 25 4:2:0 as DV", 0, consumer.frames[0], true},
                 {"DVCPRO 25 as DVCPRO 25", 1, dvcpro.frames[0], true},
                 {"DV 25 4:2:0 as DVCPRO 25", 1, consumer.frames[0], false},
                 {"DVCPRO 25 as DV", 0, dvcpro.frames[0], false}};
    // Each flavour is tried under both compression codes, two cases accepted and two refused.
    // Everything else about the sessions is the same, so the match of frame and format alone
    // decides the answer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string card = MakeCard("flavour");
        TvrHandleTag* h = t.TvrGetNewHandle();
        ASSERT_EQ(t.TvrSetFormat(h, 1, 1, c.compression), 0);
        ASSERT_EQ(t.TvrSetChannel(h, 0), 0);
        ASSERT_EQ(t.TvrOpen(h, card.c_str(), "SN1"), 0);
        const int32_t written = t.TvrWriteVideo(h, c.frame.data(), static_cast<uint32_t>(c.frame.size()));
        if (c.taken) {
            EXPECT_EQ(written, 0);
            EXPECT_EQ(t.TvrClose(h), 0);
            EXPECT_EQ(FilesOf(card + "/CONTENTS/VIDEO", ".MXF").size(), 1u);
        } else {
            EXPECT_LT(written, 0);
            // A refused write does not end the session, so the handle still has to be cancelled.
            // The card must then be bare, folders included, because no frame was ever taken.
            EXPECT_EQ(t.TvrCancel(h), 0);
            EXPECT_TRUE(Snapshot(card).empty()) << Listing(Snapshot(card));
        }
    }
}

// x264's AVC-Intra 50 1080i frames as x264 writes them (its own user data names a format of its
// choosing, class 100 at 50i): each clip is closed with its thumbnail, the first picture's.
TEST(Tovrin, OutsideAvcIntra50FramesGetTheirThumbnailAtEitherRate) {
    // Differs from the essence of MakeEssence, which rewrites eight bytes of the user data. Here
    // the frames keep what x264 put there, so a thumbnail decoded by the format named in the frame
    // would go wrong; the one given to TvrSetFormat has to count.
    for (const char* tool : {"ffmpeg", "x264", "convert"}) VESK_REQUIRE_TOOL(tool);
    const Api& t = Tovrin();
    struct Case {
        const char* what;
        int32_t rate;
        const char* fps;
        unsigned frameSize;
    } cases[] = {{"1080i/50", 1, "25", 280576}, {"1080i/59.94", 0, "30000/1001", 232448}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string scratch = vesk_test::ScratchDir(), card = scratch + "/card", work = scratch + "/v";
        std::filesystem::create_directories(card);
        std::filesystem::create_directories(work);
        const Bytes stream = MadeBy(
            std::string("ffmpeg -y -v error -f lavfi -i testsrc2=size=1440x1080:rate=") + c.fps +
                " -frames:v 2 -pix_fmt yuv420p10le -f rawvideo " + work + "/in.yuv && x264 --quiet --avcintra-class 50 "
                "--threads 2 --input-res 1440x1080 --input-csp i420 --input-depth 10 --output-depth 10 --fps " + c.fps +
                " --interlaced --tff -o " + work + "/v.264 " + work + "/in.yuv 2>&1",
            work + "/v.264");
        // Two units, each a 512-byte lead and a picture: 2 * (512 + 280576) = 562176 bytes at 50
        // fields. The loop below reads from the stream at these distances without further checks,
        // so it must not run on a stream of another size.
        ASSERT_EQ(stream.size(), 2u * (512 + c.frameSize));
        TvrHandleTag* h = t.TvrGetNewHandle();
        ASSERT_EQ(t.TvrSetFormat(h, c.rate, 1, 5), 0);
        ASSERT_EQ(t.TvrSetChannel(h, 0), 0);
        ASSERT_EQ(t.TvrOpen(h, card.c_str(), "SN1"), 0);
        for (unsigned i = 0; i < 2; ++i) {
            // The card keeps the parameter sets once per file: the frames go without them.
            const uint8_t* frame = stream.data() + i * (512 + c.frameSize) + 512;
            ASSERT_EQ(t.TvrWriteVideo(h, frame, c.frameSize), 0) << i;
        }
        ASSERT_EQ(t.TvrClose(h), 0);
        const std::vector<std::string> icons = FilesOf(card + "/CONTENTS/ICON", ".BMP");
        ASSERT_EQ(icons.size(), 1u);
        // Rows 7 to 51 of the 80x60 thumbnail hold the picture: near ffmpeg's own 80x45 of it.
        const Bytes icon = MadeBy("convert " + icons[0] + " -crop 80x45+0+7 +repage -depth 8 rgb:" + work + "/icon.rgb",
                                  work + "/icon.rgb");
        // The reference picture comes from x264's stream with its parameter sets still in place,
        // so ffmpeg can decode it without the card's help.
        const Bytes first = MadeBy("ffmpeg -y -v error -i " + work + "/v.264 -frames:v 1 -vf scale=80:45 "
                                   "-pix_fmt rgb24 -f rawvideo " + work + "/first.rgb",
                                   work + "/first.rgb");
        ASSERT_EQ(icon.size(), 80u * 45u * 3u);
        ASSERT_EQ(icon.size(), first.size());
        unsigned long long apart = 0;
        // Both bytes are promoted to int before the subtraction, so the difference may be negative
        // and does not wrap. The sum is later divided by 80 * 45 * 3 = 10800 values to give the
        // mean distance in levels.
        for (std::size_t k = 0; k < icon.size(); ++k) apart += static_cast<unsigned>(std::abs(icon[k] - first[k]));
        // Two scalers and decoders do not agree to the byte, hence a bound on the average and not
        // equality. It is loose enough for that and tight enough to fail on a wrong picture.
        EXPECT_LT(apart / icon.size(), 40u);
    }
}

// The setters the bundle never calls fill the clip's own items; the identification reaches the files.
TEST(Tovrin, TheOtherSettersFillTheClipsItems) {
    for (const char* tool : {"ffmpeg", "ffprobe"}) VESK_REQUIRE_TOOL(tool);
    const Api& t = Tovrin();
    const Essence essence = MakeEssence(kDvcpro25, 1, 0, 16);
    const std::string card = MakeCard("card");
    // The identification of the sessions made after it.
    ASSERT_EQ(t.TvrSetIdentification("Tessaly Works", "CardRecorder", "4.2", kProductUid), 0);
    // Built by hand and not through Begin, which would put the usual identification back and so
    // hide whether the one set above reaches the files.
    TvrHandleTag* h = t.TvrGetNewHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(t.TvrSetFormat(h, 1, 1, 1), 0);
    EXPECT_EQ(t.TvrSetChannel(h, 0), 0);
    EXPECT_EQ(t.TvrSetUserClipName(h, "user name"), 0);
    EXPECT_EQ(t.TvrSetPerson(h, "camera person"), 0);
    EXPECT_EQ(t.TvrSetShotMark(h, 1), 0);
    EXPECT_EQ(t.TvrSetReporter(h, "reporter"), 0);
    EXPECT_EQ(t.TvrSetPurpose(h, "purpose"), 0);
    EXPECT_EQ(t.TvrSetObject(h, "object"), 0);
    EXPECT_EQ(t.TvrSetProgramName(h, "programme"), 0);
    EXPECT_EQ(t.TvrSetSceneNo(h, 12), 0);
    EXPECT_EQ(t.TvrSetTakeNo(h, 3), 0);
    EXPECT_EQ(t.TvrSetManufacturer(h, "maker"), 0);
    EXPECT_EQ(t.TvrSetSerialNo(h, "S-0042"), 0);
    EXPECT_EQ(t.TvrSetModelName(h, "model"), 0);
    EXPECT_EQ(t.TvrSetTextMemo(h, "a memo"), 0);
    ASSERT_EQ(t.TvrOpen(h, card.c_str(), "SN1"), 0);
    Feed(h, essence, 0, 1, 2);
    ASSERT_EQ(t.TvrClose(h), 0);

    const std::vector<std::string> video = FilesOf(card + "/CONTENTS/VIDEO", ".MXF");
    ASSERT_EQ(video.size(), 1u);
    const std::string tags = Probe(video[0], "-show_entries format_tags=company_name,product_name,product_version");
    EXPECT_TRUE(Has(tags, "company_name=Tessaly Works\n") && Has(tags, "product_name=CardRecorder\n")) << tags;
    // The identification belongs to the library and not to a handle, so it would carry over into
    // tests that make their handles without Begin. The usual one is restored before the checks
    // below, which can end the test early.
    ASSERT_EQ(t.TvrSetIdentification("Varnel", "Kivo", "4.0", kProductUid), 0);

    // The texts are read back through the kit's own clip manager, so each value is known to sit in
    // the item where a reader of the card would look for it.
    LoadedCard loaded(card, "SN1");
    ASSERT_EQ(loaded.clips.size(), 1u);
    IClip& clip = *loaded.clips[0];
    EXPECT_EQ(Text(clip, &IClip::GetUserClipName), "user name");
    // What TvrSetPerson sets is kept as the clip's shooter.
    EXPECT_EQ(Text(clip, &IClip::GetShooter), "camera person");
    bool mark = false;
    EXPECT_EQ(clip.GetShotMark(mark), 0);
    EXPECT_TRUE(mark);
    CNews news;
    // Reporter, purpose and object live together in the news item; programme, scene and take in
    // the scenario; maker, serial and model in the device. One text variable is reused, and each
    // getter has to replace what the one before left there.
    ASSERT_EQ(clip.GetNews(news), 0);
    std::string text;
    EXPECT_EQ(news.GetReporter(text), 0);
    EXPECT_EQ(text, "reporter");
    EXPECT_EQ(news.GetPurpose(text), 0);
    EXPECT_EQ(text, "purpose");
    EXPECT_EQ(news.GetObject(text), 0);
    EXPECT_EQ(text, "object");
    CScenario scenario;
    ASSERT_EQ(clip.GetScenario(scenario), 0);
    unsigned long number = 0;
    EXPECT_EQ(scenario.GetProgramName(text), 0);
    EXPECT_EQ(text, "programme");
    EXPECT_EQ(scenario.GetSceneNo(number), 0);
    EXPECT_EQ(number, 12u);
    EXPECT_EQ(scenario.GetTakeNo(number), 0);
    EXPECT_EQ(number, 3u);
    kivo_middle_clip_manager::CDevice device;
    ASSERT_EQ(clip.GetDevice(device), 0);
    EXPECT_EQ(device.GetManufacturer(text), 0);
    EXPECT_EQ(text, "maker");
    EXPECT_EQ(device.GetSerialNo(text), 0);
    EXPECT_EQ(text, "S-0042");
    EXPECT_EQ(device.GetModelName(text), 0);
    EXPECT_EQ(text, "model");
    std::list<unsigned long> memos;
    // Memos are reached by number: the list gives the numbers in use, and the single one found
    // fetches the memo itself.
    ASSERT_EQ(clip.GetTextMemoIDList(memos), 0);
    ASSERT_EQ(memos.size(), 1u);
    kivo_middle_clip_manager::CTextMemo memo;
    ASSERT_EQ(clip.GetTextMemo(memos.front(), memo), 0);
    EXPECT_EQ(memo.GetText(text), 0);
    EXPECT_EQ(text, "a memo");
}

// The thumbnail offset names the frame the clip's thumbnail shows: the BMP of frame 2 of one
// export equals that of an export starting at that frame.
TEST(Tovrin, TheThumbnailOffsetPicksTheThumbnailsFrame) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("xmllint");
    const Essence essence = MakeEssence(kDv50, 5, 0, 16);
    const uint8_t bcd[4] = {0x00, 0x00, 0x00, 0x01};
    Bytes icons[2];
    for (int i = 0; i < 2; ++i) {
        const std::string card = MakeCard(i == 0 ? "offset" : "first");
        TvrHandleTag* h = Begin(kDv50, 0, 16, bcd, card, "SN1");
        // The first export gets all five frames and the second frames 2 to 4, so the picture
        // wanted is at offset 2 in one and at offset 0 in the other.
        Feed(h, essence, i == 0 ? 0 : 2, 5, 2);
        EXPECT_EQ(Tovrin().TvrSetThumbnailOffset(h, i == 0 ? 2 : 0), 0);
        ASSERT_EQ(Tovrin().TvrClose(h), 0);
        const std::vector<std::string> bmp = FilesOf(card + "/CONTENTS/ICON", ".BMP");
        ASSERT_EQ(bmp.size(), 1u);
        // Read into memory at once, since making the second card empties the scratch folder and
        // the first BMP with it.
        icons[i] = vesk_test::ReadFileBytes(bmp[0]);
        const std::vector<std::string> xml = FilesOf(card + "/CONTENTS/CLIP", ".XML");
        ASSERT_EQ(xml.size(), 1u);
        EXPECT_EQ(XPath(xml[0], "FrameOffset"), i == 0 ? "2" : "0");
    }
    ASSERT_EQ(icons[0].size(), icons[1].size());
    // Equal bytes are possible because both thumbnails are made from the same encoded frame by the
    // same code. A thumbnail of frame 0 in the first export would differ, as the test picture
    // changes from frame to frame.
    EXPECT_TRUE(icons[0] == icons[1]);
}

// A 720p DVCPRO HD clip holds its pictures in pairs: of three pictures its files keep the two its
// clip XML counts, as those of a clip of the first two do, and a thumbnail asked of the picture left
// out is made of the last one kept.
TEST(Tovrin, AnOddDvcproHdPictureIsLeftOutOfTheFilesWithItsThumbnail) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("xmllint");
    // Three pictures at 50 a second, with 4800 * 3 / 5 = 2880 samples. The third has no partner,
    // which makes the first export the odd one; the second is given only the first two and serves
    // as the measure.
    const Essence essence = MakeEssence(kDvcproHd720p50, 3, 1, 16);
    const uint8_t bcd[4] = {0x00, 0x00, 0x00, 0x01};
    struct Written {
        std::uintmax_t video = 0;
        Bytes icon;
        std::string duration, offset;
    } written[2];
    for (int i = 0; i < 2; ++i) {
        const std::string card = MakeCard(i == 0 ? "three" : "two");
        TvrHandleTag* h = Begin(kDvcproHd720p50, 1, 16, bcd, card, "SN1");
        Feed(h, essence, 0, i == 0 ? 3 : 2, 2);
        // Offset 2 is accepted in the first export because three pictures have been handed over by
        // then. That the third is dropped is known only at Close, when the offset has to move back
        // to 1.
        EXPECT_EQ(Tovrin().TvrSetThumbnailOffset(h, i == 0 ? 2 : 1), 0);
        ASSERT_EQ(Tovrin().TvrClose(h), 0);
        const std::vector<std::string> video = FilesOf(card + "/CONTENTS/VIDEO", ".MXF");
        const std::vector<std::string> bmp = FilesOf(card + "/CONTENTS/ICON", ".BMP");
        const std::vector<std::string> xml = FilesOf(card + "/CONTENTS/CLIP", ".XML");
        ASSERT_EQ(video.size(), 1u);
        ASSERT_EQ(bmp.size(), 1u);
        ASSERT_EQ(xml.size(), 1u);
        written[i] = {std::filesystem::file_size(video[0]), vesk_test::ReadFileBytes(bmp[0]), XPath(xml[0], "Duration"),
                      XPath(xml[0], "FrameOffset")};
    }
    EXPECT_EQ(written[0].duration, "2");
    EXPECT_EQ(written[0].duration, written[1].duration);
    // The sizes would differ by at least a picture of 288000 bytes if the third one had been
    // stored without being counted in the XML.
    EXPECT_EQ(written[0].video, written[1].video);
    EXPECT_EQ(written[0].offset, "1");
    EXPECT_EQ(written[1].offset, "1");
    EXPECT_TRUE(written[0].icon == written[1].icon);
}

// Kit records go to a file in the log folder once it is set; a folder that does not exist is
// refused and not made.
TEST(Tovrin, KitRecordsGoToTheLogFolder) {
    const Api& t = Tovrin();
    const std::string folder = vesk_test::ScratchDir() + "/errlog";
    // The folder is refused while it does not exist and accepted by the same call once it has been
    // made, so the refusal is not remembered.
    EXPECT_LT(t.TvrSetLogDirectory(folder.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(folder));
    std::filesystem::create_directories(folder);
    ASSERT_EQ(t.TvrSetLogDirectory(folder.c_str()), 0);
    TvrHandleTag* h = t.TvrGetNewHandle();
    // A refused call provides the record. The log is expected to name the entry point and the
    // reason, which the caller otherwise sees only as a negative number.
    EXPECT_LT(t.TvrSetFormat(h, 0, 0, 8), 0);
    EXPECT_EQ(t.TvrCancel(h), 0);
    const std::vector<std::string> logs = FilesOf(folder, ".log");
    ASSERT_EQ(logs.size(), 1u);
    const Bytes bytes = vesk_test::ReadFileBytes(logs[0]);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_TRUE(Has(text, "TvrSetFormat")) << text;
    EXPECT_TRUE(Has(text, "format not recorded")) << text;
}

// A long-GOP export: units and sound runs in the bundle's calls, queued into the one-file
// writer's order; sound that ends early is padded with silence to the video's duration.
TEST(Tovrin, LongGopExportsQueueUnitsAndSoundIntoOneFile) {
    for (const char* tool : {"ffmpeg", "ffprobe", "x264", "sox", "xmllint", "mediainfo", "identify", "convert"})
        VESK_REQUIRE_TOOL(tool);
    const Api& t = Tovrin();
    // The two cases take different paths at the end: the first has sound to queue and to pad, the
    // second none at all, so its units must not wait for sound that never comes.
    struct Case {
        const char* what;
        int32_t compression;
        unsigned channels, bits;
    } cases[] = {
        {"long-GOP 50, two channels at 24 bits", 17, 2, 24},
        {"long-GOP 25, no sound", 15, 0, 16},
    };
    // Past the first 60 frames, so the writer asks for the first two seconds of sound in between.
    constexpr unsigned kFrames = 70;
    const std::vector<op1b_test::Frame> units =
        op1b_test::LongGopUnits(vesk_test::ScratchDir() + "/units", "30000/1001", 1280, 720, kFrames);
    ASSERT_EQ(units.size(), kFrames);
    // 70 frames are 14 groups of five, so 14 * 8008 = 112112 samples, an exact count. The sound
    // made below stops 1000 samples earlier, at 111112.
    const unsigned long samples = 14 * 8008;  // 70 frames at 29.97
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One scratch folder per case: asking for it again would empty the card.
        const std::string scratch = vesk_test::ScratchDir(), card = scratch + "/card", work = scratch + "/sound";
        std::filesystem::create_directories(card);
        std::filesystem::create_directories(work);
        const unsigned bytes = c.bits / 8;
        std::vector<Bytes> sound;
        for (unsigned ch = 0; ch < c.channels; ++ch) {
            const std::string file = work + "/a" + std::to_string(ch) + ".raw";
            // 1000 samples short of the video.
            sound.push_back(MadeBy("sox -n -r 48000 -b " + std::to_string(c.bits) + " -e signed-integer -c 1 -L -t raw " +
                                       file + " synth " + std::to_string(samples - 1000) + "s sine " +
                                       std::to_string(500 * (ch + 1)),
                                   file));
        }
        TvrHandleTag* h = t.TvrGetNewHandle();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(t.TvrSetBitsPerSample(h, static_cast<int32_t>(c.bits)), 0);
        EXPECT_EQ(t.TvrSetFormat(h, 0, 0, c.compression), 0);
        EXPECT_EQ(t.TvrSetChannel(h, c.channels), 0);
        ASSERT_EQ(t.TvrOpen(h, card.c_str(), ""), 0);
        // A long-GOP session takes its pictures through TvrWriteVideo1b only. The DV test above
        // tries the opposite mix.
        EXPECT_LT(t.TvrWriteVideo(h, units[0].bytes.data(), static_cast<uint32_t>(units[0].bytes.size())), 0);
        // Per unit: the unit, then each channel's sound of one frame in whole samples.
        for (unsigned i = 0; i < kFrames; ++i) {
            const op1b_test::Frame& u = units[i];
            ASSERT_EQ(t.TvrWriteVideo1b(h, u.bytes.data(), static_cast<uint32_t>(u.bytes.size()), u.temporalOffset,
                                        u.keyFrameOffset, u.flags),
                      0);
            for (uint32_t ch = 0; ch < c.channels; ++ch) {
                const std::size_t have = sound[ch].size() / bytes;
                // Spreads the short sound evenly over the units: 111112 samples over 70 frames
                // give 1587 for the first, against the 1601.6 a frame lasts. The sound therefore
                // lags further behind the video with each unit, and the gap is filled at the end.
                const std::size_t begin = have * i / kFrames * bytes, end = have * (i + 1) / kFrames * bytes;
                ASSERT_EQ(t.TvrWriteAudio1b(h, ch, sound[ch].data() + begin, static_cast<uint32_t>(end - begin)), 0);
            }
        }
        EXPECT_LT(t.TvrSetThumbnailOffset(h, 1), 0);  // the first picture only
        // The track number is one past the last. Without sound of its own the second case borrows
        // the bytes of a unit, so that the pointer is not null and the track is what gets refused.
        // Six bytes are whole samples at either depth, three at 16 bits or two at 24.
        EXPECT_LT(t.TvrWriteAudio1b(h, c.channels, sound.empty() ? units[0].bytes.data() : sound[0].data(), 6), 0);
        EXPECT_EQ(t.TvrSetThumbnailOffset(h, 0), 0);
        ASSERT_EQ(t.TvrClose(h), 0);

        const std::vector<std::string> files = FilesOf(card + "/CONTENTS", ".MXF");
        // Sound and pictures share one MXF file here, where the DV and AVC-Intra cards have one
        // for each channel and one for the video.
        ASSERT_EQ(files.size(), 1u);
        const std::string& mxf = files[0];
        const std::string streams =
            Probe(mxf, "-count_packets -show_entries stream=codec_name,nb_read_packets,duration_ts,channels");
        // The three lines are matched together, in the order ffprobe prints them, so that the
        // counts are those of the h264 stream and not of a sound stream. Duration and packet count
        // must both be 70, the first declared and the second really read.
        EXPECT_TRUE(Has(streams, "codec_name=h264\nduration_ts=" + std::to_string(kFrames) + "\nnb_read_packets=" +
                                     std::to_string(kFrames)))
            << streams;
        EXPECT_TRUE(Has(Probe(mxf, "-show_entries format_tags=timecode"), "timecode=10:34:12:00"));
        const auto info = vesk_test::Run("mediainfo --Output='Video;%FrameCount%' " + vesk_test::ShellQuote(mxf));
        EXPECT_TRUE(Has(info.output, std::to_string(kFrames))) << info.output;
        // The units come back as written (padded to four bytes by the file).
        Bytes written;
        for (const op1b_test::Frame& u : units) {
            written.insert(written.end(), u.bytes.begin(), u.bytes.end());
            // Adds what is missing to a multiple of four: a unit of 1001 bytes gets (4 - 1) % 4 =
            // 3 zeros. The outer % 4 keeps a unit of 1000 bytes as it is, where 4 - 0 would add
            // four.
            written.resize(written.size() + (4 - u.bytes.size() % 4) % 4, 0);
        }
        EXPECT_TRUE(MadeBy("ffmpeg -y -v error -i " + mxf + " -map 0:v -c copy -f h264 " + work + "/back.264",
                           work + "/back.264") == written);
        for (unsigned ch = 0; ch < c.channels; ++ch) {
            const Bytes back = MadeBy("ffmpeg -y -v error -i " + mxf + " -map 0:a:" + std::to_string(ch) +
                                          " -c copy -f s" + std::to_string(c.bits) + "le " + work + "/back.raw",
                                      work + "/back.raw");
            Bytes expected = sound[ch];
            expected.resize(samples * bytes, 0);  // the silence of the last block
            // Only for the message of the check below. This form of mismatch stops at the end of
            // the shorter range, so a file cut short gives its own length as the first difference.
            const auto differ = std::mismatch(back.begin(), back.end(), expected.begin(), expected.end());
            EXPECT_TRUE(back == expected) << ch << ": " << back.size() << " bytes, " << expected.size()
                                          << " expected, first difference at " << (differ.first - back.begin());
        }
        const std::vector<std::string> xml = FilesOf(card + "/CONTENTS/CLIP", ".XML");
        ASSERT_EQ(xml.size(), 1u);
        EXPECT_EQ(vesk_test::Run("xmllint --noout " + xml[0]).exitCode, 0);
        EXPECT_EQ(XPath(xml[0], "Duration"), std::to_string(kFrames));
        // No start timecode was set on this session. The XML has to agree with the value ffprobe
        // finds in the MXF file above.
        EXPECT_EQ(XPath(xml[0], "StartTimecode"), "10:34:12:00");
        const std::vector<std::string> icons = FilesOf(card + "/CONTENTS/ICON", ".BMP");
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_TRUE(Has(vesk_test::Run("identify " + icons[0]).output, " 80x45 "));
        // The picture is the first unit's with its colours in place: near ffmpeg's own 80x45 of it
        // (about 24 levels apart on average; red and blue swapped, about 120).
        const Bytes icon = MadeBy("convert " + icons[0] + " -depth 8 rgb:" + work + "/icon.rgb", work + "/icon.rgb");
        const Bytes first = MadeBy("ffmpeg -y -v error -i " + mxf + " -map 0:v -frames:v 1 -vf scale=80:45 "
                                   "-pix_fmt rgb24 -f rawvideo " + work + "/first.rgb",
                                   work + "/first.rgb");
        ASSERT_EQ(icon.size(), first.size());
        ASSERT_EQ(icon.size(), 80u * 45u * 3u);
        unsigned long long apart = 0;
        for (std::size_t k = 0; k < icon.size(); ++k) apart += static_cast<unsigned>(std::abs(icon[k] - first[k]));
        EXPECT_LT(apart / icon.size(), 40u);
    }
}

// Sound handed over ahead of a long-GOP span's video is not lost at the next span: the first
// clip keeps the sound of its frames, the next one begins with the rest.
TEST(Tovrin, LongGopSoundPastASpanOpensTheNextSpan) {
    for (const char* tool : {"ffmpeg", "x264", "sox"}) VESK_REQUIRE_TOOL(tool);
    const Api& t = Tovrin();
    constexpr unsigned kFrames = 30, kSplit = 15;  // two closed GOPs, one per span
    // One scratch folder: asking for it again empties it.
    const std::string scratch = vesk_test::ScratchDir(), work = scratch + "/sound";
    const std::vector<op1b_test::Frame> units =
        op1b_test::LongGopUnits(scratch + "/units", "30000/1001", 1280, 720, kFrames);
    ASSERT_EQ(units.size(), kFrames);
    std::filesystem::create_directories(work);
    // Thirty frames are six groups of five, 48048 samples. The first span's 15 frames take 24024
    // of them, which at two bytes a sample is 48048 bytes, so one variable counts samples and the
    // other bytes.
    const unsigned long samples = 6 * 8008, splitAt = 3 * 8008 * 2;  // bytes of 15 frames at 16 bits
    const Bytes sound = MadeBy("sox -n -r 48000 -b 16 -e signed-integer -c 1 -L -t raw " + work + "/a.raw synth " +
                                   std::to_string(samples) + "s sine 700",
                               work + "/a.raw");
    ASSERT_EQ(sound.size(), samples * 2);
    const std::string first = scratch + "/first", second = scratch + "/second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    TvrHandleTag* h = t.TvrGetNewHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(t.TvrSetFormat(h, 0, 0, 17), 0);
    EXPECT_EQ(t.TvrSetChannel(h, 1), 0);
    ASSERT_EQ(t.TvrOpen(h, first.c_str(), ""), 0);
    // 48048 + 2000 = 50048 bytes, handed over in one go after the first unit. That is both the
    // sound of 14 frames not yet written and 1000 samples that belong to the next card.
    const std::size_t ahead = splitAt + 2000;  // 1000 samples past the first span's video
    for (unsigned i = 0; i < kFrames; ++i) {
        if (i == kSplit) {
            // Asked for before unit 15 is written, which begins the second closed group. A span
            // has to start on such a picture to be decodable without the card before it.
            ASSERT_EQ(t.TvrNextClip(h, second.c_str(), ""), 0);
        }
        const op1b_test::Frame& u = units[i];
        ASSERT_EQ(t.TvrWriteVideo1b(h, u.bytes.data(), static_cast<uint32_t>(u.bytes.size()), u.temporalOffset,
                                    u.keyFrameOffset, u.flags),
                  0)
            << i;
        if (i == 0) {
            ASSERT_EQ(t.TvrWriteAudio1b(h, 0, sound.data(), static_cast<uint32_t>(ahead)), 0);
        } else if (i == kSplit) {
            // The remaining 23024 samples. With the 1000 kept from the first span they make the
            // 24024 the second span's 15 frames need; if those were lost, the clip would begin
            // 1000 samples late and end in silence.
            ASSERT_EQ(t.TvrWriteAudio1b(h, 0, sound.data() + ahead, static_cast<uint32_t>(sound.size() - ahead)), 0);
        }
    }
    ASSERT_EQ(t.TvrClose(h), 0);
    // The sound cut exactly where the video is, and not where the caller cut it. Each half must
    // come back from its own card byte for byte.
    const Bytes halves[2] = {Bytes(sound.begin(), sound.begin() + static_cast<long>(splitAt)),
                             Bytes(sound.begin() + static_cast<long>(splitAt), sound.end())};
    const std::string cards[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cards[i]);
        const std::vector<std::string> files = FilesOf(cards[i] + "/CONTENTS", ".MXF");
        ASSERT_EQ(files.size(), 1u);
        const Bytes back = MadeBy("ffmpeg -y -v error -i " + files[0] + " -map 0:a:0 -c copy -f s16le " + work +
                                      "/back.raw",
                                  work + "/back.raw");
        const auto differ = std::mismatch(back.begin(), back.end(), halves[i].begin(), halves[i].end());
        EXPECT_TRUE(back == halves[i]) << back.size() << " bytes, " << halves[i].size()
                                       << " expected, first difference at " << (differ.first - back.begin());
    }
}

// Every sound file of a recording says how many samples it holds: ffprobe's duration_ts of its
// sound stream equals the samples ffmpeg reads from it, which are the sound of the clip's frames.
// Sound handed over short of a span's video ends in silence; sound past a span's video opens the
// next span; past the last frame it is left out. Spans that begin off the five-frame cadence of
// the 1000/1001 rates hold the shot's own count over their frames: joined, every sample once.
TEST(Tovrin, SoundFilesDeclareTheSamplesTheyHold) {
    for (const char* tool : {"ffmpeg", "ffprobe", "x264", "sox"}) VESK_REQUIRE_TOOL(tool);
    const Api& t = Tovrin();
    struct Case {
        const char* what;
        const Format* format;  // null: long-GOP 50 1080i 59.94
        unsigned channels, bits;
        std::vector<unsigned> frames;        // per span
        std::vector<unsigned long> handed;   // samples of each channel handed over after each span's frames
        // At 29.97 the running totals after each frame are 1600, 3204, 4804, 6408 and 8008, and a
        // span holds the difference between two of them. Seven frames need 8008 + 3204 = 11212.
        // Spans of 1, 1 and 3 frames hold 1600, 1604 and 4804, where a count restarted on each
        // card would give the second only 1600.
        std::vector<unsigned long> held;     // samples each span's files hold: the sound of its frames
    } cases[] = {
        // 8008 samples every five frames at 29.97: 1600, 1604, 1600, 1604, 1600.
        {"DV 100 1080i 59.94, one sample short", &kDv100, 2, 24, {7}, {11211}, {11212}},
        {"AVC-Intra 100 1080i 59.94, two samples short", &kAvcIntra100, 4, 16, {4}, {6406}, {6408}},
        {"DV 50 59.94i, two samples past the video", &kDv50, 1, 16, {6}, {9610}, {9608}},
        {"DV 25 50i over two cards, one sample past the first", &kDvcpro25, 2, 16, {3, 2}, {5761, 3838}, {5760, 3840}},
        // A later span holds the shot's running count over its frames: the cadence goes on across cards.
        {"DV 480i over 1, 1 and 3 frames", &kDv25, 2, 16, {1, 1, 3}, {1600, 1604, 4804}, {1600, 1604, 4804}},
        {"DVCPRO HD 720p 59.94 over 2, 2 and 2 pictures", &kDvcproHd720p5994, 1, 24, {2, 2, 2}, {1600, 1604, 1600},
         {1600, 1604, 1600}},
        {"long-GOP 50 1080i 59.94, one sample short", nullptr, 2, 24, {7}, {11211}, {11212}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // MakeEssence empties the test's scratch folder: the folders of the case are made after it.
        const std::string scratch = vesk_test::ScratchDir(), work = scratch + "/sound";
        unsigned total = 0;
        for (unsigned n : c.frames) total += n;
        const unsigned bytes = c.bits / 8;
        Essence essence;
        std::vector<op1b_test::Frame> units;
        if (c.format) {
            // Made without sound, because the cases hand over counts that differ by a sample or
            // two from what the frames cover. The sound is made below at exactly the handed
            // length.
            essence = MakeEssence(*c.format, total, 0, c.bits);
            ASSERT_EQ(essence.frames.size(), total);
        } else {
            units = op1b_test::LongGopUnits(scratch + "/units", "30000/1001", 1280, 720, total);
            ASSERT_EQ(units.size(), total);
        }
        std::filesystem::create_directories(work);
        unsigned long handed = 0;
        for (unsigned long n : c.handed) handed += n;
        std::vector<Bytes> sound;
        for (unsigned ch = 0; ch < c.channels; ++ch) {
            const std::string file = work + "/a" + std::to_string(ch) + ".raw";
            // One unbroken tone over all spans, with its own pitch for each channel. A sample lost
            // or repeated at a change of card shifts everything after it, and swapped channels do
            // not compare equal.
            sound.push_back(MadeBy("sox -n -r 48000 -b " + std::to_string(c.bits) + " -e signed-integer -c 1 -L -t raw " +
                                       file + " synth " + std::to_string(handed) + "s sine " + std::to_string(400 * (ch + 1)),
                                   file));
            ASSERT_EQ(sound.back().size(), handed * bytes);
        }
        std::vector<std::string> cards;
        for (std::size_t s = 0; s < c.frames.size(); ++s) {
            // Every card hangs off the one scratch path taken at the top of the pass. MakeCard
            // would ask for the scratch folder again and empty the cards already made.
            cards.push_back(scratch + "/card" + std::to_string(s));
            std::filesystem::create_directories(cards.back());
        }
        TvrHandleTag* h = t.TvrGetNewHandle();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(t.TvrSetBitsPerSample(h, static_cast<int32_t>(c.bits)), 0);
        if (c.format) {
            EXPECT_EQ(t.TvrSetFormat(h, c.format->rate, c.format->drop, c.format->compression), 0);
        } else {
            EXPECT_EQ(t.TvrSetFormat(h, 0, 0, 17), 0);
        }
        EXPECT_EQ(t.TvrSetChannel(h, c.channels), 0);
        ASSERT_EQ(t.TvrOpen(h, cards[0].c_str(), c.format ? "SN0" : ""), 0);
        // The frame number and the byte position below run on across spans. NextClip changes the
        // card but not the place in the essence.
        unsigned frame = 0;
        std::size_t from = 0;
        for (std::size_t s = 0; s < c.frames.size(); ++s) {
            if (s > 0) {
                ASSERT_EQ(t.TvrNextClip(h, cards[s].c_str(), c.format ? ("SN" + std::to_string(s)).c_str() : ""), 0);
            }
            for (unsigned i = 0; i < c.frames[s]; ++i, ++frame) {
                if (c.format) {
                    ASSERT_EQ(t.TvrWriteVideo(h, essence.frames[frame].data(),
                                              static_cast<uint32_t>(essence.frames[frame].size())),
                              0);
                } else {
                    const op1b_test::Frame& u = units[frame];
                    ASSERT_EQ(t.TvrWriteVideo1b(h, u.bytes.data(), static_cast<uint32_t>(u.bytes.size()), u.temporalOffset,
                                                u.keyFrameOffset, u.flags),
                              0);
                }
            }
            // What this case hands over after this span's frames, which need not be what they
            // cover. A surplus has to be carried into the next span, or dropped after the last.
            const std::size_t size = c.handed[s] * bytes;
            for (uint32_t ch = 0; ch < c.channels; ++ch) {
                const uint8_t* data = sound[ch].data() + from;
                ASSERT_EQ(c.format ? t.TvrWriteAudio(h, ch, data, static_cast<uint32_t>(size))
                                   : t.TvrWriteAudio1b(h, ch, data, static_cast<uint32_t>(size)),
                          0);
            }
            from += size;
            // Called once in each span, after its frames, so that the offset has a frame of the
            // new clip to name.
            EXPECT_EQ(t.TvrSetThumbnailOffset(h, 0), 0);
        }
        ASSERT_EQ(t.TvrClose(h), 0);

        // What each span's files should hold: the sound handed over so far that the spans before did
        // not take, up to the span's frames, completed with silence.
        std::size_t taken = 0, given = 0;
        for (std::size_t s = 0; s < c.frames.size(); ++s) {
            SCOPED_TRACE(cards[s]);
            given += c.handed[s] * bytes;
            // For DV 25 over two cards at 16 bits, the first span has 11522 bytes given and wants
            // 11520, so end is 11520. By the second, 19198 are given and 11520 + 7680 = 19200
            // wanted, so end is 19198 and one sample of silence completes the file.
            const std::size_t want = c.held[s] * bytes, end = std::min(given, taken + want);
            std::vector<std::string> sounds;
            for (const std::string& file : FilesOf(cards[s] + "/CONTENTS", ".MXF"))
                if (!c.format || Has(file, "/AUDIO/")) sounds.push_back(file);
            // Sorted by name, the per-channel files come in channel order. The long-GOP clip has a
            // single file, in which the channel is chosen by its stream number instead.
            ASSERT_EQ(sounds.size(), c.format ? c.channels : 1u);
            for (unsigned ch = 0; ch < c.channels; ++ch) {
                const std::string& file = sounds[c.format ? ch : 0];
                // Prints every field of the one sound stream selected, so the duration_ts found
                // below cannot be that of the video.
                const std::string streams = vesk_test::Run("ffprobe -v error -show_streams -select_streams a:" +
                                                           std::to_string(c.format ? 0 : ch) + " " +
                                                           vesk_test::ShellQuote(file))
                                                .output;
                const Bytes back = MadeBy("ffmpeg -y -v error -i " + vesk_test::ShellQuote(file) + " -map 0:a:" +
                                              std::to_string(c.format ? 0 : ch) + " -c copy -f s" +
                                              std::to_string(c.bits) + "le " + work + "/back.raw",
                                          work + "/back.raw");
                // The line end in front makes sure the key begins its line. Together they are 13
                // characters, which is the distance to the number read further down; strtoul stops
                // at the end of that line.
                const std::size_t at = streams.find("\nduration_ts=");
                ASSERT_NE(at, std::string::npos) << file << "\n" << streams;
                // Checked before the division below, which would hide a sample that was cut in
                // two.
                EXPECT_EQ(back.size() % bytes, 0u);
                EXPECT_EQ(std::strtoul(streams.c_str() + at + 13, nullptr, 10), back.size() / bytes)
                    << file << ": declared against held";
                // The stretch of the channel's tone that belongs to this span. It is shorter than
                // the span wants only when too little was handed over, and the resize then adds
                // the silence expected in the file.
                Bytes wanted(sound[ch].begin() + static_cast<long>(taken), sound[ch].begin() + static_cast<long>(end));
                wanted.resize(want, 0);
                EXPECT_EQ(back.size(), wanted.size()) << file;
                EXPECT_TRUE(back == wanted) << file;
            }
            // Moves on by the sound really used, not by what the span wanted or was given. The
            // next span starts at the first sample this one left over, the same carrying over that
            // the library has to do.
            taken = end;
        }
    }
}

}  // namespace
